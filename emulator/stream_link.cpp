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
        if (c == '\r' || c == '\n') {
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

bool serveBytes(Emulator::Core &core, Framer &framer, int fd, bool socket, std::string_view bytes,
                const StopSignal &stop) {
    auto now = std::chrono::steady_clock::now();
    for (const auto &message : framer.feed(bytes)) {
        Outcome out = core.receive(message, now);
        if (out.drop)
            return false;
        if (out.delay.count() > 0) {
            pollfd pfd{stop.fd(), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(out.delay.count()));
            if (pfd.revents & POLLIN)
                return false;
        }
        if (out.reply && !writeAll(fd, socket, *out.reply + '\r', stop))
            return false;
    }
    if (framer.overflowed())
        core.raiseError(error::Syntax);
    return true;
}

} // namespace pelkor::emu
