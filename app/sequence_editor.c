/* Auto-sequence editor: opening and closing the sequence panel, adding,
 * inserting and deleting steps, and saving and loading sequence files.
 *
 * The steps live only in the panel's table; the file functions work on a
 * plain structure that is filled from the table, or checked whole before it
 * goes into the table (sequence_table.h). */
#include "pelkor_app.h"
#include "sequence_file.h"
#include "sequence_table.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

char gascSequenceFile[MAX_PATHNAME_LEN] = "*.dat";

#define SEQ_TITLE "Select an Auto Sequence"

/* The display setting every new row gets on its six cells. */
#define SEQ_NEW_ROW_JUSTIFY VAL_CENTER_JUSTIFIED

static void showNewRows(int firstRow, int numRows) {
    if (numRows > 0)
        SetTableCellRangeAttribute(gSequencePanelHandle, SEQPANEL_TABLE,
                                   MakeRect(firstRow, 1, numRows, PELKOR_SEQ_COLUMNS), ATTR_CELL_JUSTIFY,
                                   SEQ_NEW_ROW_JUSTIFY);
}

/* ---- the panel's table, for the sequence-table functions ---- */

static int panelCountRows(void *context) {
    int rows = 0;
    const int status = GetNumTableRows(gSequencePanelHandle, SEQPANEL_TABLE, &rows);
    (void)context;
    return status < 0 ? status : rows;
}

static int panelReadCell(void *context, int column, int row, double *value) {
    (void)context;
    return GetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(column, row), value);
}

static int panelSetRows(void *context, int rows) {
    int status = 0;
    if (panelCountRows(context) > 0)
        status = DeleteTableRows(gSequencePanelHandle, SEQPANEL_TABLE, 1, -1);
    if (status >= 0 && rows > 0)
        status = InsertTableRows(gSequencePanelHandle, SEQPANEL_TABLE, -1, rows, VAL_USE_MASTER_CELL_TYPE);
    return status;
}

static int panelWriteCell(void *context, int column, int row, double value) {
    (void)context;
    return SetTableCellValDouble(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(column, row), value);
}

static const PelkorSeqTable kPanelTable = {NULL, panelCountRows, panelReadCell, panelSetRows, panelWriteCell};

const PelkorSeqTable *pelkorSequencePanelTable(void) {
    return &kPanelTable;
}

static int tableRows(void) {
    return pelkorSeqTableRows(&kPanelTable);
}

/* Add Step and Insert Step refuse a hundredth step. */
static int roomForAnotherStep(void) {
    if (tableRows() >= PELKOR_SEQ_MAX_STEPS) {
        MessagePopup("Error!", "There is a limit of 99 steps per sequence.");
        return 0;
    }
    return 1;
}

/* ---- opening and closing ---- */

int fnDisplaySequencePanel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    const double maxima[PELKOR_SEQ_COL_OVP] = {gdMaxVoltage, gdMaxCurrent, gdMaxOVP};
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Auto Sequence",
                     "This button will display a new Panel that can be used\nto build and run Auto Sequences.\n"
                     "Sequences can consist of up to 99 separate steps, and\ncan be repeated up to 65535 times. "
                     "You can also save\nas many different sequences as you need.");
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    HidePanel(gMainPanelHandle);
    DisplayPanel(gSequencePanelHandle);
    /* The cells accept what the connected model can deliver. Row 1 may not
     * exist yet; the column setting covers every row, present and future. */
    for (int column = PELKOR_SEQ_COL_VOLTAGE; column <= PELKOR_SEQ_COL_OVP; ++column) {
        if (tableRows() >= 1)
            SetTableCellAttribute(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(column, 1), ATTR_MAX_VALUE,
                                  maxima[column - 1]);
        SetTableColumnAttribute(gSequencePanelHandle, SEQPANEL_TABLE, column, ATTR_MAX_VALUE, maxima[column - 1]);
    }
    return 0;
}

/* Back to the main panel with fresh readings and ranges, read on the I/O
 * worker. Their results are not looked at here: the polling timer meets any
 * fault again at its next tick. */
static void closeSequencePanel(void) {
    HidePanel(gSequencePanelHandle);
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_TIMER, ATTR_ENABLED, 1);
    pelkorRefreshMainPanel();
    DisplayPanel(gMainPanelHandle);
}

void fnCloseSequencePanel(int menuBar, int menuItem, void *callbackData, int panel) {
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    closeSequencePanel();
}

int fnCloseSequencePanel2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT)
        closeSequencePanel();
    return 0;
}

/* The window's close item does what Close does; it is hidden while a run is
 * in progress. */
int fnSequencePanelEvents(int panel, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_CLOSE)
        closeSequencePanel();
    return 0;
}

/* ---- steps ---- */

void fnAddSequenceStep(int menuBar, int menuItem, void *callbackData, int panel) {
    int row;
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    if (!roomForAnotherStep())
        return;
    row = InsertTableRows(gSequencePanelHandle, SEQPANEL_TABLE, -1, 1, VAL_USE_MASTER_CELL_TYPE);
    if (row > 0)
        showNewRows(row, 1);
}

void fnInsertSequenceStep(int menuBar, int menuItem, void *callbackData, int panel) {
    Point active = {1, 1};
    int row;
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    if (!roomForAnotherStep())
        return;
    GetActiveTableCell(gSequencePanelHandle, SEQPANEL_TABLE, &active);
    if (active.y < 1 || active.y > tableRows() + 1)
        active.y = 1;
    row = InsertTableRows(gSequencePanelHandle, SEQPANEL_TABLE, active.y, 1, VAL_USE_MASTER_CELL_TYPE);
    if (row > 0)
        showNewRows(row, 1);
}

void fnDeleteSequenceStep(int menuBar, int menuItem, void *callbackData, int panel) {
    Point active = {1, 1};
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    if (tableRows() < 1)
        return;
    GetActiveTableCell(gSequencePanelHandle, SEQPANEL_TABLE, &active);
    if (active.y >= 1 && active.y <= tableRows())
        DeleteTableRows(gSequencePanelHandle, SEQPANEL_TABLE, active.y, 1);
}

void fnDeleteSequenceLastStep(int menuBar, int menuItem, void *callbackData, int panel) {
    const int rows = tableRows();
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;
    if (rows >= 1)
        DeleteTableRows(gSequencePanelHandle, SEQPANEL_TABLE, rows, 1);
}

/* ---- files ---- */

/* The table and the repeat control as one sequence. */
static int readSequenceFromPanel(PelkorSequence *seq) {
    long long repeat = 1;
    if (pelkorSeqTableRead(&kPanelTable, seq) < 0)
        return -1;
    GetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT, &repeat);
    seq->repeat = (unsigned short)repeat;
    return 0;
}

/* Replaces the table and the repeat control with a checked sequence. */
static void writeSequenceToPanel(const PelkorSequence *seq) {
    SetCtrlValInt(gSequencePanelHandle, SEQPANEL_REPEAT, seq->repeat);
    if (pelkorSeqTableWrite(&kPanelTable, seq) >= 0)
        showNewRows(1, seq->numSteps);
}

static void showFileProblem(const char *what, const char *path, int status, int osError) {
    char text[MAX_PATHNAME_LEN + 512];
    snprintf(text, sizeof text, "The Auto Sequence File could not be %s:\n%s\n\n%s\n\nNothing has been changed.", what,
             path, pelkorSequenceErrorText(status, osError));
    MessagePopup("File Error!", text);
}

void fnSaveSequence(int menuBar, int menuItem, void *callbackData, int panel) {
    PelkorSequence seq;
    int choice, osError = 0;
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;

    choice = FileSelectPopup("", gascSequenceFile, "*.dat", SEQ_TITLE, VAL_SAVE_BUTTON, 0, 1, 1, 1, gascSequenceFile);
    if (choice != VAL_EXISTING_FILE_SELECTED && choice != VAL_NEW_FILE_SELECTED)
        return;
    if (readSequenceFromPanel(&seq) < 0) {
        showFileProblem("saved", gascSequenceFile, PELKOR_SEQ_ERR_WRITE, EIO);
        return;
    }
    const int status = pelkorSequenceSaveFile(gascSequenceFile, &seq, &osError);
    if (status != PELKOR_SEQ_OK)
        showFileProblem("saved", gascSequenceFile, status, osError);
}

void fnLoadSequence(int menuBar, int menuItem, void *callbackData, int panel) {
    const PelkorSequenceLimits limits = {gdMaxVoltage, gdMaxCurrent, gdMaxOVP};
    PelkorSequence seq;
    int status, osError = 0;
    (void)menuBar, (void)menuItem, (void)callbackData, (void)panel;

    if (FileSelectPopup("", "*.dat", "*.dat", SEQ_TITLE, VAL_LOAD_BUTTON, 0, 1, 1, 1, gascSequenceFile) !=
        VAL_EXISTING_FILE_SELECTED)
        return;
    status = pelkorSequenceLoadFile(gascSequenceFile, &limits, &seq, &osError);
    if (status == PELKOR_SEQ_OK)
        writeSequenceToPanel(&seq);
    else if (status == PELKOR_SEQ_ERR_OPEN || status == PELKOR_SEQ_ERR_NOT_A_FILE)
        showFileProblem("opened", gascSequenceFile, status, osError);
    else
        MessagePopup("File Error!", "There was a problem loading the Auto Sequence File.\nIt has either been "
                                    "corrupted, or it contains values\nthat are outside of this particular power "
                                    "supply's\noperating range.\n\nThe file cannot be loaded!");
}

int pelkorRegister_sequence_editor(void) {
    static const UICallbackEntry callbacks[] = {
        UI_CTRL_CALLBACK(fnDisplaySequencePanel), UI_MENU_CALLBACK(fnCloseSequencePanel),
        UI_CTRL_CALLBACK(fnCloseSequencePanel2),  UI_PANEL_CALLBACK(fnSequencePanelEvents),
        UI_MENU_CALLBACK(fnAddSequenceStep),      UI_MENU_CALLBACK(fnInsertSequenceStep),
        UI_MENU_CALLBACK(fnDeleteSequenceStep),   UI_MENU_CALLBACK(fnDeleteSequenceLastStep),
        UI_MENU_CALLBACK(fnSaveSequence),         UI_MENU_CALLBACK(fnLoadSequence),
    };
    /* A test may run the program more than once in one process. */
    strcpy(gascSequenceFile, "*.dat");
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
