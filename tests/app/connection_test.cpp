// Connecting in simulation and to the emulator over a pseudo-terminal alias,
// TCP and the stand-in GPIB library; the first readings and live polling.
#include "app_fixture.h"
#include "worker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace appfx;
using pelkor::emu::Emulator;
using pelkor::emu::Fault;

class ConnectionTest : public AppTest {};

TEST_F(ConnectionTest, SimulationSetsTheControlsUpFromTheRatingsAndFollowsTheSetpoints) {
    const int rc = runProgram([&] {
        chooseInterface(0);
        connect();
        ASSERT_NE(gInstrumentHandle, 0);
        EXPECT_FALSE(uitest::panelVisible(gConfigPanelHandle));
        EXPECT_TRUE(uitest::panelVisible(gMainPanelHandle));
        EXPECT_EQ(mainCtrl(MAINPANEL_MODEL).text, "ZMA12-100");
        // Plainly not a supply: said on the panel, in amber, and in the window title.
        EXPECT_EQ(mainCtrl(MAINPANEL_CONNECTION).text, "SIMULATION\nno instrument attached");
        EXPECT_EQ(mainCtrl(MAINPANEL_CONNECTION).onColor, 0xFFB020u);
        EXPECT_EQ(uitest::panelTitle(gMainPanelHandle), "Pelkor DC Power Supply - SIMULATION");
        // ...and across the readings, which are drawn in amber, not a live supply's green.
        EXPECT_TRUE(mainCtrl(MAINPANEL_SIMULATION_BANNER).visible);
        EXPECT_NE(mainCtrl(MAINPANEL_SIMULATION_BANNER).text.find("SIMULATION"), std::string::npos);
        EXPECT_EQ(mainCtrl(MAINPANEL_VOLTAGE_READING).onColor, 0xFFB020u);
        EXPECT_EQ(mainCtrl(MAINPANEL_CURRENT_READING).onColor, 0xFFB020u);
        EXPECT_TRUE(mainCtrl(MAINPANEL_TIMER).enabled);
        EXPECT_DOUBLE_EQ(gdMaxVoltage, 12.0);
        EXPECT_DOUBLE_EQ(gdMaxCurrent, 100.0);
        EXPECT_NEAR(gdMaxOVP, 13.2, 1e-9);

        // Full scale, step and decimals from the ratings.
        struct Expect {
            int control;
            double max, incr;
            int precision;
        };
        const Expect expects[] = {
            {MAINPANEL_VOLTAGE, 12.0, 0.1, 2},
            {MAINPANEL_VOLTAGE_READING, 12.0, -1, 1},
            {MAINPANEL_VOLTAGE_METER, 14.4, -1, 2},
            {MAINPANEL_CURRENT, 100.0, 0.5, 1},
            {MAINPANEL_CURRENT_READING, 100.0, -1, 0},
            {MAINPANEL_CURRENT_METER, 120.0, -1, 1},
            {MAINPANEL_OVP, 13.2, 0.1, 2},
        };
        for (const auto &e : expects) {
            const auto s = mainCtrl(e.control);
            EXPECT_NEAR(s.max, e.max, 1e-9) << s.constant;
            if (e.incr > 0) {
                EXPECT_NEAR(s.incr, e.incr, 1e-12) << s.constant;
            }
            EXPECT_EQ(s.precision, e.precision) << s.constant;
        }
        EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, 13.2, 1e-9); // a simulated session starts at the maximum
        EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).dflt, 13.2, 1e-9);

        // First readings are on the panel before any tick: the setpoint with the output on, else 0.
        const bool outputOn = mainCtrl(MAINPANEL_OUTPUT_ENABLED).value != 0;
        EXPECT_NEAR(mainCtrl(MAINPANEL_VOLTAGE_READING).value, outputOn ? mainCtrl(MAINPANEL_VOLTAGE).value : 0.0,
                    1e-9);
        EXPECT_EQ(mainCtrl(MAINPANEL_CV_LED).value, outputOn ? 1 : 0);

        // Output on, 12 V, 5 A: the panel shows the setpoint and 95 % of the limit in CV.
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_VOLTAGE, 12.0), 0) << uitest::lastError();
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_CURRENT, 5.0), 0) << uitest::lastError();
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, 1), 0) << uitest::lastError();
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_NEAR(mainCtrl(MAINPANEL_VOLTAGE_READING).value, 12.0, 1e-9);
        EXPECT_NEAR(mainCtrl(MAINPANEL_VOLTAGE_METER).value, 12.0, 1e-9);
        EXPECT_NEAR(mainCtrl(MAINPANEL_CURRENT_READING).value, 4.75, 1e-9);
        EXPECT_NEAR(mainCtrl(MAINPANEL_CURRENT_METER).value, 4.75, 1e-9);
        EXPECT_EQ(mainCtrl(MAINPANEL_CV_LED).value, 1);
        EXPECT_EQ(mainCtrl(MAINPANEL_CC_LED).value, 0);
        EXPECT_EQ(mainCtrl(MAINPANEL_OVP_LED).value, 0);

        // Output off: every display 0 and every light off.
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, 0), 0);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        for (int id : {MAINPANEL_VOLTAGE_READING, MAINPANEL_VOLTAGE_METER, MAINPANEL_CURRENT_READING,
                       MAINPANEL_CURRENT_METER, MAINPANEL_CV_LED, MAINPANEL_CC_LED, MAINPANEL_OVP_LED})
            EXPECT_EQ(mainCtrl(id).value, 0.0) << mainCtrl(id).constant;

        EXPECT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_QUIT), 0);
        EXPECT_TRUE(uitest::timersSuspended());
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gInstrumentHandle, 0);
    EXPECT_TRUE(popupsTitled("Error!").empty());
}

enum class Link { Pty, Tcp, Gpib };
struct LiveCase {
    const char *name;
    Link link;
    bool remote;
};

void PrintTo(const LiveCase &c, std::ostream *os) {
    *os << c.name;
}

class LiveConnectionTest : public AppTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveConnectionTest, ConnectsInTheChosenModeAndTheReadingsFollowTheSupply) {
    const LiveCase c = GetParam();
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    options.loadOhms = 10.0;
    Emulator emu(options);

    int interfaceType = 4;
    std::string where; // what the main panel says it is connected to
    switch (c.link) {
    case Link::Pty:
        setEnv("PELKOR_ASRL7", emu.servePty());
        where = "RS-232 port 7\n" + std::string(std::getenv("PELKOR_ASRL7"));
        break;
    case Link::Tcp:
        setEnv("PELKOR_ASRL7", "tcp:127.0.0.1:" + std::to_string(emu.serveTcp()));
        where = "RS-232 port 7\n" + std::string(std::getenv("PELKOR_ASRL7"));
        break;
    case Link::Gpib:
#ifdef PELKOR_GPIB_STANDIN_PATH
        setEnv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH);
        emu.attachGpib(0, 6);
        interfaceType = 1;
        where = "GPIB board 0\naddress 6";
        break;
#else
        GTEST_SKIP() << "no stand-in GPIB library";
#endif
    }

    const int rc = runProgram([&] {
        chooseInterface(interfaceType);
        if (interfaceType == 4) {
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 7), 0);
        } else {
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_GPIB_BOARD, 0), 0);
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_GPIB_ADDRESS, 6), 0);
        }
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_REMOTE_MODE, c.remote ? 1 : 0), 0);
        connect();
        ASSERT_FALSE(uitest::quitRequested()) << (uitest::popups().empty() ? "" : uitest::popups().back().text);
        EXPECT_EQ(mainCtrl(MAINPANEL_MODEL).text, "ZMA60-20");
        EXPECT_EQ(mainCtrl(MAINPANEL_CONNECTION).text, where);
        EXPECT_EQ(uitest::panelTitle(gMainPanelHandle), "Pelkor DC Power Supply");
        EXPECT_EQ(emu.state().remote, c.remote);
        EXPECT_EQ(mainCtrl(MAINPANEL_REMOTE_MODE).value, c.remote ? 1 : 0);
        EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, emu.state().output ? 1 : 0);
        EXPECT_DOUBLE_EQ(gdMaxVoltage, 60.0);
        EXPECT_DOUBLE_EQ(gdMaxCurrent, 20.0);
        EXPECT_NEAR(gdMaxOVP, 66.0, 1e-9);
        EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, emu.state().ovset, 1e-9); // the supply's own limit
        EXPECT_NEAR(mainCtrl(MAINPANEL_VOLTAGE_READING).value, emu.state().vout, 1e-6);

        // Drive the supply from the panel: 10 V into 10 ohm with a 2 A limit is CV at 1 A.
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_VOLTAGE, 10.0), 0);
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_CURRENT, 2.0), 0);
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, 1), 0);
        ASSERT_FALSE(uitest::quitRequested());
        EXPECT_NEAR(emu.state().vset, 10.0, 1e-9);
        EXPECT_NEAR(emu.state().iset, 2.0, 1e-9);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_NEAR(mainCtrl(MAINPANEL_VOLTAGE_READING).value, 10.0, 1e-6);
        EXPECT_NEAR(mainCtrl(MAINPANEL_CURRENT_METER).value, 1.0, 1e-6);
        EXPECT_EQ(mainCtrl(MAINPANEL_CV_LED).value, 1);
        EXPECT_EQ(mainCtrl(MAINPANEL_CC_LED).value, 0);

        // A 4 ohm load pulls it into CC at the 2 A limit.
        emu.setLoad(4.0);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_EQ(mainCtrl(MAINPANEL_CV_LED).value, 0);
        EXPECT_EQ(mainCtrl(MAINPANEL_CC_LED).value, 1);
        EXPECT_NEAR(mainCtrl(MAINPANEL_CURRENT_READING).value, 2.0, 1e-6);

        // Remote / local from the main panel.
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_REMOTE_MODE, c.remote ? 0 : 1), 0);
        EXPECT_EQ(emu.state().remote, !c.remote);
        ASSERT_FALSE(uitest::quitRequested());
        uitest::commit(gMainPanelHandle, MAINPANEL_QUIT);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(popupsTitled("Error!").empty());
    EXPECT_TRUE(popupsTitled("Connection Error").empty());
}

INSTANTIATE_TEST_SUITE_P(Links, LiveConnectionTest,
                         ::testing::Values(LiveCase{"PtyRemote", Link::Pty, true},
                                           LiveCase{"TcpRemote", Link::Tcp, true},
                                           LiveCase{"TcpLocal", Link::Tcp, false},
                                           LiveCase{"GpibRemote", Link::Gpib, true}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(ConnectionTest, TimeOutOnConnectShowsConnectionErrorAndEndsCleanly) {
    pelkor::emu::Options options;
    options.fault = Fault::NoAnswer;
    Emulator emu(options);
    setEnv("PELKOR_ASRL2", emu.servePty());

    const int rc = runProgram([&] {
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 2), 0);
        connect();
        EXPECT_TRUE(uitest::quitRequested());
        EXPECT_EQ(uitest::quitCode(), 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gInstrumentHandle, 0);
    const auto shown = uitest::popups();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Connection Error");
    EXPECT_EQ(shown[0].text, "Initialization failed!\n\nEnsure you have selected the correct options for\nsystem "
                             "configuration, and ensure that the instrument\nis ON and has a secure connection to "
                             "the controller.");
}

// Cancel while the open waits on a supply: the panel is idle again at once,
// and what the open brings later (a time-out, or a session) is dropped; the
// panel then connects as usual.
TEST_F(ConnectionTest, CancelWhileConnectingAbandonsTheAttempt) {
    for (const Fault fault : {Fault::NoAnswer, Fault::SlowAnswer}) {
        SCOPED_TRACE(pelkor::emu::faultName(fault));
        uitest::reset();
        uitest::onUnansweredPopup([](const std::string &what) { ADD_FAILURE() << "unanswered popup: " << what; });
        pelkor::emu::Options options;
        options.fault = fault;
        Emulator emu(options);
        setEnv("PELKOR_ASRL2", emu.servePty());

        const int rc = runProgram([&] {
            chooseInterface(4);
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 2), 0);
            // The actions return at once here, while the worker is still opening.
            uitest::onBackgroundWork([](double) { return 0; });
            connect();
            const auto cfg = [](int control) { return uitest::control(gConfigPanelHandle, control); };
            EXPECT_EQ(cfg(CONFIGPANEL_STATUS).text, "Connecting to ASRL2::INSTR\xE2\x80\xA6");
            EXPECT_TRUE(uitest::waitCursor());
            for (int c : {CONFIGPANEL_CONNECT, CONFIGPANEL_INTERFACE, CONFIGPANEL_COM_PORT, CONFIGPANEL_REMOTE_MODE})
                EXPECT_TRUE(cfg(c).dimmed) << c;
            EXPECT_FALSE(cfg(CONFIGPANEL_CANCEL).dimmed);
            EXPECT_NE(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT), 0); // not pressed twice

            ASSERT_EQ(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CANCEL), 0);
            EXPECT_FALSE(uitest::quitRequested());
            EXPECT_EQ(cfg(CONFIGPANEL_STATUS).text, "");
            EXPECT_FALSE(uitest::waitCursor());
            EXPECT_FALSE(cfg(CONFIGPANEL_CONNECT).dimmed);
            EXPECT_FALSE(cfg(CONFIGPANEL_COM_PORT).dimmed);
            EXPECT_TRUE(uitest::panelVisible(gConfigPanelHandle));

            // The late result arrives and changes nothing.
            ASSERT_EQ(pelkorWorkerWaitIdle(60.0), 0);
            while (uitest::pendingDeferredCalls() > 0)
                uitest::processEvents();
            EXPECT_EQ(gInstrumentHandle, 0);
            EXPECT_FALSE(uitest::quitRequested());
            EXPECT_TRUE(uitest::popups().empty());
            EXPECT_TRUE(uitest::panelVisible(gConfigPanelHandle));
            EXPECT_FALSE(uitest::panelVisible(gMainPanelHandle));

            // The settings saved on Connect stay saved, and Connect works again.
            EXPECT_NE(readText(configFile("PlkGuiConfigPanel.ini")).find("\"CONFIGPANEL_COM_PORT\""),
                      std::string::npos);
            uitest::onBackgroundWork(pelkorWorkerWaitIdle);
            emu.setFault(Fault::None);
            connect();
            ASSERT_FALSE(uitest::quitRequested());
            EXPECT_NE(gInstrumentHandle, 0);
            EXPECT_TRUE(uitest::panelVisible(gMainPanelHandle));
            EXPECT_EQ(mainCtrl(MAINPANEL_MODEL).text, "ZMA12-100");
            uitest::commit(gMainPanelHandle, MAINPANEL_QUIT);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(gInstrumentHandle, 0);
    }
}

// What `scripts/run --emulator MODEL` starts: the panel given a serial port
// on its command line connects to it at once, and the operator's stored
// settings stay as they were.
TEST_F(ConnectionTest, AConnectPortOnTheCommandLineConnectsAtStartAndKeepsTheStoredSettings) {
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    Emulator emu(options);
    setEnv("PELKOR_ASRL99", "tcp:127.0.0.1:" + std::to_string(emu.serveTcp()));
    uitest::onBackgroundWork(pelkorWorkerWaitIdle);
    uitest::runLater([] {
        for (int turn = 0; turn < 400 && !uitest::panelVisible(gMainPanelHandle); ++turn) {
            pelkorWorkerWaitIdle(0.05);
            uitest::processEvents();
        }
        EXPECT_TRUE(uitest::panelVisible(gMainPanelHandle));
        EXPECT_EQ(mainCtrl(MAINPANEL_MODEL).text, "ZMA60-20");
        EXPECT_FALSE(mainCtrl(MAINPANEL_SIMULATION_BANNER).visible) << "a live supply";
        QuitUserInterface(0);
    });
    EXPECT_EQ(startProgram({"--connect-port", "99"}), 0);
    EXPECT_NE(emu.transcript().size(), 0u);
    EXPECT_EQ(readText(configFile("PlkGuiConfigPanel.ini")).find("99"), std::string::npos)
        << "stored as the operator's";

    EXPECT_EQ(startProgram({"--connect-port", "0"}), -1);
}

// Cancel while the open waits for a silent supply's reply frees the link at
// once: the abandoned attempt sends nothing after the query it waits on and
// closes its port, and the next Connect, to a supply that now answers, opens
// afresh instead of after the abandoned attempt's time-outs.
TEST_F(ConnectionTest, CancelFreesTheLinkForTheNextConnect) {
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        uitest::reset();
        uitest::onUnansweredPopup([](const std::string &what) { ADD_FAILURE() << "unanswered popup: " << what; });
        pelkor::emu::Options options;
        options.fault = Fault::NoAnswer;
        Emulator emu(options);
        const std::string pty = tcp ? "" : emu.servePty();
        setEnv("PELKOR_ASRL2", tcp ? "tcp:127.0.0.1:" + std::to_string(emu.serveTcp()) : pty);

        const int rc = runProgram([&] {
            chooseInterface(4);
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 2), 0);
            uitest::onBackgroundWork([](double) { return 0; });
            connect();
            // Cancel once a query is out: the worker then waits for its reply.
            std::vector<std::string> before;
            for (int i = 0; i < 2000 && (before.empty() || before.back().back() != '?'); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                before = sentSince(emu, 0);
            }
            ASSERT_FALSE(before.empty());
            ASSERT_EQ(before.back().back(), '?');
            ASSERT_EQ(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CANCEL), 0);
            ASSERT_EQ(pelkorWorkerWaitIdle(60.0), 0);
            while (uitest::pendingDeferredCalls() > 0)
                uitest::processEvents();
            EXPECT_EQ(sentSince(emu, 0), before); // not one more message from the abandoned attempt
            if (!tcp) {
                // Its port is closed: nobody holds the lock an open session keeps on it.
                const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
                ::close(fd);
            }

            emu.setFault(Fault::None);
            uitest::onBackgroundWork(pelkorWorkerWaitIdle);
            connect();
            ASSERT_FALSE(uitest::quitRequested());
            EXPECT_NE(gInstrumentHandle, 0);
            EXPECT_EQ(mainCtrl(MAINPANEL_MODEL).text, "ZMA12-100");
            // The new session begins the opening from its start.
            const auto after = sentSince(emu, before.size());
            ASSERT_GE(after.size(), before.size());
            EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + (long)before.size()), before);
            EXPECT_TRUE(uitest::popups().empty());
            uitest::commit(gMainPanelHandle, MAINPANEL_QUIT);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(gInstrumentHandle, 0);
    }
}
