// viScanf: parses the session's read buffer by the format, filling it from the
// device one message at a time. Numbers are parsed without the process locale
// (std::from_chars). Input that does not fit the format (wrong literal text, no
// number where one is expected, the message ending early) is an error of its
// own, never a silent success with unset arguments.
#include "session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace pelkor::visa {
namespace {

constexpr int kEof = -1;

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// One viScanf call: it reads by one deadline, however many refills the format needs.
class Reader {
public:
    explicit Reader(Session &s) : s_(s), deadline_(s.ioDeadline()) {
        if (s_.rdPos >= s_.rdBuf.size()) {
            s_.discardRead(); // nothing left over: this call starts with a fresh message
        }
    }

    // The next input byte, kEof at the end of the message or on a failure (see error()).
    int peek(std::size_t ahead = 0) {
        while (s_.rdPos + ahead >= s_.rdBuf.size()) {
            if (!fill()) {
                return kEof;
            }
        }
        return static_cast<unsigned char>(s_.rdBuf[s_.rdPos + ahead]);
    }
    int get() {
        const int c = peek();
        if (c != kEof) {
            ++s_.rdPos;
            ++consumed_;
        }
        return c;
    }
    void skipSpace() {
        while (isSpace(peek())) {
            get();
        }
    }
    ViStatus error() const { return error_; }
    std::size_t consumed() const { return consumed_; }
    bool filled() const { return gotBytes_; }

private:
    // One device read appended to the buffer, unless the message has already ended.
    bool fill() {
        if (s_.rdEnded || error_ < 0) {
            return false;
        }
        // The first refill may take what is there even with a zero time-out; later ones
        // only while the call's deadline lasts, so a device that never stops cannot hold it.
        if (refilled_ && deadline_.passed()) {
            error_ = VI_ERROR_TMO;
            return false;
        }
        if (!refilled_ && s_.rdBuf.empty()) {
            // a fresh reply: not one that came late for another query
            if (const ViStatus status = s_.dropLateReplies(deadline_); status < 0) {
                error_ = status;
                refilled_ = true;
                return false;
            }
        }
        s_.rdBuf.erase(s_.rdBuf.begin(), s_.rdBuf.begin() + static_cast<std::ptrdiff_t>(s_.rdPos));
        s_.rdPos = 0;
        const std::size_t have = s_.rdBuf.size();
        const std::size_t room = s_.rdSize > have ? s_.rdSize - have : 1;
        s_.rdBuf.resize(have + room);
        std::size_t got = 0;
        bool ended = false;
        const ViStatus status = s_.readMessage({s_.rdBuf.data() + have, room}, got, ended, deadline_);
        s_.rdBuf.resize(have + got);
        s_.rdEnded = ended;
        refilled_ = true;
        gotBytes_ = gotBytes_ || got > 0;
        if (status < 0) {
            error_ = status;
            return false;
        }
        return got > 0;
    }

    Session &s_;
    const Deadline deadline_;
    ViStatus error_ = VI_SUCCESS;
    std::size_t consumed_ = 0;
    bool refilled_ = false;
    bool gotBytes_ = false;
};

struct Spec {
    bool suppress = false;
    bool hashWidth = false;
    int width = -1;
    enum class Len { None, H, HH, L, LL, BigL } len = Len::None;
    char conv = 0;
    std::string set; // %[...]: the characters between the brackets, without a leading '^'
    bool negated = false;
};

// A number in any of the forms instruments send: NR1 "12", NR2 "12.5", NR3 "1.25E+01",
// and the #H/#Q/#B forms (hex, octal, binary). Collects the text and parses it.
struct Number {
    bool ok = false;
    bool integral = true;
    long long integer = 0;
    double real = 0;
};

Number readNumber(Reader &in, int base) {
    Number n;
    std::string text;
    if (in.peek() == '#' && base == 10) {
        const int kind = in.peek(1) | 0x20;
        const int b = kind == 'h' ? 16 : kind == 'q' ? 8 : kind == 'b' ? 2 : 0;
        if (b == 0) {
            return n;
        }
        in.get();
        in.get();
        base = b;
    }
    if (in.peek() == '+' || in.peek() == '-') {
        if (in.get() == '-') {
            text += '-';
        }
    }
    if (base == 16 && in.peek() == '0' && (in.peek(1) | 0x20) == 'x') {
        in.get();
        in.get();
    }
    const auto digitOf = [base](int c) {
        if (c == kEof) {
            return false;
        }
        const int lower = c | 0x20;
        const int v = isDigit(c) ? c - '0' : (lower >= 'a' && lower <= 'z') ? lower - 'a' + 10 : 99;
        return v < base;
    };
    bool digits = false;
    while (digitOf(in.peek())) {
        text += static_cast<char>(in.get());
        digits = true;
    }
    if (base == 10) {
        if (in.peek() == '.') {
            n.integral = false;
            text += static_cast<char>(in.get());
            while (isDigit(in.peek())) {
                text += static_cast<char>(in.get());
                digits = true;
            }
        }
        const int e = in.peek();
        if (digits && (e == 'e' || e == 'E')) {
            const int s = in.peek(1);
            if (isDigit(s) || ((s == '+' || s == '-') && isDigit(in.peek(2)))) {
                n.integral = false;
                text += static_cast<char>(in.get());
                text += static_cast<char>(in.get());
                while (isDigit(in.peek())) {
                    text += static_cast<char>(in.get());
                }
            }
        }
    }
    if (!digits) {
        return n;
    }
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (n.integral) {
        unsigned long long magnitude = 0;
        const bool negative = text[0] == '-';
        const auto r = std::from_chars(first + (negative ? 1 : 0), last, magnitude, base);
        if (r.ec != std::errc() || r.ptr != last) {
            return n;
        }
        n.integer = negative ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
        n.real = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        n.ok = true;
        return n;
    }
    const auto r = std::from_chars(first, last, n.real, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last) {
        return n;
    }
    // A decimal reply read into an integer rounds half away from zero.
    const double rounded = std::round(n.real);
    if (!(std::fabs(rounded) < 9.2e18)) {
        return n;
    }
    n.integer = static_cast<long long>(rounded);
    n.ok = true;
    return n;
}

// Stores a string conversion's characters: at most size-1 of them plus a NUL.
void storeText(char *dest, std::size_t size, const std::string &text, bool terminate) {
    if (dest == nullptr || size == 0) {
        return;
    }
    const std::size_t n = terminate ? std::min(text.size(), size - 1) : std::min(text.size(), size);
    std::copy_n(text.data(), n, dest);
    if (terminate) {
        dest[n] = '\0';
    }
}

const char *parseSpec(const char *p, Spec &item) {
    if (*p == '*') {
        item.suppress = true;
        ++p;
    }
    if (*p == '#') {
        item.hashWidth = true;
        ++p;
    }
    if (isDigit(*p)) {
        item.width = 0;
        while (isDigit(*p)) {
            item.width = std::min(item.width * 10 + (*p++ - '0'), 1 << 24);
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
    item.conv = *p++;
    if (item.conv == '[') {
        if (*p == '^') {
            item.negated = true;
            ++p;
        }
        if (*p == ']') {
            item.set += *p++;
        }
        while (*p && *p != ']') {
            item.set += *p++;
        }
        if (*p != ']') {
            return nullptr;
        }
        ++p;
    }
    return p;
}

bool inSet(const Spec &item, int c) {
    if (c == kEof) {
        return false;
    }
    bool found = false;
    const std::string &set = item.set;
    for (std::size_t i = 0; i < set.size() && !found; ++i) {
        if (i + 2 < set.size() && set[i + 1] == '-') {
            found = c >= static_cast<unsigned char>(set[i]) && c <= static_cast<unsigned char>(set[i + 2]);
            i += 2;
        } else {
            found = c == static_cast<unsigned char>(set[i]);
        }
    }
    return found != item.negated;
}

// The analyzer loses track of a va_list passed by reference into these
// helpers; vScanf hands them a va_copy it made.
// NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
ViStatus storeInteger(const Spec &item, va_list &args, long long v) {
    if (item.suppress) {
        return VI_SUCCESS;
    }
    // Narrow results keep their low bits, so a 16-bit status register with bit 15
    // set arrives intact. "%ld" stores a 32-bit ViInt32.
    switch (item.len) {
    case Spec::Len::H:
        *va_arg(args, std::int16_t *) = static_cast<std::int16_t>(v);
        break;
    case Spec::Len::HH:
        *va_arg(args, std::int8_t *) = static_cast<std::int8_t>(v);
        break;
    case Spec::Len::LL:
        *va_arg(args, long long *) = v;
        break;
    case Spec::Len::BigL:
        return VI_ERROR_INV_FMT;
    default:
        *va_arg(args, std::int32_t *) = static_cast<std::int32_t>(v);
        break;
    }
    return VI_SUCCESS;
}

// Returns VI_SUCCESS, VI_ERROR_FMT_MISMATCH, a format error or the I/O error of a read.
ViStatus run(Reader &in, const char *p, va_list &args) {
    const auto mismatch = [&in] { return in.error() < 0 ? in.error() : VI_ERROR_FMT_MISMATCH; };
    while (*p) {
        char c = *p++;
        if (isSpace(static_cast<unsigned char>(c))) {
            in.skipSpace();
            if (in.error() < 0) {
                return in.error();
            }
            continue;
        }
        if (c == '\\' && *p) {
            // Escapes written literally in the format: \n \r \t \\ and the character itself otherwise.
            const char e = *p++;
            c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            if (in.peek() != static_cast<unsigned char>(c)) {
                return mismatch();
            }
            in.get();
            continue;
        }
        if (c != '%') {
            if (in.peek() != static_cast<unsigned char>(c)) {
                return mismatch();
            }
            in.get();
            continue;
        }
        if (*p == '%') {
            ++p;
            in.skipSpace();
            if (in.peek() != '%') {
                return mismatch();
            }
            in.get();
            continue;
        }
        Spec item;
        p = parseSpec(p, item);
        if (p == nullptr) {
            return VI_ERROR_INV_FMT;
        }
        switch (item.conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            if (item.width >= 0 || item.hashWidth) {
                return VI_ERROR_INV_FMT; // numbers are delimited by the input, not by a width
            }
            in.skipSpace();
            const int base = item.conv == 'o' ? 8 : (item.conv == 'x' || item.conv == 'X') ? 16 : 10;
            const Number n = readNumber(in, base);
            if (!n.ok) {
                return mismatch();
            }
            if (const ViStatus st = storeInteger(item, args, n.integer); st < 0) {
                return st;
            }
            break;
        }
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            if (item.width >= 0 || item.hashWidth || item.len == Spec::Len::H || item.len == Spec::Len::HH ||
                item.len == Spec::Len::LL) {
                return VI_ERROR_INV_FMT;
            }
            in.skipSpace();
            const Number n = readNumber(in, 10);
            if (!n.ok) {
                return mismatch();
            }
            if (!item.suppress) {
                // "%lf" and "%Lf" store a 64-bit ViReal64; plain "%f" a float.
                if (item.len == Spec::Len::None) {
                    *va_arg(args, float *) = static_cast<float>(n.real);
                } else {
                    *va_arg(args, double *) = n.real;
                }
            }
            break;
        }
        case 's':
        case '[':
        case 't':
        case 'T': {
            ViInt32 *sizeArg = nullptr;
            std::size_t size = item.width >= 0 ? static_cast<std::size_t>(item.width) : SIZE_MAX;
            if (item.hashWidth && !item.suppress) {
                sizeArg = va_arg(args, ViInt32 *);
                size = sizeArg && *sizeArg > 0 ? static_cast<std::size_t>(*sizeArg) : 0;
            }
            // Input past the buffer size is read and dropped, so memory stays bounded
            // however long the field runs.
            std::string text;
            std::size_t length = 0;
            const auto take = [&] {
                const int ch = in.get();
                if (text.size() < size) {
                    text += static_cast<char>(ch);
                }
                ++length;
                return ch;
            };
            if (item.conv == 's') {
                in.skipSpace();
                while (in.peek() != kEof && !isSpace(in.peek())) {
                    take();
                }
            } else if (item.conv == '[') {
                while (inSet(item, in.peek())) {
                    take();
                }
            } else {
                // %t: the rest of the message; %T: up to and including a line feed.
                while (in.peek() != kEof && !(take() == '\n' && item.conv == 'T')) {
                }
            }
            if (in.error() < 0) {
                return in.error();
            }
            if (length == 0 && (item.conv == 's' || item.conv == '[')) {
                return mismatch();
            }
            if (!item.suppress) {
                // The width is the buffer size including the NUL; longer input is cut, never overruns.
                char *dest = va_arg(args, char *);
                storeText(dest, size, text, true);
                if (sizeArg) {
                    *sizeArg = static_cast<ViInt32>(std::min(text.size(), size > 0 ? size - 1 : 0));
                }
            }
            break;
        }
        case 'c': {
            const std::size_t count = item.width > 0 ? static_cast<std::size_t>(item.width) : 1;
            std::string text;
            while (text.size() < count && in.peek() != kEof) {
                text += static_cast<char>(in.get());
            }
            if (text.size() < count) {
                return mismatch();
            }
            if (!item.suppress) {
                storeText(va_arg(args, char *), count, text, false);
            }
            break;
        }
        case 'n':
            if (!item.suppress) {
                *va_arg(args, ViInt32 *) = static_cast<ViInt32>(in.consumed());
            }
            break;
        case 'b':
        case 'B':
        case 'y':
        case 'z':
        case 'Z':
        case ',':
        case '@':
        case 'p':
            return VI_ERROR_NSUP_FMT;
        default:
            return VI_ERROR_INV_FMT;
        }
    }
    return VI_SUCCESS;
}

} // namespace

// NOLINTEND(clang-analyzer-valist.Uninitialized)

ViStatus vScanf(Session &s, const char *format, va_list args) {
    if (format == nullptr) {
        return VI_ERROR_INV_FMT;
    }
    Reader in(s);
    va_list copy;
    va_copy(copy, args);
    const ViStatus status = run(in, format, copy);
    va_end(copy);
    // After a failure the bytes of the broken message are dropped; with flush-on-access
    // whatever the format left over goes as well. A reply cut off by the time-out or not
    // read to its end is owed: its rest is discarded before the next message goes out.
    if (status < 0 || s.rdMode == VI_FLUSH_ON_ACCESS) {
        if (status == VI_ERROR_TMO || (!s.rdEnded && in.filled())) {
            s.oweRestOfReply(!in.filled());
        }
        s.discardRead();
    }
    return status;
}

} // namespace pelkor::visa

using namespace pelkor::visa;

extern "C" {

PELKOR_VISA_API ViStatus viVScanf(ViSession vi, ViConstString format, va_list args) {
    SessionRef s(vi);
    if (!s) {
        return VI_ERROR_INV_OBJECT;
    }
    return vScanf(*s, format, args);
}

PELKOR_VISA_API ViStatus viScanf(ViSession vi, ViConstString format, ...) {
    va_list args;
    va_start(args, format);
    const ViStatus status = viVScanf(vi, format, args);
    va_end(args);
    return status;
}

} // extern "C"
