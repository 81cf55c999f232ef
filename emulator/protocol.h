// The command interpreter: one table of mnemonics, one routine that serves it.
#pragma once

#include "supply.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelkor::emu {

// Handles one complete message (without terminator). Returns the reply without terminator,
// or nullopt for a command (commands are silent; a refused one leaves an error code).
// Strict: mnemonics in upper case only, and a control character anywhere is bad syntax.
std::optional<std::string> interpret(Supply &supply, std::string_view message, std::string_view version,
                                     bool strict = false);

// Locale-independent fixed notation with three decimals, e.g. "12.500".
std::string formatReal(double value);

} // namespace pelkor::emu
