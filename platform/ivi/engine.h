// Inside of the attribute engine: the session object and the pieces shared by
// the sources of this folder. Nothing here is exported; the C API of ivi.h is
// the only way in.
#pragma once

#include "ivi.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pelkor::ivi {

// What an engine function returns for a handle that names no session.
inline constexpr ViStatus kInvalidSession = VI_ERROR_INV_SESSION;

// Thrown inside the engine; every C entry point turns it into its status and
// records it, in one place.
struct Failure {
    ViStatus status;
    std::string elaboration;
};
[[noreturn]] void fail(ViStatus status, std::string elaboration = {});

// ---- error information ---------------------------------------------------------
struct ErrorInfo {
    ViStatus primary = VI_SUCCESS;
    ViStatus secondary = VI_SUCCESS;
    std::string elaboration;
    // Recorded by the engine itself: the caller may still add the details of
    // the same error (its parameter position and its own text).
    bool fromEngine = false;

    void record(bool overwrite, ViStatus p, ViStatus s, std::string_view text, bool byEngine);
    void clear() { *this = ErrorInfo{}; }
    bool empty() const { return primary == VI_SUCCESS && secondary == VI_SUCCESS && elaboration.empty(); }
};
ErrorInfo &threadErrorInfo();

// ---- option string -------------------------------------------------------------
struct Options {
    bool rangeCheck = true;
    bool queryInstrStatus = false;
    bool cache = true;
    bool simulate = false;
    bool recordCoercions = false;
    bool interchangeCheck = false;
    std::string driverSetup;
};
// Parses an option string; throws Failure with an elaboration that names the
// offending option or value.
Options parseOptions(std::string_view text);

// ---- session lock --------------------------------------------------------------
// Recursive and owned by a thread; may be taken in one engine call and released
// in another, and released only by the thread that holds it.
class SessionLock {
public:
    void lock();
    bool unlock(); // false when the calling thread does not hold the lock
    bool heldByMe() const;
    // Gives up every hold of the calling thread (the session is going away).
    void releaseAll();

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    long depth_ = 0;
};

// ---- attributes ----------------------------------------------------------------
enum class Type { Int32, Real64, Boolean, String, Session, Addr };
using Value = std::variant<ViInt32, ViReal64, ViBoolean, std::string, ViSession, ViAddr>;
const char *typeName(Type t);

// Attributes whose value lives in the session itself rather than in a slot.
enum class Backing {
    None,
    RangeCheck,
    QueryInstrStatus,
    Cache,
    Simulate,
    RecordCoercions,
    InterchangeCheck,
    PrimaryError,
    SecondaryError,
    ErrorElaboration,
    ChannelCount
};

using AnyCallback = void (*)();

struct Slot {
    Value value;        // last value written or read; the default until then
    bool valid = false; // the cache holds the instrument's value
    // Written since the instrument's status was last found fine: the
    // instrument may yet turn out to have refused it.
    bool unchecked = false;
};

struct Invalidation {
    ViAttr target;
    bool allChannels;
};

struct Attribute {
    ViAttr id = 0;
    std::string name;
    Type type = Type::Int32;
    IviAttrFlags flags = 0;
    Value defaultValue;
    AnyCallback readCallback = nullptr;
    AnyCallback writeCallback = nullptr;
    IviRangeTablePtr rangeTable = nullptr;
    ViInt32 precision = 0; // significant digits; 0 = engine default
    Backing backing = Backing::None;
    std::vector<Slot> slots; // one per channel for multi-channel attributes, else one
    std::vector<Invalidation> invalidations;

    bool multiChannel() const { return (flags & IVI_VAL_MULTI_CHANNEL) != 0; }
};

// A range table made by Ivi_RangeTableNew: the public struct first, so its
// address is the table pointer handed out, followed by the storage of its
// entries and command strings.
struct OwnedRangeTable {
    IviRangeTable table{};
    std::vector<IviRangeTableEntry> entries;
    std::vector<std::string> commands;
    std::vector<bool> hasCommand;
};

// ---- session -------------------------------------------------------------------
struct Session {
    ViSession handle = VI_NULL;
    std::string prefix;
    SessionLock lock;
    bool disposed = false; // guarded by the lock

    Options options;
    bool simulateAtInit = false;
    bool needToCheckStatus = false;
    ErrorInfo error;

    std::unordered_map<ViAttr, std::unique_ptr<Attribute>> attributes;
    std::vector<std::unique_ptr<std::string>> channels; // stable addresses for callers
    bool allowUnknownChannels = false;
    std::vector<std::unique_ptr<OwnedRangeTable>> rangeTables;
    std::deque<std::string> coercionRecords;
    std::deque<std::string> interchangeRecords;
    std::unordered_map<ViAttr, std::string> stringHandoff; // Ivi_SetValInStringCallback
    ViSession resourceManager = VI_NULL;

    Attribute &attribute(ViAttr id); // throws IVI_ERROR_INVALID_ATTRIBUTE
    Attribute *findAttribute(ViAttr id);
    ViSession ioSession();
};

std::shared_ptr<Session> findSession(ViSession vi);
std::shared_ptr<Session> addSession(std::shared_ptr<Session> s);
void removeSession(ViSession vi);

// Holds a session's lock for one engine call; releases only what it took.
class LockHold {
public:
    explicit LockHold(Session &s) : s_(s) { s_.lock.lock(); }
    ~LockHold() { s_.lock.unlock(); }
    LockHold(const LockHold &) = delete;
    LockHold &operator=(const LockHold &) = delete;

private:
    Session &s_;
};

// The frame of every entry point on a session: find it, lock it, run the
// work, turn a Failure into its status and record it as the engine's error.
// `record` false leaves the error information alone (the error functions).
template <class Work> ViStatus runOnSession(ViSession vi, bool record, Work &&work) noexcept;

ViStatus statusOfCurrentException(std::string *elaboration) noexcept;

template <class Work> ViStatus runOnSession(ViSession vi, bool record, Work &&work) noexcept {
    std::shared_ptr<Session> s;
    try {
        s = findSession(vi);
    } catch (...) {
        return IVI_ERROR_OUT_OF_MEMORY;
    }
    if (!s) {
        return kInvalidSession;
    }
    LockHold hold(*s);
    if (s->disposed) {
        return kInvalidSession;
    }
    try {
        return work(*s);
    } catch (...) {
        std::string text;
        ViStatus st = statusOfCurrentException(&text);
        if (record) {
            try {
                s->error.record(false, st, VI_SUCCESS, text, true);
            } catch (...) {
            }
        }
        return st;
    }
}

// ---- attribute table -----------------------------------------------------------
Attribute &addAttribute(Session &s, ViAttr id, ViConstString name, Type type, IviAttrFlags flags, Value def);
void addInherentAttributes(Session &s);

// The outcome of a check of the instrument's status: fine confirms every
// unchecked value, an error makes them all invalid.
void statusChecked(Session &s, bool fine);

// ---- channels ------------------------------------------------------------------
// Index of the slot a channel name addresses for an attribute; throws the
// channel errors.
std::size_t channelIndex(Session &s, const Attribute &a, ViConstString channelName);
const char *channelNameOf(Session &s, const Attribute &a, std::size_t index);
Slot &slotOf(Session &s, Attribute &a, std::size_t index);

// ---- range tables --------------------------------------------------------------
bool isEndEntry(const IviRangeTableEntry &e);
// The entry that accepts `value` (exact for discrete tables, inclusive bounds
// otherwise), or nullptr.
const IviRangeTableEntry *findEntry(const IviRangeTable &t, ViReal64 value);
void validateTable(const IviRangeTable *t);
void releaseRangeTables(Session &s);

// ---- text helpers --------------------------------------------------------------
std::string formatReal(ViReal64 v);
// Copies text by the string-buffer rules; returns the status to give back.
ViStatus copyOut(const std::string &text, ViInt32 bufSize, ViChar *buffer);
void copyFixed(std::string_view text, ViChar *buffer, std::size_t size);

} // namespace pelkor::ivi
