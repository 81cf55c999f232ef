/** @file Pelkor.h
 * Pelkor DC power supply driver: the public C interface.
 *
 * One driver session drives one supply of the 59 supported models (families
 * ZMA, ZMB, ZMC, ZME and ZK) over GPIB, a serial port or a TCP gateway, or
 * simulates one. All state of a session lives in typed attributes kept by the
 * attribute engine; the functions below set and get them, or send the few
 * commands that are no attributes.
 *
 * Every function returns a ViStatus: 0 for success, a negative value for an
 * error and a positive value for a warning. Usable from C and C++.
 *
 * What the function comments below take for granted:
 * - Units: volts, amperes and seconds, as on the supply's front panel.
 * - channelName: "1" or "" (the supplies have one output); another name
 *   is refused with a channel-name error.
 * - The wire: a command is one line ended by a carriage return on a serial
 *   port or TCP gateway (EOI on GPIB); a query is the command's mnemonic and
 *   "?", answered by the mnemonic and the value ("VSET?" -> "VSET 12.5").
 *   On a serial port or TCP gateway the driver waits 75 ms after every
 *   command and before it reads every answer, as the supplies need.
 * - The status check: after a call that talked to the supply, and only while
 *   the session's QueryInstrStatus option is on, the driver sends "STS?" and,
 *   when the ERR bit is set, "ERR?". A supply error code other than 0, 4 or 8,
 *   or an OT, ACF or SNSP condition, fails the call with
 *   PELKOR_ERROR_INSTRUMENT_STATUS; the code is kept for
 *   Pelkor_GetSupplyError. The one-line setters skip the check.
 * - The cache: while the Cache option is on, a setting equal (to the
 *   attribute's precision) to the value the session holds as the supply's is
 *   not sent again, and a read of such a value asks nothing; a status check
 *   that finds an error makes the session forget what it wrote since the last
 *   good one, and Pelkor_InvalidateAllAttributes makes it forget everything.
 * - Range checking: while the RangeCheck option is on, a value outside the
 *   model's ratings is refused with PELKOR_ERROR_INVALID_VALUE and nothing is
 *   sent.
 * - Simulation (option Simulate=1): nothing is opened or sent; settings are
 *   kept in the session and read back from it.
 * - Errors: a failed call returns its status and records it in the session's
 *   error information (the calling thread's when there is no session), where
 *   Pelkor_GetError and Pelkor_GetErrorInfo find it with its elaboration. A
 *   link failure returns the I/O layer's code: VI_ERROR_TMO when the supply did
 *   not answer in time, VI_ERROR_IO when the link failed. */
#ifndef PELKOR_H
#define PELKOR_H

#include "visatype.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELKOR_API __attribute__((visibility("default")))
#else
#define PELKOR_API
#endif

/* ==== attribute ids ========================================================== */

/* Id bases of the attribute engine. */
#define PELKOR_ENGINE_ATTR_BASE 1050000
#define PELKOR_PRIVATE_ATTR_BASE 1100000
#define PELKOR_PUBLIC_ATTR_BASE 1150000
#define PELKOR_CLASS_ATTR_BASE 1250000

/* Inherent attributes of every session. */
#define PELKOR_ATTR_RANGE_CHECK (PELKOR_ENGINE_ATTR_BASE + 2L)
#define PELKOR_ATTR_QUERY_INSTRUMENT_STATUS (PELKOR_ENGINE_ATTR_BASE + 3L)
#define PELKOR_ATTR_CACHE (PELKOR_ENGINE_ATTR_BASE + 4L)
#define PELKOR_ATTR_SIMULATE (PELKOR_ENGINE_ATTR_BASE + 5L)
#define PELKOR_ATTR_RECORD_COERCIONS (PELKOR_ENGINE_ATTR_BASE + 6L)
#define PELKOR_ATTR_DRIVER_SETUP (PELKOR_ENGINE_ATTR_BASE + 7L)
#define PELKOR_ATTR_INTERCHANGE_CHECK (PELKOR_ENGINE_ATTR_BASE + 21L)
#define PELKOR_ATTR_PRIMARY_ERROR (PELKOR_ENGINE_ATTR_BASE + 101L)
#define PELKOR_ATTR_SECONDARY_ERROR (PELKOR_ENGINE_ATTR_BASE + 102L)
#define PELKOR_ATTR_ERROR_ELABORATION (PELKOR_ENGINE_ATTR_BASE + 103L)
#define PELKOR_ATTR_CHANNEL_COUNT (PELKOR_ENGINE_ATTR_BASE + 203L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_PREFIX (PELKOR_ENGINE_ATTR_BASE + 302L)
#define PELKOR_ATTR_IO_RESOURCE_DESCRIPTOR (PELKOR_ENGINE_ATTR_BASE + 304L)
#define PELKOR_ATTR_LOGICAL_NAME (PELKOR_ENGINE_ATTR_BASE + 305L)
#define PELKOR_ATTR_IO_SESSION (PELKOR_ENGINE_ATTR_BASE + 322L)
#define PELKOR_ATTR_IO_SESSION_TYPE (PELKOR_ENGINE_ATTR_BASE + 324L)
#define PELKOR_ATTR_SUPPORTED_INSTRUMENT_MODELS (PELKOR_ENGINE_ATTR_BASE + 327L)
#define PELKOR_ATTR_GROUP_CAPABILITIES (PELKOR_ENGINE_ATTR_BASE + 401L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION (PELKOR_ENGINE_ATTR_BASE + 503L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_MINOR_VERSION (PELKOR_ENGINE_ATTR_BASE + 504L)
#define PELKOR_ATTR_INSTRUMENT_FIRMWARE_REVISION (PELKOR_ENGINE_ATTR_BASE + 510L)
#define PELKOR_ATTR_INSTRUMENT_MANUFACTURER (PELKOR_ENGINE_ATTR_BASE + 511L)
#define PELKOR_ATTR_INSTRUMENT_MODEL (PELKOR_ENGINE_ATTR_BASE + 512L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_VENDOR (PELKOR_ENGINE_ATTR_BASE + 513L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_DESCRIPTION (PELKOR_ENGINE_ATTR_BASE + 514L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION (PELKOR_ENGINE_ATTR_BASE + 515L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION (PELKOR_ENGINE_ATTR_BASE + 516L)
#define PELKOR_ATTR_SPECIFIC_DRIVER_REVISION (PELKOR_ENGINE_ATTR_BASE + 551L)

/* DC power supply class attributes (per channel). */
#define IVIDCPWR_ATTR_VOLTAGE_LEVEL (PELKOR_CLASS_ATTR_BASE + 1L)
#define IVIDCPWR_ATTR_OVP_ENABLED (PELKOR_CLASS_ATTR_BASE + 2L)
#define IVIDCPWR_ATTR_OVP_LIMIT (PELKOR_CLASS_ATTR_BASE + 3L)
#define IVIDCPWR_ATTR_CURRENT_LIMIT_BEHAVIOR (PELKOR_CLASS_ATTR_BASE + 4L)
#define IVIDCPWR_ATTR_CURRENT_LIMIT (PELKOR_CLASS_ATTR_BASE + 5L)
#define IVIDCPWR_ATTR_OUTPUT_ENABLED (PELKOR_CLASS_ATTR_BASE + 6L)
#define IVIDCPWR_ATTR_TRIGGER_SOURCE (PELKOR_CLASS_ATTR_BASE + 101L)
#define IVIDCPWR_ATTR_TRIGGERED_CURRENT_LIMIT (PELKOR_CLASS_ATTR_BASE + 102L)
#define IVIDCPWR_ATTR_TRIGGERED_VOLTAGE_LEVEL (PELKOR_CLASS_ATTR_BASE + 103L)

/* The driver's attributes. Class attributes keep the class ids. */
#define PELKOR_ATTR_OUTPUT_ENABLED IVIDCPWR_ATTR_OUTPUT_ENABLED                   /* ViBoolean, per channel */
#define PELKOR_ATTR_AUXA_ENABLED (PELKOR_PUBLIC_ATTR_BASE + 2L)                   /* ViBoolean, per channel */
#define PELKOR_ATTR_SRQ_ENABLED (PELKOR_PUBLIC_ATTR_BASE + 5L)                    /* ViBoolean, per channel */
#define PELKOR_ATTR_AUXB_ENABLED (PELKOR_PUBLIC_ATTR_BASE + 3L)                   /* ViBoolean, per channel */
#define PELKOR_ATTR_CMODE_ENABLED (PELKOR_PUBLIC_ATTR_BASE + 4L)                  /* ViBoolean, per channel */
#define PELKOR_ATTR_HOLD_ENABLED (PELKOR_PUBLIC_ATTR_BASE + 7L)                   /* ViBoolean, per channel */
#define PELKOR_ATTR_VOLTAGE_LEVEL IVIDCPWR_ATTR_VOLTAGE_LEVEL                     /* ViReal64 V, per channel */
#define PELKOR_ATTR_OVP_LIMIT IVIDCPWR_ATTR_OVP_LIMIT                             /* ViReal64 V, per channel */
#define PELKOR_ATTR_CURRENT_LIMIT IVIDCPWR_ATTR_CURRENT_LIMIT                     /* ViReal64 A, per channel */
#define PELKOR_ATTR_MAXIMUM_CURRENT_LIMIT (PELKOR_PUBLIC_ATTR_BASE + 8L)          /* ViReal64 A, per channel */
#define PELKOR_ATTR_MAXIMUM_VOLTAGE (PELKOR_PUBLIC_ATTR_BASE + 12L)               /* ViReal64 V, per channel */
#define PELKOR_ATTR_TRIGGERED_VOLTAGE_LEVEL IVIDCPWR_ATTR_TRIGGERED_VOLTAGE_LEVEL /* ViReal64 V */
#define PELKOR_ATTR_TRIGGERED_CURRENT_LIMIT IVIDCPWR_ATTR_TRIGGERED_CURRENT_LIMIT /* ViReal64 A */
#define PELKOR_ATTR_ID_QUERY_RESPONSE (PELKOR_PUBLIC_ATTR_BASE + 1L)              /* ViString, read only */
#define PELKOR_ATTR_OPC_TIMEOUT (PELKOR_PRIVATE_ATTR_BASE + 1L)                   /* ViInt32 ms, hidden */
#define PELKOR_ATTR_FAULT_DELAY (PELKOR_PUBLIC_ATTR_BASE + 13L)                   /* ViReal64 s, per channel */
#define PELKOR_ATTR_FOLDBACK_SETTING (PELKOR_PUBLIC_ATTR_BASE + 6L)               /* ViInt32, per channel */
#define PELKOR_ATTR_UNMASK_CONDITION (PELKOR_PUBLIC_ATTR_BASE + 11L)              /* ViInt32, per channel */
#define PELKOR_ATTR_MASK_SETTING (PELKOR_PUBLIC_ATTR_BASE + 9L)                   /* ViString, per channel */
#define PELKOR_ATTR_UNMASK_SETTING (PELKOR_PUBLIC_ATTR_BASE + 10L)                /* ViString, per channel */
#define PELKOR_ATTR_INSTR_STATUS_REG (PELKOR_PRIVATE_ATTR_BASE + 2L)              /* ViInt32, hidden */
#define PELKOR_ATTR_CURRENT_LIMIT_BEHAVIOR IVIDCPWR_ATTR_CURRENT_LIMIT_BEHAVIOR   /* ViInt32 */
#define PELKOR_ATTR_OVP_ENABLED IVIDCPWR_ATTR_OVP_ENABLED                         /* ViBoolean, always true */
#define PELKOR_ATTR_TRIGGER_SOURCE IVIDCPWR_ATTR_TRIGGER_SOURCE                   /* ViInt32, always 0 */
#define PELKOR_ATTR_REMOTE_MODE (PELKOR_PUBLIC_ATTR_BASE + 14L)                   /* ViInt32, no channel */

/* ==== value constants ========================================================= */

/* PELKOR_ATTR_CURRENT_LIMIT_BEHAVIOR */
#define IVIDCPWR_VAL_CURRENT_REGULATE 0
#define IVIDCPWR_VAL_CURRENT_TRIP 1
#define PELKOR_VAL_CURRENT_REGULATE IVIDCPWR_VAL_CURRENT_REGULATE
#define PELKOR_VAL_CURRENT_TRIP IVIDCPWR_VAL_CURRENT_TRIP

/* PELKOR_ATTR_TRIGGER_SOURCE (the supplies know only the immediate source) */
#define IVIDCPWR_VAL_TRIG_IMMEDIATE 0
#define IVIDCPWR_VAL_TRIG_EXTERNAL 1
#define IVIDCPWR_VAL_SOFTWARE_TRIG 2
#define IVIDCPWR_VAL_TRIG_TTL0 3
#define IVIDCPWR_VAL_TRIG_TTL1 4
#define IVIDCPWR_VAL_TRIG_TTL2 5
#define IVIDCPWR_VAL_TRIG_TTL3 6
#define IVIDCPWR_VAL_TRIG_TTL4 7
#define IVIDCPWR_VAL_TRIG_TTL5 8
#define IVIDCPWR_VAL_TRIG_TTL6 9
#define IVIDCPWR_VAL_TRIG_TTL7 10
#define IVIDCPWR_VAL_TRIG_ECL0 11
#define IVIDCPWR_VAL_TRIG_ECL1 12
#define IVIDCPWR_VAL_TRIG_PXI_STAR 13
#define IVIDCPWR_VAL_TRIG_RTSI_0 14
#define IVIDCPWR_VAL_TRIG_RTSI_1 15
#define IVIDCPWR_VAL_TRIG_RTSI_2 16
#define IVIDCPWR_VAL_TRIG_RTSI_3 17
#define IVIDCPWR_VAL_TRIG_RTSI_4 18
#define IVIDCPWR_VAL_TRIG_RTSI_5 19
#define IVIDCPWR_VAL_TRIG_RTSI_6 20

/* Pelkor_ConfigureOutputRange range type */
#define IVIDCPWR_VAL_RANGE_CURRENT 0
#define IVIDCPWR_VAL_RANGE_VOLTAGE 1

/* Pelkor_QueryOutputState output state */
#define IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE 0
#define IVIDCPWR_VAL_OUTPUT_CONSTANT_CURRENT 1
#define IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE 2
#define IVIDCPWR_VAL_OUTPUT_OVER_CURRENT 3 /* not supported: refused */
#define IVIDCPWR_VAL_OUTPUT_UNREGULATED 4
#define PELKOR_VAL_OUTPUT_OVER_TEMPERATURE 1001
#define PELKOR_VAL_OUTPUT_FOLDBACK 1002

/* Pelkor_Measure measurement type */
#define IVIDCPWR_VAL_MEASURE_CURRENT 0
#define IVIDCPWR_VAL_MEASURE_VOLTAGE 1
/* A simulated session measures this share of the setpoint, so a reading looks
 * like a real output under load and differs visibly from the setpoint. */
#define PELKOR_SIMULATED_MEASURE_FACTOR 0.95

/* PELKOR_ATTR_FOLDBACK_SETTING */
#define PELKOR_VAL_FOLDBACK_OFF 0
#define PELKOR_VAL_FOLDBACK_CV 1 /* fold back on entering constant voltage */
#define PELKOR_VAL_FOLDBACK_CC 2 /* fold back on entering constant current */

/* PELKOR_ATTR_REMOTE_MODE and Pelkor_SetRemoteMode */
#define PELKOR_VAL_LOCAL 0
#define PELKOR_VAL_REMOTE 1

/* Bits of the supply's status register ("STS?"). The word after
 * PELKOR_VAL_STATUS_ names the bit: it is the supply's word for the condition
 * in a mask or unmask setting, and the name every front end shows. */
#define PELKOR_VAL_STATUS_CV 0x0001   /* constant voltage */
#define PELKOR_VAL_STATUS_CC 0x0002   /* constant current */
#define PELKOR_VAL_STATUS_OV 0x0008   /* over-voltage */
#define PELKOR_VAL_STATUS_OT 0x0010   /* over-temperature */
#define PELKOR_VAL_STATUS_SD 0x0020   /* shutdown */
#define PELKOR_VAL_STATUS_FOLD 0x0040 /* foldback */
#define PELKOR_VAL_STATUS_ERR 0x0080  /* an error is pending ("ERR?") */
#define PELKOR_VAL_STATUS_PON 0x0100  /* power on */
#define PELKOR_VAL_STATUS_REM 0x0200  /* remote mode */
#define PELKOR_VAL_STATUS_ACF 0x0400  /* AC fail */
#define PELKOR_VAL_STATUS_OPF 0x0800
#define PELKOR_VAL_STATUS_SNSP 0x1000
/* Every bit, in bit order, as X(word): PELKOR_VAL_STATUS_##word is the bit
 * and #word its name. A table of the names:
 *     #define ROW(word) {PELKOR_VAL_STATUS_##word, #word},
 *     static const struct { unsigned bit; const char *name; } names[] = {PELKOR_STATUS_WORDS(ROW)}; */
#define PELKOR_STATUS_WORDS(X) X(CV) X(CC) X(OV) X(OT) X(SD) X(FOLD) X(ERR) X(PON) X(REM) X(ACF) X(OPF) X(SNSP)
/* The bits that make the status check fail. */
#define PELKOR_VAL_STATUS_ERROR_MASK 0x1490

/* The default model (index 15 of the model table). */
#define PELKOR_VAL_DEFAULT_MODEL_INDEX 15
#define PELKOR_VAL_MODEL_COUNT 59

/* ==== status codes ============================================================= */

#define PELKOR_WARN_FUNCTION_NOT_SUPPORTED VI_STATUS(0x3FFA4001)
#define PELKOR_WARN_OVP_CANNOT_BE_DISABLED VI_STATUS(0x3FFA4002)
#define IVIDCPWR_ERROR_TRIGGER_NOT_SOFTWARE VI_STATUS(0xBFFA1001)

/* Codes of the engine and the I/O layer that driver functions return. */
#define PELKOR_ERROR_INSTRUMENT_STATUS VI_STATUS(0xBFFA0001) /* the supply flagged an error */
#define PELKOR_ERROR_INVALID_PARAMETER VI_STATUS(0xBFFA000F)
#define PELKOR_ERROR_INVALID_VALUE VI_STATUS(0xBFFA0010)
#define PELKOR_ERROR_BAD_OPTION_VALUE VI_STATUS(0xBFFA004C)
#define PELKOR_ERROR_FAIL_ID_QUERY VI_STATUS(0xBFFC0011) /* unknown or different model */
#define PELKOR_WARN_NSUP_SELF_TEST VI_STATUS(0x3FFC0103)

/* The I/O layer's codes that driver functions pass on and a caller tells
 * apart, spelled as the I/O layer spells them, so that a caller needs no
 * header of it. A file that sees both definitions compiles only while they
 * agree. */
#define VI_ERROR_TMO VI_STATUS(0xBFFF0015)   /* the supply did not answer in time */
#define VI_ERROR_ALLOC VI_STATUS(0xBFFF003C) /* out of memory */
#define VI_ERROR_IO VI_STATUS(0xBFFF003E)    /* the link failed */

/* ==== session ===================================================================== */

/** Opens a session with the empty option string: Pelkor_InitWithOptions with
 * options "". A null newVi is refused with PELKOR_ERROR_INVALID_PARAMETER. */
PELKOR_API ViStatus Pelkor_init(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice, ViSession *newVi);
/** Opens a session on one supply and returns its handle in newVi.
 *
 * resourceName: "GPIB0::5::INSTR", "ASRL1::INSTR" (port number, aliases
 * apply), "ASRL/dev/ttyUSB0::INSTR" or "TCPIP::host::port::SOCKET".
 * optionString: comma-separated options ("Simulate=1,RangeCheck=0,Cache=1");
 * a last option "DriverSetup=..." holds entries separated by ';': "Model:ZMB20-50"
 * chooses the model, "Timeout:500" the link's time-out in ms for every
 * exchange from the open's own on (default 5000 ms; 1 ms to 1 h), e.g.
 * "DriverSetup=Model:ZMA60-20;Timeout:500".
 *
 * On the wire: "ERR?" first, to clear an error the supply held from before
 * (its answer, or none, is ignored). With IDQuery, "ID?": the first word after
 * "ID" of the reply names the model (or, when the driver setup named it, must
 * name the same one). With neither IDQuery nor a model in the driver setup
 * the model is ZMA12-100. With resetDevice, the remote command of the model's
 * family on a serial port or TCP gateway, then "CLR" (as Pelkor_reset);
 * without it nothing is set. Last the status check.
 *
 * Errors: PELKOR_ERROR_FAIL_ID_QUERY (a reply that is no identification, an
 * unknown model, or another model than the driver setup names),
 * PELKOR_ERROR_BAD_OPTION_VALUE (a bad option value or model name), the
 * engine's bad-option-name error (an unknown option),
 * PELKOR_ERROR_INVALID_PARAMETER (null newVi), the I/O layer's codes (a
 * resource that cannot be opened, VI_ERROR_TMO for a silent supply). A failed
 * opening leaves newVi VI_NULL, closes the link and keeps the error in the
 * calling thread's error information (Pelkor_GetError with VI_NULL). */
PELKOR_API ViStatus Pelkor_InitWithOptions(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice,
                                           ViConstString optionString, ViSession *newVi);
/** Closes the link and frees the session; sends nothing. The handle is no
 * longer usable afterwards, even when closing the link returned an error. */
PELKOR_API ViStatus Pelkor_close(ViSession vi);

/* ==== reset, clear, remote ========================================================= */

/** Sends "CLR", which clears the supply's settings, forgets every cached
 * value, then runs the status check. A failed "CLR" keeps the cache as it
 * was. Simulated: only the cache is forgotten. */
PELKOR_API ViStatus Pelkor_reset(ViSession vi);
/** Pelkor_reset, then the session's default setup (none unless configured). */
PELKOR_API ViStatus Pelkor_ResetWithDefaults(ViSession vi);
/** Sends "CLR" only: no cache is forgotten and no status check follows.
 * Simulated: does nothing. */
PELKOR_API ViStatus Pelkor_Disable(ViSession vi);
/** Puts the supply under remote control or back to local.
 * remoteMode: PELKOR_VAL_REMOTE (1) or PELKOR_VAL_LOCAL (0).
 * Sends "REM ON" / "REM OFF" to the ZMA, ZMB and ZMC families and "LOC OFF" /
 * "LOC ON" to ZK and ZME (not again while the session knows the supply is
 * in that mode), then the status check. Another value is refused with a
 * parameter error and nothing is sent. */
PELKOR_API ViStatus Pelkor_SetRemoteMode(ViSession vi, ViInt32 remoteMode);

/* ==== status, fault and error reporting ============================================= */

/** Reads and clears the supply's pending error: sends "ERR?" and returns the
 * code in errorCode and its text in errorMessage (at least 256 characters),
 * "Unknown Error Code" for a code without one. No status check follows.
 * Simulated: 0, "No Errors". Null arguments: PELKOR_ERROR_INVALID_PARAMETER. */
PELKOR_API ViStatus Pelkor_error_query(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]);
/** Describes a status code of this driver, its engine or its I/O layer in
 * errorMessage (256 characters). vi may be VI_NULL. Sends nothing. */
PELKOR_API ViStatus Pelkor_error_message(ViSession vi, ViStatus errorCode, ViChar errorMessage[]);
/** Takes the error information of vi (VI_NULL: of the calling thread) as
 * errorCode, the primary status, and one text in description: "Primary Error:
 * (Hex 0xBFFA0010) " and the code's text, then the secondary error and the
 * elaboration on lines of their own. bufferSize 0 returns the needed size and
 * leaves the information in place; a smaller buffer gets a cut copy and the
 * needed size is returned; a negative size copies everything. Sends nothing. */
PELKOR_API ViStatus Pelkor_GetError(ViSession vi, ViStatus *errorCode, ViInt32 bufferSize, ViChar description[]);
/** Clears the error information of vi (VI_NULL: of the calling thread). */
PELKOR_API ViStatus Pelkor_ClearError(ViSession vi);
/** Takes the error information of vi (VI_NULL: of the calling thread): the
 * primary and secondary status and the elaboration (errorElaboration holds
 * 256 characters). The information is cleared. Sends nothing. */
PELKOR_API ViStatus Pelkor_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                                        ViChar errorElaboration[]);
/** Clears the error information of vi (VI_NULL: of the calling thread). */
PELKOR_API ViStatus Pelkor_ClearErrorInfo(ViSession vi);
/** The supply's own error code that failed the most recent status check (or
 * Pelkor_ConfirmSettings) of the session, and its text from the table of
 * Pelkor_error_query; 0 and "No Errors" when that check found none, or failed
 * on a condition without a code (OT, ACF, SNSP). The check reads the code off
 * the supply, which forgets it, so this is where a caller finds it after a
 * call failed with PELKOR_ERROR_INSTRUMENT_STATUS. Nothing is sent. message
 * holds 256 characters. */
PELKOR_API ViStatus Pelkor_GetSupplyError(ViSession vi, ViInt32 *code, ViChar message[]);
/** Asks the supply whether it took what was sent to it, whatever the session's
 * QueryInstrStatus: sends "STS?" and, when the ERR bit is set, "ERR?" (which
 * clears the supply's error). A pending code other than 0 and 8 is a refusal
 * (8 is left by a read without a query, never by a setting); so is such a
 * code that a status check of the session read and let pass since the last
 * confirmation (the status check tolerates 4, an unrecognized word). A
 * refusal returns PELKOR_ERROR_INSTRUMENT_STATUS, keeps the code for
 * Pelkor_GetSupplyError, records an elaboration such as "the supply refused
 * it: error 6, Attempt to exceed Soft Limits", and makes the driver forget
 * every cached value, so that nothing refused is taken for the supply's.
 * The other error conditions (OT, ACF, SNSP) are not refusals and do not
 * fail it. Sends nothing and succeeds in a simulated session. Call it right
 * after the settings to confirm: a pending error is the supply's latest one. */
PELKOR_API ViStatus Pelkor_ConfirmSettings(ViSession vi);
/** Reads the accumulated status register ("ASTS?"), which the supply clears
 * on reading, into accumulatedState (PELKOR_VAL_STATUS_ bits, every condition
 * since the last read); a null pointer reads and keeps nothing. Then the
 * status check. Simulated: nothing is read and accumulatedState is left as
 * it was. */
PELKOR_API ViStatus Pelkor_QueryAccumulatedState(ViSession vi, ViConstString channelName, ViInt32 *accumulatedState);
/** Reads the fault register ("FAULT?"), which the supply clears on reading,
 * into faultState (PELKOR_VAL_STATUS_ bits of the conditions that were
 * unmasked when they arose); a null pointer reads and keeps nothing. Then the
 * status check. Simulated: nothing is read and faultState is left as it was. */
PELKOR_API ViStatus Pelkor_QueryFaultState(ViSession vi, ViConstString channelName, ViInt32 *faultState);
/** The status register ("STS?"), read from the supply every call; the bits
 * are the PELKOR_VAL_STATUS_ values. Unlike the accumulated and fault
 * registers, reading it clears nothing. Then the status check. A null
 * statusRegister is refused with PELKOR_ERROR_INVALID_PARAMETER. */
PELKOR_API ViStatus Pelkor_QueryStatusRegister(ViSession vi, ViConstString channelName, ViInt32 *statusRegister);
/** Clears the accumulated status register by reading it ("ASTS?"), then the
 * status check. Simulated: does nothing. */
PELKOR_API ViStatus Pelkor_ClearStatus(ViSession vi);
/** Masks conditions: a masked condition never enters the fault register.
 * maskSetting: status mnemonics separated by commas, e.g. "CV,OV", or "ALL" or
 * "NONE". Sends "MASK" and the setting as given ("MASK CV,OV"), on every call
 * (never cached), then the status check. With range checking, a word that is
 * no mnemonic is refused with a parameter error and nothing is sent. */
PELKOR_API ViStatus Pelkor_MaskSetting(ViSession vi, ViConstString channelName, ViConstString maskSetting);
/** Unmasks conditions, as Pelkor_MaskSetting does with "UNMASK". */
PELKOR_API ViStatus Pelkor_UnmaskSetting(ViSession vi, ViConstString channelName, ViConstString unmaskSetting);
/** Reads which conditions are unmasked ("UNMASK?") into unmaskCondition
 * (PELKOR_VAL_STATUS_ bits), then the status check. */
PELKOR_API ViStatus Pelkor_UnmaskCondition(ViSession vi, ViConstString channelName, ViInt32 *unmaskCondition);
/** Enables ("SRQ 1") or disables ("SRQ 0") the supply's service request on
 * GPIB. One-line setter: sent on every call, no status check. */
PELKOR_API ViStatus Pelkor_ConfigureSrqEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);

/* ==== output configuration ============================================================ */
/* The one-line setters (output, CMODE, AUXA, AUXB, hold, voltage, maxima,
 * fault delay, triggered values) send their command and return; they run no
 * status check, so follow them with Pelkor_ConfirmSettings to learn whether
 * the supply took them. A non-zero boolean goes out as 1. */

/** Switches the output on ("OUT 1") or off ("OUT 0"). */
PELKOR_API ViStatus Pelkor_ConfigureOutputEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
/** Switches the supply's CMODE ("CMODE 1" / "CMODE 0"); sent on every call. */
PELKOR_API ViStatus Pelkor_ConfigureCmodeEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
/** Switches the auxiliary output A ("AUXA 1" / "AUXA 0"); sent on every call. */
PELKOR_API ViStatus Pelkor_ConfigureAuxaEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
/** Switches the auxiliary output B ("AUXB 1" / "AUXB 0"); sent on every call. */
PELKOR_API ViStatus Pelkor_ConfigureAuxbEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
/** Switches hold ("HOLD 1" / "HOLD 0"); sent on every call. While hold is on,
 * the triggered voltage and current wait for a trigger
 * (Pelkor_SendSoftwareTrigger). */
PELKOR_API ViStatus Pelkor_ConfigureHoldEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
/** Sets the output voltage in volts, from 0 to the model's rated voltage
 * ("VSET 12.500000" for 12.5 V). */
PELKOR_API ViStatus Pelkor_ConfigureVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 level);
/** Sets the soft limit of the current limit in amperes, from 0 to the model's
 * rated current ("IMAX 5.000000"); the supply refuses a current limit above
 * it. */
PELKOR_API ViStatus Pelkor_MaxCurrentLimit(ViSession vi, ViConstString channelName, ViReal64 limit);
/** Sets the soft limit of the voltage in volts, from 0 to the model's rated
 * voltage ("VMAX 8.000000"); the supply refuses a voltage above it. */
PELKOR_API ViStatus Pelkor_MaxVoltage(ViSession vi, ViConstString channelName, ViReal64 limit);
/** Sets how long a fault condition must last before the supply acts on it,
 * in seconds from 0 to 32 ("DLY 1.500000"). */
PELKOR_API ViStatus Pelkor_ConfigureFaultDelay(ViSession vi, ViConstString channelName, ViReal64 delay);
/** Sets the voltage in volts that a trigger applies while hold is on; the
 * same command as the voltage ("VSET 12.500000"), cached apart from it. */
PELKOR_API ViStatus Pelkor_ConfigureTriggeredVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 level);
/** Sets the current limit in amperes that a trigger applies while hold is
 * on; the same command as the current limit ("ISET 2.000000"), cached apart
 * from it. */
PELKOR_API ViStatus Pelkor_ConfigureTriggeredCurrentLimit(ViSession vi, ViConstString channelName, ViReal64 limit);
/** Sets foldback: PELKOR_VAL_FOLDBACK_OFF (0), _CV (1) or _CC (2), the
 * regulation mode whose entry switches the output off ("FOLD 2"),
 * then the status check. With range checking on, another value is refused
 * with PELKOR_ERROR_INVALID_VALUE and nothing is sent. */
PELKOR_API ViStatus Pelkor_ConfigureFoldbackSetting(ViSession vi, ViConstString channelName, ViInt32 setting);
/** Sets the current limit in amperes (0 to the model's rated current) and what
 * the supply does on reaching it. behavior IVIDCPWR_VAL_CURRENT_TRIP sends
 * "DLY 3.000000" and "FOLD 2" (fold back on constant current after 3 s);
 * IVIDCPWR_VAL_CURRENT_REGULATE reads "FOLD?" and sends "FOLD 0" only when it
 * was 2. Then "ISET" with the limit ("ISET 5.000000") and the status check. A
 * bad behaviour or limit fails with the position of that parameter in the
 * error information; a refused behaviour sends no limit. */
PELKOR_API ViStatus Pelkor_ConfigureCurrentLimit(ViSession vi, ViConstString channelName, ViInt32 behavior,
                                                 ViReal64 limit);
/** Sets the over-voltage protection limit in volts, from 0 to 1.1 times the
 * model's rated voltage ("OVSET 13.000000"), then the status check. The
 * supplies cannot switch OVP off: enabled VI_FALSE records the warning
 * PELKOR_WARN_OVP_CANNOT_BE_DISABLED in the error information and the limit
 * is still set. */
PELKOR_API ViStatus Pelkor_ConfigureOVP(ViSession vi, ViConstString channelName, ViBoolean enabled, ViReal64 limit);
/** Tells whether a range fits: the supplies have one fixed range, so nothing
 * is sent and nothing changes. rangeType IVIDCPWR_VAL_RANGE_CURRENT checks
 * range in amperes against the current limit's range, _VOLTAGE in volts
 * against the voltage's; a value that does not fit is refused with
 * PELKOR_ERROR_INVALID_VALUE. With range checking on, another range type is
 * refused too. */
PELKOR_API ViStatus Pelkor_ConfigureOutputRange(ViSession vi, ViConstString channelName, ViInt32 rangeType,
                                                ViReal64 range);
/** Resets a tripped protection (over-voltage, foldback) so the output can
 * come back: sends "RST", then the status check. Simulated: nothing is sent. */
PELKOR_API ViStatus Pelkor_ResetOutputProtection(ViSession vi, ViConstString channelName);
/** The supplies know only the immediate trigger: sends nothing and returns
 * the warning PELKOR_WARN_FUNCTION_NOT_SUPPORTED, whatever the source. */
PELKOR_API ViStatus Pelkor_ConfigureTriggerSource(ViSession vi, ViConstString channelName, ViInt32 source);

/* ==== measurement, trigger, queries ====================================================== */

/** The model's rated current in amperes, in maxCurrentLimit; it does not
 * depend on voltageLevel, which with range checking on must lie within the
 * model's voltage range (else PELKOR_ERROR_INVALID_VALUE). Sends nothing but
 * a due status check. */
PELKOR_API ViStatus Pelkor_QueryMaxCurrentLimit(ViSession vi, ViConstString channelName, ViReal64 voltageLevel,
                                                ViReal64 *maxCurrentLimit);
/** The model's rated voltage in volts, in maxVoltageLevel; it does not depend
 * on currentLimit, which with range checking on must lie within the model's
 * current range (else PELKOR_ERROR_INVALID_VALUE). Sends nothing but a due
 * status check. */
PELKOR_API ViStatus Pelkor_QueryMaxVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 currentLimit,
                                                ViReal64 *maxVoltageLevel);
/** The highest OVP limit the model takes in volts (1.1 x its rated voltage,
 * as the model table writes it). Sends nothing but a due status check. */
PELKOR_API ViStatus Pelkor_QueryMaxOVPLimit(ViSession vi, ViConstString channelName, ViReal64 *maxOVPLimit);
/** Readies the session for a trigger: sends nothing; the voltage and current
 * setpoints are forgotten, since a trigger may change them. */
PELKOR_API ViStatus Pelkor_Initiate(ViSession vi);
/** Gives up a pending trigger: sends "HOLD 0", which drops the triggered
 * values, reads the setpoints ("VSET?", "ISET?", unless cached) and sends
 * them again ("VSET 3.000000", "ISET 5.000000"), then the status check. */
PELKOR_API ViStatus Pelkor_Abort(ViSession vi);
/** Sends "TRG": the supply takes the triggered voltage and current as its
 * setpoints. Then the status check. Simulated: the triggered values become
 * the session's setpoints. */
PELKOR_API ViStatus Pelkor_SendSoftwareTrigger(ViSession vi);
/** Measures the output: measurementType IVIDCPWR_VAL_MEASURE_VOLTAGE sends
 * "VOUT?" and gives volts, IVIDCPWR_VAL_MEASURE_CURRENT sends "IOUT?" and
 * gives amperes. Then the status check. Another type is refused with a
 * parameter error and nothing is sent. Simulated: the setpoint
 * times PELKOR_SIMULATED_MEASURE_FACTOR. measurement is 0 after a failure. */
PELKOR_API ViStatus Pelkor_Measure(ViSession vi, ViConstString channelName, ViInt32 measurementType,
                                   ViReal64 *measurement);
/** Whether the output is in outputState (an IVIDCPWR_VAL_OUTPUT_ or
 * PELKOR_VAL_OUTPUT_ value): sends "STS?" and tests the state's bit
 * (unregulated: neither CV nor CC), then the status check.
 * IVIDCPWR_VAL_OUTPUT_OVER_CURRENT and other values are refused with a
 * parameter error, a null inState with PELKOR_ERROR_INVALID_PARAMETER;
 * nothing is sent then. */
PELKOR_API ViStatus Pelkor_QueryOutputState(ViSession vi, ViConstString channelName, ViInt32 outputState,
                                            ViBoolean *inState);
/** Reads a real-valued setting: attributeId one of PELKOR_ATTR_VOLTAGE_LEVEL
 * (V), _CURRENT_LIMIT (A), _OVP_LIMIT (V), _MAXIMUM_VOLTAGE (V),
 * _MAXIMUM_CURRENT_LIMIT (A), _FAULT_DELAY (s) or the triggered pair. Sends
 * the query ("VSET?", "ISET?", "OVSET?", "VMAX?", "IMAX?", "DLY?") unless the
 * value is cached, then the status check. value is 0 after a failure. */
PELKOR_API ViStatus Pelkor_QuerySetpoint(ViSession vi, ViConstString channelName, ViAttr attributeId, ViReal64 *value);
/** Reads a mode as 0 or 1 (PELKOR_ATTR_OUTPUT_ENABLED, _AUXA_, _AUXB_,
 * _CMODE_, _HOLD_ or _SRQ_ENABLED) or the foldback setting
 * (PELKOR_ATTR_FOLDBACK_SETTING, 0 to 2). Sends the query ("OUT?", "AUXA?",
 * "AUXB?", "CMODE?", "HOLD?", "SRQ?", "FOLD?") unless the value is cached
 * (only the output and foldback are), then the status check. value is 0
 * after a failure. */
PELKOR_API ViStatus Pelkor_QueryMode(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 *value);

/* ==== utility ============================================================================= */

/** The supplies have no self-test: sends nothing, writes "Self-Test is not
 * supported by these instruments." to testMessage (256 characters), leaves
 * testResult as it was and returns the warning PELKOR_WARN_NSUP_SELF_TEST. */
PELKOR_API ViStatus Pelkor_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]);
/** The driver's revision text, and the supply's firmware revision read with
 * "ROM?" (the reply up to its carriage return). Both buffers hold 256
 * characters. Then the status check. */
PELKOR_API ViStatus Pelkor_revision_query(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]);
/** The name of channel index (from 1; the supplies have one, "1") in name;
 * buffer rules as for Pelkor_GetAttributeViString. Sends nothing. */
PELKOR_API ViStatus Pelkor_GetChannelName(ViSession vi, ViInt32 index, ViInt32 bufferSize, ViChar name[]);
/** Forgets every cached value, so the next read of each asks the supply.
 * Sends nothing. */
PELKOR_API ViStatus Pelkor_InvalidateAllAttributes(ViSession vi);
/** Takes the oldest record of a value the engine coerced (with the
 * RecordCoercions option); buffer rules as for Pelkor_GetAttributeViString,
 * the empty text when there is none. Sends nothing. */
PELKOR_API ViStatus Pelkor_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize, ViChar record[]);
/** Takes the oldest interchangeability warning (with the InterchangeCheck
 * option; this driver raises none); buffer rules as for
 * Pelkor_GetAttributeViString. Sends nothing. */
PELKOR_API ViStatus Pelkor_GetNextInterchangeWarning(ViSession vi, ViInt32 bufferSize, ViChar interchangeWarning[]);
/** Drops the interchangeability warnings. Sends nothing. */
PELKOR_API ViStatus Pelkor_ClearInterchangeWarnings(ViSession vi);
/** Restarts the interchangeability check. Sends nothing. */
PELKOR_API ViStatus Pelkor_ResetInterchangeCheck(ViSession vi);
/** Takes the session's lock, so that several calls from one thread go to the
 * supply with no other thread's exchange between them; the lock is recursive
 * and every driver function takes it too. callerHasLock may be VI_NULL; when
 * it is VI_TRUE the call does nothing, otherwise it is set VI_TRUE, so that
 * the matching Pelkor_UnlockSession releases the lock once. */
PELKOR_API ViStatus Pelkor_LockSession(ViSession vi, ViBoolean *callerHasLock);
/** Releases a lock taken by Pelkor_LockSession. When callerHasLock is
 * VI_FALSE the call does nothing, otherwise it is set VI_FALSE. */
PELKOR_API ViStatus Pelkor_UnlockSession(ViSession vi, ViBoolean *callerHasLock);
/** Writes writeBuffer to the supply as one message, as it is (the link adds
 * its end: a carriage return on serial and TCP, EOI on GPIB); no pause
 * follows. Simulated: sends nothing. */
PELKOR_API ViStatus Pelkor_WriteInstrData(ViSession vi, ViConstString writeBuffer);
/** Reads up to numberBytesToRead bytes of the supply's answer into
 * readBuffer (not terminated) and their count into numBytesRead. Simulated:
 * reads nothing. */
PELKOR_API ViStatus Pelkor_ReadInstrData(ViSession vi, ViInt32 numberBytesToRead, ViChar readBuffer[],
                                         ViInt32 *numBytesRead);

/* ==== attribute accessors ==================================================================== */
/* Access as a user: the attribute's user flags apply (a hidden or read-only
 * attribute is refused) and the status check follows when I/O happened. A
 * set sends the attribute's command (see the one-line setters) unless the
 * value is cached; a get sends its query unless the value is cached. String
 * getters: bufferSize 0 returns the needed size, a small buffer gets a cut
 * copy and the needed size, a negative size copies everything. A value of
 * the wrong type for the attribute fails with the engine's type error. */

/** Sets a ViInt32 attribute (foldback setting, current-limit behaviour, remote
 * mode, ...). */
PELKOR_API ViStatus Pelkor_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 value);
/** Sets a ViReal64 attribute (volts, amperes or seconds as the attribute's
 * comment says). */
PELKOR_API ViStatus Pelkor_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViReal64 value);
/** Sets a ViString attribute (mask and unmask settings). */
PELKOR_API ViStatus Pelkor_SetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViConstString value);
/** Sets a ViBoolean attribute; a non-zero value goes out as 1. */
PELKOR_API ViStatus Pelkor_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViBoolean value);
/** Sets a ViSession attribute. */
PELKOR_API ViStatus Pelkor_SetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViSession value);
/** Gets a ViInt32 attribute. */
PELKOR_API ViStatus Pelkor_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 *value);
/** Gets a ViReal64 attribute. */
PELKOR_API ViStatus Pelkor_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViReal64 *value);
/** Gets a ViString attribute into value (bufferSize characters, see above). */
PELKOR_API ViStatus Pelkor_GetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViInt32 bufferSize, ViChar value[]);
/** Gets a ViBoolean attribute. */
PELKOR_API ViStatus Pelkor_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViBoolean *value);
/** Gets a ViSession attribute. */
PELKOR_API ViStatus Pelkor_GetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViSession *value);
/** Checks a ViInt32 value against the attribute's range as a set would;
 * sends nothing and changes nothing. */
PELKOR_API ViStatus Pelkor_CheckAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 value);
/** Checks a ViReal64 value against the attribute's range (the model's
 * ratings) as a set would; sends nothing and changes nothing. */
PELKOR_API ViStatus Pelkor_CheckAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViReal64 value);
/** Checks a ViString value as a set would; sends nothing and changes nothing. */
PELKOR_API ViStatus Pelkor_CheckAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViConstString value);
/** Checks a ViBoolean value as a set would; sends nothing and changes nothing. */
PELKOR_API ViStatus Pelkor_CheckAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                   ViBoolean value);
/** Checks a ViSession value as a set would; sends nothing and changes nothing. */
PELKOR_API ViStatus Pelkor_CheckAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                   ViSession value);

/* ---- finding supplies ---- */

/* A resource this machine offers: a serial port or USB adapter, an alias of a
 * serial port number, or a GPIB board or device from gpib.conf. Empty texts
 * are unknown. */
typedef struct {
    ViChar resource[256]; /* the name to open, e.g. "ASRL3::INSTR" */
    ViChar kind[16];      /* "serial", "alias", "gpib-board", "gpib-device" */
    ViChar device[256];   /* /dev path, "tcp:host:port", or /dev/gpib<N> */
    ViChar byId[256];     /* the /dev/serial/by-id path of a USB adapter */
    ViChar vendor[128];   /* USB manufacturer */
    ViChar model[128];    /* USB product, or a GPIB board's board_type */
    ViChar serial[128];   /* USB serial number */
    ViChar usbId[16];     /* USB vendor:product, e.g. "0403:6001" */
    ViChar note[256];     /* where an alias is set, a GPIB name, or why an alias is broken */
    ViInt32 lockedBy;     /* the process holding a lock file on the port, or 0 */
    /* Filled when asked to identify: */
    ViChar answer[16];      /* "not asked", "supply", "other" (answered, not one of
                               our models), "silent", "busy", "failed" */
    ViStatus status;        /* the open's or the exchange's status (VI_ERROR_RSRC_BUSY, VI_ERROR_TMO, ...) */
    ViChar identity[256];   /* the reply to "ID?", e.g. "ID ZMA60-20 Version 1.14TR" */
    ViChar supplyModel[32]; /* the model it names, when it is one of the driver's */
} PelkorResourceInfo;

/* Fills list with at most max resources and *count with how many there are
 * (more than max: call again with more room). Nothing is opened unless
 * identify is true; then each serial port, alias and GPIB device is opened
 * in turn, asked "ID?" and nothing else, with timeoutMs for the open and the
 * reply, and closed. A port that another program holds (exclusive mode, a
 * lock of ours or a lock file) is reported "busy" and left to its holder.
 * Fails only when the port alias file exists but cannot be read
 * (Pelkor_GetError(VI_NULL, ...) says why); list and *count then hold the
 * ports found without the aliases. */
PELKOR_API ViStatus Pelkor_ListResources(ViBoolean identify, ViInt32 timeoutMs, ViInt32 max, PelkorResourceInfo list[],
                                         ViInt32 *count);

/* ---- named supplies ---- */

/* A supply by the name a lab gives it in the supplies file (a TOML file:
 * $PELKOR_SUPPLIES, else $XDG_CONFIG_HOME/pelkor/supplies.toml, default
 * ~/.config/pelkor/supplies.toml, else /etc/pelkor/supplies.toml; man 5
 * pelkor-supplies). One table per name:
 *     [bench1]
 *     resource = "ASRL3::INSTR"
 *     model = "ZMA60-20"          # optional, checked against the supply
 *     options = "Cache=0"         # optional driver options
 *     note = "rack 1, left"       # optional */
typedef struct {
    ViChar name[64];
    ViChar resource[256]; /* empty when simulate */
    ViBoolean simulate;
    ViChar model[32];
    ViChar options[256];
    ViChar note[256];
    ViChar file[256]; /* the file it was read from */
} PelkorNamedSupply;

/* Looks name up in the supplies file. VI_ERROR_RSRC_NFOUND when there is no
 * file or no such name; PELKOR_ERROR_BAD_OPTION_VALUE when the file is not
 * valid (a TOML error, an unknown key, a value of the wrong type or too long,
 * neither or both of resource and simulate). Pelkor_GetError(VI_NULL, ...)
 * then names the file, the line and the fault. */
PELKOR_API ViStatus Pelkor_GetNamedSupply(ViConstString name, PelkorNamedSupply *supply);

#ifdef __cplusplus
}
#endif

#endif
