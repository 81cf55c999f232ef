/* The acquisition's samples on the I/O worker, without any panel: sample k
 * of a session is due at slot k of the sample schedule (schedule.h), k step
 * times after its start; the worker takes each at its time, hands it to the
 * interface thread and books the next. A timer tick may ask for the sample of
 * its own slot; each slot is taken once, by whichever comes first. Unlike the
 * log, the panel skips no slot: a late one is taken late, as the operator's
 * sample count asks for every sample.
 *
 * The hand-over gives the sample away: the interface thread may free it
 * before the hand-over function has even returned, so nothing here reads a
 * sample after handing it over. */
#ifndef PELKOR_ACQUISITION_SAMPLER_H
#define PELKOR_ACQUISITION_SAMPLER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    unsigned session, slot;
    int status; /* the driver's status of the measurement; negative: it failed */
    double voltage, current;
    char when[16]; /* local time HH:MM:SS when it was taken */
} PelkorSample;

/* Measures a sample on the worker; returns the driver's status. */
typedef int (*PelkorSampleMeasure)(double *voltage, double *current);
/* Takes ownership of a sample (malloc'd; the receiver frees it). */
typedef void (*PelkorSampleHandOver)(PelkorSample *sample);

/* Set once before the first session. */
void pelkorSamplerSetup(PelkorSampleMeasure measure, PelkorSampleHandOver handOver);

/* Starts a session with sample 0 now, `planned` samples (at least 1) `step`
 * seconds apart: sample k is due k steps after sample 0 was taken, which is
 * `start` (pelkorClockNow(NULL)) unless a driver call in progress delayed it.
 * 0, or -1 when the worker does not run (the caller takes the samples
 * itself). */
int pelkorSamplerStart(double start, double step, unsigned planned);
/* Asks for the sample of `slot` now (a timer tick); 0, or -1 without worker. */
int pelkorSamplerRequest(unsigned slot);
/* Ends the session: samples booked for it are not taken. */
void pelkorSamplerEnd(void);
/* True when a sample belongs to the session under way. */
int pelkorSamplerIsCurrent(const PelkorSample *sample);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_ACQUISITION_SAMPLER_H */
