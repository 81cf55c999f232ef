/* Output controls of the main panel: setpoints, OVP limit, output on/off,
 * remote/local, Clear OVP Trip and Reset Instrument, and the set-up of the
 * controls from the connected model's ratings. */
#include "pelkor_app.h"
#include "lower_layers.h"
#include "setpoint.h"
#include "worker.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Ratings come from the driver's tables as products like 10 x 1.1; a rating a
 * rounding error above a threshold still counts as on it. */
#define PELKOR_RATING_TOLERANCE 1e-9

static int pelkorAtMost(double rating, double limit) {
    return rating <= limit * (1.0 + PELKOR_RATING_TOLERANCE);
}

double pelkorStepForRating(double rating, int isOvp) {
    static const struct {
        double setpointLimit, ovpLimit, step;
    } kSteps[] = {
        {10.0, 11.0, 0.05}, {20.0, 22.0, 0.1},   {40.0, 44.0, 0.2},
        {50.0, 55.0, 0.25}, {100.0, 110.0, 0.5}, {150.0, 165.0, 1.0},
    };
    for (size_t i = 0; i < sizeof kSteps / sizeof kSteps[0]; ++i)
        if (pelkorAtMost(rating, isOvp ? kSteps[i].ovpLimit : kSteps[i].setpointLimit))
            return kSteps[i].step;
    return 2.0;
}

int pelkorPrecisionForRating(double rating, int isOvp) {
    const double limit = isOvp ? 110.0 : 100.0;
    return rating < limit * (1.0 - PELKOR_RATING_TOLERANCE) ? 2 : 1;
}

/* The rating and present value of one setpoint. */
static ViStatus pelkorQuerySetpointSetUp(ViSession vi, PelkorSetpoint which, ViReal64 *rating, ViReal64 *value) {
    ViStatus status = pelkorModelMaximum(vi, pelkorSetpointInfo(which)->attribute, rating);
    if (status < 0)
        return status;
    status = pelkorSetpointRead(vi, which, value);
    return status < 0 ? status : 0;
}

/* A switch's setpoint as the panel keeps it. */
static ViStatus pelkorQuerySwitch(ViSession vi, PelkorSetpoint which, ViInt32 *on) {
    double value = 0.0;
    const ViStatus status = pelkorSetpointRead(vi, which, &value);
    if (status >= 0)
        *on = value != 0.0;
    return status;
}

/* Full scale, value, step and decimals of one setpoint with its display and meter. */
static void pelkorShowSetpointSetUp(ViReal64 rating, ViReal64 setpoint, int control, int reading, int meter) {
    const int p = gMainPanelHandle;
    const int precision = pelkorPrecisionForRating(rating, 0);
    SetCtrlAttribute(p, control, ATTR_MAX_VALUE, (double)rating);
    SetCtrlVal(p, control, (double)setpoint);
    SetCtrlAttribute(p, reading, ATTR_MAX_VALUE, (double)rating);
    SetCtrlAttribute(p, meter, ATTR_MAX_VALUE, (double)(1.2 * rating));
    SetCtrlAttribute(p, control, ATTR_INCR_VALUE, pelkorStepForRating(rating, 0));
    SetCtrlAttribute(p, control, ATTR_PRECISION, precision);
    SetCtrlAttribute(p, reading, ATTR_PRECISION, precision - 1);
    SetCtrlAttribute(p, meter, ATTR_PRECISION, precision);
}

static void pelkorShowVoltageSetUp(const PelkorControlSetUp *s) {
    gdMaxVoltage = s->maxVoltage;
    pelkorShowSetpointSetUp(s->maxVoltage, s->voltage, MAINPANEL_VOLTAGE, MAINPANEL_VOLTAGE_READING,
                            MAINPANEL_VOLTAGE_METER);
}

static void pelkorShowCurrentSetUp(const PelkorControlSetUp *s) {
    gdMaxCurrent = s->maxCurrent;
    pelkorShowSetpointSetUp(s->maxCurrent, s->current, MAINPANEL_CURRENT, MAINPANEL_CURRENT_READING,
                            MAINPANEL_CURRENT_METER);
}

static void pelkorShowOvpSetUp(const PelkorControlSetUp *s) {
    const int p = gMainPanelHandle;
    gdMaxOVP = s->maxOvp;
    SetCtrlAttribute(p, MAINPANEL_OVP, ATTR_MAX_VALUE, (double)s->maxOvp);
    SetCtrlAttribute(p, MAINPANEL_OVP, ATTR_DFLT_VALUE, (double)s->maxOvp);
    SetCtrlVal(p, MAINPANEL_OVP, (double)(s->simulating ? s->maxOvp : s->ovp));
    SetCtrlAttribute(p, MAINPANEL_OVP, ATTR_INCR_VALUE, pelkorStepForRating(s->maxOvp, 1));
    SetCtrlAttribute(p, MAINPANEL_OVP, ATTR_PRECISION, pelkorPrecisionForRating(s->maxOvp, 1));
}

static ViStatus pelkorQueryOutputSetUp(ViSession vi, PelkorControlSetUp *s) {
    ViStatus status = pelkorQuerySwitch(vi, PELKOR_SETPOINT_OUTPUT, &s->outputOn);
    if (status < 0)
        return status;
    status = pelkorQuerySwitch(vi, PELKOR_SETPOINT_REMOTE, &s->remote);
    return status < 0 ? status : 0;
}

static void pelkorShowOutputSetUp(const PelkorControlSetUp *s) {
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, ATTR_CTRL_VAL, s->outputOn ? 1 : 0);
    SetCtrlVal(gMainPanelHandle, MAINPANEL_REMOTE_MODE, s->remote ? 1 : 0);
}

static ViStatus pelkorQueryVoltageSetUp(ViSession vi, PelkorControlSetUp *s) {
    return pelkorQuerySetpointSetUp(vi, PELKOR_SETPOINT_VOLTAGE, &s->maxVoltage, &s->voltage);
}

static ViStatus pelkorQueryCurrentSetUp(ViSession vi, PelkorControlSetUp *s) {
    return pelkorQuerySetpointSetUp(vi, PELKOR_SETPOINT_CURRENT, &s->maxCurrent, &s->current);
}

static ViStatus pelkorQueryOvpSetUp(ViSession vi, PelkorControlSetUp *s) {
    return pelkorQuerySetpointSetUp(vi, PELKOR_SETPOINT_OVP, &s->maxOvp, &s->ovp);
}

/* The parts of the set-up, in the order Connect reads them. */
enum { PELKOR_SETUP_OUTPUT, PELKOR_SETUP_VOLTAGE, PELKOR_SETUP_CURRENT, PELKOR_SETUP_OVP, PELKOR_SETUP_PARTS };

static const struct {
    ViStatus (*query)(ViSession vi, PelkorControlSetUp *s);
    void (*show)(const PelkorControlSetUp *s);
} kSetUpParts[PELKOR_SETUP_PARTS] = {
    {pelkorQueryOutputSetUp, pelkorShowOutputSetUp},
    {pelkorQueryVoltageSetUp, pelkorShowVoltageSetUp},
    {pelkorQueryCurrentSetUp, pelkorShowCurrentSetUp},
    {pelkorQueryOvpSetUp, pelkorShowOvpSetUp},
};

/* Reads the parts first to last - 1 into `s`; 0 or the first negative status. */
static ViStatus pelkorQuerySetUpParts(ViSession vi, int first, int last, PelkorControlSetUp *s) {
    memset(s, 0, sizeof *s);
    s->simulating = pelkorSessionSimulated(vi);
    for (int part = first; part < last; ++part) {
        const ViStatus status = kSetUpParts[part].query(vi, s);
        if (status < 0)
            return status;
    }
    return 0;
}

ViStatus pelkorQueryControlSetUp(ViSession vi, PelkorControlSetUp *s) {
    return pelkorQuerySetUpParts(vi, 0, PELKOR_SETUP_PARTS, s);
}

void pelkorShowControlSetUp(const PelkorControlSetUp *s) {
    for (int part = 0; part < PELKOR_SETUP_PARTS; ++part)
        kSetUpParts[part].show(s);
}

/* One part read and shown on the interface thread. */
static ViStatus pelkorConfigurePart(int part) {
    PelkorControlSetUp s;
    const ViStatus status = pelkorQuerySetUpParts(gInstrumentHandle, part, part + 1, &s);
    if (status < 0)
        return status;
    kSetUpParts[part].show(&s);
    return 0;
}

/* ---- the main panel refreshed on the worker (the sequence panel's close) ---- */

/* The setpoints' parts in the order the close reads them. */
static const int kRefreshParts[] = {PELKOR_SETUP_CURRENT, PELKOR_SETUP_VOLTAGE, PELKOR_SETUP_OVP};
#define PELKOR_REFRESH_PARTS (sizeof kRefreshParts / sizeof kRefreshParts[0])

typedef struct {
    unsigned appRun;
    PelkorReadings readings;
    PelkorControlSetUp setUp;
    ViStatus setUpStatus[PELKOR_REFRESH_PARTS];
} PelkorRefresh;

static void pelkorShowRefresh(void *data) {
    PelkorRefresh *r = data;
    if (r->appRun == pelkorAppRun()) {
        if (r->readings.status >= 0 && !r->readings.abandoned)
            pelkorShowReadings(&r->readings, 1);
        for (size_t i = 0; i < PELKOR_REFRESH_PARTS; ++i)
            if (r->setUpStatus[i] >= 0)
                kSetUpParts[kRefreshParts[i]].show(&r->setUp);
    }
    free(r);
}

/* The readings and the setpoints' set-up, each shown when it could be read;
 * a fault is met again by the next poll. */
static void pelkorRefreshJob(void *data, double value) {
    PelkorRefresh *r = data;
    (void)value;
    pelkorQueryReadings(gInstrumentHandle, &r->readings);
    r->setUp.simulating = pelkorSessionSimulated(gInstrumentHandle);
    for (size_t i = 0; i < PELKOR_REFRESH_PARTS; ++i)
        PELKOR_WORKER_TIMED_CALL(r->setUpStatus[i], kSetUpParts[kRefreshParts[i]].query(gInstrumentHandle, &r->setUp));
    PostDeferredCall(pelkorShowRefresh, r);
}

void pelkorRefreshMainPanel(void) {
    PelkorRefresh *r = calloc(1, sizeof *r);
    if (!r)
        return; /* the next poll refreshes the readings */
    r->appRun = pelkorAppRun();
    if (pelkorWorkerPost(PELKOR_JOB_BACKGROUND, 0.0, pelkorRefreshJob, r, 0.0) != 0) {
        pelkorRefreshJob(r, 0.0);
    }
}

ViStatus fnConfigureOuputControls(void) {
    return pelkorConfigurePart(PELKOR_SETUP_OUTPUT);
}

ViStatus fnConfigureVoltageControls(void) {
    return pelkorConfigurePart(PELKOR_SETUP_VOLTAGE);
}

ViStatus fnConfigureCurrentControls(void) {
    return pelkorConfigurePart(PELKOR_SETUP_CURRENT);
}

ViStatus fnConfigureOVPControls(void) {
    return pelkorConfigurePart(PELKOR_SETUP_OVP);
}

/* Ends the event loop through the exit report when a driver call failed. */
static void pelkorCheck(ViStatus status) {
    if (status < 0)
        pelkorExitOnError(status);
}

/* ---- commits: sent by the I/O worker, so the panel keeps answering ---- */

static unsigned gSwitchCommits;

unsigned pelkorSwitchCommits(void) {
    return gSwitchCommits;
}

static void pelkorSendJob(void *data, double value) {
    ViStatus status;
    if (pelkorWorkerBeforeCall() != 0)
        return;
    status = pelkorSetpointWrite(gInstrumentHandle, (PelkorSetpoint)(intptr_t)data, value);
    pelkorWorkerAfterCall();
    if (status < 0)
        pelkorExitOnErrorLater(status);
}

/* Commits go ahead of any poll: they wait at most for the driver call in
 * progress (and a sample due before this one could end). */
static void pelkorCommit(PelkorSetpoint what, double value) {
    if (what == PELKOR_SETPOINT_OUTPUT || what == PELKOR_SETPOINT_REMOTE)
        ++gSwitchCommits;
    if (pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, pelkorSendJob, (void *)(intptr_t)what, value) != 0)
        pelkorCheck(pelkorSetpointWrite(gInstrumentHandle, what, value));
}

#define PELKOR_UNUSED_CALLBACK_ARGS (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2

int fnConfigureVoltageSetpoint(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    PELKOR_UNUSED_CALLBACK_ARGS;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Voltage Adjust",
                     "This control allows you vary the output voltage if\nthe supply is operating in Constant Voltage "
                     "mode.\nOr, it sets the voltage limit if the supply is\noperating in Constant Current mode.");
    } else if (event == EVENT_COMMIT) {
        double value = 0.0;
        GetCtrlVal(gMainPanelHandle, MAINPANEL_VOLTAGE, &value);
        pelkorCommit(PELKOR_SETPOINT_VOLTAGE, value);
    }
    return 0;
}

int fnConfigureCurrentSetpoint(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    PELKOR_UNUSED_CALLBACK_ARGS;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Current Adjust",
                     "This control allows you vary the output current if\nthe supply. is operating in Constant "
                     "Current mode,\nor it sets the current limit if the supply is\noperating in Constant Voltage "
                     "mode.");
    } else if (event == EVENT_COMMIT) {
        double value = 0.0;
        GetCtrlVal(gMainPanelHandle, MAINPANEL_CURRENT, &value);
        pelkorCommit(PELKOR_SETPOINT_CURRENT, value);
    }
    return 0;
}

typedef struct {
    unsigned appRun;
    ViReal64 limit;
} PelkorOvpLimit;

static void pelkorShowOvpLimit(void *data) {
    const PelkorOvpLimit r = *(const PelkorOvpLimit *)data;
    free(data);
    if (r.appRun == pelkorAppRun())
        SetCtrlAttribute(gMainPanelHandle, MAINPANEL_OVP, ATTR_CTRL_VAL, (double)r.limit);
}

static void pelkorOvpLimitJob(void *data, double value) {
    PelkorOvpLimit *r = data;
    ViStatus status;
    (void)value;
    PELKOR_WORKER_TIMED_CALL(status, pelkorSetpointRead(gInstrumentHandle, PELKOR_SETPOINT_OVP, &r->limit));
    if (status < 0) {
        free(r);
        pelkorExitOnErrorLater(status);
        return;
    }
    PostDeferredCall(pelkorShowOvpLimit, r);
}

static void pelkorShowOvpLimitAgain(void) {
    PelkorOvpLimit *r = calloc(1, sizeof *r);
    if (!r) {
        pelkorExitOnError(VI_ERROR_ALLOC);
        return;
    }
    r->appRun = pelkorAppRun();
    if (pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, pelkorOvpLimitJob, r, 0.0) != 0)
        pelkorOvpLimitJob(r, 0.0);
}

int fnConfigureOVPLimit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    PELKOR_UNUSED_CALLBACK_ARGS;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("OVP Adjust",
                     "This control allows you to change the OVP limit for\nthe instrument. When an instrument is "
                     "powered on,\nthe OVP limit defaults to 110% of the rated output\nvoltage for the power supply.");
    } else if (event == EVENT_COMMIT) {
        double voltage = 0.0, ovp = 0.0;
        GetCtrlVal(gMainPanelHandle, MAINPANEL_VOLTAGE, &voltage);
        GetCtrlVal(gMainPanelHandle, MAINPANEL_OVP, &ovp);
        if (voltage < ovp) {
            pelkorCommit(PELKOR_SETPOINT_OVP, ovp);
        } else {
            /* An OVP limit not above the voltage setpoint is not sent: the
             * control shows the supply's limit again, read on the worker. */
            pelkorShowOvpLimitAgain();
        }
    }
    return 0;
}

int fnConfigureOutputEnabled(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    PELKOR_UNUSED_CALLBACK_ARGS;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Output State", "This control allows you to enable or disable the\noutput. The indicator light "
                                     "shows the present state\nof the output.");
    } else if (event == EVENT_COMMIT) {
        int on = 0;
        GetCtrlVal(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, &on);
        pelkorCommit(PELKOR_SETPOINT_OUTPUT, on ? 1.0 : 0.0);
    }
    return 0;
}

int fnChangeRemoteMode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    PELKOR_UNUSED_CALLBACK_ARGS;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Control Mode",
                     "To operate the Power Supply with this GUI, you must\nhave the unit in 'Remote' mode. If the "
                     "unit is in\n'Local' mode, it will accept setpoints from the GUI,\nbut they will not be "
                     "implemented until the unit is\nswitched into 'Remote' mode.\n\nData Acquisition can be "
                     "performed while the unit is\nin 'Local' mode, but Auto Sequencing cannot.");
    } else if (event == EVENT_COMMIT) {
        int remote = 0;
        GetCtrlVal(gMainPanelHandle, MAINPANEL_REMOTE_MODE, &remote);
        pelkorCommit(PELKOR_SETPOINT_REMOTE, remote ? 1.0 : 0.0);
    }
    return 0;
}

/* ---- Clear OVP Trip and Reset Instrument: on the worker as well ---- */

typedef enum { PELKOR_AFTER_CLEAR, PELKOR_AFTER_RESET } PelkorAfter;

/* What the panel shows after a clear or a reset. */
typedef struct {
    PelkorAfter what;
    unsigned appRun;
    ViInt32 outputOn, remote;
} PelkorOutputState;

static void pelkorShowOutputState(void *data) {
    const PelkorOutputState r = *(const PelkorOutputState *)data;
    free(data);
    if (r.appRun != pelkorAppRun())
        return;
    if (r.what == PELKOR_AFTER_CLEAR) {
        SetCtrlVal(gMainPanelHandle, MAINPANEL_OVP_LED, 0);
    } else {
        double ovpMax = 0.0;
        SetCtrlVal(gMainPanelHandle, MAINPANEL_VOLTAGE, 0.0);
        SetCtrlVal(gMainPanelHandle, MAINPANEL_CURRENT, 0.0);
        GetCtrlAttribute(gMainPanelHandle, MAINPANEL_OVP, ATTR_MAX_VALUE, &ovpMax);
        SetCtrlVal(gMainPanelHandle, MAINPANEL_OVP, ovpMax);
        SetCtrlVal(gMainPanelHandle, MAINPANEL_REMOTE_MODE, r.remote ? 1 : 0);
    }
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, ATTR_CTRL_VAL, r.outputOn ? 1 : 0);
}

/* One driver call of Clear OVP or Reset, timed on its own: the settling
 * pause between calls is no call's duration, and would make the worker hold
 * back polls for a while after. Returns from the caller on failure. */
#define PELKOR_AFTER_CALL(call)                                                                                        \
    do {                                                                                                               \
        ViStatus status_;                                                                                              \
        PELKOR_WORKER_TIMED_CALL(status_, call);                                                                       \
        if (status_ < 0)                                                                                               \
            return status_;                                                                                            \
    } while (0)

/* Clear OVP Trip: the supply back to its settings, a moment to settle, then
 * the output state. Clearing a trip switches the output back on behind the
 * driver's back: when the driver's state was read during the trip, it is
 * stale and asked again; otherwise it is the state from before the trip,
 * which the supply now has again. */
static ViStatus pelkorClearProtection(PelkorOutputState *r) {
    const int stale = pelkorTakeOutputReadInTrip();
    PELKOR_AFTER_CALL(Pelkor_ResetOutputProtection(gInstrumentHandle, "1"));
    Delay(0.2);
    if (stale)
        pelkorForgetOutputState(gInstrumentHandle);
    PELKOR_AFTER_CALL(pelkorQuerySwitch(gInstrumentHandle, PELKOR_SETPOINT_OUTPUT, &r->outputOn));
    return 0;
}

static ViStatus pelkorResetInstrument(PelkorOutputState *r) {
    PELKOR_AFTER_CALL(Pelkor_reset(gInstrumentHandle));
    PELKOR_AFTER_CALL(pelkorQuerySwitch(gInstrumentHandle, PELKOR_SETPOINT_OUTPUT, &r->outputOn));
    PELKOR_AFTER_CALL(pelkorQuerySwitch(gInstrumentHandle, PELKOR_SETPOINT_REMOTE, &r->remote));
    if (pelkorSessionSimulated(gInstrumentHandle)) {
        /* A simulated supply has no reset of its own: its setpoints follow here. */
        PELKOR_AFTER_CALL(pelkorSetpointWrite(gInstrumentHandle, PELKOR_SETPOINT_VOLTAGE, 0.0));
        PELKOR_AFTER_CALL(pelkorSetpointWrite(gInstrumentHandle, PELKOR_SETPOINT_CURRENT, 0.0));
    }
    return 0;
}

static void pelkorAfterJob(void *data, double value) {
    PelkorOutputState *r = calloc(1, sizeof *r);
    ViStatus status;
    (void)value;
    if (!r) {
        pelkorExitOnErrorLater(VI_ERROR_ALLOC);
        return;
    }
    r->what = (PelkorAfter)(intptr_t)data;
    r->appRun = pelkorAppRun();
    status = r->what == PELKOR_AFTER_CLEAR ? pelkorClearProtection(r) : pelkorResetInstrument(r);
    if (status < 0) {
        free(r);
        pelkorExitOnErrorLater(status);
        return;
    }
    PostDeferredCall(pelkorShowOutputState, r);
}

static void pelkorClearOrReset(PelkorAfter what) {
    ++gSwitchCommits; /* the switches follow this, not a poll begun before it */
    if (pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, pelkorAfterJob, (void *)(intptr_t)what, 0.0) != 0)
        pelkorAfterJob((void *)(intptr_t)what, 0.0);
}

int fnClearOutputProtection(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    PELKOR_UNUSED_CALLBACK_ARGS;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Clear OVP Trip",
                     "This button resets the supply back to the present\nvoltage and current settings if the output "
                     "has been\ndisabled by OVP protection.");
    } else if (event == EVENT_COMMIT) {
        pelkorClearOrReset(PELKOR_AFTER_CLEAR);
    }
    return 0;
}

int fnResetInstrument(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    PELKOR_UNUSED_CALLBACK_ARGS;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Reset Instrument",
                     "This button resets the instrument. This sets the\nvoltage and current limits back to zero. It "
                     "will\nalso reset the OVP limit to 110% of the rated output\nvoltage. The Output is also "
                     "shut-off on some instruments.");
    } else if (event == EVENT_COMMIT) {
        pelkorClearOrReset(PELKOR_AFTER_RESET);
    }
    return 0;
}

int pelkorRegister_output_controls(void) {
    static const UICallbackEntry callbacks[] = {
        UI_CTRL_CALLBACK(fnConfigureVoltageSetpoint), UI_CTRL_CALLBACK(fnConfigureCurrentSetpoint),
        UI_CTRL_CALLBACK(fnConfigureOVPLimit),        UI_CTRL_CALLBACK(fnConfigureOutputEnabled),
        UI_CTRL_CALLBACK(fnChangeRemoteMode),         UI_CTRL_CALLBACK(fnClearOutputProtection),
        UI_CTRL_CALLBACK(fnResetInstrument),
    };
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
