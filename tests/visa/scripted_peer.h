// Scripted peers for the I/O-layer tests: the far end of a real pseudo-terminal
// or of a real TCP connection on 127.0.0.1. A responder thread collects what
// arrives, splits it into carriage-return terminated messages and answers each
// with whatever the test's script returns. Tests may also push raw bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelkor::test {

using Script = std::function<std::optional<std::string>(const std::string &message)>;

class ScriptedPeer {
public:
    virtual ~ScriptedPeer();
    void setScript(Script script);
    // Everything received so far, byte for byte.
    std::string received() const;
    // Waits (bounded) until at least n bytes have arrived; returns what has.
    std::string waitReceived(std::size_t n);
    void send(const std::string &bytes);
    // Closes the link from this side (the pty master, or the accepted socket).
    void drop();

protected:
    void start(int fd);
    void stop();

private:
    void run();

    mutable std::mutex mutex_;
    Script script_;
    std::string received_;
    std::string pending_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PtyPeer : public ScriptedPeer {
public:
    PtyPeer();
    ~PtyPeer() override;
    const std::string &path() const { return path_; } // "/dev/pts/N", the side the I/O layer opens
    std::string resource() const { return "ASRL" + path_ + "::INSTR"; }

private:
    std::string path_;
};

class TcpPeer : public ScriptedPeer {
public:
    TcpPeer(); // listens on 127.0.0.1, any free port; accepts one connection
    ~TcpPeer() override;
    std::uint16_t port() const { return port_; }
    std::string resource() const { return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

private:
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
};

} // namespace pelkor::test
