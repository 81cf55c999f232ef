#include "logger.h"

#include "data_file.h"
#include "report.h"
#include "stop_signal.h"
#include "supply_watch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelkor::cli {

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

// Why -o cannot take a name that is already there, in the words of what it is:
// a folder or a device is no "file that exists".
std::string whatIsThere(const std::string &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::strerror(EEXIST);
    }
    if (S_ISDIR(info.st_mode)) {
        return "it is a folder; -o names the new file to write, e.g. " + (path.back() == '/' ? path : path + "/") +
               "run.csv";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return std::string("it is ") +
               (S_ISFIFO(info.st_mode)   ? "a FIFO"
                : S_ISSOCK(info.st_mode) ? "a socket"
                                         : "a device") +
               ", not a file; -o writes a new file only (to send the rows elsewhere, leave -o out and redirect "
               "standard output)";
    }
    if (S_ISLNK(info.st_mode)) {
        return "it is a symbolic link; -o never writes through one (choose another name; the link is left as it is)";
    }
    return "the file exists (choose another name; the file is left as it is)";
}

// The log's output: a new file (never over an existing one) or standard
// output, written through the data-file unit the front panel uses, so both
// keep one rule. A file removed or replaced under the log has its rows
// copied beside it and the log goes on in the copy; a full disk leaves the
// file ending with its last whole row.
class LogFile {
public:
    explicit LogFile(const std::string &path) {
        if (path.empty() || path == "-") {
            pelkorDataFileAdopt(&file_, stdout, "standard output");
            return;
        }
        if (pelkorDataFileCreate(&file_, path.c_str()) != 0) {
            const int err = errno;
            throw UsageError("cannot create " + path + ": " +
                             (err == EEXIST ? whatIsThere(path) : std::string(file_.failure)));
        }
        const auto slash = path.rfind('/');
        std::snprintf(file_.rescueLike, sizeof file_.rescueLike, "%s",
                      path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
        named_ = path;
        rescueFolder() = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }
    ~LogFile() { pelkorDataFileClose(&file_); }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    bool isTerminal() const { return ::isatty(::fileno(file_.stream)) != 0; }
    bool isFile() const { return !named_.empty(); }
    const std::string &named() const { return named_; }
    // Where the rows went on after the named file was lost; empty while it holds.
    const std::string &movedTo() const { return movedTo_; }

    // Writes one line and pushes it to the disk before returning. After a
    // rescue, onMoved(text) is told why the rows are in the copy.
    void line(const std::string &text, const std::function<void(const std::string &)> &onMoved) {
        const std::string whole = text + "\n";
        if (pelkorDataFileWriteLine(&file_, whole.c_str()) == 0) {
            return;
        }
        const int error = errno;
        const std::string was = file_.path, why = file_.failure;
        char where[1536] = "";
        const PelkorDataFate fate = pelkorDataFileCloseFailed(&file_, rescueBeside, where, sizeof where);
        if (!isFile()) {
            // told here, once: what stdio still holds of the line is dropped
            std::clearerr(stdout);
            __fpurge(stdout);
            if (error == EPIPE) {
                throw OutputClosed();
            }
        }
        if (fate == PELKOR_DATA_IN_FILE) {
            throw std::runtime_error("writing " + was + " failed: " + why +
                                     (isFile() ? "; the file ends with the last whole row" : ""));
        }
        if (fate == PELKOR_DATA_LOST) {
            throw std::runtime_error(was + " was removed or replaced during the log and no copy could be made (" +
                                     where + "): the rows written to it are lost");
        }
        if (pelkorDataFileAppend(&file_, where) != 0) {
            throw std::runtime_error(was + " was removed or replaced during the log; its rows are in " + where +
                                     ", which cannot be written on (" + file_.failure + ")");
        }
        movedTo_ = where;
        std::fprintf(stderr,
                     "pelkor: %s was removed or replaced; its rows were copied to %s and the log goes on there\n",
                     was.c_str(), where);
        if (pelkorDataFileWriteLine(&file_, whole.c_str()) != 0) {
            throw std::runtime_error("writing " + movedTo_ + " failed: " + file_.failure);
        }
        onMoved(was + " was removed or replaced (" + why + "); the rows before are copied here and the log goes on");
    }

private:
    static std::string &rescueFolder() {
        static std::string folder;
        return folder;
    }
    // The copy goes beside the lost file, or in the working folder when its
    // folder went too.
    static const char *rescueBeside(const char *name, char *buffer, size_t size) {
        struct stat st {};
        const std::string &folder = rescueFolder();
        const bool there = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::snprintf(buffer, size, "%s/%s", there ? folder.c_str() : ".", name);
        return buffer;
    }

    PelkorDataFile file_{};
    std::string named_;
    std::string movedTo_;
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
    for (auto &text : drainErrors(supply, now)) {
        events.push_back(std::move(text));
    }
    return events;
}

void runSchedule(Steady::time_point start, double step, const volatile std::sig_atomic_t *stop,
                 const std::function<Next()> &sample, const std::function<void(unsigned long long)> &missed,
                 const std::function<bool(unsigned long long)> &wanted, const PelkorClock *clock) {
    struct Calls {
        const std::function<Next()> &sample;
        const std::function<void(unsigned long long)> &missed;
        const std::function<bool(unsigned long long)> &wanted;
    } calls{sample, missed, wanted};
    PelkorScheduleOps ops{};
    ops.context = &calls;
    ops.sample = [](void *context, unsigned long long) {
        const Next next = static_cast<Calls *>(context)->sample();
        return next == Next::go ? PELKOR_SLOT_TAKEN : next == Next::quiet ? PELKOR_SLOT_QUIET : PELKOR_SLOT_STOP;
    };
    ops.missed = [](void *context, unsigned long long count) { static_cast<Calls *>(context)->missed(count); };
    if (wanted) {
        ops.wanted = [](void *context, unsigned long long k) {
            return static_cast<Calls *>(context)->wanted(k) ? 1 : 0;
        };
    }
    pelkorScheduleRun(clock, std::chrono::duration<double>(start.time_since_epoch()).count(), step, stop, &ops);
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

namespace {

// What one attempt at a sample brought back from the worker.
struct Attempt {
    std::optional<Identity> reopened; // who answered, when the session was opened anew
    Steady::time_point reopenedAt{};
    Steady::time_point takenAt{};
    std::optional<Reading> reading;
    std::vector<std::string> events; // status changes and the supply's errors
    std::optional<SupplyError> error;
    std::string answered; // what answered an open that refused its identity
};

// The session, owned by the jobs that use it as well as by the log, so a
// job abandoned at a stop never meets a closed session.
struct Session {
    std::optional<Supply> supply;
    Identity identity; // of the first opening
    std::string resource;
};

} // namespace

void runLog(const Target &target, const LogSettings &settings) {
    const volatile std::sig_atomic_t *stopRequested = installStopSignals();
    // a reader that goes away (pelkor log | head) is a write error, not a kill
    std::signal(SIGPIPE, SIG_IGN);
    LogFile out(settings.file);
    auto session = std::make_shared<Session>();
    StoppableWorker worker;
    try {
        // The log reads the status register itself and reports what it finds
        // as events, so a flagged condition does not end a long log.
        const bool opened = worker.run(
            [session, target]() {
                session->supply.emplace(target, "QueryInstrStatus=0");
                session->identity = identityOf(*session->supply);
                session->resource = session->supply->resource();
            },
            stopRequested);
        if (!opened) {
            throw std::runtime_error("stopped before the supply answered; nothing was logged");
        }
    } catch (...) {
        if (out.isFile()) {
            ::unlink(out.named().c_str()); // nothing was logged: leave no empty file behind
        }
        throw;
    }

    Identity identity = session->identity;
    const std::string resource = session->resource;

    // slot 0 is now; writing the header lines takes its first moments
    SampleClock clock;
    std::optional<std::string> movedEvent;
    auto write = [&](const std::string &text) {
        out.line(text, [&](const std::string &event) { movedEvent = event; });
    };
    if (settings.json) {
        Report header;
        header.text("log", "log", "pelkor");
        header.text("model", "model", identity.model);
        header.text("resource", "resource", resource);
        header.number("step", "step", settings.step, -1, "s");
        header.text("start", "start", isoUtc(clock.startWall()));
        header.text("program", "program", "pelkor " + settings.programVersion);
        write(header.json());
    } else {
        write("# pelkor log");
        write("# model: " + identity.model);
        write("# resource: " + resource);
        write("# step: " + formatStep(settings.step));
        write("# start: " + isoUtc(clock.startWall()));
        write("# program: pelkor " + settings.programVersion);
        write("time (UTC),elapsed (s),voltage (V),current (A),mode,event");
    }

    Progress progress(::isatty(STDERR_FILENO) && (out.isFile() || !out.isTerminal()));
    std::optional<std::uint16_t> lastStatus;
    std::string mode;
    unsigned long long taken = 0;
    // While the supply is out of reach, the error that took it; every step tries to reopen.
    std::optional<SupplyError> down;
    std::string lastTrouble; // the text of the last failure written, so a repeat is not written again

    // A sample has volts and amps, an event its text.
    std::function<void(const SampleClock::Stamp &, std::optional<double>, std::optional<double>, const std::string &)>
        row = [&](const SampleClock::Stamp &at, std::optional<double> volts, std::optional<double> amps,
                  const std::string &event) {
            std::string text;
            if (!settings.json) {
                const std::string v = volts ? formatNumber(*volts, 3) : "", a = amps ? formatNumber(*amps, 3) : "";
                text =
                    at.utc + "," + formatNumber(at.elapsed, 3) + "," + v + "," + a + "," + mode + "," + csvField(event);
            } else {
                Report r;
                r.text("time", "time", at.utc);
                r.number("elapsed", "elapsed", at.elapsed, 3, "s");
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
                text = r.json();
            }
            write(text);
            if (movedEvent) {
                // the first row in the copy says why the rows are there
                const std::string moved = *std::exchange(movedEvent, std::nullopt);
                row(clock.now(), std::nullopt, std::nullopt, moved);
            }
        };
    auto event = [&](const std::string &text) { row(clock.now(), std::nullopt, std::nullopt, text); };
    // A failure is written once, not at every step it lasts.
    auto trouble = [&](const std::string &text) {
        if (text != lastTrouble) {
            mode.clear();
            event(text);
            lastTrouble = text;
        }
    };

    runSchedule(
        clock.start(), settings.step, stopRequested,
        [&]() {
            auto attempt = std::make_shared<Attempt>();
            const std::optional<std::uint16_t> before = lastStatus;
            const bool done = worker.run(
                [session, attempt, target, before, times = clock.clock()]() {
                    try {
                        if (!session->supply) {
                            // a supply switched off or a cable pulled for a while must not end a long log
                            reopen(session->supply, target, attempt->answered);
                            attempt->reopenedAt = SampleClock::timeOn(times);
                            attempt->reopened = identityOf(*session->supply);
                        }
                        // the reading's time: when it is asked for, after any reopen
                        attempt->takenAt = SampleClock::timeOn(times);
                        attempt->reading = session->supply->read();
                        // asks the supply for its errors too, so a link lost here is handled as in the read
                        attempt->events = sampleEvents(*session->supply, before, attempt->reading->status);
                    } catch (const SupplyError &e) {
                        attempt->error = e;
                        if (isLinkFailure(e.status)) {
                            session->supply.reset(); // reopened at the next step
                        }
                    }
                },
                stopRequested);
            if (!done) {
                return Next::stop; // the exchange in progress is abandoned
            }
            if (attempt->reopened) {
                if (down) {
                    mode.clear();
                    row(clock.stamp(attempt->reopenedAt), std::nullopt, std::nullopt, "link restored");
                    down.reset();
                    lastTrouble.clear(); // a loss right after is written again
                }
                if (const auto change = identityChange(identity, *attempt->reopened)) {
                    row(clock.stamp(attempt->reopenedAt), std::nullopt, std::nullopt, *change);
                    identity = *attempt->reopened;
                    lastStatus.reset();
                }
            }
            if (attempt->error) {
                const SupplyError &e = *attempt->error;
                if (isLinkFailure(e.status)) {
                    if (!down) {
                        trouble("link lost: " + oneLine(e.text));
                    }
                } else if (!attempt->answered.empty()) {
                    trouble("reconnect refused, the supply that answered is not the one logged (it answered " +
                            attempt->answered + "); retrying");
                } else {
                    trouble("error: " + oneLine(e.text));
                }
                if (!session->supply || down) {
                    down = e;
                }
                return Next::quiet;
            }
            lastTrouble.clear();
            const Reading &reading = *attempt->reading;
            const SampleClock::Stamp at = clock.stamp(attempt->takenAt);
            mode = modeOf(reading.status);
            for (const auto &text : attempt->events) {
                row(at, std::nullopt, std::nullopt, text);
            }
            lastStatus = reading.status;
            row(at, reading.voltage, reading.current, "");
            progress.show(++taken, at.elapsed, reading.voltage, reading.current, mode.c_str());
            return settings.count && taken >= *settings.count ? Next::stop : Next::go;
        },
        [&](unsigned long long missed) {
            event("missed " + std::to_string(missed) + " steps: a sample took longer than the step");
        },
        [&](unsigned long long k) {
            return !settings.duration || pelkorSlotWithin(k, settings.step, *settings.duration) != 0;
        },
        clock.clock());
    if (*stopRequested) {
        mode.clear();
        event(jobAbandoned() ? "stop requested; the exchange in progress was abandoned" : "stop requested");
    }
    if (!out.movedTo().empty()) {
        throw std::runtime_error(out.named() + " was removed or replaced during the log; all its rows are in " +
                                 out.movedTo());
    }
    if (down) {
        // the log ended with the supply out of reach: the error kept from that exchange, copied once
        throw *down; // NOLINT(misc-throw-by-value-catch-by-reference,cert-err60-cpp)
    }
}

} // namespace pelkor::cli
