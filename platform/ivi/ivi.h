/* Our own attribute engine: sessions, typed attributes with a cache and
 * callbacks, range tables, error information and the session lock. The C API
 * follows the IVI engine conventions the driver is written against; numeric
 * values are the public ones of the IVI standards. */
#ifndef PELKOR_IVI_H
#define PELKOR_IVI_H

#include "visa.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELKOR_IVI_API __attribute__((visibility("default")))
#else
#define PELKOR_IVI_API
#endif

typedef ViInt32 IviAttrFlags;

/* ---- attribute flags ------------------------------------------------------- */
#define IVI_VAL_NOT_SUPPORTED 0x1
#define IVI_VAL_NOT_READABLE 0x2
#define IVI_VAL_NOT_WRITABLE 0x4
#define IVI_VAL_NOT_USER_READABLE 0x8
#define IVI_VAL_NOT_USER_WRITABLE 0x10
#define IVI_VAL_HIDDEN (IVI_VAL_NOT_USER_READABLE | IVI_VAL_NOT_USER_WRITABLE)
#define IVI_VAL_NEVER_CACHE 0x20
#define IVI_VAL_ALWAYS_CACHE 0x40
#define IVI_VAL_MULTI_CHANNEL 0x400
#define IVI_VAL_USE_CALLBACKS_FOR_SIMULATION 0x4000
#define IVI_VAL_DONT_CHECK_STATUS 0x8000

/* ---- option flags of set / get / check -------------------------------------- */
#define IVI_VAL_DIRECT_USER_CALL 0x1
#define IVI_VAL_SET_CACHE_ONLY 0x2
#define IVI_VAL_DONT_MARK_AS_SET_BY_USER 0x4

/* ---- range tables ----------------------------------------------------------- */
#define IVI_VAL_DISCRETE 0
#define IVI_VAL_RANGED 1
#define IVI_VAL_COERCED 2

typedef struct {
    ViReal64 discreteOrMinValue;
    ViReal64 maxValue;
    ViReal64 coercedValue;
    ViString cmdString; /* IVI_RANGE_TABLE_END_STRING marks the end entry */
    ViInt32 cmdValue;
} IviRangeTableEntry;

typedef struct {
    ViInt32 type; /* IVI_VAL_DISCRETE, IVI_VAL_RANGED or IVI_VAL_COERCED */
    ViBoolean hasMin;
    ViBoolean hasMax;
    ViString customInfo;
    IviRangeTableEntry *rangeValues;
} IviRangeTable;
typedef IviRangeTable *IviRangeTablePtr;

/* The end marker of a range table is an entry whose command string is this
 * pointer (compared by address, so no real command can collide with it). */
PELKOR_IVI_API extern ViChar IVI_RANGE_TABLE_END_STRING[];
#define IVI_RANGE_TABLE_LAST_ENTRY 0.0, 0.0, 0.0, IVI_RANGE_TABLE_END_STRING, 0

/* ---- string/value tables (status descriptions, model names) ----------------- */
typedef struct {
    ViInt32 value;
    ViConstString string;
} IviStringValueTableEntry;
typedef IviStringValueTableEntry IviStringValueTable[];
#define IVI_STRING_VALUE_TABLE_LAST_ENTRY 0, VI_NULL

/* ---- callbacks ------------------------------------------------------------- */
typedef ViStatus (*ReadAttrViInt32_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                ViAttr attributeId, ViInt32 *value);
typedef ViStatus (*WriteAttrViInt32_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                 ViAttr attributeId, ViInt32 value);
typedef ViStatus (*ReadAttrViReal64_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                 ViAttr attributeId, ViReal64 *value);
typedef ViStatus (*WriteAttrViReal64_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                  ViAttr attributeId, ViReal64 value);
typedef ViStatus (*ReadAttrViBoolean_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                  ViAttr attributeId, ViBoolean *value);
typedef ViStatus (*WriteAttrViBoolean_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                   ViAttr attributeId, ViBoolean value);
/* A string read callback hands its result over with Ivi_SetValInStringCallback. */
typedef ViStatus (*ReadAttrViString_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                 ViAttr attributeId, const ViConstString cacheValue);
typedef ViStatus (*WriteAttrViString_CallbackPtr)(ViSession vi, ViSession io, ViConstString channelName,
                                                  ViAttr attributeId, ViConstString value);
/* Value of IVI_ATTR_CHECK_STATUS_CALLBACK. */
typedef ViStatus (*IviCheckStatus_CallbackPtr)(ViSession vi, ViSession io);

/* ---- status codes ---------------------------------------------------------- */
#define IVI_ERROR_BASE VI_STATUS(0xBFFA0000)
#define IVI_WARN_BASE VI_STATUS(0x3FFA0000)
#define IVI_SPECIFIC_ERROR_BASE VI_STATUS(0xBFFA4000)
#define IVI_SPECIFIC_WARN_BASE VI_STATUS(0x3FFA4000)
#define IVI_CROSS_CLASS_ERROR_BASE VI_STATUS(0xBFFA1000)
#define IVI_ERROR_CANNOT_RECOVER VI_STATUS(0xBFFA0000)
#define IVI_ERROR_INSTRUMENT_STATUS VI_STATUS(0xBFFA0001)
#define IVI_ERROR_CANNOT_OPEN_FILE VI_STATUS(0xBFFA0002)
#define IVI_ERROR_READING_FILE VI_STATUS(0xBFFA0003)
#define IVI_ERROR_WRITING_FILE VI_STATUS(0xBFFA0004)
#define IVI_ERROR_INVALID_PATHNAME VI_STATUS(0xBFFA000B)
#define IVI_ERROR_INVALID_ATTRIBUTE VI_STATUS(0xBFFA000C)
#define IVI_ERROR_IVI_ATTR_NOT_WRITABLE VI_STATUS(0xBFFA000D)
#define IVI_ERROR_IVI_ATTR_NOT_READABLE VI_STATUS(0xBFFA000E)
#define IVI_ERROR_INVALID_PARAMETER VI_STATUS(0xBFFA000F)
#define IVI_ERROR_INVALID_VALUE VI_STATUS(0xBFFA0010)
#define IVI_ERROR_FUNCTION_NOT_SUPPORTED VI_STATUS(0xBFFA0011)
#define IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED VI_STATUS(0xBFFA0012)
#define IVI_ERROR_VALUE_NOT_SUPPORTED VI_STATUS(0xBFFA0013)
#define IVI_ERROR_TYPES_DO_NOT_MATCH VI_STATUS(0xBFFA0015)
#define IVI_ERROR_NOT_INITIALIZED VI_STATUS(0xBFFA001D)
#define IVI_ERROR_UNKNOWN_CHANNEL_NAME VI_STATUS(0xBFFA0020)
#define IVI_ERROR_CHANNEL_NAME_REQUIRED VI_STATUS(0xBFFA0044)
#define IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED VI_STATUS(0xBFFA0045)
#define IVI_ERROR_MISSING_OPTION_NAME VI_STATUS(0xBFFA0049)
#define IVI_ERROR_MISSING_OPTION_VALUE VI_STATUS(0xBFFA004A)
#define IVI_ERROR_BAD_OPTION_NAME VI_STATUS(0xBFFA004B)
#define IVI_ERROR_BAD_OPTION_VALUE VI_STATUS(0xBFFA004C)
#define IVI_ERROR_OUT_OF_MEMORY VI_STATUS(0xBFFA0056)
#define IVI_ERROR_NULL_POINTER VI_STATUS(0xBFFA0058)
#define IVI_ERROR_UNEXPECTED_RESPONSE VI_STATUS(0xBFFA0059)
#define IVI_ERROR_ID_QUERY_FAILED VI_STATUS(0xBFFA005E)
#define IVI_ERROR_RESET_FAILED VI_STATUS(0xBFFA005F)
#define IVI_ERROR_RESOURCE_UNKNOWN VI_STATUS(0xBFFA0060)
#define IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE VI_STATUS(0xBFFA0062)
#define IVI_ERROR_ATTR_ALREADY_EXISTS VI_STATUS(0xBFFA6001) /* ours: duplicate attribute id */
#define IVI_ERROR_INVALID_RANGE_TABLE VI_STATUS(0xBFFA6002) /* ours: malformed or missing range table */
#define IVI_ERROR_VALUE_NOT_IN_TABLE VI_STATUS(0xBFFA6003)  /* ours: lookup found no entry */

#define IVI_MAX_MESSAGE_BUF_SIZE 256
#define IVI_MAX_MESSAGE_LEN 255

/* ---- attribute id bases and inherent attributes ------------------------------ */
#define IVI_ENGINE_PUBLIC_ATTR_BASE 1050000
#define IVI_SPECIFIC_PRIVATE_ATTR_BASE 1100000
#define IVI_SPECIFIC_PUBLIC_ATTR_BASE 1150000
#define IVI_CLASS_PUBLIC_ATTR_BASE 1250000

#define IVI_ATTR_RANGE_CHECK 1050002
#define IVI_ATTR_QUERY_INSTR_STATUS 1050003
#define IVI_ATTR_CACHE 1050004
#define IVI_ATTR_SIMULATE 1050005
#define IVI_ATTR_RECORD_COERCIONS 1050006
#define IVI_ATTR_DRIVER_SETUP 1050007
#define IVI_ATTR_INTERCHANGE_CHECK 1050021
#define IVI_ATTR_PRIMARY_ERROR 1050101
#define IVI_ATTR_SECONDARY_ERROR 1050102
#define IVI_ATTR_ERROR_ELABORATION 1050103
#define IVI_ATTR_CHANNEL_COUNT 1050203
#define IVI_ATTR_SPECIFIC_DRIVER_PREFIX 1050302
#define IVI_ATTR_IO_RESOURCE_DESCRIPTOR 1050304
#define IVI_ATTR_LOGICAL_NAME 1050305
#define IVI_ATTR_VISA_RM_SESSION 1050321
#define IVI_ATTR_IO_SESSION 1050322
#define IVI_ATTR_IO_SESSION_TYPE 1050324
#define IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS 1050327
#define IVI_ATTR_GROUP_CAPABILITIES 1050401
#define IVI_ATTR_ENGINE_MAJOR_VERSION 1050501
#define IVI_ATTR_ENGINE_MINOR_VERSION 1050502
#define IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION 1050503
#define IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION 1050504
#define IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION 1050510
#define IVI_ATTR_INSTRUMENT_MANUFACTURER 1050511
#define IVI_ATTR_INSTRUMENT_MODEL 1050512
#define IVI_ATTR_SPECIFIC_DRIVER_VENDOR 1050513
#define IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION 1050514
#define IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION 1050515
#define IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION 1050516
#define IVI_ATTR_SPECIFIC_DRIVER_REVISION 1050551
#define IVI_ATTR_ENGINE_REVISION 1050553
#define IVI_ATTR_CHECK_STATUS_CALLBACK 1050603
#define IVI_ATTR_SUPPORTS_WR_BUF_OPER_MODE 1050704

/* Channel name that addresses every channel of a session. */
#define IVI_ALL_CHANNELS "IVI_ALL_CHANNELS"

/* ---- sessions ---------------------------------------------------------------- */
/* A handle that names no session (never opened, or disposed) gives
 * VI_ERROR_INV_SESSION. An engine function that fails on a session records its
 * error there (without overwriting); a later Ivi_SetErrorInfo with the same
 * primary status puts the caller's secondary status and elaboration in place
 * of the engine's. A disposed session's error information goes with it: a
 * driver whose open failed hands that error to the thread itself
 * (Ivi_SetErrorInfo(VI_NULL, ...)) before it disposes. The errors of resolving
 * a name and creating a session have no session and replace the thread's, as
 * they are the error of the open under way. */
/* Resolves a resource name (we have no logical names: returned unchanged,
 * isLogicalName VI_FALSE). Buffers hold 256 characters. */
PELKOR_IVI_API ViStatus Ivi_GetInfoFromResourceName(ViRsrc resourceName, ViConstString optionString,
                                                    ViChar newResourceName[], ViChar newOptionString[],
                                                    ViBoolean *isLogicalName);
PELKOR_IVI_API ViStatus Ivi_SpecificDriverNew(ViConstString specificPrefix, ViConstString optionString,
                                              ViSession *newVi);
PELKOR_IVI_API ViStatus Ivi_ApplyDefaultSetup(ViSession vi);
PELKOR_IVI_API ViStatus Ivi_Dispose(ViSession vi);
PELKOR_IVI_API ViStatus Ivi_BuildChannelTable(ViSession vi, ViConstString defaultChannelList,
                                              ViBoolean allowUnknownChannelNames, ViAddr reserved);
PELKOR_IVI_API ViStatus Ivi_CoerceChannelName(ViSession vi, ViConstString channelName,
                                              ViConstString *coercedChannelName);
PELKOR_IVI_API ViStatus Ivi_GetChannelCount(ViSession vi, ViInt32 *count);
/* index is 1-based */
PELKOR_IVI_API ViStatus Ivi_GetNthChannelString(ViSession vi, ViInt32 index, ViConstString *channelName);
PELKOR_IVI_API ViStatus Ivi_LockSession(ViSession vi, ViBoolean *callerHasLock);
PELKOR_IVI_API ViStatus Ivi_UnlockSession(ViSession vi, ViBoolean *callerHasLock);
PELKOR_IVI_API ViSession Ivi_IOSession(ViSession vi);
PELKOR_IVI_API ViBoolean Ivi_Simulating(ViSession vi);
PELKOR_IVI_API ViBoolean Ivi_RangeChecking(ViSession vi);
PELKOR_IVI_API ViBoolean Ivi_QueryInstrStatus(ViSession vi);
PELKOR_IVI_API ViBoolean Ivi_NeedToCheckStatus(ViSession vi);
/* Clearing the flag says the instrument's status was checked and found fine:
 * the values written before count as taken by the instrument. */
PELKOR_IVI_API ViStatus Ivi_SetNeedToCheckStatus(ViSession vi, ViBoolean needToCheck);

/* ---- attributes ------------------------------------------------------------- */
PELKOR_IVI_API ViStatus Ivi_AddAttributeViInt32(ViSession vi, ViAttr attributeId, ViConstString name,
                                                ViInt32 defaultValue, IviAttrFlags flags,
                                                ReadAttrViInt32_CallbackPtr readCallback,
                                                WriteAttrViInt32_CallbackPtr writeCallback,
                                                IviRangeTablePtr rangeTable);
PELKOR_IVI_API ViStatus Ivi_AddAttributeViReal64(ViSession vi, ViAttr attributeId, ViConstString name,
                                                 ViReal64 defaultValue, IviAttrFlags flags,
                                                 ReadAttrViReal64_CallbackPtr readCallback,
                                                 WriteAttrViReal64_CallbackPtr writeCallback,
                                                 IviRangeTablePtr rangeTable, ViInt32 comparePrecision);
PELKOR_IVI_API ViStatus Ivi_AddAttributeViBoolean(ViSession vi, ViAttr attributeId, ViConstString name,
                                                  ViBoolean defaultValue, IviAttrFlags flags,
                                                  ReadAttrViBoolean_CallbackPtr readCallback,
                                                  WriteAttrViBoolean_CallbackPtr writeCallback);
PELKOR_IVI_API ViStatus Ivi_AddAttributeViString(ViSession vi, ViAttr attributeId, ViConstString name,
                                                 ViConstString defaultValue, IviAttrFlags flags,
                                                 ReadAttrViString_CallbackPtr readCallback,
                                                 WriteAttrViString_CallbackPtr writeCallback);
PELKOR_IVI_API ViStatus Ivi_AddAttributeInvalidation(ViSession vi, ViAttr attributeId, ViAttr attributeToInvalidate,
                                                     ViBoolean allChannels);
PELKOR_IVI_API ViStatus Ivi_GetAttributeFlags(ViSession vi, ViAttr attributeId, IviAttrFlags *flags);
PELKOR_IVI_API ViStatus Ivi_SetAttributeFlags(ViSession vi, ViAttr attributeId, IviAttrFlags flags);
PELKOR_IVI_API ViStatus Ivi_SetAttrReadCallbackViString(ViSession vi, ViAttr attributeId,
                                                        ReadAttrViString_CallbackPtr readCallback);
PELKOR_IVI_API ViStatus Ivi_SetValInStringCallback(ViSession vi, ViAttr attributeId, ViConstString value);

PELKOR_IVI_API ViStatus Ivi_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViInt32 optionFlags, ViInt32 value);
PELKOR_IVI_API ViStatus Ivi_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViReal64 value);
PELKOR_IVI_API ViStatus Ivi_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViBoolean value);
PELKOR_IVI_API ViStatus Ivi_SetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViConstString value);
PELKOR_IVI_API ViStatus Ivi_SetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViSession value);
PELKOR_IVI_API ViStatus Ivi_SetAttributeViAddr(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 optionFlags, ViAddr value);
PELKOR_IVI_API ViStatus Ivi_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                ViInt32 optionFlags, ViInt32 *value);
PELKOR_IVI_API ViStatus Ivi_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViReal64 *value);
PELKOR_IVI_API ViStatus Ivi_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViBoolean *value);
/* Buffer rules of IVI string getters: 0 gives the needed size, a small buffer
 * gets a cut copy and the needed size, a negative size copies everything. */
PELKOR_IVI_API ViStatus Ivi_GetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 optionFlags, ViInt32 bufSize, ViChar value[]);
PELKOR_IVI_API ViStatus Ivi_GetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViSession *value);
PELKOR_IVI_API ViStatus Ivi_GetAttributeViAddr(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                               ViInt32 optionFlags, ViAddr *value);
PELKOR_IVI_API ViStatus Ivi_CheckAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                  ViInt32 optionFlags, ViInt32 value);
PELKOR_IVI_API ViStatus Ivi_CheckAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                   ViInt32 optionFlags, ViReal64 value);
PELKOR_IVI_API ViStatus Ivi_CheckAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                    ViInt32 optionFlags, ViBoolean value);
PELKOR_IVI_API ViStatus Ivi_CheckAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                   ViInt32 optionFlags, ViConstString value);
PELKOR_IVI_API ViStatus Ivi_CheckAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                                    ViInt32 optionFlags, ViSession value);
PELKOR_IVI_API ViStatus Ivi_InvalidateAttribute(ViSession vi, ViConstString channelName, ViAttr attributeId);
PELKOR_IVI_API ViStatus Ivi_InvalidateAllAttributes(ViSession vi);
/* Our addition for a status check that found an error: every value written
 * since the status was last found fine is invalid, as the instrument may have
 * refused it, so the next set writes it again and the next get reads it. Until
 * such a check, a written value is cached like any other. */
PELKOR_IVI_API ViStatus Ivi_InvalidateUncheckedAttributes(ViSession vi);

/* ---- range tables --------------------------------------------------------------- */
/* A table made for a session belongs to it and is freed with it. */
PELKOR_IVI_API ViStatus Ivi_RangeTableNew(ViSession vi, ViInt32 numEntries, ViInt32 typeOfTable, ViBoolean hasMin,
                                          ViBoolean hasMax, IviRangeTablePtr *rangeTable);
PELKOR_IVI_API ViStatus Ivi_SetRangeTableEntry(IviRangeTablePtr rangeTable, ViInt32 index, ViReal64 discreteOrMinValue,
                                               ViReal64 maxValue, ViReal64 coercedValue, ViConstString cmdString,
                                               ViInt32 cmdValue);
PELKOR_IVI_API ViStatus Ivi_GetStoredRangeTablePtr(ViSession vi, ViAttr attributeId, IviRangeTablePtr *rangeTable);
PELKOR_IVI_API ViStatus Ivi_GetViReal64EntryFromIndex(ViInt32 index, IviRangeTablePtr rangeTable,
                                                      ViReal64 *discreteOrMinValue, ViReal64 *maxValue,
                                                      ViReal64 *coercedValue, ViString *cmdString, ViInt32 *cmdValue);
PELKOR_IVI_API ViStatus Ivi_GetViInt32EntryFromValue(ViInt32 value, IviRangeTablePtr rangeTable,
                                                     ViInt32 *discreteOrMinValue, ViInt32 *maxValue,
                                                     ViInt32 *coercedValue, ViInt32 *tableIndex, ViString *cmdString,
                                                     ViInt32 *cmdValue);
PELKOR_IVI_API ViStatus Ivi_GetViInt32EntryFromString(ViConstString string, IviRangeTablePtr rangeTable,
                                                      ViInt32 *discreteOrMinValue, ViInt32 *maxValue,
                                                      ViInt32 *coercedValue, ViInt32 *tableIndex, ViInt32 *cmdValue);
/* Looks a string up in a string/value table; negative status when absent. */
PELKOR_IVI_API ViStatus Ivi_GetValueFromTable(const IviStringValueTableEntry table[], ViConstString string,
                                              ViInt32 *value);
PELKOR_IVI_API ViStatus Ivi_GetStringFromTable(const IviStringValueTableEntry table[], ViInt32 value,
                                               ViConstString *string);

/* ---- error information ------------------------------------------------------------ */
/* vi may be VI_NULL: the information then belongs to the calling thread. */
PELKOR_IVI_API ViStatus Ivi_SetErrorInfo(ViSession vi, ViBoolean overwrite, ViStatus primaryError,
                                         ViStatus secondaryError, ViConstString errorElaboration);
/* Takes the information and clears it. elaboration holds 256 characters. */
PELKOR_IVI_API ViStatus Ivi_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                                         ViChar errorElaboration[]);
PELKOR_IVI_API ViStatus Ivi_ClearErrorInfo(ViSession vi);
PELKOR_IVI_API ViStatus Ivi_ParamPositionError(ViInt32 parameterPosition);
/* Describes any engine, VISA, instrument-driver or class code, taking the
 * driver's own codes from additionalTable (may be VI_NULL, looked at first).
 * message holds 256. A code nobody knows gets "Unknown status code 0x%08X."
 * and the warning VI_WARN_UNKNOWN_STATUS. */
PELKOR_IVI_API ViStatus Ivi_GetSpecificDriverStatusDesc(ViSession vi, ViStatus statusCode, ViChar message[],
                                                        const IviStringValueTableEntry additionalTable[]);

/* ---- pass-through ----------------------------------------------------------------- */
PELKOR_IVI_API ViStatus Ivi_WriteInstrData(ViSession vi, ViConstString writeBuffer);
PELKOR_IVI_API ViStatus Ivi_ReadInstrData(ViSession vi, ViInt32 numBytes, ViChar readBuffer[], ViInt32 *bytesRead);
PELKOR_IVI_API ViStatus Ivi_GetNextCoercionString(ViSession vi, ViInt32 bufferSize, ViChar record[]);
PELKOR_IVI_API ViStatus Ivi_GetNextInterchangeCheckString(ViSession vi, ViInt32 bufferSize, ViChar record[]);
PELKOR_IVI_API ViStatus Ivi_ClearInterchangeWarnings(ViSession vi);
PELKOR_IVI_API ViStatus Ivi_ResetInterchangeCheck(ViSession vi);
PELKOR_IVI_API ViStatus IviDCPwr_InterchangeCheck(ViSession vi, ViInt32 bufferSize, ViChar interchangeWarning[]);

#ifdef __cplusplus
}
#endif

#endif
