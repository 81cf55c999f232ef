// Serves the supply on a pseudo-terminal: the client opens the slave path like a serial port.
#include "stream_link.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace pelkor::emu {
namespace {

// Creates a pseudo-terminal and serves the emulator core on its master end from a background
// thread. The constructor does the setup in order, throws through fail on an error, and starts the
// thread last; run then waits for input or the stop signal and passes the bytes to serveBytes.
// fail reads errno, so it must directly follow the failed call.
[[noreturn]] void fail(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Sole owner of a descriptor; -1 means none. Copying is barred because two owners would close the
// same number twice, and reset may be called repeatedly.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class PtyServer final : public Server {
public:
    PtyServer(std::shared_ptr<Emulator::Core> core, std::string &path) : core_(std::move(core)) {
        master_ = std::make_unique<Fd>(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (master_->get() < 0)
            fail("posix_openpt");
        if (::grantpt(master_->get()) != 0 || ::unlockpt(master_->get()) != 0)
            fail("grantpt/unlockpt");
        char name[PATH_MAX];
        if (::ptsname_r(master_->get(), name, sizeof name) != 0)
            fail("ptsname_r");
        path = name;
        // The emulator keeps the slave open too: the link stays up between clients (no hang-up
        // on the master), and the line is set raw once: no echo, no CR/LF translation.
        slave_ = std::make_unique<Fd>(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (slave_->get() < 0)
            fail("open pty slave");
        termios tio{};
        if (::tcgetattr(slave_->get(), &tio) != 0)
            fail("tcgetattr");
        ::cfmakeraw(&tio);
        tio.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(slave_->get(), TCSANOW, &tio) != 0)
            fail("tcsetattr");
        // With a non-blocking master, a read that finds nothing returns EAGAIN and run polls
        // again, instead of hanging where the stop signal goes unseen.
        int flags = ::fcntl(master_->get(), F_GETFL);
        ::fcntl(master_->get(), F_SETFL, flags | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }

    // raise must come before join, as run otherwise sleeps in poll without limit. The thread uses
    // the members, so it has to end before they are destroyed.
    ~PtyServer() override {
        stop_.raise();
        thread_.join();
    }

private:
    void run() {
        // One framer for all reads, since a read can end in the middle of a message.
        Framer framer(core_->options.strict);
        char buf[4096];
        for (;;) {
            pollfd fds[2] = {{master_->get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // Stop is tested first, so input that arrived together with it is not served.
            if (fds[1].revents & POLLIN)
                return;
            if (fds[0].revents & (POLLERR | POLLNVAL))
                break;
            ssize_t n = ::read(master_->get(), buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            if (!serveBytes(*core_, framer, master_->get(), false, std::string_view(buf, static_cast<std::size_t>(n)),
                            stop_))
                break;
        }
        // Dropped or broken: the pseudo-terminal goes away, as an unplugged cable would.
        slave_->reset();
        master_->reset();
    }

    std::shared_ptr<Emulator::Core> core_;
    std::unique_ptr<Fd> master_, slave_;
    StopSignal stop_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<Server> startPtyServer(std::shared_ptr<Emulator::Core> core, std::string &slavePath) {
    return std::make_unique<PtyServer>(std::move(core), slavePath);
}

} // namespace pelkor::emu
