/* The front panel's one door below the driver.
 *
 * The application talks to the supply through the driver's C API (Pelkor.h).
 * The few things it needs that the driver does not offer come from the
 * attribute engine and the I/O layer through this file, and through no other:
 * no other source of the application includes ivi.h, visa.h or visa_ports.h,
 * and the build gives their folders to lower_layers.c alone. Each function
 * is named for what the application wants, not for the call that does it. */
#ifndef PELKOR_LOWER_LAYERS_H
#define PELKOR_LOWER_LAYERS_H

#include "Pelkor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the session ---- */

/* Whether the session simulates its supply. Asked without the session lock,
 * so the interface thread never waits for an exchange the worker has begun. */
int pelkorSessionSimulated(ViSession vi);

/* Forgets the cached output on/off state, so that the next read asks the
 * supply: an OVP trip switches the output off behind the driver's back. */
void pelkorForgetOutputState(ViSession vi);

/* The connected model's maximum of a setpoint attribute (voltage level,
 * current limit or OVP limit): the top of the range the session keeps for it.
 * It reads the session and sends nothing; the driver's maximum queries end
 * with a status check, which would ask the supply whenever a failure before
 * (one the sequence panel's close does not look at) left the check due. */
ViStatus pelkorModelMaximum(ViSession vi, ViAttr setpoint, ViReal64 *maximum);

/* ---- abandoning an open ---- */

/* Sessions the calling thread opens from now on are the ticket's (non-zero),
 * until it calls pelkorEndAbandonableIo. Both send nothing. */
void pelkorBeginAbandonableIo(unsigned ticket);
void pelkorEndAbandonableIo(void);

/* From any thread: the wait in progress on the ticket's sessions ends at once,
 * and they fail from then on (VI_ERROR_ABORT) without reaching the supply, so
 * their link is free as soon as they are closed; an open still to come under
 * the ticket fails without opening the link. A ticket no thread holds (not
 * yet taken, or given back) has nothing to abandon. */
void pelkorAbandonIo(unsigned ticket);

/* ---- the exit report's own line to the supply ---- */

/* The time-out of the session's link in ms, and a new one for it. Both fail
 * when the session has no link (no session, or a simulated one). */
ViStatus pelkorLinkTimeout(ViSession vi, ViUInt32 *ms);
ViStatus pelkorSetLinkTimeout(ViSession vi, ViUInt32 ms);

/* The status register asked straight on the link ("STS?", read as
 * "STS %hd"), with neither the driver's pause nor its status check after it:
 * the report about a failing supply adds no exchange of its own. Fails
 * without a link; *value changes only when an answer was read. */
ViStatus pelkorAskStatusRegisterDirectly(ViSession vi, ViInt16 *value);

/* ---- serial port numbers ---- */

/* Which device serial port number n reaches and where that came from, as a
 * sentence for the operator (description holds 256 bytes). Negative when the
 * number reaches no device; description then says why. */
ViStatus pelkorDescribeSerialPort(unsigned short n, char description[]);

/* The same as a value: target (256 bytes) receives the device path or
 * "tcp:host:port" that n reaches, and *aliased (may be null) whether an alias
 * says so rather than the default /dev/ttyS<n-1>. */
ViStatus pelkorSerialPortDestination(unsigned short n, char target[], ViBoolean *aliased);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_LOWER_LAYERS_H */
