// The demo program prints the simulated supply's model and ratings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string run(const std::string &arguments, int *exitCode) {
    std::string output;
    FILE *pipe = popen((std::string(PELKOR_DEMO_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    *exitCode = pclose(pipe);
    return output;
}

TEST(Demo, PrintsModelAndRatingsOfASimulatedSupply) {
    struct {
        const char *arguments;
        const char *lines[4];
    } const cases[] = {
        {"", {"Manufacturer: Ostrane", "Max voltage:  12 V", "Max current:  100 A", "OVP max:      13.2 V"}},
        {"ASRL1::INSTR Simulate=1,DriverSetup=Model:ZK250-0.25",
         {"Model:        ZMA12-100", "Max voltage:  250 V", "Max current:  0.25 A", "OVP max:      275 V"}},
    };
    for (const auto &c : cases) {
        int exitCode = -1;
        std::string output = run(c.arguments, &exitCode);
        EXPECT_EQ(0, exitCode) << output;
        for (const char *line : c.lines) {
            EXPECT_NE(std::string::npos, output.find(line)) << line << "\n" << output;
        }
    }
}

TEST(Demo, FailedOpenPrintsTheErrorAndExitsNonZero) {
    int exitCode = 0;
    std::string output = run("ASRL1::INSTR Simulate=1,DriverSetup=Model:NOPE", &exitCode);
    EXPECT_NE(0, exitCode);
    EXPECT_NE(std::string::npos, output.find("Bad value for Model option in DriverSetup: NOPE")) << output;
}

} // namespace
