// Range tables made for a session and the lookups drivers use on them and on
// static tables; string/value tables.
#include "ivi_fixture.h"

#include <cstring>

using namespace ivitest;

namespace {

// Tries range tables from both sources: those made for a session by Ivi_RangeTableNew() and static
// arrays closed by an end entry. Entries are set, then looked up by index, by value and by command
// string, and one table is tied to an attribute to see it limit what may be set. The lookups take
// just a table, so the tests for them open no session. String/value tables are searched the same
// way, and the last test covers instrument I/O, interchange calls and resource names.
class RangeTableTest : public EngineTest {};

// The values leave out 2, so value and index part ways: value 3 sits at index 2. A lookup that
// mixed up the two would fail the tests. The casts are there because the command field is a
// non-const string.
IviRangeTableEntry gMnemonics[] = {{0, 0, 0, const_cast<ViString>("CV"), 10},
                                   {1, 0, 0, const_cast<ViString>("CC"), 11},
                                   {3, 0, 0, const_cast<ViString>("OV"), 13},
                                   {IVI_RANGE_TABLE_LAST_ENTRY}};
IviRangeTable gMnemonicTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, nullptr, gMnemonics};

TEST_F(RangeTableTest, SessionTableStartsTerminatedAndBoundsItsAttribute) {
    open("");
    IviRangeTablePtr table = nullptr;
    // The size counts the end entry: 2 gives room for one real entry at index 0 and the end entry
    // at index 1.
    ASSERT_EQ(Ivi_RangeTableNew(vi_, 2, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &table), VI_SUCCESS);
    ASSERT_NE(table, nullptr);
    // Outputs the caller does not want may be null.
    EXPECT_EQ(Ivi_GetViReal64EntryFromIndex(0, table, nullptr, nullptr, nullptr, nullptr, nullptr),
              IVI_ERROR_INVALID_PARAMETER)
        << "an empty table has no entry 0";
    char command[] = "VSET";
    ASSERT_EQ(Ivi_SetRangeTableEntry(table, 0, 0.0, 13.2, 0.0, command, 7), VI_SUCCESS);
    command[0] = 'X'; // the table keeps its own copy
    ViReal64 min = -1, max = -1, coerced = -1;
    ViString cmd = nullptr;
    ViInt32 cmdValue = 0;
    ASSERT_EQ(Ivi_GetViReal64EntryFromIndex(0, table, &min, &max, &coerced, &cmd, &cmdValue), VI_SUCCESS);
    EXPECT_EQ(max, 13.2);
    EXPECT_STREQ(cmd, "VSET");
    EXPECT_EQ(cmdValue, 7);
    EXPECT_EQ(Ivi_GetViReal64EntryFromIndex(1, table, &min, &max, &coerced, &cmd, &cmdValue),
              IVI_ERROR_INVALID_PARAMETER)
        << "the second entry stays the end entry";
    // The indexes of this table are 0 and 1, so 2 lies past its end.
    EXPECT_EQ(Ivi_SetRangeTableEntry(table, 2, 0, 0, 0, nullptr, 0), IVI_ERROR_INVALID_PARAMETER);

    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL, table), VI_SUCCESS);
    IviRangeTablePtr stored = nullptr;
    ASSERT_EQ(Ivi_GetStoredRangeTablePtr(vi_, kAttrA, &stored), VI_SUCCESS);
    // The attribute refers to the table itself and not to a copy.
    EXPECT_EQ(stored, table);
    // The upper limit belongs to the range: 13.2 is accepted and 13.21 is refused. The session was
    // opened with the default options, which have range checking on.
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 13.2), VI_SUCCESS);
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 13.21), IVI_ERROR_INVALID_VALUE);
    // A size of 0 would not even hold the end entry. The next call has a size that worked above,
    // so there it is the table type 9 that is refused.
    EXPECT_EQ(Ivi_RangeTableNew(vi_, 0, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &table), IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_RangeTableNew(vi_, 2, 9, VI_TRUE, VI_TRUE, &table), IVI_ERROR_INVALID_PARAMETER);
}

TEST_F(RangeTableTest, LookupsByValueAndByCommandString) {
    struct Case {
        ViInt32 value;
        ViStatus status;
        ViInt32 index;
        const char *command;
    };
    // In a discrete table a value must equal an entry: 2 lies between 1 and 3 and is still not
    // found. Index -1 is also the starting value below, so a failed lookup must not leave any
    // other index behind.
    const Case byValue[] = {
        {0, VI_SUCCESS, 0, "CV"}, {3, VI_SUCCESS, 2, "OV"}, {2, IVI_ERROR_VALUE_NOT_IN_TABLE, -1, nullptr}};
    for (const Case &c : byValue) {
        ViInt32 index = -1;
        ViString cmd = nullptr;
        EXPECT_EQ(
            Ivi_GetViInt32EntryFromValue(c.value, &gMnemonicTable, nullptr, nullptr, nullptr, &index, &cmd, nullptr),
            c.status);
        EXPECT_EQ(index, c.index);
        if (c.command != nullptr) {
            EXPECT_STREQ(cmd, c.command);
        }
    }
    // Here -1 stands for "not found" and decides which status is expected. The match is exact:
    // lower case or a leading blank is enough to miss.
    const std::pair<const char *, ViInt32> byString[] = {{"CV", 0}, {"OV", 3}, {"ov", -1}, {" OV", -1}, {"", -1}};
    for (auto [text, value] : byString) {
        ViInt32 v = -1, cmdValue = -1;
        const ViStatus st =
            Ivi_GetViInt32EntryFromString(text, &gMnemonicTable, &v, nullptr, nullptr, nullptr, &cmdValue);
        EXPECT_EQ(st, value < 0 ? IVI_ERROR_VALUE_NOT_IN_TABLE : VI_SUCCESS) << text;
        EXPECT_EQ(v, value) << text;
    }
    // A null string is treated like the empty one, as a text that is not in the table, and not as
    // a bad parameter.
    EXPECT_EQ(Ivi_GetViInt32EntryFromString(nullptr, &gMnemonicTable, nullptr, nullptr, nullptr, nullptr, nullptr),
              IVI_ERROR_VALUE_NOT_IN_TABLE);
    ViInt32 min = 0, max = 0, index = 0;
    // Both ends belong to a range, so 20 falls into the second entry, 10 to 20, at index 1.
    static IviRangeTableEntry ranged[] = {{0, 9, 0, nullptr, 0}, {10, 20, 0, nullptr, 0}, {IVI_RANGE_TABLE_LAST_ENTRY}};
    static IviRangeTable rangedTable = {IVI_VAL_RANGED, VI_TRUE, VI_TRUE, nullptr, ranged};
    ASSERT_EQ(Ivi_GetViInt32EntryFromValue(20, &rangedTable, &min, &max, nullptr, &index, nullptr, nullptr),
              VI_SUCCESS);
    EXPECT_EQ(min, 10);
    EXPECT_EQ(max, 20);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Ivi_GetViInt32EntryFromValue(5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              IVI_ERROR_INVALID_RANGE_TABLE);
}

TEST_F(RangeTableTest, StringValueTablesAnswerBothWays) {
    static const IviStringValueTableEntry models[] = {
        {0, "ZMA7.5-300"}, {15, "ZMA12-100"}, {58, "ZK250-0.25"}, {IVI_STRING_VALUE_TABLE_LAST_ENTRY}};
    ViInt32 value = -1;
    EXPECT_EQ(Ivi_GetValueFromTable(models, "ZMA12-100", &value), VI_SUCCESS);
    EXPECT_EQ(value, 15);
    // This is the start of an existing name, which shows that the whole string has to match.
    EXPECT_LT(Ivi_GetValueFromTable(models, "ZMA12-10", &value), 0);
    EXPECT_LT(Ivi_GetValueFromTable(models, "zma12-100", &value), 0);
    ViConstString name = nullptr;
    EXPECT_EQ(Ivi_GetStringFromTable(models, 58, &name), VI_SUCCESS);
    EXPECT_STREQ(name, "ZK250-0.25");
    // 1 would be a valid index but is no value in the table, so the lookup goes by value.
    EXPECT_LT(Ivi_GetStringFromTable(models, 1, &name), 0);
}

TEST_F(RangeTableTest, PassThroughAndInterchangeFunctionsWork) {
    open("Simulate=1");
    // The starting contents differ from the expected results: the x in buf and the 5 in got have
    // to be overwritten by the calls below.
    char buf[64] = "x";
    ViInt32 got = 5;
    EXPECT_EQ(Ivi_WriteInstrData(vi_, "VOUT?"), VI_SUCCESS) << "no I/O while simulating";
    EXPECT_EQ(Ivi_ReadInstrData(vi_, 10, buf, &got), VI_SUCCESS);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(IviDCPwr_InterchangeCheck(vi_, sizeof buf, buf), VI_SUCCESS);
    EXPECT_STREQ(buf, "");
    // With no buffer the call returns the size needed, which is 1 for the terminator of an empty
    // string.
    EXPECT_EQ(Ivi_GetNextInterchangeCheckString(vi_, 0, nullptr), 1);
    EXPECT_EQ(Ivi_ClearInterchangeWarnings(vi_), VI_SUCCESS);
    EXPECT_EQ(Ivi_ResetInterchangeCheck(vi_), VI_SUCCESS);
    EXPECT_EQ(Ivi_ApplyDefaultSetup(vi_), VI_SUCCESS);
    char name[256], options[256];
    ViBoolean logical = VI_TRUE;
    // A plain resource descriptor comes back unchanged along with the options, and is reported as
    // not being a logical name.
    EXPECT_EQ(Ivi_GetInfoFromResourceName(const_cast<ViRsrc>("GPIB0::5::INSTR"), "Simulate=1", name, options, &logical),
              VI_SUCCESS);
    EXPECT_STREQ(name, "GPIB0::5::INSTR");
    EXPECT_STREQ(options, "Simulate=1");
    EXPECT_EQ(logical, VI_FALSE);

    // The first session must go before vi_ is overwritten; TearDown() takes care of the second
    // one.
    Ivi_Dispose(vi_);
    vi_ = openSession("Simulate=0");
    EXPECT_EQ(Ivi_WriteInstrData(vi_, "VOUT?"), IVI_ERROR_NOT_INITIALIZED) << "no I/O session was opened";
}

} // namespace
