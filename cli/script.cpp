// Many commands on one open of the supply: "run FILE|-" reads them from a
// script, "do" takes them as arguments. Every line is checked before the
// supply is opened; the first line that fails stops the rest.
#include "commands.h"
#include "regular_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace pelkor::cli {

namespace {

// A script is a few lines typed by a person or a program: more than this is
// a wrong file (/dev/zero, a data log), refused before it fills memory.
constexpr std::size_t kLargestScript = 1 << 20;

// One command that passed the checks. number and text are kept only to name the place when act
// fails later.
struct Line {
    std::size_t number;
    std::string text;
    Action act;
};

// Splits at blanks, tabs and carriage returns, so scripts with CRLF line ends work. Runs of
// separators give no empty words, and a blank text gives an empty list. There is no quoting.
std::vector<std::string> wordsOf(const std::string &text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r", at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(" \t\r", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // After the last word this is npos, from which the next search finds nothing, and the loop
        // ends.
        at = end;
    }
    return words;
}

// "sleep S": a pause between commands, only in scripts.
Action prepareSleep(const std::vector<std::string> &args) {
    if (args.size() != 1) {
        throw UsageError("sleep takes one time, e.g. sleep 0.5 or sleep 2s");
    }
    const double seconds = parseSeconds(args[0], "sleep");
    // Both ends are allowed: 0 and 86400 pass.
    if (seconds < 0 || seconds > 86400) {
        throw UsageError("sleep takes 0 s to 1 d");
    }
    // Captured by value, because the action runs long after this function has returned.
    return [seconds](const Supply &) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
}

// Turns one text into a runnable action without touching the supply. The text must hold at least
// one word, since front() on an empty list is undefined; both callers make sure of that before
// they get here.
Line prepareLine(const Invocation &in, const char *unit, std::size_t number, const std::string &text) {
    const std::string where = unit + (" " + std::to_string(number)) + " (" + text + "): ";
    try {
        std::vector<std::string> words = wordsOf(text);
        const std::string name = words.front();
        words.erase(words.begin());
        for (const auto &w : words) {
            // Negative numbers and a lone "-" are let through as arguments: "-5" and "-.5" pass,
            // "-v" and "--json" are refused.
            if (w.size() > 1 && w[0] == '-' && !(std::isdigit(static_cast<unsigned char>(w[1])) || w[1] == '.')) {
                throw UsageError("options go on pelkor's own command line, not on a line");
            }
        }
        if (name == "sleep") {
            return {number, text, prepareSleep(words)};
        }
        const Command *command = findCommand(name);
        if (command == nullptr || command->prepare == nullptr) {
            throw UsageError("'" + name +
                             "' cannot run here: a line takes identify, measure, set, output, remote, clear-ovp, "
                             "reset, status or sleep");
        }
        // A copy of the whole invocation with only the arguments replaced, so the options from the
        // command line hold for each line.
        Invocation one = in;
        one.args = std::move(words);
        return {number, text, command->prepare(one)};
    } catch (const UsageError &e) {
        throw UsageError(where + e.what());
    }
}

// unit: what a number counts in messages, "line" of a script or "command" of do.
void runLines(const Invocation &in, const char *unit, const std::vector<std::pair<std::size_t, std::string>> &texts) {
    std::vector<Line> lines;
    lines.reserve(texts.size());
    for (const auto &[number, text] : texts) {
        lines.push_back(prepareLine(in, unit, number, text));
    }
    if (lines.empty()) {
        throw UsageError("no commands to run");
    }
    // Opened once for all the lines and released when this function is left, also by an exception.
    const Supply supply(in.target);
    for (const auto &line : lines) {
        try {
            line.act(supply);
            std::fflush(stdout); // each result as soon as it is known
        } catch (const SupplyError &e) {
            // Thrown anew so that only the message gains the place; the status, text and supply's
            // own code pass on unchanged. Lines before this one have already taken effect and are
            // not undone.
            throw SupplyError(e.status,
                              unit + (" " + std::to_string(line.number)) + " (" + line.text + "): " + e.what(), e.text,
                              e.supplyCode, e.supplyText);
        }
    }
}

std::string readScript(const std::string &path) {
    const bool standardInput = path == "-";
    // Unlike readRegularFile, this accepts a FIFO or a device and may wait for its writer, so a
    // script can be piped in by name.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw UsageError("cannot read the script " + path + ": " + std::strerror(errno));
    }
    std::string text;
    const int error = readAll(fd, text, kLargestScript);
    // Standard input belongs to the process and stays open.
    if (!standardInput) {
        ::close(fd);
    }
    if (error == EFBIG) {
        throw UsageError("the script " + path + " is larger than 1 MiB: not a script");
    }
    if (error != 0) {
        throw UsageError("cannot read the script " + path + ": " + std::strerror(error));
    }
    return text;
}

} // namespace

void runScript(const Invocation &in) {
    if (in.args.size() != 1) {
        throw UsageError("run takes one script file, or - for standard input");
    }
    const std::string text = readScript(in.args[0]);
    std::vector<std::pair<std::size_t, std::string>> lines;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the text's end: in "sleep 1\nmeasure" the second
        // search finds nothing, end becomes 15 and at 16, which stops the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        // Counted before blank and comment lines are dropped, so messages give the number an
        // editor shows.
        ++number;
        at = end + 1;
        if (line.find('\0') != std::string::npos) {
            throw UsageError("line " + std::to_string(number) + " of " + in.args[0] +
                             " holds a NUL byte: not a script");
        }
        // A '#' starts a comment wherever it stands, even inside a word; without one, find gives
        // npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        if (!wordsOf(line).empty()) {
            // The test above guarantees a character to find, so neither search gives npos. "
            // measure # now" is cut to "  measure ", then first is 2, last is 8 and "measure"
            // remains.
            const auto first = line.find_first_not_of(" \t");
            const auto last = line.find_last_not_of(" \t\r");
            lines.emplace_back(number, line.substr(first, last - first + 1));
        }
    }
    runLines(in, "line", lines);
}

void runDo(const Invocation &in) {
    std::vector<std::pair<std::size_t, std::string>> lines;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        // An empty argument is refused here, while a blank script line is skipped; it would also
        // break prepareLine, which needs a first word.
        if (wordsOf(in.args[i]).empty()) {
            throw UsageError("command " + std::to_string(i + 1) + " of do is empty");
        }
        lines.emplace_back(i + 1, in.args[i]);
    }
    runLines(in, "command", lines);
}

} // namespace pelkor::cli
