/* The driver's attributes, one row each: what a session's attribute table, the
 * attribute callbacks, the protocol's command forms and the one-line setters
 * are built from. Adding a setting that speaks one command is one row here
 * (and its public id in Pelkor.h, which keeps literal values for callers).
 * Not installed, not exported. */
#ifndef PELKOR_ATTRIBUTE_ROWS_H
#define PELKOR_ATTRIBUTE_ROWS_H

/* ---- command forms ------------------------------------------------------------ */
/* Commands that keep one value on the supply: X(mnemonic, write conversion).
 * The query is the mnemonic and "?"; the reply repeats the mnemonic, a switch
 * as a 16-bit number, a setting as a real. The 32-bit "%ld" of CMODE and HOLD
 * prints the same digits as "%hd", and "%Lf" takes the same 64-bit real as
 * "%lf" in our I/O layer. */
#define PELKOR_SWITCH_COMMANDS(X)                                                                                      \
    X(OUT, "%hd") X(AUXA, "%hd") X(AUXB, "%hd") X(CMODE, "%ld") X(HOLD, "%ld") X(SRQ, "%hd")
#define PELKOR_SETTING_COMMANDS(X)                                                                                     \
    X(VSET, "%lf") X(ISET, "%lf") X(OVSET, "%lf") X(VMAX, "%Lf") X(IMAX, "%Lf") X(DLY, "%Lf")

/* ---- settings that speak one command ---------------------------------------------- */
/* SWITCH(attribute, id, flags, command, setter): a ViBoolean, default VI_TRUE.
 * SETTING(attribute, id, initial, range, precision, command, setter): a ViReal64
 * per channel with its range table (one of the tables Pelkor_InitAttributes
 * names) and the digits the cache compares.
 * attribute is the name after PELKOR_ATTR_ and id its value, which callers
 * have compiled in: the build fails when Pelkor.h says otherwise. command a
 * mnemonic of the lists above; setter SETTER(name) for a public one-line
 * setter of that name, or NO_SETTER where a checked function sets it. The
 * triggered pair speaks the plain pair's commands; the engine caches them apart. */
#define PELKOR_COMMAND_ATTRIBUTES(SWITCH, SETTING)                                                                     \
    SWITCH(OUTPUT_ENABLED, 1250006, IVI_VAL_MULTI_CHANNEL, OUT, SETTER(Pelkor_ConfigureOutputEnabled))                 \
    SWITCH(AUXA_ENABLED, 1150002, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, AUXA,                                   \
           SETTER(Pelkor_ConfigureAuxaEnabled))                                                                        \
    SWITCH(SRQ_ENABLED, 1150005, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, SRQ, SETTER(Pelkor_ConfigureSrqEnabled)) \
    SWITCH(AUXB_ENABLED, 1150003, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, AUXB,                                   \
           SETTER(Pelkor_ConfigureAuxbEnabled))                                                                        \
    SWITCH(CMODE_ENABLED, 1150004, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, CMODE,                                 \
           SETTER(Pelkor_ConfigureCmodeEnabled))                                                                       \
    SWITCH(HOLD_ENABLED, 1150007, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, HOLD,                                   \
           SETTER(Pelkor_ConfigureHoldEnabled))                                                                        \
    SETTING(VOLTAGE_LEVEL, 1250001, 0.0, voltageRange, 4, VSET, SETTER(Pelkor_ConfigureVoltageLevel))                  \
    SETTING(OVP_LIMIT, 1250003, 0.0, ovpRange, 4, OVSET, NO_SETTER)                                                    \
    SETTING(CURRENT_LIMIT, 1250005, 0.0, currentRange, 4, ISET, NO_SETTER)                                             \
    SETTING(MAXIMUM_CURRENT_LIMIT, 1150008, 0.0, currentRange, 4, IMAX, SETTER(Pelkor_MaxCurrentLimit))                \
    SETTING(MAXIMUM_VOLTAGE, 1150012, 0.0, voltageRange, 4, VMAX, SETTER(Pelkor_MaxVoltage))                           \
    SETTING(TRIGGERED_VOLTAGE_LEVEL, 1250103, 0.0, voltageRange, 4, VSET,                                              \
            SETTER(Pelkor_ConfigureTriggeredVoltageLevel))                                                             \
    SETTING(TRIGGERED_CURRENT_LIMIT, 1250102, 0.1, currentRange, 4, ISET,                                              \
            SETTER(Pelkor_ConfigureTriggeredCurrentLimit))                                                             \
    SETTING(FAULT_DELAY, 1150013, 0.0, faultDelayRange, 0, DLY, SETTER(Pelkor_ConfigureFaultDelay))

/* A row's callbacks are PelkorAttr_<attribute>_ReadCallback and _WriteCallback. */

/* ---- the other attributes ------------------------------------------------------------ */
/* ATTRIBUTE(attribute, id, type, flags, initial, range, read, write): type
 * ViInt32 (with its range table or VI_NULL), ViString or ViBoolean (range
 * VI_NULL); read and write the callbacks of their own, or VI_NULL. In the
 * order a session adds them, after the rows above. The two private codes
 * (SUPPLY_ERROR_CODE, UNCONFIRMED_ERROR_CODE) have their ids in
 * pelkor_internal.h. */
#define PELKOR_OTHER_ATTRIBUTES(ATTRIBUTE)                                                                             \
    /* the driver writes it with the reply read at opening; callers only read */                                       \
    ATTRIBUTE(ID_QUERY_RESPONSE, 1150001, ViString, IVI_VAL_NOT_USER_WRITABLE, "I", VI_NULL,                           \
              PelkorAttrIdQueryResponse_ReadCallback, VI_NULL)                                                         \
    ATTRIBUTE(OPC_TIMEOUT, 1100001, ViInt32, IVI_VAL_HIDDEN | IVI_VAL_DONT_CHECK_STATUS, 5000, VI_NULL, VI_NULL,       \
              VI_NULL)                                                                                                 \
    ATTRIBUTE(SUPPLY_ERROR_CODE, 1100003, ViInt32, IVI_VAL_HIDDEN | IVI_VAL_DONT_CHECK_STATUS, 0, VI_NULL, VI_NULL,    \
              VI_NULL)                                                                                                 \
    ATTRIBUTE(UNCONFIRMED_ERROR_CODE, 1100004, ViInt32, IVI_VAL_HIDDEN | IVI_VAL_DONT_CHECK_STATUS, 0, VI_NULL,        \
              VI_NULL, VI_NULL)                                                                                        \
    ATTRIBUTE(FOLDBACK_SETTING, 1150006, ViInt32, IVI_VAL_MULTI_CHANNEL, 0, &attrFoldbackSettingRangeTable,            \
              PelkorAttrFoldbackSetting_ReadCallback, PelkorAttrFoldbackSetting_WriteCallback)                         \
    ATTRIBUTE(UNMASK_CONDITION, 1150011, ViInt32, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, 0, VI_NULL,             \
              PelkorAttrUnmaskCondition_ReadCallback, VI_NULL)                                                         \
    ATTRIBUTE(MASK_SETTING, 1150009, ViString, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, "NONE", VI_NULL, VI_NULL,  \
              PelkorAttrMaskSetting_WriteCallback)                                                                     \
    ATTRIBUTE(UNMASK_SETTING, 1150010, ViString, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE, "NONE", VI_NULL,         \
              VI_NULL, PelkorAttrUnmaskSetting_WriteCallback)                                                          \
    ATTRIBUTE(INSTR_STATUS_REG, 1100002, ViInt32, IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE | IVI_VAL_HIDDEN, 0,     \
              VI_NULL, PelkorAttrInstrStatusReg_ReadCallback, VI_NULL)                                                 \
    ATTRIBUTE(CURRENT_LIMIT_BEHAVIOR, 1250004, ViInt32,                                                                \
              IVI_VAL_MULTI_CHANNEL | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION | IVI_VAL_DONT_CHECK_STATUS,                \
              IVIDCPWR_VAL_CURRENT_REGULATE, &attrCurrentLimitBehaviorRangeTable,                                      \
              PelkorAttrCurrentLimitBehavior_ReadCallback, PelkorAttrCurrentLimitBehavior_WriteCallback)               \
    ATTRIBUTE(OVP_ENABLED, 1250002, ViBoolean,                                                                         \
              IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION |                     \
                  IVI_VAL_DONT_CHECK_STATUS,                                                                           \
              VI_TRUE, VI_NULL, PelkorAttrOvpEnabled_ReadCallback, PelkorAttrOvpEnabled_WriteCallback)                 \
    ATTRIBUTE(TRIGGER_SOURCE, 1250101, ViInt32,                                                                        \
              IVI_VAL_MULTI_CHANNEL | IVI_VAL_NEVER_CACHE | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION |                     \
                  IVI_VAL_DONT_CHECK_STATUS,                                                                           \
              IVIDCPWR_VAL_TRIG_IMMEDIATE, VI_NULL, PelkorAttrTriggerSource_ReadCallback,                              \
              PelkorAttrTriggerSource_WriteCallback)                                                                   \
    ATTRIBUTE(REMOTE_MODE, 1150014, ViInt32, 0, PELKOR_VAL_REMOTE, &attrRemoteModeRangeTable,                          \
              PelkorAttrRemoteMode_ReadCallback, PelkorAttrRemoteMode_WriteCallback)

#endif
