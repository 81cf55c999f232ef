/* Arithmetic of the data-acquisition tool, free of any panel: step time,
 * sample counts, the data file's lines and the strip-chart set-up. The
 * callbacks read the controls and pass the values in, so all of it is tested
 * with plain values. */
#ifndef PELKOR_ACQUISITION_CALC_H
#define PELKOR_ACQUISITION_CALC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Most samples in one session; Manual mode uses it as its count. */
#define PELKOR_ACQ_MAX_SAMPLES 1000000UL
/* Least step time, enforced when the hours and minutes are both 0. */
#define PELKOR_ACQ_MIN_STEP_SECONDS 2.0
/* Polling interval of the main panel while a session runs, and after it. */
#define PELKOR_ACQ_POLL_DURING 1.5
#define PELKOR_ACQ_POLL_AFTER 1.2
/* A rating below this writes its column with two decimals, else one. */
#define PELKOR_ACQ_TWO_DECIMALS_BELOW 100.0

/* Values of the termination ring. */
#define PELKOR_ACQ_MANUAL 0
#define PELKOR_ACQ_SAMPLES 1
#define PELKOR_ACQ_DURATION 2

/* Step time in seconds from its three parts. */
double pelkorAcqStepTime(unsigned hours, unsigned minutes, double seconds);

/* The seconds value after the 2.0 s minimum: raised to 2.0 only when hours and
 * minutes are both 0. */
double pelkorAcqMinimumSeconds(unsigned hours, unsigned minutes, double seconds);

/* Duration in seconds, in unsigned 32-bit arithmetic. */
unsigned long pelkorAcqDuration(unsigned days, unsigned hours, unsigned minutes);

/* Samples of a session for the mode on the ring: Duration counts the samples
 * at 0, T, 2T, ... up to the duration (1 when the step is longer), Samples
 * takes the requested count, Manual and any other mode the maximum. The
 * result always lies in 1 .. PELKOR_ACQ_MAX_SAMPLES. */
unsigned long pelkorAcqSampleCount(unsigned mode, double stepTime, unsigned long durationSeconds,
                                   unsigned long requestedSamples);

/* Header line of the data file, newline included. */
void pelkorAcqFormatHeader(int logVoltage, int logCurrent, char *buffer, size_t size);

/* One data line, newline included: the 8-character time of day, then the
 * logged columns with two decimals for a rating below 100, one otherwise.
 * Always written with a '.' as decimal point, whatever the locale. Returns the
 * length, or -1 when it does not fit. */
int pelkorAcqFormatLine(const char *timeOfDay, int logVoltage, double voltage, double maxVoltage, int logCurrent,
                        double current, double maxCurrent, char *buffer, size_t size);

/* Set-up of one strip chart for a session. */
typedef struct {
    int visible;
    int top, height;
    const char *xName;
    int yDivisions;
    int yPrecision;
    double yMax;
} PelkorChartLayout;

typedef struct {
    int pointsPerScreen;
    PelkorChartLayout voltage, current;
} PelkorChartConfig;

/* Digits after the point on the y axis for a rating. */
int pelkorAcqVoltageAxisPrecision(double maxVoltage);
int pelkorAcqCurrentAxisPrecision(double maxCurrent);
/* Points per screen for the session's sample count: 6 .. 31. */
int pelkorAcqPointsPerScreen(unsigned long samples);
/* Both charts for a session. */
PelkorChartConfig pelkorAcqChartConfig(double maxVoltage, double maxCurrent, unsigned long samples, int logVoltage,
                                       int logCurrent);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_ACQUISITION_CALC_H */
