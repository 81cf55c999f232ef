/* Pelkor DC power supply driver: the public C interface.
 *
 * One driver session drives one supply of the 59 supported models (families
 * ZMA, ZMB, ZMC, ZME and ZK) over GPIB, a serial port or a TCP gateway, or
 * simulates one. All state of a session lives in typed attributes kept by the
 * attribute engine; the functions below set and get them, or send the few
 * commands that are no attributes.
 *
 * Every function returns a ViStatus: 0 for success, a negative value for an
 * error and a positive value for a warning. Usable from C and C++. */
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

/* Bits of the supply's status register ("STS?"); the mnemonic in the comment
 * is the word that names the condition in a mask or unmask setting. */
#define PELKOR_VAL_STATUS_CV 0x0001   /* "CV"   constant voltage */
#define PELKOR_VAL_STATUS_CC 0x0002   /* "CC"   constant current */
#define PELKOR_VAL_STATUS_OV 0x0008   /* "OV"   over-voltage */
#define PELKOR_VAL_STATUS_OT 0x0010   /* "OT"   over-temperature */
#define PELKOR_VAL_STATUS_SD 0x0020   /* "SD"   shutdown */
#define PELKOR_VAL_STATUS_FOLD 0x0040 /* "FOLD" foldback */
#define PELKOR_VAL_STATUS_ERR 0x0080  /* "ERR"  an error is pending ("ERR?") */
#define PELKOR_VAL_STATUS_PON 0x0100  /* "PON"  power on */
#define PELKOR_VAL_STATUS_REM 0x0200  /* "REM"  remote mode */
#define PELKOR_VAL_STATUS_ACF 0x0400  /* "ACF"  AC fail */
#define PELKOR_VAL_STATUS_OPF 0x0800  /* "OPF"  */
#define PELKOR_VAL_STATUS_SNSP 0x1000 /* "SNSP" */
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

/* Opens a session with the empty option string. */
PELKOR_API ViStatus Pelkor_init(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice, ViSession *newVi);
/* optionString: comma-separated IVI options ("Simulate=1,RangeCheck=0,Cache=1");
 * a last option "DriverSetup=..." holds entries separated by ';':
 * "Model:<model name>" chooses the model, "Timeout:<ms>" the link's time-out
 * for every exchange from the open's own on (default 5000 ms; 1 ms to 1 h),
 * e.g. "DriverSetup=Model:ZMA60-20;Timeout:500". */
PELKOR_API ViStatus Pelkor_InitWithOptions(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice,
                                           ViConstString optionString, ViSession *newVi);
PELKOR_API ViStatus Pelkor_close(ViSession vi);

/* ==== reset, clear, remote ========================================================= */

PELKOR_API ViStatus Pelkor_reset(ViSession vi);
PELKOR_API ViStatus Pelkor_ResetWithDefaults(ViSession vi);
PELKOR_API ViStatus Pelkor_Disable(ViSession vi);
/* remoteMode: PELKOR_VAL_REMOTE (1) or PELKOR_VAL_LOCAL (0) */
PELKOR_API ViStatus Pelkor_SetRemoteMode(ViSession vi, ViInt32 remoteMode);

/* ==== status, fault and error reporting ============================================= */

/* errorMessage holds at least 256 characters. */
PELKOR_API ViStatus Pelkor_error_query(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]);
/* vi may be VI_NULL; errorMessage holds 256 characters. */
PELKOR_API ViStatus Pelkor_error_message(ViSession vi, ViStatus errorCode, ViChar errorMessage[]);
/* vi may be VI_NULL. bufferSize 0 returns the needed size and leaves the
 * error information in place; otherwise the information is taken. */
PELKOR_API ViStatus Pelkor_GetError(ViSession vi, ViStatus *errorCode, ViInt32 bufferSize, ViChar description[]);
PELKOR_API ViStatus Pelkor_ClearError(ViSession vi);
/* errorElaboration holds 256 characters; the information is cleared. */
PELKOR_API ViStatus Pelkor_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                                        ViChar errorElaboration[]);
PELKOR_API ViStatus Pelkor_ClearErrorInfo(ViSession vi);
/* The supply's own error code that failed the most recent status check (or
 * Pelkor_ConfirmSettings) of the session, and its text from the table of
 * Pelkor_error_query; 0 and "No Errors" when that check found none, or failed
 * on a condition without a code (OT, ACF, SNSP). The check reads the code off
 * the supply, which forgets it, so this is where a caller finds it after a
 * call failed with PELKOR_ERROR_INSTRUMENT_STATUS. Nothing is sent. message
 * holds 256 characters. */
PELKOR_API ViStatus Pelkor_GetSupplyError(ViSession vi, ViInt32 *code, ViChar message[]);
/* Asks the supply whether it took what was sent to it, whatever the session's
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
PELKOR_API ViStatus Pelkor_QueryAccumulatedState(ViSession vi, ViConstString channelName, ViInt32 *accumulatedState);
PELKOR_API ViStatus Pelkor_QueryFaultState(ViSession vi, ViConstString channelName, ViInt32 *faultState);
/* The status register ("STS?"), read from the supply every call; the bits
 * are the PELKOR_VAL_STATUS_ values. Unlike the accumulated and fault
 * registers, reading it clears nothing. */
PELKOR_API ViStatus Pelkor_QueryStatusRegister(ViSession vi, ViConstString channelName, ViInt32 *statusRegister);
PELKOR_API ViStatus Pelkor_ClearStatus(ViSession vi);
/* setting: status mnemonics separated by commas, e.g. "CV,OV" */
PELKOR_API ViStatus Pelkor_MaskSetting(ViSession vi, ViConstString channelName, ViConstString maskSetting);
PELKOR_API ViStatus Pelkor_UnmaskSetting(ViSession vi, ViConstString channelName, ViConstString unmaskSetting);
PELKOR_API ViStatus Pelkor_UnmaskCondition(ViSession vi, ViConstString channelName, ViInt32 *unmaskCondition);
PELKOR_API ViStatus Pelkor_ConfigureSrqEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);

/* ==== output configuration ============================================================ */

PELKOR_API ViStatus Pelkor_ConfigureOutputEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
PELKOR_API ViStatus Pelkor_ConfigureCmodeEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
PELKOR_API ViStatus Pelkor_ConfigureAuxaEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
PELKOR_API ViStatus Pelkor_ConfigureAuxbEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
PELKOR_API ViStatus Pelkor_ConfigureHoldEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled);
PELKOR_API ViStatus Pelkor_ConfigureVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 level);
PELKOR_API ViStatus Pelkor_MaxCurrentLimit(ViSession vi, ViConstString channelName, ViReal64 limit);
PELKOR_API ViStatus Pelkor_MaxVoltage(ViSession vi, ViConstString channelName, ViReal64 limit);
PELKOR_API ViStatus Pelkor_ConfigureFaultDelay(ViSession vi, ViConstString channelName, ViReal64 delay);
PELKOR_API ViStatus Pelkor_ConfigureTriggeredVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 level);
PELKOR_API ViStatus Pelkor_ConfigureTriggeredCurrentLimit(ViSession vi, ViConstString channelName, ViReal64 limit);
PELKOR_API ViStatus Pelkor_ConfigureFoldbackSetting(ViSession vi, ViConstString channelName, ViInt32 setting);
PELKOR_API ViStatus Pelkor_ConfigureCurrentLimit(ViSession vi, ViConstString channelName, ViInt32 behavior,
                                                 ViReal64 limit);
PELKOR_API ViStatus Pelkor_ConfigureOVP(ViSession vi, ViConstString channelName, ViBoolean enabled, ViReal64 limit);
PELKOR_API ViStatus Pelkor_ConfigureOutputRange(ViSession vi, ViConstString channelName, ViInt32 rangeType,
                                                ViReal64 range);
PELKOR_API ViStatus Pelkor_ResetOutputProtection(ViSession vi, ViConstString channelName);
PELKOR_API ViStatus Pelkor_ConfigureTriggerSource(ViSession vi, ViConstString channelName, ViInt32 source);

/* ==== measurement, trigger, queries ====================================================== */

PELKOR_API ViStatus Pelkor_QueryMaxCurrentLimit(ViSession vi, ViConstString channelName, ViReal64 voltageLevel,
                                                ViReal64 *maxCurrentLimit);
PELKOR_API ViStatus Pelkor_QueryMaxVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 currentLimit,
                                                ViReal64 *maxVoltageLevel);
/* The highest OVP limit the model takes (1.1 x its rated voltage, as the model table writes it). */
PELKOR_API ViStatus Pelkor_QueryMaxOVPLimit(ViSession vi, ViConstString channelName, ViReal64 *maxOVPLimit);
PELKOR_API ViStatus Pelkor_Initiate(ViSession vi);
PELKOR_API ViStatus Pelkor_Abort(ViSession vi);
PELKOR_API ViStatus Pelkor_SendSoftwareTrigger(ViSession vi);
PELKOR_API ViStatus Pelkor_Measure(ViSession vi, ViConstString channelName, ViInt32 measurementType,
                                   ViReal64 *measurement);
PELKOR_API ViStatus Pelkor_QueryOutputState(ViSession vi, ViConstString channelName, ViInt32 outputState,
                                            ViBoolean *inState);
PELKOR_API ViStatus Pelkor_QuerySetpoint(ViSession vi, ViConstString channelName, ViAttr attributeId, ViReal64 *value);
PELKOR_API ViStatus Pelkor_QueryMode(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 *value);

/* ==== utility ============================================================================= */

/* testMessage holds 256 characters. */
PELKOR_API ViStatus Pelkor_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]);
/* both buffers hold 256 characters */
PELKOR_API ViStatus Pelkor_revision_query(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]);
/* index from 1; buffer rules as for Pelkor_GetAttributeViString */
PELKOR_API ViStatus Pelkor_GetChannelName(ViSession vi, ViInt32 index, ViInt32 bufferSize, ViChar name[]);
PELKOR_API ViStatus Pelkor_InvalidateAllAttributes(ViSession vi);
PELKOR_API ViStatus Pelkor_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize, ViChar record[]);
PELKOR_API ViStatus Pelkor_GetNextInterchangeWarning(ViSession vi, ViInt32 bufferSize, ViChar interchangeWarning[]);
PELKOR_API ViStatus Pelkor_ClearInterchangeWarnings(ViSession vi);
PELKOR_API ViStatus Pelkor_ResetInterchangeCheck(ViSession vi);
PELKOR_API ViStatus Pelkor_LockSession(ViSession vi, ViBoolean *callerHasLock);
PELKOR_API ViStatus Pelkor_UnlockSession(ViSession vi, ViBoolean *callerHasLock);
PELKOR_API ViStatus Pelkor_WriteInstrData(ViSession vi, ViConstString writeBuffer);
PELKOR_API ViStatus Pelkor_ReadInstrData(ViSession vi, ViInt32 numberBytesToRead, ViChar readBuffer[],
                                         ViInt32 *numBytesRead);

/* ==== attribute accessors ==================================================================== */
/* Access as a user: the attribute's user flags apply and the supply's status
 * is checked after I/O. String getters: bufferSize 0 returns the needed size,
 * a small buffer gets a cut copy and the needed size, a negative size copies
 * everything. */

PELKOR_API ViStatus Pelkor_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 value);
PELKOR_API ViStatus Pelkor_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViReal64 value);
PELKOR_API ViStatus Pelkor_SetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViConstString value);
PELKOR_API ViStatus Pelkor_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViBoolean value);
PELKOR_API ViStatus Pelkor_SetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViSession value);
PELKOR_API ViStatus Pelkor_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 *value);
PELKOR_API ViStatus Pelkor_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViReal64 *value);
PELKOR_API ViStatus Pelkor_GetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViInt32 bufferSize, ViChar value[]);
PELKOR_API ViStatus Pelkor_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViBoolean *value);
PELKOR_API ViStatus Pelkor_GetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViSession *value);
PELKOR_API ViStatus Pelkor_CheckAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 value);
PELKOR_API ViStatus Pelkor_CheckAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViReal64 value);
PELKOR_API ViStatus Pelkor_CheckAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViConstString value);
PELKOR_API ViStatus Pelkor_CheckAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                   ViBoolean value);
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
 * (Pelkor_GetError(VI_NULL, ...) says why). */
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
