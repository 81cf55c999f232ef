// A lab on one machine: N bridges ("pelkor mqtt", separate processes) against
// N emulated supplies over TCP, one mosquitto broker, one subscriber. Measured
// at the subscriber: readings lost (slots between a bridge's first and last
// reading that never arrived), the delay from a reading's time stamp to its
// arrival (median, 99th percentile, worst), and the CPU each bridge used.
// Slots a bridge skipped because a reading took longer than the interval
// (it says so in an event) are counted apart from readings lost on the way.
//   bench_mqtt [SECONDS=30] [BRIDGES=10] [INTERVAL=0.2] [nopause]
// nopause preloads into the bridges a nanosleep that returns at once, which
// takes the pause the driver leaves after each command for a real supply out
// of the figures: what remains is the bridge and the broker.
#include "emulator.h"
#include "mosquitto_broker.h"

#include <mosquitto.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;

// Milliseconds since the epoch of "2026-12-15T21:55:48.123Z".
long long isoMillis(const std::string &text) {
    std::tm parts{};
    int ms = 0;
    // fields of bounded width, and all seven or the text is refused
    // NOLINTNEXTLINE(cert-err34-c)
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &ms) != 7) {
        return -1;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<long long>(timegm(&parts)) * 1000 + ms;
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stoull(field);
        } else if (i == 15) {
            system = std::stoull(field);
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Seen {
    long long first = -1, last = -1;
    unsigned long long count = 0;
};

struct Collector {
    std::mutex mutex;
    std::map<std::string, Seen> bridges;
    std::vector<double> delays; // ms
    unsigned long long missedEvents = 0;
    bool measuring = false;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace

// A failure ends the benchmark with the exception's report.
int main(int argc, char **argv) { // NOLINT(bugprone-exception-escape)
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 30;
    const int count = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 10;
    const std::string interval = argc > 3 ? argv[3] : "0.2";
    const double step = std::strtod(interval.c_str(), nullptr);
    const bool noPause = argc > 4 && std::string(argv[4]) == "nopause";
    const std::vector<std::string> environment = pelkor::child::environmentWith(
        noPause ? std::vector<std::string>{std::string("LD_PRELOAD=") + PELKOR_NO_PAUSE_PATH}
                : std::vector<std::string>{});

    pelkor::test::MosquittoBroker broker;
    std::vector<std::unique_ptr<pelkor::emu::Emulator>> supplies;
    std::vector<pid_t> bridges;
    for (int i = 0; i < count; ++i) {
        supplies.push_back(std::make_unique<pelkor::emu::Emulator>());
        supplies.back()->exchange("OUT 1");
    }

    mosquitto_lib_init();
    Collector collector;
    mosquitto *sub = mosquitto_new(nullptr, true, &collector);
    mosquitto_connect_callback_set(sub, [](mosquitto *m, void *, int) {
        mosquitto_subscribe(m, nullptr, "pelkor/+/readings", 0);
        mosquitto_subscribe(m, nullptr, "pelkor/+/events", 1);
    });
    mosquitto_message_callback_set(sub, [](mosquitto *, void *self, const mosquitto_message *m) {
        const long long now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        auto *c = static_cast<Collector *>(self);
        const std::string topic = m->topic;
        const std::string payload(static_cast<const char *>(m->payload), static_cast<std::size_t>(m->payloadlen));
        std::lock_guard lock(c->mutex);
        if (!c->measuring) {
            return;
        }
        if (topic.ends_with("/events")) {
            const auto at = payload.find("\"event\":\"missed ");
            if (at != std::string::npos) {
                c->missedEvents += std::strtoull(payload.c_str() + at + 16, nullptr, 10);
            }
            return;
        }
        const auto at = payload.find("\"time\":\"");
        const long long stamp = at == std::string::npos ? -1 : isoMillis(payload.substr(at + 8, 24));
        Seen &s = c->bridges[topic];
        s.first = s.first < 0 ? stamp : s.first;
        s.last = stamp;
        ++s.count;
        c->delays.push_back(static_cast<double>(now - stamp));
    });
    mosquitto_connect(sub, "127.0.0.1", broker.port(), 30);
    mosquitto_loop_start(sub);

    for (int i = 0; i < count; ++i) {
        const std::string resource =
            "TCPIP::127.0.0.1::" + std::to_string(supplies[static_cast<std::size_t>(i)]->serveTcp()) + "::SOCKET";
        const pid_t pid = pelkor::child::spawn(PELKOR_CLI_PATH,
                                               {"-r", resource, "mqtt", "--broker", broker.url(), "--name",
                                                "b" + std::to_string(i), "--interval", interval},
                                               environment, "/dev/null", "/dev/null");
        if (pid < 0) {
            std::fprintf(stderr, "cannot start %s\n", PELKOR_CLI_PATH);
            return 1;
        }
        bridges.push_back(pid);
    }
    // connected and settled before the count starts
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> cpuBefore;
    cpuBefore.reserve(bridges.size());
    for (pid_t pid : bridges) {
        cpuBefore.push_back(cpuSeconds(pid));
    }
    {
        std::lock_guard lock(collector.mutex);
        collector.measuring = true;
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> cpu;
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        cpu.push_back(100.0 * (cpuSeconds(bridges[i]) - cpuBefore[i]) / wall);
    }
    {
        std::lock_guard lock(collector.mutex);
        collector.measuring = false;
    }
    for (pid_t pid : bridges) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    mosquitto_disconnect(sub);
    mosquitto_loop_stop(sub, false);
    mosquitto_destroy(sub);
    mosquitto_lib_cleanup();

    unsigned long long received = 0, expected = 0;
    for (const auto &[topic, s] : collector.bridges) {
        received += s.count;
        expected +=
            static_cast<unsigned long long>(std::llround(static_cast<double>(s.last - s.first) / (step * 1000.0))) + 1;
    }
    std::printf("%d bridges, %s s interval, %.0f s measured%s\n", count, interval.c_str(), wall,
                noPause ? ", without the driver's pause" : "");
    std::printf("bridges heard from:   %zu of %d\n", collector.bridges.size(), count);
    const unsigned long long accounted = received + collector.missedEvents;
    std::printf("slots:                %llu, readings received %llu, skipped by the bridges %llu, lost %llu\n",
                expected, received, collector.missedEvents, expected > accounted ? expected - accounted : 0ULL);
    std::printf("delay stamp->arrival: median %.1f ms, p99 %.1f ms, max %.1f ms\n", percentile(collector.delays, 0.5),
                percentile(collector.delays, 0.99), percentile(collector.delays, 1.0));
    std::printf("CPU per bridge:       mean %.2f %%, max %.2f %% of one core\n",
                cpu.empty() ? 0 : std::accumulate(cpu.begin(), cpu.end(), 0.0) / static_cast<double>(cpu.size()),
                cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()));
    return 0;
}
