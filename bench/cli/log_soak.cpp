// A long "pelkor log" against the emulator over TCP with faults injected the
// whole time (a dropped link, a silent supply, slow, garbled and doubled
// answers, held errors, another model swapped in and back), then SIGTERM on
// a silent supply. Afterwards the file is checked: every row whole, no time
// going back, every gap between samples explained by an event row; and the
// time from SIGTERM to the program's exit is measured.
//
//   bench_log_soak [SECONDS [STEP]]     default 600 s, step 0.5 s
//
// Exit status 0 when the file passes every check.
#include "child_process.h"
#include "emulator.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;
using pelkor::emu::Emulator;
using pelkor::emu::Fault;

namespace {

std::unique_ptr<Emulator> supply(const char *model, std::uint16_t port) {
    pelkor::emu::Options o;
    o.model = model;
    o.slowDelay = milliseconds(700);
    o.transcriptLimit = 1000;
    auto emu = std::make_unique<Emulator>(o);
    emu->serveTcp(port);
    return emu;
}

struct Row {
    std::string time;
    double elapsed = 0;
    bool sample = false;
    std::string event;
};

// Splits a CSV line into its fields; false when it is not six of them.
bool parse(const std::string &line, Row &row) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (fields.size() != 6 || fields[0].size() != 24 || quoted) {
        return false;
    }
    row.time = fields[0];
    row.elapsed = std::strtod(fields[1].c_str(), nullptr);
    row.sample = !fields[2].empty() && !fields[3].empty() && !fields[4].empty() && fields[5].empty();
    row.event = fields[5];
    return row.sample || !row.event.empty();
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 600.0;
    const double step = argc > 2 ? std::strtod(argv[2], nullptr) : 0.5;
    const fs::path dir = fs::temp_directory_path() / ("pelkor-soak-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "soak.csv";

    auto emu = std::make_unique<Emulator>();
    const std::uint16_t port = emu->serveTcp();
    emu.reset();
    emu = supply("ZMA12-100", port);
    emu->exchange("ISET 1");
    emu->exchange("VSET 5");
    emu->exchange("OUT 1");
    const std::string resource = "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET";
    const pid_t pid = pelkor::child::spawn(
        PELKOR_CLI_PATH, {"-r", resource, "log", "--step", std::to_string(step), "-o", file.string()},
        pelkor::child::environmentWith({}, {"PELKOR_RESOURCE"}), dir / "stdout", dir / "stderr");
    const auto start = steady_clock::now();
    auto until = [&](double s) {
        std::this_thread::sleep_until(start + duration_cast<nanoseconds>(duration<double>(s)));
    };
    auto elapsed = [&] { return duration<double>(steady_clock::now() - start).count(); };

    // one round of faults, about 75 s, repeated until the end
    std::map<std::string, int> injected;
    double t = 5;
    while (t + 80 < seconds) {
        auto fault = [&](Fault f, double lasting) {
            until(t);
            emu->setFault(f);
            injected[pelkor::emu::faultName(f)]++;
            until(t += lasting);
            emu->setFault(Fault::None);
            t += 5;
        };
        fault(Fault::DropConnection, 4);
        fault(Fault::NoAnswer, 8); // the reads time out: the link counts as lost
        fault(Fault::SlowAnswer, 6);
        fault(Fault::Garbled, 3);
        fault(Fault::ExtraLine, 3);
        fault(Fault::LateOnce, 1);
        until(t);
        emu->forceStatusBits(pelkor::emu::status::ERR);
        for (int code : {6, 7, 4}) {
            emu->setPendingError(code);
            until(t += 1.5);
        }
        emu->clearForcedStatusBits();
        injected["errors"] += 3;
        t += 3;
        until(t);
        emu.reset(); // the supply goes away; another model answers, then the first again
        until(t += 3);
        emu = supply("ZK60-1", port);
        until(t += 6);
        emu.reset();
        emu = supply("ZMA12-100", port);
        injected["swap"]++;
        t += 6;
    }
    until(seconds);
    emu->setFault(Fault::NoAnswer);
    std::this_thread::sleep_for(milliseconds(1500)); // a read is waiting on the silent supply
    const auto term = steady_clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double stopMs = duration<double, std::milli>(steady_clock::now() - term).count();
    const double ran = elapsed();

    std::ifstream in(file);
    std::string line;
    std::vector<Row> rows;
    int broken = 0, backwards = 0, unexplained = 0, samples = 0;
    std::map<std::string, int> events;
    std::string text;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("time (UTC)", 0) == 0) {
            continue;
        }
        Row r;
        if (!parse(line, r)) {
            ++broken;
            std::printf("broken row: %s\n", line.c_str());
            continue;
        }
        if (!rows.empty() && (r.time < rows.back().time || r.elapsed < rows.back().elapsed)) {
            ++backwards;
            std::printf("time goes back: %s\n", line.c_str());
        }
        if (r.sample) {
            ++samples;
            // a gap of more than two steps and a sample's own time needs an event between
            for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
                if (!it->sample) {
                    break; // an event row stands in the gap
                }
                if (r.elapsed - it->elapsed > 2 * step + 1.0) {
                    ++unexplained;
                    std::printf("unexplained gap of %.3f s before: %s\n", r.elapsed - it->elapsed, line.c_str());
                }
                break;
            }
        } else {
            events[r.event.substr(0, r.event.find_first_of(":(;"))]++;
        }
        rows.push_back(r);
    }
    std::string tail;
    {
        std::ifstream whole(file, std::ios::binary);
        std::stringstream buffer;
        buffer << whole.rdbuf();
        text = buffer.str();
    }
    const bool endsWhole = !text.empty() && text.back() == '\n';

    std::printf("ran %.1f s, step %g s, exit status %d\n", ran, step,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::printf("faults injected:");
    for (const auto &[name, n] : injected) {
        std::printf(" %s x%d", name.c_str(), n);
    }
    std::printf("\nrows: %d samples, %zu events\n", samples, rows.size() - static_cast<std::size_t>(samples));
    for (const auto &[name, n] : events) {
        std::printf("  %5d  %s\n", n, name.c_str());
    }
    std::printf("broken rows %d, times going back %d, unexplained gaps %d, file ends with a whole row: %s\n", broken,
                backwards, unexplained, endsWhole ? "yes" : "no");
    std::printf("SIGTERM on a silent supply to exit: %.0f ms\n", stopMs);
    std::printf("file kept in %s\n", file.c_str());
    return broken == 0 && backwards == 0 && unexplained == 0 && endsWhole ? 0 : 1;
}
