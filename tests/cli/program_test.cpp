// The pelkor program as a user runs it: a separate process against the supply
// emulator over a real pseudo-terminal and a real TCP socket. The tests check
// what it prints, its exit status and what reached the wire.
#include "cli_process.h"
#include "emulator.h"
#include "loopback_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelkor::test;
using Messages = std::vector<std::string>;

// Waits (without a time limit of its own: ctest's time-out is the limit)
// until the file holds a line that contains text.
void waitForLine(const fs::path &file, const std::string &text) {
    for (;;) {
        for (const auto &line : lines(readFile(file))) {
            if (line.find(text) != std::string::npos) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

enum class Link { Pty, Tcp };

std::string serve(pelkor::emu::Emulator &emu, Link link) {
    return link == Link::Pty ? "ASRL" + emu.servePty() + "::INSTR"
                             : "TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET";
}

Messages sent(pelkor::emu::Emulator &emu) {
    Messages out;
    for (const auto &entry : emu.transcript()) {
        out.push_back(entry.message);
    }
    emu.clearTranscript();
    return out;
}

bool contains(const Messages &messages, const std::string &m) {
    return std::find(messages.begin(), messages.end(), m) != messages.end();
}

pelkor::emu::Options model(const char *name, double load = 10.0) {
    pelkor::emu::Options o;
    o.model = name;
    o.loadOhms = load;
    return o;
}

class Commands : public ::testing::TestWithParam<Link> {};

TEST_P(Commands, DriveTheSupplyAndPrintWhatTheySawInTextAndJson) {
    pelkor::emu::Emulator emu(model("ZMA60-20", 10.0));
    const std::string resource = serve(emu, GetParam());

    Result r = run({"-r", resource, "identify"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("model:         ZMA60-20\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("rated voltage: 60 V\nrated current: 20 A\nOVP maximum:   66 V\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("1.14TR")) << r.out;

    struct Step {
        std::vector<std::string> args;
        const char *printed;
        const char *onWire; // nullptr: no command of its own
    } const steps[] = {
        {{"set", "current", "1"}, "current limit: 1 A\n", "ISET 1.000000"},
        {{"set", "voltage", "5"}, "voltage: 5 V\n", "VSET 5.000000"},
        {{"set", "ovp", "30.5"}, "OVP limit: 30.5 V\n", "OVSET 30.500000"},
        {{"remote", "on"}, "remote: on\n", "REM ON"},
        {{"output", "off"}, "output: off\n", "OUT 0"},
        {{"output", "on"}, "output: on\n", "OUT 1"},
        // 5 V on 10 ohm is 0.5 A, inside the 1 A limit
        {{"measure"}, "voltage: 5.000 V\ncurrent: 0.500 A\n", "VOUT?"},
        {{"measure", "current", "--json"}, "{\"current\":0.500}\n", "IOUT?"},
    };
    for (const auto &s : steps) {
        std::vector<std::string> args{"-r", resource};
        args.insert(args.end(), s.args.begin(), s.args.end());
        r = run(args);
        EXPECT_EQ(0, r.exitCode) << s.args[0] << ": " << r.err;
        EXPECT_EQ(s.printed, r.out) << s.args[0];
        EXPECT_TRUE(contains(sent(emu), s.onWire)) << s.args[0] << " did not send " << s.onWire;
    }
    const auto state = emu.state();
    EXPECT_TRUE(state.output && state.remote);
    EXPECT_DOUBLE_EQ(30.5, state.ovset);

    // 5 V on 2 ohm would be 2.5 A: held at 1 A, constant current, 2 V
    emu.setLoad(2.0);
    r = run({"-r", resource, "status", "--json"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(0u, r.out.find("{\"mode\":\"CC\",\"status\":[\"CC\",\"REM\"],\"accumulated\":[")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\"fault\":[],\"error_code\":0,\"error\":\"No Errors\"}\n")) << r.out;

    // an output above the OVP limit trips it; clear-ovp brings it back
    emu.setLoad(10.0);
    emu.exchange("OVSET 6");
    emu.exchange("VSET 7");
    r = run({"-r", resource, "status"});
    EXPECT_NE(std::string::npos, r.out.find("mode:        OVP\nstatus:      OV REM\n")) << r.out;
    EXPECT_EQ(0, run({"-r", resource, "set", "ovp", "30"}).exitCode);
    r = run({"-r", resource, "clear-ovp"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(contains(sent(emu), "RST"));
    EXPECT_FALSE(emu.state().tripped);

    r = run({"-r", resource, "reset", "--json"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("{\"reset\":\"done\"}\n", r.out);
    EXPECT_TRUE(contains(sent(emu), "CLR"));
}

// Many commands on one open: one identification on the wire for them all,
// every line checked before anything is sent, the first failure stops the rest.
TEST_P(Commands, ScriptsRunManyCommandsOnOneOpenAndStopAtTheFirstFailure) {
    pelkor::emu::Emulator emu(model("ZMA60-20", 10.0));
    const std::string resource = serve(emu, GetParam());
    auto count = [](const Messages &m, const std::string &what) { return std::count(m.begin(), m.end(), what); };

    Result r = run({"-r", resource, "--json", "do", "set current 1", "set voltage 5", "output on", "measure"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("{\"current_limit\":1}\n{\"voltage\":5}\n{\"output\":\"on\"}\n{\"voltage\":5.000,\"current\":0.500}\n",
              r.out);
    Messages wire = sent(emu);
    EXPECT_EQ(1, count(wire, "ID?"));
    EXPECT_TRUE(contains(wire, "VSET 5.000000"));

    const fs::path dir = scratch::testFolder("pelkor-script");
    struct Case {
        const char *script;
        int exitCode;
        const char *message;   // in stderr
        const char *neverSent; // a message that must not reach the supply
    };
    const Case cases[] = {
        // a bad line anywhere: nothing is sent at all
        {"set voltage 2\noutput on\nset voltage twelve\n", 2, "line 3 (set voltage twelve): voltage: 'twelve'",
         "VSET 2.000000"},
        {"set voltage 2\nlog --step 1\n", 2, "line 2 (log --step 1): options go on", "VSET 2.000000"},
        {"measure\nsequence run x.dat\n", 2, "line 2 (sequence run x.dat): 'sequence' cannot run here", "VOUT?"},
        {"", 2, "no commands to run", "ID?"},
        // the supply refuses line 3: line 4 never goes out
        {"set voltage 1\n\nset ovp 0.5   # below the output\noutput on\n", 1,
         "line 3 (set ovp 0.5): setting the OVP limit: the supply refused it: error 9", "OUT 1"},
    };
    for (const auto &c : cases) {
        scratch::writeFile(dir / "script", c.script);
        Result s = run({"-r", resource, "run", (dir / "script").string()});
        EXPECT_EQ(c.exitCode, s.exitCode) << c.script << s.err;
        EXPECT_NE(std::string::npos, s.err.find(c.message)) << s.err;
        EXPECT_FALSE(contains(sent(emu), c.neverSent)) << c.script;
    }
    // a device that never ends is no script
    Result zero = run({"-r", resource, "run", "/dev/zero"});
    EXPECT_EQ(2, zero.exitCode);
    EXPECT_NE(std::string::npos, zero.err.find("larger than 1 MiB")) << zero.err;
}

INSTANTIATE_TEST_SUITE_P(Links, Commands, ::testing::Values(Link::Pty, Link::Tcp),
                         [](const auto &p) { return std::string(p.param == Link::Pty ? "pty" : "tcp"); });

TEST(Program, ResourceFromTheEnvironmentAndModelCheckedAgainstTheSupply) {
    pelkor::emu::Emulator emu(model("ZK60-1"));
    const std::string resource = serve(emu, Link::Tcp);
    Result r = run({"identify", "--json"}, {"PELKOR_RESOURCE=" + resource});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\"model\":\"ZK60-1\",\"rated_voltage\":60,\"rated_current\":1,"
                                            "\"ovp_max\":66,"))
        << r.out;
    // ZK supplies go remote by switching local off
    EXPECT_EQ(0, run({"-r", resource, "remote", "on"}).exitCode);
    EXPECT_TRUE(contains(sent(emu), "LOC OFF"));

    r = run({"-r", resource, "--model", "ZMA12-100", "identify"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("pelkor: opening " + resource + " failed\nPrimary Error: (Hex 0xBFFC0011)"))
        << r.err;
}

// A supply by its name in the supplies file: opened as the file says, with
// the command line's model and options over the file's; a fault of the file
// is named with its line, and nothing is opened.
TEST(Program, NamedSuppliesOpenWhatTheFileSaysOrNameTheFault) {
    pelkor::emu::Emulator emu(model("ZMA60-20"));
    const std::string pty = "ASRL" + emu.servePty() + "::INSTR";
    const fs::path dir = scratch::testFolder("pelkor-supplies");
    const fs::path file = dir / "supplies.toml";
    scratch::writeFile(file, "[bench1]\nresource = \"" + pty +
                                 "\"\nmodel = \"ZMA60-20\"\nnote = \"rack 1\"\n\n[demo]\nsimulate = true\n"
                                 "model = \"ZK60-1\"\n\n[typo]\nresourse = \"ASRL1::INSTR\"\n\n[both]\n"
                                 "resource = \"ASRL1::INSTR\"\nsimulate = true\n\n[number]\nresource = 3\n");
    const std::vector<std::string> env{"PELKOR_SUPPLIES=" + file.string()};

    Result r = run({"-s", "bench1", "--json", "identify"}, env);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\"model\":\"ZMA60-20\"")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\"resource\":\"" + pty + "\"")) << r.out;
    EXPECT_TRUE(contains(sent(emu), "ID?"));
    // the command line's model replaces the file's: checked against the supply
    EXPECT_EQ(1, run({"--supply=bench1", "--model", "ZMA20-30", "identify"}, env).exitCode);

    r = run({"-s", "demo", "identify"}, env);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("model:         ZK60-1\n")) << r.out;

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string message;
    };
    const std::string f = file.string();
    const Case cases[] = {
        {{"-s", "typo", "measure"}, env, ":11: [typo] resourse is no key of a supply"},
        {{"-s", "both", "measure"}, env, "[both] needs a resource or simulate = true, and not both"},
        {{"-s", "number", "measure"}, env, ":18: [number] resource takes a quoted text"},
        {{"-s", "bench2", "measure"}, env, "no supply named 'bench2' in " + f + " (it has: bench1, both, demo"},
        {{"-s", "bench1", "-r", pty, "measure"}, env, "give one of -r RESOURCE, -s NAME and --simulate"},
        {{"-s", "bench1", "measure"}, {"PELKOR_SUPPLIES=" + dir.string()}, "not a regular file"},
        {{"-s", "bench1", "measure"}, {"PELKOR_SUPPLIES=" + (dir / "none.toml").string()}, "no supplies file"},
    };
    for (const auto &c : cases) {
        Result bad = run(c.args, c.env);
        EXPECT_EQ(2, bad.exitCode) << c.message;
        EXPECT_NE(std::string::npos, bad.err.find(c.message)) << bad.err;
    }
    scratch::writeFile(dir / "broken.toml", "[bench1]\nresource = \"ASRL1::INSTR\n");
    Result broken = run({"-s", "bench1", "measure"}, {"PELKOR_SUPPLIES=" + (dir / "broken.toml").string()});
    EXPECT_EQ(2, broken.exitCode);
    EXPECT_NE(std::string::npos, broken.err.find("broken.toml:2: ")) << broken.err;
    EXPECT_TRUE(sent(emu).empty());
}

TEST(Program, SimulatedSupplyNeedsNoInstrument) {
    Result r = run({"--simulate", "--model", "ZK250-0.25", "identify"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("model:         ZK250-0.25\nrated voltage: 250 V\nrated current: 0.25 A\n"
                                            "OVP maximum:   275 V\n"))
        << r.out;
    r = run({"--simulate", "set", "voltage", "10"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    // simulation by the driver's option says so as --simulate does
    r = run({"-r", "ASRL9::INSTR", "--options", "Simulate=1", "--model", "ZK60-1", "--json", "identify"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\"model\":\"ZK60-1\"")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\"simulated\":true")) << r.out;
    // ... and needs no resource either; a contradiction is refused
    r = run({"--options", "simulate=TRUE", "identify"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("simulated:     yes")) << r.out;
    r = run({"--simulate", "--options", "Simulate=0", "identify"});
    EXPECT_EQ(2, r.exitCode) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("contradict")) << r.err;
}

TEST(Program, FailuresExitWithOneAndTheDriversTextOnStderr) {
    pelkor::emu::Emulator emu; // ZMA12-100
    const std::string resource = serve(emu, Link::Tcp);
    const std::uint16_t refused = loopback::unusedPort();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"-r", resource, "set", "voltage", "20"},
         "pelkor: setting the voltage failed\nPrimary Error: (Hex 0xBFFA0010)"},
        // each failed open names its real cause
        {{"-r", "ASRL/dev/pelkor-no-such-port::INSTR", "measure"},
         "pelkor: opening ASRL/dev/pelkor-no-such-port::INSTR failed\nPrimary Error: (Hex 0xBFFF0011) there is no "
         "/dev/pelkor-no-such-port"},
        {{"-r", "ASRL/dev/null::INSTR", "measure"}, "/dev/null is not a serial port"},
        {{"-r", "TCPIP::127.0.0.1::" + std::to_string(refused) + "::SOCKET", "measure"},
         "127.0.0.1:" + std::to_string(refused) + " refused the connection: nothing listens on port"},
        {{"--simulate", "--options", "Cache=maybe", "measure"}, "Primary Error: (Hex 0xBFFA004C)"},
    };
    for (const auto &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(1, r.exitCode) << c.args[2];
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
        EXPECT_EQ("", r.out);
    }
    EXPECT_DOUBLE_EQ(0.0, emu.state().vset); // the refused value changed nothing
}

// Every command that changes the supply asks it afterwards whether it took
// the change; a refusal fails that command with the supply's own code, and
// nothing shows the refused value as the supply's.
TEST(Program, ARefusedChangeFailsWithTheSupplysCodeAndMeaning) {
    pelkor::emu::Emulator emu; // ZMA12-100, 10 ohm
    const std::string resource = serve(emu, Link::Tcp);
    struct Case {
        const char *what;
        std::vector<const char *> before; // sent to the supply first
        std::vector<std::string> args;
        const char *err;
        int code; // in --json, 0: not a refusal
    } const cases[] = {
        {"voltage above VMAX",
         {"ISET 2", "VSET 3", "VMAX 8"},
         {"set", "voltage", "10"},
         "pelkor: setting the voltage: the supply refused it: error 6, Attempt to exceed Soft Limits\n",
         6},
        {"current above IMAX",
         {"IMAX 1"},
         {"set", "current", "2"},
         "pelkor: setting the current limit: the supply refused it: error 6, Attempt to exceed Soft Limits\n",
         6},
        {"OVP below the output",
         {"ISET 2", "VSET 3", "OUT 1"},
         {"set", "ovp", "2"},
         "pelkor: setting the OVP limit: the supply refused it: error 9, OVP Set Below Output\n",
         9},
        {"output on while tripped",
         {"ISET 2", "OVSET 6", "VSET 7", "OUT 1"},
         {"output", "on"},
         "pelkor: switching the output on failed\nThe supply took the command but reports the output off.\n",
         0},
        {"a trip whose cause remains",
         {"ISET 2", "OVSET 6", "VSET 7", "OUT 1"},
         {"clear-ovp"},
         "pelkor: clearing the OVP trip failed\nThe OVP tripped again at once",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        emu.exchange("CLR");
        emu.exchange("RST");
        for (const char *m : c.before) {
            emu.exchange(m);
        }
        const auto before = emu.state();
        std::vector<std::string> args{"-r", resource};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args);
        EXPECT_EQ(1, r.exitCode);
        EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
        EXPECT_EQ("", r.out);
        const auto after = emu.state();
        EXPECT_EQ(before.vset, after.vset);
        EXPECT_EQ(before.iset, after.iset);
        EXPECT_EQ(before.ovset, after.ovset);

        args.push_back("--json");
        r = run(args);
        EXPECT_EQ(1, r.exitCode);
        EXPECT_NE(std::string::npos, r.out.find("\"supply_error_code\":" + std::to_string(c.code))) << r.out;
        EXPECT_EQ('\n', r.out.empty() ? 0 : r.out.back());
    }
    EXPECT_EQ(0, emu.state().pendingError) << "every refusal was read";
}

// After a change the program prints what the supply holds, read back from it.
TEST(Program, ASetPrintsTheValueReadBackFromTheSupply) {
    pelkor::emu::Emulator emu;
    const std::string resource = serve(emu, Link::Tcp);
    Result r = run({"-r", resource, "set", "voltage", "5.25", "--json"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("{\"voltage\":5.25}\n", r.out);
    Messages wire = sent(emu);
    const auto at = std::find(wire.begin(), wire.end(), "VSET 5.250000");
    ASSERT_NE(wire.end(), at);
    EXPECT_EQ((Messages{"VSET 5.250000", "STS?", "VSET?", "STS?"}), Messages(at, wire.end()));

    r = run({"-r", resource, "remote", "off"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("remote: off\n", r.out);
    EXPECT_FALSE(emu.state().remote);
}

// Options as every GNU tool takes them: a short option's value attached, a
// long one's after '=', and nothing after "--" taken for an option.
TEST(Program, OptionsAsGetoptTakesThem) {
    pelkor::emu::Emulator emu(model("ZMA60-20"));
    const std::string resource = "ASRL" + emu.servePty() + "::INSTR";
    Result r = run({"-r" + resource, "measure", "voltage"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    r = run({"--resource=" + resource, "--json", "--", "set", "voltage", "-0"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("{\"voltage\":0}\n", r.out);
}

// --timeout holds from the open on: a silent supply fails the open with a
// time-out (in 0.2 s per exchange, not 5 s), and so does a late answer.
TEST(Program, TimeoutBoundsTheOpenAndEveryExchange) {
    pelkor::emu::Emulator emu(model("ZMA60-20"));
    const std::string resource = "ASRL" + emu.servePty() + "::INSTR";
    emu.setFault(pelkor::emu::Fault::NoAnswer);
    Result r = run({"-r", resource, "--timeout", "200ms", "measure"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("opening " + resource + " failed")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Time-out")) << r.err;
    emu.setFault(pelkor::emu::Fault::None);
    EXPECT_EQ(0, run({"-r", resource, "--timeout=2s", "measure"}).exitCode);
    r = run({"-r", resource, "--options", "DriverSetup=Timeout:soon", "measure"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("Bad value for Timeout option in DriverSetup: soon")) << r.err;
}

TEST(Program, BadUsageExitsWithTwoAndSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char *err;
    } const cases[] = {
        {{}, "no command given"},
        {{"--simulate", "fly"}, "unknown command 'fly'"},
        {{"--simulate", "--frobnicate", "measure"}, "unknown option --frobnicate"},
        {{"measure"}, "no supply given: use -r RESOURCE, -s NAME, --simulate or set PELKOR_RESOURCE"},
        {{"-r", "ASRL3::INSTR", "--simulate", "measure"}, "give one of -r RESOURCE, -s NAME and --simulate"},
        {{"--simulate", "--", "--json"}, "unknown command '--json'"},
        {{"--simulate", "measure", "--", "--json"}, "measure takes voltage or current, not '--json'"},
        {{"--timeout", "0", "list"}, "--timeout takes 1 ms to 1 h"},
        {{"--simulate", "set", "voltage", "12,5"}, "voltage: '12,5' is not a number"},
        {{"--simulate", "set", "power", "5"}, "set takes voltage, current or ovp"},
        {{"--simulate", "set", "voltage"}, "wrong number of arguments for set"},
        {{"--simulate", "output", "maybe"}, "output takes on or off"},
        {{"--simulate", "measure", "power"}, "measure takes voltage or current"},
        {{"--simulate", "reset", "now"}, "no arguments expected by reset"},
        {{"--simulate", "log"}, "log needs --step"},
        {{"--simulate", "log", "--step", "1e-300"}, "at least 0.01 s"},
        // a schedule that would overflow the clock is refused, with the limit
        {{"--simulate", "log", "--step", "1e10"}, "at most 1000000000 s"},
        {{"--simulate", "log", "--step", "1e300", "--count", "3"}, "at most 1000000000 s"},
        {{"--simulate", "log", "--step", "200000d"}, "at most 1000000000 s"},
        {{"--simulate", "log", "--step", "1", "--duration", "200000d"}, "at most 1000000000 s"},
        {{"--simulate", "log", "--step", "nan"}, "is not a number"},
        {{"--simulate", "log", "--step", "inf"}, "is not a number"},
        {{"--simulate", "log", "--step", "-1"}, "cannot be negative"},
        {{"--simulate", "log", "--step", "1", "--count", "3", "--duration", "1h"}, "not both"},
        {{"--simulate", "log", "--step", "1", "--count", "2.5"}, "whole number"},
        {{"--simulate", "measure", "--step", "1"}, "belong to the log command"},
        {{"--simulate", "-r"}, "-r needs a value"},
        {{"--simulate", "--model", "ZK7-6", "--options", "DriverSetup=Model:ZK7-6", "identify"}, "give one"},
    };
    for (const auto &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(2, r.exitCode) << c.err;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    }
}

TEST(Program, HelpForTheProgramAndEachCommand) {
    Result r = run({"--help"});
    EXPECT_EQ(0, r.exitCode);
    for (const char *command :
         {"identify", "measure", "set", "output", "remote", "clear-ovp", "reset", "status", "log"}) {
        EXPECT_NE(std::string::npos, r.out.find(std::string("\n  ") + command)) << command;
        Result h = run({command, "--help"});
        EXPECT_EQ(0, h.exitCode) << command;
        EXPECT_EQ(0u, h.out.find(std::string("usage: pelkor [options] ") + command)) << h.out;
    }
}

// ---- sequence run ----

fs::path writeSequence(const std::string &name, const std::string &content) {
    fs::path file = fs::temp_directory_path() / ("pelkor-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(file) << content;
    return file;
}

// The setting commands that reached the wire, in order.
Messages settings(pelkor::emu::Emulator &emu) {
    Messages out;
    for (const auto &m : sent(emu)) {
        if (m.rfind("VSET ", 0) == 0 || m.rfind("ISET ", 0) == 0 || m.rfind("OVSET ", 0) == 0) {
            out.push_back(m);
        }
    }
    return out;
}

TEST(Sequence, RunsTheFileWithThePanelsRulesAndPrintsEachStep) {
    pelkor::emu::Emulator emu; // ZMA12-100, OVP up to 13.2 V
    const std::string resource = serve(emu, Link::Pty);
    // two steps, two passes: 5 V / 1 A / OVP 0 (the model's maximum) held 1 s,
    // then 7 V / 0.5 A / OVP 12 V held 0 s
    const fs::path file = writeSequence(
        "run.dat", "2\n2\n5.000000\n7.000000\n1.000000\n0.500000\n0.000000\n12.000000\n0\n0\n0\n0\n1\n0\n");
    emu.exchange("OVSET 10");
    emu.clearTranscript();
    Result r = run({"-r", resource, "sequence", "run", file.string()});
    fs::remove(file);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("pass 1/2 step 1/2: 5 V, 1 A, OVP 13.2 V, hold 1 s\n"
              "pass 1/2 step 2/2: 7 V, 0.5 A, OVP 12 V, hold 0 s\n"
              "pass 2/2 step 1/2: 5 V, 1 A, OVP 13.2 V, hold 1 s\n"
              "pass 2/2 step 2/2: 7 V, 0.5 A, OVP 12 V, hold 0 s\n"
              "end:         done\n"
              "OVP tripped: no\n",
              r.out);
    // a raised limit goes first, a lowered one last; 0 V and 0 A at the end
    EXPECT_EQ((Messages{"OVSET 13.200000", "VSET 5.000000", "ISET 1.000000", "VSET 7.000000", "ISET 0.500000",
                        "OVSET 12.000000", "OVSET 13.200000", "VSET 5.000000", "ISET 1.000000", "VSET 7.000000",
                        "ISET 0.500000", "OVSET 12.000000", "VSET 0.000000", "ISET 0.000000"}),
              settings(emu));
}

TEST(Sequence, CtrlCStopsTheRunWithZeroVoltsAndAmps) {
    pelkor::emu::Emulator emu;
    const std::string resource = serve(emu, Link::Tcp);
    const fs::path file = writeSequence("long.dat", "1\n1\n6.0\n2.0\n0.0\n1\n0\n0\n"); // held an hour
    Program p({"-r", resource, "sequence", "run", file.string(), "--json"});
    waitForLine(p.dir() / "stdout", "\"step\":1");
    p.signal(SIGINT);
    EXPECT_EQ(0, p.wait()) << p.err();
    fs::remove(file);
    EXPECT_NE(std::string::npos, p.out().find("{\"end\":\"stopped\",\"ovp_tripped\":false}\n")) << p.out();
    const Messages last = settings(emu);
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ((Messages{"VSET 0.000000", "ISET 0.000000"}), Messages(last.end() - 2, last.end()));
    EXPECT_DOUBLE_EQ(0.0, emu.state().vset);
}

// A step the supply refuses ends the run at that step with the supply's code.
TEST(Sequence, ARefusedStepEndsTheRunWithTheSupplysCode) {
    pelkor::emu::Emulator emu; // ZMA12-100
    const std::string resource = serve(emu, Link::Tcp);
    // 5 V then 7 V, 1 A, the model's OVP maximum, no hold; VMAX 6 refuses the 7 V
    const fs::path file = writeSequence("refused.dat", "2\n1\n5.0\n7.0\n1.0\n1.0\n0.0\n0.0\n0\n0\n0\n0\n0\n0\n");
    emu.exchange("VMAX 6");
    emu.clearTranscript();
    Result r = run({"-r", resource, "sequence", "run", file.string()});
    fs::remove(file);
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("pelkor: running the sequence, setting the voltage: the supply refused it: error 6, Attempt to exceed "
              "Soft Limits\n",
              r.err);
    const Messages set = settings(emu);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ("VSET 7.000000", set.back()) << "nothing is sent after the refusal";
    EXPECT_DOUBLE_EQ(5.0, emu.state().vset);
}

TEST(Sequence, AFileThatDoesNotLoadIsRefusedBeforeAnythingIsSet) {
    pelkor::emu::Emulator emu; // ZMA12-100
    const std::string resource = serve(emu, Link::Tcp);
    struct Case {
        const char *name, *content, *err;
    } const cases[] = {
        {"garbage.dat", "not a sequence\n", "is no sequence file"},
        {"beyond.dat", "1\n1\n50.0\n1.0\n0.0\n0\n0\n1\n", "beyond the ZMA12-100's ratings"},
        {"empty.dat", "0\n1\n", "has no steps"},
    };
    for (const auto &c : cases) {
        const fs::path file = writeSequence(c.name, c.content);
        Result r = run({"-r", resource, "sequence", "run", file.string()});
        fs::remove(file);
        EXPECT_EQ(2, r.exitCode) << c.name;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
        EXPECT_EQ((Messages{}), settings(emu)) << c.name;
    }
    Result r = run({"-r", resource, "sequence", "run", "/nonexistent/seq.dat"});
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("cannot read /nonexistent/seq.dat: No such file or directory")) << r.err;
    // a FIFO is refused at once, not waited on for a writer
    const fs::path fifo = fs::temp_directory_path() / ("pelkor-" + std::to_string(::getpid()) + "-seq.fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    r = run({"-r", resource, "sequence", "run", fifo.string()});
    fs::remove(fifo);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("is not a regular file")) << r.err;
    EXPECT_EQ((Messages{}), settings(emu));
    EXPECT_EQ(2, run({"-r", resource, "sequence", "play", "x.dat"}).exitCode);
}

// A step whose OVP limit is below its voltage is named before the run starts;
// the file still runs as the panel would run it.
TEST(Sequence, AStepWithItsOvpBelowItsVoltageIsNamedBeforeTheRun) {
    pelkor::emu::Emulator emu; // ZMA12-100, OVP up to 13.2 V
    const std::string resource = serve(emu, Link::Tcp);
    // step 1: 4 V under OVP 0 (the maximum); step 2: 10 V under OVP 5 V
    const fs::path file =
        writeSequence("ovp.dat", "2\n1\n4.000000\n10.000000\n1.0\n1.0\n0.000000\n5.000000\n0\n0\n0\n0\n0\n0\n");
    Result r = run({"-r", resource, "sequence", "run", file.string()});
    fs::remove(file);
    EXPECT_NE(2, r.exitCode) << "a file the panel saved is not refused";
    const auto warning = r.err.find("step 2 of " + file.string() + " has its OVP limit 5 V below its voltage 10 V");
    EXPECT_NE(std::string::npos, warning) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("step 1 of")) << r.err;
    EXPECT_EQ(0u, r.out.find("pass 1/1 step 1/2")) << r.out;
}

// ---- standard output ----

// Runs the program with its standard output on `out` (a device or a FIFO
// whose read end the caller holds open).
int runInto(const std::vector<std::string> &args, const std::string &out, std::string &err) {
    const fs::path errFile = fs::temp_directory_path() / ("pelkor-err-" + std::to_string(::getpid()));
    const pid_t pid = pelkor::child::spawn(PELKOR_CLI_PATH, args,
                                           pelkor::child::environmentWith({}, {"PELKOR_RESOURCE"}), out, errFile);
    int status = 0;
    ::waitpid(pid, &status, 0);
    err = readFile(errFile);
    fs::remove(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Output, AWriteThatFailsIsAnErrorAndAReaderThatLeavesEndsTheProgramQuietly) {
    const fs::path file = writeSequence("full.dat", "1\n1\n1.0\n1.0\n0.0\n0\n0\n0\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"--version"},
        {"log", "--help"},
        {"--simulate", "measure"},
        {"--simulate", "sequence", "run", file.string()},
        {"--simulate", "log", "--step", "0.01", "--count", "3"},
    };
    for (const auto &args : cases) {
        std::string err;
        EXPECT_EQ(1, runInto(args, "/dev/full", err)) << args[0] << " " << args.back();
        EXPECT_NE(std::string::npos, err.find("pelkor: writing standard output failed: ")) << err;
        EXPECT_EQ(err.find("writing standard output"), err.rfind("writing standard output")) << "said once: " << err;
    }
    fs::remove(file);

    // pelkor log | head -2: the reader stops, the program ends without a word
    const fs::path fifo = fs::temp_directory_path() / ("pelkor-out-" + std::to_string(::getpid()) + ".fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // the child holds no read end
    ASSERT_GE(reader, 0);
    std::string err;
    std::thread head([&] {
        std::string got;
        char c;
        while (std::count(got.begin(), got.end(), '\n') < 2) {
            const ssize_t n = ::read(reader, &c, 1);
            if (n == 1) {
                got += c;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ::close(reader);
    });
    const int code = runInto({"--simulate", "log", "--step", "0.01"}, fifo, err);
    head.join();
    fs::remove(fifo);
    EXPECT_EQ(128 + SIGPIPE, code);
    EXPECT_EQ("", err);
}

// ---- log ----

struct Row {
    std::string time, elapsed, volts, amps, mode, event;
};

std::vector<Row> rowsOf(const std::string &csv) {
    std::vector<Row> rows;
    for (const auto &line : lines(csv)) {
        if (line.empty() || line[0] == '#' || line.rfind("time (UTC)", 0) == 0) {
            continue;
        }
        Row r;
        std::istringstream in(line);
        std::getline(in, r.time, ',');
        std::getline(in, r.elapsed, ',');
        std::getline(in, r.volts, ',');
        std::getline(in, r.amps, ',');
        std::getline(in, r.mode, ',');
        std::getline(in, r.event);
        rows.push_back(r);
    }
    return rows;
}

TEST(Log, CountedLogHasHeaderUnitsAndOneRowPerSampleOnTheGrid) {
    pelkor::emu::Emulator emu(model("ZMB20-50", 8.0));
    const std::string resource = serve(emu, Link::Tcp);
    emu.exchange("ISET 1");
    emu.exchange("VSET 6");
    // a sample takes three exchanges with the driver's 75 ms pause: 0.5 s steps leave room
    Result r = run({"-r", resource, "log", "--step", "0.5", "--count", "4"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    const auto all = lines(r.out);
    ASSERT_GE(all.size(), 7u) << r.out;
    EXPECT_EQ("# pelkor log", all[0]);
    EXPECT_EQ("# model: ZMB20-50", all[1]);
    EXPECT_EQ("# resource: " + resource, all[2]);
    EXPECT_EQ("# step: 0.5 s", all[3]);
    EXPECT_EQ(0u, all[4].find("# start: 20"));
    EXPECT_EQ(0u, all[5].find("# program: pelkor "));
    EXPECT_EQ("time (UTC),elapsed (s),voltage (V),current (A),mode,event", all[6]);
    std::vector<Row> samples;
    for (const auto &row : rowsOf(r.out)) {
        // a loaded machine may miss a step; that is an event row of its own
        if (row.event.empty()) {
            samples.push_back(row);
        } else {
            EXPECT_EQ(0u, row.event.find("missed ")) << row.event;
        }
    }
    ASSERT_EQ(4u, samples.size()) << r.out;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(24u, samples[k].time.size()) << samples[k].time;
        EXPECT_EQ('Z', samples[k].time.back());
        // never before its slot; a missed step only moves later ones further
        EXPECT_GE(std::stod(samples[k].elapsed), 0.5 * static_cast<double>(k) - 1e-6) << k;
        EXPECT_EQ("6.000", samples[k].volts);
        EXPECT_EQ("0.750", samples[k].amps);
        EXPECT_EQ("CV", samples[k].mode);
    }
    EXPECT_EQ("", r.err); // no progress line: stderr is no terminal
}

TEST(Log, JsonLinesCarryTheSameHeaderAndRows) {
    Result r = run({"--simulate", "log", "--step", "0.1", "--count", "2", "--json"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    const auto all = lines(r.out);
    ASSERT_EQ(3u, all.size()) << r.out;
    EXPECT_EQ(0u, all[0].find("{\"log\":\"pelkor\",\"model\":\"ZMA12-100\",\"resource\":\"ASRL1::INSTR\","
                              "\"step\":0.1,\"start\":\"20"))
        << all[0];
    EXPECT_NE(std::string::npos, all[0].find("\",\"program\":\"pelkor ")) << all[0];
    for (std::size_t i = 1; i < all.size(); ++i) {
        EXPECT_EQ(0u, all[i].find("{\"time\":\"20")) << all[i];
        EXPECT_NE(std::string::npos, all[i].find(",\"voltage\":0.000,\"current\":0.000,\"mode\":\"OFF\"}")) << all[i];
    }
}

TEST(Log, EventsAreRowsAndCtrlCEndsWithEverySampleOnDisk) {
    pelkor::emu::Emulator emu(model("ZMA60-20", 10.0));
    const std::string resource = serve(emu, Link::Pty);
    emu.exchange("ISET 1");
    emu.exchange("VSET 5");
    const fs::path file = fs::temp_directory_path() / ("pelkor-events-" + std::to_string(::getpid()) + ".csv");
    fs::remove(file);
    Program log({"-r", resource, "log", "--step", "0.1", "-o", file.string()});
    waitForLine(file, ",5.000,0.500,CV,");
    emu.exchange("VSET 20"); // 2 A wanted, 1 A allowed: constant current
    waitForLine(file, "mode CV -> CC");
    // a sample may straddle the change; the next whole one reads 1 A through 10 ohm
    waitForLine(file, ",10.000,1.000,CC,");
    emu.exchange("OUT 0");
    waitForLine(file, "output off");
    emu.exchange("OUT 1");
    emu.exchange("OVSET 15");
    emu.setLoad(20.0); // 1 A through 20 ohm is 20 V, over the limit: trip
    waitForLine(file, "OVP trip");
    log.signal(SIGINT);
    EXPECT_EQ(0, log.wait()) << log.err();

    const std::string csv = readFile(file);
    fs::remove(file);
    const auto rows = rowsOf(csv);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ("stop requested", rows.back().event);
    double previous = -1;
    for (const auto &row : rows) {
        EXPECT_GE(std::stod(row.elapsed), previous) << csv; // in time order
        previous = std::stod(row.elapsed);
        if (row.event.empty()) {
            EXPECT_FALSE(row.volts.empty() || row.amps.empty() || row.mode.empty()) << csv;
        } else {
            EXPECT_TRUE(row.volts.empty() && row.amps.empty()) << csv;
        }
    }
    EXPECT_NE(std::string::npos, csv.find(",,,OVP,OVP trip\n")) << csv;
}

TEST(Log, LostLinkIsAnEventAndTheLogGoesOnWhenItIsBack) {
    pelkor::emu::Emulator emu;
    const std::string resource = serve(emu, Link::Tcp);
    const fs::path file = fs::temp_directory_path() / ("pelkor-lost-" + std::to_string(::getpid()) + ".csv");
    fs::remove(file);
    {
        Program log({"-r", resource, "log", "--step", "0.1", "-o", file.string()});
        waitForLine(file, ",0.000,0.000,");
        emu.setFault(pelkor::emu::Fault::DropConnection);
        waitForLine(file, "link lost: Primary Error: (Hex 0xBFFF");
        emu.setFault(pelkor::emu::Fault::None);
        waitForLine(file, "link restored");
        log.signal(SIGINT);
        EXPECT_EQ(0, log.wait()) << log.err();
    }
    std::vector<std::string> events;
    for (const auto &row : rowsOf(readFile(file))) {
        if (row.event.rfind("link", 0) == 0 || row.event.rfind("stop", 0) == 0) {
            events.push_back(row.event.substr(0, 10));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"link lost:", "link resto", "stop reque"}), events);
    fs::remove(file);

    // a link that is still down when the log ends: exit status 1 and the driver's text
    Program log({"-r", resource, "log", "--step", "0.1", "-o", file.string()});
    waitForLine(file, ",0.000,0.000,");
    emu.setFault(pelkor::emu::Fault::DropConnection);
    waitForLine(file, "link lost: ");
    log.signal(SIGINT);
    EXPECT_EQ(1, log.wait());
    EXPECT_NE(std::string::npos, log.err().find("failed\nPrimary Error: (Hex 0xBFFF")) << log.err();
    const auto rows = rowsOf(readFile(file));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ("stop requested", rows.back().event);
    EXPECT_EQ(0u, rows[rows.size() - 2].event.find("link lost: ")) << rows[rows.size() - 2].event;

    // the same file again: refused, and left as it was
    const std::string before = readFile(file);
    Result again = run({"--simulate", "log", "--step", "1", "-o", file.string()});
    EXPECT_EQ(2, again.exitCode);
    EXPECT_NE(std::string::npos, again.err.find("the file exists")) << again.err;
    EXPECT_EQ(before, readFile(file));
    fs::remove(file);
    // what stands in the way is named as what it is
    for (const auto &[path, words] : {std::pair<std::string, std::string>{file.parent_path().string(), "is a folder"},
                                      {"/dev/null", "is a device, not a file"}}) {
        Result r = run({"--simulate", "log", "--step", "1", "-o", path});
        EXPECT_EQ(2, r.exitCode) << path;
        EXPECT_NE(std::string::npos, r.err.find(words)) << r.err;
    }

    // a supply that cannot be opened leaves no empty log behind
    Result none = run({"-r", "ASRL/dev/pelkor-no-such-port::INSTR", "log", "--step", "1", "-o", file.string()});
    EXPECT_EQ(1, none.exitCode);
    EXPECT_FALSE(fs::exists(file));
}

TEST(Log, DurationEndsAfterTheLastSlotWithinIt) {
    Result r = run({"--simulate", "log", "--step", "0.1", "--duration", "0.3"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    const auto rows = rowsOf(r.out);
    std::size_t samples = 0;
    for (const auto &row : rows) {
        samples += row.event.empty() ? 1 : 0;
    }
    // a slot may be missed on a busy machine, never added: 0, 0.1, 0.2, 0.3 at most
    EXPECT_GE(4u, samples) << r.out;
    EXPECT_LE(1u, samples);
}

// Every row whole (six fields, a line end), in time order by both clocks.
::testing::AssertionResult wholeRowsInTimeOrder(const std::string &csv) {
    if (!csv.empty() && csv.back() != '\n') {
        return ::testing::AssertionFailure() << "the file ends in the middle of a row:\n" << csv;
    }
    std::string previousTime;
    double previousElapsed = -1;
    for (const auto &line : lines(csv)) {
        if (line.empty() || line[0] == '#' || line.rfind("time (UTC)", 0) == 0) {
            continue;
        }
        int commas = 0;
        bool quoted = false;
        for (char c : line) {
            quoted = c == '"' ? !quoted : quoted;
            commas += (c == ',' && !quoted) ? 1 : 0;
        }
        const Row row = rowsOf(line + "\n").at(0);
        if (commas != 5 || row.time.size() != 24) {
            return ::testing::AssertionFailure() << "not a whole row: " << line;
        }
        if (row.time < previousTime || std::stod(row.elapsed) < previousElapsed) {
            return ::testing::AssertionFailure() << "time goes back at: " << line << "\n" << csv;
        }
        previousTime = row.time;
        previousElapsed = std::stod(row.elapsed);
    }
    return ::testing::AssertionSuccess();
}

// Waits until the file holds a sample row after the last line holding text.
void waitForSampleAfter(const fs::path &file, const std::string &text) {
    for (;;) {
        bool seen = false;
        for (const auto &line : lines(readFile(file))) {
            seen = seen || line.find(text) != std::string::npos;
            if (seen && line.find(text) == std::string::npos && line.find(",,,") == std::string::npos &&
                line[0] != '#') {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

fs::path logFolder(const char *name) {
    fs::path dir = fs::temp_directory_path() / ("pelkor-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The file removed under a running log: its rows are copied beside it, the
// log goes on in the copy after an event row, it says so on stderr, and it
// never ends with exit status 0.
TEST(Log, ARemovedFileIsCopiedBesideItAndTheLogGoesOnThere) {
    const fs::path dir = logFolder("removed");
    const fs::path file = dir / "run.csv";
    Program log({"--simulate", "log", "--step", "0.05", "-o", file.string()});
    waitForLine(file, ",0.000,0.000,OFF,");
    const std::string before = readFile(file);
    fs::remove(file);
    waitForLine(log.dir() / "stderr", "the log goes on there");
    fs::path copy;
    for (const auto &entry : fs::directory_iterator(dir)) {
        copy = entry.path();
    }
    ASSERT_EQ(0u, copy.filename().string().rfind("run-rescued-", 0)) << copy;
    EXPECT_EQ(".csv", copy.extension());
    waitForSampleAfter(copy, "was removed or replaced");
    log.signal(SIGINT);
    EXPECT_EQ(1, log.wait());
    EXPECT_NE(std::string::npos, log.err().find("all its rows are in " + copy.string())) << log.err();
    const std::string rescued = readFile(copy);
    EXPECT_EQ(0u, rescued.find(before)) << "every row written before is in the copy";
    EXPECT_NE(std::string::npos, rescued.find(",,,OFF," + file.string() + " was removed or replaced")) << rescued;
    EXPECT_TRUE(wholeRowsInTimeOrder(rescued));
    EXPECT_EQ("stop requested", rowsOf(rescued).back().event);
    fs::remove_all(dir);
}

// The disk fills up (a file size limit stands in for it): the file ends
// with its last whole row, and the exit status and message say so.
TEST(Log, AFullDiskLeavesTheFileEndingWithItsLastWholeRow) {
    const fs::path dir = logFolder("full");
    const fs::path file = dir / "run.csv";
    constexpr rlim_t kRoom = 1500;
    struct rlimit old {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = old;
    small.rlim_cur = kRoom;
    auto *previous = std::signal(SIGXFSZ, SIG_IGN); // inherited: the write fails instead of killing
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    Program log({"--simulate", "log", "--step", "0.01", "-o", file.string()});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(1, log.wait());
    EXPECT_NE(std::string::npos, log.err().find("File too large; the file ends with the last whole row")) << log.err();
    const std::string csv = readFile(file);
    EXPECT_LE(csv.size(), kRoom);
    EXPECT_GT(rowsOf(csv).size(), 5u);
    EXPECT_TRUE(wholeRowsInTimeOrder(csv));
    fs::remove_all(dir);
}

// A reopen that takes seconds (slow answers): the rows after it carry the
// time their reading was taken, after the reopen, and no time goes back.
TEST(Log, RowsAfterASlowReconnectCarryTheTimeOfTheirReading) {
    pelkor::emu::Options options;
    options.slowDelay = std::chrono::milliseconds(300);
    pelkor::emu::Emulator emu(options);
    const std::string resource = serve(emu, Link::Tcp);
    const fs::path dir = logFolder("slow");
    const fs::path file = dir / "run.csv";
    Program log({"-r", resource, "log", "--step", "0.1", "-o", file.string()});
    waitForLine(file, ",0.000,0.000,");
    emu.setFault(pelkor::emu::Fault::DropConnection);
    waitForLine(file, "link lost: ");
    emu.setFault(pelkor::emu::Fault::SlowAnswer);
    waitForLine(file, "link restored");
    emu.setFault(pelkor::emu::Fault::None);
    waitForSampleAfter(file, "link restored");
    log.signal(SIGINT);
    EXPECT_EQ(0, log.wait()) << log.err();
    const std::string csv = readFile(file);
    EXPECT_TRUE(wholeRowsInTimeOrder(csv));
    fs::remove_all(dir);
}

// Another supply on the same link after a reconnect. Without --model it is
// logged on after an event row that names both; with --model a refused
// identity is an event row saying what answered, and the log keeps trying.
TEST(Log, ASupplySwappedDuringTheLogIsAnEventAndNeverEndsIt) {
    for (const bool modelGiven : {false, true}) {
        SCOPED_TRACE(modelGiven ? "--model" : "no --model");
        auto emu = std::make_unique<pelkor::emu::Emulator>(model("ZMA12-100"));
        const std::uint16_t port = emu->serveTcp();
        const std::string resource = "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET";
        const fs::path dir = logFolder("swapped");
        const fs::path file = dir / "run.csv";
        std::vector<std::string> args{"-r", resource, "log", "--step", "0.1", "-o", file.string()};
        if (modelGiven) {
            args.insert(args.begin(), {"--model", "ZMA12-100"});
        }
        Program log(args);
        waitForLine(file, ",0.000,0.000,");
        emu.reset();
        waitForLine(file, "link lost: ");
        emu = std::make_unique<pelkor::emu::Emulator>(model("ZK60-1"));
        emu->serveTcp(port);
        if (modelGiven) {
            waitForLine(file, "reconnect refused, the supply that answered is not the one logged (it answered "
                              "'ID ZK60-1 Version 1.14TR'); retrying");
            emu.reset();
            emu = std::make_unique<pelkor::emu::Emulator>(model("ZMA12-100"));
            emu->serveTcp(port);
            waitForLine(file, "link restored");
        } else {
            waitForLine(file, "different supply: was ZMA12-100 (ID ZMA12-100 Version 1.14TR), now ZK60-1 (ID "
                              "ZK60-1 Version 1.14TR); the readings from here are the ZK60-1's");
        }
        waitForSampleAfter(file, "link restored");
        log.signal(SIGINT);
        EXPECT_EQ(0, log.wait()) << log.err();
        const std::string csv = readFile(file);
        EXPECT_TRUE(wholeRowsInTimeOrder(csv));
        std::size_t refusals = 0;
        for (const auto &row : rowsOf(csv)) {
            refusals += row.event.find("reconnect refused") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(modelGiven ? 1u : 0u, refusals) << "written once, not at every attempt\n" << csv;
        fs::remove_all(dir);
    }
}

// The ERR bit stays set while errors keep coming: each error is read and
// written, not only the one that raised the bit.
TEST(Log, EveryErrorTheSupplyHoldsIsAnEvent) {
    pelkor::emu::Emulator emu;
    const std::string resource = serve(emu, Link::Tcp);
    const fs::path dir = logFolder("errors");
    const fs::path file = dir / "run.csv";
    Program log({"-r", resource, "log", "--step", "0.1", "-o", file.string()});
    waitForLine(file, ",0.000,0.000,");
    emu.forceStatusBits(pelkor::emu::status::ERR);
    for (int code : {6, 7, 4, 9}) {
        emu.setPendingError(code);
        waitForLine(file, "supply error " + std::to_string(code) + ": ");
    }
    emu.clearForcedStatusBits();
    log.signal(SIGINT);
    EXPECT_EQ(0, log.wait()) << log.err();
    std::vector<std::string> errors;
    for (const auto &line : lines(readFile(file))) {
        if (const auto at = line.find("supply error "); at != std::string::npos) {
            errors.push_back(line.substr(at, 14)); // a text with a comma is quoted
        }
    }
    EXPECT_EQ((std::vector<std::string>{"supply error 6", "supply error 7", "supply error 4", "supply error 9"}),
              errors);
    fs::remove_all(dir);
}

// SIGTERM while the supply is silent: the exchange in progress is abandoned
// (not waited out to its time-out) and the file ends with the stop.
TEST(Log, AStopOnASilentSupplyAbandonsTheExchangeInProgress) {
    pelkor::emu::Emulator emu;
    const std::string resource = serve(emu, Link::Pty);
    const fs::path dir = logFolder("silent");
    const fs::path file = dir / "run.csv";
    Program log({"-r", resource, "log", "--step", "0.1", "-o", file.string()});
    waitForLine(file, ",0.000,0.000,");
    emu.setFault(pelkor::emu::Fault::NoAnswer);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a read is waiting now
    log.signal(SIGTERM);
    EXPECT_EQ(0, log.wait()) << log.err();
    const std::string csv = readFile(file);
    EXPECT_TRUE(wholeRowsInTimeOrder(csv));
    EXPECT_EQ("stop requested; the exchange in progress was abandoned", rowsOf(csv).back().event) << csv;
    fs::remove_all(dir);
}

} // namespace
