// The state behind a session handle: what was opened, its attributes, the
// formatted I/O buffers and the read-ahead that keeps bytes following a
// terminator for the next read. Shared by the resource manager, buffered I/O
// and formatted I/O sources.
#pragma once

#include "resource_name.h"
#include "trace.h"
#include "transport.h"
#include "visa.h"

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelkor::visa {

struct Session {
    ViSession rm = VI_NULL; // resource manager that opened it
    ResourceName name;
    std::string canonicalName;
    ViUInt16 intfType = 0;
    bool serialFraming = false; // END_IN / END_OUT apply (serial, and sockets as our extension)
    std::unique_ptr<Transport> transport;
    std::shared_ptr<Trace> trace; // null unless PELKOR_VISA_TRACE was set at the open

    // Attributes kept above the transport.
    ViUInt32 tmoMs = 2000;
    ViUInt8 termChar = '\n';
    bool termCharEn = false;
    bool sendEndEn = true;
    bool suppressEndEn = false;
    ViUInt16 endIn = VI_ASRL_END_NONE;
    ViUInt16 endOut = VI_ASRL_END_NONE;
    ViUInt16 wrMode = VI_FLUSH_WHEN_FULL;
    ViUInt16 rdMode = VI_FLUSH_DISABLE;
    LineSettings line;

    // Formatted write buffer.
    std::vector<std::byte> wrBuf;
    std::size_t wrSize = 4096;
    // Formatted read buffer: rdBuf[rdPos..] not yet consumed; rdEnded is set when the
    // device read that filled it ended the message (END, termination character).
    std::vector<std::byte> rdBuf;
    std::size_t rdPos = 0;
    std::size_t rdSize = 4096;
    bool rdEnded = false;

    // Read-ahead below the formatted buffers: bytes the link delivered past the
    // end of the last read. aheadEnd marks END on the last byte of the read-ahead.
    std::vector<std::byte> ahead;
    std::size_t aheadPos = 0;
    bool aheadEnd = false;

    std::vector<std::byte> scratch; // reused for writes that add a terminator

    // Keeping in step with the device on serial and socket links.
    bool linkLost = false;   // the link was seen closed or broken: every later read and write fails
    bool replyOwed = false;  // the last reply was not read to its end (time-out, format error)
    bool linkSilent = false; // waiting for an owed reply found nothing: do not wait again until bytes arrive
    // Replies to queries that timed out before any byte of them came. The
    // supply's reply begins with its query's word ("VOUT?" -> "VOUT 3.0"), so
    // such a reply, coming late, is told from the answer to another query and
    // dropped; only before the same query again is it waited for. Each is
    // expected within one time-out of the one it missed.
    struct LateReply {
        std::string word;
        Clock::time_point expected;
    };
    std::vector<LateReply> lateReplies;
    std::string lastWord;    // of the last message written
    bool midMessage = false; // the last write did not end its message

    std::recursive_mutex mutex; // one I/O operation at a time per session

    // Abandoned by pelkorAbortIo: set without the session lock, by another
    // thread, which also signals abortFd to wake a wait in progress.
    std::atomic<bool> aborted{false};
    int abortFd = -1; // an eventfd for sessions opened under a ticket, else -1
    ~Session();

    // Reads up to out.size() bytes by the termination rules (END, termination
    // character, serial END_IN, count), by one deadline however many refills it
    // takes. Returns the completion code or error; `got` receives the count, also
    // on errors (partial data is delivered).
    ViStatus readMessage(std::span<std::byte> out, std::size_t &got, bool &endedMessage, Deadline deadline);
    // Writes bytes; `end` applies the END rules (GPIB EOI, serial END_OUT). On serial
    // and socket links whatever arrived unasked is dropped first: it cannot be the
    // answer to what is sent now.
    ViStatus writeMessage(std::span<const std::byte> data, bool end);
    ViStatus writeBytes(std::span<const std::byte> data, bool end);
    // One transport write, traced.
    ViStatus put(std::span<const std::byte> data, bool end, Deadline deadline);
    // After a time-out or a reply the format did not read to its end: the rest of that
    // reply is discarded once it ends, before the next message goes out. A reply of
    // which nothing came (`gotNone`) is noted as late instead (lateReplies).
    void oweRestOfReply(bool gotNone = false);
    // Before a reply is read: drops whole messages at its start that are late
    // replies to earlier queries (within `deadline`). A failure is returned when
    // nothing at all came, so the caller does not wait again.
    ViStatus dropLateReplies(Deadline deadline);
    // Reads and drops the rest of the current message (within `deadline`).
    ViStatus skipRestOfMessage(Deadline deadline);

    // Formatted buffers.
    ViStatus flushWrite(bool end);
    void discardRead();
    void discardReadAhead();
    void dropUnaskedInput(std::span<const std::byte> next);
    std::size_t readAheadAvailable() const { return ahead.size() - aheadPos; }

    Deadline ioDeadline() const { return Deadline::after(tmoMs); }
};

// Looks up an instrument session and locks it for the caller's operation.
class SessionRef {
public:
    explicit SessionRef(ViSession vi);
    explicit operator bool() const { return session_ != nullptr; }
    Session *operator->() const { return session_.get(); }
    Session &operator*() const { return *session_; }

private:
    std::shared_ptr<Session> session_;
    std::unique_lock<std::recursive_mutex> lock_;
};

ViStatus vPrintf(Session &s, const char *format, va_list args);
ViStatus vScanf(Session &s, const char *format, va_list args);

} // namespace pelkor::visa
