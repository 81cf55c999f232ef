// Attribute access: caching and the comparison precision, range checking,
// coercion, invalidation, simulation, channels, access rules, callbacks that
// call back into the engine, string buffers and the automatic status check.
#include "ivi_fixture.h"

#include <cstring>
#include <thread>
#include <vector>

using namespace ivitest;

namespace {

// The tests share two pieces of state: the session handle vi_ and the global gLog, where the
// fixture's callbacks record what they were asked to do. A cached value and a fresh one can look
// alike, so the tests prove that I/O took place, or did not, by how far the counters moved. A loop
// that opens one session per case clears gLog first, and at the end disposes the session and sets
// vi_ to VI_NULL, so that cases cannot affect each other and the handle never names a closed
// session.
class AttributeTest : public EngineTest {};

// Each row caches one value, sets another and looks at whether the write callback ran. The
// expectations fit a comparison of both values rounded to the given number of significant digits:
// with 4 digits, 100.09 becomes 100.1 and differs from 100.0, while 500.04 becomes 500.0 and does
// not. A fixed tolerance would fail here, because the step that counts grows with the size of the
// value.
TEST_F(AttributeTest, SetSkipsTheWriteOnlyWhenEverySignificantDigitAgrees) {
    struct Case {
        // Number of significant digits to compare; 0 selects the engine's default.
        ViInt32 precision;
        ViReal64 cached, wanted;
        // Whether the second set has to reach the write callback.
        bool written;
    };
    const Case cases[] = {
        // a change in the fourth significant digit is a change
        {4, 500.0, 500.4, true},
        {4, 100.0, 100.09, true},
        {4, 12.50, 12.51, true},
        {4, 1.000, 1.001, true},
        {4, 9.999, 9.995, true},
        {4, -5.0, -5.004, true},
        {4, 0.0, 0.0009, true},
        // beyond it, none
        {4, 500.0, 500.04, false},
        {4, 5.0, 5.00001, false},
        {4, 1.000, 1.00049, false},
        {4, -5.0, -5.0004, false},
        {4, 9.9996, 10.0004, false}, // both 10.00
        {4, 0.0, -0.0, false},
        // the engine default holds all a double's digits but noise
        {0, 1.0, 1.0 + 1e-15, false},
        {0, 1.0, 1.0 + 1e-13, true},
        {1, 100.0, 140.0, false},
        {1, 100.0, 190.0, true},
    };
    // Simulation has to be off: these attributes do not ask for callbacks in simulation, so in a
    // simulated session no write would be counted.
    open("Simulate=0");
    ViAttr id = kAttrA;
    for (const Case &c : cases) {
        ASSERT_EQ(addReal(id, IVI_VAL_MULTI_CHANNEL, nullptr, c.precision), VI_SUCCESS);
        ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", id, 0, c.cached), VI_SUCCESS);
        // Taken between the two sets, because the first one writes in every row: a newly added
        // attribute has no valid cached value to compare with.
        const int before = gLog.writes;
        ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", id, 0, c.wanted), VI_SUCCESS);
        EXPECT_EQ(gLog.writes - before, c.written ? 1 : 0)
            << "precision " << c.precision << ", " << c.cached << " then " << c.wanted;
        // Each row needs an id of its own, since adding an existing id is refused and an
        // attribute's precision is given when it is added.
        ++id;
    }
}

// The session's Cache option is only a default, and the attribute's own flag overrides it in both
// directions. With a cache in effect, two equal sets and two gets cost one write and no read;
// without one, each of the four calls goes to the instrument, giving two writes and two reads.
TEST_F(AttributeTest, CacheStartsInvalidAndCachingOffOrNeverCacheAlwaysDoesIo) {
    struct Case {
        const char *options;
        IviAttrFlags flags;
        int writes, reads; // after set, set same, get, get
    };
    const Case cases[] = {
        {"Cache=1", IVI_VAL_MULTI_CHANNEL, 1, 0},
        {"Cache=0", IVI_VAL_MULTI_CHANNEL, 2, 2},
        {"Cache=1", IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, 2, 2},
        {"Cache=0", IVI_VAL_MULTI_CHANNEL | IVI_VAL_ALWAYS_CACHE, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        gLog = CallbackLog{};
        open(c.options);
        ASSERT_EQ(addReal(kAttrA, c.flags), VI_SUCCESS);
        // The first set writes even when it matches the default: nothing is known yet.
        ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 0.0), VI_SUCCESS);
        ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 0.0), VI_SUCCESS);
        getReal(kAttrA);
        getReal(kAttrA);
        EXPECT_EQ(gLog.writes, c.writes);
        EXPECT_EQ(gLog.reads, c.reads);
        ASSERT_EQ(Ivi_Dispose(vi_), VI_SUCCESS);
        vi_ = VI_NULL;
    }
}

// A value obtained by reading is cached just like one that was set. The test changes the simulated
// instrument's value behind the engine's back, so a get shows the new value only if it really
// calls the read callback.
TEST_F(AttributeTest, ReadValueIsCachedUntilInvalidated) {
    open("");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    gLog.instrumentReal = 7.5;
    EXPECT_EQ(getReal(kAttrA), 7.5);
    gLog.instrumentReal = 8.5;
    EXPECT_EQ(getReal(kAttrA), 7.5);
    EXPECT_EQ(gLog.reads, 1);
    // Invalidates this one attribute on whichever channels it has; the call further down does the
    // same for the whole session.
    ASSERT_EQ(Ivi_InvalidateAttribute(vi_, IVI_ALL_CHANNELS, kAttrA), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA), 8.5);
    gLog.instrumentReal = 9.5;
    ASSERT_EQ(Ivi_InvalidateAllAttributes(vi_), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA), 9.5);
    // One read for each of 7.5, 8.5 and 9.5; the second get was answered from the cache.
    EXPECT_EQ(gLog.reads, 3);
}

TEST_F(AttributeTest, RangeTableBoundsAreInclusiveAndCheckedOnlyWithRangeCheckOn) {
    // The tables are static so that their addresses stay good for each session opened below,
    // whatever the engine keeps of them. The last-entry marker ends the list, as the table carries
    // no count.
    static IviRangeTableEntry ranged[] = {{0.0, 10.0, 0.0, nullptr, 0}, {IVI_RANGE_TABLE_LAST_ENTRY}};
    static IviRangeTable rangedTable = {IVI_VAL_RANGED, VI_TRUE, VI_TRUE, nullptr, ranged};
    // In a discrete table only the listed values are allowed: 0, 1 and 2 pass, while 3 and -1 are
    // refused.
    static IviRangeTableEntry discrete[] = {{0, 0, 0, const_cast<ViString>("OFF"), 0},
                                            {1, 0, 0, const_cast<ViString>("CV"), 0},
                                            {2, 0, 0, const_cast<ViString>("CC"), 0},
                                            {IVI_RANGE_TABLE_LAST_ENTRY}};
    static IviRangeTable discreteTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, nullptr, discrete};
    // Both values of a row are expected to share one fate: the real goes to the ranged attribute
    // and the integer to the discrete one.
    struct Case {
        const char *options;
        ViReal64 real;
        ViInt32 integer;
        bool accepted;
    };
    const Case cases[] = {
        {"RangeCheck=1", 0.0, 0, true},      {"RangeCheck=1", 10.0, 2, true}, {"RangeCheck=1", 10.0001, 3, false},
        {"RangeCheck=1", -0.001, -1, false}, {"RangeCheck=0", 11.0, 3, true}, {"RangeCheck=0", -5.0, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " " << c.real << " " << c.integer);
        gLog = CallbackLog{};
        open(c.options);
        ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL, &rangedTable), VI_SUCCESS);
        ASSERT_EQ(Ivi_AddAttributeViInt32(vi_, kAttrB, "TEST_ATTR_INT", 0, 0, readInt, writeInt, &discreteTable),
                  VI_SUCCESS);
        const ViStatus expected = c.accepted ? VI_SUCCESS : IVI_ERROR_INVALID_VALUE;
        EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, c.real), expected);
        // The integer attribute was added without the multi-channel flag, so it takes an empty
        // channel name.
        EXPECT_EQ(Ivi_SetAttributeViInt32(vi_, "", kAttrB, 0, c.integer), expected);
        // An accepted row gives one write per attribute. That includes the row of zeros, although
        // zero is also the default, because nothing is cached yet.
        EXPECT_EQ(gLog.writes, c.accepted ? 2 : 0) << "a refused value never reaches the instrument";
        ASSERT_EQ(Ivi_Dispose(vi_), VI_SUCCESS);
        vi_ = VI_NULL;
    }
    // An explicit check always compares with the table.
    gLog = CallbackLog{};
    // Range checking is off here, so the refusal of 10.5 below can only come from the check
    // function itself.
    open("RangeCheck=0");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL, &rangedTable), VI_SUCCESS);
    EXPECT_EQ(Ivi_CheckAttributeViReal64(vi_, "1", kAttrA, 0, 10.0), VI_SUCCESS);
    EXPECT_EQ(Ivi_CheckAttributeViReal64(vi_, "1", kAttrA, 0, 10.5), IVI_ERROR_INVALID_VALUE);
    // Checking a value neither writes it nor needs the instrument.
    EXPECT_EQ(gLog.writes, 0);
}

// A coerced table replaces a value that falls between an entry's first two numbers with its third:
// 0.3 lies in 0 to 1 and becomes 1, 4 lies in 1.0001 to 5 and becomes 5. The cache holds the
// coerced value, which is why the comparison that skips equal writes has to come after coercion.
TEST_F(AttributeTest, CoercedTableWritesTheCoercedValueAndRecordsIt) {
    static IviRangeTableEntry steps[] = {
        {0.0, 1.0, 1.0, nullptr, 0}, {1.0001, 5.0, 5.0, nullptr, 0}, {IVI_RANGE_TABLE_LAST_ENTRY}};
    static IviRangeTable table = {IVI_VAL_COERCED, VI_TRUE, VI_TRUE, nullptr, steps};
    open("RecordCoercions=1");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL, &table), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 0.3), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 4.0), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 5.0), VI_SUCCESS); // equal after coercion: no write
    EXPECT_EQ(gLog.written, (std::vector<ViReal64>{1.0, 5.0}));
    EXPECT_EQ(getReal(kAttrA), 5.0);

    ViChar record[256];
    // Fetching a record also removes it, oldest first, so the order of these three calls matters.
    // The set of 5.0 left no record, because coercion did not change it; the third fetch therefore
    // finds an empty list and still succeeds.
    ASSERT_EQ(Ivi_GetNextCoercionString(vi_, sizeof record, record), VI_SUCCESS);
    EXPECT_NE(std::strstr(record, "TEST_ATTR_REAL"), nullptr) << record;
    EXPECT_NE(std::strstr(record, "0.3"), nullptr) << record;
    ASSERT_EQ(Ivi_GetNextCoercionString(vi_, sizeof record, record), VI_SUCCESS);
    EXPECT_NE(std::strstr(record, "4 was coerced to 5"), nullptr) << record;
    ASSERT_EQ(Ivi_GetNextCoercionString(vi_, sizeof record, record), VI_SUCCESS);
    EXPECT_STREQ(record, "") << "the list is empty once drained";
}

TEST_F(AttributeTest, WritingAnAttributeInvalidatesItsDependentsButAnEqualSetDoesNot) {
    open("");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrB, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrC, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    // Makes kAttrB depend on kAttrA. kAttrC gets no such link and serves as the control.
    ASSERT_EQ(Ivi_AddAttributeInvalidation(vi_, kAttrA, kAttrB, VI_TRUE), VI_SUCCESS);
    // Fills both caches first; without this the later gets would read in any case and prove
    // nothing about invalidation.
    getReal(kAttrB);
    getReal(kAttrC);
    ASSERT_EQ(gLog.reads, 2);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 3.0), VI_SUCCESS);
    getReal(kAttrB);
    getReal(kAttrC);
    EXPECT_EQ(gLog.reads, 3) << "only the dependent is read again";
    // The value equals the cached 3.0, so no write happens, and it is the write that invalidates
    // the dependents. If a skipped set did so too, repeated sets would cost needless reads.
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 3.0), VI_SUCCESS);
    getReal(kAttrB);
    EXPECT_EQ(gLog.reads, 3) << "a skipped write changes nothing";
}

// In simulation the engine itself plays the instrument: a get returns the default until something
// is set and the last set value after that. An attribute whose flags ask for callbacks still goes
// through them, so a driver can compute a simulated value.
TEST_F(AttributeTest, SimulationUsesNoCallbacksUnlessTheAttributeAsksForThem) {
    open("Simulate=1");
    // Starts at a value other than VI_NULL, so that the check below proves the engine filled it
    // in.
    ViSession rm = 1;
    ASSERT_EQ(Ivi_GetAttributeViSession(vi_, "", IVI_ATTR_VISA_RM_SESSION, 0, &rm), VI_SUCCESS);
    EXPECT_EQ(rm, static_cast<ViSession>(VI_NULL)) << "a simulated session opens no resource manager";

    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL, nullptr, 0, 2.5), VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrB, IVI_VAL_MULTI_CHANNEL | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA), 2.5) << "default before any write";
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 4.0), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA), 4.0);
    // With no instrument to ask again, dropping the value would lose it, so invalidation must not
    // send the attribute back to its default of 2.5.
    ASSERT_EQ(Ivi_InvalidateAllAttributes(vi_), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA), 4.0) << "simulation keeps the last value written";
    EXPECT_EQ(gLog.reads + gLog.writes, 0);

    gLog.instrumentReal = 6.0;
    EXPECT_EQ(getReal(kAttrB), 6.0);
    // 7.0 differs from the 6.0 just read and cached, so the set reaches the callback.
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrB, 0, 7.0), VI_SUCCESS);
    EXPECT_EQ(gLog.reads, 1);
    EXPECT_EQ(gLog.writes, 1);

    ViBoolean sim = VI_FALSE;
    ASSERT_EQ(Ivi_GetAttributeViBoolean(vi_, "", IVI_ATTR_SIMULATE, 0, &sim), VI_SUCCESS);
    EXPECT_EQ(sim, VI_TRUE);
    // The simulation state is fixed once the session is open, even for a call without the
    // direct-user flag.
    EXPECT_EQ(Ivi_SetAttributeViBoolean(vi_, "", IVI_ATTR_SIMULATE, 0, VI_FALSE),
              IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE);
}

// A session that is not simulated holds a resource manager handle. The driver can read it with
// option flags of 0, while the same read marked as a direct user call is refused.
TEST_F(AttributeTest, LiveSessionKeepsItsResourceManager) {
    open("Simulate=0");
    ViSession rm = VI_NULL;
    ASSERT_EQ(Ivi_GetAttributeViSession(vi_, "", IVI_ATTR_VISA_RM_SESSION, 0, &rm), VI_SUCCESS);
    EXPECT_NE(rm, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(Ivi_GetAttributeViSession(vi_, "", IVI_ATTR_VISA_RM_SESSION, IVI_VAL_DIRECT_USER_CALL, &rm),
              IVI_ERROR_IVI_ATTR_NOT_READABLE)
        << "hidden from callers";
}

// The attribute's flags decide what a channel argument may be. A multi-channel attribute needs a
// name from the session's table, and with two channels an empty name would be ambiguous; an
// attribute without the flag accepts only an empty or null name.
TEST_F(AttributeTest, ChannelNamesAreResolvedPerAttribute) {
    // The plain helper is used because this test builds its own table with two channels. The space
    // after the comma is not part of the second name, as the lookups of "2" below show.
    vi_ = openSession("");
    ASSERT_EQ(Ivi_BuildChannelTable(vi_, "1, 2", VI_FALSE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrB, 0), VI_SUCCESS);
    struct Case {
        ViAttr id;
        ViConstString channel;
        ViStatus expected;
    };
    const Case cases[] = {
        {kAttrA, "1", VI_SUCCESS},
        {kAttrA, "2", VI_SUCCESS},
        {kAttrA, "3", IVI_ERROR_UNKNOWN_CHANNEL_NAME},
        {kAttrA, "", IVI_ERROR_CHANNEL_NAME_REQUIRED},
        {kAttrA, nullptr, IVI_ERROR_CHANNEL_NAME_REQUIRED},
        {kAttrB, "", VI_SUCCESS},
        {kAttrB, nullptr, VI_SUCCESS},
        {kAttrB, "1", IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED},
    };
    // Besides checking the statuses, this loop leaves 1.0 cached for kAttrA on both channels, and
    // the checks after it depend on that.
    for (const Case &c : cases) {
        EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, c.channel, c.id, 0, 1.0), c.expected)
            << c.id << " " << (c.channel ? c.channel : "VI_NULL");
    }
    // Each channel has its own value, and the callback is told which one.
    gLog = CallbackLog{};
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "2", kAttrA, 0, 9.0), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA, "1"), 1.0);
    EXPECT_EQ(getReal(kAttrA, "2"), 9.0);
    // The single entry comes from the set on channel 2; both gets were answered from the cache.
    EXPECT_EQ(gLog.channels, (std::vector<std::string>{"2"}));

    ViConstString coerced = nullptr;
    EXPECT_EQ(Ivi_CoerceChannelName(vi_, "2", &coerced), VI_SUCCESS);
    EXPECT_STREQ(coerced, "2");
    EXPECT_EQ(Ivi_CoerceChannelName(vi_, "x", &coerced), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
    ViInt32 count = 0;
    EXPECT_EQ(Ivi_GetAttributeViInt32(vi_, "", IVI_ATTR_CHANNEL_COUNT, 0, &count), VI_SUCCESS);
    EXPECT_EQ(count, 2);
    // Channel indices start at 1, so 2 is the last valid one here and 3 is refused.
    EXPECT_EQ(Ivi_GetNthChannelString(vi_, 2, &coerced), VI_SUCCESS);
    EXPECT_STREQ(coerced, "2");
    EXPECT_EQ(Ivi_GetNthChannelString(vi_, 3, &coerced), IVI_ERROR_INVALID_PARAMETER);
}

// With only one channel there is nothing to confuse, so a null or empty name stands for it. All
// spellings share one cached value, and the callback receives the real name "1" and never the
// empty one.
TEST_F(AttributeTest, SingleChannelSessionAcceptsAnEmptyChannelName) {
    open("");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, nullptr, kAttrA, 0, 3.0), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA, ""), 3.0);
    EXPECT_EQ(getReal(kAttrA, "1"), 3.0);
    EXPECT_EQ(gLog.channels, (std::vector<std::string>{"1"}));
    ViConstString coerced = nullptr;
    EXPECT_EQ(Ivi_CoerceChannelName(vi_, "", &coerced), VI_SUCCESS);
    EXPECT_STREQ(coerced, "1");
}

// The option flags of a call tell who is asking: IVI_VAL_DIRECT_USER_CALL marks the end user and 0
// the driver's own code. Hidden attributes refuse only the user, whereas the plain not-writable,
// not-readable and not-supported flags bind the driver as well.
TEST_F(AttributeTest, AccessRulesAndTypesAreEnforced) {
    open("");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_HIDDEN), VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrB, IVI_VAL_NOT_WRITABLE | IVI_VAL_NOT_READABLE), VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrC, IVI_VAL_NOT_SUPPORTED), VI_SUCCESS);
    ViReal64 r = 0;
    ViInt32 i = 0;
    struct Case {
        const char *what;
        ViStatus got, expected;
    };
    // The calls run while the array is being initialised, from top to bottom, as a braced list
    // guarantees. All results are thus collected before the first comparison. The duplicate add at
    // the end is refused because kAttrA was added above.
    const Case cases[] = {
        {"hidden, user set", Ivi_SetAttributeViReal64(vi_, "", kAttrA, IVI_VAL_DIRECT_USER_CALL, 1.0),
         IVI_ERROR_IVI_ATTR_NOT_WRITABLE},
        {"hidden, user get", Ivi_GetAttributeViReal64(vi_, "", kAttrA, IVI_VAL_DIRECT_USER_CALL, &r),
         IVI_ERROR_IVI_ATTR_NOT_READABLE},
        {"hidden, driver set", Ivi_SetAttributeViReal64(vi_, "", kAttrA, 0, 1.0), VI_SUCCESS},
        {"hidden, driver get", Ivi_GetAttributeViReal64(vi_, "", kAttrA, 0, &r), VI_SUCCESS},
        {"read-only", Ivi_SetAttributeViReal64(vi_, "", kAttrB, 0, 1.0), IVI_ERROR_IVI_ATTR_NOT_WRITABLE},
        {"write-only", Ivi_GetAttributeViReal64(vi_, "", kAttrB, 0, &r), IVI_ERROR_IVI_ATTR_NOT_READABLE},
        {"not supported", Ivi_GetAttributeViReal64(vi_, "", kAttrC, 0, &r), IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED},
        {"wrong type", Ivi_GetAttributeViInt32(vi_, "", kAttrA, 0, &i), IVI_ERROR_TYPES_DO_NOT_MATCH},
        {"unknown id", Ivi_GetAttributeViReal64(vi_, "", 4242, 0, &r), IVI_ERROR_INVALID_ATTRIBUTE},
        {"null value", Ivi_GetAttributeViReal64(vi_, "", kAttrA, 0, nullptr), IVI_ERROR_NULL_POINTER},
        {"duplicate", addReal(kAttrA, 0), IVI_ERROR_ATTR_ALREADY_EXISTS},
        {"bad session", Ivi_GetAttributeViReal64(0x7FFFFFF, "", kAttrA, 0, &r), VI_ERROR_INV_SESSION},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

TEST_F(AttributeTest, FailedWriteLeavesTheCacheInvalid) {
    open("");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 1.0), VI_SUCCESS);
    // After a timeout nobody knows whether the instrument took the new value, so neither 1.0 nor
    // 2.0 may remain cached.
    gLog.writeResult = VI_ERROR_TMO;
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 2.0), VI_ERROR_TMO);
    gLog.writeResult = VI_SUCCESS;
    // If the cache still held 1.0, this set would be skipped and the instrument might be left at
    // 2.0. Instead it writes, which makes three writes with the failed one.
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 1.0), VI_SUCCESS);
    EXPECT_EQ(gLog.writes, 3) << "after a failed write the old value is no longer trusted";
}

// A write callback that works through the engine like a driver's does: it
// locks again, sets and reads other attributes and even adds attributes,
// which may move the engine's tables.
ViStatus reentrantWrite(ViSession vi, ViSession, ViConstString, ViAttr, ViReal64 value) {
    ++gLog.writes;
    // A nested lock by a thread already inside an engine call has to succeed instead of blocking.
    // Each later step runs only while st is still VI_SUCCESS, so the first failure decides the
    // result.
    ViStatus st = Ivi_LockSession(vi, nullptr);
    if (st == VI_SUCCESS) {
        // This starts a complete set of another attribute, with its own write callback, while the
        // set of kAttrA is still unfinished.
        st = Ivi_SetAttributeViReal64(vi, "1", kAttrB, 0, value * 2);
    }
    ViReal64 b = 0;
    if (st == VI_SUCCESS) {
        st = Ivi_GetAttributeViReal64(vi, "1", kAttrB, 0, &b);
    }
    // The ids must be new on every call, or the add would fail as a duplicate. A value of 1 uses
    // offsets 2000 to 2199 from the base and a value of 2 uses 3000 to 3199, so the two calls do
    // not overlap.
    for (ViAttr id = 0; st == VI_SUCCESS && id < 200; ++id) {
        st = Ivi_AddAttributeViInt32(vi, IVI_SPECIFIC_PRIVATE_ATTR_BASE + 1000 + id + static_cast<ViAttr>(value) * 1000,
                                     "TEST_ATTR_EXTRA", 0, 0, nullptr, nullptr, nullptr);
    }
    // Reached after a failed step too, so that an error in between does not leave the lock taken.
    Ivi_UnlockSession(vi, nullptr);
    return st == VI_SUCCESS && b == value * 2 ? VI_SUCCESS : IVI_ERROR_CANNOT_RECOVER;
}

TEST_F(AttributeTest, CallbacksMayCallBackIntoTheEngine) {
    open("");
    // There is no read callback, so the later get of 2.0 can only be answered from the cache that
    // the set filled after its callback returned.
    ASSERT_EQ(Ivi_AddAttributeViReal64(vi_, kAttrA, "TEST_ATTR_REENTRANT", 0.0, IVI_VAL_MULTI_CHANNEL, nullptr,
                                       reentrantWrite, nullptr, 0),
              VI_SUCCESS);
    ASSERT_EQ(addReal(kAttrB, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    // kAttrC was never added to this session, and a dependency must name attributes that exist.
    ASSERT_EQ(Ivi_AddAttributeInvalidation(vi_, kAttrA, kAttrC, VI_TRUE), IVI_ERROR_INVALID_ATTRIBUTE);
    // Setting 1.0 makes the callback set kAttrB to 2.0, and the next line's 2.0 makes it 4.0. Both
    // values of kAttrB are new, so each set of kAttrA costs two writes.
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 1.0), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 2.0), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA), 2.0);
    EXPECT_EQ(getReal(kAttrB), 4.0);
    EXPECT_EQ(gLog.writes, 4); // two of A, two of B
    // The lock is balanced again: another thread gets in.
    ViStatus other = VI_NULL;
    // The lock lets its owning thread in repeatedly, so only a different thread can show that no
    // count was left over. The join must come before the result is read.
    std::thread t([&] { other = Ivi_SetAttributeViReal64(vi_, "1", kAttrB, 0, 5.0); });
    t.join();
    EXPECT_EQ(other, VI_SUCCESS);
}

// "hello" needs 6 bytes with its terminator. A buffer that is too small gets as much as fits,
// always terminated, and the call returns the size needed: size 3 yields "he" and the result 6. A
// positive result is therefore not an error but a request for more room.
TEST_F(AttributeTest, StringGettersFollowTheBufferRules) {
    open("");
    ASSERT_EQ(Ivi_AddAttributeViString(vi_, kAttrA, "TEST_ATTR_TEXT", "hello", 0, nullptr, nullptr), VI_SUCCESS);
    struct Case {
        ViInt32 size;
        ViStatus result;
        const char *copied;
    };
    // A size of 0 only asks for the length, and a negative size means the caller vouches for the
    // buffer. The size of 100 is larger than the real 16 bytes, so this row depends on the engine
    // touching no more than the string needs.
    const Case cases[] = {
        {0, 6, nullptr},          {1, 6, ""}, {3, 6, "he"}, {6, VI_SUCCESS, "hello"}, {100, VI_SUCCESS, "hello"},
        {-1, VI_SUCCESS, "hello"}};
    for (const Case &c : cases) {
        char buf[16];
        // The filler makes an untouched first byte distinguishable from an empty string.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(Ivi_GetAttributeViString(vi_, "", kAttrA, 0, c.size, buf), c.result) << c.size;
        if (c.copied == nullptr) {
            EXPECT_EQ(buf[0], 'x') << "size 0 copies nothing";
        } else {
            EXPECT_STREQ(buf, c.copied) << c.size;
        }
    }
    // The usual first step of a caller that allocates its buffer afterwards: with size 0 a null
    // pointer is allowed.
    EXPECT_EQ(Ivi_GetAttributeViString(vi_, "", kAttrA, 0, 0, nullptr), 6);
}

// A driver can attach a read callback to an attribute that the engine created itself. The text it
// delivers is cached under the same rules as a number.
TEST_F(AttributeTest, StringReadCallbackHandsItsResultOver) {
    open("");
    ASSERT_EQ(Ivi_SetAttrReadCallbackViString(vi_, IVI_ATTR_INSTRUMENT_MODEL, readText), VI_SUCCESS);
    IviAttrFlags flags = 0;
    ASSERT_EQ(Ivi_GetAttributeFlags(vi_, IVI_ATTR_INSTRUMENT_MODEL, &flags), VI_SUCCESS);
    // The new flag is added to those just read, because this call replaces the whole set. Passing
    // the new flag alone would drop the existing access rules, on which the refusal at the end of
    // the test relies. The flag makes the callback run in a simulated session as well.
    ASSERT_EQ(Ivi_SetAttributeFlags(vi_, IVI_ATTR_INSTRUMENT_MODEL, flags | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION),
              VI_SUCCESS);
    char buf[64];
    gLog.instrumentText = "ZMA12-100";
    ASSERT_EQ(Ivi_GetAttributeViString(vi_, "", IVI_ATTR_INSTRUMENT_MODEL, IVI_VAL_DIRECT_USER_CALL, 64, buf),
              VI_SUCCESS);
    EXPECT_STREQ(buf, "ZMA12-100");
    gLog.instrumentText = "other";
    ASSERT_EQ(Ivi_GetAttributeViString(vi_, "", IVI_ATTR_INSTRUMENT_MODEL, 0, 64, buf), VI_SUCCESS);
    EXPECT_STREQ(buf, "ZMA12-100") << "cached";
    EXPECT_EQ(gLog.reads, 1);
    EXPECT_EQ(Ivi_SetAttributeViString(vi_, "", IVI_ATTR_INSTRUMENT_MODEL, IVI_VAL_DIRECT_USER_CALL, "x"),
              IVI_ERROR_IVI_ATTR_NOT_WRITABLE);
}

// The automatic check needs several things at once: the session's option is on, the call comes
// directly from the user, the attribute does not opt out, the session is not simulated and I/O
// really took place. Each row with a count of 0 takes away one of them. In the last row the
// callbacks do run, yet there is still no real instrument whose status could be asked.
TEST_F(AttributeTest, DirectCallsCheckTheInstrumentStatusAfterIo) {
    struct Case {
        const char *options;
        IviAttrFlags flags;
        ViInt32 optionFlags;
        int checks;
    };
    const Case cases[] = {
        {"QueryInstrStatus=1", IVI_VAL_MULTI_CHANNEL, IVI_VAL_DIRECT_USER_CALL, 1},
        {"QueryInstrStatus=1", IVI_VAL_MULTI_CHANNEL | IVI_VAL_DONT_CHECK_STATUS, IVI_VAL_DIRECT_USER_CALL, 0},
        {"QueryInstrStatus=1", IVI_VAL_MULTI_CHANNEL, 0, 0},
        {"QueryInstrStatus=0", IVI_VAL_MULTI_CHANNEL, IVI_VAL_DIRECT_USER_CALL, 0},
        {"QueryInstrStatus=1,Simulate=1", IVI_VAL_MULTI_CHANNEL | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION,
         IVI_VAL_DIRECT_USER_CALL, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        gLog = CallbackLog{};
        open(c.options);
        ASSERT_EQ(addReal(kAttrA, c.flags), VI_SUCCESS);
        ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, c.optionFlags, 1.0), VI_SUCCESS);
        getReal(kAttrA, "1", c.optionFlags); // from the cache: no I/O, nothing to check
        EXPECT_EQ(gLog.statusChecks, c.checks);
        ASSERT_EQ(Ivi_Dispose(vi_), VI_SUCCESS);
        vi_ = VI_NULL;
    }
}

TEST_F(AttributeTest, FailedStatusCheckFailsTheAccessAndKeepsTheFlag) {
    open("QueryInstrStatus=1");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    gLog.statusResult = IVI_ERROR_INSTRUMENT_STATUS;
    // The write itself succeeds; it is the check after it that fails, and its status becomes the
    // result of the set. The session continues to need a check.
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, IVI_VAL_DIRECT_USER_CALL, 1.0), IVI_ERROR_INSTRUMENT_STATUS);
    EXPECT_EQ(Ivi_NeedToCheckStatus(vi_), VI_TRUE);
    gLog.statusResult = VI_SUCCESS;
    // The failed check made the written value invalid, so this get goes to the instrument and is
    // followed by a check of its own. That second check succeeds and clears the flag.
    EXPECT_EQ(getReal(kAttrA, "1", IVI_VAL_DIRECT_USER_CALL), 1.0);
    EXPECT_EQ(gLog.statusChecks, 2);
    EXPECT_EQ(Ivi_NeedToCheckStatus(vi_), VI_FALSE);
}

// A set's value is cached at once; a status check that finds an error makes
// every value written since the last good check invalid, so a repeat writes
// it again and a get asks the instrument.
TEST_F(AttributeTest, ValueTheInstrumentRefusedIsWrittenAgain) {
    struct Case {
        const char *what;
        const char *options;
        // With 0 the set counts as the driver's own call and triggers no status check by itself.
        ViInt32 setFlags;
        ViStatus status; // of the status check
        // What the driver does between the set and the next access; null means nothing.
        void (*then)(ViSession);
        bool readBack, rewritten; // a later get reads, a later equal set writes
    };
    // These two stand for a driver that checks the status later by itself. A good result clears
    // the need for a check, which settles the values written so far; a failed one must invalidate
    // them explicitly. Neither lambda captures anything, so both convert to the plain function
    // pointer in Case.
    auto goodCheck = [](ViSession vi) { ASSERT_EQ(Ivi_SetNeedToCheckStatus(vi, VI_FALSE), VI_SUCCESS); };
    auto failedCheck = [](ViSession vi) { ASSERT_EQ(Ivi_InvalidateUncheckedAttributes(vi), VI_SUCCESS); };
    const Case cases[] = {
        {"refused, found by its own check", "QueryInstrStatus=1", IVI_VAL_DIRECT_USER_CALL, IVI_ERROR_INSTRUMENT_STATUS,
         nullptr, true, true},
        {"taken, found by its own check", "QueryInstrStatus=1", IVI_VAL_DIRECT_USER_CALL, VI_SUCCESS, nullptr, false,
         false},
        {"not checked yet", "QueryInstrStatus=1", 0, VI_SUCCESS, nullptr, false, false},
        {"refused, found by a later check", "QueryInstrStatus=1", 0, VI_SUCCESS, failedCheck, true, true},
        {"taken, found by a later check", "QueryInstrStatus=1", 0, VI_SUCCESS, goodCheck, false, false},
        {"status never checked", "QueryInstrStatus=0", 0, VI_SUCCESS, nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gLog = CallbackLog{};
        open(c.options);
        ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
        ASSERT_EQ(addReal(kAttrB, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
        gLog.instrumentReal = 3.0;
        // Fills kAttrB by a read, not a write, before the doubtful set. A failed check may not
        // discard it, as it never depended on the instrument accepting anything.
        EXPECT_EQ(getReal(kAttrB), 3.0); // read from the instrument: its own value

        gLog.statusResult = c.status;
        EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, c.setFlags, 10.0), c.status);
        gLog.statusResult = VI_SUCCESS;
        gLog.instrumentReal = 3.0; // what a refusing instrument still holds
        if (c.then != nullptr) {
            c.then(vi_);
        }
        const int reads = gLog.reads;
        // In a refused row this get reads 3.0 and caches it, so the set of 10.0 below differs from
        // the cache and writes. In the other rows 10.0 is still cached and the same set is
        // skipped.
        EXPECT_EQ(getReal(kAttrA), c.readBack ? 3.0 : 10.0);
        EXPECT_EQ(gLog.reads - reads, c.readBack ? 1 : 0);
        const int writes = gLog.writes;
        ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 10.0), VI_SUCCESS);
        EXPECT_EQ(gLog.writes - writes, c.rewritten ? 1 : 0);
        EXPECT_EQ(getReal(kAttrB), 3.0);
        // Still counted from before the get of kAttrA, so a further read caused by kAttrB would
        // show up here.
        EXPECT_EQ(gLog.reads - reads, c.readBack ? 1 : 0) << "what was read from the instrument stays cached";
        ASSERT_EQ(Ivi_Dispose(vi_), VI_SUCCESS);
        vi_ = VI_NULL;
    }
}

// Holds what actually arrives at the callback, because the cached value alone would not show
// whether the instrument was sent a 5 or a VI_TRUE.
std::vector<ViBoolean> gBooleansWritten;
ViStatus writeBoolean(ViSession, ViSession, ViConstString, ViAttr, ViBoolean value) {
    gBooleansWritten.push_back(value);
    return VI_SUCCESS;
}

// The value is normalised before it is compared and written. So 5 is written as VI_TRUE, VI_TRUE
// and 0x100 then count as equal and are skipped, VI_FALSE is written, and 2 is written as VI_TRUE
// again. The value 0x100 has a zero low byte and would turn false if it were cut to 8 bits.
TEST_F(AttributeTest, AnyNonZeroBooleanIsWrittenAndCachedAsTrue) {
    open("");
    ASSERT_EQ(Ivi_AddAttributeViBoolean(vi_, kAttrA, "TEST_ATTR_BOOL", VI_FALSE, 0, nullptr, writeBoolean), VI_SUCCESS);
    // The vector is global and would otherwise carry over values when the test is repeated in the
    // same process.
    gBooleansWritten.clear();
    for (ViBoolean value : {ViBoolean{5}, ViBoolean{VI_TRUE}, ViBoolean{0x100}, ViBoolean{VI_FALSE}, ViBoolean{2}}) {
        ASSERT_EQ(Ivi_SetAttributeViBoolean(vi_, "", kAttrA, 0, value), VI_SUCCESS) << value;
        // Neither true nor false, so a get that left it alone would be noticed.
        ViBoolean cached = 99;
        ASSERT_EQ(Ivi_GetAttributeViBoolean(vi_, "", kAttrA, 0, &cached), VI_SUCCESS);
        EXPECT_EQ(cached, value ? VI_TRUE : VI_FALSE) << value;
    }
    EXPECT_EQ(gBooleansWritten, (std::vector<ViBoolean>{VI_TRUE, VI_FALSE, VI_TRUE})) << "equal values are cached";
}

// A driver can place a value it already knows into the cache. The first attribute has a write
// callback that must stay unused, and the second has a read callback that must not replace the
// stored text.
TEST_F(AttributeTest, SetCacheOnlyAndDontMarkAsSetByUserNeedNoIo) {
    open("");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, IVI_VAL_SET_CACHE_ONLY, 3.0), VI_SUCCESS);
    EXPECT_EQ(getReal(kAttrA), 3.0);
    ASSERT_EQ(Ivi_AddAttributeViString(vi_, kAttrB, "TEST_ATTR_ID", "I", IVI_VAL_NOT_USER_WRITABLE, readText, nullptr),
              VI_SUCCESS);
    // The attribute is closed to writes by the user only, and without the direct-user flag this
    // set is the driver's. The direct user read below then finds the stored text.
    ASSERT_EQ(Ivi_SetAttributeViString(vi_, "", kAttrB, IVI_VAL_DONT_MARK_AS_SET_BY_USER, "ID X"), VI_SUCCESS);
    char buf[16];
    ASSERT_EQ(Ivi_GetAttributeViString(vi_, "", kAttrB, IVI_VAL_DIRECT_USER_CALL, 16, buf), VI_SUCCESS);
    EXPECT_STREQ(buf, "ID X");
    EXPECT_EQ(gLog.reads + gLog.writes, 0);
}

TEST_F(AttributeTest, InherentAttributesExistWithTheirTypes) {
    open("DriverSetup=Model:ZK7-6");
    char text[64];
    // s and a start at values that the checks below do not accept, so those checks also prove that
    // the getters wrote to them.
    ViInt32 i = -1;
    ViBoolean b = 7;
    ViSession s = 7;
    ViAddr a = &i;
    EXPECT_EQ(Ivi_GetAttributeViString(vi_, "", IVI_ATTR_DRIVER_SETUP, 0, 64, text), VI_SUCCESS);
    EXPECT_STREQ(text, "Model:ZK7-6");
    EXPECT_EQ(Ivi_GetAttributeViString(vi_, "", IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 0, 64, text), VI_SUCCESS);
    EXPECT_STREQ(text, "Test");
    const ViAttr strings[] = {IVI_ATTR_IO_RESOURCE_DESCRIPTOR,   IVI_ATTR_LOGICAL_NAME,
                              IVI_ATTR_IO_SESSION_TYPE,          IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS,
                              IVI_ATTR_GROUP_CAPABILITIES,       IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION,
                              IVI_ATTR_INSTRUMENT_MANUFACTURER,  IVI_ATTR_INSTRUMENT_MODEL,
                              IVI_ATTR_SPECIFIC_DRIVER_VENDOR,   IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION,
                              IVI_ATTR_SPECIFIC_DRIVER_REVISION, IVI_ATTR_ENGINE_REVISION,
                              IVI_ATTR_ERROR_ELABORATION};
    // With option flags of 0 the driver may set each of these strings, including ones that a user
    // may only read, such as the instrument model.
    for (ViAttr id : strings) {
        EXPECT_EQ(Ivi_SetAttributeViString(vi_, "", id, 0, "v"), VI_SUCCESS) << id;
        EXPECT_EQ(Ivi_GetAttributeViString(vi_, "", id, 0, 64, text), VI_SUCCESS) << id;
    }
    const ViAttr ints[] = {IVI_ATTR_ENGINE_MAJOR_VERSION,
                           IVI_ATTR_ENGINE_MINOR_VERSION,
                           IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION,
                           IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION,
                           IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION,
                           IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION,
                           IVI_ATTR_PRIMARY_ERROR,
                           IVI_ATTR_SECONDARY_ERROR};
    // Only existence and type are checked here; a wrong type would give
    // IVI_ERROR_TYPES_DO_NOT_MATCH.
    for (ViAttr id : ints) {
        EXPECT_EQ(Ivi_GetAttributeViInt32(vi_, "", id, 0, &i), VI_SUCCESS) << id;
    }
    const ViAttr booleans[] = {IVI_ATTR_RANGE_CHECK,
                               IVI_ATTR_QUERY_INSTR_STATUS,
                               IVI_ATTR_CACHE,
                               IVI_ATTR_SIMULATE,
                               IVI_ATTR_RECORD_COERCIONS,
                               IVI_ATTR_INTERCHANGE_CHECK,
                               IVI_ATTR_SUPPORTS_WR_BUF_OPER_MODE};
    for (ViAttr id : booleans) {
        EXPECT_EQ(Ivi_GetAttributeViBoolean(vi_, "", id, 0, &b), VI_SUCCESS) << id;
    }
    EXPECT_EQ(Ivi_SetAttributeViBoolean(vi_, "", IVI_ATTR_SUPPORTS_WR_BUF_OPER_MODE, 0, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(Ivi_GetAttributeViSession(vi_, "", IVI_ATTR_IO_SESSION, 0, &s), VI_SUCCESS);
    // Nothing has stored an I/O session in this session, so the attribute is still empty.
    EXPECT_EQ(s, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(Ivi_GetAttributeViAddr(vi_, "", IVI_ATTR_CHECK_STATUS_CALLBACK, 0, &a), VI_SUCCESS);
    // The attribute holds the address of the fixture's status callback.
    EXPECT_EQ(a, reinterpret_cast<ViAddr>(&checkStatus));
    EXPECT_EQ(Ivi_SetAttributeViString(vi_, "", IVI_ATTR_DRIVER_SETUP, IVI_VAL_DIRECT_USER_CALL, "x"),
              IVI_ERROR_IVI_ATTR_NOT_WRITABLE);
    // Refused even without the direct-user flag, unlike the driver setup above: the count follows
    // from the channel table and setting it separately would let the two disagree.
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi_, "", IVI_ATTR_CHANNEL_COUNT, 0, 3), IVI_ERROR_IVI_ATTR_NOT_WRITABLE);
}

} // namespace
