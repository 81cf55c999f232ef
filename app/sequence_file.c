/* Auto-sequence files: a strict reader that survives any bytes and a writer
 * that never leaves half a file behind. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "sequence_file.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* ---- the "C" locale for the duration of one read or write ----
 * The front panel runs under the desktop's locale, where printf would write
 * 12,500000 and strtod would stop at the point. */
typedef struct {
    locale_t c;
    locale_t previous;
} CLocaleScope;

static void enterCLocale(CLocaleScope *scope) {
    scope->c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    scope->previous = scope->c ? uselocale(scope->c) : (locale_t)0;
}

static void leaveCLocale(CLocaleScope *scope) {
    if (scope->c) {
        uselocale(scope->previous);
        freelocale(scope->c);
    }
}

/* ---- byte source: a stream or a block of memory ---- */
typedef struct {
    FILE *stream;
    const unsigned char *data;
    size_t size, pos;
} Source;

static int nextByte(Source *src) {
    if (src->stream)
        return getc(src->stream);
    return src->pos < src->size ? src->data[src->pos++] : EOF;
}

/* White space as the standard library's scanf skips it in the "C" locale. */
static int isBlank(int ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

/* Reads the next value's text into token (NUL-terminated, *length without
 * it). Fails when the input ends before a value, when the value is longer than
 * a number can be, and when the input ends right after the value: a file
 * written by this program ends every value with a newline. */
static int readToken(Source *src, char token[PELKOR_SEQ_MAX_TOKEN + 1], size_t *length) {
    int ch;
    size_t n = 0;
    do
        ch = nextByte(src);
    while (isBlank(ch));
    while (ch != EOF && !isBlank(ch)) {
        if (n == PELKOR_SEQ_MAX_TOKEN)
            return -1;
        token[n++] = (char)ch;
        ch = nextByte(src);
    }
    token[n] = '\0';
    *length = n;
    return (n == 0 || ch == EOF) ? -1 : 0;
}

/* A decimal integer that fills the whole token and fits in a long. */
static int readInteger(Source *src, long *value) {
    char token[PELKOR_SEQ_MAX_TOKEN + 1];
    size_t length;
    char *end = NULL;
    if (readToken(src, token, &length) < 0)
        return -1;
    errno = 0;
    *value = strtol(token, &end, 10);
    return (errno != 0 || end != token + length) ? -1 : 0;
}

/* A floating-point number that fills the whole token and is representable
 * (no overflow, no underflow). */
static int readReal(Source *src, double *value) {
    char token[PELKOR_SEQ_MAX_TOKEN + 1];
    size_t length;
    char *end = NULL;
    if (readToken(src, token, &length) < 0)
        return -1;
    errno = 0;
    *value = strtod(token, &end);
    if (errno != 0 || end != token + length)
        return -1;
    *value += 0.0; /* -0 becomes 0 */
    return 0;
}

/* Inside [0, max]; NaN fails both comparisons. */
static int inRange(double value, double max) {
    return value >= 0.0 && value <= max;
}

static int parseSource(Source *src, const PelkorSequenceLimits *limits, PelkorSequence *out) {
    /* Everything goes into a local copy first; out changes only on success. */
    PelkorSequence seq;
    long number;
    int i;

    memset(&seq, 0, sizeof seq);
    if (readInteger(src, &number) < 0 || number < 0 || number > PELKOR_SEQ_MAX_STEPS)
        return PELKOR_SEQ_ERR_FORMAT;
    seq.numSteps = (int)number;

    /* The repeat setting is read as a 16-bit value and taken as unsigned, so
     * 1 to 65535 come back as written; anything wider is no 16-bit number. */
    if (readInteger(src, &number) < 0 || number < SHRT_MIN || number > USHRT_MAX)
        return PELKOR_SEQ_ERR_FORMAT;
    seq.repeat = (unsigned short)number;

    for (i = 0; i < seq.numSteps; ++i)
        if (readReal(src, &seq.steps[i].voltage) < 0 || !inRange(seq.steps[i].voltage, limits->maxVoltage))
            return PELKOR_SEQ_ERR_FORMAT;
    for (i = 0; i < seq.numSteps; ++i)
        if (readReal(src, &seq.steps[i].current) < 0 || !inRange(seq.steps[i].current, limits->maxCurrent))
            return PELKOR_SEQ_ERR_FORMAT;
    for (i = 0; i < seq.numSteps; ++i)
        if (readReal(src, &seq.steps[i].ovp) < 0 || !inRange(seq.steps[i].ovp, limits->maxOVP))
            return PELKOR_SEQ_ERR_FORMAT;
    for (int group = 0; group < 3; ++group) {
        for (i = 0; i < seq.numSteps; ++i) {
            PelkorSequenceStep *step = &seq.steps[i];
            unsigned short *field = group == 0 ? &step->hours : group == 1 ? &step->minutes : &step->seconds;
            if (readInteger(src, &number) < 0 || number < 0 || number > 99)
                return PELKOR_SEQ_ERR_FORMAT;
            *field = (unsigned short)number;
        }
    }
    /* Whatever follows the last value is not looked at. */
    *out = seq;
    return PELKOR_SEQ_OK;
}

static int parseLocalised(Source *src, const PelkorSequenceLimits *limits, PelkorSequence *out) {
    CLocaleScope scope;
    int status;
    if (!limits || !out)
        return PELKOR_SEQ_ERR_ARGS;
    enterCLocale(&scope);
    status = parseSource(src, limits, out);
    leaveCLocale(&scope);
    return status;
}

long pelkorSequenceHoldTime(const PelkorSequenceStep *step) {
    return 3600L * step->hours + 60L * step->minutes + step->seconds;
}

int pelkorSequenceParse(const void *data, size_t size, const PelkorSequenceLimits *limits, PelkorSequence *out) {
    Source src = {NULL, (const unsigned char *)data, data ? size : 0, 0};
    return parseLocalised(&src, limits, out);
}

int pelkorSequenceReadStream(FILE *stream, const PelkorSequenceLimits *limits, PelkorSequence *out) {
    Source src = {stream, NULL, 0, 0};
    if (!stream)
        return PELKOR_SEQ_ERR_ARGS;
    return parseLocalised(&src, limits, out);
}

int pelkorSequenceLoadFile(const char *path, const PelkorSequenceLimits *limits, PelkorSequence *out, int *osError) {
    FILE *f;
    int status;
    if (!path || !limits || !out)
        return PELKOR_SEQ_ERR_ARGS;
    f = fopen(path, "r");
    if (!f) {
        if (osError)
            *osError = errno;
        return PELKOR_SEQ_ERR_OPEN;
    }
    status = pelkorSequenceReadStream(f, limits, out);
    if (status != PELKOR_SEQ_OK && ferror(f)) {
        /* A folder, or a file the system cannot read: say so, not "corrupt". */
        if (osError)
            *osError = errno ? errno : EIO;
        status = PELKOR_SEQ_ERR_OPEN;
    }
    fclose(f);
    return status;
}

static int writeAll(FILE *stream, const PelkorSequence *seq) {
    const int n = seq->numSteps;
    int i;
    if (fprintf(stream, "%d\n", n) < 0 || fprintf(stream, "%d\n", (int)seq->repeat) < 0)
        return -1;
    for (i = 0; i < n; ++i)
        if (fprintf(stream, "%f\n", seq->steps[i].voltage) < 0)
            return -1;
    for (i = 0; i < n; ++i)
        if (fprintf(stream, "%f\n", seq->steps[i].current) < 0)
            return -1;
    for (i = 0; i < n; ++i)
        if (fprintf(stream, "%f\n", seq->steps[i].ovp) < 0)
            return -1;
    for (i = 0; i < n; ++i)
        if (fprintf(stream, "%hd\n", (short)seq->steps[i].hours) < 0)
            return -1;
    for (i = 0; i < n; ++i)
        if (fprintf(stream, "%hd\n", (short)seq->steps[i].minutes) < 0)
            return -1;
    for (i = 0; i < n; ++i)
        if (fprintf(stream, "%hd\n", (short)seq->steps[i].seconds) < 0)
            return -1;
    return 0;
}

int pelkorSequenceWriteStream(FILE *stream, const PelkorSequence *sequence) {
    CLocaleScope scope;
    int status;
    if (!stream || !sequence || sequence->numSteps < 0 || sequence->numSteps > PELKOR_SEQ_MAX_STEPS)
        return PELKOR_SEQ_ERR_ARGS;
    enterCLocale(&scope);
    status = writeAll(stream, sequence) < 0 ? PELKOR_SEQ_ERR_WRITE : PELKOR_SEQ_OK;
    leaveCLocale(&scope);
    return status;
}

/* Permissions for the new file: those of the file it replaces, else what a
 * plain fopen would give. */
static mode_t targetMode(const char *target) {
    struct stat st;
    mode_t mask;
    if (stat(target, &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int pelkorSequenceSaveFile(const char *path, const PelkorSequence *sequence, int *osError) {
    char *target = NULL, *temp = NULL;
    struct stat st;
    FILE *f = NULL;
    int fd, status = PELKOR_SEQ_ERR_WRITE, error = 0;

    if (!path || !path[0] || !sequence || sequence->numSteps < 0 || sequence->numSteps > PELKOR_SEQ_MAX_STEPS)
        return PELKOR_SEQ_ERR_ARGS;
    /* Through a symbolic link the file it names is replaced, not the link. */
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        target = realpath(path, NULL);
    if (!target)
        target = strdup(path);
    if (!target) {
        error = ENOMEM;
        goto done;
    }
    temp = malloc(strlen(target) + 8);
    if (!temp) {
        error = ENOMEM;
        goto done;
    }
    strcpy(temp, target);
    strcat(temp, ".XXXXXX"); /* same folder as the target, so rename is atomic */
    fd = mkstemp(temp);
    if (fd < 0) {
        error = errno;
        free(temp);
        temp = NULL;
        goto done;
    }
    if (fchmod(fd, targetMode(target)) != 0 || !(f = fdopen(fd, "w"))) {
        error = errno;
        close(fd);
        goto failed;
    }
    if (pelkorSequenceWriteStream(f, sequence) != PELKOR_SEQ_OK || fflush(f) != 0 || ferror(f) ||
        fsync(fileno(f)) != 0) {
        error = errno ? errno : EIO;
        fclose(f);
        goto failed;
    }
    if (fclose(f) != 0) {
        error = errno;
        goto failed;
    }
    if (rename(temp, target) != 0) {
        error = errno;
        goto failed;
    }
    status = PELKOR_SEQ_OK;
    goto done;

failed:
    unlink(temp);
done:
    if (status != PELKOR_SEQ_OK && osError)
        *osError = error ? error : EIO;
    free(temp);
    free(target);
    return status;
}
