// Serial ports through termios: raw mode, exclusive use, poll() to a deadline.
#include "transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace pelkor::visa {
namespace {

struct BaudEntry {
    ViUInt32 rate;
    speed_t code;
};
constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},         {200, B200},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

class SerialTransport final : public Transport {
public:
    explicit SerialTransport(std::string path) : path_(std::move(path)) {}
    ~SerialTransport() override { close(); }

    ViStatus open(Deadline openDeadline) override {
        for (;;) {
            const ViStatus status = tryOpen();
            if (status != VI_ERROR_RSRC_BUSY || openDeadline.pollMs() == 0) {
                return status;
            }
            // Another program holds the port: wait for it within the open time-out.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, openDeadline.pollMs())));
        }
    }

    ViStatus applyLine(const LineSettings &line) override {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) {
            return VI_ERROR_IO;
        }
        speed_t speed = 0;
        bool found = false;
        for (const auto &entry : kBauds) {
            if (entry.rate == line.baud) {
                speed = entry.code;
                found = true;
            }
        }
        if (!found) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);

        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
        switch (line.dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        case 8:
            t.c_cflag |= CS8;
            break;
        default:
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        switch (line.parity) {
        case VI_ASRL_PAR_NONE:
            break;
        case VI_ASRL_PAR_ODD:
            t.c_cflag |= PARENB | PARODD;
            break;
        case VI_ASRL_PAR_EVEN:
            t.c_cflag |= PARENB;
            break;
        case VI_ASRL_PAR_MARK:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case VI_ASRL_PAR_SPACE:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        switch (line.stopBits) {
        case VI_ASRL_STOP_ONE:
            break;
        case VI_ASRL_STOP_TWO:
            t.c_cflag |= CSTOPB;
            break;
        default:
            return VI_ERROR_NSUP_ATTR_STATE; // 1.5 stop bits do not exist in termios
        }
        if (line.flow & ~static_cast<ViUInt16>(VI_ASRL_FLOW_XON_XOFF | VI_ASRL_FLOW_RTS_CTS)) {
            return VI_ERROR_NSUP_ATTR_STATE; // DTR/DSR handshake has no termios equivalent
        }
        if (line.flow & VI_ASRL_FLOW_XON_XOFF) {
            t.c_iflag |= IXON | IXOFF;
            t.c_cc[VSTART] = 0x11;
            t.c_cc[VSTOP] = 0x13;
        }
        if (line.flow & VI_ASRL_FLOW_RTS_CTS) {
            t.c_cflag |= CRTSCTS;
        }
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
            return errno == EINVAL ? VI_ERROR_NSUP_ATTR_STATE : VI_ERROR_IO;
        }
        return VI_SUCCESS;
    }

    ViStatus write(std::span<const std::byte> data, bool, Deadline deadline) override {
        return writeAll(
            fd_, data, deadline, [this](const std::byte *p, std::size_t n) { return ::write(fd_, p, n); },
            [](int) { return VI_ERROR_IO; }); // the device went away (EIO) or refuses data
    }

    ReadResult read(std::span<std::byte> out, Deadline deadline) override {
        for (;;) {
            if (const auto ended = waitReadable(fd_, abortFd_, deadline)) {
                return *ended;
            }
            const int ms = deadline.pollMs();
            // Long waits (the usual instrument time-outs) block in read() with the line's
            // own timer: one system call per reply, like a plain client. Short ones poll,
            // since the timer counts in tenths of a second.
            const ReadResult r = (ms < 0 || ms >= 1000) ? readTimed(out, ms) : readPolled(out, deadline);
            if (r.count > 0 || r.end != ReadEnd::Data) {
                return r;
            }
            if (deadline.passed()) {
                return {0, ReadEnd::Timeout, VI_ERROR_TMO};
            }
        }
    }

    ViStatus clear() override {
        ::tcflush(fd_, TCOFLUSH);
        ::tcsendbreak(fd_, 0);
        ::tcflush(fd_, TCIFLUSH);
        return VI_SUCCESS;
    }
    bool discardInput() override {
        ::tcflush(fd_, TCIFLUSH);
        return true; // a line that hung up shows at the next read or write
    }
    void discardOutput() override { ::tcflush(fd_, TCOFLUSH); }
    ViStatus sendBreak() override { return ::tcsendbreak(fd_, 0) == 0 ? VI_SUCCESS : VI_ERROR_IO; }
    std::size_t chunkSize() const override { return 4096; }

    void close() override {
        if (readFd_ >= 0) {
            ::close(readFd_);
            readFd_ = -1;
        }
        if (fd_ >= 0) {
            if (exclusive_) {
                ::ioctl(fd_, TIOCNXCL); // only our own claim: a busy port's flag is its holder's
                exclusive_ = false;
            }
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    static ReadResult got(ssize_t n, std::size_t max) {
        const auto count = static_cast<std::size_t>(n);
        return {count, count == max ? ReadEnd::Count : ReadEnd::Data, VI_SUCCESS};
    }

    // Waits with VMIN 0 / VTIME on the blocking descriptor. Returns Data with no bytes
    // when the timer ran out, so the caller checks its deadline.
    ReadResult readTimed(std::span<std::byte> out, int ms) {
        const int tenths = ms < 0 ? 255 : std::min(255, (ms + 99) / 100);
        if (tenths != vtime_) {
            termios t{};
            if (::tcgetattr(fd_, &t) != 0) {
                return {0, ReadEnd::Closed, VI_ERROR_IO};
            }
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = static_cast<cc_t>(tenths);
            if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
                return {0, ReadEnd::Closed, VI_ERROR_IO};
            }
            vtime_ = tenths;
        }
        const auto start = Clock::now();
        const ssize_t n = ::read(readFd_, out.data(), out.size());
        if (n > 0) {
            return got(n, out.size());
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return {};
        }
        // Nothing before the timer ran out is a time-out; nothing sooner means the line
        // hung up (an unplugged adapter reads as end of file at once).
        if (n == 0 && Clock::now() - start >= std::chrono::milliseconds(tenths * 100 - 10)) {
            return {};
        }
        return {0, ReadEnd::Closed, VI_ERROR_IO};
    }

    ReadResult readPolled(std::span<std::byte> out, Deadline deadline) {
        short revents = 0;
        const int ready = waitReady(fd_, POLLIN, deadline, &revents);
        if (ready == 0) {
            return {0, ReadEnd::Timeout, VI_ERROR_TMO};
        }
        if (ready < 0) {
            return {0, ReadEnd::Failed, VI_ERROR_IO};
        }
        const ssize_t n = ::read(fd_, out.data(), out.size());
        if (n > 0) {
            return got(n, out.size());
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return {};
        }
        if (n < 0 || (revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // EIO on a pty whose other side closed, or a USB adapter unplugged.
            return {0, ReadEnd::Closed, VI_ERROR_IO};
        }
        return {};
    }

    ViStatus tryOpen() {
        // A program that locks the port the UUCP way (minicom, ModemManager's
        // friends) may not use flock or TIOCEXCL: its lock file is the claim.
        if (const pid_t holder = serialLockHolder(path_); holder > 0) {
            return noteOpenFailure(VI_ERROR_RSRC_BUSY, path_ + " is locked by process " + std::to_string(holder) +
                                                           " (its lock file in /run/lock)");
        }
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            switch (errno) {
            case EACCES:
            case EPERM:
                return noteOpenFailure(VI_ERROR_NPERMISSION,
                                       "you may not open " + path_ + ": join its group (usually dialout)");
            case EBUSY:
                return noteOpenFailure(VI_ERROR_RSRC_BUSY, path_ + " is in use by another program");
            case ENOMEM:
                return VI_ERROR_ALLOC;
            case ENOENT:
                return noteOpenFailure(VI_ERROR_RSRC_NFOUND, "there is no " + path_);
            default:
                return noteOpenFailure(VI_ERROR_RSRC_NFOUND, "cannot open " + path_ + ": " + std::strerror(errno));
            }
        }
        // Exclusive mode stops others only when they lack CAP_SYS_ADMIN; root
        // opens through it, so it is asked, and the holder keeps the port.
        if (int held = 0; ::ioctl(fd_, TIOCGEXCL, &held) == 0 && held != 0) {
            close();
            return noteOpenFailure(VI_ERROR_RSRC_BUSY, path_ + " is in use by another program (exclusive mode)");
        }
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) {
            close(); // not a terminal, or a serial port without hardware behind it
            return noteOpenFailure(VI_ERROR_RSRC_NFOUND,
                                   path_ + " is not a serial port (no terminal, or no UART behind it)");
        }
        // A second, blocking descriptor for reads that wait on the line's timer; writes
        // stay non-blocking so a stalled handshake can never hang them past the time-out.
        // Opened non-blocking too (a blocking open waits for carrier on a modem line
        // until CLOCAL is set), then switched to blocking.
        readFd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (readFd_ < 0) {
            const int err = errno;
            close();
            return err == EBUSY ? VI_ERROR_RSRC_BUSY : VI_ERROR_RSRC_NFOUND;
        }
        ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) & ~O_NONBLOCK);
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close();
            return err == EWOULDBLOCK ? noteOpenFailure(VI_ERROR_RSRC_BUSY,
                                                        path_ + " is in use by another program (it holds its lock)")
                                      : VI_ERROR_IO;
        }
        ::ioctl(fd_, TIOCEXCL); // no one else may open it while we hold it
        exclusive_ = true;

        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        vtime_ = 0;
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
            close();
            return VI_ERROR_RSRC_NFOUND;
        }
        const ViStatus status = applyLine(LineSettings{});
        if (status < 0) {
            close();
            return status;
        }
        ::tcflush(fd_, TCIFLUSH); // stale bytes from before the open are not a reply
        return VI_SUCCESS;
    }

    std::string path_;
    int fd_ = -1;            // non-blocking: writes, line settings, polled reads
    int readFd_ = -1;        // blocking: reads on the line's timer
    int vtime_ = 0;          // VTIME in force, tenths of a second
    bool exclusive_ = false; // we set TIOCEXCL on the port (and so clear it on close)
};

} // namespace

pid_t serialLockHolder(const std::string &device) {
    const auto slash = device.rfind('/');
    const std::string name = device.substr(slash == std::string::npos ? 0 : slash + 1);
    for (const char *folder : {"/run/lock/", "/var/lock/"}) {
        std::string text;
        if (readWholeFile(std::string(folder) + "LCK.." + name, text) != 0) {
            continue;
        }
        // ASCII (the usual form) or a binary int of old programs
        long pid = std::strtol(text.c_str(), nullptr, 10);
        if (pid <= 0 && text.size() == sizeof(int)) {
            int binary = 0;
            std::memcpy(&binary, text.data(), sizeof binary);
            pid = binary;
        }
        // a stale lock of a process that is gone claims nothing
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

std::unique_ptr<Transport> makeSerialTransport(std::string path) {
    return std::make_unique<SerialTransport>(std::move(path));
}

} // namespace pelkor::visa
