/* The public attribute accessors: straight to the engine as a user call, so
 * the user flags apply and the supply's status is checked after I/O. */
#include "pelkor_internal.h"

/* The value goes by value to the engine, whose status comes back untouched, so warnings (positive)
   and errors (negative) both reach the caller. The suffix must match the type the attribute was
   created with, as the engine rejects a mismatch rather than converting. */
ViStatus Pelkor_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 value) {
    return Ivi_SetAttributeViInt32(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

/* ViReal64 is a double, so the engine may coerce the request to a value the attribute's range
   table allows. Reading it back can therefore give a different number. */
ViStatus Pelkor_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId, ViReal64 value) {
    return Ivi_SetAttributeViReal64(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Pelkor_SetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId, ViConstString value) {
    return Ivi_SetAttributeViString(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

/* ViBoolean is a 16-bit integer, not a C++ bool, so callers should pass VI_TRUE or VI_FALSE. */
ViStatus Pelkor_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId, ViBoolean value) {
    return Ivi_SetAttributeViBoolean(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Pelkor_SetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId, ViSession value) {
    return Ivi_SetAttributeViSession(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

/* The result arrives through the pointer and the return value carries only status, so check the
   status before using the result. */
ViStatus Pelkor_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 *value) {
    return Ivi_GetAttributeViInt32(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Pelkor_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId, ViReal64 *value) {
    return Ivi_GetAttributeViReal64(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

/* Unlike the other getters, a positive return can be a size: if the text does not fit, the engine
   copies bufferSize - 1 characters plus a NUL and returns the size needed. For a 12-character
   value and bufferSize 8, that is 7 characters copied and 13 returned. Passing bufferSize 0 with
   VI_NULL just queries the size. */
ViStatus Pelkor_GetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 bufferSize,
                                     ViChar value[]) {
    return Ivi_GetAttributeViString(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, bufferSize, value);
}

ViStatus Pelkor_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId, ViBoolean *value) {
    return Ivi_GetAttributeViBoolean(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Pelkor_GetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId, ViSession *value) {
    return Ivi_GetAttributeViSession(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

/* The check family validates a candidate value without setting the attribute, so a success here
   leaves the current setting as it was. */
ViStatus Pelkor_CheckAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 value) {
    return Ivi_CheckAttributeViInt32(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Pelkor_CheckAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId, ViReal64 value) {
    return Ivi_CheckAttributeViReal64(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

/* No buffer size is passed because the string is input only and must be NUL-terminated. */
ViStatus Pelkor_CheckAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViConstString value) {
    return Ivi_CheckAttributeViString(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Pelkor_CheckAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId, ViBoolean value) {
    return Ivi_CheckAttributeViBoolean(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

/* Two sessions are involved: vi owns the attribute, while value is the candidate being checked. */
ViStatus Pelkor_CheckAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId, ViSession value) {
    return Ivi_CheckAttributeViSession(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}
