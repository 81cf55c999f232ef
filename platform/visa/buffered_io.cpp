// The byte path above the transports: read termination (END, termination
// character, serial END_IN, count), END on writes (GPIB EOI, serial END_OUT),
// the read-ahead that keeps bytes after a terminator for the next read, and the
// buffer operations viRead, viWrite, viSetBuf, viFlush and viClear.
#include "session.h"

#include <algorithm>

namespace pelkor::visa {

namespace {
constexpr std::size_t kMaxBufSize = 64u << 20;
}

ViStatus Session::readMessage(std::span<std::byte> out, std::size_t &got, bool &endedMessage, Deadline deadline) {
    got = 0;
    endedMessage = false;
    if (out.empty()) {
        return VI_SUCCESS_MAX_CNT;
    }
    if (aborted) {
        return VI_ERROR_ABORT;
    }
    if (linkLost) {
        return VI_ERROR_CONN_LOST;
    }
    const bool endOnTermChar = serialFraming && endIn == VI_ASRL_END_TERMCHAR;
    const bool endOnLastBit = serialFraming && endIn == VI_ASRL_END_LAST_BIT;
    const auto highBit = static_cast<std::byte>(1u << (std::clamp<ViUInt16>(line.dataBits, 5, 8) - 1));
    const auto term = static_cast<std::byte>(termChar);
    transport->setReadTermination(termCharEn ? std::optional<unsigned char>(termChar) : std::nullopt);

    ViStatus pendingError = VI_SUCCESS;
    for (;;) {
        while (aheadPos < ahead.size() && got < out.size()) {
            const std::byte b = ahead[aheadPos++];
            out[got++] = b;
            // END has priority over the termination character, which has priority over the count.
            if (aheadPos == ahead.size() && aheadEnd) {
                aheadEnd = false;
                if (!suppressEndEn) {
                    endedMessage = true;
                    return VI_SUCCESS;
                }
            }
            if ((endOnTermChar && b == term) || (endOnLastBit && (b & highBit) != std::byte{0})) {
                endedMessage = true; // on serial links these bytes are END
                return VI_SUCCESS;
            }
            if (termCharEn && b == term) {
                endedMessage = true;
                return VI_SUCCESS_TERM_CHAR;
            }
        }
        if (got == out.size()) {
            return VI_SUCCESS_MAX_CNT;
        }
        if (pendingError < 0) {
            return pendingError; // bytes that arrived before the failure were delivered above
        }
        ahead.resize(std::max(transport->chunkSize(), out.size() - got));
        aheadPos = 0;
        const ReadResult r = transport->read(ahead, deadline);
        ahead.resize(r.count);
        if (trace) {
            trace->record(canonicalName, "read", r.status, ahead);
        }
        aheadEnd = r.end == ReadEnd::End;
        linkSilent = linkSilent && r.count == 0;
        if (r.end == ReadEnd::Closed) {
            linkLost = true;
        }
        if (r.status < 0) {
            pendingError = r.status;
        } else if (deadline.passed()) {
            // A device that keeps sending never lets the link time out: the deadline ends the
            // read once what arrived by then has been taken.
            pendingError = VI_ERROR_TMO;
        }
    }
}

ViStatus Session::skipRestOfMessage(Deadline deadline) {
    std::byte sink[512];
    for (bool ended = false, first = true; !ended; first = false) {
        if (!first && deadline.passed()) {
            return VI_ERROR_TMO;
        }
        std::size_t got = 0;
        const ViStatus status = readMessage(sink, got, ended, deadline);
        if (status < 0) {
            return status;
        }
    }
    return VI_SUCCESS;
}

namespace {

// The first word of a message: up to a blank, a question mark or a line end.
std::string wordOf(std::span<const std::byte> message) {
    std::string word;
    for (const std::byte b : message) {
        const char c = static_cast<char>(b);
        if (c == ' ' || c == '?' || c == '\r' || c == '\n' || word.size() == 32) {
            break;
        }
        word.push_back(c);
    }
    return word;
}

} // namespace

void Session::oweRestOfReply(bool gotNone) {
    if (linkSilent) {
        return; // a wait already found the link silent: nothing more is expected of it
    }
    if (!gotNone) {
        replyOwed = true;
        return;
    }
    std::erase_if(lateReplies, [&](const LateReply &r) { return r.word == lastWord; });
    lateReplies.push_back({lastWord, Clock::now() + std::chrono::milliseconds(tmoMs)});
}

ViStatus Session::dropLateReplies(Deadline deadline) {
    const bool messagesEnd = serialFraming && (termCharEn || endIn == VI_ASRL_END_TERMCHAR);
    std::erase_if(lateReplies, [now = Clock::now()](const LateReply &r) { return r.expected <= now; });
    while (messagesEnd && !lateReplies.empty()) {
        // Read the start of the next message; it goes back unless it is a late reply.
        std::byte head[64];
        std::size_t got = 0;
        bool ended = false;
        const ViStatus status = readMessage(head, got, ended, deadline);
        const std::string word = wordOf({head, got});
        const auto late = std::find_if(lateReplies.begin(), lateReplies.end(), [&](const LateReply &r) {
            return status >= 0 && r.word == word && got > word.size() && head[word.size()] == std::byte{' '};
        });
        if (late == lateReplies.end()) {
            ahead.erase(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(aheadPos));
            ahead.insert(ahead.begin(), head, head + got);
            aheadPos = 0;
            return got == 0 ? status : VI_SUCCESS;
        }
        lateReplies.erase(late);
        if (!ended) {
            if (const ViStatus rest = skipRestOfMessage(deadline); rest < 0) {
                return rest;
            }
        }
    }
    return VI_SUCCESS;
}

void Session::dropUnaskedInput(std::span<const std::byte> next) {
    const bool messagesEnd = termCharEn || endIn != VI_ASRL_END_NONE;
    // Asking again what a late reply answers: wait for that reply, as it could pass
    // for the answer to this one. Asking something else needs no wait.
    const std::string word = wordOf(next);
    Deadline lateBy{};
    for (auto it = lateReplies.begin(); it != lateReplies.end(); ++it) {
        if (it->word == word) {
            lateBy.at = it->expected;
            lateReplies.erase(it);
            break;
        }
    }
    if (messagesEnd && (replyOwed || (lateBy.at && !lateBy.passed()))) {
        // The rest of a reply that came too late or did not fit: wait once for its end,
        // so that it cannot pass for the answer to what is sent next.
        discardRead();
        linkSilent = true; // stays set when nothing at all arrives
        skipRestOfMessage(replyOwed ? ioDeadline() : lateBy);
    }
    replyOwed = false;
    discardRead();
    discardReadAhead();
    if (!transport->discardInput()) {
        linkLost = true;
    }
}

ViStatus Session::writeMessage(std::span<const std::byte> data, bool end) {
    const bool startsMessage = !midMessage;
    midMessage = !end;
    if (serialFraming && !linkLost && startsMessage) {
        dropUnaskedInput(data);
    }
    if (startsMessage) {
        lastWord = wordOf(data);
    }
    if (linkLost) {
        return VI_ERROR_CONN_LOST;
    }
    const ViStatus status = writeBytes(data, end);
    // A serial line that hung up fails writes with an I/O error; a socket says so.
    if (status == VI_ERROR_CONN_LOST || (serialFraming && status == VI_ERROR_IO)) {
        linkLost = true;
    }
    return status;
}

ViStatus Session::writeBytes(std::span<const std::byte> data, bool end) {
    const Deadline deadline = ioDeadline();
    end = end && sendEndEn;
    if (!end || !serialFraming || endOut == VI_ASRL_END_NONE) {
        return put(data, end, deadline);
    }
    if (endOut == VI_ASRL_END_BREAK) {
        const ViStatus status = put(data, true, deadline);
        return status < 0 ? status : transport->sendBreak();
    }
    // Terminator or marked last byte: one buffer, so the message leaves in one write.
    scratch.assign(data.begin(), data.end());
    if (endOut == VI_ASRL_END_TERMCHAR) {
        scratch.push_back(static_cast<std::byte>(termChar));
    } else if (!scratch.empty()) { // VI_ASRL_END_LAST_BIT
        const auto highBit = static_cast<std::byte>(1u << (std::clamp<ViUInt16>(line.dataBits, 5, 8) - 1));
        for (auto &b : scratch) {
            b &= ~highBit;
        }
        scratch.back() |= highBit;
    }
    return put(scratch, true, deadline);
}

ViStatus Session::put(std::span<const std::byte> data, bool end, Deadline deadline) {
    if (aborted) {
        return VI_ERROR_ABORT; // an abandoned session never talks to the device again
    }
    const ViStatus status = transport->write(data, end, deadline);
    if (trace) {
        trace->record(canonicalName, "write", status, data);
    }
    return status;
}

ViStatus Session::flushWrite(bool end) {
    if (wrBuf.empty()) {
        return VI_SUCCESS;
    }
    const ViStatus status = writeMessage(wrBuf, end);
    wrBuf.clear(); // on failure too: a half-sent message must not be sent again
    return status;
}

void Session::discardRead() {
    rdBuf.clear();
    rdPos = 0;
    rdEnded = false;
}

void Session::discardReadAhead() {
    ahead.clear();
    aheadPos = 0;
    aheadEnd = false;
}

} // namespace pelkor::visa

using namespace pelkor::visa;

extern "C" {

PELKOR_VISA_API ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViUInt32 *retCount) {
    if (retCount) {
        *retCount = 0;
    }
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buf == nullptr && count > 0) {
        return VI_ERROR_INV_PARAMETER;
    }
    std::size_t got = 0;
    bool ended = false;
    const Deadline deadline = s->ioDeadline();
    ViStatus status = s->dropLateReplies(deadline);
    if (status >= 0) {
        status = s->readMessage({reinterpret_cast<std::byte *>(buf), count}, got, ended, deadline);
    }
    if (status == VI_ERROR_TMO) {
        s->oweRestOfReply(got == 0);
    }
    if (retCount) {
        *retCount = static_cast<ViUInt32>(got);
    }
    return status;
}

PELKOR_VISA_API ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32 *retCount) {
    if (retCount) {
        *retCount = 0;
    }
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buf == nullptr && count > 0) {
        return VI_ERROR_INV_PARAMETER;
    }
    const ViStatus status = s->writeMessage({reinterpret_cast<const std::byte *>(buf), count}, true);
    if (retCount && status >= 0) {
        *retCount = count;
    }
    return status;
}

PELKOR_VISA_API ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    constexpr ViUInt16 known = VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF;
    if (mask == 0 || (mask & ~known)) {
        return VI_ERROR_INV_MASK;
    }
    if (size == 0 || size > kMaxBufSize) {
        return VI_ERROR_ALLOC;
    }
    ViStatus status = VI_SUCCESS;
    if (mask & VI_WRITE_BUF) {
        status = s->flushWrite(true); // what was buffered goes out before the size changes
        s->wrSize = size;
    }
    if (mask & VI_READ_BUF) {
        s->discardRead();
        s->rdSize = size;
    }
    if (status >= 0 && (mask & (VI_IO_IN_BUF | VI_IO_OUT_BUF))) {
        status = VI_WARN_NSUP_BUF; // the operating system sizes these
    }
    return status;
}

PELKOR_VISA_API ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    constexpr ViUInt16 known = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD | VI_IO_IN_BUF |
                               VI_IO_OUT_BUF | VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;
    const auto both = [mask](ViUInt16 a, ViUInt16 b) { return (mask & a) && (mask & b); };
    if (mask == 0 || (mask & ~known) || both(VI_READ_BUF, VI_READ_BUF_DISCARD) ||
        both(VI_WRITE_BUF, VI_WRITE_BUF_DISCARD) || both(VI_IO_IN_BUF, VI_IO_IN_BUF_DISCARD) ||
        both(VI_IO_OUT_BUF, VI_IO_OUT_BUF_DISCARD)) {
        return VI_ERROR_INV_MASK;
    }
    ViStatus status = VI_SUCCESS;
    if (mask & VI_WRITE_BUF) {
        status = s->flushWrite(true);
    }
    if (mask & VI_WRITE_BUF_DISCARD) {
        s->wrBuf.clear();
    }
    if (mask & VI_READ_BUF) {
        // Discard, and if the message in the buffer has not ended, read and drop the rest of it.
        const bool partial = !s->rdBuf.empty() && !s->rdEnded;
        s->discardRead();
        if (partial) {
            if (const ViStatus rs = s->skipRestOfMessage(s->ioDeadline()); rs < 0 && status >= 0) {
                status = rs;
            }
        }
    }
    if (mask & VI_READ_BUF_DISCARD) {
        s->discardRead();
    }
    const bool serial = s->intfType == VI_INTF_ASRL;
    if ((mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) || (serial && (mask & (VI_READ_BUF | VI_READ_BUF_DISCARD)))) {
        s->discardReadAhead(); // on serial ports the formatted and the low-level input go together
        s->transport->discardInput();
    }
    if ((mask & VI_IO_OUT_BUF_DISCARD) || (serial && (mask & VI_WRITE_BUF_DISCARD))) {
        s->transport->discardOutput();
    }
    return status;
}

PELKOR_VISA_API ViStatus viClear(ViSession vi) {
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    s->wrBuf.clear();
    s->discardRead();
    s->discardReadAhead();
    if (s->aborted) {
        return VI_ERROR_ABORT; // a serial clear sends a break
    }
    const ViStatus status = s->transport->clear();
    if (s->trace) {
        s->trace->record(s->canonicalName, "clear", status);
    }
    return status;
}

} // extern "C"
