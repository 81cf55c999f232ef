// Threads: several threads sharing one session, and two sessions used at once
// while one of them is being opened. Run under ThreadSanitizer in CI, where a
// data race fails the test; here every exchange must also stay whole.
#include "driver_fixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace driver_test;

namespace {

// A supply with a setpoint that every measurement must read back unchanged.
struct Supply {
    explicit Supply(double setpoint) : volts(setpoint) {
        pelkor::emu::Options options;
        options.loadOhms = 4.0;
        emu = std::make_unique<pelkor::emu::Emulator>(options);
    }
    void configure(ViSession vi) const {
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 10.0));
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", volts));
    }
    // One measurement; false when it failed or read anything but the setpoint.
    bool measuresItsSetpoint(ViSession vi) const {
        ViReal64 value = -1.0;
        return Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &value) == VI_SUCCESS && value == volts;
    }
    Messages messages() const { return messagesOf(*emu); }

    double volts;
    std::unique_ptr<pelkor::emu::Emulator> emu;
};

// Every message of a checked function is followed by the status query of
// that same function: another thread's message never comes in between.
void expectWholeExchanges(const Messages &messages, std::size_t from) {
    for (std::size_t i = from; i < messages.size(); i += 2) {
        ASSERT_LT(i + 1, messages.size()) << messages[i] << " ends the transcript";
        EXPECT_NE("STS?", messages[i]) << "at " << i;
        EXPECT_EQ("STS?", messages[i + 1]) << "after " << messages[i] << " at " << i;
    }
}

TEST(Concurrency, ThreadsSharingOneSessionKeepEveryExchangeWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    Supply supply(5.0);
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSession(serve(*supply.emu, Link::Gpib), kLiveOptions, &vi));
    supply.configure(vi);
    ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureOVP(vi, "1", VI_TRUE, 12.0)); // checks the status: all confirmed
    const std::size_t before = supply.messages().size();

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // a limit of this thread's own that differs from its last, so it is always sent
                const ViReal64 limit = 10.0 + 0.1 * t + 0.05 * (round % 2);
                if (Pelkor_ConfigureOVP(vi, "1", VI_TRUE, limit) != VI_SUCCESS || !supply.measuresItsSetpoint(vi)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
    const Messages messages = supply.messages();
    EXPECT_EQ(before + std::size_t{4} * kThreads * kRounds, messages.size()); // OVSET, STS?, VOUT?, STS?
    expectWholeExchanges(messages, before);
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
}

// One session keeps talking on its own thread while another thread opens a
// second session on a socket, which sets the driver's pause for every session.
TEST(Concurrency, TwoSessionsEachTalkOnlyToTheirOwnSupply) {
    Supply first(5.0);
    Supply second(2.0);
    ViSession firstVi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSession(serve(*first.emu, Link::Gpib), kLiveOptions, &firstVi));
    first.configure(firstVi);
    const std::string secondResource = serve(*second.emu, Link::Tcp);

    std::atomic<bool> secondDone{false};
    std::atomic<int> failures{0};
    std::thread talker([&] {
        // until the second session is done, and a few times after
        for (int after = 0; after < 3; after += secondDone.load() ? 1 : 0) {
            if (!first.measuresItsSetpoint(firstVi)) {
                ++failures;
            }
        }
    });
    std::thread opener([&] {
        ViSession secondVi = VI_NULL;
        if (openSession(secondResource, kLiveOptions, &secondVi) != VI_SUCCESS) {
            ++failures;
        } else {
            second.configure(secondVi);
            if (!second.measuresItsSetpoint(secondVi) || Pelkor_close(secondVi) != VI_SUCCESS) {
                ++failures;
            }
        }
        secondDone = true;
    });
    opener.join();
    talker.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(
        (Messages{"ERR?", "ID?", "STS?", "FOLD?", "STS?", "ISET 10.000000", "STS?", "VSET 2.000000", "VOUT?", "STS?"}),
        second.messages());
    for (const std::string &m : first.messages()) {
        EXPECT_NE("VSET 2.000000", m);
    }
    EXPECT_EQ(5.0, first.emu->state().vset);
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(firstVi));
}

} // namespace
