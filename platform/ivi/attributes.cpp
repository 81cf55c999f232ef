// Attributes: the typed values of a session with their flags, per-channel
// cache slots, callbacks, range tables, comparison precision and
// invalidations. One generic path sets, gets and checks every attribute;
// the typed C functions only wrap and unwrap values.
//
// Callbacks run with the session lock held and may call back into the engine
// for the same session, so no iterator, reference into a container or other
// mutex is held across a callback: attributes are reached again by pointer
// (they live as long as the session) and slots by index.
#include "engine.h"

#include <algorithm>
#include <charconv>

namespace pelkor::ivi {

namespace {

// Used by sameValue when an attribute gives a precision of zero or less.
constexpr ViInt32 kDefaultPrecision = 15;
constexpr ViInt32 kMaxPrecision = 17; // a double holds no more

// Maps a C value type to its Type tag and its callback signatures. Only the types that readInto
// handles, plus their write side in callWrite, need Read and Write. Strings go through their own
// callback types, and sessions and addresses call no callback, so those three carry the tag alone.
template <class T> struct Traits;
template <> struct Traits<ViInt32> {
    static constexpr Type type = Type::Int32;
    using Read = ReadAttrViInt32_CallbackPtr;
    using Write = WriteAttrViInt32_CallbackPtr;
};
template <> struct Traits<ViReal64> {
    static constexpr Type type = Type::Real64;
    using Read = ReadAttrViReal64_CallbackPtr;
    using Write = WriteAttrViReal64_CallbackPtr;
};
template <> struct Traits<ViBoolean> {
    static constexpr Type type = Type::Boolean;
    using Read = ReadAttrViBoolean_CallbackPtr;
    using Write = WriteAttrViBoolean_CallbackPtr;
};
template <> struct Traits<std::string> { static constexpr Type type = Type::String; };
template <> struct Traits<ViSession> { static constexpr Type type = Type::Session; };
template <> struct Traits<ViAddr> { static constexpr Type type = Type::Addr; };

// Text of a value for error messages and coercion records. The switch relies on Type's enumerators
// having the same numbers as the alternatives of Value, so the two lists must be kept in step; the
// same cast is used in setValue, checkValue and asReal.
std::string describe(const Value &v) {
    switch (static_cast<Type>(v.index())) {
    case Type::Int32:
        return std::to_string(std::get<ViInt32>(v));
    case Type::Real64:
        return formatReal(std::get<ViReal64>(v));
    case Type::Boolean:
        return std::get<ViBoolean>(v) ? "VI_TRUE" : "VI_FALSE";
    case Type::String:
        return "'" + std::get<std::string>(v) + "'";
    case Type::Session:
        return std::to_string(std::get<ViSession>(v));
    case Type::Addr:
        return "an address";
    }
    return {};
}

// The attribute's own flags outrank the session option: IVI_VAL_NEVER_CACHE wins over everything,
// and IVI_VAL_ALWAYS_CACHE keeps the cache in use even when the session has caching turned off. It
// is asked at each access, so switching the option takes effect at once without touching the
// slots.
bool useCache(const Session &s, const Attribute &a) {
    return (a.flags & IVI_VAL_NEVER_CACHE) == 0 && (s.options.cache || (a.flags & IVI_VAL_ALWAYS_CACHE) != 0);
}

// A real rounded to the attribute's number of significant decimal digits.
std::string_view significantDigits(ViReal64 x, ViInt32 digits, char (&buf)[64]) {
    // Scientific form has one digit before the point, hence digits - 1 after it: 1.2345 with 3
    // digits gives "1.23e+00". With at most 17 digits the text is far shorter than the buffer, so
    // the conversion result is not tested. The returned view points into buf and lives only as
    // long as it.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits - 1);
    return {buf, res.ptr};
}

// Equal within the attribute's precision (reals) or exactly (the rest). Reals
// are equal when they read the same at `precision` significant digits, so a
// change in the last of those digits always reaches the instrument.
bool sameValue(const Attribute &a, const Value &cached, const Value &wanted) {
    if (a.type != Type::Real64) {
        return cached == wanted;
    }
    const ViReal64 x = std::get<ViReal64>(cached);
    const ViReal64 y = std::get<ViReal64>(wanted);
    // The exact test comes first because it is cheap and because 0.0 and -0.0 compare equal here
    // although their texts differ.
    if (x == y) {
        return true;
    }
    // With precision 3, 1.001 and 1.004 both read 1.00e+00 and count as equal, while 1.004 and
    // 1.006 read 1.00e+00 and 1.01e+00 and count as different. Two close values on either side of
    // a rounding step therefore cost an extra write, never a lost one. Precisions above 17 are cut
    // to 17.
    const ViInt32 digits = a.precision > 0 ? std::min(a.precision, kMaxPrecision) : kDefaultPrecision;
    char bx[64];
    char by[64];
    return significantDigits(x, digits, bx) == significantDigits(y, digits, by);
}

// Range tables hold reals, so only these two types can be checked against one or coerced by one.
bool isNumeric(const Attribute &a) {
    return a.type == Type::Int32 || a.type == Type::Real64;
}

// Precondition: v holds a ViInt32 or a ViReal64, which the callers ensure with isNumeric after the
// type check; for another alternative std::get throws. Every ViInt32 fits a double exactly, so
// nothing is lost on the way into a table lookup.
ViReal64 asReal(const Value &v) {
    return v.index() == static_cast<std::size_t>(Type::Int32) ? std::get<ViInt32>(v) : std::get<ViReal64>(v);
}

// Types must match exactly; there is no conversion between, say, ViInt32 and ViReal64. Later code
// depends on this, because it calls std::get on the value by a.type without testing again.
void checkType(const Attribute &a, Type t) {
    if (a.type != t) {
        fail(IVI_ERROR_TYPES_DO_NOT_MATCH,
             "Attribute " + a.name + " is of type " + typeName(a.type) + ", not " + typeName(t) + ".");
    }
}

void checkSupported(const Attribute &a) {
    if (a.flags & IVI_VAL_NOT_SUPPORTED) {
        fail(IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED, "Attribute " + a.name + " is not supported.");
    }
}

// IVI_VAL_NOT_WRITABLE stops everyone. IVI_VAL_NOT_USER_WRITABLE stops only calls marked
// IVI_VAL_DIRECT_USER_CALL, so a driver can still set an attribute that its users may only read,
// by leaving that option out.
void checkWritable(const Attribute &a, ViInt32 optionFlags) {
    if ((a.flags & IVI_VAL_NOT_WRITABLE) ||
        ((optionFlags & IVI_VAL_DIRECT_USER_CALL) && (a.flags & IVI_VAL_NOT_USER_WRITABLE))) {
        fail(IVI_ERROR_IVI_ATTR_NOT_WRITABLE, "Attribute " + a.name + " is read-only.");
    }
}

// The reading counterpart of checkWritable, with the same split between a ban for everyone and one
// for direct user calls only.
void checkReadable(const Attribute &a, ViInt32 optionFlags) {
    if ((a.flags & IVI_VAL_NOT_READABLE) ||
        ((optionFlags & IVI_VAL_DIRECT_USER_CALL) && (a.flags & IVI_VAL_NOT_USER_READABLE))) {
        fail(IVI_ERROR_IVI_ATTR_NOT_READABLE, "Attribute " + a.name + " is write-only.");
    }
}

// The default check: the value must lie in the attribute's range table.
void checkInTable(const Attribute &a, const Value &v) {
    // An attribute without a table accepts every value of its type.
    if (!isNumeric(a) || a.rangeTable == nullptr) {
        return;
    }
    // Only a pointer to the table is kept, so its contents are validated at each use and not once
    // when the attribute is added.
    validateTable(a.rangeTable);
    if (findEntry(*a.rangeTable, asReal(v)) == nullptr) {
        fail(IVI_ERROR_INVALID_VALUE, "Value " + describe(v) + " is not valid for attribute " + a.name + ".");
    }
}

// The default coercion: a value in an entry of a coerced table becomes that
// entry's coerced value.
Value coerced(Session &s, const Attribute &a, std::size_t channel, const Value &v) {
    // Tables of other types only limit the range; they leave the value unchanged.
    if (!isNumeric(a) || a.rangeTable == nullptr || a.rangeTable->type != IVI_VAL_COERCED) {
        return v;
    }
    validateTable(a.rangeTable);
    const IviRangeTableEntry *e = findEntry(*a.rangeTable, asReal(v));
    if (e == nullptr) {
        return v; // range checking is off: the value goes on as it is
    }
    // With an entry covering 0 to 10 whose coerced value is 10, a wanted 3.5 becomes 10.0. For a
    // ViInt32 attribute the cast drops any fraction of the coerced value, so 2.5 would become 2.
    // The result keeps the attribute's type, which sameValue and callWrite require.
    Value out = a.type == Type::Int32 ? Value{std::in_place_type<ViInt32>, static_cast<ViInt32>(e->coercedValue)}
                                      : Value{std::in_place_type<ViReal64>, e->coercedValue};
    // A value that already equals its coerced value leaves no record, as nothing was changed for
    // the caller.
    if (s.options.recordCoercions && out != v) {
        // An empty channel name leaves the channel part out. A record reads, for example,
        // "Attribute RANGE, channel 1: 3 was coerced to 10."
        const char *ch = channelNameOf(s, a, channel);
        s.coercionRecords.push_back("Attribute " + a.name + (*ch ? std::string(", channel ") + ch : std::string()) +
                                    ": " + describe(v) + " was coerced to " + describe(out) + ".");
    }
    return out;
}

Value backedValue(Session &s, const Attribute &a) {
    // in_place_type names the variant alternative outright. Several of the C types are plain
    // integers, so leaving the choice to conversion could pick the wrong one or fail to compile.
    auto b = [](bool x) { return Value{std::in_place_type<ViBoolean>, x ? VI_TRUE : VI_FALSE}; };
    switch (a.backing) {
    case Backing::RangeCheck:
        return b(s.options.rangeCheck);
    case Backing::QueryInstrStatus:
        return b(s.options.queryInstrStatus);
    case Backing::Cache:
        return b(s.options.cache);
    case Backing::Simulate:
        return b(s.options.simulate);
    case Backing::RecordCoercions:
        return b(s.options.recordCoercions);
    case Backing::InterchangeCheck:
        return b(s.options.interchangeCheck);
    case Backing::PrimaryError:
        return Value{std::in_place_type<ViInt32>, s.error.primary};
    case Backing::SecondaryError:
        return Value{std::in_place_type<ViInt32>, s.error.secondary};
    case Backing::ErrorElaboration:
        return Value{std::in_place_type<std::string>, s.error.elaboration};
    case Backing::ChannelCount:
        return Value{std::in_place_type<ViInt32>, static_cast<ViInt32>(s.channels.size())};
    case Backing::None:
        break;
    }
    return a.defaultValue;
}

// Writes straight into the session field behind the attribute. The change governs the very next
// access, since setValue, getValue and checkStatusAfterAccess read s.options each time.
void setBacked(Session &s, const Attribute &a, const Value &v) {
    auto flag = [&] { return std::get<ViBoolean>(v) != VI_FALSE; };
    switch (a.backing) {
    case Backing::RangeCheck:
        s.options.rangeCheck = flag();
        break;
    case Backing::QueryInstrStatus:
        s.options.queryInstrStatus = flag();
        break;
    case Backing::Cache:
        s.options.cache = flag();
        break;
    case Backing::Simulate:
        // A session opened simulated cannot leave simulation; setting the attribute to true again
        // is still accepted. The test stands before the assignment so that a refused call leaves
        // the option as it was.
        if (s.simulateAtInit && !flag()) {
            fail(IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE, "The session was opened simulated.");
        }
        s.options.simulate = flag();
        break;
    case Backing::RecordCoercions:
        s.options.recordCoercions = flag();
        break;
    case Backing::InterchangeCheck:
        s.options.interchangeCheck = flag();
        break;
    case Backing::PrimaryError:
        s.error.primary = std::get<ViInt32>(v);
        break;
    case Backing::SecondaryError:
        s.error.secondary = std::get<ViInt32>(v);
        break;
    case Backing::ErrorElaboration:
        // Longer text is cut to IVI_MAX_MESSAGE_LEN characters without an error.
        s.error.elaboration = std::get<std::string>(v).substr(0, IVI_MAX_MESSAGE_LEN);
        break;
    // The count is always taken from s.channels, so there is nothing to store.
    case Backing::ChannelCount:
    case Backing::None:
        break;
    }
}

// Calls the driver's write callback with the signature that fits a.type. addTyped stored the
// pointer under a common function type, and it must be cast back to exactly the type it had before
// the call; calling it through another type is undefined. The caller has made sure that the
// callback is not null and that v matches a.type.
ViStatus callWrite(Session &s, const Attribute &a, std::size_t channel, const Value &v) {
    const ViSession io = s.ioSession();
    const char *ch = channelNameOf(s, a, channel);
    switch (a.type) {
    case Type::Int32:
        return reinterpret_cast<Traits<ViInt32>::Write>(a.writeCallback)(s.handle, io, ch, a.id, std::get<ViInt32>(v));
    case Type::Real64:
        return reinterpret_cast<Traits<ViReal64>::Write>(a.writeCallback)(s.handle, io, ch, a.id,
                                                                          std::get<ViReal64>(v));
    case Type::Boolean:
        return reinterpret_cast<Traits<ViBoolean>::Write>(a.writeCallback)(s.handle, io, ch, a.id,
                                                                           std::get<ViBoolean>(v));
    case Type::String: {
        const std::string text = std::get<std::string>(v); // the slot may change meanwhile
        return reinterpret_cast<WriteAttrViString_CallbackPtr>(a.writeCallback)(s.handle, io, ch, a.id, text.c_str());
    }
    // These types have no write callback signature, so the value just goes into the slot, with
    // success as the status.
    case Type::Session:
    case Type::Addr:
        break;
    }
    return VI_SUCCESS;
}

template <class T> ViStatus readInto(Session &s, const Attribute &a, const char *ch, Value &v) {
    // The variable starts with the cached value, so a callback that succeeds without storing
    // anything leaves the attribute at its last value. v is overwritten even when the status is an
    // error; getValue then fails before it uses v.
    T x = std::get<T>(v);
    const ViStatus st =
        reinterpret_cast<typename Traits<T>::Read>(a.readCallback)(s.handle, s.ioSession(), ch, a.id, &x);
    v = Value{std::in_place_type<T>, x};
    return st;
}

// Calls the read callback; v holds the cached value on entry and the value
// read on success.
ViStatus callRead(Session &s, const Attribute &a, std::size_t channel, Value &v) {
    const char *ch = channelNameOf(s, a, channel);
    switch (a.type) {
    case Type::Int32:
        return readInto<ViInt32>(s, a, ch, v);
    case Type::Real64:
        return readInto<ViReal64>(s, a, ch, v);
    case Type::Boolean:
        return readInto<ViBoolean>(s, a, ch, v);
    case Type::String: {
        // The callback is handed a copy that stays put for the whole call, whatever happens to the
        // slot meanwhile.
        const std::string cached = std::get<std::string>(v);
        // A C callback cannot return a string of unknown length, so it delivers the text through
        // Ivi_SetValInStringCallback, which parks it in stringHandoff under the attribute id. A
        // leftover from an earlier call is removed first, or a callback that sets nothing would
        // appear to have delivered the old text.
        s.stringHandoff.erase(a.id);
        const ViStatus st = reinterpret_cast<ReadAttrViString_CallbackPtr>(a.readCallback)(s.handle, s.ioSession(), ch,
                                                                                           a.id, cached.c_str());
        // Looked up only now, because the callback itself inserts the entry. If there is none, v
        // keeps the cached value.
        auto it = s.stringHandoff.find(a.id);
        if (it != s.stringHandoff.end()) {
            v = Value{std::in_place_type<std::string>, std::move(it->second)};
            s.stringHandoff.erase(it);
        }
        return st;
    }
    case Type::Session:
    case Type::Addr:
        break;
    }
    return VI_SUCCESS;
}

// Only the valid marks are cleared. The values stay, and getValue still returns them when there is
// no read callback or the session is simulated.
void invalidateSlots(Attribute &a) {
    for (Slot &slot : a.slots) {
        slot.valid = false;
    }
}

// Marks stale the attributes that a change of this one may have altered. It goes one step only:
// the targets' own invalidations are not followed, so a chain from A to B to C needs a separate
// entry from A to C.
void invalidateDependents(Session &s, const Attribute &a, std::size_t channel) {
    for (const Invalidation &inv : a.invalidations) {
        Attribute *t = s.findAttribute(inv.target);
        if (t == nullptr) {
            continue;
        }
        // One channel can be singled out only when both attributes have channels: setting channel
        // index 2 then clears slot 2 of the target. If the source has no channels, its change may
        // touch all of the target's; if the target has none, its slots are cleared as a whole.
        if (!inv.allChannels && t->multiChannel() && a.multiChannel()) {
            slotOf(s, *t, channel).valid = false;
        } else {
            invalidateSlots(*t);
        }
    }
}

// After a caller's own access: ask the driver to check the instrument's
// status when I/O happened since the last check.
void checkStatusAfterAccess(Session &s, const Attribute &a, ViInt32 optionFlags) {
    // No check is made for accesses by the driver or the engine itself, so a callback that sets
    // further attributes without the user flag does not trigger one for each. A single check
    // follows at the end of the user's call. Simulation has no instrument to ask.
    if ((optionFlags & IVI_VAL_DIRECT_USER_CALL) == 0 || !s.options.queryInstrStatus || s.options.simulate ||
        (a.flags & IVI_VAL_DONT_CHECK_STATUS) != 0 || !s.needToCheckStatus) {
        return;
    }
    // The callback's address is itself stored as an attribute. Its slot is read directly instead
    // of through getValue, which ends by calling this function.
    Attribute *cbAttr = s.findAttribute(IVI_ATTR_CHECK_STATUS_CALLBACK);
    if (cbAttr == nullptr || cbAttr->slots.empty()) {
        return;
    }
    auto cb = reinterpret_cast<IviCheckStatus_CallbackPtr>(std::get<ViAddr>(cbAttr->slots[0].value));
    if (cb == nullptr) {
        return;
    }
    const ViStatus st = cb(s.handle, s.ioSession());
    // The verdict goes to the slots before a possible failure leaves this function, so that values
    // written since the last check are dropped when the instrument reports an error.
    statusChecked(s, st >= VI_SUCCESS);
    if (st < VI_SUCCESS) {
        fail(st);
    }
    // Reached only after a good check. After a failed one the flag stays set, and the next user
    // access checks again.
    s.needToCheckStatus = false;
}

// The one path for all sets. The order matters: type and access checks, then channel, then range
// check, coercion, cache comparison, write callback, slot update, invalidations and status check.
// Errors leave through fail; a positive status of the write callback is returned to the caller.
ViStatus setValue(Session &s, ViConstString channelName, ViAttr id, ViInt32 optionFlags, Value v) {
    Attribute &a = s.attribute(id);
    checkType(a, static_cast<Type>(v.index()));
    // Any non-zero boolean is VI_TRUE: the cache compares and the instrument
    // receives one value for "on".
    if (auto *flag = std::get_if<ViBoolean>(&v)) {
        *flag = *flag != VI_FALSE ? VI_TRUE : VI_FALSE;
    }
    checkSupported(a);
    checkWritable(a, optionFlags);
    const std::size_t ch = channelIndex(s, a, channelName);
    // Backed attributes end here, without range table, cache, callbacks, invalidations or status
    // check.
    if (a.backing != Backing::None) {
        setBacked(s, a, v);
        return VI_SUCCESS;
    }
    // The range check looks at the caller's value, before coercion. With the option off, a value
    // outside the table reaches the instrument unchanged.
    if (s.options.rangeCheck) {
        checkInTable(a, v);
    }
    // Coercion precedes the cache comparison, so the slot holds what the instrument was sent. If 3
    // and 4 are both coerced to 10, setting 4 after 3 finds 10 in the cache and writes nothing.
    v = coerced(s, a, ch, v);
    const Slot &cached = slotOf(s, a, ch);
    // A value written and not yet confirmed by a status check counts as the
    // instrument's too: a check that finds an error invalidates it, so a
    // refused value is written again on the next set.
    if (useCache(s, a) && cached.valid && sameValue(a, cached.value, v)) {
        // Even without a write, an earlier access by the driver may have left a status check
        // pending.
        checkStatusAfterAccess(s, a, optionFlags); // the check may call back: `cached` is not used after it
        return VI_SUCCESS;
    }
    ViStatus result = VI_SUCCESS;
    bool written = false;
    // While simulating, callbacks are skipped unless the attribute asks for them; the value still
    // goes into the slot and is what later reads return.
    const bool simulated = s.options.simulate && (a.flags & IVI_VAL_USE_CALLBACKS_FOR_SIMULATION) == 0;
    if ((optionFlags & IVI_VAL_SET_CACHE_ONLY) == 0 && a.writeCallback != nullptr && !simulated) {
        // Set before the call, so a check stays due even when the callback fails after part of its
        // I/O.
        s.needToCheckStatus = true;
        result = callWrite(s, a, ch, v);
        if (result < VI_SUCCESS) {
            // The slot is fetched anew because the callback may have called back into the engine.
            // Marking it stale forces the next set to write, even with the same value.
            slotOf(s, a, ch).valid = false; // the instrument's state is unknown now
            fail(result);
        }
        written = true;
    }
    Slot &slot = slotOf(s, a, ch);
    slot.value = std::move(v);
    // Set without regard to the session's cache option, which useCache applies at each access.
    // Values set while caching is off are thus ready for use when it is turned on.
    slot.valid = (a.flags & IVI_VAL_NEVER_CACHE) == 0;
    // Marks the value as awaiting the next status check. When nothing was written, or status
    // queries are off, there is no verdict to wait for.
    slot.unchecked = written && s.options.queryInstrStatus;
    invalidateDependents(s, a, ch);
    // Must come last: a failing check can only drop the new value if the slot is already filled
    // and marked unchecked. The dependents, too, are stale by then, even when the check ends this
    // call with an error.
    checkStatusAfterAccess(s, a, optionFlags);
    return result;
}

// The one path for all reads. t is the type the caller's C function expects, so the result is sure
// to hold that alternative and the caller can unwrap it with std::get.
Value getValue(Session &s, ViConstString channelName, ViAttr id, ViInt32 optionFlags, Type t) {
    Attribute &a = s.attribute(id);
    checkType(a, t);
    checkSupported(a);
    checkReadable(a, optionFlags);
    const std::size_t ch = channelIndex(s, a, channelName);
    if (a.backing != Backing::None) {
        return backedValue(s, a);
    }
    // A copy and not a reference, since both the read callback and the status check may change the
    // slot. It also seeds the callback's variable in callRead.
    Value v = slotOf(s, a, ch).value;
    const bool cacheHit = useCache(s, a) && slotOf(s, a, ch).valid;
    const bool simulated = s.options.simulate && (a.flags & IVI_VAL_USE_CALLBACKS_FOR_SIMULATION) == 0;
    // Without a read callback (or while simulating) the last value written
    // is the attribute's value.
    if (!cacheHit && !simulated && a.readCallback != nullptr) {
        s.needToCheckStatus = true;
        const ViStatus st = callRead(s, a, ch, v);
        // On an error the slot keeps its old value and valid mark, and the caller gets the error
        // and no value.
        if (st < VI_SUCCESS) {
            fail(st);
        }
        Slot &slot = slotOf(s, a, ch);
        slot.value = v;
        slot.valid = (a.flags & IVI_VAL_NEVER_CACHE) == 0;
        slot.unchecked = false; // the instrument's own value
    }
    checkStatusAfterAccess(s, a, optionFlags);
    return v;
}

// Tests a value as setValue would, but stores and sends nothing. The table is consulted even when
// the session's range checking is off, because here the caller has asked for the check.
void checkValue(Session &s, ViConstString channelName, ViAttr id, ViInt32 optionFlags, const Value &v) {
    Attribute &a = s.attribute(id);
    checkType(a, static_cast<Type>(v.index()));
    checkSupported(a);
    checkWritable(a, optionFlags);
    // The index is not needed; the call serves to check the channel name.
    channelIndex(s, a, channelName);
    checkInTable(a, v);
}

// The value is wrapped inside the session call, so all set functions share setValue's checks. T is
// spelled out by the callers, which selects the alternative of Value.
template <class T> ViStatus setTyped(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt, T value) {
    return runOnSession(vi, true, [&](Session &s) {
        return setValue(s, ch, id, opt, Value{std::in_place_type<T>, std::move(value)});
    });
}

template <class T> ViStatus getTyped(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt, T *out) {
    return runOnSession(vi, true, [&](Session &s) {
        // Tested before getValue, so a null address causes no instrument I/O.
        if (out == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null address for the attribute value.");
        }
        *out = std::get<T>(getValue(s, ch, id, opt, Traits<T>::type));
        return VI_SUCCESS;
    });
}

template <class T> ViStatus checkTyped(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt, T value) {
    return runOnSession(vi, true, [&](Session &s) {
        checkValue(s, ch, id, opt, Value{std::in_place_type<T>, std::move(value)});
        return VI_SUCCESS;
    });
}

// Shared body of the four Ivi_AddAttribute functions. The table is stored by pointer only: it must
// stay alive as long as the attribute uses it, and the driver remains its owner.
template <class T, class ReadCb, class WriteCb>
ViStatus addTyped(ViSession vi, ViAttr id, ViConstString name, T def, IviAttrFlags flags, ReadCb read, WriteCb write,
                  IviRangeTablePtr table, ViInt32 precision) {
    return runOnSession(vi, true, [&](Session &s) {
        Attribute &a = addAttribute(s, id, name, Traits<T>::type, flags, Value{std::in_place_type<T>, std::move(def)});
        // All callbacks are kept under one function pointer type; callWrite and callRead choose
        // the real signature from a.type, which is why the type must come from the same T as the
        // callbacks.
        a.readCallback = reinterpret_cast<AnyCallback>(read);
        a.writeCallback = reinterpret_cast<AnyCallback>(write);
        a.rangeTable = table;
        a.precision = precision;
        return VI_SUCCESS;
    });
}

// Constructing a std::string from a null pointer is undefined, so null becomes the empty string.
std::string stringArg(ViConstString s) {
    return s == nullptr ? std::string() : std::string(s);
}

} // namespace

// Applies the outcome of a status check to the slots written since the previous one. A good result
// just confirms them; a bad one makes them stale, because it is not known which of the writes the
// instrument refused. Slots that were read from the instrument, or already confirmed, are not
// touched.
void statusChecked(Session &s, bool fine) {
    for (auto &[id, a] : s.attributes) {
        for (Slot &slot : a->slots) {
            if (slot.unchecked) {
                slot.unchecked = false;
                // A good check must not revive a slot that was invalidated after its write, hence
                // the "and" with the old mark.
                slot.valid = slot.valid && fine;
            }
        }
    }
}

const char *typeName(Type t) {
    switch (t) {
    case Type::Int32:
        return "ViInt32";
    case Type::Real64:
        return "ViReal64";
    case Type::Boolean:
        return "ViBoolean";
    case Type::String:
        return "ViString";
    case Type::Session:
        return "ViSession";
    case Type::Addr:
        return "ViAddr";
    }
    // Only a number outside the enumeration gets here.
    return "?";
}

// Registers an attribute with no callbacks, table or invalidations; the caller fills those in
// through the returned reference. An id that is already in use is refused, so an existing
// attribute is never replaced and pointers to it stay good.
Attribute &addAttribute(Session &s, ViAttr id, ViConstString name, Type type, IviAttrFlags flags, Value def) {
    if (s.findAttribute(id) != nullptr) {
        fail(IVI_ERROR_ATTR_ALREADY_EXISTS, "Attribute id " + std::to_string(id) + " exists already.");
    }
    auto a = std::make_unique<Attribute>();
    a->id = id;
    // Without a name the decimal id stands in, so messages can still tell which attribute is
    // meant.
    a->name = name == nullptr ? std::to_string(id) : std::string(name);
    a->type = type;
    a->flags = flags;
    a->defaultValue = std::move(def);
    // Starts with one slot that holds the default but is marked stale, so the first read goes to
    // the read callback if there is one, and the first set is written even if it equals the
    // default.
    a->slots.assign(1, Slot{a->defaultValue, false});
    // The object lives on the heap and the map holds only its pointer, so this reference survives
    // the move and later growth of the map.
    Attribute &ref = *a;
    s.attributes.emplace(id, std::move(a));
    return ref;
}

// Gives a new session its standard attributes. The session's options and prefix must be filled in
// before the call, because the driver setup and prefix are copied from them here. Calling it twice
// for one session fails on the first id that exists already.
void addInherentAttributes(Session &s) {
    constexpr IviAttrFlags kReadOnly = IVI_VAL_NOT_USER_WRITABLE;
    // IVI_VAL_ALWAYS_CACHE makes these answer from the slot even when the session's caching is
    // off. The driver can still replace them, as only direct user calls are barred from writing.
    constexpr IviAttrFlags kFixed = IVI_VAL_NOT_USER_WRITABLE | IVI_VAL_ALWAYS_CACHE;
    constexpr IviAttrFlags kHidden = IVI_VAL_HIDDEN | IVI_VAL_ALWAYS_CACHE;
    auto boolean = [](bool b) { return Value{std::in_place_type<ViBoolean>, b ? VI_TRUE : VI_FALSE}; };
    auto int32 = [](ViInt32 v) { return Value{std::in_place_type<ViInt32>, v}; };
    auto text = [](std::string v) { return Value{std::in_place_type<std::string>, std::move(v)}; };
    auto backed = [&](ViAttr id, const char *name, Type t, IviAttrFlags flags, Backing b) {
        // The default is a filler of the right type; backedValue supplies the real value on every
        // read.
        Value def = t == Type::Boolean ? boolean(false) : t == Type::Int32 ? int32(0) : text("");
        addAttribute(s, id, name, t, flags, std::move(def)).backing = b;
    };
    // A value known from the start (set by the engine or the driver) counts
    // as cached; everything else starts stale.
    auto known = [&](ViAttr id, const char *name, Type t, IviAttrFlags flags, Value v) {
        addAttribute(s, id, name, t, flags, std::move(v)).slots[0].valid = true;
    };
    // Starts stale, so the driver's read callback, once installed, is asked at the first read.
    // Until then the empty default is returned.
    auto plain = [&](ViAttr id, const char *name, Type t, IviAttrFlags flags, Value v) {
        addAttribute(s, id, name, t, flags, std::move(v));
    };

    backed(IVI_ATTR_RANGE_CHECK, "IVI_ATTR_RANGE_CHECK", Type::Boolean, 0, Backing::RangeCheck);
    backed(IVI_ATTR_QUERY_INSTR_STATUS, "IVI_ATTR_QUERY_INSTR_STATUS", Type::Boolean, 0, Backing::QueryInstrStatus);
    backed(IVI_ATTR_CACHE, "IVI_ATTR_CACHE", Type::Boolean, 0, Backing::Cache);
    backed(IVI_ATTR_SIMULATE, "IVI_ATTR_SIMULATE", Type::Boolean, 0, Backing::Simulate);
    backed(IVI_ATTR_RECORD_COERCIONS, "IVI_ATTR_RECORD_COERCIONS", Type::Boolean, 0, Backing::RecordCoercions);
    backed(IVI_ATTR_INTERCHANGE_CHECK, "IVI_ATTR_INTERCHANGE_CHECK", Type::Boolean, 0, Backing::InterchangeCheck);
    backed(IVI_ATTR_PRIMARY_ERROR, "IVI_ATTR_PRIMARY_ERROR", Type::Int32, 0, Backing::PrimaryError);
    backed(IVI_ATTR_SECONDARY_ERROR, "IVI_ATTR_SECONDARY_ERROR", Type::Int32, 0, Backing::SecondaryError);
    backed(IVI_ATTR_ERROR_ELABORATION, "IVI_ATTR_ERROR_ELABORATION", Type::String, 0, Backing::ErrorElaboration);
    backed(IVI_ATTR_CHANNEL_COUNT, "IVI_ATTR_CHANNEL_COUNT", Type::Int32, IVI_VAL_NOT_WRITABLE, Backing::ChannelCount);

    known(IVI_ATTR_DRIVER_SETUP, "IVI_ATTR_DRIVER_SETUP", Type::String, kFixed, text(s.options.driverSetup));
    known(IVI_ATTR_SPECIFIC_DRIVER_PREFIX, "IVI_ATTR_SPECIFIC_DRIVER_PREFIX", Type::String, kFixed, text(s.prefix));
    known(IVI_ATTR_IO_RESOURCE_DESCRIPTOR, "IVI_ATTR_IO_RESOURCE_DESCRIPTOR", Type::String, kFixed, text(""));
    known(IVI_ATTR_LOGICAL_NAME, "IVI_ATTR_LOGICAL_NAME", Type::String, kFixed, text(""));
    known(IVI_ATTR_VISA_RM_SESSION, "IVI_ATTR_VISA_RM_SESSION", Type::Session, kHidden,
          Value{std::in_place_type<ViSession>, VI_NULL});
    known(IVI_ATTR_IO_SESSION, "IVI_ATTR_IO_SESSION", Type::Session, kFixed,
          Value{std::in_place_type<ViSession>, VI_NULL});
    known(IVI_ATTR_IO_SESSION_TYPE, "IVI_ATTR_IO_SESSION_TYPE", Type::String, kFixed, text(""));
    known(IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS, "IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS", Type::String, kFixed, text(""));
    known(IVI_ATTR_GROUP_CAPABILITIES, "IVI_ATTR_GROUP_CAPABILITIES", Type::String, kFixed, text(""));
    known(IVI_ATTR_ENGINE_MAJOR_VERSION, "IVI_ATTR_ENGINE_MAJOR_VERSION", Type::Int32, kFixed, int32(1));
    known(IVI_ATTR_ENGINE_MINOR_VERSION, "IVI_ATTR_ENGINE_MINOR_VERSION", Type::Int32, kFixed, int32(0));
    known(IVI_ATTR_ENGINE_REVISION, "IVI_ATTR_ENGINE_REVISION", Type::String, kFixed,
          text("Pelkor attribute engine 1.0"));
    known(IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION, "IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION", Type::Int32, kFixed,
          int32(0));
    known(IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION, "IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION", Type::Int32, kFixed,
          int32(0));
    known(IVI_ATTR_SPECIFIC_DRIVER_VENDOR, "IVI_ATTR_SPECIFIC_DRIVER_VENDOR", Type::String, kFixed, text(""));
    known(IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION, "IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION", Type::String, kFixed, text(""));
    known(IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION",
          Type::Int32, kFixed, int32(0));
    known(IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION",
          Type::Int32, kFixed, int32(0));
    // While this is null, checkStatusAfterAccess makes no check and leaves needToCheckStatus set.
    known(IVI_ATTR_CHECK_STATUS_CALLBACK, "IVI_ATTR_CHECK_STATUS_CALLBACK", Type::Addr, kHidden,
          Value{std::in_place_type<ViAddr>, nullptr});
    known(IVI_ATTR_SUPPORTS_WR_BUF_OPER_MODE, "IVI_ATTR_SUPPORTS_WR_BUF_OPER_MODE", Type::Boolean, kHidden,
          boolean(false));
    // Values the driver usually reads from the instrument through callbacks.
    plain(IVI_ATTR_SPECIFIC_DRIVER_REVISION, "IVI_ATTR_SPECIFIC_DRIVER_REVISION", Type::String, kReadOnly, text(""));
    plain(IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION, "IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION", Type::String, kReadOnly,
          text(""));
    plain(IVI_ATTR_INSTRUMENT_MANUFACTURER, "IVI_ATTR_INSTRUMENT_MANUFACTURER", Type::String, kReadOnly, text(""));
    plain(IVI_ATTR_INSTRUMENT_MODEL, "IVI_ATTR_INSTRUMENT_MODEL", Type::String, kReadOnly, text(""));
}

} // namespace pelkor::ivi

using namespace pelkor::ivi;

extern "C" {

PELKOR_IVI_API ViStatus Ivi_AddAttributeViInt32(ViSession vi, ViAttr attributeId, ViConstString name,
                                                ViInt32 defaultValue, IviAttrFlags flags,
                                                ReadAttrViInt32_CallbackPtr readCallback,
                                                WriteAttrViInt32_CallbackPtr writeCallback,
                                                IviRangeTablePtr rangeTable) {
    // The precision of 0 has no effect: sameValue compares integers exactly.
    return addTyped<ViInt32>(vi, attributeId, name, defaultValue, flags, readCallback, writeCallback, rangeTable, 0);
}

// comparePrecision is the number of significant digits that decide whether a new value differs
// from the cached one. Zero or less selects 15, and more than 17 counts as 17.
PELKOR_IVI_API ViStatus Ivi_AddAttributeViReal64(ViSession vi, ViAttr attributeId, ViConstString name,
                                                 ViReal64 defaultValue, IviAttrFlags flags,
                                                 ReadAttrViReal64_CallbackPtr readCallback,
                                                 WriteAttrViReal64_CallbackPtr writeCallback,
                                                 IviRangeTablePtr rangeTable, ViInt32 comparePrecision) {
    return addTyped<ViReal64>(vi, attributeId, name, defaultValue, flags, readCallback, writeCallback, rangeTable,
                              comparePrecision);
}

PELKOR_IVI_API ViStatus Ivi_AddAttributeViBoolean(ViSession vi, ViAttr attributeId, ViConstString name,
                                                  ViBoolean defaultValue, IviAttrFlags flags,
                                                  ReadAttrViBoolean_CallbackPtr readCallback,
                                                  WriteAttrViBoolean_CallbackPtr writeCallback) {
    return addTyped<ViBoolean>(vi, attributeId, name, defaultValue, flags, readCallback, writeCallback, nullptr, 0);
}

PELKOR_IVI_API ViStatus Ivi_AddAttributeViString(ViSession vi, ViAttr attributeId, ViConstString name,
                                                 ViConstString defaultValue, IviAttrFlags flags,
                                                 ReadAttrViString_CallbackPtr readCallback,
                                                 WriteAttrViString_CallbackPtr writeCallback) {
    return addTyped<std::string>(vi, attributeId, name, stringArg(defaultValue), flags, readCallback, writeCallback,
                                 nullptr, 0);
}

PELKOR_IVI_API ViStatus Ivi_AddAttributeInvalidation(ViSession vi, ViAttr attributeId, ViAttr attributeToInvalidate,
                                                     ViBoolean allChannels) {
    return runOnSession(vi, true, [&](Session &s) {
        Attribute &a = s.attribute(attributeId);
        // Looked up for the check alone, so that an unknown target is reported here and not
        // silently skipped by invalidateDependents at every later set.
        s.attribute(attributeToInvalidate);
        a.invalidations.push_back(Invalidation{attributeToInvalidate, allChannels != VI_FALSE});
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_GetAttributeFlags(ViSession vi, ViAttr attributeId, IviAttrFlags *flags) {
    return runOnSession(vi, true, [&](Session &s) {
        if (flags == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null address for the flags.");
        }
        *flags = s.attribute(attributeId).flags;
        return VI_SUCCESS;
    });
}

// Replaces the whole set of flags. To change a single one, read the present set with
// Ivi_GetAttributeFlags and pass it back with that bit altered. The slots keep their valid marks.
PELKOR_IVI_API ViStatus Ivi_SetAttributeFlags(ViSession vi, ViAttr attributeId, IviAttrFlags flags) {
    return runOnSession(vi, true, [&](Session &s) {
        s.attribute(attributeId).flags = flags;
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_SetAttrReadCallbackViString(ViSession vi, ViAttr attributeId,
                                                        ReadAttrViString_CallbackPtr readCallback) {
    return runOnSession(vi, true, [&](Session &s) {
        Attribute &a = s.attribute(attributeId);
        checkType(a, Type::String);
        // The cached value is left alone: if it is valid and the cache is in use, the new callback
        // first runs after an invalidation. A null callback makes reads return the last stored
        // value.
        a.readCallback = reinterpret_cast<AnyCallback>(readCallback);
        return VI_SUCCESS;
    });
}

// To be called from within a string read callback; callRead collects the text as soon as the
// callback returns. The last call wins when there are several. Text left here outside a read is
// discarded when the next read callback for the attribute starts.
PELKOR_IVI_API ViStatus Ivi_SetValInStringCallback(ViSession vi, ViAttr attributeId, ViConstString value) {
    return runOnSession(vi, true, [&](Session &s) {
        checkType(s.attribute(attributeId), Type::String);
        s.stringHandoff[attributeId] = stringArg(value);
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViInt32 optionFlags, ViInt32 value) {
    return setTyped<ViInt32>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViReal64 value) {
    return setTyped<ViReal64>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViBoolean value) {
    return setTyped<ViBoolean>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_SetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViConstString value) {
    // Caught before the std::string is built, which must not be given a null pointer. The session
    // is entered merely to raise the error in the same way as the other functions do.
    if (value == nullptr) {
        return runOnSession(vi, true,
                            [](Session &) -> ViStatus { fail(IVI_ERROR_NULL_POINTER, "Null string value."); });
    }
    return setTyped<std::string>(vi, channelName, attributeId, optionFlags, std::string(value));
}

PELKOR_IVI_API ViStatus Ivi_SetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViSession value) {
    return setTyped<ViSession>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_SetAttributeViAddr(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 optionFlags, ViAddr value) {
    return setTyped<ViAddr>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViInt32 optionFlags, ViInt32 *value) {
    return getTyped(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViReal64 *value) {
    return getTyped(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViBoolean *value) {
    return getTyped(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_GetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViInt32 bufSize, ViChar value[]) {
    return runOnSession(vi, true, [&](Session &s) {
        // A null buffer is accepted only together with a size of 0. The test precedes getValue, so
        // a bad call causes no I/O.
        if (bufSize != 0 && value == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null address for the string buffer.");
        }
        const Value v = getValue(s, channelName, attributeId, optionFlags, Type::String);
        return copyOut(std::get<std::string>(v), bufSize, value);
    });
}

PELKOR_IVI_API ViStatus Ivi_GetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViSession *value) {
    return getTyped(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_GetAttributeViAddr(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 optionFlags, ViAddr *value) {
    return getTyped(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_CheckAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViInt32 value) {
    return checkTyped<ViInt32>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_CheckAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                   ViInt32 optionFlags, ViReal64 value) {
    return checkTyped<ViReal64>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_CheckAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                    ViInt32 optionFlags, ViBoolean value) {
    return checkTyped<ViBoolean>(vi, channelName, attributeId, optionFlags, value);
}

PELKOR_IVI_API ViStatus Ivi_CheckAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                   ViInt32 optionFlags, ViConstString value) {
    // Strings have no range table, so only type, flags and channel are tested here. The text
    // itself plays no part, and a null pointer can pass as an empty string.
    return checkTyped<std::string>(vi, channelName, attributeId, optionFlags, stringArg(value));
}

PELKOR_IVI_API ViStatus Ivi_CheckAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                    ViInt32 optionFlags, ViSession value) {
    return checkTyped<ViSession>(vi, channelName, attributeId, optionFlags, value);
}

// Makes the next read ask the instrument and the next set write to it, as far as the attribute has
// callbacks. IVI_ALL_CHANNELS clears every slot; otherwise just the slot of the given channel is
// cleared.
PELKOR_IVI_API ViStatus Ivi_InvalidateAttribute(ViSession vi, ViConstString channelName, ViAttr attributeId) {
    return runOnSession(vi, true, [&](Session &s) {
        Attribute &a = s.attribute(attributeId);
        if (channelName != nullptr && std::string_view(channelName) == IVI_ALL_CHANNELS) {
            invalidateSlots(a);
        } else {
            slotOf(s, a, channelIndex(s, a, channelName)).valid = false;
        }
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_InvalidateUncheckedAttributes(ViSession vi) {
    return runOnSession(vi, true, [](Session &s) {
        // Treats the pending writes as if a status check had found an error, without asking the
        // instrument.
        statusChecked(s, false);
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_InvalidateAllAttributes(ViSession vi) {
    return runOnSession(vi, true, [](Session &s) {
        // Includes the engine's own attributes. Those with no read callback still return their
        // stored value, and backed ones never look at their slots, so neither loses anything.
        for (auto &[id, a] : s.attributes) {
            invalidateSlots(*a);
        }
        return VI_SUCCESS;
    });
}

} // extern "C"
