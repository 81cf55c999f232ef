/* Files of the user's own: the configuration folder that the front panel's
 * panel-state files, the port aliases and the rescued data files share. */
#ifndef PELKOR_PATHS_H
#define PELKOR_PATHS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Full path of a file in the user's configuration folder,
 * $XDG_CONFIG_HOME/pelkor/ (default ~/.config/pelkor/); the folder is created
 * when missing. Falls back to the bare name (working directory) when there is
 * no usable folder. Returns buffer. */
const char *pelkorConfigFilePath(const char *name, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_PATHS_H */
