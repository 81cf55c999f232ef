/* The front panel's one door below the driver: see lower_layers.h. */
#include "lower_layers.h"

#include "ivi.h"
#include "pelkor_protocol.h"
#include "visa.h"
#include "visa_ports.h"

/* Thin adapters that turn the application's calls into calls on the attribute engine, the
   session's VISA link and the serial port resolver. Whatever needs the link first looks up the
   session's I/O handle and answers VI_ERROR_INV_OBJECT when there is none, leaving the output
   argument untouched. The ticket functions share one convention: a thread takes a ticket, opens
   its sessions, then gives the ticket back. */
int pelkorSessionSimulated(ViSession vi) {
    return Ivi_Simulating(vi) ? 1 : 0;
}

void pelkorForgetOutputState(ViSession vi) {
    Ivi_InvalidateAttribute(vi, "1", PELKOR_ATTR_OUTPUT_ENABLED);
}

/* Writes *maximum only after both lookups succeed; a positive warning status comes back as 0. */
ViStatus pelkorModelMaximum(ViSession vi, ViAttr setpoint, ViReal64 *maximum) {
    IviRangeTablePtr table = VI_NULL;
    ViReal64 value = 0.0;
    ViStatus status = Ivi_GetStoredRangeTablePtr(vi, setpoint, &table);
    if (status < 0)
        return status;
    /* Only entry 0 of the table is read, so the maximum has to stand there. */
    status = Ivi_GetViReal64EntryFromIndex(0, table, VI_NULL, &value, VI_NULL, VI_NULL, VI_NULL);
    if (status < 0)
        return status;
    *maximum = value;
    return 0;
}

void pelkorBeginAbandonableIo(unsigned ticket) {
    pelkorTakeIoTicket((ViUInt32)ticket);
}

void pelkorEndAbandonableIo(void) {
    /* Ticket 0 stands for none, hence the non-zero rule for real tickets. */
    pelkorTakeIoTicket(0);
}

void pelkorAbandonIo(unsigned ticket) {
    pelkorAbortIo((ViUInt32)ticket);
}

/* The session's link; 0 when there is none. */
static ViSession pelkorLinkOf(ViSession vi) {
    /* The null test comes first, so the engine is not asked about a null session. */
    return vi != VI_NULL ? Ivi_IOSession(vi) : VI_NULL;
}

ViStatus pelkorLinkTimeout(ViSession vi, ViUInt32 *ms) {
    const ViSession io = pelkorLinkOf(vi);
    return io != VI_NULL ? viGetAttribute(io, VI_ATTR_TMO_VALUE, ms) : VI_ERROR_INV_OBJECT;
}

ViStatus pelkorSetLinkTimeout(ViSession vi, ViUInt32 ms) {
    const ViSession io = pelkorLinkOf(vi);
    return io != VI_NULL ? viSetAttribute(io, VI_ATTR_TMO_VALUE, ms) : VI_ERROR_INV_OBJECT;
}

ViStatus pelkorAskStatusRegisterDirectly(ViSession vi, ViInt16 *value) {
    const ViSession io = pelkorLinkOf(vi);
    return io != VI_NULL ? Pelkor_AskStatusRegister(io, value) : VI_ERROR_INV_OBJECT;
}

ViStatus pelkorDescribeSerialPort(unsigned short n, char description[]) {
    return pelkorResolveSerialPort((ViUInt16)n, description);
}

ViStatus pelkorSerialPortDestination(unsigned short n, char target[], ViBoolean *aliased) {
    return pelkorSerialPortTarget((ViUInt16)n, target, aliased);
}
