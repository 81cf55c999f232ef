/* Live readings: the polling timer measures voltage and current and reads
 * the CV / CC / OV states into the main panel's displays, meters and lights. */
#include "pelkor_app.h"

/* In simulation a measurement is PELKOR_SIMULATED_MEASURE_FACTOR x the
 * setpoint; the panel shows the setpoint itself so it behaves like a supply in
 * constant-voltage mode. */

ViStatus fnUpdateInterfaceReadings(void) {
    ViReal64 voltage = 0.0, current = 0.0;
    ViBoolean cvState = VI_FALSE, ccState = VI_FALSE, ovState = VI_FALSE;
    ViStatus status;
    const int p = gMainPanelHandle;

    /* Every query first: a failure leaves all displays as they were. */
    if ((status = Pelkor_Measure(gInstrumentHandle, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &voltage)) < 0)
        return status;
    if ((status = Pelkor_Measure(gInstrumentHandle, "1", IVIDCPWR_VAL_MEASURE_CURRENT, &current)) < 0)
        return status;
    if ((status = Pelkor_QueryOutputState(gInstrumentHandle, "1", IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE, &cvState)) < 0)
        return status;
    if ((status = Pelkor_QueryOutputState(gInstrumentHandle, "1", IVIDCPWR_VAL_OUTPUT_CONSTANT_CURRENT, &ccState)) < 0)
        return status;
    if ((status = Pelkor_QueryOutputState(gInstrumentHandle, "1", IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, &ovState)) < 0)
        return status;

    if (!Ivi_Simulating(gInstrumentHandle)) {
        SetCtrlVal(p, MAINPANEL_VOLTAGE_READING, (double)voltage);
        SetCtrlVal(p, MAINPANEL_CURRENT_READING, (double)current);
        SetCtrlVal(p, MAINPANEL_VOLTAGE_METER, (double)voltage);
        SetCtrlVal(p, MAINPANEL_CURRENT_METER, (double)current);
        SetCtrlVal(p, MAINPANEL_CV_LED, cvState ? 1 : 0);
        SetCtrlVal(p, MAINPANEL_CC_LED, ccState ? 1 : 0);
    } else {
        ViInt32 outputOn = 0;
        if ((status = Pelkor_QueryMode(gInstrumentHandle, "1", PELKOR_ATTR_OUTPUT_ENABLED, &outputOn)) < 0)
            return status;
        if (outputOn) {
            SetCtrlVal(p, MAINPANEL_VOLTAGE_READING, (double)(voltage / PELKOR_SIMULATED_MEASURE_FACTOR));
            SetCtrlVal(p, MAINPANEL_VOLTAGE_METER, (double)(voltage / PELKOR_SIMULATED_MEASURE_FACTOR));
            SetCtrlVal(p, MAINPANEL_CURRENT_READING, (double)current);
            SetCtrlVal(p, MAINPANEL_CURRENT_METER, (double)current);
            SetCtrlVal(p, MAINPANEL_CV_LED, 1);
            SetCtrlVal(p, MAINPANEL_CC_LED, 0);
        } else {
            SetCtrlVal(p, MAINPANEL_VOLTAGE_READING, 0.0);
            SetCtrlVal(p, MAINPANEL_VOLTAGE_METER, 0.0);
            SetCtrlVal(p, MAINPANEL_CV_LED, 0);
            SetCtrlVal(p, MAINPANEL_CURRENT_READING, 0.0);
            SetCtrlVal(p, MAINPANEL_CURRENT_METER, 0.0);
            SetCtrlVal(p, MAINPANEL_CC_LED, 0);
        }
    }
    SetCtrlAttribute(p, MAINPANEL_OVP_LED, ATTR_CTRL_VAL, ovState ? 1 : 0);
    return 0;
}

int fnMainTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_TIMER_TICK) {
        ViStatus status = fnUpdateInterfaceReadings();
        if (status < 0)
            pelkorExitOnError(status);
    }
    return 0;
}

int pelkorRegister_readings(void) {
    return RegisterCtrlCallback("fnMainTimer", fnMainTimer);
}
