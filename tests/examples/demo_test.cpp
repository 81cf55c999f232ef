// The demo program prints the simulated supply's model and ratings.
#include "program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The arguments are appended unquoted, so the space in the text separates the resource from the
// option string.
ProgramRun runDemo(const std::string &arguments) {
    return runProgram(std::string(PELKOR_DEMO_PATH) + " " + arguments);
}

TEST(Demo, PrintsModelAndRatingsOfASimulatedSupply) {
    struct {
        const char *arguments;
        // Each case must fill all four entries: a shorter list would leave null pointers for find.
        const char *lines[4];
    } const cases[] = {
        {"", {"Manufacturer: Ostrane", "Max voltage:  12 V", "Max current:  100 A", "OVP max:      13.2 V"}},
        {"ASRL1::INSTR Simulate=1,DriverSetup=Model:ZK250-0.25",
         {"Model:        ZMA12-100", "Max voltage:  250 V", "Max current:  0.25 A", "OVP max:      275 V"}},
    };
    for (const auto &c : cases) {
        ProgramRun run = runDemo(c.arguments);
        EXPECT_EQ(0, run.exitCode) << run.output;
        for (const char *line : c.lines) {
            // Looks anywhere in the output, so other lines may be added, but the column spacing
            // must match.
            EXPECT_NE(std::string::npos, run.output.find(line)) << line << "\n" << run.output;
        }
    }
}

TEST(Demo, FailedOpenPrintsTheErrorAndExitsNonZero) {
    ProgramRun run = runDemo("ASRL1::INSTR Simulate=1,DriverSetup=Model:NOPE");
    EXPECT_NE(0, run.exitCode);
    // The message must repeat the rejected value, so the user sees which model name was wrong.
    EXPECT_NE(std::string::npos, run.output.find("Bad value for Model option in DriverSetup: NOPE")) << run.output;
}

} // namespace
