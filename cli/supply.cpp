/*
 * Opens one driver session for a Target, wraps the queries on it so that a negative status becomes
 * a SupplyError, and translates option strings, setpoint names and status bits. The constructor
 * builds the option string and opens the session; the queries then pass their status to check(),
 * which collects the supply's refusal and the driver's text before it throws. Setpoints, output
 * and remote state are read back through the setpoint map, measurements and ratings through direct
 * driver calls. The free functions work without a Supply object, so they can be used before one is
 * open.
 */
#include "supply.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pelkor::cli {

namespace {

// The two strings differ only in Simulate. They open the option string, so that a later entry of
// the same name can override them.
constexpr const char *kLiveDefaults = "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1";
constexpr const char *kSimulatedDefaults = "Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1";
// A simulated session without a resource still needs a name to open.
constexpr const char *kSimulatedResource = "ASRL1::INSTR";

} // namespace

std::string driverText(ViSession vi, ViStatus status) {
    ViStatus code = VI_SUCCESS;
    std::string text(2048, '\0');
    if (Pelkor_GetError(vi, &code, static_cast<ViInt32>(text.size()), text.data()) >= VI_SUCCESS) {
        text.resize(text.find('\0'));
    } else {
        text.clear();
    }
    // No text, whether the call failed or had nothing to tell, falls back to the status passed in,
    // not to the code the driver reported: 0xBFFF0015 becomes "error 0xBFFF0015".
    if (text.empty()) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "error 0x%08X", static_cast<unsigned>(status));
        text = hex;
    }
    return text;
}

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool containsWord(std::string_view text, std::string_view word) {
    return lowered(text).find(lowered(word)) != std::string::npos;
}

struct Word {
    std::uint16_t bit;
    const char *name;
};
// Builds the bit and its name from one word of the list: CV gives PELKOR_VAL_STATUS_CV and "CV",
// so the two cannot drift apart. The order of the list is also the order of statusWords().
#define PELKOR_WORD_ROW(word) {PELKOR_VAL_STATUS_##word, #word},
constexpr Word kWords[] = {PELKOR_STATUS_WORDS(PELKOR_WORD_ROW)};
#undef PELKOR_WORD_ROW

} // namespace

std::string optionString(const Target &target, std::string_view commandOptions) {
    std::string options = target.simulate ? kSimulatedDefaults : kLiveDefaults;
    if (!commandOptions.empty()) {
        options += ",";
        options += commandOptions;
    }
    if (!target.options.empty()) {
        options += ",";
        options += target.options;
    }
    std::string setup;
    if (!target.model.empty()) {
        setup = "Model:" + target.model;
    }
    // The driver setup takes whole milliseconds, rounded up so that a tiny positive time-out does
    // not become 0: 0.0004 s gives 1. Model X with 2.5 s gives "Model:X;Timeout:2500".
    if (target.timeout) {
        setup += (setup.empty() ? "" : ";") + std::string("Timeout:") +
                 std::to_string(static_cast<long long>(std::ceil(*target.timeout * 1000)));
    }
    if (!setup.empty()) {
        // Looked for only when --model or --timeout was given, so a DriverSetup entry in --options
        // is fine on its own.
        if (containsWord(target.options, "DriverSetup")) {
            throw UsageError("--model and --timeout go into the DriverSetup entry that --options gives too; give one");
        }
        options += ",DriverSetup=" + setup;
    }
    return options;
}

std::optional<bool> simulateOption(std::string_view options) {
    // as the driver reads it: names and values in any case, spaces not counted
    auto lower = [](std::string_view text) {
        std::string out = lowered(text);
        out.erase(std::remove_if(out.begin(), out.end(), [](unsigned char c) { return std::isspace(c); }), out.end());
        return out;
    };
    // Stays empty until an entry with a known value is met, and each later one replaces it:
    // "Simulate=1, simulate = FALSE" gives false. An unknown value leaves the earlier result, and
    // "DriverSetup=Model:X,Simulate=1" gives nothing, as the scan ends at the first name.
    std::optional<bool> simulate;
    while (!options.empty()) {
        const auto comma = options.find(',');
        const std::string_view item = options.substr(0, comma);
        const auto eq = item.find('=');
        // Without an equals sign eq is npos and the whole item is taken as the name; the test of
        // eq below then keeps a bare "simulate" from counting.
        const std::string name = lower(item.substr(0, eq));
        if (name == "driversetup") {
            break; // the rest, commas and all, is its value
        }
        if (name == "simulate" && eq != std::string_view::npos) {
            // the driver's own words for a boolean; anything else it refuses itself
            const std::string value = lower(item.substr(eq + 1));
            if (value == "1" || value == "true" || value == "vi_true") {
                simulate = true;
            } else if (value == "0" || value == "false" || value == "vi_false") {
                simulate = false;
            }
        }
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    }
    return simulate;
}

Target namedTarget(const std::string &name) {
    PelkorNamedSupply named{};
    if (const ViStatus status = Pelkor_GetNamedSupply(name.c_str(), &named); status < VI_SUCCESS) {
        // the elaboration names the file, the line and the fault: the rest is the status's generic text
        const std::string text = driverText(VI_NULL, status);
        const auto elaboration = text.find("Elaboration: ");
        // 13 is the length of "Elaboration: ", so the message starts right after it. A text
        // without that marker is passed on whole.
        throw UsageError(elaboration == std::string::npos ? text : text.substr(elaboration + 13));
    }
    // The time-out is not taken from the named supply: it stays empty, and optionString() adds no
    // Timeout entry unless the caller fills it in.
    Target target;
    target.resource = named.resource;
    target.simulate = named.simulate == VI_TRUE;
    target.model = named.model;
    target.options = named.options;
    target.name = named.name;
    return target;
}

bool isLinkFailure(ViStatus status) {
    // Compares the upper half of the code only: the VISA time-out 0xBFFF0015 matches, while a code
    // starting 0xBFFA does not. The cast to unsigned keeps the sign of the status out of the
    // comparison.
    return (static_cast<std::uint32_t>(status) & 0xFFFF0000u) == 0xBFFF0000u;
}

Supply::Supply(const Target &target, std::string_view commandOptions)
    : resource_(target.simulate && target.resource.empty() ? kSimulatedResource : target.resource),
      selectedModel_(target.model), simulate_(target.simulate) {
    const std::string options = optionString(target, commandOptions);
    // A copy, because the driver call takes a pointer to writable characters and resource_ is
    // still needed for the error text.
    std::string name = resource_;
    const ViStatus status = Pelkor_InitWithOptions(name.data(), VI_TRUE, VI_FALSE, options.c_str(), &vi_);
    if (status < VI_SUCCESS) {
        vi_ = VI_NULL;
        throw SupplyError(status, "opening " + resource_, driverText(VI_NULL, status));
    }
}

Supply::~Supply() {
    if (vi_ != VI_NULL) {
        Pelkor_close(vi_);
    }
}

void Supply::check(ViStatus status, const char *step) const {
    // Positive statuses are warnings or completion codes, so they pass as success.
    if (status >= VI_SUCCESS) {
        return;
    }
    ViChar message[256] = "";
    const ViInt32 code = pelkorSupplyRefusal(vi_, status, message);
    throw SupplyError(status, step, driverText(vi_, status), code, message);
}

void Supply::confirm(const char *step) const {
    check(pelkorSetpointConfirm(vi_), step);
}

bool Supply::simulated() const {
    ViBoolean on = VI_FALSE;
    check(Pelkor_GetAttributeViBoolean(vi_, "", PELKOR_ATTR_SIMULATE, &on), "reading whether it simulates");
    return on == VI_TRUE;
}

// The chosen model counts only in a simulation; on a live supply the instrument's own answer is
// returned. simulate_ is tested first, so the driver is asked only when the simulation could have
// come from an option string.
std::string Supply::model() const {
    // A simulated supply answers the default model's identification whatever
    // model was chosen; the chosen one is the one whose ratings apply.
    if (!selectedModel_.empty() && (simulate_ || simulated())) {
        return selectedModel_;
    }
    ViChar text[256] = "";
    check(Pelkor_GetAttributeViString(vi_, "", PELKOR_ATTR_INSTRUMENT_MODEL, sizeof text, text), "reading the model");
    return text;
}

std::string Supply::firmware() const {
    ViChar text[256] = "";
    check(Pelkor_GetAttributeViString(vi_, "", PELKOR_ATTR_INSTRUMENT_FIRMWARE_REVISION, sizeof text, text),
          "reading the firmware revision");
    return text;
}

// The first query that fails throws, so a caller never gets a partly filled Ratings with zeros
// that look like limits.
Ratings Supply::ratings() const {
    Ratings r;
    check(Pelkor_QueryMaxVoltageLevel(vi_, kChannel, 0.0, &r.voltage), "reading the rated voltage");
    check(Pelkor_QueryMaxCurrentLimit(vi_, kChannel, 0.0, &r.current), "reading the rated current");
    check(Pelkor_QueryMaxOVPLimit(vi_, kChannel, &r.ovp), "reading the OVP maximum");
    return r;
}

double Supply::measureVoltage() const {
    ViReal64 value = 0;
    check(Pelkor_Measure(vi_, kChannel, IVIDCPWR_VAL_MEASURE_VOLTAGE, &value), "measuring the voltage");
    return value;
}

double Supply::measureCurrent() const {
    ViReal64 value = 0;
    check(Pelkor_Measure(vi_, kChannel, IVIDCPWR_VAL_MEASURE_CURRENT, &value), "measuring the current");
    return value;
}

std::uint16_t Supply::statusRegister() const {
    ViInt32 value = 0;
    check(Pelkor_QueryStatusRegister(vi_, kChannel, &value), "reading the status register");
    // Keeps the low 16 bits, the width that modeOf() and the bits in kWords work with.
    return static_cast<std::uint16_t>(value);
}

// Three separate queries one after the other, so the values are not from the same instant: a
// supply that changes mode in between can report a status that does not match the voltage.
Reading Supply::read() const {
    Reading r;
    r.voltage = measureVoltage();
    r.current = measureCurrent();
    r.status = statusRegister();
    return r;
}

namespace {

// The cast is valid because Setpoint takes its values from the PELKOR_SETPOINT constants; a new
// enumerator has to do the same.
PelkorSetpoint mapped(Setpoint which) {
    return static_cast<PelkorSetpoint>(which);
}

} // namespace

// What the supply holds, asked of it: the map's read-back forgets the driver's
// cache, which holds what was sent.
double Supply::setpoint(Setpoint which) const {
    const std::string step = std::string("reading back the ") + textOf(which).label;
    double value = 0;
    check(pelkorSetpointReadBack(vi_, mapped(which), &value), step.c_str());
    return value;
}

bool Supply::outputOn() const {
    double on = 0;
    check(pelkorSetpointReadBack(vi_, PELKOR_SETPOINT_OUTPUT, &on), "reading back the output");
    // The map hands every value over as a double, also an on/off state; anything but 0 counts as
    // on.
    return on != 0;
}

bool Supply::remote() const {
    double remote = 0;
    check(pelkorSetpointReadBack(vi_, PELKOR_SETPOINT_REMOTE, &remote), "reading back the remote state");
    return remote != 0;
}

std::optional<Setpoint> setpointNamed(std::string_view name) {
    // The copy supplies the terminating null that a string_view need not have.
    const int which = pelkorSetpointNamed(std::string(name).c_str());
    // The map numbers more than the three setpoints, the output and the remote state among them;
    // the range lets only voltage to OVP through, so the cast below yields a valid Setpoint.
    if (which < PELKOR_SETPOINT_VOLTAGE || which > PELKOR_SETPOINT_OVP) {
        return std::nullopt;
    }
    return static_cast<Setpoint>(which);
}

const SetpointText &textOf(Setpoint which) {
    return *pelkorSetpointInfo(mapped(which));
}

ViStatus setSetpoint(ViSession vi, Setpoint which, double value) {
    // Returns the status instead of throwing, as there is only a session here and no Supply to
    // check it; the caller has to look at it.
    return pelkorSetpointWrite(vi, mapped(which), value);
}

bool parseOnOff(std::string_view text, bool &on) {
    // any case: Home Assistant sends ON / OFF, a shell user may type On
    const std::string word = lowered(text);
    if (word == "on" || word == "1" || word == "true") {
        on = true;
        return true;
    }
    if (word == "off" || word == "0" || word == "false") {
        on = false;
        return true;
    }
    // on keeps its old value here, so a caller must test the result before using it.
    return false;
}

std::vector<std::string> statusWords(std::uint32_t bits) {
    std::vector<std::string> words;
    // Bits without a row in kWords are left out, and 0 gives an empty list.
    for (const auto &w : kWords) {
        if (bits & w.bit) {
            words.emplace_back(w.name);
        }
    }
    return words;
}

const char *modeOf(std::uint16_t statusRegister) {
    // The order is the priority when several bits are set: a shutdown is reported before a
    // regulation mode, so OV together with CV gives "OVP".
    if (statusRegister & PELKOR_VAL_STATUS_OV) {
        return "OVP";
    }
    if (statusRegister & PELKOR_VAL_STATUS_FOLD) {
        return "FOLD";
    }
    if (statusRegister & PELKOR_VAL_STATUS_CV) {
        return "CV";
    }
    if (statusRegister & PELKOR_VAL_STATUS_CC) {
        return "CC";
    }
    return "OFF";
}

} // namespace pelkor::cli
