/* Live readings: the polling timer measures voltage and current and reads
 * the CV / CC / OV states into the main panel's displays, meters and lights,
 * and the Output and remote switches follow the supply's state.
 *
 * A timer tick hands the poll to the I/O worker, which runs its queries and
 * hands the results back; the displays change only once every query of the
 * refresh has answered. */
#include "pelkor_app.h"
#include "lower_layers.h"
#include "worker.h"

#include <stdatomic.h>
#include <string.h>

/* In simulation a measurement is PELKOR_SIMULATED_MEASURE_FACTOR x the
 * setpoint; the panel shows the setpoint itself so it behaves like a supply in
 * constant-voltage mode. */

/* One driver call of a refresh; the worker lets due samples and commits
 * through before it. */
#define PELKOR_READ(r, call)                                                                                           \
    do {                                                                                                               \
        if (pelkorWorkerBeforeCall() != 0) {                                                                           \
            (r)->abandoned = 1;                                                                                        \
            return 0;                                                                                                  \
        }                                                                                                              \
        (r)->status = (call);                                                                                          \
        pelkorWorkerAfterCall();                                                                                       \
        if ((r)->status < 0)                                                                                           \
            return (r)->status;                                                                                        \
    } while (0)

/* Set when the driver's output state was read while the supply was tripped:
 * clearing the trip switches the output back behind the driver's back. */
static atomic_int gOutputReadInTrip;

int pelkorTakeOutputReadInTrip(void) {
    return atomic_exchange(&gOutputReadInTrip, 0);
}

ViStatus pelkorQueryReadings(ViSession vi, PelkorReadings *r) {
    ViBoolean outputOn = VI_FALSE;
    memset(r, 0, sizeof *r);
    r->simulating = pelkorSessionSimulated(vi);
    PELKOR_READ(r, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &r->voltage));
    PELKOR_READ(r, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_CURRENT, &r->current));
    PELKOR_READ(r, Pelkor_QueryOutputState(vi, "1", IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE, &r->cvState));
    PELKOR_READ(r, Pelkor_QueryOutputState(vi, "1", IVIDCPWR_VAL_OUTPUT_CONSTANT_CURRENT, &r->ccState));
    PELKOR_READ(r, Pelkor_QueryOutputState(vi, "1", IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, &r->ovState));
    /* A trip switches the output off on the supply behind the driver's back:
     * forget the cached state and ask. Otherwise the driver knows it, and the
     * accessor gives it with no exchange (the status was just checked). */
    if (r->ovState && !r->simulating) {
        pelkorForgetOutputState(vi);
        atomic_store(&gOutputReadInTrip, 1);
    }
    PELKOR_READ(r, Pelkor_GetAttributeViBoolean(vi, "1", PELKOR_ATTR_OUTPUT_ENABLED, &outputOn));
    r->outputOn = outputOn ? 1 : 0;
    PELKOR_READ(r, Pelkor_GetAttributeViInt32(vi, "", PELKOR_ATTR_REMOTE_MODE, &r->remote));
    return 0;
}

void pelkorShowReadings(const PelkorReadings *r, int showSwitches) {
    const int p = gMainPanelHandle;
    if (!r->simulating) {
        SetCtrlVal(p, MAINPANEL_VOLTAGE_READING, (double)r->voltage);
        SetCtrlVal(p, MAINPANEL_CURRENT_READING, (double)r->current);
        SetCtrlVal(p, MAINPANEL_VOLTAGE_METER, (double)r->voltage);
        SetCtrlVal(p, MAINPANEL_CURRENT_METER, (double)r->current);
        SetCtrlVal(p, MAINPANEL_CV_LED, r->cvState ? 1 : 0);
        SetCtrlVal(p, MAINPANEL_CC_LED, r->ccState ? 1 : 0);
    } else if (r->outputOn) {
        SetCtrlVal(p, MAINPANEL_VOLTAGE_READING, (double)(r->voltage / PELKOR_SIMULATED_MEASURE_FACTOR));
        SetCtrlVal(p, MAINPANEL_VOLTAGE_METER, (double)(r->voltage / PELKOR_SIMULATED_MEASURE_FACTOR));
        SetCtrlVal(p, MAINPANEL_CURRENT_READING, (double)r->current);
        SetCtrlVal(p, MAINPANEL_CURRENT_METER, (double)r->current);
        SetCtrlVal(p, MAINPANEL_CV_LED, 1);
        SetCtrlVal(p, MAINPANEL_CC_LED, 0);
    } else {
        SetCtrlVal(p, MAINPANEL_VOLTAGE_READING, 0.0);
        SetCtrlVal(p, MAINPANEL_VOLTAGE_METER, 0.0);
        SetCtrlVal(p, MAINPANEL_CV_LED, 0);
        SetCtrlVal(p, MAINPANEL_CURRENT_READING, 0.0);
        SetCtrlVal(p, MAINPANEL_CURRENT_METER, 0.0);
        SetCtrlVal(p, MAINPANEL_CC_LED, 0);
    }
    SetCtrlAttribute(p, MAINPANEL_OVP_LED, ATTR_CTRL_VAL, r->ovState ? 1 : 0);
    if (!showSwitches)
        return;
    SetCtrlAttribute(p, MAINPANEL_OUTPUT_ENABLED, ATTR_CTRL_VAL, r->outputOn ? 1 : 0);
    SetCtrlAttribute(p, MAINPANEL_REMOTE_MODE, ATTR_CTRL_VAL, r->remote ? 1 : 0);
}

ViStatus fnUpdateInterfaceReadings(void) {
    PelkorReadings r;
    const ViStatus status = pelkorQueryReadings(gInstrumentHandle, &r);
    if (status < 0)
        return status;
    pelkorShowReadings(&r, 1);
    return 0;
}

/* ---- the poll on the worker ---- */

static PelkorReadings gPollResult;
static int gPollInFlight;      /* interface thread only */
static unsigned gPollRun;      /* the program run the poll belongs to */
static unsigned gPollSwitches; /* pelkorSwitchCommits() when the poll was asked for */

static void pelkorShowPoll(void *data) {
    gPollInFlight = 0;
    if ((unsigned)(size_t)data != pelkorAppRun() || gPollResult.abandoned)
        return; /* the program ended, or a new run began, since it was asked for */
    if (gPollResult.status < 0) {
        pelkorExitOnError(gPollResult.status);
        return;
    }
    /* A switch the operator flipped since the poll began shows the new
     * state, not the one the poll read before the command went out. */
    pelkorShowReadings(&gPollResult, gPollSwitches == pelkorSwitchCommits());
}

static void pelkorPollJob(void *data, double value) {
    (void)value;
    pelkorQueryReadings(gInstrumentHandle, &gPollResult);
    PostDeferredCall(pelkorShowPoll, data);
}

int fnMainTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_TIMER_TICK)
        return 0;
    /* A poll still running answers this tick as well. */
    if (gPollInFlight && gPollRun == pelkorAppRun())
        return 0;
    gPollRun = pelkorAppRun();
    gPollSwitches = pelkorSwitchCommits();
    gPollInFlight = 1;
    if (pelkorWorkerPost(PELKOR_JOB_BACKGROUND, 0.0, pelkorPollJob, (void *)(size_t)gPollRun, 0.0) != 0) {
        ViStatus status; /* no worker: poll here */
        gPollInFlight = 0;
        if ((status = fnUpdateInterfaceReadings()) < 0)
            pelkorExitOnError(status);
    }
    return 0;
}

int pelkorRegister_readings(void) {
    gPollInFlight = 0;
    return RegisterCtrlCallback("fnMainTimer", fnMainTimer);
}
