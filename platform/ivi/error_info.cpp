// Error information: a primary and a secondary status and an elaboration, per
// session, and per thread for calls without a session. The first error stays
// until it is read or cleared; an error replaces a warning.
#include "engine.h"

#include <charconv>
#include <cstring>
#include <new>

namespace pelkor::ivi {

void fail(ViStatus status, std::string elaboration) {
    throw Failure{status, std::move(elaboration)};
}

// Works only inside a catch block: the bare throw rethrows the exception in flight, and with none
// active the program would terminate.
ViStatus statusOfCurrentException(std::string *elaboration) noexcept {
    try {
        throw;
    } catch (const Failure &f) {
        if (elaboration != nullptr) {
            // Copying the text can itself run out of memory; swallowing that keeps the function
            // noexcept and still delivers the original status.
            try {
                *elaboration = f.elaboration;
            } catch (...) {
            }
        }
        return f.status;
    } catch (const std::bad_alloc &) {
        return IVI_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return IVI_ERROR_CANNOT_RECOVER;
    }
}

void ErrorInfo::record(bool overwrite, ViStatus p, ViStatus s, std::string_view text, bool byEngine) {
    // Cut to 255 characters, so text and terminator fit the 256-byte buffer that Ivi_GetErrorInfo
    // fills.
    if (text.size() > IVI_MAX_MESSAGE_LEN) {
        text = text.substr(0, IVI_MAX_MESSAGE_LEN);
    }
    // Errors are negative and warnings positive: a stored warning gives way to an error, but a
    // second warning or a second error leaves the first in place unless overwrite is set.
    const bool replace = overwrite || primary == VI_SUCCESS || (primary > VI_SUCCESS && p < VI_SUCCESS);
    if (replace) {
        primary = p;
        secondary = s;
        elaboration.assign(text);
        fromEngine = byEngine;
        return;
    }
    // The engine noted an error the caller now reports with its own details
    // (parameter position, its own text): the error stays, the details are
    // the caller's.
    if (fromEngine && !byEngine && p == primary && (s != VI_SUCCESS || !text.empty())) {
        secondary = s;
        elaboration.assign(text);
        // Details are taken over once; a further report of the same status no longer matches and
        // is dropped.
        fromEngine = false;
    }
}

ErrorInfo &threadErrorInfo() {
    thread_local ErrorInfo info;
    return info;
}

void copyFixed(std::string_view text, ViChar *buffer, std::size_t size) {
    // A zero size must leave here, since size - 1 below would wrap around.
    if (buffer == nullptr || size == 0) {
        return;
    }
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// For "ABC" needed is 4: size 0 returns 4 and touches no buffer, size 3 stores "AB" and returns 4,
// size 4 stores everything and returns VI_SUCCESS. A negative size copies without a bound, so the
// caller must provide the room.
ViStatus copyOut(const std::string &text, ViInt32 bufSize, ViChar *buffer) {
    const auto needed = static_cast<ViInt32>(text.size() + 1);
    if (bufSize == 0) {
        return needed;
    }
    if (buffer == nullptr) {
        fail(IVI_ERROR_NULL_POINTER, "Null address for the string buffer.");
    }
    if (bufSize < 0) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return VI_SUCCESS;
    }
    copyFixed(text, buffer, static_cast<std::size_t>(bufSize));
    return bufSize >= needed ? VI_SUCCESS : needed;
}

std::string formatReal(ViReal64 v) {
    char buf[64];
    // to_chars gives the shortest text that reads back as the same value, independent of locale
    // (0.1 becomes "0.1"). It writes no terminator, so res.ptr marks the end.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

} // namespace pelkor::ivi

using namespace pelkor::ivi;

namespace {

// Runs f on the error information vi names: the thread's for VI_NULL.
template <class F> ViStatus onErrorInfo(ViSession vi, F &&f) {
    // The thread's information needs no lock, as no other thread reaches it through this call.
    if (vi == VI_NULL) {
        try {
            f(threadErrorInfo());
            return VI_SUCCESS;
        } catch (...) {
            return statusOfCurrentException(nullptr);
        }
    }
    // Passes record as false, so a failure here does not alter the very information being read or
    // set.
    return runOnSession(vi, false, [&](Session &s) {
        f(s.error);
        return VI_SUCCESS;
    });
}

} // namespace

extern "C" {

PELKOR_IVI_API ViStatus Ivi_SetErrorInfo(ViSession vi, ViBoolean overwrite, ViStatus primaryError,
                                         ViStatus secondaryError, ViConstString errorElaboration) {
    return onErrorInfo(vi, [&](ErrorInfo &e) {
        e.record(overwrite != VI_FALSE, primaryError, secondaryError,
                 errorElaboration == nullptr ? "" : errorElaboration, false);
    });
}

PELKOR_IVI_API ViStatus Ivi_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                                         ViChar errorElaboration[]) {
    return onErrorInfo(vi, [&](ErrorInfo &e) {
        if (primaryError != nullptr) {
            *primaryError = e.primary;
        }
        if (secondaryError != nullptr) {
            *secondaryError = e.secondary;
        }
        copyFixed(e.elaboration, errorElaboration, IVI_MAX_MESSAGE_BUF_SIZE);
        // Cleared only after copying, and even when every output pointer is null.
        e.clear();
    });
}

PELKOR_IVI_API ViStatus Ivi_ClearErrorInfo(ViSession vi) {
    return onErrorInfo(vi, [](ErrorInfo &e) { e.clear(); });
}

PELKOR_IVI_API ViStatus Ivi_ParamPositionError(ViInt32 parameterPosition) {
    if (parameterPosition >= 1 && parameterPosition <= 8) {
        // Relies on the parameter codes being consecutive: position 3 gives VI_ERROR_PARAMETER1 +
        // 2.
        return VI_ERROR_PARAMETER1 + (parameterPosition - 1);
    }
    return IVI_ERROR_INVALID_PARAMETER;
}

} // extern "C"
