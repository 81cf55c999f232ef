// Command table and interpreter.
#include "protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace pelkor::emu {
namespace {

// Interprets one text message at a time against a table of mnemonics and applies it to a Supply.
// interpret splits the message into mnemonic and rest. A question mark right after the mnemonic
// selects the entry's get function, whose text becomes the reply; otherwise parseValue checks the
// value in the form the entry asks for before set receives it. Refusals, whether from the parser
// or from the supply, end in setError and give no reply. A new mnemonic needs a row in the table,
// and a new form of value also a case in parseValue.
enum class Arg { None, Flag, Integer, Real, Word };

// Only one member is filled, depending on Arg: word for Word, number for the numeric forms. word
// is a view into the message and must not be kept after interpret returns.
struct Value {
    double number = 0;
    std::string_view word;
};

// What a query may draw on. A const Context still gives access to a mutable Supply, so a get
// function can also change its state.
struct Context {
    Supply &supply;
    std::string_view version;
};

// Either function may be missing; interpret checks for nullptr before the call and turns the
// missing form into a syntax error.
struct Command {
    std::string_view mnemonic;
    Arg arg;                             // form of the command's value
    int (*set)(Supply &, const Value &); // nullptr: no command form
    std::string (*get)(const Context &); // nullptr: no query form
};

std::string flag(bool b) {
    return b ? "1" : "0";
}
std::string integer(long v) {
    return std::to_string(v);
}
bool on(const Value &v) {
    return v.number != 0;
}

// Families ZMA, ZMB and ZMC switch with "REM ON/OFF"; ZK and ZME with "LOC OFF/ON".
bool usesLocalWords(const Supply &s) {
    return s.model().family == Family::ZK || s.model().family == Family::ZME;
}

// The mnemonic has to fit the family: REM on a ZK or LOC on a ZMA is a syntax error. LOC has the
// opposite sense, so "LOC OFF" and "REM ON" both call setRemote(true).
int remoteCommand(Supply &s, const Value &v, bool localWord) {
    if (usesLocalWords(s) != localWord)
        return error::Syntax;
    // Compared exactly, also when not strict: only the mnemonic is matched without regard to case,
    // so "rem ON" works and "REM on" does not.
    if (v.word != "ON" && v.word != "OFF")
        return error::Syntax;
    bool wordOn = v.word == "ON";
    return s.setRemote(localWord ? !wordOn : wordOn);
}

// OUT? uses this rather than output() alone: it answers 0 during a trip or foldback even if the
// output is switched on.
bool effectiveOutput(const Supply &s) {
    return s.output() && !s.tripped() && !s.foldedBack();
}

// clang-format off
constexpr Command kCommands[] = {
    {"OUT",    Arg::Flag,    [](Supply& s, const Value& v) { return s.setOutput(on(v)); },
                             [](const Context& c) { return flag(effectiveOutput(c.supply)); }},
    {"AUXA",   Arg::Flag,    [](Supply& s, const Value& v) { s.aux[0] = on(v); return 0; },
                             [](const Context& c) { return flag(c.supply.aux[0]); }},
    {"AUXB",   Arg::Flag,    [](Supply& s, const Value& v) { s.aux[1] = on(v); return 0; },
                             [](const Context& c) { return flag(c.supply.aux[1]); }},
    {"CMODE",  Arg::Flag,    [](Supply& s, const Value& v) { s.cmode = on(v); return 0; },
                             [](const Context& c) { return flag(c.supply.cmode); }},
    {"SRQ",    Arg::Flag,    [](Supply& s, const Value& v) { s.srq = on(v); return 0; },
                             [](const Context& c) { return flag(c.supply.srq); }},
    {"HOLD",   Arg::Flag,    [](Supply& s, const Value& v) { return s.setHold(on(v)); },
                             [](const Context& c) { return flag(c.supply.hold()); }},
    {"VSET",   Arg::Real,    [](Supply& s, const Value& v) { return s.setVoltage(v.number); },
                             [](const Context& c) { return formatReal(c.supply.programmedVoltage()); }},
    {"ISET",   Arg::Real,    [](Supply& s, const Value& v) { return s.setCurrent(v.number); },
                             [](const Context& c) { return formatReal(c.supply.programmedCurrent()); }},
    {"OVSET",  Arg::Real,    [](Supply& s, const Value& v) { return s.setOvp(v.number); },
                             [](const Context& c) { return formatReal(c.supply.ovp()); }},
    {"VMAX",   Arg::Real,    [](Supply& s, const Value& v) { return s.setVoltageLimit(v.number); },
                             [](const Context& c) { return formatReal(c.supply.voltageLimit()); }},
    {"IMAX",   Arg::Real,    [](Supply& s, const Value& v) { return s.setCurrentLimit(v.number); },
                             [](const Context& c) { return formatReal(c.supply.currentLimit()); }},
    {"DLY",    Arg::Real,    [](Supply& s, const Value& v) { return s.setFaultDelay(v.number); },
                             [](const Context& c) { return formatReal(c.supply.faultDelay()); }},
    {"FOLD",   Arg::Integer, [](Supply& s, const Value& v) { return s.setFoldback(static_cast<long>(v.number)); },
                             [](const Context& c) { return integer(c.supply.foldback()); }},
    {"MASK",   Arg::Word,    [](Supply& s, const Value& v) { return s.mask(v.word); }, nullptr},
    {"UNMASK", Arg::Word,    [](Supply& s, const Value& v) { return s.unmask(v.word); },
                             [](const Context& c) { return integer(c.supply.unmaskRegister()); }},
    {"REM",    Arg::Word,    [](Supply& s, const Value& v) { return remoteCommand(s, v, false); }, nullptr},
    {"LOC",    Arg::Word,    [](Supply& s, const Value& v) { return remoteCommand(s, v, true); }, nullptr},
    {"STS",    Arg::None,    nullptr, [](const Context& c) { return integer(c.supply.status()); }},
    {"ERR",    Arg::None,    nullptr, [](const Context& c) { return integer(c.supply.takeError()); }},
    {"ASTS",   Arg::None,    nullptr, [](const Context& c) { return integer(c.supply.takeAccumulated()); }},
    {"FAULT",  Arg::None,    nullptr, [](const Context& c) { return integer(c.supply.takeFault()); }},
    {"ID",     Arg::None,    nullptr,
                             [](const Context& c) { return c.supply.model().name + " Version " + std::string(c.version); }},
    {"ROM",    Arg::None,    nullptr, [](const Context& c) { return std::string(c.version); }},
    {"VOUT",   Arg::None,    nullptr, [](const Context& c) { return formatReal(c.supply.measuredVoltage()); }},
    {"IOUT",   Arg::None,    nullptr, [](const Context& c) { return formatReal(c.supply.measuredCurrent()); }},
    {"TRG",    Arg::None,    [](Supply& s, const Value&) { s.trigger(); return 0; }, nullptr},
    {"CLR",    Arg::None,    [](Supply& s, const Value&) { s.clear(); return 0; }, nullptr},
    {"RST",    Arg::None,    [](Supply& s, const Value&) { s.resetProtection(); return 0; }, nullptr},
};
// clang-format on

std::string_view trim(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

// Only a is folded to upper case, so b must be the table's mnemonic, which is upper case already;
// with the arguments swapped, "out" would no longer match OUT.
bool sameWord(std::string_view a, std::string_view b, bool strict) {
    if (strict)
        return a == b;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

bool hasControlCharacter(std::string_view text) {
    // Without the cast, bytes from 0x80 up could be negative and count as below 0x20. A tab is
    // refused here too, so in strict mode only a space can separate the value.
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A number in plain decimal or exponent notation, with nothing after it. A number too large
// for a double is still a number: out of range rather than bad syntax.
std::optional<double> parseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range))
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::max();
    // from_chars also reads "inf" and "nan" as numbers; they are bad syntax here.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Parses the value of a command; returns an error code or 0.
int parseValue(Arg arg, std::string_view text, Value &value) {
    if (arg == Arg::None)
        return text.empty() ? error::None : error::Syntax;
    if (text.empty())
        return error::Syntax;
    if (arg == Arg::Word) {
        value.word = text;
        return error::None;
    }
    auto number = parseNumber(text);
    if (!number)
        return error::Syntax;
    value.number = *number;
    if (arg == Arg::Real)
        return error::None;
    // From here on only Flag and Integer are left. Text that is no number was bad syntax, but a
    // number of the wrong kind is out of range: "OUT 0.5" stops here, "OUT 2" at the next test,
    // and "OUT 1.0" passes.
    if (value.number != std::floor(value.number))
        return error::OutOfRange;
    if (arg == Arg::Flag && value.number != 0 && value.number != 1)
        return error::OutOfRange;
    return error::None;
}

} // namespace

std::string formatReal(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    if (ec != std::errc{})
        return "0.000";
    std::string out(buf, end);
    // Small negative values such as -0.0004 round to a zero with a minus sign, which is dropped.
    if (out == "-0.000")
        out = "0.000";
    return out;
}

std::optional<std::string> interpret(Supply &supply, std::string_view message, std::string_view version, bool strict) {
    // Has to run before trim, which would remove a trailing line feed or tab and so hide it from
    // the test.
    if (strict && hasControlCharacter(message)) {
        supply.setError(error::Syntax);
        return std::nullopt;
    }
    message = trim(message);
    if (message.empty())
        return std::nullopt;
    // The delimiter stays in rest: "VSET?" leaves "?", a query, while "VSET ?" leaves " ?", is
    // taken as a command and fails because the question mark is not a number.
    std::size_t end = message.find_first_of(" \t?");
    std::string_view mnemonic = message.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view{} : message.substr(end);
    const Command *command = nullptr;
    for (const auto &c : kCommands)
        if (sameWord(mnemonic, c.mnemonic, strict))
            command = &c;
    if (!command) {
        supply.setError(error::Syntax);
        return std::nullopt;
    }
    if (!rest.empty() && rest.front() == '?') {
        if (!command->get || !trim(rest.substr(1)).empty()) {
            supply.setError(error::Syntax);
            return std::nullopt;
        }
        Context context{supply, version};
        std::string answer = command->get(context);
        // The reply repeats the mnemonic in the table's spelling, so "vset?" is answered with
        // "VSET 12.500" at a setting of 12.5.
        return std::string(command->mnemonic) + ' ' + answer;
    }
    Value value;
    // A query-only mnemonic such as VOUT gets its syntax error here, which also keeps the next
    // step from calling a null set.
    int code = command->set ? parseValue(command->arg, trim(rest), value) : error::Syntax;
    if (code == error::None)
        code = command->set(supply, value);
    if (code != error::None)
        supply.setError(code);
    return std::nullopt;
}

} // namespace pelkor::emu
