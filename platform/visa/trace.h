// The I/O trace for debugging real supplies: with PELKOR_VISA_TRACE=FILE set when a
// session opens, every open, write, read, clear and close of that session is appended
// to FILE as one line: monotonic time in seconds, resource, operation, status, byte
// count and the bytes, escaped. Sessions without it carry a null pointer and pay
// nothing but the test of it.
#pragma once

#include "visa.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace pelkor::visa {

class Trace {
public:
    // The trace the environment asks for now, shared by all sessions tracing to the same
    // file; nullptr when PELKOR_VISA_TRACE is unset or empty, or the file cannot be
    // written (said once on standard error).
    static std::shared_ptr<Trace> fromEnvironment();

    explicit Trace(std::FILE *file) : file_(file, &std::fclose) {}
    void record(std::string_view resource, std::string_view operation, ViStatus status,
                std::span<const std::byte> data = {});

private:
    std::mutex mutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_;
};

} // namespace pelkor::visa
