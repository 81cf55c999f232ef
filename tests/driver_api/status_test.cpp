// Status, fault and error reporting: the supply's pending error, the status
// registers, masks and service requests on the wire, and the error
// information turned into text.
#include "driver_fixture.h"

#include <cstring>
#include <string>

using namespace driver_test;

namespace {

// Follows errors and status from where they arise to the text or number a caller receives. A
// refused call, or Ivi_SetErrorInfo directly, records a primary code, a secondary code and an
// elaboration; Pelkor_GetError turns them into text, and a complete read also clears them.
// describe asks the driver for the text of one code without a session, so expected texts are put
// together from the driver's own wording. The live tests give the emulator a pending error, forced
// status bits or a mask, and compare the answer and the messages on the wire with it.
std::string describe(ViStatus code) {
    char text[256] = "";
    EXPECT_GE(Pelkor_error_message(VI_NULL, code, text), VI_SUCCESS);
    return text;
}

// ---- the supply's pending error ---------------------------------------------------

// Every link: GPIB without pauses, the serial protocol over a pty and TCP with them.
class ErrorQueryLive : public LiveSession, public ::testing::WithParamInterface<Link> {};

TEST_P(ErrorQueryLive, ReadsTheCodeAndItsTextWithoutAStatusCheck) {
    // A code the supply reports and the text the driver must give for it.
    struct Case {
        int code;
        const char *text;
    };
    // 11 stands for a code without a text of its own: the call still succeeds, returns the number
    // and says that the code is unknown.
    const Case cases[] = {{9, "OVP Set Below Output"},
                          {11, "Unknown Error Code"},
                          {5, "Number Out of Range"},
                          {12, "Illegal Calibration"}};
    open(GetParam());
    for (const Case &c : cases) {
        emu().setPendingError(c.code);
        // Reset in each round, so that the code of the round before cannot pass for the new one.
        ViInt32 code = -1;
        char message[256] = "";
        ASSERT_EQ(VI_SUCCESS, Pelkor_error_query(vi, &code, message)) << c.code;
        EXPECT_EQ(c.code, code);
        EXPECT_STREQ(c.text, message);
        // ERR? goes out alone. The other queries in these tests are followed by STS?, but this
        // function is itself the way to read the error.
        EXPECT_EQ(Messages{"ERR?"}, sent()) << c.code;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ErrorQueryLive, ::testing::Values(Link::Gpib, Link::Pty, Link::Tcp),
                         [](const auto &param) { return std::string(linkName(param.param)); });

TEST_F(SimulatedSession, ErrorQueryGivesNoErrorsAndRefusesNullPointers) {
    open();
    // In simulation there is no supply to ask, so both outputs must be written with the answer for
    // no error, replacing 77 and "x".
    ViInt32 code = 77;
    char message[256] = "x";
    EXPECT_EQ(VI_SUCCESS, Pelkor_error_query(vi, &code, message));
    EXPECT_EQ(0, code);
    EXPECT_STREQ("No Errors", message);

    // The pointers are checked in simulation too, each with its own parameter number.
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_error_query(vi, nullptr, message));
    ErrorInfo e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER2, e.secondary);
    EXPECT_EQ("Null value for Error Code parameter.", e.elaboration);
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_error_query(vi, &code, nullptr));
    e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER3, e.secondary);
    EXPECT_EQ("Null value for Error Message parameter.", e.elaboration);
}

// ---- status codes as text ------------------------------------------------------------

TEST_F(SimulatedSession, ErrorMessageDescribesDriverEngineAndIoCodes) {
    open();
    char text[256] = "";
    ASSERT_EQ(VI_SUCCESS, Pelkor_error_message(vi, IVIDCPWR_ERROR_TRIGGER_NOT_SOFTWARE, text));
    EXPECT_STREQ("The trigger source is not software trigger.", text);
    // A session is not needed to turn a code into text, so VI_NULL works like an open session.
    ASSERT_EQ(VI_SUCCESS, Pelkor_error_message(VI_NULL, IVI_ERROR_INSTRUMENT_STATUS, text));
    // The wording for engine and I/O codes is not the driver's own, so the test asks only for some
    // text.
    EXPECT_GT(std::strlen(text), 0u);
    ASSERT_EQ(VI_SUCCESS, Pelkor_error_message(vi, VI_ERROR_TMO, text));
    EXPECT_GT(std::strlen(text), 0u);

    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_error_message(vi, VI_ERROR_TMO, nullptr));
    const ErrorInfo e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER3, e.secondary);
    EXPECT_EQ("Null address for 'Error Message' parameter in Pelkor_error_message.", e.elaboration);
}

// ---- Pelkor_GetError -------------------------------------------------------------------------

TEST_F(SimulatedSession, GetErrorFormatsPrimarySecondaryAndElaboration) {
    // What is recorded and the complete text that must come out of it.
    struct Case {
        ViStatus primary, secondary;
        const char *elaboration;
        std::string expected;
    };
    // A part that is zero or empty leaves out its whole line. Every line after the first brings
    // its own line break in front, so the text has none at its end, and with nothing recorded it
    // is empty.
    const Case cases[] = {
        {IVI_ERROR_INSTRUMENT_STATUS, 0, "",
         "Primary Error: (Hex 0xBFFA0001) " + describe(IVI_ERROR_INSTRUMENT_STATUS)},
        {IVI_ERROR_INVALID_PARAMETER, VI_ERROR_PARAMETER3, "Bad thing.",
         "Primary Error: (Hex 0xBFFA000F) " + describe(IVI_ERROR_INVALID_PARAMETER) +
             "\nSecondary Error: (Hex 0xBFFC0003) " + describe(VI_ERROR_PARAMETER3) + "\nElaboration: Bad thing."},
        // no primary: the text starts with the line break
        {0, VI_ERROR_PARAMETER2, "", "\nSecondary Error: (Hex 0xBFFC0002) " + describe(VI_ERROR_PARAMETER2)},
        {0, 0, "Only words.", "\nElaboration: Only words."},
        {0, 0, "", ""},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // VI_TRUE makes the call overwrite whatever the session has recorded already, so the rows
        // do not mix.
        ASSERT_EQ(VI_SUCCESS, Ivi_SetErrorInfo(vi, VI_TRUE, c.primary, c.secondary, c.elaboration));
        ViStatus code = 1;
        // The "x" makes sure that the empty text of the last row is really written.
        char text[1024] = "x";
        EXPECT_EQ(VI_SUCCESS, Pelkor_GetError(vi, &code, sizeof text, text));
        EXPECT_EQ(c.primary, code);
        EXPECT_EQ(c.expected, text);
        // taken: nothing is left
        EXPECT_EQ(VI_SUCCESS, Pelkor_GetError(vi, &code, sizeof text, text));
        EXPECT_EQ(0, code);
        EXPECT_STREQ("", text);
    }
}

TEST_F(SimulatedSession, GetErrorBufferSizeRules) {
    open();
    // The line break and "Elaboration: " take 14 characters, and the 26 letters bring the text to
    // 40. With the closing zero the needed size is 41, the number used below.
    const std::string full = "\nElaboration: " + std::string(26, 'e'); // 40 characters
    ASSERT_EQ(40u, full.size());
    // Records the same 40-character text again, since a complete read clears it. It is a lambda
    // without a result because ASSERT_EQ returns from the function it stands in.
    auto record = [&] { ASSERT_EQ(VI_SUCCESS, Ivi_SetErrorInfo(vi, VI_TRUE, 0, 0, std::string(26, 'e').c_str())); };

    // size 0: the needed size, nothing copied, the information stays
    record();
    // The size query also delivers the code, which is 0 here because only an elaboration was
    // recorded.
    ViStatus code = 5;
    EXPECT_EQ(41, Pelkor_GetError(vi, &code, 0, nullptr));
    EXPECT_EQ(0, code);
    // Exactly the needed size: one byte less would cut the text.
    char exact[41];
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetError(vi, &code, sizeof exact, exact));
    EXPECT_EQ(full, exact);
    // An empty text still needs one byte for its zero, so 1 means that nothing is recorded.
    EXPECT_EQ(1, Pelkor_GetError(vi, &code, 0, nullptr)); // cleared by the call above

    // too small: size - 1 characters and a zero, the needed size returned
    record();
    // The array is larger than the size passed in, so a write beyond that size can be seen.
    char small[16];
    std::memset(small, '#', sizeof small);
    // Size 10 gives nine characters and the zero at index 9. Index 10 must still hold its mark.
    EXPECT_EQ(41, Pelkor_GetError(vi, &code, 10, small));
    EXPECT_EQ(full.substr(0, 9), small);
    EXPECT_EQ('#', small[10]);

    // negative: the whole text
    record();
    char big[128];
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetError(vi, &code, -1, big));
    EXPECT_EQ(full, big);
}

TEST_F(SimulatedSession, GetErrorRefusesNullPointersUnlessOnlyTheSizeIsAsked) {
    open();
    char text[256];
    ViStatus code = 0;
    // With a size other than 0 both pointers are required. The refusal is itself recorded as an
    // error, which takeError then reads.
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_GetError(vi, nullptr, sizeof text, text));
    ErrorInfo e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER2, e.secondary);
    EXPECT_EQ("Null address for 'Error Code' parameter for Pelkor_GetError.", e.elaboration);
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_GetError(vi, &code, sizeof text, nullptr));
    e = takeError(vi);
    EXPECT_EQ(VI_ERROR_PARAMETER4, e.secondary);
    EXPECT_EQ("Null address for 'Description' parameter for Pelkor_GetError.", e.elaboration);
    // With size 0 both pointers may be null. The result is 1 because takeError has just emptied
    // the record.
    EXPECT_EQ(1, Pelkor_GetError(vi, nullptr, 0, nullptr));
}

TEST(GetErrorWithoutSession, ReadsTheThreadsErrorInformation) {
    // With VI_NULL in place of a session the information is kept for the calling thread, so a
    // caller who never got a handle can still ask what went wrong.
    ASSERT_EQ(VI_SUCCESS, Ivi_SetErrorInfo(VI_NULL, VI_TRUE, VI_ERROR_RSRC_NFOUND, 0, "No such port."));
    const std::string expected =
        "Primary Error: (Hex 0xBFFF0011) " + describe(VI_ERROR_RSRC_NFOUND) + "\nElaboration: No such port.";
    ViStatus code = 0;
    // The extra 1 is the closing zero, which size() does not count.
    EXPECT_EQ(static_cast<ViStatus>(expected.size() + 1), Pelkor_GetError(VI_NULL, &code, 0, nullptr));
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, code);
    char text[512] = "";
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetError(VI_NULL, &code, sizeof text, text)); // still there after the size query
    EXPECT_EQ(expected, text);
    // The complete read above has cleared the thread's information, just as it does for a session.
    EXPECT_EQ(1, Pelkor_GetError(VI_NULL, &code, 0, nullptr));
}

TEST(GetErrorWithoutSession, ReportsAFailedOpen) {
    // A value that is no handle, to show that a failed open overwrites it with VI_NULL.
    ViSession vi = 123;
    ASSERT_LT(openSession("ASRL/dev/pelkor-no-such-port::INSTR", kLiveOptions, &vi), VI_SUCCESS);
    EXPECT_EQ(VI_NULL, vi);
    ViStatus code = 0;
    char text[1024] = "";
    // There is no handle after a failed open, so its error has to be readable through VI_NULL.
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetError(VI_NULL, &code, sizeof text, text));
    EXPECT_LT(code, VI_SUCCESS);
    // The 22 characters end right before the hexadecimal digits, so any primary code is accepted.
    EXPECT_EQ(0, std::strncmp(text, "Primary Error: (Hex 0x", 22)) << text;
}

// An error left unread in a closed session is not the error of a later open.
TEST(GetErrorWithoutSession, FailedOpenReportsItsOwnErrorOnly) {
    // An open that must fail, each row for another reason and thus at another point of the
    // opening.
    struct Case {
        const char *what;
        ViStatus (*open)(ViSession *);
    };
    // The last row passes no address for the handle, so there is nowhere to store one, and the
    // thread's error information is the only other report.
    const Case cases[] = {
        {"bad option", [](ViSession *v) { return openSession("ASRL1::INSTR", "Simulate=maybe", v); }},
        {"unknown model",
         [](ViSession *v) { return openSession("ASRL1::INSTR", "Simulate=1,DriverSetup=Model:ZX1-1", v); }},
        {"no such port",
         [](ViSession *v) { return openSession("ASRL/dev/pelkor-no-such-port::INSTR", kLiveOptions, v); }},
        {"null handle address",
         [](ViSession *) {
             char resource[] = "ASRL1::INSTR";
             return Pelkor_InitWithOptions(resource, VI_TRUE, VI_FALSE, kSimulatedOptions, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViSession vi = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, openSimulated(kSimulatedOptions, &vi));
        // 1000 V is out of range and leaves an error that nobody reads before the session is
        // closed.
        ASSERT_EQ(IVI_ERROR_INVALID_VALUE, Pelkor_ConfigureVoltageLevel(vi, "1", 1000.0));
        ASSERT_EQ(VI_SUCCESS, Pelkor_close(vi));
        const ViStatus status = c.open(&vi);
        ASSERT_LT(status, VI_SUCCESS);
        // The thread's error must be the code this open returned. An error carried over from the
        // closed session would be the IVI_ERROR_INVALID_VALUE from above.
        EXPECT_EQ(status, takeError(VI_NULL).primary);
    }
}

TEST_F(SimulatedSession, ClearErrorAndErrorInfoPassThrough) {
    open();
    // Both functions have the same signature and must have the same effect, so one loop covers
    // them.
    for (auto clear : {Pelkor_ClearError, Pelkor_ClearErrorInfo}) {
        ASSERT_EQ(VI_SUCCESS, Ivi_SetErrorInfo(vi, VI_TRUE, IVI_ERROR_INVALID_VALUE, VI_ERROR_PARAMETER2, "text"));
        EXPECT_EQ(VI_SUCCESS, clear(vi));
        const ErrorInfo e = takeError(vi);
        EXPECT_EQ(0, e.primary);
        EXPECT_EQ(0, e.secondary);
        EXPECT_EQ("", e.elaboration);
    }
    // The same record without a clear in between. It shows that the zeros above come from the
    // clear and not from a record that was never made.
    ASSERT_EQ(VI_SUCCESS, Ivi_SetErrorInfo(vi, VI_TRUE, IVI_ERROR_INVALID_VALUE, VI_ERROR_PARAMETER2, "text"));
    ErrorInfo e = takeError(vi);
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, e.primary);
    EXPECT_EQ(VI_ERROR_PARAMETER2, e.secondary);
    EXPECT_EQ("text", e.elaboration);
    e = takeError(vi); // taken by the first call
    EXPECT_EQ(0, e.primary);
}

// ---- status registers ------------------------------------------------------------------------

class RegistersLive : public LiveSession {};
// Has its own class because a test with a link parameter cannot share a suite with the plain tests
// of RegistersLive.
class RegistersOnLink : public LiveSession, public ::testing::WithParamInterface<Link> {};

TEST_P(RegistersOnLink, AccumulatedFaultAndClearStatusOnTheWire) {
    open(GetParam());
    ViInt32 value = -1;
    // The fault register reports only unmasked conditions, so CV has to be unmasked for it to show
    // below.
    emu().exchange("UNMASK CV");
    // Messages sent to the emulator directly are recorded as well and would appear in the first
    // comparison.
    emu().clearTranscript();
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryAccumulatedState(vi, "1", &value));
    EXPECT_NE(0, value & PELKOR_VAL_STATUS_CV); // the output is on at 0 V: constant voltage
    EXPECT_EQ((Messages{"ASTS?", "STS?"}), sent());

    // The channel name is not checked here, so any text works.
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryFaultState(vi, "any name", &value));
    EXPECT_EQ(PELKOR_VAL_STATUS_CV, value);
    EXPECT_EQ((Messages{"FAULT?", "STS?"}), sent());

    emu().forceStatusBits(PELKOR_VAL_STATUS_PON);
    // There is no clear command on the wire: the status is cleared by reading the accumulated
    // register and dropping the answer.
    ASSERT_EQ(VI_SUCCESS, Pelkor_ClearStatus(vi));
    EXPECT_EQ((Messages{"ASTS?", "STS?"}), sent());
    // a null output reads the answer and stores nothing
    EXPECT_EQ(VI_SUCCESS, Pelkor_QueryAccumulatedState(vi, "1", nullptr));
    EXPECT_EQ((Messages{"ASTS?", "STS?"}), sent());
}

INSTANTIATE_TEST_SUITE_P(Links, RegistersOnLink, ::testing::Values(Link::Gpib, Link::Pty, Link::Tcp),
                         [](const auto &param) { return std::string(linkName(param.param)); });

TEST_F(RegistersLive, AnErrorConditionFailsTheFinalStatusCheck) {
    open();
    emu().forceStatusBits(PELKOR_VAL_STATUS_OT);
    ViInt32 value = 0;
    // The value is stored before the status check fails the call, so the caller has both the error
    // and the bits that explain it.
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, Pelkor_QueryAccumulatedState(vi, "1", &value));
    EXPECT_NE(0, value & PELKOR_VAL_STATUS_OT);
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, takeError(vi).primary);
}

TEST_F(RegistersLive, StatusRegisterIsReadEveryCallAndClearsNothing) {
    // With the status check off, STS? in the messages is the query itself and not a check after
    // it.
    open(Link::Gpib, "Simulate=0,RangeCheck=1,QueryInstrStatus=0,Cache=1");
    emu().exchange("REM ON");
    emu().clearTranscript();
    ViInt32 value = 0;
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryStatusRegister(vi, "1", &value));
    // Compared as a whole, so a further bit would fail the test.
    EXPECT_EQ(PELKOR_VAL_STATUS_CV | PELKOR_VAL_STATUS_REM, value);
    // Switching the output off ends constant voltage. The next read must show this change, which a
    // cached register would not.
    emu().exchange("OUT 0");
    emu().clearTranscript();
    ASSERT_EQ(VI_SUCCESS, Pelkor_QueryStatusRegister(vi, "1", &value));
    // REM is still set after it has been read once: reading this register does not reset it.
    EXPECT_EQ(PELKOR_VAL_STATUS_REM, value);
    EXPECT_EQ((Messages{"STS?"}), sent());
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_QueryStatusRegister(vi, "1", nullptr));
    EXPECT_EQ(VI_ERROR_PARAMETER3, takeError(vi).secondary);
}

TEST_F(SimulatedSession, RegisterQueriesLeaveTheCallersIntegerAlone) {
    open();
    // In simulation the queries succeed without storing anything, so a caller has to set the
    // variable first to get a defined value.
    ViInt32 value = 1234;
    EXPECT_EQ(VI_SUCCESS, Pelkor_QueryAccumulatedState(vi, "1", &value));
    EXPECT_EQ(1234, value);
    EXPECT_EQ(VI_SUCCESS, Pelkor_QueryFaultState(vi, "1", &value));
    EXPECT_EQ(1234, value);
    EXPECT_EQ(VI_SUCCESS, Pelkor_ClearStatus(vi));
}

// ---- masks, unmask condition, service requests -----------------------------------------------

struct MaskCase {
    std::string setting;
    bool accepted;
};

TEST_P(RegistersOnLink, MaskAndUnmaskSettingsCheckTheirWordsBeforeSending) {
    // Eleven words are the most that fit. The same list with a twelfth word is refused for its
    // length alone.
    const std::string elevenWords = "CV,CC,OV,OT,SD,FOLD,ERR,PON,REM,ACF,OPF";
    // Empty items between commas are skipped, but at least one word must remain: ",,CV,," passes
    // and ",,," does not. The words are compared exactly, with case and spaces. The length of the
    // whole text counts too, so "CV," followed by 700 commas is refused although its only word is
    // valid.
    const MaskCase cases[] = {
        {"CV,OV", true},
        {",,CV,,", true},
        {"NONE", true},
        {"ALL", true},
        {elevenWords, true},
        {elevenWords + ",SNSP", false}, // twelve words do not fit the word table
        {"CV,XX", false},
        {"CV, OV", false}, // the space belongs to the word
        {"cv", false},
        {"", false},
        {",,,", false},
        {std::string(600, 'A'), false}, // longer than the working buffer
        {"CV," + std::string(700, ','), false},
    };
    open(GetParam());
    // Masking and unmasking follow the same rules and differ only in the command and the function
    // name in the error text.
    struct Function {
        ViStatus (*set)(ViSession, ViConstString, ViConstString);
        const char *command;
        const char *elaboration;
    };
    const Function functions[] = {
        {Pelkor_MaskSetting, "MASK ", "Invalid Mnemonic for Pelkor_MaskSetting"},
        {Pelkor_UnmaskSetting, "UNMASK ", "Invalid Mnemonic for Pelkor_UnmaskSetting"},
    };
    for (const Function &f : functions) {
        for (const MaskCase &c : cases) {
            // Only the first 40 characters go into the trace, since some settings are hundreds of
            // characters long.
            SCOPED_TRACE(f.command + c.setting.substr(0, 40));
            const ViStatus status = f.set(vi, "1", c.setting.c_str());
            if (c.accepted) {
                EXPECT_EQ(VI_SUCCESS, status);
                // An accepted setting goes out as it was written, with its empty items: the check
                // does not rewrite it.
                EXPECT_EQ((Messages{f.command + c.setting, "STS?"}), sent());
            } else {
                EXPECT_LT(status, VI_SUCCESS);
                // The refusal comes before any traffic, so the masks of the supply stay as they
                // were.
                EXPECT_EQ(Messages{}, sent());
                const ErrorInfo e = takeError(vi);
                EXPECT_EQ(status, e.primary);
                EXPECT_EQ(VI_ERROR_PARAMETER3, e.secondary);
                EXPECT_EQ(f.elaboration, e.elaboration);
            }
        }
        EXPECT_LT(f.set(vi, "2", "CV"), VI_SUCCESS);
        EXPECT_EQ("Incorrect Channel Name", takeError(vi).elaboration);
        EXPECT_EQ(Messages{}, sent());
    }
}

TEST_F(RegistersLive, WithoutRangeCheckingAnySettingGoesOutUnchecked) {
    // Range checking also governs the check of the words, and the status check is left on to show
    // how the supply reacts.
    open(Link::Gpib, "Simulate=0,RangeCheck=0,QueryInstrStatus=1,Cache=1");
    // the supply refuses the unknown word with error 4, which the status check tolerates
    EXPECT_EQ(VI_SUCCESS, Pelkor_UnmaskSetting(vi, "1", "FOO BAR"));
    EXPECT_EQ((Messages{"UNMASK FOO BAR", "STS?", "ERR?"}), sent());
    EXPECT_EQ(VI_SUCCESS, Pelkor_MaskSetting(vi, "1", "CV, OV"));
    // The space that was refused above goes out unchanged here. ERR? follows because the status
    // check found an error and asks which one it is.
    EXPECT_EQ((Messages{"MASK CV, OV", "STS?", "ERR?"}), sent());
}

TEST_F(RegistersLive, UnmaskConditionAndServiceRequests) {
    open();
    ASSERT_EQ(VI_SUCCESS, Pelkor_UnmaskSetting(vi, "1", "CV,OV"));
    // Drops the UNMASK command, so that the list below holds only the query.
    sent();
    ViInt32 unmask = -1;
    // The supply answers with its current mask, and the two words sent before come back as the sum
    // of their status bits.
    ASSERT_EQ(VI_SUCCESS, Pelkor_UnmaskCondition(vi, "1", &unmask));
    EXPECT_EQ(PELKOR_VAL_STATUS_CV | PELKOR_VAL_STATUS_OV, unmask);
    EXPECT_EQ((Messages{"UNMASK?", "STS?"}), sent());
    // never cached: asked again
    ASSERT_EQ(VI_SUCCESS, Pelkor_UnmaskCondition(vi, "1", &unmask));
    EXPECT_EQ((Messages{"UNMASK?", "STS?"}), sent());
    // This query does check the channel name, unlike the fault query above.
    EXPECT_LT(Pelkor_UnmaskCondition(vi, "x", &unmask), VI_SUCCESS);
    EXPECT_EQ("Incorrect Channel Name", takeError(vi).elaboration);

    // a one-line setter: no status check of its own
    EXPECT_EQ(VI_SUCCESS, Pelkor_ConfigureSrqEnabled(vi, "1", VI_TRUE));
    EXPECT_EQ(VI_SUCCESS, Pelkor_ConfigureSrqEnabled(vi, "1", VI_FALSE));
    EXPECT_EQ((Messages{"SRQ 1", "SRQ 0"}), sent());
}

} // namespace
