// Panel file: the description of panels, controls and menu bars that the
// application loads. The file is JSON (see PANEL_FILE.md); this parser turns
// it into plain descriptions used both by the widget layer and by the id
// header generator, so the two can never read the file differently.
#pragma once

#include "datatypes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelkor::ui {

enum class CtrlKind {
    Numeric,
    Ring,
    Switch,
    CheckBox,
    Led,
    Meter,
    String,
    TextMsg,
    Command,
    Timer,
    Table,
    StripChart,
    Decoration,
};

const char *kindName(CtrlKind kind);

struct RingItemDesc {
    std::string label;
    double value = 0.0;
};

struct ColumnDesc {
    std::string label;
    int dataType = 0; // VAL_*
    double min = 0.0, max = 0.0, dflt = 0.0;
    double incr = 1.0;
    int precision = 2;
    int width = 80;
    std::string dfltText;
};

struct TraceDesc {
    std::string label;
    unsigned color = 0x33CC66;
};

struct ControlDesc {
    int id = 0;
    std::string constant; // may be empty: control not addressed by name
    CtrlKind kind = CtrlKind::Decoration;
    std::string callback; // control callback name, may be empty
    std::string label;
    std::string unit;
    int left = 0, top = 0, width = 100, height = 30;
    int dataType = 0; // VAL_*
    bool indicator = false;
    double min = 0.0, max = 0.0, dflt = 0.0, incr = 1.0;
    int precision = 2;
    bool hasRange = false;
    std::string text; // default text of strings and text messages, caption of buttons
    int maxLength = 255;
    std::vector<RingItemDesc> items;
    double interval = 1.0; // timers, seconds
    bool enabled = true;   // timers
    bool visible = true;
    bool dimmed = false;
    bool saved = true; // kept in panel-state files (rings may opt out)
    unsigned onColor = 0x30E060, offColor = 0x303830;
    std::string style; // free hint: "reading", "frame", "title", ...
    // tables
    std::vector<ColumnDesc> columns;
    int rows = 0;
    // strip charts
    std::vector<TraceDesc> traces;
    int pointsPerScreen = 31;
    double yMin = 0.0, yMax = 10.0;
    int yPrecision = 1;
    int yDivisions = 5;
    int xDivisions = 5;
    std::string xName, yName;
};

struct PanelDesc {
    int id = 0;
    std::string constant;
    std::string title;
    std::string callback; // panel callback name, may be empty
    int width = 400, height = 300;
    std::vector<ControlDesc> controls;
};

struct MenuItemDesc {
    int id = 0; // 0 for a separator
    std::string constant;
    std::string label;
    std::string callback; // menu callback name
    std::string shortcut;
    bool separator = false;
    bool dimmed = false;
};

struct MenuDesc {
    int id = 0;
    std::string constant;
    std::string label;
    bool dimmed = false;
    std::vector<MenuItemDesc> items;
};

struct MenuBarDesc {
    int id = 0;
    std::string constant;
    std::vector<MenuDesc> menus;
};

struct PanelFile {
    std::vector<PanelDesc> panels;
    std::vector<MenuBarDesc> menuBars;

    const PanelDesc *panel(int id) const;
    const MenuBarDesc *menuBar(int id) const;
};

// Limits the run-time setters enforce; the panel file is held to the same, so
// a file never builds what a program could not set.
constexpr int kMaxTableRows = 100000;
constexpr double kMaxTimerInterval = 2e6; // seconds; keeps the tick arithmetic in range
inline bool validTimerInterval(double seconds) {
    return seconds > 0.0 && seconds <= kMaxTimerInterval;
}

// Reads a whole file, but only a regular one: a FIFO or a device named in its
// place would block or never end. On failure returns nothing and puts
// "<path>: cannot be opened: <reason>" or "<path>: not a regular file" into `error`.
std::optional<std::string> readRegularFile(const std::string &path, std::string &error);
// The UIE_* code of such a message, or of a parse error: UIE_FILE_NOT_FOUND
// when the file could not be opened, else UIE_BAD_FILE_FORMAT.
int fileErrorCode(const std::string &error);

// Parses and checks a whole panel file. On failure returns nothing and puts a
// message naming the file and the fault into `error`.
std::optional<PanelFile> parsePanelFile(const std::string &path, std::string &error);
std::optional<PanelFile> parsePanelText(const std::string &text, const std::string &name, std::string &error);

// The C header with one #define per panel, control, menu bar, menu and item.
std::string generateIdHeader(const PanelFile &file, const std::string &sourceName, const std::string &guard);

} // namespace pelkor::ui
