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
