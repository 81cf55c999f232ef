/* Output configuration: the one-line setters and the checked configuration
 * functions. */
#include "pelkor_internal.h"

/* ---- one-line setters: the engine's status as it is ------------------------- */

/* The rows of pelkor_attribute_rows.h that name a setter: SETTER(name) defines
 * name(vi, channelName, value); NO_SETTER nothing. */
#define PELKOR_DEFINE_SETTER(name) ViStatus name PELKOR_SETTER_BODY
/* Expands to nothing for OVP_LIMIT and CURRENT_LIMIT, which Pelkor_ConfigureOVP and
   Pelkor_ConfigureCurrentLimit set instead. */
#define PELKOR_DEFINE_NO_SETTER(attribute, type)
/* The type is pasted into the engine function's name, so ViReal64 calls Ivi_SetAttributeViReal64
   and the parameter has the matching type. */
#define PELKOR_SETTER_BODY(attribute, type)                                                                            \
    (ViSession vi, ViConstString channelName, type value) {                                                            \
        return Ivi_SetAttribute##type(vi, channelName, PELKOR_ATTR_##attribute, 0, value);                             \
    }
/* The paste joins PELKOR_DEFINE_ to the first word of the setter column.
   SETTER(Pelkor_ConfigureOutputEnabled) becomes
   PELKOR_DEFINE_SETTER(Pelkor_ConfigureOutputEnabled), which leaves PELKOR_SETTER_BODY in front of
   (OUTPUT_ENABLED, ViBoolean), and that expands to the parameter list and body. */
#define PELKOR_SWITCH_SETTER(attribute, id, flags, command, setter) PELKOR_DEFINE_##setter(attribute, ViBoolean)
#define PELKOR_SETTING_SETTER(attribute, id, initial, range, precision, command, setter)                               \
    PELKOR_DEFINE_##setter(attribute, ViReal64)

PELKOR_COMMAND_ATTRIBUTES(PELKOR_SWITCH_SETTER, PELKOR_SETTING_SETTER)

/* ---- checked functions ---------------------------------------------------------- */

ViStatus Pelkor_ConfigureFoldbackSetting(ViSession vi, ViConstString channelName, ViInt32 setting) {
    ViStatus error = VI_SUCCESS;
    /* Starts as VI_FALSE so that the unlock at Error does nothing when the lock was not obtained.
       Every exit goes through that label. */
    ViBoolean locked = VI_FALSE;

    /* This function also runs inside Pelkor_ConfigureCurrentLimit, through the behaviour's write
       callback, while the lock is already held. The engine allows nested locks in one thread, and
       each function releases its own through its own flag. */
    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, PELKOR_CHANNEL_NAME_ERROR));
    pelkorCheckErr(Ivi_SetAttributeViInt32(vi, channelName, PELKOR_ATTR_FOLDBACK_SETTING, 0, setting));
    /* Done while still locked, so that no other thread's command comes between the setting and its
       status check. */
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* Sets the behaviour first and the limit second. When the limit is refused, the behaviour already
   set stays in force. */
ViStatus Pelkor_ConfigureCurrentLimit(ViSession vi, ViConstString channelName, ViInt32 behavior, ViReal64 limit) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, "Channel Name"));
    /* the behaviour's write callback sets foldback and fault delay */
    error = Ivi_SetAttributeViInt32(vi, channelName, PELKOR_ATTR_CURRENT_LIMIT_BEHAVIOR, 0, behavior);
    if (error < VI_SUCCESS) {
        /* Records which parameter was at fault, counting vi as 1, so behavior is 3 and limit is 4.
           The engine's own status in error is what the caller gets. */
        Pelkor_RecordParamError(vi, error, 3, "Behavior parameter invalid for Pelkor_ConfigureCurrentLimit.");
        goto Error;
    }
    /* Checked against the session's current table, 0.0 to the model's rated current. */
    error = Ivi_SetAttributeViReal64(vi, channelName, PELKOR_ATTR_CURRENT_LIMIT, 0, limit);
    if (error < VI_SUCCESS) {
        Pelkor_RecordParamError(vi, error, 4,
                                "Limit parameter out of instrument range for Pelkor_ConfigureCurrentLimit.");
        goto Error;
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_ConfigureOVP(ViSession vi, ViConstString channelName, ViBoolean enabled, ViReal64 limit) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* The warning's status is not stored in error, so a request to disable does not stop the
       function. */
    if (!enabled) {
        /* kept in the error information for the caller; the limit still goes out */
        Pelkor_RecordParamError(vi, PELKOR_WARN_OVP_CANNOT_BE_DISABLED, 3,
                                "These instruments cannot disable their OVP.");
    }
    /* VI_TRUE is passed whatever the caller asked for; the attribute's write callback sends
       nothing. */
    pelkorCheckErr(Ivi_SetAttributeViBoolean(vi, channelName, PELKOR_ATTR_OVP_ENABLED, 0, VI_TRUE));
    error = Ivi_SetAttributeViReal64(vi, channelName, PELKOR_ATTR_OVP_LIMIT, 0, limit);
    if (error < VI_SUCCESS) {
        Pelkor_RecordParamError(vi, error, 4, "Limit parameter is outside instrument's range for Pelkor_ConfigureOVP.");
        goto Error;
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_ConfigureOutputRange(ViSession vi, ViConstString channelName, ViInt32 rangeType, ViReal64 range) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, PELKOR_CHANNEL_NAME_ERROR));
    /* The type is checked only while the session has range checking on. With it off, any type
       other than current takes the voltage branch below. */
    if (Ivi_RangeChecking(vi) && rangeType != IVIDCPWR_VAL_RANGE_CURRENT && rangeType != IVIDCPWR_VAL_RANGE_VOLTAGE) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_VALUE, 3,
                                        "'Range Type' parameter is invalid for Pelkor_ConfigureOutputRange.");
        goto Error;
    }
    /* the supplies have one fixed range: only whether the wanted one fits is told */
    if (rangeType == IVIDCPWR_VAL_RANGE_CURRENT) {
        /* Checks the value without setting it, so the output stays as it is. On a model rated
           10.0, a range of 8.0 passes and 12.0 is an error. */
        error = Ivi_CheckAttributeViReal64(vi, channelName, PELKOR_ATTR_CURRENT_LIMIT, 0, range);
        if (error < VI_SUCCESS) {
            Pelkor_RecordParamError(vi, error, 4,
                                    "Invalid Current value for 'Range' parameter in Pelkor_ConfigureOutputRange.");
            goto Error;
        }
    } else {
        error = Ivi_CheckAttributeViReal64(vi, channelName, PELKOR_ATTR_VOLTAGE_LEVEL, 0, range);
        if (error < VI_SUCCESS) {
            Pelkor_RecordParamError(vi, error, 4,
                                    "Invalid Voltage value for 'Range' parameter in Pelkor_ConfigureOutputRange.");
            goto Error;
        }
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_ResetOutputProtection(ViSession vi, ViConstString channelName) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    (void)channelName;
    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* This command belongs to no attribute, so the engine cannot skip it in simulation by itself. */
    if (!Ivi_Simulating(vi)) {
        /* Setting an attribute marks the status as due for a check, but a direct send does not.
           Without this mark the check below could find nothing to do. */
        pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        pelkorCheckErr(Pelkor_SendProtectionReset(vi, Ivi_IOSession(vi)));
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_ConfigureTriggerSource(ViSession vi, ViConstString channelName, ViInt32 source) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    (void)channelName;
    (void)source;
    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* the supplies know only the immediate source */
    Ivi_SetErrorInfo(vi, VI_FALSE, PELKOR_WARN_FUNCTION_NOT_SUPPORTED, VI_SUCCESS,
                     "The Pelkor_ConfigureTriggerSource function is not Supported.");
    /* Reached only with the lock held: a failed lock jumps past this and returns its own status.
       Nothing is sent, and source is ignored whatever its value. */
    error = PELKOR_WARN_FUNCTION_NOT_SUPPORTED;
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}
