/* Front panel: globals and functions shared between the feature sources.
 *
 * Panels are touched only on the user-interface thread; instrument I/O of the
 * polls, samples and commits runs on the I/O worker (worker.h), which hands
 * its results back. Panel and control ids come from Pelkor_GUI.h, generated
 * from the panel file at build time. */
#ifndef PELKOR_APP_H
#define PELKOR_APP_H

#include <stddef.h>

#include "Pelkor.h"
#include "Pelkor_GUI.h"
#include "app_state.h"
#include "paths.h"
#include "userint.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's name of the model attribute, under which the driver offers it. */
#ifndef IVI_ATTR_INSTRUMENT_MODEL
#define IVI_ATTR_INSTRUMENT_MODEL PELKOR_ATTR_INSTRUMENT_MODEL
#endif

/* Names of the two panel-state files; they live in the configuration folder. */
#define PELKOR_CONFIG_STATE_FILE "PlkGuiConfigPanel.ini"
#define PELKOR_DATAACQ_STATE_FILE "PlkGuiDataAcqPanel.ini"

/* The shared state and the exit-on-error path: app_state.h. */

/* ---- program ---- */
/* The whole program: start-up, event loop, exit report, clean-up.
 * Returns -1 when start-up fails, else 0. main() only calls this.
 * "--connect-port N" among the arguments connects to RS-232 port N at start;
 * "--data-file PATH" is the acquisition's data file until Save File As. */
int pelkorGuiMain(int argc, char *argv[]);

/* Registration of the callbacks of every feature source; returns 0 or the
 * user-interface layer's error. */
int pelkorRegisterAllCallbacks(void);

/* ---- exit report, as plain functions ---- */
/* Troubleshooting text chosen by the loop's result code. */
void pelkorFormatTroubleshooting(ViStatus code, ViInt32 accumulatedStatus, char *buffer, size_t size);
/* The report: the three supply codes (printed as 16-bit values), the
 * troubleshooting text, and one line with the driver's description of the
 * status (may be empty). */
void pelkorFormatExitReport(ViInt32 errorCode, ViInt16 statusRegister, ViInt32 accumulatedStatus,
                            const char *troubleshooting, const char *statusDescription, char *buffer, size_t size);

/* ---- files ---- */
/* pelkorConfigFilePath: paths.h. */
/* Where the panel file is: $PELKOR_GUI_UIR, else beside the executable, else
 * the source tree's copy, else "Pelkor_GUI.uir" in the working directory. */
const char *pelkorPanelFilePath(char *buffer, size_t size);

/* ---- connection ---- */
void fnConfigurePanelGPIB(void);
void fnConfigurePanelRS232(void);
void fnConfigurePanelSimulation(void);
/* Saves the connection panel's settings to its panel-state file (not in a
 * run given its port on the command line). */
void pelkorSaveConfigSettings(void);
/* RS-232 port `port` (1 to 255) for this run: the connection panel shows it
 * and connects at once, and the stored settings are left as they are. 0: the
 * stored settings, as usual. */
void pelkorPresetSerialPort(unsigned short port);
/* Cancel while Connect works: the panel goes back to idle and the attempt's
 * session, when it opens, is closed unused. 1 when there was one to abandon. */
int pelkorCancelConnect(void);
/* The exit path, once the worker has stopped: closes what an attempt left. */
void pelkorEndConnectAttempt(void);
/* Fills the list of serial ports found on this computer. */
void pelkorFillPortList(void);
/* Shows in the RS-232 display items which device the chosen port reaches. */
void pelkorShowSerialPortTarget(void);

/* ---- live readings ---- */
ViStatus fnUpdateInterfaceReadings(void);

/* What one refresh reads, so it can be read off the interface thread and
 * shown on it afterwards. */
typedef struct {
    ViStatus status;
    int abandoned; /* the worker stopped in the middle: nothing to show */
    int simulating;
    ViReal64 voltage, current;
    ViBoolean cvState, ccState, ovState;
    ViInt32 outputOn, remote;
} PelkorReadings;
/* 0 or the first negative status; `showSwitches` 0 leaves the Output and
 * remote switches as they are. */
ViStatus pelkorQueryReadings(ViSession vi, PelkorReadings *r);
void pelkorShowReadings(const PelkorReadings *r, int showSwitches);
/* True once after a refresh read the output state while the supply was
 * tripped (the cached state is the tripped one). */
int pelkorTakeOutputReadInTrip(void);

/* ---- output controls ---- */
/* Counts the operator's commits of the Output and remote switches, so a poll
 * that began before one does not put the switch back. */
unsigned pelkorSwitchCommits(void);
ViStatus fnConfigureOuputControls(void);
ViStatus fnConfigureVoltageControls(void);
ViStatus fnConfigureCurrentControls(void);
ViStatus fnConfigureOVPControls(void);

/* What the four set-up functions read, in their order, for reading it off
 * the interface thread; the show sets the controls and the ratings. */
typedef struct {
    int simulating;
    ViInt32 outputOn, remote;
    ViReal64 maxVoltage, voltage, maxCurrent, current, maxOvp, ovp;
} PelkorControlSetUp;
ViStatus pelkorQueryControlSetUp(ViSession vi, PelkorControlSetUp *s);
void pelkorShowControlSetUp(const PelkorControlSetUp *s);
/* Reads the readings and the setpoints' set-up on the I/O worker and shows
 * them when they come back (the sequence panel's close). */
void pelkorRefreshMainPanel(void);

/* Step of a setpoint control (ATTR_INCR_VALUE) for a rating; isOvp selects
 * the thresholds of the OVP limit. */
double pelkorStepForRating(double rating, int isOvp);
/* Decimals of a setpoint control and its meter for a rating; the numeric
 * display gets one less. */
int pelkorPrecisionForRating(double rating, int isOvp);

/* ---- auto-sequences ---- */
/* Path of the last sequence file chosen; the default name of the next Save. */
extern char gascSequenceFile[MAX_PATHNAME_LEN];
/* Run state of the sequence runner. */
extern ViInt32 gsliNumberSteps;    /* table rows, read when a run starts or resumes */
extern ViInt32 gsliPresentStep;    /* 1-based step now applied; 0 before the first */
extern ViUInt16 guiSequenceRepeat; /* passes still to run, the present one included; 0: idle */
extern ViUInt16 guiRepeatCount;    /* 1-based number of the present pass */
/* The sequence panel's step table, for the functions of sequence_table.h. */
struct PelkorSeqTable;
const struct PelkorSeqTable *pelkorSequencePanelTable(void);
/* Applies the next step of the table to the supply. */
void fnAdvanceSequenceStep(void);
/* Ends a run: 0 V and 0 A, the panel back to its idle state. */
void fnStopSequenceImmediately(void);
/* The program is asked to end from outside: a run in progress stops as Stop
 * stops it, and this returns once its 0 V and 0 A went out (or failed). */
void pelkorStopSequenceForExit(void);

/* ---- data acquisition ---- */
/* The program is asked to end from outside: a session in progress ends and
 * its data file is closed, without a completion message. */
void pelkorStopAcquisitionForExit(void);
/* The data file the panel starts with (without it: PlkData.dat in the working
 * folder). It counts as not chosen with Save File As, so an existing file is
 * only overwritten once the operator agrees. 0, or -1 for a path too long. */
int pelkorAcquisitionStartFile(const char *path);

/* ---- registration of each feature source ---- */
#define PELKOR_GUI_FEATURE(name) int pelkorRegister_##name(void);
#include "app_features.h"
#undef PELKOR_GUI_FEATURE

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_APP_H */
