/* Auto-sequence runner: plays the step table on the supply, one step per tick
 * of the sequence panel's timer, whose interval is re-armed with each step's
 * hold time; pause, resume, skip and stop come from the panel's menu bar. */
#include "pelkor_app.h"
#include "sequence_file.h"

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
/* Time for the supply to settle before its OVP state is read. */
#define SEQ_SETTLE_TIME 0.2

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

void fnAdvanceSequenceStep(void) {
    double voltage = 0.0, current = 0.0, ovp = 0.0, cell = 0.0;
    PelkorSequenceStep step = {0};
    ViBoolean ovState = VI_FALSE;
    ViStatus status;
    double hold;

    ++gsliPresentStep;
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_PRESENT_STEP, gsliPresentStep);
    highlightRunningRow(gsliPresentStep);

    GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(1, gsliPresentStep), &voltage);
    GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(2, gsliPresentStep), &current);
    GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(3, gsliPresentStep), &ovp);
    if (GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(4, gsliPresentStep), &cell) >= 0)
        step.hours = (unsigned short)cell;
    if (GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(5, gsliPresentStep), &cell) >= 0)
        step.minutes = (unsigned short)cell;
    if (GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(6, gsliPresentStep), &cell) >= 0)
        step.seconds = (unsigned short)cell;

    if ((status = Pelkor_ConfigureVoltageLevel(gInstrumentHandle, "1", voltage)) < 0 ||
        (status = Pelkor_ConfigureCurrentLimit(gInstrumentHandle, "1", IVIDCPWR_VAL_CURRENT_REGULATE, current)) < 0 ||
        (status = Pelkor_ConfigureOVP(gInstrumentHandle, "1", VI_TRUE, ovp == 0.0 ? gdMaxOVP : ovp)) < 0) {
        pelkorExitOnError(status);
        return;
    }

    /* Setting the interval restarts the countdown: the next tick ends this step. */
    hold = (double)pelkorSequenceHoldTime(&step);
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_INTERVAL, hold > 0.0 ? hold : SEQ_SHORTEST_HOLD);

    Delay(SEQ_SETTLE_TIME);
    if ((status = Pelkor_QueryOutputState(gInstrumentHandle, "1", IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, &ovState)) < 0) {
        pelkorExitOnError(status);
        return;
    }
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_OVP_STATE, ovState ? 1 : 0);
}

void fnStopSequenceImmediately(void) {
    ViStatus status;
    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 0);
    /* The output stays as it is; only the setpoints go to zero. */
    if ((status = Pelkor_ConfigureVoltageLevel(gInstrumentHandle, "1", 0.0)) < 0 ||
        (status = Pelkor_ConfigureCurrentLimit(gInstrumentHandle, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 0.0)) < 0) {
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
    setVisible(SEQPANEL_OVP_STATE, 0);
    setVisible(SEQ_ITEM_LOCKED_NOTE, 0);
    setVisible(SEQ_ITEM_RUN_FRAME, 0);
    setMenuDimmed(SEQMENU_STOP, 1);
    setMenuDimmed(SEQMENU_PAUSE, 1);
    setMenuDimmed(SEQMENU_SKIP, 1);
    setMenuDimmed(SEQMENU_RUN, 0);
    gsliPresentStep = 0;
    guiRepeatCount = 1;
}

/* Starts step 1 of the next pass. */
static void beginNextPass(void) {
    --guiSequenceRepeat;
    gsliPresentStep = 0;
    ++guiRepeatCount;
}

void fnRunAutoSequence(int menuBar, int menuItem, void *callbackData, int panel) {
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
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_OVP_STATE, 0);
    setVisible(SEQPANEL_OVP_STATE, 1);
    setVisible(SEQ_ITEM_LOCKED_NOTE, 1);
    setVisible(SEQ_ITEM_RUN_FRAME, 1);
    setVisible(SEQ_ITEM_HINT, 0);
    setVisible(SEQ_ITEM_HOLD_NOTE, 0);

    gsliNumberSteps = numberOfSteps();
    if (guiSequenceRepeat == 0) {
        long long repeat = 1;
        GetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT, &repeat);
        /* The control's range starts at 1; a 0 would count down through 65535 passes. */
        guiSequenceRepeat = repeat >= 1 && repeat <= 65535 ? (ViUInt16)repeat : 1;
    }
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT_COUNT, guiRepeatCount);

    SetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TIMER, ATTR_ENABLED, 1);
    fnAdvanceSequenceStep();
}

int fnSequenceTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_TIMER_TICK)
        return 0;
    if (gsliPresentStep < gsliNumberSteps) {
        fnAdvanceSequenceStep();
        return 0;
    }
    /* The last step of the pass has run its time. */
    if (guiSequenceRepeat <= 1) {
        guiSequenceRepeat = 0;
        fnStopSequenceImmediately();
        return 0;
    }
    beginNextPass();
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT_COUNT, guiRepeatCount);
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
    --gsliPresentStep;
}

void fnSkipSequenceStep(int menuBar, int menuItem, void *callbackData, int panel) {
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    if (gsliPresentStep < gsliNumberSteps) {
        fnAdvanceSequenceStep();
    } else if (guiSequenceRepeat > 1) {
        beginNextPass();
        fnAdvanceSequenceStep();
        SetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT_COUNT, guiRepeatCount);
    } else {
        MessagePopup("Invalid!", "The current step is the last step in the sequence.");
    }
}

void fnStopSequence(int menuBar, int menuItem, void *callbackData, int panel) {
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    guiSequenceRepeat = 0;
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
    gRunningRowMarked = 0;
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
