// The one byte-level interface every link implements (serial port, TCP socket,
// GPIB device). Termination rules, buffering and formatting live above it and
// are written once; a transport only moves bytes and reports why a read ended.
#pragma once

#include "visa.h"

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pelkor::visa {

using Clock = std::chrono::steady_clock;

// A point on the monotonic clock by which an operation must finish; empty means
// "no time-out".
struct Deadline {
    std::optional<Clock::time_point> at;

    static Deadline after(ViUInt32 timeoutMs);
    static Deadline never() { return {}; }
    // Milliseconds left, rounded up, for poll(); -1 when there is no deadline, 0 once passed.
    int pollMs() const;
    bool passed() const { return at && Clock::now() >= *at; }
};

// Why a transport read returned.
enum class ReadEnd {
    Data,    // some bytes arrived and nothing more is pending right now (stream links)
    End,     // the device marked the last byte as the end of a message (GPIB EOI)
    Count,   // the requested number of bytes arrived
    Timeout, // the deadline passed
    Closed,  // the other side closed the link or it broke
    Failed,  // another failure; status says which
};

struct ReadResult {
    std::size_t count = 0;
    ReadEnd end = ReadEnd::Data;
    ViStatus status = VI_SUCCESS; // for Timeout, Closed and Failed: the status to report
};

// Serial line settings, held by serial resources (real ports and gateways alike).
struct LineSettings {
    ViUInt32 baud = 9600;
    ViUInt16 dataBits = 8;
    ViUInt16 parity = VI_ASRL_PAR_NONE;
    ViUInt16 stopBits = VI_ASRL_STOP_ONE;
    ViUInt16 flow = VI_ASRL_FLOW_NONE;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Opens the link; openDeadline bounds waiting for a busy port or a connection.
    virtual ViStatus open(Deadline openDeadline) = 0;
    // Sends all bytes; `end` asks the link to mark the last byte as the end of the
    // message where it has such a signal (GPIB EOI). Returns VI_SUCCESS or an error.
    virtual ViStatus write(std::span<const std::byte> data, bool end, Deadline deadline) = 0;
    // Waits for at least one byte and returns what is available, up to out.size().
    virtual ReadResult read(std::span<std::byte> out, Deadline deadline) = 0;
    // Device clear: discards pending data in both directions (and more, per link).
    virtual ViStatus clear() = 0;
    // Discards data received but not yet read / not yet sent at the OS level.
    // discardInput returns false when it found the link closed by the other side.
    virtual bool discardInput() { return true; }
    virtual void discardOutput() {}
    // Serial END_OUT BREAK: a break after the data. Links without breaks ignore it.
    virtual ViStatus sendBreak() { return VI_SUCCESS; }
    virtual void close() = 0;

    // Serial links apply line settings; others accept and ignore them.
    virtual ViStatus applyLine(const LineSettings &) { return VI_SUCCESS; }
    // Read-ahead size that suits the link.
    virtual std::size_t chunkSize() const { return 4096; }
    // GPIB: the read termination character (or none); the device applies it itself.
    virtual void setReadTermination(std::optional<unsigned char>) {}
    // Generic attributes of the link (TCP address, GPIB addresses, no-delay...).
    // Returns VI_ERROR_NSUP_ATTR for attributes the link does not have.
    virtual ViStatus getAttribute(ViAttr, void *) { return VI_ERROR_NSUP_ATTR; }
    virtual ViStatus setAttribute(ViAttr, ViAttrState) { return VI_ERROR_NSUP_ATTR; }

    // A descriptor that becomes readable when the session is abandoned: reads
    // wait on it beside the link and then fail with VI_ERROR_ABORT. Links that
    // cannot wait on it (GPIB) end their wait at the deadline as before.
    void watchAbort(int fd) { abortFd_ = fd; }

protected:
    int abortFd_ = -1;
};

// A failed open may leave a description more precise than its status's own text (which
// setup step is missing); viStatusDesc gives it for that status until the next open on
// this thread. Returns status.
ViStatus noteOpenFailure(ViStatus status, std::string text);
void forgetOpenFailure();

// Reads a whole (small) file into text. Returns 0 or the errno of the failure
// (ENOENT when it does not exist, EISDIR for a folder), or kNotARegularFile
// for a FIFO, device or socket, which is never opened for long nor read.
inline constexpr int kNotARegularFile = -1;
int readWholeFile(const std::string &path, std::string &text);
// The text of a failure of readWholeFile.
std::string readFailureText(int err);

// The process that holds a UUCP lock file (/run/lock/LCK..ttyUSB0) on the
// device, or 0 when none or the lock is stale.
pid_t serialLockHolder(const std::string &device);

std::unique_ptr<Transport> makeSerialTransport(std::string path);
std::unique_ptr<Transport> makeTcpTransport(std::string host, ViUInt16 port);
std::unique_ptr<Transport> makeGpibTransport(int board, int primary, int secondary);

// Shared helpers for file-descriptor links: wait until fd is ready (POLLIN or
// POLLOUT) or the deadline passes, retrying on EINTR. Returns 1 ready, 0 time-out,
// -1 error (errno set), kWaitAborted when abortFd (if not -1) became readable
// first; revents receives the poll result for fd.
inline constexpr int kWaitAborted = 2;
int waitReady(int fd, short events, Deadline deadline, short *revents = nullptr, int abortFd = -1);
// Before a blocking read on fd: with an abort descriptor, waits for data or the
// abort. Returns nothing when the read may go ahead (data, a hang-up or an error
// the read itself reports), else the time-out or abort to return.
std::optional<ReadResult> waitReadable(int fd, int abortFd, Deadline deadline);

// Writes all of data on a non-blocking descriptor: `put(bytes, count)` is one
// write or send; when the descriptor is full, waits until it takes more or the
// deadline passes (VI_ERROR_TMO). `failure(errno)` maps a failed put to a status.
template <class Put, class Failure>
ViStatus writeAll(int fd, std::span<const std::byte> data, Deadline deadline, Put put, Failure failure) {
    std::size_t done = 0;
    while (done < data.size()) {
        const long n = put(data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return failure(errno);
        }
        const int ready = waitReady(fd, POLLOUT, deadline);
        if (ready == 0) {
            return VI_ERROR_TMO;
        }
        if (ready < 0) {
            return VI_ERROR_IO;
        }
    }
    return VI_SUCCESS;
}

} // namespace pelkor::visa
