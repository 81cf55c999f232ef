// The commands of the pelkor program, as a table: name, synopsis, help and
// the function that runs it. main() parses the options and picks the entry.
#pragma once

#include "logger.h"
#include "supply.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelkor::cli {

struct Invocation {
    Target target;
    bool json = false;
    std::vector<std::string> args; // after the command name
    LogSettings log;
    bool logOptionsGiven = false;
    std::optional<double> timeout; // --timeout, seconds
};

// What a command does with the open supply, its arguments already checked.
using Action = std::function<void(const Supply &)>;

struct Command {
    const char *name;
    const char *synopsis; // after "pelkor [options] "
    const char *help;
    // A command that runs on its own (log, sequence, mqtt, list, run, do) ...
    void (*run)(const Invocation &);
    // Options main() does not know go to args, for the command to read.
    bool ownOptions = false;
    // Whether it talks to one supply (and so needs -r, --simulate or PELKOR_RESOURCE).
    bool needsSupply = true;
    // ... or one that checks its arguments and returns what it does with an
    // open supply, so that many of them share one open (run, do).
    Action (*prepare)(const Invocation &) = nullptr;
    // Options a prepared command's own open adds (status: QueryInstrStatus=0).
    const char *openOptions = "";
};

// Runs one command of the table: opens the supply for a prepared one.
void runCommand(const Command &command, const Invocation &in);

// "sequence run FILE" (sequence.cpp).
void runSequence(const Invocation &in);
// "run FILE|-" and "do 'CMD ARGS' ..." (script.cpp).
void runScript(const Invocation &in);
void runDo(const Invocation &in);
// "list [--identify]" (list.cpp).
void runList(const Invocation &in);

std::span<const Command> commands();
const Command *findCommand(const std::string &name);

// A number from the command line, read without the locale; throws UsageError.
double parseNumber(const std::string &text, const char *what);
// Seconds, plain or with a unit: "0.5", "90s", "15m", "2h", "1d"; 0 up to
// kLongestSchedule, anything else throws UsageError with the limit.
double parseSeconds(const std::string &text, const char *what);

} // namespace pelkor::cli
