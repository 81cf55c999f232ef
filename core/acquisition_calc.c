/* Arithmetic of the data-acquisition tool: step time, sample counts, data
 * file lines and strip-chart set-up, as plain functions. */
#include "acquisition_calc.h"

#include <locale.h>
#include <math.h>
#include <stdio.h>

/* Ratings come from the driver's range tables; a value a rounding error off a
 * threshold still counts as on it. */
#define PELKOR_ACQ_RATING_TOLERANCE 1e-9
/* D / T of a duration that is a whole multiple of the step time may come out
 * a hair below the integer in binary floating point (60 / 2.4); without this
 * the count would lose its last sample. */
#define PELKOR_ACQ_COUNT_TOLERANCE 1e-9

static int pelkorBelow(double rating, double limit) {
    return rating < limit * (1.0 - PELKOR_ACQ_RATING_TOLERANCE);
}
static int pelkorAbove(double rating, double limit) {
    return rating > limit * (1.0 + PELKOR_ACQ_RATING_TOLERANCE);
}

double pelkorAcqStepTime(unsigned hours, unsigned minutes, double seconds) {
    return 3600.0 * hours + 60.0 * minutes + seconds;
}

double pelkorAcqMinimumSeconds(unsigned hours, unsigned minutes, double seconds) {
    if (hours == 0 && minutes == 0 && seconds < PELKOR_ACQ_MIN_STEP_SECONDS)
        return PELKOR_ACQ_MIN_STEP_SECONDS;
    return seconds;
}

unsigned long pelkorAcqDuration(unsigned days, unsigned hours, unsigned minutes) {
    /* Unsigned 32-bit arithmetic, as the duration controls are specified. */
    const unsigned int seconds = 86400u * days + 3600u * hours + 60u * minutes;
    return seconds;
}

unsigned long pelkorAcqSampleCount(unsigned mode, double stepTime, unsigned long durationSeconds,
                                   unsigned long requestedSamples) {
    unsigned long count;
    if (mode == PELKOR_ACQ_DURATION) {
        const double duration = (double)durationSeconds;
        if (!(stepTime > 0.0) || stepTime > duration) {
            count = 1;
        } else {
            const double n = duration / stepTime + 1.0;
            const double whole = floor(n + PELKOR_ACQ_COUNT_TOLERANCE * n);
            count = whole >= (double)PELKOR_ACQ_MAX_SAMPLES ? PELKOR_ACQ_MAX_SAMPLES : (unsigned long)whole;
        }
    } else if (mode == PELKOR_ACQ_SAMPLES) {
        count = requestedSamples;
    } else {
        count = PELKOR_ACQ_MAX_SAMPLES;
    }
    /* The countdown needs at least one sample and never more than the cap. */
    if (count < 1)
        count = 1;
    if (count > PELKOR_ACQ_MAX_SAMPLES)
        count = PELKOR_ACQ_MAX_SAMPLES;
    return count;
}

void pelkorAcqFormatHeader(int logVoltage, int logCurrent, char *buffer, size_t size) {
    snprintf(buffer, size, "Time    %s%s\n", logVoltage ? "  Voltage" : "", logCurrent ? "  Current" : "");
}

int pelkorAcqFormatLine(const char *timeOfDay, int logVoltage, double voltage, double maxVoltage, int logCurrent,
                        double current, double maxCurrent, char *buffer, size_t size) {
    /* The file's numbers always use '.', even when the desktop locale says ','. */
    static locale_t cLocale = (locale_t)0;
    if (cLocale == (locale_t)0)
        cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    locale_t previous = cLocale != (locale_t)0 ? uselocale(cLocale) : (locale_t)0;

    int used = snprintf(buffer, size, "%.8s", timeOfDay ? timeOfDay : "");
    if (used >= 0 && logVoltage && (size_t)used < size)
        used += snprintf(buffer + used, size - (size_t)used,
                         pelkorBelow(maxVoltage, PELKOR_ACQ_TWO_DECIMALS_BELOW) ? " %7.2f" : " %7.1f", voltage);
    if (used >= 0 && logCurrent && (size_t)used < size)
        used += snprintf(buffer + used, size - (size_t)used,
                         pelkorBelow(maxCurrent, PELKOR_ACQ_TWO_DECIMALS_BELOW) ? " %7.2f" : " %7.1f", current);
    if (used >= 0 && (size_t)used < size)
        used += snprintf(buffer + used, size - (size_t)used, "\n");

    if (previous != (locale_t)0)
        uselocale(previous);
    return used >= 0 && (size_t)used < size ? used : -1;
}

int pelkorAcqVoltageAxisPrecision(double maxVoltage) {
    if (pelkorAbove(maxVoltage, 100.0))
        return 0;
    if (pelkorAbove(maxVoltage, 10.0))
        return 1;
    return 2;
}

int pelkorAcqCurrentAxisPrecision(double maxCurrent) {
    if (pelkorAbove(maxCurrent, 100.0))
        return 0;
    if (pelkorAbove(maxCurrent, 10.0))
        return 1;
    if (pelkorAbove(maxCurrent, 1.0))
        return 2;
    return 3;
}

int pelkorAcqPointsPerScreen(unsigned long samples) {
    if (samples <= 6)
        return 6;
    if (samples <= 30)
        return (int)samples;
    return 31;
}

static PelkorChartLayout pelkorLayout(int visible, int top, int height, const char *xName, int yDivisions) {
    PelkorChartLayout l;
    l.visible = visible;
    l.top = top;
    l.height = height;
    l.xName = xName;
    l.yDivisions = yDivisions;
    l.yPrecision = 0;
    l.yMax = 0.0;
    return l;
}

PelkorChartConfig pelkorAcqChartConfig(double maxVoltage, double maxCurrent, unsigned long samples, int logVoltage,
                                       int logCurrent) {
    PelkorChartConfig c;
    c.pointsPerScreen = pelkorAcqPointsPerScreen(samples);
    if (logVoltage && logCurrent) {
        /* Stacked: only the lower chart names the x axis. */
        c.voltage = pelkorLayout(1, 10, 225, "", 5);
        c.current = pelkorLayout(1, 235, 240, "Sample Number", 5);
    } else if (logVoltage) {
        c.voltage = pelkorLayout(1, 10, 465, "Sample Number", 10);
        c.current = pelkorLayout(0, 235, 240, "Sample Number", 5);
    } else {
        c.voltage = pelkorLayout(0, 10, 225, "", 5);
        c.current = pelkorLayout(1, 10, 465, "Sample Number", 10);
    }
    c.voltage.yPrecision = pelkorAcqVoltageAxisPrecision(maxVoltage);
    c.voltage.yMax = maxVoltage;
    c.current.yPrecision = pelkorAcqCurrentAxisPrecision(maxCurrent);
    c.current.yMax = maxCurrent;
    return c;
}
