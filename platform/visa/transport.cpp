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

int waitReady(int fd, short events, Deadline deadline, short *revents) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, deadline.pollMs());
        if (rc < 0) {
            if (errno == EINTR) {
                continue; // the deadline is absolute, so a retry does not extend it
            }
            return -1;
        }
        if (revents) {
            *revents = p.revents;
        }
        if (rc == 0) {
            return 0;
        }
        return 1;
    }
}

} // namespace pelkor::visa
