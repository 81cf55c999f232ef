// The setpoint map against the supply emulator: each setpoint's driver call,
// its confirmation and its read-back, as they reach the wire, and a refusal
// reported with the supply's own code.
#include "driver_fixture.h"
#include "setpoint.h"

#include <string>

namespace {

using driver_test::LiveSession;
using driver_test::Messages;

class SetpointMap : public LiveSession {};

struct WriteCase {
    PelkorSetpoint which;
    double value;
    Messages written; // by the write alone
    double readBack;  // what the supply then holds
};

TEST_F(SetpointMap, EachSetpointGoesOutWithItsDriverCallAndIsReadBackFromTheSupply) {
    const WriteCase cases[] = {
        {PELKOR_SETPOINT_VOLTAGE, 5.5, {"VSET 5.500000"}, 5.5},
        {PELKOR_SETPOINT_CURRENT, 2.25, {"FOLD?", "STS?", "ISET 2.250000", "STS?"}, 2.25},
        {PELKOR_SETPOINT_OVP, 11.0, {"OVSET 11.000000", "STS?"}, 11.0},
        {PELKOR_SETPOINT_OUTPUT, 1, {"OUT 1"}, 1},
        {PELKOR_SETPOINT_OUTPUT, 0, {"OUT 0"}, 0},
        {PELKOR_SETPOINT_REMOTE, 0, {"ID?", "REM OFF", "STS?"}, 0},
        {PELKOR_SETPOINT_REMOTE, 1, {"ID?", "REM ON", "STS?"}, 1},
    };
    open();
    for (const WriteCase &c : cases) {
        const std::string name = pelkorSetpointInfo(c.which)->name;
        EXPECT_EQ(VI_SUCCESS, pelkorSetpointWrite(vi, c.which, c.value)) << name;
        EXPECT_EQ(c.written, sent()) << name;
        double value = -1;
        EXPECT_EQ(VI_SUCCESS, pelkorSetpointReadBack(vi, c.which, &value)) << name;
        EXPECT_DOUBLE_EQ(c.readBack, value) << name;
        sent();
    }
}

TEST_F(SetpointMap, ApplyConfirmsWithTheSupplyAndReadAnswersFromTheSessionUntilReadBackAsks) {
    open();
    EXPECT_EQ(VI_SUCCESS, pelkorSetpointApply(vi, PELKOR_SETPOINT_VOLTAGE, 3.0));
    EXPECT_EQ((Messages{"VSET 3.000000", "STS?"}), sent());

    // someone else changes the supply: the session's value is stale until read back
    emu().exchange("VSET 4");
    sent();
    double value = -1;
    EXPECT_EQ(VI_SUCCESS, pelkorSetpointRead(vi, PELKOR_SETPOINT_VOLTAGE, &value));
    EXPECT_DOUBLE_EQ(3.0, value);
    EXPECT_EQ((Messages{"STS?"}), sent()); // the status check, no query
    EXPECT_EQ(VI_SUCCESS, pelkorSetpointReadBack(vi, PELKOR_SETPOINT_VOLTAGE, &value));
    EXPECT_DOUBLE_EQ(4.0, value);
    EXPECT_EQ((Messages{"VSET?", "STS?"}), sent());
}

TEST_F(SetpointMap, ARefusalFailsApplyWithTheSupplysCodeAndTheSupplyKeepsItsValue) {
    open();
    emu().exchange("VMAX 5"); // a soft limit set at the supply
    sent();
    EXPECT_EQ(PELKOR_ERROR_INSTRUMENT_STATUS, pelkorSetpointApply(vi, PELKOR_SETPOINT_VOLTAGE, 8.0));
    EXPECT_EQ((Messages{"VSET 8.000000", "STS?", "ERR?"}), sent());
    ViChar message[256] = "x";
    EXPECT_EQ(6, pelkorSupplyRefusal(vi, PELKOR_ERROR_INSTRUMENT_STATUS, message));
    EXPECT_STREQ("Attempt to exceed Soft Limits", message);
    double value = -1;
    EXPECT_EQ(VI_SUCCESS, pelkorSetpointRead(vi, PELKOR_SETPOINT_VOLTAGE, &value));
    EXPECT_DOUBLE_EQ(0.0, value);
    EXPECT_EQ((Messages{"VSET?", "STS?"}), sent()); // the refusal left nothing cached

    // a failure that is no refusal carries no code
    EXPECT_EQ(0, pelkorSupplyRefusal(vi, VI_ERROR_TMO, message));
    EXPECT_STREQ("", message);
}

TEST_F(SetpointMap, NamesAndUnknownSetpoints) {
    open();
    const struct {
        const char *word;
        int which;
    } names[] = {{"voltage", PELKOR_SETPOINT_VOLTAGE},
                 {"current", PELKOR_SETPOINT_CURRENT},
                 {"ovp", PELKOR_SETPOINT_OVP},
                 {"output", PELKOR_SETPOINT_OUTPUT},
                 {"remote", PELKOR_SETPOINT_REMOTE},
                 {"Voltage", -1},
                 {"", -1},
                 {nullptr, -1}};
    for (const auto &n : names) {
        EXPECT_EQ(n.which, pelkorSetpointNamed(n.word)) << (n.word ? n.word : "(null)");
    }
    EXPECT_EQ(nullptr, pelkorSetpointInfo(PELKOR_SETPOINT_COUNT));
    double value = 0;
    EXPECT_EQ(PELKOR_ERROR_INVALID_PARAMETER, pelkorSetpointWrite(vi, PELKOR_SETPOINT_COUNT, 1.0));
    EXPECT_EQ(PELKOR_ERROR_INVALID_PARAMETER, pelkorSetpointRead(vi, PELKOR_SETPOINT_COUNT, &value));
    EXPECT_EQ(PELKOR_ERROR_INVALID_PARAMETER, pelkorSetpointRead(vi, PELKOR_SETPOINT_VOLTAGE, nullptr));
    EXPECT_EQ(Messages{}, sent());
}

} // namespace
