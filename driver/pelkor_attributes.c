/* The attribute table of a session: inherent attributes, the driver's
 * attributes with their range tables, and the invalidations. */
#include "pelkor_internal.h"

/* ---- range tables shared by every session ----------------------------------- */

static IviRangeTableEntry faultDelayEntries[] = {
    {0.0, 32.0, 0.0, "", 0},
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
/* One range from 0.0 to 32.0, closed by the last-entry marker that tells the engine where to stop.
   The two VI_TRUE declare that the table has a minimum and a maximum. The 3.0 that a tripping
   current limit sets therefore fits, while 33.0 does not. It does not depend on the model, so
   sessions can share this one static table. */
IviRangeTable attrFaultDelayRangeTable = {IVI_VAL_RANGED, VI_TRUE, VI_TRUE, VI_NULL, faultDelayEntries};

/* The command strings of these two tables are never sent. */
static IviRangeTableEntry foldbackSettingEntries[] = {
    {PELKOR_VAL_FOLDBACK_OFF, 0, 0, "OFF", 0},
    {PELKOR_VAL_FOLDBACK_CV, 0, 0, "CV", 0},
    {PELKOR_VAL_FOLDBACK_CC, 0, 0, "CC", 0},
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
/* A discrete table accepts only the values listed as entries, here the three foldback modes. A new
   mode needs its own entry before the last-entry marker, or the engine's range check refuses it. */
IviRangeTable attrFoldbackSettingRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, foldbackSettingEntries};

static IviRangeTableEntry currentLimitBehaviorEntries[] = {
    {IVIDCPWR_VAL_CURRENT_REGULATE, 0, 0, "REG", 0},
    {IVIDCPWR_VAL_CURRENT_TRIP, 0, 0, "TRP", 0},
    {IVI_RANGE_TABLE_LAST_ENTRY},
};
/* Neither a minimum nor a maximum is declared, since regulate and trip are two choices and not the
   ends of a scale. */
IviRangeTable attrCurrentLimitBehaviorRangeTable = {IVI_VAL_DISCRETE, VI_FALSE, VI_FALSE, VI_NULL,
                                                    currentLimitBehaviorEntries};

/* ---- per-session tables ------------------------------------------------------- */

/* A ranged table from 0 to maximum, owned by the session. */
static ViStatus newRatingTable(ViSession vi, ViReal64 maximum, IviRangeTablePtr *table) {
    /* Two entries are requested for one range: index 0 takes the limits and the other is left as
       the end marker. For a maximum of 60.0 the table accepts 0.0 to 60.0. The new pointer reaches
       the caller through table, and only a successful creation goes on to fill it. */
    ViStatus error = VI_SUCCESS;

    pelkorCheckErr(Ivi_RangeTableNew(vi, 2, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, table));
    pelkorCheckIo(vi, Ivi_SetRangeTableEntry(*table, 0, 0.0, maximum, 0.0, VI_NULL, 0));
Error:
    return error;
}

static ViStatus setInherentAttributes(ViSession vi) {
    ViStatus error = VI_SUCCESS;
    /* Holds the flags of one attribute at a time; each use below reads them afresh before writing
       them back. */
    IviAttrFlags flags = 0;

    pelkorCheckErr(Ivi_SetAttributeViInt32(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION, 0, 4));
    pelkorCheckErr(Ivi_SetAttributeViInt32(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION, 0, 10));
    /* The revision is not stored as text here: the engine gets it from the callback whenever it is
       read. */
    pelkorCheckErr(
        Ivi_SetAttrReadCallbackViString(vi, IVI_ATTR_SPECIFIC_DRIVER_REVISION, PelkorAttrDriverRevision_ReadCallback));
    pelkorCheckErr(
        Ivi_SetAttributeViInt32(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION, 0, 2));
    pelkorCheckErr(
        Ivi_SetAttributeViInt32(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION, 0, 0));
    pelkorCheckErr(Ivi_SetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_IO_SESSION_TYPE, 0, "VISA"));
    pelkorCheckErr(Ivi_SetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS, 0,
                                            Pelkor_SupportedModels));
    /* The firmware revision too comes from a callback, so building the table needs no query to the
       supply. */
    pelkorCheckErr(Ivi_SetAttrReadCallbackViString(vi, IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION,
                                                   PelkorAttrFirmwareRevision_ReadCallback));

    /* manufacturer and model also answer in simulation */
    pelkorCheckErr(Ivi_GetAttributeFlags(vi, IVI_ATTR_INSTRUMENT_MANUFACTURER, &flags));
    /* The new flag is added to those just read. Writing it alone would drop whatever flags the
       engine had already given this attribute. */
    pelkorCheckErr(
        Ivi_SetAttributeFlags(vi, IVI_ATTR_INSTRUMENT_MANUFACTURER, flags | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION));
    pelkorCheckErr(Ivi_SetAttrReadCallbackViString(vi, IVI_ATTR_INSTRUMENT_MANUFACTURER,
                                                   PelkorAttrInstrumentManufacturer_ReadCallback));
    pelkorCheckErr(Ivi_GetAttributeFlags(vi, IVI_ATTR_INSTRUMENT_MODEL, &flags));
    pelkorCheckErr(Ivi_SetAttributeFlags(vi, IVI_ATTR_INSTRUMENT_MODEL, flags | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION));
    pelkorCheckErr(
        Ivi_SetAttrReadCallbackViString(vi, IVI_ATTR_INSTRUMENT_MODEL, PelkorAttrInstrumentModel_ReadCallback));

    pelkorCheckErr(
        Ivi_SetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SPECIFIC_DRIVER_VENDOR, 0, "Ostrane Technology Inc."));
    pelkorCheckErr(Ivi_SetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION, 0,
                                            "DC Power Supply Driver"));
    /* The engine keeps the callback as a plain address, hence the cast. It calls this function
       when it has to check the supply's status after I/O. */
    pelkorCheckErr(Ivi_SetAttributeViAddr(vi, PELKOR_NO_CHANNEL, IVI_ATTR_CHECK_STATUS_CALLBACK, 0,
                                          (ViAddr)Pelkor_CheckStatusCallback));
    pelkorCheckErr(Ivi_SetAttributeViBoolean(vi, PELKOR_NO_CHANNEL, IVI_ATTR_SUPPORTS_WR_BUF_OPER_MODE, 0, VI_TRUE));
    /* The groups form one string, separated by commas without spaces. */
    pelkorCheckErr(
        Ivi_SetAttributeViString(vi, PELKOR_NO_CHANNEL, IVI_ATTR_GROUP_CAPABILITIES, 0,
                                 "IviDCPwrBase,IviDCPwrTrigger,IviDCPwrSoftwareTrigger,IviDCPwrMeasurement"));
Error:
    return error;
}

/* The public ids of the rows are the values callers were built with. */
#define PELKOR_CHECK_ROW_ID(attribute, id, ...)                                                                        \
    _Static_assert(PELKOR_ATTR_##attribute == (id), "PELKOR_ATTR_" #attribute " keeps its value");
/* One macro serves both kinds of row because it uses only the attribute and id and swallows the
   rest. OUTPUT_ENABLED, for instance, becomes an assertion that PELKOR_ATTR_OUTPUT_ENABLED equals
   1250006. Nothing of this remains at run time. */
PELKOR_COMMAND_ATTRIBUTES(PELKOR_CHECK_ROW_ID, PELKOR_CHECK_ROW_ID)
PELKOR_OTHER_ATTRIBUTES(PELKOR_CHECK_ROW_ID)
#undef PELKOR_CHECK_ROW_ID

/* The rows of pelkor_attribute_rows.h; their range names are the tables below. */
#define PELKOR_ADD_SWITCH_ROW(attribute, id, flags, command, setter)                                                   \
    pelkorCheckErr(Ivi_AddAttributeViBoolean(vi, PELKOR_ATTR_##attribute, "PELKOR_ATTR_" #attribute, VI_TRUE, flags,   \
                                             PelkorAttr_##attribute##_ReadCallback,                                    \
                                             PelkorAttr_##attribute##_WriteCallback));
#define PELKOR_ADD_SETTING_ROW(attribute, id, initial, range, precision, command, setter)                              \
    pelkorCheckErr(Ivi_AddAttributeViReal64(vi, PELKOR_ATTR_##attribute, "PELKOR_ATTR_" #attribute, initial,           \
                                            IVI_VAL_MULTI_CHANNEL, PelkorAttr_##attribute##_ReadCallback,              \
                                            PelkorAttr_##attribute##_WriteCallback, range, precision));

/* The other rows, by type: only a ViInt32 takes a range table. */
#define PELKOR_ADD_OTHER_ROW(attribute, id, type, flags, initial, range, read, write)                                  \
    pelkorCheckErr(                                                                                                    \
        PELKOR_ADD_##type(PELKOR_ATTR_##attribute, "PELKOR_ATTR_" #attribute, initial, flags, read, write, range));
#define PELKOR_ADD_ViInt32(id, name, initial, flags, read, write, range)                                               \
    Ivi_AddAttributeViInt32(vi, id, name, initial, flags, read, write, range)
#define PELKOR_ADD_ViString(id, name, initial, flags, read, write, range)                                              \
    Ivi_AddAttributeViString(vi, id, name, initial, flags, read, write)
#define PELKOR_ADD_ViBoolean(id, name, initial, flags, read, write, range)                                             \
    Ivi_AddAttributeViBoolean(vi, id, name, initial, flags, read, write)

ViStatus Pelkor_InitAttributes(ViSession vi, ViInt32 modelIndex) {
    /* The steps build on each other: model check, range tables, inherent attributes, rows, then
       invalidations. A failing step jumps to Error and its status is returned. Tables made by then
       are not freed here, as they belong to the session. */
    ViStatus error = VI_SUCCESS;
    const PelkorModelRatings *ratings;
    IviRangeTablePtr voltageRange = VI_NULL;
    IviRangeTablePtr ovpRange = VI_NULL;
    IviRangeTablePtr currentRange = VI_NULL;
    /* The range column of the rows names these four locals, and the row macros also use vi and the
       Error label. Renaming one of them here breaks the expansion below. The fault delay points to
       the shared table, the other three are made for this session. */
    IviRangeTablePtr faultDelayRange = &attrFaultDelayRangeTable;

    /* The index is signed, so both ends are checked before it is used on the ratings array: 0 to
       PELKOR_VAL_MODEL_COUNT - 1 are valid. */
    if (modelIndex < 0 || modelIndex >= PELKOR_VAL_MODEL_COUNT) {
        /* VI_FALSE means that an error already recorded for the session is not overwritten. */
        Ivi_SetErrorInfo(vi, VI_FALSE, -1, VI_SUCCESS,
                         "The instrument you are trying to Initialize has not been defined for this Instrument Driver");
        return -1;
    }
    ratings = &Pelkor_ModelRatings[modelIndex];

    /* The tables must exist before the rows are added, because each setting row hands its pointer
       to the engine at that moment. */
    pelkorCheckErr(newRatingTable(vi, ratings->ratedVoltage, &voltageRange));
    /* Overvoltage protection has a maximum of its own, apart from the rated voltage, and so needs
       a separate table. */
    pelkorCheckErr(newRatingTable(vi, ratings->ovpMaximum, &ovpRange));
    pelkorCheckErr(newRatingTable(vi, ratings->ratedCurrent, &currentRange));

    pelkorCheckErr(setInherentAttributes(vi));

    /* Each row becomes one checked call. OUTPUT_ENABLED turns into Ivi_AddAttributeViBoolean with
       PelkorAttr_OUTPUT_ENABLED_ReadCallback and its write twin; a setting also passes its range
       table and precision. The invalidations below name attributes from these rows, so they have
       to follow. */
    PELKOR_COMMAND_ATTRIBUTES(PELKOR_ADD_SWITCH_ROW, PELKOR_ADD_SETTING_ROW)
    PELKOR_OTHER_ATTRIBUTES(PELKOR_ADD_OTHER_ROW)

    /* a new mask or unmask setting changes what the supply reports */
    pelkorCheckErr(Ivi_AddAttributeInvalidation(vi, PELKOR_ATTR_MASK_SETTING, PELKOR_ATTR_UNMASK_CONDITION, VI_TRUE));
    /* The first attribute is the one that changes, the second the one whose cached value is
       dropped, and VI_TRUE applies this to all channels. */
    pelkorCheckErr(Ivi_AddAttributeInvalidation(vi, PELKOR_ATTR_MASK_SETTING, PELKOR_ATTR_UNMASK_SETTING, VI_TRUE));
    pelkorCheckErr(Ivi_AddAttributeInvalidation(vi, PELKOR_ATTR_UNMASK_SETTING, PELKOR_ATTR_UNMASK_CONDITION, VI_TRUE));
    /* Together with the pair above, this makes the relation mutual: setting either the mask or the
       unmask drops the cached value of the other. */
    pelkorCheckErr(Ivi_AddAttributeInvalidation(vi, PELKOR_ATTR_UNMASK_SETTING, PELKOR_ATTR_MASK_SETTING, VI_TRUE));
Error:
    return error;
}
