/* User-interface services of the Pelkor front panel.
 *
 * A C-style API in the manner of classic instrument-panel toolkits: panels and
 * menu bars come from a panel file, controls are addressed by (panel handle,
 * control id), and callbacks are bound by name through a registry that the
 * application fills before it loads a panel. Everything runs on the thread
 * that called InitCVIRTE; callbacks are dispatched one at a time.
 *
 * Functions return 0 (or a handle / count >= 0) on success and a negative
 * UIE_* code on failure; GetUILErrorString and GetUILastErrorMessage describe it.
 */
#ifndef PELKOR_USERINT_H
#define PELKOR_USERINT_H

#if defined(PELKOR_UI_BUILD)
#define UI_API __attribute__((visibility("default")))
#else
#define UI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Events ---- */
#define EVENT_NONE 0
#define EVENT_COMMIT 1
#define EVENT_VAL_CHANGED 2
#define EVENT_LEFT_CLICK 3
#define EVENT_LEFT_DOUBLE_CLICK 4
#define EVENT_RIGHT_CLICK 5
#define EVENT_GOT_FOCUS 8
#define EVENT_LOST_FOCUS 9
#define EVENT_CLOSE 12 /* panel: the window's close item was used */
#define EVENT_TIMER_TICK 15

/* ---- Attributes ---- */
#define ATTR_DIMMED 500
#define ATTR_VISIBLE 530
#define ATTR_CTRL_VAL 630
#define ATTR_MIN_VALUE 731
#define ATTR_MAX_VALUE 730
#define ATTR_DFLT_VALUE 732
#define ATTR_INCR_VALUE 733
#define ATTR_PRECISION 735
#define ATTR_INTERVAL 1270
#define ATTR_ENABLED 1271

/* controls and panels */
#define ATTR_LABEL_TEXT 1000         /* string */
#define ATTR_TITLE 1001              /* panel, string */
#define ATTR_CLOSE_ITEM_VISIBLE 1002 /* panel, int */
#define ATTR_TOP 1010                /* int, pixels within the panel */
#define ATTR_LEFT 1011
#define ATTR_WIDTH 1012
#define ATTR_HEIGHT 1013
#define ATTR_TEXT_COLOR 1020 /* int 0xRRGGBB */
#define ATTR_ON_COLOR 1021   /* LEDs and switches */
#define ATTR_OFF_COLOR 1022
#define ATTR_CALLBACK_DATA 1030    /* void * */
#define ATTR_CALLBACK_NAME 1031    /* string, read only */
#define ATTR_CONSTANT_NAME 1032    /* string, read only */
#define ATTR_DATA_TYPE 1033        /* int VAL_*, read only */
#define ATTR_CTRL_MODE 1034        /* int VAL_HOT / VAL_INDICATOR */
#define ATTR_MAX_ENTRY_LENGTH 1035 /* strings: longest text, without terminator */
#define ATTR_CHECKED 1040          /* menu items, int */
#define ATTR_ACTIVE 1041           /* panel is the active panel, int, read only */

/* strip charts */
#define ATTR_POINTS_PER_SCREEN 2000
#define ATTR_YPRECISION 2001
#define ATTR_XPRECISION 2002
#define ATTR_XNAME 2003
#define ATTR_YNAME 2004
#define ATTR_XDIVISIONS 2005
#define ATTR_YDIVISIONS 2006
#define ATTR_NUM_TRACES 2007
#define ATTR_TRACE_COLOR 2010
#define ATTR_TRACE_LABEL 2011

/* tables (cell, column and range attributes) */
#define ATTR_CELL_DIMMED 3001
#define ATTR_CELL_MODE 3002 /* VAL_HOT / VAL_INDICATOR */
#define ATTR_CELL_JUSTIFY 3003
#define ATTR_TEXT_BGCOLOR 3004
#define ATTR_CELL_TYPE 3005         /* VAL_CELL_NUMERIC / VAL_CELL_STRING, read only */
#define ATTR_NUM_ROWS 3006          /* read only */
#define ATTR_NUM_COLUMNS 3007       /* read only */
#define ATTR_FIRST_VISIBLE_ROW 3008 /* table: the row scrolled to the top */

/* ---- Values ---- */
#define VAL_CHAR 0
#define VAL_INTEGER 1
#define VAL_SHORT_INTEGER 2
#define VAL_FLOAT 3
#define VAL_DOUBLE 4
#define VAL_STRING 5
#define VAL_UNSIGNED_SHORT_INTEGER 6
#define VAL_UNSIGNED_INTEGER 7
#define VAL_UNSIGNED_CHAR 8

#define VAL_HOT 1
#define VAL_INDICATOR 2

#define VAL_CELL_NUMERIC 1
#define VAL_CELL_STRING 2
#define VAL_USE_MASTER_CELL_TYPE 0

#define VAL_LEFT_JUSTIFIED 0
#define VAL_CENTER_JUSTIFIED 1
#define VAL_RIGHT_JUSTIFIED 2

#define VAL_ROW_MAJOR 0
#define VAL_COLUMN_MAJOR 1

#define VAL_BOTTOM_XAXIS 0
#define VAL_LEFT_YAXIS 1
#define VAL_MANUAL 0
#define VAL_AUTOSCALE 1
#define VAL_NO_CHANGE 2

/* colours, 0xRRGGBB */
#define VAL_RED 0xFF3030
#define VAL_GREEN 0x30E060
#define VAL_BLUE 0x3080FF
#define VAL_YELLOW 0xFFD030
#define VAL_ORANGE 0xFF9020
#define VAL_WHITE 0xFFFFFF
#define VAL_BLACK 0x000000
#define VAL_GRAY 0x808080
#define VAL_DK_GRAY 0x404040

/* FileSelectPopup */
#define VAL_NO_FILE_SELECTED 0
#define VAL_EXISTING_FILE_SELECTED 1
#define VAL_NEW_FILE_SELECTED 2
#define VAL_OK_BUTTON 0
#define VAL_SAVE_BUTTON 1
#define VAL_SELECT_BUTTON 2
#define VAL_LOAD_BUTTON 3
#define MAX_PATHNAME_LEN 260

/* ---- Error codes ---- */
#define UIE_NO_ERROR 0
#define UIE_NOT_INITIALIZED (-1)
#define UIE_BAD_PANEL_HANDLE (-2)
#define UIE_BAD_CONTROL_ID (-3)
#define UIE_BAD_ATTRIBUTE (-4)
#define UIE_BAD_VALUE (-5)
#define UIE_VALUE_NOT_IN_LIST (-6)
#define UIE_FILE_NOT_FOUND (-7)
#define UIE_BAD_FILE_FORMAT (-8)
#define UIE_RESOURCE_NOT_FOUND (-9)
#define UIE_UNKNOWN_CALLBACK (-10)
#define UIE_BAD_MENU_HANDLE (-11)
#define UIE_BAD_MENU_ITEM (-12)
#define UIE_WRONG_CONTROL_TYPE (-13)
#define UIE_BAD_CELL (-14)
#define UIE_FILE_WRITE (-15)
#define UIE_FILE_READ (-16)
#define UIE_STATE_MISMATCH (-17)
#define UIE_NULL_POINTER (-18)
#define UIE_BUFFER_TOO_SMALL (-19)
#define UIE_POPUP_UNANSWERED (-20)

/* ---- Types ---- */
typedef int (*CtrlCallbackPtr)(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
typedef int (*PanelCallbackPtr)(int panel, int event, void *callbackData, int eventData1, int eventData2);
typedef void (*MenuCallbackPtr)(int menuBar, int menuItem, void *callbackData, int panel);
typedef void (*DeferredCallbackPtr)(void *callbackData);

typedef struct {
    int x; /* column, 1-based */
    int y; /* row, 1-based */
} Point;

typedef struct {
    int top;    /* first row */
    int left;   /* first column */
    int height; /* rows; -1: to the last row */
    int width;  /* columns; -1: to the last column */
} Rect;

UI_API Point MakePoint(int x, int y);
UI_API Rect MakeRect(int top, int left, int height, int width);
#define VAL_TABLE_ENTIRE_RANGE MakeRect(1, 1, -1, -1)
#define VAL_TABLE_ROW_RANGE(r) MakeRect((r), 1, 1, -1)
#define VAL_TABLE_COLUMN_RANGE(c) MakeRect(1, (c), -1, 1)

/* ---- Callback registry ---- */
/* One entry binds a name to exactly one of the three kinds of callback. */
typedef struct {
    const char *name;
    CtrlCallbackPtr control;
    PanelCallbackPtr panel;
    MenuCallbackPtr menu;
} UICallbackEntry;
#define UI_CTRL_CALLBACK(fn)                                                                                           \
    { #fn, (fn), 0, 0 }
#define UI_PANEL_CALLBACK(fn)                                                                                          \
    { #fn, 0, (fn), 0 }
#define UI_MENU_CALLBACK(fn)                                                                                           \
    { #fn, 0, 0, (fn) }

UI_API int RegisterCtrlCallback(const char *name, CtrlCallbackPtr fn);
UI_API int RegisterPanelCallback(const char *name, PanelCallbackPtr fn);
UI_API int RegisterMenuCallback(const char *name, MenuCallbackPtr fn);
/* Registers count entries; stops at the first bad entry and returns its error. */
UI_API int RegisterCallbacks(const UICallbackEntry *table, int count);

/* ---- Run time, panels, menu bars ---- */
/* Starts the run time; argv is the program's NULL-terminated argument vector.
 * Returns 1 on success, 0 on failure (classic convention). */
UI_API int InitCVIRTE(void *hInstance, char *argv[], void *reserved);
UI_API int LoadPanel(int parentPanel, const char *fileName, int panelResourceId);
UI_API int LoadMenuBar(int panel, const char *fileName, int menuBarResourceId);
UI_API int DisplayPanel(int panel);
UI_API int HidePanel(int panel);
UI_API int DiscardPanel(int panel);
UI_API int DiscardMenuBar(int menuBar);
UI_API int GetActivePanel(void);
UI_API int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr fn, void *callbackData);
UI_API int InstallPanelCallback(int panel, PanelCallbackPtr fn, void *callbackData);
UI_API int InstallMenuCallback(int menuBar, int menuItem, MenuCallbackPtr fn, void *callbackData);

UI_API int RunUserInterface(void);
UI_API int QuitUserInterface(int code);
UI_API int SuspendTimerCallbacks(void);
UI_API int ResumeTimerCallbacks(void);
UI_API int ProcessSystemEvents(void);
/* Redraws what changed in the windows and nothing else: no callback, timer
 * tick, deferred call or operator input is handled, so it is safe while the
 * program waits outside the event loop. */
UI_API int ProcessDrawEvents(void);
/* 1 shows the busy cursor over every window of the program until 0 takes it
 * away; setting it twice is the same as once. */
UI_API int SetWaitCursor(int on);
/* Runs fn(callbackData) on the user-interface thread, after the callback that
 * runs there now (a popup's wait included) has returned; calls run in the
 * order they were posted. Callable from any thread: this is how a worker
 * hands its results to the panels. */
UI_API int PostDeferredCall(DeferredCallbackPtr fn, void *callbackData);
/* Asks fn(reason, callbackData) to end the program in order when it is asked
 * to end from outside: reason is the signal (SIGTERM, SIGINT, SIGHUP) or 0
 * when the desktop session ends. fn runs on the user-interface thread like a
 * deferred call. A second such signal ends the program at once. fn null puts
 * back the signals' default actions. */
typedef void (*EndRequestCallbackPtr)(int reason, void *callbackData);
UI_API int InstallEndRequestCallback(EndRequestCallbackPtr fn, void *callbackData);

/* ---- Control values and attributes ----
 * The classic forms take the value with the control's own type: double for
 * numerics and meters, unsigned short / int / ... as the control's data type
 * says, int for switches and LEDs, char * for strings and text messages.
 * Get forms take a pointer to that type. C++ callers get type-checked
 * overloads of the same names below. */
UI_API int SetCtrlVal(int panel, int control, ...);
UI_API int GetCtrlVal(int panel, int control, void *value);
UI_API int SetCtrlAttribute(int panel, int control, int attribute, ...);
UI_API int GetCtrlAttribute(int panel, int control, int attribute, void *value);
UI_API int DefaultCtrl(int panel, int control);

/* Typed forms: values are converted to the control's type. */
UI_API int SetCtrlValDouble(int panel, int control, double value);
UI_API int SetCtrlValInt(int panel, int control, long long value);
UI_API int SetCtrlValString(int panel, int control, const char *value);
UI_API int GetCtrlValDouble(int panel, int control, double *value);
UI_API int GetCtrlValInt(int panel, int control, long long *value);
UI_API int GetCtrlValString(int panel, int control, char *buffer, int bufferSize);
UI_API int SetCtrlAttributeDouble(int panel, int control, int attribute, double value);
UI_API int SetCtrlAttributeInt(int panel, int control, int attribute, long long value);
UI_API int SetCtrlAttributeString(int panel, int control, int attribute, const char *value);
UI_API int SetCtrlAttributePointer(int panel, int control, int attribute, void *value);
UI_API int GetCtrlAttributeDouble(int panel, int control, int attribute, double *value);
UI_API int GetCtrlAttributeInt(int panel, int control, int attribute, long long *value);
UI_API int GetCtrlAttributeString(int panel, int control, int attribute, char *buffer, int bufferSize);
UI_API int GetCtrlAttributePointer(int panel, int control, int attribute, void **value);

UI_API int SetPanelAttribute(int panel, int attribute, ...);
UI_API int GetPanelAttribute(int panel, int attribute, void *value);
UI_API int SetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, ...);
UI_API int GetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, void *value);

/* ---- Popups and files ---- */
UI_API int MessagePopup(const char *title, const char *message);
UI_API int ConfirmPopup(const char *title, const char *message); /* 1 yes, 0 no */
/* pathName receives at most MAX_PATHNAME_LEN bytes including the terminator;
 * on cancel it is left unchanged. Returns VAL_NO_FILE_SELECTED,
 * VAL_EXISTING_FILE_SELECTED or VAL_NEW_FILE_SELECTED. */
UI_API int FileSelectPopup(const char *defaultDirectory, const char *defaultFileSpec, const char *fileTypeList,
                           const char *title, int buttonLabel, int restrictDirectory, int restrictExtension,
                           int allowCancel, int allowMakeDirectory, char pathName[]);
/* The same with the size of the caller's buffer. */
UI_API int FileSelectPopupEx(const char *defaultDirectory, const char *defaultFileSpec, const char *fileTypeList,
                             const char *title, int buttonLabel, int restrictDirectory, int restrictExtension,
                             int allowCancel, int allowMakeDirectory, char *pathName, int pathNameSize);

UI_API int SavePanelState(int panel, const char *fileName, int stateIndex);
UI_API int RecallPanelState(int panel, const char *fileName, int stateIndex);

/* ---- Ring lists filled at run time ---- */
UI_API int ClearListCtrl(int panel, int control);
/* Inserts an item before position index (0-based; -1 appends); returns its
 * position. Values must stay unique within the ring. */
UI_API int InsertListItem(int panel, int control, int index, const char *label, double value);

/* ---- Tables ---- */
UI_API int GetNumTableRows(int panel, int control, int *rows);
UI_API int GetNumTableColumns(int panel, int control, int *columns);
/* index -1 appends; returns the index of the first new row. */
UI_API int InsertTableRows(int panel, int control, int index, int numRows, int cellType);
/* numRows -1 deletes from index to the last row. */
UI_API int DeleteTableRows(int panel, int control, int index, int numRows);
UI_API int SetTableCellVal(int panel, int control, Point cell, ...);
UI_API int GetTableCellVal(int panel, int control, Point cell, void *value);
UI_API int SetTableCellValDouble(int panel, int control, Point cell, double value);
UI_API int SetTableCellValString(int panel, int control, Point cell, const char *value);
UI_API int GetTableCellValDouble(int panel, int control, Point cell, double *value);
UI_API int GetTableCellValString(int panel, int control, Point cell, char *buffer, int bufferSize);
/* array holds the cells' type; direction VAL_ROW_MAJOR or VAL_COLUMN_MAJOR. */
UI_API int SetTableCellRangeVals(int panel, int control, Rect range, const void *array, int direction);
UI_API int GetTableCellRangeVals(int panel, int control, Rect range, void *array, int direction);
UI_API int SetTableCellAttribute(int panel, int control, Point cell, int attribute, ...);
UI_API int GetTableCellAttribute(int panel, int control, Point cell, int attribute, void *value);
UI_API int SetTableColumnAttribute(int panel, int control, int column, int attribute, ...);
UI_API int GetTableColumnAttribute(int panel, int control, int column, int attribute, void *value);
UI_API int SetTableCellRangeAttribute(int panel, int control, Rect range, int attribute, ...);
UI_API int GetActiveTableCell(int panel, int control, Point *cell);
UI_API int SetActiveTableCell(int panel, int control, Point cell);

/* ---- Strip charts ---- */
UI_API int PlotStripChartPoint(int panel, int control, double y);
/* One point per trace, taken from array[startingIndex + k * (skipCount + 1)]. */
UI_API int PlotStripChart(int panel, int control, const void *array, int numberOfPoints, int startingIndex,
                          int skipCount, int dataType);
UI_API int ClearStripChart(int panel, int control);
UI_API int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max);
UI_API int GetAxisScalingMode(int panel, int control, int axis, int *mode, double *min, double *max);
UI_API int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode, double yMin,
                        double yMax);
UI_API int SetTraceAttribute(int panel, int control, int trace, int attribute, ...);

/* ---- Utilities ---- */
UI_API int CVI_GetFileSize(const char *fileName, long *size); /* 0 when it exists */
UI_API void Delay(double seconds);
UI_API char *TimeStr(void); /* "HH:MM:SS", local time; static buffer */
UI_API const char *GetUILErrorString(int errorCode);
/* Detailed text of the last failure of this layer (file, line, name ...). */
UI_API const char *GetUILastErrorMessage(void);

#ifdef __cplusplus
} /* extern "C" */

/* Type-checked overloads for C++ callers: the argument's own type travels with
 * the value, so a wrong type is converted instead of read from the wrong
 * bytes, and text buffers are bounded by their array size. */
inline int SetCtrlVal(int p, int c, double v) {
    return SetCtrlValDouble(p, c, v);
}
inline int SetCtrlVal(int p, int c, float v) {
    return SetCtrlValDouble(p, c, v);
}
inline int SetCtrlVal(int p, int c, int v) {
    return SetCtrlValInt(p, c, v);
}
inline int SetCtrlVal(int p, int c, unsigned v) {
    return SetCtrlValInt(p, c, v);
}
inline int SetCtrlVal(int p, int c, long v) {
    return SetCtrlValInt(p, c, v);
}
inline int SetCtrlVal(int p, int c, unsigned long v) {
    return SetCtrlValInt(p, c, (long long)v);
}
inline int SetCtrlVal(int p, int c, long long v) {
    return SetCtrlValInt(p, c, v);
}
inline int SetCtrlVal(int p, int c, short v) {
    return SetCtrlValInt(p, c, v);
}
inline int SetCtrlVal(int p, int c, unsigned short v) {
    return SetCtrlValInt(p, c, v);
}
inline int SetCtrlVal(int p, int c, const char *v) {
    return SetCtrlValString(p, c, v);
}
inline int SetCtrlVal(int p, int c, char *v) {
    return SetCtrlValString(p, c, v);
}

template <typename T, typename F> inline int pelkorGetIntAs(T *out, F getter) {
    long long t = 0;
    int status = getter(&t);
    if (status >= 0 && out)
        *out = (T)t;
    return status;
}
inline int GetCtrlVal(int p, int c, float *v) {
    double t = 0;
    int s = GetCtrlValDouble(p, c, &t);
    if (s >= 0 && v)
        *v = (float)t;
    return s;
}
inline int GetCtrlVal(int p, int c, long long *v) {
    return GetCtrlValInt(p, c, v);
}
inline int GetCtrlVal(int p, int c, double *v) {
    return GetCtrlValDouble(p, c, v);
}
inline int GetCtrlVal(int p, int c, int *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlValInt(p, c, t); });
}
inline int GetCtrlVal(int p, int c, unsigned *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlValInt(p, c, t); });
}
inline int GetCtrlVal(int p, int c, long *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlValInt(p, c, t); });
}
inline int GetCtrlVal(int p, int c, unsigned long *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlValInt(p, c, t); });
}
inline int GetCtrlVal(int p, int c, short *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlValInt(p, c, t); });
}
inline int GetCtrlVal(int p, int c, unsigned short *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlValInt(p, c, t); });
}
template <unsigned long N> inline int GetCtrlVal(int p, int c, char (&buf)[N]) {
    return GetCtrlValString(p, c, buf, (int)N);
}

inline int SetCtrlAttribute(int p, int c, int a, double v) {
    return SetCtrlAttributeDouble(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, int v) {
    return SetCtrlAttributeInt(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, unsigned v) {
    return SetCtrlAttributeInt(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, long v) {
    return SetCtrlAttributeInt(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, unsigned long v) {
    return SetCtrlAttributeInt(p, c, a, (long long)v);
}
inline int SetCtrlAttribute(int p, int c, int a, short v) {
    return SetCtrlAttributeInt(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, unsigned short v) {
    return SetCtrlAttributeInt(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, const char *v) {
    return SetCtrlAttributeString(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, char *v) {
    return SetCtrlAttributeString(p, c, a, v);
}
inline int SetCtrlAttribute(int p, int c, int a, void *v) {
    return SetCtrlAttributePointer(p, c, a, v);
}

inline int GetCtrlAttribute(int p, int c, int a, float *v) {
    double t = 0;
    int s = GetCtrlAttributeDouble(p, c, a, &t);
    if (s >= 0 && v)
        *v = (float)t;
    return s;
}
inline int GetCtrlAttribute(int p, int c, int a, long long *v) {
    return GetCtrlAttributeInt(p, c, a, v);
}
inline int GetCtrlAttribute(int p, int c, int a, double *v) {
    return GetCtrlAttributeDouble(p, c, a, v);
}
inline int GetCtrlAttribute(int p, int c, int a, int *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlAttributeInt(p, c, a, t); });
}
inline int GetCtrlAttribute(int p, int c, int a, unsigned *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlAttributeInt(p, c, a, t); });
}
inline int GetCtrlAttribute(int p, int c, int a, long *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlAttributeInt(p, c, a, t); });
}
inline int GetCtrlAttribute(int p, int c, int a, short *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlAttributeInt(p, c, a, t); });
}
inline int GetCtrlAttribute(int p, int c, int a, unsigned short *v) {
    return pelkorGetIntAs(v, [&](long long *t) { return GetCtrlAttributeInt(p, c, a, t); });
}
inline int GetCtrlAttribute(int p, int c, int a, void **v) {
    return GetCtrlAttributePointer(p, c, a, v);
}
template <unsigned long N> inline int GetCtrlAttribute(int p, int c, int a, char (&buf)[N]) {
    return GetCtrlAttributeString(p, c, a, buf, (int)N);
}

inline int SetTableCellVal(int p, int c, Point cell, double v) {
    return SetTableCellValDouble(p, c, cell, v);
}
inline int SetTableCellVal(int p, int c, Point cell, int v) {
    return SetTableCellValDouble(p, c, cell, v);
}
inline int SetTableCellVal(int p, int c, Point cell, short v) {
    return SetTableCellValDouble(p, c, cell, v);
}
inline int SetTableCellVal(int p, int c, Point cell, unsigned short v) {
    return SetTableCellValDouble(p, c, cell, v);
}
inline int SetTableCellVal(int p, int c, Point cell, const char *v) {
    return SetTableCellValString(p, c, cell, v);
}
inline int SetTableCellVal(int p, int c, Point cell, char *v) {
    return SetTableCellValString(p, c, cell, v);
}
inline int GetTableCellVal(int p, int c, Point cell, double *v) {
    return GetTableCellValDouble(p, c, cell, v);
}
inline int GetTableCellVal(int p, int c, Point cell, int *v) {
    double t = 0;
    int s = GetTableCellValDouble(p, c, cell, &t);
    if (s >= 0 && v)
        *v = (int)t;
    return s;
}
inline int GetTableCellVal(int p, int c, Point cell, short *v) {
    double t = 0;
    int s = GetTableCellValDouble(p, c, cell, &t);
    if (s >= 0 && v)
        *v = (short)t;
    return s;
}
inline int GetTableCellVal(int p, int c, Point cell, unsigned short *v) {
    double t = 0;
    int s = GetTableCellValDouble(p, c, cell, &t);
    if (s >= 0 && v)
        *v = (unsigned short)t;
    return s;
}
template <unsigned long N> inline int GetTableCellVal(int p, int c, Point cell, char (&buf)[N]) {
    return GetTableCellValString(p, c, cell, buf, (int)N);
}
#endif /* __cplusplus */

#endif /* PELKOR_USERINT_H */
