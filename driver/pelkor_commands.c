/* The attribute callbacks that speak the supply's command set. They are the
 * only place where attribute values become commands. Each command is one
 * formatted write followed by the pause; each query is one write, the pause,
 * and one formatted read. */
#include "pelkor_internal.h"

#include <string.h>

/* ---- command and query forms ------------------------------------------------- */

static ViStatus sendInteger(ViSession vi, ViSession io, ViConstString format, ViInt32 value) {
    return Pelkor_CommandSent(vi, viPrintf(io, format, value));
}

static ViStatus sendReal(ViSession vi, ViSession io, ViConstString format, ViReal64 value) {
    return Pelkor_CommandSent(vi, viPrintf(io, format, value));
}

static ViStatus sendText(ViSession vi, ViSession io, ViConstString format, ViConstString value) {
    return Pelkor_CommandSent(vi, viPrintf(io, format, value));
}

/* Sends query and reads a 16-bit integer answer with format. */
static ViStatus queryInt16(ViSession vi, ViSession io, ViConstString query, ViConstString format, ViInt16 *value) {
    ViStatus error = VI_SUCCESS;

    pelkorCheckIo(vi, viPrintf(io, "%s", query));
    Pelkor_Pause();
    pelkorCheckIo(vi, viScanf(io, format, value));
Error:
    return error;
}

static ViStatus queryReal(ViSession vi, ViSession io, ViConstString query, ViConstString format, ViReal64 *value) {
    ViStatus error = VI_SUCCESS;

    pelkorCheckIo(vi, viPrintf(io, "%s", query));
    Pelkor_Pause();
    pelkorCheckIo(vi, viScanf(io, format, value));
Error:
    return error;
}

static ViStatus queryBoolean(ViSession vi, ViSession io, ViConstString query, ViConstString format, ViBoolean *value) {
    ViInt16 number = 0;
    ViStatus error = queryInt16(vi, io, query, format, &number);

    if (error >= VI_SUCCESS) {
        *value = (ViBoolean)number;
    }
    return error;
}

static ViStatus queryInt32(ViSession vi, ViSession io, ViConstString query, ViConstString format, ViInt32 *value) {
    ViInt16 number = 0;
    ViStatus error = queryInt16(vi, io, query, format, &number);

    if (error >= VI_SUCCESS) {
        *value = number;
    }
    return error;
}

/* ---- switches ------------------------------------------------------------------- */

/* Plain boolean switches: the engine hands over 0 or 1 whatever non-zero value was set. */
#define PELKOR_SWITCH_CALLBACKS(name, command, writeFormat)                                                            \
    ViStatus name##_ReadCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,            \
                                 ViBoolean *value) {                                                                   \
        (void)channelName;                                                                                             \
        (void)attributeId;                                                                                             \
        return queryBoolean(vi, io, command "?", command " %hd", value);                                               \
    }                                                                                                                  \
    ViStatus name##_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,           \
                                  ViBoolean value) {                                                                   \
        (void)channelName;                                                                                             \
        (void)attributeId;                                                                                             \
        return sendInteger(vi, io, writeFormat, (ViInt32)value);                                                       \
    }

PELKOR_SWITCH_CALLBACKS(PelkorAttrOutputEnabled, "OUT", "OUT %hd")
PELKOR_SWITCH_CALLBACKS(PelkorAttrAuxaEnabled, "AUXA", "AUXA %hd")
PELKOR_SWITCH_CALLBACKS(PelkorAttrAuxbEnabled, "AUXB", "AUXB %hd")
PELKOR_SWITCH_CALLBACKS(PelkorAttrCmodeEnabled, "CMODE", "CMODE %ld")
PELKOR_SWITCH_CALLBACKS(PelkorAttrHoldEnabled, "HOLD", "HOLD %ld")
PELKOR_SWITCH_CALLBACKS(PelkorAttrSrqEnabled, "SRQ", "SRQ %hd")

/* ---- setpoints and limits ----------------------------------------------------------- */

#define PELKOR_REAL_CALLBACKS(name, command, writeFormat)                                                              \
    ViStatus name##_ReadCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,            \
                                 ViReal64 *value) {                                                                    \
        (void)channelName;                                                                                             \
        (void)attributeId;                                                                                             \
        return queryReal(vi, io, command "?", command " %lf", value);                                                  \
    }                                                                                                                  \
    ViStatus name##_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,           \
                                  ViReal64 value) {                                                                    \
        (void)channelName;                                                                                             \
        (void)attributeId;                                                                                             \
        return sendReal(vi, io, writeFormat, value);                                                                   \
    }

/* The triggered pair speaks the same commands; the engine caches the pairs apart. */
PELKOR_REAL_CALLBACKS(PelkorAttrVoltageLevel, "VSET", "VSET %lf")
PELKOR_REAL_CALLBACKS(PelkorAttrTriggeredVoltageLevel, "VSET", "VSET %lf")
PELKOR_REAL_CALLBACKS(PelkorAttrCurrentLimit, "ISET", "ISET %lf")
PELKOR_REAL_CALLBACKS(PelkorAttrTriggeredCurrentLimit, "ISET", "ISET %lf")
PELKOR_REAL_CALLBACKS(PelkorAttrOvpLimit, "OVSET", "OVSET %lf")
/* %Lf takes the same 64-bit real as %lf in our I/O layer */
PELKOR_REAL_CALLBACKS(PelkorAttrMaximumVoltage, "VMAX", "VMAX %Lf")
PELKOR_REAL_CALLBACKS(PelkorAttrMaximumCurrentLimit, "IMAX", "IMAX %Lf")
PELKOR_REAL_CALLBACKS(PelkorAttrFaultDelay, "DLY", "DLY %Lf")

/* ---- foldback, masks, status ------------------------------------------------------------ */

ViStatus PelkorAttrFoldbackSetting_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                ViAttr attributeId, ViInt32 *value) {
    (void)channelName;
    (void)attributeId;
    return queryInt32(vi, io, "FOLD?", "FOLD %hd", value);
}

ViStatus PelkorAttrFoldbackSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                 ViAttr attributeId, ViInt32 value) {
    (void)channelName;
    (void)attributeId;
    /* the supply takes a 16-bit number */
    return sendInteger(vi, io, "FOLD %hd", (ViInt16)value);
}

ViStatus PelkorAttrMaskSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                             ViConstString value) {
    (void)channelName;
    (void)attributeId;
    return sendText(vi, io, "MASK %s", value);
}

ViStatus PelkorAttrUnmaskSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                               ViAttr attributeId, ViConstString value) {
    (void)channelName;
    (void)attributeId;
    return sendText(vi, io, "UNMASK %s", value);
}

ViStatus PelkorAttrUnmaskCondition_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                ViAttr attributeId, ViInt32 *value) {
    (void)channelName;
    (void)attributeId;
    return queryInt32(vi, io, "UNMASK?", "UNMASK %hd", value);
}

ViStatus PelkorAttrInstrStatusReg_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                               ViAttr attributeId, ViInt32 *value) {
    (void)channelName;
    (void)attributeId;
    return queryInt32(vi, io, "STS?", "STS %hd", value);
}

/* ---- remote state ---------------------------------------------------------------------------- */

ViStatus PelkorAttrRemoteMode_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                            ViInt32 value) {
    ViStatus error = VI_SUCCESS;
    ViChar model[PELKOR_MODEL_BUFFER_SIZE] = "";
    IviRangeTablePtr table;
    ViString command = VI_NULL;

    (void)channelName;
    (void)attributeId;
    error = Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_INSTRUMENT_MODEL, 0, (ViInt32)sizeof model, model);
    if (error < VI_SUCCESS) {
        return error;
    }
    /* ZK and ZME supplies switch their local mode off to go remote */
    if (strstr(model, "ZK") != VI_NULL || strstr(model, "ZME") != VI_NULL) {
        table = &attrLocalModeRangeTable;
    } else {
        table = &attrRemoteModeRangeTable;
    }
    error = Ivi_GetViInt32EntryFromValue(value, table, VI_NULL, VI_NULL, VI_NULL, VI_NULL, &command, VI_NULL);
    if (error < VI_SUCCESS) {
        return Pelkor_RecordParamError(vi, error, 2, "Remote State");
    }
    return sendText(vi, io, "%s", command);
}

ViStatus PelkorAttrRemoteMode_ReadCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                           ViInt32 *value) {
    ViInt16 status = 0;
    ViStatus error = queryInt16(vi, io, "STS?", "STS %hd", &status);

    (void)channelName;
    (void)attributeId;
    if (error >= VI_SUCCESS) {
        *value = (((ViUInt16)status & PELKOR_VAL_STATUS_REM) != 0) ? PELKOR_VAL_REMOTE : PELKOR_VAL_LOCAL;
    }
    return error;
}

/* ---- attributes without I/O ---------------------------------------------------------------------- */

/* OVP cannot be switched off on these supplies: always on. */
ViStatus PelkorAttrOvpEnabled_ReadCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                           ViBoolean *value) {
    (void)vi;
    (void)io;
    (void)channelName;
    (void)attributeId;
    *value = VI_TRUE;
    return VI_SUCCESS;
}

ViStatus PelkorAttrOvpEnabled_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                            ViBoolean value) {
    (void)vi;
    (void)io;
    (void)channelName;
    (void)attributeId;
    (void)value;
    return VI_SUCCESS;
}

/* The supplies know only the immediate trigger source. */
ViStatus PelkorAttrTriggerSource_ReadCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                              ViInt32 *value) {
    (void)vi;
    (void)io;
    (void)channelName;
    (void)attributeId;
    *value = IVIDCPWR_VAL_TRIG_IMMEDIATE;
    return VI_SUCCESS;
}

ViStatus PelkorAttrTriggerSource_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                               ViAttr attributeId, ViInt32 value) {
    (void)vi;
    (void)io;
    (void)channelName;
    (void)attributeId;
    (void)value;
    return VI_SUCCESS;
}

/* ---- current-limit behaviour ------------------------------------------------------------ */

/* Fault delay that a tripping current limit waits before it folds back. */
#define PELKOR_TRIP_FAULT_DELAY 3.0

/* The supplies have no behaviour setting of their own: tripping is foldback on
 * entering constant current. These callbacks use the public functions, so
 * they honour simulation and always address the one channel. */

ViStatus PelkorAttrCurrentLimitBehavior_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                     ViAttr attributeId, ViInt32 *value) {
    ViStatus error;
    ViInt32 foldback = PELKOR_VAL_FOLDBACK_OFF;

    (void)io;
    (void)channelName;
    (void)attributeId;
    error = Pelkor_QueryMode(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_FOLDBACK_SETTING, &foldback);
    if (error < VI_SUCCESS) {
        return error;
    }
    *value = (foldback == PELKOR_VAL_FOLDBACK_CC) ? IVIDCPWR_VAL_CURRENT_TRIP : IVIDCPWR_VAL_CURRENT_REGULATE;
    return VI_SUCCESS;
}

ViStatus PelkorAttrCurrentLimitBehavior_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                      ViAttr attributeId, ViInt32 value) {
    ViStatus error;
    ViInt32 foldback = PELKOR_VAL_FOLDBACK_OFF;

    (void)io;
    (void)channelName;
    (void)attributeId;
    if (value == IVIDCPWR_VAL_CURRENT_TRIP) {
        /* the delay first, so the supply does not fold back on a short peak */
        error = Pelkor_ConfigureFaultDelay(vi, PELKOR_CHANNEL_NAME, PELKOR_TRIP_FAULT_DELAY);
        if (error < VI_SUCCESS) {
            return error;
        }
        return Pelkor_ConfigureFoldbackSetting(vi, PELKOR_CHANNEL_NAME, PELKOR_VAL_FOLDBACK_CC);
    }
    error = Pelkor_QueryMode(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_FOLDBACK_SETTING, &foldback);
    if (error < VI_SUCCESS) {
        return error;
    }
    /* only a tripping foldback is undone; foldback on constant voltage stays */
    if (foldback == PELKOR_VAL_FOLDBACK_CC) {
        return Pelkor_ConfigureFoldbackSetting(vi, PELKOR_CHANNEL_NAME, PELKOR_VAL_FOLDBACK_OFF);
    }
    return VI_SUCCESS;
}
