// Interim: the servers and the interpreter follow in the next commits.
#include "emulator.h"

#include <stdexcept>

namespace pelkor::emu {
struct Emulator::Core {
    ModelInfo model;
};
namespace {
[[noreturn]] void notYet() {
    throw std::logic_error("emulator: not implemented yet");
}
} // namespace
std::optional<Fault> parseFault(std::string_view) {
    notYet();
}
const char *faultName(Fault) {
    notYet();
}
Emulator::Emulator(Options options) {
    const ModelInfo *m = findModel(options.model);
    if (!m)
        throw std::invalid_argument("unknown model " + options.model);
    core_ = std::make_shared<Core>(Core{*m});
}
Emulator::~Emulator() = default;
std::string Emulator::servePty() {
    notYet();
}
std::uint16_t Emulator::serveTcp(std::uint16_t) {
    notYet();
}
void Emulator::attachGpib(int, int) {
    notYet();
}
void Emulator::detachGpib() {
    notYet();
}
std::vector<TranscriptEntry> Emulator::transcript() const {
    notYet();
}
void Emulator::clearTranscript() {
    notYet();
}
void Emulator::setFault(Fault) {
    notYet();
}
Fault Emulator::fault() const {
    notYet();
}
std::optional<std::string> Emulator::exchange(std::string_view) {
    notYet();
}
void Emulator::setLoad(double) {
    notYet();
}
void Emulator::forceStatusBits(std::uint16_t) {
    notYet();
}
void Emulator::clearForcedStatusBits() {
    notYet();
}
void Emulator::setPendingError(int) {
    notYet();
}
State Emulator::state() const {
    notYet();
}
const ModelInfo &Emulator::model() const {
    return core_->model;
}
} // namespace pelkor::emu
