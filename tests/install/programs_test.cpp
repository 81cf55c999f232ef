// Every installed program answers --help and --version without touching a
// supply or a display.
#include "pelkor_version.h"
#include "programs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

ProgramRun run(const std::string &command) {
    ProgramRun result;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        result.output += buffer;
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

TEST(Programs, AnswerHelpAndVersion) {
    struct {
        const char *name;
        const char *path;
    } const programs[] = {PELKOR_PROGRAMS};
    for (const auto &p : programs) {
        ProgramRun version = run(std::string(p.path) + " --version");
        EXPECT_EQ(0, version.exitCode) << p.name;
        EXPECT_EQ(std::string(p.name) + " " PELKOR_VERSION_STRING "\n", version.output);

        ProgramRun help = run(std::string(p.path) + " --help");
        EXPECT_EQ(0, help.exitCode) << p.name;
        EXPECT_EQ(0u, help.output.find("usage: ")) << p.name << "\n" << help.output;
    }
}
