// Serves the supply on a TCP port of 127.0.0.1, as a network-to-serial gateway would.
#include "stream_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pelkor::emu {
namespace {

// Listens on a loopback port and feeds what each client sends through that client's framer into
// the shared core, whose answers go back on the same socket. One thread does all the polling,
// reading, answering and accepting, so the client list needs no lock, and one client is answered
// at a time. Stopping goes through an eventfd that also interrupts a write waiting for room.
[[noreturn]] void fail(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A framer per connection keeps one client's unfinished message from mixing with another's bytes.
// The descriptor is closed by the server, not by this struct.
struct Client {
    int fd;
    Framer framer;
};

class TcpServer final : public Server {
public:
    TcpServer(std::shared_ptr<Emulator::Core> core, std::uint16_t port, std::uint16_t &bound) : core_(std::move(core)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener_ < 0)
            fail("socket");
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, never any other address
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0) {
            // The destructor does not run when the constructor throws, so the listener is closed
            // here; close() may change errno, hence the copy.
            int e = errno;
            ::close(listener_);
            errno = e;
            fail("bind/listen on 127.0.0.1");
        }
        // Port 0 lets the system choose a port; this reads back the real one for the caller.
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        bound = ntohs(addr.sin_port);
        // Started last, once the listener is ready, because run() uses the other members at once.
        thread_ = std::thread([this] { run(); });
    }

    // The thread must have ended before its clients and listener are closed.
    ~TcpServer() override {
        stop_.raise();
        thread_.join();
        for (auto &c : clients_)
            ::close(c.fd);
        ::close(listener_);
    }

private:
    void run() {
        char buf[4096];
        for (;;) {
            // Rebuilt on each pass: slot 0 is the stop signal, 1 the listener, and clients follow
            // from 2 in list order.
            std::vector<pollfd> fds{{stop_.fd(), POLLIN, 0}, {listener_, POLLIN, 0}};
            for (auto &c : clients_)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents & POLLIN)
                return;
            // The index advances for erased clients too, so it stays in step with fds. New clients
            // are accepted only after this walk, since they have no slot yet.
            std::size_t i = 2;
            for (auto it = clients_.begin(); it != clients_.end(); ++i) {
                bool keep = true;
                // Hangups and errors are read as well: read() then returns the remaining data, 0
                // or the error that ends the connection.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = ::read(it->fd, buf, sizeof buf);
                    if (n > 0)
                        keep = serveBytes(*core_, it->framer, it->fd, true,
                                          std::string_view(buf, static_cast<std::size_t>(n)), stop_);
                    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        keep = false;
                }
                if (keep) {
                    ++it;
                } else {
                    ::close(it->fd);
                    it = clients_.erase(it);
                }
            }
            if (fds[1].revents & POLLIN) {
                // Non-blocking, so a connection that vanished since poll() cannot stall the loop;
                // a failed accept is skipped.
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    int one = 1; // replies are small; send each at once
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    clients_.push_back({fd, Framer(core_->options.strict)});
                }
            }
        }
    }

    std::shared_ptr<Emulator::Core> core_;
    int listener_ = -1;
    std::list<Client> clients_;
    StopSignal stop_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<Server> startTcpServer(std::shared_ptr<Emulator::Core> core, std::uint16_t port,
                                       std::uint16_t &boundPort) {
    return std::make_unique<TcpServer>(std::move(core), port, boundPort);
}

} // namespace pelkor::emu
