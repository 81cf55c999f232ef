// Cost of attribute access through the driver's public accessors on a
// simulated session: cached gets and sets, and a set that always runs its
// write callback (a callback without I/O).
#include "Pelkor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

class Session {
public:
    Session() {
        char resource[] = "ASRL1::INSTR";
        if (Pelkor_InitWithOptions(resource, VI_TRUE, VI_FALSE, "Simulate=1,RangeCheck=1,Cache=1", &vi) != VI_SUCCESS) {
            std::abort();
        }
        Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.0);
        Pelkor_SetAttributeViBoolean(vi, "1", PELKOR_ATTR_OUTPUT_ENABLED, VI_TRUE);
    }
    ~Session() { Pelkor_close(vi); }
    ViSession vi = VI_NULL;
};

void CachedGetReal(benchmark::State &state) {
    Session s;
    ViReal64 value = 0;
    for (auto _ : state) {
        Pelkor_GetAttributeViReal64(s.vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(CachedGetReal);

void CachedGetBoolean(benchmark::State &state) {
    Session s;
    ViBoolean value = 0;
    for (auto _ : state) {
        Pelkor_GetAttributeViBoolean(s.vi, "1", PELKOR_ATTR_OUTPUT_ENABLED, &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(CachedGetBoolean);

// The value equals the cached one within the precision: nothing to write.
void CachedSetReal(benchmark::State &state) {
    Session s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pelkor_SetAttributeViReal64(s.vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.0));
    }
}
BENCHMARK(CachedSetReal);

// Never cached and run in simulation: every set goes through range checking
// and the write callback.
void UncachedSetWithCallback(benchmark::State &state) {
    Session s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pelkor_SetAttributeViBoolean(s.vi, "1", PELKOR_ATTR_OVP_ENABLED, VI_TRUE));
    }
}
BENCHMARK(UncachedSetWithCallback);

void UncachedGetWithCallback(benchmark::State &state) {
    Session s;
    ViInt32 value = 0;
    for (auto _ : state) {
        Pelkor_GetAttributeViInt32(s.vi, "1", PELKOR_ATTR_TRIGGER_SOURCE, &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(UncachedGetWithCallback);

} // namespace

BENCHMARK_MAIN();
