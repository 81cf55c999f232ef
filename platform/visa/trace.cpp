// The I/O trace: one line per operation, written and flushed at once, so the file shows
// what went over the wire even when the program is killed afterwards.
#include "trace.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <system_error>

namespace pelkor::visa {
namespace {

// Bytes as text: printable ASCII as it is, the rest escaped C-style.
void appendEscaped(std::string &line, std::span<const std::byte> data) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::byte b : data) {
        const auto c = static_cast<unsigned char>(b);
        switch (c) {
        case '\r':
            line += "\\r";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\\':
            line += "\\\\";
            break;
        case '"':
            line += "\\\"";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                line += static_cast<char>(c);
            } else {
                line += "\\x";
                line += kHex[c >> 4];
                line += kHex[c & 0xF];
            }
        }
    }
}

} // namespace

std::shared_ptr<Trace> Trace::fromEnvironment() {
    const char *path = std::getenv("PELKOR_VISA_TRACE");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Trace>> traces; // one stream per file
    std::lock_guard lock(mutex);
    std::weak_ptr<Trace> &slot = traces[path];
    if (auto shared = slot.lock()) {
        return shared;
    }
    std::FILE *file = std::fopen(path, "ae"); // appended, so runs and processes add up
    if (file == nullptr) {
        std::fprintf(stderr, "pelkor visa: cannot write the I/O trace to %s (%s); this session is not traced\n", path,
                     std::generic_category().message(errno).c_str());
        return nullptr;
    }
    auto made = std::make_shared<Trace>(file);
    slot = made;
    return made;
}

void Trace::record(std::string_view resource, std::string_view operation, ViStatus status,
                   std::span<const std::byte> data) {
    // steady_clock is CLOCK_MONOTONIC: time since boot, comparable across processes.
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    char head[64];
    std::snprintf(head, sizeof head, "%lld.%06lld ", static_cast<long long>(now / 1000000),
                  static_cast<long long>(now % 1000000));
    std::string line = head;
    line += resource;
    line += ' ';
    line += operation;
    char tail[48];
    std::snprintf(tail, sizeof tail, " 0x%08X %zu \"", static_cast<unsigned>(status), data.size());
    line += tail;
    appendEscaped(line, data);
    line += "\"\n";
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), file_.get());
    std::fflush(file_.get());
}

} // namespace pelkor::visa
