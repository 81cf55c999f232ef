/* Auto-sequence runner: plays the step table on the supply. The schedule and
 * the order of a step's commands come from the sequence core; the steps are
 * sent by the I/O worker, which ends each step when its hold is up whatever
 * the interface thread is doing (a popup may be open), and reports each step
 * back to the panel. The panel's timer shows the hold of the present step and
 * its tick ends the step as well: whichever comes first ends it, once. Pause,
 * resume, skip and stop come from the panel's menu bar.
 *
 * The runner's state belongs to the worker: every change of it is a job. */
#include "pelkor_app.h"
#include "sequence_core.h"
#include "sequence_table.h"
#include "setpoint.h"
#include "worker.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

ViInt32 gsliNumberSteps = 1;
ViInt32 gsliPresentStep = 0;
ViUInt16 guiSequenceRepeat = 0;
ViUInt16 guiRepeatCount = 1;

/* Panel items without names of their own: the run-status frame and the note
 * that editing is locked (shown during a run), and the two hints shown before
 * the first run. */
#define SEQ_ITEM_RUN_FRAME 12
#define SEQ_ITEM_LOCKED_NOTE 13
#define SEQ_ITEM_HINT 14
#define SEQ_ITEM_HOLD_NOTE 15

/* A timer needs a positive interval; a step held for 0 s ends at once. */
#define SEQ_SHORTEST_HOLD 0.01

/* ---- on the worker ---- */

static PelkorSeqRunner gRunner;
static unsigned gSerial; /* counts the steps applied; a step's end names its step */

/* Every driver call of the runner, timed for the worker's schedule. */
#define SEQ_CALL(call)                                                                                                 \
    do {                                                                                                               \
        int status_;                                                                                                   \
        PELKOR_WORKER_TIMED_CALL(status_, call);                                                                       \
        return status_;                                                                                                \
    } while (0)

static int driverSetVoltage(void *context, double volts) {
    (void)context;
    SEQ_CALL(pelkorSetpointWrite(gInstrumentHandle, PELKOR_SETPOINT_VOLTAGE, volts));
}

static int driverSetCurrent(void *context, double amps) {
    (void)context;
    SEQ_CALL(pelkorSetpointWrite(gInstrumentHandle, PELKOR_SETPOINT_CURRENT, amps));
}

static int driverSetOvp(void *context, double volts) {
    (void)context;
    SEQ_CALL(pelkorSetpointWrite(gInstrumentHandle, PELKOR_SETPOINT_OVP, volts));
}

static int driverQueryOvpState(ViBoolean *state) {
    SEQ_CALL(Pelkor_QueryOutputState(gInstrumentHandle, "1", IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, state));
}

static int driverReadOvpTripped(void *context, int *tripped) {
    ViBoolean state = VI_FALSE;
    const ViStatus status = driverQueryOvpState(&state);
    (void)context;
    *tripped = state ? 1 : 0;
    return status;
}

static const PelkorSeqOps kDriverOps = {
    NULL, driverSetVoltage, driverSetCurrent, driverSetOvp, driverReadOvpTripped, NULL, NULL};

/* What the worker tells the panel. */
typedef enum { SEQ_REPORT_STEP, SEQ_REPORT_OVP, SEQ_REPORT_ENDED, SEQ_REPORT_REFUSED } PelkorSeqReportKind;

typedef struct {
    PelkorSeqReportKind kind;
    unsigned appRun, serial;
    int step;
    unsigned pass, passesLeft;
    double rest; /* seconds left of the step when it was applied */
    int tripped;
} PelkorSeqReport;

static void pelkorSeqShowReport(void *data);

static void report(PelkorSeqReportKind kind, double rest) {
    PelkorSeqReport *r = calloc(1, sizeof *r);
    if (!r)
        return; /* the panel misses one update; the run goes on */
    r->kind = kind;
    r->appRun = pelkorAppRun();
    r->serial = gSerial;
    r->step = gRunner.step;
    r->pass = gRunner.pass;
    r->passesLeft = gRunner.passesLeft;
    r->rest = rest;
    r->tripped = gRunner.tripped;
    PostDeferredCall(pelkorSeqShowReport, r);
}

/* A job for the worker; without one it runs here and now (a future one is
 * left to the panel's timer, except the OVP read, which waits for its time). */
static void post(PelkorJobKind kind, double due, PelkorJob job, void *data, double value) {
    if (pelkorWorkerPost(kind, due, job, data, value) == 0)
        return;
    if (kind == PELKOR_JOB_TIMED && due > pelkorClockNow(NULL) + PELKOR_SEQ_EARLY_TOLERANCE)
        return;
    job(data, value);
}

static void endStepJob(void *data, double value);

static void readOvpJob(void *data, double value) {
    ViStatus status;
    (void)data;
    if (gRunner.phase == PELKOR_SEQ_IDLE)
        return;
    if (!pelkorWorkerIsCurrentThread() && value > pelkorClockNow(NULL))
        Delay(value - pelkorClockNow(NULL));
    if ((status = pelkorSeqReadOvp(&gRunner, &kDriverOps, NULL)) < 0) {
        pelkorExitOnErrorLater(status);
        return;
    }
    report(SEQ_REPORT_OVP, 0.0);
}

/* End of a run: 0 V and 0 A, then the panel goes idle. */
static void finishRun(void) {
    const ViStatus status = pelkorSeqFinish(&kDriverOps);
    if (status < 0) {
        pelkorExitOnErrorLater(status);
        return;
    }
    report(SEQ_REPORT_ENDED, 0.0);
}

/* Applies the step the runner has made present, due at `now`, and books its
 * OVP read and its end. */
static void applyStep(double now) {
    ViStatus status;
    const unsigned serial = ++gSerial;
    const double end = pelkorSeqStepEnd(&gRunner);
    /* Counted from the step's start, so a step that starts now shows its hold exactly. */
    report(SEQ_REPORT_STEP, (gRunner.stepStart - now) + pelkorSeqHold(&gRunner));
    if ((status = pelkorSeqApply(&gRunner, &kDriverOps)) < 0) {
        pelkorExitOnErrorLater(status);
        return;
    }
    post(PELKOR_JOB_TIMED, pelkorClockNow(NULL) + PELKOR_SEQ_SETTLE_TIME, readOvpJob, NULL,
         pelkorClockNow(NULL) + PELKOR_SEQ_SETTLE_TIME);
    post(PELKOR_JOB_TIMED, end, endStepJob, (void *)(uintptr_t)serial, 0.0);
}

static void follow(int result, double now) {
    if (result == PELKOR_SEQ_APPLY)
        applyStep(now);
    else if (result == PELKOR_SEQ_DONE)
        finishRun();
}

/* The end of step `serial`: booked by the step itself, or asked for by the
 * panel's timer; the first ends it, the other finds a newer step. */
static void endStepJob(void *data, double value) {
    const double now = pelkorClockNow(NULL);
    (void)value;
    if (gRunner.phase != PELKOR_SEQ_RUNNING || (unsigned)(uintptr_t)data != gSerial)
        return;
    follow(pelkorSeqNext(&gRunner, now), now);
}

/* The OVP limit on the supply now; the driver's cache answers without I/O
 * when it knows the limit. */
static double presentOvpLimit(void) {
    ViReal64 limit = 0.0;
    ViStatus status;
    PELKOR_WORKER_TIMED_CALL(status, pelkorSetpointRead(gInstrumentHandle, PELKOR_SETPOINT_OVP, &limit));
    return status < 0 ? PELKOR_SEQ_OVP_UNKNOWN : limit;
}

/* Run or resume with the table the panel read (data), `passes` for a fresh run. */
static void runJob(void *data, double passes) {
    PelkorSequence *sequence = data;
    const double now = pelkorClockNow(NULL);
    int result;
    if (gRunner.phase == PELKOR_SEQ_PAUSED)
        result = pelkorSeqResume(&gRunner, sequence, now);
    else
        result = pelkorSeqStart(&gRunner, sequence, (unsigned)passes, gdMaxOVP, presentOvpLimit(), now);
    free(sequence);
    follow(result, now);
}

static void pauseJob(void *data, double value) {
    (void)data, (void)value;
    pelkorSeqPause(&gRunner);
}

static void skipJob(void *data, double value) {
    const double now = pelkorClockNow(NULL);
    int result;
    (void)data, (void)value;
    if (gRunner.phase != PELKOR_SEQ_RUNNING)
        return;
    if ((result = pelkorSeqSkip(&gRunner, now)) == PELKOR_SEQ_REFUSED)
        report(SEQ_REPORT_REFUSED, 0.0);
    else
        follow(result, now);
}

static void stopJob(void *data, double value) {
    (void)data, (void)value;
    pelkorSeqStop(&gRunner);
    finishRun();
}

/* ---- on the interface thread ---- */

static unsigned gShownSerial; /* the step the panel shows */
static int gRunInProgress;    /* from Run until the panel shows the run ended */

/* How long the exit waits for the stop's 0 V and 0 A to go out. */
#define SEQ_EXIT_STOP_WAIT 20.0

static void setVisible(int control, int on) {
    SetCtrlAttribute(gSequencePanelHandle, control, ATTR_VISIBLE, on);
}

static void setDimmed(int control, int on) {
    SetCtrlAttribute(gSequencePanelHandle, control, ATTR_DIMMED, on);
}

static void setMenuDimmed(int item, int on) {
    SetMenuBarAttribute(gSequenceMenuBarHandle, item, ATTR_DIMMED, on);
}

/* The parts that must not change while a run is in progress: the repeat
 * setting, the File and Edit menus and both ways of closing the panel. */
static void lockForRun(int on) {
    SetPanelAttribute(gSequencePanelHandle, ATTR_CLOSE_ITEM_VISIBLE, !on);
    /* Closing the panel would leave the run going on out of sight. */
    setDimmed(SEQPANEL_CLOSE, on);
    setMenuDimmed(SEQMENU_FILE, on);
    setMenuDimmed(SEQMENU_EDIT, on);
    setDimmed(SEQPANEL_REPEAT, on);
}

/* Background of the row that is running; it stays readable while the table
 * is dimmed for the run. */
#define SEQ_RUNNING_ROW_COLOR 0x245C3A

/* Marks the row of the step now applied (0: none), and scrolls it into view
 * so a long sequence shows where it is. */
static int gRunningRowMarked = 0;

static void highlightRunningRow(int row) {
    int plain = 0;
    GetTableColumnAttribute(gSequencePanelHandle, SEQPANEL_TABLE, 1, ATTR_TEXT_BGCOLOR, &plain);
    if (gRunningRowMarked > 0 && gRunningRowMarked != row)
        SetTableCellRangeAttribute(gSequencePanelHandle, SEQPANEL_TABLE, MakeRect(gRunningRowMarked, 1, 1, -1),
                                   ATTR_TEXT_BGCOLOR, plain);
    gRunningRowMarked = 0;
    if (row > 0 && SetTableCellRangeAttribute(gSequencePanelHandle, SEQPANEL_TABLE, MakeRect(row, 1, 1, -1),
                                              ATTR_TEXT_BGCOLOR, SEQ_RUNNING_ROW_COLOR) >= 0) {
        gRunningRowMarked = row;
        SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TABLE, ATTR_FIRST_VISIBLE_ROW, row > 1 ? row - 1 : 1);
    }
}

/* The panel's idle look after a run. */
static void showIdle(int tripped) {
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 0);
    lockForRun(0);
    highlightRunningRow(0);
    setDimmed(SEQPANEL_TABLE, 0);
    setVisible(SEQPANEL_PRESENT_STEP, 0);
    setVisible(SEQPANEL_REPEAT_COUNT, 0);
    setVisible(SEQPANEL_RUNNING, 0);
    setVisible(SEQPANEL_PAUSED, 0);
    /* An OVP trip during the run stays in sight until the next run. */
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_OVP_STATE, tripped ? 1 : 0);
    setVisible(SEQPANEL_OVP_STATE, tripped);
    setVisible(SEQ_ITEM_LOCKED_NOTE, 0);
    setVisible(SEQ_ITEM_RUN_FRAME, 0);
    setMenuDimmed(SEQMENU_STOP, 1);
    setMenuDimmed(SEQMENU_PAUSE, 1);
    setMenuDimmed(SEQMENU_SKIP, 1);
    setMenuDimmed(SEQMENU_RUN, 0);
    gsliPresentStep = 0;
    guiRepeatCount = 1;
    guiSequenceRepeat = 0;
    gRunInProgress = 0;
}

static void pelkorSeqShowReport(void *data) {
    const PelkorSeqReport r = *(const PelkorSeqReport *)data;
    free(data);
    if (r.appRun != pelkorAppRun())
        return; /* the program ended since */
    switch (r.kind) {
    case SEQ_REPORT_STEP:
        gShownSerial = r.serial;
        gsliPresentStep = r.step;
        guiRepeatCount = (ViUInt16)r.pass;
        guiSequenceRepeat = (ViUInt16)r.passesLeft;
        SetCtrlValInt(gSequencePanelHandle, SEQPANEL_PRESENT_STEP, gsliPresentStep);
        SetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT_COUNT, guiRepeatCount);
        highlightRunningRow(gsliPresentStep);
        /* The timer's tick is due when the step's hold is up. */
        SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_INTERVAL,
                         r.rest > SEQ_SHORTEST_HOLD ? r.rest : SEQ_SHORTEST_HOLD);
        break;
    case SEQ_REPORT_OVP:
        /* A trip stays lit for the rest of the run: the output it switched
         * off does not come back by itself. */
        if (guiSequenceRepeat != 0)
            SetCtrlValInt(gSequencePanelHandle, SEQPANEL_OVP_STATE, r.tripped ? 1 : 0);
        break;
    case SEQ_REPORT_ENDED:
        showIdle(r.tripped);
        break;
    case SEQ_REPORT_REFUSED:
        MessagePopup("Invalid!", "The current step is the last step in the sequence.");
        break;
    }
}

void fnAdvanceSequenceStep(void) {
    post(PELKOR_JOB_URGENT, 0.0, endStepJob, (void *)(uintptr_t)gShownSerial, 0.0);
}

void fnStopSequenceImmediately(void) {
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 0);
    post(PELKOR_JOB_URGENT, 0.0, stopJob, NULL, 0.0);
}

void pelkorStopSequenceForExit(void) {
    if (!gRunInProgress)
        return;
    fnStopSequenceImmediately();
    pelkorWorkerWaitIdle(SEQ_EXIT_STOP_WAIT);
}

/* Steps listed by name in the warning; more are counted. */
#define SEQ_WARNED_STEPS_SHOWN 10

/* A step whose OVP limit is below its voltage is refused by the supply or
 * trips it. Such files load (the panel has always saved them), so the
 * operator is told which steps before anything is sent and chooses; 1 to run. */
static int confirmOvpBelowVoltage(const PelkorSequence *sequence) {
    char text[2048];
    size_t used = 0;
    int shown = 0, more = 0;
    int i = pelkorSequenceOvpBelowVoltage(sequence, gdMaxOVP, 0);
    if (i < 0)
        return 1;
    used = (size_t)snprintf(text, sizeof text, "These steps have an OVP limit below their voltage:\n");
    for (; i >= 0; i = pelkorSequenceOvpBelowVoltage(sequence, gdMaxOVP, i + 1)) {
        const PelkorSequenceStep *step = &sequence->steps[i];
        if (shown == SEQ_WARNED_STEPS_SHOWN) {
            ++more;
            continue;
        }
        ++shown;
        if (used < sizeof text)
            used += (size_t)snprintf(text + used, sizeof text - used, "Step %d: OVP limit %g V, voltage %g V\n", i + 1,
                                     step->ovp == 0.0 ? gdMaxOVP : step->ovp, step->voltage);
    }
    if (more && used < sizeof text)
        used += (size_t)snprintf(text + used, sizeof text - used, "and %d more steps\n", more);
    if (used < sizeof text)
        snprintf(text + used, sizeof text - used,
                 "\nThe supply will refuse such a step or trip its over-voltage protection.\nRun the sequence "
                 "anyway?");
    return ConfirmPopup("Warning!", text) == 1;
}

void fnRunAutoSequence(int menuBar, int menuItem, void *callbackData, int panel) {
    PelkorSequence *sequence;
    long long repeat = 1;
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;

    /* Nothing to play: the run would send the settings of a row that does not exist. */
    if (pelkorSeqTableRows(pelkorSequencePanelTable()) < 1) {
        MessagePopup("Error!", "The sequence has no steps.\nAdd at least one step before running it.");
        return;
    }
    if (!(sequence = malloc(sizeof *sequence))) {
        MessagePopup("Error!", "There is not enough memory to run the sequence.");
        return;
    }
    /* The table as it is now, edits made while paused included; a table too
     * long for a sequence plays its first steps. */
    pelkorSeqTableRead(pelkorSequencePanelTable(), sequence);
    if (!confirmOvpBelowVoltage(sequence)) {
        free(sequence); /* nothing sent, the panel as it was */
        return;
    }

    gRunInProgress = 1;
    setDimmed(SEQPANEL_TABLE, 1);
    setMenuDimmed(SEQMENU_STOP, 0);
    setMenuDimmed(SEQMENU_PAUSE, 0);
    setMenuDimmed(SEQMENU_SKIP, 0);
    setMenuDimmed(SEQMENU_RUN, 1);
    lockForRun(1);

    setVisible(SEQPANEL_RUNNING, 1);
    setVisible(SEQPANEL_PAUSED, 0);
    setVisible(SEQPANEL_PRESENT_STEP, 1);
    setVisible(SEQPANEL_REPEAT_COUNT, 1);
    if (guiSequenceRepeat == 0) /* a fresh run starts with the light off */
        SetCtrlValInt(gSequencePanelHandle, SEQPANEL_OVP_STATE, 0);
    setVisible(SEQPANEL_OVP_STATE, 1);
    setVisible(SEQ_ITEM_LOCKED_NOTE, 1);
    setVisible(SEQ_ITEM_RUN_FRAME, 1);
    setVisible(SEQ_ITEM_HINT, 0);
    setVisible(SEQ_ITEM_HOLD_NOTE, 0);

    gsliNumberSteps = sequence->numSteps;
    GetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT, &repeat);
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 1);
    /* The control's range starts at 1; a 0 would count down through 65535 passes. */
    post(PELKOR_JOB_URGENT, 0.0, runJob, sequence, repeat >= 1 && repeat <= 65535 ? (double)repeat : 1.0);
}

int fnSequenceTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_TIMER_TICK)
        fnAdvanceSequenceStep();
    return 0;
}

void fnPauseSequence(int menuBar, int menuItem, void *callbackData, int panel) {
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    setDimmed(SEQPANEL_TABLE, 0);
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 0);
    setVisible(SEQPANEL_RUNNING, 0);
    setVisible(SEQPANEL_PAUSED, 1);
    setMenuDimmed(SEQMENU_PAUSE, 1);
    setMenuDimmed(SEQMENU_SKIP, 1);
    setMenuDimmed(SEQMENU_RUN, 0);
    /* Run applies the paused step again and holds it for its full time. */
    post(PELKOR_JOB_URGENT, 0.0, pauseJob, NULL, 0.0);
}

void fnSkipSequenceStep(int menuBar, int menuItem, void *callbackData, int panel) {
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    post(PELKOR_JOB_URGENT, 0.0, skipJob, NULL, 0.0);
}

void fnStopSequence(int menuBar, int menuItem, void *callbackData, int panel) {
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    fnStopSequenceImmediately();
}

int fnSequenceRepeatInfo(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Repeat!", "If this control is set to '1', the sequence will run once only.\nIf it is set to "
                                "'2' or more, it will repeat 'X' number of times.");
    return 0;
}

int pelkorRegister_sequence_runner(void) {
    static const UICallbackEntry callbacks[] = {
        UI_MENU_CALLBACK(fnRunAutoSequence),  UI_CTRL_CALLBACK(fnSequenceTimer), UI_MENU_CALLBACK(fnPauseSequence),
        UI_MENU_CALLBACK(fnSkipSequenceStep), UI_MENU_CALLBACK(fnStopSequence),  UI_CTRL_CALLBACK(fnSequenceRepeatInfo),
    };
    /* A test may run the program more than once in one process. */
    gsliNumberSteps = 1;
    gsliPresentStep = 0;
    guiSequenceRepeat = 0;
    guiRepeatCount = 1;
    pelkorSeqInit(&gRunner);
    gSerial = gShownSerial = 0;
    gRunInProgress = 0;
    gRunningRowMarked = 0;
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
