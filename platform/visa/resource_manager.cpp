// Resource manager and session table: handles for resource-manager and
// instrument sessions, viOpen (name -> transport), viClose, and the attributes.
#include "port_aliases.h"
#include "session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace pelkor::visa {
namespace {

// Turns resource names into open sessions and hands out numeric handles for them. viOpen parses
// the name, has createTransport build and open the link, and only then enters the session in the
// table. Attribute calls get from handle to session through SessionRef, which holds the session's
// mutex until the call returns. viClose takes the handle out of the table first and closes the
// transport afterwards. The session table and the ticket list are process-wide, each under its own
// mutex, while the current ticket belongs to the calling thread.
class SessionTable {
public:
    ViSession addRm() {
        std::lock_guard lock(mutex_);
        const ViSession handle = nextHandle();
        // Indexing alone creates the entry: a resource manager starts with an empty set of child
        // sessions.
        rms_[handle];
        return handle;
    }

    bool isRm(ViSession handle) {
        std::lock_guard lock(mutex_);
        return rms_.contains(handle);
    }

    // Looks the resource manager up again under the lock that also guards the insert. viOpen's
    // isRm check is long past by now, since opening the link can take seconds and viClose may have
    // run in between. On VI_NULL the session is not stored and the caller's reference is dropped.
    ViSession add(ViSession rm, std::shared_ptr<Session> session) {
        std::lock_guard lock(mutex_);
        const auto it = rms_.find(rm);
        if (it == rms_.end()) {
            return VI_NULL; // the resource manager was closed meanwhile
        }
        const ViSession handle = nextHandle();
        sessions_[handle] = std::move(session);
        it->second.insert(handle);
        return handle;
    }

    // Returns a shared owner, so a session found here outlives its removal from the table until
    // the caller lets go of it.
    std::shared_ptr<Session> find(ViSession handle) {
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(handle);
        return it == sessions_.end() ? nullptr : it->second;
    }

    // Removes a session, or a resource manager with all its sessions. The sessions
    // themselves close when the last operation still using them ends.
    bool remove(ViSession handle, std::vector<std::shared_ptr<Session>> &closed) {
        std::lock_guard lock(mutex_);
        // Resource managers and sessions draw their handles from one number space, so a handle is
        // in at most one of the two maps and the order of the lookups does not matter.
        if (const auto rm = rms_.find(handle); rm != rms_.end()) {
            for (ViSession child : rm->second) {
                closed.push_back(std::move(sessions_[child]));
                sessions_.erase(child);
            }
            rms_.erase(rm);
            return true;
        }
        const auto it = sessions_.find(handle);
        if (it == sessions_.end()) {
            return false;
        }
        // Takes the handle out of its parent's set as well. Left there, a later close of the
        // resource manager would look up a child that is gone, and sessions_[child] would put a
        // null pointer into closed.
        if (const auto rm = rms_.find(it->second->rm); rm != rms_.end()) {
            rm->second.erase(handle);
        }
        closed.push_back(std::move(it->second));
        sessions_.erase(it);
        return true;
    }

private:
    // Call with mutex_ held. Counts up from the last handle given, so the first is 0x1001 and a
    // closed handle is not reused until the counter wraps. After a wrap the loop steps over
    // VI_NULL and handles still in use.
    ViSession nextHandle() {
        do {
            ++last_;
        } while (last_ == VI_NULL || rms_.contains(last_) || sessions_.contains(last_));
        return last_;
    }

    std::mutex mutex_;
    ViSession last_ = 0x1000;
    std::unordered_map<ViSession, std::unordered_set<ViSession>> rms_;
    std::unordered_map<ViSession, std::shared_ptr<Session>> sessions_;
};

SessionTable &table() {
    static SessionTable instance;
    return instance;
}

// The tickets threads have taken (pelkorTakeIoTicket) and the sessions opened
// under each, so that another thread can abandon their I/O.
class Tickets {
public:
    void take(ViUInt32 ticket) {
        std::lock_guard lock(mutex_);
        // Creates a fresh entry for a new ticket, but leaves an existing one as it is, with its
        // abort flag and its sessions.
        tickets_[ticket];
    }

    void giveBack(ViUInt32 ticket) {
        std::lock_guard lock(mutex_);
        tickets_.erase(ticket);
    }

    // A ticket without an entry counts as not aborted.
    bool aborted(ViUInt32 ticket) {
        std::lock_guard lock(mutex_);
        const auto it = tickets_.find(ticket);
        return it != tickets_.end() && it->second.aborted;
    }

    // Counts the session in; one opened after the abort is abandoned at once.
    void join(ViUInt32 ticket, const std::shared_ptr<Session> &session) {
        std::lock_guard lock(mutex_);
        auto &entry = tickets_[ticket];
        entry.sessions.push_back(session);
        if (entry.aborted) {
            abandon(*session);
        }
    }

    // Unknown tickets (not yet taken, or given back) have nothing to abandon.
    void abort(ViUInt32 ticket) {
        std::lock_guard lock(mutex_);
        const auto it = tickets_.find(ticket);
        if (it == tickets_.end()) {
            return;
        }
        // The flag stays set until the ticket is given back, so it also covers sessions that join
        // later, not just those in the list now.
        it->second.aborted = true;
        for (const auto &weak : it->second.sessions) {
            if (const auto session = weak.lock()) {
                abandon(*session);
            }
        }
    }

private:
    // Sets the flag before the write, so whoever wakes on the descriptor finds it already set. The
    // write adds one to the eventfd counter, which keeps the descriptor readable until someone
    // reads it. Its result is dropped because a full counter is readable anyway.
    static void abandon(Session &session) {
        session.aborted = true;
        if (session.abortFd >= 0) {
            const eventfd_t one = 1;
            (void)!::write(session.abortFd, &one, sizeof one);
        }
    }

    // Holds sessions weakly: a ticket neither keeps a closed session alive nor has to be told when
    // one closes, as abort skips pointers that have expired.
    struct Entry {
        bool aborted = false;
        std::vector<std::weak_ptr<Session>> sessions;
    };
    std::mutex mutex_;
    std::unordered_map<ViUInt32, Entry> tickets_;
};

Tickets &tickets() {
    static Tickets instance;
    return instance;
}

// The ticket of the calling thread, 0 for none. viOpen ties new sessions to it.
thread_local ViUInt32 tTicket = 0;

// A connection to a host gets at least this long; a short open time-out is meant
// for waiting on a busy port, not for a TCP handshake over a real network.
constexpr ViUInt32 kMinConnectMs = 2000;

// Fills in the interface type, transport and framing defaults, then opens the link. s.abortFd must
// be set beforehand, because it is handed to the transport before open runs. A negative status
// leaves s half set up, and viOpen then discards it.
ViStatus createTransport(const ResourceName &name, Session &s, ViUInt32 openTimeout) {
    ViUInt32 waitMs = openTimeout;
    switch (name.kind) {
    case ResourceName::Kind::Gpib:
        s.intfType = VI_INTF_GPIB;
        s.transport = makeGpibTransport(name.board, name.primary, name.secondary);
        break;
    case ResourceName::Kind::SerialPath:
        s.intfType = VI_INTF_ASRL;
        s.transport = makeSerialTransport(name.path);
        break;
    case ResourceName::Kind::SerialNumber: {
        s.intfType = VI_INTF_ASRL;
        PortTarget target;
        std::string reason;
        if (const ViStatus status = resolveSerialPort(name.board, target, reason); status < 0) {
            return noteOpenFailure(status, "ASRL" + std::to_string(name.board) + ": " + reason + ".");
        }
        if (target.kind == PortTarget::Kind::Tcp) {
            s.transport = makeTcpTransport(target.host, target.port); // a gateway: still a serial resource
            // Raises short time-outs only: 500 ms becomes 2000, while 5000 stays 5000.
            waitMs = std::max(waitMs, kMinConnectMs);
        } else {
            s.transport = makeSerialTransport(target.path);
        }
        break;
    }
    case ResourceName::Kind::TcpSocket:
        s.intfType = VI_INTF_TCPIP;
        s.transport = makeTcpTransport(name.host, name.port);
        waitMs = std::max(waitMs, kMinConnectMs);
        break;
    }
    // Serial defaults: a read ends at the termination character (END_IN), nothing is
    // added on writes. Sockets start without either and may take both (our extension).
    s.serialFraming = s.intfType != VI_INTF_GPIB;
    // Only ASRL names get the termination character by default. A numbered port behind a TCP
    // gateway counts as ASRL here, since the test looks at the interface type and not at the
    // transport.
    s.endIn = s.intfType == VI_INTF_ASRL ? VI_ASRL_END_TERMCHAR : VI_ASRL_END_NONE;
    s.transport->watchAbort(s.abortFd);
    return s.transport->open(Deadline::after(waitMs));
}

// The caller's buffer must hold VI_FIND_BUFLEN bytes. Longer text is cut to VI_FIND_BUFLEN - 1
// characters, and the terminating zero is always written.
ViStatus copyString(void *value, const std::string &text) {
    std::snprintf(static_cast<char *>(value), VI_FIND_BUFLEN, "%s", text.c_str());
    return VI_SUCCESS;
}

// T sets how many bytes are written to the caller's variable, so each call names the type of the
// attribute explicitly and does not let it follow from the session field.
template <typename T> ViStatus store(void *value, T v) {
    *static_cast<T *>(value) = v;
    return VI_SUCCESS;
}

bool isBool(ViAttrState v) {
    return v == VI_TRUE || v == VI_FALSE;
}

// Call with the session's mutex held and a non-null value. Framing attributes answer for serial
// and socket sessions, line settings for ASRL alone, and whatever is not listed goes to the
// transport.
ViStatus getAttr(Session &s, ViAttr attr, void *value) {
    const bool asrl = s.intfType == VI_INTF_ASRL;
    switch (attr) {
    case VI_ATTR_RSRC_CLASS:
        return copyString(value, s.intfType == VI_INTF_TCPIP ? "SOCKET" : "INSTR");
    case VI_ATTR_RSRC_NAME:
        return copyString(value, s.canonicalName);
    case VI_ATTR_INTF_TYPE:
        return store<ViUInt16>(value, s.intfType);
    case VI_ATTR_INTF_NUM:
        return store<ViUInt16>(value, s.name.board);
    case VI_ATTR_TMO_VALUE:
        return store<ViUInt32>(value, s.tmoMs);
    case VI_ATTR_TERMCHAR:
        return store<ViUInt8>(value, s.termChar);
    case VI_ATTR_TERMCHAR_EN:
        return store<ViBoolean>(value, s.termCharEn);
    case VI_ATTR_SEND_END_EN:
        return store<ViBoolean>(value, s.sendEndEn);
    case VI_ATTR_SUPPRESS_END_EN:
        return store<ViBoolean>(value, s.suppressEndEn);
    case VI_ATTR_WR_BUF_OPER_MODE:
        return store<ViUInt16>(value, s.wrMode);
    case VI_ATTR_RD_BUF_OPER_MODE:
        return store<ViUInt16>(value, s.rdMode);
    case VI_ATTR_WR_BUF_SIZE:
        return store<ViUInt32>(value, static_cast<ViUInt32>(s.wrSize));
    case VI_ATTR_RD_BUF_SIZE:
        return store<ViUInt32>(value, static_cast<ViUInt32>(s.rdSize));
    case VI_ATTR_ASRL_END_IN:
        return s.serialFraming ? store<ViUInt16>(value, s.endIn) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_END_OUT:
        return s.serialFraming ? store<ViUInt16>(value, s.endOut) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_BAUD:
        return asrl ? store<ViUInt32>(value, s.line.baud) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_DATA_BITS:
        return asrl ? store<ViUInt16>(value, s.line.dataBits) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_PARITY:
        return asrl ? store<ViUInt16>(value, s.line.parity) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_STOP_BITS:
        return asrl ? store<ViUInt16>(value, s.line.stopBits) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_FLOW_CNTRL:
        return asrl ? store<ViUInt16>(value, s.line.flow) : VI_ERROR_NSUP_ATTR;
    default:
        return s.transport->getAttribute(attr, value);
    }
}

// Stores the settings only once the transport has taken them, so after a refusal s.line, and with
// it viGetAttribute, still shows the previous values. A positive status is a warning and counts as
// taken.
ViStatus setLine(Session &s, LineSettings line) {
    const ViStatus status = s.transport->applyLine(line);
    if (status >= 0) {
        s.line = line;
    }
    return status;
}

ViStatus setAttr(Session &s, ViAttr attr, ViAttrState v) {
    const bool asrl = s.intfType == VI_INTF_ASRL;
    // A working copy: one field is changed in it and the whole set goes to setLine, because the
    // transport applies all line settings together.
    LineSettings line = s.line;
    switch (attr) {
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_WR_BUF_SIZE:
    case VI_ATTR_RD_BUF_SIZE:
        return VI_ERROR_ATTR_READONLY;
    case VI_ATTR_TMO_VALUE:
        // ViAttrState can be wider than the field, so the range is tested before the cast.
        // Otherwise 0x100000001 would be stored as a time-out of 1 ms.
        if (v > 0xFFFFFFFFu) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        s.tmoMs = static_cast<ViUInt32>(v);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        // Same reason as for the time-out: 0x10A would quietly become 0x0A, a line feed.
        if (v > 0xFF) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        s.termChar = static_cast<ViUInt8>(v);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_SUPPRESS_END_EN: {
        if (!isBool(v)) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        bool &flag = attr == VI_ATTR_TERMCHAR_EN   ? s.termCharEn
                     : attr == VI_ATTR_SEND_END_EN ? s.sendEndEn
                                                   : s.suppressEndEn;
        flag = v == VI_TRUE;
        return VI_SUCCESS;
    }
    case VI_ATTR_WR_BUF_OPER_MODE:
        // The two buffers accept different modes: writing can wait until the buffer is full,
        // whereas reading can have flushing disabled instead.
        if (v != VI_FLUSH_ON_ACCESS && v != VI_FLUSH_WHEN_FULL) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        s.wrMode = static_cast<ViUInt16>(v);
        return VI_SUCCESS;
    case VI_ATTR_RD_BUF_OPER_MODE:
        if (v != VI_FLUSH_ON_ACCESS && v != VI_FLUSH_DISABLE) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        s.rdMode = static_cast<ViUInt16>(v);
        return VI_SUCCESS;
    case VI_ATTR_ASRL_END_IN:
        if (!s.serialFraming) {
            return VI_ERROR_NSUP_ATTR;
        }
        if (v != VI_ASRL_END_NONE && v != VI_ASRL_END_LAST_BIT && v != VI_ASRL_END_TERMCHAR) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        s.endIn = static_cast<ViUInt16>(v);
        return VI_SUCCESS;
    case VI_ATTR_ASRL_END_OUT:
        if (!s.serialFraming) {
            return VI_ERROR_NSUP_ATTR;
        }
        // One bound is enough, as the end modes are numbered without gaps from VI_ASRL_END_NONE
        // (0) to VI_ASRL_END_BREAK (3). A break is valid for output only, so END_IN above lists
        // its values.
        if (v > VI_ASRL_END_BREAK) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        s.endOut = static_cast<ViUInt16>(v);
        return VI_SUCCESS;
    case VI_ATTR_ASRL_BAUD:
        if (!asrl) {
            return VI_ERROR_NSUP_ATTR;
        }
        if (v > 0xFFFFFFFFu) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        line.baud = static_cast<ViUInt32>(v);
        return setLine(s, line);
    case VI_ATTR_ASRL_DATA_BITS:
    case VI_ATTR_ASRL_PARITY:
    case VI_ATTR_ASRL_STOP_BITS:
    case VI_ATTR_ASRL_FLOW_CNTRL: {
        if (!asrl) {
            return VI_ERROR_NSUP_ATTR;
        }
        if (v > 0xFFFF) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        const auto value = static_cast<ViUInt16>(v);
        // Only data bits are checked here, 5 to 8. Parity, stop bits and flow control pass through
        // as given, and the transport's applyLine decides whether it can set them.
        if (attr == VI_ATTR_ASRL_DATA_BITS) {
            if (value < 5 || value > 8) {
                return VI_ERROR_NSUP_ATTR_STATE;
            }
            line.dataBits = value;
        } else if (attr == VI_ATTR_ASRL_PARITY) {
            line.parity = value;
        } else if (attr == VI_ATTR_ASRL_STOP_BITS) {
            line.stopBits = value;
        } else {
            line.flow = value;
        }
        return setLine(s, line);
    }
    default:
        return s.transport->setAttribute(attr, v);
    }
}

} // namespace

// Runs when the last shared owner is gone. Tickets::abort holds such an owner while it writes, so
// abortFd cannot be closed, and its number reused, under that write.
Session::~Session() {
    if (abortFd >= 0) {
        ::close(abortFd);
    }
}

// The table's lock is released again before this waits for the session's mutex, so a long
// operation on one session does not hold up calls on others. An unknown handle leaves the
// reference empty, which callers must test before use.
SessionRef::SessionRef(ViSession vi) : session_(table().find(vi)) {
    if (session_) {
        lock_ = std::unique_lock(session_->mutex);
    }
}

} // namespace pelkor::visa

using namespace pelkor::visa;

extern "C" {

PELKOR_VISA_API ViStatus viOpenDefaultRM(ViSession *rm) {
    if (rm == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    *rm = table().addRm();
    return VI_SUCCESS;
}

PELKOR_VISA_API ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout,
                                ViSession *vi) {
    if (vi == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    *vi = VI_NULL;
    forgetOpenFailure();
    if (!table().isRm(rm)) {
        return VI_ERROR_INV_OBJECT;
    }
    constexpr ViAccessMode kExclusiveLock = VI_EXCLUSIVE_LOCK, kLoadConfig = 4;
    // Accepts any mix of the two bits, that is 0, 1, 4 or 5; a mode of 2 is refused.
    if (mode & ~(kExclusiveLock | kLoadConfig)) {
        return VI_ERROR_INV_ACC_MODE;
    }
    if (name == nullptr) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    const auto parsed = parseResourceName(name);
    if (!parsed) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    const ViUInt32 ticket = tTicket;
    if (ticket != 0 && tickets().aborted(ticket)) {
        return VI_ERROR_ABORT; // abandoned before it began: the link is not even opened
    }
    auto session = std::make_shared<Session>();
    session->rm = rm;
    session->name = *parsed;
    session->canonicalName = parsed->canonical();
    // Only a thread with a ticket needs the descriptor. It is non-blocking because abandon writes
    // to it while holding the ticket mutex.
    if (ticket != 0 && (session->abortFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    const ViStatus status = createTransport(*parsed, *session, openTimeout);
    // Attached before the status is tested, so failed opens are recorded too.
    session->trace = Trace::fromEnvironment();
    if (session->trace) {
        session->trace->record(session->canonicalName, "open", status);
    }
    if (status < 0) {
        return status;
    }
    // Must come before add, which takes over the session pointer. If the ticket was aborted while
    // the link was opening, join marks the session at once, and viOpen still returns a handle to
    // it.
    if (ticket != 0) {
        tickets().join(ticket, session);
    }
    const ViSession handle = table().add(rm, std::move(session));
    if (handle == VI_NULL) {
        return VI_ERROR_INV_OBJECT;
    }
    *vi = handle;
    return VI_SUCCESS;
}

// Ticket 0 only gives back the current one. Giving back forgets the abort flag and the session
// list, but the sessions stay open. It has to come before take: for a thread that holds 7 and
// takes 7 again, the reverse order would erase the entry just taken.
PELKOR_VISA_API ViStatus pelkorTakeIoTicket(ViUInt32 ticket) {
    if (tTicket != 0) {
        tickets().giveBack(tTicket);
    }
    tTicket = ticket;
    if (ticket != 0) {
        tickets().take(ticket);
    }
    return VI_SUCCESS;
}

// Meant to be called from a thread other than the one doing the I/O. An unknown ticket still
// yields VI_SUCCESS; only 0, which stands for no ticket, is refused.
PELKOR_VISA_API ViStatus pelkorAbortIo(ViUInt32 ticket) {
    if (ticket == 0) {
        return VI_ERROR_INV_PARAMETER;
    }
    tickets().abort(ticket);
    return VI_SUCCESS;
}

PELKOR_VISA_API ViStatus viClose(ViObject vi) {
    if (vi == VI_NULL) {
        return VI_WARN_NULL_OBJECT;
    }
    std::vector<std::shared_ptr<Session>> closed;
    // Once the handle is out of the table no new call can find the session. The owners collected
    // in closed keep each session, and the mutex locked below, alive until the function returns.
    if (!table().remove(vi, closed)) {
        return VI_ERROR_INV_OBJECT;
    }
    for (auto &session : closed) {
        // Wait for an operation another thread may be running on it, then release the link.
        std::lock_guard lock(session->mutex);
        session->transport->close();
        if (session->trace) {
            session->trace->record(session->canonicalName, "close", VI_SUCCESS);
        }
    }
    return VI_SUCCESS;
}

PELKOR_VISA_API ViStatus viGetAttribute(ViObject vi, ViAttr attr, void *value) {
    // Resource managers have no attributes here, so a valid one gets VI_ERROR_NSUP_ATTR and not
    // the invalid-object error that an unknown handle gets.
    if (table().isRm(vi)) {
        return VI_ERROR_NSUP_ATTR;
    }
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    if (value == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    return getAttr(*s, attr, value);
}

PELKOR_VISA_API ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value) {
    if (table().isRm(vi)) {
        return VI_ERROR_NSUP_ATTR;
    }
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    return setAttr(*s, attr, value);
}

} // extern "C"
