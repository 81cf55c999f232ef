// Shared pieces of the driver's tests: the links that reach the supply
// emulator (the stand-in GPIB library, a pseudo-terminal, TCP), opening a
// session on one, the emulator's transcript, the session's error information,
// and a simulated and a live session fixture.
#pragma once

#include "Pelkor.h"
#include "emulator.h"
#include "ivi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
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

// Makes the emulator reachable on a link and returns the resource name. Each
// GPIB emulator gets an address of its own, so several can be on the bus.
inline std::string serve(pelkor::emu::Emulator &emu, Link link) {
    static int nextGpibAddress = 1;
    switch (link) {
    case Link::Gpib: {
        ::setenv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH, 1);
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

inline constexpr const char *kLiveOptions = "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1";
inline constexpr const char *kSimulatedOptions = "Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1";

// A session on the emulator; the stand-in GPIB link has no pause between
// messages, so most wire tests use it. The transcript starts empty after
// the opening.
class LiveSession : public ::testing::Test {
protected:
    void open(Link link = Link::Gpib, const std::string &options = kLiveOptions, pelkor::emu::Options emuOptions = {}) {
        emu_ = std::make_unique<pelkor::emu::Emulator>(emuOptions);
        const std::string resource = serve(*emu_, link);
        ASSERT_EQ(VI_SUCCESS, openSession(resource, options, &vi)) << resource;
        emu_->clearTranscript();
    }
    void TearDown() override {
        if (vi != VI_NULL) {
            EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
        }
        emu_.reset();
    }
    pelkor::emu::Emulator &emu() { return *emu_; }
    // The messages received since the last call, in order.
    Messages sent() {
        Messages out = messagesOf(*emu_);
        emu_->clearTranscript();
        return out;
    }

    ViSession vi = VI_NULL;

private:
    std::unique_ptr<pelkor::emu::Emulator> emu_;
};

class SimulatedSession : public ::testing::Test {
protected:
    void open(const std::string &options = kSimulatedOptions) {
        ASSERT_EQ(VI_SUCCESS, openSession("ASRL1::INSTR", options, &vi));
    }
    void TearDown() override {
        if (vi != VI_NULL) {
            EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
        }
    }
    ViSession vi = VI_NULL;
};

} // namespace driver_test
