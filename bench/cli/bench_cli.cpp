// "pelkor measure voltage" as a whole process, from its start to its exit,
// beside one Pelkor_Measure of the C interface on the same link in the same
// run. Links: simulation, and the supply emulator over TCP with the driver's
// pause at zero (in this process by setting it, in the program's process by
// preloading a nanosleep that returns at once).
//
// Counters: cli_ms is the program's start-to-exit time, c_ms one
// Pelkor_Measure on an open session, extra_ms what the program adds (process
// start, loading the libraries, opening and closing the session); true_ms
// starting and ending /bin/true, the floor of any process on this machine;
// cli_cpu_ms and true_cpu_ms the CPU time the two processes used.
//
// CliCommandsOnOneOpenPty: many commands on one open ("pelkor do") against
// one command per program on the serial pacing; see its comment.
//
// With PELKOR_BENCH_RESOURCE set, CMeasureOnResource times Pelkor_Measure on
// that resource (pause zero) for python_measure.py.
#include "child_process.h"
#include "emulator.h"
#include "pelkor_internal.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs a program to its end with stdout and stderr to /dev/null; false when
// it failed. cpu gets the user and system time it used.
bool runProgram(const char *path, std::vector<std::string> args, bool noPause, Clock::duration *cpu) {
    const pid_t pid =
        pelkor::child::spawn(path, std::move(args),
                             pelkor::child::environmentWith(
                                 noPause ? std::vector<std::string>{std::string("LD_PRELOAD=") + PELKOR_NO_PAUSE_PATH}
                                         : std::vector<std::string>{}),
                             "/dev/null", "/dev/null");
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    auto time = [](const timeval &t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    *cpu += time(usage.ru_utime) + time(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Session {
    Session(std::string resource, bool simulate) {
        if (Pelkor_InitWithOptions(resource.data(), VI_TRUE, VI_FALSE,
                                   simulate ? "Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1"
                                            : "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1",
                                   &vi) != VI_SUCCESS) {
            std::abort();
        }
        Pelkor_SetConfigureableDelay(0.0); // the pause is the supply's pacing, not what is measured
    }
    ~Session() { Pelkor_close(vi); }
    void measure() {
        ViReal64 volts = 0;
        if (Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &volts) != VI_SUCCESS) {
            std::abort();
        }
        benchmark::DoNotOptimize(volts);
    }
    ViSession vi = VI_NULL;
};

pelkor::emu::Options boundedTranscript() {
    pelkor::emu::Options o;
    o.transcriptLimit = 1000;
    return o;
}

// Each iteration runs the program once, a program that does nothing (the
// floor of starting a process on this machine) once, and the C call once, so
// a change of the machine's load weighs on all alike.
void programBesideCall(benchmark::State &state, const std::string &resource, bool simulate) {
    Session session(resource, simulate);
    std::vector<std::string> args = simulate ? std::vector<std::string>{"--simulate", "measure", "voltage"}
                                             : std::vector<std::string>{"-r", resource, "measure", "voltage"};
    Clock::duration program{}, call{}, floor{}, programCpu{}, floorCpu{};
    long n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!runProgram(PELKOR_CLI_PATH, args, !simulate, &programCpu)) {
            state.SkipWithError("pelkor measure failed");
            return;
        }
        const auto t1 = Clock::now();
        session.measure();
        const auto t2 = Clock::now();
        if (!runProgram("/bin/true", {}, false, &floorCpu)) {
            state.SkipWithError("/bin/true failed");
            return;
        }
        floor += Clock::now() - t2;
        call += t2 - t1;
        program += t1 - t0;
        ++n;
    }
    if (n > 0) {
        const auto runs = static_cast<double>(n);
        state.counters["cli_ms"] = ms(program) / runs;
        state.counters["c_ms"] = ms(call) / runs;
        state.counters["extra_ms"] = (ms(program) - ms(call)) / runs;
        state.counters["true_ms"] = ms(floor) / runs;
        state.counters["cli_cpu_ms"] = ms(programCpu) / runs;
        state.counters["true_cpu_ms"] = ms(floorCpu) / runs;
    }
}

void CliMeasureSimulated(benchmark::State &state) {
    programBesideCall(state, "ASRL1::INSTR", true);
}

void CliMeasureTcp(benchmark::State &state) {
    pelkor::emu::Emulator emu(boundedTranscript());
    programBesideCall(state, "TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET", false);
}

void CMeasureOnResource(benchmark::State &state) {
    const char *resource = std::getenv("PELKOR_BENCH_RESOURCE");
    if (resource == nullptr) {
        state.SkipWithError("PELKOR_BENCH_RESOURCE is not set");
        return;
    }
    Session session(resource, false);
    Clock::duration call{};
    long n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        session.measure();
        call += Clock::now() - t0;
        ++n;
    }
    state.counters["c_us"] = std::chrono::duration<double, std::micro>(call).count() / static_cast<double>(n);
}

// Many commands on one open against one command per run, on a serial link
// with the supply's pacing (the emulator on a pty, the driver's pause as it
// is): each iteration runs "measure voltage" as kCommands programs, then
// once as "do" with kCommands commands. Counters: per_run_ms a command that
// is a program of its own; do_ms the whole "do"; per_command_ms what each
// command adds to it ((do - one run) / (kCommands - 1)).
constexpr int kCommands = 10;

void CliCommandsOnOneOpenPty(benchmark::State &state) {
    pelkor::emu::Emulator emu(boundedTranscript());
    const std::string resource = "ASRL" + emu.servePty() + "::INSTR";
    std::vector<std::string> many{"-r", resource, "do"};
    for (int i = 0; i < kCommands; ++i) {
        many.emplace_back("measure voltage");
    }
    Clock::duration single{}, batch{}, cpu{};
    long n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kCommands; ++i) {
            if (!runProgram(PELKOR_CLI_PATH, {"-r", resource, "measure", "voltage"}, false, &cpu)) {
                state.SkipWithError("pelkor measure failed");
                return;
            }
        }
        const auto t1 = Clock::now();
        if (!runProgram(PELKOR_CLI_PATH, many, false, &cpu)) {
            state.SkipWithError("pelkor do failed");
            return;
        }
        batch += Clock::now() - t1;
        single += t1 - t0;
        ++n;
    }
    if (n > 0) {
        const double perRun = ms(single) / static_cast<double>(n * kCommands),
                     doMs = ms(batch) / static_cast<double>(n);
        state.counters["per_run_ms"] = perRun;
        state.counters["do_ms"] = doMs;
        state.counters["per_command_ms"] = (doMs - perRun) / (kCommands - 1);
    }
}

BENCHMARK(CliMeasureSimulated)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(CliMeasureTcp)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(CMeasureOnResource)->Unit(benchmark::kMicrosecond);
BENCHMARK(CliCommandsOnOneOpenPty)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
