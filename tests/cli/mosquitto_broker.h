// A mosquitto broker of its own for a test or a benchmark: a configuration
// in a temporary directory, a free loopback port, started and stopped at will.
// MOSQUITTO_BROKER and MOSQUITTO_PASSWD name the programs.
#pragma once

#include "child_process.h"
#include "loopback_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelkor::test {

namespace fs = std::filesystem;

inline bool accepting(int port, bool v6 = false) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    bool ok = false;
    if (v6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ::close(fd);
    return ok;
}

// Whether this machine has the IPv6 loopback address to listen on.
inline bool hasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

inline void spawnAndWait(const std::string &path, const std::vector<std::string> &args, const fs::path &dir) {
    const pid_t pid = pelkor::child::spawn(path, args, pelkor::child::environmentWith({}), dir / "out", dir / "err");
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(path + " failed");
    }
}

// How a broker is set up: with users, the accounts "lab" / "s3cret",
// "pelkor-bridge" / "b-pass", "operator" / "o-pass" and "viewer" / "v-pass"
// may connect; anonymous clients only when allowed; an ACL file when named.
struct BrokerSetup {
    bool users = false;
    bool anonymous = true;
    fs::path aclFile;
    bool ipv6 = false; // listen on ::1 instead of 127.0.0.1
};

// A mosquitto broker with its configuration in a temporary directory; with
// users (and nothing else said), anonymous clients are refused.
class MosquittoBroker {
public:
    explicit MosquittoBroker(bool withUsers = false) : MosquittoBroker(BrokerSetup{withUsers, !withUsers, {}}) {}
    explicit MosquittoBroker(const BrokerSetup &setup) : port_(loopback::unusedPort()), ipv6_(setup.ipv6) {
        static int counter = 0;
        dir_ =
            fs::temp_directory_path() / ("pelkor-mqtt-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
        configure(setup);
        start();
    }
    // Writes the configuration that the next start() uses.
    void configure(const BrokerSetup &setup) {
        std::ofstream conf(dir_ / "mosquitto.conf");
        // mosquitto started by root would switch to its own user and could not
        // read our files; as anyone else it stays who it is
        const passwd *me = ::getpwuid(::geteuid());
        conf << "listener " << port_ << (setup.ipv6 ? " ::1" : " 127.0.0.1") << "\npersistence false\nuser "
             << (me ? me->pw_name : "root") << "\n";
        if (setup.users) {
            std::ofstream(dir_ / "passwd") << "lab:s3cret\npelkor-bridge:b-pass\noperator:o-pass\nviewer:v-pass\n";
            fs::permissions(dir_ / "passwd", fs::perms::owner_read | fs::perms::owner_write);
            spawnAndWait(MOSQUITTO_PASSWD, {"-U", (dir_ / "passwd").string()}, dir_); // hashes the file in place
            conf << "password_file " << (dir_ / "passwd").string() << "\n";
        }
        conf << "allow_anonymous " << (setup.anonymous ? "true" : "false") << "\n";
        if (!setup.aclFile.empty()) {
            conf << "acl_file " << setup.aclFile.string() << "\n";
        }
    }
    ~MosquittoBroker() {
        stop();
        fs::remove_all(dir_);
    }
    void start() {
        pid_ = pelkor::child::spawn(MOSQUITTO_BROKER, {"-c", (dir_ / "mosquitto.conf").string()},
                                    pelkor::child::environmentWith({}), (dir_ / "broker.out").string(),
                                    (dir_ / "broker.log").string());
        if (pid_ < 0) {
            throw std::runtime_error(std::string("cannot start ") + MOSQUITTO_BROKER);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!accepting(port_, ipv6_) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }
    const char *host() const { return ipv6_ ? "::1" : "127.0.0.1"; }
    std::string url() const { return (ipv6_ ? "mqtt://[::1]:" : "mqtt://127.0.0.1:") + std::to_string(port_); }
    const fs::path &dir() const { return dir_; }

private:
    int port_;
    bool ipv6_;
    pid_t pid_ = -1;
    fs::path dir_;
};

} // namespace pelkor::test
