// Named supplies: the lab's file of names for resources, read with toml++
// (header-only, so libpelkor gains no run-time dependency).
#include "pelkor_internal.h"

// Both macros must stand before the toml++ include. With TOML_EXCEPTIONS 0 the parser returns a
// result that has to be tested, which is why Pelkor_GetNamedSupply() checks parsed instead of
// catching an exception.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file bigger than this is no list of supplies (a wrong path, /dev/zero).
constexpr std::uintmax_t kLargestFile = 1 << 20;

// Stores the text as the IVI error information without a session (VI_NULL) and hands the status
// back, so a caller can report and leave in one return statement.
ViStatus fail(ViStatus status, const std::string &text) {
    Ivi_SetErrorInfo(VI_NULL, VI_TRUE, status, VI_SUCCESS, text.c_str());
    return status;
}

// The file in use: the first of the candidates that exists.
std::string suppliesFile() {
    // A path given here is returned without a look at the disk. If it is wrong, the caller reports
    // that path instead of quietly using another file. An empty value counts as unset.
    if (const char *named = std::getenv("PELKOR_SUPPLIES"); named && *named) {
        return named;
    }
    std::string user;
    // Only an absolute XDG_CONFIG_HOME counts. With XDG_CONFIG_HOME=conf and HOME=/home/lab the
    // candidate is /home/lab/.config/pelkor/supplies.toml.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        user = std::string(xdg) + "/pelkor/supplies.toml";
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        user = std::string(home) + "/.config/pelkor/supplies.toml";
    }
    struct stat st {};
    if (!user.empty() && ::stat(user.c_str(), &st) == 0) {
        return user;
    }
    // Returned even if it does not exist either; the caller's own stat() finds that out and names
    // this path in its message.
    return "/etc/pelkor/supplies.toml";
}

// Copies all or nothing: on false the target is unchanged. N comes from the array itself, and one
// place is kept for the NUL, so a ViChar[8] takes at most 7 characters. A NUL inside the text is
// refused because C readers would see the text end there.
template <std::size_t N> bool copyText(ViChar (&to)[N], const std::string &from) {
    if (from.size() >= N || from.find('\0') != std::string::npos) {
        return false;
    }
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

std::string where(const std::string &file, const toml::node &node) {
    return file + ":" + std::to_string(node.source().begin.line);
}

// Turns one table into the C struct, stopping at the first bad key with a message of the form
// "file:line: [name] key ...". On failure the struct keeps what was copied up to then, so callers
// must go by the status.
ViStatus fill(const std::string &file, const std::string &name, const toml::table &entry, PelkorNamedSupply &out) {
    // Keys that the table leaves out thus read as empty strings, and simulate as VI_FALSE; the
    // check after the loop relies on both.
    std::memset(&out, 0, sizeof out);
    copyText(out.name, name);
    copyText(out.file, file);
    for (const auto &[key, value] : entry) {
        const std::string k(key.str());
        std::string at = where(file, value);
        at += ": [";
        at += name;
        at += "] ";
        at += k;
        if (k == "simulate") {
            if (!value.is_boolean()) {
                return fail(PELKOR_ERROR_BAD_OPTION_VALUE, at + " takes true or false");
            }
            out.simulate = *value.value<bool>() ? VI_TRUE : VI_FALSE;
            continue;
        }
        // The text keys share one path: the chain picks the field and its size, and the type
        // check, length check and copy below serve them all.
        ViChar *target = nullptr;
        std::size_t size = 0;
        if (k == "resource") {
            target = out.resource, size = sizeof out.resource;
        } else if (k == "model") {
            target = out.model, size = sizeof out.model;
        } else if (k == "options") {
            target = out.options, size = sizeof out.options;
        } else if (k == "note") {
            target = out.note, size = sizeof out.note;
        } else {
            // An unknown key is an error, so a misspelt "modle" is reported and not silently
            // ignored.
            return fail(PELKOR_ERROR_BAD_OPTION_VALUE,
                        at + " is no key of a supply (resource, simulate, model, options, note)");
        }
        if (!value.is_string()) {
            return fail(PELKOR_ERROR_BAD_OPTION_VALUE, at + " takes a quoted text");
        }
        const std::string text = *value.value<std::string>();
        // The NUL needs a place too, so a text of exactly size characters is already too long; the
        // message therefore names size - 1 as the limit.
        if (text.size() >= size || text.find('\0') != std::string::npos) {
            return fail(PELKOR_ERROR_BAD_OPTION_VALUE,
                        at + " is longer than " + std::to_string(size - 1) + " characters or holds a NUL");
        }
        std::memcpy(target, text.c_str(), text.size() + 1);
    }
    // The two sides are equal when both are set or neither is, and both cases are refused. An
    // empty resource counts as not given, so resource = "" alone fails while resource = "" with
    // simulate = true passes.
    if ((out.resource[0] != '\0') == (out.simulate == VI_TRUE)) {
        return fail(PELKOR_ERROR_BAD_OPTION_VALUE,
                    where(file, entry) + ": [" + name + "] needs a resource or simulate = true, and not both");
    }
    return VI_SUCCESS;
}

} // namespace

extern "C" ViStatus Pelkor_GetNamedSupply(ViConstString name, PelkorNamedSupply *supply) {
    if (name == VI_NULL || *name == '\0' || supply == VI_NULL) {
        return fail(PELKOR_ERROR_INVALID_PARAMETER, "Pelkor_GetNamedSupply needs a name and a place for the supply");
    }
    const std::string file = suppliesFile();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return fail(VI_ERROR_RSRC_NFOUND, "no supply named '" + std::string(name) + "': there is no supplies file (" +
                                              file + "; man 5 pelkor-supplies)");
    }
    // Tested before parsing, so a device or a huge file never reaches the parser. A file of
    // exactly 1048576 bytes still passes.
    if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kLargestFile) {
        return fail(PELKOR_ERROR_BAD_OPTION_VALUE,
                    file + " is not a supplies file: not a regular file of at most 1 MiB");
    }
    // Asked separately so that the message can carry the system's reason, such as a missing
    // permission.
    if (::access(file.c_str(), R_OK) != 0) {
        return fail(PELKOR_ERROR_BAD_OPTION_VALUE, "cannot read " + file + ": " + std::strerror(errno));
    }
    toml::parse_result parsed = toml::parse_file(file);
    if (!parsed) {
        const auto &error = parsed.error();
        return fail(PELKOR_ERROR_BAD_OPTION_VALUE,
                    file + ":" + std::to_string(error.source().begin.line) + ": " + std::string(error.description()));
    }
    const toml::table &root = parsed.table();
    // The name is looked up as one literal top-level key, so a dot in it does not lead into a
    // nested table.
    const toml::node *entry = root.get(name);
    if (entry == nullptr) {
        // Lists the names the file does have, joined as "a, b", so that a typing error shows up in
        // the message itself.
        std::string known;
        for (const auto &[key, value] : root) {
            known += (known.empty() ? "" : ", ") + std::string(key.str());
        }
        return fail(VI_ERROR_RSRC_NFOUND, "no supply named '" + std::string(name) + "' in " + file +
                                              (known.empty() ? " (it names none)" : " (it has: " + known + ")"));
    }
    // Catches a plain top-level value such as bench = "x", which parses well but holds no keys.
    if (!entry->is_table()) {
        return fail(PELKOR_ERROR_BAD_OPTION_VALUE,
                    where(file, *entry) + ": " + name + " is not a table: write it as [" + name + "]");
    }
    // The caller's struct is untouched by every failure above; fill() is the first to write to it.
    return fill(file, name, *entry->as_table(), *supply);
}
