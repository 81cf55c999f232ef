// Event loop, timers, panel focus and menus.
#include "ui_fixture.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <thread>

using namespace uifx;

// Drives timers, panel focus, menus and deferred calls by simulated operator actions and checks
// which callbacks come back, how often and in what order. The fixture supplies a loaded panel,
// records callbacks in events, menuEvents and menuPanels, and lets a test act inside a callback
// through onTick and onCtrl. Some tests tick the timer by hand with uitest::timerTick; others
// enter RunUserInterface and stay there until a callback calls QuitUserInterface. Tests clear
// events just before the step they measure, so that setup leaves nothing in the expected lists.
TEST_F(UiTest, TimerTicksOnlyWhileEnabledAndNotSuspended) {
    struct Case {
        const char *name;
        int enabled;
        bool suspended;
        int delivered;
    } cases[] = {
        {"disabled", 0, false, 0},
        {"enabled", 1, false, 1},
        {"suspended", 1, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_ENABLED, c.enabled);
        c.suspended ? SuspendTimerCallbacks() : ResumeTimerCallbacks();
        EXPECT_EQ(uitest::timerTick(panel, SAMPLE_TIMER), c.delivered);
        EXPECT_EQ(eventsOf(SAMPLE_TIMER).size(), static_cast<size_t>(c.delivered));
        if (c.delivered) {
            EXPECT_EQ(events[0].event, EVENT_TIMER_TICK);
        }
    }
    // The last case left the timer enabled but suspended, so resuming alone must bring the tick
    // back, with ATTR_ENABLED untouched.
    ResumeTimerCallbacks();
    EXPECT_EQ(uitest::timerTick(panel, SAMPLE_TIMER), 1);
}

TEST_F(UiTest, RealTimerTicksUntilACallbackEndsTheLoopWithItsCode) {
    // The exit-on-error pattern: the third tick suspends timers and quits with a status.
    int ticks = 0;
    onTick = [&] {
        if (++ticks == 3) {
            SuspendTimerCallbacks();
            QuitUserInterface(-1074000000);
        }
    };
    // The interval is in seconds, so the third tick is due about 15 ms after the first interval
    // starts.
    SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, 0.005);
    SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_ENABLED, 1);
    EXPECT_EQ(RunUserInterface(), -1074000000);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(uitest::timersSuspended());
    // The control is still enabled here, so only the suspension can hold this tick back.
    EXPECT_EQ(uitest::timerTick(panel, SAMPLE_TIMER), 0) << "no tick after suspension";
    EXPECT_EQ(ticks, 3);
}

TEST_F(UiTest, QuitFromAnOperatorActionEndsRunUserInterface) {
    const int other = LoadPanel(0, samplePath().c_str(), OTHER);
    ASSERT_GT(other, 0);
    DisplayPanel(other);
    onCtrl = [](int, int control, int event) {
        if (control == OTHER_QUIT && event == EVENT_COMMIT)
            QuitUserInterface(0);
    };
    // Queued so that the commit arrives while RunUserInterface is running. Calling commit directly
    // would ask for the quit before the loop, which is the separate case further down.
    uitest::runLater([other] { uitest::commit(other, OTHER_QUIT); });
    EXPECT_EQ(RunUserInterface(), 0);
    // Returning from the loop uses up the request; otherwise the next RunUserInterface would end
    // at once.
    EXPECT_FALSE(uitest::quitRequested());

    // Asked for before the loop runs: the loop returns at once with the code.
    QuitUserInterface(5);
    EXPECT_TRUE(uitest::quitRequested());
    EXPECT_EQ(RunUserInterface(), 5);
}

TEST_F(UiTest, PanelsGainAndLoseFocusAsTheyAreShownAndHidden) {
    const int other = LoadPanel(0, samplePath().c_str(), OTHER);
    ASSERT_GT(other, 0);
    events.clear();
    DisplayPanel(panel);
    DisplayPanel(other);
    HidePanel(other);
    // Control 0 stands for the panel itself. The old panel loses focus before the new one gains
    // it, and hiding the second panel does not hand focus back, so the first gets no second
    // EVENT_GOT_FOCUS and no panel is active.
    const std::vector<Event> expect = {
        {panel, 0, EVENT_GOT_FOCUS, 0, 0, 0},
        {panel, 0, EVENT_LOST_FOCUS, 0, 0, 0},
        {other, 0, EVENT_GOT_FOCUS, 0, 0, 0},
        {other, 0, EVENT_LOST_FOCUS, 0, 0, 0},
    };
    EXPECT_EQ(events, expect);
    EXPECT_EQ(GetActivePanel(), 0);
    events.clear();
    uitest::activatePanel(panel);
    EXPECT_EQ(events, (std::vector<Event>{{panel, 0, EVENT_GOT_FOCUS, 0, 0, 0}}));
    int active = 0;
    GetPanelAttribute(panel, ATTR_ACTIVE, &active);
    EXPECT_EQ(active, 1);

    events.clear();
    EXPECT_EQ(uitest::rightClick(panel, 17), 0); // a frame without a callback: the panel's help
    EXPECT_EQ(events, (std::vector<Event>{{panel, 0, EVENT_RIGHT_CLICK, 515, 154, 0}}));
    events.clear();
    EXPECT_EQ(uitest::rightClickPanel(panel), 0);
    // Returning 0 means the close request was delivered, not that the panel went away.
    EXPECT_EQ(uitest::closePanel(panel), 0);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, EVENT_RIGHT_CLICK);
    EXPECT_EQ(events[1].event, EVENT_CLOSE);
    EXPECT_TRUE(uitest::panelVisible(panel)) << "only the application closes a panel";
    // With the close item hidden the operator has nothing to click, so the simulated close has to
    // fail.
    SetPanelAttribute(panel, ATTR_CLOSE_ITEM_VISIBLE, 0);
    EXPECT_LT(uitest::closePanel(panel), 0);
}

TEST_F(UiTest, ControlsReportFocusChanges) {
    DisplayPanel(panel);
    events.clear();
    uitest::focusControl(panel, SAMPLE_VOLTAGE);
    uitest::focusControl(panel, SAMPLE_NAME);
    // Focusing the second control takes focus from the first, so one has a gain and a loss and the
    // other only a gain.
    EXPECT_EQ(eventsOf(SAMPLE_VOLTAGE), (std::vector<int>{EVENT_GOT_FOCUS, EVENT_LOST_FOCUS}));
    EXPECT_EQ(eventsOf(SAMPLE_NAME), (std::vector<int>{EVENT_GOT_FOCUS}));
}

TEST_F(UiTest, MenuItemsCallBackUnlessDimmed) {
    const int bar = LoadMenuBar(panel, samplePath().c_str(), SAMPLEMENU);
    ASSERT_GT(bar, 0);
    EXPECT_LT(uitest::selectMenuItem(bar, SAMPLEMENU_RUN), 0) << "the panel is not shown yet";
    DisplayPanel(panel);
    EXPECT_EQ(uitest::selectMenuItem(bar, SAMPLEMENU_RUN), 0);
    // This item is dimmed from the start: the same selection succeeds once ATTR_DIMMED is cleared.
    EXPECT_LT(uitest::selectMenuItem(bar, SAMPLEMENU_PAUSE), 0);
    EXPECT_EQ(SetMenuBarAttribute(bar, SAMPLEMENU_PAUSE, ATTR_DIMMED, 0), 0);
    EXPECT_EQ(uitest::selectMenuItem(bar, SAMPLEMENU_PAUSE), 0);
    // Only the menu's own id is dimmed, yet the item selected next must be blocked with it.
    EXPECT_EQ(SetMenuBarAttribute(bar, SAMPLEMENU_FILE, ATTR_DIMMED, 1), 0); // a whole menu
    EXPECT_LT(uitest::selectMenuItem(bar, SAMPLEMENU_LOAD), 0);
    int dimmed = 0;
    EXPECT_EQ(GetMenuBarAttribute(bar, SAMPLEMENU_FILE, ATTR_DIMMED, &dimmed), 0);
    EXPECT_EQ(dimmed, 1);
    // Three selections were refused (panel not shown, item dimmed, menu dimmed) and leave no
    // entry; only the two that returned 0 called back.
    EXPECT_EQ(menuEvents, (std::vector<std::pair<int, int>>{{bar, SAMPLEMENU_RUN}, {bar, SAMPLEMENU_PAUSE}}));
    EXPECT_EQ(menuPanels, (std::vector<int>{panel, panel}));
    EXPECT_EQ(SetMenuBarAttribute(bar, 99, ATTR_DIMMED, 1), UIE_BAD_MENU_ITEM);
    EXPECT_EQ(DiscardMenuBar(bar), 0);
    // The item id is a valid one, so the error can come only from the discarded handle.
    EXPECT_EQ(SetMenuBarAttribute(bar, SAMPLEMENU_RUN, ATTR_DIMMED, 1), UIE_BAD_MENU_HANDLE);
}

TEST_F(UiTest, DiscardingAPanelFromItsOwnCallbackIsSafe) {
    DisplayPanel(panel);
    const int p = panel;
    onCtrl = [p](int, int control, int event) {
        if (control == SAMPLE_CONNECT && event == EVENT_COMMIT)
            DiscardPanel(p);
    };
    // The panel is already discarded when its callback returns, and the commit must still finish
    // with 0.
    EXPECT_EQ(uitest::commit(panel, SAMPLE_CONNECT), 0);
    // Gives work put off until after the callback a chance to run before the old handle is tried.
    uitest::processEvents();
    EXPECT_EQ(SetCtrlVal(p, SAMPLE_VOLTAGE, 1.0), UIE_BAD_PANEL_HANDLE);
}

TEST_F(UiTest, ATickDueInsideACallbackIsDeliveredOnceAfterItUnlessTheTimerChangedMeanwhile) {
    // Inside the button's callback the timer falls due five times; what
    // happens to the timer meanwhile decides whether one tick follows.
    struct Case {
        const char *name;
        // Runs inside the callback, after the five refused ticks, so a tick is already owed when
        // it changes the timer.
        std::function<void()> meanwhile;
        size_t delivered;
    } cases[] = {
        {"nothing", [] {}, 1},
        {"disabled", [&] { SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_ENABLED, 0); }, 0},
        {"re-armed", [&] { SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, 50.0); }, 0},
        {"suspended", [] { SuspendTimerCallbacks(); }, 0},
    };
    DisplayPanel(panel);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, 100.0); // no real tick during the case
        // Each pass starts from an enabled, resumed timer, because the case before may have
        // disabled, re-armed or suspended it.
        SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_ENABLED, 1);
        ResumeTimerCallbacks();
        onCtrl = [&](int, int control, int event) {
            if (control != SAMPLE_CONNECT || event != EVENT_COMMIT)
                return;
            // Five due ticks collapse into a single owed one: the first case expects 1 afterwards,
            // not 5.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(uitest::timerTick(panel, SAMPLE_TIMER), 0) << "nested into the callback";
            c.meanwhile();
        };
        events.clear();
        ASSERT_EQ(uitest::commit(panel, SAMPLE_CONNECT), 0);
        // The owed tick must wait for the event loop; it may not slip in as commit returns.
        EXPECT_TRUE(eventsOf(SAMPLE_TIMER).empty());
        uitest::processEvents();
        EXPECT_EQ(eventsOf(SAMPLE_TIMER).size(), c.delivered);
        // The hook refers to this pass's c, so it is dropped before the pass ends.
        onCtrl = nullptr;
    }
    ResumeTimerCallbacks();
}

TEST_F(UiTest, ATickHeldBackByAnOpenPopupComesRightAfterTheOperatorClosesIt) {
    // A real message box, not a scripted one, opened by the first tick and
    // closed by a timer 1.5 intervals later: the slot that fell due while it
    // was open comes at the close, not at the next slot half an interval on.
    using Clock = std::chrono::steady_clock;
    // A scripted popup would be answered at once and never hold a tick back.
    uitest::scriptPopups(false);
    bool open = false;
    Clock::time_point closedAt{}, lateTickAt{};
    int ticks = 0;
    onTick = [&] {
        EXPECT_FALSE(open) << "a tick ran while the popup was open";
        if (++ticks == 1) {
            // Armed before MessagePopup because that call blocks until the box is closed; the shot
            // then fires from the box's own event loop.
            QTimer::singleShot(1500, [&] {
                if (auto *box = QApplication::activeModalWidget()) {
                    closedAt = Clock::now();
                    box->close();
                }
            });
            open = true;
            MessagePopup("Help", "Held open for one and a half intervals.");
            open = false;
        } else {
            lateTickAt = Clock::now();
            SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_ENABLED, 0);
            QuitUserInterface(0);
        }
    };
    SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, 1.0);
    SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_ENABLED, 1);
    DisplayPanel(panel);
    EXPECT_EQ(RunUserInterface(), 0);
    // Scripting is restored before the ASSERT lines, which leave the test on failure.
    uitest::scriptPopups(true);
    ASSERT_EQ(ticks, 2);
    // Still zero if the shot found no modal box, which would make the time difference below
    // meaningless.
    ASSERT_NE(closedAt, Clock::time_point{});
    // With the first tick at 1.0 s, the slot at 2.0 s is missed, the box closes at 2.5 s and the
    // next slot is 3.0 s. A held-back tick comes near 0 s after the close, a regular one near 0.5
    // s, and 0.4 separates them.
    EXPECT_LT(std::chrono::duration<double>(lateTickAt - closedAt).count(), 0.4)
        << "the held-back tick waited for the next slot";
}

TEST_F(UiTest, DeferredCallsFromAnotherThreadRunOnTheInterfaceThreadInOrder) {
    // Static because the posted callback is a plain function pointer and its lambda can capture
    // nothing. Statics also survive a repeated run, hence the clear below.
    static std::vector<std::pair<int, bool>> ran;
    static std::thread::id uiThread;
    ran.clear();
    uiThread = std::this_thread::get_id();
    std::thread worker([] {
        for (intptr_t i = 1; i <= 3; ++i)
            PostDeferredCall(
                [](void *data) { ran.emplace_back((int)(intptr_t)data, std::this_thread::get_id() == uiThread); },
                (void *)i);
    });
    // After the join all three calls are queued and the worker is gone, so ran can be read here
    // without a race.
    worker.join();
    EXPECT_TRUE(ran.empty()) << "ran before the event loop";
    uitest::processEvents();
    EXPECT_EQ(ran, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, true}}));
    EXPECT_EQ(PostDeferredCall(nullptr, nullptr), UIE_NULL_POINTER);
}
