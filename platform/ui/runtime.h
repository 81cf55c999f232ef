// Inner model of the user-interface layer: the panels (panel.h, their
// controls in control.h and one file per kind), menu bars, the callback
// registry, error reporting and the event loop. Only this layer's
// sources include it; the application sees userint.h.
#pragma once

#include "panel.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class QApplication;
class QEventLoop;
class QMenuBar;
class QAction;
class QWidget;

namespace pelkor::ui {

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
    std::function<void()> drawObserver;  // the test hooks' onDraw
    bool flushPosted = false;
    void holdBack(std::function<void()> work);
    void flushHeldBack();

    // The active panel receives keyboard input; changes fire focus events.
    int activePanel = 0;
    void setActive(int handle);
    void panelHidden(int handle);
    bool followWindowActivation() const; // not while the test hooks script the popups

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

// The look-up every entry point starts with: find the panel (the control, the
// menu item), check the control's kind, then run `work` on it. A failed
// look-up returns its negative UIE_* status with the error recorded, and
// `work` returns the entry point's result.
template <class Work> int onPanel(int panel, Work &&work) {
    Panel *p = Runtime::get().panel(panel);
    return p ? work(*p) : UIE_BAD_PANEL_HANDLE;
}

// `Kind` is Control (any control) or a kind with a `kNoun` ("a table") for
// the error that a control of another kind gets.
template <class Kind = Control, class Work> int onControl(int panel, int control, Work &&work) {
    auto &rt = Runtime::get();
    Control *c = rt.control(panel, control);
    if (!c)
        return rt.panels.contains(panel) ? UIE_BAD_CONTROL_ID : UIE_BAD_PANEL_HANDLE;
    if constexpr (std::is_same_v<Kind, Control>) {
        return work(*c);
    } else {
        auto *k = dynamic_cast<Kind *>(c);
        if (!k)
            return rt.fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(control) + " is not " + Kind::kNoun);
        return work(*k);
    }
}

template <class Work> int onMenuEntry(int menuBar, int menuOrItem, Work &&work, bool itemsOnly = false) {
    auto &rt = Runtime::get();
    MenuBar *b = rt.menuBar(menuBar);
    if (!b)
        return UIE_BAD_MENU_HANDLE;
    auto it = b->entries.find(menuOrItem);
    if (it == b->entries.end() || (itemsOnly && it->second.isMenu))
        return rt.fail(UIE_BAD_MENU_ITEM, "menu bar " + b->d.constant + " has no " +
                                              (itemsOnly ? "item " : "menu or item ") + std::to_string(menuOrItem));
    return work(*b, it->second);
}

// An item, not a menu: only items have a callback to run.
template <class Work> int onMenuItem(int menuBar, int item, Work &&work) {
    return onMenuEntry(menuBar, item, std::forward<Work>(work), true);
}

} // namespace pelkor::ui
