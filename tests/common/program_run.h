// Runs a program as a user does from a shell and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ProgramRun {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string output; // standard output and standard error
};

inline ProgramRun runProgram(const std::string &commandLine) {
    ProgramRun run;
    // through the shell on purpose: the command lines are the tests' own, redirections included
    FILE *pipe = popen((commandLine + " 2>&1").c_str(), "r"); // NOLINT(cert-env33-c)
    if (pipe == nullptr) {
        return run;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        run.output += buffer;
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
