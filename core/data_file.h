/* The data file of an acquisition session, kept safe on disk. Plain C without
 * any panel, so it is tested on its own.
 *
 * Every line goes to disk before the next (fflush, then fdatasync), so a line
 * written survives a crash of the program or of the machine. A file removed
 * or replaced under the program counts as a failed write, since every later
 * line would vanish unseen. After a failed write the file holds exactly the
 * whole lines written before; when the file itself is gone, those lines are
 * copied from the still-open file to a new one elsewhere, where a writer that
 * must not stop (the command-line log) goes on.
 *
 * The front panel's acquisition and the command-line log both write through
 * this unit, so the two follow one rule. */
#ifndef PELKOR_DATA_FILE_H
#define PELKOR_DATA_FILE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest path a data file may have, its terminating zero included. */
#define PELKOR_DATA_FILE_MAX_PATH 1024

/* A zeroed structure is a closed file. Read the fields; change them only
 * through the functions below. */
typedef struct {
    FILE *stream;                         /* the open file; null while closed */
    char path[PELKOR_DATA_FILE_MAX_PATH]; /* as opened; a bare name is in the working directory */
    long long goodSize;                   /* bytes of whole lines known to be on disk */
    char failure[256];                    /* why the last open or write failed, for the operator */
    /* A rescued copy is named after this file name, "<stem>-rescued-<time><ext>";
     * empty: after "PlkData.dat". Set it before the failure. */
    char rescueLike[256];
    int watched; /* 1: opened here by path, checked after every line and closed here; 0: adopted */
} PelkorDataFile;

/* Where the lines of a failed data file are. */
typedef enum { PELKOR_DATA_IN_FILE, PELKOR_DATA_RESCUED, PELKOR_DATA_LOST } PelkorDataFate;

/* Full path of a file `name` in the folder that takes rescued lines; returns
 * buffer. pelkorConfigFilePath has this form. */
typedef const char *(*PelkorRescuePath)(const char *name, char *buffer, size_t size);

/* 1 when a regular file is at `path`: opening it would discard its contents,
 * so the operator is asked first unless the file was chosen just now. */
int pelkorDataFileExists(const char *path);

/* The full path of `path`: a bare name is in the working directory. */
void pelkorDataFileFullPath(const char *path, char *out, size_t size);

/* Creates the file or empties an existing one, for writing. A file still
 * open is closed first (every line of it is on disk already). Returns 0, or
 * -1 with errno set and the reason in file->failure. */
int pelkorDataFileOpen(PelkorDataFile *file, const char *path);

/* Creates a new file for writing; an existing name (a link too, even one to
 * nothing) is refused with EEXIST, so no earlier file is ever overwritten.
 * Returns 0, or -1 with errno set and the reason in file->failure. */
int pelkorDataFileCreate(PelkorDataFile *file, const char *path);

/* Opens an existing regular file to add lines at its end (the copy a rescue
 * made); its present contents count as whole lines. Returns 0 or -1 as above. */
int pelkorDataFileAppend(PelkorDataFile *file, const char *path);

/* Writes to a stream that is already open and has no file to watch (standard
 * output, a pipe); `name` names it in messages. The stream is not closed. */
void pelkorDataFileAdopt(PelkorDataFile *file, FILE *stream, const char *name);

/* Writes one line and forces it to disk. Returns 0, or -1 with the reason in
 * file->failure; the file is then to be closed with pelkorDataFileCloseFailed. */
int pelkorDataFileWriteLine(PelkorDataFile *file, const char *line);

/* Closes the file after a failed write: any part of the failed line is cut
 * off, so the file holds exactly the whole lines written before. When the
 * file was removed or replaced, its lines are copied to a new file named by
 * `rescuePath`: `where` receives the copy's path, or (when the copy failed
 * too) the copy's path and why. */
PelkorDataFate pelkorDataFileCloseFailed(PelkorDataFile *file, PelkorRescuePath rescuePath, char *where,
                                         size_t whereSize);

/* Closes the file; a closed one is left as it is. */
void pelkorDataFileClose(PelkorDataFile *file);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_DATA_FILE_H */
