// What the log and the MQTT bridge share while they watch a supply for a long
// time: when a reading was taken, every error the supply holds, and whether
// the supply that answers after a reconnect is the one watched before.
#pragma once

#include "clock.h"
#include "supply.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelkor::cli {

// Time stamps of readings and events. Both the UTC time and the elapsed
// seconds come from the schedules' clock (clock.h; null: the monotonic clock,
// which Steady reads too), counted from one start: a step of the wall clock
// (NTP, a user) never makes a later row look earlier, and a stamp is never
// before the one given out last.
class SampleClock {
public:
    using Steady = std::chrono::steady_clock;
    explicit SampleClock(const PelkorClock *clock = nullptr);
    SampleClock(Steady::time_point start, std::chrono::system_clock::time_point startWall,
                const PelkorClock *clock = nullptr);

    struct Stamp {
        std::string utc; // "2026-12-15T21:55:48.123Z"
        double elapsed;  // seconds since the start
    };
    // The stamp of a moment: take `when` just before the reading is asked
    // for (after any reconnect), not when the slot began.
    Stamp stamp(Steady::time_point when);
    Stamp now() { return stamp(timeNow()); }

    // The time on the clock; safe from any thread.
    Steady::time_point timeNow() const { return timeOn(clock_); }
    static Steady::time_point timeOn(const PelkorClock *clock);
    const PelkorClock *clock() const { return clock_; }
    Steady::time_point start() const { return start_; }
    std::chrono::system_clock::time_point startWall() const { return startWall_; }

private:
    const PelkorClock *clock_;
    Steady::time_point start_;
    std::chrono::system_clock::time_point startWall_;
    Steady::time_point last_;
};

// Reads the supply's error ("ERR?") while its status register shows ERR, at
// most `most` times, and returns one event text per error ("supply error 6:
// ..."). Not only when ERR rises: an error that comes after the last query
// keeps the bit set. `status` is updated with the last register read.
std::vector<std::string> drainErrors(const Supply &supply, std::uint16_t &status, int most = 8);

// Who answered: the model in use and the supply's identification reply.
struct Identity {
    std::string model;
    std::string reply; // e.g. "ID ZMA12-100 Version 1.14TR"
};
Identity identityOf(const Supply &supply);

// The event text when a different supply answers after a reconnect
// ("different supply: was ZMA12-100 (ID ...), now ZK60-1 (ID ...)"); nothing
// when model and reply are the same.
std::optional<std::string> identityChange(const Identity &before, const Identity &now);

// A failed open because the supply's identification was not the expected
// one (an unknown model, or not the model asked for).
bool isIdentityFailure(ViStatus status);

// What answers the identification query at the target, read without
// checking it: the reply as it came, or why none could be read. For the
// event row of a reconnect that met an unrecognised identity.
std::string whatAnswers(const Target &target);

// Opens the supply at the target again after its link was lost (status
// checks off: the caller reads the status itself). When what answers is not
// the supply expected, `answered` says what it is (whatAnswers) and the
// error is thrown on.
void reopen(std::optional<Supply> &supply, const Target &target, std::string &answered);

} // namespace pelkor::cli
