/* The schedules' clock; see clock.h. */
#define _POSIX_C_SOURCE 200809L
#include "clock.h"

#include <errno.h>
#include <time.h>

static double monotonicNow(const PelkorClock *clock) {
    struct timespec ts;
    (void)clock;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* Returns at `when` or at a signal, so a stop flag raised by its handler is
 * seen at once. */
static void monotonicWait(const PelkorClock *clock, double when) {
    struct timespec ts;
    (void)clock;
    if (when <= 0.0)
        return;
    ts.tv_sec = (time_t)when;
    ts.tv_nsec = (long)((when - (double)ts.tv_sec) * 1e9);
    if (ts.tv_nsec >= 1000000000L)
        ts.tv_sec += 1, ts.tv_nsec -= 1000000000L;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL);
}

static const PelkorClock kMonotonic = {monotonicNow, monotonicWait, NULL};

const PelkorClock *pelkorMonotonicClock(void) {
    return &kMonotonic;
}

double pelkorClockNow(const PelkorClock *clock) {
    clock = clock ? clock : &kMonotonic;
    return clock->now(clock);
}

int pelkorClockSleepUntil(const PelkorClock *clock, double when, const volatile sig_atomic_t *stop) {
    clock = clock ? clock : &kMonotonic;
    for (;;) {
        if (stop && *stop)
            return 1;
        const double now = clock->now(clock);
        if (now >= when)
            return 0;
        clock->wait(clock, stop && when - now > PELKOR_CLOCK_STOP_POLL ? now + PELKOR_CLOCK_STOP_POLL : when);
    }
}

/* The set clock's time is read and moved with atomic accesses: a worker
 * thread may read it while the test moves it. */
static double setNow(const PelkorClock *clock) {
    const PelkorSetClock *set = clock->context;
    double now;
    __atomic_load(&set->now, &now, __ATOMIC_SEQ_CST);
    return now;
}

static void setWait(const PelkorClock *clock, double when) {
    pelkorSetClockSet(clock->context, when);
}

void pelkorSetClockInit(PelkorSetClock *set, double now) {
    set->clock.now = setNow;
    set->clock.wait = setWait;
    set->clock.context = set;
    __atomic_store(&set->now, &now, __ATOMIC_SEQ_CST);
}

void pelkorSetClockSet(PelkorSetClock *set, double now) {
    double was;
    __atomic_load(&set->now, &was, __ATOMIC_SEQ_CST);
    while (now > was && !__atomic_compare_exchange(&set->now, &was, &now, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
}
