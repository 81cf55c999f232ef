/* One map from a setpoint to its driver calls, for every front end (the
 * panel, `pelkor`, their sequence runs): the call that writes each setpoint,
 * how the supply is asked whether it took it, and how its value is read
 * back. Plain C over the driver's public interface: no panel, no Qt.
 *
 * A write goes out as the driver call sends it; the one-line setters run no
 * status check, so a front end that must know whether the supply took a
 * value confirms it (pelkorSetpointApply) and shows what it reads back. */
#ifndef PELKOR_SETPOINT_H
#define PELKOR_SETPOINT_H

#include "Pelkor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PELKOR_SETPOINT_VOLTAGE, /* volts */
    PELKOR_SETPOINT_CURRENT, /* amperes, a regulating current limit */
    PELKOR_SETPOINT_OVP,     /* volts; the supplies keep OVP enabled */
    PELKOR_SETPOINT_OUTPUT,  /* 1 on, 0 off */
    PELKOR_SETPOINT_REMOTE,  /* 1 remote, 0 local */
    PELKOR_SETPOINT_COUNT
} PelkorSetpoint;

/* What the front ends call a setpoint, and the attribute that holds it. */
typedef struct {
    const char *name;  /* the word a user types: "voltage", "current", "ovp", "output", "remote" */
    const char *key;   /* a report's key: "voltage", "current_limit", "ovp_limit", "output", "remote" */
    const char *label; /* in sentences: "voltage", "current limit", "OVP limit", "output", "remote" */
    const char *unit;  /* "V", "A", or "" for a switch */
    ViAttr attribute;  /* PELKOR_ATTR_... */
} PelkorSetpointInfo;

/* The row of which; NULL for a value outside the enumeration. */
const PelkorSetpointInfo *pelkorSetpointInfo(PelkorSetpoint which);
/* The setpoint a user's word names (PelkorSetpointInfo.name), or -1. */
int pelkorSetpointNamed(const char *name);

/* Sends value with the setpoint's driver call: Pelkor_ConfigureVoltageLevel,
 * Pelkor_ConfigureCurrentLimit (regulating), Pelkor_ConfigureOVP (enabled),
 * Pelkor_ConfigureOutputEnabled or Pelkor_SetRemoteMode; a switch is on for
 * any value but 0. The driver call's status, as it is. */
ViStatus pelkorSetpointWrite(ViSession vi, PelkorSetpoint which, double value);
/* Asks the supply whether it took what was just sent (Pelkor_ConfirmSettings). */
ViStatus pelkorSetpointConfirm(ViSession vi);
/* The write, then, when it went out, the confirmation: a refusal fails with
 * PELKOR_ERROR_INSTRUMENT_STATUS and pelkorSupplyRefusal gives its code. */
ViStatus pelkorSetpointApply(ViSession vi, PelkorSetpoint which, double value);
/* The setpoint as the session knows it: the driver's query, which the cache
 * answers when the session holds the value (a switch gives 1 or 0). */
ViStatus pelkorSetpointRead(ViSession vi, PelkorSetpoint which, double *value);
/* The setpoint as the supply holds it: the session forgets what it cached,
 * so the query goes to the supply (someone else may have changed it). */
ViStatus pelkorSetpointReadBack(ViSession vi, PelkorSetpoint which, double *value);

/* The supply's own code when status is its refusal of what was sent
 * (PELKOR_ERROR_INSTRUMENT_STATUS with a code kept by the session), with the
 * code's meaning in message (256 characters); 0, and message empty,
 * otherwise. message may be NULL. */
ViInt32 pelkorSupplyRefusal(ViSession vi, ViStatus status, ViChar message[256]);

#ifdef __cplusplus
}
#endif

#endif
