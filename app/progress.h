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

int fnShowAcquisitionProgress(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int fnCloseProgressPanel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int fnProgressPanelEvents(int panel, int event, void *callbackData, int eventData1, int eventData2);
/* Sets the charts up for a session. */
void fnConfigureProgressDisplay(const PelkorChartConfig *config);
/* Plots a sample on the charts of the quantities logged. */
void fnPlotProgress(int logVoltage, double voltage, int logCurrent, double current);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_PROGRESS_H */
