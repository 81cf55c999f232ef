// Test hooks: the operator's actions and read-back, on the layer's own model.
#include "uitest.h"
#include "hooks.h"

#include "runtime.h"
#include "stripchart.h"
#include "table.h"
#include "timer.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace pelkor::ui;

namespace uitest {

namespace {

Runtime &rt() {
    return Runtime::get();
}

// The hooks' own state. reset() clears it all but `scripted`: a platform or
// a test that scripted the popups keeps them scripted.
struct State {
    // Raised by queueing an answer, by setting an unanswered-popup handler, or by the layer itself
    // through Script::scriptForOffscreen().
    bool scripted = false;
    // 1 for yes, 0 for no, used from the front. Confirm and file answers wait in separate queues,
    // so the order between the two kinds is not kept.
    std::deque<int> confirmAnswers;
    // An entry without a path is a queued cancel, which is different from an empty queue.
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<Popup> popups;
    std::function<void(const std::string &)> unanswered;
    std::function<int(double)> backgroundWait; // see onBackgroundWork
    // Panel and control that focusControl() last gave the focus to; {0, 0} until it has been used.
    std::pair<int, int> lastFocus{0, 0};
};

// Built at the first call, so code that runs during static initialisation cannot meet an
// unconstructed State.
State &state() {
    static State s;
    return s;
}

// Finds the control and checks that an operator could reach it. On null, `status` holds the error
// the caller should return. The lambda just carries the pointer out of onControl(), so the work on
// the control happens after that call has returned.
Control *operable(int panel, int id, int &status) {
    Control *c = nullptr;
    status = onControl(panel, id, [&](Control &found) {
        c = &found;
        return 0;
    });
    // The lambda never ran, so `status` already holds the lookup's own error.
    if (!c)
        return nullptr;
    // The message gives the first reason that applies, from the control outwards to its panel: a
    // dimmed control on a hidden panel is reported as "dimmed".
    if (!c->operable()) {
        const std::string name = c->d.constant.empty() ? std::to_string(id) : c->d.constant;
        status = rt().fail(UIE_BAD_VALUE, "the operator cannot reach control " + name + ": it is " +
                                              (c->d.dimmed       ? "dimmed"
                                               : !c->d.visible   ? "hidden"
                                               : c->panel.dimmed ? "on a dimmed panel"
                                                                 : "on a panel that is not shown"));
        return nullptr;
    }
    return c;
}

// A panel the operator can reach: one that is shown.
template <class Work> int onShownPanel(int panel, Work &&work) {
    return onPanel(panel, [&](Panel &p) {
        if (!p.shown())
            return rt().fail(UIE_BAD_VALUE, "panel is not shown");
        return work(p);
    });
}

// For the read-back functions, which return values and have no room for a status code: an unknown
// panel or control throws, with the runtime's last error as the text.
Control &lookup(int panel, int id) {
    Control *c = rt().control(panel, id);
    if (!c)
        throw std::out_of_range(rt().lastError);
    return *c;
}

// Narrows lookup() to one control class. A control of another kind throws as an unknown one does,
// so the returned reference needs no check.
template <typename T> T &as(int panel, int id) {
    auto *t = dynamic_cast<T *>(&lookup(panel, id));
    if (!t)
        throw std::out_of_range("control " + std::to_string(id) + " is not of the expected kind");
    return *t;
}

} // namespace

// A test that queues answers or handles unanswered popups drives the popups,
// on any platform.
void scriptPopups(bool on) {
    // Changes the flag alone; queued answers and recorded popups stay as they are.
    state().scripted = on;
}
void answerConfirm(bool yes) {
    state().scripted = true;
    state().confirmAnswers.push_back(yes ? 1 : 0);
}
void answerFile(const std::string &path) {
    state().scripted = true;
    state().fileAnswers.push_back(path);
}
void answerFileCancel() {
    state().scripted = true;
    state().fileAnswers.push_back(std::nullopt);
}
size_t pendingAnswers() {
    // Counts both queues, so a test can check for 0 at its end to see that the popups it expected
    // did appear.
    return state().confirmAnswers.size() + state().fileAnswers.size();
}

std::vector<Popup> popups() {
    return state().popups;
}

std::vector<Popup> takePopups() {
    // Leaves an empty record behind, so the next call returns just the popups that came after this
    // one.
    return std::exchange(state().popups, {});
}

void onUnansweredPopup(std::function<void(const std::string &)> handler) {
    state().scripted = true;
    // An empty handler takes the old one away, and Script::unanswered() then returns false again.
    state().unanswered = std::move(handler);
}

namespace {

// The queues and the record behind the layer's popups (hooks.h).
class Script final : public hooks::PopupScript {
public:
    // Script keeps no data of its own and works on state(), so reset() takes effect without
    // installing it again.
    bool scripted() override { return state().scripted; }
    void scriptForOffscreen() override { state().scripted = true; }
    // Takes the oldest answer off the queue; an empty result means none was queued, which is not
    // the same as a queued "no".
    std::optional<int> nextConfirmAnswer() override {
        auto &q = state().confirmAnswers;
        if (q.empty())
            return std::nullopt;
        const int answer = q.front();
        q.pop_front();
        return answer;
    }
    // Two layers: the outer optional is empty when nothing is queued, the inner one when a cancel
    // is queued. After answerFileCancel() and answerFile("a.txt"), three calls give a cancel, then
    // "a.txt", then an empty outer optional.
    std::optional<std::optional<std::string>> nextFileAnswer() override {
        auto &q = state().fileAnswers;
        if (q.empty())
            return std::nullopt;
        // Moved out before pop_front(), which destroys the queue's element.
        auto answer = std::move(q.front());
        q.pop_front();
        return answer;
    }
    void record(Popup popup) override { state().popups.push_back(std::move(popup)); }
    // Tells the caller whether a handler took the message; false means that none is set.
    bool unanswered(const std::string &what) override {
        if (!state().unanswered)
            return false;
        state().unanswered(what);
        return true;
    }
};

// Installed before main: a test that links the hooks has its popups scripted
// from the first one on.
Script gScript;
// The initialiser exists for its side effect, and nothing reads the value. It must stay below
// gScript: within one source file globals are constructed in order, so the script is complete when
// it is installed.
[[maybe_unused]] const bool gInstalled = []() noexcept {
    hooks::install(&gScript);
    return true;
}();

} // namespace

namespace {

// Waits for the work an action handed to other threads and runs what they
// handed back, so the test sees the action's whole effect. Returns `result`.
int settle(int result) {
    auto &r = rt();
    const auto &backgroundWait = state().backgroundWait;
    // No waiting without a wait function or a Qt application to deliver events. Inside a callback
    // it could not finish either, because deferred calls run after the current callback has
    // returned.
    if (!backgroundWait || r.callbackDepth > 0 || !QCoreApplication::instance())
        return result;
    // The rounds are bounded, so work that keeps starting new work cannot hold the test in this
    // loop for ever; `result` is returned in either case.
    for (int round = 0; round < 1000; ++round) {
        const bool idle = backgroundWait(10.0) == 0;
        // Delivers queued calls and no other kind of posted event, so settling does not also
        // handle input or repaint windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Idle is asked again after the delivery, because a delivered call may hand out new work.
        // If a result's callback starts another job, the first round has idle true and 0 pending,
        // but the second query is non-zero and another round follows.
        if (idle && r.deferredPending.load() == 0 && backgroundWait(0.0) == 0)
            break;
    }
    return result;
}

} // namespace

void onBackgroundWork(std::function<int(double)> waitIdle) {
    // An empty function switches the waiting in settle() off.
    state().backgroundWait = std::move(waitIdle);
}

void onDraw(std::function<void()> observer) {
    // Kept in the runtime and not in State, so reset() has to clear it separately.
    rt().drawObserver = std::move(observer);
}

size_t pendingDeferredCalls() {
    return static_cast<size_t>(rt().deferredPending.load());
}

int commit(int panel, int id) {
    int s = 0;
    Control *c = operable(panel, id, s);
    if (!c)
        return s;
    if (c->d.kind == CtrlKind::Timer || c->d.kind == CtrlKind::Decoration)
        return rt().fail(UIE_WRONG_CONTROL_TYPE, "an operator cannot commit a timer or a decoration");
    // Sends the event alone; the control's value is left as it is.
    c->fire(EVENT_COMMIT);
    return settle(0);
}

namespace {

// A control the operator can reach and that takes input; null with `status` set otherwise.
Control *takesInput(int panel, int id, int &status) {
    // Reachability is checked first, so a hidden indicator is reported as hidden and not as an
    // indicator.
    Control *c = operable(panel, id, status);
    if (c && c->d.indicator) {
        status = rt().fail(UIE_BAD_VALUE, "an indicator takes no input");
        return nullptr;
    }
    return c;
}

} // namespace

int setValue(int panel, int id, double value) {
    int s = 0;
    Control *c = takesInput(panel, id, s);
    // settle() passes userInput()'s status through, so a refused value still reaches the caller as
    // its error code.
    return c ? settle(c->userInput(Value::number(value))) : s;
}

int setText(int panel, int id, const std::string &text) {
    int s = 0;
    Control *c = takesInput(panel, id, s);
    return c ? settle(c->userInput(Value::string(text))) : s;
}

int rightClick(int panel, int id) {
    int s = 0;
    Control *c = operable(panel, id, s);
    if (!c)
        return s;
    // The middle of the designed rectangle, in whole pixels: top 10 and height 25 give y = 10 + 12
    // = 22. The row coordinate goes first in the event data.
    const int y = c->d.top + c->d.height / 2, x = c->d.left + c->d.width / 2;
    if (c->callback)
        c->fire(EVENT_RIGHT_CLICK, y, x);
    else // as on screen: a frame or caption without a callback passes it to the panel
        c->panel.fire(EVENT_RIGHT_CLICK, y, x);
    return 0;
}

int rightClickPanel(int panel) {
    return onShownPanel(panel, [](Panel &p) {
        p.fire(EVENT_RIGHT_CLICK, 0, 0);
        return 0;
    });
}

int focusControl(int panel, int id) {
    int s = 0;
    Control *c = operable(panel, id, s);
    if (!c)
        return s;
    auto &lastFocus = state().lastFocus;
    // Focusing the same control again fires nothing. Going from control 4 to control 5 of one
    // panel fires EVENT_LOST_FOCUS on 4, then EVENT_GOT_FOCUS on 5.
    if (lastFocus != std::make_pair(panel, id)) {
        // The earlier panel may have been discarded since. count() comes first because operator[]
        // would insert an empty entry for a missing handle, which would then be dereferenced.
        if (Control *old =
                rt().panels.count(lastFocus.first) ? rt().panels[lastFocus.first]->control(lastFocus.second) : nullptr)
            old->fire(EVENT_LOST_FOCUS);
        // Updated before the new control's callback runs, so a focusControl() call from that
        // callback compares with the current control.
        lastFocus = {panel, id};
        c->fire(EVENT_GOT_FOCUS);
    }
    return 0;
}

int activatePanel(int panel) {
    return onShownPanel(panel, [](Panel &p) {
        rt().setActive(p.handle);
        return 0;
    });
}

int closePanel(int panel) {
    return onPanel(panel, [](Panel &p) {
        if (!p.shown() || !p.closeItemVisible)
            return rt().fail(UIE_BAD_VALUE, "panel has no close item to use");
        // The hook itself just fires the event; what closing means is up to the callback. Nothing
        // here uses `p` afterwards, as the callback may discard the panel.
        p.fire(EVENT_CLOSE);
        return settle(0);
    });
}

int timerTick(int panel, int id) {
    // Does not go through operable(): a tick is no operator action, so this hook does not ask
    // whether the timer is dimmed or its panel shown.
    return onControl<TimerCtrl>(panel, id, [](TimerCtrl &t) { return settle(t.tick() ? 1 : 0); });
}

int selectMenuItem(int menuBar, int item) {
    return onMenuItem(menuBar, item, [&](MenuBar &b, MenuBar::Entry &e) {
        if (!b.operable(item))
            return rt().fail(UIE_BAD_VALUE,
                             "menu item " + std::to_string(item) + " is dimmed or its panel is not shown");
        // Triggers the real QAction, so what is connected to it runs as it would on a click.
        e.action->trigger();
        return settle(0);
    });
}

int editCell(int panel, int id, int row, int column, double value) {
    int s = 0;
    if (!operable(panel, id, s))
        return s;
    // Point is column first: row 3, column 2 becomes x = 2, y = 3. The other cell functions swap
    // the same way.
    return settle(as<TableCtrl>(panel, id).userEdit(MakePoint(column, row), Value::number(value)));
}

int editCell(int panel, int id, int row, int column, const std::string &text) {
    int s = 0;
    if (!operable(panel, id, s))
        return s;
    return settle(as<TableCtrl>(panel, id).userEdit(MakePoint(column, row), Value::string(text)));
}

int clickCell(int panel, int id, int row, int column) {
    int s = 0;
    if (!operable(panel, id, s))
        return s;
    return as<TableCtrl>(panel, id).setActive(MakePoint(column, row));
}

namespace {

// Shared by typeKeys() and typeInCell(). The result says that the keys were sent, not that the
// widget accepted them; a test reads the value back to see that.
int typeInto(QWidget *entry, const std::string &keys) {
    if (!entry)
        return rt().fail(UIE_WRONG_CONTROL_TYPE, "no entry field to type into");
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier); // select the old text
    QTest::keyClicks(entry, QString::fromStdString(keys));
    QTest::keyClick(entry, Qt::Key_Enter);
    return settle(0);
}

} // namespace

int typeKeys(int panel, int id, const std::string &keys) {
    int s = 0;
    Control *c = takesInput(panel, id, s);
    if (!c)
        return s;
    // The spin box is looked for first because it contains a line edit of its own, which the
    // second search would otherwise find. If neither exists, typeInto() gets null and reports the
    // error.
    QWidget *entry = c->frame->findChild<QAbstractSpinBox *>();
    if (!entry)
        entry = c->frame->findChild<QLineEdit *>();
    return typeInto(entry, keys);
}

int typeInCell(int panel, int id, int row, int column, const std::string &keys) {
    int s = 0;
    if (!operable(panel, id, s))
        return s;
    auto &t = as<TableCtrl>(panel, id);
    QWidget *editor = t.openEditor(MakePoint(column, row));
    if (!editor)
        return rt().fail(UIE_BAD_VALUE,
                         "cell (" + std::to_string(row) + ", " + std::to_string(column) + ") cannot be edited");
    const int r = typeInto(editor, keys);
    QApplication::processEvents(); // the view commits and closes its editor from the event queue
    // Settled a second time: the cell's commit may not run until the events above are processed,
    // after typeInto() has already waited.
    return settle(r);
}

ControlState control(int panel, int id) {
    // Copies the model's values at this moment, so later changes do not show in the returned
    // state. The control need not be visible or operable.
    Control &c = lookup(panel, id);
    ControlState s;
    s.id = id;
    s.constant = c.d.constant;
    s.kind = kindName(c.d.kind);
    s.label = c.d.label;
    s.callback = c.d.callback;
    s.unit = c.d.unit;
    s.dimmed = c.d.dimmed;
    s.visible = c.d.visible;
    s.indicator = c.d.indicator;
    s.value = c.num;
    s.text = c.text;
    s.min = c.d.min;
    s.max = c.d.max;
    s.dflt = c.d.dflt;
    s.incr = c.d.incr;
    s.precision = c.d.precision;
    s.dataType = c.d.dataType;
    s.interval = c.d.interval;
    s.enabled = c.d.enabled;
    // For other kinds `running` keeps its default, false.
    if (auto *t = dynamic_cast<TimerCtrl *>(&c))
        s.running = t->running();
    s.onColor = c.d.onColor;
    s.offColor = c.d.offColor;
    s.top = c.d.top;
    s.left = c.d.left;
    s.width = c.d.width;
    s.height = c.d.height;
    // Without a frame the shown size stays 0 by 0, while the designed size above is still filled
    // in.
    if (c.frame) {
        s.shownWidth = c.frame->width();
        s.shownHeight = c.frame->height();
    }
    s.valueFontPx = c.valueFontPixelSize();
    for (const auto &it : c.d.items)
        s.items.emplace_back(it.label, it.value);
    return s;
}

std::vector<int> controlIds(int panel) {
    std::vector<int> ids;
    if (Panel *p = rt().panel(panel))
        for (const auto &[id, c] : p->controls)
            ids.push_back(id);
    return ids;
}

bool panelVisible(int panel) {
    Panel *p = rt().panel(panel);
    // An unknown panel reads as not visible and does not throw, unlike an unknown control in
    // control().
    return p && p->shown();
}

bool panelDimmed(int panel) {
    Panel *p = rt().panel(panel);
    return p && p->dimmed;
}

std::string panelTitle(int panel) {
    Panel *p = rt().panel(panel);
    return p ? p->d.title : std::string();
}

int activePanel() {
    return rt().activePanel;
}

int tableRows(int panel, int id) {
    return as<TableCtrl>(panel, id).rowCount();
}

double cellValue(int panel, int id, int row, int column) {
    Cell *c = as<TableCtrl>(panel, id).cell(MakePoint(column, row));
    if (!c)
        throw std::out_of_range(rt().lastError);
    return c->num;
}

std::string cellText(int panel, int id, int row, int column) {
    Cell *c = as<TableCtrl>(panel, id).cell(MakePoint(column, row));
    if (!c)
        throw std::out_of_range(rt().lastError);
    return c->text;
}

CellState cell(int panel, int id, int row, int column) {
    Cell *c = as<TableCtrl>(panel, id).cell(MakePoint(column, row));
    if (!c)
        throw std::out_of_range(rt().lastError);
    CellState s;
    s.min = c->min;
    s.max = c->max;
    s.precision = c->precision;
    s.dataType = c->dataType;
    s.justify = c->justify;
    s.mode = c->mode;
    s.dimmed = c->dimmed;
    return s;
}

std::pair<int, int> activeCell(int panel, int id) {
    const Point p = as<TableCtrl>(panel, id).active();
    // Swapped back from column-first Point to (row, column), the order the cell functions take.
    return {p.y, p.x};
}

ChartState chart(int panel, int id) {
    auto &c = as<StripChartCtrl>(panel, id);
    ChartState s;
    s.pointsPerScreen = c.d.pointsPerScreen;
    s.yPrecision = c.d.yPrecision;
    s.xDivisions = c.d.xDivisions;
    s.yDivisions = c.d.yDivisions;
    s.traces = c.traceCount();
    s.top = c.d.top;
    s.height = c.d.height;
    s.visible = c.d.visible;
    c.getAxis(VAL_LEFT_YAXIS, s.yMode, s.yMin, s.yMax);
    s.xMin = c.xMin();
    s.xMax = c.xMax();
    s.xTicks = c.xTicks();
    s.plotLeft = c.plotLeft();
    s.plotted = c.plotted();
    s.xName = c.d.xName;
    s.yName = c.d.yName;
    return s;
}

std::vector<double> chartPoints(int panel, int id, int trace) {
    auto &c = as<StripChartCtrl>(panel, id);
    // Traces count from 1 for the caller and from 0 in the chart: trace 1 reads points(0).
    if (trace < 1 || trace > c.traceCount())
        throw std::out_of_range("no such trace");
    const auto &pts = c.points(trace - 1);
    // A copy, so the result stays as it is when the chart is plotted to or cleared.
    return {pts.begin(), pts.end()};
}

bool menuDimmed(int menuBar, int item) {
    MenuBar *b = rt().menuBar(menuBar);
    if (!b || !b->entries.count(item))
        throw std::out_of_range("no such menu or item");
    return b->entries.at(item).dimmed;
}

bool quitRequested() {
    return rt().quitPending;
}
int quitCode() {
    return rt().quitCode;
}
bool timersSuspended() {
    return rt().timersSuspended;
}
bool waitCursor() {
    return rt().waitCursor;
}

void runLater(std::function<void()> action) {
    // Must come first: the timer needs an application, and qApp is the object the action is bound
    // to.
    rt().ensureApp();
    QTimer::singleShot(0, qApp, std::move(action));
}

void processEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

std::string lastError() {
    return rt().lastError;
}

bool savePicture(int panel, const std::string &pngPath) {
    Panel *p = rt().panel(panel);
    if (!p)
        return false;
    // Polishing and sizing come before the grab so that a panel never shown is rendered with its
    // style and layout size. adjustSize() changes the window itself, not just the picture.
    p->window->ensurePolished();
    p->window->adjustSize();
    return p->window->grab().save(QString::fromStdString(pngPath), "PNG");
}

QWidget *window(int panel) {
    Panel *p = rt().panel(panel);
    // The panel keeps ownership, so the pointer must not be deleted or used after the panel is
    // discarded.
    return p ? p->window.get() : nullptr;
}

int resizePanel(int panel, int width, int height) {
    Panel *p = rt().panel(panel);
    if (!p)
        return UIE_BAD_PANEL_HANDLE;
    // Added back because the caller gives the canvas size. With a 640 x 505 window around a 640 x
    // 480 canvas the extra is 0 x 25, so asking for 800 x 600 resizes the window to 800 x 625.
    const QSize extra = p->window->size() - p->canvas->size(); // the menu bar, if any
    p->window->resize(QSize(width, height) + extra);
    QApplication::processEvents(); // the layout hands the new size to the canvas
    return 0;
}

void reset() {
    auto &r = rt();
    // Handles are collected first, so that discarding does not change a map while it is being
    // iterated.
    std::vector<int> bars, panels;
    for (const auto &[h, b] : r.menuBars)
        bars.push_back(h);
    for (int h : bars)
        DiscardMenuBar(h);
    for (const auto &[h, p] : r.panels)
        panels.push_back(h);
    for (int h : panels)
        DiscardPanel(h);
    // Objects released with deleteLater() normally wait for the event loop; delivering those
    // events here keeps them from living on into the next test.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool scripted = state().scripted;
    // Drops answers, recorded popups, the handler, the background wait and the last focus in one
    // step; `scripted` is carried across by hand.
    state() = State{};
    state().scripted = scripted;
    r.quitPending = false;
    r.quitCode = 0;
    r.timersSuspended = false;
    // Qt stacks override cursors, so one is taken off and only when the flag says it was set. The
    // flag must therefore be cleared after this test.
    if (r.waitCursor && QCoreApplication::instance())
        QApplication::restoreOverrideCursor();
    r.waitCursor = false;
    r.heldBack.clear();
    r.activePanel = 0;
    // Cleared after the discards, so an error text they might leave does not remain.
    r.lastError.clear();
    r.drawObserver = nullptr;
}

} // namespace uitest
