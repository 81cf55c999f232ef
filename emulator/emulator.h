// The supply emulator: plays one programmable DC supply of any model of the table,
// served on a pseudo-terminal, a TCP port on 127.0.0.1, or the stand-in GPIB bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define PELKOR_EMU_API __attribute__((visibility("default")))

namespace pelkor::emu {

// Fault injection, applied to each message received while it is set:
//   NoAnswer: recorded and obeyed, no answer sent;  SlowAnswer: answer after Options::slowDelay;
//   Garbled: every second character of the answer replaced by '#';
//   DropConnection: recorded, not obeyed, and the link closed (TCP connection closed, the
//   pseudo-terminal removed, the GPIB device taken off the bus);
//   LateOnce: the next answer comes after Options::slowDelay, then the fault is back to None;
//   ExtraLine: every answer is followed by a second copy of itself, as its own line;
//   Overlong: every answer is padded with spaces to Options::overlongBytes, terminator included;
//   EndlessStream: the answer loses its terminator and the link keeps sending its text over and
//   over until the fault is changed (pty and TCP);
//   Trickle: the answer is sent one byte every Options::trickleInterval (pty and TCP).
enum class Fault {
    None,
    NoAnswer,
    SlowAnswer,
    Garbled,
    DropConnection,
    LateOnce,
    ExtraLine,
    Overlong,
    EndlessStream,
    Trickle
};

// Parses "none", "no-answer", "slow", "garbled", "drop", "late", "extra-line", "overlong",
// "endless", "trickle"; nullopt for anything else.
PELKOR_EMU_API std::optional<Fault> parseFault(std::string_view text);
PELKOR_EMU_API const char *faultName(Fault fault);

struct TranscriptEntry {
    std::chrono::steady_clock::time_point time; // when the complete message was received
    std::string message;                        // without its terminator, e.g. "VSET 12.500000"
};

struct Options {
    std::string model = "ZMA12-100";                // a name of the model table; ID reply "ID <model> Version 1.14TR"
    double loadOhms = 10.0;                         // resistive load for CV/CC crossover
    std::chrono::milliseconds slowDelay{500};       // delay of slow answers and of the late one
    std::chrono::milliseconds trickleInterval{100}; // between the bytes of a trickled answer
    std::size_t overlongBytes = 5000;               // length of an overlong answer with its terminator
    // Strict mode: only the carriage return ends a message (a line feed is a character of it, so
    // the message is refused) and mnemonics are taken in upper case only, as the supply has them.
    bool strict = false;
    std::string version = "1.14TR";       // firmware version in the ID reply
    Fault fault = Fault::None;            // initial fault injection
    std::string transcriptFile;           // when set, every message is also appended there as it arrives
    std::size_t transcriptLimit = 100000; // entries kept in memory, oldest dropped first (0: no limit)
};

// Status register bits.
namespace status {
inline constexpr std::uint16_t CV = 0x0001;
inline constexpr std::uint16_t CC = 0x0002;
inline constexpr std::uint16_t OV = 0x0008;
inline constexpr std::uint16_t OT = 0x0010;
inline constexpr std::uint16_t SD = 0x0020;
inline constexpr std::uint16_t FOLD = 0x0040;
inline constexpr std::uint16_t ERR = 0x0080;
inline constexpr std::uint16_t PON = 0x0100;
inline constexpr std::uint16_t REM = 0x0200;
inline constexpr std::uint16_t ACF = 0x0400;
inline constexpr std::uint16_t OPF = 0x0800;
inline constexpr std::uint16_t SNSP = 0x1000;
} // namespace status

// Error codes the supply reports through "ERR?".
namespace error {
inline constexpr int None = 0;
inline constexpr int Syntax = 4;       // unknown command or bad syntax
inline constexpr int OutOfRange = 5;   // number outside the model's range
inline constexpr int SoftLimit = 6;    // setpoint above VMAX / IMAX
inline constexpr int BadSoftLimit = 7; // soft limit below the present setpoint
inline constexpr int NoQuery = 8;      // data requested without a query
inline constexpr int OvpBelowOut = 9;  // OVP set below the output voltage setpoint
} // namespace error

enum class Family { ZMA, ZMB, ZMC, ZME, ZK };

struct ModelInfo {
    std::string name; // e.g. "ZMA12-100"
    Family family;
    double volts;  // rated voltage
    double amps;   // rated current
    double ovpMax; // 1.1 x rated voltage
};

PELKOR_EMU_API const std::vector<ModelInfo> &modelTable();
PELKOR_EMU_API const ModelInfo *findModel(std::string_view name); // nullptr when unknown
PELKOR_EMU_API const char *familyName(Family family);

// A snapshot of the supply state for tests.
struct State {
    bool output = false;
    double vset = 0, iset = 0, ovset = 0, vmax = 0, imax = 0, delay = 0;
    double vout = 0, iout = 0; // measured at the load
    bool remote = false;
    bool tripped = false; // OVP tripped, cleared by "RST"
    bool hold = false;
    bool fold = false;
    std::uint16_t statusRegister = 0;
    std::uint16_t accumulated = 0;
    std::uint16_t fault = 0;
    std::uint16_t unmask = 0; // the unmask register ("UNMASK?")
    int pendingError = 0;
};

class PELKOR_EMU_API Emulator {
public:
    // Throws std::invalid_argument for a model that is not in the table.
    explicit Emulator(Options options = {});
    ~Emulator(); // stops every server and joins its threads
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    std::string servePty();                         // opens a pseudo-terminal, serves it, returns "/dev/pts/N"
    std::uint16_t serveTcp(std::uint16_t port = 0); // listens on 127.0.0.1 (0 = any free port)
    // Answers on the stand-in GPIB bus (board 0-15, address 0-30). Throws std::invalid_argument
    // for an address out of range or taken by another emulator. Outside tests, the stand-in
    // library also creates emulators itself from PELKOR_EMU_GPIB ("5=ZMA12-100,1:6=ZK60-1").
    void attachGpib(int board, int primaryAddress);
    void detachGpib();

    std::vector<TranscriptEntry> transcript() const;
    void clearTranscript();
    void setFault(Fault fault); // applies to the following messages
    Fault fault() const;

    // Handles one message as if it had arrived on a link (recorded in the transcript, faults
    // ignored); returns the reply without terminator, or nullopt when the message has none.
    std::optional<std::string> exchange(std::string_view message);

    // Test access to the supply state (thread-safe):
    void setLoad(double ohms);
    void forceStatusBits(std::uint16_t bits); // OR-ed into the status register (e.g. 0x0010 OT)
    void clearForcedStatusBits();
    void setPendingError(int code); // sets the error code and the ERR bit
    State state() const;
    const ModelInfo &model() const;

    struct Core; // shared with the servers and the GPIB bus registry

private:
    struct Servers;
    std::shared_ptr<Core> core_;
    std::unique_ptr<Servers> servers_;
};

} // namespace pelkor::emu
