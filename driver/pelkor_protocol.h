/* The supply's command set: every command and query the driver sends and the
 * form of every reply it reads. Nothing else in the driver spells a command
 * or calls the formatted I/O functions, but for the mnemonics of the commands
 * that keep one value, which pelkor_attribute_rows.h lists beside the settings.
 *
 * A command is one formatted write followed by the pause (configureableDelay);
 * a query is one write, the pause, and one read of the reply. A failed write
 * or read is recorded in the session's error information and returned; a
 * failed write is neither followed by the pause nor by a read. */
#ifndef PELKOR_PROTOCOL_H
#define PELKOR_PROTOCOL_H

#include "Pelkor.h"
#include "ivi.h"
#include "pelkor_attribute_rows.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELKOR_PROTOCOL_INTERNAL __attribute__((visibility("hidden")))
#else
#define PELKOR_PROTOCOL_INTERNAL
#endif

/* On/off settings: "<name> 0|1" and "<name>?"; PELKOR_SWITCH_<mnemonic>. */
#define PELKOR_SWITCH_ENUM(mnemonic, conversion) PELKOR_SWITCH_##mnemonic,
typedef enum { PELKOR_SWITCH_COMMANDS(PELKOR_SWITCH_ENUM) PELKOR_SWITCH_COUNT } PelkorSwitch;
#undef PELKOR_SWITCH_ENUM

PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_WriteSwitch(ViSession vi, ViSession io, PelkorSwitch which, ViBoolean on);
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadSwitch(ViSession vi, ViSession io, PelkorSwitch which, ViBoolean *on);

/* Real-valued settings: "<name> <value>" and "<name>?"; PELKOR_SETTING_<mnemonic>. */
#define PELKOR_SETTING_ENUM(mnemonic, conversion) PELKOR_SETTING_##mnemonic,
typedef enum { PELKOR_SETTING_COMMANDS(PELKOR_SETTING_ENUM) PELKOR_SETTING_COUNT } PelkorSetting;
#undef PELKOR_SETTING_ENUM

PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_WriteSetting(ViSession vi, ViSession io, PelkorSetting which, ViReal64 value);
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadSetting(ViSession vi, ViSession io, PelkorSetting which, ViReal64 *value);

/* Foldback mode ("FOLD"), a 16-bit number on the wire. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_WriteFoldback(ViSession vi, ViSession io, ViInt32 mode);
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadFoldback(ViSession vi, ViSession io, ViInt32 *mode);

/* Condition masks: the setting text goes out unchanged ("MASK %s", "UNMASK %s"). */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_WriteMask(ViSession vi, ViSession io, ViConstString setting);
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_WriteUnmask(ViSession vi, ViSession io, ViConstString setting);
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadUnmask(ViSession vi, ViSession io, ViInt32 *condition);

/* The status register ("STS?"): 16 bits on the wire, sign-extended into value. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadStatusRegister(ViSession vi, ViSession io, ViInt32 *value);
/* The same exchange on the link alone, with neither the pause nor any record
 * in a session: a report about a failing supply adds nothing of its own to
 * what it reports. value changes only when an answer was read. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_AskStatusRegister(ViSession io, ViInt16 *value);

/* "ID?" on the link alone, as Pelkor_AskStatusRegister: the raw reply, cut to
 * bufferSize - 1 characters, for a look at what answers on a link. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_AskIdentity(ViSession io, ViInt32 bufferSize, ViChar buffer[]);

/* Registers that a read may clear on the supply. A null value reads the reply
 * and keeps nothing. */
typedef enum {
    PELKOR_REGISTER_ACCUMULATED, /* ASTS */
    PELKOR_REGISTER_FAULT        /* FAULT */
} PelkorRegister;

PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadRegister(ViSession vi, ViSession io, PelkorRegister which, ViInt32 *value);

/* The supply's pending error code ("ERR?"); reading it clears it. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadErrorCode(ViSession vi, ViSession io, ViInt32 *code);
/* The same exchange whose every step may fail unnoticed: it clears an error
 * left from before, and a supply that does not answer must not stop the caller. */
PELKOR_PROTOCOL_INTERNAL void Pelkor_DiscardErrorCode(ViSession io);

/* Remote or local operation. Families that switch their local mode instead
 * (ZK, ZME) take localFamily. A value outside the table is recorded
 * (VI_ERROR_PARAMETER2, "Remote State") and nothing is sent. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_WriteRemoteMode(ViSession vi, ViSession io, ViBoolean localFamily,
                                                         ViInt32 mode);
/* Shared by every session: these are the attribute's range tables too. */
PELKOR_PROTOCOL_INTERNAL extern IviRangeTable attrRemoteModeRangeTable;
PELKOR_PROTOCOL_INTERNAL extern IviRangeTable attrLocalModeRangeTable;

/* Commands without a value. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_SendClear(ViSession vi, ViSession io);           /* CLR */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_SendProtectionReset(ViSession vi, ViSession io); /* RST */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_SendTrigger(ViSession vi, ViSession io);         /* TRG */

/* The output's measured voltage ("VOUT?") or, without voltage, current ("IOUT?"). */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadMeasurement(ViSession vi, ViSession io, ViBoolean voltage,
                                                         ViReal64 *reading);

/* Sends "ID?" and reads the raw reply (at most bufferSize - 1 bytes). */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_QueryIDResponse(ViSession vi, ViSession io, ViInt32 bufferSize,
                                                         ViChar buffer[]);
/* The firmware revision ("ROM?"): the reply up to its first carriage return,
 * at most 256 characters; revision holds at least 257. */
PELKOR_PROTOCOL_INTERNAL ViStatus Pelkor_ReadFirmwareRevision(ViSession vi, ViSession io, ViChar revision[]);

#ifdef __cplusplus
}
#endif

#endif
