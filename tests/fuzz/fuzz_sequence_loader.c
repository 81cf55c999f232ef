/* libFuzzer target for the sequence-file reader.
 *
 * The first byte picks the ratings of one model, the rest is the file. The
 * reader must either accept the file with every value inside those ratings
 * (and then write it back in a form it accepts again, with the same values),
 * or refuse it and leave the caller's structure exactly as it was. Reading
 * from memory and from a stream must agree. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "sequence_file.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Ratings whose values lie on the file's six-decimal grid, so writing a value
 * back can never round it past its rating. */
static const PelkorSequenceLimits kLimits[] = {
    {60.0, 20.0, 66.0}, {600.0, 4.0, 660.0}, {7.5, 300.0, 8.25}, {0.0, 0.0, 0.0}, {1e6, 1e6, 1e6},
};

#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__);                                          \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)

static void fillMarks(PelkorSequence *s) {
    memset(s, 0xA5, sizeof *s);
}

static int untouched(const PelkorSequence *s) {
    PelkorSequence marks;
    fillMarks(&marks);
    /* byte for byte, padding included: a refused file writes nothing at all */
    return memcmp(s, &marks, sizeof marks) == 0; // NOLINT(bugprone-suspicious-memory-comparison)
}

static void checkInRange(const PelkorSequence *s, const PelkorSequenceLimits *lim) {
    CHECK(s->numSteps >= 0 && s->numSteps <= PELKOR_SEQ_MAX_STEPS);
    for (int i = 0; i < s->numSteps; ++i) {
        const PelkorSequenceStep *st = &s->steps[i];
        CHECK(st->voltage >= 0.0 && st->voltage <= lim->maxVoltage);
        CHECK(st->current >= 0.0 && st->current <= lim->maxCurrent);
        CHECK(st->ovp >= 0.0 && st->ovp <= lim->maxOVP);
        CHECK(st->hours <= 99 && st->minutes <= 99 && st->seconds <= 99);
    }
}

static void checkWriteBack(const PelkorSequence *s, const PelkorSequenceLimits *lim) {
    char *text = NULL;
    size_t size = 0;
    PelkorSequence again;
    FILE *mem = open_memstream(&text, &size);
    CHECK(mem != NULL);
    CHECK(pelkorSequenceWriteStream(mem, s) == PELKOR_SEQ_OK);
    CHECK(fclose(mem) == 0);
    CHECK(pelkorSequenceParse(text, size, lim, &again) == PELKOR_SEQ_OK);
    CHECK(again.numSteps == s->numSteps && again.repeat == s->repeat);
    /* Values are written with six decimals: a round trip may move a value by
     * half the last digit, plus the binary rounding of the decimal itself. */
    const double tolerance = 5e-7 + 1e-12;
    for (int i = 0; i < s->numSteps; ++i) {
        CHECK(fabs(again.steps[i].voltage - s->steps[i].voltage) <= tolerance);
        CHECK(fabs(again.steps[i].current - s->steps[i].current) <= tolerance);
        CHECK(fabs(again.steps[i].ovp - s->steps[i].ovp) <= tolerance);
        CHECK(again.steps[i].hours == s->steps[i].hours);
        CHECK(again.steps[i].minutes == s->steps[i].minutes);
        CHECK(again.steps[i].seconds == s->steps[i].seconds);
    }
    free(text);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PelkorSequence fromMemory;
    PelkorSequence fromStream;
    const PelkorSequenceLimits *lim;
    int status;

    if (size < 1)
        return 0;
    lim = &kLimits[data[0] % (sizeof kLimits / sizeof kLimits[0])];
    ++data;
    --size;

    fillMarks(&fromMemory);
    status = pelkorSequenceParse(data, size, lim, &fromMemory);
    CHECK(status == PELKOR_SEQ_OK || status == PELKOR_SEQ_ERR_FORMAT);
    if (status == PELKOR_SEQ_OK) {
        checkInRange(&fromMemory, lim);
        checkWriteBack(&fromMemory, lim);
    } else {
        CHECK(untouched(&fromMemory));
    }

    if (size > 0) {
        FILE *stream = fmemopen((void *)data, size, "r");
        CHECK(stream != NULL);
        fillMarks(&fromStream);
        CHECK(pelkorSequenceReadStream(stream, lim, &fromStream) == status);
        fclose(stream);
        /* both start from the same marks, so equal readings are equal bytes */
        if (status == PELKOR_SEQ_OK)
            CHECK(fromStream.numSteps == fromMemory.numSteps &&
                  memcmp(fromStream.steps, fromMemory.steps, // NOLINT(bugprone-suspicious-memory-comparison)
                         sizeof fromMemory.steps) == 0);
        else
            CHECK(untouched(&fromStream));
    }
    return 0;
}
