// The C example program: simulated by default, and against the emulator over
// a pseudo-terminal and TCP, where its commands reach the wire.
#include "driver_fixture.h"
#include "program_run.h"

#include <algorithm>
#include <string>

using namespace driver_test;

namespace {

// Runs the example program as a whole and judges it by its exit code and its printed text. Each
// test builds a command line, passes it through runExample, which puts the program path and a
// space in front, and then looks for the wanted lines with expectLines. The live tests also keep
// an emulator in the test function, give its resource string to the program as the first argument,
// and read the emulator's message record after the program has ended. That record shows the order
// of the commands, which the printed text cannot.
ProgramRun runExample(const std::string &arguments) {
    return runProgram(std::string(PELKOR_MEASURE_EXAMPLE_PATH) + " " + arguments);
}

// Looks for each text anywhere in the output, so neither the order of the lines nor extra lines
// matter. The line break at the end of an expected text pins the end of the value.
void expectLines(const ProgramRun &run, std::initializer_list<const char *> lines) {
    for (const char *line : lines) {
        EXPECT_NE(std::string::npos, run.output.find(line)) << line << "\n" << run.output;
    }
}

TEST(MeasureExample, SimulatesByDefault) {
    // Without arguments the setpoints are 5 V and 1 A, and the simulated readings are 0.95 of
    // them: 4.750 V and 0.950 A.
    ProgramRun run = runExample("");
    EXPECT_EQ(0, run.exitCode) << run.output;
    expectLines(run, {"Model:    ZMA12-100 (simulated)\n", "Setpoint: 5.000 V, 1.000 A\n", "Voltage:  4.750 V\n",
                      "Current:  0.950 A\n"});
    run = runExample("--simulate 10 2");
    EXPECT_EQ(0, run.exitCode) << run.output;
    expectLines(run, {"Voltage:  9.500 V\n", "Current:  1.900 A\n"});
}

class MeasureExampleLive : public ::testing::TestWithParam<Link> {};

TEST_P(MeasureExampleLive, SetsMeasuresAndPrintsTheReadings) {
    pelkor::emu::Options options;
    options.model = "ZMB20-50";
    options.loadOhms = 8.0;
    pelkor::emu::Emulator emu(options);
    const std::string resource = serve(emu, GetParam());

    // 6 V on 8 ohm is 0.75 A, below the 1 A limit: constant voltage
    ProgramRun run = runExample(resource + " 6 1");
    EXPECT_EQ(0, run.exitCode) << run.output;
    expectLines(run,
                {"Model:    ZMB20-50\n", "Voltage:  6.000 V\n", "Current:  0.750 A\n", "Mode:     constant voltage\n"});
    // Taken before the second run, so only the first run's messages are compared.
    const Messages sent = messagesOf(emu);
    // Gives the index of the first match, or sent.size() for a message that never went out.
    auto position = [&](const std::string &m) { return std::find(sent.begin(), sent.end(), m) - sent.begin(); };
    const auto end = static_cast<long>(sent.size());
    // The four strict comparisons form a chain that ends below the size of the list. One absent
    // message would get the index end and break it, so the chain proves presence as well as order.
    EXPECT_LT(position("ISET 1.000000"), position("VSET 6.000000"));
    EXPECT_LT(position("VSET 6.000000"), position("VOUT?"));
    EXPECT_LT(position("VOUT?"), position("IOUT?"));
    EXPECT_LT(position("IOUT?"), end);

    // 6 V on 8 ohm with a 0.5 A limit: constant current at 4 V
    run = runExample(resource + " 6 0.5");
    EXPECT_EQ(0, run.exitCode) << run.output;
    expectLines(run, {"Voltage:  4.000 V\n", "Current:  0.500 A\n", "Mode:     constant current\n"});
}

INSTANTIATE_TEST_SUITE_P(Links, MeasureExampleLive, ::testing::Values(Link::Pty, Link::Tcp),
                         [](const auto &param) { return std::string(linkName(param.param)); });

TEST(MeasureExample, ReportsWhatFailed) {
    ProgramRun run = runExample("ASRL/dev/pelkor-no-such-port::INSTR");
    EXPECT_EQ(1, run.exitCode) << run.output;
    // Only the first digits of the code are compared, which leaves the exact I/O error open.
    expectLines(run, {"pelkor_measure: opening the session failed with 0xBFFF", "Primary Error: (Hex 0xBFFF"});

    pelkor::emu::Emulator emu; // ZMA12-100: 20 V is beyond its 12 V
    run = runExample("TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET 20");
    EXPECT_EQ(1, run.exitCode) << run.output;
    expectLines(run, {"setting the voltage failed with 0xBFFA0010"});
}

} // namespace
