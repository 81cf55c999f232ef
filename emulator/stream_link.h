// What the pty and TCP servers share: CR framing, a stop signal for their threads, and
// answering one message on a byte-stream link.
#pragma once

#include "core.h"

#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace pelkor::emu {

// Splits a byte stream into messages. The supply's terminator is CR; a LF is taken as one too,
// so that a terminal program or nc can talk to it, except in strict mode, where a LF is part of
// the message. Empty messages are skipped.
class Framer {
public:
    static constexpr std::size_t kMaxMessage = 4096;
    explicit Framer(bool strict = false) : strict_(strict) {}
    // Returns the complete messages in the bytes; keeps an unfinished one for the next call.
    // A message that grows past kMaxMessage without terminator is discarded (overflowed()).
    std::vector<std::string> feed(std::string_view bytes);
    bool overflowed() { return std::exchange(overflow_, false); }

private:
    bool strict_;
    std::string pending_;
    bool overflow_ = false;
};

// An eventfd that wakes a server thread's poll() when the server is stopped.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;
    void raise();
    int fd() const { return fd_; }

private:
    int fd_;
};

// Writes all bytes to a non-blocking descriptor; false when the link is gone or stopping.
bool writeAll(int fd, bool socket, std::string_view bytes, const StopSignal &stop);

// Runs the received bytes through the framer and the core, answering on fd.
// Returns false when the link must be closed (dropped by fault injection, or write failed).
bool serveBytes(Emulator::Core &core, Framer &framer, int fd, bool socket, std::string_view bytes,
                const StopSignal &stop);

// A running server; the destructor stops it and joins its thread.
class Server {
public:
    virtual ~Server() = default;
};

std::unique_ptr<Server> startPtyServer(std::shared_ptr<Emulator::Core> core, std::string &slavePath);
std::unique_ptr<Server> startTcpServer(std::shared_ptr<Emulator::Core> core, std::uint16_t port,
                                       std::uint16_t &boundPort);

} // namespace pelkor::emu
