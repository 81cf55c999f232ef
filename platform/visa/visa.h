/* Our own VISA subset: the functions, attributes and status codes that the
 * driver and the front panel use. Numeric values are the public ones of the
 * VISA standard, so code written against VISA behaves the same here. */
#ifndef PELKOR_VISA_H
#define PELKOR_VISA_H

#include "visatype.h"

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELKOR_VISA_API __attribute__((visibility("default")))
#else
#define PELKOR_VISA_API
#endif

/* ---- functions ---------------------------------------------------------- */
PELKOR_VISA_API ViStatus viOpenDefaultRM(ViSession *rm);
PELKOR_VISA_API ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViSession *vi);
PELKOR_VISA_API ViStatus viClose(ViObject vi);
PELKOR_VISA_API ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value);
PELKOR_VISA_API ViStatus viGetAttribute(ViObject vi, ViAttr attr, void *value);
PELKOR_VISA_API ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
PELKOR_VISA_API ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size);
PELKOR_VISA_API ViStatus viFlush(ViSession vi, ViUInt16 mask);
PELKOR_VISA_API ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32 *retCount);
PELKOR_VISA_API ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViUInt32 *retCount);
PELKOR_VISA_API ViStatus viPrintf(ViSession vi, ViConstString format, ...);
PELKOR_VISA_API ViStatus viScanf(ViSession vi, ViConstString format, ...);
PELKOR_VISA_API ViStatus viClear(ViSession vi);
/* The va_list forms of viPrintf and viScanf. */
PELKOR_VISA_API ViStatus viVPrintf(ViSession vi, ViConstString format, va_list args);
PELKOR_VISA_API ViStatus viVScanf(ViSession vi, ViConstString format, va_list args);

/* Ours: I/O another thread can abandon. A thread that takes a ticket (any
 * number but 0; 0 gives it back) marks the sessions it opens until then as
 * the ticket's. pelkorAbortIo(ticket), from any thread, ends at once the wait
 * in progress on those sessions (serial and TCP links) and fails every later
 * read, write, clear and open under the ticket with VI_ERROR_ABORT, so nothing
 * more reaches their link; viClose still closes them. An abort while the
 * ticket is held also fails the opens still to come under it; an abort of a
 * ticket no thread holds does nothing. */
PELKOR_VISA_API ViStatus pelkorTakeIoTicket(ViUInt32 ticket);
PELKOR_VISA_API ViStatus pelkorAbortIo(ViUInt32 ticket);

/* ---- completion codes and warnings ---------------------------------------- */
#define VI_SUCCESS_TERM_CHAR VI_STATUS(0x3FFF0005)
#define VI_SUCCESS_MAX_CNT VI_STATUS(0x3FFF0006)
#define VI_WARN_NULL_OBJECT VI_STATUS(0x3FFF0082)
#define VI_WARN_UNKNOWN_STATUS VI_STATUS(0x3FFF0085)
#define VI_WARN_NSUP_BUF VI_STATUS(0x3FFF0088)

/* ---- errors ---------------------------------------------------------------- */
#define VI_ERROR_SYSTEM_ERROR VI_STATUS(0xBFFF0000)
#define VI_ERROR_INV_OBJECT VI_STATUS(0xBFFF000E)
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT
#define VI_ERROR_RSRC_LOCKED VI_STATUS(0xBFFF000F)
#define VI_ERROR_RSRC_NFOUND VI_STATUS(0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME VI_STATUS(0xBFFF0012)
#define VI_ERROR_INV_ACC_MODE VI_STATUS(0xBFFF0013)
#define VI_ERROR_TMO VI_STATUS(0xBFFF0015)
#define VI_ERROR_CLOSING_FAILED VI_STATUS(0xBFFF0016)
#define VI_ERROR_NSUP_ATTR VI_STATUS(0xBFFF001D)
#define VI_ERROR_NSUP_ATTR_STATE VI_STATUS(0xBFFF001E)
#define VI_ERROR_ATTR_READONLY VI_STATUS(0xBFFF001F)
#define VI_ERROR_ABORT VI_STATUS(0xBFFF0030)
#define VI_ERROR_INV_SETUP VI_STATUS(0xBFFF003A)
#define VI_ERROR_ALLOC VI_STATUS(0xBFFF003C)
#define VI_ERROR_INV_MASK VI_STATUS(0xBFFF003D)
#define VI_ERROR_IO VI_STATUS(0xBFFF003E)
#define VI_ERROR_INV_FMT VI_STATUS(0xBFFF003F)
#define VI_ERROR_NSUP_FMT VI_STATUS(0xBFFF0041)
#define VI_ERROR_NLISTENERS VI_STATUS(0xBFFF005F)
#define VI_ERROR_NCIC VI_STATUS(0xBFFF0060)
#define VI_ERROR_NSUP_OPER VI_STATUS(0xBFFF0067)
#define VI_ERROR_ASRL_PARITY VI_STATUS(0xBFFF006A)
#define VI_ERROR_ASRL_FRAMING VI_STATUS(0xBFFF006B)
#define VI_ERROR_ASRL_OVERRUN VI_STATUS(0xBFFF006C)
#define VI_ERROR_RSRC_BUSY VI_STATUS(0xBFFF0072)
#define VI_ERROR_INV_PARAMETER VI_STATUS(0xBFFF0078)
#define VI_ERROR_INV_MODE VI_STATUS(0xBFFF0091)
#define VI_ERROR_LIBRARY_NFOUND VI_STATUS(0xBFFF009E)
#define VI_ERROR_INTF_NUM_NCONFIG VI_STATUS(0xBFFF00A5)
#define VI_ERROR_CONN_LOST VI_STATUS(0xBFFF00A6)
#define VI_ERROR_NPERMISSION VI_STATUS(0xBFFF00A8)
/* Ours: a response did not match the literal text of a viScanf format. The
 * value lies in the implementation-specific part of the VISA error space. */
#define VI_ERROR_FMT_MISMATCH VI_STATUS(0xBFFF0F01)

/* ---- instrument-driver codes ------------------------------------------------ */
#define VI_WARN_NSUP_ID_QUERY VI_STATUS(0x3FFC0101)
#define VI_WARN_NSUP_RESET VI_STATUS(0x3FFC0102)
#define VI_WARN_NSUP_SELF_TEST VI_STATUS(0x3FFC0103)
#define VI_WARN_NSUP_ERROR_QUERY VI_STATUS(0x3FFC0104)
#define VI_WARN_NSUP_REV_QUERY VI_STATUS(0x3FFC0105)
#define VI_ERROR_PARAMETER1 VI_STATUS(0xBFFC0001)
#define VI_ERROR_PARAMETER2 VI_STATUS(0xBFFC0002)
#define VI_ERROR_PARAMETER3 VI_STATUS(0xBFFC0003)
#define VI_ERROR_PARAMETER4 VI_STATUS(0xBFFC0004)
#define VI_ERROR_PARAMETER5 VI_STATUS(0xBFFC0005)
#define VI_ERROR_PARAMETER6 VI_STATUS(0xBFFC0006)
#define VI_ERROR_PARAMETER7 VI_STATUS(0xBFFC0007)
#define VI_ERROR_PARAMETER8 VI_STATUS(0xBFFC0008)
#define VI_ERROR_FAIL_ID_QUERY VI_STATUS(0xBFFC0011)
#define VI_ERROR_INV_RESPONSE VI_STATUS(0xBFFC0012)

/* ---- attributes ----------------------------------------------------------- */
#define VI_ATTR_RSRC_CLASS 0xBFFF0001u
#define VI_ATTR_RSRC_NAME 0xBFFF0002u
#define VI_ATTR_INTF_TYPE 0x3FFF0171u
#define VI_ATTR_INTF_NUM 0x3FFF0176u
#define VI_ATTR_TMO_VALUE 0x3FFF001Au
#define VI_ATTR_TERMCHAR 0x3FFF0018u
#define VI_ATTR_TERMCHAR_EN 0x3FFF0038u
#define VI_ATTR_SEND_END_EN 0x3FFF0016u
#define VI_ATTR_SUPPRESS_END_EN 0x3FFF0036u
#define VI_ATTR_WR_BUF_OPER_MODE 0x3FFF002Du
#define VI_ATTR_RD_BUF_OPER_MODE 0x3FFF002Au
#define VI_ATTR_WR_BUF_SIZE 0x3FFF002Eu
#define VI_ATTR_RD_BUF_SIZE 0x3FFF002Bu
#define VI_ATTR_ASRL_BAUD 0x3FFF0021u
#define VI_ATTR_ASRL_DATA_BITS 0x3FFF0022u
#define VI_ATTR_ASRL_PARITY 0x3FFF0023u
#define VI_ATTR_ASRL_STOP_BITS 0x3FFF0024u
#define VI_ATTR_ASRL_FLOW_CNTRL 0x3FFF0025u
#define VI_ATTR_ASRL_END_IN 0x3FFF00B3u
#define VI_ATTR_ASRL_END_OUT 0x3FFF00B4u
#define VI_ATTR_GPIB_PRIMARY_ADDR 0x3FFF0172u
#define VI_ATTR_GPIB_SECONDARY_ADDR 0x3FFF0173u
#define VI_ATTR_TCPIP_ADDR 0xBFFF0195u
#define VI_ATTR_TCPIP_PORT 0x3FFF0197u
#define VI_ATTR_TCPIP_NODELAY 0x3FFF019Au

/* ---- attribute values ------------------------------------------------------ */
#define VI_INTF_GPIB 1
#define VI_INTF_ASRL 4
#define VI_INTF_TCPIP 6
#define VI_FLUSH_ON_ACCESS 1
#define VI_FLUSH_WHEN_FULL 2
#define VI_FLUSH_DISABLE 3
#define VI_READ_BUF 1
#define VI_WRITE_BUF 2
#define VI_READ_BUF_DISCARD 4
#define VI_WRITE_BUF_DISCARD 8
#define VI_IO_IN_BUF 16
#define VI_IO_OUT_BUF 32
#define VI_IO_IN_BUF_DISCARD 64
#define VI_IO_OUT_BUF_DISCARD 128
#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_PAR_MARK 3
#define VI_ASRL_PAR_SPACE 4
#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_ONE5 15
#define VI_ASRL_STOP_TWO 20
#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_FLOW_RTS_CTS 2
#define VI_ASRL_FLOW_DTR_DSR 4
#define VI_ASRL_END_NONE 0
#define VI_ASRL_END_LAST_BIT 1
#define VI_ASRL_END_TERMCHAR 2
#define VI_ASRL_END_BREAK 3
#define VI_TMO_IMMEDIATE 0u
#define VI_TMO_INFINITE 0xFFFFFFFFu
#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_NO_SEC_ADDR 0xFFFF
#define VI_FIND_BUFLEN 256

#ifdef __cplusplus
}
#endif

#endif
