// Sessions for the engine tests and attribute callbacks that count their
// calls. Callbacks are plain C functions, so what they see and do is kept in
// one global record, reset for every test.
#pragma once

#include "ivi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ivitest {

// Gives the engine tests a session whose attributes are served by C callbacks that note in gLog
// how often they run and what they are handed. A test sets gLog's fields to choose what a read
// yields and which status a write or a status check returns. The fixture clears gLog and the error
// record kept without a session before each test. After that, open() must come before addReal()
// and getReal(), which work on vi_; TearDown() disposes of the session vi_ holds by then.
constexpr ViAttr kAttrA = IVI_SPECIFIC_PUBLIC_ATTR_BASE + 1;
constexpr ViAttr kAttrB = IVI_SPECIFIC_PUBLIC_ATTR_BASE + 2;
constexpr ViAttr kAttrC = IVI_SPECIFIC_PUBLIC_ATTR_BASE + 3;

struct CallbackLog {
    int reads = 0;
    int writes = 0;
    int statusChecks = 0;
    ViStatus writeResult = VI_SUCCESS;
    ViStatus statusResult = VI_SUCCESS;
    ViReal64 instrumentReal = 0.0; // what the "instrument" holds
    ViInt32 instrumentInt = 0;
    std::string instrumentText = "from instrument";
    std::vector<std::string> channels; // channel names the callbacks were given
    std::vector<ViReal64> written;
};
// Being inline, this is one object for all source files that include the header, so callbacks and
// tests see the same record.
inline CallbackLog gLog;

inline ViStatus readReal(ViSession, ViSession, ViConstString ch, ViAttr, ViReal64 *value) {
    ++gLog.reads;
    gLog.channels.emplace_back(ch == nullptr ? "(null)" : ch);
    *value = gLog.instrumentReal;
    return VI_SUCCESS;
}
inline ViStatus writeReal(ViSession, ViSession, ViConstString ch, ViAttr, ViReal64 value) {
    ++gLog.writes;
    gLog.channels.emplace_back(ch == nullptr ? "(null)" : ch);
    gLog.written.push_back(value);
    // A refused write is counted and its value noted, but the instrument keeps its old value, so a
    // later read shows that nothing arrived.
    if (gLog.writeResult == VI_SUCCESS) {
        gLog.instrumentReal = value;
    }
    return gLog.writeResult;
}
inline ViStatus readInt(ViSession, ViSession, ViConstString, ViAttr, ViInt32 *value) {
    ++gLog.reads;
    *value = gLog.instrumentInt;
    return VI_SUCCESS;
}
inline ViStatus writeInt(ViSession, ViSession, ViConstString, ViAttr, ViInt32 value) {
    ++gLog.writes;
    gLog.instrumentInt = value;
    return gLog.writeResult;
}
inline ViStatus readText(ViSession vi, ViSession, ViConstString, ViAttr id, const ViConstString) {
    ++gLog.reads;
    // The text goes back through a call to the engine instead of an output pointer, and the status
    // of that call becomes the result of the read.
    return Ivi_SetValInStringCallback(vi, id, gLog.instrumentText.c_str());
}
inline ViStatus checkStatus(ViSession, ViSession) {
    ++gLog.statusChecks;
    return gLog.statusResult;
}

inline ViSession openSession(const char *options) {
    ViSession vi = VI_NULL;
    // An ASSERT would not compile in a function that returns a value, so a failed open is recorded
    // and the caller still gets vi.
    EXPECT_EQ(Ivi_SpecificDriverNew("Test", options, &vi), VI_SUCCESS) << options;
    return vi;
}

// A session with one channel "1" and, on the caller's request, real
// attributes with callbacks.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog = CallbackLog{};
        Ivi_ClearErrorInfo(VI_NULL);
    }
    void TearDown() override {
        // Tests that keep their session in a local variable leave vi_ null and dispose of that
        // session themselves.
        if (vi_ != VI_NULL) {
            EXPECT_EQ(Ivi_Dispose(vi_), VI_SUCCESS);
        }
    }
    void open(const char *options) {
        vi_ = openSession(options);
        ASSERT_EQ(Ivi_BuildChannelTable(vi_, "1", VI_FALSE, VI_NULL), VI_SUCCESS);
        ASSERT_EQ(
            Ivi_SetAttributeViAddr(vi_, "", IVI_ATTR_CHECK_STATUS_CALLBACK, 0, reinterpret_cast<ViAddr>(&checkStatus)),
            VI_SUCCESS);
    }
    ViStatus addReal(ViAttr id, IviAttrFlags flags, IviRangeTablePtr table = nullptr, ViInt32 precision = 0,
                     ViReal64 def = 0.0) {
        return Ivi_AddAttributeViReal64(vi_, id, "TEST_ATTR_REAL", def, flags, readReal, writeReal, table, precision);
    }
    ViReal64 getReal(ViAttr id, ViConstString ch = "1", ViInt32 opt = 0) {
        // A value that no test would expect, so a read that fails without writing is easy to spot.
        ViReal64 v = -999.0;
        EXPECT_EQ(Ivi_GetAttributeViReal64(vi_, ch, id, opt, &v), VI_SUCCESS);
        return v;
    }
    ViSession vi_ = VI_NULL;
};

} // namespace ivitest
