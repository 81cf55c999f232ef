// Output controls: the step and precision tables, the OVP rule, Clear OVP
// Trip, Reset Instrument and the help texts.
#include "app_fixture.h"

using namespace appfx;
using pelkor::emu::Emulator;

TEST(StepAndPrecisionTables, FollowTheRatingsOfTheModels) {
    struct Case {
        const char *what;
        double rating;
        int isOvp;
        double step;
        int precision;
    };
    const Case cases[] = {
        {"ZMA60-20 voltage", 60.0, 0, 0.5, 2},
        {"ZMA60-20 current", 20.0, 0, 0.1, 2},
        {"ZMA60-20 OVP", 66.0, 1, 0.5, 2},
        {"ZMA600-4 voltage", 600.0, 0, 2.0, 1},
        {"ZMA600-4 current", 4.0, 0, 0.05, 2},
        {"ZMA600-4 OVP", 660.0, 1, 2.0, 1},
        {"ZMA7.5-300 voltage", 7.5, 0, 0.05, 2},
        {"ZMA7.5-300 current", 300.0, 0, 2.0, 1},
        {"ZMA12-100 current", 100.0, 0, 0.5, 1},
        {"ZMA12-100 OVP", 12.0 * 1.1, 1, 0.1, 2},
        {"ZMA40-38 voltage", 40.0, 0, 0.2, 2},
        {"ZMA50-30 OVP", 55.0, 1, 0.25, 2},
        {"ZMA150-7 voltage", 150.0, 0, 1.0, 1},
        {"OVP 165", 165.0, 1, 1.0, 1},
        // Ratings computed as 1.1 x the voltage land a rounding error above the threshold.
        {"ZMA10-xx OVP", 10.0 * 1.1, 1, 0.05, 2},
        {"ZMA100-xx OVP", 100.0 * 1.1, 1, 0.5, 1},
        {"ZMA20-xx OVP", 20.0 * 1.1, 1, 0.1, 2},
        {"OVP just below 110", 109.9, 1, 0.5, 2},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(pelkorStepForRating(c.rating, c.isOvp), c.step) << c.what;
        EXPECT_EQ(pelkorPrecisionForRating(c.rating, c.isOvp), c.precision) << c.what;
    }
}

class OutputTest : public AppTest {
protected:
    // Connects over a pseudo-terminal alias to an emulated ZMA60-20.
    void connectToEmulator(Emulator &emu) {
        setEnv("PELKOR_ASRL9", emu.servePty());
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 9), 0);
        connect();
        ASSERT_FALSE(uitest::quitRequested());
    }
    static void set(int control, double value) {
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, control, value), 0) << uitest::lastError();
        ASSERT_FALSE(uitest::quitRequested());
    }
    static pelkor::emu::Options model() {
        pelkor::emu::Options o;
        o.model = "ZMA60-20";
        return o;
    }
};

TEST_F(OutputTest, OvpNotAboveTheVoltageSetpointIsNotSentAndTheSuppliesLimitComesBack) {
    Emulator emu(model());
    runProgram([&] {
        connectToEmulator(emu);
        set(MAINPANEL_VOLTAGE, 10.0);
        set(MAINPANEL_OVP, 20.0);
        EXPECT_NEAR(emu.state().ovset, 20.0, 1e-9);
        for (double refused : {10.0, 5.0}) {
            set(MAINPANEL_OVP, refused);
            EXPECT_NEAR(emu.state().ovset, 20.0, 1e-9) << refused;
            EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, 20.0, 1e-9) << refused;
        }
        EXPECT_TRUE(uitest::popups().empty());
    });
}

TEST_F(OutputTest, ATypedSetpointIsSentAsTypedOrAsTheModelsLimitNeverAsAnotherNumber) {
    Emulator emu(model()); // 60 V, 20 A
    runProgram([&] {
        connectToEmulator(emu);
        struct Case {
            int control;
            const char *keys;
            const char *sent;
            double shown;
        } cases[] = {
            {MAINPANEL_VOLTAGE, "12.5", "VSET 12.500000", 12.5},
            {MAINPANEL_VOLTAGE, "70", "VSET 60.000000", 60.0}, // typed key by key this once sent VSET 7
            {MAINPANEL_CURRENT, "25", "ISET 20.000000", 20.0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.keys);
            const size_t before = emu.transcript().size();
            ASSERT_EQ(uitest::typeKeys(gMainPanelHandle, c.control, c.keys), 0) << uitest::lastError();
            ASSERT_FALSE(uitest::quitRequested());
            const std::string verb = std::string(c.sent).substr(0, 4); // VSET or ISET
            std::vector<std::string> sets;
            const auto wire = emu.transcript();
            for (size_t i = before; i < wire.size(); ++i)
                if (wire[i].message.rfind(verb, 0) == 0)
                    sets.push_back(wire[i].message);
            EXPECT_EQ(sets, std::vector<std::string>{c.sent});
            EXPECT_DOUBLE_EQ(mainCtrl(c.control).value, c.shown);
        }
    });
}

TEST_F(OutputTest, ClearOvpTripSwitchesTheLightOffAndReadsTheOutputBack) {
    Emulator emu(model());
    runProgram([&] {
        connectToEmulator(emu);
        set(MAINPANEL_VOLTAGE, 5.0);
        set(MAINPANEL_CURRENT, 2.0);
        set(MAINPANEL_OVP, 6.0);
        set(MAINPANEL_OUTPUT_ENABLED, 1);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_EQ(mainCtrl(MAINPANEL_OVP_LED).value, 0);

        set(MAINPANEL_VOLTAGE, 8.0); // above the OVP limit: the supply trips
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        ASSERT_TRUE(emu.state().tripped);
        EXPECT_EQ(mainCtrl(MAINPANEL_OVP_LED).value, 1);
        EXPECT_EQ(mainCtrl(MAINPANEL_VOLTAGE_READING).value, 0.0);
        // The trip switched the output off: the refresh shows it, and the
        // driver no longer believes it on (so switching it on reaches the wire).
        ASSERT_FALSE(emu.state().output);
        EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, 0);
        EXPECT_EQ(mainCtrl(MAINPANEL_REMOTE_MODE).value, 1);

        set(MAINPANEL_VOLTAGE, 5.0);
        ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_CLEAR_OVP), 0);
        ASSERT_FALSE(uitest::quitRequested());
        EXPECT_FALSE(emu.state().tripped);
        EXPECT_EQ(mainCtrl(MAINPANEL_OVP_LED).value, 0);
        EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, emu.state().output ? 1 : 0);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_EQ(mainCtrl(MAINPANEL_OVP_LED).value, 0);
        EXPECT_NEAR(mainCtrl(MAINPANEL_VOLTAGE_READING).value, 5.0, 1e-6);
    });
}

// A poll is two measurements and three status reads, each with its status
// check; the output state comes from the driver, which asks the supply only
// after a trip. Clear OVP Trip asks for it again only when the state the
// driver holds was read during the trip.
TEST_F(OutputTest, APollAndClearOvpTripAskForTheOutputStateOnlyAfterATrip) {
    using Messages = std::vector<std::string>;
    const Messages poll = {"VOUT?", "STS?", "IOUT?", "STS?", "STS?", "STS?", "STS?", "STS?", "STS?", "STS?"};
    Messages pollInTrip = poll;
    pollInTrip.insert(pollInTrip.end(), {"OUT?", "STS?"});
    Emulator emu(model());
    runProgram([&] {
        connectToEmulator(emu);
        set(MAINPANEL_CURRENT, 2.0);
        set(MAINPANEL_OVP, 6.0);
        set(MAINPANEL_VOLTAGE, 5.0);
        set(MAINPANEL_OUTPUT_ENABLED, 1);
        auto tick = [&](const Messages &expected, const char *what) {
            const size_t first = emu.transcript().size();
            ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
            EXPECT_EQ(sentSince(emu, first), expected) << what;
        };
        auto clear = [&](const Messages &expected, const char *what) {
            const size_t first = emu.transcript().size();
            ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_CLEAR_OVP), 0);
            ASSERT_FALSE(uitest::quitRequested());
            EXPECT_EQ(sentSince(emu, first), expected) << what;
            EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, 1) << what;
        };
        tick(poll, "no trip");
        clear({"RST", "STS?", "STS?"}, "nothing tripped: the output state is the driver's");
        set(MAINPANEL_VOLTAGE, 8.0); // above the OVP limit: the supply trips
        tick(pollInTrip, "tripped");
        EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, 0);
        set(MAINPANEL_VOLTAGE, 5.0);
        clear({"RST", "STS?", "OUT?", "STS?"}, "the state read in the trip is asked again");
        tick(poll, "after the trip");
    });
}

TEST_F(OutputTest, ResetInstrumentZeroesTheSetpointsAndReadsTheOutputStateBack) {
    Emulator emu(model());
    runProgram([&] {
        connectToEmulator(emu);
        set(MAINPANEL_VOLTAGE, 12.0);
        set(MAINPANEL_CURRENT, 3.0);
        set(MAINPANEL_OVP, 30.0);
        set(MAINPANEL_OUTPUT_ENABLED, 0);
        ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_RESET), 0);
        ASSERT_FALSE(uitest::quitRequested());
        EXPECT_EQ(mainCtrl(MAINPANEL_VOLTAGE).value, 0.0);
        EXPECT_EQ(mainCtrl(MAINPANEL_CURRENT).value, 0.0);
        EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, 66.0, 1e-9);
        EXPECT_EQ(emu.state().vset, 0.0);
        EXPECT_EQ(emu.state().iset, 0.0);
        EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, emu.state().output ? 1 : 0);
        EXPECT_EQ(mainCtrl(MAINPANEL_REMOTE_MODE).value, emu.state().remote ? 1 : 0);
    });
}

TEST_F(OutputTest, ResetInstrumentInSimulationZeroesTheSimulatedSetpoints) {
    runProgram([&] {
        chooseInterface(0);
        connect();
        set(MAINPANEL_VOLTAGE, 5.0);
        set(MAINPANEL_CURRENT, 2.0);
        ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_RESET), 0);
        ASSERT_FALSE(uitest::quitRequested());
        EXPECT_EQ(mainCtrl(MAINPANEL_VOLTAGE).value, 0.0);
        EXPECT_EQ(mainCtrl(MAINPANEL_CURRENT).value, 0.0);
        EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, 13.2, 1e-9);
        ViReal64 voltage = -1, current = -1;
        ASSERT_GE(Pelkor_QuerySetpoint(gInstrumentHandle, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &voltage), 0);
        ASSERT_GE(Pelkor_QuerySetpoint(gInstrumentHandle, "1", PELKOR_ATTR_CURRENT_LIMIT, &current), 0);
        EXPECT_EQ(voltage, 0.0);
        EXPECT_EQ(current, 0.0);
    });
}

TEST_F(OutputTest, RightClickShowsTheHelpTextAndChangesNothing) {
    struct Case {
        bool mainPanel;
        int control;
        const char *title;
        const char *start;
    };
    const Case cases[] = {
        {false, CONFIGPANEL_CANCEL, "Cancel", "The cancel button will terminate the program."},
        {false, CONFIGPANEL_CONNECT, "Connect", "This button will initialize the instrument according\n"},
        {false, CONFIGPANEL_INTERFACE, "Interface Type", "This button allows you to select which type of remote\n"},
        {true, MAINPANEL_VOLTAGE, "Voltage Adjust", "This control allows you vary the output voltage if\n"},
        {true, MAINPANEL_CURRENT, "Current Adjust", "This control allows you vary the output current if\nthe supply."},
        {true, MAINPANEL_OVP, "OVP Adjust", "This control allows you to change the OVP limit for\n"},
        {true, MAINPANEL_OUTPUT_ENABLED, "Output State", "This control allows you to enable or disable the\n"},
        {true, MAINPANEL_REMOTE_MODE, "Control Mode", "To operate the Power Supply with this GUI, you must\n"},
        {true, MAINPANEL_CLEAR_OVP, "Clear OVP Trip", "This button resets the supply back to the present\n"},
        {true, MAINPANEL_RESET, "Reset Instrument", "This button resets the instrument. This sets the\n"},
        {true, MAINPANEL_QUIT, "Quit Program", "This button causes the program to terminate."},
    };
    const int rc = runProgram([&] {
        for (const auto &c : cases) {
            if (c.mainPanel && !uitest::panelVisible(gMainPanelHandle)) {
                chooseInterface(0);
                connect();
                uitest::takePopups();
            }
            const int panel = c.mainPanel ? gMainPanelHandle : gConfigPanelHandle;
            const double before = uitest::control(panel, c.control).value;
            ASSERT_EQ(uitest::rightClick(panel, c.control), 0) << c.title << ": " << uitest::lastError();
            const auto shown = uitest::takePopups();
            ASSERT_EQ(shown.size(), 1u) << c.title;
            EXPECT_EQ(shown[0].title, c.title);
            EXPECT_EQ(shown[0].text.rfind(c.start, 0), 0u) << shown[0].text;
            EXPECT_EQ(uitest::control(panel, c.control).value, before) << c.title;
            EXPECT_FALSE(uitest::quitRequested()) << c.title;
        }
    });
    EXPECT_EQ(rc, 0);
}
