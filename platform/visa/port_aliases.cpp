// Serial port aliases: numbers mapped to device paths or TCP endpoints, read
// from the configuration file on every lookup (so an edit needs no restart)
// and overridden by PELKOR_ASRL<n> environment variables.
#include "port_aliases.h"
#include "transport.h"
#include "visa_ports.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <pwd.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>

namespace pelkor::visa {
namespace {

// The result points into the caller's characters, so they must outlive it. Text of nothing but
// blanks gives an empty view.
std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole text must be digits: "12a", "+5" and an empty text give nothing, as does a number too
// large for unsigned. Leading zeros are accepted, so "007" is 7.
std::optional<unsigned> parseNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// "/dev/..." or "tcp:host:port".
bool parseValue(std::string_view value, PortTarget &target, std::string &reason) {
    value = trim(value);
    if (value.size() > 4 && (value.substr(0, 4) == "tcp:" || value.substr(0, 4) == "TCP:")) {
        const auto rest = value.substr(4);
        // The last colon separates the port, so a host may hold colons itself: "tcp:::1:5025"
        // gives host "::1" and port 5025.
        const auto colon = rest.rfind(':');
        const auto port = colon == std::string_view::npos ? std::nullopt : parseNumber(rest.substr(colon + 1));
        // The range is checked while the number is still an unsigned; the cast to 16 bits below
        // would turn 65536 into 0. A colon at 0 means the host is empty.
        if (colon == 0 || colon == std::string_view::npos || !port || *port == 0 || *port > 65535) {
            reason = "alias value '" + std::string(value) + "' is not tcp:host:port";
            return false;
        }
        target.kind = PortTarget::Kind::Tcp;
        target.host = std::string(rest.substr(0, colon));
        target.port = static_cast<ViUInt16>(*port);
        return true;
    }
    // Only absolute paths count, so "ttyUSB0" without its folder is refused and does not depend on
    // the working directory.
    if (!value.empty() && value.front() == '/') {
        target.kind = PortTarget::Kind::Device;
        target.path = std::string(value);
        return true;
    }
    reason = "alias value '" + std::string(value) + "' is neither a device path nor tcp:host:port";
    return false;
}

std::string homeDir() {
    if (const char *home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/";
}

} // namespace

// Returns 0, an errno value or kNotARegularFile, which readFailureText() turns into words. The
// contents are appended to text, and after a read error the part read so far stays there, so
// callers must look at the result first.
int readWholeFile(const std::string &path, std::string &text) {
    // Without waiting: a FIFO in the file's place would block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat st {};
    // Asks about the open descriptor and not the path, so the file that is checked is the one that
    // is read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close() may change errno.
        const int err = errno;
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : kNotARegularFile;
    }
    char buf[4096];
    int err = 0;
    // A short read is not the end; only a read of 0 bytes is. A read interrupted by a signal
    // (EINTR) goes round again.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            err = errno; // EIO, ...
            break;
        }
    }
    ::close(fd);
    return err;
}

std::string readFailureText(int err) {
    return err == kNotARegularFile ? "not a regular file: a FIFO, a device or a socket" : std::strerror(err);
}

std::string aliasFilePath() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, so the file does not change
    // with the working directory.
    const std::string base = (xdg && *xdg == '/') ? std::string(xdg) : homeDir() + "/.config";
    return base + "/pelkor/ports";
}

namespace {

// The alias file's "n = value" lines as written (the last one of a number wins).
// Returns VI_SUCCESS, or an error with reason when the file exists but cannot be read.
ViStatus readAliasFile(std::map<unsigned, std::string> &values, std::string &reason) {
    const std::string file = aliasFilePath();
    std::string contents;
    // A file that is not there maps nothing.
    if (const int err = readWholeFile(file, contents); err != 0 && err != ENOENT && err != ENOTDIR) {
        // A file the user wrote but we cannot read must not silently give another port.
        reason = "cannot read the port alias file " + file + " (" + readFailureText(err) +
                 "); make it a readable text file or remove it";
        return err == EACCES || err == EPERM ? VI_ERROR_NPERMISSION : VI_ERROR_RSRC_NFOUND;
    }
    std::istringstream in(contents);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view text = line;
        // Cuts at the first # anywhere in the line, so a value cannot contain one. "5 =
        // /dev/ttyUSB0 # meter" maps 5 to "/dev/ttyUSB0".
        if (const auto hash = text.find('#'); hash != std::string_view::npos) {
            text = text.substr(0, hash);
        }
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        // Lines whose key is not a number are skipped. The value is not checked here, so a bad one
        // causes an error only for its own number, when that is resolved.
        if (const auto key = parseNumber(trim(text.substr(0, eq)))) {
            values[*key] = std::string(trim(text.substr(eq + 1)));
        }
    }
    return VI_SUCCESS;
}

constexpr std::string_view kEnvironmentPrefix = "PELKOR_ASRL";

} // namespace

// The environment comes first, then the alias file, then the default device. A number set in the
// environment is settled without reading the file, so it works even when the file is unreadable.
// On an error target may already hold an origin.
ViStatus resolveSerialPort(unsigned n, PortTarget &target, std::string &reason) {
    const std::string envName = std::string(kEnvironmentPrefix) + std::to_string(n);
    // An empty variable counts as unset, so it cannot switch off an alias from the file.
    if (const char *env = std::getenv(envName.c_str()); env && *env) {
        target.origin = "environment " + envName;
        if (!parseValue(env, target, reason)) {
            reason = envName + ": " + reason;
            return VI_ERROR_RSRC_NFOUND;
        }
        return VI_SUCCESS;
    }

    std::map<unsigned, std::string> values;
    // Fails for numbers the file may not mention as well, since without reading it nobody can tell
    // whether it maps n.
    if (const ViStatus status = readAliasFile(values, reason); status < 0) {
        return status;
    }
    if (const auto value = values.find(n); value != values.end()) {
        const std::string file = aliasFilePath();
        target.origin = "alias in " + file;
        if (!parseValue(value->second, target, reason)) {
            reason = file + ": " + reason;
            return VI_ERROR_RSRC_NFOUND;
        }
        return VI_SUCCESS;
    }

    // Comes after both look-ups, so 0 can still be given an alias. For the default it must be
    // refused, or n - 1 below would wrap to a huge number.
    if (n == 0) {
        reason = "serial port numbers start at 1";
        return VI_ERROR_RSRC_NFOUND;
    }
    target.kind = PortTarget::Kind::Device;
    // VISA numbers start at 1 and the kernel's at 0, so port 1 is /dev/ttyS0.
    target.path = "/dev/ttyS" + std::to_string(n - 1);
    // pelkorSerialPortTarget() compares with this exact text to tell a default from an alias, so
    // change both together.
    target.origin = "default";
    return VI_SUCCESS;
}

// The values collected here serve only to find which numbers have an alias; where each leads comes
// from resolveSerialPort(). Entries are added to aliases without clearing it first.
ViStatus listSerialPortAliases(std::map<unsigned, PortTarget> &aliases, std::string &reason) {
    std::map<unsigned, std::string> values;
    if (const ViStatus status = readAliasFile(values, reason); status < 0) {
        return status;
    }
    // Asked by name: a library loaded with RTLD_DEEPBIND (as the Python package
    // loads it) may see a stale environ, but getenv sees the process's own.
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        const std::string name = std::string(kEnvironmentPrefix) + std::to_string(n);
        if (const char *env = std::getenv(name.c_str()); env && *env) {
            values[n] = env;
        }
    }
    for (const auto &[n, value] : values) {
        // each through the one look-up, so the list and an open agree on where n leads
        PortTarget target;
        std::string why;
        if (resolveSerialPort(n, target, why) >= 0) {
            aliases[n] = target;
        } else {
            target.origin = why; // a broken alias is listed with its reason
            // The empty path marks the alias as broken. kind is still Device then, as parseValue()
            // sets it only on success.
            target.path.clear();
            aliases[n] = target;
        }
    }
    return VI_SUCCESS;
}

} // namespace pelkor::visa

// Either pointer may be null. target needs room for VI_FIND_BUFLEN characters and becomes an empty
// string on an error; the reason is not passed on, only the status.
extern "C" PELKOR_VISA_API ViStatus pelkorSerialPortTarget(ViUInt16 n, ViChar target[], ViBoolean *aliased) {
    using namespace pelkor::visa;
    PortTarget found;
    std::string reason;
    const ViStatus status = resolveSerialPort(n, found, reason);
    if (target) {
        const std::string value = status < 0 ? std::string()
                                  : found.kind == PortTarget::Kind::Tcp
                                      ? "tcp:" + found.host + ":" + std::to_string(found.port)
                                      : found.path;
        std::snprintf(target, VI_FIND_BUFLEN, "%s", value.c_str());
    }
    if (aliased) {
        *aliased = status >= 0 && found.origin != "default" ? VI_TRUE : VI_FALSE;
    }
    return status;
}

// Gives text for people, with the origin in brackets, for example "/dev/ttyS0 (default)" for port
// 1. On an error desc holds the reason. It needs VI_FIND_BUFLEN characters, and longer text is
// cut.
extern "C" PELKOR_VISA_API ViStatus pelkorResolveSerialPort(ViUInt16 n, ViChar desc[]) {
    using namespace pelkor::visa;
    PortTarget target;
    std::string reason;
    const ViStatus status = resolveSerialPort(n, target, reason);
    std::string text;
    if (status < 0) {
        text = "ASRL" + std::to_string(n) + ": " + reason;
    } else if (target.kind == PortTarget::Kind::Tcp) {
        text = "tcp:" + target.host + ":" + std::to_string(target.port) + " (" + target.origin + ")";
    } else {
        text = target.path + " (" + target.origin + ")";
    }
    if (desc) {
        std::snprintf(desc, VI_FIND_BUFLEN, "%s", text.c_str());
    }
    return status;
}
