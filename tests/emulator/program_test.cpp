// The pelkor-emulator program as a user starts it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the emulator executable as a child process and judges it from outside, by its output, TCP
// answers, transcript file and exit status. The constructor spawns it with standard output on a
// pipe; a serving test reads that pipe until the address line appears, takes the port from it and
// sends messages through talk. A test that needs the exit status calls wait, which reaps the child
// and clears pid; otherwise the destructor kills and reaps it.
struct Program {
    pid_t pid = -1;
    int out = -1; // the program's standard output

    explicit Program(std::vector<std::string> args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends are close-on-exec, but the copy made as descriptor 1 is not, so the child
        // keeps just its standard output.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        args.insert(args.begin(), PELKOR_EMULATOR_PROGRAM);
        std::vector<char *> argv;
        argv.reserve(args.size() + 1);
        for (auto &a : args)
            argv.push_back(a.data());
        // The pointers refer to the strings in args, which must not change from here until the
        // spawn. The null entry ends the list.
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has closed its copy of the write end by now; left open, it would keep
        // readUntil from seeing the end of output when the program exits.
        out = fds[0];
    }
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
    // Reads output until a line containing `what` arrived (or the program ends).
    std::string readUntil(const std::string &what) {
        std::string text;
        char c;
        // Waiting for the newline as well makes sure the port digits after the matched text are
        // complete. Single-byte reads take nothing beyond that line.
        while (text.find(what) == std::string::npos || text.back() != '\n') {
            pollfd pfd{out, POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0 || ::read(out, &c, 1) != 1)
                break;
            text.push_back(c);
        }
        return text;
    }
    // Blocks until the child ends and gives -1 if a signal killed it. Clearing pid keeps the
    // destructor from signalling a number the system may have reused.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Opens a connection for each call and returns the first answer without its carriage return, or an
// empty string if connecting or writing fails.
std::string talk(std::uint16_t port, const std::string &message) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size())) {
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\r')
            reply.push_back(c);
    }
    ::close(fd);
    return reply;
}

} // namespace

TEST(Program, ServesUntilTerminatedAndWritesTheTranscript) {
    std::string transcript = ::testing::TempDir() + "pelkor-emulator-transcript.txt";
    Program p({"--model", "ZMB20-50", "--tcp", "0", "--load", "5", "--transcript", transcript});
    ASSERT_GT(p.pid, 0);
    std::string text = p.readUntil("serving tcp 127.0.0.1:");
    auto at = text.find("127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << text;
    auto port = static_cast<std::uint16_t>(std::stoi(text.substr(at + 10)));

    EXPECT_EQ(talk(port, "ID?\r"), "ID ZMB20-50 Version 1.14TR");
    // Only VOUT? answers. 1 A through 5 ohm gives 5 V, below the 10 V set, so the current limit
    // decides.
    EXPECT_EQ(talk(port, "ISET 1\rVSET 10\rVOUT?\r"), "VOUT 5.000"); // 5 ohm: CC at 1 A
    ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
    // The transcript is opened only after the program has ended, so the file is finished.
    EXPECT_EQ(p.wait(), 0);

    std::ifstream file(transcript);
    std::vector<std::string> messages;
    // Cuts at the first space only, which drops the leading field and keeps the space inside "ISET
    // 1".
    for (std::string line; std::getline(file, line);)
        messages.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(messages, (std::vector<std::string>{"ID?", "ISET 1", "VSET 10", "VOUT?"}));
}

TEST(Program, FirmwareVersionComesFromEitherSpellingOfTheOption) {
    // --version followed by a value is the older spelling of --firmware; alone it prints the program's version.
    for (const char *option : {"--firmware", "--version"}) {
        Program p({option, "2.01XY", "--tcp", "0"});
        ASSERT_GT(p.pid, 0);
        std::string text = p.readUntil("serving tcp 127.0.0.1:");
        auto at = text.find("127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << option << "\n" << text;
        auto port = static_cast<std::uint16_t>(std::stoi(text.substr(at + 10)));
        EXPECT_EQ(talk(port, "ID?\r"), "ID ZMA12-100 Version 2.01XY") << option;
    }
}

TEST(Program, TakesFaultsAndStrictModeFromTheCommandLine) {
    Program p({"--tcp", "0", "--strict", "--fault", "extra-line"});
    ASSERT_GT(p.pid, 0);
    std::string text = p.readUntil("serving tcp 127.0.0.1:");
    EXPECT_NE(text.find("fault extra-line, strict"), std::string::npos) << text;
    auto port = static_cast<std::uint16_t>(std::stoi(text.substr(text.find("127.0.0.1:") + 10)));
    EXPECT_EQ(talk(port, "id?\rERR?\r"), "ERR 4"); // lower case is refused; the first line of two
}

TEST(Program, RefusesBadOptions) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--model", "ZX9-9"},
                                          {"--fault", "sometimes"},
                                          {"--overlong", "0"},
                                          {"--trickle-interval", "-5"},
                                          {"--tcp", "70000"},
                                          {"--load", "-1"},
                                          {"--bogus"}}) {
        Program p(args);
        ASSERT_GT(p.pid, 0);
        // An accepted option could leave the program serving and this call waiting, so a refusal
        // must end it by itself, with status 2.
        EXPECT_EQ(p.wait(), 2) << args[0];
    }
    Program help({"--help"});
    // The text returned stops at the line with --transcript, so --model has to be listed no later
    // than that.
    EXPECT_NE(help.readUntil("--transcript").find("--model"), std::string::npos);
    EXPECT_EQ(help.wait(), 0);
}
