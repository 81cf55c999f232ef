// viPrintf: the format language the driver uses, formatted without the process
// locale (std::to_chars), written into the session's write buffer. A line feed
// in the format sends the buffer with END; a full buffer is sent without END,
// keeping its last byte for a later END; with flush-on-access every call ends
// with a flush that sends END once.
#include "session.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace pelkor::visa {
namespace {

// Holds what one '%' conversion asks for; run() makes a fresh one for each conversion, so flags do
// not carry over. A width or precision of -1 means not given, which differs from 0: "%f" prints
// six decimals, "%.0f" prints none.
struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = -1;
    int precision = -1;
    enum class Len { None, H, HH, L, LL, BigL } len = Len::None;
    char conv = 0;
};

// Appends one call's output to the session's write buffer and remembers enough to take it back on
// failure: mark_ is the buffer length before this call, and flushed_ says whether a send has been
// tried since.
class Writer {
public:
    explicit Writer(Session &s) : s_(s), mark_(s.wrBuf.size()) {}

    ViStatus put(const char *p, std::size_t n) {
        // A capacity of at least 2 keeps the loop moving: a full buffer then has one byte to send
        // besides the one held back, and room for one more afterwards.
        const std::size_t cap = std::max<std::size_t>(s_.wrSize, 2);
        while (n > 0) {
            // The buffer is sent when another byte needs room, not when it becomes full. With a
            // capacity of 4 and an empty buffer, putting "ABCDEF" queues "ABCD", sends "ABC",
            // keeps "D" and ends with "DEF" queued.
            if (s_.wrBuf.size() >= cap) {
                // Full: send all but the last byte, which waits for a possible END.
                const std::byte last = s_.wrBuf.back();
                const ViStatus status = s_.writeMessage({s_.wrBuf.data(), s_.wrBuf.size() - 1}, false);
                s_.wrBuf.assign(1, last);
                // Set before the status is checked, because a failed write also makes mark_
                // useless: the bytes it counted are no longer at the front of the buffer.
                flushed_ = true;
                if (status < 0) {
                    s_.wrBuf.clear();
                    return status;
                }
            }
            const std::size_t take = std::min(n, cap - s_.wrBuf.size());
            const auto *b = reinterpret_cast<const std::byte *>(p);
            s_.wrBuf.insert(s_.wrBuf.end(), b, b + take);
            p += take;
            n -= take;
        }
        return VI_SUCCESS;
    }
    ViStatus put(char c) { return put(&c, 1); }
    ViStatus pad(char c, int count) {
        for (; count > 0; --count) {
            if (const ViStatus st = put(c); st < 0) {
                return st;
            }
        }
        return VI_SUCCESS;
    }

    // A line feed in the format: the message ends here.
    ViStatus endMessage() {
        if (const ViStatus st = put('\n'); st < 0) {
            return st;
        }
        // Set even if the flush fails, so that abandon() clears the buffer instead of cutting it
        // back to a length from before the send.
        flushed_ = true;
        return s_.flushWrite(true);
    }

    // After a failure nothing of this call stays queued: a half command must not be sent later.
    void abandon() {
        if (flushed_) {
            s_.wrBuf.clear();
        } else {
            // Nothing was sent by put() or endMessage(), so text queued by earlier calls is kept
            // and this call's part is cut off. The minimum lets the resize shrink the buffer but
            // not grow it with zero bytes.
            s_.wrBuf.resize(std::min(mark_, s_.wrBuf.size()));
        }
    }

private:
    Session &s_;
    std::size_t mark_;
    bool flushed_ = false;
};

// Emits sign/prefix, zero or space padding and the digits for one numeric field.
ViStatus emitNumber(Writer &w, const Spec &item, std::string_view prefix, std::string_view body, bool zeroPadOk) {
    // Sign and prefix count towards the width, and zeros go between them and the digits. "%06d"
    // with -42 has length 3 and fill 3, giving "-00042"; "%6d" gives "   -42". With '-' the fill
    // goes on the right as spaces and '0' has no effect.
    const int len = static_cast<int>(prefix.size() + body.size());
    const int fill = item.width > len ? item.width - len : 0;
    ViStatus st = VI_SUCCESS;
    if (!item.left && !(item.zero && zeroPadOk)) {
        st = w.pad(' ', fill);
    }
    if (st >= 0) {
        st = w.put(prefix.data(), prefix.size());
    }
    if (st >= 0 && !item.left && item.zero && zeroPadOk) {
        st = w.pad('0', fill);
    }
    if (st >= 0) {
        st = w.put(body.data(), body.size());
    }
    if (st >= 0 && item.left) {
        st = w.pad(' ', fill);
    }
    return st;
}

ViStatus formatInteger(Writer &w, const Spec &item, va_list &args) {
    const bool isSigned = item.conv == 'd' || item.conv == 'i';
    // "%ld" is a 32-bit ViInt32 here, as on the platforms the driver was written for.
    long long sv = 0;
    unsigned long long uv = 0;
    // The argument must be fetched with the type the caller passed, or every later argument is
    // read wrongly. Shorter types arrive promoted to int, so all lengths but "ll" take an int and
    // are narrowed afterwards.
    if (item.len == Spec::Len::LL) {
        sv = va_arg(args, long long);
        uv = static_cast<unsigned long long>(sv);
    } else {
        const int raw = va_arg(args, int);
        // Both readings of the narrowed value are kept, and the conversion picks one below. For
        // 40000, "%hd" prints -25536 and "%hu" prints 40000; for -1, "%hhx" prints ff.
        switch (item.len) {
        case Spec::Len::H:
            sv = static_cast<short>(raw), uv = static_cast<unsigned short>(raw);
            break;
        case Spec::Len::HH:
            // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c): %hhd is signed on purpose
            sv = static_cast<signed char>(raw), uv = static_cast<unsigned char>(raw);
            break;
        default:
            sv = raw, uv = static_cast<unsigned>(raw);
            break;
        }
    }
    const bool negative = isSigned && sv < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive
    // counterpart does not fit the signed type.
    const unsigned long long magnitude =
        isSigned ? (negative ? 0ull - static_cast<unsigned long long>(sv) : static_cast<unsigned long long>(sv)) : uv;
    const int base = (item.conv == 'x' || item.conv == 'X') ? 16 : item.conv == 'o' ? 8 : 10;

    char digits[72];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude, base);
    std::string body(digits, end);
    if (item.conv == 'X') {
        std::transform(body.begin(), body.end(), body.begin(), [](char c) { return c >= 'a' ? c - 32 : c; });
    }
    // Precision is a minimum digit count, applied before sign and prefix: "%.3d" with -5 gives
    // "-005". An explicit precision of 0 prints no digits at all for the value 0.
    if (item.precision >= 0) {
        if (item.precision == 0 && magnitude == 0) {
            body.clear();
        }
        if (static_cast<int>(body.size()) < item.precision) {
            body.insert(0, static_cast<std::size_t>(item.precision) - body.size(), '0');
        }
    }
    std::string prefix;
    if (negative) {
        prefix = "-";
    } else if (isSigned && item.plus) {
        prefix = "+";
    } else if (isSigned && item.space) {
        prefix = " ";
    }
    // Zero gets no "0x". For octal, '#' adds a leading 0 unless precision already supplied one: 8
    // prints as "010", and "%#.0o" with 0 still prints "0".
    if (item.alt && magnitude != 0 && base == 16) {
        prefix += item.conv == 'X' ? "0X" : "0x";
    } else if (item.alt && base == 8 && (body.empty() || body[0] != '0')) {
        body.insert(0, 1, '0');
    }
    // A given precision turns off zero padding, so "%06.3d" with 5 gives "   005".
    return emitNumber(w, item, prefix, body, item.precision < 0);
}

ViStatus formatReal(Writer &w, const Spec &item, va_list &args) {
    // "%f", "%lf" and "%Lf" all take a 64-bit double (a long double is never passed).
    const double value = va_arg(args, double);
    const char lower = static_cast<char>(item.conv | 0x20);
    // Six digits are the default. For 'g' the precision counts significant digits, so 0 is raised
    // to 1.
    int precision = item.precision < 0 ? 6 : item.precision;
    std::chars_format fmt = std::chars_format::fixed;
    if (lower == 'e') {
        fmt = std::chars_format::scientific;
    } else if (lower == 'g') {
        fmt = std::chars_format::general;
        precision = precision == 0 ? 1 : precision;
    }
    char text[1400]; // the longest fixed form: 309 integer digits, a point and 1000 decimals
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, fmt, precision);
    // parseSpec caps a precision written in the format at 1000 but not one taken from '*'. If the
    // result does not fit the array, the call fails before any of this field is queued.
    if (ec != std::errc()) {
        return VI_ERROR_INV_PARAMETER;
    }
    std::string body(text, end);
    std::string prefix;
    // The sign is taken from the text rather than by comparing the value with 0, so negative zero
    // keeps its minus. It moves to the prefix so that zero padding goes after it.
    if (!body.empty() && body[0] == '-') {
        prefix = "-";
        body.erase(0, 1);
    } else if (item.plus) {
        prefix = "+";
    } else if (item.space) {
        prefix = " ";
    }
    if (item.alt && lower == 'f' && body.find('.') == std::string::npos) {
        body += '.';
    }
    if (item.conv == 'E' || item.conv == 'G' || item.conv == 'F') {
        std::transform(body.begin(), body.end(), body.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    }
    // Only "inf" and "nan", in either case, contain these letters. They are padded with spaces,
    // since zeros in front would not read as a number.
    const bool finite = body.find_first_of("iInN") == std::string::npos;
    return emitNumber(w, item, prefix, body, finite);
}

// Serves both %s and %c. Precision cuts the text first and width then pads the result: "%5.2s"
// with "VOLT" gives three spaces and "VO". The '0' flag is ignored here.
ViStatus formatText(Writer &w, const Spec &item, std::string_view text) {
    if (item.precision >= 0 && text.size() > static_cast<std::size_t>(item.precision)) {
        text = text.substr(0, static_cast<std::size_t>(item.precision));
    }
    const int fill = item.width > static_cast<int>(text.size()) ? item.width - static_cast<int>(text.size()) : 0;
    ViStatus st = item.left ? VI_SUCCESS : w.pad(' ', fill);
    if (st >= 0) {
        st = w.put(text.data(), text.size());
    }
    if (st >= 0 && item.left) {
        st = w.pad(' ', fill);
    }
    return st;
}

// Parses the conversion after '%'; returns the position after it, or nullptr for
// a malformed one. '*' widths and precisions are taken from the arguments.
const char *parseSpec(const char *p, Spec &item, va_list &args) {
    // Flags may come in any order and repeat. In the switch, 'continue' moves on to the next
    // character, while the default case falls out to the 'break' that ends the loop. A leading 0
    // is taken here as a flag, so "%05d" means zero padding with width 5.
    for (;; ++p) {
        switch (*p) {
        case '-':
            item.left = true;
            continue;
        case '+':
            item.plus = true;
            continue;
        case ' ':
            item.space = true;
            continue;
        case '0':
            item.zero = true;
            continue;
        case '#':
            item.alt = true;
            continue;
        default:
            break;
        }
        break;
    }
    if (*p == '*') {
        // The arguments are consumed in format order: width, then precision, then the value
        // itself. A negative '*' width means left alignment, so -8 acts like "%-8d".
        item.width = va_arg(args, int);
        if (item.width < 0) {
            item.left = true;
            item.width = -item.width;
        }
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        item.width = 0;
        while (*p >= '0' && *p <= '9') {
            // Capping at each step keeps the int from overflowing, however many digits the format
            // has.
            item.width = std::min(item.width * 10 + (*p++ - '0'), 100000);
        }
    }
    if (*p == '.') {
        ++p;
        // A point without digits means precision 0. A negative '*' precision is left negative,
        // which the formatters treat as not given.
        item.precision = 0;
        if (*p == '*') {
            item.precision = va_arg(args, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                item.precision = std::min(item.precision * 10 + (*p++ - '0'), 1000);
            }
        }
    }
    if (*p == 'h') {
        item.len = p[1] == 'h' ? (++p, Spec::Len::HH) : Spec::Len::H;
        ++p;
    } else if (*p == 'l') {
        item.len = p[1] == 'l' ? (++p, Spec::Len::LL) : Spec::Len::L;
        ++p;
    } else if (*p == 'L') {
        item.len = Spec::Len::BigL;
        ++p;
    }
    if (*p == '\0') {
        return nullptr;
    }
    item.conv = *p;
    return p + 1;
}

// Backslash escapes in the format text itself (for callers whose language does not
// process them): \n \r \t \\ \" and octal \ooo.
const char *escape(const char *p, char &out, bool &isNewline) {
    // Just the letter escape \n reports a newline. Octal \012 yields the same byte but is queued
    // like ordinary text and does not end the message.
    isNewline = false;
    switch (*p) {
    case 'n':
        out = '\n', isNewline = true;
        return p + 1;
    case 'r':
        out = '\r';
        return p + 1;
    case 't':
        out = '\t';
        return p + 1;
    case '\\':
        out = '\\';
        return p + 1;
    case '"':
        out = '"';
        return p + 1;
    case '\0':
        out = '\\';
        // A lone backslash at the end of the format stands for itself. The position is not
        // advanced, so the caller's loop still finds the terminating NUL.
        return p;
    default:
        break;
    }
    if (*p >= '0' && *p <= '7') {
        int v = 0;
        // Stops after three digits, so "\1011" gives 'A' (octal 101 is 65) followed by a plain
        // '1'.
        for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i) {
            v = v * 8 + (*p++ - '0');
        }
        out = static_cast<char>(v);
        return p;
    }
    out = *p; // unknown escape: the character itself
    return p + 1;
}

// Walks the format once and stops at the first error. Text before a bad conversion may already be
// queued or sent by then; vPrintf removes what is still queued. Line feeds inside %s or %c
// arguments go through put() and do not end the message.
ViStatus run(Writer &w, const char *p, va_list &args) {
    while (*p) {
        const char c = *p++;
        if (c == '\n') {
            if (const ViStatus st = w.endMessage(); st < 0) {
                return st;
            }
            continue;
        }
        if (c == '\\') {
            char out = 0;
            bool newline = false;
            p = escape(p, out, newline);
            const ViStatus st = newline ? w.endMessage() : w.put(out);
            if (st < 0) {
                return st;
            }
            continue;
        }
        if (c != '%') {
            // Ordinary text is put in one piece up to the next special character. It starts at p -
            // 1 because c has already been read.
            const char *run = p - 1;
            while (*p && *p != '%' && *p != '\\' && *p != '\n') {
                ++p;
            }
            if (const ViStatus st = w.put(run, static_cast<std::size_t>(p - run)); st < 0) {
                return st;
            }
            continue;
        }
        if (*p == '%') {
            ++p;
            if (const ViStatus st = w.put('%'); st < 0) {
                return st;
            }
            continue;
        }
        Spec item;
        p = parseSpec(p, item, args);
        if (p == nullptr) {
            return VI_ERROR_INV_FMT;
        }
        ViStatus st = VI_SUCCESS;
        switch (item.conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (item.len == Spec::Len::BigL) {
                return VI_ERROR_INV_FMT;
            }
            st = formatInteger(w, item, args);
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            if (item.len == Spec::Len::LL || item.len == Spec::Len::HH) {
                return VI_ERROR_INV_FMT;
            }
            st = formatReal(w, item, args);
            break;
        case 'c': {
            const char ch = static_cast<char>(va_arg(args, int));
            // The view has an explicit length of 1, so a NUL character is sent like any other
            // byte.
            st = formatText(w, item, std::string_view(&ch, 1));
            break;
        }
        case 's': {
            const char *text = va_arg(args, const char *);
            if (text == nullptr) {
                return VI_ERROR_INV_PARAMETER;
            }
            // With a precision, at most that many bytes are read, so "%.4s" works on a
            // four-character array without a terminating NUL.
            const std::size_t len =
                item.precision >= 0 ? ::strnlen(text, static_cast<std::size_t>(item.precision)) : std::strlen(text);
            st = formatText(w, item, std::string_view(text, len));
            break;
        }
        case 'b':
        case 'B':
        case 'y':
        case 'z':
        case 'Z':
        case ',':
        case '@':
        case 'n':
        case 'p':
            // These conversions are reported as unsupported; letters in no case above count as a
            // malformed format.
            return VI_ERROR_NSUP_FMT;
        default:
            return VI_ERROR_INV_FMT;
        }
        if (st < 0) {
            return st;
        }
    }
    return VI_SUCCESS;
}

} // namespace

ViStatus vPrintf(Session &s, const char *format, va_list args) {
    if (format == nullptr) {
        return VI_ERROR_INV_FMT;
    }
    Writer w(s);
    va_list copy;
    // The helpers take va_list by reference and advance it. Where va_list is an array type, the
    // parameter args has decayed to a pointer and could not be bound that way, but a local copy
    // can.
    va_copy(copy, args);
    ViStatus status = run(w, format, copy);
    va_end(copy);
    // The flush is skipped after a formatting error, so an incomplete command is not sent with
    // END. A flush that fails here leads to abandon() as well.
    if (status >= 0 && s.wrMode == VI_FLUSH_ON_ACCESS) {
        status = s.flushWrite(true);
    }
    if (status < 0) {
        w.abandon();
    }
    return status;
}

} // namespace pelkor::visa

using namespace pelkor::visa;

extern "C" {

PELKOR_VISA_API ViStatus viVPrintf(ViSession vi, ViConstString format, va_list args) {
    SessionRef s(vi);
    // The handle is checked before the format, so a bad handle with a null format reports the
    // handle.
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    return vPrintf(*s, format, args);
}

PELKOR_VISA_API ViStatus viPrintf(ViSession vi, ViConstString format, ...) {
    va_list args;
    va_start(args, format);
    // The variadic form wraps the va_list form, so both share the same checks and formatting. The
    // result is stored first because va_end must run before returning.
    const ViStatus status = viVPrintf(vi, format, args);
    va_end(args);
    return status;
}

} // extern "C"
