/* The acquisition's samples on the I/O worker; see acquisition_sampler.h. */
#include "acquisition_sampler.h"
#include "clock.h"
#include "schedule.h"
#include "worker.h"

#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

static PelkorSampleMeasure gMeasure;
static PelkorSampleHandOver gHandOver;

/* The session samples belong to changes when a session starts or ends; the
 * first slot of it not yet taken. */
static atomic_uint gSession;
static atomic_uint gNextSlot;

/* Set before the first job of a session is posted, read-only afterwards. */
static double gStart, gStep;
static unsigned gPlanned;

void pelkorSamplerSetup(PelkorSampleMeasure measure, PelkorSampleHandOver handOver) {
    gMeasure = measure;
    gHandOver = handOver;
}

static void pelkorSampleJob(void *data, double value) {
    const unsigned session = (unsigned)(uintptr_t)data, slot = (unsigned)value;
    unsigned expected = slot;
    PelkorSample *sample;
    struct tm local;
    time_t now;

    if (session != atomic_load(&gSession) || !atomic_compare_exchange_strong(&gNextSlot, &expected, slot + 1))
        return; /* another session, or taken already */
    if (!(sample = calloc(1, sizeof *sample))) {
        atomic_store(&gNextSlot, slot); /* left for the timer's tick */
        return;
    }
    sample->session = session;
    sample->slot = slot;
    now = time(NULL);
    if (localtime_r(&now, &local))
        strftime(sample->when, sizeof sample->when, "%H:%M:%S", &local);
    /* The session's clock starts when sample 0 is taken: a driver call in
     * progress at Start delays sample 0, and the samples after it keep their
     * step from it rather than come early to catch up. */
    if (slot == 0)
        gStart = pelkorClockNow(NULL);
    sample->status = gMeasure(&sample->voltage, &sample->current);
    /* Decided before the hand-over: after it the sample is the receiver's. */
    const int bookNext = sample->status >= 0 && slot + 1 < gPlanned;
    gHandOver(sample);
    if (bookNext)
        pelkorWorkerPost(PELKOR_JOB_TIMED, pelkorSlotDue(gStart, gStep, slot + 1), pelkorSampleJob, data,
                         (double)(slot + 1));
}

int pelkorSamplerStart(double start, double step, unsigned planned) {
    gStart = start;
    gStep = step;
    gPlanned = planned;
    atomic_store(&gNextSlot, 0);
    const unsigned session = atomic_fetch_add(&gSession, 1) + 1;
    return pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, pelkorSampleJob, (void *)(uintptr_t)session, 0.0);
}

int pelkorSamplerRequest(unsigned slot) {
    return pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, pelkorSampleJob, (void *)(uintptr_t)atomic_load(&gSession),
                            (double)slot);
}

void pelkorSamplerEnd(void) {
    atomic_fetch_add(&gSession, 1);
}

int pelkorSamplerIsCurrent(const PelkorSample *sample) {
    return sample->session == atomic_load(&gSession);
}
