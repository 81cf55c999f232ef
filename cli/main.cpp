// pelkor: the supply from the shell.
//
//   pelkor [-r RESOURCE | -s NAME | --simulate] [--model M] [--options STR] [--json] COMMAND [ARGS]
//
// Exit status: 0 success, 1 the supply or the link failed (the driver's text
// on stderr), 2 bad usage.
#include "commands.h"
#include "pelkor_version.h"
#include "report.h"
#include "stop_signal.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace pelkor::cli;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void printUsage(std::FILE *out) {
    std::fprintf(
        out, "usage: pelkor [-r RESOURCE | -s NAME | --simulate] [--model M] [--options STR] [--json] COMMAND [ARGS]\n"
             "\n"
             "  -r, --resource RESOURCE  the supply: ASRL3::INSTR, ASRL/dev/ttyUSB0::INSTR, GPIB0::5::INSTR,\n"
             "                           TCPIP::host::port::SOCKET (default: $PELKOR_RESOURCE)\n"
             "  -s, --supply NAME        a supply named in the supplies file (man 5 pelkor-supplies)\n"
             "      --simulate           a simulated supply, no instrument needed\n"
             "      --model M            the model, e.g. ZMA60-20 (checked against a live supply)\n"
             "      --options STR        driver options, e.g. \"Cache=0,QueryInstrStatus=0\"\n"
             "      --json               print values as one JSON object\n"
             "      --timeout S          time-out of the open and every exchange (default 5 s;\n"
             "                           list --identify: 0.5 s); 500ms, 2s ...\n"
             "  -h, --help               this text; pelkor COMMAND --help for a command\n"
             "      --version            the program's version\n"
             "\n"
             "commands:\n");
    for (const auto &c : commands()) {
        std::fprintf(out, "  %s\n", c.synopsis);
    }
    std::fprintf(out, "\nexit status: 0 success, 1 the supply or the link failed, 2 bad usage\n");
}

void printCommandHelp(const Command &c) {
    std::printf("usage: pelkor [options] %s\n\n%s\n", c.synopsis, c.help);
}

struct Parsed {
    Invocation in;
    const Command *command = nullptr;
    bool help = false;
    bool version = false;
};

// Options may stand before or after the command; a word that starts with '-'
// and a digit is a (negative) number, not an option.
Parsed parse(int argc, char **argv) {
    Parsed p;
    bool simulate = false;
    std::string resource, supplyName;
    bool endOfOptions = false;
    // a word that is no option: the command's name, then its arguments
    auto positional = [&](const std::string &arg) {
        if (p.command == nullptr) {
            p.command = findCommand(arg);
            if (p.command == nullptr) {
                throw UsageError("unknown command '" + arg + "' (pelkor --help lists them)");
            }
        } else {
            p.in.args.push_back(arg);
        }
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (endOfOptions) {
            positional(arg);
            continue;
        }
        if (arg == "--") { // as getopt: every word after it is no option
            endOfOptions = true;
            continue;
        }
        // a short option with its value attached, as getopt takes it: -rASRL3::INSTR
        auto isShort = [&](const char *option) { return arg.compare(0, 2, option) == 0; };
        auto value = [&](const char *option) -> std::string {
            const std::string prefix = std::string(option) + "=";
            if (option[1] != '-' && arg.size() > 2) {
                return arg.substr(2);
            }
            if (arg.rfind(prefix, 0) == 0) {
                return arg.substr(prefix.size());
            }
            if (i + 1 >= argc) {
                throw UsageError(std::string(option) + " needs a value");
            }
            return argv[++i];
        };
        auto is = [&](const char *option) { return arg == option || arg.rfind(std::string(option) + "=", 0) == 0; };
        auto logOption = [&]() { p.in.logOptionsGiven = true; };
        if (arg == "-h" || arg == "--help") {
            p.help = true;
        } else if (arg == "--version") {
            p.version = true;
        } else if (arg == "--json") {
            p.in.json = true;
        } else if (arg == "--simulate") {
            simulate = true;
        } else if (isShort("-r") || is("--resource")) {
            resource = value(isShort("-r") ? "-r" : "--resource");
        } else if (isShort("-s") || is("--supply")) {
            supplyName = value(isShort("-s") ? "-s" : "--supply");
        } else if (is("--model")) {
            p.in.target.model = value("--model");
        } else if (is("--options")) {
            p.in.target.options = value("--options");
        } else if (is("--timeout")) {
            p.in.timeout = p.in.target.timeout = parseSeconds(value("--timeout"), "--timeout");
            if (*p.in.timeout < 0.001 || *p.in.timeout > 3600) {
                throw UsageError("--timeout takes 1 ms to 1 h");
            }
        } else if (is("--step")) {
            logOption();
            p.in.log.step = parseSeconds(value("--step"), "--step");
        } else if (is("--count")) {
            logOption();
            const double n = parseNumber(value("--count"), "--count");
            if (n < 1 || n != static_cast<double>(static_cast<unsigned long long>(n))) {
                throw UsageError("--count takes a whole number of samples, at least 1");
            }
            p.in.log.count = static_cast<unsigned long long>(n);
        } else if (is("--duration")) {
            logOption();
            p.in.log.duration = parseSeconds(value("--duration"), "--duration");
        } else if (isShort("-o") || is("--output")) {
            logOption();
            p.in.log.file = value(isShort("-o") ? "-o" : "--output");
        } else if (arg.size() > 1 && arg[0] == '-' &&
                   !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')) {
            if (p.command == nullptr || !p.command->ownOptions) {
                throw UsageError("unknown option " + arg);
            }
            p.in.args.push_back(arg);
        } else {
            positional(arg);
        }
    }
    if (p.help || p.version) {
        return p;
    }
    if (p.command == nullptr) {
        throw UsageError("no command given (pelkor --help lists them)");
    }
    if (p.in.logOptionsGiven && std::strcmp(p.command->name, "log") != 0) {
        throw UsageError("--step, --count, --duration and -o belong to the log command");
    }
    if (p.in.log.count && p.in.log.duration) {
        throw UsageError("give --count or --duration, not both");
    }
    if (simulate + !resource.empty() + !supplyName.empty() > 1) {
        throw UsageError("give one of -r RESOURCE, -s NAME and --simulate");
    }
    if (!supplyName.empty()) {
        // the file's model and options, then the command line's (later options win)
        Target named = namedTarget(supplyName);
        simulate = named.simulate;
        resource = named.resource;
        p.in.target.name = named.name;
        if (p.in.target.model.empty()) {
            p.in.target.model = named.model;
        }
        if (!named.options.empty()) {
            p.in.target.options =
                p.in.target.options.empty() ? named.options : named.options + "," + p.in.target.options;
        }
    }
    // --options Simulate=1 is a simulation as --simulate is; the two must not contradict
    if (const auto simulated = simulateOption(p.in.target.options)) {
        if (simulate && !*simulated) {
            throw UsageError(supplyName.empty() ? "--simulate and --options Simulate=0 contradict each other"
                                                : "the supply " + supplyName +
                                                      " is simulated, and --options Simulate=0 contradicts that");
        }
        simulate = simulate || *simulated;
    }
    if (!simulate && resource.empty() && p.command->needsSupply) {
        const char *fromEnvironment = std::getenv("PELKOR_RESOURCE");
        resource = fromEnvironment != nullptr ? fromEnvironment : "";
        if (resource.empty()) {
            throw UsageError("no supply given: use -r RESOURCE, -s NAME, --simulate or set PELKOR_RESOURCE");
        }
    }
    p.in.target.simulate = simulate;
    p.in.target.resource = resource;
    p.in.log.programVersion = PELKOR_VERSION_STRING;
    return p;
}

// A refusal names the supply's code and its meaning; any other failure gives
// the driver's description. With --json the failure is also one object on
// stdout, where a script reads the values.
void reportFailure(const SupplyError &e, bool json) {
    if (e.supplyCode != 0) {
        std::fprintf(stderr, "pelkor: %s: the supply refused it: error %d, %s\n", e.what(), e.supplyCode,
                     e.supplyText.c_str());
    } else {
        std::fprintf(stderr, "pelkor: %s failed\n%s\n", e.what(), e.text.c_str());
    }
    if (json) {
        Report r;
        r.text("failed", "failed", e.what());
        r.integer("status", "status", e.status);
        r.integer("supply_error_code", "supply error code", e.supplyCode);
        r.text("supply_error", "supply error", e.supplyText);
        r.print(stdout, true);
    }
}

// A reader of our output that went away chose to stop: the program ends
// quietly, as any filter does, by the signal a write to it would bring.
[[noreturn]] void endForClosedOutput() {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(kFailed);
}

// Everything printed must have arrived: a failed write (a full disk,
// /dev/full) is an error, never a success.
int finishOutput(int code) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout)) {
        return code;
    }
    if (error == EPIPE) {
        endForClosedOutput();
    }
    std::fprintf(stderr, "pelkor: writing standard output failed: %s\n",
                 error != 0 ? std::strerror(error) : "an earlier write failed");
    return kFailed;
}

// After a stop that abandoned a silent supply's exchange, closing the driver
// would wait for that exchange: the program ends at once, its files flushed.
int finish(int code) {
    code = finishOutput(code);
    if (jobAbandoned()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace

int main(int argc, char **argv) {
    Parsed p;
    try {
        p = parse(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "pelkor: %s\n", e.what());
        return kUsage;
    }
    if (p.version) {
        std::printf("pelkor %s\n", PELKOR_VERSION_STRING);
        return finish(0);
    }
    if (p.help) {
        if (p.command != nullptr) {
            printCommandHelp(*p.command);
        } else {
            printUsage(stdout);
        }
        return finish(0);
    }
    try {
        runCommand(*p.command, p.in);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "pelkor: %s\n", e.what());
        return finish(kUsage);
    } catch (const SupplyError &e) {
        reportFailure(e, p.in.json);
        return finish(kFailed);
    } catch (const OutputClosed &) {
        endForClosedOutput();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pelkor: %s\n", e.what());
        return finish(kFailed);
    }
    return finish(0);
}
