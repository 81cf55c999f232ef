// Test hooks of the user-interface layer (C++). They act as the operator
// would -- through the same paths as the widgets, so dimmed or hidden
// controls refuse -- answer or record popups, and read back every control.
// Tests run on Qt's offscreen platform, where popups are always scripted.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace uitest {

// ---- Popups ----
// Popups are answered from the queues on the offscreen platform, and anywhere
// once a test queues an answer or sets the unanswered-popup handler.
void scriptPopups(bool on = true);
void answerConfirm(bool yes);             // next ConfirmPopup gives 1 (yes) or 0 (no)
void answerFile(const std::string &path); // next FileSelectPopup picks this path
void answerFileCancel();                  // next FileSelectPopup is cancelled
size_t pendingAnswers();

struct Popup {
    std::string kind; // "message", "confirm", "file"
    std::string title, text;
    std::string defaultDirectory, defaultFileSpec, fileTypeList;
    int buttonLabel = 0, restrictDirectory = 0, restrictExtension = 0, allowCancel = 0, allowMakeDirectory = 0;
    std::string answer; // "yes" / "no", the path, or "(cancel)"
};
std::vector<Popup> popups();     // every popup so far, in order
std::vector<Popup> takePopups(); // the same, and forget them
// Called when a ConfirmPopup or FileSelectPopup finds no queued answer; the
// popup then answers "no" / cancel. Without a handler the message goes to
// stderr and the process aborts, so a forgotten answer fails its test at once.
void onUnansweredPopup(std::function<void(const std::string &)> handler);

// ---- Operator actions: 0, or a negative UIE_* code with lastError() saying why ----
int commit(int panel, int control);                 // EVENT_COMMIT (a button press)
int setValue(int panel, int control, double value); // EVENT_VAL_CHANGED then EVENT_COMMIT
int setText(int panel, int control, const std::string &text);
int rightClick(int panel, int control); // EVENT_RIGHT_CLICK
int rightClickPanel(int panel);
int focusControl(int panel, int control); // LOST_FOCUS to the last one, GOT_FOCUS here
int activatePanel(int panel);             // the operator clicks into the panel's window
int closePanel(int panel);                // the window's close item: EVENT_CLOSE
int timerTick(int panel, int control);    // 1 delivered, 0 held back (suspended, disabled)
int selectMenuItem(int menuBar, int item);
int editCell(int panel, int control, int row, int column, double value);
int editCell(int panel, int control, int row, int column, const std::string &text);
int clickCell(int panel, int control, int row, int column); // makes it the active cell
// Types `keys` key by key into a numeric or string control's entry field, or
// into a table cell's editor, over the old text selected, then presses Enter:
// what reaches the program is what the widget makes of the keystrokes.
int typeKeys(int panel, int control, const std::string &keys);
int typeInCell(int panel, int control, int row, int column, const std::string &keys);

// A program that hands work to other threads (an I/O worker) tells the hooks
// how to wait for it: `waitIdle(timeout)` returns 0 once nothing is running or
// due there. Every action and tick above then returns only after that work
// and the results it handed back (PostDeferredCall) are done. reset() forgets it.
void onBackgroundWork(std::function<int(double timeout)> waitIdle);
size_t pendingDeferredCalls(); // posted and not yet run
// Called on the user-interface thread by every ProcessDrawEvents, after it has
// redrawn: what the windows show while the program waits outside its loop.
// reset() forgets it.
void onDraw(std::function<void()> observer);

// ---- Reading ----
struct ControlState {
    int id = 0;
    std::string constant, kind, label, callback, unit;
    bool dimmed = false, visible = true, indicator = false;
    double value = 0.0;
    std::string text;
    double min = 0, max = 0, dflt = 0, incr = 0;
    int precision = 0;
    int dataType = 0;
    double interval = 0;  // timers
    bool enabled = false; // timers
    bool running = false; // timers: the Qt timer is armed
    unsigned onColor = 0, offColor = 0;
    int top = 0, left = 0, width = 0, height = 0;      // the rectangle of the panel file (designed size)
    int shownWidth = 0, shownHeight = 0;               // on screen, as the panel is sized now
    int valueFontPx = 0;                               // numerics and meters: pixel size of the shown value
    std::vector<std::pair<std::string, double>> items; // rings
};
ControlState control(int panel, int control); // throws std::out_of_range for an unknown control
std::vector<int> controlIds(int panel);
bool panelVisible(int panel);
bool panelDimmed(int panel);
std::string panelTitle(int panel);
int activePanel();

int tableRows(int panel, int control);
double cellValue(int panel, int control, int row, int column);
std::string cellText(int panel, int control, int row, int column);
struct CellState {
    double min = 0, max = 0;
    int precision = 0, dataType = 0, justify = 0, mode = 0;
    bool dimmed = false;
};
CellState cell(int panel, int control, int row, int column);
std::pair<int, int> activeCell(int panel, int control); // (row, column)

struct ChartState {
    int pointsPerScreen = 0, yPrecision = 0, xDivisions = 0, yDivisions = 0, traces = 0;
    int top = 0, height = 0;
    bool visible = true;
    double yMin = 0, yMax = 0, xMin = 0, xMax = 0;
    std::vector<double> xTicks; // sample numbers the x axis labels
    double plotLeft = 0;        // the plot area's left edge on the panel's drawing area, as last laid out
    int yMode = 0;
    long long plotted = 0; // samples since the last clear
    std::string xName, yName;
};
ChartState chart(int panel, int control);
std::vector<double> chartPoints(int panel, int control, int trace = 1); // only what the chart keeps

bool menuDimmed(int menuBar, int menuOrItem);

// ---- Event loop ----
bool quitRequested(); // QuitUserInterface was called and no loop has consumed it yet
int quitCode();
bool timersSuspended();
bool waitCursor();                           // SetWaitCursor(1) in force
void runLater(std::function<void()> action); // runs once the event loop runs (RunUserInterface)
void processEvents();
std::string lastError();
bool savePicture(int panel, const std::string &pngPath); // renders the panel, shown or not
QWidget *window(int panel); // the panel's window, for tests that inspect what is drawn; null if unknown
int resizePanel(int panel, int width, int height); // the operator drags the window's edge (drawing area size)
// Discards every panel and menu bar and forgets popups, answers, quit and
// suspension; the callback registry stays.
void reset();

} // namespace uitest
