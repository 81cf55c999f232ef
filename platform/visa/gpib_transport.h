// GPIB through the linux-gpib user library, loaded at run time.
#pragma once

#include "visa.h"

#include <map>
#include <string>
#include <vector>

namespace pelkor::visa {

// linux-gpib time-out constant for a VISA time-out in milliseconds: the smallest
// constant at least as long (a VISA time-out is a minimum). VI_TMO_INFINITE gives
// "no time-out"; 0 gives the shortest one, never "no time-out".
int gpibTimeoutCode(ViUInt32 ms);

// Why a board that linux-gpib would not open is unusable, found by checking its setup in the
// order it is done: the configuration file and the board in it, the kernel module's device
// file, permission on it; what is left is gpib_config. The text says what to do next.
struct GpibSetupFinding {
    ViStatus status;
    std::string text;
};
GpibSetupFinding gpibSetupFinding(int board, const std::string &configPath, const std::string &devicePath);

// Where linux-gpib reads its configuration (IB_CONFIG, else /etc/gpib.conf), and a board's device file.
std::string gpibConfigPath();
std::string gpibDevicePath(int board);

// The sections of a gpib.conf text: kind "interface" (a board: minor, board_type, name, ...)
// or "device" (an instrument on a board: minor, pad, sad, name, ...), each with its values.
struct GpibConfigSection {
    std::string kind;
    std::map<std::string, std::string> values;
};
std::vector<GpibConfigSection> gpibConfigSections(const std::string &config);

} // namespace pelkor::visa
