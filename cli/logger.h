// "pelkor log": one sample per step on the schedule k x step from the start,
// written as CSV with '#' lines first, a header with units, one row per
// sample and one per event (or the same as JSON lines); every line reaches
// the disk as it is written.
#pragma once

#include "schedule.h"
#include "supply.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelkor::cli {

struct LogSettings {
    double step = 0;                         // seconds, > 0
    std::optional<unsigned long long> count; // samples
    std::optional<double> duration;          // seconds: samples at 0, step, ... up to it
    std::string file;                        // empty or "-": standard output
    std::string programVersion;
    bool json = false; // JSON lines instead of CSV: the header object, then one object per row
};

// Runs the log until its count or duration is reached or SIGINT / SIGTERM
// asks it to stop. Throws SupplyError when the log ends with the supply out
// of reach (after writing the event), std::runtime_error when the file cannot
// be written or was lost on the way (its rows then copied elsewhere, and the
// log gone on there), OutputClosed when the reader of standard output left.
void runLog(const Target &target, const LogSettings &settings);

// The reader of standard output went away (pelkor log | head): the program
// ends quietly, as a filter does.
struct OutputClosed : std::runtime_error {
    OutputClosed() : std::runtime_error("the reader of standard output has gone") {}
};

// The longest step, interval or duration the schedule holds (schedule.h).
inline constexpr double kLongestSchedule = PELKOR_LONGEST_SCHEDULE;

// ---- pieces of the log, plain functions ----

using Steady = std::chrono::steady_clock;

// A driver's description on one line.
std::string oneLine(std::string text);

// "2026-12-15T21:55:48.123Z".
std::string isoUtc(std::chrono::system_clock::time_point time);

// What changed between two readings of the status register, as event texts
// ("output on", "mode CV -> CC", "OVP trip", ...). Nothing for the first reading.
std::vector<std::string> statusEvents(std::optional<std::uint16_t> before, std::uint16_t now);

// The events of statusEvents, and every error the supply holds (read from
// it while its ERR bit is set, see drainErrors).
std::vector<std::string> sampleEvents(const Supply &supply, std::optional<std::uint16_t> before, std::uint16_t now);

// Calls sample() at start, start + step, start + 2 step, ... on the sample
// schedule the front panel keeps too (schedule.h) until it says stop, *stop
// is raised (installStopSignals), or wanted(k) refuses the next slot k. Slots
// that passed while a sample ran late are skipped and counted to missed(),
// unless the sample said quiet (the late one was no sample, e.g. the link was
// down). `clock` null is the monotonic clock, which Steady reads.
enum class Next { go, quiet, stop };
void runSchedule(Steady::time_point start, double step, const volatile std::sig_atomic_t *stop,
                 const std::function<Next()> &sample, const std::function<void(unsigned long long)> &missed,
                 const std::function<bool(unsigned long long)> &wanted = {}, const PelkorClock *clock = nullptr);

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string &text);

} // namespace pelkor::cli
