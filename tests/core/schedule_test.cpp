// The sample schedule that the front panel's acquisition and "pelkor log"
// share, and the clock under it: slots on a fixed grid, what is late and what
// is missed, and the one sleep that a stop request ends. The runs go on a set
// clock, so every time a sample sees is known.
#include "clock.h"
#include "schedule.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

TEST(Schedule, NextSlotKeepsTheGridAndSkipsOnlySlotsWhoseStepHasPassed) {
    struct Case {
        unsigned long long k;
        double elapsed, step;
        unsigned long long next;
    } const cases[] = {
        {0, 0.05, 1.0, 1},  // on time
        {0, 1.3, 1.0, 1},   // slot 1 is late but its step lasts: taken late
        {0, 2.5, 1.0, 2},   // slot 1's step is over: it is missed, slot 2 is due
        {3, 9.99, 1.0, 9},  // a long stall: the latest due slot
        {5, 5.2, 0.25, 20}, // quarter-second steps
        {7, 0.0, 2.0, 8},   // a clock that has not moved never goes back
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.next, pelkorSlotNext(c.k, c.elapsed, c.step)) << c.k << " at " << c.elapsed;
    }
}

TEST(Schedule, DurationTakesTheSlotsUpToItsEnd) {
    // 0.1 s steps over 0.3 s: slots 0..3, though 3 x 0.1 is 0.30000000000000004
    EXPECT_TRUE(pelkorSlotWithin(3, 0.1, 0.3));
    EXPECT_FALSE(pelkorSlotWithin(4, 0.1, 0.3));
    EXPECT_TRUE(pelkorSlotWithin(0, 5.0, 0.0)); // a zero duration still takes the first sample
    EXPECT_FALSE(pelkorSlotWithin(1, 5.0, 4.9));
    EXPECT_TRUE(pelkorSlotWithin(3600, 1.0, 3600.0));
}

TEST(Schedule, ASlotBeyondWhatTheClockHoldsStaysInTheFuture) {
    EXPECT_DOUBLE_EQ(pelkorSlotDue(100.0, 2.0, 3), 106.0);
    // a slot whose offset would overflow waits as long as the schedule holds, never wraps to the past
    EXPECT_DOUBLE_EQ(pelkorSlotDue(100.0, PELKOR_LONGEST_SCHEDULE, ~0ull), 100.0 + 2 * PELKOR_LONGEST_SCHEDULE);
}

// A schedule on a set clock: each sample takes the time the test gives it,
// and the sample sees when it was taken.
struct ScheduledRun {
    PelkorSetClock clock{};
    std::vector<double> duration; // of each sample; the last one repeats
    PelkorSlotResult result = PELKOR_SLOT_TAKEN;
    unsigned long long stopAfter = 0;                         // samples; 0: the schedule's own end
    std::vector<std::pair<unsigned long long, double>> taken; // slot, when
    std::vector<unsigned long long> missed;
    volatile std::sig_atomic_t *stop = nullptr;
    std::size_t raiseStopAt = 0; // raises *stop in this sample; 0: never

    void run(double step, unsigned long long lastSlot) {
        pelkorSetClockInit(&clock, 1000.0);
        struct Ctx {
            ScheduledRun *run;
            unsigned long long last;
        } ctx{this, lastSlot};
        PelkorScheduleOps ops{};
        ops.context = &ctx;
        ops.sample = [](void *c, unsigned long long slot) {
            ScheduledRun &r = *static_cast<Ctx *>(c)->run;
            const double now = pelkorClockNow(&r.clock.clock);
            r.taken.emplace_back(slot, now);
            if (r.stop && r.taken.size() == r.raiseStopAt)
                *r.stop = 1;
            const std::size_t i = std::min(r.taken.size(), r.duration.size()) - 1;
            pelkorSetClockSet(&r.clock, now + r.duration[i]);
            return r.stopAfter && r.taken.size() >= r.stopAfter ? PELKOR_SLOT_STOP : r.result;
        };
        ops.missed = [](void *c, unsigned long long n) { static_cast<Ctx *>(c)->run->missed.push_back(n); };
        ops.wanted = [](void *c, unsigned long long k) { return k <= static_cast<Ctx *>(c)->last ? 1 : 0; };
        pelkorScheduleRun(&clock.clock, 1000.0, step, stop, &ops);
    }
};

TEST(Schedule, QuickSamplesAreTakenAtTheirSlotsAndAStopSampleEndsTheRun) {
    ScheduledRun r;
    r.duration = {0.1};
    r.stopAfter = 3;
    r.run(2.0, 100);
    using T = std::vector<std::pair<unsigned long long, double>>;
    EXPECT_EQ(r.taken, (T{{0, 1000.0}, {1, 1002.0}, {2, 1004.0}}));
    EXPECT_TRUE(r.missed.empty());
}

TEST(Schedule, ALateSampleDoesNotMoveTheGridAndASlotWhoseStepPassedIsMissed) {
    ScheduledRun r;
    // sample 1 ends 1 s into slot 2's step: slot 2 is taken late; sample 2
    // runs over slots 3 and 4, which are missed, and slot 5 is due
    r.duration = {0.1, 3.0, 5.5, 0.1};
    r.run(2.0, 6);
    using T = std::vector<std::pair<unsigned long long, double>>;
    EXPECT_EQ(r.taken, (T{{0, 1000.0}, {1, 1002.0}, {2, 1005.0}, {5, 1010.5}, {6, 1012.0}}));
    EXPECT_EQ(r.missed, (std::vector<unsigned long long>{2}));
}

TEST(Schedule, ASampleThatWasNoSampleCountsNothingMissed) {
    ScheduledRun r;
    r.duration = {7.0};
    r.result = PELKOR_SLOT_QUIET; // e.g. the link was down and the reopen took long
    r.run(2.0, 4);
    using T = std::vector<std::pair<unsigned long long, double>>;
    EXPECT_EQ(r.taken, (T{{0, 1000.0}, {3, 1007.0}}));
    EXPECT_TRUE(r.missed.empty());
}

TEST(Schedule, AStopRequestEndsTheWaitBeforeTheNextSlot) {
    static volatile std::sig_atomic_t stop = 0;
    stop = 0;
    ScheduledRun r;
    r.duration = {0.1};
    r.stop = &stop;
    r.raiseStopAt = 2; // raised while sample 1 runs, as a signal handler would
    r.run(2.0, 100);
    EXPECT_EQ(r.taken.size(), 2u);
    EXPECT_LT(pelkorClockNow(&r.clock.clock), 1004.0) << "the run waited for a slot after the stop";
}

TEST(Clock, TheSleepReturnsAtItsTimeOrAtOnceOnAStopRequest) {
    PelkorSetClock clock;
    pelkorSetClockInit(&clock, 10.0);
    volatile std::sig_atomic_t stop = 0;
    EXPECT_EQ(pelkorClockSleepUntil(&clock.clock, 25.0, &stop), 0);
    EXPECT_DOUBLE_EQ(pelkorClockNow(&clock.clock), 25.0);
    // with a stop flag the sleep goes in short slices, so a flag raised on
    // another thread (whose signal interrupted no sleep here) is seen soon
    EXPECT_EQ(pelkorClockSleepUntil(&clock.clock, 20.0, &stop), 0) << "a time passed is no wait";
    stop = 1;
    EXPECT_EQ(pelkorClockSleepUntil(&clock.clock, 99.0, &stop), 1);
    EXPECT_DOUBLE_EQ(pelkorClockNow(&clock.clock), 25.0);
    pelkorSetClockSet(&clock, 5.0);
    EXPECT_DOUBLE_EQ(pelkorClockNow(&clock.clock), 25.0) << "a set clock never goes back";
}

TEST(Clock, TheMonotonicSleepEndsAtItsTime) {
    const double start = pelkorClockNow(nullptr);
    EXPECT_EQ(pelkorClockSleepUntil(nullptr, start + 0.02, nullptr), 0);
    EXPECT_GE(pelkorClockNow(pelkorMonotonicClock()), start + 0.02);
}

} // namespace
