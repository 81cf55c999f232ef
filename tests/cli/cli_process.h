// The pelkor program run as a separate process, as a user runs it, with its
// standard output and error caught in files of a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace pelkor::test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
        std::vector<std::string> argv{PELKOR_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv;
        for (auto &a : argv) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        // the test's environment without a resource of its own, plus env
        std::vector<std::string> environment;
        for (char **e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("PELKOR_RESOURCE=", 0) != 0) {
                environment.emplace_back(*e);
            }
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char *> cenv;
        for (auto &e : environment) {
            cenv.push_back(e.data());
        }
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(0, posix_spawn(&pid_, PELKOR_CLI_PATH, &actions, nullptr, cargv.data(), cenv.data()));
        posix_spawn_file_actions_destroy(&actions);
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
