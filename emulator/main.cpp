// pelkor-emulator: plays one supply on a pseudo-terminal and/or a TCP port of 127.0.0.1
// until SIGINT or SIGTERM.
#include "emulator.h"
#include "pelkor_version.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

// Turns the command line into an Options object, starts an emulator from it and keeps the process
// alive until a stop signal arrives. Arguments are read left to right, so a repeated option
// overwrites its earlier value. A bad argument ends the program with 2 before any server exists,
// an exception while the servers start ends it with 1, and a normal stop with 0. After the start
// main only sleeps in sigwait, and leaving the try block destroys the emulator.
const char *kUsage = "usage: pelkor-emulator [options]\n"
                     "  --model NAME        model to play (default ZMA12-100; --list-models shows all 59)\n"
                     "  --pty               serve a pseudo-terminal and print its path (default when no --tcp)\n"
                     "  --tcp PORT          serve TCP on 127.0.0.1:PORT (0 picks a free port)\n"
                     "  --load OHMS         resistive load on the output (default 10)\n"
                     "  --transcript FILE   append every received message with its time stamp to FILE\n"
                     "  --fault KIND        none, no-answer, slow, garbled, drop, late, extra-line,\n"
                     "                      overlong, endless or trickle\n"
                     "  --slow-delay MS     delay of slow answers and of the late one in milliseconds (default 500)\n"
                     "  --trickle-interval MS  pause before each byte of a trickled answer (default 100)\n"
                     "  --overlong BYTES    length of an overlong answer with its terminator (default 5000)\n"
                     "  --strict            only CR ends a message; mnemonics in upper case only\n"
                     "  --firmware TEXT     firmware version in the ID? and ROM? answers (default 1.14TR)\n"
                     "  --list-models       print the model table and exit\n"
                     "  --version           print the program's version and exit\n"
                     "  --help              this text\n";

// Succeeds only if the number fills the whole text: for "80x" from_chars stops at the x, so end is
// not the end of the text. The value may be changed even then (to 80 here), so look at the result
// first.
template <typename T> bool parseNumber(std::string_view text, T &value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Returns the exit code instead of exiting, so main can print and leave in one return statement.
int usageError(const std::string &message) {
    std::fprintf(stderr, "pelkor-emulator: %s\n%s", message.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    pelkor::emu::Options options;
    bool pty = false;
    std::optional<unsigned> tcpPort;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Moves i onto the value it hands out, so the loop does not read it again as an option;
        // call it once per option. At the end of the line i stays put.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Alone or before another option, --version prints and exits; "--version 2.00" goes on to
        // the options with a value. The length test comes first because argv[argc] is a null
        // pointer.
        if (arg == "--version" && (i + 1 >= argc || argv[i + 1][0] == '-')) {
            // "--version TEXT" was the firmware option before --firmware; scripts that pass it keep working.
            std::printf("pelkor-emulator %s\n", PELKOR_VERSION_STRING);
            return 0;
        }
        if (arg == "--list-models") {
            for (const auto &m : pelkor::emu::modelTable())
                std::printf("%-12s %s\n", m.name.c_str(), pelkor::emu::familyName(m.family));
            return 0;
        }
        if (arg == "--pty") {
            pty = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--model" || arg == "--tcp" || arg == "--load" || arg == "--transcript" || arg == "--fault" ||
                   arg == "--slow-delay" || arg == "--trickle-interval" || arg == "--overlong" || arg == "--firmware" ||
                   arg == "--version") {
            auto v = value();
            if (!v)
                return usageError(std::string(arg) + " needs a value");
            if (arg == "--model") {
                if (!pelkor::emu::findModel(*v))
                    return usageError("unknown model \"" + std::string(*v) + "\" (see --list-models)");
                options.model = std::string(*v);
            } else if (arg == "--tcp") {
                unsigned port = 0;
                // A minus sign already fails in parseNumber because port is unsigned. The upper
                // bound protects the cast to uint16_t below, where 65536 would wrap to 0 and ask
                // for a free port.
                if (!parseNumber(*v, port) || port > 65535)
                    return usageError("bad port \"" + std::string(*v) + "\"");
                tcpPort = port;
            } else if (arg == "--load") {
                double ohms = 0;
                if (!parseNumber(*v, ohms) || ohms < 0)
                    return usageError("bad load \"" + std::string(*v) + "\"");
                options.loadOhms = ohms;
            } else if (arg == "--transcript") {
                options.transcriptFile = std::string(*v);
            } else if (arg == "--fault") {
                auto f = pelkor::emu::parseFault(*v);
                if (!f)
                    return usageError("unknown fault \"" + std::string(*v) + "\"");
                options.fault = *f;
            } else if (arg == "--slow-delay" || arg == "--trickle-interval") {
                long ms = 0;
                // Both delays share one upper limit, 3600000 ms or one hour.
                if (!parseNumber(*v, ms) || ms < 0 || ms > 3600000)
                    return usageError("bad delay \"" + std::string(*v) + "\"");
                (arg == "--slow-delay" ? options.slowDelay : options.trickleInterval) = std::chrono::milliseconds(ms);
            } else if (arg == "--overlong") {
                std::size_t bytes = 0;
                if (!parseNumber(*v, bytes) || bytes == 0 || bytes > (std::size_t{1} << 30))
                    return usageError("bad length \"" + std::string(*v) + "\"");
                options.overlongBytes = bytes;
            } else {
                // Reached by --firmware and by --version with a text; the other names in the
                // condition above have their own branch.
                options.version = std::string(*v);
            }
        } else {
            return usageError("unknown option \"" + std::string(arg) + "\"");
        }
    }
    // Tests whether a port was given, not its number: "--tcp 0" counts as given and does not bring
    // up the pseudo-terminal.
    if (!tcpPort)
        pty = true;

    // Block the stop signals before any server thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of its creator, so this must come before the servers start;
    // in an unblocked thread the signal's default action would end the process without cleanup.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        pelkor::emu::Emulator emulator(options);
        std::printf("pelkor-emulator: %s, load %g ohm, fault %s%s\n", options.model.c_str(), options.loadOhms,
                    pelkor::emu::faultName(options.fault), options.strict ? ", strict" : "");
        if (pty) {
            std::string path = emulator.servePty();
            std::printf("serving pty %s (resource ASRL%s::INSTR)\n", path.c_str(), path.c_str());
        }
        if (tcpPort) {
            // With "--tcp 0" only the returned number tells a client where to connect.
            unsigned port = emulator.serveTcp(static_cast<std::uint16_t>(*tcpPort));
            std::printf("serving tcp 127.0.0.1:%u (resource TCPIP::127.0.0.1::%u::SOCKET)\n", port, port);
        }
        // Output to a pipe is fully buffered, and sigwait can block without limit; unflushed, the
        // path and port would not reach a waiting script.
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stopSignals, &sig);
        std::printf("pelkor-emulator: stopped by signal %d\n", sig);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pelkor-emulator: %s\n", e.what());
        return 1;
    }
    return 0;
}
