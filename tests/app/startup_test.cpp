// Start-up, the panel-state files, Cancel and the connection panel's layouts.
#include "app_fixture.h"

#include <filesystem>

using namespace appfx;

namespace {

// Listing order matters: visibleInterfaceItems reports ids in this order, so an expected vector
// has to follow it too or the comparison fails. The simulation text is not in the list and is
// checked on its own.
const int kInterfaceItems[] = {CONFIGPANEL_GPIB_BOARD,   CONFIGPANEL_GPIB_ADDRESS,  CONFIGPANEL_COM_PORT,
                               CONFIGPANEL_GPIB_INFO,    CONFIGPANEL_RS232_INFO_1,  CONFIGPANEL_RS232_INFO_2,
                               CONFIGPANEL_RS232_INFO_3, CONFIGPANEL_REMOTE_INFO_1, CONFIGPANEL_REMOTE_INFO_2,
                               CONFIGPANEL_REMOTE_MODE};

std::vector<int> visibleInterfaceItems() {
    std::vector<int> out;
    for (int id : kInterfaceItems)
        if (uitest::control(gConfigPanelHandle, id).visible)
            out.push_back(id);
    return out;
}

} // namespace

class StartupTest : public AppTest {};

// The callback given to runProgram sees the panels while the program is up. The checks after it
// see what is left once the program has returned.
TEST_F(StartupTest, FirstStartCreatesStateFilesAndCancelEndsWithoutReport) {
    const std::string configState = configFile(PELKOR_CONFIG_STATE_FILE);
    const std::string acqState = configFile(PELKOR_DATAACQ_STATE_FILE);
    // Guards the checks below: a state file left by an earlier run would satisfy them without the
    // program having created anything.
    ASSERT_FALSE(std::filesystem::exists(configState));

    const int rc = runProgram([&] {
        EXPECT_TRUE(std::filesystem::exists(configState));
        EXPECT_TRUE(std::filesystem::exists(acqState));
        EXPECT_TRUE(uitest::panelVisible(gConfigPanelHandle));
        for (int panel : {gMainPanelHandle, gDataAcqPanelHandle, gProgressPanelHandle, gSequencePanelHandle})
            EXPECT_FALSE(uitest::panelVisible(panel));
        // Before a connection there is nothing to poll, so the main panel's timer has to be off
        // while only the configuration panel shows.
        EXPECT_FALSE(mainCtrl(MAINPANEL_TIMER).enabled);
        EXPECT_EQ(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CANCEL), 0) << uitest::lastError();
        EXPECT_TRUE(uitest::quitRequested());
        EXPECT_EQ(uitest::quitCode(), 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gInstrumentHandle, 0);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(uitest::popups().empty()) << uitest::popups().front().title;
}

// Two program runs share one configuration folder. The first changes three settings and fails to
// connect, the second has to start with those same settings.
TEST_F(StartupTest, ConnectStoresTheSettingsEvenWhenItFailsAndTheNextStartRecallsThem) {
    // First run: RS-232 on port 7, which reaches no device; Connect fails and
    // ends the program before the panel ever loses the focus.
    setEnv("PELKOR_ASRL7", configHome + "/no-such-tty");
    runProgram([&] {
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 7), 0) << uitest::lastError();
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_REMOTE_MODE, 0), 0) << uitest::lastError();
        connect();
        EXPECT_TRUE(uitest::quitRequested());
    });
    EXPECT_EQ(gInstrumentHandle, 0);
    // Kept as plain text so that the second run can show that starting up reads the file without
    // changing it.
    const std::string stored = readText(configFile(PELKOR_CONFIG_STATE_FILE));
    // Both runs happen in one process, and the first one left a quit request behind in the hooks.
    uitest::reset();

    // Port 5 gets a reachable kind of address while port 7 keeps its missing path, so the text on
    // the panel differs between the two ports.
    setEnv("PELKOR_ASRL5", "tcp:127.0.0.1:5025");
    const int rc = runProgram([&] {
        // Compared before any control is touched, so a difference could only come from the start
        // itself.
        EXPECT_EQ(readText(configFile(PELKOR_CONFIG_STATE_FILE)), stored);
        EXPECT_EQ(uitest::control(gConfigPanelHandle, CONFIGPANEL_INTERFACE).value, 4);
        EXPECT_EQ(uitest::control(gConfigPanelHandle, CONFIGPANEL_COM_PORT).value, 7);
        EXPECT_EQ(uitest::control(gConfigPanelHandle, CONFIGPANEL_REMOTE_MODE).value, 0);
        EXPECT_EQ(visibleInterfaceItems(),
                  (std::vector<int>{CONFIGPANEL_COM_PORT, CONFIGPANEL_RS232_INFO_1, CONFIGPANEL_RS232_INFO_2,
                                    CONFIGPANEL_RS232_INFO_3, CONFIGPANEL_REMOTE_INFO_1, CONFIGPANEL_REMOTE_INFO_2,
                                    CONFIGPANEL_REMOTE_MODE}));
        // The display tells which device the port number reaches: none.
        EXPECT_EQ(uitest::control(gConfigPanelHandle, CONFIGPANEL_RS232_INFO_3).text,
                  "no device: " + configHome + "/no-such-tty (environment PELKOR_ASRL7): it does not exist")
            << uitest::control(gConfigPanelHandle, CONFIGPANEL_RS232_INFO_3).text;
        // Changing the port number alone has to refresh the text; Connect is not pressed in this
        // run.
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 5), 0);
        EXPECT_NE(uitest::control(gConfigPanelHandle, CONFIGPANEL_RS232_INFO_3).text.find("127.0.0.1"),
                  std::string::npos)
            << uitest::control(gConfigPanelHandle, CONFIGPANEL_RS232_INFO_3).text;
        uitest::commit(gConfigPanelHandle, CONFIGPANEL_CANCEL);
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(StartupTest, InterfaceRingSwitchesBetweenTheThreeLayouts) {
    struct Case {
        int interfaceType;
        std::vector<int> visible;
    };
    // The order is part of the test. From simulation it goes to GPIB (1), RS-232 (4), simulation
    // (0) and GPIB again, so the last step proves that controls hidden by simulation come back.
    // The three remote controls are common to 1 and 4, and simulation shows none of the ten.
    const Case cases[] = {
        {1,
         {CONFIGPANEL_GPIB_BOARD, CONFIGPANEL_GPIB_ADDRESS, CONFIGPANEL_GPIB_INFO, CONFIGPANEL_REMOTE_INFO_1,
          CONFIGPANEL_REMOTE_INFO_2, CONFIGPANEL_REMOTE_MODE}},
        {4,
         {CONFIGPANEL_COM_PORT, CONFIGPANEL_RS232_INFO_1, CONFIGPANEL_RS232_INFO_2, CONFIGPANEL_RS232_INFO_3,
          CONFIGPANEL_REMOTE_INFO_1, CONFIGPANEL_REMOTE_INFO_2, CONFIGPANEL_REMOTE_MODE}},
        {0, {}},
        {1,
         {CONFIGPANEL_GPIB_BOARD, CONFIGPANEL_GPIB_ADDRESS, CONFIGPANEL_GPIB_INFO, CONFIGPANEL_REMOTE_INFO_1,
          CONFIGPANEL_REMOTE_INFO_2, CONFIGPANEL_REMOTE_MODE}},
    };
    runProgram([&] {
        EXPECT_EQ(visibleInterfaceItems(), std::vector<int>{}); // simulation as loaded
        EXPECT_TRUE(uitest::control(gConfigPanelHandle, CONFIGPANEL_SIMULATION_INFO).visible);
        for (const auto &c : cases) {
            chooseInterface(c.interfaceType);
            EXPECT_EQ(visibleInterfaceItems(), c.visible) << "interface " << c.interfaceType;
            EXPECT_EQ(uitest::control(gConfigPanelHandle, CONFIGPANEL_SIMULATION_INFO).visible, c.interfaceType == 0);
        }
    });
}

// Calls the program's entry point directly, because start-up is expected to end before there is an
// event loop to run a callback in.
TEST_F(StartupTest, MissingPanelFileEndsStartUpWithMinusOne) {
    setEnv("PELKOR_GUI_UIR", configHome + "/no-such-panel-file.uir");
    // argv takes pointers to writable characters, which a string literal does not give, hence the
    // local array. The closing null pointer is not counted in the 1 passed as argc.
    char arg0[] = "Pelkor_GUI";
    char *argv[] = {arg0, nullptr};
    EXPECT_EQ(pelkorGuiMain(1, argv), -1);
    EXPECT_TRUE(uitest::popups().empty());
}

TEST_F(StartupTest, ClosingEitherWindowEndsTheProgramLikeCancelAndQuit) {
    for (const bool connected : {false, true}) {
        // The round before ended with a quit request, which would make this round's quitRequested
        // check pass by itself.
        uitest::reset();
        const int rc = runProgram([&] {
            // Without a connection the configuration panel is the window to close. With one, in
            // simulation so that no device is needed, it is the main panel.
            if (connected) {
                chooseInterface(0);
                connect();
            }
            ASSERT_EQ(uitest::closePanel(connected ? gMainPanelHandle : gConfigPanelHandle), 0) << uitest::lastError();
            EXPECT_TRUE(uitest::quitRequested());
            EXPECT_EQ(uitest::quitCode(), 0);
            // Timers are suspended on the way out only in the connected round; closing the
            // configuration panel leaves them as they were.
            EXPECT_EQ(uitest::timersSuspended(), connected);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(gInstrumentHandle, 0);
        EXPECT_TRUE(popupsTitled("Error!").empty());
    }
}
