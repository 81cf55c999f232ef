// Parsing of resource names into what to open.
#pragma once

#include "visa.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelkor::visa {

struct ResourceName {
    enum class Kind { Gpib, SerialNumber, SerialPath, TcpSocket } kind = Kind::SerialNumber;
    ViUInt16 board = 0;   // GPIB board, serial port number, TCPIP board
    ViUInt16 primary = 0; // GPIB
    ViUInt16 secondary = VI_NO_SEC_ADDR;
    std::string path;  // serial device path ("ASRL/dev/ttyUSB0::INSTR")
    std::string host;  // TCP
    ViUInt16 port = 0; // TCP

    std::string canonical() const; // "GPIB0::5::INSTR", "ASRL2::INSTR", "TCPIP0::host::5025::SOCKET"
};

// Keywords are matched without regard to case; host names and paths keep theirs.
// Returns nullopt for a name that does not follow the grammar.
std::optional<ResourceName> parseResourceName(std::string_view text);

} // namespace pelkor::visa
