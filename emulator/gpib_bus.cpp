// The stand-in GPIB bus registry.
#include "gpib_bus.h"
#include "core.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace pelkor::emu::gpib {
namespace {

using Clock = std::chrono::steady_clock;

struct Device {
    std::shared_ptr<Emulator::Core> core;
    // Survives from one write() to the next until a CR, an LF or END completes the message.
    std::string input;  // bytes of an unfinished message
    std::string output; // unread reply
    // Has a meaning only while output is not empty; read() holds the reply back until then.
    Clock::time_point readyAt{};
    // Keeps read() from raising error 8 for a query that was properly asked but whose answer a
    // fault suppressed.
    bool withheld = false; // the last query's reply was swallowed by fault injection
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::pair<int, int>, Device> devices;
    // Kept apart from the devices, so pulling out a board leaves its devices and their unread data
    // in place.
    std::set<int> unpluggedBoards;
};

// The function-local static is built on first use, thread-safely, so it is ready even for callers
// that run during static initialization.
Registry &registry() {
    static Registry r;
    return r;
}

// The caller must hold r.mutex, and receive() then takes the core's mutex. That order, registry
// before core, has to be kept everywhere to avoid a deadlock. After a drop the iterator is
// invalid, so callers must look the device up again.
void runMessage(Registry &r, std::map<std::pair<int, int>, Device>::iterator it, const std::string &message) {
    Device &d = it->second;
    d.output.clear(); // a new message discards an unread reply
    d.withheld = false;
    Outcome out = d.core->receive(message, Clock::now());
    if (out.drop) {
        r.devices.erase(it); // the device falls off the bus
        return;
    }
    // Of the outcome, only drop, withheld, reply and delay matter on this bus; endless, terminated
    // and byteInterval are for stream links.
    d.withheld = out.withheld;
    if (out.reply) {
        d.output = *out.reply;
        d.readyAt = Clock::now() + out.delay;
    }
}

} // namespace

void attachCore(int board, int pad, std::shared_ptr<Emulator::Core> core) {
    if (board < 0 || board >= kBoards || pad < 0 || pad > kMaxPad)
        throw std::invalid_argument("GPIB address out of range");
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    auto [it, inserted] = r.devices.try_emplace({board, pad});
    // Attaching the same core twice at one address is allowed and keeps the device's buffers; only
    // a different core is refused.
    if (!inserted && it->second.core != core)
        throw std::invalid_argument("GPIB address already in use");
    it->second.core = std::move(core);
    // A read() may already be waiting on an address that had no device; this lets it look again.
    r.changed.notify_all();
}

void detachCore(const Emulator::Core *core) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.devices, [core](const auto &kv) { return kv.second.core.get() == core; });
    r.changed.notify_all();
}

// "VSET 5\rOUT 1" with eoi runs two messages, the first at the CR and the second at the end. In
// "VSET 5\r\n" the LF finds an empty input and runs nothing.
Result write(int board, int pad, std::string_view bytes, bool eoi) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.devices.find({board, pad});
    if (it == r.devices.end())
        return Result::NoListener;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            // Empties the input before the message runs, since runMessage() may erase the device
            // together with its buffers.
            std::string message = std::exchange(it->second.input, {});
            if (!message.empty()) {
                runMessage(r, it, message);
                // The message may have taken the device off the bus. The rest of the bytes is then
                // discarded and the writer told that nobody listens.
                it = r.devices.find({board, pad});
                if (it == r.devices.end())
                    return Result::NoListener;
            }
        } else {
            it->second.input.push_back(c);
        }
    }
    if (eoi && !it->second.input.empty()) {
        std::string message = std::exchange(it->second.input, {});
        runMessage(r, it, message);
        if (r.devices.find({board, pad}) == r.devices.end())
            return Result::NoListener;
    }
    r.changed.notify_all();
    return Result::Ok;
}

// Loops until a reply is ready or the deadline passes. Waiting releases the registry's mutex, so a
// write() can supply the reply meanwhile; for the same reason the device is looked up afresh in
// each round.
ReadResult read(int board, int pad, std::size_t count, std::optional<std::chrono::microseconds> timeout, int eos) {
    auto &r = registry();
    std::unique_lock lock(r.mutex);
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    // Limits the error to one per read(), however often the loop is woken.
    bool askedForNothing = false;
    for (;;) {
        auto it = r.devices.find({board, pad});
        auto now = Clock::now();
        if (it != r.devices.end()) {
            Device &d = it->second;
            if (!d.output.empty() && now >= d.readyAt) {
                ReadResult res;
                // A short count leaves the rest for the next read: with "CV 12" and count 3 the
                // first read gives "CV " without end, the next gives "12" with end.
                std::size_t n = std::min(count, d.output.size());
                if (eos >= 0) {
                    std::size_t at = d.output.find(static_cast<char>(eos));
                    // The EOS byte is included in the data. For "AB\rAB" with eos 13 and count 10,
                    // at is 2 and n becomes 3, so the second "AB" waits for another read. An EOS
                    // byte beyond count changes nothing.
                    if (at != std::string::npos && at < n) {
                        n = at + 1;
                        res.end = true;
                    }
                }
                res.data = d.output.substr(0, n);
                d.output.erase(0, n);
                if (d.output.empty())
                    res.end = true;
                return res;
            }
            // A delayed reply already fills output, so reading too early is no error; it just
            // waits.
            if (d.output.empty() && !d.withheld && !askedForNothing) {
                askedForNothing = true;
                d.core->raiseError(error::NoQuery);
            }
        }
        // Comes after the test for a reply, so even a timeout of 0 fetches an answer that is
        // ready.
        if (now >= deadline)
            return {Result::Timeout, {}, false};
        // Wakes at the deadline or when the reply falls due, whichever is earlier. With a delay of
        // 500 ms and a timeout of 100 ms the read times out, and the reply stays for a later read.
        auto wakeAt = deadline;
        if (it != r.devices.end() && !it->second.output.empty())
            wakeAt = std::min(wakeAt, it->second.readyAt);
        if (wakeAt == Clock::time_point::max())
            r.changed.wait(lock);
        else
            r.changed.wait_until(lock, wakeAt);
    }
}

// Touches only the bus buffers; the supply's settings and any pending error stay as they are.
Result clear(int board, int pad) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.devices.find({board, pad});
    if (it == r.devices.end())
        return Result::NoListener;
    it->second.input.clear();
    it->second.output.clear();
    it->second.withheld = false;
    return Result::Ok;
}

bool attached(int board, int pad) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    return r.devices.contains({board, pad});
}

void setUnplugged(int board, bool unplugged) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    if (unplugged)
        r.unpluggedBoards.insert(board);
    else
        r.unpluggedBoards.erase(board);
}

bool unplugged(int board) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    return r.unpluggedBoards.contains(board);
}

namespace {
std::atomic<int> gLibraryLoads{0};
}

void countLibraryLoad() {
    ++gLibraryLoads;
}

int libraryLoads() {
    return gLibraryLoads;
}

// The first entry that matches the address decides. Entries without "=" or with an address that
// does not match are skipped.
bool attachFromList(int board, int pad, std::string_view list) {
    if (attached(board, pad))
        return true;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view address = entry.substr(0, eq);
        std::string model(entry.substr(eq + 1));
        // Without a colon the board stays 0. The pad starts at -1, which is no valid address.
        // "1:6=ZK60-1" gives b = 1 and p = 6.
        int b = 0, p = -1;
        std::size_t colon = address.find(':');
        if (colon != std::string_view::npos) {
            std::from_chars(address.data(), address.data() + colon, b);
            address.remove_prefix(colon + 1);
        }
        auto [end, ec] = std::from_chars(address.data(), address.data() + address.size(), p);
        // The pad must be a number to its last character, so "5x=ZMA12-100" is skipped and not
        // taken for address 5.
        if (ec != std::errc{} || end != address.data() + address.size() || b != board || p != pad)
            continue;
        // Checked here so that an unknown model gives a message and false; otherwise the Core
        // constructor would throw.
        if (!findModel(model)) {
            std::fprintf(stderr, "PELKOR_EMU_GPIB: unknown model \"%s\"\n", model.c_str());
            return false;
        }
        Options options;
        options.model = model;
        // No Emulator object stands behind this core: the registry keeps it alive until it is
        // detached or dropped.
        attachCore(board, pad, std::make_shared<Emulator::Core>(options));
        return true;
    }
    return false;
}

} // namespace pelkor::emu::gpib
