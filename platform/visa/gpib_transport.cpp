// GPIB devices through linux-gpib's user library, found with dlopen so that
// the program builds and runs without it. PELKOR_GPIB_LIBRARY may name another
// file with the same calls (the tests load the emulator's stand-in this way).
#include "gpib_transport.h"
#include "transport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkor::visa {
namespace {

// Bits of the status word that the library's calls return. Several can be set at once, so they are
// tested with &: 0xC000 is an error that was also a time-out.
constexpr int kStaErr = 0x8000;
constexpr int kStaTimo = 0x4000;
constexpr int kStaEnd = 0x2000;
// These codes have a meaning only while the status word has kStaErr set. kErrEdvr is 0, so a zero
// here is a real error and not "no error"; test the status bit first.
constexpr int kErrEdvr = 0, kErrEcic = 1, kErrEnol = 2, kErrEarg = 4, kErrEabo = 6, kErrEneb = 7;
constexpr int kEosReos = 0x400, kEosBin = 0x1000;
constexpr int kTimeoutNone = 0;
// linux-gpib has room for this many boards; a higher number fails an assertion inside it.
constexpr int kMaxBoards = 16;

// Durations of the time-out constants 1 (10 us) to 17 (1000 s), in microseconds.
constexpr long long kTimeoutMicros[] = {10,       30,       100,       300,       1000,      3000,
                                        10000,    30000,    100000,    300000,    1000000,   3000000,
                                        10000000, 30000000, 100000000, 300000000, 1000000000};

// Plain table of the calls used here. It has no destructor that unloads the handle, so it can be
// copied into the map in gpibLibrary(). The signatures must match the C library exactly, because
// dlsym returns an untyped address and nothing checks them.
struct GpibLibrary {
    void *handle = nullptr;
    int (*ibdev)(int, int, int, int, int, int) = nullptr;
    int (*ibonl)(int, int) = nullptr;
    int (*ibwrt)(int, const void *, long) = nullptr;
    int (*ibrd)(int, void *, long) = nullptr;
    int (*ibtmo)(int, int) = nullptr;
    int (*ibeos)(int, int) = nullptr;
    int (*ibeot)(int, int) = nullptr;
    int (*ibclr)(int) = nullptr;
    // The Thread forms give the state of the calling thread's last library call, so sessions on
    // other threads do not disturb it. Read them before making another library call on the same
    // thread.
    int (*ThreadIbsta)() = nullptr;
    int (*ThreadIberr)() = nullptr;
    long (*ThreadIbcntl)() = nullptr;

    // Stops at the first missing name and leaves the later pointers null, so a table for which
    // this returned false must be thrown away.
    bool bindAll() {
        return bind(ibdev, "ibdev") && bind(ibonl, "ibonl") && bind(ibwrt, "ibwrt") && bind(ibrd, "ibrd") &&
               bind(ibtmo, "ibtmo") && bind(ibeos, "ibeos") && bind(ibeot, "ibeot") && bind(ibclr, "ibclr") &&
               bind(ThreadIbsta, "ThreadIbsta") && bind(ThreadIberr, "ThreadIberr") &&
               bind(ThreadIbcntl, "ThreadIbcntl");
    }

private:
    template <typename F> bool bind(F &fn, const char *name) {
        fn = reinterpret_cast<F>(::dlsym(handle, name));
        return fn != nullptr;
    }
};

// The library for the current PELKOR_GPIB_LIBRARY (or libgpib.so.0), loaded on first use and
// kept until the process ends: linux-gpib never frees the thread keys a load creates, so
// loading it per session runs out of keys after some hundred sessions. Null when it cannot
// be loaded (`why` says why); a later open tries again, so installing it does not need a restart.
const GpibLibrary *gpibLibrary(std::string &why) {
    // The lock is held over look-up, load and insert, so two threads opening their first session
    // do not both load the library. Entries are never erased and a std::map does not move them, so
    // the returned pointers stay valid while other paths are added.
    static std::mutex mutex;
    static std::map<std::string, GpibLibrary> loaded;
    const char *env = std::getenv("PELKOR_GPIB_LIBRARY");
    const std::string path = env && *env ? env : "libgpib.so.0";
    std::lock_guard lock(mutex);
    if (const auto it = loaded.find(path); it != loaded.end()) {
        return &it->second;
    }
    GpibLibrary lib;
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at the
    // first call during I/O. RTLD_LOCAL keeps the library's names out of symbol look-ups by
    // libraries loaded later.
    lib.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        why = ::dlerror();
        return nullptr;
    }
    if (!lib.bindAll()) {
        why = path + " lacks the linux-gpib calls";
        ::dlclose(lib.handle); // not a GPIB library: nothing of it was called
        return nullptr;
    }
    // Stored only after every name was bound, so a non-null result has no null function pointer
    // and callers need not check them.
    return &loaded.emplace(path, lib).first->second;
}

// The time-out bit is looked at before the code, since a transfer that timed out can also carry
// kErrEabo. With iberr 6, ibsta 0xC000 gives VI_ERROR_TMO and ibsta 0x8000 gives VI_ERROR_ABORT.
ViStatus statusFromIberr(int iberr, int ibsta) {
    if ((ibsta & kStaTimo) || iberr == kErrEabo) {
        return (ibsta & kStaTimo) ? VI_ERROR_TMO : VI_ERROR_ABORT;
    }
    switch (iberr) {
    case kErrEnol:
        return VI_ERROR_NLISTENERS;
    case kErrEcic:
        return VI_ERROR_NCIC;
    case kErrEarg:
        return VI_ERROR_INV_PARAMETER;
    default:
        return VI_ERROR_IO;
    }
}

// One device on a board. open() must succeed before the I/O calls, which use lib_ and ud_ without
// checking them. The time-out, termination and END settings stay with the descriptor in the
// library, so the members mirror what was last sent and a call is made only on a change.
class GpibTransport final : public Transport {
public:
    GpibTransport(int board, int primary, int secondary) : board_(board), primary_(primary), secondary_(secondary) {}
    ~GpibTransport() override { close(); }

    ViStatus open(Deadline) override {
        // Checked before the library is loaded or called, so a board number such as 16 ends in a
        // VISA status and not in the library's assertion.
        if (board_ >= kMaxBoards) {
            return noteOpenFailure(VI_ERROR_INTF_NUM_NCONFIG,
                                   "GPIB board " + std::to_string(board_) +
                                       " is not configured: linux-gpib supports boards 0 to " +
                                       std::to_string(kMaxBoards - 1) + ".");
        }
        std::string why;
        lib_ = gpibLibrary(why);
        if (!lib_) {
            return noteOpenFailure(VI_ERROR_LIBRARY_NFOUND,
                                   "GPIB needs linux-gpib installed (libgpib.so.0; the README says how), then 'sudo "
                                   "ldconfig'; PELKOR_GPIB_LIBRARY may name another file. Loading failed: " +
                                       why);
        }
        // ibdev takes 0 for "no secondary address", and real ones are offset by 0x60. Secondary
        // address 0 therefore becomes 0x60 and stays distinct from none; 5 becomes 0x65.
        const int sad = secondary_ == VI_NO_SEC_ADDR ? 0 : 0x60 + secondary_;
        // Only a starting value: 2000 ms rounds up to code 12, which is 3 s. It is remembered so
        // that the first applyTimeout() compares with what the descriptor really has.
        timeoutCode_ = gpibTimeoutCode(2000);
        // The last two arguments, END on and no termination character, must agree with the initial
        // eot_ and eosMode_. If they differed, the first write() or setReadTermination() would
        // wrongly skip its library call.
        ud_ = lib_->ibdev(board_, primary_, sad, timeoutCode_, 1, 0);
        if (ud_ >= 0) {
            return VI_SUCCESS;
        }
        const int err = lib_->ThreadIberr();
        // These two codes point at the board and not at the address, so the setup is checked step
        // by step for a more exact status and advice. Other codes are reported with their number.
        if (err == kErrEneb || err == kErrEdvr) {
            const GpibSetupFinding finding = gpibSetupFinding(board_, gpibConfigPath(), gpibDevicePath(board_));
            return noteOpenFailure(finding.status, finding.text);
        }
        return noteOpenFailure(VI_ERROR_RSRC_NFOUND,
                               "GPIB: linux-gpib could not open address " + std::to_string(primary_) + " on board " +
                                   std::to_string(board_) + " (iberr " + std::to_string(err) + ").");
    }

    ViStatus write(std::span<const std::byte> data, bool end, Deadline deadline) override {
        applyTimeout(deadline);
        // The setting outlasts the call: after a write with end false, END stays off until a later
        // write asks for it. A message sent in several parts thus changes it at most twice.
        if (end != eot_) {
            lib_->ibeot(ud_, end ? 1 : 0);
            eot_ = end;
        }
        const int sta = lib_->ibwrt(ud_, data.data(), static_cast<long>(data.size()));
        if (sta & kStaErr) {
            // Only a status is returned, so the caller does not learn how many bytes went out
            // before the failure.
            return statusFromIberr(lib_->ThreadIberr(), lib_->ThreadIbsta());
        }
        return VI_SUCCESS;
    }

    ReadResult read(std::span<std::byte> out, Deadline deadline) override {
        applyTimeout(deadline);
        const int sta = lib_->ibrd(ud_, out.data(), static_cast<long>(out.size()));
        // Fetched only on an error, as the code means nothing otherwise. The 0 used for success
        // equals kErrEdvr, which is why the next test looks at kStaErr as well.
        const int err = (sta & kStaErr) ? lib_->ThreadIberr() : 0;
        // After an operating-system failure the count holds errno, and nothing was read.
        const long got = (sta & kStaErr) && err == kErrEdvr ? 0 : lib_->ThreadIbcntl();
        // A negative count becomes 0 and a large one is cut to the buffer, so the caller can use
        // count as the length of valid data in out.
        const std::size_t count = got > 0 ? std::min(static_cast<std::size_t>(got), out.size()) : 0;
        // Bytes that arrived before the failure are still handed over. A time-out after 12 bytes
        // gives count 12 with ReadEnd::Timeout and VI_ERROR_TMO.
        if (sta & kStaErr) {
            const ViStatus status = statusFromIberr(err, sta);
            return {count, status == VI_ERROR_TMO ? ReadEnd::Timeout : ReadEnd::Failed, status};
        }
        // Tested before the count, so a message that exactly fills the buffer is reported as End
        // and the caller does not wait for more. The bit is set by END on the bus or by the
        // termination character.
        if (sta & kStaEnd) {
            return {count, ReadEnd::End, VI_SUCCESS};
        }
        return {count, count == out.size() ? ReadEnd::Count : ReadEnd::Data, VI_SUCCESS};
    }

    void setReadTermination(std::optional<unsigned char> termChar) override {
        // The character sits in the low byte under the flags: kEosReos ends a read at it and
        // kEosBin compares all eight bits. A newline gives 0x140A. A zero character gives 0x1400,
        // so it differs from 0, which turns termination off.
        const int mode = termChar ? (kEosReos | kEosBin | *termChar) : 0;
        if (mode != eosMode_) {
            lib_->ibeos(ud_, mode);
            eosMode_ = mode;
        }
    }

    // Takes no deadline, so the time-out last sent to the library applies.
    ViStatus clear() override {
        const int sta = lib_->ibclr(ud_);
        return (sta & kStaErr) ? statusFromIberr(lib_->ThreadIberr(), sta) : VI_SUCCESS;
    }

    // ibonl with 0 releases the descriptor. Setting ud_ to -1 makes a second close do nothing,
    // which the destructor relies on after an explicit close. The library itself stays loaded.
    void close() override {
        if (ud_ >= 0) {
            lib_->ibonl(ud_, 0);
            ud_ = -1;
        }
    }

    // Both values are written as ViUInt16, so value must point to one. An unsupported attribute
    // leaves it untouched.
    ViStatus getAttribute(ViAttr attr, void *value) override {
        switch (attr) {
        case VI_ATTR_GPIB_PRIMARY_ADDR:
            *static_cast<ViUInt16 *>(value) = static_cast<ViUInt16>(primary_);
            break;
        case VI_ATTR_GPIB_SECONDARY_ADDR:
            *static_cast<ViUInt16 *>(value) = static_cast<ViUInt16>(secondary_);
            break;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
        return VI_SUCCESS;
    }
    ViStatus setAttribute(ViAttr attr, ViAttrState) override {
        return (attr == VI_ATTR_GPIB_PRIMARY_ADDR || attr == VI_ATTR_GPIB_SECONDARY_ADDR) ? VI_ERROR_ATTR_READONLY
                                                                                          : VI_ERROR_NSUP_ATTR;
    }

private:
    // The library keeps one time-out per device; send it only when the rounded value changes.
    void applyTimeout(Deadline deadline) {
        const int ms = deadline.pollMs();
        // A negative time means no limit. Others round up, so 250 ms and then 200 ms both give
        // code 10 (300 ms) and the second needs no library call. A deadline already reached (0 ms)
        // gives code 1, not "no time-out".
        const int code = ms < 0 ? kTimeoutNone : gpibTimeoutCode(static_cast<ViUInt32>(ms));
        if (code != timeoutCode_) {
            lib_->ibtmo(ud_, code);
            timeoutCode_ = code;
        }
    }

    const GpibLibrary *lib_ = nullptr;
    int board_, primary_, secondary_;
    int ud_ = -1;
    // No valid code is -1, so nothing counts as already sent before open() sets this.
    int timeoutCode_ = -1;
    int eosMode_ = 0;
    bool eot_ = true;
};

} // namespace

namespace {

// Removes the /* */ comments gpib.conf holds.
std::string withoutComments(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            // Leaves i on the closing slash, which the loop's ++i then passes. A comment that is
            // never closed removes the rest of the text.
            i = end == std::string::npos ? text.size() : end + 1;
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Sections are "interface { ... }" or "device { ... }" holding "key = value"
// pairs; a quoted value may hold spaces.
std::vector<GpibConfigSection> gpibConfigSections(const std::string &config) {
    std::vector<GpibConfigSection> sections;
    const std::string text = withoutComments(config);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string::npos) {
            break;
        }
        // A section runs to the first closing brace, as sections do not nest. One without a
        // closing brace is dropped and ends the scan, while the sections before it are kept.
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) {
            break;
        }
        // the word just before the brace names the section
        std::size_t wordEnd = open;
        // The walk back stops at `at`, just behind the previous section's brace, so it cannot pick
        // up a word from that section.
        while (wordEnd > at && std::isspace(static_cast<unsigned char>(text[wordEnd - 1]))) {
            --wordEnd;
        }
        std::size_t wordStart = wordEnd;
        while (wordStart > at && std::isalpha(static_cast<unsigned char>(text[wordStart - 1]))) {
            --wordStart;
        }
        GpibConfigSection section;
        section.kind = text.substr(wordStart, wordEnd - wordStart);
        const std::string body = text.substr(open + 1, close - open - 1);
        // Works outwards from each equals sign: back over spaces to the key, forward over spaces
        // to the value. Line ends count as spaces, so several pairs may share a line.
        for (std::size_t eq = body.find('='); eq != std::string::npos; eq = body.find('=', eq + 1)) {
            std::size_t keyEnd = eq;
            while (keyEnd > 0 && std::isspace(static_cast<unsigned char>(body[keyEnd - 1]))) {
                --keyEnd;
            }
            std::size_t keyStart = keyEnd;
            while (keyStart > 0 &&
                   (std::isalnum(static_cast<unsigned char>(body[keyStart - 1])) || body[keyStart - 1] == '_')) {
                --keyStart;
            }
            std::size_t v = eq + 1;
            while (v < body.size() && std::isspace(static_cast<unsigned char>(body[v]))) {
                ++v;
            }
            std::string value;
            if (v < body.size() && body[v] == '"') {
                const std::size_t endQuote = body.find('"', v + 1);
                // With v on the opening quote, the length leaves out both quotes: in ="a b" v is 1
                // and endQuote is 5, giving 3 characters from index 2. Without a closing quote the
                // value is the rest of the section.
                value = body.substr(v + 1, (endQuote == std::string::npos ? body.size() : endQuote) - v - 1);
                // Continues behind the quoted value, so an equals sign inside the quotes does not
                // start another pair.
                eq = endQuote == std::string::npos ? body.size() - 1 : endQuote;
            } else {
                std::size_t e = v;
                while (e < body.size() && !std::isspace(static_cast<unsigned char>(body[e])) && body[e] != '=') {
                    ++e;
                }
                value = body.substr(v, e - v);
            }
            // An equals sign with no key before it is skipped. A key given twice in a section
            // keeps its last value.
            if (keyStart < keyEnd) {
                section.values[body.substr(keyStart, keyEnd - keyStart)] = value;
            }
        }
        sections.push_back(std::move(section));
        at = close + 1;
    }
    return sections;
}

namespace {

// Whether one of the file's interface sections is the board. Device sections also name a
// minor (the board they sit on), so only interface sections count. An interface without
// a minor is taken as board 0, so that the check never blames a file linux-gpib may accept.
bool configuresBoard(const std::string &config, int board) {
    return std::ranges::any_of(gpibConfigSections(config), [board](const auto &section) {
        if (section.kind != "interface") {
            return false;
        }
        const auto minor = section.values.find("minor");
        // Text that is not a number reads as 0, so it also counts as board 0.
        return (minor == section.values.end() ? 0 : std::strtol(minor->second.c_str(), nullptr, 10)) == board;
    });
}

std::string groupOf(const struct stat &st) {
    // getgrgid returns storage that a later call may overwrite, so the name is copied into the
    // result at once. A group without a name is given by its number.
    if (const group *g = ::getgrgid(st.st_gid)) {
        return g->gr_name;
    }
    return std::to_string(st.st_gid);
}

} // namespace

std::string gpibConfigPath() {
    const char *env = std::getenv("IB_CONFIG");
    return env && *env ? env : "/etc/gpib.conf";
}

std::string gpibDevicePath(int board) {
    return "/dev/gpib" + std::to_string(board);
}

// Each test relies on the ones before it having passed, so the first step that is missing decides
// the answer. Changing the order would give advice that cannot work yet, such as running
// gpib_config without the kernel module.
GpibSetupFinding gpibSetupFinding(int board, const std::string &configPath, const std::string &devicePath) {
    const std::string b = std::to_string(board);
    const std::string head = "GPIB board " + b + " is not configured: ";
    const std::string gpibConfig = "run 'sudo gpib_config --minor " + b + "'";
    std::string config;
    if (const int err = readWholeFile(configPath, config); err != 0) {
        return {VI_ERROR_INTF_NUM_NCONFIG, head + "cannot read " + configPath + " (" + readFailureText(err) +
                                               "). Describe the adapter there (minor = " + b +
                                               "), load its kernel module, " + gpibConfig + "."};
    }
    if (!configuresBoard(config, board)) {
        return {VI_ERROR_INTF_NUM_NCONFIG, head + "no interface with minor = " + b + " in " + configPath +
                                               ". Add one for the adapter, load its kernel module, " + gpibConfig +
                                               "."};
    }
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) {
        return {VI_ERROR_INTF_NUM_NCONFIG, head + "no " + devicePath +
                                               ", so the linux-gpib kernel module is not loaded. Load the one for "
                                               "the adapter (modprobe), then " +
                                               gpibConfig + "."};
    }
    // access() judges by the real user and group IDs. Both directions are needed, so a device that
    // can only be read is reported here too.
    if (::access(devicePath.c_str(), R_OK | W_OK) != 0) {
        return {VI_ERROR_NPERMISSION, "GPIB board " + b + ": you may not open " + devicePath +
                                          ". Join its group: 'sudo usermod -aG " + groupOf(st) +
                                          " $USER', then log out and back in."};
    }
    return {VI_ERROR_INTF_NUM_NCONFIG, head + devicePath + " is there but the board is not set up: " + gpibConfig +
                                           " after each load of the module, and check the adapter and its "
                                           "board_type in " +
                                           configPath + "."};
}

int gpibTimeoutCode(ViUInt32 ms) {
    // Must come before the table, where this largest value would otherwise end as the longest
    // finite time-out.
    if (ms == VI_TMO_INFINITE) {
        return kTimeoutNone;
    }
    // Widened before multiplying, because from about 4295 s the product no longer fits 32 bits.
    const long long micros = static_cast<long long>(ms) * 1000;
    for (int i = 0; i < static_cast<int>(std::size(kTimeoutMicros)); ++i) {
        // The table ascends, so the first entry that is long enough is the smallest. Codes start
        // at 1, hence i + 1: 2000 ms stops at index 11 (3 s) and gives code 12.
        if (kTimeoutMicros[i] >= micros) {
            return i + 1;
        }
    }
    return static_cast<int>(std::size(kTimeoutMicros)); // longer than 1000 s: the longest, still finite
}

// Only stores the addresses; the library is loaded and the device looked up in open().
std::unique_ptr<Transport> makeGpibTransport(int board, int primary, int secondary) {
    return std::make_unique<GpibTransport>(board, primary, secondary);
}

} // namespace pelkor::visa
