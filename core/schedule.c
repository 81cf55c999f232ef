/* The sample schedule; see schedule.h. */
#include "schedule.h"

#include <math.h>

double pelkorSlotDue(double start, double step, unsigned long long k) {
    const double offset = step * (double)k;
    return start + (offset < PELKOR_LONGEST_SCHEDULE * 2 ? offset : PELKOR_LONGEST_SCHEDULE * 2);
}

unsigned long long pelkorSlotNext(unsigned long long k, double elapsed, double step) {
    const double latest = floor(elapsed / step); /* the last slot whose time has come */
    /* With step 1 and k = 3, elapsed 4.7 gives slot 4, taken late; elapsed 6.2 gives slot 6, and
       slots 4 and 5 are missed. */
    if (latest <= (double)(k + 1))
        return k + 1;
    return (unsigned long long)latest;
}

int pelkorSlotWithin(unsigned long long k, double step, double duration) {
    /* In doubles 3 * 0.1 is slightly above 0.3. The relative part covers such rounding at long
       durations, the absolute part near zero. */
    return (double)k * step <= duration * (1 + 1e-9) + 1e-9;
}

void pelkorScheduleRun(const PelkorClock *clock, double start, double step, const volatile sig_atomic_t *stop,
                       const PelkorScheduleOps *ops) {
    for (unsigned long long k = 0;;) {
        if (pelkorClockSleepUntil(clock, pelkorSlotDue(start, step, k), stop))
            return;
        const PelkorSlotResult result = ops->sample(ops->context, k);
        if (result == PELKOR_SLOT_STOP)
            return;
        /* Read after the sample, so the time it took counts. A quiet slot skips ahead the same
           way, only without the report. */
        const unsigned long long slot = pelkorSlotNext(k, pelkorClockNow(clock) - start, step);
        if (slot > k + 1 && result == PELKOR_SLOT_TAKEN && ops->missed)
            ops->missed(ops->context, slot - k - 1);
        k = slot;
        /* Slot 0 is taken without this question. */
        if (ops->wanted && !ops->wanted(ops->context, k))
            return;
    }
}
