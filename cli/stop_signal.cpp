/*
 * Turns the first SIGINT or SIGTERM into a flag, and runs blocking jobs on a second thread so that
 * the caller can give up on them once the flag is up. Caller and thread meet in one Shared block
 * under its mutex: run() posts a job there, the thread takes it out, runs it unlocked and posts
 * back done and any exception. A job that outlasts the grace after a stop is abandoned, which
 * retires its worker for good and marks the whole process.
 */
#include "stop_signal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <pthread.h>

namespace pelkor::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
std::atomic<bool> abandonedAny{false};

extern "C" void onStopSignal(int signalNumber) {
    if (stopRequested) {
        // The signal is held back while its own handler runs, so the raise takes effect, now with
        // the default action, as the handler returns.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    stopRequested = 1;
}

// How often a wait for a job looks at the stop flag, and how long a job
// (a sample of a supply that answers) may still take after a stop.
constexpr auto kStopPoll = std::chrono::milliseconds(20);
constexpr auto kStopGrace = std::chrono::milliseconds(500);

} // namespace

const volatile std::sig_atomic_t *installStopSignals() {
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a wait in progress ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return &stopRequested;
}

struct StoppableWorker::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    std::exception_ptr failure;
    bool done = false;
    bool quit = false;
};

StopSignalsBlocked::StopSignalsBlocked() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

StoppableWorker::StoppableWorker() : shared_(std::make_shared<Shared>()) {
    const StopSignalsBlocked blocked;
    // The thread holds its own reference to Shared, so the mutex and the flags outlive a worker
    // that is destroyed after an abandoned job.
    thread_ = std::thread([shared = shared_]() {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->quit || shared->job; });
            // Quit alone ends the thread; a job posted before quit is still run first.
            if (!shared->job) {
                return;
            }
            auto job = std::move(shared->job);
            shared->job = nullptr;
            lock.unlock();
            std::exception_ptr failure;
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
            job = nullptr; // what the job owns goes with it, on this thread
            lock.lock();
            shared->failure = failure;
            shared->done = true;
            shared->changed.notify_all();
        }
    });
}

StoppableWorker::~StoppableWorker() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->quit = true;
    }
    shared_->changed.notify_all();
    if (abandoned_) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool StoppableWorker::run(std::function<void()> job, const volatile std::sig_atomic_t *stop) {
    if (abandoned_) {
        return false;
    }
    std::unique_lock lock(shared_->mutex);
    shared_->done = false;
    shared_->job = std::move(job);
    shared_->changed.notify_all();
    std::optional<std::chrono::steady_clock::time_point> giveUp;
    while (!shared_->done) {
        // The grace starts once, when the stop is first seen. A job that ends 300 ms later still
        // returns true; one that needs 600 ms is abandoned.
        if (*stop && !giveUp) {
            giveUp = std::chrono::steady_clock::now() + kStopGrace;
        }
        if (giveUp && std::chrono::steady_clock::now() >= *giveUp) {
            abandoned_ = true;
            abandonedAny = true;
            return false;
        }
        // The signal handler cannot notify a condition variable, so the wait is cut into short
        // polls. It also releases the mutex, without which the thread could not take the job.
        shared_->changed.wait_for(lock, kStopPoll);
    }
    if (shared_->failure) {
        std::rethrow_exception(std::exchange(shared_->failure, nullptr));
    }
    return true;
}

bool jobAbandoned() {
    return abandonedAny;
}

} // namespace pelkor::cli
