#include "logger.h"

#include "report.h"
#include "stop_signal.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace pelkor::cli {

namespace {

// Sleeps until the monotonic time point; false when a stop was requested.
bool sleepUntil(Steady::time_point when, const volatile std::sig_atomic_t *stopRequested) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec target{static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
    while (!*stopRequested) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
        if (rc == 0) {
            return !*stopRequested;
        }
        if (rc != EINTR) {
            return !*stopRequested;
        }
    }
    return false;
}

} // namespace

std::string oneLine(std::string text) {
    for (char &c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

namespace {

std::string formatStep(double seconds) {
    return formatNumber(seconds, -1) + " s";
}

class CsvFile {
public:
    explicit CsvFile(const std::string &path) : path_(path) {
        if (path.empty() || path == "-") {
            out_ = stdout;
            path_ = "standard output";
            return;
        }
        // never over an existing file: a log of yesterday is not lost to a typo
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw UsageError("cannot create " + path + ": " + std::strerror(errno) +
                             (errno == EEXIST ? " (choose another name; the file is left as it is)" : ""));
        }
        out_ = ::fdopen(fd, "w");
        owned_ = true;
    }
    ~CsvFile() {
        if (owned_) {
            std::fclose(out_);
        }
    }
    CsvFile(const CsvFile &) = delete;
    CsvFile &operator=(const CsvFile &) = delete;

    bool isTerminal() const { return ::isatty(::fileno(out_)) != 0; }
    const std::string &path() const { return path_; }

    // Writes one line and pushes it to the disk before returning.
    void line(const std::string &text) {
        if (std::fputs(text.c_str(), out_) < 0 || std::fputc('\n', out_) == EOF || std::fflush(out_) != 0) {
            fail();
        }
        // pipes and terminals cannot sync, and need not
        if (::fdatasync(::fileno(out_)) != 0 && errno != EINVAL && errno != EROFS) {
            fail();
        }
    }

private:
    [[noreturn]] void fail() const {
        throw std::runtime_error("writing " + path_ + " failed: " + std::strerror(errno));
    }
    std::FILE *out_ = nullptr;
    std::string path_;
    bool owned_ = false;
};

class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    ~Progress() {
        if (shown_) {
            std::fputc('\n', stderr);
        }
    }
    void show(unsigned long long samples, double elapsed, double volts, double amps, const char *mode) {
        if (!enabled_) {
            return;
        }
        std::fprintf(stderr, "\r%llu samples, %s s: %s V %s A %-4s ", samples, formatNumber(elapsed, 1).c_str(),
                     formatNumber(volts, 3).c_str(), formatNumber(amps, 3).c_str(), mode);
        std::fflush(stderr);
        shown_ = true;
    }

private:
    bool enabled_;
    bool shown_ = false;
};

} // namespace

std::string isoUtc(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const long long seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const time_t t = static_cast<time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms - seconds * 1000));
    return text;
}

unsigned long long nextSlot(unsigned long long k, double elapsed, double step) {
    const double latest = std::floor(elapsed / step); // the last slot whose time has come
    if (latest <= static_cast<double>(k + 1)) {
        return k + 1;
    }
    return static_cast<unsigned long long>(latest);
}

bool slotWithin(unsigned long long k, double step, double duration) {
    // a small tolerance, so 0.1 s steps over 0.3 s take four samples
    return static_cast<double>(k) * step <= duration * (1 + 1e-9) + 1e-9;
}

std::vector<std::string> statusEvents(std::optional<std::uint16_t> before, std::uint16_t now) {
    std::vector<std::string> events;
    if (!before) {
        return events;
    }
    const std::string was = modeOf(*before), is = modeOf(now);
    if (was != is) {
        if (is == "OVP") {
            events.emplace_back("OVP trip");
        } else if (is == "FOLD") {
            events.emplace_back("foldback shutdown");
        } else if (was == "OVP" || was == "FOLD") {
            events.push_back((was == "OVP" ? "OVP cleared, " : "foldback cleared, ") +
                             (is == "OFF" ? std::string("output off") : "output on in " + is));
        } else if (was == "OFF") {
            events.push_back("output on in " + is);
        } else if (is == "OFF") {
            events.emplace_back("output off");
        } else {
            events.push_back("mode " + was + " -> " + is);
        }
    }
    constexpr std::uint16_t kConditions = PELKOR_VAL_STATUS_OT | PELKOR_VAL_STATUS_SD | PELKOR_VAL_STATUS_ACF |
                                          PELKOR_VAL_STATUS_OPF | PELKOR_VAL_STATUS_SNSP | PELKOR_VAL_STATUS_REM;
    const std::uint16_t raised = static_cast<std::uint16_t>(now & ~*before & kConditions);
    const std::uint16_t cleared = static_cast<std::uint16_t>(*before & ~now & kConditions);
    for (const auto &w : statusWords(raised)) {
        events.push_back(w == "REM" ? "remote" : "status " + w + " set");
    }
    for (const auto &w : statusWords(cleared)) {
        events.push_back(w == "REM" ? "local" : "status " + w + " cleared");
    }
    return events;
}

std::vector<std::string> sampleEvents(const Supply &supply, std::optional<std::uint16_t> before, std::uint16_t now) {
    std::vector<std::string> events = statusEvents(before, now);
    if ((now & PELKOR_VAL_STATUS_ERR) && !(before && (*before & PELKOR_VAL_STATUS_ERR))) {
        ViInt32 code = 0;
        ViChar message[256] = "";
        supply.check(Pelkor_error_query(supply.vi(), &code, message), "reading the supply's error");
        events.push_back("supply error " + std::to_string(code) + ": " + message);
    }
    return events;
}

void runSchedule(Steady::time_point start, double step, const volatile std::sig_atomic_t *stop,
                 const std::function<Next()> &sample, const std::function<void(unsigned long long)> &missed,
                 const std::function<bool(unsigned long long)> &wanted) {
    const auto period = std::chrono::duration<double>(step);
    for (unsigned long long k = 0;;) {
        if (!sleepUntil(start + std::chrono::duration_cast<Steady::duration>(period * static_cast<double>(k)), stop)) {
            return;
        }
        const Next next = sample();
        if (next == Next::stop) {
            return;
        }
        const unsigned long long slot = nextSlot(k, std::chrono::duration<double>(Steady::now() - start).count(), step);
        if (slot > k + 1 && next == Next::go) {
            missed(slot - k - 1);
        }
        k = slot;
        if (wanted && !wanted(k)) {
            return;
        }
    }
}

std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

void runLog(const Target &target, const LogSettings &settings) {
    const volatile std::sig_atomic_t *stopRequested = installStopSignals();
    // a reader that goes away (pelkor log | head) is a write error, not a kill
    std::signal(SIGPIPE, SIG_IGN);
    CsvFile csv(settings.file);
    const bool wroteToFile = !(settings.file.empty() || settings.file == "-");
    std::optional<Supply> opened;
    try {
        // The log reads the status register itself and reports what it finds
        // as events, so a flagged condition does not end a long log.
        opened.emplace(target, "QueryInstrStatus=0");
    } catch (...) {
        if (wroteToFile) {
            ::unlink(settings.file.c_str()); // nothing was logged: leave no empty file behind
        }
        throw;
    }
    const std::string model = opened->model(), resource = opened->resource();
    // While the link is down, the error that took it; every step tries to reopen.
    std::optional<SupplyError> linkDown;

    // slot 0 is now; writing the header lines takes its first moments
    const auto start = Steady::now();
    const auto startWall = std::chrono::system_clock::now();
    if (settings.json) {
        Report header;
        header.text("log", "log", "pelkor");
        header.text("model", "model", model);
        header.text("resource", "resource", resource);
        header.number("step", "step", settings.step, -1, "s");
        header.text("start", "start", isoUtc(startWall));
        header.text("program", "program", "pelkor " + settings.programVersion);
        csv.line(header.json());
    } else {
        csv.line("# pelkor log");
        csv.line("# model: " + model);
        csv.line("# resource: " + resource);
        csv.line("# step: " + formatStep(settings.step));
        csv.line("# start: " + isoUtc(startWall));
        csv.line("# program: pelkor " + settings.programVersion);
        csv.line("time (UTC),elapsed (s),voltage (V),current (A),mode,event");
    }

    Progress progress(::isatty(STDERR_FILENO) && (wroteToFile || !csv.isTerminal()));
    std::optional<std::uint16_t> lastStatus;
    std::string mode;
    unsigned long long taken = 0;

    // A sample has volts and amps, an event its text.
    auto row = [&](const std::string &time, double elapsed, std::optional<double> volts, std::optional<double> amps,
                   const std::string &event) {
        const std::string v = volts ? formatNumber(*volts, 3) : "", a = amps ? formatNumber(*amps, 3) : "";
        if (!settings.json) {
            csv.line(time + "," + formatNumber(elapsed, 3) + "," + v + "," + a + "," + mode + "," + csvField(event));
            return;
        }
        Report r;
        r.text("time", "time", time);
        r.number("elapsed", "elapsed", elapsed, 3, "s");
        if (volts) {
            r.number("voltage", "voltage", *volts, 3, "V");
            r.number("current", "current", *amps, 3, "A");
        }
        if (!mode.empty()) {
            r.text("mode", "mode", mode);
        }
        if (!event.empty()) {
            r.text("event", "event", event);
        }
        csv.line(r.json());
    };
    auto event = [&](const std::string &text) {
        row(isoUtc(std::chrono::system_clock::now()), std::chrono::duration<double>(Steady::now() - start).count(),
            std::nullopt, std::nullopt, text);
    };

    runSchedule(
        start, settings.step, stopRequested,
        [&]() {
            const auto when = std::chrono::system_clock::now();
            const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
            Reading reading;
            std::vector<std::string> changes;
            try {
                if (linkDown) {
                    // a supply switched off or a cable pulled for a while must not end a long log
                    opened.emplace(target, "QueryInstrStatus=0");
                    linkDown.reset();
                    event("link restored");
                }
                reading = opened->read();
                // asks the supply for its error too, so a link lost here is handled as in the read
                changes = sampleEvents(*opened, lastStatus, reading.status);
            } catch (const SupplyError &e) {
                if (!isLinkFailure(e.status)) {
                    mode.clear();
                    event("error: " + oneLine(e.text));
                    throw;
                }
                if (!linkDown) {
                    mode.clear();
                    event("link lost: " + oneLine(e.text));
                    opened.reset();
                }
                linkDown = e;
                return Next::quiet;
            }
            mode = modeOf(reading.status);
            for (const auto &text : changes) {
                row(isoUtc(when), elapsed, std::nullopt, std::nullopt, text);
            }
            lastStatus = reading.status;
            row(isoUtc(when), elapsed, reading.voltage, reading.current, "");
            progress.show(++taken, elapsed, reading.voltage, reading.current, mode.c_str());
            return settings.count && taken >= *settings.count ? Next::stop : Next::go;
        },
        [&](unsigned long long missed) {
            event("missed " + std::to_string(missed) + " steps: a sample took longer than the step");
        },
        [&](unsigned long long k) { return !settings.duration || slotWithin(k, settings.step, *settings.duration); });
    if (*stopRequested) {
        event("stop requested");
    }
    if (linkDown) {
        throw *linkDown; // the log ended with the supply out of reach
    }
}

} // namespace pelkor::cli
