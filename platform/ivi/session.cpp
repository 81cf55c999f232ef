// Sessions: the handle table, creating a session from the driver prefix and
// the option string, disposing of it, its channel table and the quick
// questions drivers ask about it (simulating, range checking, I/O session).
#include "engine.h"

#include <shared_mutex>

namespace pelkor::ivi {

namespace {

// Lookups share the mutex, while adding and removing take it exclusively. The table holds one
// reference to each open session; callers inside a session hold their own.
struct SessionTable {
    std::shared_mutex mutex;
    std::unordered_map<ViSession, std::shared_ptr<Session>> sessions;
    ViSession next = 0x1000; // small numbers look like VISA handles; keep clear of them
};

SessionTable &table() {
    static SessionTable t;
    return t;
}

// Records an error that has no session to go to: the calling thread's. It
// is the error of the open under way, so it replaces an older one.
ViStatus recordOnThread(ViStatus primary, ViStatus secondary, std::string_view text) {
    threadErrorInfo().record(true, primary, secondary, text, true);
    return primary;
}

bool isBlank(ViConstString s) {
    return s == nullptr || *s == '\0';
}

// The status of the call is dropped, so VI_FALSE means either that the answer is no or that the
// question could not be asked, for instance because the handle is unknown.
template <class Query> ViBoolean askSession(ViSession vi, Query &&q) {
    ViBoolean answer = VI_FALSE;
    runOnSession(vi, false, [&](Session &s) {
        answer = q(s) ? VI_TRUE : VI_FALSE;
        return VI_SUCCESS;
    });
    return answer;
}

} // namespace

// Returns its own reference, so the session object survives even if another thread removes it
// right after. The caller must still take the session lock and test disposed before using it.
std::shared_ptr<Session> findSession(ViSession vi) {
    SessionTable &t = table();
    std::shared_lock guard(t.mutex);
    auto it = t.sessions.find(vi);
    return it == t.sessions.end() ? nullptr : it->second;
}

// Takes the next free handle and publishes the session under it. From here on other threads can
// find the session, so it must be fully built before this call.
std::shared_ptr<Session> addSession(std::shared_ptr<Session> s) {
    SessionTable &t = table();
    std::unique_lock guard(t.mutex);
    // Handles are not reused while a session holds them; VI_NULL is never one.
    while (t.next == VI_NULL || t.sessions.contains(t.next)) {
        ++t.next;
    }
    s->handle = t.next++;
    t.sessions.emplace(s->handle, s);
    return s;
}

// Drops the table's reference alone. Threads that already found the session keep the object alive
// until they let go.
void removeSession(ViSession vi) {
    SessionTable &t = table();
    std::unique_lock guard(t.mutex);
    t.sessions.erase(vi);
}

// For callers that can cope with a missing attribute; attribute() is the form that fails instead.
Attribute *Session::findAttribute(ViAttr id) {
    auto it = attributes.find(id);
    return it == attributes.end() ? nullptr : it->second.get();
}

Attribute &Session::attribute(ViAttr id) {
    Attribute *a = findAttribute(id);
    if (a == nullptr) {
        fail(IVI_ERROR_INVALID_ATTRIBUTE, "Attribute id " + std::to_string(id) + " does not exist in this session.");
    }
    return *a;
}

// The I/O session is kept as the value of an attribute, in slot 0. VI_NULL stands for a missing
// attribute, an attribute without slots, or a stored null handle.
ViSession Session::ioSession() {
    Attribute *a = findAttribute(IVI_ATTR_IO_SESSION);
    if (a == nullptr || a->slots.empty()) {
        return VI_NULL;
    }
    return std::get<ViSession>(a->slots[0].value);
}

// Turns a channel name into the slot index for an attribute. Attributes without channels use slot
// 0 and refuse a name. Names are compared exactly, case included, and an unknown one may be added
// to the session.
std::size_t channelIndex(Session &s, const Attribute &a, ViConstString channelName) {
    const bool blank = isBlank(channelName);
    if (!a.multiChannel()) {
        if (!blank) {
            fail(IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED,
                 "Attribute " + a.name + " has no channels; channel name '" + channelName + "' is not allowed.");
        }
        return 0;
    }
    if (blank) {
        // A session with one channel (or none yet) needs no name.
        if (s.channels.size() <= 1) {
            // Index 0 can come back while the channel list is still empty, so callers must check
            // it against the list before reading a name. The first channel added later gets this
            // same index.
            return 0;
        }
        fail(IVI_ERROR_CHANNEL_NAME_REQUIRED, "Attribute " + a.name + " needs a channel name.");
    }
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        if (*s.channels[i] == channelName) {
            return i;
        }
    }
    if (s.allowUnknownChannels) {
        // Names are held through unique_ptr so that pointers already handed to callers stay valid
        // when the vector grows.
        s.channels.push_back(std::make_unique<std::string>(channelName));
        return s.channels.size() - 1;
    }
    fail(IVI_ERROR_UNKNOWN_CHANNEL_NAME, std::string("Unknown channel name '") + channelName + "'.");
}

// The pointer belongs to the session. An attribute without channels, or an index with no channel
// yet, gives an empty string rather than null.
const char *channelNameOf(Session &s, const Attribute &a, std::size_t index) {
    if (a.multiChannel() && index < s.channels.size()) {
        return s.channels[index]->c_str();
    }
    return "";
}

// Slots are created on demand: asking for index 3 when one slot exists adds three, each holding
// the default value. Growing may move the slots, so a reference from an earlier call must not be
// kept across this one.
Slot &slotOf(Session &, Attribute &a, std::size_t index) {
    if (a.slots.size() <= index) {
        a.slots.resize(index + 1, Slot{a.defaultValue, false});
    }
    return a.slots[index];
}

} // namespace pelkor::ivi

using namespace pelkor::ivi;

extern "C" {

// NOLINTNEXTLINE(readability-non-const-parameter): the engine's signature, which callers compile against
PELKOR_IVI_API ViStatus Ivi_GetInfoFromResourceName(ViRsrc resourceName, ViConstString optionString,
                                                    ViChar newResourceName[], ViChar newOptionString[],
                                                    ViBoolean *isLogicalName) {
    if (resourceName == nullptr) {
        return recordOnThread(IVI_ERROR_INVALID_PARAMETER, VI_ERROR_PARAMETER1, "Null resource name.");
    }
    if (newResourceName == nullptr || newOptionString == nullptr || isLogicalName == nullptr) {
        // Picks the first null address in argument order, so the secondary code names one
        // parameter even if several are null.
        ViStatus pos = newResourceName == nullptr   ? VI_ERROR_PARAMETER3
                       : newOptionString == nullptr ? VI_ERROR_PARAMETER4
                                                    : VI_ERROR_PARAMETER5;
        return recordOnThread(IVI_ERROR_INVALID_PARAMETER, pos,
                              "Null address for a result of Ivi_GetInfoFromResourceName.");
    }
    // No logical names or configuration store: the name is the resource.
    copyFixed(resourceName, newResourceName, IVI_MAX_MESSAGE_BUF_SIZE);
    // Null options count as an empty string. Both output buffers must have room for
    // IVI_MAX_MESSAGE_BUF_SIZE characters.
    copyFixed(optionString == nullptr ? "" : optionString, newOptionString, IVI_MAX_MESSAGE_BUF_SIZE);
    *isLogicalName = VI_FALSE;
    return VI_SUCCESS;
}

PELKOR_IVI_API ViStatus Ivi_SpecificDriverNew(ViConstString specificPrefix, ViConstString optionString,
                                              ViSession *newVi) {
    // Errors on this path go to the calling thread, because there is no session yet to record them
    // in.
    if (newVi == nullptr) {
        return recordOnThread(IVI_ERROR_INVALID_PARAMETER, VI_ERROR_PARAMETER3, "Null address for the new session.");
    }
    *newVi = VI_NULL;
    if (specificPrefix == nullptr) {
        return recordOnThread(IVI_ERROR_INVALID_PARAMETER, VI_ERROR_PARAMETER1, "Null driver prefix.");
    }
    try {
        auto s = std::make_shared<Session>();
        s->prefix = specificPrefix;
        // A bad option string throws here, before VISA has been touched.
        s->options = parseOptions(optionString == nullptr ? "" : optionString);
        // Keeps the choice made at opening apart from options.simulate.
        s->simulateAtInit = s->options.simulate;
        // Must precede the store of the resource manager handle below, which fails if its
        // attribute does not exist.
        addInherentAttributes(*s);
        if (!s->options.simulate) {
            // A simulated session makes no I/O call at all.
            ViSession rm = VI_NULL;
            ViStatus st = viOpenDefaultRM(&rm);
            // VISA errors are negative; positive codes are warnings and let the opening go on.
            if (st < VI_SUCCESS) {
                return recordOnThread(st, VI_SUCCESS, "Could not open the VISA resource manager.");
            }
            s->resourceManager = rm;
            s->attribute(IVI_ATTR_VISA_RM_SESSION).slots[0] = Slot{Value{rm}, true};
        }
        // Comes last, so that no other thread can find a half-built session by its handle.
        addSession(s);
        *newVi = s->handle;
        return VI_SUCCESS;
    } catch (...) {
        // Exceptions must not cross the C interface, so they become a status, and their text goes
        // to the thread's error record.
        std::string text;
        ViStatus st = statusOfCurrentException(&text);
        return recordOnThread(st, VI_SUCCESS, text);
    }
}

PELKOR_IVI_API ViStatus Ivi_ApplyDefaultSetup(ViSession vi) {
    // Default setups belong to logical names, which this engine does not have.
    return runOnSession(vi, true, [](Session &) { return VI_SUCCESS; });
}

// Closes a session once. The flag is set under the lock, then the handle goes, then the resources,
// and the lock is released last, so a waiting thread cannot get in halfway.
PELKOR_IVI_API ViStatus Ivi_Dispose(ViSession vi) {
    std::shared_ptr<Session> s = findSession(vi);
    if (!s) {
        return kInvalidSession;
    }
    s->lock.lock(); // waits for any other thread inside the session
    // Another thread may have disposed of the session between the lookup and the lock; this keeps
    // the cleanup from running twice.
    if (s->disposed) {
        s->lock.unlock();
        return kInvalidSession;
    }
    s->disposed = true;
    removeSession(vi);
    if (s->resourceManager != VI_NULL) {
        // Closing the resource manager also closes the VISA sessions opened through it. A
        // simulated session has none, so VI_NULL skips the call.
        viClose(s->resourceManager);
        s->resourceManager = VI_NULL;
    }
    releaseRangeTables(*s);
    // Threads waiting for the lock wake up, see the session gone and leave;
    // the object itself goes with the last reference.
    s->lock.releaseAll();
    // The lock is recursive, so a caller that held it twice before this call had a depth of three;
    // releaseAll undoes all of them.
    return VI_SUCCESS;
}

// Adds to the channel list instead of replacing it, so indexes in use stay valid. On an empty
// list, " CH1, CH2,,CH1" yields CH1 and CH2: blanks around names, empty items and repeats are
// dropped.
PELKOR_IVI_API ViStatus Ivi_BuildChannelTable(ViSession vi, ViConstString defaultChannelList,
                                              ViBoolean allowUnknownChannelNames, ViAddr /*reserved*/) {
    return runOnSession(vi, true, [&](Session &s) {
        if (defaultChannelList == nullptr) {
            fail(IVI_ERROR_INVALID_PARAMETER, "Null channel list.");
        }
        std::string_view list(defaultChannelList);
        std::size_t pos = 0;
        // With pos equal to the size the remaining item is empty and is skipped; the next step
        // moves past the end and stops the loop.
        while (pos <= list.size()) {
            std::size_t comma = list.find(',', pos);
            if (comma == std::string_view::npos) {
                comma = list.size();
            }
            std::string_view name = list.substr(pos, comma - pos);
            // Trims the ends alone; whitespace inside a name is kept and counts when names are
            // compared.
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) {
                name.remove_prefix(1);
            }
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
                name.remove_suffix(1);
            }
            if (!name.empty()) {
                bool known = false;
                for (const auto &c : s.channels) {
                    known = known || *c == name;
                }
                if (!known) {
                    s.channels.push_back(std::make_unique<std::string>(name));
                }
            }
            pos = comma + 1;
        }
        s.allowUnknownChannels = allowUnknownChannelNames != VI_FALSE;
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_CoerceChannelName(ViSession vi, ViConstString channelName,
                                              ViConstString *coercedChannelName) {
    return runOnSession(vi, true, [&](Session &s) {
        // Any multi-channel attribute resolves names the same way.
        Attribute probe;
        // The probe carries just what channelIndex reads: the flag that makes it multi-channel and
        // a name for error messages. As with a real attribute, an unknown name is added to the
        // session if that is allowed.
        probe.flags = IVI_VAL_MULTI_CHANNEL;
        probe.name = "channel";
        std::size_t i = channelIndex(s, probe, channelName);
        if (coercedChannelName != nullptr) {
            *coercedChannelName = i < s.channels.size() ? s.channels[i]->c_str() : "";
        }
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_GetChannelCount(ViSession vi, ViInt32 *count) {
    return runOnSession(vi, true, [&](Session &s) {
        if (count == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null address for the channel count.");
        }
        *count = static_cast<ViInt32>(s.channels.size());
        return VI_SUCCESS;
    });
}

// Indexes count from 1 here, while the list counts from 0: index 1 gives the first channel. The
// string belongs to the session and must not be freed by the caller.
PELKOR_IVI_API ViStatus Ivi_GetNthChannelString(ViSession vi, ViInt32 index, ViConstString *channelName) {
    return runOnSession(vi, true, [&](Session &s) {
        if (channelName == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null address for the channel name.");
        }
        if (index < 1 || static_cast<std::size_t>(index) > s.channels.size()) {
            fail(IVI_ERROR_INVALID_PARAMETER, "Channel index " + std::to_string(index) + " is outside 1 to " +
                                                  std::to_string(s.channels.size()) + ".");
        }
        *channelName = s.channels[static_cast<std::size_t>(index - 1)]->c_str();
        return VI_SUCCESS;
    });
}

// VI_NULL is returned both for a session without an I/O session and for a call that failed, so the
// result alone cannot tell them apart.
PELKOR_IVI_API ViSession Ivi_IOSession(ViSession vi) {
    ViSession io = VI_NULL;
    runOnSession(vi, false, [&](Session &s) {
        io = s.ioSession();
        return VI_SUCCESS;
    });
    return io;
}

PELKOR_IVI_API ViBoolean Ivi_Simulating(ViSession vi) {
    // Reads the current option rather than the choice kept in simulateAtInit.
    return askSession(vi, [](Session &s) { return s.options.simulate; });
}

PELKOR_IVI_API ViBoolean Ivi_RangeChecking(ViSession vi) {
    return askSession(vi, [](Session &s) { return s.options.rangeCheck; });
}

PELKOR_IVI_API ViBoolean Ivi_QueryInstrStatus(ViSession vi) {
    return askSession(vi, [](Session &s) { return s.options.queryInstrStatus; });
}

PELKOR_IVI_API ViBoolean Ivi_NeedToCheckStatus(ViSession vi) {
    // The flag is raised by instrument reads and writes before they reach VISA, so it is set even
    // if the transfer fails.
    return askSession(vi, [](Session &s) { return s.needToCheckStatus; });
}

PELKOR_IVI_API ViStatus Ivi_SetNeedToCheckStatus(ViSession vi, ViBoolean needToCheck) {
    return runOnSession(vi, true, [&](Session &s) {
        s.needToCheckStatus = needToCheck != VI_FALSE;
        // Clearing the flag also reports the status as checked; raising it has no further effect
        // here.
        if (!s.needToCheckStatus) {
            statusChecked(s, true);
        }
        return VI_SUCCESS;
    });
}

} // extern "C"
