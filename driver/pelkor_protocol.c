/* The supply's command set: where every command and query is spelled (the
 * commands that keep one value from the lists of pelkor_attribute_rows.h),
 * and the one way each of them goes over the wire. */
#include "pelkor_internal.h"

#include <ctype.h>
#include <stdarg.h>
#include <string.h>

/* ---- the two exchanges ------------------------------------------------------ */

static ViStatus vcommand(ViSession vi, ViSession io, ViConstString format, va_list args) {
    ViStatus status = viVPrintf(io, format, args);

    if (status < VI_SUCCESS) {
        return Pelkor_RecordError(vi, status);
    }
    Pelkor_Pause();
    return VI_SUCCESS;
}

/* One formatted write, then the pause the supply needs before it takes the next. */
static ViStatus command(ViSession vi, ViSession io, ViConstString format, ...) {
    va_list args;
    ViStatus status;

    va_start(args, format);
    status = vcommand(vi, io, format, args);
    va_end(args);
    return status;
}

/* The query text as a command, then one formatted read of the reply. */
static ViStatus query(ViSession vi, ViSession io, ViConstString text, ViConstString replyFormat, ...) {
    va_list args;
    ViStatus status = command(vi, io, "%s", text);

    if (status < VI_SUCCESS) {
        return status;
    }
    va_start(args, replyFormat);
    status = viVScanf(io, replyFormat, args);
    va_end(args);
    if (status < VI_SUCCESS) {
        return Pelkor_RecordError(vi, status);
    }
    return VI_SUCCESS;
}

/* ---- settings ----------------------------------------------------------------- */

typedef struct {
    ViConstString query;
    ViConstString reply; /* scan format of the reply */
    ViConstString write; /* print format of the command */
} PelkorCommandForms;

/* The forms of the command lists (pelkor_attribute_rows.h). */
#define PELKOR_SWITCH_FORMS(mnemonic, conversion)                                                                      \
    [PELKOR_SWITCH_##mnemonic] = {#mnemonic "?", #mnemonic " %hd", #mnemonic " " conversion},
static const PelkorCommandForms switchForms[] = {PELKOR_SWITCH_COMMANDS(PELKOR_SWITCH_FORMS)};

#define PELKOR_SETTING_FORMS(mnemonic, conversion)                                                                     \
    [PELKOR_SETTING_##mnemonic] = {#mnemonic "?", #mnemonic " %lf", #mnemonic " " conversion},
static const PelkorCommandForms settingForms[] = {PELKOR_SETTING_COMMANDS(PELKOR_SETTING_FORMS)};

/* A 16-bit answer widened with its sign. */
static ViStatus queryInt16(ViSession vi, ViSession io, ViConstString text, ViConstString replyFormat, ViInt32 *value) {
    ViInt16 number = 0;
    ViStatus status = query(vi, io, text, replyFormat, &number);

    if (status >= VI_SUCCESS) {
        *value = number;
    }
    return status;
}

ViStatus Pelkor_WriteSwitch(ViSession vi, ViSession io, PelkorSwitch which, ViBoolean on) {
    return command(vi, io, switchForms[which].write, (ViInt32)on);
}

ViStatus Pelkor_ReadSwitch(ViSession vi, ViSession io, PelkorSwitch which, ViBoolean *on) {
    ViInt32 number = 0;
    ViStatus status = queryInt16(vi, io, switchForms[which].query, switchForms[which].reply, &number);

    if (status >= VI_SUCCESS) {
        *on = (ViBoolean)number;
    }
    return status;
}

ViStatus Pelkor_WriteSetting(ViSession vi, ViSession io, PelkorSetting which, ViReal64 value) {
    return command(vi, io, settingForms[which].write, value);
}

ViStatus Pelkor_ReadSetting(ViSession vi, ViSession io, PelkorSetting which, ViReal64 *value) {
    return query(vi, io, settingForms[which].query, settingForms[which].reply, value);
}

ViStatus Pelkor_WriteFoldback(ViSession vi, ViSession io, ViInt32 mode) {
    /* the supply takes a 16-bit number */
    return command(vi, io, "FOLD %hd", (ViInt16)mode);
}

ViStatus Pelkor_ReadFoldback(ViSession vi, ViSession io, ViInt32 *mode) {
    return queryInt16(vi, io, "FOLD?", "FOLD %hd", mode);
}

ViStatus Pelkor_WriteMask(ViSession vi, ViSession io, ViConstString setting) {
    return command(vi, io, "MASK %s", setting);
}

ViStatus Pelkor_WriteUnmask(ViSession vi, ViSession io, ViConstString setting) {
    return command(vi, io, "UNMASK %s", setting);
}

ViStatus Pelkor_ReadUnmask(ViSession vi, ViSession io, ViInt32 *condition) {
    return queryInt16(vi, io, "UNMASK?", "UNMASK %hd", condition);
}

/* ---- status and errors ---------------------------------------------------------- */

#define PELKOR_STATUS_QUERY "STS?"
#define PELKOR_ID_QUERY "ID?"
#define PELKOR_STATUS_REPLY "STS %hd"

ViStatus Pelkor_ReadStatusRegister(ViSession vi, ViSession io, ViInt32 *value) {
    return queryInt16(vi, io, PELKOR_STATUS_QUERY, PELKOR_STATUS_REPLY, value);
}

ViStatus Pelkor_AskStatusRegister(ViSession io, ViInt16 *value) {
    ViInt16 answer = 0;
    ViStatus status = viPrintf(io, "%s", PELKOR_STATUS_QUERY);

    if (status >= VI_SUCCESS) {
        status = viScanf(io, PELKOR_STATUS_REPLY, &answer);
    }
    if (status >= VI_SUCCESS) {
        *value = answer;
    }
    return status;
}

ViStatus Pelkor_AskIdentity(ViSession io, ViInt32 bufferSize, ViChar buffer[]) {
    ViUInt32 count = 0;
    ViStatus status = viPrintf(io, "%s", PELKOR_ID_QUERY);

    buffer[0] = '\0';
    if (status >= VI_SUCCESS) {
        status = viRead(io, (ViPBuf)buffer, (ViUInt32)(bufferSize - 1), &count);
    }
    if (status >= VI_SUCCESS) {
        buffer[count < (ViUInt32)(bufferSize - 1) ? count : (ViUInt32)(bufferSize - 1)] = '\0';
    }
    return status;
}

static const PelkorCommandForms registerForms[] = {
    /* the write form is the reply read without keeping it */
    [PELKOR_REGISTER_ACCUMULATED] = {"ASTS?", "ASTS %ld", "ASTS %*ld"},
    [PELKOR_REGISTER_FAULT] = {"FAULT?", "FAULT %ld", "FAULT %*ld"},
};

ViStatus Pelkor_ReadRegister(ViSession vi, ViSession io, PelkorRegister which, ViInt32 *value) {
    if (value == VI_NULL) {
        return query(vi, io, registerForms[which].query, registerForms[which].write);
    }
    return query(vi, io, registerForms[which].query, registerForms[which].reply, value);
}

#define PELKOR_ERROR_QUERY "ERR?"
#define PELKOR_ERROR_REPLY "ERR %ld"

ViStatus Pelkor_ReadErrorCode(ViSession vi, ViSession io, ViInt32 *code) {
    return query(vi, io, PELKOR_ERROR_QUERY, PELKOR_ERROR_REPLY, code);
}

void Pelkor_DiscardErrorCode(ViSession io) {
    ViInt32 code = 0;

    viPrintf(io, "%s", PELKOR_ERROR_QUERY);
    Pelkor_Pause();
    viScanf(io, PELKOR_ERROR_REPLY, &code);
}

/* ---- remote state -------------------------------------------------------------------- */

/* Families ZMA, ZMB and ZMC. */
static IviRangeTableEntry remoteModeEntries[] = {
    {PELKOR_VAL_LOCAL, 0, 0, "REM OFF", 0},
    {PELKOR_VAL_REMOTE, 0, 0, "REM ON", 0},
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
IviRangeTable attrRemoteModeRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, remoteModeEntries};

/* Families ZK and ZME, which switch their local mode instead. */
static IviRangeTableEntry localModeEntries[] = {
    {PELKOR_VAL_LOCAL, 0, 0, "LOC ON", 0},
    {PELKOR_VAL_REMOTE, 0, 0, "LOC OFF", 0},
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
IviRangeTable attrLocalModeRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, localModeEntries};

ViStatus Pelkor_WriteRemoteMode(ViSession vi, ViSession io, ViBoolean localFamily, ViInt32 mode) {
    IviRangeTablePtr table = localFamily ? &attrLocalModeRangeTable : &attrRemoteModeRangeTable;
    ViString text = VI_NULL;
    ViStatus status = Ivi_GetViInt32EntryFromValue(mode, table, VI_NULL, VI_NULL, VI_NULL, VI_NULL, &text, VI_NULL);

    if (status < VI_SUCCESS) {
        return Pelkor_RecordParamError(vi, status, 2, "Remote State");
    }
    return command(vi, io, "%s", text);
}

/* ---- commands without a value, measurement, identity -------------------------------- */

ViStatus Pelkor_SendClear(ViSession vi, ViSession io) {
    return command(vi, io, "%s", "CLR");
}

ViStatus Pelkor_SendProtectionReset(ViSession vi, ViSession io) {
    return command(vi, io, "%s", "RST");
}

ViStatus Pelkor_SendTrigger(ViSession vi, ViSession io) {
    return command(vi, io, "%s", "TRG");
}

ViStatus Pelkor_ReadMeasurement(ViSession vi, ViSession io, ViBoolean voltage, ViReal64 *reading) {
    if (voltage) {
        return query(vi, io, "VOUT?", "VOUT %lf", reading);
    }
    return query(vi, io, "IOUT?", "IOUT %lf", reading);
}

/* Drops whole "ERR <code>" lines from the start of a reply; returns what is left. */
static ViUInt32 dropStaleErrorReplies(ViChar buffer[]) {
    size_t length = strlen(buffer);

    while (strncmp(buffer, "ERR ", 4) == 0) {
        const char *end = strchr(buffer, '\r');
        size_t i;

        if (end == NULL) {
            break;
        }
        for (i = 4; buffer + i < end && isdigit((unsigned char)buffer[i]); i++) {
        }
        if (i == 4 || buffer + i != end) {
            break;
        }
        length -= (size_t)(end + 1 - buffer);
        memmove(buffer, end + 1, length + 1);
    }
    return (ViUInt32)length;
}

ViStatus Pelkor_QueryIDResponse(ViSession vi, ViSession io, ViInt32 bufferSize, ViChar buffer[]) {
    ViStatus status;
    ViUInt32 count = 0;
    int attempt;

    if (buffer == VI_NULL || bufferSize < 1) {
        return Pelkor_RecordError(vi, IVI_ERROR_INVALID_PARAMETER);
    }
    buffer[0] = '\0';
    status = command(vi, io, "%s", PELKOR_ID_QUERY);
    if (status < VI_SUCCESS) {
        return status;
    }
    /* raw read: the reply is kept as the supply sent it; a full buffer is no
     * error. An opening asks "ERR?" first; the answer to such a query of an
     * attempt abandoned on the same port may still come ahead of ours, and is
     * no part of the identification: it is dropped, and read past once. */
    for (attempt = 0; attempt < 2; attempt++) {
        status = viRead(io, (ViPBuf)buffer, (ViUInt32)(bufferSize - 1), &count);
        if (status < VI_SUCCESS) {
            return Pelkor_RecordError(vi, status);
        }
        if (count > (ViUInt32)(bufferSize - 1)) {
            count = (ViUInt32)(bufferSize - 1);
        }
        buffer[count] = '\0';
        count = dropStaleErrorReplies(buffer);
        if (count > 0) {
            break;
        }
    }
    return VI_SUCCESS;
}

ViStatus Pelkor_ReadFirmwareRevision(ViSession vi, ViSession io, ViChar revision[]) {
    /* everything up to the first carriage return; the width bounds the copy */
    return query(vi, io, "ROM?", "%256[^\r]", revision);
}
