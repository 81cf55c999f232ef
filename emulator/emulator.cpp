// The Emulator object: owns the core and the servers that share it.
#include "emulator.h"
#include "core.h"
#include "protocol.h"
#include "stream_link.h"

namespace pelkor::emu {

// This mutex guards only the list of servers. It is separate from the core's mutex, so adding a
// server does not hold up message handling.
struct Emulator::Servers {
    std::mutex mutex;
    std::vector<std::unique_ptr<Server>> running;
};

Emulator::Emulator(Options options)
    : core_(std::make_shared<Core>(std::move(options))), servers_(std::make_unique<Servers>()) {}

// The bus registry is process-wide and shares ownership of the core. Without the detach, the
// device would go on answering on the bus after its emulator is gone.
Emulator::~Emulator() {
    gpib::detachCore(core_.get());
    servers_->running.clear(); // each server stops and joins its thread
}

// The server is started before the list is locked, and enters the list only once it runs; if the
// start throws, the list is unchanged.
std::string Emulator::servePty() {
    std::string path;
    auto server = startPtyServer(core_, path);
    std::lock_guard lock(servers_->mutex);
    servers_->running.push_back(std::move(server));
    return path;
}

// Returns the port that startTcpServer() reports through bound, since a request for port 0 does
// not tell the caller where to connect.
std::uint16_t Emulator::serveTcp(std::uint16_t port) {
    std::uint16_t bound = 0;
    auto server = startTcpServer(core_, port, bound);
    std::lock_guard lock(servers_->mutex);
    servers_->running.push_back(std::move(server));
    return bound;
}

// The bus device works on the same core as the servers, so a setting made over GPIB shows up on
// TCP as well. One emulator may be attached at several addresses.
void Emulator::attachGpib(int board, int primaryAddress) {
    gpib::attachCore(board, primaryAddress, core_);
}

// Removes this emulator from every address it was attached at, not just the latest.
void Emulator::detachGpib() {
    gpib::detachCore(core_.get());
}

// Returns a copy made under the lock, so the caller can walk through it while links go on
// recording.
std::vector<TranscriptEntry> Emulator::transcript() const {
    std::lock_guard lock(core_->mutex);
    return core_->transcript.entries();
}

void Emulator::clearTranscript() {
    std::lock_guard lock(core_->mutex);
    core_->transcript.clear();
}

// Replaces whatever fault was set, including a LateOnce that has not yet fired, and makes
// Core::streaming() false unless the new fault is EndlessStream.
void Emulator::setFault(Fault fault) {
    std::lock_guard lock(core_->mutex);
    core_->fault = fault;
}

Fault Emulator::fault() const {
    std::lock_guard lock(core_->mutex);
    return core_->fault;
}

// Follows the steps of Core::receive() but never looks at the fault, so a LateOnce stays armed for
// the next message on a link. The time is taken before the lock, so waiting for another message
// does not shift the recorded arrival.
std::optional<std::string> Emulator::exchange(std::string_view message) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(core_->mutex);
    core_->transcript.record(message, now);
    core_->supply.update(now);
    auto reply = interpret(core_->supply, message, core_->options.version, core_->options.strict);
    core_->supply.update(std::chrono::steady_clock::now());
    return reply;
}

// The update straight after the change lets the supply react to the new load now, without waiting
// for the next message.
void Emulator::setLoad(double ohms) {
    std::lock_guard lock(core_->mutex);
    core_->supply.setLoad(ohms);
    core_->supply.update(std::chrono::steady_clock::now());
}

void Emulator::forceStatusBits(std::uint16_t bits) {
    std::lock_guard lock(core_->mutex);
    core_->supply.forceBits(bits);
    core_->supply.update(std::chrono::steady_clock::now());
}

void Emulator::clearForcedStatusBits() {
    std::lock_guard lock(core_->mutex);
    core_->supply.clearForcedBits();
}

void Emulator::setPendingError(int code) {
    std::lock_guard lock(core_->mutex);
    core_->supply.setError(code);
    core_->supply.update(std::chrono::steady_clock::now());
}

// Not a passive read: the supply is first updated to the present time, and core_ being a pointer
// lets a const method do so. All values are taken under one lock and so belong to the same moment.
State Emulator::state() const {
    std::lock_guard lock(core_->mutex);
    Supply &s = core_->supply;
    s.update(std::chrono::steady_clock::now());
    State st;
    // Tells whether power is really delivered: a supply that is switched on but tripped or folded
    // back reports false here, with tripped or fold giving the cause.
    st.output = s.output() && !s.tripped() && !s.foldedBack();
    st.vset = s.programmedVoltage();
    st.iset = s.programmedCurrent();
    st.ovset = s.ovp();
    st.vmax = s.voltageLimit();
    st.imax = s.currentLimit();
    st.delay = s.faultDelay();
    st.vout = s.measuredVoltage();
    st.iout = s.measuredCurrent();
    st.remote = s.remote();
    st.tripped = s.tripped();
    st.hold = s.hold();
    st.fold = s.foldedBack();
    st.statusRegister = s.status();
    st.accumulated = s.accumulated();
    st.fault = s.fault();
    st.unmask = s.unmaskRegister();
    st.pendingError = s.pendingError();
    return st;
}

const ModelInfo &Emulator::model() const {
    return core_->supply.model();
}

} // namespace pelkor::emu
