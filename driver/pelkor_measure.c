/* Measurement, trigger, queries and utilities, and the thin pass-throughs to
 * the attribute engine. */
#include "pelkor_internal.h"

#include <string.h>

/* Measurement type -> the setpoint attribute a simulated session reads (command value). */
static IviRangeTableEntry measurementTypeEntries[] = {
    {IVIDCPWR_VAL_MEASURE_CURRENT, 0, 0, VI_NULL, PELKOR_ATTR_CURRENT_LIMIT},
    {IVIDCPWR_VAL_MEASURE_VOLTAGE, 0, 0, VI_NULL, PELKOR_ATTR_VOLTAGE_LEVEL},
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
/* The lookup in Pelkor_Measure matches discrete values only, so a measurement type without an
   entry here fails there before anything is sent. A new type needs an entry and also a choice of
   query on the live path. */
static IviRangeTable measurementTypeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, measurementTypeEntries};

/* Output state -> mask of the status register (command value). */
#define PELKOR_UNREGULATED_MASK (PELKOR_VAL_STATUS_CV | PELKOR_VAL_STATUS_CC)
/* Each mask is ANDed with the status register in Pelkor_QueryOutputState. The unregulated entry is
   the odd one: its mask joins the two regulation bits, and the query inverts the outcome for it,
   so no other entry may use that same combined mask. */
static IviRangeTableEntry outputStateEntries[] = {
    {IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE, 0, 0, VI_NULL, PELKOR_VAL_STATUS_CV},
    {IVIDCPWR_VAL_OUTPUT_CONSTANT_CURRENT, 0, 0, VI_NULL, PELKOR_VAL_STATUS_CC},
    {IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, 0, 0, VI_NULL, PELKOR_VAL_STATUS_OV},
    {IVIDCPWR_VAL_OUTPUT_UNREGULATED, 0, 0, VI_NULL, PELKOR_UNREGULATED_MASK},
    {PELKOR_VAL_OUTPUT_OVER_TEMPERATURE, 0, 0, VI_NULL, PELKOR_VAL_STATUS_OT},
    {PELKOR_VAL_OUTPUT_FOLDBACK, 0, 0, VI_NULL, PELKOR_VAL_STATUS_FOLD},
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
/* The closing IVI_RANGE_TABLE_LAST_ENTRY is what ends a lookup. New states go before it, or they
   are not found. */
static IviRangeTable outputStateTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, outputStateEntries};

/* The engine's interchangeability check before a class function; this
 * engine finds nothing to warn about, and the answer is not used. */
static void interchangeCheck(ViSession vi) {
    /* Both callers, Pelkor_Initiate and Pelkor_Measure, hold the session lock at this point. */
    IviDCPwr_InterchangeCheck(vi, 0, VI_NULL);
}

/* ---- maxima --------------------------------------------------------------------- */

/* The maximum of entry 0 of the range table of ratedAttr, after checking the
 * other setpoint against checkedAttr (none when checkText is VI_NULL). The
 * rating does not depend on it. */
static ViStatus queryRating(ViSession vi, ViConstString channelName, ViAttr checkedAttr, ViReal64 checkedValue,
                            ViConstString checkText, ViAttr ratedAttr, ViReal64 *maximum) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    IviRangeTablePtr table = VI_NULL;
    ViReal64 value = 0.0;

    /* When the lock fails, locked stays VI_FALSE and the unlock at Error has nothing to release.
       The other functions here that use this pattern rely on the same flag. */
    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* With range checking off, neither the channel name nor the other setpoint is examined, and
       the rating is still returned. */
    if (Ivi_RangeChecking(vi)) {
        pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, PELKOR_CHANNEL_NAME_ERROR));
        /* Assigned without the check macro, so that a failure can first be recorded against
           parameter 3 with the caller's text. The code returned is the one from the attribute
           check. */
        error = checkText == VI_NULL ? VI_SUCCESS
                                     : Ivi_CheckAttributeViReal64(vi, channelName, checkedAttr, 0, checkedValue);
        if (error < VI_SUCCESS) {
            Pelkor_RecordParamError(vi, error, 3, checkText);
            goto Error;
        }
    }
    /* The stored table is taken as it stands; a driver that changes a model's rating has to change
       entry 0 of this table for the answer to follow. */
    pelkorCheckErr(Ivi_GetStoredRangeTablePtr(vi, ratedAttr, &table));
    /* The second value output of an entry is its upper bound; the lower bound and the command
       fields are not wanted and are passed as VI_NULL. */
    pelkorCheckIo(vi, Ivi_GetViReal64EntryFromIndex(0, table, VI_NULL, &value, VI_NULL, VI_NULL, VI_NULL));
    /* Stored before the status check, so maximum may hold the rating even when an error is
       returned. After an earlier failure it is left untouched, unlike the outputs of the
       measurement functions below. */
    if (maximum != VI_NULL) {
        *maximum = value;
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* The voltage level is only validated. Two levels within range, say 5.0 and 10.0, give the same
   maximum current. */
ViStatus Pelkor_QueryMaxCurrentLimit(ViSession vi, ViConstString channelName, ViReal64 voltageLevel,
                                     ViReal64 *maxCurrentLimit) {
    return queryRating(vi, channelName, PELKOR_ATTR_VOLTAGE_LEVEL, voltageLevel,
                       "Voltage Level is beyond instrument range for Pelkor_QueryMaxCurrentLimit",
                       PELKOR_ATTR_CURRENT_LIMIT, maxCurrentLimit);
}

/* The mirror of the current query: the two attributes change places, so the current limit is
   checked and the voltage level's table is read. */
ViStatus Pelkor_QueryMaxVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 currentLimit,
                                     ViReal64 *maxVoltageLevel) {
    return queryRating(vi, channelName, PELKOR_ATTR_CURRENT_LIMIT, currentLimit,
                       "Current Limit is beyond instrument range for Pelkor_QueryMaxVoltageLevel",
                       PELKOR_ATTR_VOLTAGE_LEVEL, maxVoltageLevel);
}

/* There is no other setpoint to check. The VI_NULL text switches that check off in queryRating, so
   the attribute 0 and the value 0.0 are never read. */
ViStatus Pelkor_QueryMaxOVPLimit(ViSession vi, ViConstString channelName, ViReal64 *maxOVPLimit) {
    return queryRating(vi, channelName, 0, 0.0, VI_NULL, PELKOR_ATTR_OVP_LIMIT, maxOVPLimit);
}

/* ---- trigger ------------------------------------------------------------------------- */

ViStatus Pelkor_Initiate(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    /* No command is written here to arm a trigger: the work is on cached values, for all channels. */
    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    interchangeCheck(vi);
    /* a trigger may have changed the setpoints: the next read asks the supply */
    pelkorCheckErr(Ivi_InvalidateAttribute(vi, IVI_ALL_CHANNELS, PELKOR_ATTR_VOLTAGE_LEVEL));
    pelkorCheckErr(Ivi_InvalidateAttribute(vi, IVI_ALL_CHANNELS, PELKOR_ATTR_CURRENT_LIMIT));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* Drops a pending trigger in steps that depend on their order: forget the cached triggered values,
   leave hold, read the present setpoints, then send those to the supply. A failing step skips the
   rest. */
ViStatus Pelkor_Abort(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViReal64 voltage = 0.0;
    ViReal64 current = 0.0;
    ViSession io;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Ivi_InvalidateAttribute(vi, IVI_ALL_CHANNELS, PELKOR_ATTR_TRIGGERED_VOLTAGE_LEVEL));
    pelkorCheckErr(Ivi_InvalidateAttribute(vi, IVI_ALL_CHANNELS, PELKOR_ATTR_TRIGGERED_CURRENT_LIMIT));
    /* leaving hold drops the values waiting for a trigger */
    pelkorCheckErr(Ivi_SetAttributeViBoolean(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_HOLD_ENABLED, 0, VI_FALSE));
    /* Both setpoints are read before either is written, so a failed read sends neither. */
    pelkorCheckErr(Ivi_GetAttributeViReal64(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_VOLTAGE_LEVEL, 0, &voltage));
    pelkorCheckErr(Ivi_GetAttributeViReal64(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_CURRENT_LIMIT, 0, &current));
    if (!Ivi_Simulating(vi)) {
        /* sent directly: the supply gets the setpoints again even when the cache holds them */
        io = Ivi_IOSession(vi);
        /* Pelkor_WriteSetting bypasses the attribute engine, so the need for a status check is
           noted by hand. It is noted before the writes, so it stands even when one of them fails. */
        pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        pelkorCheckErr(Pelkor_WriteSetting(vi, io, PELKOR_SETTING_VSET, voltage));
        pelkorCheckErr(Pelkor_WriteSetting(vi, io, PELKOR_SETTING_ISET, current));
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* On a live session this is one "TRG" command, and the supply itself moves the triggered values to
   its outputs. A simulated session has no supply to do so, and copies them between attributes. */
ViStatus Pelkor_SendSoftwareTrigger(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViReal64 voltage = 0.0;
    ViReal64 current = 0.0;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    if (!Ivi_Simulating(vi)) {
        pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        pelkorCheckErr(Pelkor_SendTrigger(vi, Ivi_IOSession(vi)));
    } else {
        /* a simulated supply takes the triggered values as its setpoints */
        pelkorCheckErr(
            Ivi_GetAttributeViReal64(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_TRIGGERED_VOLTAGE_LEVEL, 0, &voltage));
        /* Both triggered values are fetched before either setpoint changes; a failure here leaves
           the simulated setpoints as they were. */
        pelkorCheckErr(
            Ivi_GetAttributeViReal64(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_TRIGGERED_CURRENT_LIMIT, 0, &current));
        pelkorCheckErr(Ivi_SetAttributeViReal64(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_VOLTAGE_LEVEL, 0, voltage));
        pelkorCheckErr(Ivi_SetAttributeViReal64(vi, PELKOR_CHANNEL_NAME, PELKOR_ATTR_CURRENT_LIMIT, 0, current));
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* ---- measurement and queries ---------------------------------------------------------- */

ViStatus Pelkor_Measure(ViSession vi, ViConstString channelName, ViInt32 measurementType, ViReal64 *measurement) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViReal64 result = 0.0;
    ViReal64 reading = 0.0;
    ViInt32 setpointAttr = 0;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* a reading nobody can receive is not taken: nothing is sent */
    if (measurement == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 4,
                                        "Null value for 'Measurement' parameter of Pelkor_Measure.");
        goto Error;
    }
    interchangeCheck(vi);
    /* The last output is the table's command value, here the ID of a setpoint attribute. The
       lookup also runs on a live session, where it serves only to reject unknown types. */
    error = Ivi_GetViInt32EntryFromValue(measurementType, &measurementTypeTable, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                         VI_NULL, &setpointAttr);
    if (error < VI_SUCCESS) {
        Pelkor_RecordParamError(vi, error, 3, "Measurement Type invalid for Pelkor_Measure.");
        goto Error;
    }
    if (!Ivi_Simulating(vi)) {
        pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        /* Only two types pass the lookup, so anything other than voltage is current: VI_TRUE sends
           "VOUT?", VI_FALSE sends "IOUT?". */
        pelkorCheckErr(Pelkor_ReadMeasurement(vi, Ivi_IOSession(vi),
                                              (ViBoolean)(measurementType == IVIDCPWR_VAL_MEASURE_VOLTAGE), &reading));
        result = reading;
    } else {
        /* The table keeps the attribute ID as a ViInt32, hence the cast. Measuring voltage, for
           example, reads PELKOR_ATTR_VOLTAGE_LEVEL and scales it by the simulation factor. */
        pelkorCheckErr(Ivi_GetAttributeViReal64(vi, channelName, (ViAttr)setpointAttr, 0, &reading));
        result = reading * PELKOR_SIMULATED_MEASURE_FACTOR;
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    /* Written on failure too: the caller gets 0.0 when no reading was obtained, but the real
       reading when only the status check failed. The returned status tells whether to use it. */
    if (measurement != VI_NULL) {
        *measurement = result;
    }
    return error;
}

ViStatus Pelkor_QueryOutputState(ViSession vi, ViConstString channelName, ViInt32 outputState, ViBoolean *inState) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViBoolean result = VI_FALSE;
    ViInt32 mask = 0;
    ViInt32 statusRegister = 0;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    if (inState == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 4,
                                        "Null value for 'In State' parameter of Pelkor_QueryOutputState.");
        goto Error;
    }
    /* Checked even with range checking off, unlike in queryRating. */
    pelkorCheckErr(Pelkor_CheckChannelName(vi, channelName, PELKOR_CHANNEL_NAME_ERROR));
    /* looked up whether range checking is on or not: the mask comes from the table */
    error = Ivi_GetViInt32EntryFromValue(outputState, &outputStateTable, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                         &mask);
    if (error < VI_SUCCESS) {
        Pelkor_RecordParamError(vi, error, 3, "'Output State' parameter of Pelkor_QueryOutputState");
        goto Error;
    }
    /* never cached: "STS?" goes out every time */
    pelkorCheckErr(Ivi_GetAttributeViInt32(vi, channelName, PELKOR_ATTR_INSTR_STATUS_REG, 0, &statusRegister));
    result = (ViBoolean)((statusRegister & mask) != 0);
    /* Unregulated means that neither regulation bit is set. With the CV bit set, the AND is
       non-zero and the true result turns to VI_FALSE; with CV and CC both clear, the AND is 0 and
       the result turns to VI_TRUE. */
    if (mask == PELKOR_UNREGULATED_MASK) {
        result = (ViBoolean)!result;
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    /* After a failure before the register was read this stores VI_FALSE, which then says nothing
       about the output; callers must look at the status first. */
    if (inState != VI_NULL) {
        *inState = result;
    }
    return error;
}

/* Reads any ViReal64 attribute the caller names; the ID is not checked here, and an attribute of
   another type does not fit the engine call used. */
ViStatus Pelkor_QuerySetpoint(ViSession vi, ViConstString channelName, ViAttr attributeId, ViReal64 *value) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViReal64 result = 0.0;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    /* Set by hand because the engine may answer from its cache without touching the supply; the
       status check is then still marked as due. */
    pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
    pelkorCheckErr(Ivi_GetAttributeViReal64(vi, channelName, attributeId, 0, &result));
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    if (value != VI_NULL) {
        *value = result;
    }
    return error;
}

/* Serves attributes of two types through one ViInt32 output. Foldback is read as an integer and
   every other ID as a ViBoolean, so a further integer attribute needs its own branch. */
ViStatus Pelkor_QueryMode(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 *value) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViInt32 result = 0;
    ViBoolean enabled = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    pelkorCheckErr(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
    if (attributeId == PELKOR_ATTR_FOLDBACK_SETTING) {
        pelkorCheckErr(Ivi_GetAttributeViInt32(vi, channelName, attributeId, 0, &result));
    } else {
        pelkorCheckErr(Ivi_GetAttributeViBoolean(vi, channelName, attributeId, 0, &enabled));
        /* exactly 0 or 1, whatever non-zero value a switch was set to */
        result = enabled ? 1 : 0;
    }
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    if (value != VI_NULL) {
        *value = result;
    }
    return error;
}

/* ---- utilities --------------------------------------------------------------------------- */

/* The public signature: a supply with a self-test writes its result through testResult. */
/* NOLINTNEXTLINE(readability-non-const-parameter) */
ViStatus Pelkor_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    if (testResult == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 2,
                                        "Null address for 'Test Result' parameter in Pelkor_self_test");
        goto Error;
    }
    /* The message is copied without a size, so the caller's buffer must hold at least 49 bytes: 48
       characters and the terminator. */
    if (testMessage == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 3,
                                        "Null address for 'Test Message' parameter in Pelkor_self_test");
        goto Error;
    }
    /* the supplies have no self-test; the result is left as it was */
    strcpy(testMessage, "Self-Test is not supported by these instruments.");
    /* The VI_FALSE asks the engine not to overwrite error information already in the session. The
       code is a warning, not an error, so a caller testing for values below VI_SUCCESS carries on. */
    Ivi_SetErrorInfo(vi, VI_FALSE, VI_WARN_NSUP_SELF_TEST, VI_SUCCESS, VI_NULL);
    error = VI_WARN_NSUP_SELF_TEST;
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* Each buffer must hold PELKOR_REVISION_BUFFER_SIZE characters, the size given to the engine for
   both. Both pointers are checked before the first fetch, so a null one leaves the other buffer
   unwritten. */
ViStatus Pelkor_revision_query(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    if (driverRevision == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 2,
                                        "Null address for 'Driver Revision' parameter in Pelkor_revision_query.");
        goto Error;
    }
    if (instrumentRevision == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 3,
                                        "Null address for 'Instrument Revision' parameter in Pelkor_revision_query.");
        goto Error;
    }
    pelkorCheckErr(Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SPECIFIC_DRIVER_REVISION, 0,
                                            PELKOR_REVISION_BUFFER_SIZE, driverRevision));
    pelkorCheckErr(Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION, 0,
                                            PELKOR_REVISION_BUFFER_SIZE, instrumentRevision));
    pelkorCheckErr(Pelkor_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* A return above zero is neither success nor failure but the buffer size needed, terminator
   included. Call with bufferSize 0, where name may be VI_NULL, to learn the size, then again with
   a buffer that large. */
ViStatus Pelkor_GetChannelName(ViSession vi, ViInt32 index, ViInt32 bufferSize, ViChar name[]) {
    ViStatus error = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    ViConstString channel = VI_NULL;
    ViInt32 needed;

    pelkorCheckErr(Ivi_LockSession(vi, &locked));
    if (bufferSize != 0 && name == VI_NULL) {
        error = Pelkor_RecordParamError(vi, IVI_ERROR_INVALID_PARAMETER, 4,
                                        "Null address for 'Channel Name' parameter in Pelkor_GetChannelName.");
        goto Error;
    }
    error = Ivi_GetNthChannelString(vi, index, &channel);
    if (error < VI_SUCCESS) {
        Pelkor_RecordParamError(vi, error, 2, "Index");
        goto Error;
    }
    if (channel == VI_NULL) {
        channel = "";
    }
    needed = (ViInt32)strlen(channel) + 1;
    /* For a three-character name needed is 4. Size 0 returns 4 and writes nothing; size 3 stores
       two characters and a terminator and returns 4; size 4 stores the whole name. A negative size
       also takes the last branch and copies the whole name with no limit, so the caller vouches
       for the room. */
    if (bufferSize == 0) {
        error = needed;
    } else if (bufferSize > 0 && bufferSize < needed) {
        memcpy(name, channel, (size_t)bufferSize - 1);
        name[bufferSize - 1] = '\0';
        error = needed;
    } else {
        memcpy(name, channel, (size_t)needed);
        /* Replaces any warning the channel lookup left in error, which a caller would otherwise
           take for a needed size. */
        error = VI_SUCCESS;
    }
Error:
    Ivi_UnlockSession(vi, &locked);
    return error;
}

/* ---- pass-throughs: the engine's functions, nothing added -------------------------------- */

ViStatus Pelkor_InvalidateAllAttributes(ViSession vi) {
    /* Needed after the supply was changed behind the engine's back, since cached values would
       otherwise still be returned. */
    return Ivi_InvalidateAllAttributes(vi);
}

ViStatus Pelkor_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize, ViChar record[]) {
    /* Fetching a record also removes it from the session's queue, so repeated calls walk through
       the records. */
    return Ivi_GetNextCoercionString(vi, bufferSize, record);
}

ViStatus Pelkor_GetNextInterchangeWarning(ViSession vi, ViInt32 bufferSize, ViChar interchangeWarning[]) {
    return Ivi_GetNextInterchangeCheckString(vi, bufferSize, interchangeWarning);
}

ViStatus Pelkor_ClearInterchangeWarnings(ViSession vi) {
    return Ivi_ClearInterchangeWarnings(vi);
}

ViStatus Pelkor_ResetInterchangeCheck(ViSession vi) {
    return Ivi_ResetInterchangeCheck(vi);
}

ViStatus Pelkor_LockSession(ViSession vi, ViBoolean *callerHasLock) {
    /* Lets a caller keep several driver calls together. Pass the same variable, set to VI_FALSE at
       first, to this and to the matching unlock: it records whether the lock is already held. */
    return Ivi_LockSession(vi, callerHasLock);
}

ViStatus Pelkor_UnlockSession(ViSession vi, ViBoolean *callerHasLock) {
    return Ivi_UnlockSession(vi, callerHasLock);
}

ViStatus Pelkor_WriteInstrData(ViSession vi, ViConstString writeBuffer) {
    /* The text goes out past the attribute cache and past the command layer of pelkor_protocol.c,
       so neither cached settings nor the pause after a command are taken care of here. */
    return Ivi_WriteInstrData(vi, writeBuffer);
}

ViStatus Pelkor_ReadInstrData(ViSession vi, ViInt32 numberBytesToRead, ViChar readBuffer[], ViInt32 *numBytesRead) {
    /* The reply is not parsed. Whoever sent a query with Pelkor_WriteInstrData must read its
       answer before other driver calls, or their reads may pick it up. */
    return Ivi_ReadInstrData(vi, numberBytesToRead, readBuffer, numBytesRead);
}
