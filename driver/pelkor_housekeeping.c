/* Session housekeeping: the status check, the default setup, and the public
 * reset, clear and remote-mode functions. */
#include "pelkor_internal.h"

/* Pending error codes the supply may raise in normal use; they never fail an operation. */
static ViBoolean isToleratedErrorCode(ViInt32 code) {
    return (ViBoolean)(code == 0 || code == 4 || code == 8);
}

ViStatus Pelkor_CheckStatus(ViSession vi) {
    ViStatus error;

    if (!Ivi_QueryInstrStatus(vi) || !Ivi_NeedToCheckStatus(vi) || Ivi_Simulating(vi)) {
        return VI_SUCCESS;
    }
    /* a failed check leaves the flag set, so the next check asks again, and
     * forgets what was written since the last good one: the supply may have
     * refused any of it */
    error = Pelkor_CheckStatusCallback(vi, Ivi_IOSession(vi));
    if (error < VI_SUCCESS) {
        Ivi_InvalidateUncheckedAttributes(vi);
        return error;
    }
    return Ivi_SetNeedToCheckStatus(vi, VI_FALSE);
}

ViStatus Pelkor_CheckStatusCallback(ViSession vi, ViSession io) {
    ViStatus error = VI_SUCCESS;
    ViInt32 status = 0;
    ViInt32 code = 0;

    pelkorCheckErr(Pelkor_ReadStatusRegister(vi, io, &status));
    if (((ViUInt16)status & PELKOR_VAL_STATUS_ERROR_MASK) == 0) {
        return VI_SUCCESS;
    }
    if (((ViUInt16)status & PELKOR_VAL_STATUS_ERR) != 0) {
        pelkorCheckErr(Pelkor_ReadErrorCode(vi, io, &code));
        if (isToleratedErrorCode(code)) {
            return VI_SUCCESS;
        }
    }
    error = Pelkor_RecordError(vi, IVI_ERROR_INSTRUMENT_STATUS);
Error:
    return error;
}

ViStatus Pelkor_DefaultInstrSetup(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* nothing is sent: the cache forgets, and the next check asks the supply */
    pelkorCheckErr(Ivi_InvalidateAllAttributes(vi));
    if (!Ivi_Simulating(vi)) {
        pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
    }
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* "CLR" unless simulating. */
static ViStatus sendClear(ViSession vi) {
    ViStatus error = VI_SUCCESS;

    if (!Ivi_Simulating(vi)) {
        pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        pelkorCheckErr(Pelkor_SendClear(vi, Ivi_IOSession(vi)));
    }
Error:
    return error;
}

ViStatus Pelkor_reset(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* a failed "CLR" keeps the cached setpoints: the supply did not clear */
    pelkorCheckErr(sendClear(vi));
    pelkorCheckErr(Ivi_InvalidateAttribute(vi, IVI_ALL_CHANNELS, PELKOR_ATTR_VOLTAGE_LEVEL));
    pelkorCheckErr(Ivi_InvalidateAttribute(vi, IVI_ALL_CHANNELS, PELKOR_ATTR_CURRENT_LIMIT));
    pelkorCheckErr(Ivi_InvalidateAttribute(vi, IVI_ALL_CHANNELS, PELKOR_ATTR_OVP_LIMIT));
    pelkorCheckErr(Pelkor_DefaultInstrSetup(vi));
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_ResetWithDefaults(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Pelkor_reset(vi));
    pelkorCheckErr(Ivi_ApplyDefaultSetup(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_Disable(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(sendClear(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_SetRemoteMode(ViSession vi, ViInt32 remoteMode) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* the write callback picks the command of the model's family */
    pelkorCheckErr(Ivi_SetAttributeViInt32(vi, PELKOR_NO_CHANNEL, PELKOR_ATTR_REMOTE_MODE, 0, remoteMode));
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}
