// A two-minute acquisition at the 2.0 s step against the emulator on a
// pseudo-terminal, on the real event loop and timer, with the main panel's
// polling running beside it as in use. The emulator stamps each message as it
// arrives; sample k's "VOUT?" should arrive k step times after sample 0's.
// Reports the largest and the mean deviation from that schedule.
#include "bench_common.h"
#include "bench_loop.h"
#include "emulator.h"

#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Arrival times of the acquisition's measurements. Only voltage is logged, so
// a sample is a "VOUT?" that no "IOUT?" follows before the next "VOUT?"; the
// polling asks for both.
std::vector<Clock::time_point> sampleTimes(const pelkor::emu::Emulator &supply) {
    const auto transcript = supply.transcript();
    std::vector<Clock::time_point> times;
    for (size_t k = 0; k < transcript.size(); ++k) {
        if (transcript[k].message != "VOUT?")
            continue;
        bool polled = false;
        for (size_t j = k + 1; j < transcript.size() && transcript[j].message != "VOUT?"; ++j)
            if (transcript[j].message == "IOUT?")
                polled = true;
        if (!polled)
            times.push_back(transcript[k].time);
    }
    return times;
}

void BM_TwoMinuteSessionSchedule(benchmark::State &state) {
    const double step = 2.0;
    const auto config = std::filesystem::temp_directory_path() / ("pelkor_bench_sched_" + std::to_string(getpid()));
    acqbench::headless(config.string());
    pelkor::emu::Options options;
    options.model = "ZMA60-20";

    for (auto _ : state) {
        pelkor::emu::Emulator supply(options);
        setenv("PELKOR_ASRL9", supply.servePty().c_str(), 1);
        const std::string file = (config / "schedule.dat").string();
        std::filesystem::create_directories(config);
        std::snprintf(gaucPathName, sizeof gaucPathName, "%s", file.c_str());
        gsiSelectionStatus = 1;
        const auto t0 = Clock::now();
        acqbench::runConnected(
            9,
            [&] {
                supply.clearTranscript();
                acqbench::setUp(1, 0, PELKOR_ACQ_DURATION, 2);
                uitest::commit(gDataAcqPanelHandle, ACQPANEL_START);
                acqbench::quitWhenIdle();
            },
            false);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());

        const auto times = sampleTimes(supply);
        double worst = 0.0, sum = 0.0;
        for (size_t k = 0; k < times.size(); ++k) {
            const double due = step * double(k);
            const double at = std::chrono::duration<double>(times[k] - times[0]).count();
            worst = std::max(worst, std::abs(at - due));
            sum += std::abs(at - due);
            std::fprintf(stderr, "%s%.0f", k ? " " : "deviation of each sample, ms: ", (at - due) * 1e3);
        }
        std::fprintf(stderr, "\n");
        state.counters["samples"] = double(times.size());
        state.counters["max_deviation_ms"] = worst * 1e3;
        state.counters["mean_deviation_ms"] = times.empty() ? 0.0 : sum / double(times.size()) * 1e3;
        const double last = times.size() > 1 ? std::chrono::duration<double>(times.back() - times.front()).count() : 0;
        state.counters["last_sample_s"] = last;
    }
    std::filesystem::remove_all(config);
}

BENCHMARK(BM_TwoMinuteSessionSchedule)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
