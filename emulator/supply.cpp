// Supply physics and registers.
#include "supply.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace pelkor::emu {
namespace {

// Values arrive as decimal text; a small slack keeps "13.200000" inside a 13.2 V limit.
bool above(double value, double limit) {
    // The slack scales with the limit but never falls below 1e-9: for a 13.2 V limit it is 1.32e-8
    // V, and a limit of 0 still gets 1e-9.
    return value > limit + 1e-9 * std::max(1.0, std::fabs(limit));
}

bool outside(double value, double max) {
    return !(value >= 0.0) || !std::isfinite(value) || above(value, max);
}

constexpr std::uint16_t kAllConditions = 0x1FFB; // every named bit

struct Word {
    std::string_view name;
    std::uint16_t bits;
};
// NONE carries no bits, so parseConditions() adds nothing for it; mask() and unmask() give it its
// meaning by comparing the name. Lookup is exact: lower case or a stray space makes a word
// unknown.
constexpr std::array<Word, 14> kWords{{{"CV", status::CV},
                                       {"CC", status::CC},
                                       {"OV", status::OV},
                                       {"OT", status::OT},
                                       {"SD", status::SD},
                                       {"FOLD", status::FOLD},
                                       {"ERR", status::ERR},
                                       {"PON", status::PON},
                                       {"REM", status::REM},
                                       {"ACF", status::ACF},
                                       {"OPF", status::OPF},
                                       {"SNSP", status::SNSP},
                                       {"NONE", 0},
                                       {"ALL", kAllConditions}}};

// Splits at commas; runs of commas and commas at either end give no word.
std::vector<std::string_view> splitWords(std::string_view text) {
    // The views point into the caller's text and must not outlive it. "CV,,OV," gives CV and OV:
    // pos goes 0, 3, 4, 7, then 8, which ends the loop.
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos)
            comma = text.size();
        if (comma > pos)
            words.push_back(text.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return words;
}

std::optional<std::uint16_t> lookupWord(std::string_view word) {
    for (const auto &w : kWords)
        if (w.name == word)
            return w.bits;
    return std::nullopt;
}

} // namespace

// One unknown word rejects the whole list. An empty list is valid and gives 0, not nullopt.
std::optional<std::uint16_t> parseConditions(std::string_view words) {
    std::uint16_t bits = 0;
    for (auto word : splitWords(words)) {
        auto b = lookupWord(word);
        if (!b)
            return std::nullopt;
        bits |= *b;
    }
    return bits;
}

// The soft limits and the OVP start at the model's maximum, so only the ratings restrict setpoints
// at first. A load of 0 or less acts as a short circuit, an infinite one as an open circuit.
Supply::Supply(const ModelInfo &model, double loadOhms)
    : model_(model), load_(loadOhms), ovset_(model.ovpMax), vmax_(model.volts), imax_(model.amps) {}

int Supply::setOutput(bool on) {
    output_ = on;
    return error::None;
}

// The rating is checked before the soft limit, and the code tells which one refused: with a 20 V
// model and vmax_ at 10, 25 gives OutOfRange and 15 gives SoftLimit.
int Supply::setVoltage(double volts) {
    if (outside(volts, model_.volts))
        return error::OutOfRange;
    if (above(volts, vmax_))
        return error::SoftLimit;
    // Under hold the output keeps running on vset_; the new value waits in heldV_, replacing one
    // already waiting, until trigger() takes it.
    if (!hold_)
        vset_ = volts;
    else
        heldV_ = volts;
    return error::None;
}

int Supply::setCurrent(double amps) {
    if (outside(amps, model_.amps))
        return error::OutOfRange;
    if (above(amps, imax_))
        return error::SoftLimit;
    if (!hold_)
        iset_ = amps;
    else
        heldI_ = amps;
    return error::None;
}

// With the output off or shut down the measured voltage is 0, so each value within the model's
// range is accepted.
int Supply::setOvp(double volts) {
    if (outside(volts, model_.ovpMax))
        return error::OutOfRange;
    // Setting the limit under the present output would trip at once: refused instead.
    if (measuredVoltage() > volts + 1e-9)
        return error::OvpBelowOut;
    ovset_ = volts;
    return error::None;
}

int Supply::setVoltageLimit(double volts) {
    if (outside(volts, model_.volts))
        return error::OutOfRange;
    // programmedVoltage() prefers a held value, so the limit cannot be put below a setpoint that
    // still waits for its trigger.
    if (above(programmedVoltage(), volts))
        return error::BadSoftLimit;
    vmax_ = volts;
    return error::None;
}

int Supply::setCurrentLimit(double amps) {
    if (outside(amps, model_.amps))
        return error::OutOfRange;
    if (above(programmedCurrent(), amps))
        return error::BadSoftLimit;
    imax_ = amps;
    return error::None;
}

int Supply::setFaultDelay(double seconds) {
    if (outside(seconds, 32.0))
        return error::OutOfRange;
    delay_ = seconds;
    return error::None;
}

// Mode 0 turns foldback off, 1 watches for CV and 2 for CC. The delay starts afresh because time
// spent in the old mode's condition must not count; a shutdown that already happened stays.
int Supply::setFoldback(long mode) {
    if (mode < 0 || mode > 2)
        return error::OutOfRange;
    fold_ = mode;
    foldSince_.reset();
    return error::None;
}

int Supply::setHold(bool on) {
    hold_ = on;
    if (!on) { // leaving hold drops what was waiting for a trigger
        heldV_.reset();
        heldI_.reset();
    }
    return error::None;
}

int Supply::setRemote(bool remote) {
    remote_ = remote;
    return error::None;
}

int Supply::mask(std::string_view words) {
    // The whole list is checked before the register changes, so a bad word leaves it untouched and
    // the lookups below cannot come back empty.
    if (!parseConditions(words))
        return error::Syntax;
    for (auto word : splitWords(words)) {
        std::uint16_t bits = *lookupWord(word);
        if (word == "NONE")
            unmask_ = kAllConditions; // nothing masked
        else
            unmask_ &= static_cast<std::uint16_t>(~bits);
    }
    return error::None;
}

int Supply::unmask(std::string_view words) {
    if (!parseConditions(words))
        return error::Syntax;
    // Words apply from left to right: "NONE,CV" leaves only CV enabled, while "CV,NONE" leaves
    // nothing.
    for (auto word : splitWords(words)) {
        std::uint16_t bits = *lookupWord(word);
        if (word == "NONE")
            unmask_ = 0;
        else
            unmask_ |= bits;
    }
    return error::None;
}

// Taking a value also empties its slot, so a second trigger changes nothing. Hold stays on, and
// later setpoints wait again. A quantity with no held value keeps its setpoint.
void Supply::trigger() {
    if (heldV_)
        vset_ = *std::exchange(heldV_, std::nullopt);
    if (heldI_)
        iset_ = *std::exchange(heldI_, std::nullopt);
}

// The output ends up on, but at 0 V and 0 A. A trip or foldback shutdown, remote mode, the unmask
// register, collected status and a pending error all survive this.
void Supply::clear() {
    output_ = true;
    vset_ = 0;
    iset_ = 0;
    ovset_ = model_.ovpMax;
    vmax_ = model_.volts;
    imax_ = model_.amps;
    delay_ = 0;
    fold_ = 0;
    foldSince_.reset();
    setHold(false);
    aux[0] = aux[1] = false;
    cmode = false;
    srq = false;
}

// The output comes back with its old setpoints. If the cause persists, the next update() trips
// again, or starts a full foldback delay.
void Supply::resetProtection() {
    tripped_ = false;
    folded_ = false;
    foldSince_.reset();
}

Supply::Regulation Supply::regulation() const {
    if (!output_ || tripped_ || folded_)
        return Regulation::Off;
    // Must come before the division below, which a load of 0 would break.
    if (load_ <= 0.0)
        return Regulation::CC; // short circuit
    if (std::isinf(load_))
        return Regulation::CV; // open circuit
    // 10 V into 2 ohms wants 5 A: with iset_ at 3 the supply limits the current, with iset_ at
    // exactly 5 it stays in CV.
    return vset_ / load_ > iset_ ? Regulation::CC : Regulation::CV;
}

double Supply::measuredVoltage() const {
    switch (regulation()) {
    case Regulation::Off:
        return 0.0;
    case Regulation::CV:
        return vset_;
    case Regulation::CC:
        // 3 A through 2 ohms reads 6 V, whatever higher voltage is set.
        return load_ > 0.0 ? iset_ * load_ : 0.0;
    }
    return 0.0;
}

double Supply::measuredCurrent() const {
    switch (regulation()) {
    case Regulation::Off:
        return 0.0;
    case Regulation::CV:
        return std::isinf(load_) ? 0.0 : vset_ / load_;
    case Regulation::CC:
        return iset_;
    }
    return 0.0;
}

// No timer runs here: a trip or shutdown happens only when this is called, with the time the
// caller passes.
void Supply::update(Clock::time_point now) {
    Regulation reg = regulation();
    if (reg != Regulation::Off && measuredVoltage() > ovset_ + 1e-9) {
        tripped_ = true;
        // The mode was read before the trip; setting it to Off keeps a tripped output from also
        // counting towards foldback.
        reg = Regulation::Off;
    }
    bool foldCondition = (fold_ == 1 && reg == Regulation::CV) || (fold_ == 2 && reg == Regulation::CC);
    if (foldCondition) {
        if (!foldSince_)
            foldSince_ = now;
        // With a delay of 0.5 s and the condition first seen at 10.0 s, the first call at 10.5 s
        // or later shuts down; with a delay of 0 the same call does.
        if (now - *foldSince_ >= std::chrono::duration<double>(delay_)) {
            folded_ = true;
            foldSince_.reset();
        }
    } else {
        foldSince_.reset();
    }
    // Comes last so that a trip or shutdown found in this call is recorded in it.
    accumulate();
}

// A bit enters fault_ only if it is enabled at this moment. Unmasking does not look back, but a
// condition that still holds is picked up by the next call.
void Supply::accumulate() {
    std::uint16_t s = status();
    accumulated_ |= s;
    fault_ |= static_cast<std::uint16_t>(s & unmask_);
}

std::uint16_t Supply::status() const {
    std::uint16_t s = forced_;
    switch (regulation()) {
    case Regulation::CV:
        s |= status::CV;
        break;
    case Regulation::CC:
        s |= status::CC;
        break;
    case Regulation::Off:
        break;
    }
    if (tripped_)
        s |= status::OV;
    if (folded_)
        s |= status::FOLD;
    if (error_ != 0)
        s |= status::ERR;
    if (remote_)
        s |= status::REM;
    return s;
}

// A condition that still holds returns with the next update(); the initial PON does not, unless it
// is forced.
std::uint16_t Supply::takeAccumulated() {
    return std::exchange(accumulated_, 0);
}
std::uint16_t Supply::takeFault() {
    return std::exchange(fault_, 0);
}
int Supply::takeError() {
    return std::exchange(error_, 0);
}

} // namespace pelkor::emu
