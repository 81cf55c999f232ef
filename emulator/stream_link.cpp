// Framing and answering on byte-stream links.
#include "stream_link.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pelkor::emu {

std::vector<std::string> Framer::feed(std::string_view bytes) {
    std::vector<std::string> messages;
    for (char c : bytes) {
        if (c == '\r' || (c == '\n' && !strict_)) {
            if (!pending_.empty())
                messages.push_back(std::move(pending_));
            pending_.clear();
        } else if (pending_.size() < kMaxMessage) {
            pending_.push_back(c);
        } else {
            pending_.clear();
            overflow_ = true;
        }
    }
    return messages;
}

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

StopSignal::~StopSignal() {
    ::close(fd_);
}

void StopSignal::raise() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

bool writeAll(int fd, bool socket, std::string_view bytes, const StopSignal &stop) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a client that went away must not raise SIGPIPE in the host process.
        ssize_t n =
            socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stop.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return false;
            if (fds[1].revents & POLLIN)
                return false;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

namespace {

// Waits for the given time; false when the server is stopping.
bool sleepUnlessStopped(std::chrono::milliseconds time, const StopSignal &stop) {
    pollfd pfd{stop.fd(), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(time.count()));
    return !(pfd.revents & POLLIN);
}

// Sends the text over and over for as long as the core is streaming. The link may stop
// reading: then the wait for room repeats until the fault is changed or the server stops.
bool stream(Emulator::Core &core, int fd, bool socket, std::string_view text, const StopSignal &stop) {
    std::string chunk;
    while (chunk.size() < 512)
        chunk += text.empty() ? std::string_view("0") : text;
    while (core.streaming()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stop.fd(), POLLIN, 0}};
        if (::poll(fds, 2, 20) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents & POLLIN)
            return false;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        if (!(fds[0].revents & POLLOUT))
            continue;
        ssize_t n = socket ? ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                           : ::write(fd, chunk.data(), chunk.size());
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
    }
    return true;
}

// Sends one answer as the outcome shapes it: after its delay, whole or byte by byte, with or
// without terminator, and then as an endless stream.
bool answer(Emulator::Core &core, int fd, bool socket, const Outcome &out, const StopSignal &stop) {
    if (out.delay.count() > 0 && !sleepUnlessStopped(out.delay, stop))
        return false;
    std::string bytes = *out.reply;
    if (out.terminated)
        bytes += '\r';
    if (out.byteInterval.count() > 0) {
        for (char c : bytes)
            if (!sleepUnlessStopped(out.byteInterval, stop) || !writeAll(fd, socket, std::string_view(&c, 1), stop))
                return false;
    } else if (!writeAll(fd, socket, bytes, stop)) {
        return false;
    }
    return !out.endless || stream(core, fd, socket, *out.reply, stop);
}

} // namespace

bool serveBytes(Emulator::Core &core, Framer &framer, int fd, bool socket, std::string_view bytes,
                const StopSignal &stop) {
    auto now = std::chrono::steady_clock::now();
    for (const auto &message : framer.feed(bytes)) {
        Outcome out = core.receive(message, now);
        if (out.drop)
            return false;
        if (out.reply && !answer(core, fd, socket, out, stop))
            return false;
    }
    if (framer.overflowed())
        core.raiseError(error::Syntax);
    return true;
}

} // namespace pelkor::emu
