// Pass-through to the instrument on the session's I/O session, and the
// record lists callers drain: coercions (kept while RecordCoercions is on)
// and interchangeability warnings (this engine finds none, so the list stays
// empty, but the functions work).
#include "engine.h"

#include <cstring>

using namespace pelkor::ivi;

namespace {

ViSession ioFor(Session &s) {
    const ViSession io = s.ioSession();
    if (io == VI_NULL) {
        fail(IVI_ERROR_NOT_INITIALIZED, "The session has no I/O session.");
    }
    return io;
}

// Hands out the oldest record by the string-buffer rules; it leaves the list
// only once it was copied whole.
ViStatus nextRecord(std::deque<std::string> &records, ViInt32 bufferSize, ViChar record[]) {
    const std::string next = records.empty() ? std::string() : records.front();
    const ViStatus st = copyOut(next, bufferSize, record);
    if (st == VI_SUCCESS && bufferSize != 0 && !records.empty()) {
        records.pop_front();
    }
    return st;
}

} // namespace

extern "C" {

PELKOR_IVI_API ViStatus Ivi_WriteInstrData(ViSession vi, ViConstString writeBuffer) {
    return runOnSession(vi, true, [&](Session &s) {
        if (writeBuffer == nullptr) {
            fail(IVI_ERROR_NULL_POINTER, "Null write buffer.");
        }
        if (s.options.simulate) {
            return VI_SUCCESS;
        }
        const ViSession io = ioFor(s);
        s.needToCheckStatus = true;
        ViUInt32 written = 0;
        const ViStatus st = viWrite(io, reinterpret_cast<ViConstBuf>(writeBuffer),
                                    static_cast<ViUInt32>(std::strlen(writeBuffer)), &written);
        if (st < VI_SUCCESS) {
            fail(st);
        }
        return st;
    });
}

PELKOR_IVI_API ViStatus Ivi_ReadInstrData(ViSession vi, ViInt32 numBytes, ViChar readBuffer[], ViInt32 *bytesRead) {
    return runOnSession(vi, true, [&](Session &s) {
        if (bytesRead != nullptr) {
            *bytesRead = 0;
        }
        if (numBytes < 0 || (numBytes > 0 && readBuffer == nullptr)) {
            fail(IVI_ERROR_INVALID_PARAMETER, "Read buffer and size do not match.");
        }
        if (s.options.simulate || numBytes == 0) {
            return VI_SUCCESS;
        }
        const ViSession io = ioFor(s);
        s.needToCheckStatus = true;
        ViUInt32 got = 0;
        const ViStatus st = viRead(io, reinterpret_cast<ViPBuf>(readBuffer), static_cast<ViUInt32>(numBytes), &got);
        if (bytesRead != nullptr) {
            *bytesRead = static_cast<ViInt32>(got);
        }
        if (st < VI_SUCCESS) {
            fail(st);
        }
        return st;
    });
}

PELKOR_IVI_API ViStatus Ivi_GetNextCoercionString(ViSession vi, ViInt32 bufferSize, ViChar record[]) {
    return runOnSession(vi, true, [&](Session &s) { return nextRecord(s.coercionRecords, bufferSize, record); });
}

PELKOR_IVI_API ViStatus Ivi_GetNextInterchangeCheckString(ViSession vi, ViInt32 bufferSize, ViChar record[]) {
    return runOnSession(vi, true, [&](Session &s) { return nextRecord(s.interchangeRecords, bufferSize, record); });
}

PELKOR_IVI_API ViStatus Ivi_ClearInterchangeWarnings(ViSession vi) {
    return runOnSession(vi, true, [](Session &s) {
        s.interchangeRecords.clear();
        return VI_SUCCESS;
    });
}

PELKOR_IVI_API ViStatus Ivi_ResetInterchangeCheck(ViSession vi) {
    // Nothing is tracked between calls, so there is nothing to forget.
    return runOnSession(vi, true, [](Session &) { return VI_SUCCESS; });
}

PELKOR_IVI_API ViStatus IviDCPwr_InterchangeCheck(ViSession vi, ViInt32 bufferSize, ViChar interchangeWarning[]) {
    return Ivi_GetNextInterchangeCheckString(vi, bufferSize, interchangeWarning);
}

} // extern "C"
