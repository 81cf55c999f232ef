/* Where the front panel finds its panel file. */
#define _POSIX_C_SOURCE 200809L
#include "pelkor_app.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int pelkorIsFile(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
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
