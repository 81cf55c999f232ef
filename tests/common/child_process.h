// Starting a program of ours as a separate process, as a user would: its
// arguments, its environment, standard input from /dev/null and its output
// into files. Shared by the tests and the benchmarks that run programs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h> // environ (g++ defines _GNU_SOURCE)

#include <string>
#include <vector>

namespace pelkor::child {

// This process's environment without the variables named in drop, then add.
inline std::vector<std::string> environmentWith(const std::vector<std::string> &add,
                                                const std::vector<std::string> &drop = {}) {
    std::vector<std::string> out;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const auto &name : drop) {
            dropped = dropped || entry.rfind(name + "=", 0) == 0;
        }
        if (!dropped) {
            out.push_back(entry);
        }
    }
    out.insert(out.end(), add.begin(), add.end());
    return out;
}

// Starts path with args (argv[0] is path itself); stdout and stderr are
// created or truncated. Returns the process id, or -1.
inline pid_t spawn(const std::string &path, std::vector<std::string> args, std::vector<std::string> environment,
                   const std::string &stdoutFile, const std::string &stderrFile) {
    args.insert(args.begin(), path);
    auto pointers = [](std::vector<std::string> &strings) {
        std::vector<char *> out;
        out.reserve(strings.size() + 1);
        for (auto &s : strings) {
            out.push_back(s.data());
        }
        out.push_back(nullptr);
        return out;
    };
    std::vector<char *> argv = pointers(args), envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace pelkor::child
