// The supply itself: setpoints, protection, registers and the physics of a resistive load.
// Not thread-safe; the emulator core serialises access.
#pragma once

#include "emulator.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelkor::emu {

class Supply {
public:
    using Clock = std::chrono::steady_clock;

    explicit Supply(const ModelInfo &model, double loadOhms);

    const ModelInfo &model() const { return model_; }

    // Each setter returns an error code (0 when accepted); a refused value changes nothing.
    int setOutput(bool on);
    int setVoltage(double volts);
    int setCurrent(double amps);
    int setOvp(double volts);
    int setVoltageLimit(double volts);
    int setCurrentLimit(double amps);
    int setFaultDelay(double seconds);
    int setFoldback(long mode);
    int setHold(bool on);
    int setRemote(bool remote);
    int mask(std::string_view words);   // takes the named conditions out of the unmask register
    int unmask(std::string_view words); // puts them in
    void trigger();                     // takes the held setpoints
    void clear();                       // back to the safe default state
    void resetProtection();             // clears an OVP trip or a foldback shutdown

    bool aux[2] = {false, false};
    bool cmode = false;
    bool srq = false;

    bool output() const { return output_; }
    double programmedVoltage() const { return heldV_ ? *heldV_ : vset_; }
    double programmedCurrent() const { return heldI_ ? *heldI_ : iset_; }
    double ovp() const { return ovset_; }
    double voltageLimit() const { return vmax_; }
    double currentLimit() const { return imax_; }
    double faultDelay() const { return delay_; }
    long foldback() const { return fold_; }
    bool hold() const { return hold_; }
    bool remote() const { return remote_; }
    bool tripped() const { return tripped_; }
    bool foldedBack() const { return folded_; }
    std::uint16_t unmaskRegister() const { return unmask_; }

    double measuredVoltage() const;
    double measuredCurrent() const;

    // Runs the protection (OVP, foldback after its delay) and accumulates the status;
    // called before and after every message and before every test read.
    void update(Clock::time_point now);

    std::uint16_t status() const;
    std::uint16_t takeAccumulated(); // reading clears
    std::uint16_t takeFault();       // reading clears
    std::uint16_t accumulated() const { return accumulated_; }
    std::uint16_t fault() const { return fault_; }
    int takeError(); // reading clears the error and the ERR bit
    int pendingError() const { return error_; }
    void setError(int code) { error_ = code; }

    void setLoad(double ohms) { load_ = ohms; }
    void forceBits(std::uint16_t bits) { forced_ |= bits; }
    void clearForcedBits() { forced_ = 0; }

private:
    enum class Regulation { Off, CV, CC };
    Regulation regulation() const;
    void accumulate();

    ModelInfo model_;
    double load_;
    bool output_ = true;
    double vset_ = 0, iset_ = 0, ovset_, vmax_, imax_, delay_ = 0;
    std::optional<double> heldV_, heldI_;
    long fold_ = 0;
    bool hold_ = false;
    bool remote_ = false;
    bool tripped_ = false;
    bool folded_ = false;
    std::optional<Clock::time_point> foldSince_; // when the foldback condition began
    std::uint16_t unmask_ = 0;
    std::uint16_t forced_ = 0;
    std::uint16_t accumulated_ = status::PON;
    std::uint16_t fault_ = 0;
    int error_ = 0;
};

// Parses a comma-separated list of condition words (CV, CC, OV, ..., NONE, ALL) into bits;
// nullopt when a word is unknown.
std::optional<std::uint16_t> parseConditions(std::string_view words);

} // namespace pelkor::emu
