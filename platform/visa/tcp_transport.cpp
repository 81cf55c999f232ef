// TCP sockets: non-blocking connect bounded by the open time-out, Nagle off,
// no SIGPIPE, and a closed or reset connection reported at once.
#include "transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace pelkor::visa {
namespace {

// Carries a session's bytes over one TCP socket. open looks the host up and passes each address to
// connectTo until one accepts; connectTo leaves the connected socket in fd_, which the read, write
// and discard calls then use, so open must succeed before them. Errors during transfers become
// status codes through lostOrIo, while a failed open also records a text for the user through
// noteOpenFailure. close sets fd_ back to -1 and may be called repeatedly.
class TcpTransport final : public Transport {
public:
    TcpTransport(std::string host, ViUInt16 port) : host_(std::move(host)), port_(port) {}
    ~TcpTransport() override { close(); }

    ViStatus open(Deadline openDeadline) override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type the lookup would list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *list = nullptr;
        const std::string service = std::to_string(port_);
        if (const int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &list); rc != 0 || list == nullptr) {
            return noteOpenFailure(VI_ERROR_RSRC_NFOUND, "the host name " + host_ + " cannot be looked up: " +
                                                             (rc != 0 ? ::gai_strerror(rc) : "no address"));
        }
        ViStatus status = VI_ERROR_RSRC_NFOUND;
        int failure = 0;
        // The addresses share one deadline, so time spent on a silent one is gone for the next. If
        // none accepts, status and failure describe the last one tried.
        for (addrinfo *ai = list; ai != nullptr; ai = ai->ai_next) {
            status = connectTo(ai, openDeadline, failure);
            if (status == VI_SUCCESS) {
                break;
            }
        }
        ::freeaddrinfo(list);
        // Each cause in its own words: a refusal, a network that cannot be
        // reached and a silent host are three different faults to look for.
        const std::string where = host_ + ":" + service;
        // Must come before the test of failure: after a time-out, failure still holds EINPROGRESS
        // from the connect call, which would produce a misleading text.
        if (status == VI_ERROR_TMO) {
            return noteOpenFailure(status, "no answer from " + where +
                                               " within the open time-out: the host is off, or a firewall drops the "
                                               "connection");
        }
        if (status < VI_SUCCESS && failure != 0) {
            return noteOpenFailure(status, connectFailureText(failure, host_, service));
        }
        return status;
    }

    // The unnamed flag is ignored because a TCP stream has no mark for the end of a message.
    ViStatus write(std::span<const std::byte> data, bool, Deadline deadline) override {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal that
        // ends the process. MSG_DONTWAIT is needed because the socket is in blocking mode: a full
        // send buffer then gives EAGAIN, and the send cannot block past the deadline.
        return writeAll(
            fd_, data, deadline,
            [this](const std::byte *p, std::size_t n) { return ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); },
            lostOrIo);
    }

    // out must hold at least one byte, since a receive of 0 is taken as the peer's close.
    ReadResult read(std::span<std::byte> out, Deadline deadline) override {
        // A blocking receive bounded by SO_RCVTIMEO costs one system call per reply,
        // as a plain client's would; the option is set again only when the rounded
        // time left changes, which in a request/response exchange it rarely does.
        for (;;) {
            if (const auto ended = waitReadable(fd_, abortFd_, deadline)) {
                return *ended;
            }
            // Worked out anew on each pass, so a retry waits only for the time that is left.
            const int ms = deadline.pollMs();
            int flags = 0;
            if (ms == 0) {
                flags = MSG_DONTWAIT; // "return at once": take what is there
            } else if (ms != receiveTimeoutMs_) {
                // A zero timeval means "wait without limit" to the kernel, which is what a
                // negative ms asks for. This is why ms == 0 has to be handled before. 1500 ms
                // becomes 1 s and 500000 us.
                timeval tv{ms < 0 ? 0 : ms / 1000, ms < 0 ? 0 : (ms % 1000) * 1000};
                if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
                    return {0, ReadEnd::Failed, VI_ERROR_IO};
                }
                receiveTimeoutMs_ = ms;
            }
            const ssize_t n = ::recv(fd_, out.data(), out.size(), flags);
            if (n > 0) {
                const auto count = static_cast<std::size_t>(n);
                // A full buffer reports Count, as more bytes may be waiting; 100 bytes into a
                // buffer of 4096 report Data.
                return {count, count == out.size() ? ReadEnd::Count : ReadEnd::Data, VI_SUCCESS};
            }
            if (n == 0) {
                return {0, ReadEnd::Closed, VI_ERROR_CONN_LOST}; // orderly close by the peer
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The kernel's wait may end slightly before the deadline, so an expired receive
                // counts as a time-out only once the deadline has passed. Otherwise the loop waits
                // again.
                if (ms == 0 || deadline.passed()) {
                    return {0, ReadEnd::Timeout, VI_ERROR_TMO};
                }
                continue;
            }
            // A signal only restarts the loop; other errors end the read.
            if (errno != EINTR) {
                return {0, ReadEnd::Closed, lostOrIo(errno)};
            }
        }
    }

    // A plain socket has no device-clear message, so only the input already received is dropped.
    ViStatus clear() override {
        discardInput();
        return VI_SUCCESS;
    }

    // True means the input is empty and the link still stands; false means the peer closed or the
    // link failed. With 10000 bytes waiting, the loop takes 4096, 4096 and 1808, then meets EAGAIN
    // and returns true.
    bool discardInput() override {
        std::byte sink[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0 || (n < 0 && errno == EINTR)) {
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); // 0: the peer closed
        }
    }

    void close() override {
        if (fd_ >= 0) {
            ::close(fd_);
            // Forgetting the number keeps a second close from hitting an unrelated descriptor that
            // has since been given the same number.
            fd_ = -1;
        }
    }

    // The attribute decides what value must point to: VI_FIND_BUFLEN characters for the address, a
    // ViUInt16 for the port, a ViBoolean for the no-delay flag.
    ViStatus getAttribute(ViAttr attr, void *value) override {
        switch (attr) {
        case VI_ATTR_TCPIP_ADDR: {
            std::snprintf(static_cast<char *>(value), VI_FIND_BUFLEN, "%s", address_.c_str());
            return VI_SUCCESS;
        }
        case VI_ATTR_TCPIP_PORT:
            *static_cast<ViUInt16 *>(value) = port_;
            return VI_SUCCESS;
        case VI_ATTR_TCPIP_NODELAY:
            *static_cast<ViBoolean *>(value) = noDelay_;
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    }

    ViStatus setAttribute(ViAttr attr, ViAttrState value) override {
        switch (attr) {
        case VI_ATTR_TCPIP_ADDR:
        case VI_ATTR_TCPIP_PORT:
            return VI_ERROR_ATTR_READONLY;
        case VI_ATTR_TCPIP_NODELAY: {
            if (value != VI_TRUE && value != VI_FALSE) {
                return VI_ERROR_NSUP_ATTR_STATE;
            }
            const int on = value ? 1 : 0;
            if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
                return VI_ERROR_IO;
            }
            // Stored only after the kernel accepted the option, because getAttribute answers from
            // this copy.
            noDelay_ = static_cast<ViBoolean>(value);
            return VI_SUCCESS;
        }
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    }

private:
    static ViStatus lostOrIo(int err) {
        switch (err) {
        case ECONNRESET:
        case EPIPE:
        case ENOTCONN:
        // This is TCP itself giving up on the peer, not the session's time-out, hence a lost
        // connection and not VI_ERROR_TMO.
        case ETIMEDOUT:
        case ECONNABORTED:
        case EHOSTUNREACH: // the route went away under an open connection
        case ENETUNREACH:
            return VI_ERROR_CONN_LOST;
        default:
            return VI_ERROR_IO;
        }
    }

    // failure receives the errno of a connection that failed.
    ViStatus connectTo(const addrinfo *ai, Deadline deadline, int &failure) {
        // Non-blocking, so that connect returns at once and the wait below can keep to the
        // deadline; close-on-exec, so that programs started later do not inherit the socket.
        fd_ = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd_ < 0) {
            failure = errno;
            return VI_ERROR_SYSTEM_ERROR;
        }
        int rc = ::connect(fd_, ai->ai_addr, ai->ai_addrlen);
        failure = rc != 0 ? errno : 0;
        if (rc != 0 && errno == EINPROGRESS) {
            const int ready = waitReady(fd_, POLLOUT, deadline);
            if (ready == 0) {
                close();
                return VI_ERROR_TMO;
            }
            // Writable only means that the attempt is over. SO_ERROR tells how: 0 for connected,
            // or an errno such as ECONNREFUSED, which is passed on in failure.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
            failure = err;
        }
        if (rc != 0) {
            // Leaves fd_ at -1, so the next address starts with a fresh socket.
            close();
            return VI_ERROR_RSRC_NFOUND; // refused or unreachable
        }
        // With Nagle on, a short command could be held back until earlier data is acknowledged.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        noDelay_ = VI_TRUE;
        // Connected: receives block up to SO_RCVTIMEO; sends pass MSG_DONTWAIT themselves.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);

        char text[INET6_ADDRSTRLEN] = "";
        if (ai->ai_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr, text, sizeof text);
        } else if (ai->ai_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr, text, sizeof text);
        }
        // The numeric address that accepted, which can differ from host_ when that is a name.
        address_ = text;
        return VI_SUCCESS;
    }

    std::string host_;
    ViUInt16 port_;
    std::string address_;
    ViBoolean noDelay_ = VI_TRUE;
    // Differs from every positive wait, so the first timed read sets the option.
    int receiveTimeoutMs_ = -2; // none set yet
    int fd_ = -1;
};

} // namespace

// err is an errno from a failed connect. Causes without a wording of their own get the system's
// text after host and port.
std::string connectFailureText(int err, const std::string &host, const std::string &port) {
    const std::string where = host + ":" + port;
    switch (err) {
    case ECONNREFUSED:
        return where + " refused the connection: nothing listens on port " + port;
    case EHOSTUNREACH:
        return "no route to the host " + host + ": it is off or not on this network (a router said so)";
    case ENETUNREACH:
        return "the network of " + host +
               " cannot be reached from this computer (no route to it: check the "
               "address and this computer's network settings)";
    case ETIMEDOUT:
        return "no answer from " + where + ": the host is off, or a firewall drops the connection";
    default:
        return "cannot connect to " + where + ": " + std::strerror(err);
    }
}

// Nothing is looked up or connected until open is called on the result, which the caller owns.
std::unique_ptr<Transport> makeTcpTransport(std::string host, ViUInt16 port) {
    return std::make_unique<TcpTransport>(std::move(host), port);
}

} // namespace pelkor::visa
