// GPIB devices through linux-gpib's user library, found with dlopen so that
// the program builds and runs without it. PELKOR_GPIB_LIBRARY may name another
// file with the same calls (the tests load the emulator's stand-in this way).
#include "gpib_transport.h"
#include "transport.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace pelkor::visa {
namespace {

constexpr int kStaErr = 0x8000;
constexpr int kStaTimo = 0x4000;
constexpr int kStaEnd = 0x2000;
constexpr int kErrEdvr = 0, kErrEcic = 1, kErrEnol = 2, kErrEarg = 4, kErrEabo = 6, kErrEneb = 7;
constexpr int kEosReos = 0x400, kEosBin = 0x1000;
constexpr int kTimeoutNone = 0;

// Durations of the time-out constants 1 (10 us) to 17 (1000 s), in microseconds.
constexpr long long kTimeoutMicros[] = {10,       30,       100,       300,       1000,      3000,
                                        10000,    30000,    100000,    300000,    1000000,   3000000,
                                        10000000, 30000000, 100000000, 300000000, 1000000000};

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
    int (*ThreadIbsta)() = nullptr;
    int (*ThreadIberr)() = nullptr;
    long (*ThreadIbcntl)() = nullptr;

    bool load() {
        const char *path = std::getenv("PELKOR_GPIB_LIBRARY");
        handle = ::dlopen(path && *path ? path : "libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return false;
        }
        const bool ok = bind(ibdev, "ibdev") && bind(ibonl, "ibonl") && bind(ibwrt, "ibwrt") && bind(ibrd, "ibrd") &&
                        bind(ibtmo, "ibtmo") && bind(ibeos, "ibeos") && bind(ibeot, "ibeot") && bind(ibclr, "ibclr") &&
                        bind(ThreadIbsta, "ThreadIbsta") && bind(ThreadIberr, "ThreadIberr") &&
                        bind(ThreadIbcntl, "ThreadIbcntl");
        if (!ok) {
            unload();
        }
        return ok;
    }
    void unload() {
        if (handle) {
            ::dlclose(handle);
            handle = nullptr;
        }
    }

private:
    template <typename F> bool bind(F &fn, const char *name) {
        fn = reinterpret_cast<F>(::dlsym(handle, name));
        return fn != nullptr;
    }
};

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

class GpibTransport final : public Transport {
public:
    GpibTransport(int board, int primary, int secondary) : board_(board), primary_(primary), secondary_(secondary) {}
    ~GpibTransport() override { close(); }

    ViStatus open(Deadline) override {
        if (!lib_.load()) {
            return VI_ERROR_LIBRARY_NFOUND;
        }
        const int sad = secondary_ == VI_NO_SEC_ADDR ? 0 : 0x60 + secondary_;
        timeoutCode_ = gpibTimeoutCode(2000);
        ud_ = lib_.ibdev(board_, primary_, sad, timeoutCode_, 1, 0);
        if (ud_ < 0) {
            const int err = lib_.ThreadIberr();
            lib_.unload();
            return (err == kErrEneb || err == kErrEdvr) ? VI_ERROR_INTF_NUM_NCONFIG : VI_ERROR_RSRC_NFOUND;
        }
        return VI_SUCCESS;
    }

    ViStatus write(std::span<const std::byte> data, bool end, Deadline deadline) override {
        applyTimeout(deadline);
        if (end != eot_) {
            lib_.ibeot(ud_, end ? 1 : 0);
            eot_ = end;
        }
        const int sta = lib_.ibwrt(ud_, data.data(), static_cast<long>(data.size()));
        if (sta & kStaErr) {
            return statusFromIberr(lib_.ThreadIberr(), lib_.ThreadIbsta());
        }
        return VI_SUCCESS;
    }

    ReadResult read(std::span<std::byte> out, Deadline deadline) override {
        applyTimeout(deadline);
        const int sta = lib_.ibrd(ud_, out.data(), static_cast<long>(out.size()));
        const long got = lib_.ThreadIbcntl();
        const std::size_t count = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (sta & kStaErr) {
            const ViStatus status = statusFromIberr(lib_.ThreadIberr(), sta);
            return {count, status == VI_ERROR_TMO ? ReadEnd::Timeout : ReadEnd::Failed, status};
        }
        if (sta & kStaEnd) {
            return {count, ReadEnd::End, VI_SUCCESS};
        }
        return {count, count == out.size() ? ReadEnd::Count : ReadEnd::Data, VI_SUCCESS};
    }

    void setReadTermination(std::optional<unsigned char> termChar) override {
        const int mode = termChar ? (kEosReos | kEosBin | *termChar) : 0;
        if (mode != eosMode_) {
            lib_.ibeos(ud_, mode);
            eosMode_ = mode;
        }
    }

    ViStatus clear() override {
        const int sta = lib_.ibclr(ud_);
        return (sta & kStaErr) ? statusFromIberr(lib_.ThreadIberr(), sta) : VI_SUCCESS;
    }

    void close() override {
        if (ud_ >= 0) {
            lib_.ibonl(ud_, 0);
            ud_ = -1;
        }
        lib_.unload();
    }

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
        const int code = ms < 0 ? kTimeoutNone : gpibTimeoutCode(static_cast<ViUInt32>(ms));
        if (code != timeoutCode_) {
            lib_.ibtmo(ud_, code);
            timeoutCode_ = code;
        }
    }

    GpibLibrary lib_;
    int board_, primary_, secondary_;
    int ud_ = -1;
    int timeoutCode_ = -1;
    int eosMode_ = 0;
    bool eot_ = true;
};

} // namespace

int gpibTimeoutCode(ViUInt32 ms) {
    if (ms == VI_TMO_INFINITE) {
        return kTimeoutNone;
    }
    const long long micros = static_cast<long long>(ms) * 1000;
    for (int i = 0; i < static_cast<int>(std::size(kTimeoutMicros)); ++i) {
        if (kTimeoutMicros[i] >= micros) {
            return i + 1;
        }
    }
    return static_cast<int>(std::size(kTimeoutMicros)); // longer than 1000 s: the longest, still finite
}

std::unique_ptr<Transport> makeGpibTransport(int board, int primary, int secondary) {
    return std::make_unique<GpibTransport>(board, primary, secondary);
}

} // namespace pelkor::visa
