// The driver's internal helpers: white-space trimming, the identification
// reply, the model table, the pause and the attribute set-up guard.
#include "pelkor_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

TEST(TrimWhiteSpace, RemovesLeadingAndTrailingWhiteSpaceOnly) {
    struct {
        const char *in, *out;
    } const cases[] = {
        {"ZMB20-50", "ZMB20-50"},
        {"  ZMB20-50", "ZMB20-50"},
        {"ZMB20-50 \t\r\n", "ZMB20-50"},
        {"\v\f ZK7-6 \f", "ZK7-6"},
        {"a b", "a b"},
        {" \t\n\v\f\r ", ""},
        {"", ""},
        {"x", "x"},
    };
    for (const auto &c : cases) {
        // The trim works in place, so each literal is first copied into a writable buffer.
        char text[64];
        snprintf(text, sizeof text, "%s", c.in);
        Pelkor_TrimWhiteSpace(text);
        EXPECT_STREQ(c.out, text) << '"' << c.in << '"';
    }
}

TEST(IdentificationReply, ModelIndexComesFromTheFirstWordAfterID) {
    struct {
        const char *reply;
        ViInt32 index; // -1: refused
    } const cases[] = {
        {"ID ZMC60-9 Version 2.0", 47},
        {"ID ZMA12-100 Version 1.14TR", 15},
        {"ID ZK250-0.25\r", 58},
        {"ID   ZMA7.5-300", 0},
        {"IDZMB20-50", 27}, // white space after the literal is optional, as in a scan format
        {"ID ZMA99-1 Version 1", -1},
        {"ID zma12-100", -1},
        {"XX ZMA12-100", -1},
        {" ID ZMA12-100", -1},
        {"ID", -1},
        {"ID   ", -1},
        {"", -1},
    };
    for (const auto &c : cases) {
        // An arbitrary mark that is no valid index: if it is still there after a refusal, the
        // function did not touch its output.
        ViInt32 index = 1234;
        ViStatus status = Pelkor_GetModelIndexFromIDResponse(VI_NULL, c.reply, &index);
        if (c.index >= 0) {
            EXPECT_EQ(VI_SUCCESS, status) << c.reply;
            EXPECT_EQ(c.index, index) << c.reply;
        } else {
            EXPECT_EQ(VI_ERROR_FAIL_ID_QUERY, status) << c.reply;
            EXPECT_EQ(1234, index) << "index unchanged for " << c.reply;
        }
    }
    // The refused replies were reported without a session, so their error is cleared here to keep
    // it from later tests.
    Ivi_ClearErrorInfo(VI_NULL);
}

TEST(IdentificationReply, ModelWordIsCutToTheBuffer) {
    // Room for five characters and the terminating null, so "ZMA12-100" comes back as "ZMA12". The
    // cut is no failure: the function still returns true.
    char word[6];
    EXPECT_TRUE(Pelkor_ModelWordOfIDResponse("ID ZMA12-100 Version", sizeof word, word));
    EXPECT_STREQ("ZMA12", word);
    EXPECT_FALSE(Pelkor_ModelWordOfIDResponse("Hello", sizeof word, word));
    // A reply without the ID literal empties the buffer, so the word from the call before cannot
    // be mistaken for a result.
    EXPECT_STREQ("", word);
}

TEST(ModelTable, HasFiftyNineModelsIndexedInOrder) {
    ViInt32 count = 0;
    // The table ends at an entry with a null string. Each entry's value must equal its position,
    // since callers use the index both ways.
    for (; Pelkor_ModelTable[count].string != nullptr; count++) {
        EXPECT_EQ(count, Pelkor_ModelTable[count].value);
        EXPECT_EQ(count, Pelkor_FindModel(Pelkor_ModelTable[count].string));
    }
    EXPECT_EQ(PELKOR_VAL_MODEL_COUNT, count);
    EXPECT_STREQ("ZMA12-100", Pelkor_ModelTable[PELKOR_VAL_DEFAULT_MODEL_INDEX].string);
    // One character short of "ZMA12-100": the search has to match the whole name, not a prefix.
    EXPECT_EQ(-1, Pelkor_FindModel("ZMA12-10"));
    EXPECT_EQ(-1, Pelkor_FindModel(""));
    EXPECT_EQ(-1, Pelkor_FindModel(nullptr));
}

TEST(InitAttributes, ModelIndexOutsideTheTableCreatesNothing) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, Ivi_SpecificDriverNew("Pelkor", "Simulate=1", &vi));
    // The nearest index on each side of the table: -1 and 59, where the valid ones run from 0 to
    // 58.
    for (ViInt32 index : {-1, PELKOR_VAL_MODEL_COUNT}) {
        EXPECT_EQ(-1, Pelkor_InitAttributes(vi, index));
        ViStatus primary = 0, secondary = 0;
        char elaboration[256] = "";
        Ivi_GetErrorInfo(vi, &primary, &secondary, elaboration);
        EXPECT_EQ(-1, primary);
        EXPECT_STREQ("The instrument you are trying to Initialize has not been defined for this Instrument Driver",
                     elaboration);
        // The missing range table shows that the refusal came before any attribute was set up.
        IviRangeTablePtr table = nullptr;
        EXPECT_LT(Ivi_GetStoredRangeTablePtr(vi, PELKOR_ATTR_VOLTAGE_LEVEL, &table), VI_SUCCESS);
        Ivi_ClearErrorInfo(vi);
    }
    // The same session then accepts index 0, so the two refusals left nothing behind that would
    // get in the way.
    ASSERT_EQ(VI_SUCCESS, Ivi_BuildChannelTable(vi, "1", VI_FALSE, VI_NULL));
    EXPECT_EQ(VI_SUCCESS, Pelkor_InitAttributes(vi, 0));
    Ivi_Dispose(vi);
}

TEST(Pause, WaitsAtLeastTheGivenTimeAndNothingForZero) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    Pelkor_Delay(0.075);
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(75));
    start = clock::now();
    Pelkor_Delay(0.0);
    Pelkor_Delay(-1.0);
    // Zero and negative times must both return at once. The wide limit of one second leaves room
    // for a busy machine.
    EXPECT_LT(clock::now() - start, std::chrono::seconds(1));
}

} // namespace
