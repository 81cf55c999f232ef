/* Scalar types shared by the I/O layer, the attribute engine and the driver.
 * Widths follow the VISA type rules on an LP64 platform: the 32-bit types are
 * int, never long. Usable from C and C++. */
#ifndef PELKOR_VISATYPE_H
#define PELKOR_VISATYPE_H

#include <stdint.h>

typedef int8_t ViInt8;
typedef uint8_t ViUInt8;
typedef uint8_t ViByte;
typedef char ViChar;
typedef int16_t ViInt16;
typedef uint16_t ViUInt16;
typedef int32_t ViInt32;
typedef uint32_t ViUInt32;
typedef int64_t ViInt64;
typedef uint64_t ViUInt64;
typedef float ViReal32;
typedef double ViReal64;
typedef ViUInt16 ViBoolean;

typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViUInt32 ViSession;
typedef ViUInt32 ViAttr;
typedef ViUInt64 ViAttrState;
typedef ViUInt32 ViAccessMode;
typedef ViUInt32 ViVersion;
typedef void *ViAddr;

typedef ViChar *ViString;
typedef const ViChar *ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViByte *ViBuf;
typedef const ViByte *ViConstBuf;
typedef ViByte *ViPBuf;

typedef ViInt16 *ViPInt16;
typedef ViInt32 *ViPInt32;
typedef ViUInt32 *ViPUInt32;
typedef ViReal64 *ViPReal64;
typedef ViSession *ViPSession;
typedef ViStatus *ViPStatus;
typedef ViBoolean *ViPBoolean;

#define VI_NULL 0
#define VI_TRUE ((ViBoolean)1)
#define VI_FALSE ((ViBoolean)0)
#define VI_ON 1
#define VI_OFF 0
#define VI_SUCCESS ((ViStatus)0)

/* Status values above 0x7FFFFFFF are written as unsigned hex in the standards;
 * this keeps them typed as the signed ViStatus. */
#define VI_STATUS(x) ((ViStatus)(uint32_t)(x))

#endif
