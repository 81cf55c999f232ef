// Where a serial port number leads: the default device, or an alias from the
// user's configuration file or the environment.
#pragma once

#include "visa.h"

#include <map>
#include <string>

namespace pelkor::visa {

struct PortTarget {
    enum class Kind { Device, Tcp } kind = Kind::Device;
    std::string path;   // Device
    std::string host;   // Tcp
    ViUInt16 port = 0;  // Tcp
    std::string origin; // where the mapping came from, for messages
};

// Returns VI_SUCCESS and fills target, or an error with a reason: VI_ERROR_RSRC_NFOUND,
// or VI_ERROR_NPERMISSION when the alias file may not be read.
ViStatus resolveSerialPort(unsigned n, PortTarget &target, std::string &reason);

// Every aliased port number (file and environment) and where it leads; a broken
// alias has an empty path and its reason in origin. Fails only when the alias
// file exists but cannot be read (reason says why).
ViStatus listSerialPortAliases(std::map<unsigned, PortTarget> &aliases, std::string &reason);

// The alias file path in use (for messages and tests).
std::string aliasFilePath();

} // namespace pelkor::visa
