/* Serial port numbers and where they lead. ASRL<n>::INSTR opens /dev/ttyS<n-1>
 * unless an alias maps n to a device path or to a TCP endpoint. Aliases come
 * from the file $XDG_CONFIG_HOME/pelkor/ports (default ~/.config/pelkor/ports),
 * one "n = value" per line, '#' starts a comment, and from environment
 * variables PELKOR_ASRL<n>=value, which win over the file. A value is a device
 * path ("/dev/ttyUSB0") or "tcp:host:port". */
#ifndef PELKOR_VISA_PORTS_H
#define PELKOR_VISA_PORTS_H

#include "visa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Describes in desc (256 bytes) which device serial port n reaches and where that
 * came from, e.g. "/dev/ttyUSB0 (alias in /home/ann/.config/pelkor/ports)".
 * Returns VI_SUCCESS, or VI_ERROR_RSRC_NFOUND when the port number has no device
 * (0, or an alias whose value is not valid; desc then says why). */
PELKOR_VISA_API ViStatus pelkorResolveSerialPort(ViUInt16 n, ViChar desc[]);

/* The same as a value: target (256 bytes) receives the device path or
 * "tcp:host:port" that port n reaches, and *aliased (may be null) whether an
 * alias says so rather than the default /dev/ttyS<n-1>. */
PELKOR_VISA_API ViStatus pelkorSerialPortTarget(ViUInt16 n, ViChar target[], ViBoolean *aliased);

/* A resource this machine offers, for listing: a serial port or adapter, a
 * port number's alias, or a GPIB board or device from gpib.conf. Nothing is
 * opened to find them. Empty texts are unknown. */
typedef struct {
    ViChar resource[VI_FIND_BUFLEN]; /* the name to open, e.g. ASRL3::INSTR */
    ViChar kind[16];                 /* "serial", "alias", "gpib-board", "gpib-device" */
    ViChar device[VI_FIND_BUFLEN];   /* /dev path, tcp:host:port, or /dev/gpib<N> */
    ViChar byId[VI_FIND_BUFLEN];     /* the /dev/serial/by-id path */
    ViChar vendor[128];              /* USB manufacturer */
    ViChar model[128];               /* USB product */
    ViChar serial[128];              /* USB serial number */
    ViChar usbId[16];                /* "0403:6001" */
    ViChar note[VI_FIND_BUFLEN];     /* where an alias is set, a GPIB name or board type, a problem */
    ViInt32 lockedBy;                /* process holding a UUCP lock file on the port, or 0 */
} PelkorFoundResource;

/* Fills list with at most max entries and *count with how many there are
 * (more than max: call again with room). Serial ports come first in port
 * number order, then adapters without a number, then GPIB. Fails only when
 * the alias file exists but cannot be read (viStatusDesc-style text in
 * reason, 256 bytes, may be null); the list then holds what was found
 * without the aliases. */
PELKOR_VISA_API ViStatus pelkorFindResources(PelkorFoundResource list[], ViInt32 max, ViInt32 *count, ViChar reason[]);

#ifdef __cplusplus
}
#endif

#endif
