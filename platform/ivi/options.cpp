// The option string of a new session: comma-separated Name=Value pairs with
// case-insensitive names and boolean values; DriverSetup takes the rest of the
// string, commas included, so it comes last. Whitespace outside the
// DriverSetup value does not count.
#include "engine.h"

#include <cctype>

namespace pelkor::ivi {

namespace {

// Drops whitespace anywhere in the text, not just at the ends, so " Range Check " becomes
// "RangeCheck" and still matches its option.
std::string withoutSpace(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The cast is needed because std::isspace is undefined for negative values, which a plain
        // char can hold for bytes above 127.
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out.push_back(c);
        }
    }
    return out;
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Maps a name to the matching flag inside o, so the result is valid for as long as o is.
// DriverSetup is not in the table and gives nullptr like an unknown name; callers test for it
// separately.
bool *booleanOption(Options &o, std::string_view name) {
    struct Named {
        const char *name;
        bool Options::*field;
    };
    static constexpr Named kBooleans[] = {
        {"RangeCheck", &Options::rangeCheck},
        {"QueryInstrStatus", &Options::queryInstrStatus},
        {"Cache", &Options::cache},
        {"Simulate", &Options::simulate},
        {"RecordCoercions", &Options::recordCoercions},
        {"InterchangeCheck", &Options::interchangeCheck},
    };
    for (const auto &b : kBooleans) {
        if (sameWord(name, b.name)) {
            return &(o.*b.field);
        }
    }
    return nullptr;
}

std::optional<bool> parseBoolean(std::string_view v) {
    // Works on text already stripped of whitespace. Spellings outside these lists, such as "yes"
    // or "01", give nullopt, which parseOptions turns into a bad-value error.
    if (v == "1" || sameWord(v, "True") || sameWord(v, "VI_TRUE")) {
        return true;
    }
    if (v == "0" || sameWord(v, "False") || sameWord(v, "VI_FALSE")) {
        return false;
    }
    return std::nullopt;
}

constexpr std::string_view kDriverSetup = "DriverSetup";

} // namespace

Options parseOptions(std::string_view text) {
    Options o;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // With "Cache=1,Simulate=0" the first pass finds '=' at 5, takes "Cache" as the name and
        // "1" as the value, and continues at 8, just after the comma.
        const std::size_t stop = text.find_first_of("=,", pos);
        const std::string name = withoutSpace(text.substr(pos, stop == std::string_view::npos ? stop : stop - pos));
        const bool hasValue = stop != std::string_view::npos && text[stop] == '=';
        if (!hasValue) {
            // An item without '=': empty items (",," or a trailing comma) are
            // harmless; a lone name is an option without its value.
            if (!name.empty()) {
                // The name is checked first, so a misspelt lone name is reported as unknown rather
                // than as lacking a value.
                if (!sameWord(name, kDriverSetup) && booleanOption(o, name) == nullptr) {
                    fail(IVI_ERROR_BAD_OPTION_NAME, "Unknown option name '" + name + "' in the option string.");
                }
                fail(IVI_ERROR_MISSING_OPTION_VALUE, "Option '" + name + "' has no value in the option string.");
            }
            if (stop == std::string_view::npos) {
                break;
            }
            pos = stop + 1;
            continue;
        }
        const std::size_t valueStart = stop + 1;
        // Must be tested before the search for the next comma, because this value may contain
        // commas. It is stored unstripped, and parsing ends here.
        if (sameWord(name, kDriverSetup)) {
            o.driverSetup = std::string(text.substr(valueStart));
            break;
        }
        std::size_t valueEnd = text.find(',', valueStart);
        if (valueEnd == std::string_view::npos) {
            valueEnd = text.size();
        }
        const std::string value = withoutSpace(text.substr(valueStart, valueEnd - valueStart));
        // Checked before the lookup, since an empty name would otherwise be reported as an unknown
        // option.
        if (name.empty()) {
            fail(IVI_ERROR_MISSING_OPTION_NAME, "Option value '" + value + "' has no name in the option string.");
        }
        bool *field = booleanOption(o, name);
        if (field == nullptr) {
            fail(IVI_ERROR_BAD_OPTION_NAME, "Unknown option name '" + name + "' in the option string.");
        }
        if (value.empty()) {
            fail(IVI_ERROR_MISSING_OPTION_VALUE, "Option '" + name + "' has no value in the option string.");
        }
        std::optional<bool> b = parseBoolean(value);
        if (!b) {
            std::string message = "Bad value '" + value + "' for option '";
            message += name + "' in the option string (use 1, True, VI_TRUE, 0, False or VI_FALSE).";
            fail(IVI_ERROR_BAD_OPTION_VALUE, message);
        }
        *field = *b;
        // After the last pair this is one past the size, which ends the loop. An option given
        // twice keeps its later value.
        pos = valueEnd + 1;
    }
    return o;
}

} // namespace pelkor::ivi
