/* The map from a setpoint to its driver calls (setpoint.h). */
#include "setpoint.h"

#include <stddef.h>
#include <string.h>

/* The supplies have one output; the remote state belongs to no channel. */
#define PELKOR_SETPOINT_CHANNEL "1"
#define PELKOR_SETPOINT_NO_CHANNEL ""

/* Each entry is placed by its enum value, so the order of the lines does not matter. A new
   setpoint needs an entry here, or the name search would hand strcmp a null pointer. */
static const PelkorSetpointInfo kSetpoints[PELKOR_SETPOINT_COUNT] = {
    [PELKOR_SETPOINT_VOLTAGE] = {"voltage", "voltage", "voltage", "V", PELKOR_ATTR_VOLTAGE_LEVEL},
    [PELKOR_SETPOINT_CURRENT] = {"current", "current_limit", "current limit", "A", PELKOR_ATTR_CURRENT_LIMIT},
    [PELKOR_SETPOINT_OVP] = {"ovp", "ovp_limit", "OVP limit", "V", PELKOR_ATTR_OVP_LIMIT},
    [PELKOR_SETPOINT_OUTPUT] = {"output", "output", "output", "", PELKOR_ATTR_OUTPUT_ENABLED},
    [PELKOR_SETPOINT_REMOTE] = {"remote", "remote", "remote", "", PELKOR_ATTR_REMOTE_MODE},
};

/* The cast lets the lower check work even where the compiler gives the enum an unsigned type. */
static int known(PelkorSetpoint which) {
    return (int)which >= 0 && which < PELKOR_SETPOINT_COUNT;
}

/* The result points into the static table, so the caller must not free it; a value outside the
   enum gives NULL. */
const PelkorSetpointInfo *pelkorSetpointInfo(PelkorSetpoint which) {
    return known(which) ? &kSetpoints[which] : NULL;
}

/* The index found is also the PelkorSetpoint value. The match is exact, case included, and a null
   name skips the loop and gives -1. */
int pelkorSetpointNamed(const char *name) {
    for (int i = 0; name != NULL && i < PELKOR_SETPOINT_COUNT; ++i)
        if (strcmp(name, kSetpoints[i].name) == 0)
            return i;
    return -1;
}

ViStatus pelkorSetpointWrite(ViSession vi, PelkorSetpoint which, double value) {
    /* Anything but zero means on, negative values included; only the output and remote cases use
       it. */
    const ViBoolean on = value != 0.0 ? VI_TRUE : VI_FALSE;
    switch (which) {
    case PELKOR_SETPOINT_VOLTAGE:
        return Pelkor_ConfigureVoltageLevel(vi, PELKOR_SETPOINT_CHANNEL, value);
    case PELKOR_SETPOINT_CURRENT:
        return Pelkor_ConfigureCurrentLimit(vi, PELKOR_SETPOINT_CHANNEL, IVIDCPWR_VAL_CURRENT_REGULATE, value);
    case PELKOR_SETPOINT_OVP:
        /* VI_TRUE goes with every limit, so setting an OVP value also asks for the protection to
           be on. */
        return Pelkor_ConfigureOVP(vi, PELKOR_SETPOINT_CHANNEL, VI_TRUE, value);
    case PELKOR_SETPOINT_OUTPUT:
        return Pelkor_ConfigureOutputEnabled(vi, PELKOR_SETPOINT_CHANNEL, on);
    case PELKOR_SETPOINT_REMOTE:
        return Pelkor_SetRemoteMode(vi, on ? PELKOR_VAL_REMOTE : PELKOR_VAL_LOCAL);
    case PELKOR_SETPOINT_COUNT:
        break;
    }
    return PELKOR_ERROR_INVALID_PARAMETER;
}

ViStatus pelkorSetpointConfirm(ViSession vi) {
    return Pelkor_ConfirmSettings(vi);
}

ViStatus pelkorSetpointApply(ViSession vi, PelkorSetpoint which, double value) {
    const ViStatus status = pelkorSetpointWrite(vi, which, value);
    /* Only a negative status stops before the confirmation; a warning from the write is replaced
       by the confirmation's status. */
    return status < VI_SUCCESS ? status : pelkorSetpointConfirm(vi);
}

ViStatus pelkorSetpointRead(ViSession vi, PelkorSetpoint which, double *value) {
    /* This stands for any value the switch does not handle, and *value is then left alone. */
    ViStatus status = PELKOR_ERROR_INVALID_PARAMETER;
    ViReal64 real = 0.0;
    ViInt32 mode = 0;

    if (value == NULL)
        return PELKOR_ERROR_INVALID_PARAMETER;
    switch (which) {
    case PELKOR_SETPOINT_VOLTAGE:
    case PELKOR_SETPOINT_CURRENT:
    case PELKOR_SETPOINT_OVP:
        status = Pelkor_QuerySetpoint(vi, PELKOR_SETPOINT_CHANNEL, kSetpoints[which].attribute, &real);
        if (status >= VI_SUCCESS)
            *value = real;
        return status;
    case PELKOR_SETPOINT_OUTPUT:
        status = Pelkor_QueryMode(vi, PELKOR_SETPOINT_CHANNEL, PELKOR_ATTR_OUTPUT_ENABLED, &mode);
        break;
    case PELKOR_SETPOINT_REMOTE:
        status = Pelkor_GetAttributeViInt32(vi, PELKOR_SETPOINT_NO_CHANNEL, PELKOR_ATTR_REMOTE_MODE, &mode);
        /* The driver's mode value becomes 0 or 1 here, so the shared conversion below the switch
           serves both on/off settings. */
        mode = mode == PELKOR_VAL_REMOTE;
        break;
    case PELKOR_SETPOINT_COUNT:
        break;
    }
    if (status >= VI_SUCCESS)
        *value = mode != 0 ? 1.0 : 0.0;
    return status;
}

/* Dropping the driver's cached attribute values first keeps the read from being answered out of
   the cache. It drops them for all attributes, not just this one. */
ViStatus pelkorSetpointReadBack(ViSession vi, PelkorSetpoint which, double *value) {
    const ViStatus status = Pelkor_InvalidateAllAttributes(vi);
    return status < VI_SUCCESS ? status : pelkorSetpointRead(vi, which, value);
}

ViInt32 pelkorSupplyRefusal(ViSession vi, ViStatus status, ViChar message[256]) {
    ViInt32 code = 0;
    ViChar text[256] = "";

    /* The supply is asked only when the status reports an instrument error, and a failed query
       puts code back to 0, whatever it had stored there. */
    if (status != PELKOR_ERROR_INSTRUMENT_STATUS || Pelkor_GetSupplyError(vi, &code, text) < VI_SUCCESS)
        code = 0;
    if (message != NULL)
        strcpy(message, code != 0 ? text : "");
    return code;
}
