/* Auto-sequence files: reading and writing the text format of a step table.
 *
 * Plain functions without any panel, so the format can be tested (and fuzzed)
 * on its own. A file holds, one value per line: the number of steps N (0 to
 * 99), the repeat setting, then six groups of N values: voltages, current
 * limits and OVP limits ("%f"), then hours, minutes and seconds ("%hd").
 *
 * Reading parses the whole file into a local structure and checks every value
 * before anything is handed back: on any failure the caller's structure is
 * left exactly as it was. Numbers are read and written in the "C" locale
 * whatever the program's locale is. */
#ifndef PELKOR_SEQUENCE_FILE_H
#define PELKOR_SEQUENCE_FILE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKOR_SEQ_MAX_STEPS 99

/* Longest text of one value the reader takes; a longer run of characters is
 * no number this program ever wrote, and the file is refused. */
#define PELKOR_SEQ_MAX_TOKEN 64

typedef struct {
    double voltage; /* V */
    double current; /* A */
    double ovp;     /* V; 0.0 stands for the model's largest OVP limit */
    unsigned short hours, minutes, seconds;
} PelkorSequenceStep;

typedef struct {
    int numSteps;          /* 0 to PELKOR_SEQ_MAX_STEPS */
    unsigned short repeat; /* passes, as the 16 bits of the file's repeat value */
    PelkorSequenceStep steps[PELKOR_SEQ_MAX_STEPS];
} PelkorSequence;

/* Ratings of the connected model; a value is accepted from 0 up to its rating. */
typedef struct {
    double maxVoltage, maxCurrent, maxOVP;
} PelkorSequenceLimits;

/* Results of the functions below. */
#define PELKOR_SEQ_OK 0
#define PELKOR_SEQ_ERR_OPEN (-1)   /* the file cannot be opened or read; errno kept */
#define PELKOR_SEQ_ERR_FORMAT (-2) /* not a sequence file, or a value out of range */
#define PELKOR_SEQ_ERR_WRITE (-3)  /* the file cannot be written; errno kept; the target is untouched */
#define PELKOR_SEQ_ERR_ARGS (-4)   /* null pointer or a sequence that cannot be written */
/* A save refused before anything was written: */
#define PELKOR_SEQ_ERR_DANGLING_LINK (-5) /* a symbolic link to nothing */
#define PELKOR_SEQ_ERR_FOREIGN_LINK                                                                                    \
    (-6)                               /* a link in a shared folder made by another user, or to another user's file    \
                                        */
#define PELKOR_SEQ_ERR_NOT_A_FILE (-7) /* a device, pipe or socket (a load refuses them too) */

/* Hold time of a step in seconds: hours, minutes and seconds simply add up. */
long pelkorSequenceHoldTime(const PelkorSequenceStep *step);

/* Reads a sequence from bytes in memory. */
int pelkorSequenceParse(const void *data, size_t size, const PelkorSequenceLimits *limits, PelkorSequence *out);
/* Reads a sequence from an open stream, from its present position on. */
int pelkorSequenceReadStream(FILE *stream, const PelkorSequenceLimits *limits, PelkorSequence *out);
/* Opens, reads and closes a file. On PELKOR_SEQ_ERR_OPEN, *osError (may be
 * null) receives the system's error number. Anything but a regular file (a
 * FIFO, a device) is PELKOR_SEQ_ERR_NOT_A_FILE, found without waiting. */
int pelkorSequenceLoadFile(const char *path, const PelkorSequenceLimits *limits, PelkorSequence *out, int *osError);

/* The first step, counted from 0 and looked for from `from` on, whose OVP
 * limit is below its voltage (an OVP of 0 stands for maxOvp, the model's
 * largest): the supply refuses such a step or trips. -1 when there is none.
 * Files with such steps still load, as the panel has always saved them. */
int pelkorSequenceOvpBelowVoltage(const PelkorSequence *sequence, double maxOvp, int from);

/* Writes a sequence in the file format to a stream. */
int pelkorSequenceWriteStream(FILE *stream, const PelkorSequence *sequence);
/* Saves a sequence where a plain write of `path` would be allowed, and only
 * there: a target the user cannot open for writing is refused. Through a
 * symbolic link the file it names is saved. Normally a temporary file in the
 * target's folder, with the target's owner and mode, is renamed over it, so
 * the target holds either its old contents or the whole new sequence; a file
 * with several names, or whose owner the user cannot give to a new file, is
 * written in place (its space claimed first) so it stays the one file it was.
 * On PELKOR_SEQ_ERR_WRITE, *osError (may be null) receives the system's error
 * number. */
int pelkorSequenceSaveFile(const char *path, const PelkorSequence *sequence, int *osError);

/* Why a load or save failed, for the operator: the system's text for osError,
 * or the reason of a refused save. */
const char *pelkorSequenceErrorText(int status, int osError);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_SEQUENCE_FILE_H */
