/* The front panel's shared state and its exit-on-error path; see
 * app_state.h. */
#include "app_state.h"

#include <stdint.h>

#include "userint.h"

int gConfigPanelHandle = 0;
int gMainPanelHandle = 0;
int gDataAcqPanelHandle = 0;
int gProgressPanelHandle = 0;
int gSequencePanelHandle = 0;
int gSequenceMenuBarHandle = 0;
ViSession gInstrumentHandle = 0;
ViReal64 gdMaxVoltage = 0.0;
ViReal64 gdMaxCurrent = 0.0;
ViReal64 gdMaxOVP = 0.0;

/* Counts the starts and ends of the program in this process. */
static unsigned gAppRun;
/* The first failure ends the run; later ones from the worker add nothing. */
static int gExitRequested;

unsigned pelkorAppRun(void) {
    return gAppRun;
}

void pelkorExitOnError(ViStatus status) {
    gExitRequested = 1;
    SuspendTimerCallbacks();
    QuitUserInterface((int)status);
}

/* The run and the status travel in one pointer. */
static void pelkorExitOnErrorDeferred(void *data) {
    const unsigned long long packed = (unsigned long long)(uintptr_t)data;
    if ((unsigned)(packed >> 32) == (gAppRun & 0xFFFFFFFFu) && !gExitRequested)
        pelkorExitOnError((ViStatus)(ViInt32)(packed & 0xFFFFFFFFu));
}

void pelkorExitOnErrorLater(ViStatus status) {
    const unsigned long long packed = ((unsigned long long)gAppRun << 32) | (unsigned long long)(ViUInt32)status;
    PostDeferredCall(pelkorExitOnErrorDeferred, (void *)(uintptr_t)packed);
}

void pelkorAppStateReset(void) {
    gInstrumentHandle = 0;
    gdMaxVoltage = gdMaxCurrent = gdMaxOVP = 0.0;
    gConfigPanelHandle = gMainPanelHandle = gDataAcqPanelHandle = 0;
    gProgressPanelHandle = gSequencePanelHandle = gSequenceMenuBarHandle = 0;
}

void pelkorAppRunBegins(void) {
    ++gAppRun;
    gExitRequested = 0;
}

void pelkorAppRunEnds(void) {
    ++gAppRun;
}
