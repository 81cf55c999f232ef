// The sequence core on its own: step order over passes, the schedule from the
// run's start, pause / resume / skip, the order of a step's commands, and a
// whole run played on the real clock with a recording supply.
#include "sequence_core.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

namespace {

PelkorSequence makeSequence(std::initializer_list<PelkorSequenceStep> steps) {
    PelkorSequence s{};
    for (const auto &step : steps)
        s.steps[s.numSteps++] = step;
    return s;
}

PelkorSequenceStep step(double v, double i, double ovp, unsigned short seconds) {
    return PelkorSequenceStep{v, i, ovp, 0, 0, seconds};
}

// What the supply received, as "VSET 5" and so on, plus a settable failure.
struct Recorder {
    std::vector<std::string> sent;
    std::vector<double> appliedAt, plannedAt; // when each step was applied, and due
    int failOn = -1;                          // index of the command that fails
    int trippedAfter = -1;                    // OVP reads report a trip from this read on
    int reads = 0;

    int record(const char *name, double value) {
        if ((int)sent.size() == failOn)
            return -7;
        char text[64];
        std::snprintf(text, sizeof text, "%s %g", name, value);
        sent.emplace_back(text);
        return 0;
    }
    static Recorder &of(void *c) { return *static_cast<Recorder *>(c); }
    const PelkorClock *clock = nullptr; // the run's; null: the monotonic clock
    PelkorSetClock *setClock = nullptr; // when the run goes on a set clock
    PelkorSeqOps ops() {
        return PelkorSeqOps{this,
                            [](void *c, double v) { return of(c).record("VSET", v); },
                            [](void *c, double a) { return of(c).record("ISET", a); },
                            [](void *c, double v) { return of(c).record("OVSET", v); },
                            [](void *c, int *t) {
                                auto &r = of(c);
                                *t = r.trippedAfter >= 0 && r.reads++ >= r.trippedAfter;
                                return 0;
                            },
                            [](void *c, const PelkorSeqRunner *r) {
                                of(c).appliedAt.push_back(pelkorClockNow(of(c).clock));
                                of(c).plannedAt.push_back(r->stepStart);
                            },
                            clock};
    }
};

TEST(SequenceCore, StepCommandsPutARaisedLimitFirstAndALoweredOneLast) {
    struct Case {
        const char *what;
        double cellOvp, presentOvp;
        PelkorSeqSetting first, last;
        double limitSent;
    } cases[] = {
        {"raised", 66, 15, PELKOR_SEQ_SET_OVP, PELKOR_SEQ_SET_CURRENT, 66},
        {"lowered", 12, 20, PELKOR_SEQ_SET_VOLTAGE, PELKOR_SEQ_SET_OVP, 12},
        {"unchanged", 20, 20, PELKOR_SEQ_SET_VOLTAGE, PELKOR_SEQ_SET_OVP, 20},
        {"unknown on the supply", 30, PELKOR_SEQ_OVP_UNKNOWN, PELKOR_SEQ_SET_VOLTAGE, PELKOR_SEQ_SET_OVP, 30},
        {"cell of 0 raises to the maximum", 0, 20, PELKOR_SEQ_SET_OVP, PELKOR_SEQ_SET_CURRENT, 66},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const PelkorSequenceStep s = step(10, 2, c.cellOvp, 5);
        PelkorSeqCommand out[3];
        pelkorSeqStepCommands(&s, 66, c.presentOvp, out);
        EXPECT_EQ(out[0].setting, c.first);
        EXPECT_EQ(out[2].setting, c.last);
        for (const auto &cmd : out) {
            if (cmd.setting == PELKOR_SEQ_SET_OVP)
                EXPECT_EQ(cmd.value, c.limitSent);
            else
                EXPECT_EQ(cmd.value, cmd.setting == PELKOR_SEQ_SET_VOLTAGE ? 10.0 : 2.0);
        }
    }
}

TEST(SequenceCore, ApplyTracksTheLimitOnTheSupplyFromStepToStep) {
    // The trip this prevents: VSET 20 reaching a supply still limited at 15 V.
    const auto seq = makeSequence({step(20, 1, 22, 1), step(5, 1, 8, 1), step(7, 1, 8, 1)});
    PelkorSeqRunner r;
    Recorder rec;
    const auto ops = rec.ops();
    ASSERT_EQ(pelkorSeqStart(&r, &seq, 1, 66, 15, 0.0), PELKOR_SEQ_APPLY);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(pelkorSeqApply(&r, &ops), 0);
        pelkorSeqNext(&r, pelkorSeqStepEnd(&r));
    }
    EXPECT_EQ(rec.sent, (std::vector<std::string>{"OVSET 22", "VSET 20", "ISET 1", "VSET 5", "ISET 1", "OVSET 8",
                                                  "VSET 7", "ISET 1", "OVSET 8"}));
}

TEST(SequenceCore, AFailingCommandStopsTheStepAndForgetsTheLimit) {
    const auto seq = makeSequence({step(20, 1, 22, 1), step(10, 1, 30, 1)});
    PelkorSeqRunner r;
    Recorder rec;
    rec.failOn = 0; // the OVSET that goes first
    const auto ops = rec.ops();
    pelkorSeqStart(&r, &seq, 1, 66, 15, 0.0);
    EXPECT_EQ(pelkorSeqApply(&r, &ops), -7);
    EXPECT_TRUE(rec.sent.empty());
    EXPECT_TRUE(rec.appliedAt.empty());
    EXPECT_EQ(r.presentOvp, PELKOR_SEQ_OVP_UNKNOWN);
}

TEST(SequenceCore, StepsAndPassesFollowTheTableAndTheScheduleCountsFromTheStart) {
    const auto seq = makeSequence({step(1, 1, 5, 30), step(2, 1, 5, 60)});
    PelkorSeqRunner r;
    const auto empty = makeSequence({});
    EXPECT_EQ(pelkorSeqStart(&r, &empty, 3, 66, 5, 100.0), PELKOR_SEQ_EMPTY);
    ASSERT_EQ(pelkorSeqStart(&r, &seq, 3, 66, 5, 100.0), PELKOR_SEQ_APPLY);
    std::vector<std::pair<int, unsigned>> order = {{r.step, r.pass}};
    std::vector<double> starts = {r.stepStart};
    // Every tick comes 0.4 s late (commands, a popup): the schedule keeps to k·T.
    int result;
    while ((result = pelkorSeqNext(&r, pelkorSeqStepEnd(&r) + 0.4)) == PELKOR_SEQ_APPLY) {
        order.emplace_back(r.step, r.pass);
        starts.push_back(r.stepStart);
    }
    EXPECT_EQ(result, PELKOR_SEQ_DONE);
    EXPECT_EQ(order, (std::vector<std::pair<int, unsigned>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(starts, (std::vector<double>{100, 130, 190, 220, 280, 310}));
    EXPECT_EQ(r.phase, PELKOR_SEQ_IDLE);
    EXPECT_EQ(r.step, 0);
    EXPECT_EQ(r.passesLeft, 0u);
}

TEST(SequenceCore, PauseResumeAndSkipStartTheStepAtTheirOwnTime) {
    const auto seq = makeSequence({step(1, 1, 5, 30), step(2, 1, 5, 60)});
    PelkorSeqRunner r;
    pelkorSeqStart(&r, &seq, 2, 66, 5, 0.0);

    EXPECT_EQ(pelkorSeqNext(&r, 29.95), PELKOR_SEQ_APPLY); // within the tolerance: on schedule
    EXPECT_EQ(r.stepStart, 30.0);

    EXPECT_EQ(pelkorSeqPause(&r), 0);
    EXPECT_EQ(pelkorSeqNext(&r, 90), PELKOR_SEQ_REFUSED); // a paused run ignores ticks
    EXPECT_EQ(pelkorSeqSkip(&r, 90), PELKOR_SEQ_REFUSED);
    // Resumed with an edited table: the same step, its full hold from now.
    auto edited = seq;
    edited.steps[1].voltage = 11;
    ASSERT_EQ(pelkorSeqResume(&r, &edited, 500), PELKOR_SEQ_APPLY);
    EXPECT_EQ(r.step, 2);
    EXPECT_EQ(pelkorSeqPresentStep(&r)->voltage, 11);
    EXPECT_EQ(pelkorSeqStepEnd(&r), 560);

    EXPECT_EQ(pelkorSeqSkip(&r, 510), PELKOR_SEQ_APPLY); // last step of pass 1: pass 2 at once
    EXPECT_EQ(r.pass, 2u);
    EXPECT_EQ(r.stepStart, 510);
    EXPECT_EQ(pelkorSeqNext(&r, 515), PELKOR_SEQ_APPLY); // an early tick starts the next step now
    EXPECT_EQ(r.stepStart, 515);
    EXPECT_EQ(pelkorSeqSkip(&r, 520), PELKOR_SEQ_REFUSED); // the very last step
    EXPECT_EQ(r.step, 2);
    EXPECT_EQ(pelkorSeqNext(&r, 575), PELKOR_SEQ_DONE);
}

TEST(SequenceCore, RunToEndPlaysEveryStepOnScheduleAndEndsAtZero) {
    // Holds of 1 s and 0 s over two passes; each voltage command takes 50 ms,
    // which a schedule counted from the end of the commands would add up. On
    // a set clock: the run takes no time, and each time it reads is known.
    const auto seq = makeSequence({step(3, 1, 0, 1), step(4, 2, 6, 0)});
    PelkorSeqRunner r;
    Recorder rec;
    PelkorSetClock clock;
    pelkorSetClockInit(&clock, 500.0);
    rec.clock = &clock.clock;
    rec.setClock = &clock;
    rec.trippedAfter = 1; // the second step's read reports a trip
    auto ops = rec.ops();
    ops.setVoltage = [](void *c, double v) {
        Recorder &self = Recorder::of(c);
        pelkorSetClockSet(self.setClock, pelkorClockNow(self.clock) + 0.05);
        return self.record("VSET", v);
    };
    const double start = pelkorClockNow(&clock.clock);
    ASSERT_EQ(pelkorSeqStart(&r, &seq, 2, 7, PELKOR_SEQ_OVP_UNKNOWN, start), PELKOR_SEQ_APPLY);
    ASSERT_EQ(pelkorSeqRunToEnd(&r, &ops, nullptr), 0);
    EXPECT_EQ(rec.sent,
              (std::vector<std::string>{"VSET 3", "ISET 1", "OVSET 7", "VSET 4", "ISET 2", "OVSET 6", "OVSET 7",
                                        "VSET 3", "ISET 1", "VSET 4", "ISET 2", "OVSET 6", "VSET 0", "ISET 0"}));
    ASSERT_EQ(rec.plannedAt.size(), 4u);
    const std::vector<double> due = {0, 1, 1, 2};
    for (size_t i = 0; i < due.size(); ++i) {
        EXPECT_NEAR(rec.plannedAt[i] - start, due[i], 1e-9) << i;
        EXPECT_GE(rec.appliedAt[i], rec.plannedAt[i]) << "step " << i << " started early";
    }
    // the last step's hold of 0 s ends after its settle time, then 0 V goes out
    EXPECT_NEAR(pelkorClockNow(&clock.clock) - start, 2 + 0.05 + PELKOR_SEQ_SETTLE_TIME + 0.05, 1e-9);
    EXPECT_TRUE(r.tripped);
    EXPECT_EQ(r.phase, PELKOR_SEQ_IDLE);
}

volatile std::sig_atomic_t gStop = 0;

void raiseStop(int) {
    gStop = 1;
}

TEST(SequenceCore, RunToEndStopsOnTheFlagAndOnAFailure) {
    const auto seq = makeSequence({step(3, 1, 5, 3600)});
    {
        PelkorSeqRunner r;
        Recorder rec;
        const auto ops = rec.ops();
        // Raised by a signal handler, as the command-line runner's Ctrl-C does.
        gStop = 0;
        struct sigaction onAlarm {};
        struct sigaction previous {};
        onAlarm.sa_handler = raiseStop;
        sigemptyset(&onAlarm.sa_mask);
        ASSERT_EQ(sigaction(SIGALRM, &onAlarm, &previous), 0);
        struct itimerval in300ms {};
        in300ms.it_value.tv_usec = 300000;
        ASSERT_EQ(setitimer(ITIMER_REAL, &in300ms, nullptr), 0);
        pelkorSeqStart(&r, &seq, 1, 7, 5, pelkorClockNow(nullptr));
        EXPECT_EQ(pelkorSeqRunToEnd(&r, &ops, &gStop), 0);
        sigaction(SIGALRM, &previous, nullptr);
        EXPECT_EQ(rec.sent, (std::vector<std::string>{"VSET 3", "ISET 1", "OVSET 5", "VSET 0", "ISET 0"}));
        EXPECT_EQ(r.phase, PELKOR_SEQ_IDLE);
    }
    {
        PelkorSeqRunner r;
        Recorder rec;
        rec.failOn = 1; // ISET of the first step
        const auto ops = rec.ops();
        pelkorSeqStart(&r, &seq, 1, 7, 5, pelkorClockNow(nullptr));
        EXPECT_EQ(pelkorSeqRunToEnd(&r, &ops, nullptr), -7);
        EXPECT_EQ(rec.sent, (std::vector<std::string>{"VSET 3"})); // nothing after the failure
    }
}

} // namespace
