/* Internals shared by the driver's source files. Not installed, not exported.
 *
 * Source files and what they hold:
 *   pelkor_session.c       opening and closing a session, model selection
 *   pelkor_models.c        the model table and the ratings of each model
 *   pelkor_attribute_rows.h every attribute, one row each, and the commands that keep one value
 *   pelkor_attributes.c    Pelkor_InitAttributes: every attribute, range table, invalidation
 *   pelkor_identity.c      read callbacks of the identity attributes
 *   pelkor_commands.c      the attribute callbacks that speak the command set, and the
 *                          current-limit-behaviour callbacks built on foldback
 *   pelkor_housekeeping.c  status check, default setup, reset, disable, remote mode
 *   pelkor_accessors.c     the fifteen public attribute accessors
 *   pelkor_protocol.c      the command set: every command and query string, and how each
 *                          goes over the wire (pelkor_protocol.h)
 *   pelkor_io.c            configureableDelay, the pause, error recording helpers
 *   pelkor_status.c        status, fault and error reporting functions
 *   pelkor_config.c        output configuration functions
 *   pelkor_measure.c       measurement, trigger, query and utility functions
 *   pelkor_resources.c     finding supplies: the resources of the machine, and who answers
 *   pelkor_supplies.cpp    named supplies: the lab's TOML file of names for resources */
#ifndef PELKOR_INTERNAL_H
#define PELKOR_INTERNAL_H

#include "Pelkor.h"
#include "ivi.h"
#include "pelkor_protocol.h"
#include "visa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hidden symbols: shared by the driver's files, invisible outside libpelkor. */
#if defined(__GNUC__)
#define PELKOR_INTERNAL __attribute__((visibility("hidden")))
#else
#define PELKOR_INTERNAL
#endif

/* Runs a step; a negative status ends the steps (goto Error), a positive one
 * counts as success and is dropped. Needs a ViStatus named error. */
#define pelkorCheckErr(call)                                                                                           \
    do {                                                                                                               \
        error = (call);                                                                                                \
        if (error < VI_SUCCESS) {                                                                                      \
            goto Error;                                                                                                \
        }                                                                                                              \
        error = VI_SUCCESS;                                                                                            \
    } while (0)

/* The same for an I/O call: a negative status is also recorded. */
#define pelkorCheckIo(vi, call)                                                                                        \
    do {                                                                                                               \
        error = (call);                                                                                                \
        if (error < VI_SUCCESS) {                                                                                      \
            Pelkor_RecordError((vi), error);                                                                           \
            goto Error;                                                                                                \
        }                                                                                                              \
        error = VI_SUCCESS;                                                                                            \
    } while (0)

/* ---- sizes ------------------------------------------------------------------ */
#define PELKOR_ID_BUFFER_SIZE 512
#define PELKOR_DRIVER_SETUP_BUFFER_SIZE 512
#define PELKOR_MODEL_BUFFER_SIZE 512
#define PELKOR_REVISION_BUFFER_SIZE 256
#define PELKOR_CHANNEL_NAME "1"
/* channel name of attributes that have no channel */
#define PELKOR_NO_CHANNEL ""

/* ---- pause after each command ------------------------------------------------ */
/* configureableDelay: seconds to wait after every command, and after every
 * query before its answer is read. Process-wide, 0.0 at start; opening a
 * serial-protocol session sets it to PELKOR_SERIAL_DELAY and nothing sets it
 * back. One session may be opening while others talk, so it is read and
 * written only through these two. */
PELKOR_INTERNAL ViReal64 Pelkor_ConfigureableDelay(void);
PELKOR_INTERNAL void Pelkor_SetConfigureableDelay(ViReal64 seconds);
#define PELKOR_SERIAL_DELAY 0.075

/* Blocking sleep of the given seconds (no event loop); 0 or less returns at once. */
PELKOR_INTERNAL void Pelkor_Delay(ViReal64 seconds);
/* Pelkor_Delay(Pelkor_ConfigureableDelay()). */
PELKOR_INTERNAL void Pelkor_Pause(void);

/* ---- error recording ------------------------------------------------------------ */
/* Records without overwriting an error already recorded and returns status.
 * Only negative statuses are recorded; anything else is returned unchanged. */
PELKOR_INTERNAL ViStatus Pelkor_RecordError(ViSession vi, ViStatus status);
/* Records status with a parameter position (VI_ERROR_PARAMETERn) as the
 * secondary error and an elaboration; returns status. */
PELKOR_INTERNAL ViStatus Pelkor_RecordParamError(ViSession vi, ViStatus status, ViInt32 parameterPosition,
                                                 ViConstString elaboration);

/* While range checking is on, a channel name the session does not know is
 * recorded (secondary VI_ERROR_PARAMETER2, the given elaboration) and returned. */
PELKOR_INTERNAL ViStatus Pelkor_CheckChannelName(ViSession vi, ViConstString channelName, ViConstString elaboration);
#define PELKOR_CHANNEL_NAME_ERROR "Incorrect Channel Name"

/* ---- models ------------------------------------------------------------------------ */
typedef struct {
    ViReal64 ratedVoltage; /* volts */
    ViReal64 ovpMaximum;   /* volts: 1.1 x rated voltage */
    ViReal64 ratedCurrent; /* amperes */
} PelkorModelRatings;

/* value = model index, string = model name; ends with the end entry. */
PELKOR_INTERNAL extern const IviStringValueTableEntry Pelkor_ModelTable[];
/* Ratings by model index, 0 to PELKOR_VAL_MODEL_COUNT - 1. */
PELKOR_INTERNAL extern const PelkorModelRatings Pelkor_ModelRatings[PELKOR_VAL_MODEL_COUNT];
/* The supported-models text reported by IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS. */
PELKOR_INTERNAL extern const ViChar Pelkor_SupportedModels[];
/* Index of a model name (exact spelling), or -1. */
PELKOR_INTERNAL ViInt32 Pelkor_FindModel(ViConstString modelName);
/* The supply's serial framing on a link (carriage return each way), for a
 * serial port or a TCP gateway; the first failing status. */
PELKOR_INTERNAL ViStatus Pelkor_SetUpSerialLink(ViSession io);

/* ---- session ---------------------------------------------------------------------------- */
PELKOR_INTERNAL ViStatus Pelkor_IviInit(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean reset, ViSession vi);
PELKOR_INTERNAL ViStatus Pelkor_IviClose(ViSession vi);
/* Model index from the "Model" entry of the driver setup, -1 without one. */
PELKOR_INTERNAL ViStatus Pelkor_GetDriverSetupModel(ViSession vi, ViInt32 *modelIndex);
PELKOR_INTERNAL void Pelkor_TrimWhiteSpace(ViChar text[]);
PELKOR_INTERNAL ViStatus Pelkor_GetModelIndexFromIDResponse(ViSession vi, ViConstString idResponse,
                                                            ViInt32 *modelIndex);
/* The first word after "ID" of an identification reply, at most
 * bufferSize - 1 characters; VI_FALSE (and "") when the reply has none. */
PELKOR_INTERNAL ViBoolean Pelkor_ModelWordOfIDResponse(ViConstString idResponse, ViInt32 bufferSize,
                                                       ViChar modelWord[]);

/* ---- attributes ------------------------------------------------------------------------- */
PELKOR_INTERNAL ViStatus Pelkor_InitAttributes(ViSession vi, ViInt32 modelIndex);
/* Tables without a session: shared by every session. */
PELKOR_INTERNAL extern IviRangeTable attrFaultDelayRangeTable;
PELKOR_INTERNAL extern IviRangeTable attrFoldbackSettingRangeTable;
PELKOR_INTERNAL extern IviRangeTable attrCurrentLimitBehaviorRangeTable;

/* ---- housekeeping ------------------------------------------------------------------------- */
PELKOR_INTERNAL ViStatus Pelkor_CheckStatus(ViSession vi);
PELKOR_INTERNAL ViStatus Pelkor_CheckStatusCallback(ViSession vi, ViSession io);
PELKOR_INTERNAL ViStatus Pelkor_DefaultInstrSetup(ViSession vi);
/* A refusal that a status check let pass is kept for the next
 * Pelkor_ConfirmSettings; this forgets it (an opening session's checks
 * find codes that belong to no setting of the session). */
PELKOR_INTERNAL void Pelkor_ForgetUnconfirmedError(ViSession vi);
/* Hidden ViInt32 attributes without callbacks, no channel: the supply's code
 * that failed the most recent status check or confirmation (0: none), and a
 * refusal code (4) that a status check read and let pass since the last
 * confirmation (0: none). */
#define PELKOR_ATTR_SUPPLY_ERROR_CODE (PELKOR_PRIVATE_ATTR_BASE + 3L)
#define PELKOR_ATTR_UNCONFIRMED_ERROR_CODE (PELKOR_PRIVATE_ATTR_BASE + 4L)

/* The text of a supply's error code ("Unknown Error Code" for a code the table lacks). */
PELKOR_INTERNAL ViConstString Pelkor_InstrumentErrorText(ViInt32 code);

/* ---- identity callbacks ------------------------------------------------------------------------ */
PELKOR_INTERNAL ViStatus PelkorAttrIdQueryResponse_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                                ViAttr attributeId, const ViConstString cacheValue);
PELKOR_INTERNAL ViStatus PelkorAttrInstrumentModel_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                                ViAttr attributeId, const ViConstString cacheValue);
PELKOR_INTERNAL ViStatus PelkorAttrInstrumentManufacturer_ReadCallback(ViSession vi, ViSession io,
                                                                       ViConstString channelName, ViAttr attributeId,
                                                                       const ViConstString cacheValue);
PELKOR_INTERNAL ViStatus PelkorAttrFirmwareRevision_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                                 ViAttr attributeId, const ViConstString cacheValue);
PELKOR_INTERNAL ViStatus PelkorAttrDriverRevision_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                               ViAttr attributeId, const ViConstString cacheValue);

/* ---- command callbacks ------------------------------------------------------------------------ */
/* NOLINTBEGIN(bugprone-macro-parentheses): type names a type, which cannot be parenthesized */
#define PELKOR_DECLARE_READ_WRITE(name, type)                                                                          \
    PELKOR_INTERNAL ViStatus name##_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,                \
                                                 ViAttr attributeId, type *value);                                     \
    PELKOR_INTERNAL ViStatus name##_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,               \
                                                  ViAttr attributeId, type value)
/* NOLINTEND(bugprone-macro-parentheses) */

/* The callbacks of the rows of pelkor_attribute_rows.h. */
#define PELKOR_DECLARE_SWITCH_ROW(attribute, id, flags, command, setter)                                               \
    PELKOR_DECLARE_READ_WRITE(PelkorAttr_##attribute, ViBoolean);
#define PELKOR_DECLARE_SETTING_ROW(attribute, id, initial, range, precision, command, setter)                          \
    PELKOR_DECLARE_READ_WRITE(PelkorAttr_##attribute, ViReal64);
PELKOR_COMMAND_ATTRIBUTES(PELKOR_DECLARE_SWITCH_ROW, PELKOR_DECLARE_SETTING_ROW)
#undef PELKOR_DECLARE_SWITCH_ROW
#undef PELKOR_DECLARE_SETTING_ROW

PELKOR_DECLARE_READ_WRITE(PelkorAttrFoldbackSetting, ViInt32);
PELKOR_DECLARE_READ_WRITE(PelkorAttrOvpEnabled, ViBoolean);
PELKOR_DECLARE_READ_WRITE(PelkorAttrTriggerSource, ViInt32);
PELKOR_DECLARE_READ_WRITE(PelkorAttrRemoteMode, ViInt32);
PELKOR_DECLARE_READ_WRITE(PelkorAttrCurrentLimitBehavior, ViInt32);

PELKOR_INTERNAL ViStatus PelkorAttrMaskSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                             ViAttr attributeId, ViConstString value);
PELKOR_INTERNAL ViStatus PelkorAttrUnmaskSetting_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                               ViAttr attributeId, ViConstString value);
PELKOR_INTERNAL ViStatus PelkorAttrUnmaskCondition_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                                ViAttr attributeId, ViInt32 *value);
PELKOR_INTERNAL ViStatus PelkorAttrInstrStatusReg_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                               ViAttr attributeId, ViInt32 *value);

#ifdef __cplusplus
}
#endif

#endif
