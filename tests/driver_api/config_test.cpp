// Output configuration: what the one-line and the checked configuration
// functions send, what the cache saves, the current-limit behaviour as
// foldback and fault delay, and the recorded errors.
#include "driver_fixture.h"

#include <string>

using namespace driver_test;

namespace {

// Tests a driver's configuration calls by comparing the exact messages that reached an emulated
// supply, plus the recorded error and the supply's state afterwards. Reading the sent messages
// also empties the list, so a bare sent() throws away setup traffic and the next call shows what
// followed it. Steps within a test therefore depend on their order, and on what earlier steps left
// in the driver's cache. Tests in simulation have no supply to look at and check return codes,
// errors and values read back instead.
class ConfigLive : public LiveSession {};

// One call sets three things in a fixed order. The 3 s fault delay goes out before "FOLD 2" arms
// the trip, and a single status query covers both; the limit follows with a query of its own. A
// change to this order or to the number of queries fails the comparison, even if the supply ends
// in the same state.
TEST_F(ConfigLive, TripOnAFreshSessionSetsDelayThenFoldbackThenTheLimit) {
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_TRIP, 5.0));
    EXPECT_EQ((Messages{"DLY 3.000000", "FOLD 2", "STS?", "ISET 5.000000", "STS?"}), sent());
    const auto state = emu().state();
    EXPECT_EQ(3.0, state.delay);
    EXPECT_EQ(5.0, state.iset);
    // Starts at a value that is neither behaviour, so a successful return that wrote nothing would
    // still fail the comparison below.
    ViInt32 behavior = -1;
    ASSERT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "1", PELKOR_ATTR_CURRENT_LIMIT_BEHAVIOR, &behavior));
    EXPECT_EQ(IVIDCPWR_VAL_CURRENT_TRIP, behavior);
}

// Traces three calls through the cache. The first does not know the foldback, asks with "FOLD?",
// finds nothing to undo and sends just the limit. The second finds both behaviour and limit
// unchanged and stays silent. The third changes 2 A to 3 A, so the limit goes out without another
// look at the foldback.
TEST_F(ConfigLive, RepeatedRegulateTouchesNeitherFoldbackNorAnUnchangedLimit) {
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 2.0));
    EXPECT_EQ((Messages{"FOLD?", "STS?", "ISET 2.000000", "STS?"}), sent());
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 2.0));
    EXPECT_EQ(Messages{}, sent());
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 3.0));
    EXPECT_EQ((Messages{"ISET 3.000000", "STS?"}), sent());
}

TEST_F(ConfigLive, RegulateUndoesOnlyATrippingFoldback) {
    struct Case {
        ViInt32 foldback;
        Messages foldCommands;
    };
    // Settings 0 and 1 do not trip on the current limit, so they already count as regulating and
    // must be left alone. Setting 2 does trip and has to be switched off with "FOLD 0".
    const Case cases[] = {{0, {}}, {1, {}}, {2, {"FOLD 0"}}};
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.foldback);
        // a known foldback and a behaviour the cache does not know, so its write callback runs
        ASSERT_EQ(VI_SUCCESS, Pelkor_InvalidateAllAttributes(vi));
        // Written after the invalidation on purpose: the other order would throw away the foldback
        // this line makes known.
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureFoldbackSetting(vi, "1", c.foldback));
        sent();
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 1.0));
        Messages fold;
        for (const std::string &m : sent()) {
            // The trailing space separates commands from queries: "FOLD 0" matches, while "FOLD?"
            // differs in its fifth character and is skipped. "DLY " is collected as well, so a
            // fault delay sent while going back to regulation would show up as an unexpected
            // entry.
            if (m.compare(0, 5, "FOLD ") == 0 || m.compare(0, 4, "DLY ") == 0) {
                fold.push_back(m);
            }
        }
        EXPECT_EQ(c.foldCommands, fold);
        ViInt32 foldback = -1;
        ASSERT_EQ(VI_SUCCESS, Pelkor_QueryMode(vi, "1", PELKOR_ATTR_FOLDBACK_SETTING, &foldback));
        // Checks the end state as well as the traffic: 2 must have become off, while 0 and 1 must
        // read back as they were set. A driver that turned every foldback off would fail here for
        // 1.
        EXPECT_EQ(c.foldback == PELKOR_VAL_FOLDBACK_CC ? PELKOR_VAL_FOLDBACK_OFF : c.foldback, foldback);
    }
}

TEST_F(ConfigLive, BehaviourReadsAsTripOnlyForFoldbackOnConstantCurrent) {
    const std::pair<const char *, ViInt32> cases[] = {
        {"FOLD 0", IVIDCPWR_VAL_CURRENT_REGULATE},
        {"FOLD 1", IVIDCPWR_VAL_CURRENT_REGULATE},
        {"FOLD 2", IVIDCPWR_VAL_CURRENT_TRIP},
    };
    open();
    for (const auto &[command, expected] : cases) {
        // Changes the foldback on the emulator directly, without the driver knowing. The cache
        // must then be invalidated, or the read could answer from what the previous round left
        // there.
        emu().exchange(command);
        ASSERT_EQ(VI_SUCCESS, Pelkor_InvalidateAllAttributes(vi));
        sent();
        ViInt32 behavior = -1;
        ASSERT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "1", PELKOR_ATTR_CURRENT_LIMIT_BEHAVIOR, &behavior));
        EXPECT_EQ(expected, behavior) << command;
        // The behaviour has no query of its own on the wire. It is worked out from the answer to
        // "FOLD?", which is why this exact pair of messages is expected for every row.
        EXPECT_EQ((Messages{"FOLD?", "STS?"}), sent()) << command;
    }
}

TEST_F(ConfigLive, OneLineSettersSendTheirCommandAndNoStatusQuery) {
    struct Case {
        ViStatus (*configure)(ViSession, ViConstString, ViReal64);
        ViReal64 value;
        const char *command;
    };
    // The triggered setters use the same words as the plain ones, "VSET" and "ISET". The triggered
    // voltage is 4.0 rather than the 10.5 of the first row, so the two settings stay distinct on
    // the wire.
    const Case cases[] = {
        {Pelkor_ConfigureVoltageLevel, 10.5, "VSET 10.500000"},
        {Pelkor_MaxVoltage, 11.0, "VMAX 11.000000"},
        {Pelkor_MaxCurrentLimit, 50.0, "IMAX 50.000000"},
        {Pelkor_ConfigureFaultDelay, 1.5, "DLY 1.500000"},
        {Pelkor_ConfigureTriggeredVoltageLevel, 4.0, "VSET 4.000000"},
        {Pelkor_ConfigureTriggeredCurrentLimit, 3.0, "ISET 3.000000"},
    };
    open();
    // Each row runs twice with the same value. The first call must send exactly one command with
    // six decimals and no "STS?", the second nothing at all.
    for (const Case &c : cases) {
        ASSERT_EQ(VI_SUCCESS, c.configure(vi, "1", c.value)) << c.command;
        EXPECT_EQ(Messages{c.command}, sent());
        // cached at once, before any status check
        ASSERT_EQ(VI_SUCCESS, c.configure(vi, "1", c.value)) << c.command;
        EXPECT_EQ(Messages{}, sent()) << "cached: " << c.command;
    }
    struct Switch {
        ViStatus (*configure)(ViSession, ViConstString, ViBoolean);
        const char *on;
        const char *off;
    };
    const Switch switches[] = {
        {Pelkor_ConfigureOutputEnabled, "OUT 1", "OUT 0"}, {Pelkor_ConfigureCmodeEnabled, "CMODE 1", "CMODE 0"},
        {Pelkor_ConfigureAuxaEnabled, "AUXA 1", "AUXA 0"}, {Pelkor_ConfigureAuxbEnabled, "AUXB 1", "AUXB 0"},
        {Pelkor_ConfigureHoldEnabled, "HOLD 1", "HOLD 0"},
    };
    // On goes first, then off, so the second call is a real change and cannot be answered from the
    // cache. Both commands are compared together, which also shows that no status query slips in
    // between.
    for (const Switch &s : switches) {
        ASSERT_EQ(VI_SUCCESS, s.configure(vi, "1", VI_TRUE)) << s.on;
        ASSERT_EQ(VI_SUCCESS, s.configure(vi, "1", VI_FALSE)) << s.off;
        EXPECT_EQ((Messages{s.on, s.off}), sent());
    }
    // out of the model's range: the engine refuses before anything is sent
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, Pelkor_ConfigureVoltageLevel(vi, "1", 12.0001));
    EXPECT_EQ(Messages{}, sent());
    // Tests for any negative status instead of one code: in VISA, errors are negative and warnings
    // positive, so this accepts any refusal but not a warning. The empty list after it shows that
    // the unknown channel was caught before anything was sent.
    EXPECT_LT(Pelkor_ConfigureVoltageLevel(vi, "2", 1.0), VI_SUCCESS);
    EXPECT_EQ(Messages{}, sent());
}

// The second of two equal settings sends nothing, whether or not a status
// check came between; equal means equal in four significant digits.
TEST_F(ConfigLive, EqualSettingIsSentOnce) {
    struct Step {
        ViStatus (*configure)(ViSession);
        Messages sent;
    };
    // The rows share one session and build on each other. In four significant digits 11.510001 and
    // 11.51 are both 11.51, so the second row is silent, while 11.5 is 11.50 and is sent. The last
    // row repeats 11.5 after the limit's status check, to show that a passed check does not drop
    // the cached voltage.
    const Step steps[] = {
        {[](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 11.510001); }, {"VSET 11.510001"}},
        {[](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 11.51); }, {}},
        {[](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 11.5); }, {"VSET 11.500000"}},
        {[](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 11.5); }, {}},
        {[](ViSession v) { return Pelkor_ConfigureCurrentLimit(v, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 2.0); },
         {"ISET 2.000000", "STS?"}},
        {[](ViSession v) { return Pelkor_ConfigureCurrentLimit(v, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 2.0); }, {}},
        {[](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 11.5); }, {}},
    };
    open();
    // Makes the regulating behaviour known beforehand with a different limit. Without it, the
    // first current-limit row would also send "FOLD?" and its status query.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 1.0));
    sent();
    int n = 0;
    for (const Step &step : steps) {
        ASSERT_EQ(VI_SUCCESS, step.configure(vi)) << "step " << n;
        EXPECT_EQ(step.sent, sent()) << "step " << n;
        ++n;
    }
}

TEST_F(ConfigLive, OvpCannotBeDisabledButTheLimitIsSet) {
    open();
    // Asking for OVP to be off still sends the limit and returns success. The objection is
    // recorded as a warning, which the caller sees only by asking for the error, as done below.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOVP(vi, "1", VI_FALSE, 10.0));
    EXPECT_EQ((Messages{"OVSET 10.000000", "STS?"}), sent());
    EXPECT_EQ(10.0, emu().state().ovset);
    ViStatus code = 0;
    char text[1024] = "";
    ASSERT_EQ(VI_SUCCESS, Pelkor_GetError(vi, &code, sizeof text, text));
    // The code is positive, so it is a warning by the VISA rule. The description must carry both
    // its hexadecimal form and the elaboration on a line of its own; the checks search for these
    // parts so that other wording around them can change.
    EXPECT_EQ(PELKOR_WARN_OVP_CANNOT_BE_DISABLED, code);
    EXPECT_NE(std::string::npos, std::string(text).find("(Hex 0x3FFA4002)")) << text;
    EXPECT_NE(std::string::npos, std::string(text).find("\nElaboration: These instruments cannot disable their OVP."))
        << text;

    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOVP(vi, "1", VI_TRUE, 11.0));
    EXPECT_EQ((Messages{"OVSET 11.000000", "STS?"}), sent());
    EXPECT_EQ(0, takeError(vi).primary);

    // above the model's OVP maximum of 13.2 V
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, Pelkor_ConfigureOVP(vi, "1", VI_TRUE, 13.3));
    const ErrorInfo e = takeError(vi);
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, e.primary);
    // The secondary code gives the position of the bad argument with the session counted as the
    // first: session, channel, enabled, limit, so the limit is number 4. The tables below use the
    // same counting.
    EXPECT_EQ(VI_ERROR_PARAMETER4, e.secondary);
    EXPECT_EQ("Limit parameter is outside instrument's range for Pelkor_ConfigureOVP.", e.elaboration);
    EXPECT_EQ(Messages{}, sent());
}

TEST_F(ConfigLive, RefusedSettingsOfTheCheckedFunctions) {
    struct Case {
        const char *what;
        ViStatus (*call)(ViSession);
        ViStatus secondary;
        const char *elaboration;
        Messages sent; // before the refusal
    };
    // Rows run in order on one session. The limit row expects "FOLD?" because the behaviour is
    // still unknown: behaviour 7 in the row before was refused and left nothing cached. Placed
    // after a successful call with behaviour 0, the limit row would send nothing and fail.
    const Case cases[] = {
        {"behaviour",
         [](ViSession v) { return Pelkor_ConfigureCurrentLimit(v, "1", 7, 1.0); },
         VI_ERROR_PARAMETER3,
         "Behavior parameter invalid for Pelkor_ConfigureCurrentLimit.",
         {}},
        {"limit",
         [](ViSession v) { return Pelkor_ConfigureCurrentLimit(v, "1", 0, 100.5); },
         VI_ERROR_PARAMETER4,
         "Limit parameter out of instrument range for Pelkor_ConfigureCurrentLimit.",
         {"FOLD?", "STS?"}}, // the behaviour was set before the limit
        {"current-limit channel",
         [](ViSession v) { return Pelkor_ConfigureCurrentLimit(v, "A", 0, 1.0); },
         VI_ERROR_PARAMETER2,
         "Channel Name",
         {}},
        {"foldback channel",
         [](ViSession v) { return Pelkor_ConfigureFoldbackSetting(v, "2", 0); },
         VI_ERROR_PARAMETER2,
         "Incorrect Channel Name",
         {}},
        {"range channel",
         [](ViSession v) { return Pelkor_ConfigureOutputRange(v, "X", 1, 1.0); },
         VI_ERROR_PARAMETER2,
         "Incorrect Channel Name",
         {}},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ViStatus status = c.call(vi);
        EXPECT_LT(status, VI_SUCCESS);
        const ErrorInfo e = takeError(vi);
        // The returned status is compared with the recorded primary error, not with a constant, so
        // the rows may fail with different codes as long as both places agree.
        EXPECT_EQ(status, e.primary);
        EXPECT_EQ(c.secondary, e.secondary);
        EXPECT_EQ(c.elaboration, e.elaboration);
        EXPECT_EQ(c.sent, sent());
    }
    // Settings 0 to 2 are used elsewhere in these tests as valid foldbacks; 3 is the first one
    // past them and must be refused without traffic.
    EXPECT_LT(Pelkor_ConfigureFoldbackSetting(vi, "1", 3), VI_SUCCESS);
    EXPECT_EQ(Messages{}, sent());
}

// A setpoint the supply refused is not kept as the supply's once a status
// check has found the refusal: after the limit that refused it is raised,
// setting it again sends it. Until a check, the driver knows of no refusal and
// caches what it sent.
TEST_F(ConfigLive, RefusedSetpointIsSentAgainAfterTheLimitIsRaised) {
    struct Case {
        const char *what;
        ViStatus (*refusedSet)(ViSession); // sets 10 V over a maximum of 8 V
        ViStatus status;
        ViStatus (*check)(ViSession); // a later checked function, or none
        Messages resent;              // raising the limit and setting 10 V again
    };
    // The three rows differ in when the driver learns of the refusal: at once, at a later checked
    // call, or not at all. In the first two the refused 10 V is dropped, so setting it again sends
    // "VSET". In the third the driver still believes in 10 V, and raising the maximum is the only
    // message.
    const Case cases[] = {
        {"accessor with its own status check",
         [](ViSession v) { return Pelkor_SetAttributeViReal64(v, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 10.0); },
         IVI_ERROR_INSTRUMENT_STATUS,
         nullptr,
         {"VMAX 12.000000", "VSET 10.000000"}},
        {"one-line setter, refusal found by a later check",
         [](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 10.0); },
         VI_SUCCESS,
         [](ViSession v) { return Pelkor_ConfigureOutputRange(v, "1", IVIDCPWR_VAL_RANGE_VOLTAGE, 1.0); },
         {"VMAX 12.000000", "VSET 10.000000"}},
        {"one-line setter, never checked",
         [](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 10.0); },
         VI_SUCCESS,
         nullptr,
         {"VMAX 12.000000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Opens anew for each row, because a cached voltage or maximum from the row before would
        // change which messages are sent.
        open(Link::Tcp);
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 5.0));
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 3.0));
        ASSERT_EQ(VI_SUCCESS, Pelkor_MaxVoltage(vi, "1", 8.0));
        EXPECT_EQ(c.status, c.refusedSet(vi));
        if (c.check != nullptr) {
            EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, c.check(vi));
        }
        // The supply kept its old 3 V in every row, whatever the setter returned. This is the
        // state that the driver's own picture is measured against.
        ASSERT_EQ(3.0, emu().state().vset);
        // Skipped for the unchecked row, where the cache holds the refused 10 V and a read would
        // not show the supply's 3 V. In the other rows "VSET?" in the traffic shows that the value
        // came from the supply.
        if (c.status != VI_SUCCESS || c.check != nullptr) {
            sent();
            ViReal64 level = 0.0;
            ASSERT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &level));
            EXPECT_EQ(3.0, level) << "read from the supply, not the refused value";
            EXPECT_EQ((Messages{"VSET?", "STS?"}), sent());
        }
        sent();
        ASSERT_EQ(VI_SUCCESS, Pelkor_MaxVoltage(vi, "1", 12.0));
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 10.0));
        EXPECT_EQ(c.resent, sent());
        // Two messages mean the voltage was sent again and 10 V took effect. One message means it
        // was taken for unchanged, so the supply stays at 3 V even though the setter returned
        // success.
        EXPECT_EQ(c.resent.size() == 2 ? 10.0 : 3.0, emu().state().vset);
        Pelkor_close(vi);
        vi = VI_NULL;
    }
}

// Any non-zero boolean means on: the supply gets 1 and the cache knows it.
TEST_F(ConfigLive, NonZeroBooleansGoOutAsOne) {
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureSrqEnabled(vi, "1", 5));
    EXPECT_EQ(Messages{"SRQ 1"}, sent());
    // Had the raw 5 gone out and been refused, the emulator would hold an error here.
    EXPECT_EQ(0, emu().state().pendingError);
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOutputEnabled(vi, "1", VI_TRUE));
    // The output range call adds no command of its own to the traffic, just the status query. It
    // serves here to have "OUT 1" checked before the next step relies on the cached value.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOutputRange(vi, "1", IVIDCPWR_VAL_RANGE_VOLTAGE, 1.0));
    EXPECT_EQ((Messages{"OUT 1", "STS?"}), sent());
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOutputEnabled(vi, "1", 5));
    EXPECT_EQ(Messages{}, sent()) << "on already";
}

TEST_F(ConfigLive, ResetOutputProtectionSendsRstAndChecksStatus) {
    open();
    // an OVP trip: the output voltage above the OVP limit
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOVP(vi, "1", VI_TRUE, 5.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 10.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 6.0));
    ASSERT_TRUE(emu().state().tripped);
    // Brings the setpoint back under the 5 V limit before the reset. Left at 6 V, the cause of the
    // trip would still be there once the protection is cleared.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 4.0));
    sent();
    // The channel name is not a valid one, yet the call succeeds: unlike the setters above, this
    // function does not check it.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ResetOutputProtection(vi, "ignored"));
    EXPECT_EQ((Messages{"RST", "STS?"}), sent());
    EXPECT_FALSE(emu().state().tripped);
}

TEST_F(ConfigLive, TriggerSourceIsAWarningAndSendsNothing) {
    open();
    // Calls twice, taking the recorded error in between, to show that the warning is raised on
    // each call and not just on the first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(PELKOR_WARN_FUNCTION_NOT_SUPPORTED,
                  Pelkor_ConfigureTriggerSource(vi, "1", IVIDCPWR_VAL_SOFTWARE_TRIG));
        const ErrorInfo e = takeError(vi);
        EXPECT_EQ(PELKOR_WARN_FUNCTION_NOT_SUPPORTED, e.primary);
        EXPECT_EQ(0, e.secondary);
        EXPECT_EQ("The Pelkor_ConfigureTriggerSource function is not Supported.", e.elaboration);
    }
    EXPECT_EQ(Messages{}, sent());
}

// ---- output range, in simulation per model ---------------------------------------------------

struct RangeCase {
    const char *model;
    ViInt32 rangeType;
    ViReal64 range;
    bool fits;
};

// The bounds are inclusive: 12.0 V and 100.0 A fit the first model exactly, while 100.1 A does
// not. The same 0.3 A that the first model would accept is too much for the one rated at 0.25 A,
// and a negative voltage shows that there is a lower bound too.
TEST_F(SimulatedSession, OutputRangeIsCheckedAgainstTheModelsRatings) {
    const RangeCase cases[] = {
        {"ZMA12-100", IVIDCPWR_VAL_RANGE_VOLTAGE, 12.0, true},
        {"ZMA12-100", IVIDCPWR_VAL_RANGE_VOLTAGE, 13.0, false},
        {"ZMA12-100", IVIDCPWR_VAL_RANGE_CURRENT, 100.0, true},
        {"ZMA12-100", IVIDCPWR_VAL_RANGE_CURRENT, 100.1, false},
        {"ZMA60-20", IVIDCPWR_VAL_RANGE_VOLTAGE, 60.0, true},
        {"ZMA60-20", IVIDCPWR_VAL_RANGE_CURRENT, 21.0, false},
        {"ZK250-0.25", IVIDCPWR_VAL_RANGE_CURRENT, 0.25, true},
        {"ZK250-0.25", IVIDCPWR_VAL_RANGE_CURRENT, 0.3, false},
        {"ZK250-0.25", IVIDCPWR_VAL_RANGE_VOLTAGE, -1.0, false},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.rangeType) + " " + std::to_string(c.range));
        // The model is chosen through the option string when the session opens, so every row needs
        // a session of its own.
        open(std::string(kSimulatedOptions) + ",DriverSetup=Model:" + c.model);
        const ViStatus status = Pelkor_ConfigureOutputRange(vi, "1", c.rangeType, c.range);
        if (c.fits) {
            EXPECT_EQ(VI_SUCCESS, status);
        } else {
            EXPECT_LT(status, VI_SUCCESS);
            const ErrorInfo e = takeError(vi);
            EXPECT_EQ(VI_ERROR_PARAMETER4, e.secondary);
            EXPECT_EQ(c.rangeType == IVIDCPWR_VAL_RANGE_CURRENT
                          ? "Invalid Current value for 'Range' parameter in Pelkor_ConfigureOutputRange."
                          : "Invalid Voltage value for 'Range' parameter in Pelkor_ConfigureOutputRange.",
                      e.elaboration);
        }
        EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
        vi = VI_NULL;
    }
}

TEST_F(SimulatedSession, OutputRangeTypeIsCheckedOnlyWithRangeChecking) {
    open();
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, Pelkor_ConfigureOutputRange(vi, "1", 2, 5.0));
    const ErrorInfo e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER3, e.secondary);
    EXPECT_EQ("'Range Type' parameter is invalid for Pelkor_ConfigureOutputRange.", e.elaboration);
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));

    // without range checking any other type is a voltage
    open("Simulate=1,RangeCheck=0");
    // Type 2 is refused above but passes here as 5 V. The range is still compared with the model's
    // rating, so 13.0 fails on a 12 V model, and the error speaks of voltage although no voltage
    // type was given.
    EXPECT_EQ(VI_SUCCESS, Pelkor_ConfigureOutputRange(vi, "1", 2, 5.0));
    EXPECT_LT(Pelkor_ConfigureOutputRange(vi, "1", 2, 13.0), VI_SUCCESS);
    EXPECT_EQ("Invalid Voltage value for 'Range' parameter in Pelkor_ConfigureOutputRange.", takeError(vi).elaboration);
}

TEST_F(SimulatedSession, CheckedFunctionsWorkInSimulation) {
    open();
    EXPECT_EQ(VI_SUCCESS, Pelkor_ResetOutputProtection(vi, "1"));
    // Without a supply the driver must keep the side effects itself: a trip leaves a 3 s delay and
    // foldback on constant current to be read back, and regulating afterwards turns that foldback
    // off.
    EXPECT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_TRIP, 5.0));
    ViReal64 delay = 0;
    ViInt32 foldback = 0;
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_FAULT_DELAY, &delay));
    EXPECT_EQ(3.0, delay);
    EXPECT_EQ(VI_SUCCESS, Pelkor_QueryMode(vi, "1", PELKOR_ATTR_FOLDBACK_SETTING, &foldback));
    EXPECT_EQ(PELKOR_VAL_FOLDBACK_CC, foldback);
    EXPECT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 5.0));
    EXPECT_EQ(VI_SUCCESS, Pelkor_QueryMode(vi, "1", PELKOR_ATTR_FOLDBACK_SETTING, &foldback));
    EXPECT_EQ(PELKOR_VAL_FOLDBACK_OFF, foldback);
    EXPECT_EQ(PELKOR_WARN_FUNCTION_NOT_SUPPORTED, Pelkor_ConfigureTriggerSource(vi, "1", 0));
}

} // namespace

// ---- the serial path: the same messages, with the pause after each one ------------------------

class ConfigSerialLink : public ::testing::TestWithParam<Link> {};

TEST_P(ConfigSerialLink, TripSequenceKeepsThePauseBetweenMessages) {
    pelkor::emu::Emulator emu;
    WireTrace wire;
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSession(serve(emu, GetParam()), kLiveOptions, &vi));
    // Clears the messages and marks the trace together, so that both the list and the smallest gap
    // cover the current-limit call alone and nothing from opening the session.
    emu.clearTranscript();
    wire.mark();
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_TRIP, 5.0));
    EXPECT_EQ((Messages{"DLY 3.000000", "FOLD 2", "STS?", "ISET 5.000000", "STS?"}), messagesOf(emu));
    // 0.075 s after every command, also before an answer is read
    EXPECT_GE(wire.smallestWriteGap(), std::chrono::milliseconds(75));
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
}

// Runs the same test over both links and puts the link's name into the test's name, so a failure
// tells which one broke the pause.
INSTANTIATE_TEST_SUITE_P(Links, ConfigSerialLink, ::testing::Values(Link::Pty, Link::Tcp),
                         [](const auto &param) { return std::string(linkName(param.param)); });

// ---- asking the supply whether it took a setting -----------------------------------------------

namespace {

// The code starts at -1 because 0 is a real answer, meaning no error; an unwritten result can then
// not pass for one.
struct SupplyError {
    ViInt32 code = -1;
    std::string text;
};

// Reads the code the driver has kept, which is not the same as asking the supply. A failed call is
// reported with EXPECT because GoogleTest's ASSERT macros return without a value and cannot be
// used in a function that returns one.
SupplyError keptSupplyError(ViSession vi) {
    SupplyError e;
    ViChar text[256] = "";
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetSupplyError(vi, &e.code, text));
    e.text = text;
    return e;
}

// A session on an emulator of one model that the driver takes for another
// (no identification query), so the driver speaks the other family's words.
class Confirm : public SessionTest {
protected:
    void open(const std::string &options, const char *driverModel = nullptr) {
        std::string all = options;
        if (driverModel != nullptr) {
            all += std::string(",DriverSetup=Model:") + driverModel;
        }
        // The emulator belongs to the fixture and outlives each session, so its setpoints and
        // pending error carry over when a test opens again. Tests that loop must set the state
        // they depend on themselves.
        ASSERT_EQ(VI_SUCCESS, openSession(serve(emu, Link::Tcp), all, &vi, VI_FALSE));
        emu.clearTranscript();
    }
    Messages sent() { return takeMessages(emu); }
    pelkor::emu::Emulator emu; // a ZMA12-100 with 10 ohm of load
};

// Each refusal fails the confirmation with the supply's code kept and named,
// whether the session checks the status itself or not; an accepted setting
// confirms with one "STS?".
TEST_F(Confirm, RefusedSettingsFailWithTheSupplysCodeWhateverTheStatusQuerying) {
    struct Case {
        const char *what;
        ViStatus (*set)(ViSession); // after: 3 V, 5 A, output on (CV, 3 V out), VMAX 8 V
        Messages wire;
        ViInt32 code;
        const char *text;
    };
    // In a refused row "STS?" shows that something is wrong and "ERR?" fetches the code. 10 V
    // breaks the 8 V maximum and gives 6; an OVP of 2 V lies below the 3 V output and gives 9. 5 V
    // is under the maximum, so "ERR?" is not sent.
    const Case cases[] = {
        {"voltage above VMAX",
         [](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 10.0); },
         {"VSET 10.000000", "STS?", "ERR?"},
         6,
         "Attempt to exceed Soft Limits"},
        {"OVP below the output",
         [](ViSession v) { return Pelkor_ConfigureOVP(v, "1", VI_TRUE, 2.0); },
         {"OVSET 2.000000", "STS?", "ERR?"},
         9,
         "OVP Set Below Output"},
        {"accepted",
         [](ViSession v) { return Pelkor_ConfigureVoltageLevel(v, "1", 5.0); },
         {"VSET 5.000000", "STS?"},
         0,
         "No Errors"},
    };
    for (const char *querying : {"QueryInstrStatus=1", "QueryInstrStatus=0"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + querying);
            open(std::string("Simulate=0,RangeCheck=1,Cache=1,") + querying);
            ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 5.0));
            ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 3.0));
            ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOutputEnabled(vi, "1", VI_TRUE));
            ASSERT_EQ(VI_SUCCESS, Pelkor_MaxVoltage(vi, "1", 8.0));
            // Settles the setup first, so that the confirmation below judges the row's own setting
            // and nothing sent before it.
            ASSERT_EQ(VI_SUCCESS, Pelkor_ConfirmSettings(vi));
            sent();
            // Pelkor_ConfigureOVP runs a status check of its own, which finds
            // the refusal first when status querying is on
            ViStatus status = c.set(vi);
            // Confirms only if the setter has not failed already. With status querying on, the OVP
            // setter has by then sent "STS?" and "ERR?" itself, and a second confirmation would
            // add messages and replace the status under test. Either way the same traffic results,
            // which lets one expected list serve both modes.
            if (status >= VI_SUCCESS) {
                status = Pelkor_ConfirmSettings(vi);
            }
            EXPECT_EQ(c.wire, sent());
            const SupplyError kept = keptSupplyError(vi);
            EXPECT_EQ(c.code, kept.code);
            EXPECT_EQ(c.text, kept.text);
            if (c.code == 0) {
                EXPECT_EQ(VI_SUCCESS, status);
            } else {
                EXPECT_EQ(PELKOR_ERROR_INSTRUMENT_STATUS, status);
                const ErrorInfo e = takeError(vi);
                EXPECT_EQ(PELKOR_ERROR_INSTRUMENT_STATUS, e.primary);
                EXPECT_EQ("the supply refused it: error " + std::to_string(c.code) + ", " + c.text, e.elaboration);
                // the refused value is not taken for the supply's
                ViReal64 level = 0;
                ASSERT_EQ(VI_SUCCESS, Pelkor_QuerySetpoint(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &level));
                EXPECT_EQ(3.0, level);
                EXPECT_EQ(3.0, emu.state().vset);
            }
            Pelkor_close(vi);
            vi = VI_NULL;
        }
    }
}

// The other family's remote word is refused with error 4, which the status
// check lets pass: a confirmation still reports it, found by a check or by
// itself. An error left from before the session was opened is not blamed on
// a setting made in it.
TEST_F(Confirm, TheOtherFamilysWordIsARefusalAndAStaleErrorIsNot) {
    for (const char *querying : {"QueryInstrStatus=1", "QueryInstrStatus=0"}) {
        SCOPED_TRACE(querying);
        open(std::string("Simulate=0,RangeCheck=1,Cache=1,") + querying);
        // Writes the raw text past the driver's setters, with the carriage return that ends a
        // message, since no setter would produce this word for the model.
        ASSERT_EQ(VI_SUCCESS, Pelkor_WriteInstrData(vi, "LOC OFF\r")); // a ZK's word to a ZMA
        ViInt32 status = 0;
        EXPECT_EQ(VI_SUCCESS, Pelkor_QueryStatusRegister(vi, "1", &status)) << "the status check lets 4 pass";
        EXPECT_EQ(PELKOR_ERROR_INSTRUMENT_STATUS, Pelkor_ConfirmSettings(vi));
        const SupplyError kept = keptSupplyError(vi);
        EXPECT_EQ(4, kept.code);
        EXPECT_EQ("Unrecognized Character or String, or Syntax Error", kept.text);
        EXPECT_EQ(VI_SUCCESS, Pelkor_ConfirmSettings(vi)) << "reported once";
        Pelkor_close(vi);
        vi = VI_NULL;

        // Planted before the session opens, because that is what makes the error older than the
        // setting. Set after the open, it would look like a refusal of the voltage below.
        emu.setPendingError(4);
        open(std::string("Simulate=0,RangeCheck=1,Cache=1,") + querying);
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", 1.0));
        EXPECT_EQ(VI_SUCCESS, Pelkor_ConfirmSettings(vi));
        Pelkor_close(vi);
        vi = VI_NULL;
    }
}

// A status check that failed on the supply's error keeps its code after the
// supply forgot it, and says it in the error's description; the next good
// check clears it.
TEST_F(Confirm, TheCodeThatFailedACheckIsKeptAndDescribed) {
    open(kLiveOptions);
    ASSERT_EQ(VI_SUCCESS, Pelkor_MaxVoltage(vi, "1", 8.0));
    // The accessor checks the status itself, so the 10 V over the 8 V maximum fails right here and
    // no confirmation is needed to find code 6.
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 10.0));
    SupplyError kept = keptSupplyError(vi);
    EXPECT_EQ(6, kept.code);
    EXPECT_EQ("Attempt to exceed Soft Limits", kept.text);
    ViChar description[1024] = "";
    ViStatus code = VI_SUCCESS;
    ASSERT_EQ(VI_SUCCESS, Pelkor_GetError(vi, &code, sizeof description, description));
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, code);
    EXPECT_NE(std::string(description).find("the supply refused it: error 6, Attempt to exceed Soft Limits"),
              std::string::npos)
        << description;
    ViInt32 pending = -1;
    ViChar message[256] = "";
    ASSERT_EQ(VI_SUCCESS, Pelkor_error_query(vi, &pending, message));
    EXPECT_EQ(0, pending) << "the check took it from the supply";
    EXPECT_EQ(6, keptSupplyError(vi).code) << "asking the supply's error is no status check";

    ViReal64 volts = 0;
    // A successful measurement includes a status check, and that is what clears the kept code 6.
    // The plain error query above went to the supply and left it in place.
    ASSERT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &volts));
    kept = keptSupplyError(vi);
    EXPECT_EQ(0, kept.code);
    EXPECT_EQ("No Errors", kept.text);

    // a condition without a code fails the check and is named, with no code kept
    emu.forceStatusBits(PELKOR_VAL_STATUS_OT);
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &volts));
    EXPECT_EQ(0, keptSupplyError(vi).code);
    EXPECT_EQ("the supply flags OT", takeError(vi).elaboration);
    EXPECT_EQ(VI_SUCCESS, Pelkor_ConfirmSettings(vi)) << "over-temperature refuses no setting";
}

TEST(ConfirmArguments, NullPointersAreParameterErrorsAndASimulationSendsNothing) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSimulated(kSimulatedOptions, &vi));
    ViInt32 code = -1;
    ViChar text[256] = "";
    // The output pointers are arguments 2 and 3 after the session, and the secondary code tells
    // them apart. Each error is taken before the next call, so the second check cannot be met by
    // the first one's record.
    EXPECT_EQ(PELKOR_ERROR_INVALID_PARAMETER, Pelkor_GetSupplyError(vi, nullptr, text));
    EXPECT_EQ(VI_ERROR_PARAMETER2, takeError(vi).secondary);
    EXPECT_EQ(PELKOR_ERROR_INVALID_PARAMETER, Pelkor_GetSupplyError(vi, &code, nullptr));
    EXPECT_EQ(VI_ERROR_PARAMETER3, takeError(vi).secondary);
    EXPECT_EQ(VI_SUCCESS, Pelkor_ConfirmSettings(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetSupplyError(vi, &code, text));
    EXPECT_EQ(0, code);
    EXPECT_STREQ("No Errors", text);
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
    // The handle keeps its old value after the close, and the driver must refuse it with an error
    // instead of confirming anything.
    EXPECT_LT(Pelkor_ConfirmSettings(vi), VI_SUCCESS) << "a closed session";
}

} // namespace
