/*
 * Runs the far end of a serial or TCP link on background threads, so a test can drive real
 * descriptors. A constructor opens the endpoint and hands a descriptor to start(), at once for the
 * pty and after accept for TCP. The responder loop then reads bytes, logs them, cuts out messages
 * and writes back the script's replies. One mutex guards the script and both buffers, while the
 * descriptor and stop flag are atomics. Destructors must join the threads before the descriptors
 * they use are closed.
 */
#include "scripted_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace pelkor::test {

ScriptedPeer::~ScriptedPeer() {
    stop();
}

void ScriptedPeer::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::string ScriptedPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Polls up to 500 times at 10 ms, so it gives up after about 5 s and returns what has arrived,
// which may be shorter than n.
std::string ScriptedPeer::waitReceived(std::size_t n) {
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (received_.size() >= n) {
                return received_;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return received();
}

void ScriptedPeer::send(const std::string &bytes) {
    const int fd = fd_.load();
    std::size_t done = 0;
    // A write may accept only part of the data, so the loop resumes at done. With no link (fd is
    // -1) nothing is sent.
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void ScriptedPeer::drop() {
    // The exchange hands the descriptor to a single caller, so repeated drops close it once.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

void ScriptedPeer::start(int fd) {
    fd_ = fd;
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

void ScriptedPeer::stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed only after the join, so the responder is no longer polling this descriptor.
    drop();
}

void ScriptedPeer::run() {
    char buf[4096];
    while (!stop_) {
        const int fd = fd_.load();
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 20 ms timeout lets the loop recheck stop_ on an idle line.
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) {
            // A hangup makes poll return at once, so the pause prevents a busy spin.
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::string replies;
        {
            std::lock_guard lock(mutex_);
            received_.append(buf, static_cast<std::size_t>(n));
            pending_.append(buf, static_cast<std::size_t>(n));
            // Input "A\rB" yields message "A" and leaves "B" pending until its carriage return
            // arrives.
            for (auto cr = pending_.find('\r'); cr != std::string::npos; cr = pending_.find('\r')) {
                const std::string message = pending_.substr(0, cr);
                pending_.erase(0, cr + 1);
                if (script_) {
                    // Runs with mutex_ held, so a script must not call received(), waitReceived()
                    // or setScript() on this peer.
                    if (auto reply = script_(message)) {
                        replies += *reply;
                    }
                }
            }
        }
        if (!replies.empty()) {
            send(replies);
        }
    }
}

PtyPeer::PtyPeer() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    path_ = ::ptsname(master);
    // The far side of the line is a device: no echo, no translation.
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    start(master);
}

PtyPeer::~PtyPeer() {
    stop();
}

TcpPeer::TcpPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the choice back.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 4) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            start(fd);
        }
    });
}

TcpPeer::~TcpPeer() {
    ::shutdown(listenFd_, SHUT_RDWR); // wakes accept() if no one connected
    // Joined before stop(), since the accept thread may still call start().
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    ::close(listenFd_);
    stop();
}

} // namespace pelkor::test
