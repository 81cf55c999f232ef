#include "report.h"

#include <charconv>
#include <cmath>

namespace pelkor::cli {

std::string formatNumber(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    const auto result = decimals < 0
                            ? std::to_chars(buffer, buffer + sizeof buffer, value)
                            : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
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
        std::fprintf(out, "%s:%*s %s\n", f.label.c_str(), static_cast<int>(width - f.label.size()), "", f.text.c_str());
    }
}

} // namespace pelkor::cli
