/* The sample schedule of an acquisition and of a log: slot k is due at the
 * start plus k steps. A late sample never moves the grid, so samples keep
 * their step over a long run however long each one takes.
 *
 * Lateness: a slot whose time came while the sample before it still ran is
 * taken late, as long as its own step lasts. A missed slot is one whose whole
 * step passed before it could be taken; the log skips to the latest slot due
 * and says how many it missed. */
#ifndef PELKOR_SCHEDULE_H
#define PELKOR_SCHEDULE_H

#include <signal.h>

#include "clock.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest step, interval or duration a schedule holds, in seconds (about
 * 31 years): a slot's time from the start must fit the clock. */
#define PELKOR_LONGEST_SCHEDULE 1e9

/* When slot k is due. A slot beyond what the clock holds waits as long as it
 * can; it never wraps to the past. */
double pelkorSlotDue(double start, double step, unsigned long long k);

/* The slot to take after slot k when `elapsed` seconds have passed since the
 * start: k + 1, taken late while its step lasts; when later slots are due
 * too, the latest of them, and the ones between are missed. */
unsigned long long pelkorSlotNext(unsigned long long k, double elapsed, double step);

/* Whether slot k still belongs to a schedule of `duration` seconds (with a
 * small tolerance, so 0.1 s steps over 0.3 s take four samples). */
int pelkorSlotWithin(unsigned long long k, double step, double duration);

/* What a sample tells the schedule. */
typedef enum {
    PELKOR_SLOT_TAKEN, /* a sample: slots it made late count as missed */
    PELKOR_SLOT_QUIET, /* no sample (the link was down): nothing counts as missed */
    PELKOR_SLOT_STOP   /* the schedule ends */
} PelkorSlotResult;

typedef struct {
    void *context;
    PelkorSlotResult (*sample)(void *context, unsigned long long slot);
    /* May be null: told how many slots were missed after a late sample. */
    void (*missed)(void *context, unsigned long long count);
    /* May be null: whether slot k is still to be taken (a duration). */
    int (*wanted)(void *context, unsigned long long slot);
} PelkorScheduleOps;

/* Takes slot 0 at `start` and each slot after it at its time on `clock`
 * (null: the monotonic clock) until a sample says stop, *stop (may be null)
 * is raised, or the next slot is not wanted. */
void pelkorScheduleRun(const PelkorClock *clock, double start, double step, const volatile sig_atomic_t *stop,
                       const PelkorScheduleOps *ops);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_SCHEDULE_H */
