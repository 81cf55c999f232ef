// Output controls: the step and precision tables, the OVP rule, Clear OVP
// Trip, Reset Instrument and the help texts.
#include "app_fixture.h"
#include "datatypes.h"
#include "widgets.h"
#include "worker.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <optional>

using namespace appfx;
using pelkor::emu::Emulator;

// Checks the output controls at two levels. The step and precision functions are called directly
// with ratings, while the other tests drive the panels inside runProgram and compare what the
// controls show with what the supply, emulated or simulated, holds. In the live tests
// connectToEmulator has to run first, because set writes to the main panel of an open session. The
// supply's side is read in two ways: emu.state() gives its present values, and emu.transcript()
// gives the messages, where an index taken before an action separates its traffic from the set-up.
// Measured readings and lights are checked after a timer tick, which polls the supply.
TEST(StepAndPrecisionTables, FollowTheRatingsOfTheModels) {
    struct Case {
        const char *what;
        double rating;
        // An OVP maximum is 1.1 times the voltage rating, so the flag matters: 66 as an OVP must
        // give the same 0.5 step and 2 decimals as 60 does as a voltage.
        int isOvp;
        double step;
        int precision;
    };
    // Step and precision do not change at the same point. A rating of exactly 100 still has the
    // 0.5 step of a 60 rating but is already down to 1 decimal; as an OVP, 109.9 gives 0.5 with 2
    // decimals and 110 gives 0.5 with 1.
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

// Fixture for the tests that need the running program. The helpers that use ASSERT return void, as
// ASSERT requires, and a failure there leaves the helper itself, not the test that called it.
class OutputTest : public AppTest {
protected:
    // Connects over a pseudo-terminal alias to an emulated ZMA60-20.
    void connectToEmulator(Emulator &emu) {
        // The alias has to be in place before connect opens the port. Its number must match the 9
        // entered in the port field below.
        setEnv("PELKOR_ASRL9", emu.servePty());
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 9), 0);
        connect();
        // A failed open asks the program to quit, so a pending quit here means there is no session
        // to test.
        ASSERT_FALSE(uitest::quitRequested());
    }
    // Enters a value in a main panel control and fails if the entry is not taken or if handling it
    // made the program ask to quit. A setpoint the panel declines to send, such as a low OVP,
    // still passes here, so callers check the supply themselves.
    static void set(int control, double value) {
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, control, value), 0) << uitest::lastError();
        ASSERT_FALSE(uitest::quitRequested());
    }
    // The 60 V, 20 A model fixes the numbers expected below: limits of 60 V, 20 A and 66 V OVP,
    // two decimals in each setpoint, and a current step of 0.1 A.
    static pelkor::emu::Options model() {
        pelkor::emu::Options o;
        o.model = "ZMA60-20";
        return o;
    }
};

TEST_F(OutputTest, OvpNotAboveTheVoltageSetpointIsNotSentAndTheSuppliesLimitComesBack) {
    // Created outside runProgram so that the supply still answers while the program is closing its
    // session.
    Emulator emu(model());
    runProgram([&] {
        connectToEmulator(emu);
        set(MAINPANEL_VOLTAGE, 10.0);
        set(MAINPANEL_OVP, 20.0);
        // An accepted limit comes first, so the refusals below have a known value to fall back to.
        EXPECT_NEAR(emu.state().ovset, 20.0, 1e-9);
        // 10.0 equals the voltage setpoint and 5.0 lies below it: equality is refused too. After
        // each try both the supply and the field must be at 20 V.
        for (double refused : {10.0, 5.0}) {
            set(MAINPANEL_OVP, refused);
            EXPECT_NEAR(emu.state().ovset, 20.0, 1e-9) << refused;
            EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, 20.0, 1e-9) << refused;
        }
        // The refusal is silent; the field returning to 20 V is the operator's only sign of it
        // here.
        EXPECT_TRUE(uitest::popups().empty());
    });
}

// The cases an operator was seen to type key by key into the setpoints of a
// ZMA60-20 (60 V, 20 A, OVP 66 V), with what must reach the supply: one
// number, or nothing at all with the field marked. The desktop's decimal
// separator is the test run's (ctest runs this under a comma locale too).
TEST_F(OutputTest, ATypedSetpointReachesTheSupplyAsOneNumberOrNotAtAll) {
    Emulator emu(model());
    const bool comma = pelkor::ui::userDecimalSeparator() == u',';
    // Without this check, a comma run whose locale was not applied would pass by testing the point
    // separator a second time.
    ASSERT_TRUE(comma || !std::getenv("PELKOR_TEST_COMMA_LOCALE")) << "the comma locale did not take";
    runProgram([&] {
        connectToEmulator(emu);
        // Before each case: 1 V, 1 A, OVP 30 V; "" is nothing sent.
        struct Case {
            // The same text can give three different messages because each field has its own
            // limits: 70 is held to 60 V, 20 A and 66 V. 12.3456789 is rounded to the two decimals
            // shown, 12.35, before it is sent with six.
            const char *keys, *voltage, *current, *ovp;
        } cases[] = {
            {"5,5", comma ? "VSET 5.500000" : "", comma ? "ISET 5.500000" : "", comma ? "OVSET 5.500000" : ""},
            {"1e1", "VSET 10.000000", "ISET 10.000000", "OVSET 10.000000"},
            {"2.5.1", "", "", ""},
            {"70", "VSET 60.000000", "ISET 20.000000", "OVSET 66.000000"},
            {"12.3456789", "VSET 12.350000", "ISET 12.350000", "OVSET 12.350000"},
            {"-5", "VSET 0.000000", "ISET 0.000000", ""}, // OVP 0 is not above the voltage: not sent
            {"abc", "", "", ""},
            {"3V", "VSET 3.000000", "", "OVSET 3.000000"}, // a volt unit in the current field is refused
        };
        for (const auto &c : cases) {
            for (const auto &[control, sent] :
                 {std::pair{MAINPANEL_VOLTAGE, c.voltage}, {MAINPANEL_CURRENT, c.current}, {MAINPANEL_OVP, c.ovp}}) {
                // The three sets below restore one starting point for every text and field, so no
                // result carries over. Voltage goes first: after 70 was typed it stands at 60 V,
                // and an OVP of 30 V would then be refused.
                SCOPED_TRACE(std::string("typed \"") + c.keys + "\" into " + mainCtrl(control).constant);
                set(MAINPANEL_VOLTAGE, 1.0);
                set(MAINPANEL_CURRENT, 1.0);
                set(MAINPANEL_OVP, 30.0);
                const double before = mainCtrl(control).value;
                // Taken after the starting values are sent, so their own VSET, ISET and OVSET are
                // not counted.
                const size_t from = emu.transcript().size();
                ASSERT_EQ(uitest::typeKeys(gMainPanelHandle, control, c.keys), 0) << uitest::lastError();
                ASSERT_FALSE(uitest::quitRequested());
                std::vector<std::string> sets;
                const auto wire = emu.transcript();
                // The blank after SET picks out VSET, ISET and OVSET with a value and passes over
                // queries and status checks.
                for (size_t i = from; i < wire.size(); ++i)
                    if (wire[i].message.find("SET ") != std::string::npos)
                        sets.push_back(wire[i].message);
                // Refused text is listed separately because sending nothing does not always mean
                // refused. In the OVP field -5 is a valid number, held to 0; it is the OVP rule
                // that keeps it from the supply, so the entry is not marked.
                const bool refused = std::string(c.keys) == "2.5.1" || std::string(c.keys) == "abc" ||
                                     (std::string(c.keys) == "3V" && control == MAINPANEL_CURRENT) ||
                                     (std::string(c.keys) == "5,5" && !comma);
                // Comparing the whole list also catches a message per keystroke: the ten keys of
                // 12.3456789 must produce a single command.
                EXPECT_EQ(sets, *sent ? std::vector<std::string>{sent} : std::vector<std::string>{});
                QWidget *frame =
                    uitest::window(gMainPanelHandle)->findChild<QWidget *>(mainCtrl(control).constant.c_str());
                // The cast gives null both when the frame holds no spin box and when the spin box
                // is of another class, so the one ASSERT below covers both.
                auto *entry = dynamic_cast<pelkor::ui::NumberEdit *>(frame->findChild<QAbstractSpinBox *>());
                ASSERT_NE(entry, nullptr);
                if (refused) {
                    EXPECT_EQ(entry->entry(), pelkor::ui::NumberEdit::Entry::Refused);
                    EXPECT_DOUBLE_EQ(mainCtrl(control).value, before) << "the field still holds the supply's value";
                } else {
                    EXPECT_EQ(entry->entry(), pelkor::ui::NumberEdit::Entry::Shown);
                }
                if (*sent) { // what is shown is what was sent
                    const std::string command = sent;
                    // The text from the blank onwards is converted, and stod skips the blank:
                    // "VSET 12.350000" gives 12.35.
                    EXPECT_DOUBLE_EQ(mainCtrl(control).value, std::stod(command.substr(command.find(' '))));
                }
            }
        }
    });
}

// The same cases in every other numeric field of the panels and in every
// column of the step table: each is committed as one number within the
// field's limits, or refused with nothing committed, and none of them sends
// anything to the supply.
TEST_F(OutputTest, EveryOtherNumericFieldAndStepCellTakesOneNumberOrRefusesTheText) {
    using pelkor::ui::isIntegerDataType;
    Emulator emu(model());
    const bool comma = pelkor::ui::userDecimalSeparator() == u',';
    ASSERT_TRUE(comma || !std::getenv("PELKOR_TEST_COMMA_LOCALE")) << "the comma locale did not take";
    // The number each text means; nullopt: not one number.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"5,5", comma ? std::optional(5.5) : std::nullopt},
        {"1e1", 10.0},
        {"2.5.1", std::nullopt},
        {"70", 70.0},
        {"12.3456789", 12.3456789},
        {"-5", -5.0},
        {"abc", std::nullopt},
        {"3V", std::nullopt},
    };
    // What a field must hold afterwards: the number within its limits and
    // shown digits, or (refused) the value it held.
    const auto expected = [](std::optional<double> typed, double min, double max, int precision, int dataType) {
        const bool whole = isIntegerDataType(dataType);
        // Refused text is expected to leave the minimum, because the caller puts the minimum in
        // the field before typing. A fraction in an integer field counts as refused, so 12.3456789
        // leaves the minimum there while 70 is accepted.
        if (!typed || (whole && *typed != std::trunc(*typed)))
            return min;
        const double scale = std::pow(10.0, whole ? 0 : precision);
        // Rounds to the shown digits first, then applies the limits. With precision 2 the scale is
        // 100, so 12.3456789 becomes 1234.56789, then 1235, then 12.35; -5 in a field that starts
        // at 0 ends as 0.
        return std::clamp(std::round(*typed * scale) / scale, min, max);
    };
    // Types every text into each numeric input of a panel and returns how many fields it found, so
    // the caller notices one that was added or missed. Because it returns a value it can use
    // EXPECT but not ASSERT.
    const auto everyField = [&](int panel) -> int {
        int fields = 0;
        for (int id : uitest::controlIds(panel)) {
            const auto c = uitest::control(panel, id);
            if (c.kind != "numeric" || c.indicator)
                continue;
            // Shown first, so that a field the panel hides in its present mode is typed into as
            // well.
            SetCtrlAttribute(panel, id, ATTR_VISIBLE, 1);
            ++fields;
            for (const auto &[keys, typed] : cases) {
                SCOPED_TRACE(std::string("typed \"") + keys + "\" into " + c.constant);
                // Gives the field a known value; a refusal then shows up as the minimum still
                // being there.
                SetCtrlValDouble(panel, id, c.min);
                if (panel == gDataAcqPanelHandle && id == ACQPANEL_STEP_SECONDS) // so the 2 s minimum stays out
                    SetCtrlValDouble(panel, ACQPANEL_STEP_MINUTES, 1.0);
                EXPECT_EQ(uitest::typeKeys(panel, id, keys), 0) << uitest::lastError();
                EXPECT_DOUBLE_EQ(uitest::control(panel, id).value,
                                 expected(typed, c.min, c.max, c.precision, c.dataType));
            }
        }
        return fields;
    };
    runProgram([&] {
        // Has to come before connecting, which hides this panel. The port number left by the
        // typing does no harm, since connectToEmulator enters its own.
        EXPECT_EQ(everyField(gConfigPanelHandle), 3); // board, address, port
        connectToEmulator(emu);
        // Taken after connecting, so the messages of the opening are not held against the fields.
        const size_t from = emu.transcript().size();
        ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ), 0);
        EXPECT_EQ(everyField(gDataAcqPanelHandle), 7); // step time, duration, samples
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_CLOSE), 0);

        ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_AUTO_SEQUENCE), 0);
        EXPECT_EQ(everyField(gSequencePanelHandle), 1); // repeat
        // The added step becomes row 1, the row whose cells are typed into below.
        ASSERT_EQ(uitest::selectMenuItem(gSequenceMenuBarHandle, SEQMENU_EDIT_ADD), 0);
        for (int column = 1; column <= 6; ++column) {
            const auto cell = uitest::cell(gSequencePanelHandle, SEQPANEL_TABLE, 1, column);
            for (const auto &[keys, typed] : cases) {
                SCOPED_TRACE(std::string("typed \"") + keys + "\" into step column " + std::to_string(column));
                // MakePoint takes the column first and the row second, while the uitest cell
                // functions take the row first.
                SetTableCellVal(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(column, 1), cell.min);
                ASSERT_EQ(uitest::typeInCell(gSequencePanelHandle, SEQPANEL_TABLE, 1, column, keys), 0)
                    << uitest::lastError();
                EXPECT_DOUBLE_EQ(uitest::cellValue(gSequencePanelHandle, SEQPANEL_TABLE, 1, column),
                                 expected(typed, cell.min, cell.max, cell.precision, cell.dataType));
            }
        }
        const auto wire = emu.transcript(); // none of these fields talks to the supply
        // Looks for setting commands alone, so a query sent in this stretch would not fail the
        // test.
        for (size_t i = from; i < wire.size(); ++i)
            EXPECT_EQ(wire[i].message.find("SET "), std::string::npos) << wire[i].message;
    });
}

// Three notches of the wheel over the current field on the way across the
// panel once sent ISET three times: without the focus the wheel changes
// nothing; the focused field steps as the arrows do.
TEST_F(OutputTest, TheWheelChangesASetpointOnlyWhileItsFieldHasTheFocus) {
    Emulator emu(model());
    runProgram([&] {
        connectToEmulator(emu);
        set(MAINPANEL_CURRENT, 2.0);
        QWidget *window = uitest::window(gMainPanelHandle);
        // A widget gains the keyboard focus only in the active window, so this must come before
        // the setFocus calls below.
        QApplication::setActiveWindow(window);
        const auto field = [&](int control) {
            return window->findChild<QWidget *>(mainCtrl(control).constant.c_str())->findChild<QAbstractSpinBox *>();
        };
        // Turns the wheel over a widget and waits until the consequences have reached the supply.
        // Positive notches step up, negative ones down.
        const auto notch = [](QWidget *w, int notches) {
            const QPointF at(5, 5);
            // Qt counts 120 units of angle for one notch, so three notches arrive as a single
            // event of 360.
            QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &wheel);
            uitest::processEvents();
            // Commands go out on the worker. Without this wait an empty transcript could merely
            // mean that the message was not sent yet.
            ASSERT_EQ(pelkorWorkerWaitIdle(10.0), 0);
        };
        const auto setsSince = [&](size_t from) {
            std::vector<std::string> sets;
            const auto wire = emu.transcript();
            for (size_t i = from; i < wire.size(); ++i)
                if (wire[i].message.find("SET ") != std::string::npos)
                    sets.push_back(wire[i].message);
            return sets;
        };
        // The focus is placed in a third field on purpose, so that neither of the two fields under
        // the wheel can have it.
        field(MAINPANEL_VOLTAGE)->setFocus(Qt::MouseFocusReason);
        size_t from = emu.transcript().size();
        notch(field(MAINPANEL_CURRENT), 3);
        notch(field(MAINPANEL_OVP), -2);
        EXPECT_TRUE(setsSince(from).empty());
        EXPECT_DOUBLE_EQ(mainCtrl(MAINPANEL_CURRENT).value, 2.0);

        field(MAINPANEL_CURRENT)->setFocus(Qt::MouseFocusReason);
        // Makes sure the focus really moved; otherwise a missing step below could be blamed on the
        // wheel handling.
        ASSERT_TRUE(field(MAINPANEL_CURRENT)->hasFocus());
        from = emu.transcript().size();
        notch(field(MAINPANEL_CURRENT), 1); // one step of 0.1 A (20 A rating)
        EXPECT_EQ(setsSince(from), std::vector<std::string>{"ISET 2.100000"});
        EXPECT_DOUBLE_EQ(mainCtrl(MAINPANEL_CURRENT).value, 2.1);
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
        // Shows the light off with 5 V under the 6 V limit, so that the 1 seen later is known to
        // come from the trip.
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
        // The trip takes the output away but must leave the supply in remote mode.
        EXPECT_EQ(mainCtrl(MAINPANEL_REMOTE_MODE).value, 1);

        set(MAINPANEL_VOLTAGE, 5.0);
        // The voltage is back at 5 V, under the 6 V limit, before the trip is cleared; at 8 V the
        // supply would still be above its limit.
        ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_CLEAR_OVP), 0);
        ASSERT_FALSE(uitest::quitRequested());
        EXPECT_FALSE(emu.state().tripped);
        EXPECT_EQ(mainCtrl(MAINPANEL_OVP_LED).value, 0);
        EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, emu.state().output ? 1 : 0);
        // Polls once more, because the light must also stay off when it is set from the supply's
        // status and not just from the button. The 5 V reading then shows that the output is on
        // again.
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
    // Ten messages: each measurement with its check makes the first four. A status read is itself
    // an STS? followed by another as its check, so three of them make the last six.
    const Messages poll = {"VOUT?", "STS?", "IOUT?", "STS?", "STS?", "STS?", "STS?", "STS?", "STS?", "STS?"};
    Messages pollInTrip = poll;
    // In a trip the output state and its check are added at the end, twelve messages in all.
    pollInTrip.insert(pollInTrip.end(), {"OUT?", "STS?"});
    Emulator emu(model());
    runProgram([&] {
        connectToEmulator(emu);
        set(MAINPANEL_CURRENT, 2.0);
        set(MAINPANEL_OVP, 6.0);
        set(MAINPANEL_VOLTAGE, 5.0);
        set(MAINPANEL_OUTPUT_ENABLED, 1);
        // Runs one poll and compares its messages in full and in order, so an extra query fails as
        // surely as a missing one.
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
            // The output was switched on before the first clear and comes back after the trip, so
            // the control must show 1 in both cases.
            EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, 1) << what;
        };
        tick(poll, "no trip");
        clear({"RST", "STS?", "STS?"}, "nothing tripped: the output state is the driver's");
        set(MAINPANEL_VOLTAGE, 8.0); // above the OVP limit: the supply trips
        tick(pollInTrip, "tripped");
        EXPECT_EQ(mainCtrl(MAINPANEL_OUTPUT_ENABLED).value, 0);
        set(MAINPANEL_VOLTAGE, 5.0);
        // The poll during the trip left the driver holding "off". Without the OUT? here the panel
        // would go on showing 0 although the supply has its output on again.
        clear({"RST", "STS?", "OUT?", "STS?"}, "the state read in the trip is asked again");
        // Back to ten messages: the extra query ends with the trip.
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
        // A reset does not zero the OVP limit; it goes to the model's maximum, 1.1 x 60 V = 66 V.
        EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, 66.0, 1e-9);
        EXPECT_EQ(emu.state().vset, 0.0);
        EXPECT_EQ(emu.state().iset, 0.0);
        // Compared with the supply and not with a fixed value, since the panel must show whatever
        // state the reset left.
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
        // The simulated model is rated 12 V, so the maximum the reset returns to is 1.1 x 12 =
        // 13.2 V.
        EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).value, 13.2, 1e-9);
        // Starts from -1 so that a query that reports success without writing a value cannot pass
        // as 0.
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
    // The order matters: the configuration panel's rows come first, because the first main panel
    // row connects and that hides the configuration panel.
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
            // Connects once, at the first main panel row; later rows find the panel already
            // visible.
            if (c.mainPanel && !uitest::panelVisible(gMainPanelHandle)) {
                chooseInterface(0);
                connect();
                // Drops anything shown while connecting, so that the count below covers the help
                // text alone.
                uitest::takePopups();
            }
            const int panel = c.mainPanel ? gMainPanelHandle : gConfigPanelHandle;
            const double before = uitest::control(panel, c.control).value;
            ASSERT_EQ(uitest::rightClick(panel, c.control), 0) << c.title << ": " << uitest::lastError();
            const auto shown = uitest::takePopups();
            ASSERT_EQ(shown.size(), 1u) << c.title;
            EXPECT_EQ(shown[0].title, c.title);
            // rfind limited to position 0 tests for a prefix: it gives 0 if the text begins with
            // the expected words and npos otherwise.
            EXPECT_EQ(shown[0].text.rfind(c.start, 0), 0u) << shown[0].text;
            EXPECT_EQ(uitest::control(panel, c.control).value, before) << c.title;
            // Matters most for Cancel and Quit, where a right click taken as a press would end the
            // program.
            EXPECT_FALSE(uitest::quitRequested()) << c.title;
        }
    });
    EXPECT_EQ(rc, 0);
}
