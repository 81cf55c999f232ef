/* The front panel's shared state and its exit-on-error path: the panel
 * handles, the session and the connected model's ratings that every feature
 * source reads, and the one way a driver error ends the program. No panel
 * header: the program's main sets the state, the feature sources read it. */
#ifndef PELKOR_APP_STATE_H
#define PELKOR_APP_STATE_H

#include "Pelkor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- shared state (set by pelkorGuiMain, read by the feature sources) ---- */
extern int gConfigPanelHandle;
extern int gMainPanelHandle;
extern int gDataAcqPanelHandle;
extern int gProgressPanelHandle;
extern int gSequencePanelHandle;
extern int gSequenceMenuBarHandle;
extern ViSession gInstrumentHandle;

/* Ratings of the connected model; 0.0 until a connection succeeds. */
extern ViReal64 gdMaxVoltage;
extern ViReal64 gdMaxCurrent;
extern ViReal64 gdMaxOVP;

/* ---- runs of the program and the exit-on-error path ---- */
/* Number of the present run of pelkorGuiMain (it changes when a run starts
 * and when it ends), so work handed back from the I/O worker can tell that
 * the run it was asked for is over. */
unsigned pelkorAppRun(void);

/* The exit-on-error convention: stop every later timer tick and end the event
 * loop with the driver's status, so main shows the exit report. */
void pelkorExitOnError(ViStatus status);

/* The same from any thread (the I/O worker): the interface thread applies it
 * after the callback running there, unless the run is over by then. */
void pelkorExitOnErrorLater(ViStatus status);

/* Back to no panels, no session and no ratings, before a run starts. */
void pelkorAppStateReset(void);
/* A run starts (after the user-interface layer is up) and ends (once the
 * worker has stopped): pelkorAppRun changes with each. */
void pelkorAppRunBegins(void);
void pelkorAppRunEnds(void);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_APP_STATE_H */
