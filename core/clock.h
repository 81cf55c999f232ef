/* The one clock of the schedules: samples, sequence steps and the log's
 * slots are times on it, in seconds. It never steps back (the wall clock may:
 * NTP, a user), and it can be replaced, so a test sets the time instead of
 * waiting for it.
 *
 * Every wait for a time goes through pelkorClockSleepUntil, which also ends
 * when a stop is requested (a signal handler's flag, an operator's Stop). */
#ifndef PELKOR_CLOCK_H
#define PELKOR_CLOCK_H

#include <signal.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How long a sleep may go without looking at the stop flag: a flag raised by
 * a signal that another thread received interrupts no sleep here. */
#define PELKOR_CLOCK_STOP_POLL 0.05

typedef struct PelkorClock PelkorClock;
struct PelkorClock {
    /* Seconds; never less than a reading before. */
    double (*now)(const PelkorClock *clock);
    /* Blocks until `when`, or less (a signal); the caller looks again. */
    void (*wait)(const PelkorClock *clock, double when);
    void *context;
};

/* The system's monotonic clock (CLOCK_MONOTONIC, which std::chrono's
 * steady_clock reads too). */
const PelkorClock *pelkorMonotonicClock(void);

/* The time on `clock`; null is the monotonic clock. */
double pelkorClockNow(const PelkorClock *clock);

/* Sleeps until `when` on `clock` (null: the monotonic clock), or until *stop
 * (may be null) is non-zero, which is looked at at least every
 * PELKOR_CLOCK_STOP_POLL seconds and after any signal. 0 at the time, 1 on a
 * stop request. */
int pelkorClockSleepUntil(const PelkorClock *clock, double when, const volatile sig_atomic_t *stop);

/* A clock that stands still until it is set, or until a sleep on it moves it
 * to the sleep's end: a whole schedule runs at once, and each time it reads
 * is known. Safe to read from any thread. */
typedef struct {
    PelkorClock clock;
    double now;
} PelkorSetClock;

/* The clock shows `now`; use &set->clock wherever a clock is taken. */
void pelkorSetClockInit(PelkorSetClock *set, double now);
/* Moves the clock to `now` (never back). */
void pelkorSetClockSet(PelkorSetClock *set, double now);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_CLOCK_H */
