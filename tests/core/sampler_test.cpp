// The acquisition's samples on the I/O worker, without any panel: a receiver
// that frees each sample the moment it gets it (as a quick interface thread
// may) and scribbles over it first, so a sampler that still read a sample
// after handing it over would see garbage (and AddressSanitizer or valgrind a
// use after free).
#include "acquisition_sampler.h"
#include "clock.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex gMutex;
std::vector<PelkorSample> gReceived;
int gFailAtCall = -1; // the measurement that fails; -1: none
int gCalls = 0;
std::vector<double> gMeasuredAt;

int measure(double *voltage, double *current) {
    const int call = gCalls++;
    gMeasuredAt.push_back(pelkorClockNow(nullptr));
    *voltage = 1.0 + call;
    *current = 0.5;
    return call == gFailAtCall ? -1073807339 /* a time-out */ : 0;
}

void receive(PelkorSample *sample) {
    {
        std::lock_guard lock(gMutex);
        gReceived.push_back(*sample);
    }
    std::memset(sample, 0xff, sizeof *sample); // reused at once
    std::free(sample);
}

class SamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gReceived.clear();
        gCalls = 0;
        gMeasuredAt.clear();
        pelkorSamplerSetup(measure, receive);
        ASSERT_EQ(pelkorWorkerStart(), 0);
    }
    void TearDown() override {
        pelkorSamplerEnd();
        pelkorWorkerStop();
    }
    // Waits until the schedule of `planned` samples `step` apart is over.
    static void runSession(unsigned planned, double step) {
        ASSERT_EQ(pelkorSamplerStart(pelkorClockNow(nullptr), step, planned), 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(step * planned + 0.1));
        ASSERT_EQ(pelkorWorkerWaitIdle(10.0), 0);
    }
};

TEST_F(SamplerTest, EverySampleIsBookedAfterTheReceiverFreedThePreviousOne) {
    runSession(6, 0.03);
    std::lock_guard lock(gMutex);
    ASSERT_EQ(gReceived.size(), 6u);
    for (unsigned k = 0; k < gReceived.size(); ++k) {
        EXPECT_EQ(gReceived[k].slot, k);
        EXPECT_EQ(gReceived[k].status, 0);
        EXPECT_TRUE(pelkorSamplerIsCurrent(&gReceived[k]));
    }
}

TEST_F(SamplerTest, AFailedMeasurementIsHandedOverAndBooksNoFurtherSample) {
    gFailAtCall = 2;
    runSession(6, 0.03);
    gFailAtCall = -1;
    std::lock_guard lock(gMutex);
    ASSERT_EQ(gReceived.size(), 3u) << "the schedule stops at the failure; the panel ends the session";
    EXPECT_LT(gReceived[2].status, 0);
}

// A driver call in progress at the start (a poll's) delays sample 0; the
// next keeps a whole step from it.
TEST_F(SamplerTest, TheStepsCountFromSampleZeroAsItWasTaken) {
    const double busy = 0.15, step = 0.2;
    ASSERT_EQ(pelkorWorkerPost(
                  PELKOR_JOB_URGENT, 0.0,
                  [](void *, double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); },
                  nullptr, busy),
              0);
    ASSERT_EQ(pelkorSamplerStart(pelkorClockNow(nullptr), step, 3), 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(busy + 3 * step));
    ASSERT_EQ(pelkorWorkerWaitIdle(10.0), 0);
    ASSERT_EQ(gMeasuredAt.size(), 3u);
    // within the moment between reading the clock and measuring (1 ms);
    // counted from the start, sample 1 would come `busy` early
    EXPECT_GE(gMeasuredAt[1] - gMeasuredAt[0], step - 0.001);
    EXPECT_GE(gMeasuredAt[2] - gMeasuredAt[0], 2 * step - 0.001);
}

TEST_F(SamplerTest, ATickTakesItsSlotOnce) {
    ASSERT_EQ(pelkorSamplerStart(pelkorClockNow(nullptr), 60.0, 3), 0);
    ASSERT_EQ(pelkorWorkerWaitIdle(10.0), 0);
    ASSERT_EQ(pelkorSamplerRequest(1), 0); // the tick of slot 1 comes before its time
    ASSERT_EQ(pelkorSamplerRequest(1), 0); // and a second time
    ASSERT_EQ(pelkorWorkerWaitIdle(10.0), 0);
    std::lock_guard lock(gMutex);
    ASSERT_EQ(gReceived.size(), 2u);
    EXPECT_EQ(gReceived[1].slot, 1u);
}

TEST_F(SamplerTest, AnEndedSessionTakesNoSampleItBooked) {
    ASSERT_EQ(pelkorSamplerStart(pelkorClockNow(nullptr), 0.5, 3), 0);
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(gMutex);
            if (!gReceived.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pelkorSamplerEnd(); // slot 1 is booked for 0.5 s after the start
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(pelkorWorkerWaitIdle(10.0), 0);
    std::lock_guard lock(gMutex);
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_FALSE(pelkorSamplerIsCurrent(gReceived.data()));
}

} // namespace
