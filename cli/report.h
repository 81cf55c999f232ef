// What a command prints: named values, as "label: value unit" lines for a
// person or, with --json, as one JSON object for a program. Numbers are
// written without the locale, always with '.'.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pelkor::cli {

class Report {
public:
    void text(std::string_view key, std::string_view label, std::string_view value);
    // decimals < 0: the shortest form that reads back as the same number.
    void number(std::string_view key, std::string_view label, double value, int decimals, std::string_view unit);
    void integer(std::string_view key, std::string_view label, long long value);
    void flag(std::string_view key, std::string_view label, bool value, const char *onText, const char *offText);
    // A list of words: "CV REM" (or "-" when empty) / ["CV","REM"].
    void words(std::string_view key, std::string_view label, const std::vector<std::string> &list);

    void print(std::FILE *out, bool json) const;
    // The JSON object on one line, without the line end.
    std::string json() const;

private:
    struct Field {
        std::string key, label, text, json;
    };
    std::vector<Field> fields_;
};

// A number in the "C" locale's form whatever the process locale.
std::string formatNumber(double value, int decimals);
// Whether text is well-formed UTF-8 throughout.
bool validUtf8(std::string_view text);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

} // namespace pelkor::cli
