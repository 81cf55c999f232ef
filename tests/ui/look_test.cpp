// What the operator sees: text readable against its background in every
// popup and dialog, captions that fit their controls, panels that grow.
#include "ui_fixture.h"
#include "panel.h"
#include "panelfile.h"
#include "widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

using namespace uifx;

namespace {

double luminance(const QColor &c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a widget's own transparent parts show: that of the nearest
// ancestor that paints its background.
QColor backgroundBehind(const QWidget *w) {
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (p->autoFillBackground() || p->testAttribute(Qt::WA_StyledBackground) || p->isWindow())
            return p->palette().color(p->backgroundRole());
    return w->palette().color(QPalette::Window);
}

// Every enabled, visible piece of text in `top` whose contrast to its
// background is below 4.5:1 (disabled controls are exempt, as usual).
std::vector<std::string> unreadableText(QWidget *top) {
    std::vector<std::string> out;
    auto check = [&](const QWidget *w, const QString &text, QColor fg, QColor bg) {
        const double ratio = contrast(fg, bg);
        if (ratio < 4.5) {
            std::ostringstream s;
            s << w->metaObject()->className() << " \"" << text.left(40).toStdString()
              << "\": " << fg.name().toStdString() << " on " << bg.name().toStdString() << " = " << ratio << ":1";
            out.push_back(s.str());
        }
    };
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(top) || !w->isEnabled())
            continue;
        const QPalette &pal = w->palette();
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty())
            check(w, l->text(), pal.color(l->foregroundRole()), backgroundBehind(w));
        else if (auto *b = qobject_cast<QPushButton *>(w); b && !b->text().isEmpty())
            check(w, b->text(), pal.color(QPalette::ButtonText), pal.color(QPalette::Button));
        else if (auto *c = qobject_cast<QCheckBox *>(w))
            check(w, c->text(), pal.color(QPalette::WindowText), backgroundBehind(w));
        else if (auto *t = dynamic_cast<pelkor::ui::ToggleSwitch *>(w)) // its caption, in both states
            for (const bool on : {false, true}) {
                const bool was = t->isChecked();
                t->setChecked(on);
                check(w, on ? QStringLiteral("ON") : QStringLiteral("OFF"), t->textColor(), t->trackColor());
                t->setChecked(was);
            }
        else if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractItemView *>(w) || qobject_cast<QComboBox *>(w))
            check(w, QStringLiteral("(entries)"), pal.color(QPalette::Text), pal.color(QPalette::Base));
    }
    return out;
}

// Runs `open` with real dialogs instead of scripted answers, inspects the
// modal dialog it shows, then dismisses it.
std::vector<std::string> unreadableTextOfPopup(const std::function<void()> &open) {
    std::vector<std::string> found;
    bool seen = false;
    uitest::scriptPopups(false);
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        found = unreadableText(dialog);
        dialog->done(0);
    });
    open();
    uitest::scriptPopups(true);
    if (!seen)
        found.push_back("no dialog was shown");
    return found;
}

} // namespace

TEST_F(UiTest, EveryKindOfPopupIsReadable) {
    DisplayPanel(panel); // popups open over the active panel, whose dark style once leaked into them
    const std::string dir = tempDir();
    char path[MAX_PATHNAME_LEN] = "";
    const std::pair<const char *, std::function<void()>> kinds[] = {
        {"message", [] { MessagePopup("File Error!", "There was a problem loading the file."); }},
        {"help text", [] { MessagePopup("Voltage Adjust", "This control sets the output voltage."); }},
        {"confirm", [] { ConfirmPopup("Warning!", "The file being written to already exists.\nOverwrite it?"); }},
        {"file to load",
         [&] { FileSelectPopup(dir.c_str(), "*.dat", "*.dat", "Load", VAL_LOAD_BUTTON, 0, 1, 1, 1, path); }},
        {"file to save",
         [&] { FileSelectPopup(dir.c_str(), "run.dat", "*.dat", "Save", VAL_SAVE_BUTTON, 0, 1, 1, 1, path); }},
    };
    for (const auto &[name, open] : kinds) {
        SCOPED_TRACE(name);
        for (const auto &finding : unreadableTextOfPopup(open))
            ADD_FAILURE() << finding;
    }
}

namespace {

int noCtrl(int, int, int, void *, int, int) {
    return 0;
}
int noPanel(int, int, void *, int, int) {
    return 0;
}
void noMenu(int, int, void *, int) {}

// The application's own panel file, loaded with callbacks that do nothing: the
// look of the panels does not depend on what the callbacks do.
class AppPanels : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        const auto file = pelkor::ui::parsePanelFile(PELKOR_APP_UIR, error);
        ASSERT_TRUE(file) << error;
        for (const auto &p : file->panels) {
            if (!p.callback.empty())
                RegisterPanelCallback(p.callback.c_str(), noPanel);
            for (const auto &c : p.controls)
                if (!c.callback.empty())
                    RegisterCtrlCallback(c.callback.c_str(), noCtrl);
        }
        for (const auto &b : file->menuBars)
            for (const auto &m : b.menus)
                for (const auto &i : m.items)
                    if (!i.callback.empty())
                        RegisterMenuCallback(i.callback.c_str(), noMenu);
        for (const auto &p : file->panels) {
            const int h = LoadPanel(0, PELKOR_APP_UIR, p.id);
            ASSERT_GT(h, 0) << GetUILastErrorMessage();
            panels.push_back({h, p.constant});
        }
        if (!file->menuBars.empty()) { // the menu bar sits on the sequence panel
            ASSERT_GT(LoadMenuBar(panels.back().first, PELKOR_APP_UIR, file->menuBars.front().id), 0);
        }
        uitest::onUnansweredPopup([](const std::string &what) { ADD_FAILURE() << what; });
    }
    void TearDown() override { uitest::reset(); }
    int handleOf(const std::string &constant) const {
        for (const auto &[h, name] : panels)
            if (name == constant)
                return h;
        return 0;
    }
    std::vector<std::pair<int, std::string>> panels; // handle, constant
};

// Texts of `top` that its widgets cut: a caption wider than its label, a
// wrapped text taller than its box or with a word wider than it, a button or
// box narrower than its own text.
std::vector<std::string> clippedText(QWidget *top) {
    std::vector<std::string> out;
    auto report = [&](const QWidget *w, const QString &text, QSize need, QSize have) {
        std::ostringstream s;
        s << w->metaObject()->className() << " \"" << text.toStdString() << "\" needs " << need.width() << "x"
          << need.height() << ", has " << have.width() << "x" << have.height();
        out.push_back(s.str());
    };
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(top))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty()) {
            const QFontMetrics fm(l->font());
            const QRect box = l->contentsRect();
            QSize need;
            if (l->wordWrap()) { // wrapped as the label wraps it; a word that cannot break sticks out
                need = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, l->text()).size();
            } else {
                need = QSize(fm.horizontalAdvance(l->text()), fm.height());
            }
            if (need.width() > box.width() || need.height() > box.height())
                report(w, l->text(), need, box.size());
        } else if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty()) {
            if (b->sizeHint().width() > b->width() || b->sizeHint().height() > b->height())
                report(w, b->text(), b->sizeHint(), b->size());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            if (c->sizeHint().width() > c->width())
                report(w, c->currentText(), c->sizeHint(), c->size());
        } else if (auto *e = qobject_cast<QLineEdit *>(w); e && qobject_cast<QAbstractSpinBox *>(e->parentWidget())) {
            // A number field: its text, in the field's font, fits the field.
            const QSize need(QFontMetrics(e->font()).horizontalAdvance(e->text()), QFontMetrics(e->font()).height());
            if (need.width() > e->contentsRect().width() - 4)
                report(w, e->text(), need, e->contentsRect().size());
        }
    }
    return out;
}

} // namespace

// A run-time text of 200 characters: `head`, then path folders up to 200
// characters, then `tail`.
std::string longText(const std::string &head, const std::string &tail) {
    std::string t = head;
    for (int i = 1; t.size() + tail.size() < 200; ++i)
        t += "folder-" + std::to_string(i) + "/";
    t.resize(200 - tail.size(), 'x');
    return t + tail;
}

// Text messages the program fills at run time, with long texts of each kind.
const std::map<std::string, std::vector<std::string>> kFilledByTheProgram = {
    {"CONFIGPANEL_RS232_INFO_3",
     {"/dev/ttyS0 (port 1)", "tcp:192.168.100.200:5025 (alias in /home/operator/.config/pelkor/ports, line 12)",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, split over two lines
      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (alias in /home/operator/.config/pelkor/ports, "
      "line 2)",
      "no device: ASRL7: alias value 'tcp:bench-gateway' is not tcp:host:port",
      longText("/", " (alias in /home/operator/.config/pelkor/ports, line 2)")}},
    {"CONFIGPANEL_STATUS", {longText("Connecting to ASRL", "::INSTR\u2026")}},
    {"MAINPANEL_MODEL", {"ZMA12-100", "ZME600-1.4", longText("ZMA", "-20")}},
    {"MAINPANEL_CONNECTION",
     {"SIMULATION\nno instrument attached", "GPIB board 15\naddress 30", "RS-232 port 255\ntcp:192.168.100.200:5025",
      "RS-232 port 2\n/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
      longText("RS-232 port 99\n/dev/serial/by-id/", "-port0")}},
    {"ACQPANEL_DATA_FILE",
     {"Data file: /home/operator/measurements/2026-12-15 burn-in of the second supply/PlkData.dat",
      longText("Data file: /home/operator/", "/PlkData.dat")}},
};

// A text that does not fit has lost its middle only: its start and its end
// (a path's file name) are shown, and the whole text on hover.
void expectStartAndEndShown(QWidget *window, const std::string &constant, const std::string &text) {
    QWidget *frame = window->findChild<QWidget *>(QString::fromStdString(constant));
    ASSERT_NE(frame, nullptr);
    auto *label = frame->findChild<QLabel *>(QStringLiteral("textMsg"));
    ASSERT_NE(label, nullptr);
    const QString full = QString::fromStdString(text), shown = label->text().remove(QChar(0x200B));
    if (shown == full) {
        EXPECT_TRUE(label->toolTip().isEmpty());
        return;
    }
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    ASSERT_GE(cut, 0) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.left(cut))) << shown.toStdString();
    EXPECT_TRUE(full.endsWith(shown.mid(cut + 1))) << shown.toStdString();
    EXPECT_GE(shown.size() - cut - 1, 12) << "the end is shown: " << shown.toStdString();
    EXPECT_EQ(label->toolTip(), full);
}

TEST_F(AppPanels, EveryCaptionLabelAndLightFitsItsWidgetInEveryLayout) {
    for (const auto &[h, name] : panels) {
        SCOPED_TRACE(name);
        DisplayPanel(h);
        // Each layout shows a subset of the controls; with all of them shown
        // every text of every layout is measured at once.
        for (int id : uitest::controlIds(h))
            SetCtrlAttribute(h, id, ATTR_VISIBLE, 1);
        QApplication::processEvents();
        for (const auto &finding : clippedText(uitest::window(h)))
            ADD_FAILURE() << finding;
        // Texts the program puts there: the longest of their kind.
        for (int id : uitest::controlIds(h)) {
            const std::string constant = uitest::control(h, id).constant;
            const auto texts = kFilledByTheProgram.find(constant);
            if (texts == kFilledByTheProgram.end())
                continue;
            for (const std::string &text : texts->second) {
                SCOPED_TRACE(text);
                ASSERT_EQ(SetCtrlVal(h, id, text.c_str()), 0);
                QApplication::processEvents();
                for (const auto &finding : clippedText(uitest::window(h)))
                    ADD_FAILURE() << finding;
                expectStartAndEndShown(uitest::window(h), constant, text);
                EXPECT_EQ(uitest::control(h, id).text, text) << "the value is the whole text";
            }
        }
    }
}

TEST_F(AppPanels, EveryPanelIsReadable) {
    for (const auto &[h, name] : panels) {
        SCOPED_TRACE(name);
        DisplayPanel(h);
        for (const auto &finding : unreadableText(uitest::window(h)))
            ADD_FAILURE() << finding;
    }
}

TEST_F(AppPanels, MainPanelGrowsWithItsReadingsAndMetersButNeverBelowItsDesign) {
    const int mainPanel = handleOf("MAINPANEL");
    ASSERT_GT(mainPanel, 0);
    DisplayPanel(mainPanel);
    std::vector<int> grown;
    for (int id : uitest::controlIds(mainPanel)) {
        const auto c = uitest::control(mainPanel, id);
        if (c.kind == "meter" || c.kind == "numeric")
            grown.push_back(id);
    }
    ASSERT_EQ(grown.size(), 7u); // two readings, two meters, three setpoint fields
    std::map<int, uitest::ControlState> before;
    for (int id : grown)
        before[id] = uitest::control(mainPanel, id);
    const QSize designed = uitest::window(mainPanel)->minimumSize();

    ASSERT_EQ(uitest::resizePanel(mainPanel, 760 * 3 / 2, 600 * 3 / 2), 0);
    for (int id : grown) {
        const auto now = uitest::control(mainPanel, id);
        SCOPED_TRACE(now.constant);
        EXPECT_EQ(now.shownWidth, before[id].shownWidth * 3 / 2);
        EXPECT_GT(now.valueFontPx, before[id].valueFontPx * 5 / 4) << "the value is drawn larger";
        EXPECT_EQ(now.width, before[id].width) << "the panel file's rectangle stays as designed";
    }

    ASSERT_EQ(uitest::resizePanel(mainPanel, 300, 200), 0);
    EXPECT_EQ(uitest::window(mainPanel)->size(), designed) << "never smaller than designed";
    for (int id : grown)
        EXPECT_EQ(uitest::control(mainPanel, id).valueFontPx, before[id].valueFontPx);
}

// On an enlarged sequence panel every column of the step table gets its share
// of the extra width; the last one no longer takes it all.
TEST_F(AppPanels, StepTableColumnsShareTheWidthAsDesigned) {
    const int sequencePanel = handleOf("SEQPANEL");
    ASSERT_GT(sequencePanel, 0);
    DisplayPanel(sequencePanel);
    ASSERT_EQ(uitest::resizePanel(sequencePanel, 720 * 3 / 2, 560 * 3 / 2), 0);
    auto *table = uitest::window(sequencePanel)->findChild<QWidget *>("SEQPANEL_TABLE")->findChild<QTableWidget *>();
    ASSERT_NE(table, nullptr);
    const int designed[] = {110, 110, 110, 80, 80, 80}; // as the panel file gives them
    const double perDesignedPixel = double(table->viewport()->width()) / 570;
    int sum = 0;
    for (int c = 0; c < 6; ++c) {
        EXPECT_NEAR(table->columnWidth(c), designed[c] * perDesignedPixel, 2.0) << "column " << c + 1;
        sum += table->columnWidth(c);
    }
    EXPECT_EQ(sum, table->viewport()->width()) << "the columns fill the table, no more";
}

// The meter's end labels once sat 22 degrees above their ticks, so a needle at
// 10-12 V of 72 seemed to point at 0. Every label lies on its tick's line as
// seen from the pivot, at the designed size and enlarged.
TEST_F(AppPanels, EveryMeterLabelPointsAtItsTick) {
    const int mainPanel = handleOf("MAINPANEL");
    ASSERT_GT(mainPanel, 0);
    DisplayPanel(mainPanel);
    for (const int width : {760, 760 * 3 / 2}) {
        ASSERT_EQ(uitest::resizePanel(mainPanel, width, width * 600 / 760), 0);
        for (const char *name : {"MAINPANEL_VOLTAGE_METER", "MAINPANEL_CURRENT_METER"}) {
            SCOPED_TRACE(std::string(name) + " at width " + std::to_string(width));
            pelkor::ui::MeterWidget *meter = nullptr;
            for (QWidget *w : uitest::window(mainPanel)->findChild<QWidget *>(name)->findChildren<QWidget *>())
                if (auto *m = dynamic_cast<pelkor::ui::MeterWidget *>(w))
                    meter = m;
            ASSERT_NE(meter, nullptr);
            constexpr int ticks = 4;
            for (int i = 0; i <= ticks; ++i) {
                const QPointF at = meter->tickLabelCentre(i, ticks) - meter->pivot();
                const double tickAngle = 180.0 - 180.0 * i / ticks;
                const double labelAngle = std::atan2(-at.y(), at.x()) * 180.0 / M_PI;
                EXPECT_LT(std::abs(std::remainder(labelAngle - tickAngle, 360.0)), 12.0)
                    << "tick " << i << " at " << tickAngle << " degrees, its label at " << labelAngle;
            }
        }
    }
}

TEST(PanelPlacement, AWindowIsMovedTheLeastIntoTheFreeAreaAndNeverLargerThanIt) {
    // A 1920x1000 screen whose taskbar takes the bottom 40 px.
    const QRect free(0, 0, 1920, 960);
    struct Case {
        const char *what;
        QRect window, placed;
    } cases[] = {
        {"inside: stays", {100, 100, 640, 570}, {100, 100, 640, 570}},
        {"touching the edges: stays", {1280, 390, 640, 570}, {1280, 390, 640, 570}},
        {"under the taskbar: up", {100, 500, 640, 570}, {100, 390, 640, 570}},
        {"off the right: left", {1500, 100, 640, 570}, {1280, 100, 640, 570}},
        {"above and left of it: down and right", {-50, -20, 640, 570}, {0, 0, 640, 570}},
        {"taller than it: shrunk to it", {100, 50, 640, 1200}, {100, 0, 640, 960}},
        {"wider and taller: the whole area", {-10, -10, 2500, 1100}, {0, 0, 1920, 960}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelkor::ui::fitInside(c.window, free), c.placed) << c.what;
    // A free area that does not start at the origin (a taskbar on the top, a second screen).
    EXPECT_EQ(pelkor::ui::fitInside({1900, 0, 640, 570}, {1920, 40, 1280, 984}), QRect(1920, 40, 640, 570));
}

TEST_F(AppPanels, AShownPanelLiesWithinTheScreensFreeArea) {
    for (const auto &[h, name] : panels) {
        SCOPED_TRACE(name);
        QWidget *window = uitest::window(h);
        const QRect free = window->screen()->availableGeometry();
        // Left where the taskbar would cover its bottom and right edge, as a
        // remembered position from a larger screen would leave it.
        ASSERT_EQ(SetPanelAttribute(h, ATTR_TOP, free.bottom() - 100), 0);
        ASSERT_EQ(SetPanelAttribute(h, ATTR_LEFT, free.right() - 100), 0);
        ASSERT_EQ(DisplayPanel(h), 0);
        const QRect frame = window->frameGeometry();
        if (window->minimumSize().height() <= free.height() && window->minimumSize().width() <= free.width())
            EXPECT_TRUE(free.contains(frame))
                << "free area " << free.width() << "x" << free.height() << ", window at " << frame.x() << ","
                << frame.y() << " " << frame.width() << "x" << frame.height();
        else // bigger than the screen even at its least: its top left (title bar) stays reachable
            EXPECT_EQ(frame.topLeft(), free.topLeft());
    }
}
