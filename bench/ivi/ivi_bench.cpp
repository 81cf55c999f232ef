// Cost of attribute access through the engine's public accessors: a cached
// get, a set that the cache turns into nothing, and a set that runs a
// (trivial) write callback. The session is live (not simulated) with status
// querying off, as a driver's accessors see it.
#include "ivi.h"

#include <benchmark/benchmark.h>

namespace {

constexpr ViAttr kVoltage = IVI_CLASS_PUBLIC_ATTR_BASE + 1;

ViStatus writeVoltage(ViSession, ViSession, ViConstString, ViAttr, ViReal64 value) {
    benchmark::DoNotOptimize(value);
    return VI_SUCCESS;
}

ViStatus readVoltage(ViSession, ViSession, ViConstString, ViAttr, ViReal64 *value) {
    *value = 1.0;
    return VI_SUCCESS;
}

struct Session {
    ViSession vi = VI_NULL;
    Session() {
        if (Ivi_SpecificDriverNew("Bench", "Simulate=0,Cache=1,QueryInstrStatus=0,RangeCheck=1", &vi) != VI_SUCCESS ||
            Ivi_BuildChannelTable(vi, "1", VI_FALSE, VI_NULL) != VI_SUCCESS ||
            Ivi_AddAttributeViReal64(vi, kVoltage, "BENCH_ATTR_VOLTAGE_LEVEL", 0.0, IVI_VAL_MULTI_CHANNEL, readVoltage,
                                     writeVoltage, nullptr, 4) != VI_SUCCESS ||
            Ivi_SetAttributeViReal64(vi, "1", kVoltage, IVI_VAL_DIRECT_USER_CALL, 12.5) != VI_SUCCESS) {
            vi = VI_NULL;
        }
    }
    ~Session() { Ivi_Dispose(vi); }
};

void cachedGet(benchmark::State &state) {
    Session s;
    if (s.vi == VI_NULL) {
        state.SkipWithError("could not open a session");
        return;
    }
    ViReal64 v = 0;
    for (auto _ : state) {
        if (Ivi_GetAttributeViReal64(s.vi, "1", kVoltage, IVI_VAL_DIRECT_USER_CALL, &v) != VI_SUCCESS) {
            state.SkipWithError("get failed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(cachedGet);

void cachedEqualSet(benchmark::State &state) {
    Session s;
    if (s.vi == VI_NULL) {
        state.SkipWithError("could not open a session");
        return;
    }
    for (auto _ : state) {
        if (Ivi_SetAttributeViReal64(s.vi, "1", kVoltage, IVI_VAL_DIRECT_USER_CALL, 12.5) != VI_SUCCESS) {
            state.SkipWithError("set failed");
            break;
        }
    }
}
BENCHMARK(cachedEqualSet);

void uncachedSetWithWriteCallback(benchmark::State &state) {
    Session s;
    if (s.vi == VI_NULL) {
        state.SkipWithError("could not open a session");
        return;
    }
    ViReal64 value = 1.0;
    for (auto _ : state) {
        value = value == 1.0 ? 2.0 : 1.0; // differs from the cache every time
        if (Ivi_SetAttributeViReal64(s.vi, "1", kVoltage, IVI_VAL_DIRECT_USER_CALL, value) != VI_SUCCESS) {
            state.SkipWithError("set failed");
            break;
        }
    }
}
BENCHMARK(uncachedSetWithWriteCallback);

} // namespace

BENCHMARK_MAIN();
