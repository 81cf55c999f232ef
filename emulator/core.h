// The emulator's shared core: one supply, its transcript and the fault setting, used by every
// link (pty, TCP, GPIB bus) at once. Internal to the library.
#pragma once

#include "emulator.h"
#include "supply.h"
#include "transcript.h"

#include <memory>
#include <mutex>

namespace pelkor::emu {

// What a link does with one received message.
struct Outcome {
    std::optional<std::string> reply; // without terminator; nullopt: nothing to send
    bool drop = false;                // close the link instead of answering
    std::chrono::milliseconds delay{0};
    bool withheld = false;                     // a reply existed but the fault swallowed it
    bool terminated = true;                    // the link ends the reply with its terminator
    bool endless = false;                      // stream links: keep sending the reply's text while the fault lasts
    std::chrono::milliseconds byteInterval{0}; // stream links: pause before each byte (0: all at once)
};

struct Emulator::Core {
    explicit Core(Options opts);

    // Records the message, runs it and applies the fault injection to the reply.
    Outcome receive(std::string_view message, std::chrono::steady_clock::time_point when);
    // For requests on a link that are not messages (a GPIB read with nothing to say).
    void raiseError(int code);
    // Whether an endless answer is still to be streamed (the fault has not been changed).
    bool streaming() const;

    Options options;
    mutable std::mutex mutex; // guards everything below
    Supply supply;
    Transcript transcript;
    Fault fault;
};

// Every second character replaced, so no reply can still match its expected mnemonic.
std::string garble(std::string_view reply);

namespace gpib {
// Bus registry, used by Emulator::attachGpib and its destructor.
void attachCore(int board, int pad, std::shared_ptr<Emulator::Core> core);
void detachCore(const Emulator::Core *core);
} // namespace gpib

} // namespace pelkor::emu
