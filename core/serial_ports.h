/* The serial ports this machine has, for the connection panel's list: the
 * driver's list of resources (Pelkor_ListResources, the one "pelkor list"
 * shows) cut to serial ports and the aliases of port numbers, with an
 * adapter's description from /dev/serial/by-id. Nothing is opened: ports are
 * only looked at, so listing never disturbs a terminal or a program using one.
 *
 * The environment variable PELKOR_DEVICE_ROOT (for tests only) names a folder
 * that stands for "/" when /dev and /sys are looked at. */
#ifndef PELKOR_SERIAL_PORTS_H
#define PELKOR_SERIAL_PORTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKOR_MAX_LISTED_PORTS 64
/* The highest port number the panel offers. */
#define PELKOR_HIGHEST_PORT 255

typedef struct {
    unsigned short number; /* the port number that reaches it; 0: none yet */
    char device[256];      /* device path, or tcp:host:port of an alias */
    char stablePath[512];  /* the /dev/serial/by-id path when there is one, else device */
    char description[128]; /* the USB adapter's description, or empty */
} PelkorSerialPort;

/* Fills ports (at most max) in order of number, the ports without a number
 * last; returns how many. An alias file that cannot be read lists the ports
 * without the aliases. */
int pelkorListSerialPorts(PelkorSerialPort *ports, int max);

/* Whether a device path names a port that is there: the node exists and, for
 * a built-in port, a UART is behind it. "tcp:" values count as present. When
 * not, why receives the reason. */
int pelkorSerialDevicePresent(const char *device, char *why, size_t whySize);

/* Appends the alias "n = value" to the user's alias file (its path goes to
 * file). Returns 0, or -1 with errno set. */
int pelkorAddSerialPortAlias(unsigned short n, const char *value, char *file, size_t fileSize);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_SERIAL_PORTS_H */
