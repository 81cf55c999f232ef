// Transcript of received messages.
#include "transcript.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace pelkor::emu {

Transcript::Transcript(std::size_t limit, const std::string &file) : limit_(limit) {
    if (!file.empty()) {
        file_.reset(std::fopen(file.c_str(), "w"));
        if (!file_)
            throw std::runtime_error("cannot write the transcript file " + file);
    }
}

void Transcript::record(std::string_view message, std::chrono::steady_clock::time_point when) {
    entries_.push_back({when, std::string(message)});
    if (limit_ != 0 && entries_.size() > limit_)
        entries_.pop_front();
    if (file_) {
        // Seconds since the emulator started, a space, the message as received. to_chars:
        // the host program's locale must not turn the point into a comma.
        double t = std::chrono::duration<double>(when - started_).count();
        char stamp[32];
        auto [end, ec] = std::to_chars(stamp, stamp + sizeof stamp, t, std::chars_format::fixed, 6);
        std::string line(stamp, ec == std::errc{} ? end : stamp);
        line.append(" ").append(message).append("\n");
        std::fputs(line.c_str(), file_.get());
        std::fflush(file_.get()); // a crash or kill must not lose what was received
    }
}

} // namespace pelkor::emu
