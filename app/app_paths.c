/* Where the front panel finds its panel file and keeps its panel-state files. */
#define _POSIX_C_SOURCE 200809L
#include "pelkor_app.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int pelkorIsFile(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/* mkdir -p for the few levels of a configuration folder. */
static int pelkorMakeFolder(const char *path) {
    char partial[1024];
    size_t len = strlen(path);
    if (len == 0 || len >= sizeof partial)
        return -1;
    memcpy(partial, path, len + 1);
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
    if (n > 0 && (size_t)n < sizeof folder && pelkorMakeFolder(folder) == 0) {
        n = snprintf(buffer, size, "%s/%s", folder, name);
        if (n > 0 && (size_t)n < size)
            return buffer;
    }
    snprintf(buffer, size, "%s", name);
    return buffer;
}

/* dir + name into buffer when the result is an existing file. */
static int pelkorFileIn(const char *dir, const char *name, char *buffer, size_t size) {
    int n = snprintf(buffer, size, "%s%s", dir, name);
    return n > 0 && (size_t)n < size && pelkorIsFile(buffer);
}

/* In order: PELKOR_GUI_UIR, beside the executable (the build tree), the
 * install's data folder found from the executable's folder (so a moved or
 * staged install works too), then the source tree. */
const char *pelkorPanelFilePath(char *buffer, size_t size) {
    const char *fromEnv = getenv("PELKOR_GUI_UIR");
    if (fromEnv && fromEnv[0]) {
        snprintf(buffer, size, "%s", fromEnv);
        return buffer;
    }
    char exe[1024];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len > 0) {
        exe[len] = '\0';
        char *slash = strrchr(exe, '/');
        if (slash) {
            slash[1] = '\0';
            if (pelkorFileIn(exe, "Pelkor_GUI.uir", buffer, size))
                return buffer;
#ifdef PELKOR_GUI_DATA_FROM_BINDIR
            if (pelkorFileIn(exe, PELKOR_GUI_DATA_FROM_BINDIR "/Pelkor_GUI.uir", buffer, size))
                return buffer;
#endif
        }
    }
#ifdef PELKOR_GUI_SOURCE_UIR
    if (pelkorFileIn("", PELKOR_GUI_SOURCE_UIR, buffer, size))
        return buffer;
#endif
    snprintf(buffer, size, "%s", "Pelkor_GUI.uir");
    return buffer;
}
