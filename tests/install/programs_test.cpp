// Every installed program answers --help and --version without touching a
// supply or a display.
#include "pelkor_version.h"
#include "program_run.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <string>

TEST(Programs, AnswerHelpAndVersion) {
    // The macro expands to name and path pairs, so a newly listed program is tested without a
    // change here.
    struct {
        const char *name;
        const char *path;
    } const programs[] = {PELKOR_PROGRAMS};
    for (const auto &p : programs) {
        ProgramRun version = runProgram(std::string(p.path) + " --version");
        EXPECT_EQ(0, version.exitCode) << p.name;
        // The whole output is compared: one line, nothing before or after it.
        EXPECT_EQ(std::string(p.name) + " " PELKOR_VERSION_STRING "\n", version.output);

        ProgramRun help = runProgram(std::string(p.path) + " --help");
        EXPECT_EQ(0, help.exitCode) << p.name;
        // Position 0: the help text must begin with the usage line.
        EXPECT_EQ(0u, help.output.find("usage: ")) << p.name << "\n" << help.output;
    }
}
