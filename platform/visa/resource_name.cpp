// Resource-name grammar:
//   GPIB[board]::primary[::secondary][::INSTR]
//   ASRL[n][::INSTR] and ASRL<device path>[::INSTR]
//   TCPIP[board]::host::port::SOCKET
#include "resource_name.h"

#include <charconv>
#include <vector>

namespace pelkor::visa {
namespace {

// Splits a resource name at its double colons, picks the grammar by the keyword at the start of
// the first part, and checks every field before it is stored in a ResourceName. Anything outside
// the grammar gives nullopt without a reason. canonical goes the other way and writes the full
// form with defaults filled in. Keyword comparison folds only the first argument to capitals, so
// the second must already be in capitals, as the literals used here are.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool startsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Decimal digits only, no sign, within [0, max].
std::optional<unsigned> number(std::string_view text, unsigned max) {
    // Six digits at most keep the value at or below 999999, so from_chars cannot overflow and its
    // result needs no check. Leading zeros count: "000005" is 5, but one more zero is refused.
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > max) {
        return std::nullopt;
    }
    return value;
}

// Returns at least one part, even for empty text, and the parts are views into the caller's text.
// "GPIB0::5" gives two parts; "GPIB0::" gives "GPIB0" and an empty one, which the parser then
// refuses.
std::vector<std::string_view> splitColons(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find("::");
        if (at == std::string_view::npos) {
            parts.push_back(text);
            return parts;
        }
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 2);
    }
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<ResourceName> parseResourceName(std::string_view text) {
    auto parts = splitColons(trim(text));
    for (auto part : parts) {
        if (part.empty()) {
            return std::nullopt;
        }
    }
    ResourceName r;
    const std::string_view head = parts[0];

    if (startsNoCase(head, "GPIB")) {
        // An optional trailing INSTR, then 2 or 3 parts remain.
        if (parts.size() >= 3 && equalsNoCase(parts.back(), "INSTR")) {
            parts.pop_back();
        }
        // "GPIB0::5::3::INSTR" is down to three parts here. "GPIB0::INSTR" is too short to lose
        // its last part, so INSTR is read as the primary address and fails as a number.
        if (parts.size() < 2 || parts.size() > 3) {
            return std::nullopt;
        }
        const auto boardText = head.substr(4);
        const auto board = boardText.empty() ? std::optional<unsigned>(0) : number(boardText, 65535);
        const auto primary = number(parts[1], 30);
        if (!board || !primary) {
            return std::nullopt;
        }
        r.kind = ResourceName::Kind::Gpib;
        r.board = static_cast<ViUInt16>(*board);
        r.primary = static_cast<ViUInt16>(*primary);
        // Without a third part, secondary keeps its default VI_NO_SEC_ADDR, which is distinct from
        // the valid address 0.
        if (parts.size() == 3) {
            const auto secondary = number(parts[2], 30);
            if (!secondary) {
                return std::nullopt;
            }
            r.secondary = static_cast<ViUInt16>(*secondary);
        }
        return r;
    }

    if (startsNoCase(head, "ASRL")) {
        if (parts.size() == 2 && equalsNoCase(parts[1], "INSTR")) {
            parts.pop_back();
        }
        if (parts.size() != 1) {
            return std::nullopt;
        }
        const auto rest = head.substr(4);
        // Only a leading slash marks a device path. Other text must be a port number, so
        // "ASRLttyS0" is refused, while plain "ASRL" means port 0.
        if (!rest.empty() && rest.front() == '/') {
            r.kind = ResourceName::Kind::SerialPath;
            r.path = std::string(rest);
            return r;
        }
        const auto n = rest.empty() ? std::optional<unsigned>(0) : number(rest, 65535);
        if (!n) {
            return std::nullopt;
        }
        r.kind = ResourceName::Kind::SerialNumber;
        r.board = static_cast<ViUInt16>(*n);
        return r;
    }

    if (startsNoCase(head, "TCPIP")) {
        // SOCKET is required, unlike INSTR in the other forms. A host containing a double colon
        // would add parts and fail this count.
        if (parts.size() != 4 || !equalsNoCase(parts[3], "SOCKET")) {
            return std::nullopt;
        }
        const auto boardText = head.substr(5);
        const auto board = boardText.empty() ? std::optional<unsigned>(0) : number(boardText, 65535);
        const auto port = number(parts[2], 65535);
        // number allows 0, which is a valid board but not a port one can connect to.
        if (!board || !port || *port == 0) {
            return std::nullopt;
        }
        r.kind = ResourceName::Kind::TcpSocket;
        r.board = static_cast<ViUInt16>(*board);
        r.host = std::string(parts[1]);
        r.port = static_cast<ViUInt16>(*port);
        return r;
    }
    return std::nullopt;
}

// Different spellings of one resource get the same text: "gpib::5" and "GPIB0::05::INSTR" both
// become "GPIB0::5::INSTR". Paths and hosts are copied unchanged, so their case still makes a
// difference.
std::string ResourceName::canonical() const {
    switch (kind) {
    case Kind::Gpib:
        return "GPIB" + std::to_string(board) + "::" + std::to_string(primary) +
               (secondary == VI_NO_SEC_ADDR ? std::string() : "::" + std::to_string(secondary)) + "::INSTR";
    case Kind::SerialNumber:
        return "ASRL" + std::to_string(board) + "::INSTR";
    case Kind::SerialPath:
        return "ASRL" + path + "::INSTR";
    case Kind::TcpSocket:
        return "TCPIP" + std::to_string(board) + "::" + host + "::" + std::to_string(port) + "::SOCKET";
    }
    return {};
}

} // namespace pelkor::visa
