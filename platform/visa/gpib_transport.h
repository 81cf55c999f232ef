// GPIB through the linux-gpib user library, loaded at run time.
#pragma once

#include "visa.h"

namespace pelkor::visa {

// linux-gpib time-out constant for a VISA time-out in milliseconds: the smallest
// constant at least as long (a VISA time-out is a minimum). VI_TMO_INFINITE gives
// "no time-out"; 0 gives the shortest one, never "no time-out".
int gpibTimeoutCode(ViUInt32 ms);

} // namespace pelkor::visa
