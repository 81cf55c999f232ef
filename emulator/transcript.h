// The record of every message the supply received, with its arrival time; optionally also
// written to a file as it arrives. Not thread-safe; the emulator core serialises access.
#pragma once

#include "emulator.h"

#include <cstdio>
#include <deque>
#include <memory>

namespace pelkor::emu {

class Transcript {
public:
    // Throws std::runtime_error when the file cannot be written.
    Transcript(std::size_t limit, const std::string &file);

    void record(std::string_view message, std::chrono::steady_clock::time_point when);
    std::vector<TranscriptEntry> entries() const { return {entries_.begin(), entries_.end()}; }
    void clear() { entries_.clear(); }

private:
    std::size_t limit_; // entries kept, oldest dropped first; 0 keeps all
    std::deque<TranscriptEntry> entries_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_{nullptr, &std::fclose};
};

} // namespace pelkor::emu
