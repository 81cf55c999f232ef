// Stand-in for the linux-gpib user library: the calls the I/O layer uses, with linux-gpib's
// meanings, talking to emulators on the bus registry of libpelkor_emulator.
#include "gpib_bus.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#define PELKOR_GPIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace emu = pelkor::emu;

// ibsta bits
constexpr int ERR = 0x8000, TIMO = 0x4000, END = 0x2000, CMPL = 0x0100, CIC = 0x0020;
// iberr codes
constexpr int EDVR = 0, ENOL = 2, EARG = 4, EABO = 6;
// eos mode flags
constexpr int REOS = 0x400, BIN = 0x1000;
constexpr int kFirstDescriptor = 16; // below are board descriptors in linux-gpib

thread_local int tIbsta = 0;
thread_local int tIberr = 0;
thread_local long tIbcntl = 0;

struct Descriptor {
    int board, pad, sad;
    int timeout; // linux-gpib constant 0..17
    bool eot;    // EOI on the last byte of a write
    int eosMode;
    int openTimeout, openEot, openEos; // for ibonl(ud, 1)
};

std::mutex gMutex;
std::map<int, Descriptor> gDescriptors;
int gNext = kFirstDescriptor;

int finish(int sta, int err = -1, long cnt = -1) {
    if (err >= 0)
        tIberr = err;
    if (cnt >= 0)
        tIbcntl = cnt;
    tIbsta = sta | CMPL | CIC;
    return tIbsta;
}

int fail(int err, long cnt = -1) {
    return finish(ERR, err, cnt);
}

std::optional<Descriptor> lookup(int ud) {
    std::lock_guard lock(gMutex);
    auto it = gDescriptors.find(ud);
    if (it == gDescriptors.end())
        return std::nullopt;
    return it->second;
}

template <typename F> bool update(int ud, F change) {
    std::lock_guard lock(gMutex);
    auto it = gDescriptors.find(ud);
    if (it == gDescriptors.end())
        return false;
    change(it->second);
    return true;
}

// The linux-gpib time-out constants; 0 (TNONE) waits without limit.
std::optional<std::chrono::microseconds> timeoutOf(int code) {
    static constexpr std::array<long long, 18> us{0,       10,       30,       100,       300,       1000,
                                                  3000,    10000,    30000,    100000,    300000,    1000000,
                                                  3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};
    if (code == 0)
        return std::nullopt;
    return std::chrono::microseconds(us[static_cast<std::size_t>(code)]);
}

// The adapter is gone: the driver's call fails with errno, which linux-gpib leaves in the
// count instead of a number of bytes.
bool unplugged(const Descriptor &d) {
    return emu::gpib::unplugged(d.board);
}
constexpr long kUnpluggedErrno = EIO;

// Each load counts, so a test can tell whether the library was kept or loaded again.
__attribute__((constructor)) void countLoad() {
    emu::gpib::countLibraryLoad();
}

} // namespace

PELKOR_GPIB_EXPORT int ibdev(int board_index, int pad, int sad, int timo, int send_eoi, int eosmode) {
    // linux-gpib has no room for more boards and fails an assertion: the process ends.
    if (board_index < 0 || board_index >= emu::gpib::kBoards) {
        std::fprintf(stderr, "gpib stand-in: board %d out of range, aborting as linux-gpib does\n", board_index);
        std::abort();
    }
    if (pad < 0 || pad > emu::gpib::kMaxPad || (sad != 0 && (sad < 0x60 || sad > 0x7E)) || timo < 0 || timo > 17) {
        fail(EARG);
        return -1;
    }
    // Emulators asked for through the environment come into being when first opened.
    if (const char *list = std::getenv("PELKOR_EMU_GPIB"))
        emu::gpib::attachFromList(board_index, pad, list);
    std::lock_guard lock(gMutex);
    int ud = gNext++;
    gDescriptors[ud] = {board_index, pad, sad, timo, send_eoi != 0, eosmode, timo, send_eoi != 0, eosmode};
    finish(0, -1, 0);
    return ud;
}

PELKOR_GPIB_EXPORT int ibonl(int ud, int onl) {
    std::lock_guard lock(gMutex);
    auto it = gDescriptors.find(ud);
    if (it == gDescriptors.end())
        return fail(EDVR, EBADF);
    if (onl == 0) {
        gDescriptors.erase(it);
    } else {
        Descriptor &d = it->second;
        d.timeout = d.openTimeout;
        d.eot = d.openEot;
        d.eosMode = d.openEos;
    }
    return finish(0);
}

PELKOR_GPIB_EXPORT int ibwrt(int ud, const void *buf, long count) {
    auto d = lookup(ud);
    if (!d)
        return fail(EDVR, EBADF);
    if (count < 0 || (count > 0 && !buf))
        return fail(EARG);
    if (unplugged(*d))
        return fail(EDVR, kUnpluggedErrno);
    std::string_view bytes(static_cast<const char *>(buf), static_cast<std::size_t>(count));
    if (emu::gpib::write(d->board, d->pad, bytes, d->eot) != emu::gpib::Result::Ok)
        return fail(ENOL, 0);
    return finish(0, -1, count);
}

PELKOR_GPIB_EXPORT int ibrd(int ud, void *buf, long count) {
    auto d = lookup(ud);
    if (!d)
        return fail(EDVR, EBADF);
    if (count < 0 || (count > 0 && !buf))
        return fail(EARG);
    if (unplugged(*d))
        return fail(EDVR, kUnpluggedErrno);
    int eos = (d->eosMode & REOS) ? (d->eosMode & ((d->eosMode & BIN) ? 0xFF : 0x7F)) : -1;
    auto res = emu::gpib::read(d->board, d->pad, static_cast<std::size_t>(count), timeoutOf(d->timeout), eos);
    if (res.result == emu::gpib::Result::Timeout)
        return finish(ERR | TIMO, EABO, 0);
    if (res.result != emu::gpib::Result::Ok)
        return fail(ENOL, 0);
    if (!res.data.empty())
        std::memcpy(buf, res.data.data(), res.data.size());
    return finish(res.end ? END : 0, -1, static_cast<long>(res.data.size()));
}

PELKOR_GPIB_EXPORT int ibtmo(int ud, int v) {
    if (v < 0 || v > 17)
        return lookup(ud) ? fail(EARG) : fail(EDVR, EBADF);
    if (!update(ud, [v](Descriptor &d) { d.timeout = v; }))
        return fail(EDVR, EBADF);
    return finish(0);
}

PELKOR_GPIB_EXPORT int ibeos(int ud, int v) {
    if (!update(ud, [v](Descriptor &d) { d.eosMode = v; }))
        return fail(EDVR, EBADF);
    return finish(0);
}

PELKOR_GPIB_EXPORT int ibeot(int ud, int v) {
    if (!update(ud, [v](Descriptor &d) { d.eot = v != 0; }))
        return fail(EDVR, EBADF);
    return finish(0);
}

PELKOR_GPIB_EXPORT int ibclr(int ud) {
    auto d = lookup(ud);
    if (!d)
        return fail(EDVR, EBADF);
    if (unplugged(*d))
        return fail(EDVR, kUnpluggedErrno);
    if (emu::gpib::clear(d->board, d->pad) != emu::gpib::Result::Ok)
        return fail(ENOL);
    return finish(0);
}

PELKOR_GPIB_EXPORT int ThreadIbsta(void) {
    return tIbsta;
}
PELKOR_GPIB_EXPORT int ThreadIberr(void) {
    return tIberr;
}
PELKOR_GPIB_EXPORT long ThreadIbcntl(void) {
    return tIbcntl;
}
