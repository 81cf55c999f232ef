// The I/O worker on its own: jobs that record what ran, and when, with
// sleeps in place of driver calls.
#include "clock.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Guards gRan, because note() runs on the worker's thread while the tests read the list from their
// own. The tests read it without the lock, so they may do so only once the worker is idle or
// stopped.
std::mutex gMutex;
std::vector<std::string> gRan;
double gSampleAt = 0.0;

void note(const std::string &what) {
    std::lock_guard lock(gMutex);
    gRan.push_back(what);
}

// A driver call that takes 200 ms.
void call() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void commitJob(void *, double) {
    pelkorWorkerBeforeCall();
    note("commit");
    call();
    pelkorWorkerAfterCall();
}

void sampleJob(void *, double) {
    gSampleAt = pelkorClockNow(nullptr);
    pelkorWorkerBeforeCall();
    note("sample");
    call();
    pelkorWorkerAfterCall();
}

// Three calls; the operator commits during the first.
void pollJob(void *, double) {
    for (int i = 0; i < 3; ++i) {
        // A non-zero result means the worker is stopping. The job then has to return without
        // making its call, and it skips pelkorWorkerAfterCall as well.
        if (pelkorWorkerBeforeCall() != 0) {
            note("poll gave up");
            return;
        }
        note("poll " + std::to_string(i));
        if (i == 0)
            pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, commitJob, nullptr, 0.0);
        call();
        pelkorWorkerAfterCall();
    }
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRan.clear();
        ASSERT_EQ(pelkorWorkerStart(), 0);
    }
    void TearDown() override { pelkorWorkerStop(); }
};

TEST_F(WorkerTest, APollsCallWaitsForASampleDueBeforeItCouldEndAndTheCommitComesNext) {
    // Calls take 0.2 s, so the poll's first runs from about 0 to 0.2 s and its second would run
    // from 0.2 to 0.4 s, across the due time of 0.3 s.
    const double due = pelkorClockNow(nullptr) + 0.3; // falls in the poll's second call
    ASSERT_EQ(pelkorWorkerPost(PELKOR_JOB_TIMED, due, sampleJob, nullptr, 0.0), 0);
    ASSERT_EQ(pelkorWorkerPost(PELKOR_JOB_BACKGROUND, 0.0, pollJob, nullptr, 0.0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(pelkorWorkerWaitIdle(10.0), 0);
    // The commit is posted during "poll 0" yet follows the sample: started at 0.2 s it too would
    // last beyond 0.3 s.
    EXPECT_EQ(gRan, (std::vector<std::string>{"poll 0", "sample", "commit", "poll 1", "poll 2"}));
    EXPECT_GE(gSampleAt, due) << "a timed job never starts early";
}

TEST_F(WorkerTest, StoppingDropsWhatHasNotStartedAndTellsTheJobInProgressToGiveUp) {
    ASSERT_EQ(pelkorWorkerPost(PELKOR_JOB_TIMED, pelkorClockNow(nullptr) + 60.0, sampleJob, nullptr, 0.0), 0);
    ASSERT_EQ(pelkorWorkerPost(PELKOR_JOB_BACKGROUND, 0.0, pollJob, nullptr, 0.0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // inside the poll's first call
    pelkorWorkerStop();
    // Neither the commit posted during "poll 0" nor the sample due in 60 s appears, as neither had
    // started.
    EXPECT_EQ(gRan, (std::vector<std::string>{"poll 0", "poll gave up"}));
    EXPECT_EQ(pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, commitJob, nullptr, 0.0), -1);
    EXPECT_EQ(pelkorWorkerIsCurrentThread(), 0);
}

} // namespace
