// Shared pieces of the driver's tests: the links that reach the supply
// emulator (the stand-in GPIB library, a pseudo-terminal, TCP), opening a
// session on one, the emulator's transcript, the I/O layer's trace of the
// writes, the session's error information and attributes, and a simulated and
// a live session fixture. A test that includes it builds with
// pelkor_use_driver_fixture (tests/CMakeLists.txt).
#pragma once

#include "Pelkor.h"
#include "emulator.h"
#include "ivi.h"
#include "pelkor_internal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace driver_test {

struct ErrorInfo {
    ViStatus primary = 0;
    ViStatus secondary = 0;
    std::string elaboration;
};

// Takes (and so clears) the error information of vi (VI_NULL: the thread's).
inline ErrorInfo takeError(ViSession vi) {
    ErrorInfo e;
    char text[256] = "";
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetErrorInfo(vi, &e.primary, &e.secondary, text));
    e.elaboration = text;
    return e;
}

inline ViStatus openSession(const std::string &resource, const std::string &options, ViSession *vi,
                            ViBoolean idQuery = VI_TRUE, ViBoolean reset = VI_FALSE) {
    std::string name = resource;
    return Pelkor_InitWithOptions(name.data(), idQuery, reset, options.c_str(), vi);
}

// A simulated session opens on a serial resource that is never opened.
inline ViStatus openSimulated(const std::string &options, ViSession *vi, ViBoolean reset = VI_FALSE) {
    return openSession("ASRL1::INSTR", options, vi, VI_TRUE, reset);
}

// A string attribute as the caller reads it; the read is expected to succeed.
inline std::string stringAttr(ViSession vi, ViAttr attr, const char *channel = "") {
    char buffer[1024] = "";
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViString(vi, channel, attr, sizeof buffer, buffer)) << attr;
    return buffer;
}

// The maximum of the first entry of the attribute's range table (the model's
// rating), -1 without a table; minimum, when given, receives the entry's minimum.
inline double tableMaximum(ViSession vi, ViAttr attr, double *minimum = nullptr) {
    IviRangeTablePtr table = nullptr;
    double min = -1, max = -1;
    EXPECT_EQ(VI_SUCCESS, Ivi_GetStoredRangeTablePtr(vi, attr, &table));
    if (table != nullptr) {
        EXPECT_EQ(VI_SUCCESS, Ivi_GetViReal64EntryFromIndex(0, table, &min, &max, nullptr, nullptr, nullptr));
    }
    if (minimum != nullptr) {
        *minimum = min;
    }
    return max;
}

enum class Link { Gpib, Pty, Tcp };

inline const char *linkName(Link link) {
    switch (link) {
    case Link::Gpib:
        return "gpib";
    case Link::Pty:
        return "pty";
    case Link::Tcp:
        return "tcp";
    }
    return "?";
}

// The I/O layer loads the GPIB library named here on the first GPIB open.
inline void useGpibStandIn() {
    ::setenv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH, 1);
}

// Makes the emulator reachable on a link and returns the resource name. Each
// GPIB emulator gets an address of its own, so several can be on the bus.
inline std::string serve(pelkor::emu::Emulator &emu, Link link) {
    static int nextGpibAddress = 1;
    switch (link) {
    case Link::Gpib: {
        useGpibStandIn();
        const int address = nextGpibAddress++;
        emu.attachGpib(0, address);
        return "GPIB0::" + std::to_string(address) + "::INSTR";
    }
    case Link::Pty:
        return "ASRL" + emu.servePty() + "::INSTR";
    case Link::Tcp:
        return "TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET";
    }
    return {};
}

using Messages = std::vector<std::string>;

// The messages the emulator has received, in order.
inline Messages messagesOf(const pelkor::emu::Emulator &emu) {
    Messages list;
    for (const auto &entry : emu.transcript()) {
        list.push_back(entry.message);
    }
    return list;
}

// The messages received since the last call, in order.
inline Messages takeMessages(pelkor::emu::Emulator &emu) {
    Messages out = messagesOf(emu);
    emu.clearTranscript();
    return out;
}

// An emulator of the model.
inline pelkor::emu::Options ofModel(const std::string &model) {
    pelkor::emu::Options options;
    options.model = model;
    return options;
}

inline constexpr const char *kLiveOptions = "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1";
inline constexpr const char *kSimulatedOptions = "Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1";

// The I/O layer's trace (PELKOR_VISA_TRACE) of the sessions opened while this
// lives. The pause the driver keeps after a command is measured between its
// writes here: each write is stamped in the driver's thread when it returns, so
// the gaps are exact however late the emulator's thread stamps an arrival.
class WireTrace {
public:
    WireTrace() {
        static std::atomic<int> count{0};
        path_ = (std::filesystem::temp_directory_path() /
                 ("pelkor-wire-trace-" + std::to_string(getpid()) + "-" + std::to_string(count++)))
                    .string();
        if (const char *outer = std::getenv("PELKOR_VISA_TRACE")) {
            outer_ = outer;
        }
        setenv("PELKOR_VISA_TRACE", path_.c_str(), 1);
    }
    ~WireTrace() {
        if (outer_.empty()) {
            unsetenv("PELKOR_VISA_TRACE");
        } else {
            setenv("PELKOR_VISA_TRACE", outer_.c_str(), 1);
        }
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    WireTrace(const WireTrace &) = delete;
    WireTrace &operator=(const WireTrace &) = delete;

    // Only writes after this count from now on.
    void mark() {
        std::error_code absent;
        auto size = std::filesystem::file_size(path_, absent);
        from_ = absent ? 0 : static_cast<std::streamoff>(size);
    }
    // The smallest gap between two successive writes since the mark; a trace
    // with fewer than two writes fails the test, as it shows no pause at all.
    std::chrono::microseconds smallestWriteGap() const {
        std::ifstream in(path_);
        in.seekg(from_);
        std::vector<double> stamps;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string time, resource, operation;
            if (fields >> time >> resource >> operation && operation == "write") {
                stamps.push_back(std::stod(time));
            }
        }
        if (stamps.size() < 2) {
            ADD_FAILURE() << "the I/O trace " << path_ << " holds " << stamps.size() << " writes";
            return std::chrono::microseconds(0);
        }
        auto smallest = std::chrono::microseconds::max();
        for (size_t i = 1; i < stamps.size(); i++) {
            smallest = std::min(smallest, std::chrono::microseconds(std::llround((stamps[i] - stamps[i - 1]) * 1e6)));
        }
        return smallest;
    }

private:
    std::string path_;
    std::string outer_; // a trace this one stands inside of
    std::streamoff from_ = 0;
};

// A test with a session on vi, which must close well at the end.
class SessionTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (vi != VI_NULL) {
            EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
        }
    }
    ViSession vi = VI_NULL;
};

// A session on a new emulator; the stand-in GPIB link has no pause between
// messages, so most wire tests use it. Each test starts as a fresh process
// would: no pause yet. The transcript starts empty after the opening, and
// trace holds the writes from then on.
class LiveSession : public SessionTest {
protected:
    void SetUp() override {
        useGpibStandIn();
        Pelkor_SetConfigureableDelay(0.0);
    }
    void open(Link link = Link::Gpib, const std::string &options = kLiveOptions,
              const pelkor::emu::Options &emuOptions = {}, ViBoolean idQuery = VI_TRUE) {
        emu_ = std::make_unique<pelkor::emu::Emulator>(emuOptions);
        const std::string resource = serve(*emu_, link);
        ASSERT_EQ(VI_SUCCESS, openSession(resource, options, &vi, idQuery)) << resource;
        emu_->clearTranscript();
        trace.mark();
    }
    void TearDown() override {
        SessionTest::TearDown();
        emu_.reset();
    }
    pelkor::emu::Emulator &emu() { return *emu_; }
    // The messages received since the last call, in order.
    Messages sent() { return takeMessages(*emu_); }

    WireTrace trace; // before the emulator, so its sessions are traced

private:
    std::unique_ptr<pelkor::emu::Emulator> emu_;
};

class SimulatedSession : public SessionTest {
protected:
    void open(const std::string &options = kSimulatedOptions, ViBoolean reset = VI_FALSE) {
        ASSERT_EQ(VI_SUCCESS, openSimulated(options, &vi, reset));
        ASSERT_NE(VI_NULL, vi);
    }
};

} // namespace driver_test
