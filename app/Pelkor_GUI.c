/* Program entry of the front panel: loads the panels, makes sure the
 * panel-state files exist, runs the event loop, and on a driver error shows
 * the exit report before it closes the session and discards the panels. */
#include "pelkor_app.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lower_layers.h"
#include "worker.h"

#define PELKOR_TEXT_SIZE 2048

/* Codes of an incomplete installation of the attribute engine and I/O layer. */
#define PELKOR_CODE_NO_IVI_INI ((ViStatus)0xBFFA0027)
#define PELKOR_CODE_NOT_INSTALLED ((ViStatus)0xBFFA0000)

int pelkorRegisterAllCallbacks(void) {
    int status = RegisterCtrlCallback("fnCancel", fnCancel);
    if (status >= 0)
        status = RegisterCtrlCallback("fnShutdown", fnShutdown);
    if (status >= 0)
        status = RegisterPanelCallback("fnCloseMainPanel", fnCloseMainPanel);
#define PELKOR_GUI_FEATURE(name)                                                                                       \
    if (status >= 0)                                                                                                   \
        status = pelkorRegister_##name();
#include "app_features.h"
#undef PELKOR_GUI_FEATURE
    return status;
}

void pelkorFormatTroubleshooting(ViStatus code, ViInt32 accumulatedStatus, char *buffer, size_t size) {
    const long printed = (long)(ViInt32)code;
    if (code == PELKOR_CODE_NO_IVI_INI)
        snprintf(buffer, size,
                 "Installation Incomplete!\nYou have not placed the ivi.ini file in the Vxipnp directory.\nPlease "
                 "review the readme.txt file that came with this program.\nIt will tell you where to install this "
                 "file.\nIf you still have problems, contact Ostrane for technical support.\n\nIVI error code = %ld",
                 printed);
    else if (code == PELKOR_CODE_NOT_INSTALLED)
        snprintf(buffer, size,
                 "Installation Incomplete!\nYou have not properly installed either the VISA RTE, or the IVI Engine, "
                 "or both.\nPlease review the readme.txt file that came with this GUI.\nYou can obtain these files "
                 "from the National Instruments website or\nfollow the links to their FTP site, from the Ostrane "
                 "downloads page.\n\nIVI error code = %ld",
                 printed);
    else if (accumulatedStatus == 0)
        snprintf(buffer, size,
                 "The Accumulated Status code is zero.\nThis suggests the instrument connection has failed.\nCheck "
                 "the connection, and ensure the instrument is ON.\n\nIVI error code = %ld",
                 printed);
    else
        snprintf(buffer, size, "IVI error code = %ld", printed);
}

void pelkorFormatExitReport(ViInt32 errorCode, ViInt16 statusRegister, ViInt32 accumulatedStatus,
                            const char *troubleshooting, const char *statusDescription, char *buffer, size_t size) {
    int used = snprintf(buffer, size,
                        "An error occured!\nUse the following information to help diagnose the problem.\nRefer to "
                        "the Operating Manual for the error and status code definitions.\n\nInstrument Error Code: "
                        "%hd\nInstrument Status Code: %hd\nInstrument Accumulated Status Code: %hd\n\n\nTrouble "
                        "Shooting Information:\n\n%s",
                        (short)errorCode, (short)statusRegister, (short)accumulatedStatus, troubleshooting);
    /* The bare code tells the operator little; the driver's text says what it means. */
    if (used >= 0 && (size_t)used < size && statusDescription && statusDescription[0])
        snprintf(buffer + used, size - (size_t)used, "\n%s", statusDescription);
}

/* Asks the supply what it knows about the failure and writes the report into
 * out. Every step may fail (no session, no answer, simulation); the report
 * holds whatever was read. */
/* After a time-out the supply is likely silent still: the report asks with
 * this time-out instead of the session's, and gives up after the first
 * unanswered query, so the operator waits about a second, not three more
 * full time-outs. */
#define PELKOR_REPORT_SHORT_TIMEOUT_MS 500

static void pelkorAskForExitReport(ViStatus code, char *out, size_t size) {
    ViInt32 errorCode = 0;
    ViInt16 statusRegister = 0;
    ViInt32 accumulatedStatus = 0;
    ViChar errorMessage[256] = "";
    ViChar description[256] = "";
    ViInt32 failedOn = 0;
    ViChar failedOnMessage[256] = "";
    char troubleshooting[PELKOR_TEXT_SIZE];
    char report[PELKOR_TEXT_SIZE];
    ViUInt32 sessionTimeout = 0;
    int shortened = 0, answered = 1;

    Pelkor_LockSession(gInstrumentHandle, VI_NULL);
    /* The status check that failed the call read the supply's error, and the
     * supply forgot it: "ERR?" below then says 0. The driver kept it. Taken
     * first, as the report's own status check would replace it; nothing is
     * sent. */
    if (code == PELKOR_ERROR_INSTRUMENT_STATUS &&
        Pelkor_GetSupplyError(gInstrumentHandle, &failedOn, failedOnMessage) < 0)
        failedOn = 0;
    if (code == VI_ERROR_TMO && pelkorLinkTimeout(gInstrumentHandle, &sessionTimeout) >= 0 &&
        sessionTimeout > PELKOR_REPORT_SHORT_TIMEOUT_MS)
        shortened = pelkorSetLinkTimeout(gInstrumentHandle, PELKOR_REPORT_SHORT_TIMEOUT_MS) >= 0;
    if (Pelkor_error_query(gInstrumentHandle, &errorCode, errorMessage) == VI_ERROR_TMO && shortened)
        answered = 0;
    if (answered) {
        pelkorAskStatusRegisterDirectly(gInstrumentHandle, &statusRegister);
        Pelkor_QueryAccumulatedState(gInstrumentHandle, "1", &accumulatedStatus);
    }
    if (shortened)
        pelkorSetLinkTimeout(gInstrumentHandle, sessionTimeout);
    if (failedOn != 0 && errorCode == 0)
        errorCode = failedOn;
    pelkorFormatTroubleshooting(code, accumulatedStatus, troubleshooting, sizeof troubleshooting);
    if (failedOn != 0) {
        const size_t used = strlen(troubleshooting);
        snprintf(troubleshooting + used, sizeof troubleshooting - used,
                 "\nThe call failed on the supply's error %ld: %s (read by the driver's status check, which "
                 "cleared it on the supply).",
                 (long)failedOn, failedOnMessage);
    }
    if (!answered) {
        const size_t used = strlen(troubleshooting);
        snprintf(troubleshooting + used, sizeof troubleshooting - used,
                 "\nThe supply did not answer; its codes above could not be read.");
    }
    Pelkor_UnlockSession(gInstrumentHandle, VI_NULL);

    if (Pelkor_error_message(gInstrumentHandle, code, description) < 0)
        description[0] = '\0';
    pelkorFormatExitReport(errorCode, statusRegister, accumulatedStatus, troubleshooting, description, report,
                           sizeof report);
    snprintf(out, size, "%s", report);
}

/* The report's questions, asked on the worker, and the text they make. */
typedef struct {
    ViStatus code;
    char report[PELKOR_TEXT_SIZE];
} PelkorExitReport;

static void pelkorExitReportJob(void *data, double value) {
    PelkorExitReport *r = data;
    (void)value;
    pelkorAskForExitReport(r->code, r->report, sizeof r->report);
}

#define PELKOR_ASKING_TITLE " - Asking the supply\xE2\x80\xA6"

/* The window the operator sees now: the main panel once connected. */
static int pelkorShownPanel(void) {
    int visible = 0;
    if (GetPanelAttribute(gMainPanelHandle, ATTR_VISIBLE, &visible) >= 0 && visible)
        return gMainPanelHandle;
    if (GetPanelAttribute(gConfigPanelHandle, ATTR_VISIBLE, &visible) >= 0 && visible)
        return gConfigPanelHandle;
    return 0;
}

/* Asks the supply about the failure and shows it all in one message box.
 * The event loop has ended, so a silent supply (about a second of time-outs)
 * would leave the window frozen without a word: the questions go to the
 * worker, and meanwhile the window's title says what it waits for and the
 * window is redrawn, with no callback run. */
static void pelkorShowExitReport(ViStatus code) {
    PelkorExitReport r = {.code = code, .report = ""};
    const int panel = pelkorShownPanel();
    char title[256] = "";
    if (panel && pelkorWorkerStart() == 0 &&
        pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, pelkorExitReportJob, &r, 0.0) == 0) {
        GetPanelAttribute(panel, ATTR_TITLE, title);
        char asking[sizeof title + sizeof PELKOR_ASKING_TITLE];
        snprintf(asking, sizeof asking, "%s" PELKOR_ASKING_TITLE, title);
        SetPanelAttribute(panel, ATTR_TITLE, asking);
        SetWaitCursor(1);
        ProcessDrawEvents();
        while (pelkorWorkerWaitIdle(0.02) != 0)
            ProcessDrawEvents();
        SetWaitCursor(0);
        SetPanelAttribute(panel, ATTR_TITLE, title);
    } else {
        pelkorAskForExitReport(code, r.report, sizeof r.report);
    }
    pelkorWorkerStop();
    MessagePopup("Error!", r.report);
}

/* Asked to end from outside (SIGTERM, SIGINT, SIGHUP, the end of the desktop
 * session): a sequence in progress stops as Stop stops it, with 0 V and 0 A
 * sent, an acquisition closes its data file, then the program ends. (The
 * Quit button ends at once; the data file is whole either way.) */
static void pelkorEndRequested(int reason, void *data) {
    (void)reason, (void)data;
    pelkorStopSequenceForExit();
    pelkorStopAcquisitionForExit();
    SuspendTimerCallbacks();
    QuitUserInterface(0);
}

static void pelkorEnsureStateFile(int panel, const char *name) {
    char path[1024];
    long size = 0;
    pelkorConfigFilePath(name, path, sizeof path);
    if (CVI_GetFileSize(path, &size) != 0)
        SavePanelState(panel, path, 0);
}

int pelkorGuiMain(int argc, char *argv[]) {
    char panelFile[1024];
    int code;
    unsigned short presetPort = 0;
    const char *dataFile = NULL;

    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--connect-port") == 0) {
            char *end = NULL;
            const long port = i + 1 < argc ? strtol(argv[i + 1], &end, 10) : 0;
            if (!end || *end != '\0' || port < 1 || port > 255) {
                fprintf(stderr, "Pelkor_GUI: --connect-port takes a serial port number from 1 to 255\n");
                return -1;
            }
            presetPort = (unsigned short)port;
            ++i;
        } else if (strcmp(argv[i], "--data-file") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                fprintf(stderr, "Pelkor_GUI: --data-file takes the path of the acquisition's data file\n");
                return -1;
            }
            dataFile = argv[++i];
        }
    }
    pelkorPresetSerialPort(presetPort);

    /* A test may run the program more than once in one process. */
    pelkorAppStateReset();
    if (dataFile && pelkorAcquisitionStartFile(dataFile) != 0) {
        fprintf(stderr, "Pelkor_GUI: the --data-file path is too long\n");
        return -1;
    }

    if (InitCVIRTE(0, argv, 0) == 0)
        return -1;
    pelkorAppRunBegins();
    ResumeTimerCallbacks();
    if (pelkorRegisterAllCallbacks() < 0)
        return -1;

    pelkorPanelFilePath(panelFile, sizeof panelFile);
    if ((gConfigPanelHandle = LoadPanel(0, panelFile, CONFIGPANEL)) < 0)
        return -1;
    if ((gMainPanelHandle = LoadPanel(0, panelFile, MAINPANEL)) < 0)
        return -1;
    if ((gDataAcqPanelHandle = LoadPanel(0, panelFile, ACQPANEL)) < 0)
        return -1;
    if ((gProgressPanelHandle = LoadPanel(0, panelFile, PROGPANEL)) < 0)
        return -1;
    if ((gSequencePanelHandle = LoadPanel(0, panelFile, SEQPANEL)) < 0)
        return -1;
    if ((gSequenceMenuBarHandle = LoadMenuBar(gSequencePanelHandle, panelFile, SEQMENU)) < 0)
        return -1;

    pelkorEnsureStateFile(gConfigPanelHandle, PELKOR_CONFIG_STATE_FILE);
    pelkorEnsureStateFile(gDataAcqPanelHandle, PELKOR_DATAACQ_STATE_FILE);

    /* Without the worker every driver call runs on this thread. */
    pelkorWorkerStart();
    InstallEndRequestCallback(pelkorEndRequested, NULL);
    DisplayPanel(gConfigPanelHandle);
    code = RunUserInterface();
    InstallEndRequestCallback(NULL, NULL);
    /* The exit path: the call in progress ends, nothing queued starts, and
     * results still on their way to the panels are dropped. */
    pelkorWorkerStop();
    pelkorEndConnectAttempt();
    pelkorAppRunEnds();

    if (code != 0)
        pelkorShowExitReport((ViStatus)code);

    if (gInstrumentHandle != 0) {
        Pelkor_close(gInstrumentHandle);
        gInstrumentHandle = 0;
    }

    DiscardPanel(gConfigPanelHandle);
    DiscardPanel(gMainPanelHandle);
    DiscardPanel(gDataAcqPanelHandle);
    DiscardPanel(gProgressPanelHandle);
    DiscardPanel(gSequencePanelHandle);
    DiscardMenuBar(gSequenceMenuBarHandle);
    return 0;
}

int fnCancel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    switch (event) {
    case EVENT_COMMIT:
        /* While Connect works, Cancel abandons it; otherwise it ends the program. */
        if (!pelkorCancelConnect())
            QuitUserInterface(0);
        break;
    case EVENT_RIGHT_CLICK:
        MessagePopup("Cancel", "The cancel button will terminate the program.");
        break;
    default:
        break;
    }
    return 0;
}

/* The main window's close item quits like the quit button, so the program
 * never runs on without a window. */
int fnCloseMainPanel(int panel, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_CLOSE) {
        SuspendTimerCallbacks();
        QuitUserInterface(0);
    }
    return 0;
}

int fnShutdown(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    switch (event) {
    case EVENT_COMMIT:
        SuspendTimerCallbacks();
        QuitUserInterface(0);
        break;
    case EVENT_RIGHT_CLICK:
        MessagePopup("Quit Program", "This button causes the program to terminate.");
        break;
    default:
        break;
    }
    return 0;
}
