// Inner model of the user-interface layer: panels, controls, menu bars, the
// callback registry, error reporting and the event loop. Only this layer's
// sources include it; the application sees userint.h.
#pragma once

#include "panelfile.h"
#include "userint.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QEventLoop;
class QMenuBar;
class QAction;
class QWidget;
class QVBoxLayout;

namespace pelkor::ui {

class Panel;

// A value crossing the API: a number, a text or a pointer.
struct Value {
    enum Kind { Num, Text, Ptr } kind = Num;
    double num = 0.0;
    std::string text;
    void *ptr = nullptr;
    static Value number(double d) { return {Num, d, {}, nullptr}; }
    static Value string(std::string s) { return {Text, 0.0, std::move(s), nullptr}; }
    static Value pointer(void *p) { return {Ptr, 0.0, {}, p}; }
};

// What C type an attribute carries.
enum class AttrType { Int, Double, String, Pointer, CtrlData, Unknown };

// Rounds and limits a number to what a value of the data type can hold.
double fitDataType(double v, int dataType);
bool isIntegerDataType(int dataType);

class Control : public QObject {
public:
    Control(Panel &panel, const ControlDesc &desc);
    ~Control() override;

    Panel &panel;
    ControlDesc d; // current state of every attribute, starting from the file
    CtrlCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    QWidget *frame = nullptr; // the control's rectangle on the panel canvas; null for timers

    // Value model: numbers for every numeric type, text for strings.
    double num = 0.0;
    std::string text;
    virtual bool hasValue() const { return false; }
    bool textual() const { return d.dataType == VAL_STRING; }

    // Program access: never fires callbacks.
    virtual int setValue(const Value &v);
    Value value() const { return textual() ? Value::string(text) : Value::number(num); }
    virtual void resetToDefault();

    // The operator's input path: coerces as the widget would, shows it and
    // fires EVENT_VAL_CHANGED then EVENT_COMMIT.
    virtual int userInput(const Value &v);

    virtual AttrType attrType(int attr) const;
    virtual int setAttr(int attr, const Value &v);
    virtual int getAttr(int attr, Value &v) const;

    int fire(int event, int data1 = 0, int data2 = 0);
    bool operable() const; // visible, not dimmed, on a shown panel
    void place();          // puts the frame where the panel's present scale puts the file's rectangle
    virtual int valueFontPixelSize() const { return 0; } // how large the value is drawn; 0: not drawn as text

protected:
    virtual void build() {}     // creates the body widget inside frame
    virtual void showValue() {} // pushes num / text to the widget without signals
    virtual void applyLook() {} // pushes label, ranges, colours to the widget
    virtual void scaled() {}    // the frame changed size: fonts that follow it
    double coerce(double v) const;
    void placeBody(QWidget *body, bool withLabel = true);
    void hookEvents(QWidget *w); // right click and focus of w and its children
    friend class Panel;
    friend std::unique_ptr<Control> makeControl(Panel &, const ControlDesc &);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

std::unique_ptr<Control> makeControl(Panel &panel, const ControlDesc &desc);

// Items of a ring that the program fills at run time. Values stay unique; the
// ring keeps its value, which SetCtrlVal can only set to an item's.
int clearRingItems(Control &c);
int insertRingItem(Control &c, int index, const std::string &label, double value);

// Timer control: ticks every `interval` seconds while enabled. Ticks keep
// their phase: tick k falls k intervals after the timer was (re)armed, so a
// late tick never pushes the later ones back.
class TimerCtrl : public Control {
public:
    TimerCtrl(Panel &panel, const ControlDesc &desc);
    bool tick();           // delivers EVENT_TIMER_TICK unless suspended, disabled or inside a callback
    void deliverPending(); // the tick held back while a callback ran, if still wanted
    AttrType attrType(int attr) const override;
    int setAttr(int attr, const Value &v) override;
    int getAttr(int attr, Value &v) const override;
    bool running() const { return timer_.isActive(); }

private:
    void arm();
    void schedule(); // starts the single-shot timer for the next slot
    void onDue();
    QTimer timer_;
    std::chrono::steady_clock::time_point anchor_; // when the timer was armed
    long long slot_ = 0;                           // the last slot that was due
    unsigned generation_ = 0;                      // counts re-arms, so a tick that re-arms wins
    bool pending_ = false;                         // a tick fell due while a callback ran
    unsigned pendingGeneration_ = 0;               // the arming it belongs to
};

class Panel : public QObject {
public:
    Panel(int handle, const PanelDesc &desc, std::string file);
    ~Panel() override;

    int handle;
    PanelDesc d;
    std::string file;
    std::unique_ptr<QWidget> window;
    QWidget *canvas = nullptr;
    QVBoxLayout *layout = nullptr;
    std::map<int, std::unique_ptr<Control>> controls;
    PanelCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    int menuBar = 0;
    bool closeItemVisible = true;
    bool dimmed = false;

    // The panel grows from its designed size (never below it); the controls
    // keep their arrangement, scaled evenly and centred.
    double scale = 1.0;
    int originX = 0, originY = 0;
    void relayout(); // from the canvas's present size

    Control *control(int id);
    bool shown() const;
    int fire(int event, int data1 = 0, int data2 = 0);
    void setTitle(const std::string &t);
    void setCloseItemVisible(bool on);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

struct MenuBar {
    int handle = 0;
    int panel = 0;
    MenuBarDesc d;
    QPointer<QMenuBar> bar;
    struct Entry {
        QPointer<QAction> action;
        bool isMenu = false;
        int parentMenu = 0;
        MenuCallbackPtr callback = nullptr;
        void *callbackData = nullptr;
        bool dimmed = false;
        bool checked = false;
    };
    std::map<int, Entry> entries;
    bool operable(int id) const; // item and its menu not dimmed, panel shown
};

// Popup request as recorded for tests.
struct PopupRecord {
    std::string kind; // "message", "confirm", "file"
    std::string title, text;
    // file selection
    std::string defaultDirectory, defaultFileSpec, fileTypeList;
    int buttonLabel = 0, restrictDirectory = 0, restrictExtension = 0, allowCancel = 0, allowMakeDirectory = 0;
    std::string answer;
};

class Runtime {
public:
    static Runtime &get();

    bool ensureApp(); // creates the QApplication when there is none
    int fail(int code, std::string message);
    int ok() { return 0; }
    std::string lastError;

    Panel *panel(int handle);            // records an error when unknown
    Control *control(int panel, int id); // records an error when unknown
    MenuBar *menuBar(int handle);
    std::map<int, std::unique_ptr<Panel>> panels;
    std::map<int, std::unique_ptr<MenuBar>> menuBars;
    int nextHandle = 1;

    // Registry of callbacks by name.
    std::map<std::string, CtrlCallbackPtr> ctrlCallbacks;
    std::map<std::string, PanelCallbackPtr> panelCallbacks;
    std::map<std::string, MenuCallbackPtr> menuCallbacks;
    std::string callbackKind(const std::string &name) const;

    // Event loop.
    QEventLoop *loop = nullptr;
    bool quitPending = false;
    int quitCode = 0;
    bool timersSuspended = false;
    bool waitCursor = false; // SetWaitCursor(1) in force
    int callbackDepth = 0;   // > 0 while a callback runs (ticks are not nested into it)
    // Ticks and deferred calls held back while a callback ran; delivered in
    // order once the outermost callback has returned.
    std::deque<std::function<void()>> heldBack;
    std::atomic<int> deferredPending{0}; // PostDeferredCall posted, not yet run
    bool flushPosted = false;
    void holdBack(std::function<void()> work);
    void flushHeldBack();

    // The active panel receives keyboard input; changes fire focus events.
    int activePanel = 0;
    void setActive(int handle);
    void panelHidden(int handle);
    bool followWindowActivation() const { return !scripted; }

    // Popups: real dialogs, or the scripted answers of the test hooks.
    bool scripted = false;
    std::deque<int> confirmAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<PopupRecord> popups;
    std::function<void(const std::string &)> unanswered;

private:
    Runtime() = default;
};

// Marks a callback's run: ticks and deferred calls that fall due meanwhile
// wait for the outermost one to return, then run at once.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;
};

// Helpers of the C entry points.
std::string colorName(unsigned rgb);

} // namespace pelkor::ui
