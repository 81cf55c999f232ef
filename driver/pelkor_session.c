/* Opening and closing a driver session, and choosing the model. */
#include "pelkor_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PELKOR_PREFIX "Pelkor"
#define PELKOR_RESOLVED_BUFFER_SIZE 256
#define PELKOR_OPEN_TIMEOUT_MS 100
#define PELKOR_IO_TIMEOUT_MS 5000
#define PELKOR_IO_BUFFER_SIZE 4000
#define PELKOR_SIMULATED_ID_RESPONSE "ID ZMA12-100 Version 1.14TR"

/* A fixed set of six characters, so the result does not depend on the locale, and a negative
   ViChar is harmless here where isspace would need a cast. */
static ViBoolean isWhiteSpace(ViChar c) {
    return (ViBoolean)(c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
}

/* Trims in place and needs no second buffer. A text of white space alone ends up empty, and a null
   text is left alone. */
void Pelkor_TrimWhiteSpace(ViChar text[]) {
    size_t start = 0;
    size_t length;

    if (text == VI_NULL) {
        return;
    }
    while (text[start] != '\0' && isWhiteSpace(text[start])) {
        start++;
    }
    length = strlen(text + start);
    /* The two ranges overlap, hence memmove, and the extra character carries the terminator along.
       "  ZMA60-20 \n" has start 2 and length 10; the loop below then brings the length down to 8. */
    memmove(text, text + start, length + 1);
    while (length > 0 && isWhiteSpace(text[length - 1])) {
        length--;
    }
    text[length] = '\0';
}

/* Gives "ZMA12-100" for "ID ZMA12-100 Version 1.14TR". The result tells only whether a word was
   there: a word longer than the buffer is cut and still counts as found. With bufferSize 0 nothing
   is written to modelWord. */
ViBoolean Pelkor_ModelWordOfIDResponse(ViConstString idResponse, ViInt32 bufferSize, ViChar modelWord[]) {
    ViConstString p = idResponse;
    ViInt32 n = 0;

    if (bufferSize > 0) {
        modelWord[0] = '\0';
    }
    /* the literal "ID", any white space, then one word */
    if (p == VI_NULL || p[0] != 'I' || p[1] != 'D') {
        return VI_FALSE;
    }
    p += 2;
    while (*p != '\0' && isWhiteSpace(*p)) {
        p++;
    }
    if (*p == '\0') {
        return VI_FALSE;
    }
    while (*p != '\0' && !isWhiteSpace(*p)) {
        /* Leaves room for the terminator. Once the buffer is full the loop still runs on to the
           end of the word, without storing. */
        if (n + 1 < bufferSize) {
            modelWord[n++] = *p;
        }
        p++;
    }
    if (bufferSize > 0) {
        modelWord[n] = '\0';
    }
    return VI_TRUE;
}

/* Writes modelIndex only on success, so a caller's starting value such as -1 survives a reply
   without a model word or with an unknown model. */
ViStatus Pelkor_GetModelIndexFromIDResponse(ViSession vi, ViConstString idResponse, ViInt32 *modelIndex) {
    ViChar model[PELKOR_ID_BUFFER_SIZE];
    ViInt32 index = -1;

    if (Pelkor_ModelWordOfIDResponse(idResponse, (ViInt32)sizeof model, model)) {
        index = Pelkor_FindModel(model);
    }
    if (index < 0) {
        return Pelkor_RecordError(vi, VI_ERROR_FAIL_ID_QUERY);
    }
    *modelIndex = index;
    return VI_SUCCESS;
}

/* The value of a DriverSetup entry such as "Model:ZMA60-20": from the first
 * colon after the name to a semicolon, a line feed or the end, trimmed.
 * False when the entry is not there. */
static ViBoolean driverSetupEntry(ViConstString setup, ViConstString name, ViChar value[], size_t size) {
    const ViChar *entry = strstr(setup, name);
    const ViChar *colon;
    size_t n = 0;

    /* Set before the search, so the caller has a terminated text even when the entry is missing. */
    value[0] = '\0';
    if (entry == VI_NULL) {
        return VI_FALSE;
    }
    colon = strchr(entry, ':');
    if (colon != VI_NULL) {
        /* In "Model:ZMA60-20;Timeout:2000" the copy for "Model" starts behind the first colon and
           stops at the semicolon. The size test cuts a longer value and keeps the last place for
           the terminator. */
        for (colon++; colon[n] != '\0' && colon[n] != '\n' && colon[n] != ';' && n + 1 < size; n++) {
            value[n] = colon[n];
        }
        value[n] = '\0';
    }
    Pelkor_TrimWhiteSpace(value);
    return VI_TRUE;
}

/* Records the message and hands back the same error code, so a caller can return the result
   directly. VI_FALSE leaves error information the session already holds in place. */
static ViStatus badDriverSetupValue(ViSession vi, ViConstString name, ViConstString value) {
    ViChar elaboration[PELKOR_MODEL_BUFFER_SIZE + 64];

    /* a value too long for the message is cut; the engine keeps 255 characters */
    snprintf(elaboration, sizeof elaboration, "Bad value for %s option in DriverSetup: %s", name, value);
    Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_BAD_OPTION_VALUE, VI_SUCCESS, elaboration);
    return IVI_ERROR_BAD_OPTION_VALUE;
}

/* Three outcomes: no "Model" entry gives VI_SUCCESS with index -1, a known model gives its index,
   and an unknown one gives an error with the index still at -1. Callers must therefore test the
   index as well as the status. */
ViStatus Pelkor_GetDriverSetupModel(ViSession vi, ViInt32 *modelIndex) {
    ViStatus error = VI_SUCCESS;
    ViChar setup[PELKOR_DRIVER_SETUP_BUFFER_SIZE] = "";
    ViChar value[PELKOR_MODEL_BUFFER_SIZE] = "";
    ViInt32 index;

    *modelIndex = -1;
    pelkorCheckErr(
        Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_DRIVER_SETUP, 0, (ViInt32)sizeof setup, setup));
    if (!driverSetupEntry(setup, "Model", value, sizeof value)) {
        return VI_SUCCESS;
    }
    index = Pelkor_FindModel(value);
    if (index < 0) {
        return badDriverSetupValue(vi, "Model", value);
    }
    *modelIndex = index;
Error:
    return error;
}

/* The link's time-out in ms: the DriverSetup entry "Timeout:<ms>" (1 ms to
 * one hour), else the driver's default. It holds from the open on, so a
 * silent port fails the identification within it. */
static ViStatus getDriverSetupTimeout(ViSession vi, ViUInt32 *ms) {
    ViStatus error = VI_SUCCESS;
    ViChar setup[PELKOR_DRIVER_SETUP_BUFFER_SIZE] = "";
    ViChar value[PELKOR_MODEL_BUFFER_SIZE] = "";
    char *end = VI_NULL;
    unsigned long parsed;

    *ms = PELKOR_IO_TIMEOUT_MS;
    pelkorCheckErr(
        Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_DRIVER_SETUP, 0, (ViInt32)sizeof setup, setup));
    if (!driverSetupEntry(setup, "Timeout", value, sizeof value)) {
        return VI_SUCCESS;
    }
    parsed = strtoul(value, &end, 10);
    /* The first character must be a digit because strtoul itself would accept leading blanks and a
       sign. That also refuses an empty value. "500ms" fails since end stops at the "m", and a
       number too big for unsigned long comes back as ULONG_MAX, which is over the limit. */
    if (value[0] < '0' || value[0] > '9' || *end != '\0' || parsed < 1 || parsed > 3600000UL) {
        return badDriverSetupValue(vi, "Timeout", value);
    }
    *ms = (ViUInt32)parsed;
Error:
    return error;
}

/* Makes a carriage return the end of a message in both directions. The first setting that fails
   ends the chain and its status is returned, leaving the earlier ones in force. It records no
   error itself, so it also serves callers that have no driver session, such as the resource
   listing. */
ViStatus Pelkor_SetUpSerialLink(ViSession io) {
    ViStatus status = viSetAttribute(io, VI_ATTR_TERMCHAR, '\r');
    if (status >= VI_SUCCESS) {
        status = viSetAttribute(io, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    }
    if (status >= VI_SUCCESS) {
        status = viSetAttribute(io, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR);
    }
    if (status >= VI_SUCCESS) {
        status = viSetAttribute(io, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR);
    }
    return status;
}

/* Serial settings of a link that carries the supply's serial protocol. */
static ViStatus setUpSerialProtocol(ViSession vi, ViSession io) {
    ViStatus error = VI_SUCCESS;

    pelkorCheckIo(vi, Pelkor_SetUpSerialLink(io));
    /* Reached only after the link settings were accepted. */
    Pelkor_SetConfigureableDelay(PELKOR_SERIAL_DELAY);
Error:
    return error;
}

/* Settings every I/O session gets. */
static ViStatus setUpIoSession(ViSession vi, ViSession io) {
    ViStatus error = VI_SUCCESS;
    ViUInt32 timeoutMs = PELKOR_IO_TIMEOUT_MS;

    /* A bad "Timeout" entry fails the opening here, with the port already open, and Pelkor_IviInit
       closes it again. A simulated session never gets here, so its "Timeout" entry is not checked. */
    pelkorCheckErr(getDriverSetupTimeout(vi, &timeoutMs));
    pelkorCheckIo(vi, viSetAttribute(io, VI_ATTR_TMO_VALUE, timeoutMs));
    pelkorCheckIo(vi, viSetBuf(io, VI_READ_BUF | VI_WRITE_BUF, PELKOR_IO_BUFFER_SIZE));
    /* Each formatted write goes out as soon as it completes instead of waiting for the buffer to
       fill; otherwise a command could still sit in the buffer while its answer is awaited. */
    pelkorCheckIo(vi, viSetAttribute(io, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
    pelkorCheckIo(vi, viSetAttribute(io, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
Error:
    return error;
}

/* Settles the model first, since the attributes are built for one model index. The index comes
   from the driver setup, else from the supply's ID reply if IDQuery is set, else from the default.
   Reset or default setup, the model comparison and a status check follow. On failure the link is
   closed here, but vi itself is left for the caller to dispose of. */
ViStatus Pelkor_IviInit(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean reset, ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViBoolean simulating = Ivi_Simulating(vi);
    ViSession rmSession = VI_NULL;
    ViSession io = VI_NULL;
    ViUInt16 interfaceType = 0;
    ViBoolean serialProtocol = VI_FALSE;
    ViInt32 modelIndex = -1;
    ViInt32 modelInUse;
    ViChar idResponse[PELKOR_ID_BUFFER_SIZE] = "";

    /* Done before the port is opened, so an unknown model name fails without any I/O. */
    pelkorCheckErr(Pelkor_GetDriverSetupModel(vi, &modelIndex));
    pelkorCheckErr(Ivi_BuildChannelTable(vi, PELKOR_CHANNEL_NAME, VI_FALSE, VI_NULL));

    if (!simulating) {
        pelkorCheckErr(Ivi_GetAttributeViSession(vi, PELKOR_NO_CHANNEL, IVI_ATTR_VISA_RM_SESSION, 0, &rmSession));
        /* This time-out belongs to the open call alone; reads and writes get theirs in
           setUpIoSession. */
        pelkorCheckIo(vi, viOpen(rmSession, resourceName, VI_NULL, PELKOR_OPEN_TIMEOUT_MS, &io));
        pelkorCheckIo(vi, viGetAttribute(io, VI_ATTR_INTF_TYPE, &interfaceType));
        /* A TCP socket reaches the supply's serial port through a gateway, so
         * it gets the serial settings and pause too. GPIB gets none. */
        serialProtocol = (ViBoolean)(interfaceType == VI_INTF_ASRL || interfaceType == VI_INTF_TCPIP);
        if (serialProtocol) {
            pelkorCheckErr(setUpSerialProtocol(vi, io));
        }
        /* From here on, functions that are given only vi can find the link. The Error path has to
           take the handle back out before closing it. */
        pelkorCheckErr(Ivi_SetAttributeViSession(vi, PELKOR_NO_CHANNEL, IVI_ATTR_IO_SESSION, 0, io));
        pelkorCheckErr(setUpIoSession(vi, io));

        /* Clears an error the supply may hold from before; neither a failed
         * write nor a missing or odd answer stops the opening. */
        Pelkor_DiscardErrorCode(io);

        /* A model named in the driver setup postpones the question to the comparison further down.
           idResponse then stays empty, which is how that step tells the two cases apart. */
        if (IDQuery && modelIndex < 0) {
            pelkorCheckErr(Pelkor_QueryIDResponse(vi, io, PELKOR_ID_BUFFER_SIZE, idResponse));
            pelkorCheckErr(Pelkor_GetModelIndexFromIDResponse(vi, idResponse, &modelIndex));
        }
    }
    /* Reached with -1 only when simulating or without IDQuery: a real supply whose reply names no
       known model has already failed above. */
    if (modelIndex < 0) {
        modelIndex = PELKOR_VAL_DEFAULT_MODEL_INDEX;
    }
    pelkorCheckErr(Pelkor_InitAttributes(vi, modelIndex));
    if (simulating) {
        /* A simulated session has no link to ask, so the attribute is given a fixed reply. */
        pelkorCheckErr(Ivi_SetAttributeViString(vi, PELKOR_NO_CHANNEL, PELKOR_ATTR_ID_QUERY_RESPONSE, 0,
                                                PELKOR_SIMULATED_ID_RESPONSE));
    }

    if (reset) {
        /* a serial supply must be under remote control before it takes "CLR" */
        if (serialProtocol) {
            pelkorCheckErr(Pelkor_SetRemoteMode(vi, PELKOR_VAL_REMOTE));
        }
        pelkorCheckErr(Pelkor_reset(vi));
    } else {
        pelkorCheckErr(Pelkor_DefaultInstrSetup(vi));
    }

    if (!simulating && IDQuery) {
        ViInt32 lookedUp = -1;

        modelInUse = modelIndex;
        /* A reply read earlier cannot be empty at this point, because finding its model would have
           failed. */
        if (idResponse[0] == '\0') {
            /* the model came from the driver setup: ask the supply now */
            pelkorCheckErr(Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, PELKOR_ATTR_ID_QUERY_RESPONSE, 0,
                                                    PELKOR_ID_BUFFER_SIZE, idResponse));
            pelkorCheckErr(Pelkor_GetModelIndexFromIDResponse(vi, idResponse, &lookedUp));
        } else {
            /* keep the reply read above, so later reads need no I/O */
            pelkorCheckErr(Ivi_SetAttributeViString(vi, PELKOR_NO_CHANNEL, PELKOR_ATTR_ID_QUERY_RESPONSE,
                                                    IVI_VAL_DONT_MARK_AS_SET_BY_USER, idResponse));
            lookedUp = modelIndex;
        }
        /* Can differ only when the driver setup named the model: with "Model:ZMA60-20" and a
           supply answering "ID ZMA12-100 ...", the two indexes disagree and the opening fails. */
        if (lookedUp != modelInUse) {
            error = Pelkor_RecordError(vi, VI_ERROR_FAIL_ID_QUERY);
            goto Error;
        }
    }

    pelkorCheckErr(Pelkor_CheckStatus(vi));
    Pelkor_ForgetUnconfirmedError(vi);

Error:
    /* io is still null if the failure came before the open. The results of both calls are ignored
       so that the first error is the one returned. */
    if (error < VI_SUCCESS && !simulating && io != VI_NULL) {
        Ivi_SetAttributeViSession(vi, PELKOR_NO_CHANNEL, IVI_ATTR_IO_SESSION, 0, VI_NULL);
        viClose(io);
    }
    return error;
}

/* The error of a failed open outlives the session: it moves to the calling
 * thread's error information, where Pelkor_GetError(VI_NULL, ...) finds it. */
static void keepErrorOfFailedOpen(ViSession vi, ViStatus error) {
    ViStatus primary = VI_SUCCESS;
    ViStatus secondary = VI_SUCCESS;
    ViChar elaboration[IVI_MAX_MESSAGE_BUF_SIZE] = "";

    /* When the session holds no details, the bare status of the failed step is reported instead,
       without a secondary code or text. */
    if (Ivi_GetErrorInfo(vi, &primary, &secondary, elaboration) < VI_SUCCESS || primary == VI_SUCCESS) {
        primary = error;
        secondary = VI_SUCCESS;
        elaboration[0] = '\0';
    }
    Ivi_SetErrorInfo(VI_NULL, VI_TRUE, primary, secondary, elaboration);
}

/* The new handle reaches newVi only after every step has succeeded. After a failure it is VI_NULL,
   or untouched if newVi itself was null, and the caller has nothing to close. */
ViStatus Pelkor_InitWithOptions(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice,
                                ViConstString optionString, ViSession *newVi) {
    ViStatus error = VI_SUCCESS;
    ViSession vi = VI_NULL;
    ViChar newResourceName[PELKOR_RESOLVED_BUFFER_SIZE] = "";
    ViChar newOptionString[PELKOR_RESOLVED_BUFFER_SIZE] = "";
    ViBoolean isLogicalName = VI_FALSE;

    if (newVi == VI_NULL) {
        Ivi_SetErrorInfo(VI_NULL, VI_TRUE, IVI_ERROR_INVALID_PARAMETER, VI_ERROR_PARAMETER5,
                         "Null address for Instrument Handle");
        return IVI_ERROR_INVALID_PARAMETER;
    }
    *newVi = VI_NULL;

    pelkorCheckErr(
        Ivi_GetInfoFromResourceName(resourceName, optionString, newResourceName, newOptionString, &isLogicalName));
    /* The session must exist before Pelkor_IviInit, which reads the driver setup and the
       simulation flag from it. */
    pelkorCheckErr(Ivi_SpecificDriverNew(PELKOR_PREFIX, newOptionString, &vi));
    pelkorCheckErr(Pelkor_IviInit(newResourceName, IDQuery, resetDevice, vi));
    /* Only a logical name has configured defaults to apply, and they go in once the supply is open
       and set up. */
    if (isLogicalName) {
        pelkorCheckErr(Ivi_ApplyDefaultSetup(vi));
    }
    *newVi = vi;
    return VI_SUCCESS;

Error:
    /* The error must be moved before Ivi_Dispose destroys the session that holds it. If vi is
       still null, no session was created and there is nothing to move. */
    if (vi != VI_NULL) {
        keepErrorOfFailedOpen(vi, error);
        Ivi_Dispose(vi);
    }
    return error;
}

ViStatus Pelkor_init(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice, ViSession *newVi) {
    /* Checked here too, although the called function does the same, because newVi is the fourth
       parameter here and the fifth there. */
    if (newVi == VI_NULL) {
        Ivi_SetErrorInfo(VI_NULL, VI_TRUE, IVI_ERROR_INVALID_PARAMETER, VI_ERROR_PARAMETER4,
                         "Null address for Instrument Handle");
        return IVI_ERROR_INVALID_PARAMETER;
    }
    return Pelkor_InitWithOptions(resourceName, IDQuery, resetDevice, "", newVi);
}

ViStatus Pelkor_IviClose(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    ViSession io = VI_NULL;

    pelkorCheckErr(Ivi_GetAttributeViSession(vi, PELKOR_NO_CHANNEL, IVI_ATTR_IO_SESSION, 0, &io));
    /* Cleared before the close, so the session does not keep a handle that is no longer valid,
       even if viClose fails. A null io, as in a simulated session, skips the close. */
    Ivi_SetAttributeViSession(vi, PELKOR_NO_CHANNEL, IVI_ATTR_IO_SESSION, 0, VI_NULL);
    if (io != VI_NULL) {
        pelkorCheckIo(vi, viClose(io));
    }
Error:
    return error;
}

/* vi must not be used afterwards, even when an error is returned. That error is from the lock or
   from closing the link; warnings are returned as VI_SUCCESS. */
ViStatus Pelkor_close(ViSession vi) {
    ViStatus error = Ivi_LockSession(vi, VI_NULL);

    if (error >= VI_SUCCESS) {
        error = Pelkor_IviClose(vi);
    }
    /* the session goes whether or not it could be locked */
    Ivi_UnlockSession(vi, VI_NULL);
    Ivi_Dispose(vi);
    return error < VI_SUCCESS ? error : VI_SUCCESS;
}
