/* The data file of an acquisition session: see data_file.h. */
#include "data_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int pelkorDataFileExists(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void pelkorDataFileFullPath(const char *path, char *out, size_t size) {
    char folder[1024];
    if (path[0] == '/' || !getcwd(folder, sizeof folder))
        snprintf(out, size, "%s", path);
    else
        snprintf(out, size, "%s/%s", folder, path);
}

/* The file at the path is still the one we write to. */
static int inPlace(const PelkorDataFile *file, int fd) {
    struct stat open;
    struct stat named;
    if (fstat(fd, &open) != 0 || stat(file->path, &named) != 0)
        return 0;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_nlink > 0;
}

static void setFailure(PelkorDataFile *file, const char *why) {
    snprintf(file->failure, sizeof file->failure, "%s", why);
}

/* Opens `path` with the open(2) flags and takes the descriptor as the file. */
static int openAs(PelkorDataFile *file, const char *path, int flags) {
    int fd;
    struct stat st;
    pelkorDataFileClose(file);
    file->goodSize = 0;
    if (strlen(path) >= sizeof file->path) {
        errno = ENAMETOOLONG;
        setFailure(file, strerror(errno));
        return -1;
    }
    snprintf(file->path, sizeof file->path, "%s", path);
    fd = open(path, flags | O_CLOEXEC, 0666);
    if (fd >= 0 && fstat(fd, &st) == 0)
        file->goodSize = S_ISREG(st.st_mode) && (flags & O_APPEND) ? (long long)st.st_size : 0;
    file->stream = fd >= 0 ? fdopen(fd, (flags & O_APPEND) ? "a" : "w") : NULL;
    if (!file->stream) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        setFailure(file, strerror(error));
        errno = error;
        return -1;
    }
    file->watched = 1;
    file->failure[0] = '\0';
    return 0;
}

int pelkorDataFileOpen(PelkorDataFile *file, const char *path) {
    return openAs(file, path, O_RDWR | O_CREAT | O_TRUNC);
}

int pelkorDataFileCreate(PelkorDataFile *file, const char *path) {
    return openAs(file, path, O_RDWR | O_CREAT | O_EXCL); /* read back by a rescue */
}

int pelkorDataFileAppend(PelkorDataFile *file, const char *path) {
    return openAs(file, path, O_RDWR | O_APPEND | O_NOFOLLOW);
}

void pelkorDataFileAdopt(PelkorDataFile *file, FILE *stream, const char *name) {
    pelkorDataFileClose(file);
    file->stream = stream;
    snprintf(file->path, sizeof file->path, "%s", name);
    file->goodSize = 0;
    file->watched = 0;
    file->failure[0] = '\0';
}

int pelkorDataFileWriteLine(PelkorDataFile *file, const char *line) {
    const int fd = fileno(file->stream);
    /* EINVAL: a special file (a pipe, /dev/null) that has nothing to sync. */
    if (fputs(line, file->stream) < 0 || fflush(file->stream) != 0 || (fdatasync(fd) != 0 && errno != EINVAL)) {
        setFailure(file, strerror(errno));
        return -1;
    }
    if (file->watched && !inPlace(file, fd)) {
        setFailure(file, "The file or its folder was removed or replaced.");
        return -1;
    }
    file->goodSize += (long long)strlen(line);
    return 0;
}

/* A new file named after `like` ("data.csv" gives "data-rescued-<time>.csv",
 * then "-2", "-3" ... within the same second) by `rescuePath`; never one that
 * exists. Returns the descriptor or -1. */
static int createRescueFile(const char *like, PelkorRescuePath rescuePath, char *path, size_t pathSize) {
    const char *base = like[0] ? like : "PlkData.dat";
    const char *slash = strrchr(base, '/');
    const char *dot;
    char stamp[32], name[512];
    time_t now = time(NULL);
    struct tm local;
    int out = -1;
    base = slash ? slash + 1 : base;
    dot = strrchr(base, '.');
    if (!dot || dot == base)
        dot = base + strlen(base);
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; out < 0 && n <= 100; ++n) {
        char counter[16] = "";
        if (n > 1)
            snprintf(counter, sizeof counter, "-%d", n);
        snprintf(name, sizeof name, "%.*s-rescued-%s%s%s", (int)(dot - base), base, stamp, counter, dot);
        rescuePath(name, path, pathSize);
        out = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST)
            break; /* two failures within one second share the second */
    }
    return out;
}

/* Copies the first `size` bytes of the open file into a new file named by
 * `rescuePath`. Returns 0 and the copy's path, or -1 with errno set. */
static int rescue(int fd, off_t size, const char *like, PelkorRescuePath rescuePath, char *path, size_t pathSize) {
    char buffer[65536];
    off_t done = 0;
    int error = 0;
    const int out = createRescueFile(like, rescuePath, path, pathSize);
    if (out < 0)
        return -1;
    while (!error && done < size) {
        size_t want = (size_t)(size - done) < sizeof buffer ? (size_t)(size - done) : sizeof buffer;
        ssize_t got = pread(fd, buffer, want, done);
        if (got <= 0 || write(out, buffer, (size_t)got) != got)
            error = got == 0 ? EIO : errno ? errno : EIO;
        else
            done += got;
    }
    if (fsync(out) != 0 && !error)
        error = errno;
    close(out);
    if (error) {
        unlink(path);
        errno = error;
        return -1;
    }
    return 0;
}

PelkorDataFate pelkorDataFileCloseFailed(PelkorDataFile *file, PelkorRescuePath rescuePath, char *where,
                                         size_t whereSize) {
    /* A duplicate descriptor outlives the stream, whose buffer may still hold
     * the failed line and could write part of it while closing. */
    const int fd = dup(fileno(file->stream));
    PelkorDataFate fate = PELKOR_DATA_IN_FILE;
    where[0] = '\0';
    if (file->watched && (fd < 0 || !inPlace(file, fd))) {
        char copy[1024] = "";
        if (fd >= 0 && rescue(fd, (off_t)file->goodSize, file->rescueLike, rescuePath, copy, sizeof copy) == 0) {
            fate = PELKOR_DATA_RESCUED;
            snprintf(where, whereSize, "%s", copy);
        } else {
            fate = PELKOR_DATA_LOST;
            snprintf(where, whereSize, "%s%s%s", copy, copy[0] ? ": " : "", strerror(errno));
        }
    }
    if (file->watched)
        fclose(file->stream);
    file->stream = NULL;
    if (fd >= 0 && file->watched) {
        if (ftruncate(fd, (off_t)file->goodSize) == 0)
            fdatasync(fd);
    }
    if (fd >= 0)
        close(fd);
    return fate;
}

void pelkorDataFileClose(PelkorDataFile *file) {
    if (file->stream) {
        if (file->watched)
            fclose(file->stream);
        else
            fflush(file->stream);
        file->stream = NULL;
    }
}
