// Range tables: discrete, ranged and coerced tables of allowed values with
// their command strings, made by drivers as static arrays or through the
// engine for a session, and the lookups drivers use on them. Also the
// string/value tables.
#include "engine.h"

#include <cstring>

// The end marker (C linkage from ivi.h): compared by address, its text only
// helps a debugger.
ViChar IVI_RANGE_TABLE_END_STRING[] = "<end of range table>";

namespace pelkor::ivi {

namespace {

// Tables made by the engine, so that setting an entry can keep a copy of its
// command string. Owned by their sessions; listed here by address.
struct Registry {
    // Guards the map alone, not the contents of the tables it points to.
    std::mutex mutex;
    std::unordered_map<const IviRangeTable *, OwnedRangeTable *> tables;
};

// The local static is built on first use, and the language makes that initialisation safe between
// threads.
Registry &registry() {
    static Registry r;
    return r;
}

// Tells engine-made tables from a driver's own arrays: nullptr means the table was not made by
// Ivi_RangeTableNew or its session has released it. The mutex covers the lookup alone; the table
// itself lives as long as its session keeps it.
OwnedRangeTable *owned(const IviRangeTable *t) {
    Registry &r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.tables.find(t);
    return it == r.tables.end() ? nullptr : it->second;
}

// Entry `index` of a table, or nullptr when the table ends before it.
const IviRangeTableEntry *entryAt(const IviRangeTable *t, ViInt32 index) {
    // The length of a table is not stored in it, so this walks from the start and tests every
    // entry on the way instead of indexing directly. With two entries and an end marker, index 1
    // gives the second entry, while indexes 2 and 5 both give nullptr.
    if (index < 0) {
        return nullptr;
    }
    const IviRangeTableEntry *e = t->rangeValues;
    for (ViInt32 i = 0; i < index; ++i, ++e) {
        if (isEndEntry(*e)) {
            return nullptr;
        }
    }
    return isEndEntry(*e) ? nullptr : e;
}

// Results are optional: a null address means the caller does not want that value.
template <class T> void put(T *out, T value) {
    if (out != nullptr) {
        *out = value;
    }
}

// Converts the stored reals by dropping the fraction, so 2.7 is handed out as 2. The index comes
// from pointer subtraction, so e must point into the array of t.
void putEntryInt32(const IviRangeTable *t, const IviRangeTableEntry *e, ViInt32 *min, ViInt32 *max, ViInt32 *coerced,
                   ViInt32 *index, ViInt32 *cmdValue) {
    put(min, static_cast<ViInt32>(e->discreteOrMinValue));
    put(max, static_cast<ViInt32>(e->maxValue));
    put(coerced, static_cast<ViInt32>(e->coercedValue));
    put(index, static_cast<ViInt32>(e - t->rangeValues));
    put(cmdValue, e->cmdValue);
}

} // namespace

// An entry with a null command, or with a different string of the same text, is an ordinary entry
// and does not end the table.
bool isEndEntry(const IviRangeTableEntry &e) {
    return e.cmdString == IVI_RANGE_TABLE_END_STRING;
}

// Checks the pointers and the type before a lookup reads the entries. It does not walk the table,
// so a driver's own array must still carry its end marker.
void validateTable(const IviRangeTable *t) {
    if (t == nullptr || t->rangeValues == nullptr) {
        fail(IVI_ERROR_INVALID_RANGE_TABLE, "Null range table.");
    }
    if (t->type != IVI_VAL_DISCRETE && t->type != IVI_VAL_RANGED && t->type != IVI_VAL_COERCED) {
        fail(IVI_ERROR_INVALID_RANGE_TABLE, "Range table of unknown type " + std::to_string(t->type) + ".");
    }
}

// Returns the first match in table order. Ranges include both ends: with 0 to 1 followed by 1 to
// 10, the value 1 gives the first entry. Discrete tables compare reals exactly, without tolerance.
// For a coerced table the entry is returned and applying its coerced value is left to the caller.
const IviRangeTableEntry *findEntry(const IviRangeTable &t, ViReal64 value) {
    for (const IviRangeTableEntry *e = t.rangeValues; !isEndEntry(*e); ++e) {
        if (t.type == IVI_VAL_DISCRETE ? value == e->discreteOrMinValue
                                       : value >= e->discreteOrMinValue && value <= e->maxValue) {
            return e;
        }
    }
    return nullptr;
}

// Has to run before the session frees its tables. An address left in the registry would lead
// owned() to freed memory, and a later table placed at the same address could not be registered,
// since emplace keeps the existing entry.
void releaseRangeTables(Session &s) {
    Registry &r = registry();
    std::lock_guard guard(r.mutex);
    for (const auto &t : s.rangeTables) {
        r.tables.erase(&t->table);
    }
}

} // namespace pelkor::ivi

using namespace pelkor::ivi;

namespace {

// Lookups have no session to record in: they only return their status.
template <class F> ViStatus lookup(F &&f) noexcept {
    // Exceptions must not leave this noexcept function, whose callers are C entry points. The null
    // argument means the message text is not kept.
    try {
        return f();
    } catch (...) {
        return statusOfCurrentException(nullptr);
    }
}

} // namespace

extern "C" {

// Makes a table that belongs to the session and is filled through Ivi_SetRangeTableEntry. The
// caller gets the address of the public part and must not free it.
PELKOR_IVI_API ViStatus Ivi_RangeTableNew(ViSession vi, ViInt32 numEntries, ViInt32 typeOfTable, ViBoolean hasMin,
                                          ViBoolean hasMax, IviRangeTablePtr *rangeTable) {
    return runOnSession(vi, true, [&](Session &s) {
        if (rangeTable == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null address for the new range table.");
        }
        *rangeTable = nullptr;
        if (numEntries < 1) {
            fail(IVI_ERROR_INVALID_PARAMETER, "A range table needs room for at least one entry.");
        }
        if (typeOfTable != IVI_VAL_DISCRETE && typeOfTable != IVI_VAL_RANGED && typeOfTable != IVI_VAL_COERCED) {
            fail(IVI_ERROR_INVALID_PARAMETER, "Unknown range table type " + std::to_string(typeOfTable) + ".");
        }
        auto t = std::make_unique<OwnedRangeTable>();
        // Every entry starts as an end entry, plus one more that always stays
        // one, so a table is terminated however many entries get filled.
        const auto n = static_cast<std::size_t>(numEntries);
        // For three entries this makes four, all end entries. The vector must not be resized
        // later, because rangeValues points straight at its storage.
        t->entries.assign(n + 1, IviRangeTableEntry{0.0, 0.0, 0.0, IVI_RANGE_TABLE_END_STRING, 0});
        t->commands.resize(n);
        t->hasCommand.assign(n, false);
        t->table.type = typeOfTable;
        t->table.hasMin = hasMin;
        t->table.hasMax = hasMax;
        t->table.customInfo = nullptr;
        t->table.rangeValues = t->entries.data();
        {
            Registry &r = registry();
            std::lock_guard guard(r.mutex);
            // Registered under the address of the public part, since that is what callers pass
            // back to Ivi_SetRangeTableEntry.
            r.tables.emplace(&t->table, t.get());
        }
        *rangeTable = &t->table;
        // Moving the unique_ptr does not move the table it owns, so the registered address and the
        // one given to the caller stay valid.
        s.rangeTables.push_back(std::move(t));
        return VI_SUCCESS;
    });
}

// Overwrites one entry whole. In an engine-made table an unfilled entry still marks the end, so
// filling index 2 while index 1 is unfilled leaves index 2 out of reach of the lookups.
PELKOR_IVI_API ViStatus Ivi_SetRangeTableEntry(IviRangeTablePtr rangeTable, ViInt32 index, ViReal64 discreteOrMinValue,
                                               ViReal64 maxValue, ViReal64 coercedValue, ViConstString cmdString,
                                               ViInt32 cmdValue) {
    return lookup([&] {
        if (rangeTable == nullptr || rangeTable->rangeValues == nullptr) {
            fail(IVI_ERROR_INVALID_RANGE_TABLE);
        }
        OwnedRangeTable *t = owned(rangeTable);
        if (t == nullptr) {
            // A driver's own array: its size is unknown, so only entries up to
            // its end marker may be changed.
            if (entryAt(rangeTable, index) == nullptr) {
                fail(IVI_ERROR_INVALID_PARAMETER);
            }
            IviRangeTableEntry &e = rangeTable->rangeValues[index];
            // The pointer is stored as given, without a copy, so the caller's command string must
            // outlive its use in the table.
            e = IviRangeTableEntry{discreteOrMinValue, maxValue, coercedValue, const_cast<ViString>(cmdString),
                                   cmdValue};
            return VI_SUCCESS;
        }
        // The commands count is the number of entries asked for, so the extra end entry behind
        // them cannot be overwritten: with room for three, index 3 is refused.
        if (index < 0 || static_cast<std::size_t>(index) >= t->commands.size()) {
            fail(IVI_ERROR_INVALID_PARAMETER);
        }
        const auto i = static_cast<std::size_t>(index);
        ViString cmd = nullptr;
        // The marker is recognised by address, so copying its text like a normal command would
        // lose its meaning. Passing it lets a driver end the table early.
        if (cmdString == IVI_RANGE_TABLE_END_STRING) {
            cmd = IVI_RANGE_TABLE_END_STRING;
        } else if (cmdString != nullptr) {
            // The copy frees the caller from keeping the string alive. Setting the same entry
            // again overwrites this copy, so a command pointer fetched earlier must not be relied
            // on afterwards.
            t->commands[i] = cmdString;
            cmd = t->commands[i].data();
        }
        t->entries[i] = IviRangeTableEntry{discreteOrMinValue, maxValue, coercedValue, cmd, cmdValue};
        return VI_SUCCESS;
    });
}

// Hands out the attribute's own table pointer, not a copy, so changes made through it affect the
// attribute's table.
PELKOR_IVI_API ViStatus Ivi_GetStoredRangeTablePtr(ViSession vi, ViAttr attributeId, IviRangeTablePtr *rangeTable) {
    return runOnSession(vi, true, [&](Session &s) {
        if (rangeTable == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null address for the range table.");
        }
        *rangeTable = s.attribute(attributeId).rangeTable;
        return VI_SUCCESS;
    });
}

// Indexes count from 0. The command string handed out is the table's own pointer and can be null
// for an entry without a command.
PELKOR_IVI_API ViStatus Ivi_GetViReal64EntryFromIndex(ViInt32 index, IviRangeTablePtr rangeTable,
                                                      ViReal64 *discreteOrMinValue, ViReal64 *maxValue,
                                                      ViReal64 *coercedValue, ViString *cmdString, ViInt32 *cmdValue) {
    return lookup([&] {
        validateTable(rangeTable);
        const IviRangeTableEntry *e = entryAt(rangeTable, index);
        if (e == nullptr) {
            fail(IVI_ERROR_INVALID_PARAMETER);
        }
        put(discreteOrMinValue, e->discreteOrMinValue);
        put(maxValue, e->maxValue);
        put(coercedValue, e->coercedValue);
        put(cmdString, e->cmdString);
        put(cmdValue, e->cmdValue);
        return VI_SUCCESS;
    });
}

// The integer widens to a real without loss, so it compares exactly with whole table values. On
// failure the outputs are left untouched.
PELKOR_IVI_API ViStatus Ivi_GetViInt32EntryFromValue(ViInt32 value, IviRangeTablePtr rangeTable,
                                                     ViInt32 *discreteOrMinValue, ViInt32 *maxValue,
                                                     ViInt32 *coercedValue, ViInt32 *tableIndex, ViString *cmdString,
                                                     ViInt32 *cmdValue) {
    return lookup([&] {
        validateTable(rangeTable);
        const IviRangeTableEntry *e = findEntry(*rangeTable, value);
        if (e == nullptr) {
            fail(IVI_ERROR_VALUE_NOT_IN_TABLE);
        }
        putEntryInt32(rangeTable, e, discreteOrMinValue, maxValue, coercedValue, tableIndex, cmdValue);
        put(cmdString, e->cmdString);
        return VI_SUCCESS;
    });
}

// Matches the whole command, case included, and takes the first entry that has it. Entries without
// a command are skipped.
PELKOR_IVI_API ViStatus Ivi_GetViInt32EntryFromString(ViConstString string, IviRangeTablePtr rangeTable,
                                                      ViInt32 *discreteOrMinValue, ViInt32 *maxValue,
                                                      ViInt32 *coercedValue, ViInt32 *tableIndex, ViInt32 *cmdValue) {
    return lookup([&] {
        validateTable(rangeTable);
        if (string == nullptr) {
            fail(IVI_ERROR_VALUE_NOT_IN_TABLE);
        }
        for (const IviRangeTableEntry *e = rangeTable->rangeValues; !isEndEntry(*e); ++e) {
            if (e->cmdString != nullptr && std::strcmp(e->cmdString, string) == 0) {
                putEntryInt32(rangeTable, e, discreteOrMinValue, maxValue, coercedValue, tableIndex, cmdValue);
                return VI_SUCCESS;
            }
        }
        fail(IVI_ERROR_VALUE_NOT_IN_TABLE);
    });
}

// These tables end at an entry whose string is null, unlike range tables with their marker
// address. Nothing here throws, so the status is returned directly.
PELKOR_IVI_API ViStatus Ivi_GetValueFromTable(const IviStringValueTableEntry table[], ViConstString string,
                                              ViInt32 *value) {
    if (table == nullptr || string == nullptr) {
        return IVI_ERROR_VALUE_NOT_IN_TABLE;
    }
    for (const IviStringValueTableEntry *e = table; e->string != nullptr; ++e) {
        if (std::strcmp(e->string, string) == 0) {
            put(value, e->value);
            return VI_SUCCESS;
        }
    }
    return IVI_ERROR_VALUE_NOT_IN_TABLE;
}

// The reverse lookup: if several strings share a value, the first is returned. The pointer is the
// table's own string, not a copy.
PELKOR_IVI_API ViStatus Ivi_GetStringFromTable(const IviStringValueTableEntry table[], ViInt32 value,
                                               ViConstString *string) {
    if (table == nullptr) {
        return IVI_ERROR_VALUE_NOT_IN_TABLE;
    }
    for (const IviStringValueTableEntry *e = table; e->string != nullptr; ++e) {
        if (e->value == value) {
            put(string, e->string);
            return VI_SUCCESS;
        }
    }
    return IVI_ERROR_VALUE_NOT_IN_TABLE;
}

} // extern "C"
