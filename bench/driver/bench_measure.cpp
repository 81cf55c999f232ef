// Pelkor_Measure on a live session against the supply emulator, next to the
// raw floor of the same link in the same run: the same two exchanges (the
// reading and the status query) written and read directly on the driver's
// own I/O session. Links: the stand-in GPIB library, which has no pause, and
// TCP with the driver's pause set to zero after the opening.
//
// Counters: driver_us is the time of one Pelkor_Measure (driver_per_s of
// them a second), raw_us the floor of the same pair of exchanges (raw_per_s),
// overhead_pct what the driver adds to the floor, formatted_us the same pair
// through viPrintf / viScanf without the driver.
#include "emulator.h"
#include "pelkor_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct LiveSupply {
    explicit LiveSupply(bool gpib) {
        std::string resource;
        if (gpib) {
            ::setenv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH, 1);
            emu.attachGpib(0, 5);
            resource = "GPIB0::5::INSTR";
        } else {
            resource = "TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET";
        }
        if (Pelkor_InitWithOptions(resource.data(), VI_TRUE, VI_FALSE,
                                   "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1", &vi) != VI_SUCCESS) {
            std::abort();
        }
        // the measurement only: the supply's own pacing is not what is measured here
        Pelkor_SetConfigureableDelay(0.0);
        io = Ivi_IOSession(vi);
        // a reading that is not zero: 5 V on the default 10 ohm load
        Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 2.0);
        Pelkor_ConfigureVoltageLevel(vi, "1", 5.0);
    }
    ~LiveSupply() { Pelkor_close(vi); }

    // One raw exchange: the query, and its answer read whole.
    void exchange(const char *query, size_t length) {
        ViUInt32 count = 0;
        char reply[64];
        if (viWrite(io, reinterpret_cast<ViConstBuf>(query), static_cast<ViUInt32>(length), &count) < VI_SUCCESS ||
            viRead(io, reinterpret_cast<ViPBuf>(reply), sizeof reply, &count) < VI_SUCCESS) {
            std::abort();
        }
        benchmark::DoNotOptimize(reply);
    }

    void rawPair() {
        exchange("VOUT?", 5);
        exchange("STS?", 4);
    }

    // The same pair through the I/O layer's formatted I/O, as the driver sends it.
    void formattedPair() {
        ViReal64 volts = 0;
        ViInt16 status = 0;
        if (viPrintf(io, "%s", "VOUT?") < VI_SUCCESS || viScanf(io, "VOUT %lf", &volts) < VI_SUCCESS ||
            viPrintf(io, "STS?") < VI_SUCCESS || viScanf(io, "STS %hd", &status) < VI_SUCCESS) {
            std::abort();
        }
        benchmark::DoNotOptimize(volts);
        benchmark::DoNotOptimize(status);
    }

    pelkor::emu::Emulator emu{[] {
        pelkor::emu::Options o;
        o.transcriptLimit = 1000; // a long run keeps a bounded transcript
        return o;
    }()};
    ViSession vi = VI_NULL;
    ViSession io = VI_NULL;
};

// Each iteration times one Pelkor_Measure, one raw pair and one formatted
// pair, one after the other, so a change of the machine's load weighs on all
// alike.
void measure(benchmark::State &state, bool gpib) {
    LiveSupply supply(gpib);
    ViReal64 value = 0;
    Clock::duration driver{};
    Clock::duration raw{};
    Clock::duration formatted{};
    long iterations = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (Pelkor_Measure(supply.vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value) != VI_SUCCESS) {
            state.SkipWithError("Pelkor_Measure failed");
            break;
        }
        const auto t1 = Clock::now();
        supply.rawPair();
        const auto t2 = Clock::now();
        supply.formattedPair();
        formatted += Clock::now() - t2;
        raw += t2 - t1;
        driver += t1 - t0;
        benchmark::DoNotOptimize(value);
        ++iterations;
    }
    if (iterations == 0) {
        return;
    }
    const double driverUs = std::chrono::duration<double, std::micro>(driver).count() / static_cast<double>(iterations);
    const double rawUs = std::chrono::duration<double, std::micro>(raw).count() / static_cast<double>(iterations);
    state.counters["driver_us"] = driverUs;
    state.counters["raw_us"] = rawUs;
    state.counters["driver_per_s"] = 1e6 / driverUs;
    state.counters["raw_per_s"] = 1e6 / rawUs;
    state.counters["overhead_pct"] = (driverUs - rawUs) / rawUs * 100.0;
    // how much of it the formatted I/O of the I/O layer takes by itself
    state.counters["formatted_us"] =
        std::chrono::duration<double, std::micro>(formatted).count() / static_cast<double>(iterations);
    state.counters["volts"] = value;
}

void MeasureVsRawGpib(benchmark::State &state) {
    measure(state, true);
}
void MeasureVsRawTcp(benchmark::State &state) {
    measure(state, false);
}

BENCHMARK(MeasureVsRawGpib)->Unit(benchmark::kMicrosecond);
BENCHMARK(MeasureVsRawTcp)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
