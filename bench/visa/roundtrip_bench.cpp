// "VOUT?" round trips answered by the supply emulator, through viPrintf/viScanf
// and through a minimal raw client on the same link (the floor), over TCP and
// over a pseudo-terminal. The CPU column is the client thread's own time.
//
// By default an emulator runs inside this process. PELKOR_BENCH_TCP=<port> and
// PELKOR_BENCH_PTY=<path> point the benchmarks at an emulator program instead,
// so bench/visa/pyvisa_compare.py can run every client against the same one.
#include "emulator.h"
#include "visa.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <vector>
#include <unistd.h>

namespace {

struct Target {
    std::unique_ptr<pelkor::emu::Emulator> emulator; // when none is given from outside
    std::string ptyPath;
    std::uint16_t tcpPort = 0;
};

Target &target() {
    static Target t = [] {
        Target made;
        const char *tcp = std::getenv("PELKOR_BENCH_TCP");
        const char *pty = std::getenv("PELKOR_BENCH_PTY");
        if (!tcp || !pty) {
            made.emulator = std::make_unique<pelkor::emu::Emulator>();
        }
        made.tcpPort = tcp ? static_cast<std::uint16_t>(std::strtol(tcp, nullptr, 10)) : made.emulator->serveTcp();
        made.ptyPath = pty ? pty : made.emulator->servePty();
        return made;
    }();
    return t;
}

// The session exactly as the driver configures a serial one.
ViSession openVisa(benchmark::State &state, const std::string &name, ViSession &rm) {
    viOpenDefaultRM(&rm);
    ViSession vi = VI_NULL;
    if (viOpen(rm, name.c_str(), VI_NULL, 100, &vi) < 0) {
        state.SkipWithError(("cannot open " + name).c_str());
        return VI_NULL;
    }
    viSetAttribute(vi, VI_ATTR_TERMCHAR, 13);
    viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    viSetAttribute(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR);
    viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000);
    viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 4000);
    viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS);
    viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS);
    return vi;
}

void visaRoundTrips(benchmark::State &state, const std::string &name, bool traced = false) {
    ViSession rm = VI_NULL;
    if (traced) {
        ::setenv("PELKOR_VISA_TRACE", "/dev/null", 1); // read when the session opens
    }
    const ViSession vi = openVisa(state, name, rm);
    if (traced) {
        ::unsetenv("PELKOR_VISA_TRACE");
    }
    if (vi == VI_NULL) {
        viClose(rm);
        return;
    }
    double volts = 0;
    for (auto _ : state) {
        if (viPrintf(vi, "VOUT?") < 0 || viScanf(vi, "VOUT %lf", &volts) < 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(volts);
    }
    state.SetItemsProcessed(state.iterations());
    viClose(rm);
}

// The floor: one write of the command and reads until the carriage return.
void rawRoundTrips(benchmark::State &state, int fd) {
    char buf[256];
    double volts = 0;
    for (auto _ : state) {
        if (::write(fd, "VOUT?\r", 6) != 6) {
            state.SkipWithError("write failed");
            break;
        }
        std::size_t have = 0;
        while (have == 0 || buf[have - 1] != '\r') {
            const ssize_t n = ::read(fd, buf + have, sizeof buf - have);
            if (n <= 0) {
                state.SkipWithError("read failed");
                return;
            }
            have += static_cast<std::size_t>(n);
        }
        std::from_chars(buf + 5, buf + have - 1, volts); // "VOUT <number>\r"
        benchmark::DoNotOptimize(volts);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Tcp_Visa(benchmark::State &state) {
    visaRoundTrips(state, "TCPIP::127.0.0.1::" + std::to_string(target().tcpPort) + "::SOCKET");
}

// The same with the I/O trace on (to /dev/null): what a traced session costs, beside the
// untraced BM_Tcp_Visa, which pays only the test for a trace.
void BM_Tcp_VisaTraced(benchmark::State &state) {
    visaRoundTrips(state, "TCPIP::127.0.0.1::" + std::to_string(target().tcpPort) + "::SOCKET", true);
}

void BM_Tcp_Raw(benchmark::State &state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(target().tcpPort);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        state.SkipWithError("cannot connect");
    } else {
        rawRoundTrips(state, fd);
    }
    ::close(fd);
}

void BM_Pty_Visa(benchmark::State &state) {
    visaRoundTrips(state, "ASRL" + target().ptyPath + "::INSTR");
}

void BM_Pty_Raw(benchmark::State &state) {
    const int fd = ::open(target().ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    rawRoundTrips(state, fd);
    ::close(fd);
}

BENCHMARK(BM_Tcp_Raw)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_Tcp_Visa)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_Tcp_VisaTraced)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_Pty_Raw)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_Pty_Visa)->UseRealTime()->MinTime(0.3);

} // namespace

// Round-trip times follow the load of the machine, so by default every client runs
// many short repetitions in random order and the medians are compared: a drift of
// the load then affects the floor and our layer alike. Flags given on the command
// line take precedence.
int main(int argc, char **argv) {
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=15";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave.data(), repetitions.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
