/*
 * Turns named values into fields that hold two finished renderings, one for a person and one as
 * JSON, both made when the value is added. Printing then only joins them, in the order they were
 * added, and can be repeated. Strings go through one escaping function that keeps well-formed
 * UTF-8 and escapes other high bytes, so odd bytes from a supply cannot break the JSON. Keys are
 * not compared, so adding one twice writes it twice.
 */
#include "report.h"

#include <charconv>
#include <cmath>

namespace pelkor::cli {

std::string formatNumber(double value, int decimals) {
    // JSON has no NaN or infinity, so both become null; in the text form a unit still follows, as
    // in "null V".
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    const auto result = decimals < 0
                            ? std::to_chars(buffer, buffer + sizeof buffer, value)
                            : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (no overlong
// forms, surrogates or code points above U+10FFFF), or 0.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF only continue a sequence,
    // so none of them may start one.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The second byte settles what the first leaves open: after E0 anything below A0 would be
        // overlong, after ED anything above 9F a surrogate (ED A0 80 is U+D800).
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // After F0 a byte below 90 would be overlong; after F4 one above 8F would pass U+10FFFF.
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off at the end of text is refused before its
    // missing bytes are read.
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

} // namespace

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            const std::size_t n = utf8Length(text, i);
            if (n == 0) {
                return false;
            }
            // One less than the length, since the loop's own ++i takes the last step.
            i += n - 1;
        }
    }
    return true;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A byte that is no UTF-8 (a supply's 0xB5 for micro) is written
            // as the Latin-1 character of its value: valid JSON, no byte lost.
            if (const std::size_t n = utf8Length(text, i); n > 0) {
                out.append(text.substr(i, n));
                i += n - 1;
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out.append("\"");
}

void Report::text(std::string_view key, std::string_view label, std::string_view value) {
    fields_.push_back({std::string(key), std::string(label), std::string(value), jsonString(value)});
}

void Report::number(std::string_view key, std::string_view label, double value, int decimals, std::string_view unit) {
    // Both forms share the same digits: 12.5 with two decimals and unit "V" gives "12.50 V" as
    // text and 12.50 as JSON.
    const std::string n = formatNumber(value, decimals);
    fields_.push_back({std::string(key), std::string(label), unit.empty() ? n : n + " " + std::string(unit), n});
}

void Report::integer(std::string_view key, std::string_view label, long long value) {
    const std::string n = std::to_string(value);
    fields_.push_back({std::string(key), std::string(label), n, n});
}

void Report::flag(std::string_view key, std::string_view label, bool value, const char *onText, const char *offText) {
    fields_.push_back({std::string(key), std::string(label), value ? onText : offText, value ? "true" : "false"});
}

void Report::words(std::string_view key, std::string_view label, const std::vector<std::string> &list) {
    std::string text, json = "[";
    for (const auto &w : list) {
        if (!text.empty()) {
            text.append(" ");
            json.append(",");
        }
        text.append(w);
        json.append(jsonString(w));
    }
    fields_.push_back({std::string(key), std::string(label), text.empty() ? "-" : text, json.append("]")});
}

// Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on chains of operator+.
std::string Report::json() const {
    std::string line = "{";
    for (const auto &f : fields_) {
        // The opening brace is already there, so a length above 1 means a field came before and a
        // comma is due.
        if (line.size() > 1) {
            line.append(",");
        }
        line.append(jsonString(f.key)).append(":").append(f.json);
    }
    return line.append("}");
}

void Report::print(std::FILE *out, bool asJson) const {
    if (asJson) {
        std::fprintf(out, "%s\n", json().c_str());
        return;
    }
    std::size_t width = 0;
    for (const auto &f : fields_) {
        width = std::max(width, f.label.size());
    }
    for (const auto &f : fields_) {
        // The padding is an empty string printed at the width the label lacks, after the colon.
        // With labels "Mode" and "Voltage" the width is 7, so "Mode:" gets three extra spaces and
        // the values line up.
        std::fprintf(out, "%s:%*s %s\n", f.label.c_str(), static_cast<int>(width - f.label.size()), "", f.text.c_str());
    }
}

} // namespace pelkor::cli
