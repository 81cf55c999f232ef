/* Status, fault and error reporting: the supply's pending error, its status
 * registers and masks, service requests, and the session's error information
 * turned into text. */
#include "pelkor_internal.h"

#include <stdio.h>
#include <string.h>

/* Working buffers of a mask or unmask setting while its words are checked. */
#define PELKOR_MASK_BUFFER_SIZE 512
#define PELKOR_MASK_WORD_SLOTS 12 /* the last word is followed by an empty slot */
#define PELKOR_GET_ERROR_MESSAGE_SIZE 1024

/* Texts of the supply's error codes ("ERR?"). */
static const IviStringValueTableEntry instrumentErrorTable[] = {
    {0, "No Errors"},
    {4, "Unrecognized Character or String, or Syntax Error"},
    {5, "Number Out of Range"},
    {6, "Attempt to exceed Soft Limits"},
    {7, "Improper Soft Limit"},
    {8, "Data Requested without a Query Being Sent"},
    {9, "OVP Set Below Output"},
    {10, "Slave Processor Not Responding"},
    {12, "Illegal Calibration"},
    {IVI_STRING_VALUE_TABLE_LAST_ENTRY},
};
#define PELKOR_UNKNOWN_ERROR_TEXT "Unknown Error Code"

/* The driver's own status codes, for the engine's descriptions. */
static const IviStringValueTableEntry driverStatusTable[] = {
    {IVIDCPWR_ERROR_TRIGGER_NOT_SOFTWARE, "The trigger source is not software trigger."},
    {IVI_STRING_VALUE_TABLE_LAST_ENTRY},
};

/* Condition words of mask and unmask settings: the status bits' names, and
 * the two words for none and all of them; the value is the bit. */
#define PELKOR_MNEMONIC_ENTRY(word) {PELKOR_VAL_STATUS_##word, 0, 0, #word, 0},
static IviRangeTableEntry statusMnemonicEntries[] = {
    {0, 0, 0, "NONE", 0},
    {0xFFFF, 0, 0, "ALL", 0},
    /* clang-format off: the rows end in their own commas */
    PELKOR_STATUS_WORDS(PELKOR_MNEMONIC_ENTRY)
    /* clang-format on */
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
static IviRangeTable statusMnemonicTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, statusMnemonicEntries};

ViConstString Pelkor_InstrumentErrorText(ViInt32 code) {
    ViConstString text = VI_NULL;

    if (Ivi_GetStringFromTable(instrumentErrorTable, code, &text) < VI_SUCCESS || text == VI_NULL) {
        return PELKOR_UNKNOWN_ERROR_TEXT;
    }
    return text;
}

/* ---- the supply's pending error ---------------------------------------------- */

/* The output arguments of a supply's error code and its text (positions 2 and 3). */
static ViStatus checkCodeAndMessage(ViSession vi, const ViInt32 *code, const ViChar *message) {
    if (code == VI_NULL) {
        return Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 2, "Null value for Error Code parameter.");
    }
    if (message == VI_NULL) {
        return Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 3, "Null value for Error Message parameter.");
    }
    return VI_SUCCESS;
}

ViStatus Pelkor_error_query(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(checkCodeAndMessage(vi, errorCode, errorMessage));
    if (Ivi_Simulating(vi)) {
        *errorCode = 0;
        strcpy(errorMessage, Pelkor_InstrumentErrorText(0));
        goto Error;
    }
    pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
    pelkorCheckErr(Pelkor_ReadErrorCode(vi, Ivi_IOSession(vi), errorCode));
    /* no status check: reading the error is what a caller does after one failed */
    strcpy(errorMessage, Pelkor_InstrumentErrorText(*errorCode));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_GetSupplyError(ViSession vi, ViInt32 *code, ViChar message[]) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(checkCodeAndMessage(vi, code, message));
    pelkorCheckErr(Ivi_GetAttributeViInt32(vi, PELKOR_NO_CHANNEL, PELKOR_ATTR_SUPPLY_ERROR_CODE, 0, code));
    strcpy(message, Pelkor_InstrumentErrorText(*code));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* ---- status codes as text ------------------------------------------------------ */

ViStatus Pelkor_error_message(ViSession vi, ViStatus errorCode, ViChar errorMessage[]) {
    ViStatus error;
    ViBoolean locked = VI_FALSE;

    if (vi != VI_NULL) {
        /* describing a code needs no session state: a failed lock does not stop it */
        Ivi_LockSession(vi, &locked);
    }
    if (errorMessage == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 3,
                                        "Null address for 'Error Message' parameter in Pelkor_error_message.");
    } else {
        error = Ivi_GetSpecificDriverStatusDesc(vi, errorCode, errorMessage, driverStatusTable);
    }
    if (vi != VI_NULL) {
        Ivi_UnlockSession(vi, &locked);
    }
    return error;
}

/* Reads the error information without taking it. The thread's information
 * has no attributes: it is taken and put back unchanged. */
static ViStatus peekErrorInfo(ViSession vi, ViStatus *primary, ViStatus *secondary, ViChar elaboration[]) {
    ViStatus error = VI_SUCCESS;

    if (vi == VI_NULL) {
        pelkorCheckErr(Ivi_GetErrorInfo(VI_NULL, primary, secondary, elaboration));
        pelkorCheckErr(Ivi_SetErrorInfo(VI_NULL, VI_TRUE, *primary, *secondary, elaboration));
        return VI_SUCCESS;
    }
    pelkorCheckErr(Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_ERROR_ELABORATION, 0,
                                            IVI_MAX_MESSAGE_BUF_SIZE, elaboration));
    pelkorCheckErr(Ivi_GetAttributeViInt32(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SECONDARY_ERROR, 0, secondary));
    pelkorCheckErr(Ivi_GetAttributeViInt32(vi, PELKOR_NO_CHANNEL, IVI_ATTR_PRIMARY_ERROR, 0, primary));
Error:
    return error;
}

/* Appends "<label>(Hex 0x%08X) <description>" for a non-zero code. */
static ViStatus appendCodeText(ViSession vi, ViStatus code, ViConstString label, ViChar message[], size_t *length) {
    ViChar description[IVI_MAX_MESSAGE_BUF_SIZE] = "";
    ViStatus error = Pelkor_error_message(vi, code, description);
    int written;

    if (error < VI_SUCCESS) {
        return error;
    }
    written = snprintf(message + *length, PELKOR_GET_ERROR_MESSAGE_SIZE - *length, "%s(Hex 0x%08X) %s", label,
                       (unsigned int)code, description);
    /* three parts of at most 255 characters each always fit; a cut text only
     * moves the end to the buffer's last character */
    if (written > 0) {
        *length += (size_t)written;
        if (*length >= PELKOR_GET_ERROR_MESSAGE_SIZE) {
            *length = PELKOR_GET_ERROR_MESSAGE_SIZE - 1;
        }
    }
    return VI_SUCCESS;
}

ViStatus Pelkor_GetError(ViSession vi, ViStatus *errorCode, ViInt32 bufferSize, ViChar description[]) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViStatus primary = VI_SUCCESS;
    ViStatus secondary = VI_SUCCESS;
    ViChar elaboration[IVI_MAX_MESSAGE_BUF_SIZE] = "";
    ViChar message[PELKOR_GET_ERROR_MESSAGE_SIZE] = "";
    size_t length = 0;
    ViInt32 needed;

    if (vi != VI_NULL) {
        pelkorCheckErr(Ivi_LockSession(vi, &locked));
    }
    if (bufferSize != 0) {
        if (errorCode == VI_NULL) {
            error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 2,
                                            "Null address for 'Error Code' parameter for Pelkor_GetError.");
            goto Error;
        }
        if (description == VI_NULL) {
            error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 4,
                                            "Null address for 'Description' parameter for Pelkor_GetError.");
            goto Error;
        }
        pelkorCheckErr(Ivi_GetErrorInfo(vi, &primary, &secondary, elaboration));
    } else {
        /* a size query leaves the information for the call that takes it */
        pelkorCheckErr(peekErrorInfo(vi, &primary, &secondary, elaboration));
    }

    if (primary != VI_SUCCESS) {
        pelkorCheckErr(appendCodeText(vi, primary, "Primary Error: ", message, &length));
    }
    if (secondary != VI_SUCCESS) {
        pelkorCheckErr(appendCodeText(vi, secondary, "\nSecondary Error: ", message, &length));
    }
    if (elaboration[0] != '\0') {
        snprintf(message + length, sizeof message - length, "\nElaboration: %s", elaboration);
        length = strlen(message);
    }

    needed = (ViInt32)length + 1;
    if (bufferSize == 0) {
        error = needed;
    } else if (bufferSize > 0 && bufferSize < needed) {
        memcpy(description, message, (size_t)bufferSize - 1);
        description[bufferSize - 1] = '\0';
        error = needed;
    } else {
        /* a negative size trusts the caller's buffer, as every string getter does */
        memcpy(description, message, (size_t)needed);
        error = VI_SUCCESS;
    }
    if (errorCode != VI_NULL) {
        *errorCode = primary;
    }
Error:
    if (vi != VI_NULL) {
        Ivi_UnlockSession(vi, &locked);
    }
    return error;
}

ViStatus Pelkor_ClearError(ViSession vi) {
    return Ivi_ClearErrorInfo(vi);
}

ViStatus Pelkor_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                             ViChar errorElaboration[]) {
    return Ivi_GetErrorInfo(vi, primaryError, secondaryError, errorElaboration);
}

ViStatus Pelkor_ClearErrorInfo(ViSession vi) {
    return Ivi_ClearErrorInfo(vi);
}

/* ---- status registers --------------------------------------------------------------- */

/* Reads the register into value; a null value reads it and stores nothing.
 * Nothing happens while simulating. */
static ViStatus queryRegister(ViSession vi, PelkorRegister which, ViInt32 *value) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    if (!Ivi_Simulating(vi)) {
        pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        pelkorCheckErr(Pelkor_ReadRegister(vi, Ivi_IOSession(vi), which, value));
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_QueryAccumulatedState(ViSession vi, ViConstString channelName, ViInt32 *accumulatedState) {
    (void)channelName;
    return queryRegister(vi, PELKOR_REGISTER_ACCUMULATED, accumulatedState);
}

ViStatus Pelkor_QueryFaultState(ViSession vi, ViConstString channelName, ViInt32 *faultState) {
    (void)channelName;
    return queryRegister(vi, PELKOR_REGISTER_FAULT, faultState);
}

ViStatus Pelkor_QueryStatusRegister(ViSession vi, ViConstString channelName, ViInt32 *statusRegister) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViInt32 value = 0;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    if (statusRegister == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 3,
                                        "Null address for 'Status Register' parameter of Pelkor_QueryStatusRegister.");
        goto Error;
    }
    pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, PELKOR_CHANNEL_NAME_ERROR));
    /* the attribute is never cached, so "STS?" goes out every time */
    pelkorCheckErr(Ivi_GetAttributeViInt32(vi, channelName, PELKOR_ATTR_INSTR_STATUS_REG, 0, &value));
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    if (statusRegister != VI_NULL) {
        *statusRegister = value;
    }
    return error;
}

ViStatus Pelkor_ClearStatus(ViSession vi) {
    /* reading the accumulated status clears it on the supply */
    return queryRegister(vi, PELKOR_REGISTER_ACCUMULATED, VI_NULL);
}

/* ---- masks ------------------------------------------------------------------------------ */

/* Checks that every comma-separated word of setting is a condition word.
 * Runs of commas are one separator, leading and trailing commas are ignored
 * and spaces belong to the words. A setting too long for the working buffer
 * or with more words than the word table holds is refused like an unknown
 * word, as is a setting without any word. */
static ViStatus checkMnemonics(ViConstString setting) {
    ViChar buffer[PELKOR_MASK_BUFFER_SIZE];
    ViConstString words[PELKOR_MASK_WORD_SLOTS];
    ViInt32 count = 0;
    ViChar *p;
    ViStatus status;

    if (setting == VI_NULL || strlen(setting) >= sizeof buffer) {
        return IVI_ERROR_VALUE_NOT_IN_TABLE;
    }
    strcpy(buffer, setting);
    p = buffer;
    for (;;) {
        while (*p == ',') {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        if (count == PELKOR_MASK_WORD_SLOTS - 1) {
            return IVI_ERROR_VALUE_NOT_IN_TABLE;
        }
        words[count++] = p;
        while (*p != '\0' && *p != ',') {
            p++;
        }
        if (*p == ',') {
            *p++ = '\0';
        }
    }
    words[count] = "";
    if (count == 0) {
        /* the lookup of the empty slot decides */
        return Ivi_GetViInt32EntryFromString(words[0], &statusMnemonicTable, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                             VI_NULL);
    }
    while (count > 0) {
        count--;
        status = Ivi_GetViInt32EntryFromString(words[count], &statusMnemonicTable, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                               VI_NULL);
        if (status < VI_SUCCESS) {
            return status;
        }
    }
    return VI_SUCCESS;
}

static ViStatus setStatusMask(ViSession vi, ViConstString channelName, ViAttr attributeId, ViConstString setting,
                              ViConstString invalidMnemonicText) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, PELKOR_CHANNEL_NAME_ERROR));
    if (Ivi_RangeChecking(vi)) {
        error = checkMnemonics(setting);
        if (error < VI_SUCCESS) {
            Pelkor_RecordParamError(vi, error, 3, invalidMnemonicText);
            goto Error;
        }
    }
    /* never cached: the text goes out on every call, as given */
    pelkorCheckErr(Ivi_SetAttributeViString(vi, channelName, attributeId, 0, setting));
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

ViStatus Pelkor_MaskSetting(ViSession vi, ViConstString channelName, ViConstString maskSetting) {
    return setStatusMask(vi, channelName, PELKOR_ATTR_MASK_SETTING, maskSetting,
                         "Invalid Mnemonic for Pelkor_MaskSetting");
}

ViStatus Pelkor_UnmaskSetting(ViSession vi, ViConstString channelName, ViConstString unmaskSetting) {
    return setStatusMask(vi, channelName, PELKOR_ATTR_UNMASK_SETTING, unmaskSetting,
                         "Invalid Mnemonic for Pelkor_UnmaskSetting");
}

ViStatus Pelkor_UnmaskCondition(ViSession vi, ViConstString channelName, ViInt32 *unmaskCondition) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, PELKOR_CHANNEL_NAME_ERROR));
    pelkorCheckErr(Ivi_GetAttributeViInt32(vi, channelName, PELKOR_ATTR_UNMASK_CONDITION, 0, unmaskCondition));
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}
