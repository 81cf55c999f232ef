// The session lock: re-entrant for its holder, other threads wait until the
// holder's locks balance, and the caller-has-lock flag.
#include "ivi_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace ivitest;

namespace {

// Checks the session lock with two threads: the test's own thread takes it and a second one tries
// to lock, unlock or set a value. Atomics tell the first thread how far the second has come. The
// second thread's results sit in plain variables, so they are read after join() or after an atomic
// store that follows them. Short sleeps give a thread that should be blocked the time to show that
// it is not.
class LockTest : public EngineTest {};

TEST_F(LockTest, OtherThreadsWaitUntilNestedLocksBalance) {
    open("Simulate=1");
    ASSERT_EQ(addReal(kAttrA, IVI_VAL_MULTI_CHANNEL), VI_SUCCESS);
    ASSERT_EQ(Ivi_LockSession(vi_, nullptr), VI_SUCCESS);
    ASSERT_EQ(Ivi_LockSession(vi_, nullptr), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 1.0), VI_SUCCESS) << "the holder goes on";

    std::atomic<int> stage{0};
    ViStatus foreignUnlock = VI_SUCCESS, lockResult = -1, setResult = -1;
    std::thread other([&] {
        foreignUnlock = Ivi_UnlockSession(vi_, nullptr);
        // Stored after foreignUnlock is written, so the main thread may read that plain variable
        // once it has seen stage 1.
        stage = 1;
        setResult = Ivi_SetAttributeViReal64(vi_, "1", kAttrA, 0, 2.0); // waits for the lock
        lockResult = Ivi_LockSession(vi_, nullptr);
        stage = 2;
        Ivi_UnlockSession(vi_, nullptr);
    });
    while (stage.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(foreignUnlock, IVI_ERROR_INVALID_PARAMETER) << "only the holder may unlock";
    // Two locks were taken, so this one brings the depth from 2 to 1 and the other thread's set
    // call must go on waiting.
    ASSERT_EQ(Ivi_UnlockSession(vi_, nullptr), VI_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage.load(), 1) << "one lock is still held";
    ViReal64 v = 0;
    // Still 1.0, which shows that the waiting call has not put its 2.0 into the attribute.
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi_, "1", kAttrA, 0, &v), VI_SUCCESS);
    EXPECT_EQ(v, 1.0);
    ASSERT_EQ(Ivi_UnlockSession(vi_, nullptr), VI_SUCCESS);
    other.join();
    EXPECT_EQ(setResult, VI_SUCCESS);
    EXPECT_EQ(lockResult, VI_SUCCESS);
    EXPECT_EQ(stage.load(), 2);
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi_, "1", kAttrA, 0, &v), VI_SUCCESS);
    EXPECT_EQ(v, 2.0);
    EXPECT_EQ(Ivi_UnlockSession(vi_, nullptr), IVI_ERROR_INVALID_PARAMETER) << "nothing left to unlock";
}

TEST_F(LockTest, CallerHasLockFlagLocksAndUnlocksOnlyOnce) {
    open("Simulate=1");
    ViBoolean has = VI_FALSE;
    ASSERT_EQ(Ivi_LockSession(vi_, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_TRUE);
    ASSERT_EQ(Ivi_LockSession(vi_, &has), VI_SUCCESS); // already held: no second lock
    // The flag was already set at the second lock, so one unlock releases everything. Had two
    // locks been counted, the thread below would block and join() would not return.
    ASSERT_EQ(Ivi_UnlockSession(vi_, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_FALSE);
    ASSERT_EQ(Ivi_UnlockSession(vi_, &has), VI_SUCCESS); // flag clear: nothing to do
    ViStatus fromOther = -1;
    std::thread t([&] {
        fromOther = Ivi_LockSession(vi_, nullptr);
        Ivi_UnlockSession(vi_, nullptr);
    });
    t.join();
    EXPECT_EQ(fromOther, VI_SUCCESS) << "the lock is free again";
}

TEST_F(LockTest, DisposeWakesThreadsWaitingForTheSession) {
    // Kept in a local variable: the test disposes of this session itself, and TearDown() must not
    // do it again.
    ViSession vi = openSession("Simulate=1");
    ASSERT_EQ(Ivi_LockSession(vi, nullptr), VI_SUCCESS);
    std::atomic<bool> started{false};
    ViStatus waited = VI_SUCCESS;
    std::thread t([&] {
        started = true;
        waited = Ivi_LockSession(vi, nullptr);
    });
    while (!started) {
        std::this_thread::yield();
    }
    // The flag is raised just before the lock call, so the pause lets the thread get into its wait
    // before the session goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Ivi_Dispose(vi), VI_SUCCESS); // the holder disposes; its locks go with the session
    t.join();
    EXPECT_EQ(waited, VI_ERROR_INV_SESSION);
}

} // namespace
