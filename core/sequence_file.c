/* Auto-sequence files: a strict reader that survives any bytes and a writer
 * that never leaves half a file behind. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "sequence_file.h"

#include <errno.h>
#include <fcntl.h>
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
    int fd, status;
    struct stat st;
    if (!path || !limits || !out)
        return PELKOR_SEQ_ERR_ARGS;
    /* Without waiting: a FIFO would block the open until a writer came. */
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (osError)
            *osError = errno;
        if (fd >= 0)
            close(fd);
        return PELKOR_SEQ_ERR_OPEN;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (S_ISDIR(st.st_mode)) {
            if (osError)
                *osError = EISDIR;
            return PELKOR_SEQ_ERR_OPEN;
        }
        return PELKOR_SEQ_ERR_NOT_A_FILE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f = fdopen(fd, "r");
    if (!f) {
        if (osError)
            *osError = errno;
        close(fd);
        return PELKOR_SEQ_ERR_OPEN;
    }
    status = pelkorSequenceReadStream(f, limits, out);
    if (status != PELKOR_SEQ_OK && ferror(f)) {
        /* A file the system cannot read: say so, not "corrupt". */
        if (osError)
            *osError = errno ? errno : EIO;
        status = PELKOR_SEQ_ERR_OPEN;
    }
    fclose(f);
    return status;
}

int pelkorSequenceOvpBelowVoltage(const PelkorSequence *sequence, double maxOvp, int from) {
    for (int i = from < 0 ? 0 : from; sequence && i < sequence->numSteps; ++i) {
        const PelkorSequenceStep *step = &sequence->steps[i];
        const double ovp = step->ovp == 0.0 ? maxOvp : step->ovp;
        if (ovp < step->voltage)
            return i;
    }
    return -1;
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

/* ---- saving ----
 * A save may do what a plain write of the file would be allowed to do, and no
 * more: it replaces the file by an atomic rename only where that gives the
 * same result as writing into it (same owner, same mode, same single name),
 * and writes into the file itself where a rename would not (a file with more
 * than one name, or one whose owner this user cannot give to a new file). */

/* The whole file in memory first, so neither way of writing can stop half-way
 * because of the format. */
static int renderSequence(const PelkorSequence *sequence, char **text, size_t *length) {
    FILE *memory = open_memstream(text, length);
    int status;
    if (!memory)
        return PELKOR_SEQ_ERR_WRITE;
    status = pelkorSequenceWriteStream(memory, sequence);
    if (fclose(memory) != 0 && status == PELKOR_SEQ_OK)
        status = PELKOR_SEQ_ERR_WRITE;
    return status;
}

static int writeAllAt(int fd, const char *text, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(fd, text + done, length - done, (off_t)done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += (size_t)n;
    }
    return 0;
}

/* Writes into the open target itself. The space is claimed before the old
 * contents are touched, so a full disk refuses the save instead of cutting it. */
static int writeInPlace(int fd, const char *text, size_t length) {
    const int claimed = length > 0 ? posix_fallocate(fd, 0, (off_t)length) : 0;
    if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) {
        errno = claimed;
        return -1;
    }
    if (writeAllAt(fd, text, length) != 0 || ftruncate(fd, (off_t)length) != 0 || fsync(fd) != 0)
        return -1;
    return 0;
}

/* Writes a temporary file beside the target with the target's owner and mode
 * (`old`, or a new file's defaults when null) and renames it over the target.
 * Returns 0, 1 when the owner cannot be kept (nothing left behind), or -1. */
static int replaceAtomically(const char *target, const struct stat *old, const char *text, size_t length) {
    char *temp = malloc(strlen(target) + 8);
    int fd, error;
    mode_t mode;
    if (!temp)
        return -1;
    strcpy(temp, target);
    strcat(temp, ".XXXXXX"); /* same folder as the target, so rename is atomic */
    fd = mkstemp(temp);
    if (fd < 0) {
        error = errno;
        free(temp);
        errno = error;
        /* A folder the user may not write to: the file itself may still be. */
        return old && (error == EACCES || error == EPERM) ? 1 : -1;
    }
    if (old) {
        struct stat mine;
        if (fstat(fd, &mine) != 0)
            goto failed;
        if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) && fchown(fd, old->st_uid, old->st_gid) != 0) {
            close(fd);
            unlink(temp);
            free(temp);
            return 1;
        }
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    /* After the owner: a change of owner clears the set-id bits. */
    if (fchmod(fd, mode) != 0 || writeAllAt(fd, text, length) != 0 || fsync(fd) != 0)
        goto failed;
    if (close(fd) != 0) {
        fd = -1;
        goto failed;
    }
    fd = -1;
    if (rename(temp, target) != 0)
        goto failed;
    free(temp);
    return 0;

failed:
    error = errno ? errno : EIO;
    if (fd >= 0)
        close(fd);
    unlink(temp);
    free(temp);
    errno = error;
    return -1;
}

/* A folder where other users may create entries: sticky or world-writable.
 * `folder` receives its status. */
static int sharedFolder(const char *path, struct stat *folder) {
    char *copy = strdup(path);
    int shared = 0;
    if (copy) {
        char *slash = strrchr(copy, '/');
        const char *name = !slash ? "." : slash == copy ? "/" : (*slash = '\0', copy);
        shared = stat(name, folder) == 0 && (folder->st_mode & (S_ISVTX | S_IWOTH)) != 0;
        free(copy);
    }
    return shared;
}

/* Where a save of `path` goes: the path itself, or the file a symbolic link
 * names. Refuses what a save must not follow. */
static int resolveTarget(const char *path, char **target, int *exists) {
    struct stat st, folder;
    *exists = 0;
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT)
            return PELKOR_SEQ_ERR_WRITE;
        *target = strdup(path);
        return *target ? PELKOR_SEQ_OK : PELKOR_SEQ_ERR_WRITE;
    }
    *exists = 1;
    if (!S_ISLNK(st.st_mode)) {
        *target = strdup(path);
        return *target ? PELKOR_SEQ_OK : PELKOR_SEQ_ERR_WRITE;
    }
    /* In a shared folder anyone may plant a link. As the kernel's protected
     * links rule has it, one that neither this user nor the folder's owner
     * made is not followed, wherever it points: the save resolves the link
     * itself, so the kernel cannot guard it. */
    const int shared = sharedFolder(path, &folder);
    if (shared && st.st_uid != geteuid() && st.st_uid != folder.st_uid)
        return PELKOR_SEQ_ERR_FOREIGN_LINK;
    /* A link to nothing: creating its target would write where the link's
     * maker chose; replacing the link would lose it. */
    *target = realpath(path, NULL);
    if (!*target)
        return errno == ENOENT ? PELKOR_SEQ_ERR_DANGLING_LINK : PELKOR_SEQ_ERR_WRITE;
    /* Nor must a link there lead the save to a file this user does not own. */
    if (shared && (stat(*target, &st) != 0 || st.st_uid != geteuid())) {
        free(*target);
        *target = NULL;
        return PELKOR_SEQ_ERR_FOREIGN_LINK;
    }
    return PELKOR_SEQ_OK;
}

int pelkorSequenceSaveFile(const char *path, const PelkorSequence *sequence, int *osError) {
    char *target = NULL, *text = NULL;
    size_t length = 0;
    int status, exists, outcome, fd = -1, error = 0;
    struct stat st;

    if (!path || !path[0] || !sequence || sequence->numSteps < 0 || sequence->numSteps > PELKOR_SEQ_MAX_STEPS)
        return PELKOR_SEQ_ERR_ARGS;
    errno = 0;
    status = resolveTarget(path, &target, &exists);
    if (status == PELKOR_SEQ_OK)
        status = renderSequence(sequence, &text, &length);
    if (status != PELKOR_SEQ_OK) {
        error = errno;
        goto done;
    }
    if (!exists) {
        if (replaceAtomically(target, NULL, text, length) != 0) {
            error = errno;
            status = PELKOR_SEQ_ERR_WRITE;
        }
        goto done;
    }
    /* Never opened unless it is a file: a pipe would block, a device act. */
    if (stat(target, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        status = PELKOR_SEQ_ERR_NOT_A_FILE;
        goto done;
    }
    /* The permission check is the system's own: open the file for writing
     * as a plain save would, without changing it yet. */
    fd = open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = errno;
        status = PELKOR_SEQ_ERR_WRITE;
        goto done;
    }
    if (!S_ISREG(st.st_mode)) {
        status = PELKOR_SEQ_ERR_NOT_A_FILE;
        goto done;
    }
    /* More than one name: a rename would split them; every name must see the
     * new sequence, as it would after a plain write. */
    outcome = st.st_nlink > 1 ? 1 : replaceAtomically(target, &st, text, length);
    if (outcome == 1)
        outcome = writeInPlace(fd, text, length);
    if (outcome != 0) {
        error = errno;
        status = PELKOR_SEQ_ERR_WRITE;
    }

done:
    if (fd >= 0)
        close(fd);
    if (status != PELKOR_SEQ_OK && osError)
        *osError = error ? error : EIO;
    free(text);
    free(target);
    return status;
}

const char *pelkorSequenceErrorText(int status, int osError) {
    switch (status) {
    case PELKOR_SEQ_ERR_DANGLING_LINK:
        return "The name is a symbolic link to a file that does not exist.";
    case PELKOR_SEQ_ERR_FOREIGN_LINK:
        return "The name is a symbolic link in a shared folder that another user made, or that leads to another "
               "user's file.";
    case PELKOR_SEQ_ERR_NOT_A_FILE:
        return "The name is not a regular file (a device, a pipe or a socket).";
    default:
        return strerror(osError ? osError : EIO);
    }
}
