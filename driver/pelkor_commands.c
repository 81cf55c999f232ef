/* The attribute callbacks that reach the supply: each one turns an attribute
 * value into its command, or a reply into the value, through the command set
 * of pelkor_protocol.c. */
#include "pelkor_internal.h"

#include <string.h>

/* A value the supply keeps under one command: kind is Switch or Setting, and
 * names the protocol's Read and Write functions of that kind. */
/* NOLINTBEGIN(bugprone-macro-parentheses): type names a type, which cannot be parenthesized */
#define PELKOR_VALUE_CALLBACKS(name, type, kind, which)                                                                \
    ViStatus name##_ReadCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,            \
                                 type *value) {                                                                        \
        (void)channelName;                                                                                             \
        (void)attributeId;                                                                                             \
        return Pelkor_Read##kind(vi, io, which, value);                                                                \
    }                                                                                                                  \
    ViStatus name##_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,           \
                                  type value) {                                                                        \
        (void)channelName;                                                                                             \
        (void)attributeId;                                                                                             \
        return Pelkor_Write##kind(vi, io, which, value);                                                               \
    }
/* NOLINTEND(bugprone-macro-parentheses) */

/* ---- the rows of pelkor_attribute_rows.h ------------------------------------------ */

/* Plain boolean switches: the engine hands over 0 or 1 whatever non-zero value was set. */
#define PELKOR_SWITCH_ROW_CALLBACKS(attribute, id, flags, command, setter)                                             \
    PELKOR_VALUE_CALLBACKS(PelkorAttr_##attribute, ViBoolean, Switch, PELKOR_SWITCH_##command)
#define PELKOR_SETTING_ROW_CALLBACKS(attribute, id, initial, range, precision, command, setter)                        \
    PELKOR_VALUE_CALLBACKS(PelkorAttr_##attribute, ViReal64, Setting, PELKOR_SETTING_##command)

PELKOR_COMMAND_ATTRIBUTES(PELKOR_SWITCH_ROW_CALLBACKS, PELKOR_SETTING_ROW_CALLBACKS)

/* ---- foldback, masks, status ------------------------------------------------------------ */

ViStatus PelkorAttrFoldbackSetting_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                ViAttr attributeId, ViInt32 *value) {
    (void)channelName;
    (void)attributeId;
    return Pelkor_ReadFoldback(vi, io, value);
}

ViStatus PelkorAttrFoldbackSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                 ViAttr attributeId, ViInt32 value) {
    (void)channelName;
    (void)attributeId;
    return Pelkor_WriteFoldback(vi, io, value);
}

ViStatus PelkorAttrMaskSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                             ViConstString value) {
    (void)channelName;
    (void)attributeId;
    return Pelkor_WriteMask(vi, io, value);
}

ViStatus PelkorAttrUnmaskSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                               ViAttr attributeId, ViConstString value) {
    (void)channelName;
    (void)attributeId;
    return Pelkor_WriteUnmask(vi, io, value);
}

ViStatus PelkorAttrUnmaskCondition_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                ViAttr attributeId, ViInt32 *value) {
    (void)channelName;
    (void)attributeId;
    return Pelkor_ReadUnmask(vi, io, value);
}

ViStatus PelkorAttrInstrStatusReg_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                               ViAttr attributeId, ViInt32 *value) {
    (void)channelName;
    (void)attributeId;
    return Pelkor_ReadStatusRegister(vi, io, value);
}

/* ---- remote state ---------------------------------------------------------------------------- */

ViStatus PelkorAttrRemoteMode_WriteCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                            ViInt32 value) {
    ViStatus error = VI_SUCCESS;
    ViChar model[PELKOR_MODEL_BUFFER_SIZE] = "";
    ViBoolean localFamily;

    (void)channelName;
    (void)attributeId;
    error = Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_INSTRUMENT_MODEL, 0, (ViInt32)sizeof model, model);
    if (error < VI_SUCCESS) {
        return error;
    }
    /* ZK and ZME supplies switch their local mode off to go remote */
    localFamily = (ViBoolean)(strstr(model, "ZK") != VI_NULL || strstr(model, "ZME") != VI_NULL);
    return Pelkor_WriteRemoteMode(vi, io, localFamily, value);
}

ViStatus PelkorAttrRemoteMode_ReadCallback(ViSession vi, ViSession io, ViConstString channelName, ViAttr attributeId,
                                           ViInt32 *value) {
    ViInt32 status = 0;
    ViStatus error = Pelkor_ReadStatusRegister(vi, io, &status);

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
