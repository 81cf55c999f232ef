/* Progress display of a data acquisition: two strip charts, voltage above
 * current, set up at every start from the chart set-up the acquisition hands
 * in (from the ratings and the session's sample count). The charts keep only
 * one screen of points, so a session of any length plots in bounded memory. */
#include "progress.h"

/* Applies one chart's layout; a hidden chart keeps its place and names. */
static void pelkorApplyChartLayout(int chart, const PelkorChartLayout *layout, int pointsPerScreen) {
    const int p = gProgressPanelHandle;
    SetAxisScalingMode(p, chart, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, layout->yMax);
    SetCtrlAttribute(p, chart, ATTR_YPRECISION, layout->yPrecision);
    SetCtrlAttribute(p, chart, ATTR_POINTS_PER_SCREEN, pointsPerScreen);
    if (layout->visible) {
        SetCtrlAttribute(p, chart, ATTR_VISIBLE, 1);
        SetCtrlAttribute(p, chart, ATTR_TOP, layout->top);
        SetCtrlAttribute(p, chart, ATTR_HEIGHT, layout->height);
        SetCtrlAttribute(p, chart, ATTR_XNAME, layout->xName);
        SetCtrlAttribute(p, chart, ATTR_YDIVISIONS, layout->yDivisions);
    } else {
        SetCtrlAttribute(p, chart, ATTR_VISIBLE, 0);
    }
}

void fnConfigureProgressDisplay(const PelkorChartConfig *config) {
    /* The charts are not cleared: a new session scrolls on after the last. */
    pelkorApplyChartLayout(PROGPANEL_VOLTAGE_CHART, &config->voltage, config->pointsPerScreen);
    pelkorApplyChartLayout(PROGPANEL_CURRENT_CHART, &config->current, config->pointsPerScreen);
}

void fnPlotProgress(int logVoltage, double voltage, int logCurrent, double current) {
    if (logVoltage)
        PlotStripChartPoint(gProgressPanelHandle, PROGPANEL_VOLTAGE_CHART, voltage);
    if (logCurrent)
        PlotStripChartPoint(gProgressPanelHandle, PROGPANEL_CURRENT_CHART, current);
}

int fnShowAcquisitionProgress(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT)
        DisplayPanel(gProgressPanelHandle);
    else if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Show Progress", "Pressing this control button will display a new panel\nthat will graph the "
                                      "data samples as they are acquired.");
    return 0;
}

int fnCloseProgressPanel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT)
        HidePanel(gProgressPanelHandle);
    else if (event == EVENT_RIGHT_CLICK)
        MessagePopup("Close Panel", "Pressing this control button will hide the Progress panel.\nThe acquisition "
                                    "sesssion will still continue uninterrupted");
    return 0;
}

/* The window's close item hides the panel like its Close Panel button. */
int fnProgressPanelEvents(int panel, int event, void *callbackData, int eventData1, int eventData2) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
}

int pelkorRegister_progress(void) {
    static const UICallbackEntry callbacks[] = {
        UI_CTRL_CALLBACK(fnShowAcquisitionProgress),
        UI_CTRL_CALLBACK(fnCloseProgressPanel),
        UI_PANEL_CALLBACK(fnProgressPanelEvents),
    };
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
