/* Session housekeeping: the status check, the default setup, and the public
 * reset, clear and remote-mode functions. */
#include "pelkor_internal.h"

#include <stdio.h>
#include <string.h>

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

/* Codes that say the supply did not obey a command: every code but "no error"
 * and 8, which only a read without a query leaves. Unlike the status check,
 * which lets 4 pass, a confirmation counts it: a word the supply did not
 * recognize (the other family's remote word, a garbled command) was not obeyed. */
static ViBoolean isRefusalCode(ViInt32 code) {
    return (ViBoolean)(code != 0 && code != 8);
}

/* The kept codes live in hidden attributes without callbacks: setting one
 * sends nothing. Keeping them is bookkeeping beside the check, so a failure
 * to keep one never changes what the check returns. */
static void keepCode(ViSession vi, ViAttr attributeId, ViInt32 code) {
    (void)Ivi_SetAttributeViInt32(vi, PELKOR_NO_CHANNEL, attributeId, 0, code);
}

static ViInt32 keptCode(ViSession vi, ViAttr attributeId) {
    ViInt32 code = 0;

    if (Ivi_GetAttributeViInt32(vi, PELKOR_NO_CHANNEL, attributeId, 0, &code) < VI_SUCCESS) {
        return 0;
    }
    return code;
}

/* Records IVI_ERROR_INSTRUMENT_STATUS with the supply's code and its meaning,
 * keeps the code for Pelkor_GetSupplyError, and returns the status. */
static ViStatus recordRefusal(ViSession vi, ViInt32 code) {
    ViChar elaboration[IVI_MAX_MESSAGE_BUF_SIZE];

    keepCode(vi, PELKOR_ATTR_SUPPLY_ERROR_CODE, code);
    snprintf(elaboration, sizeof elaboration, "the supply refused it: error %ld, %s", (long)code,
             Pelkor_InstrumentErrorText(code));
    Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INSTRUMENT_STATUS, VI_SUCCESS, elaboration);
    return IVI_ERROR_INSTRUMENT_STATUS;
}

/* Records IVI_ERROR_INSTRUMENT_STATUS for error conditions without an error
 * code (OT, ACF, SNSP: the failing bits but ERR), naming them. */
static ViStatus recordConditions(ViSession vi, ViInt32 status) {
#define PELKOR_CONDITION_ROW(word) {PELKOR_VAL_STATUS_##word, #word},
    static const struct {
        ViUInt16 bit;
        ViConstString word;
    } conditions[] = {PELKOR_STATUS_WORDS(PELKOR_CONDITION_ROW)};
#undef PELKOR_CONDITION_ROW
    const ViUInt16 withoutCode = PELKOR_VAL_STATUS_ERROR_MASK & ~PELKOR_VAL_STATUS_ERR;
    ViChar elaboration[IVI_MAX_MESSAGE_BUF_SIZE] = "the supply flags";
    size_t i;

    for (i = 0; i < sizeof conditions / sizeof conditions[0]; i++) {
        if (((ViUInt16)status & withoutCode & conditions[i].bit) != 0) {
            strncat(elaboration, " ", sizeof elaboration - strlen(elaboration) - 1);
            strncat(elaboration, conditions[i].word, sizeof elaboration - strlen(elaboration) - 1);
        }
    }
    Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INSTRUMENT_STATUS, VI_SUCCESS, elaboration);
    return IVI_ERROR_INSTRUMENT_STATUS;
}

ViStatus Pelkor_CheckStatusCallback(ViSession vi, ViSession io) {
    ViStatus error = VI_SUCCESS;
    ViInt32 status = 0;
    ViInt32 code = 0;

    /* the kept code belongs to the most recent check */
    keepCode(vi, PELKOR_ATTR_SUPPLY_ERROR_CODE, 0);
    pelkorCheckErr(Pelkor_ReadStatusRegister(vi, io, &status));
    if (((ViUInt16)status & PELKOR_VAL_STATUS_ERROR_MASK) == 0) {
        return VI_SUCCESS;
    }
    if (((ViUInt16)status & PELKOR_VAL_STATUS_ERR) != 0) {
        pelkorCheckErr(Pelkor_ReadErrorCode(vi, io, &code));
        if (isToleratedErrorCode(code)) {
            /* the check lets it pass, but the code is gone from the supply:
             * a confirmation that follows still learns of it */
            if (isRefusalCode(code)) {
                keepCode(vi, PELKOR_ATTR_UNCONFIRMED_ERROR_CODE, code);
            }
            return VI_SUCCESS;
        }
        return recordRefusal(vi, code);
    }
    error = recordConditions(vi, status);
Error:
    return error;
}

void Pelkor_ForgetUnconfirmedError(ViSession vi) {
    keepCode(vi, PELKOR_ATTR_UNCONFIRMED_ERROR_CODE, 0);
}

ViStatus Pelkor_ConfirmSettings(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViInt32 status = 0;
    ViInt32 code = 0;
    ViInt32 earlier;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    earlier = keptCode(vi, PELKOR_ATTR_UNCONFIRMED_ERROR_CODE);
    Pelkor_ForgetUnconfirmedError(vi);
    keepCode(vi, PELKOR_ATTR_SUPPLY_ERROR_CODE, 0);
    if (Ivi_Simulating(vi)) {
        goto Error;
    }
    pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
    pelkorCheckErr(Pelkor_ReadStatusRegister(vi, Ivi_IOSession(vi), &status));
    if (((ViUInt16)status & PELKOR_VAL_STATUS_ERR) != 0) {
        pelkorCheckErr(Pelkor_ReadErrorCode(vi, Ivi_IOSession(vi), &code));
    }
    if (!isRefusalCode(code)) {
        /* a status check since the last confirmation may have taken it */
        code = earlier;
    }
    if (isRefusalCode(code)) {
        /* which of the settings sent was refused is unknown, and a value
         * cached while status querying is off was never marked unchecked */
        Ivi_InvalidateAllAttributes(vi);
        error = recordRefusal(vi, code);
    }
Error:
    Ivi_UnlockSession(vi, &locked);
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
