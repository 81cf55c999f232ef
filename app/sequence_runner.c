/* Auto-sequence runner: plays the step table on the supply, one step per tick
 * of the sequence panel's timer, re-armed at each step for the time left to
 * the step's planned end; the schedule and the order of a step's commands
 * come from the sequence core; pause, resume, skip and stop come from the
 * panel's menu bar. */
#include "pelkor_app.h"
#include "sequence_core.h"

#include <string.h>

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

/* Background of the row that is running; it stays readable while the table
 * is dimmed for the run. */
#define SEQ_RUNNING_ROW_COLOR 0x245C3A

/* A timer needs a positive interval; a step held for 0 s ends at once. */
#define SEQ_SHORTEST_HOLD 0.01

/* Which step runs when, and the order of its commands. */
static PelkorSeqRunner gRunner;

static int driverSetVoltage(void *context, double volts) {
    (void)context;
    return Pelkor_ConfigureVoltageLevel(gInstrumentHandle, "1", volts);
}

static int driverSetCurrent(void *context, double amps) {
    (void)context;
    return Pelkor_ConfigureCurrentLimit(gInstrumentHandle, "1", IVIDCPWR_VAL_CURRENT_REGULATE, amps);
}

static int driverSetOvp(void *context, double volts) {
    (void)context;
    return Pelkor_ConfigureOVP(gInstrumentHandle, "1", VI_TRUE, volts);
}

static int driverReadOvpTripped(void *context, int *tripped) {
    ViBoolean state = VI_FALSE;
    ViStatus status = Pelkor_QueryOutputState(gInstrumentHandle, "1", IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, &state);
    (void)context;
    *tripped = state ? 1 : 0;
    return status;
}

static const PelkorSeqOps kDriverOps = {NULL,         driverSetVoltage,     driverSetCurrent,
                                        driverSetOvp, driverReadOvpTripped, NULL};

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

static int numberOfSteps(void) {
    int rows = 0;
    if (GetNumTableRows(gSequencePanelHandle, SEQPANEL_TABLE, &rows) < 0)
        return 0;
    return rows;
}

/* The step table as it is now; edits made while paused count. */
static void readTable(PelkorSequence *sequence) {
    int row, rows = numberOfSteps();
    if (rows > PELKOR_SEQ_MAX_STEPS)
        rows = PELKOR_SEQ_MAX_STEPS;
    memset(sequence, 0, sizeof *sequence);
    sequence->numSteps = rows;
    for (row = 1; row <= rows; ++row) {
        PelkorSequenceStep *step = &sequence->steps[row - 1];
        double cell = 0.0;
        GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(1, row), &step->voltage);
        GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(2, row), &step->current);
        GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(3, row), &step->ovp);
        if (GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(4, row), &cell) >= 0)
            step->hours = (unsigned short)cell;
        if (GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(5, row), &cell) >= 0)
            step->minutes = (unsigned short)cell;
        if (GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(6, row), &cell) >= 0)
            step->seconds = (unsigned short)cell;
    }
}

/* The globals and displays follow the runner. */
static void showRunState(void) {
    gsliPresentStep = gRunner.step;
    guiRepeatCount = (ViUInt16)gRunner.pass;
    guiSequenceRepeat = (ViUInt16)gRunner.passesLeft;
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_PRESENT_STEP, gsliPresentStep);
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT_COUNT, guiRepeatCount);
    highlightRunningRow(gsliPresentStep);
}

/* Applies the step the runner has made present; `now` is when it was due to
 * be applied, the time its start is counted from. */
static void applyStep(double now) {
    int tripped = 0;
    ViStatus status;
    double rest;

    showRunState();
    /* The timer counts from now, before the commands take their time, so the
     * step ends when the schedule says and no step adds the commands' time. */
    rest = pelkorSeqStepEnd(&gRunner) - now;
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_INTERVAL,
                     rest > SEQ_SHORTEST_HOLD ? rest : SEQ_SHORTEST_HOLD);

    if ((status = pelkorSeqApply(&gRunner, &kDriverOps)) < 0) {
        pelkorExitOnError(status);
        return;
    }
    Delay(PELKOR_SEQ_SETTLE_TIME);
    if ((status = pelkorSeqReadOvp(&gRunner, &kDriverOps, &tripped)) < 0) {
        pelkorExitOnError(status);
        return;
    }
    /* A trip stays lit for the rest of the run: the output it switched off
     * does not come back by itself. */
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_OVP_STATE, gRunner.tripped ? 1 : 0);
}

/* Applies the next step or ends the run, as the runner's result says. */
static void follow(int result, double now) {
    if (result == PELKOR_SEQ_APPLY)
        applyStep(now);
    else if (result == PELKOR_SEQ_DONE)
        fnStopSequenceImmediately();
}

void fnAdvanceSequenceStep(void) {
    const double now = pelkorSeqClockNow();
    follow(pelkorSeqNext(&gRunner, now), now);
}

void fnStopSequenceImmediately(void) {
    ViStatus status;
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 0);
    pelkorSeqStop(&gRunner);
    /* The output stays as it is; only the setpoints go to zero. */
    if ((status = pelkorSeqFinish(&kDriverOps)) < 0) {
        pelkorExitOnError(status);
        return;
    }
    lockForRun(0);
    highlightRunningRow(0);
    setDimmed(SEQPANEL_TABLE, 0);
    setVisible(SEQPANEL_PRESENT_STEP, 0);
    setVisible(SEQPANEL_REPEAT_COUNT, 0);
    setVisible(SEQPANEL_RUNNING, 0);
    setVisible(SEQPANEL_PAUSED, 0);
    /* An OVP trip during the run stays in sight until the next run. */
    setVisible(SEQPANEL_OVP_STATE, gRunner.tripped);
    setVisible(SEQ_ITEM_LOCKED_NOTE, 0);
    setVisible(SEQ_ITEM_RUN_FRAME, 0);
    setMenuDimmed(SEQMENU_STOP, 1);
    setMenuDimmed(SEQMENU_PAUSE, 1);
    setMenuDimmed(SEQMENU_SKIP, 1);
    setMenuDimmed(SEQMENU_RUN, 0);
    gsliPresentStep = 0;
    guiRepeatCount = 1;
    guiSequenceRepeat = 0;
}

/* The OVP limit on the supply now; the driver's cache answers without I/O
 * when it knows the limit. */
static double presentOvpLimit(void) {
    ViReal64 limit = 0.0;
    if (Pelkor_QuerySetpoint(gInstrumentHandle, "1", PELKOR_ATTR_OVP_LIMIT, &limit) < 0)
        return PELKOR_SEQ_OVP_UNKNOWN;
    return limit;
}

void fnRunAutoSequence(int menuBar, int menuItem, void *callbackData, int panel) {
    PelkorSequence sequence;
    double now;
    int result;
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;

    /* Nothing to play: the run would send the settings of a row that does not exist. */
    if (numberOfSteps() < 1) {
        MessagePopup("Error!", "The sequence has no steps.\nAdd at least one step before running it.");
        return;
    }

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
    setVisible(SEQ_ITEM_LOCKED_NOTE, 1);
    setVisible(SEQ_ITEM_RUN_FRAME, 1);
    setVisible(SEQ_ITEM_HINT, 0);
    setVisible(SEQ_ITEM_HOLD_NOTE, 0);

    readTable(&sequence);
    gsliNumberSteps = sequence.numSteps;
    now = pelkorSeqClockNow();
    if (gRunner.phase == PELKOR_SEQ_PAUSED) {
        result = pelkorSeqResume(&gRunner, &sequence, now);
    } else {
        long long repeat = 1;
        GetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT, &repeat);
        /* The control's range starts at 1; a 0 would count down through 65535 passes. */
        result = pelkorSeqStart(&gRunner, &sequence, repeat >= 1 && repeat <= 65535 ? (unsigned)repeat : 1u, gdMaxOVP,
                                presentOvpLimit(), now);
    }
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_OVP_STATE, gRunner.tripped ? 1 : 0);
    setVisible(SEQPANEL_OVP_STATE, 1);

    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 1);
    follow(result, now);
}

int fnSequenceTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_TIMER_TICK)
        return 0;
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
    pelkorSeqPause(&gRunner);
}

void fnSkipSequenceStep(int menuBar, int menuItem, void *callbackData, int panel) {
    const double now = pelkorSeqClockNow();
    const int result = pelkorSeqSkip(&gRunner, now);
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    if (result == PELKOR_SEQ_REFUSED)
        MessagePopup("Invalid!", "The current step is the last step in the sequence.");
    else
        follow(result, now);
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
    gRunningRowMarked = 0;
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
