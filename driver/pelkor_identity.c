/* Read callbacks of the identity attributes. */
#include "pelkor_internal.h"

#include <stdio.h>

/* Revision numbers of the driver and of what it was built against. */
#define PELKOR_DRIVER_REVISION_HUNDREDTHS 401
#define PELKOR_COMPILER_NAME "CVI"
/* Whole numbers hold the revisions so that no floating-point formatting is involved:
   formatHundredths turns 600 into "6.00". */
#define PELKOR_COMPILER_VERSION_HUNDREDTHS 600
#define PELKOR_ENGINE_VERSION_HUNDREDTHS 165
#define PELKOR_VISA_SPEC_VERSION_HUNDREDTHS 220

/* Sends the identification query on each call and hands the reply to the engine as the attribute's
   value. A failed query jumps to Error before the value is set, so a partial reply is never
   stored. */
ViStatus PelkorAttrIdQueryResponse_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                ViAttr attributeId, const ViConstString cacheValue) {
    ViStatus error = VI_SUCCESS;
    ViChar response[PELKOR_ID_BUFFER_SIZE] = "";

    (void)channelName;
    (void)cacheValue;
    pelkorCheckErr(Pelkor_QueryIDResponse(vi, io, PELKOR_ID_BUFFER_SIZE, response));
    pelkorCheckErr(Ivi_SetValInStringCallback(vi, attributeId, response));
Error:
    return error;
}

/* Works from the identification attribute instead of talking to the supply itself, which is why io
   goes unused. An error from reading that attribute is passed on and no model is set. */
ViStatus PelkorAttrInstrumentModel_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                ViAttr attributeId, const ViConstString cacheValue) {
    ViStatus error = VI_SUCCESS;
    ViChar response[PELKOR_ID_BUFFER_SIZE] = "";
    /* As large as the response buffer: the model word is a part of the reply, so it fits with its
       terminator and is not cut. */
    ViChar model[PELKOR_ID_BUFFER_SIZE] = "";

    (void)io;
    (void)channelName;
    (void)cacheValue;
    /* the cached reply when there is one, otherwise "ID?" goes out */
    pelkorCheckErr(Ivi_GetAttributeViString(vi, PELKOR_NO_CHANNEL, PELKOR_ATTR_ID_QUERY_RESPONSE, 0,
                                            PELKOR_ID_BUFFER_SIZE, response));
    /* a reply without a model word gives the empty text */
    Pelkor_ModelWordOfIDResponse(response, (ViInt32)sizeof model, model);
    pelkorCheckErr(Ivi_SetValInStringCallback(vi, attributeId, model));
Error:
    return error;
}

/* The answer is a constant, so nothing is sent and the only status that can come back is that of
   storing the text. */
ViStatus PelkorAttrInstrumentManufacturer_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                       ViAttr attributeId, const ViConstString cacheValue) {
    (void)io;
    (void)channelName;
    (void)cacheValue;
    return Ivi_SetValInStringCallback(vi, attributeId, "Ostrane");
}

ViStatus PelkorAttrFirmwareRevision_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                                 ViAttr attributeId, const ViConstString cacheValue) {
    ViStatus error = VI_SUCCESS;
    /* Pelkor_ReadFirmwareRevision is given no size, so this length is an agreement with that
       function; look there before making the buffer smaller. */
    ViChar revision[PELKOR_ID_BUFFER_SIZE] = "";

    (void)channelName;
    (void)cacheValue;
    pelkorCheckErr(Pelkor_ReadFirmwareRevision(vi, io, revision));
    pelkorCheckErr(Ivi_SetValInStringCallback(vi, attributeId, revision));
Error:
    return error;
}

/* "4.01" from 401, independent of the process locale (a front panel may run
 * under a locale whose decimal separator is a comma). */
static void formatHundredths(ViChar text[], size_t size, int hundredths) {
    /* The two-digit padding keeps the zero: 401 gives 4 and 1, printed "4.01" and not "4.1".
       Values must not be negative, since the remainder would carry a sign too. */
    snprintf(text, size, "%d.%02d", hundredths / 100, hundredths % 100);
}

ViStatus PelkorAttrDriverRevision_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                               ViAttr attributeId, const ViConstString cacheValue) {
    /* Sixteen bytes hold any non-negative int in this form: 2147483647 becomes "21474836.47",
       twelve bytes with the terminator. */
    ViChar driver[16];
    ViChar compiler[16];
    ViChar engine[16];
    ViChar visaSpec[16];
    ViChar revision[PELKOR_REVISION_BUFFER_SIZE];

    (void)io;
    (void)channelName;
    (void)cacheValue;
    formatHundredths(driver, sizeof driver, PELKOR_DRIVER_REVISION_HUNDREDTHS);
    formatHundredths(compiler, sizeof compiler, PELKOR_COMPILER_VERSION_HUNDREDTHS);
    formatHundredths(engine, sizeof engine, PELKOR_ENGINE_VERSION_HUNDREDTHS);
    formatHundredths(visaSpec, sizeof visaSpec, PELKOR_VISA_SPEC_VERSION_HUNDREDTHS);
    /* With the present constants the text takes 83 characters, well inside the buffer; snprintf
       would cut a longer one. */
    snprintf(revision, sizeof revision, "Driver: Pelkor %s, Compiler: %s %s, Components: IVIEngine %s, VISA-Spec %s",
             driver, PELKOR_COMPILER_NAME, compiler, engine, visaSpec);
    return Ivi_SetValInStringCallback(vi, attributeId, revision);
}
