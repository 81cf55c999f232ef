// The front panel as a bench user meets it over a serial link: the emulator
// on a pseudo-terminal, the real event loop and timers, every figure taken
// from the times at which the supply received its messages.
//
// BM_SixtySecondSession: polling at its acquisition interval (1.5 s), an
// acquisition of voltage and current at the 2.0 s step (30 samples), a
// voltage change committed every 3.1 s, an OVP limit at or below the voltage
// committed every 6.2 s (not sent: the supply's limit is read back), a
// message popup held open for 5 s from the 20th second, and the sequence
// panel opened at the 40th second and closed half a second later (the main
// panel's refresh). Beside it a 10 ms probe timer measures how late the
// interface thread lets it fire.
//
// BM_TwentyStepSequence: 20 steps of 1 s each; how far the run's end falls
// from the sum of the holds.
//
// BM_ConnectAfterCancel: Connect to a silent supply, Cancel once its first
// query is out, then Connect again to the supply answering; how long that
// second Connect takes, against a Connect on an idle link.
//
// BM_ExitReportSilentSupply: the supply goes silent while polling; the exit
// report asks it with the event loop ended. How long the report asks, and
// the longest the window goes without a redraw meanwhile.
//
// Each takes about a minute; run them by hand, they are in no suite.
#include "bench_common.h"
#include "bench_loop.h"
#include "emulator.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using pelkor::emu::TranscriptEntry;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * double(v.size())) - 1));
    return v[i];
}

// Lateness of each sample against k * step from the first, and the slots
// that no sample filled. A sample and a poll both begin with "VOUT?" (a
// commit may come between a sample's voltage and current); for slot k the
// "VOUT?" nearest after k * step (from 0.1 s before) counts as its sample, and
// a slot with none within half a step is missing. Polls are 1.5 s apart, so
// a late sample may be taken for a poll: the figures err on the kind side.
struct Schedule {
    std::vector<double> lateness;
    int missing = 0;
};

Schedule schedule(const std::vector<TranscriptEntry> &t, double step, int planned) {
    std::vector<double> pairs;
    for (const auto &e : t)
        if (e.message == "VOUT?")
            pairs.push_back(seconds(e.time - t.front().time));
    Schedule s;
    if (pairs.empty())
        return s;
    for (int k = 0; k < planned; ++k) {
        const double due = pairs.front() + step * k;
        auto it = std::lower_bound(pairs.begin(), pairs.end(), due - 0.1);
        if (it == pairs.end() || *it >= due + step / 2) {
            ++s.missing;
            continue;
        }
        s.lateness.push_back(std::abs(*it - due));
    }
    return s;
}

// With PELKOR_BENCH_TRANSCRIPT set, the messages and their times (s) go to
// that file, to see what the figures come from.
void dumpTranscript(const std::vector<TranscriptEntry> &t) {
    const char *path = std::getenv("PELKOR_BENCH_TRANSCRIPT");
    if (!path || t.empty())
        return;
    if (FILE *f = std::fopen(path, "w")) {
        for (const auto &e : t)
            std::fprintf(f, "%10.4f %s\n", seconds(e.time - t.front().time), e.message.c_str());
        std::fclose(f);
    }
}

// A 10 ms timer on the interface thread: how late each firing comes.
class Probe {
public:
    Probe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (last_ != Clock::time_point{}) {
                lateness_.push_back(std::max(0.0, seconds(now - last_) - 0.010));
                if (lateness_.back() > worst_)
                    worst_ = lateness_.back(), worstAt_ = seconds(now - first_);
            } else {
                first_ = now;
            }
            last_ = now;
        });
        timer_.start();
    }
    const std::vector<double> &lateness() const { return lateness_; }
    double worstAt() const { return worstAt_; } // seconds after the probe started
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
    Clock::time_point first_{}, last_{};
    std::vector<double> lateness_;
    double worst_ = 0.0, worstAt_ = 0.0;
};

struct Supply {
    pelkor::emu::Emulator emu;
    std::filesystem::path config;
    explicit Supply(const char *tag) : emu(options()) {
        config =
            std::filesystem::temp_directory_path() / ("pelkor_bench_" + std::string(tag) + std::to_string(getpid()));
        acqbench::headless(config.string());
        std::filesystem::create_directories(config);
        setenv("PELKOR_ASRL9", emu.servePty().c_str(), 1);
        std::snprintf(gaucPathName, sizeof gaucPathName, "%s", (config / "session.dat").string().c_str());
        gsiSelectionStatus = 1;
    }
    ~Supply() { std::filesystem::remove_all(config); }
    static pelkor::emu::Options options() {
        pelkor::emu::Options o;
        o.model = "ZMA60-20";
        return o;
    }
};

void BM_SixtySecondSession(benchmark::State &state) {
    const bool withPopup = state.range(0) != 0;
    for (auto _ : state) {
        Supply supply("session");
        std::vector<std::pair<Clock::time_point, double>> commits;
        Clock::time_point popupFrom{}, popupUntil{};
        std::unique_ptr<Probe> probe;
        Clock::time_point startedAt{};
        const auto t0 = Clock::now();
        acqbench::runConnected(
            9,
            [&] {
                supply.emu.clearTranscript();
                acqbench::setUp(1, 1, PELKOR_ACQ_SAMPLES, 0);
                uitest::setValue(gDataAcqPanelHandle, ACQPANEL_NUM_SAMPLES, 30);
                startedAt = Clock::now();
                uitest::commit(gDataAcqPanelHandle, ACQPANEL_START);
                probe = std::make_unique<Probe>();
                // Voltage changes as the operator types them, 3.1 s apart; the
                // latency counts from when Enter was pressed, so a busy
                // interface thread that answers late counts too.
                const auto base = Clock::now();
                for (int n = 1; n <= 18; ++n)
                    QTimer::singleShot(n * 3100, Qt::PreciseTimer, [&commits, n, base] {
                        const double volts = 1.0 + 0.01 * n;
                        commits.emplace_back(base + std::chrono::milliseconds(n * 3100), volts);
                        uitest::setValue(gMainPanelHandle, MAINPANEL_VOLTAGE, volts);
                    });
                // OVP limits the panel refuses: the supply's limit comes back.
                for (int n = 1; n <= 9; ++n)
                    QTimer::singleShot(n * 6200 + 1550, Qt::PreciseTimer,
                                       [] { uitest::setValue(gMainPanelHandle, MAINPANEL_OVP, 0.5); });
                // The sequence panel opened and closed.
                QTimer::singleShot(40000, [] {
                    uitest::commit(gMainPanelHandle, MAINPANEL_AUTO_SEQUENCE);
                    QTimer::singleShot(500, [] { uitest::commit(gSequencePanelHandle, SEQPANEL_CLOSE); });
                });
                // Right-click help left open for 5 s.
                if (withPopup)
                    QTimer::singleShot(20000, [&] {
                        QTimer::singleShot(5000, [&] {
                            if (auto *box = QApplication::activeModalWidget())
                                box->close();
                        });
                        uitest::scriptPopups(false);
                        popupFrom = Clock::now();
                        MessagePopup("Help", "Held open for 5 s.");
                        popupUntil = Clock::now();
                        uitest::scriptPopups(true);
                    });
                acqbench::quitWhenIdle();
            },
            false);
        probe->stop();
        state.SetIterationTime(seconds(Clock::now() - t0));

        const auto transcript = supply.emu.transcript();
        dumpTranscript(transcript);
        const auto samples = schedule(transcript, 2.0, 30);
        // Sample 0 counts from Start: the first voltage query the supply got.
        double sample0 = -1.0;
        for (const auto &e : transcript)
            if (e.message == "VOUT?" && e.time >= startedAt) {
                sample0 = seconds(e.time - startedAt);
                break;
            }
        std::vector<double> latency;
        for (const auto &[at, volts] : commits) {
            char wanted[32];
            std::snprintf(wanted, sizeof wanted, "VSET %.6f", volts);
            for (const auto &e : transcript)
                if (e.message.rfind(wanted, 0) == 0 && e.time >= at) {
                    latency.push_back(seconds(e.time - at));
                    break;
                }
        }
        state.counters["probe_max_late_ms"] = percentile(probe->lateness(), 1.0) * 1e3;
        state.counters["probe_p99_late_ms"] = percentile(probe->lateness(), 0.99) * 1e3;
        state.counters["probe_worst_at_s"] = probe->worstAt();
        state.counters["sample0_after_start_ms"] = sample0 * 1e3;
        state.counters["samples"] = double(samples.lateness.size());
        state.counters["samples_missing"] = samples.missing;
        state.counters["sample_p99_late_ms"] = percentile(samples.lateness, 0.99) * 1e3;
        state.counters["sample_max_late_ms"] = percentile(samples.lateness, 1.0) * 1e3;
        state.counters["commits_on_wire"] = double(latency.size());
        state.counters["commit_max_s"] = percentile(latency, 1.0);
        state.counters["commit_median_s"] = percentile(latency, 0.5);
        state.counters["popup_s"] = seconds(popupUntil - popupFrom);
    }
}

void BM_TwentyStepSequence(benchmark::State &state) {
    const int steps = 20;
    for (auto _ : state) {
        Supply supply("sequence");
        Clock::time_point runAt{};
        const auto t0 = Clock::now();
        acqbench::runConnected(
            9,
            [&] {
                uitest::commit(gMainPanelHandle, MAINPANEL_AUTO_SEQUENCE);
                for (int n = 1; n <= steps; ++n) {
                    uitest::selectMenuItem(gSequenceMenuBarHandle, SEQMENU_EDIT_ADD);
                    const double cells[6] = {1.0 + 0.1 * n, 1.0, 0.0, 0, 0, 1};
                    for (int c = 1; c <= 6; ++c)
                        uitest::editCell(gSequencePanelHandle, SEQPANEL_TABLE, n, c, cells[c - 1]);
                }
                supply.emu.clearTranscript();
                runAt = Clock::now();
                uitest::selectMenuItem(gSequenceMenuBarHandle, SEQMENU_RUN);
                acqbench::quitWhenDone([] { return guiSequenceRepeat != 0; });
            },
            false);
        state.SetIterationTime(seconds(Clock::now() - t0));

        // The run ends with "VSET 0"; it should come `steps` holds after Run.
        const auto transcript = supply.emu.transcript();
        double end = -1.0;
        for (const auto &e : transcript)
            if (e.message.rfind("VSET 0.000000", 0) == 0)
                end = seconds(e.time - runAt);
        state.counters["sequence_s"] = end;
        state.counters["end_error_ms"] = (end - steps * 1.0) * 1e3;
    }
}

// Connect through serial port 9, returning once the worker is done with it.
double timedConnect() {
    uitest::onBackgroundWork(pelkorWorkerWaitIdle);
    const auto t0 = Clock::now();
    uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT);
    return seconds(Clock::now() - t0);
}

void BM_ConnectAfterCancel(benchmark::State &state) {
    for (auto _ : state) {
        Supply supply("cancel");
        double idle = 0.0, afterCancel = 0.0;
        const auto t0 = Clock::now();
        acqbench::runProgram([&] {
            uitest::setValue(gConfigPanelHandle, CONFIGPANEL_INTERFACE, 4);
            uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 9);
            idle = timedConnect();
        });
        acqbench::runProgram([&] {
            supply.emu.clearTranscript();
            supply.emu.setFault(pelkor::emu::Fault::NoAnswer);
            uitest::onBackgroundWork(nullptr);
            uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT);
            while (supply.emu.transcript().empty())
                usleep(1000);
            uitest::commit(gConfigPanelHandle, CONFIGPANEL_CANCEL);
            const auto cancelled = Clock::now();
            supply.emu.setFault(pelkor::emu::Fault::None);
            timedConnect();
            afterCancel = seconds(Clock::now() - cancelled);
        });
        state.SetIterationTime(seconds(Clock::now() - t0));
        state.counters["connect_idle_s"] = idle;
        state.counters["connect_after_cancel_s"] = afterCancel;
    }
}

void BM_ExitReportSilentSupply(benchmark::State &state) {
    for (auto _ : state) {
        Supply supply("report");
        std::vector<Clock::time_point> draws;
        const auto t0 = Clock::now();
        acqbench::runConnected(9, [&] {
            uitest::onDraw([&draws] { draws.push_back(Clock::now()); });
            supply.emu.clearTranscript();
            supply.emu.setFault(pelkor::emu::Fault::NoAnswer);
            uitest::onBackgroundWork(pelkorWorkerWaitIdle);
            uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER);
        });
        const auto ended = Clock::now();
        state.SetIterationTime(seconds(ended - t0));
        // The report's question is the last message the supply received.
        const auto transcript = supply.emu.transcript();
        const auto asked = transcript.empty() ? ended : transcript.back().time;
        double gap = 0.0;
        auto last = asked;
        for (const auto &d : draws)
            if (d >= asked) {
                gap = std::max(gap, seconds(d - last));
                last = d;
            }
        state.counters["report_s"] = seconds(ended - asked);
        state.counters["report_draws"] = double(draws.size());
        state.counters["report_longest_undrawn_ms"] = draws.empty() ? seconds(ended - asked) * 1e3 : gap * 1e3;
    }
}

BENCHMARK(BM_SixtySecondSession)
    ->ArgName("popup")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_TwentyStepSequence)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ConnectAfterCancel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExitReportSilentSupply)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
