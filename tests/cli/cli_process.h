// The pelkor program run as a separate process, as a user runs it, with its
// standard output and error caught in files of a temporary directory.
#pragma once

#include "child_process.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelkor::test {

namespace fs = std::filesystem;

using scratch::readFile;

inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// One run of the program: started at once, with stdout and stderr into files.
class Program {
public:
    explicit Program(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
        static int counter = 0;
        dir_ =
            fs::temp_directory_path() / ("pelkor-cli-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
        // the test's environment without a resource of its own, plus env
        pid_ = pelkor::child::spawn(PELKOR_CLI_PATH, args, pelkor::child::environmentWith(env, {"PELKOR_RESOURCE"}),
                                    dir_ / "stdout", dir_ / "stderr");
        EXPECT_GT(pid_, 0);
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        fs::remove_all(dir_);
    }
    int wait() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exitCode_;
    }
    void signal(int number) { ::kill(pid_, number); }
    std::string out() const { return readFile(dir_ / "stdout"); }
    std::string err() const { return readFile(dir_ / "stderr"); }
    const fs::path &dir() const { return dir_; }

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    fs::path dir_;
};

struct Result {
    int exitCode;
    std::string out, err;
};

inline Result run(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    Program p(args, env);
    const int code = p.wait();
    return {code, p.out(), p.err()};
}

} // namespace pelkor::test
