// The supply as the command-line tool sees it: one driver session, opened from
// the command line's choice of resource and options and closed at scope exit.
// Everything goes through the driver's public interface; a failed call throws
// SupplyError with the driver's own description of the error.
#pragma once

#include "Pelkor.h"
#include "setpoint.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelkor::cli {

// Bad command line: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The supply or the link failed: exit status 1. what() is the step that
// failed; text is the driver's description. When the supply refused what was
// sent, supplyCode is its own error code and supplyText the code's meaning.
struct SupplyError : std::runtime_error {
    SupplyError(ViStatus code, const std::string &step, std::string description, int refusedWith = 0,
                std::string refusal = {})
        : std::runtime_error(step), status(code), text(std::move(description)), supplyCode(refusedWith),
          supplyText(std::move(refusal)) {}
    ViStatus status;
    std::string text;
    int supplyCode = 0; // 0: not a refusal by the supply
    std::string supplyText;
};

// Which supply to talk to, from -r / --simulate / --model / --options.
struct Target {
    std::string resource;
    bool simulate = false;
    std::string model;
    std::string options;
    std::optional<double> timeout; // --timeout: seconds for the open and every exchange
    std::string name;              // -s NAME: the supply's name in the supplies file, or empty
};

// The target a name of the supplies file stands for (man 5 pelkor-supplies).
// Throws UsageError naming the file, the line and the fault when the name is
// not there or the file is not valid.
Target namedTarget(const std::string &name);

// The option string for a session: our defaults, then what the command needs
// (e.g. "QueryInstrStatus=0"), then the user's options (later names win), and
// the model last, as the driver-setup entry must be.
std::string optionString(const Target &target, std::string_view commandOptions);

// The driver's description of the last error of vi (VI_NULL: of this thread,
// where a failed open leaves it); the status code when it has none.
std::string driverText(ViSession vi, ViStatus status);

// A VISA status: the link, not the supply, failed.
bool isLinkFailure(ViStatus status);

struct Ratings {
    double voltage = 0; // rated voltage, V
    double current = 0; // rated current, A
    double ovp = 0;     // highest OVP limit, V
};

// One sample: the measured output and the status register read after it.
struct Reading {
    double voltage = 0;
    double current = 0;
    std::uint16_t status = 0;
};

// The three setpoints a user sets by name (below).
enum class Setpoint;

class Supply {
public:
    explicit Supply(const Target &target, std::string_view commandOptions = {});
    ~Supply();
    Supply(const Supply &) = delete;
    Supply &operator=(const Supply &) = delete;

    ViSession vi() const { return vi_; }
    const std::string &resource() const { return resource_; }

    // Throws SupplyError for a negative status; step says what was being done.
    // A failed status check carries the supply's code that failed it.
    void check(ViStatus status, const char *step) const;
    // Asks the supply whether it took what was just sent ("STS?", and "ERR?"
    // when an error is pending); throws SupplyError with the supply's code
    // when it refused. step names what was sent.
    void confirm(const char *step) const;

    // Whether the session simulates, whichever option said so (--simulate, or
    // Simulate=1 in --options or the supplies file).
    bool simulated() const;
    std::string model() const;
    std::string firmware() const;
    Ratings ratings() const;
    double measureVoltage() const;
    double measureCurrent() const;
    // The status register ("STS?"), read from the supply every time.
    std::uint16_t statusRegister() const;
    Reading read() const;

    // What the supply holds, asked of it (not the driver's cache).
    double setpoint(Setpoint which) const;
    bool outputOn() const;
    bool remote() const;

private:
    ViSession vi_ = VI_NULL;
    std::string resource_;
    std::string selectedModel_;
    bool simulate_ = false;
};

// The supply's one output.
inline constexpr const char *kChannel = "1";

// The three setpoints a user sets by name, as the setpoint map numbers them;
// what a report and an error call them is the map's row.
enum class Setpoint { Voltage = PELKOR_SETPOINT_VOLTAGE, Current = PELKOR_SETPOINT_CURRENT, Ovp = PELKOR_SETPOINT_OVP };
using SetpointText = PelkorSetpointInfo;
// "voltage", "current" or "ovp"; nothing for any other name.
std::optional<Setpoint> setpointNamed(std::string_view name);
const SetpointText &textOf(Setpoint which);
// The map's driver call that sets it (the current as a regulating limit, the OVP limit enabled).
ViStatus setSetpoint(ViSession vi, Setpoint which, double value);

// "on" / "off" in any case and the usual synonyms ("1"/"0", "true"/"false"), for the
// command line and the MQTT topics alike; false for any other text.
// What an option string says of Simulate (the last entry counts, as in the
// driver), or nothing when it does not name it.
std::optional<bool> simulateOption(std::string_view options);

bool parseOnOff(std::string_view text, bool &on);

// The words of the set bits, in bit order ("CV", "REM", ...).
std::vector<std::string> statusWords(std::uint32_t bits);

// The output's state from the status register: "OVP" after a trip, "FOLD"
// after a foldback shutdown, "CV", "CC", or "OFF" when it regulates neither.
const char *modeOf(std::uint16_t statusRegister);

} // namespace pelkor::cli
