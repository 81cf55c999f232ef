// The supply as the protocol shows it: ratings, answer forms, physics, errors, registers.
#include "emulator.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace pelkor::emu;

namespace {

// Defaults to the 12 V, 100 A model into a 10 ohm resistive load, so most expected currents below
// are the voltage divided by ten. An unknown model name makes the Emulator constructor throw.
Emulator make(const std::string &model = "ZMA12-100", double load = 10.0) {
    Options o;
    o.model = model;
    o.loadOhms = load;
    return Emulator(o);
}

std::string ask(Emulator &e, std::string_view message) {
    return e.exchange(message).value_or("<none>");
}

// Checks only that no command is answered. A refused command is silent too, so a typo in a setup
// list passes here; tests that care ask ERR? afterwards. The ASSERT leaves this helper, not the
// calling test.
void send(Emulator &e, std::initializer_list<std::string_view> commands) {
    for (auto c : commands)
        ASSERT_FALSE(e.exchange(c).has_value()) << c;
}

double number(const std::string &reply) {
    return std::stod(reply.substr(reply.find(' ') + 1));
}

} // namespace

TEST(ModelTable, HoldsTheFiftyNineModelsWithTheirRatings) {
    const auto &table = modelTable();
    // ASSERT, because the fixed indexes up to 58 below would read past the end of a shorter table.
    ASSERT_EQ(table.size(), 59u);
    EXPECT_EQ(table[0].name, "ZMA7.5-300");
    EXPECT_EQ(table[15].name, "ZMA12-100");
    EXPECT_EQ(table[58].name, "ZK250-0.25");
    // Duplicates collapse in the set, so its size equals the table's only if each name occurs
    // once.
    std::set<std::string> names;
    for (const auto &m : table)
        names.insert(m.name);
    EXPECT_EQ(names.size(), 59u);

    struct Case {
        const char *name;
        Family family;
        double volts, amps, ovp;
    };
    for (const Case &c : std::vector<Case>{{"ZMA7.5-300", Family::ZMA, 7.5, 300, 8.25},
                                           {"ZMA12-100", Family::ZMA, 12, 100, 13.2},
                                           {"ZMA420-7", Family::ZMA, 420, 7, 462},
                                           {"ZMA160-7.5", Family::ZMA, 160, 7.5, 176},
                                           {"ZMB33-33", Family::ZMB, 33, 33, 36.3},
                                           {"ZMB600-1.7", Family::ZMB, 600, 1.7, 660},
                                           {"ZMC120-4.5", Family::ZMC, 120, 4.5, 132},
                                           {"ZME15-20", Family::ZME, 15, 20, 16.5},
                                           {"ZK7-6", Family::ZK, 7, 6, 7.7},
                                           {"ZK250-0.25", Family::ZK, 250, 0.25, 275}}) {
        // An unknown name yields a null pointer, hence the ASSERT before the fields are read.
        const ModelInfo *m = findModel(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->family, c.family) << c.name;
        EXPECT_DOUBLE_EQ(m->volts, c.volts) << c.name;
        EXPECT_DOUBLE_EQ(m->amps, c.amps) << c.name;
        EXPECT_DOUBLE_EQ(m->ovpMax, c.ovp) << c.name; // the decimal, not 1.1 * V in binary
    }
    // Every OVP maximum is the decimal 1.1 x V: V in tenths times 11 gives hundredths.
    for (const auto &m : table) {
        // lround absorbs the binary error of volts * 10, so the rest is integer arithmetic: 7.5 V
        // gives 75 * 11 = 825 hundredths.
        long hundredths = std::lround(m.volts * 10) * 11;
        // Splits the hundredths into digits: 825 becomes "8" + "." + "2" + "5", and 1320 becomes
        // "13.20".
        std::string decimal = std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                              std::to_string(hundredths % 10);
        // Compared exactly, without the few units of rounding that EXPECT_DOUBLE_EQ allows: the
        // table must hold the double nearest to the decimal, so that a set value equal to the
        // maximum is not refused.
        EXPECT_EQ(m.ovpMax, std::stod(decimal)) << m.name;
        // Holds only if the name starts with its family's name: the right side puts the family
        // name in front of whatever follows that many characters.
        EXPECT_EQ(m.name, std::string(familyName(m.family)) + m.name.substr(std::string(familyName(m.family)).size()));
    }
    EXPECT_EQ(findModel("ZMA12-101"), nullptr);
    EXPECT_THROW(make("ZX1-1"), std::invalid_argument);
}

TEST(Protocol, AnswersInTheDocumentedForms) {
    auto e = make("ZMA20-60");
    // Six decimals are accepted on input, while replies carry three. Going into hold and out again
    // must leave the setpoints made before it alone.
    send(e, {"VSET 12.500000", "ISET 2.5", "AUXA 1", "FOLD 2", "DLY 3.000000", "HOLD 1", "HOLD 0"});
    struct Case {
        const char *query;
        const char *reply;
    };
    // Values not sent above are the power-up ones: OVSET is the model's maximum, 1.1 * 20 = 22 V,
    // and the soft limits VMAX and IMAX equal the ratings. ERR 0 also proves that none of the
    // setup commands was refused. FOLD 2 does not act, because the output is in constant voltage.
    for (const Case &c : std::vector<Case>{{"OUT?", "OUT 1"},
                                           {"VSET?", "VSET 12.500"},
                                           {"ISET?", "ISET 2.500"},
                                           {"OVSET?", "OVSET 22.000"},
                                           {"VMAX?", "VMAX 20.000"},
                                           {"IMAX?", "IMAX 60.000"},
                                           {"DLY?", "DLY 3.000"},
                                           {"FOLD?", "FOLD 2"},
                                           {"AUXA?", "AUXA 1"},
                                           {"AUXB?", "AUXB 0"},
                                           {"CMODE?", "CMODE 0"},
                                           {"SRQ?", "SRQ 0"},
                                           {"HOLD?", "HOLD 0"},
                                           {"UNMASK?", "UNMASK 0"},
                                           {"ERR?", "ERR 0"},
                                           {"FAULT?", "FAULT 0"},
                                           {"ID?", "ID ZMA20-60 Version 1.14TR"},
                                           {"ROM?", "ROM 1.14TR"},
                                           {"VOUT?", "VOUT 12.500"}, // 10 ohm draws 1.25 A < 2.5 A: CV
                                           {"IOUT?", "IOUT 1.250"}})
        EXPECT_EQ(ask(e, c.query), c.reply) << c.query;
    // STS? and ASTS? answer a number; lower case is accepted
    EXPECT_EQ(ask(e, "STS?"), "STS 1");
    EXPECT_EQ(ask(e, "vset?"), "VSET 12.500");

    // The version option replaces the default 1.14TR in the identification, and the model part
    // follows the chosen model.
    Options o;
    o.model = "ZMC60-9";
    o.version = "2.0";
    Emulator other(o);
    EXPECT_EQ(ask(other, "ID?"), "ID ZMC60-9 Version 2.0");
}

TEST(Physics, CrossesOverFromConstantVoltageToConstantCurrent) {
    // 10 ohm load, 1 A limit: crossover at 10 V.
    struct Case {
        // Expected output: the smaller of vset and 1 A * load. With 4 ohm the current limit allows
        // 4 V, so 3 V is reached in CV, while 6 V ends at 4 V in CC. Equality counts as CV.
        double load, vset;
        double vout, iout;
        std::uint16_t mode;
    };
    // An infinite resistance stands for an open output: no finite current limit is ever reached
    // and the current is zero.
    const double open = std::numeric_limits<double>::infinity();
    for (const Case &c : std::vector<Case>{{10, 5, 5, 0.5, status::CV},
                                           {10, 10, 10, 1, status::CV}, // exactly at the crossover point
                                           {10, 10.5, 10, 1, status::CC},
                                           {10, 12, 10, 1, status::CC},
                                           {4, 3, 3, 0.75, status::CV},
                                           {4, 6, 4, 1, status::CC},
                                           {0, 5, 0, 1, status::CC},       // short circuit
                                           {open, 5, 5, 0, status::CV}}) { // no load
        auto e = make("ZMA12-100", c.load);
        send(e, {"ISET 1"});
        ASSERT_FALSE(e.exchange("VSET " + std::to_string(c.vset)).has_value());
        // Replies are rounded to three decimals, so the comparison allows one unit of the last
        // digit.
        EXPECT_NEAR(number(ask(e, "VOUT?")), c.vout, 1e-3) << c.load << " " << c.vset;
        EXPECT_NEAR(number(ask(e, "IOUT?")), c.iout, 1e-3) << c.load << " " << c.vset;
        auto sts = static_cast<std::uint16_t>(number(ask(e, "STS?")));
        // Both mode bits are kept by the mask, so a status with CV and CC set together fails as
        // well.
        EXPECT_EQ(sts & (status::CV | status::CC), c.mode) << c.load << " " << c.vset;
    }
    // The load can change under a running output.
    auto e = make();
    // At 10 ohm the 1 A limit allows 10 V, so 8 V is held in CV. At 2 ohm it allows only 2 V, and
    // the mode must change without any new command.
    send(e, {"ISET 1", "VSET 8"});
    EXPECT_EQ(ask(e, "STS?"), "STS 1");
    e.setLoad(2);
    EXPECT_EQ(ask(e, "STS?"), "STS 2");
    EXPECT_EQ(ask(e, "VOUT?"), "VOUT 2.000");
    send(e, {"OUT 0"});
    EXPECT_EQ(ask(e, "STS?"), "STS 0"); // output off: neither CV nor CC
    EXPECT_EQ(ask(e, "IOUT?"), "IOUT 0.000");
}

TEST(Physics, OvpTripsWhenTheOutputWouldExceedTheLimitAndRstClearsIt) {
    auto e = make();
    // 10 A into 10 ohm would allow 100 V, so the current limit never interferes and the output
    // follows VSET.
    send(e, {"OVSET 6", "ISET 10", "VSET 5"});
    EXPECT_EQ(ask(e, "STS?"), "STS 1");

    send(e, {"VSET 7"}); // 7 V > 6 V: trip
    // Only OV (8) is set: a tripped output is off and so shows neither CV nor CC.
    EXPECT_EQ(ask(e, "STS?"), "STS 8");
    EXPECT_EQ(ask(e, "OUT?"), "OUT 0");
    EXPECT_EQ(ask(e, "VOUT?"), "VOUT 0.000");
    EXPECT_TRUE(e.state().tripped);

    // CLR puts the setpoints back to their defaults, so the list builds the overvoltage condition
    // again for the RST below. OVSET 6 under VSET 7 is accepted here because the tripped output
    // carries no voltage.
    send(e, {"OUT 1", "CLR", "ISET 10", "VSET 7", "OVSET 6"}); // neither OUT nor CLR clears the trip
    EXPECT_EQ(ask(e, "STS?"), "STS 8");

    send(e, {"RST"}); // the cause is still there: trips again at once
    EXPECT_EQ(ask(e, "STS?"), "STS 8");

    // The cause has to go before RST. RST then also switches the output on again, without an OUT
    // 1.
    send(e, {"VSET 5", "RST"});
    EXPECT_EQ(ask(e, "STS?"), "STS 1");
    EXPECT_EQ(ask(e, "OUT?"), "OUT 1");
    EXPECT_EQ(ask(e, "VOUT?"), "VOUT 5.000");
    // 256 + 8 + 1. The many STS? queries above have not cleared the accumulated register; only
    // ASTS? does.
    EXPECT_EQ(ask(e, "ASTS?"), "ASTS 265"); // PON | OV | CV since power-on

    // In constant current the output stays under the limit even with VSET above it.
    send(e, {"ISET 0.5", "VSET 7"}); // 0.5 A * 10 ohm = 5 V
    // The trip compares the real output, 5 V, with the 6 V limit, not the setpoint. ISET must come
    // first: with 10 A still allowed, VSET 7 would put 7 V on the output and trip.
    EXPECT_EQ(ask(e, "STS?"), "STS 2");
    EXPECT_FALSE(e.state().tripped);
}

TEST(Protocol, RefusedCommandsLeaveTheirErrorCode) {
    // The setup commands must be accepted; the command under test then leaves the given code, or
    // error::None if it is accepted too.
    struct Case {
        const char *model;
        std::vector<std::string_view> setup;
        const char *command;
        int error;
    };
    // The rating is checked apart from the soft limit: with VMAX 10 on a 12 V model, VSET 10.5 is
    // a SoftLimit error, but VSET 12.01 is OutOfRange. A number too large for a double, 1e400,
    // still counts as a number out of range, while nan is no number at all. In mask lists empty
    // items are skipped, but a space after the comma is refused.
    const std::vector<Case> cases{
        {"ZMA12-100", {}, "FOO 1", error::Syntax},
        {"ZMA12-100", {}, "VSET", error::Syntax},
        {"ZMA12-100", {}, "VSET abc", error::Syntax},
        {"ZMA12-100", {}, "VSET 1.5V", error::Syntax},
        {"ZMA12-100", {}, "STS 1", error::Syntax},
        {"ZMA12-100", {}, "TRG 1", error::Syntax},
        {"ZMA12-100", {}, "MASK?", error::Syntax},
        {"ZMA12-100", {}, "VSET?1", error::Syntax},
        {"ZMA12-100", {}, "MASK CV,XX", error::Syntax},
        {"ZMA12-100", {}, "UNMASK CV, OV", error::Syntax},
        {"ZMA12-100", {}, "LOC OFF", error::Syntax}, // the other family's words
        {"ZK60-1", {}, "REM ON", error::Syntax},
        {"ZME15-20", {}, "REM OFF", error::Syntax},
        {"ZMA12-100", {}, "REM MAYBE", error::Syntax},
        {"ZMA12-100", {}, "VSET 12.01", error::OutOfRange},
        {"ZMA12-100", {}, "VSET -1", error::OutOfRange},
        {"ZMA12-100", {}, "VSET 1e400", error::OutOfRange},
        {"ZMA12-100", {}, "VSET nan", error::Syntax},
        {"ZMA12-100", {}, "ISET 100.5", error::OutOfRange},
        {"ZMA12-100", {}, "OVSET 13.21", error::OutOfRange},
        {"ZK250-0.25", {}, "ISET 0.26", error::OutOfRange},
        {"ZMA12-100", {}, "OUT 2", error::OutOfRange},
        {"ZMA12-100", {}, "FOLD 3", error::OutOfRange},
        {"ZMA12-100", {}, "DLY 32.5", error::OutOfRange},
        {"ZMA12-100", {}, "VMAX 13", error::OutOfRange},
        {"ZMA12-100", {"VMAX 10"}, "VSET 10.5", error::SoftLimit},
        {"ZMA12-100", {"IMAX 5"}, "ISET 6", error::SoftLimit},
        {"ZMA12-100", {"VSET 8"}, "VMAX 7", error::BadSoftLimit},
        {"ZMA12-100", {"ISET 8"}, "IMAX 7", error::BadSoftLimit},
        {"ZMA12-100", {"ISET 10", "VSET 8"}, "OVSET 7", error::OvpBelowOut},
        // accepted at the edges
        {"ZMA12-100", {}, "OVSET 13.2", error::None},
        {"ZMA12-100", {}, "VSET 12.000000", error::None},
        {"ZK250-0.25", {}, "OVSET 275", error::None},
        {"ZMA12-100", {}, "DLY 32", error::None},
        {"ZMA12-100", {"VMAX 10"}, "VSET 10", error::None},
        {"ZMA12-100", {"ISET 10", "VSET 8", "OUT 0"}, "OVSET 7", error::None}, // nothing at the output
        {"ZMA12-100", {}, "MASK ,,CV,,", error::None},
    };
    for (const Case &c : cases) {
        // A new emulator for each case, so no setpoint, limit or pending error carries over.
        auto e = make(c.model);
        for (auto s : c.setup)
            ASSERT_FALSE(e.exchange(s).has_value());
        // Shows that the setup itself raised no error; otherwise its code could be taken for that
        // of the command under test.
        ASSERT_EQ(ask(e, "ERR?"), "ERR 0") << c.command;
        auto before = e.state();
        // A refusal is silent on the wire. The caller learns of it only through the ERR status bit
        // or by asking ERR?.
        EXPECT_FALSE(e.exchange(c.command).has_value()) << c.command;
        auto after = e.state();
        EXPECT_EQ(after.pendingError, c.error) << c.command;
        EXPECT_EQ((after.statusRegister & status::ERR) != 0, c.error != 0) << c.command;
        if (c.error != 0) { // a refused value changes nothing
            EXPECT_EQ(after.vset, before.vset) << c.command;
            EXPECT_EQ(after.iset, before.iset) << c.command;
            EXPECT_EQ(after.ovset, before.ovset) << c.command;
            EXPECT_EQ(after.vmax, before.vmax) << c.command;
            EXPECT_EQ(after.unmask, before.unmask) << c.command;
        }
        // Reading the error clears it and the ERR bit.
        EXPECT_EQ(ask(e, "ERR?"), "ERR " + std::to_string(c.error)) << c.command;
        EXPECT_EQ(ask(e, "ERR?"), "ERR 0") << c.command;
        EXPECT_EQ(e.state().statusRegister & status::ERR, 0) << c.command;
    }
}

TEST(Protocol, RemoteAndLocalFollowTheFamily) {
    struct Case {
        const char *model;
        const char *toRemote;
        const char *toLocal;
    };
    // The two keywords run in opposite senses: REM ON and LOC OFF both lead to remote. ZMA, ZMB
    // and ZMC know REM, ZME and ZK know LOC.
    for (const Case &c : std::vector<Case>{{"ZMA12-100", "REM ON", "REM OFF"},
                                           {"ZMB20-50", "REM ON", "REM OFF"},
                                           {"ZMC18-30", "REM ON", "REM OFF"},
                                           {"ZME15-20", "LOC OFF", "LOC ON"},
                                           {"ZK60-1", "LOC OFF", "LOC ON"}}) {
        auto e = make(c.model);
        EXPECT_FALSE(e.state().remote) << c.model; // powers up in local
        send(e, {c.toRemote});
        // Compares the whole register, so a keyword the family refuses would also show here
        // through the ERR bit. CV is set because the supply powers up with its output on at 0 V.
        EXPECT_EQ(number(ask(e, "STS?")), status::REM | status::CV) << c.model;
        EXPECT_TRUE(e.state().remote);
        send(e, {c.toLocal});
        EXPECT_EQ(number(ask(e, "STS?")), status::CV) << c.model;
        EXPECT_EQ(ask(e, "ERR?"), "ERR 0") << c.model;
    }
}

TEST(Registers, AccumulatedStatusAndFaultRegisterClearOnReading) {
    auto e = make();
    EXPECT_EQ(ask(e, "ASTS?"), "ASTS 257"); // PON | CV
    // Reading restarts the accumulation from the present status, not from zero: PON is gone, but
    // CV still holds and is reported again.
    EXPECT_EQ(ask(e, "ASTS?"), "ASTS 1");   // only what holds now
    send(e, {"UNMASK OV,OT"});
    // OV is 8 and OT is 16, together 24; the reply gives the register in decimal.
    EXPECT_EQ(ask(e, "UNMASK?"), "UNMASK 24");
    // VSET 6 exceeds the 5 V limit and trips, VSET 4 removes the cause and RST restores the
    // output. The present status no longer shows the trip; ASTS? and FAULT? must.
    send(e, {"OVSET 5", "ISET 10", "VSET 6", "VSET 4", "RST"}); // a trip that is over again
    EXPECT_EQ(ask(e, "STS?"), "STS 1");
    EXPECT_EQ(ask(e, "ASTS?"), "ASTS 9"); // the OV is remembered once
    EXPECT_EQ(ask(e, "ASTS?"), "ASTS 1");
    EXPECT_EQ(ask(e, "FAULT?"), "FAULT 8"); // OV is unmasked, CV is not
    EXPECT_EQ(ask(e, "FAULT?"), "FAULT 0");

    e.forceStatusBits(status::OT);
    // 16 + 1: a forced bit is added to the computed status and, being unmasked, reaches the fault
    // register as well.
    EXPECT_EQ(ask(e, "STS?"), "STS 17");
    EXPECT_EQ(ask(e, "FAULT?"), "FAULT 16");
    e.clearForcedStatusBits();
    EXPECT_EQ(ask(e, "STS?"), "STS 1");
    // Any pending error sets the ERR bit, so STS? gives 128 + 1, and ERR? returns the code just as
    // it was set.
    e.setPendingError(9);
    EXPECT_EQ(ask(e, "STS?"), "STS 129");
    EXPECT_EQ(ask(e, "ERR?"), "ERR 9");

    struct Case {
        const char *command;
        int unmask;
    };
    // The cases run in order on one emulator, each starting from the mask the last one left. ALL
    // is 0x1FFB, thirteen bits without bit 2 (value 4). MASK CV,CC takes 3 away and leaves 0x1FF8.
    // MASK NONE enables everything again, and UNMASK NONE disables everything.
    for (const Case &c : std::vector<Case>{{"UNMASK ALL", 0x1FFB},
                                           {"MASK CV,CC", 0x1FF8},
                                           {"MASK NONE", 0x1FFB},
                                           {"MASK ALL", 0},
                                           {"UNMASK REM,SNSP", 0x1200},
                                           {"UNMASK NONE", 0}}) {
        send(e, {c.command});
        EXPECT_EQ(ask(e, "UNMASK?"), "UNMASK " + std::to_string(c.unmask)) << c.command;
    }
}

TEST(Protocol, HoldKeepsSetpointsUntilTrigger) {
    auto e = make();
    // The first two setpoints act at once; those after HOLD 1 wait for a trigger.
    send(e, {"ISET 10", "VSET 2", "HOLD 1", "VSET 5", "ISET 0.3"});
    EXPECT_EQ(ask(e, "VSET?"), "VSET 5.000"); // the programmed value
    EXPECT_EQ(ask(e, "VOUT?"), "VOUT 2.000"); // the output has not moved
    send(e, {"TRG"});
    // TRG applies both waiting setpoints together: 0.3 A * 10 ohm = 3 V is below the 5 V setpoint,
    // so the current limit decides.
    EXPECT_EQ(ask(e, "VOUT?"), "VOUT 3.000"); // 0.3 A into 10 ohm: CC
    EXPECT_EQ(ask(e, "STS?"), "STS 2");

    // The trigger did not end hold, so VSET 1 waits again until HOLD 0 discards it; VSET? then
    // falls back to the last applied value.
    send(e, {"VSET 1", "HOLD 0"}); // leaving hold drops what waited for a trigger
    EXPECT_EQ(ask(e, "VSET?"), "VSET 5.000");
    send(e, {"TRG"});
    EXPECT_EQ(ask(e, "VOUT?"), "VOUT 3.000");
    send(e, {"VSET 1"}); // without hold a setpoint acts at once
    EXPECT_EQ(ask(e, "VOUT?"), "VOUT 1.000");
}

TEST(Protocol, ClearReturnsToTheSafeDefaults) {
    auto e = make();
    // Each setting moves off its default, in an order that passes the limit checks: VSET 9 fits
    // under VMAX 10, and OVSET 11 lies above the 9 V output. DLY 2 must precede FOLD 1, because
    // the output is in CV and foldback without a delay would shut it down at once.
    send(e, {"VMAX 10", "IMAX 5", "ISET 4", "VSET 9", "OVSET 11", "DLY 2", "FOLD 1", "AUXA 1", "HOLD 1", "OUT 0",
             "REM ON", "CLR"});
    // CLR turns the output back on, but at 0 V and 0 A, and lifts the soft limits and OVSET to the
    // model's maxima.
    for (auto [q, r] : std::vector<std::pair<const char *, const char *>>{{"OUT?", "OUT 1"},
                                                                          {"VSET?", "VSET 0.000"},
                                                                          {"ISET?", "ISET 0.000"},
                                                                          {"OVSET?", "OVSET 13.200"},
                                                                          {"VMAX?", "VMAX 12.000"},
                                                                          {"IMAX?", "IMAX 100.000"},
                                                                          {"DLY?", "DLY 0.000"},
                                                                          {"FOLD?", "FOLD 0"},
                                                                          {"AUXA?", "AUXA 0"},
                                                                          {"HOLD?", "HOLD 0"},
                                                                          {"VOUT?", "VOUT 0.000"}})
        EXPECT_EQ(ask(e, q), r) << q;
    EXPECT_TRUE(e.state().remote); // the remote state is not a setting
}

TEST(Physics, FoldbackShutsTheOutputDownInItsModeUntilRst) {
    auto e = make();
    // 0.5 A * 10 ohm = 5 V is below 8 V, so the output is in CC, the mode FOLD 2 watches. The
    // longest delay, 32 s, is set before foldback is enabled so that it cannot act during the
    // test.
    send(e, {"ISET 0.5", "VSET 8", "DLY 32", "FOLD 2"}); // CC, but the delay has not run out
    EXPECT_EQ(ask(e, "STS?"), "STS 2");
    send(e, {"DLY 0", "FOLD 2"});
    // With no delay the shutdown comes at once. Only the foldback bit, 64, remains, since the
    // output is off.
    EXPECT_EQ(ask(e, "STS?"), "STS 64");
    EXPECT_EQ(ask(e, "OUT?"), "OUT 0");
    // FOLD 0 goes first: the load still holds the supply in CC, the condition that caused the
    // shutdown.
    send(e, {"FOLD 0", "RST"});
    EXPECT_EQ(ask(e, "STS?"), "STS 2");
    send(e, {"FOLD 1"}); // in CC, foldback on CV does not act
    EXPECT_EQ(ask(e, "STS?"), "STS 2");
}

TEST(Protocol, NumbersIgnoreTheProcessLocale) {
    // A desktop locale with a decimal comma, as a Qt program adopts it, must not reach the wire.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    auto e = make("ZMA20-60");
    send(e, {"VSET 12.5", "ISET 2.25"});
    // Compared as text, not through number(), whose stod follows the process locale and would stop
    // at the point.
    EXPECT_EQ(ask(e, "VSET?"), "VSET 12.500");
    EXPECT_EQ(ask(e, "ISET?"), "ISET 2.250");
    EXPECT_EQ(ask(e, "ERR?"), "ERR 0");
    send(e, {"VSET 1,5"});
    // The comma is refused even where the locale uses it as the decimal sign.
    EXPECT_EQ(ask(e, "ERR?"), "ERR 4");
    // The locale belongs to the whole process, so it goes back to "C", the one a program starts
    // with, before other tests run.
    std::setlocale(LC_ALL, "C");
}

TEST(Transcript, KeepsTheNewestEntriesInArrivalOrder) {
    Options o;
    o.transcriptLimit = 3;
    Emulator e(o);
    // Five exchanges with room for three: the two oldest, VSET 1 and VSET 2, must drop out.
    // Commands without a reply are recorded like queries.
    for (const auto *m : {"VSET 1", "VSET 2", "VSET?", "ISET 3", "OUT?"})
        e.exchange(m);
    auto t = e.transcript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].message, "VSET?");
    EXPECT_EQ(t[1].message, "ISET 3");
    EXPECT_EQ(t[2].message, "OUT?");
    // Not strictly less: two exchanges may fall within one clock tick.
    EXPECT_LE(t[0].time, t[1].time);
    EXPECT_LE(t[1].time, t[2].time);
}
