// Run time, callback registry, loading and showing panels and menu bars, and
// the event loop.
#include "runtime.h"
#include "hooks.h"
#include "widgets.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>

namespace pelkor::ui {

namespace {

// QApplication keeps references to these for its whole life.
int gArgc = 1;
// A writable array, since argv holds pointers to non-const characters.
char gProgramName[] = "pelkor";
char *gDefaultArgv[] = {gProgramName, nullptr};
char **gArgv = gDefaultArgv;

// Owns the application object until shutdown() releases it.
std::unique_ptr<QApplication> &application() {
    static std::unique_ptr<QApplication> app;
    return app;
}

// At process end nothing of Qt is torn down: destroying widgets or the
// application object from an exit handler crashes inside Qt (its own globals
// may already be gone), and the system reclaims everything anyway.
void shutdown() {
    // release() gives up each pointer without running a destructor, so clearing the maps
    // afterwards destroys only empty entries. Calling clear() alone would delete the panels and
    // menu bars.
    auto &rt = Runtime::get();
    for (auto &[h, b] : rt.menuBars)
        [[maybe_unused]] MenuBar *left = b.release();
    for (auto &[h, p] : rt.panels)
        [[maybe_unused]] Panel *left = p.release();
    rt.menuBars.clear();
    rt.panels.clear();
    [[maybe_unused]] QApplication *leftToTheProcessEnd = application().release();
}

// The offscreen platform reports every window operation it lacks; that is noise.
QtMessageHandler gPreviousHandler = nullptr;
// Drops only warnings that begin with this text. Everything else goes to the handler that was
// installed before, or formatted to stderr if there was none.
void quietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

Runtime &Runtime::get() {
    static Runtime rt;
    return rt;
}

// Counts nested callbacks and popups. A popup opened inside a callback makes the depth 2, and
// closing it leaves 1, so held work waits until the callback has returned as well.
CallbackScope::CallbackScope() {
    ++Runtime::get().callbackDepth;
}

CallbackScope::~CallbackScope() {
    auto &rt = Runtime::get();
    // The outermost callback has returned: what waited for it runs next, from
    // the event loop, so it never runs inside its caller's frame.
    if (--rt.callbackDepth == 0 && !rt.heldBack.empty() && !rt.flushPosted && QCoreApplication::instance()) {
        // Marks that a flush is on its way, so further scopes ending before it runs do not post a
        // second one.
        rt.flushPosted = true;
        QMetaObject::invokeMethod(
            qApp, [] { Runtime::get().flushHeldBack(); }, Qt::QueuedConnection);
    }
}

// Only queues the work and posts nothing. Callers use it when a callback is running, whose scope
// posts the flush at its end, or when other work already waits; holding back in any other state
// could leave the piece lying there.
void Runtime::holdBack(std::function<void()> work) {
    heldBack.push_back(std::move(work));
}

void Runtime::flushHeldBack() {
    // Cleared before anything else, so that a scope ending later, even inside the work run below,
    // can post the next flush.
    flushPosted = false;
    if (callbackDepth > 0 || heldBack.empty())
        return; // a popup of its own holds the rest back again
    // Taken off the queue before it runs, because the piece may open an event loop of its own or
    // add more work.
    auto work = std::move(heldBack.front());
    heldBack.pop_front();
    // One piece per turn of the event loop: after a long popup the backlog
    // does not stall the panel in one block.
    if (!heldBack.empty() && QCoreApplication::instance()) {
        flushPosted = true;
        QMetaObject::invokeMethod(
            qApp, [] { Runtime::get().flushHeldBack(); }, Qt::QueuedConnection);
    }
    // With A, B and C waiting, this turn runs A and the flush just posted runs B in a later one.
    // If A opens a popup, that flush arrives in the popup's loop, sees the depth above 0 and
    // returns; the end of A's scope posts a new one.
    work();
}

// Creates the application on first need and does nothing if one exists already. On failure the
// reason is in lastError, so callers can return their code directly.
bool Runtime::ensureApp() {
    if (QApplication::instance())
        return true;
    // Without any display Qt would abort the process; say so instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        fail(UIE_NOT_INITIALIZED, "no display: set DISPLAY, or run under xvfb-run, or set QT_QPA_PLATFORM=offscreen");
        return false;
    }
    application() = std::make_unique<QApplication>(gArgc, gArgv);
    // Exit handlers run in reverse order of registration, mixed with the destructors of static
    // objects. Registered after the Runtime and the application pointer were constructed,
    // shutdown() runs before either is destroyed and can still empty them.
    std::atexit(shutdown);
    // Qt adopts the desktop locale for the C library; keep numbers in the
    // application's own printf / scanf independent of it.
    std::setlocale(LC_NUMERIC, "C");
    // Qt's own number texts follow the C locale without group separators: 1234.5 is written with a
    // point and no comma after the 1.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
    // Hiding or closing the last panel must not end the program; that is left to
    // QuitUserInterface().
    QApplication::setQuitOnLastWindowClosed(false);
    // Nobody can click a dialog on the offscreen platform, so popups are switched to queued
    // answers there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        uitest::hooks::scriptForOffscreen();
        gPreviousHandler = qInstallMessageHandler(quietOffscreen);
    }
    return true;
}

// Stores the message and hands the code back, so a caller can report and return in one statement.
// The text stays until the next failure replaces it.
int Runtime::fail(int code, std::string message) {
    lastError = std::move(message);
    return code;
}

bool Runtime::followWindowActivation() const {
    return !uitest::hooks::scripted();
}

// Returns null and sets lastError for an unknown handle. The pointer belongs to the map; code for
// which a missing panel is no error searches the map itself.
Panel *Runtime::panel(int handle) {
    auto it = panels.find(handle);
    if (it == panels.end()) {
        fail(UIE_BAD_PANEL_HANDLE, "no panel with handle " + std::to_string(handle));
        return nullptr;
    }
    return it->second.get();
}

// Either lookup can fail, and lastError then names the one that did: the panel handle or the
// control id.
Control *Runtime::control(int p, int id) {
    Panel *pn = panel(p);
    if (!pn)
        return nullptr;
    Control *c = pn->control(id);
    if (!c)
        fail(UIE_BAD_CONTROL_ID, "panel " + pn->d.constant + " has no control with id " + std::to_string(id));
    return c;
}

MenuBar *Runtime::menuBar(int handle) {
    auto it = menuBars.find(handle);
    if (it == menuBars.end()) {
        fail(UIE_BAD_MENU_HANDLE, "no menu bar with handle " + std::to_string(handle));
        return nullptr;
    }
    return it->second.get();
}

// The order of the tests does not matter, because the Register functions refuse a name held under
// another kind. An empty result means the name is not registered.
std::string Runtime::callbackKind(const std::string &name) const {
    if (ctrlCallbacks.contains(name))
        return "control";
    if (panelCallbacks.contains(name))
        return "panel";
    if (menuCallbacks.contains(name))
        return "menu";
    return {};
}

// activePanel changes before any event is fired, so callbacks already see the new state. If 3 is
// active and 5 is set, 3 loses focus first; should its callback activate 7, the second test fails
// and 5 gets no focus event. The new panel is looked up only then, as the callback may have
// discarded it.
void Runtime::setActive(int handle) {
    if (activePanel == handle)
        return;
    const int old = activePanel;
    activePanel = handle;
    if (auto it = panels.find(old); it != panels.end())
        it->second->fire(EVENT_LOST_FOCUS);
    if (auto it = panels.find(handle); it != panels.end() && activePanel == handle)
        it->second->fire(EVENT_GOT_FOCUS);
}

// Acts only if the hidden panel was the active one. No other panel is made active in its place, so
// the active handle is 0 until the next setActive().
void Runtime::panelHidden(int handle) {
    if (activePanel != handle)
        return;
    activePanel = 0;
    if (auto it = panels.find(handle); it != panels.end())
        it->second->fire(EVENT_LOST_FOCUS);
}

// An item can be used only if neither it nor its menu is dimmed and the panel is both shown and
// not dimmed. An unknown id or a missing panel gives false, without setting lastError.
bool MenuBar::operable(int id) const {
    auto it = entries.find(id);
    if (it == entries.end() || it->second.dimmed)
        return false;
    if (it->second.parentMenu) {
        auto m = entries.find(it->second.parentMenu);
        if (m != entries.end() && m->second.dimmed)
            return false;
    }
    auto &rt = Runtime::get();
    auto p = rt.panels.find(panel);
    return p != rt.panels.end() && p->second->shown() && !p->second->dimmed;
}

namespace {

// Loads and checks the file; the message names the file and the fault.
std::optional<PanelFile> readFile(const char *fileName, int &code) {
    auto &rt = Runtime::get();
    if (!fileName) {
        code = rt.fail(UIE_NULL_POINTER, "no panel file name");
        return std::nullopt;
    }
    // The parser returns its fault as text, from which fileErrorCode() derives the code. The
    // caller's code is written only when no file is returned.
    std::string error;
    auto file = parsePanelFile(fileName, error);
    if (!file)
        code = rt.fail(fileErrorCode(error), error);
    return file;
}

// Prints lastError, so fail() must have run before this call; nested calls such as
// loadFailed(rt.fail(...)) keep that order, since the argument is evaluated first.
int loadFailed(int code) {
    std::fprintf(stderr, "pelkor ui: %s\n", Runtime::get().lastError.c_str());
    return code;
}

} // namespace

} // namespace pelkor::ui

using namespace pelkor::ui;

extern "C" {

// Registering a name again as the same kind replaces the function for later loads. Controls
// already loaded keep theirs, because LoadPanel() copies the pointer.
int RegisterCtrlCallback(const char *name, CtrlCallbackPtr fn) {
    auto &rt = Runtime::get();
    if (!name || !*name || !fn)
        return rt.fail(UIE_NULL_POINTER, "callback registration needs a name and a function");
    const std::string kind = rt.callbackKind(name);
    if (!kind.empty() && kind != "control")
        return rt.fail(UIE_BAD_VALUE,
                       std::string("callback ") + name + " is already registered as a " + kind + " callback");
    rt.ctrlCallbacks[name] = fn;
    return 0;
}

int RegisterPanelCallback(const char *name, PanelCallbackPtr fn) {
    auto &rt = Runtime::get();
    if (!name || !*name || !fn)
        return rt.fail(UIE_NULL_POINTER, "callback registration needs a name and a function");
    const std::string kind = rt.callbackKind(name);
    if (!kind.empty() && kind != "panel")
        return rt.fail(UIE_BAD_VALUE,
                       std::string("callback ") + name + " is already registered as a " + kind + " callback");
    rt.panelCallbacks[name] = fn;
    return 0;
}

int RegisterMenuCallback(const char *name, MenuCallbackPtr fn) {
    auto &rt = Runtime::get();
    if (!name || !*name || !fn)
        return rt.fail(UIE_NULL_POINTER, "callback registration needs a name and a function");
    const std::string kind = rt.callbackKind(name);
    if (!kind.empty() && kind != "menu")
        return rt.fail(UIE_BAD_VALUE,
                       std::string("callback ") + name + " is already registered as a " + kind + " callback");
    rt.menuCallbacks[name] = fn;
    return 0;
}

// Stops at the first faulty entry and returns its error; the entries before it stay registered. A
// null table is accepted if the count is not positive.
int RegisterCallbacks(const UICallbackEntry *table, int count) {
    auto &rt = Runtime::get();
    if (!table && count > 0)
        return rt.fail(UIE_NULL_POINTER, "no callback table");
    for (int i = 0; i < count; ++i) {
        const UICallbackEntry &e = table[i];
        // Each comparison adds 0 or 1, so an entry with no function gives 0 and one with both a
        // control and a panel function gives 2; both are refused.
        const int kinds = (e.control != nullptr) + (e.panel != nullptr) + (e.menu != nullptr);
        if (kinds != 1)
            return rt.fail(UIE_BAD_VALUE, "callback table entry " + std::to_string(i) + " (" +
                                              (e.name ? e.name : "no name") + ") must hold exactly one function");
        const int s = e.control ? RegisterCtrlCallback(e.name, e.control)
                      : e.panel ? RegisterPanelCallback(e.name, e.panel)
                                : RegisterMenuCallback(e.name, e.menu);
        if (s < 0)
            return s;
    }
    return 0;
}

// Returns 1 on success and 0 on failure, unlike the functions that return error codes. The
// arguments matter only if no application exists yet, and argv must stay valid for as long as the
// application does.
int InitCVIRTE(void *, char *argv[], void *) {
    if (argv && argv[0]) {
        int n = 0;
        // No count is passed in, so it is found from the null pointer that ends argv: a program
        // name and one option give 2.
        while (argv[n])
            ++n;
        gArgc = n;
        gArgv = argv;
    }
    return Runtime::get().ensureApp() ? 1 : 0;
}

int LoadPanel(int parentPanel, const char *fileName, int panelResourceId) {
    auto &rt = Runtime::get();
    if (!rt.ensureApp())
        return loadFailed(UIE_NOT_INITIALIZED);
    // Parent 0 means a panel without a parent; any other handle must belong to a loaded panel.
    Panel *parent = nullptr;
    if (parentPanel != 0 && !(parent = rt.panel(parentPanel)))
        return loadFailed(UIE_BAD_PANEL_HANDLE);
    int code = 0;
    auto file = readFile(fileName, code);
    if (!file)
        return loadFailed(code);
    // Points into the parsed file, which therefore has to live until the panel has been built.
    const PanelDesc *desc = file->panel(panelResourceId);
    if (!desc)
        return loadFailed(rt.fail(UIE_RESOURCE_NOT_FOUND, std::string(fileName) + ": no panel with resource id " +
                                                              std::to_string(panelResourceId)));
    // Every name must be bound before anything is built: a panel whose
    // callbacks are missing is an error, never a window that does nothing.
    auto check = [&](const std::string &name, const char *kind, const std::string &owner) -> int {
        if (name.empty())
            return 0;
        const std::string has = rt.callbackKind(name);
        if (has == kind)
            return 0;
        return rt.fail(UIE_UNKNOWN_CALLBACK,
                       std::string(fileName) + ": " + owner + " names callback " + name + ", which " +
                           (has.empty() ? std::string("is not registered")
                                        : "is registered as a " + has + " callback, not a " + kind + " callback"));
    };
    if (int s = check(desc->callback, "panel", "panel " + desc->constant); s < 0)
        return loadFailed(s);
    for (const auto &c : desc->controls) {
        const std::string owner =
            "control " + std::to_string(c.id) + (c.constant.empty() ? "" : " (" + c.constant + ")");
        if (int s = check(c.callback, "control", owner); s < 0)
            return loadFailed(s);
    }

    // Panels and menu bars draw from the same counter, so they do not share numbers. It is taken
    // after all checks, so a refused load uses up no handle.
    const int handle = rt.nextHandle++;
    auto panel = std::make_unique<Panel>(handle, *desc, fileName);
    // The functions are copied into the panel and its controls here, which is why the names had to
    // be registered before loading. The lookup adds no new entries, as the checks above found
    // every name.
    if (!desc->callback.empty())
        panel->callback = rt.panelCallbacks[desc->callback];
    for (auto &[id, c] : panel->controls)
        if (!c->d.callback.empty())
            c->callback = rt.ctrlCallbacks[c->d.callback];
    if (parent) {
        // The Window flag keeps the child panel a separate window instead of embedding it in the
        // parent. Setting the parent replaces the window flags, so the close button is asked for
        // again.
        panel->window->setParent(parent->window.get(), Qt::Window);
        panel->window->setWindowFlag(Qt::WindowCloseButtonHint, true);
    }
    panel->window->hide();
    rt.panels[handle] = std::move(panel);
    return handle;
}

int LoadMenuBar(int panelHandle, const char *fileName, int menuBarResourceId) {
    auto &rt = Runtime::get();
    if (!rt.ensureApp())
        return loadFailed(UIE_NOT_INITIALIZED);
    Panel *panel = rt.panel(panelHandle);
    if (!panel)
        return loadFailed(UIE_BAD_PANEL_HANDLE);
    int code = 0;
    auto file = readFile(fileName, code);
    if (!file)
        return loadFailed(code);
    const MenuBarDesc *desc = file->menuBar(menuBarResourceId);
    if (!desc)
        return loadFailed(rt.fail(UIE_RESOURCE_NOT_FOUND, std::string(fileName) + ": no menu bar with resource id " +
                                                              std::to_string(menuBarResourceId)));
    // All callback names are checked before the panel's present menu bar is discarded, so a load
    // refused here leaves that bar in place.
    for (const auto &m : desc->menus)
        for (const auto &it : m.items) {
            if (it.callback.empty())
                continue;
            const std::string has = rt.callbackKind(it.callback);
            if (has != "menu")
                return loadFailed(
                    rt.fail(UIE_UNKNOWN_CALLBACK,
                            std::string(fileName) + ": menu item " + std::to_string(it.id) +
                                (it.constant.empty() ? "" : " (" + it.constant + ")") + " names callback " +
                                it.callback + ", which " +
                                (has.empty() ? std::string("is not registered")
                                             : "is registered as a " + has + " callback, not a menu callback")));
        }
    // A panel has one menu bar at a time; the old one is removed before the new one is attached.
    if (panel->menuBar)
        DiscardMenuBar(panel->menuBar);

    const int handle = rt.nextHandle++;
    auto bar = std::make_unique<MenuBar>();
    bar->handle = handle;
    bar->panel = panelHandle;
    // A copy, because the parsed file is gone when this function returns.
    bar->d = *desc;
    bar->bar = new QMenuBar(panel->window.get());
    for (const auto &m : desc->menus) {
        QMenu *menu = bar->bar->addMenu(QString::fromStdString(m.label));
        MenuBar::Entry me;
        // The menu gets an entry under its own id, next to those of its items, so operable() can
        // find its dimmed state through parentMenu.
        me.action = menu->menuAction();
        me.isMenu = true;
        me.dimmed = m.dimmed;
        me.action->setEnabled(!m.dimmed);
        bar->entries[m.id] = me;
        for (const auto &it : m.items) {
            // A separator gets no entry and so cannot be reached by id.
            if (it.separator) {
                menu->addSeparator();
                continue;
            }
            QAction *a = menu->addAction(QString::fromStdString(it.label));
            if (!it.shortcut.empty())
                a->setShortcut(QKeySequence(QString::fromStdString(it.shortcut)));
            a->setEnabled(!it.dimmed);
            MenuBar::Entry e;
            e.action = a;
            e.parentMenu = m.id;
            e.dimmed = it.dimmed;
            if (!it.callback.empty())
                e.callback = rt.menuCallbacks[it.callback];
            bar->entries[it.id] = e;
            const int itemId = it.id;
            // Captures numbers instead of pointers and looks the bar up when the item is
            // triggered, so an action that outlives its discarded bar finds nothing and returns.
            QObject::connect(a, &QAction::triggered, a, [handle, itemId] {
                auto &r = Runtime::get();
                auto b = r.menuBars.find(handle);
                if (b == r.menuBars.end())
                    return;
                const auto &entry = b->second->entries[itemId];
                if (!entry.callback)
                    return;
                // The arguments are read before the call and the entry is not touched after it,
                // since the callback may discard this menu bar.
                CallbackScope scope;
                entry.callback(handle, itemId, entry.callbackData, b->second->panel);
            });
        }
    }
    applyTheme(bar->bar); // the bar and its menus; the window itself stays unstyled for its dialogs
    panel->layout->setMenuBar(bar->bar);
    panel->menuBar = handle;
    rt.menuBars[handle] = std::move(bar);
    return handle;
}

// The window is shown before it is made active, so a callback for EVENT_GOT_FOCUS finds the panel
// visible. Displaying the panel that is already active fires no second focus event.
int DisplayPanel(int handle) {
    return onPanel(handle, [&](Panel &p) {
        p.window->show();
        p.fitOnScreen();
        p.window->raise();
        p.window->activateWindow();
        Runtime::get().setActive(handle);
        return 0;
    });
}

// Hidden first, so the callback for EVENT_LOST_FOCUS runs when the window is already gone from the
// screen.
int HidePanel(int handle) {
    return onPanel(handle, [&](Panel &p) {
        p.window->hide();
        Runtime::get().panelHidden(handle);
        return 0;
    });
}

int DiscardMenuBar(int handle) {
    auto &rt = Runtime::get();
    MenuBar *b = rt.menuBar(handle);
    if (!b)
        return UIE_BAD_MENU_HANDLE;
    if (auto p = rt.panels.find(b->panel); p != rt.panels.end()) {
        p->second->layout->setMenuBar(nullptr);
        p->second->menuBar = 0;
    }
    if (b->bar) {
        // Deletion waits for the event loop, so the bar is hidden now to disappear at once.
        b->bar->hide();
        b->bar->deleteLater(); // a menu callback may still be on the stack
    }
    // Destroys the record that b points to; b must not be used after this line.
    rt.menuBars.erase(handle);
    return 0;
}

int DiscardPanel(int handle) {
    auto &rt = Runtime::get();
    auto it = rt.panels.find(handle);
    if (it == rt.panels.end())
        return rt.fail(UIE_BAD_PANEL_HANDLE, "no panel with handle " + std::to_string(handle));
    if (it->second->menuBar)
        DiscardMenuBar(it->second->menuBar);
    for (auto &[h, p] : rt.panels) // child panels go with their parent
        if (p->window->parentWidget() == it->second->window.get())
            p->window->setParent(nullptr);
    // Cleared directly and not through panelHidden(), so this step fires no EVENT_LOST_FOCUS.
    if (rt.activePanel == handle)
        rt.activePanel = 0;
    // Ownership leaves the map without destroying the panel, and erasing the entry makes the
    // handle invalid at once. The iterator is dead from here on, so the rest works through p.
    Panel *p = it->second.release();
    rt.panels.erase(it);
    p->window->hide();
    p->callback = nullptr; // nothing of a discarded panel calls back any more
    for (auto &[id, c] : p->controls)
        c->callback = nullptr;
    p->deleteLater(); // the discarding callback may belong to this panel
    return 0;
}

int GetActivePanel(void) {
    return Runtime::get().activePanel;
}

// Replaces the function bound at load time together with its data; a null function leaves the
// control without a callback.
int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr fn, void *callbackData) {
    return onControl(panel, control, [&](Control &c) {
        c.callback = fn;
        c.callbackData = callbackData;
        return 0;
    });
}

int InstallPanelCallback(int panel, PanelCallbackPtr fn, void *callbackData) {
    return onPanel(panel, [&](Panel &p) {
        p.callback = fn;
        p.callbackData = callbackData;
        return 0;
    });
}

int InstallMenuCallback(int menuBar, int menuItem, MenuCallbackPtr fn, void *callbackData) {
    return onMenuItem(menuBar, menuItem, [&](MenuBar &, MenuBar::Entry &e) {
        e.callback = fn;
        e.callbackData = callbackData;
        return 0;
    });
}

int RunUserInterface(void) {
    auto &rt = Runtime::get();
    if (!rt.ensureApp())
        return UIE_NOT_INITIALIZED;
    // Only one loop runs at a time, because QuitUserInterface() knows just the one that rt.loop
    // points to.
    if (rt.loop)
        return rt.fail(UIE_BAD_VALUE, "the user interface is already running");
    // Uses the request up: after QuitUserInterface(3) the next run returns 3 at once, and the one
    // after that starts a loop.
    if (rt.quitPending) { // quit was asked for before the loop started
        rt.quitPending = false;
        return rt.quitCode;
    }
    QEventLoop loop;
    rt.loop = &loop;
    const int code = loop.exec();
    // The loop object lives on this stack frame, so the pointer must be cleared before returning.
    rt.loop = nullptr;
    // A quit during the loop set this flag too; left set, it would end the next run before it
    // began.
    rt.quitPending = false;
    return code;
}

// Only asks for the end and returns at once. The loop exits when control gets back to it, so the
// calling callback still finishes.
int QuitUserInterface(int code) {
    auto &rt = Runtime::get();
    rt.quitCode = code;
    rt.quitPending = true;
    if (rt.loop)
        rt.loop->exit(code);
    return 0;
}

// A flag and not a count: one resume undoes any number of suspends.
int SuspendTimerCallbacks(void) {
    Runtime::get().timersSuspended = true;
    return 0;
}

int ResumeTimerCallbacks(void) {
    Runtime::get().timersSuspended = false;
    return 0;
}

int PostDeferredCall(DeferredCallbackPtr fn, void *callbackData) {
    auto &rt = Runtime::get();
    if (!fn)
        return rt.fail(UIE_NULL_POINTER, "no function to call");
    if (!QCoreApplication::instance())
        return rt.fail(UIE_NOT_INITIALIZED, "no user interface to call back on");
    // Queued to the application object, so it runs on the user-interface
    // thread whichever thread posts it.
    ++rt.deferredPending;
    QMetaObject::invokeMethod(
        qApp,
        [fn, callbackData] {
            // The depth is tested when the call arrives, not when it is posted, as the loop
            // delivering it may be that of a popup inside another callback.
            auto &r = Runtime::get();
            const auto run = [fn, callbackData] {
                {
                    // The inner block ends the scope before the pending count drops, so the count
                    // covers the call from posting until it has fully returned, including time
                    // spent held back.
                    CallbackScope scope;
                    fn(callbackData);
                }
                --Runtime::get().deferredPending;
            };
            if (r.callbackDepth > 0 || !r.heldBack.empty())
                r.holdBack(run); // after the callback now running, and in order
            else
                run();
        },
        Qt::QueuedConnection);
    return 0;
}

} // extern "C"

namespace {

// A signal only writes its number into a pipe; the event loop reads it and
// runs the program's end request there.
int gEndPipe[2] = {-1, -1};
EndRequestCallbackPtr gEndRequest = nullptr;
void *gEndRequestData = nullptr;
QSocketNotifier *gEndNotifier = nullptr;
// Used both to install the handler and to restore the default, so the two stay in step.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs in signal context, where only a few calls such as write() are allowed. errno is saved and
// restored because write() may change it under the code that was interrupted.
void onEndSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(gEndPipe[1], &n, 1);
    errno = saved;
}

void requestEnd(int reason) {
    // Looks at gEndRequest when it runs, not when it is queued, because the callback may have been
    // removed while the request was held back.
    const auto run = [reason] {
        if (gEndRequest) {
            CallbackScope scope;
            gEndRequest(reason, gEndRequestData);
        }
    };
    auto &r = Runtime::get();
    if (r.callbackDepth > 0 || !r.heldBack.empty())
        r.holdBack(run); // after the callback now running, like a deferred call
    else
        run();
}

} // namespace

extern "C" {

int InstallEndRequestCallback(EndRequestCallbackPtr fn, void *callbackData) {
    auto &rt = Runtime::get();
    // A null function gives the signals back their default action. The pipe and its notifier stay
    // and are used again by a later install.
    if (!fn) {
        for (int s : kEndSignals)
            std::signal(s, SIG_DFL);
        gEndRequest = nullptr;
        return 0;
    }
    if (!rt.ensureApp())
        return UIE_NOT_INITIALIZED;
    // The pipe and the connections are made once; a later call only replaces the function and arms
    // the signals again.
    if (gEndPipe[0] < 0) {
        // Non-blocking at both ends: the handler cannot hang on a full pipe, and the reading loop
        // ends when the pipe is empty. O_CLOEXEC keeps the pipe out of programs started with exec.
        if (::pipe2(gEndPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return rt.fail(UIE_NOT_INITIALIZED, std::string("no pipe for signals: ") + std::strerror(errno));
        gEndNotifier = new QSocketNotifier(gEndPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(gEndNotifier, &QSocketNotifier::activated, qApp, [] {
            unsigned char n = 0;
            // Reads until the pipe is empty, so several signals that arrived together each make a
            // request with their own number.
            while (::read(gEndPipe[0], &n, 1) == 1)
                requestEnd(n);
        });
        // The desktop session ends: as a signal would.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager &) { requestEnd(0); });
    }
    // Function and data are set before the handlers are armed, so a signal caught by the new
    // handlers finds both in place.
    gEndRequest = fn;
    gEndRequestData = callbackData;
    struct sigaction action {};
    // The reset to the default applies to each signal separately: after one SIGINT, a first
    // SIGTERM still arrives as a request. System calls interrupted by the handler are restarted
    // where the system supports it.
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND; // a second signal ends the program at once
    for (int s : kEndSignals)
        sigaction(s, &action, nullptr);
    return 0;
}

int SetWaitCursor(int on) {
    auto &rt = Runtime::get();
    if (!QCoreApplication::instance())
        return rt.fail(UIE_NOT_INITIALIZED, "no user interface to show a cursor on");
    // Qt keeps override cursors on a stack. Ignoring a repeated state means at most one is pushed
    // here, so two calls with 1 need only one call with 0.
    if ((on != 0) == rt.waitCursor)
        return 0;
    rt.waitCursor = on != 0;
    if (rt.waitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    return 0;
}

// Callbacks may run inside this call, so the caller's state can have changed when it returns.
// Without an application it does nothing.
int ProcessSystemEvents(void) {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return 0;
}

int ProcessDrawEvents(void) {
    if (!QCoreApplication::instance())
        return 0;
    // Only the widgets' pending repaints are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    // The observer runs after the repaint events have been delivered, and not at all while there
    // is no application.
    if (Runtime::get().drawObserver)
        Runtime::get().drawObserver();
    return 0;
}

} // extern "C"
