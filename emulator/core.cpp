// The core that links share: message handling with fault injection, and the fault names.
#include "core.h"
#include "protocol.h"

#include <stdexcept>
#include <string>

namespace pelkor::emu {
namespace {

// Gives the constructor's initializer list a reference to work with; an unknown name ends
// construction with an exception before a supply exists.
const ModelInfo &lookupModel(const std::string &name) {
    const ModelInfo *m = findModel(name);
    if (!m)
        throw std::invalid_argument("unknown model \"" + name + "\"");
    return *m;
}

// Leaves the outcome as it is. Rules without an effect on the reply use it, so receive() can call
// shape without a null test.
void keep(Outcome &, const Options &) {}

// How each fault shapes the answer to a message; `once` faults end after one answer.
struct FaultRule {
    Fault fault;
    const char *name;
    // Called only when the outcome holds a reply, so the shapes may dereference it unchecked.
    void (*shape)(Outcome &, const Options &);
    bool once = false;
};
// clang-format off
constexpr FaultRule kFaultRules[] = {
    {Fault::None,           "none",       keep},
    {Fault::NoAnswer,       "no-answer",  [](Outcome &o, const Options &) { o.reply.reset(); o.withheld = true; }},
    {Fault::SlowAnswer,     "slow",       [](Outcome &o, const Options &opt) { o.delay = opt.slowDelay; }},
    {Fault::Garbled,        "garbled",    [](Outcome &o, const Options &) { o.reply = garble(*o.reply); }},
    {Fault::DropConnection, "drop",       keep}, // acts before the message does, in receive()
    {Fault::LateOnce,       "late",       [](Outcome &o, const Options &opt) { o.delay = opt.slowDelay; }, true},
    {Fault::ExtraLine,      "extra-line", [](Outcome &o, const Options &) { *o.reply += '\r' + *o.reply; }},
    {Fault::Overlong,       "overlong",
        [](Outcome &o, const Options &opt) {
            // The limit counts a one-byte terminator: with 5000, a reply of 10 characters is
            // padded to 4999. The test keeps a longer reply from being cut, and an overlongBytes
            // of 0 from wrapping round in the subtraction.
            if (opt.overlongBytes > o.reply->size() + 1)
                o.reply->resize(opt.overlongBytes - 1, ' ');
        }},
    {Fault::EndlessStream,  "endless",    [](Outcome &o, const Options &) { o.terminated = false; o.endless = true; }},
    {Fault::Trickle,        "trickle",    [](Outcome &o, const Options &opt) { o.byteInterval = opt.trickleInterval; }},
};
// clang-format on

const FaultRule &ruleOf(Fault fault) {
    for (const auto &r : kFaultRules)
        if (r.fault == fault)
            return r;
    // The fallback is the first row, so the None rule has to stay first in the table.
    return kFaultRules[0];
}

} // namespace

// The match is exact and case-sensitive, against the same table that faultName() reads, so the two
// cannot drift apart.
std::optional<Fault> parseFault(std::string_view text) {
    for (const auto &r : kFaultRules)
        if (text == r.name)
            return r.fault;
    return std::nullopt;
}

const char *faultName(Fault fault) {
    for (const auto &r : kFaultRules)
        if (r.fault == fault)
            return r.name;
    return "?";
}

std::string garble(std::string_view reply) {
    std::string out(reply);
    // Starts at index 0 and keeps the length: "CV 1" becomes "#V#1".
    for (std::size_t i = 0; i < out.size(); i += 2)
        out[i] = '#';
    return out;
}

// Members are built in the order core.h declares them. The options come first and take over opts,
// so the later members must read from options and not from the moved-from opts.
Emulator::Core::Core(Options opts)
    : options(std::move(opts)), supply(lookupModel(options.model), options.loadOhms),
      transcript(options.transcriptLimit, options.transcriptFile), fault(options.fault) {}

// Holds the mutex from record to reply, so messages from different links run one after another. A
// delay is only noted in the outcome and left to the link, so a slow answer does not block the
// others here.
Outcome Emulator::Core::receive(std::string_view message, std::chrono::steady_clock::time_point when) {
    std::lock_guard lock(mutex);
    transcript.record(message, when);
    Outcome out;
    if (fault == Fault::DropConnection) {
        out.drop = true;
        return out;
    }
    // The supply gets the clock on both sides of the message: before, so interpret() works on a
    // supply brought up to the present, and after, so that the message's changes are taken in
    // before the lock is released.
    supply.update(std::chrono::steady_clock::now());
    out.reply = interpret(supply, message, options.version, options.strict);
    supply.update(std::chrono::steady_clock::now());
    // A message without a reply does not use up a one-time fault: LateOnce stays armed until a
    // message that is answered.
    if (!out.reply)
        return out;
    const FaultRule &rule = ruleOf(fault);
    rule.shape(out, options);
    if (rule.once)
        fault = Fault::None;
    return out;
}

bool Emulator::Core::streaming() const {
    std::lock_guard lock(mutex);
    return fault == Fault::EndlessStream;
}

void Emulator::Core::raiseError(int code) {
    std::lock_guard lock(mutex);
    supply.setError(code);
    supply.update(std::chrono::steady_clock::now());
}

} // namespace pelkor::emu
