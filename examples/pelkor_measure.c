/* Sets a voltage and a current limit, switches the output on, measures it and
 * prints the readings. Plain C, with nothing but the driver's public headers.
 *
 *   pelkor_measure                               a simulated supply
 *   pelkor_measure RESOURCE [VOLTS [AMPS]]       a supply at RESOURCE, e.g.
 *                                                ASRL/dev/ttyUSB0::INSTR,
 *                                                TCPIP::127.0.0.1::5025::SOCKET or
 *                                                GPIB0::5::INSTR
 *   pelkor_measure --simulate [VOLTS [AMPS]]     a simulated supply with other setpoints
 *   pelkor_measure --help | --version
 *
 * VOLTS defaults to 5, AMPS to 1. The exit status is 0 on success and 1
 * when the driver reports an error, which is printed. */
#include "Pelkor.h"
#include "pelkor_version.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SIMULATED_OPTIONS "Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1"
#define LIVE_OPTIONS "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1"

static const char usage[] = "usage: pelkor_measure [RESOURCE | --simulate] [VOLTS [AMPS]]\n"
                            "Sets VOLTS (default 5) and AMPS (default 1), switches the output on and\n"
                            "prints the measured voltage and current. Without RESOURCE (e.g.\n"
                            "ASRL/dev/ttyUSB0::INSTR, TCPIP::127.0.0.1::5025::SOCKET, GPIB0::5::INSTR)\n"
                            "or with --simulate the supply is simulated.\n";

/* Prints the driver's description of what went wrong; vi may be VI_NULL
 * (a failed open leaves its error with the calling thread). */
static void printError(ViSession vi, ViStatus status, const char *step) {
    ViChar description[1024] = "";
    ViStatus code = VI_SUCCESS;

    fprintf(stderr, "pelkor_measure: %s failed with 0x%08X\n", step, (unsigned)status);
    if (Pelkor_GetError(vi, &code, (ViInt32)sizeof description, description) >= VI_SUCCESS && description[0] != '\0') {
        fprintf(stderr, "%s\n", description);
    }
}

/* A number argument; the process keeps the "C" locale, so '.' is the separator. */
static int parseNumber(const char *text, ViReal64 *value) {
    char *end = NULL;
    double number = strtod(text, &end);

    if (end == text || *end != '\0') {
        fprintf(stderr, "pelkor_measure: not a number: %s\n", text);
        return 0;
    }
    *value = number;
    return 1;
}

static const char *modeName(ViSession vi) {
    ViBoolean inState = VI_FALSE;

    if (Pelkor_QueryOutputState(vi, "1", IVIDCPWR_VAL_OUTPUT_CONSTANT_VOLTAGE, &inState) >= VI_SUCCESS && inState) {
        return "constant voltage";
    }
    if (Pelkor_QueryOutputState(vi, "1", IVIDCPWR_VAL_OUTPUT_CONSTANT_CURRENT, &inState) >= VI_SUCCESS && inState) {
        return "constant current";
    }
    return "unregulated";
}

int main(int argc, char *argv[]) {
    ViChar simulatedResource[] = "ASRL1::INSTR";
    ViRsrc resource = simulatedResource;
    ViConstString options = SIMULATED_OPTIONS;
    ViReal64 volts = 5.0;
    ViReal64 amps = 1.0;
    ViReal64 voltage = 0.0;
    ViReal64 current = 0.0;
    ViChar model[256] = "";
    ViSession vi = VI_NULL;
    ViStatus status;
    const char *step;
    int simulated = 1;

    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("pelkor_measure %s\n", PELKOR_VERSION_STRING);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--simulate") != 0) {
        resource = argv[1];
        options = LIVE_OPTIONS;
        simulated = 0;
    }
    if ((argc > 2 && !parseNumber(argv[2], &volts)) || (argc > 3 && !parseNumber(argv[3], &amps))) {
        return 2;
    }

    step = "opening the session";
    status = Pelkor_InitWithOptions(resource, VI_TRUE, VI_FALSE, options, &vi);
    if (status < VI_SUCCESS) {
        printError(VI_NULL, status, step);
        return 1;
    }
    step = "reading the model";
    status = Pelkor_GetAttributeViString(vi, "", PELKOR_ATTR_INSTRUMENT_MODEL, (ViInt32)sizeof model, model);
    if (status >= VI_SUCCESS) {
        step = "setting the current limit";
        status = Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, amps);
    }
    if (status >= VI_SUCCESS) {
        step = "setting the voltage";
        status = Pelkor_ConfigureVoltageLevel(vi, "1", volts);
    }
    if (status >= VI_SUCCESS) {
        step = "switching the output on";
        status = Pelkor_ConfigureOutputEnabled(vi, "1", VI_TRUE);
    }
    if (status >= VI_SUCCESS) {
        step = "measuring the voltage";
        status = Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &voltage);
    }
    if (status >= VI_SUCCESS) {
        step = "measuring the current";
        status = Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_CURRENT, &current);
    }
    if (status < VI_SUCCESS) {
        printError(vi, status, step);
        Pelkor_close(vi);
        return 1;
    }

    printf("Model:    %s%s\n", model, simulated ? " (simulated)" : "");
    printf("Setpoint: %.3f V, %.3f A\n", volts, amps);
    printf("Voltage:  %.3f V\n", voltage);
    printf("Current:  %.3f A\n", current);
    printf("Mode:     %s\n", modeName(vi));

    status = Pelkor_close(vi);
    if (status < VI_SUCCESS) {
        printError(VI_NULL, status, "closing the session");
        return 1;
    }
    return 0;
}
