/* Sequence runner core: step order, the schedule and the order of a step's
 * commands; see sequence_core.h. */
#include "sequence_core.h"

#include <string.h>

void pelkorSeqStepCommands(const PelkorSequenceStep *step, double maxOvp, double presentOvp, PelkorSeqCommand out[3]) {
    const double ovp = step->ovp == 0.0 ? maxOvp : step->ovp;
    const PelkorSeqCommand voltage = {PELKOR_SEQ_SET_VOLTAGE, step->voltage};
    const PelkorSeqCommand current = {PELKOR_SEQ_SET_CURRENT, step->current};
    const PelkorSeqCommand limit = {PELKOR_SEQ_SET_OVP, ovp};
    /* The unknown value is -1, below any valid limit, so without its own test it would always send
       the limit first. With 10 V on the supply, a step of 20 V and limit 25 V sends the limit
       first; a following step of 5 V and limit 8 V sends it last. */
    if (presentOvp != PELKOR_SEQ_OVP_UNKNOWN && ovp > presentOvp) {
        out[0] = limit, out[1] = voltage, out[2] = current;
    } else {
        out[0] = voltage, out[1] = current, out[2] = limit;
    }
}

void pelkorSeqInit(PelkorSeqRunner *runner) {
    memset(runner, 0, sizeof *runner);
    runner->phase = PELKOR_SEQ_IDLE;
    runner->pass = 1;
    runner->presentOvp = PELKOR_SEQ_OVP_UNKNOWN;
}

/* Copies the steps, so later edits of the caller's sequence do not reach a run until it is
   resumed. Entries beyond numSteps keep what they held before; pelkorSeqPresentStep never hands
   them out. */
static void loadSequence(PelkorSeqRunner *runner, const PelkorSequence *sequence) {
    int n = sequence->numSteps;
    /* The count bounds the memcpy below, so it must not exceed the array. */
    if (n > PELKOR_SEQ_MAX_STEPS)
        n = PELKOR_SEQ_MAX_STEPS;
    runner->sequence.numSteps = n;
    runner->sequence.repeat = sequence->repeat;
    memcpy(runner->sequence.steps, sequence->steps, (size_t)n * sizeof sequence->steps[0]);
}

int pelkorSeqStart(PelkorSeqRunner *runner, const PelkorSequence *sequence, unsigned passes, double maxOvp,
                   double presentOvp, double now) {
    /* Checked before the reset, so an empty sequence leaves the runner as it was. */
    if (sequence->numSteps < 1)
        return PELKOR_SEQ_EMPTY;
    /* Also clears the trip seen in an earlier run. The sequence must not be the runner's own copy,
       which is zeroed here before it is read. */
    pelkorSeqInit(runner);
    loadSequence(runner, sequence);
    runner->maxOvp = maxOvp;
    runner->presentOvp = presentOvp;
    runner->phase = PELKOR_SEQ_RUNNING;
    runner->step = 1;
    runner->pass = 1;
    runner->passesLeft = passes ? passes : 1;
    runner->stepStart = now;
    return PELKOR_SEQ_APPLY;
}

double pelkorSeqHold(const PelkorSeqRunner *runner) {
    const PelkorSequenceStep *step = pelkorSeqPresentStep(runner);
    /* Without a present step the hold is 0, so the step end is then simply stepStart. */
    return step ? (double)pelkorSequenceHoldTime(step) : 0.0;
}

double pelkorSeqStepEnd(const PelkorSeqRunner *runner) {
    return runner->stepStart + pelkorSeqHold(runner);
}

const PelkorSequenceStep *pelkorSeqPresentStep(const PelkorSeqRunner *runner) {
    /* Step 0, as left by init and stop, has no entry; this is what makes pelkorSeqApply refuse an
       idle runner. */
    if (runner->step < 1 || runner->step > runner->sequence.numSteps)
        return NULL;
    return &runner->sequence.steps[runner->step - 1];
}

/* Moves to the step after the present one, due at `start`. */
static int advance(PelkorSeqRunner *runner, double start) {
    /* Two steps and two passes run as step 1, 2 of pass 1, then step 1, 2 of pass 2, and then
       done. The phase is left to the callers to check. */
    if (runner->step < runner->sequence.numSteps) {
        ++runner->step;
    } else if (runner->passesLeft > 1) {
        --runner->passesLeft;
        ++runner->pass;
        runner->step = 1;
    } else {
        pelkorSeqStop(runner);
        return PELKOR_SEQ_DONE;
    }
    runner->stepStart = start;
    return PELKOR_SEQ_APPLY;
}

int pelkorSeqNext(PelkorSeqRunner *runner, double now) {
    double end;
    if (runner->phase != PELKOR_SEQ_RUNNING)
        return PELKOR_SEQ_REFUSED;
    /* For a planned end of 10.0 s, a tick at 12.0 or at 9.95 starts the next step at 10.0, while a
       tick at 7.0 starts it at 7.0. */
    end = pelkorSeqStepEnd(runner);
    /* Late ends keep the schedule, so the next step is shorter by the delay
     * and the run as a whole does not drift. */
    return advance(runner, now + PELKOR_SEQ_EARLY_TOLERANCE >= end ? end : now);
}

int pelkorSeqSkip(PelkorSeqRunner *runner, double now) {
    if (runner->phase != PELKOR_SEQ_RUNNING)
        return PELKOR_SEQ_REFUSED;
    /* On the last step of the last pass advance would end the run, which a skip must not do. */
    if (runner->step >= runner->sequence.numSteps && runner->passesLeft <= 1)
        return PELKOR_SEQ_REFUSED;
    return advance(runner, now);
}

int pelkorSeqPause(PelkorSeqRunner *runner) {
    if (runner->phase != PELKOR_SEQ_RUNNING)
        return PELKOR_SEQ_REFUSED;
    runner->phase = PELKOR_SEQ_PAUSED;
    return 0;
}

int pelkorSeqResume(PelkorSeqRunner *runner, const PelkorSequence *sequence, double now) {
    if (runner->phase != PELKOR_SEQ_PAUSED)
        return PELKOR_SEQ_REFUSED;
    if (sequence->numSteps < 1)
        return PELKOR_SEQ_EMPTY;
    /* Only the steps are replaced: pass, passesLeft, presentOvp and tripped carry on from before
       the pause. */
    loadSequence(runner, sequence);
    if (runner->step > runner->sequence.numSteps)
        runner->step = runner->sequence.numSteps;
    runner->phase = PELKOR_SEQ_RUNNING;
    runner->stepStart = now;
    return PELKOR_SEQ_APPLY;
}

void pelkorSeqStop(PelkorSeqRunner *runner) {
    /* presentOvp and tripped are kept, so a caller can still read after the run whether a trip was
       seen. */
    runner->phase = PELKOR_SEQ_IDLE;
    runner->step = 0;
    runner->pass = 1;
    runner->passesLeft = 0;
}

int pelkorSeqApply(PelkorSeqRunner *runner, const PelkorSeqOps *ops) {
    const PelkorSequenceStep *step = pelkorSeqPresentStep(runner);
    PelkorSeqCommand commands[3];
    int i;
    if (!step)
        return PELKOR_SEQ_REFUSED;
    /* Uses the limit recorded by the previous step's commands, so the order of each step depends
       on what was really sent before it. */
    pelkorSeqStepCommands(step, runner->maxOvp, runner->presentOvp, commands);
    for (i = 0; i < 3; ++i) {
        int status = 0;
        switch (commands[i].setting) {
        case PELKOR_SEQ_SET_VOLTAGE:
            status = ops->setVoltage(ops->context, commands[i].value);
            break;
        case PELKOR_SEQ_SET_CURRENT:
            status = ops->setCurrent(ops->context, commands[i].value);
            break;
        case PELKOR_SEQ_SET_OVP:
            status = ops->setOvp(ops->context, commands[i].value);
            /* Whether it reached the supply or not is unclear after a failure. */
            runner->presentOvp = status < 0 ? PELKOR_SEQ_OVP_UNKNOWN : commands[i].value;
            break;
        }
        /* When a command ahead of the limit fails, presentOvp keeps its old value, since no new
           limit was sent. */
        if (status < 0)
            return status;
    }
    if (ops->stepApplied)
        ops->stepApplied(ops->context, runner);
    return 0;
}

int pelkorSeqReadOvp(PelkorSeqRunner *runner, const PelkorSeqOps *ops, int *tripped) {
    /* Without a reader both stay 0, which reports success and no trip. */
    int state = 0, status = 0;
    if (ops->readOvpTripped) {
        status = ops->readOvpTripped(ops->context, &state);
        if (status >= 0 && state)
            runner->tripped = 1;
    }
    /* Tells the result of this reading alone, while runner->tripped stays set once a trip was
       seen. */
    if (tripped)
        *tripped = status >= 0 && state;
    return status;
}

int pelkorSeqFinish(const PelkorSeqOps *ops) {
    /* The current is left alone when the voltage command fails. */
    int status = ops->setVoltage(ops->context, 0.0);
    if (status < 0)
        return status;
    return ops->setCurrent(ops->context, 0.0);
}

int pelkorSeqRunToEnd(PelkorSeqRunner *runner, const PelkorSeqOps *ops, const volatile sig_atomic_t *stop) {
    /* A runner that is idle or paused plays no step but still gets the 0 V and 0 A at the end. */
    int status, result = runner->phase == PELKOR_SEQ_RUNNING ? PELKOR_SEQ_APPLY : PELKOR_SEQ_DONE;
    while (result == PELKOR_SEQ_APPLY) {
        if ((status = pelkorSeqApply(runner, ops)) < 0)
            return status;
        /* A non-zero sleep means stop. A failed OVP read skips the hold and leaves this condition
           false, so it is returned below. The hold runs to the planned end, so the commands and
           the settle time are part of it: a 5 s step still ends 5 s after stepStart. */
        if (pelkorClockSleepUntil(ops->clock, pelkorClockNow(ops->clock) + PELKOR_SEQ_SETTLE_TIME, stop) ||
            ((status = pelkorSeqReadOvp(runner, ops, NULL)) >= 0 &&
             pelkorClockSleepUntil(ops->clock, pelkorSeqStepEnd(runner), stop))) {
            pelkorSeqStop(runner);
            break;
        }
        if (status < 0)
            return status;
        /* After a step that overran its hold, the next one is still dated from the planned end, so
           the lost time is caught up. */
        result = pelkorSeqNext(runner, pelkorClockNow(ops->clock));
    }
    /* Reached after a stop as well as after the last step; failures have returned before. */
    status = pelkorSeqFinish(ops);
    return status < 0 ? status : 0;
}
