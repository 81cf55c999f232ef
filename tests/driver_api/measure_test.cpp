// Measurement, trigger, queries and utilities: what reaches the wire, the
// simulated readings, the output-state table, and the buffer rules.
#include "driver_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace driver_test;

namespace {

// Calls the measurement, trigger, query and utility functions and compares what they return, what
// they store and what they send. The live tests talk to an emulator: sent() hands over the
// messages since its last call, so a bare sent() after the setup drops the setup's own traffic.
// The simulated tests have no wire and look at values, error information and buffers instead.
// takeError reads the recorded error and clears it, which keeps one refusal from showing up in the
// next check. The last tests use a closed session and a session lock contested by two threads.
class MeasureLive : public LiveSession {};

TEST_F(MeasureLive, MeasureSendsItsQueryAndTheStatusQuery) {
    pelkor::emu::Options options;
    // 6 V on 4 ohm draws 1.5 A, far below the 10 A limit set next, so the supply holds its voltage
    // and both readings are exact.
    options.loadOhms = 4.0;
    open(Link::Gpib, kLiveOptions, options);
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 10.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 6.0));
    sent();
    // No reading here can be -1, so a call that stored nothing would be noticed.
    ViReal64 value = -1;
    // The channel name is not checked by this function on a live session: "ignored" works as well
    // as "1".
    ASSERT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "ignored", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value));
    EXPECT_DOUBLE_EQ(6.0, value);
    EXPECT_EQ((Messages{"VOUT?", "STS?"}), sent());
    ASSERT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_CURRENT, &value));
    EXPECT_DOUBLE_EQ(1.5, value);
    EXPECT_EQ((Messages{"IOUT?", "STS?"}), sent());
    // a reading nobody receives is a parameter error, and nothing goes out
    for (ViInt32 type : {IVIDCPWR_VAL_MEASURE_VOLTAGE, IVIDCPWR_VAL_MEASURE_CURRENT}) {
        EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_Measure(vi, "1", type, nullptr)) << type;
        const ErrorInfo e = takeError(vi);
        EXPECT_EQ(VI_ERROR_PARAMETER4, e.secondary);
        EXPECT_EQ("Null value for 'Measurement' parameter of Pelkor_Measure.", e.elaboration);
        EXPECT_EQ(Messages{}, sent());
    }
}

TEST_F(MeasureLive, AFailedReadIsRecordedAndStoresZero) {
    open();
    // The reply arrives but cannot be read as a number, which is a different path from a refused
    // parameter: the query has already gone out.
    emu().setFault(pelkor::emu::Fault::Garbled);
    ViReal64 value = -1;
    const ViStatus status = Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value);
    EXPECT_LT(status, VI_SUCCESS);
    // The -1 from above must be gone: a failed read stores zero, so the caller cannot take an old
    // value for a new reading.
    EXPECT_EQ(0.0, value);
    // The returned status and the recorded primary error must be the same code.
    EXPECT_EQ(status, takeError(vi).primary);
    emu().setFault(pelkor::emu::Fault::None);
    EXPECT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value)); // still usable
}

TEST_F(MeasureLive, OutputStateFollowsTheStatusRegister) {
    // One row: the bits forced into the status register, the state asked for, and whether the
    // supply counts as being in that state.
    struct Case {
        ViUInt16 statusRegister;
        ViInt32 state;
        bool expected;
    };
    // Most states follow one bit, but unregulated means that neither bit 0x0001 nor bit 0x0002 is
    // set. So 0x0000 is unregulated, and so is 0x0208, whose two bits are others, while 0x0001 and
    // 0x0002 are not.
    const Case cases[] = {
        {0x0001, IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE, true}, {0x0002, IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE, false},
        {0x0002, IVIDCPWR_VAL_OUTPUT_CONSTANT_CURRENT, true}, {0x0008, IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, true},
        {0x0001, IVIDCPWR_VAL_OUTPUT_UNREGULATED, false},     {0x0002, IVIDCPWR_VAL_OUTPUT_UNREGULATED, false},
        {0x0000, IVIDCPWR_VAL_OUTPUT_UNREGULATED, true},      {0x0208, IVIDCPWR_VAL_OUTPUT_UNREGULATED, true},
        {0x0010, PELKOR_VAL_OUTPUT_OVER_TEMPERATURE, true},   {0x0040, PELKOR_VAL_OUTPUT_FOLDBACK, true},
        {0x0000, PELKOR_VAL_OUTPUT_FOLDBACK, false},
    };
    // without the status check, so that an error bit does not fail the query
    open(Link::Gpib, "Simulate=0,RangeCheck=1,QueryInstrStatus=0,Cache=1");
    emu().exchange("OUT 0"); // neither CV nor CC by itself
    sent();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.statusRegister) + " state " + std::to_string(c.state));
        // Each row starts without the bits of the row before. With 0x0001 still set, the second
        // row would find constant voltage where it expects none.
        emu().clearForcedStatusBits();
        emu().forceStatusBits(c.statusRegister);
        // 7 is neither VI_TRUE nor VI_FALSE, so an output that was not written fails the
        // comparison for both expected results.
        ViBoolean inState = 7;
        ASSERT_EQ(VI_SUCCESS, Pelkor_QueryOutputState(vi, "1", c.state, &inState));
        EXPECT_EQ(c.expected ? VI_TRUE : VI_FALSE, inState);
        // One register read answers the question, and with the status check off no second STS?
        // follows it.
        EXPECT_EQ(Messages{"STS?"}, sent());
    }
}

TEST_F(MeasureLive, OutputStateWithAnErrorConditionStillTellsTheState) {
    open();
    // The same bit is the state being asked for and an error condition for the status check after
    // the query.
    emu().forceStatusBits(PELKOR_VAL_STATUS_OT);
    ViBoolean inState = VI_FALSE;
    // The call fails, yet the state is stored before the status check decides the result. A caller
    // who drops the output on this error loses a valid answer.
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS,
              Pelkor_QueryOutputState(vi, "1", PELKOR_VAL_OUTPUT_OVER_TEMPERATURE, &inState));
    EXPECT_EQ(VI_TRUE, inState);
}

TEST_F(MeasureLive, InitiateForgetsTheSetpointsWithoutSendingAnything) {
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 5.0));
    ViReal64 value = 0;
    // No VSET? appears in the messages below: the 5 V comes from the driver's cache, and only the
    // status check reaches the supply.
    ASSERT_EQ(VI_SUCCESS, Pelkor_QuerySetpoint(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &value));
    EXPECT_EQ(5.0, value);
    EXPECT_EQ((Messages{"VSET 5.000000", "STS?"}), sent()); // from the cache, then the status

    // Initiate drops the cached setpoints and sends nothing, so its effect can only be seen in the
    // next query.
    ASSERT_EQ(VI_SUCCESS, Pelkor_Initiate(vi));
    EXPECT_EQ(Messages{}, sent());
    // Changes the supply behind the driver's back. The driver last sent 5 V, so a result of 5 in
    // the next query would come from a cache that should be empty, while 4 can only come from the
    // supply.
    emu().exchange("VSET 4");
    sent();
    ASSERT_EQ(VI_SUCCESS, Pelkor_QuerySetpoint(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &value));
    EXPECT_EQ(4.0, value);
    EXPECT_EQ((Messages{"VSET?", "STS?"}), sent());
}

TEST_F(MeasureLive, AbortLeavesHoldAndSendsTheSetpointsAgain) {
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 2.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 5.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureHoldEnabled(vi, "1", VI_TRUE));
    // With hold on, the 7 V waits for a trigger. It differs from the 5 V setpoint, so the value
    // Abort leaves behind can be told apart.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureTriggeredVoltageLevel(vi, "1", 7.0));
    sent();
    ASSERT_EQ(VI_SUCCESS, Pelkor_Abort(vi));
    // Hold is switched off first, then the voltage and the current limit are sent again from the
    // driver's own values, and one status check closes the whole sequence.
    EXPECT_EQ((Messages{"HOLD 0", "VSET 5.000000", "ISET 2.000000", "STS?"}), sent());
    // The supply is back at 5 V, so the waiting 7 V was not taken over on leaving hold.
    EXPECT_EQ(5.0, emu().state().vset);
}

TEST_F(MeasureLive, SoftwareTriggerTakesTheHeldSetpoints) {
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureHoldEnabled(vi, "1", VI_TRUE));
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureTriggeredVoltageLevel(vi, "1", 7.0));
    // The 7 V has gone out by now. Dropping these messages shows that the trigger below sends TRG
    // alone and no new level.
    sent();
    ASSERT_EQ(VI_SUCCESS, Pelkor_SendSoftwareTrigger(vi));
    EXPECT_EQ((Messages{"TRG", "STS?"}), sent());
    // The emulator's own state proves that the held level became the setpoint, which the messages
    // alone would not show.
    EXPECT_EQ(7.0, emu().state().vset);
}

TEST_F(MeasureLive, RevisionsAndRawInstrumentData) {
    open();
    char driver[256] = "";
    char instrument[256] = "";
    ASSERT_EQ(VI_SUCCESS, Pelkor_revision_query(vi, driver, instrument));
    // Only the first 15 characters are compared, the length of "Driver: Pelkor " with its last
    // space, so the version behind them may change.
    EXPECT_EQ(0, std::strncmp(driver, "Driver: Pelkor ", 15)) << driver;
    EXPECT_STREQ("ROM 1.14TR", instrument); // the whole reply
    EXPECT_EQ((Messages{"ROM?", "STS?"}), sent());

    // Raw writes and reads bypass the status check: the message list below holds ID? and no STS?.
    ASSERT_EQ(VI_SUCCESS, Pelkor_WriteInstrData(vi, "ID?"));
    char reply[64] = "";
    ViInt32 count = 0;
    // A read may succeed with a positive completion code, so anything from VI_SUCCESS upward
    // passes. The size leaves one byte of the buffer unused.
    ASSERT_GE(Pelkor_ReadInstrData(vi, sizeof reply - 1, reply, &count), VI_SUCCESS);
    // The text is built from the returned count and does not depend on a closing zero in the
    // buffer.
    EXPECT_EQ("ID ZMA12-100 Version 1.14TR", std::string(reply, static_cast<size_t>(count)));
    EXPECT_EQ(Messages{"ID?"}, sent());
}

TEST_F(MeasureLive, QueriesOfModesAndMaxima) {
    open();
    ViInt32 mode = -1;
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMode(vi, "1", PELKOR_ATTR_OUTPUT_ENABLED, &mode));
    EXPECT_EQ(1, mode); // on at power-on
    EXPECT_EQ((Messages{"OUT?", "STS?"}), sent());
    ViReal64 maximum = 0;
    // 50 A is within the 100 A rating of the ZMA12-100, and the answer is the full 12 V: the other
    // setpoint does not lower the maximum.
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMaxVoltageLevel(vi, "1", 50.0, &maximum));
    EXPECT_EQ(12.0, maximum);
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMaxOVPLimit(vi, "1", &maximum));
    // EXPECT_EQ compares doubles exactly. In binary arithmetic 1.1 * 12 gives 13.200000000000001,
    // so a maximum calculated that way would fail here.
    EXPECT_EQ(13.2, maximum) << "the table's decimal, not 1.1 * 12";
    EXPECT_EQ(Messages{}, sent()); // the ratings are the driver's, and nothing was sent to check
}

// ---- simulation -------------------------------------------------------------------------------

TEST_F(SimulatedSession, SimulatedReadingsAreTheSetpointsTimesPointNineFive) {
    // The readings are worked out from the setpoints of this session: 10 V gives 10 * 0.95 = 9.5 V
    // and 2 A gives 1.9 A.
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 10.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 2.0));
    ViReal64 value = 0;
    ASSERT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value));
    EXPECT_DOUBLE_EQ(9.5, value);
    ASSERT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_CURRENT, &value));
    EXPECT_DOUBLE_EQ(1.9, value);

    // 2 is not a valid measurement type. The 3 stored beforehand shows that a refused call also
    // overwrites the output with zero.
    value = 3;
    EXPECT_LT(Pelkor_Measure(vi, "1", 2, &value), VI_SUCCESS);
    EXPECT_EQ(0.0, value);
    const ErrorInfo e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER3, e.secondary);
    EXPECT_EQ("Measurement Type invalid for Pelkor_Measure.", e.elaboration);

    // a software trigger makes the triggered values the setpoints
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureTriggeredVoltageLevel(vi, "1", 4.0));
    // Triggered values have no effect on the readings until the trigger. After it, 4 V reads as
    // 3.8 V and 1 A as 0.95 A, in place of the 9.5 V and 1.9 A from above.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureTriggeredCurrentLimit(vi, "1", 1.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_SendSoftwareTrigger(vi));
    ASSERT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value));
    EXPECT_DOUBLE_EQ(3.8, value);
    ASSERT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_CURRENT, &value));
    EXPECT_DOUBLE_EQ(0.95, value);
    // Both calls must also succeed with no supply behind the session.
    EXPECT_EQ(VI_SUCCESS, Pelkor_Abort(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_Initiate(vi));
}

TEST_F(SimulatedSession, MaximaAreTheModelsRatingsWhateverTheOtherSetpoint) {
    // The model is chosen by the option string, and its ratings, 60 V and 20 A, are the limits for
    // everything below.
    open(std::string(kSimulatedOptions) + ",DriverSetup=Model:ZMA60-20");
    ViReal64 maximum = 0;
    // 30 V is half of the voltage rating, and the full 20 A is still the answer.
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMaxCurrentLimit(vi, "1", 30.0, &maximum));
    EXPECT_EQ(20.0, maximum);
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMaxVoltageLevel(vi, "1", 20.0, &maximum));
    EXPECT_EQ(60.0, maximum);
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMaxOVPLimit(vi, "1", &maximum));
    // The OVP maximum lies a tenth above the voltage rating: 66 V for 60 V.
    EXPECT_EQ(66.0, maximum);
    // A null output is accepted here, unlike in Pelkor_Measure, where it is a parameter error.
    EXPECT_EQ(VI_SUCCESS, Pelkor_QueryMaxCurrentLimit(vi, "1", 0.0, nullptr));

    // One refused call with the error information it must leave. The lambdas capture nothing, so
    // they convert to plain function pointers, and functions with different parameters fit into
    // one table.
    struct Refusal {
        ViStatus (*call)(ViSession, ViReal64 *);
        ViStatus secondary;
        const char *elaboration;
    };
    // The other setpoint is still checked against its own rating: 20.5 A is just beyond 20 A and
    // 1000 V is far beyond 60 V. The channel name is checked here too, and "7" does not exist.
    const Refusal refusals[] = {
        {[](ViSession v, ViReal64 *m) { return Pelkor_QueryMaxCurrentLimit(v, "1", 1000.0, m); }, VI_ERROR_PARAMETER3,
         "Voltage Level is beyond instrument range for Pelkor_QueryMaxCurrentLimit"},
        {[](ViSession v, ViReal64 *m) { return Pelkor_QueryMaxVoltageLevel(v, "1", 20.5, m); }, VI_ERROR_PARAMETER3,
         "Current Limit is beyond instrument range for Pelkor_QueryMaxVoltageLevel"},
        {[](ViSession v, ViReal64 *m) { return Pelkor_QueryMaxVoltageLevel(v, "7", 1.0, m); }, VI_ERROR_PARAMETER2,
         "Incorrect Channel Name"},
        {[](ViSession v, ViReal64 *m) { return Pelkor_QueryMaxOVPLimit(v, "7", m); }, VI_ERROR_PARAMETER2,
         "Incorrect Channel Name"},
    };
    for (const Refusal &r : refusals) {
        EXPECT_LT(r.call(vi, &maximum), VI_SUCCESS) << r.elaboration;
        // Taking the error in every round keeps the next row from seeing the error of this one.
        const ErrorInfo e = takeError(vi);
        EXPECT_EQ(r.secondary, e.secondary);
        EXPECT_EQ(r.elaboration, e.elaboration);
    }
    // The handle is used again for the next session, so the first one must be closed before it is
    // overwritten.
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));

    open("Simulate=1,RangeCheck=0,DriverSetup=Model:ZMA60-20");
    // The same 1000 V that was refused above passes with range checking off, and the answer
    // remains the rating.
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMaxCurrentLimit(vi, "1", 1000.0, &maximum));
    EXPECT_EQ(20.0, maximum);
}

TEST_F(SimulatedSession, OutputStateOfASimulatedSupplyIsUnregulatedOnly) {
    // A simulated supply has no status register to read, so the answers are fixed: true for
    // unregulated and false for the other five states.
    const std::pair<ViInt32, ViBoolean> cases[] = {
        {IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE, VI_FALSE}, {IVIDCPWR_VAL_OUTPUT_CONSTANT_CURRENT, VI_FALSE},
        {IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, VI_FALSE},     {IVIDCPWR_VAL_OUTPUT_UNREGULATED, VI_TRUE},
        {PELKOR_VAL_OUTPUT_OVER_TEMPERATURE, VI_FALSE},   {PELKOR_VAL_OUTPUT_FOLDBACK, VI_FALSE},
    };
    open();
    for (const auto &[state, expected] : cases) {
        // 9 is neither of the two boolean values, so an output left alone cannot pass.
        ViBoolean inState = 9;
        ASSERT_EQ(VI_SUCCESS, Pelkor_QueryOutputState(vi, "1", state, &inState)) << state;
        EXPECT_EQ(expected, inState) << state;
    }
    // Starts as VI_TRUE to show that the refusal of an unsupported state also resets the output to
    // VI_FALSE.
    ViBoolean inState = VI_TRUE;
    EXPECT_LT(Pelkor_QueryOutputState(vi, "1", IVIDCPWR_VAL_OUTPUT_OVER_CURRENT, &inState), VI_SUCCESS);
    EXPECT_EQ(VI_FALSE, inState);
    ErrorInfo e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER3, e.secondary);
    EXPECT_EQ("'Output State' parameter of Pelkor_QueryOutputState", e.elaboration);

    // The state itself is valid here, so the error can only be about the null pointer, parameter
    // 4.
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_QueryOutputState(vi, "1", 0, nullptr));
    e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER4, e.secondary);
    EXPECT_EQ("Null value for 'In State' parameter of Pelkor_QueryOutputState.", e.elaboration);

    EXPECT_LT(Pelkor_QueryOutputState(vi, "3", 0, &inState), VI_SUCCESS);
    EXPECT_EQ("Incorrect Channel Name", takeError(vi).elaboration);
}

TEST_F(SimulatedSession, QueryModeGivesZeroOrOneForSwitchesAndTheFoldbackSetting) {
    open();
    ViInt32 mode = -1;
    // The foldback setting has three values and must come back unchanged. Reducing it to 0 or 1
    // like a switch would turn the 2 into a 1.
    for (ViInt32 foldback : {0, 1, 2}) {
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureFoldbackSetting(vi, "1", foldback));
        ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMode(vi, "1", PELKOR_ATTR_FOLDBACK_SETTING, &mode));
        EXPECT_EQ(foldback, mode);
    }
    // Any nonzero ViBoolean counts as on. 0x7F01 must be read back as 1 and not as the number that
    // was passed in.
    for (ViBoolean enabled : {VI_FALSE, VI_TRUE, static_cast<ViBoolean>(0x7F01)}) {
        // The pattern fills all four bytes. ViBoolean has only two, so a boolean written straight
        // into this integer would leave 0x5555 in the other half and fail the comparison.
        mode = 0x55555555;
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOutputEnabled(vi, "1", enabled));
        ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMode(vi, "1", PELKOR_ATTR_OUTPUT_ENABLED, &mode));
        EXPECT_EQ(enabled ? 1 : 0, mode) << enabled;
    }
    ViReal64 setpoint = -1;
    // A fresh simulated session has an OVP limit of zero. The -1 before the call shows that this
    // zero was really stored.
    ASSERT_EQ(VI_SUCCESS, Pelkor_QuerySetpoint(vi, "1", PELKOR_ATTR_OVP_LIMIT, &setpoint));
    EXPECT_EQ(0.0, setpoint);
    setpoint = -1;
    EXPECT_LT(Pelkor_QuerySetpoint(vi, "1", PELKOR_ATTR_FOLDBACK_SETTING, &setpoint), VI_SUCCESS); // not a real
    EXPECT_EQ(0.0, setpoint);
}

TEST_F(SimulatedSession, SelfTestIsNotSupported) {
    open();
    // There is no test result to report, so the 42 must survive the call, while the message is
    // filled in.
    ViInt16 result = 42;
    char message[256] = "";
    EXPECT_EQ(VI_WARN_NSUP_SELF_TEST, Pelkor_self_test(vi, &result, message));
    EXPECT_EQ(42, result);
    EXPECT_STREQ("Self-Test is not supported by these instruments.", message);
    // The result is a warning and not an error, but it is recorded as the primary code all the
    // same and has to be taken.
    EXPECT_EQ(VI_WARN_NSUP_SELF_TEST, takeError(vi).primary);

    // One call with a single null pointer. The other arguments are valid, so the secondary code
    // must name exactly that parameter.
    struct Null {
        ViStatus (*call)(ViSession);
        ViStatus secondary;
        const char *elaboration;
    };
    // The expected texts differ in their closing full stop, and they are compared in full, so the
    // wording must match to the last character.
    const Null nulls[] = {
        {[](ViSession v) {
             char m[256];
             return Pelkor_self_test(v, nullptr, m);
         },
         VI_ERROR_PARAMETER2, "Null address for 'Test Result' parameter in Pelkor_self_test"},
        {[](ViSession v) {
             ViInt16 r = 0;
             return Pelkor_self_test(v, &r, nullptr);
         },
         VI_ERROR_PARAMETER3, "Null address for 'Test Message' parameter in Pelkor_self_test"},
        {[](ViSession v) {
             char i[256];
             return Pelkor_revision_query(v, nullptr, i);
         },
         VI_ERROR_PARAMETER2, "Null address for 'Driver Revision' parameter in Pelkor_revision_query."},
        {[](ViSession v) {
             char d[256];
             return Pelkor_revision_query(v, d, nullptr);
         },
         VI_ERROR_PARAMETER3, "Null address for 'Instrument Revision' parameter in Pelkor_revision_query."},
        {[](ViSession v) { return Pelkor_GetChannelName(v, 1, 5, nullptr); }, VI_ERROR_PARAMETER4,
         "Null address for 'Channel Name' parameter in Pelkor_GetChannelName."},
    };
    for (const Null &n : nulls) {
        EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, n.call(vi)) << n.elaboration;
        const ErrorInfo e = takeError(vi);
        EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, e.primary);
        EXPECT_EQ(n.secondary, e.secondary);
        EXPECT_EQ(n.elaboration, e.elaboration);
    }
}

TEST_F(SimulatedSession, ChannelNameBufferRules) {
    // The buffer size passed in, the status that must come back and the text that must be in the
    // buffer.
    struct Case {
        ViInt32 size;
        ViStatus result;
        const char *written; // nullptr: the buffer is untouched
    };
    // The name "1" needs two bytes with its closing zero. Size 0 returns 2 and writes nothing,
    // size 1 returns 2 and has room only for the zero, size 2 is enough. A negative size means
    // that the caller vouches for the room.
    const Case cases[] = {
        {0, 2, nullptr}, {1, 2, ""}, {2, VI_SUCCESS, "1"}, {8, VI_SUCCESS, "1"}, {-1, VI_SUCCESS, "1"}};
    open();
    for (const Case &c : cases) {
        // Seven marks and a zero fill the buffer, so an untouched buffer still reads as a full
        // string.
        char name[8] = "#######";
        EXPECT_EQ(c.result, Pelkor_GetChannelName(vi, 1, c.size, name)) << c.size;
        EXPECT_STREQ(c.written != nullptr ? c.written : "#######", name) << c.size;
    }
    // With size 0 nothing is written, so a null buffer is allowed and the needed size still comes
    // back.
    EXPECT_EQ(2, Pelkor_GetChannelName(vi, 1, 0, nullptr));
    // Channels count from 1 and there is one of them, so 0 and 2 are the nearest wrong values on
    // either side.
    for (ViInt32 index : {0, 2}) {
        char name[8] = "";
        EXPECT_LT(Pelkor_GetChannelName(vi, index, sizeof name, name), VI_SUCCESS);
        const ErrorInfo e = takeError(vi);
        EXPECT_EQ(VI_ERROR_PARAMETER2, e.secondary);
        EXPECT_EQ("Index", e.elaboration);
    }
}

TEST_F(SimulatedSession, PassThroughsReachTheEngine) {
    open("Simulate=1,RangeCheck=1,Cache=1,RecordCoercions=1");
    ViBoolean hasLock = VI_FALSE;
    ASSERT_EQ(VI_SUCCESS, Pelkor_LockSession(vi, &hasLock));
    EXPECT_EQ(VI_TRUE, hasLock);
    // The flag says that the caller already holds the lock, so this call takes nothing. One unlock
    // is therefore enough to let go.
    ASSERT_EQ(VI_SUCCESS, Pelkor_LockSession(vi, &hasLock)); // already held: no second hold
    ASSERT_EQ(VI_SUCCESS, Pelkor_UnlockSession(vi, &hasLock));
    EXPECT_EQ(VI_FALSE, hasLock);
    // The flag is VI_FALSE by now, so this call has nothing to release and must succeed without
    // doing so.
    ASSERT_EQ(VI_SUCCESS, Pelkor_UnlockSession(vi, &hasLock));

    // The "x" must be replaced by an empty string: no record is a success with an empty text, not
    // an untouched buffer.
    char record[256] = "x";
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetNextCoercionRecord(vi, sizeof record, record));
    EXPECT_STREQ("", record);
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetNextInterchangeWarning(vi, sizeof record, record));
    EXPECT_STREQ("", record);
    EXPECT_EQ(VI_SUCCESS, Pelkor_ClearInterchangeWarnings(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_ResetInterchangeCheck(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_InvalidateAllAttributes(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_WriteInstrData(vi, "ID?")); // simulated: nothing to write to
}

TEST(ClosedSession, FunctionsFailWithoutTouchingAnything) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSimulated(kSimulatedOptions, &vi));
    // The handle keeps its old value after the close, which is just what the calls below must
    // refuse.
    ASSERT_EQ(VI_SUCCESS, Pelkor_close(vi));
    // The output is set to zero even when the session no longer exists, as with other failed
    // measurements.
    ViReal64 value = 5;
    EXPECT_LT(Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value), VI_SUCCESS);
    EXPECT_EQ(0.0, value);
    ViInt32 code = 0;
    char text[256];
    EXPECT_LT(Pelkor_error_query(vi, &code, text), VI_SUCCESS);
    EXPECT_LT(Pelkor_ConfigureOVP(vi, "1", VI_TRUE, 1.0), VI_SUCCESS);
    EXPECT_LT(Pelkor_ConfigureVoltageLevel(vi, "1", 1.0), VI_SUCCESS);
    EXPECT_LT(Pelkor_GetError(vi, nullptr, 0, nullptr), VI_SUCCESS);
}

} // namespace

namespace {

// A function that holds the session lock for its run cannot finish while
// another thread holds it: it ends only after that thread let go.
TEST(Locking, PublicFunctionsWaitForTheLockOfAnotherThread) {
    // The name is used only in the failure message, to tell which function did not wait.
    struct Case {
        const char *name;
        ViStatus (*call)(ViSession);
    };
    // The results of these calls do not matter, only the moment they return. Their outputs are
    // therefore locals that nobody reads.
    const Case cases[] = {
        {"Measure",
         [](ViSession v) {
             ViReal64 x;
             return Pelkor_Measure(v, "1", 1, &x);
         }},
        {"QueryOutputState",
         [](ViSession v) {
             ViBoolean x;
             return Pelkor_QueryOutputState(v, "1", 4, &x);
         }},
        {"QueryMode",
         [](ViSession v) {
             ViInt32 x;
             return Pelkor_QueryMode(v, "1", PELKOR_ATTR_OUTPUT_ENABLED, &x);
         }},
        {"ConfigureOVP", [](ViSession v) { return Pelkor_ConfigureOVP(v, "1", VI_TRUE, 5.0); }},
        {"ConfigureCurrentLimit", [](ViSession v) { return Pelkor_ConfigureCurrentLimit(v, "1", 0, 1.0); }},
        {"ConfigureTriggerSource", [](ViSession v) { return Pelkor_ConfigureTriggerSource(v, "1", 0); }},
        {"MaskSetting", [](ViSession v) { return Pelkor_MaskSetting(v, "1", "CV"); }},
        {"ClearStatus", [](ViSession v) { return Pelkor_ClearStatus(v); }},
        {"error_query",
         [](ViSession v) {
             ViInt32 c;
             char m[256];
             return Pelkor_error_query(v, &c, m);
         }},
        {"GetError", [](ViSession v) { return Pelkor_GetError(v, nullptr, 0, nullptr); }},
        {"Abort", [](ViSession v) { return Pelkor_Abort(v); }},
        {"GetChannelName", [](ViSession v) { return Pelkor_GetChannelName(v, 1, 0, nullptr); }},
    };
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSimulated(kSimulatedOptions, &vi));
    for (const Case &c : cases) {
        // Must start as VI_FALSE in every round: LockSession takes no hold when the flag says that
        // there is one already.
        ViBoolean hasLock = VI_FALSE;
        ASSERT_EQ(VI_SUCCESS, Pelkor_LockSession(vi, &hasLock));
        // Both flags are shared between the threads, so they are atomic.
        std::atomic<bool> released{false};
        std::atomic<bool> endedAfterRelease{false};
        // Blocks inside the driver call while the main thread has the lock, then notes whether the
        // release had been announced by the time the call returned.
        std::thread other([&] {
            c.call(vi);
            endedAfterRelease = released.load();
        });
        // Without this pause the thread might start only after the release, and a function that
        // takes no lock would pass unnoticed. A function that waits properly passes however long
        // the pause is.
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // time for the other thread to try
        // Set before the unlock on purpose. The other way round, the waiting thread could finish
        // between the two steps and read false although it had waited.
        released = true;
        ASSERT_EQ(VI_SUCCESS, Pelkor_UnlockSession(vi, &hasLock));
        // The join must come before the check, since the thread writes the flag, and before the
        // end of the round, since the thread uses locals by reference.
        other.join();
        EXPECT_TRUE(endedAfterRelease) << c.name;
    }
    // The calls above may have left an error in the session, which is dropped before the close.
    Pelkor_ClearError(vi);
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
}

} // namespace
