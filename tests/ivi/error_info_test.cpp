// Error information per session and per thread, the engine's own records,
// parameter positions and status descriptions.
#include "ivi_fixture.h"

#include <cstring>
#include <thread>

using namespace ivitest;

namespace {

// One error record as returned by a single call: the main code, a second code that refines it and
// a text.
struct Info {
    ViStatus primary = 0, secondary = 0;
    std::string elaboration;
};

// Reads the record of a session, or of the calling thread for VI_NULL, and thereby clears it. A
// second call in a row reports success and an empty text, so a test must keep the result if it
// wants to check several fields.
Info take(ViSession vi) {
    Info info;
    // Room for the 255 characters an elaboration may hold plus the terminator. The initial text
    // would show up in the result if the engine did not fill the buffer.
    char text[256] = "unchanged";
    EXPECT_EQ(Ivi_GetErrorInfo(vi, &info.primary, &info.secondary, text), VI_SUCCESS);
    info.elaboration = text;
    return info;
}

// The tests work with two kinds of record, chosen by the handle: a session's own, and the calling
// thread's for VI_NULL. The order of calls matters in them, because an unread error blocks later
// ones and reading it makes room again.
class ErrorInfoTest : public EngineTest {};

TEST_F(ErrorInfoTest, FirstErrorIsKeptUntilTakenOrOverwrittenForSessionsAndThreads) {
    open("Simulate=1");
    // Both kinds of record must obey the same rules, so the same steps run on each.
    for (ViSession vi : {vi_, static_cast<ViSession>(VI_NULL)}) {
        SCOPED_TRACE(vi == VI_NULL ? "thread" : "session");
        ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, 0x3FFA4002, 0, "a warning"), VI_SUCCESS);
        ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, 0x3FFA4001, 0, "later warning"), VI_SUCCESS);
        // Warnings are positive and errors negative. This first error displaces the pending
        // warning, but the one after it finds an error in place and is dropped, although its call
        // still reports success.
        ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INVALID_VALUE, VI_ERROR_PARAMETER2, "first error"),
                  VI_SUCCESS);
        ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INSTRUMENT_STATUS, 0, "second error"), VI_SUCCESS);
        Info info = take(vi);
        EXPECT_EQ(info.primary, IVI_ERROR_INVALID_VALUE) << "an error replaces a warning, a later error does not";
        EXPECT_EQ(info.secondary, VI_ERROR_PARAMETER2);
        EXPECT_EQ(info.elaboration, "first error");
        info = take(vi);
        EXPECT_EQ(info.primary, VI_SUCCESS) << "taking clears";
        EXPECT_EQ(info.elaboration, "");

        ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INVALID_VALUE, 0, "first"), VI_SUCCESS);
        // VI_TRUE forces the replacement of the unread error. The 400 characters are cut to 255
        // and not refused.
        ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_TRUE, VI_ERROR_TMO, 0, std::string(400, 'e').c_str()), VI_SUCCESS);
        info = take(vi);
        EXPECT_EQ(info.primary, VI_ERROR_TMO);
        EXPECT_EQ(info.elaboration, std::string(255, 'e')) << "elaborations hold 255 characters";

        ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, VI_ERROR_TMO, 0, "x"), VI_SUCCESS);
        ASSERT_EQ(Ivi_ClearErrorInfo(vi), VI_SUCCESS);
        EXPECT_EQ(take(vi).primary, VI_SUCCESS);
    }
}

// Reading through the attributes leaves the record alone, whereas Ivi_GetErrorInfo empties it. The
// second round would find nothing if the first had consumed the error, and the final take shows it
// is still there.
TEST_F(ErrorInfoTest, SessionErrorIsReadableAsAttributesWithoutClearing) {
    open("Simulate=1");
    ASSERT_EQ(Ivi_SetErrorInfo(vi_, VI_FALSE, IVI_ERROR_INVALID_VALUE, VI_ERROR_PARAMETER3, "why"), VI_SUCCESS);
    for (int round = 0; round < 2; ++round) {
        ViInt32 primary = 0, secondary = 0;
        char text[256];
        ASSERT_EQ(Ivi_GetAttributeViString(vi_, "", IVI_ATTR_ERROR_ELABORATION, 0, 256, text), VI_SUCCESS);
        ASSERT_EQ(Ivi_GetAttributeViInt32(vi_, "", IVI_ATTR_SECONDARY_ERROR, 0, &secondary), VI_SUCCESS);
        ASSERT_EQ(Ivi_GetAttributeViInt32(vi_, "", IVI_ATTR_PRIMARY_ERROR, 0, &primary), VI_SUCCESS);
        EXPECT_EQ(primary, IVI_ERROR_INVALID_VALUE);
        EXPECT_EQ(secondary, VI_ERROR_PARAMETER3);
        EXPECT_STREQ(text, "why");
    }
    EXPECT_EQ(take(vi_).primary, IVI_ERROR_INVALID_VALUE);
}

// No session is needed, since VI_NULL selects the record of the thread that makes the call.
TEST_F(ErrorInfoTest, ThreadErrorInfoBelongsToItsThread) {
    ASSERT_EQ(Ivi_SetErrorInfo(VI_NULL, VI_FALSE, VI_ERROR_TMO, 0, "main"), VI_SUCCESS);
    Info other;
    std::thread t([&] {
        // Without the overwrite flag the first error wins. If the threads shared one record, the
        // main thread's unread timeout would stay and the worker would not see its own error.
        Ivi_SetErrorInfo(VI_NULL, VI_FALSE, VI_ERROR_IO, 0, "worker");
        other = take(VI_NULL);
    });
    // The join makes it safe to read what the worker stored in other.
    t.join();
    EXPECT_EQ(other.primary, VI_ERROR_IO);
    EXPECT_EQ(other.elaboration, "worker");
    EXPECT_EQ(take(VI_NULL).elaboration, "main");
}

TEST_F(ErrorInfoTest, EngineRecordsItsErrorsAndTheCallerMayAddItsDetails) {
    static IviRangeTableEntry entries[] = {{0.0, 10.0, 0.0, nullptr, 0}, {IVI_RANGE_TABLE_LAST_ENTRY}};
    static IviRangeTable table = {IVI_VAL_RANGED, VI_TRUE, VI_TRUE, nullptr, entries};
    open("");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL, &table), VI_SUCCESS);
    // A one-line driver function only passes the engine's status on.
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 11.0), IVI_ERROR_INVALID_VALUE);
    // The engine recorded the failure itself and named the attribute, so a driver that merely
    // returns the status still leaves a useful explanation.
    Info info = take(vi_);
    EXPECT_EQ(info.primary, IVI_ERROR_INVALID_VALUE);
    EXPECT_NE(info.elaboration.find("TEST_ATTR_REAL"), std::string::npos) << info.elaboration;
    // A checked driver function records the same error with its own details.
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 11.0), IVI_ERROR_INVALID_VALUE);
    // The engine's record is already there with the same primary code. In that case the caller's
    // details are accepted without the overwrite flag, which the first-error rule would otherwise
    // prevent.
    ASSERT_EQ(Ivi_SetErrorInfo(vi_, VI_FALSE, IVI_ERROR_INVALID_VALUE, VI_ERROR_PARAMETER4, "Limit out of range."),
              VI_SUCCESS);
    // Only one set of details is taken: the record now has the caller's own, so these are dropped.
    ASSERT_EQ(Ivi_SetErrorInfo(vi_, VI_FALSE, IVI_ERROR_INVALID_VALUE, VI_ERROR_PARAMETER2, "later"), VI_SUCCESS);
    info = take(vi_);
    EXPECT_EQ(info.secondary, VI_ERROR_PARAMETER4);
    EXPECT_EQ(info.elaboration, "Limit out of range.");
    // A callback's own record comes first and stays.
    gLog.writeResult = VI_ERROR_TMO;
    // Takes the place of a record made inside the write callback, with the same code that the
    // callback is about to return.
    ASSERT_EQ(Ivi_SetErrorInfo(vi_, VI_FALSE, VI_ERROR_TMO, 0, ""), VI_SUCCESS);
    // 1.0 is inside the table's range, so the failure comes from the callback and not from range
    // checking.
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 1.0), VI_ERROR_TMO);
    EXPECT_EQ(take(vi_).primary, VI_ERROR_TMO);
}

// The thread's error information tells only why the last open failed: a
// session's unread error goes with it, and an open that fails before it has
// a session replaces what the thread held.
TEST_F(ErrorInfoTest, ThreadErrorIsTheFailedOpensOwn) {
    ViSession vi = openSession("Simulate=1");
    ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INVALID_VALUE, 0, "never read"), VI_SUCCESS);
    ASSERT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    // The unread error belonged to the session and ended with it; disposing must not hand it to
    // the thread, where it would look like the reason for a failed open.
    EXPECT_EQ(take(VI_NULL).primary, VI_SUCCESS);
    // The old handle is recognised as closed, both by a second dispose and by a request for its
    // errors.
    EXPECT_EQ(Ivi_Dispose(vi), VI_ERROR_INV_SESSION);
    EXPECT_EQ(Ivi_GetErrorInfo(vi, nullptr, nullptr, nullptr), VI_ERROR_INV_SESSION);

    ASSERT_EQ(Ivi_SetErrorInfo(VI_NULL, VI_FALSE, VI_ERROR_IO, 0, "older"), VI_SUCCESS);
    vi = 123;
    // The option string is rejected before a session exists, so the thread's record is the only
    // place for the explanation. It has to replace the older unread error there, against the usual
    // rule that the first error stays.
    EXPECT_EQ(Ivi_SpecificDriverNew("Test", "Simulate=maybe", &vi), IVI_ERROR_BAD_OPTION_VALUE);
    EXPECT_EQ(take(VI_NULL).primary, IVI_ERROR_BAD_OPTION_VALUE);
}

// Positions 1 to 8 have a code of their own. The neighbours on both sides, 0 and 9, fall back to
// the general invalid-parameter error.
TEST_F(ErrorInfoTest, ParameterPositionsMapToTheParameterErrors) {
    const std::pair<ViInt32, ViStatus> cases[] = {{1, VI_ERROR_PARAMETER1},         {2, VI_ERROR_PARAMETER2},
                                                  {5, VI_ERROR_PARAMETER5},         {8, VI_ERROR_PARAMETER8},
                                                  {0, IVI_ERROR_INVALID_PARAMETER}, {9, IVI_ERROR_INVALID_PARAMETER}};
    for (auto [position, status] : cases) {
        EXPECT_EQ(Ivi_ParamPositionError(position), status) << position;
    }
}

// No session and no driver table are passed, so the descriptions have to come from the engine's
// own knowledge. A code added to the system belongs in this list as well.
TEST_F(ErrorInfoTest, EveryCodeOfTheSystemHasADescription) {
    const ViStatus known[] = {IVI_ERROR_CANNOT_RECOVER,
                              IVI_ERROR_INSTRUMENT_STATUS,
                              IVI_ERROR_CANNOT_OPEN_FILE,
                              IVI_ERROR_READING_FILE,
                              IVI_ERROR_WRITING_FILE,
                              IVI_ERROR_INVALID_PATHNAME,
                              IVI_ERROR_INVALID_ATTRIBUTE,
                              IVI_ERROR_IVI_ATTR_NOT_WRITABLE,
                              IVI_ERROR_IVI_ATTR_NOT_READABLE,
                              IVI_ERROR_INVALID_PARAMETER,
                              IVI_ERROR_INVALID_VALUE,
                              IVI_ERROR_FUNCTION_NOT_SUPPORTED,
                              IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED,
                              IVI_ERROR_VALUE_NOT_SUPPORTED,
                              IVI_ERROR_TYPES_DO_NOT_MATCH,
                              IVI_ERROR_NOT_INITIALIZED,
                              IVI_ERROR_UNKNOWN_CHANNEL_NAME,
                              IVI_ERROR_CHANNEL_NAME_REQUIRED,
                              IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED,
                              IVI_ERROR_MISSING_OPTION_NAME,
                              IVI_ERROR_MISSING_OPTION_VALUE,
                              IVI_ERROR_BAD_OPTION_NAME,
                              IVI_ERROR_BAD_OPTION_VALUE,
                              IVI_ERROR_OUT_OF_MEMORY,
                              IVI_ERROR_NULL_POINTER,
                              IVI_ERROR_UNEXPECTED_RESPONSE,
                              IVI_ERROR_ID_QUERY_FAILED,
                              IVI_ERROR_RESET_FAILED,
                              IVI_ERROR_RESOURCE_UNKNOWN,
                              IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE,
                              IVI_ERROR_ATTR_ALREADY_EXISTS,
                              IVI_ERROR_INVALID_RANGE_TABLE,
                              IVI_ERROR_VALUE_NOT_IN_TABLE,
                              VI_STATUS(0xBFFA0027),
                              VI_ERROR_PARAMETER1,
                              VI_ERROR_PARAMETER5,
                              VI_ERROR_PARAMETER8,
                              VI_ERROR_FAIL_ID_QUERY,
                              VI_ERROR_INV_RESPONSE,
                              VI_WARN_NSUP_ID_QUERY,
                              VI_WARN_NSUP_RESET,
                              VI_WARN_NSUP_SELF_TEST,
                              VI_WARN_NSUP_ERROR_QUERY,
                              VI_WARN_NSUP_REV_QUERY,
                              VI_STATUS(0xBFFA1001),
                              VI_ERROR_TMO,
                              VI_ERROR_RSRC_NFOUND,
                              VI_ERROR_INV_SESSION,
                              VI_SUCCESS};
    for (ViStatus code : known) {
        char text[256] = "";
        EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(VI_NULL, code, text, nullptr), VI_SUCCESS) << std::hex << code;
        // Rules out an empty or merely token text; the next check rules out the fallback for
        // unknown codes, which begins with "Unknown".
        EXPECT_GT(std::strlen(text), 5u) << std::hex << code;
        EXPECT_EQ(std::strstr(text, "Unknown"), nullptr) << std::hex << code << ": " << text;
    }
}

// The driver's table is consulted before the engine's descriptions. The code 0xBFFA1001 shows
// this: the engine can describe it without any table, as the test above requires, yet here the
// driver's wording is returned.
TEST_F(ErrorInfoTest, DriverTableExplainsItsOwnCodesAndUnknownCodesSaySo) {
    static const IviStringValueTableEntry driverTable[] = {
        {VI_STATUS(0xBFFA1001), "The trigger source is not software trigger."},
        {VI_STATUS(0xBFFA4005), "Driver's own error."},
        {IVI_STRING_VALUE_TABLE_LAST_ENTRY}};
    open("Simulate=1");
    char text[256];
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(vi_, VI_STATUS(0xBFFA4005), text, driverTable), VI_SUCCESS);
    EXPECT_STREQ(text, "Driver's own error.");
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(vi_, VI_STATUS(0xBFFA1001), text, driverTable), VI_SUCCESS);
    EXPECT_STREQ(text, "The trigger source is not software trigger.");
    // In neither source, so the result is a warning and not an error, and the buffer still
    // receives a usable text with the code in hexadecimal.
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(vi_, VI_STATUS(0xBFFA4006), text, driverTable), VI_WARN_UNKNOWN_STATUS);
    EXPECT_STREQ(text, "Unknown status code 0xBFFA4006.");
    // As a 32-bit value -1 is 0xFFFFFFFF; the text shows the bit pattern, not the signed number.
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(vi_, -1, text, nullptr), VI_WARN_UNKNOWN_STATUS);
    EXPECT_STREQ(text, "Unknown status code 0xFFFFFFFF.");
    // The code itself is known, so the error is due to the missing buffer alone.
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(vi_, VI_ERROR_TMO, nullptr, nullptr), IVI_ERROR_NULL_POINTER);
}

} // namespace
