// Deadline arithmetic and the poll loop the descriptor-based links share.
#include "transport.h"

#include <cerrno>
#include <climits>
#include <poll.h>

namespace pelkor::visa {

Deadline Deadline::after(ViUInt32 timeoutMs) {
    if (timeoutMs == VI_TMO_INFINITE) {
        return never();
    }
    return Deadline{Clock::now() + std::chrono::milliseconds(timeoutMs)};
}

int Deadline::pollMs() const {
    if (!at) {
        return -1;
    }
    const auto left = *at - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Round up so a wait never ends a fraction of a millisecond early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int waitReady(int fd, short events, Deadline deadline, short *revents, int abortFd) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
        const int rc = ::poll(p, abortFd >= 0 ? 2 : 1, deadline.pollMs());
        if (rc < 0) {
            if (errno == EINTR) {
                continue; // the deadline is absolute, so a retry does not extend it
            }
            return -1;
        }
        if (revents) {
            *revents = p[0].revents;
        }
        if (abortFd >= 0 && p[1].revents != 0) {
            return kWaitAborted;
        }
        if (rc == 0) {
            return 0;
        }
        return 1;
    }
}

std::optional<ReadResult> waitReadable(int fd, int abortFd, Deadline deadline) {
    if (abortFd < 0) {
        return std::nullopt;
    }
    switch (waitReady(fd, POLLIN, deadline, nullptr, abortFd)) {
    case kWaitAborted:
        return ReadResult{0, ReadEnd::Failed, VI_ERROR_ABORT};
    case 0:
        return ReadResult{0, ReadEnd::Timeout, VI_ERROR_TMO};
    default:
        return std::nullopt;
    }
}

} // namespace pelkor::visa
