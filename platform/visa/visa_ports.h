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

#ifdef __cplusplus
}
#endif

#endif
