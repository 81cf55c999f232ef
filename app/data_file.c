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

int pelkorDataFileOpen(PelkorDataFile *file, const char *path) {
    pelkorDataFileClose(file);
    file->goodSize = 0;
    if (strlen(path) >= sizeof file->path) {
        errno = ENAMETOOLONG;
        setFailure(file, strerror(errno));
        return -1;
    }
    snprintf(file->path, sizeof file->path, "%s", path);
    file->stream = fopen(path, "w+");
    if (!file->stream) {
        const int error = errno;
        setFailure(file, strerror(error));
        errno = error;
        return -1;
    }
    file->failure[0] = '\0';
    return 0;
}

int pelkorDataFileWriteLine(PelkorDataFile *file, const char *line) {
    const int fd = fileno(file->stream);
    /* EINVAL: a special file (a pipe, /dev/null) that has nothing to sync. */
    if (fputs(line, file->stream) < 0 || fflush(file->stream) != 0 || (fdatasync(fd) != 0 && errno != EINVAL)) {
        setFailure(file, strerror(errno));
        return -1;
    }
    if (!inPlace(file, fd)) {
        setFailure(file, "The file or its folder was removed or replaced.");
        return -1;
    }
    file->goodSize += (long long)strlen(line);
    return 0;
}

/* Copies the first `size` bytes of the open file into a new file named by
 * `rescuePath`. Returns 0 and the copy's path, or -1 with errno set. */
static int rescue(int fd, off_t size, PelkorRescuePath rescuePath, char *path, size_t pathSize) {
    char name[64];
    char buffer[65536];
    time_t now = time(NULL);
    struct tm local;
    off_t done = 0;
    int error = 0;
    localtime_r(&now, &local);
    strftime(name, sizeof name, "PlkData-rescued-%Y%m%d-%H%M%S.dat", &local);
    rescuePath(name, path, pathSize);
    const int out = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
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
    if (fd < 0 || !inPlace(file, fd)) {
        char copy[1024] = "";
        if (fd >= 0 && rescue(fd, (off_t)file->goodSize, rescuePath, copy, sizeof copy) == 0) {
            fate = PELKOR_DATA_RESCUED;
            snprintf(where, whereSize, "%s", copy);
        } else {
            fate = PELKOR_DATA_LOST;
            snprintf(where, whereSize, "%s%s%s", copy, copy[0] ? ": " : "", strerror(errno));
        }
    }
    fclose(file->stream);
    file->stream = NULL;
    if (fd >= 0) {
        if (ftruncate(fd, (off_t)file->goodSize) == 0)
            fdatasync(fd);
        close(fd);
    }
    return fate;
}

void pelkorDataFileClose(PelkorDataFile *file) {
    if (file->stream) {
        fclose(file->stream);
        file->stream = NULL;
    }
}
