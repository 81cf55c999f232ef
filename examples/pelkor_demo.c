/* Opens a session and prints the model and its ratings.
 *
 *   pelkor_demo                      a simulated supply (model ZMA12-100)
 *   pelkor_demo RESOURCE [OPTIONS]   a supply at RESOURCE, e.g. ASRL/dev/ttyUSB0::INSTR,
 *                                    TCPIP::127.0.0.1::5025::SOCKET or GPIB0::5::INSTR;
 *                                    OPTIONS is an option string ("Simulate=1,DriverSetup=Model:ZK7-6")
 *   pelkor_demo --help | --version
 */
#include "Pelkor.h"
#include "ivi.h"
#include "pelkor_version.h"

#include <stdio.h>
#include <string.h>

/* Opens one driver session, reads the model, the manufacturer and three ratings, and prints them
   only when all the reads succeeded. Without arguments the supply is simulated; otherwise the
   first argument names the resource and the second may replace the option string. Each failure
   goes through one error printer, which asks the IVI engine for details and falls back on the
   status of the failed call. */
static void printError(ViSession vi, ViStatus status) {
    ViStatus primary = VI_SUCCESS, secondary = VI_SUCCESS;
    ViChar elaboration[IVI_MAX_MESSAGE_BUF_SIZE] = "";
    ViChar description[IVI_MAX_MESSAGE_BUF_SIZE] = "";

    /* a failed open leaves its error with the calling thread (vi VI_NULL) */
    Ivi_GetErrorInfo(vi, &primary, &secondary, elaboration);
    if (primary == VI_SUCCESS) {
        primary = status;
    }
    Ivi_GetSpecificDriverStatusDesc(vi, primary, description, VI_NULL);
    fprintf(stderr, "pelkor_demo: error 0x%08X: %s\n", (unsigned)primary, description);
    if (secondary != VI_SUCCESS) {
        fprintf(stderr, "  secondary error 0x%08X\n", (unsigned)secondary);
    }
    if (elaboration[0] != '\0') {
        fprintf(stderr, "  %s\n", elaboration);
    }
}

/* The model's rating is the maximum of the attribute's range table. */
static ViStatus ratingOf(ViSession vi, ViAttr attributeId, ViReal64 *rating) {
    IviRangeTablePtr table = VI_NULL;
    ViStatus status = Ivi_GetStoredRangeTablePtr(vi, attributeId, &table);

    if (status < VI_SUCCESS) {
        return status;
    }
    /* Only entry 0 is read, and of it only the maximum; the VI_NULL arguments skip the other
       fields. The table is the driver's stored one and is not freed here. */
    return Ivi_GetViReal64EntryFromIndex(0, table, VI_NULL, rating, VI_NULL, VI_NULL, VI_NULL);
}

int main(int argc, char *argv[]) {
    /* An array rather than a literal, because ViRsrc points to writable characters. */
    ViChar simulated[] = "ASRL1::INSTR";
    ViRsrc resource = argc > 1 ? argv[1] : simulated;
    /* A resource alone means a live supply (Simulate=0), no arguments a simulated one. Options
       from the command line are passed on as given, so "Simulate=1" after a resource still
       simulates. */
    ViConstString options = argc > 2 ? argv[2] : (argc > 1 ? "Simulate=0,QueryInstrStatus=1,Cache=1" : "Simulate=1");
    ViSession vi = VI_NULL;
    ViChar model[256] = "";
    ViChar manufacturer[256] = "";
    ViReal64 maxVoltage = 0.0, maxCurrent = 0.0, maxOvp = 0.0;
    ViStatus status;

    /* Help and version are handled before the session opens, so they touch no instrument even
       though resource already points at the option. */
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        printf("usage: %s [RESOURCE [OPTIONS]]\n"
               "Opens a session (a simulated ZMA12-100 without RESOURCE) and prints the\n"
               "model and its ratings. OPTIONS is a driver option string, e.g.\n"
               "\"Simulate=1,DriverSetup=Model:ZK7-6\".\n",
               argv[0]);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("pelkor_demo %s\n", PELKOR_VERSION_STRING);
        return 0;
    }
    printf("Opening %s with \"%s\"\n", resource, options);
    /* Asks for the identity query but no reset, so opening does not request a change of the
       supply's settings. */
    status = Pelkor_InitWithOptions(resource, VI_TRUE, VI_FALSE, options, &vi);
    if (status < VI_SUCCESS) {
        printError(VI_NULL, status);
        return 1;
    }
    status = Pelkor_GetAttributeViString(vi, "", PELKOR_ATTR_INSTRUMENT_MODEL, (ViInt32)sizeof model, model);
    /* Each read runs only if the one before succeeded, so status keeps the first failure. Warnings
       are positive and pass. */
    if (status >= VI_SUCCESS) {
        status = Pelkor_GetAttributeViString(vi, "", PELKOR_ATTR_INSTRUMENT_MANUFACTURER, (ViInt32)sizeof manufacturer,
                                             manufacturer);
    }
    if (status >= VI_SUCCESS) {
        status = ratingOf(vi, PELKOR_ATTR_VOLTAGE_LEVEL, &maxVoltage);
    }
    if (status >= VI_SUCCESS) {
        status = ratingOf(vi, PELKOR_ATTR_CURRENT_LIMIT, &maxCurrent);
    }
    if (status >= VI_SUCCESS) {
        status = ratingOf(vi, PELKOR_ATTR_OVP_LIMIT, &maxOvp);
    }
    if (status < VI_SUCCESS) {
        /* Printed before the close, because the error details are fetched through the session. */
        printError(vi, status);
        Pelkor_close(vi);
        return 1;
    }
    printf("Model:        %s\n", model);
    printf("Manufacturer: %s\n", manufacturer);
    /* %g drops trailing zeros: a rating of 12.0 prints as 12, one of 13.2 as 13.2. */
    printf("Max voltage:  %g V\n", maxVoltage);
    printf("Max current:  %g A\n", maxCurrent);
    printf("OVP max:      %g V\n", maxOvp);
    Pelkor_close(vi);
    return 0;
}
