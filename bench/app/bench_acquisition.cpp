// A simulated acquisition session driven by timer ticks: the cost of one
// sample (two simulated measurements, one line written and forced to disk, two
// chart points) and the memory the session holds, which must not grow with
// the number of samples. Manual mode runs into the 1,000,000-sample cap and
// ends by itself.
#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace {

// Where the data file goes: tmpfs measures the program's own cost per sample;
// the build folder's disk adds what forcing each line to disk costs there.
std::string dataFolder(bool onDisk) {
    if (!onDisk && std::filesystem::is_directory("/dev/shm"))
        return "/dev/shm";
    return std::filesystem::current_path().string();
}

void runSession(benchmark::State &state, bool onDisk) {
    const long samples = state.range(0);
    const std::string folder = dataFolder(onDisk);
    const std::string file = folder + "/pelkor_bench_" + std::to_string(getpid()) + ".dat";
    const auto config = std::filesystem::temp_directory_path() / ("pelkor_bench_cfg_" + std::to_string(getpid()));
    acqbench::headless(config.string());

    for (auto _ : state) {
        double seconds = 0.0;
        long taken = 0, rssAfterWarmUp = 0, rssAtEnd = 0;
        bool endedByItself = false;
        std::snprintf(gaucPathName, sizeof gaucPathName, "%s", file.c_str());
        gsiSelectionStatus = 1; // chosen just now: no overwrite question
        acqbench::runConnected(0, [&] {
            acqbench::setUp(1, 1, PELKOR_ACQ_MANUAL, 0);
            // Each tick's sample is taken on the I/O worker and written and
            // plotted when it comes back: wait for both, or the loop measures
            // only the posting of ticks and the samples die with the session.
            uitest::onBackgroundWork(pelkorWorkerWaitIdle);
            uitest::commit(gDataAcqPanelHandle, ACQPANEL_START);
            taken = 1;
            const auto t0 = std::chrono::steady_clock::now();
            while (taken < samples && gDataAcqFile.stream) {
                uitest::timerTick(gDataAcqPanelHandle, ACQPANEL_TIMER);
                ++taken;
                if (taken == 1000)
                    rssAfterWarmUp = acqbench::procStatusKb("VmRSS");
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            rssAtEnd = acqbench::procStatusKb("VmRSS");
            endedByItself = gDataAcqFile.stream == nullptr;
            if (!endedByItself)
                uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP);
            uitest::onBackgroundWork(nullptr);
        });
        state.SetIterationTime(seconds);
        state.counters["us_per_sample"] = seconds * 1e6 / double(taken > 1 ? taken - 1 : 1);
        state.counters["rss_growth_kB"] = double(rssAtEnd - rssAfterWarmUp);
        state.counters["peak_rss_kB"] = double(acqbench::procStatusKb("VmHWM"));
        state.counters["ended_by_cap"] = endedByItself ? 1 : 0;
        state.counters["file_MB"] = double(std::filesystem::file_size(file)) / 1e6;
        state.counters["samples"] = double(taken);
    }
    std::filesystem::remove(file);
    std::filesystem::remove_all(config);
}

void BM_SimulatedSession(benchmark::State &state) {
    runSession(state, false);
}
void BM_SimulatedSessionOnDisk(benchmark::State &state) {
    runSession(state, true);
}

BENCHMARK(BM_SimulatedSession)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatedSessionOnDisk)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
