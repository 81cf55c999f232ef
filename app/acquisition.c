/* Data acquisition: the acquisition panel and its session. A sample is due
 * every step time from the start; the I/O worker measures it on time, and
 * it is written as one line of the space-delimited data file and plotted on
 * the progress panel.
 *
 * Every line goes to disk before the next sample (data_file.h), so a sample
 * taken survives a crash of the program or of the machine. A data file that
 * can no longer be written ends the session with a message and keeps every
 * whole line written before. */
#include "acquisition.h"
#include "acquisition_sampler.h"
#include "progress.h"
#include "clock.h"
#include "worker.h"

#include <stdlib.h>
#include <string.h>

/* Set-up controls without a constant of their own: the Save File As button
 * and the panel's two explanatory texts. They are dimmed with the others. */
#define ACQ_SAVE_FILE_AS 12
#define ACQ_FILE_NOTE 21
#define ACQ_START_NOTE 22

ViInt32 gsliLogVoltage = 0;
ViInt32 gsliLogCurrent = 0;
ViUInt32 guliSamples = 0;
char gaucPathName[512] = "PlkData.dat";
ViInt16 gsiSelectionStatus = 0;
ViBoolean gbAcquisitionTimerFlag = 0;
PelkorDataFile gDataAcqFile;

/* ---------------------------------------------------------------- data file */

int pelkorAcquisitionStartFile(const char *path) {
    if (strlen(path) >= sizeof gaucPathName)
        return -1;
    snprintf(gaucPathName, sizeof gaucPathName, "%s", path);
    gsiSelectionStatus = 0; /* not chosen with Save File As: an existing file means the question */
    return 0;
}

/* Tells the operator that the data file failed and where the samples are. */
static void pelkorReportWriteFailure(PelkorDataFate fate, const char *where) {
    char text[3072];
    const int n = snprintf(text, sizeof text,
                           "The data file can no longer be written:\n%s\n%s\n\nThe acquisition has been stopped.\n",
                           gDataAcqFile.path, gDataAcqFile.failure);
    const size_t used = n > 0 && (size_t)n < sizeof text ? (size_t)n : 0;
    if (fate == PELKOR_DATA_RESCUED)
        snprintf(text + used, sizeof text - used, "The samples taken before were saved to:\n%s", where);
    else if (fate == PELKOR_DATA_LOST)
        snprintf(text + used, sizeof text - used,
                 "The samples taken could NOT be kept: the file is gone and no copy could be made\n(%s).\nThey "
                 "were last in:\n%s",
                 where, gDataAcqFile.path);
    else
        snprintf(text + used, sizeof text - used, "Every sample taken before this one is in the file.");
    MessagePopup("Data File Error", text);
}

/* The panel shows where the samples go, so the file is never a guess. */
static void pelkorShowDataFile(void) {
    char full[1536], text[1600];
    pelkorDataFileFullPath(gaucPathName, full, sizeof full);
    snprintf(text, sizeof text, "Data file: %s", full);
    SetCtrlVal(gDataAcqPanelHandle, ACQPANEL_DATA_FILE, text);
}

/* ---------------------------------------------------------------- controls */

static void pelkorDimSetupControls(int dimmed) {
    static const int kSetup[] = {ACQ_FILE_NOTE,           ACQPANEL_LOG_VOLTAGE,      ACQPANEL_LOG_CURRENT,
                                 ACQ_START_NOTE,          ACQPANEL_STEP_HOURS,       ACQPANEL_STEP_MINUTES,
                                 ACQPANEL_STEP_SECONDS,   ACQPANEL_TERMINATION,      ACQPANEL_DURATION_DAYS,
                                 ACQPANEL_DURATION_HOURS, ACQPANEL_DURATION_MINUTES, ACQPANEL_NUM_SAMPLES,
                                 ACQ_SAVE_FILE_AS};
    for (size_t i = 0; i < sizeof kSetup / sizeof kSetup[0]; ++i)
        SetCtrlAttribute(gDataAcqPanelHandle, kSetup[i], ATTR_DIMMED, dimmed);
}

static unsigned short pelkorTerminationMode(void) {
    unsigned short mode = 0;
    GetCtrlVal(gDataAcqPanelHandle, ACQPANEL_TERMINATION, &mode);
    return mode;
}

double fnCalculateStepTime(void) {
    unsigned short hours = 0, minutes = 0;
    double seconds = 0.0;
    GetCtrlVal(gDataAcqPanelHandle, ACQPANEL_STEP_HOURS, &hours);
    GetCtrlVal(gDataAcqPanelHandle, ACQPANEL_STEP_MINUTES, &minutes);
    GetCtrlVal(gDataAcqPanelHandle, ACQPANEL_STEP_SECONDS, &seconds);
    return pelkorAcqStepTime(hours, minutes, seconds);
}

void fnCalculateNumSamples(double stepTime) {
    unsigned short days = 0, hours = 0, minutes = 0;
    unsigned int requested = 0;
    const int p = gDataAcqPanelHandle;
    GetCtrlVal(p, ACQPANEL_DURATION_DAYS, &days);
    GetCtrlVal(p, ACQPANEL_DURATION_HOURS, &hours);
    GetCtrlVal(p, ACQPANEL_DURATION_MINUTES, &minutes);
    GetCtrlVal(p, ACQPANEL_NUM_SAMPLES, &requested);
    guliSamples = (ViUInt32)pelkorAcqSampleCount(pelkorTerminationMode(), stepTime,
                                                 pelkorAcqDuration(days, hours, minutes), requested);
}

void fnChangeTerminationControls(void) {
    const unsigned short mode = pelkorTerminationMode();
    const int p = gDataAcqPanelHandle;
    const int duration = mode == PELKOR_ACQ_DURATION, samples = mode == PELKOR_ACQ_SAMPLES;
    SetCtrlAttribute(p, ACQPANEL_DURATION_DAYS, ATTR_VISIBLE, duration);
    SetCtrlAttribute(p, ACQPANEL_DURATION_HOURS, ATTR_VISIBLE, duration);
    SetCtrlAttribute(p, ACQPANEL_DURATION_MINUTES, ATTR_VISIBLE, duration);
    SetCtrlAttribute(p, ACQPANEL_NUM_SAMPLES, ATTR_VISIBLE, samples);
}

/* The 2.0 s minimum of the step time. */
static void pelkorApplyStepMinimum(void) {
    unsigned short hours = 0, minutes = 0;
    double seconds = 0.0;
    const int p = gDataAcqPanelHandle;
    GetCtrlVal(p, ACQPANEL_STEP_HOURS, &hours);
    GetCtrlVal(p, ACQPANEL_STEP_MINUTES, &minutes);
    GetCtrlVal(p, ACQPANEL_STEP_SECONDS, &seconds);
    const double corrected = pelkorAcqMinimumSeconds(hours, minutes, seconds);
    if (corrected != seconds)
        SetCtrlVal(p, ACQPANEL_STEP_SECONDS, corrected);
}

/* ---------------------------------------------------------------- session */

/* Ends the session; `complete` shows the completion message of the mode on
 * the ring. */
static void pelkorEndSession(int complete) {
    pelkorSamplerEnd();
    SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_TIMER, ATTR_ENABLED, 0);
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_TIMER, ATTR_INTERVAL, PELKOR_ACQ_POLL_AFTER);
    pelkorDimSetupControls(0);
    SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_START, ATTR_VISIBLE, 1);
    SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_STOP, ATTR_VISIBLE, 0);
    SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_SHOW_PROGRESS, ATTR_DIMMED, 1);
    pelkorDataFileClose(&gDataAcqFile);
    if (gbAcquisitionTimerFlag)
        SetCtrlAttribute(gMainPanelHandle, MAINPANEL_DATA_ACQ, ATTR_DIMMED, 0);
    if (!complete)
        return;
    switch (pelkorTerminationMode()) {
    case PELKOR_ACQ_SAMPLES:
        MessagePopup("Data Acquisition", "The Data Acquisition is complete!\n\nThe Number of Samples you requested "
                                         "have been\nacquired and written to the specified file.");
        break;
    case PELKOR_ACQ_DURATION:
        MessagePopup("Data Acquisition", "The Data Acquisition is complete!\n\nThe Sample Time Duration you "
                                         "specified has expired\nand all data has been written to the file.");
        break;
    default:
        break;
    }
}

void fnStopAcquisition(void) {
    pelkorEndSession(1);
}

void pelkorStopAcquisitionForExit(void) {
    if (gDataAcqFile.stream)
        pelkorEndSession(0);
}

/* Ends the session after a failed write and tells the operator. */
static void pelkorEndOnWriteFailure(void) {
    char where[1024];
    const PelkorDataFate fate = pelkorDataFileCloseFailed(&gDataAcqFile, pelkorConfigFilePath, where, sizeof where);
    pelkorEndSession(0);
    pelkorReportWriteFailure(fate, where);
}

/* Measures one quantity if the session logs it; a stopping worker gives up. */
static ViStatus pelkorMeasureIfLogged(ViInt32 logged, ViInt32 what, ViReal64 *value) {
    ViStatus status;
    if (!logged || pelkorWorkerBeforeCall() != 0)
        return VI_SUCCESS;
    status = Pelkor_Measure(gInstrumentHandle, "1", what, value);
    pelkorWorkerAfterCall();
    return status;
}

/* Measures what the session logs. */
static ViStatus pelkorMeasureSample(ViReal64 *voltage, ViReal64 *current) {
    const ViStatus status = pelkorMeasureIfLogged(gsliLogVoltage, IVIDCPWR_VAL_MEASURE_VOLTAGE, voltage);
    if (status < 0)
        return status;
    return pelkorMeasureIfLogged(gsliLogCurrent, IVIDCPWR_VAL_MEASURE_CURRENT, current);
}

/* Writes and plots a sample measured at `when` (HH:MM:SS) and counts it. */
static void pelkorRecordSample(const char *when, ViReal64 voltage, ViReal64 current) {
    char line[128];
    if (!gDataAcqFile.stream)
        return; /* the session ended meanwhile */
    pelkorAcqFormatLine(when, gsliLogVoltage != 0, voltage, gdMaxVoltage, gsliLogCurrent != 0, current, gdMaxCurrent,
                        line, sizeof line);
    if (pelkorDataFileWriteLine(&gDataAcqFile, line) != 0) {
        pelkorEndOnWriteFailure();
        return;
    }
    fnPlotProgress(gsliLogVoltage != 0, voltage, gsliLogCurrent != 0, current);

    if (guliSamples > 0)
        --guliSamples;
    if (guliSamples == 0)
        fnStopAcquisition();
}

ViStatus fnAcquireAndWriteData(void) {
    ViReal64 voltage = 0.0, current = 0.0;
    ViStatus status;
    if (!gDataAcqFile.stream)
        return 0; /* no session */
    if ((status = pelkorMeasureSample(&voltage, &current)) < 0)
        return status;
    pelkorRecordSample(TimeStr(), voltage, current);
    return 0;
}

/* ---------------------------------------------------------------- samples on the I/O worker */

/* The worker takes each sample at its time (acquisition_sampler.h), whatever
 * the interface thread is doing (a popup may be open); the interface thread
 * writes and plots the samples in order as it gets them. */
static unsigned gTicksSeen; /* interface thread: timer ticks of this session */

static void pelkorSampleTaken(void *data) {
    PelkorSample *sample = data;
    const int current = pelkorSamplerIsCurrent(sample) && gDataAcqFile.stream;
    const PelkorSample s = *sample;
    free(sample);
    if (!current)
        return;
    if (s.status < 0) {
        pelkorExitOnError(s.status);
        return;
    }
    pelkorRecordSample(s.when, s.voltage, s.current);
}

static int pelkorMeasureOnWorker(double *voltage, double *current) {
    return pelkorMeasureSample(voltage, current);
}

static void pelkorHandSampleOver(PelkorSample *sample) {
    PostDeferredCall(pelkorSampleTaken, sample);
}

/* Starts the worker's schedule with sample 0 now; -1 without a worker. */
static int pelkorStartSampling(double stepTime) {
    gTicksSeen = 0;
    pelkorSamplerSetup(pelkorMeasureOnWorker, pelkorHandSampleOver);
    return pelkorSamplerStart(pelkorClockNow(NULL), stepTime, guliSamples);
}

/* Opens the data file and writes its header; 0, or -1 when the start must be
 * abandoned. */
static int pelkorOpenDataFile(void) {
    char header[64];
    /* A session that ended through the exit-on-error path left its file open;
     * opening closes it. */
    if (pelkorDataFileOpen(&gDataAcqFile, gaucPathName) != 0) {
        /* Said, not silent: otherwise Start would seem to do nothing. */
        char text[1024];
        snprintf(text, sizeof text,
                 "The data file cannot be opened for writing:\n%s\n%s\n\nNo acquisition was started.\nClick the "
                 "'Save File As' button, to select\nanother file.",
                 gaucPathName, gDataAcqFile.failure);
        MessagePopup("Data File Error", text);
        return -1;
    }
    pelkorAcqFormatHeader(gsliLogVoltage != 0, gsliLogCurrent != 0, header, sizeof header);
    if (pelkorDataFileWriteLine(&gDataAcqFile, header) != 0) {
        char where[1024];
        const PelkorDataFate fate = pelkorDataFileCloseFailed(&gDataAcqFile, pelkorConfigFilePath, where, sizeof where);
        pelkorReportWriteFailure(fate, where);
        return -1;
    }
    return 0;
}

static int pelkorStartSession(void) {
    int logVoltage = 0, logCurrent = 0;
    const int p = gDataAcqPanelHandle;

    GetCtrlVal(p, ACQPANEL_LOG_VOLTAGE, &logVoltage);
    GetCtrlVal(p, ACQPANEL_LOG_CURRENT, &logCurrent);
    gsliLogVoltage = logVoltage;
    gsliLogCurrent = logCurrent;
    if (!gsliLogVoltage && !gsliLogCurrent) {
        MessagePopup("Invalid Setup!", "You must select at least one parameter for data acquisition.");
        return 0;
    }
    if (pelkorDataFileExists(gaucPathName) && gsiSelectionStatus == 0) {
        /* Named in full: the operator must see which file would be lost. */
        char full[1536], question[2048];
        pelkorDataFileFullPath(gaucPathName, full, sizeof full);
        snprintf(question, sizeof question,
                 "The file being written to already exists:\n%s\n\nAll contents of the file will be lost if you "
                 "do\nnot select another file name.\n\nDo you want to overwrite the file?",
                 full);
        if (!ConfirmPopup("Warning!", question)) {
            MessagePopup("Corrective Action", "Click the 'Save File As' button, to select\na new file name.");
            return 0;
        }
    } else {
        gsiSelectionStatus = 0;
    }
    if (pelkorOpenDataFile() != 0)
        return -1;

    pelkorDimSetupControls(1);
    SetCtrlAttribute(p, ACQPANEL_START, ATTR_VISIBLE, 0);
    SetCtrlAttribute(p, ACQPANEL_STOP, ATTR_VISIBLE, 1);
    SetCtrlAttribute(p, ACQPANEL_SHOW_PROGRESS, ATTR_DIMMED, 0);
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_TIMER, ATTR_INTERVAL, PELKOR_ACQ_POLL_DURING);

    const double stepTime = fnCalculateStepTime();
    fnCalculateNumSamples(stepTime);
    const PelkorChartConfig charts =
        pelkorAcqChartConfig(gdMaxVoltage, gdMaxCurrent, guliSamples, gsliLogVoltage != 0, gsliLogCurrent != 0);
    fnConfigureProgressDisplay(&charts);
    /* The timer keeps its phase from here: sample k falls k step times after
     * this moment, however long each sample takes. */
    SetCtrlAttribute(p, ACQPANEL_TIMER, ATTR_INTERVAL, stepTime);
    SetCtrlAttribute(p, ACQPANEL_TIMER, ATTR_ENABLED, 1);

    if (pelkorStartSampling(stepTime) == 0)
        return 0;
    const ViStatus status = fnAcquireAndWriteData(); /* no worker: here */
    if (status != 0)
        pelkorExitOnError(status);
    return (int)status;
}

/* ---------------------------------------------------------------- callbacks */

int fnDisplayAcquisitionPanel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) {
        gbAcquisitionTimerFlag = 0;
        SetCtrlAttribute(gMainPanelHandle, MAINPANEL_DATA_ACQ, ATTR_DIMMED, 1);
        pelkorShowDataFile();
        DisplayPanel(gDataAcqPanelHandle);
    } else if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Data Acquisition", "This button allows you to perform data logging.\nA new panel will be "
                                         "displayed which will allow you\nto configure the Acquisition session to "
                                         "your own specifications.");
    }
    return 0;
}

/* Hides the panel; a running session goes on and re-enables the main panel's
 * button when it ends. */
static void pelkorCloseAcquisitionPanel(void) {
    int running = 0;
    HidePanel(gDataAcqPanelHandle);
    GetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_TIMER, ATTR_ENABLED, &running);
    if (running)
        gbAcquisitionTimerFlag = 1;
    else
        SetCtrlAttribute(gMainPanelHandle, MAINPANEL_DATA_ACQ, ATTR_DIMMED, 0);
}

int fnRecallDataAcqSettings(int panel, int event, void *callbackData, int eventData1, int eventData2) {
    char path[1024];
    (void)callbackData, (void)eventData1, (void)eventData2;
    switch (event) {
    case EVENT_GOT_FOCUS:
        pelkorConfigFilePath(PELKOR_DATAACQ_STATE_FILE, path, sizeof path);
        RecallPanelState(panel, path, 0);
        fnChangeTerminationControls();
        pelkorApplyStepMinimum();
        break;
    case EVENT_LOST_FOCUS:
        pelkorConfigFilePath(PELKOR_DATAACQ_STATE_FILE, path, sizeof path);
        SavePanelState(panel, path, 0);
        break;
    case EVENT_CLOSE:
        /* The window's close item does what the Close Panel button does. */
        pelkorCloseAcquisitionPanel();
        break;
    case EVENT_RIGHT_CLICK:
        MessagePopup("Data Acquisition",
                     "This panel can be used to Configure and Start a data\nacquisition session. Use the 'Save File "
                     "As' button to\nselect the file that the data will be written to.\n\nNote: The data written to "
                     "the file is organized into\ncolumns, which are delimited by spaces.");
        break;
    default:
        break;
    }
    return 0;
}

int fnSaveData(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) {
        /* A cancelled popup leaves the path as it was. */
        gsiSelectionStatus =
            (ViInt16)FileSelectPopupEx("", gaucPathName, "*.dat", "Select or Create a file to store the data into",
                                       VAL_SAVE_BUTTON, 0, 0, 1, 1, gaucPathName, (int)sizeof gaucPathName);
        pelkorShowDataFile();
    } else if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Save File As",
                     "This option allows you to write the data to a new\nfile, or to select an existing file. If you "
                     "select\nan existing file, its previous contents will be discarded.\n\nNote: The data written "
                     "to the file is organized into\ncolumns, which are delimited by spaces.");
    }
    return 0;
}

int fnStepTimeInterval(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_VAL_CHANGED)
        pelkorApplyStepMinimum();
    else if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Step Time Interval", "These controls allow you to set how much time elapses\nbetween data "
                                           "samples. The minimum for this system is2.0 seconds.");
    return 0;
}

int fnAcquisitionTermination(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_VAL_CHANGED)
        fnChangeTerminationControls();
    else if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Acquisition Termination",
                     "This control allows you to select how the Data\nAcquisition session will be terminated.\n\nIf "
                     "you select 'Manual', you must click the\n'Stop Acquisition' button to terminate the "
                     "session.\n\nIf you select 'Samples', you must specify the number\nof samples to take (the "
                     "maximum allowed is 1 Million).\n\nIf you select 'Duration', you can set how long\nthe "
                     "acquisition will continue before it is auto-terminated.\n\nNote: You always have the option "
                     "of terminating the\nacquisition session yourself.");
    return 0;
}

int fnMaxNumberSamples(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Number of Samples",
                     "This control allows you to select how many samples\nare taken before the data acquisition "
                     "will\nauto-terminate. The program will not allow you to\nset this control higher than 1 "
                     "Million.");
    return 0;
}

int fnStartDataAcquisition(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT)
        return pelkorStartSession();
    if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Start Acquisition", "This button will instruct the program to start\nlogging the data that "
                                          "you have specified.");
    return 0;
}

int fnStopDataAcquisition(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) {
        /* Back to Manual, so no completion message; the next start counts anew. */
        SetCtrlVal(gDataAcqPanelHandle, ACQPANEL_TERMINATION, (unsigned short)PELKOR_ACQ_MANUAL);
        SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_DURATION_DAYS, ATTR_VISIBLE, 0);
        SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_DURATION_HOURS, ATTR_VISIBLE, 0);
        SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_DURATION_MINUTES, ATTR_VISIBLE, 0);
        SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_NUM_SAMPLES, ATTR_VISIBLE, 0);
        fnStopAcquisition();
    } else if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Stop Acquisition", "This button will terminate the current Data\nAcquisition session.");
    }
    return 0;
}

int fnCloseAcquisitionPanel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT)
        pelkorCloseAcquisitionPanel();
    else if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Close Panel", "This button will hide the Data Acquisition panel\nand return you to the Main "
                                    "Interface panel.\n\nIt does NOT terminate the acquisition session.");
    return 0;
}

int fnAcquisitionTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_TIMER_TICK) {
        ViStatus status;
        ++gTicksSeen;
        if (!gDataAcqFile.stream || pelkorSamplerRequest(gTicksSeen) == 0)
            return 0;
        if ((status = fnAcquireAndWriteData()) != 0) { /* no worker: here */
            pelkorExitOnError(status);
            return (int)status;
        }
    }
    return 0;
}

int pelkorRegister_acquisition(void) {
    static const UICallbackEntry callbacks[] = {
        UI_CTRL_CALLBACK(fnDisplayAcquisitionPanel),
        UI_PANEL_CALLBACK(fnRecallDataAcqSettings),
        UI_CTRL_CALLBACK(fnSaveData),
        UI_CTRL_CALLBACK(fnStepTimeInterval),
        UI_CTRL_CALLBACK(fnAcquisitionTermination),
        UI_CTRL_CALLBACK(fnMaxNumberSamples),
        UI_CTRL_CALLBACK(fnStartDataAcquisition),
        UI_CTRL_CALLBACK(fnStopDataAcquisition),
        UI_CTRL_CALLBACK(fnCloseAcquisitionPanel),
        UI_CTRL_CALLBACK(fnAcquisitionTimer),
    };
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
