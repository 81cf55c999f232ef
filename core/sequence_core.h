/* Sequence runner core: which step runs when, and the commands of a step in a
 * safe order. Plain C without any panel, so the front panel's runner and a
 * command-line runner play a sequence the same way, and tests run it alone.
 *
 * Time is the caller's: every function that needs it takes `now`, seconds on
 * a monotonic clock. Step k of pass p starts at the run's start plus the sum
 * of the holds before it, so the time the commands take never adds up; a
 * pause, a resume and a skip start the new step at `now` and the schedule
 * goes on from there.
 *
 * Commands of a step: when the step raises the OVP limit above the one on the
 * supply, the limit goes first, so the new voltage never meets the old limit;
 * otherwise it goes last, so the new limit never meets the old voltage. */
#ifndef PELKOR_SEQUENCE_CORE_H
#define PELKOR_SEQUENCE_CORE_H

#include <signal.h>

#include "clock.h"
#include "sequence_file.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A tick that comes this long before the planned end of a step still ends
 * the step on schedule; one earlier than that (a test hook, an operator's
 * command) starts the next step at its own time. */
#define PELKOR_SEQ_EARLY_TOLERANCE 0.1
/* Time for the supply to settle before its OVP state is read. */
#define PELKOR_SEQ_SETTLE_TIME 0.2
/* Value of presentOvp when the supply's OVP limit is not known. */
#define PELKOR_SEQ_OVP_UNKNOWN (-1.0)

/* One setting sent to the supply. */
typedef enum { PELKOR_SEQ_SET_VOLTAGE, PELKOR_SEQ_SET_CURRENT, PELKOR_SEQ_SET_OVP } PelkorSeqSetting;

typedef struct {
    PelkorSeqSetting setting;
    double value;
} PelkorSeqCommand;

/* The three commands of a step in the order that cannot trip the supply.
 * `maxOvp` replaces an OVP cell of exactly 0.0; `presentOvp` is the limit on
 * the supply now (PELKOR_SEQ_OVP_UNKNOWN: the limit goes last). */
void pelkorSeqStepCommands(const PelkorSequenceStep *step, double maxOvp, double presentOvp, PelkorSeqCommand out[3]);

typedef enum { PELKOR_SEQ_IDLE, PELKOR_SEQ_RUNNING, PELKOR_SEQ_PAUSED } PelkorSeqPhase;

/* The run state. Read the fields freely; change them only through the
 * functions below. */
typedef struct {
    PelkorSequence sequence; /* the steps played; read at start and resume */
    double maxOvp;           /* OVP limit for a cell of 0.0 */
    PelkorSeqPhase phase;
    int step;            /* 1-based present step; 0 before the first */
    unsigned pass;       /* 1-based present pass */
    unsigned passesLeft; /* passes still to run, the present one included */
    double stepStart;    /* when the present step was due to start */
    double presentOvp;   /* OVP limit last sent, or PELKOR_SEQ_OVP_UNKNOWN */
    int tripped;         /* an OVP trip was seen during this run */
} PelkorSeqRunner;

/* Results of the functions below (the runner's state is unchanged on an error). */
#define PELKOR_SEQ_APPLY 1      /* a step is due: send its commands (pelkorSeqApply) */
#define PELKOR_SEQ_DONE 2       /* the last pass is over: send 0 V and 0 A (pelkorSeqFinish) */
#define PELKOR_SEQ_REFUSED (-5) /* skip on the very last step, or not in the phase for it */
#define PELKOR_SEQ_EMPTY (-6)   /* a run needs at least one step */

/* Idle runner. */
void pelkorSeqInit(PelkorSeqRunner *runner);
/* Starts a fresh run of `passes` (0 counts as 1) over the sequence's steps,
 * step 1 due at `now`. presentOvp as for pelkorSeqStepCommands. */
int pelkorSeqStart(PelkorSeqRunner *runner, const PelkorSequence *sequence, unsigned passes, double maxOvp,
                   double presentOvp, double now);
/* Ends the present step and moves on: PELKOR_SEQ_APPLY with the next step, or
 * PELKOR_SEQ_DONE after the last step of the last pass (the runner is then
 * idle). A tick later than planned keeps the schedule; one more than
 * PELKOR_SEQ_EARLY_TOLERANCE early starts the next step at `now`. */
int pelkorSeqNext(PelkorSeqRunner *runner, double now);
/* Skip Step: the next step (or pass) starts at `now` and gets its full hold. */
int pelkorSeqSkip(PelkorSeqRunner *runner, double now);
/* Pause: the time held is forgotten; resume applies the same step again. */
int pelkorSeqPause(PelkorSeqRunner *runner);
/* Resume with the sequence as it is now (its steps may have been edited while
 * paused); the paused step is due at `now`. A paused step beyond the edited
 * table's end resumes at the table's last step. */
int pelkorSeqResume(PelkorSeqRunner *runner, const PelkorSequence *sequence, double now);
/* Stop: back to idle; the caller sends 0 V and 0 A. */
void pelkorSeqStop(PelkorSeqRunner *runner);

/* Hold time of the present step in seconds, and when it is due to end. */
double pelkorSeqHold(const PelkorSeqRunner *runner);
double pelkorSeqStepEnd(const PelkorSeqRunner *runner);
/* The present step's settings. */
const PelkorSequenceStep *pelkorSeqPresentStep(const PelkorSeqRunner *runner);

/* ---- talking to the supply ---- */
/* Each function returns a status: negative is a failure, the rest success. */
typedef struct {
    void *context;
    int (*setVoltage)(void *context, double volts);
    int (*setCurrent)(void *context, double amps);
    int (*setOvp)(void *context, double volts);
    /* May be null: no OVP state is read. */
    int (*readOvpTripped)(void *context, int *tripped);
    /* May be null: told when a step has been applied (its commands sent). */
    void (*stepApplied)(void *context, const PelkorSeqRunner *runner);
    /* May be null: the monotonic clock. The clock of a whole run's holds. */
    const PelkorClock *clock;
} PelkorSeqOps;

/* Sends the present step's commands in their safe order. Stops at the first
 * failure and returns its status; what was sent stays on the supply. */
int pelkorSeqApply(PelkorSeqRunner *runner, const PelkorSeqOps *ops);
/* Reads the OVP state; a trip stays in runner->tripped until the next start. */
int pelkorSeqReadOvp(PelkorSeqRunner *runner, const PelkorSeqOps *ops, int *tripped);
/* End of a run: 0 V, then 0 A; the output state and OVP limit stay. */
int pelkorSeqFinish(const PelkorSeqOps *ops);

/* ---- a whole run in the calling thread ---- */
/* Plays a started runner to its end: applies each step, reads the OVP state
 * after the settle time, holds until the step's planned end, and finishes
 * with 0 V and 0 A, on ops->clock. `stop` (may be null) is looked at as
 * pelkorClockSleepUntil does; when it becomes non-zero the run ends as Stop
 * does. Returns 0, or the first
 * failing status (nothing more is sent after it). */
int pelkorSeqRunToEnd(PelkorSeqRunner *runner, const PelkorSeqOps *ops, const volatile sig_atomic_t *stop);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_SEQUENCE_CORE_H */
