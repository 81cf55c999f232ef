// The core that links share: message handling with fault injection, and the fault names.
#include "core.h"
#include "protocol.h"

#include <stdexcept>
#include <string>

namespace pelkor::emu {
namespace {

const ModelInfo &lookupModel(const std::string &name) {
    const ModelInfo *m = findModel(name);
    if (!m)
        throw std::invalid_argument("unknown model \"" + name + "\"");
    return *m;
}

struct FaultName {
    Fault fault;
    const char *name;
};
constexpr FaultName kFaultNames[] = {{Fault::None, "none"},
                                     {Fault::NoAnswer, "no-answer"},
                                     {Fault::SlowAnswer, "slow"},
                                     {Fault::Garbled, "garbled"},
                                     {Fault::DropConnection, "drop"}};

} // namespace

std::optional<Fault> parseFault(std::string_view text) {
    for (const auto &f : kFaultNames)
        if (text == f.name)
            return f.fault;
    return std::nullopt;
}

const char *faultName(Fault fault) {
    for (const auto &f : kFaultNames)
        if (f.fault == fault)
            return f.name;
    return "?";
}

std::string garble(std::string_view reply) {
    std::string out(reply);
    for (std::size_t i = 0; i < out.size(); i += 2)
        out[i] = '#';
    return out;
}

Emulator::Core::Core(Options opts)
    : options(std::move(opts)), supply(lookupModel(options.model), options.loadOhms),
      transcript(options.transcriptLimit, options.transcriptFile), fault(options.fault) {}

Outcome Emulator::Core::receive(std::string_view message, std::chrono::steady_clock::time_point when) {
    std::lock_guard lock(mutex);
    transcript.record(message, when);
    Outcome out;
    if (fault == Fault::DropConnection) {
        out.drop = true;
        return out;
    }
    supply.update(std::chrono::steady_clock::now());
    out.reply = interpret(supply, message, options.version);
    supply.update(std::chrono::steady_clock::now());
    if (!out.reply)
        return out;
    switch (fault) {
    case Fault::NoAnswer:
        out.reply.reset();
        out.withheld = true;
        break;
    case Fault::SlowAnswer:
        out.delay = options.slowDelay;
        break;
    case Fault::Garbled:
        out.reply = garble(*out.reply);
        break;
    case Fault::None:
    case Fault::DropConnection:
        break;
    }
    return out;
}

void Emulator::Core::raiseError(int code) {
    std::lock_guard lock(mutex);
    supply.setError(code);
    supply.update(std::chrono::steady_clock::now());
}

} // namespace pelkor::emu
