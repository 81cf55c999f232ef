/* Data acquisition: the session state of the acquisition panel and its
 * functions (the charts it plots on: progress.h). The panel and the data
 * file are handled on the user-interface thread; the samples are measured by
 * the I/O worker (worker.h) at their time. */
#ifndef PELKOR_ACQUISITION_H
#define PELKOR_ACQUISITION_H

#include <stdio.h>

#include "acquisition_calc.h"
#include "data_file.h"
#include "pelkor_app.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- session state ---- */
extern ViInt32 gsliLogVoltage;           /* voltage is logged in this session */
extern ViInt32 gsliLogCurrent;           /* current is logged in this session */
extern ViUInt32 guliSamples;             /* samples still to take */
extern char gaucPathName[512];           /* the data file; a bare name is in the working directory */
extern ViInt16 gsiSelectionStatus;       /* last file-selection result; non-zero: chosen just now */
extern ViBoolean gbAcquisitionTimerFlag; /* the panel was closed while a session ran */
extern PelkorDataFile gDataAcqFile;      /* the data file; closed while idle */

/* ---- acquisition panel (its callbacks are declared in Pelkor_GUI.h) ---- */
double fnCalculateStepTime(void);
void fnCalculateNumSamples(double stepTime);
void fnChangeTerminationControls(void);
/* Takes, writes and plots one sample: 0, or the negative status of a failed
 * measurement. A data file that can no longer be written ends the session and
 * tells the operator; that is not a driver error and returns 0. */
ViStatus fnAcquireAndWriteData(void);
void fnStopAcquisition(void);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_ACQUISITION_H */
