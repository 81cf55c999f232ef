/* Progress display of a data acquisition: the progress panel's two strip
 * charts, which the acquisition sets up at its start and plots each sample
 * on. */
#ifndef PELKOR_PROGRESS_H
#define PELKOR_PROGRESS_H

#include "acquisition_calc.h"
#include "pelkor_app.h"

#ifdef __cplusplus
extern "C" {
#endif

/* (Its callbacks are declared in Pelkor_GUI.h.) */
/* Sets the charts up for a session. */
void fnConfigureProgressDisplay(const PelkorChartConfig *config);
/* Plots a sample on the charts of the quantities logged. */
void fnPlotProgress(int logVoltage, double voltage, int logCurrent, double current);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_PROGRESS_H */
