// "pelkor log": one sample per step on the schedule k x step from the start,
// written as CSV with '#' lines first, a header with units, one row per
// sample and one per event (or the same as JSON lines); every line reaches
// the disk as it is written.
#pragma once

#include "supply.h"

#include <chrono>
#include <cstdint>
#include <optional>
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
// asks it to stop. Throws SupplyError when the supply or the link fails
// (after writing the event), std::runtime_error when the file cannot be written.
void runLog(const Target &target, const LogSettings &settings);

// ---- pieces of the log, plain functions ----

// "2026-12-15T21:55:48.123Z".
std::string isoUtc(std::chrono::system_clock::time_point time);

// The slot to sample next after slot k when elapsed seconds have passed
// since the start: k + 1, taken late while its step lasts; when later slots
// are due too, the latest of them, and the ones between are missed. Slots
// never move, so a late sample does not shift the schedule.
unsigned long long nextSlot(unsigned long long k, double elapsed, double step);

// Whether slot k still belongs to a log of the given duration.
bool slotWithin(unsigned long long k, double step, double duration);

// What changed between two readings of the status register, as event texts
// ("output on", "mode CV -> CC", "OVP trip", ...). Nothing for the first reading.
std::vector<std::string> statusEvents(std::optional<std::uint16_t> before, std::uint16_t now);

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string &text);

} // namespace pelkor::cli
