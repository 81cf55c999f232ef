/* The user's configuration folder; see paths.h. */
#define _POSIX_C_SOURCE 200809L
#include "paths.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* mkdir -p for the few levels of a configuration folder. */
static int pelkorMakeFolder(const char *path) {
    char partial[1024];
    size_t len = strlen(path);
    /* The copy needs room for the terminating zero, so a path of 1024 bytes or more is refused
       rather than cut. */
    if (len == 0 || len >= sizeof partial)
        return -1;
    memcpy(partial, path, len + 1);
    /* Starts after the first character, so the leading slash of an absolute path is not turned
       into an empty name. For "/a/b" the loop makes "/a" and the mkdir after it makes "/a/b". */
    for (char *p = partial + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        if (mkdir(partial, 0700) != 0 && errno != EEXIST)
            return -1;
        *p = '/';
    }
    if (mkdir(partial, 0700) != 0 && errno != EEXIST)
        return -1;
    /* mkdir reports EEXIST for a plain file of that name too, so stat has the last word. */
    struct stat st;
    return stat(partial, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

const char *pelkorConfigFilePath(const char *name, char *buffer, size_t size) {
    char folder[1024];
    const char *xdg = getenv("XDG_CONFIG_HOME");
    int n = -1;

    /* A relative XDG_CONFIG_HOME is not valid and is ignored. */
    if (xdg && xdg[0] == '/') {
        n = snprintf(folder, sizeof folder, "%s/pelkor", xdg);
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') {
            const struct passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : NULL;
        }
        if (home && home[0] == '/')
            n = snprintf(folder, sizeof folder, "%s/.config/pelkor", home);
    }
    /* n is still -1 when no absolute folder was found; a cut path is rejected, as it would name
       another folder. */
    if (n > 0 && (size_t)n < sizeof folder && pelkorMakeFolder(folder) == 0) {
        n = snprintf(buffer, size, "%s/%s", folder, name);
        if (n > 0 && (size_t)n < size)
            return buffer;
    }
    snprintf(buffer, size, "%s", name);
    return buffer;
}
