// The front panel's I/O worker: one thread, three queues, deadline first.
// See worker.h.
#include "worker.h"

#include "clock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Until calls have been measured, assume a serial exchange with its pause.
constexpr double kFirstEstimate = 0.2;
// Added to the longest recent call: scheduling jitter of the thread.
constexpr double kMargin = 0.02;
// How late a commit may make a timed job rather than wait for it.
constexpr double kSlack = 0.02;
// Before a timed job, the worker stays awake this long rather than sleep.
constexpr double kAwake = 0.015;

thread_local bool tOnWorker = false;

struct Job {
    PelkorJobKind kind;
    double due;
    unsigned long long order; // keeps equal deadlines first come, first served
    PelkorJob run;
    void *data;
    double value;
};

class Worker {
public:
    int start() {
        std::lock_guard lock(mutex_);
        if (thread_.joinable())
            return 0;
        stopping_ = false;
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (...) {
            return -1;
        }
        return 0;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable())
                return;
            stopping_ = true;
            dropPending();
        }
        wake_.notify_all();
        if (tOnWorker) {
            thread_.detach(); // a job ended the program; the loop ends after it
            return;
        }
        thread_.join();
        idle_.notify_all();
    }

    int post(PelkorJobKind kind, double due, PelkorJob run, void *data, double value) {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable() || stopping_)
                return -1;
            Job job{kind, kind == PELKOR_JOB_TIMED ? due : 0.0, ++order_, run, data, value};
            if (kind == PELKOR_JOB_URGENT)
                urgent_.push_back(job);
            else if (kind == PELKOR_JOB_BACKGROUND)
                background_.push_back(job);
            else
                timed_.insert(std::upper_bound(timed_.begin(), timed_.end(), job, earlier), job);
        }
        wake_.notify_all();
        return 0;
    }

    // A background job's pause before its next driver call: what cannot wait
    // for that call's end runs first.
    int beforeCall() {
        std::unique_lock lock(mutex_);
        if (current_ == PELKOR_JOB_BACKGROUND) {
            while (!stopping_ && runDue(lock)) {
            }
        } else if (current_ == PELKOR_JOB_TIMED && callsInJob_ > 0) {
            letUrgentThrough(lock); // between its calls, never before its first
        }
        ++callsInJob_;
        callStart_ = pelkorClockNow(nullptr);
        return stopping_ ? 1 : 0;
    }

    void afterCall() {
        std::lock_guard lock(mutex_);
        if (callStart_ <= 0.0)
            return;
        durations_[next_++ % durations_.size()] = pelkorClockNow(nullptr) - callStart_;
        callStart_ = 0.0;
    }

    bool onThread() const { return tOnWorker; }

    int waitIdle(double timeout) {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(mutex_);
        const auto until =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
        while (!idle()) {
            if (Clock::now() >= until)
                return -1;
            // A timed job that falls due wakes the worker, not us: look again soon.
            idle_.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(20)));
        }
        return 0;
    }

private:
    static bool earlier(const Job &a, const Job &b) { return a.due < b.due || (a.due == b.due && a.order < b.order); }

    static Job take(std::deque<Job> &queue) {
        Job job = queue.front();
        queue.pop_front();
        return job;
    }

    // Nothing running, nothing waiting that is due now.
    bool idle() const {
        return running_ == 0 && urgent_.empty() && background_.empty() &&
               (timed_.empty() || timed_.front().due > pelkorClockNow(nullptr));
    }

    // The longest of the recent durations; kFirstEstimate until measured.
    static double longest(const std::array<double, 8> &recent) {
        const double most = *std::max_element(recent.begin(), recent.end());
        return most > 0.0 ? most : kFirstEstimate;
    }

    // How long the next driver call may take.
    double estimate() const { return longest(durations_) + kMargin; }

    void dropPending() {
        urgent_.clear();
        background_.clear();
        timed_.clear();
    }

    // Sleeps towards `when`; callers look at the queues again afterwards. The
    // last few milliseconds are spent awake: on a busy machine a thread that
    // sleeps to the deadline is woken tens of milliseconds late.
    void waitUntil(std::unique_lock<std::mutex> &lock, double when) {
        const double wait = when - pelkorClockNow(nullptr);
        if (wait > kAwake) {
            wake_.wait_for(lock, std::chrono::duration<double>(wait - kAwake));
        } else if (wait > 0) {
            lock.unlock();
            while (pelkorClockNow(nullptr) < when) {
            }
            lock.lock();
        }
    }

    void runNested(std::unique_lock<std::mutex> &lock, const Job &job) {
        const PelkorJobKind outer = current_;
        const double outerStart = callStart_, started = pelkorClockNow(nullptr);
        const int outerCalls = callsInJob_;
        current_ = job.kind;
        callsInJob_ = 0;
        ++running_;
        lock.unlock();
        job.run(job.data, job.value);
        lock.lock();
        // What a commit takes: urgent jobs of one driver call.
        if (job.kind == PELKOR_JOB_URGENT && callsInJob_ == 1)
            urgentDurations_[urgentNext_++ % urgentDurations_.size()] = pelkorClockNow(nullptr) - started;
        --running_;
        current_ = outer;
        callStart_ = outerStart;
        callsInJob_ = outerCalls;
        if (idle())
            idle_.notify_all();
    }

    // Runs (or waits for) what must come before anything else starts now, and
    // returns false when there is none. A timed job that is due runs; an
    // urgent one runs unless it would make a timed job more than kSlack late,
    // and then waits for that job, whose calls let it through between them.
    bool runDue(std::unique_lock<std::mutex> &lock) {
        const double now = pelkorClockNow(nullptr);
        const bool timedWaiting = !timed_.empty();
        if (timedWaiting && timed_.front().due <= now) {
            Job job = timed_.front();
            timed_.erase(timed_.begin());
            runNested(lock, job);
            return true;
        }
        if (!urgent_.empty()) {
            // A commit is a command, and the link's pause after it delays the
            // next call by about as long again.
            if (!timedWaiting || now + 2 * longest(urgentDurations_) + kMargin <= timed_.front().due + kSlack)
                runNested(lock, take(urgent_));
            else
                waitUntil(lock, timed_.front().due);
            return true;
        }
        if (timedWaiting && now + estimate() > timed_.front().due + kSlack) {
            waitUntil(lock, timed_.front().due);
            return true;
        }
        return false;
    }

    // Inside a timed job, between its driver calls: the commits waiting.
    void letUrgentThrough(std::unique_lock<std::mutex> &lock) {
        while (!stopping_ && !urgent_.empty())
            runNested(lock, take(urgent_));
    }

    void loop() {
        tOnWorker = true;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (runDue(lock))
                continue;
            if (!background_.empty()) {
                runNested(lock, take(background_));
            } else if (!timed_.empty()) {
                waitUntil(lock, timed_.front().due - estimate());
            } else {
                idle_.notify_all();
                wake_.wait(lock);
            }
        }
        idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> urgent_, background_;
    std::vector<Job> timed_; // sorted by deadline
    unsigned long long order_ = 0;
    bool stopping_ = false;
    int running_ = 0;
    PelkorJobKind current_ = PELKOR_JOB_URGENT;
    int callsInJob_ = 0; // driver calls the running job has begun
    double callStart_ = 0.0;
    std::array<double, 8> durations_{}, urgentDurations_{}; // recent calls, recent urgent jobs
    unsigned long next_ = 0, urgentNext_ = 0;
    std::thread thread_;
};

Worker &worker() {
    static Worker w;
    return w;
}

} // namespace

extern "C" {

int pelkorWorkerStart(void) {
    return worker().start();
}

void pelkorWorkerStop(void) {
    worker().stop();
}

int pelkorWorkerPost(PelkorJobKind kind, double due, PelkorJob job, void *data, double value) {
    if (!job)
        return -1;
    return worker().post(kind, due, job, data, value);
}

int pelkorWorkerBeforeCall(void) {
    return worker().onThread() ? worker().beforeCall() : 0;
}

void pelkorWorkerAfterCall(void) {
    if (worker().onThread())
        worker().afterCall();
}

int pelkorWorkerIsCurrentThread(void) {
    return worker().onThread() ? 1 : 0;
}

int pelkorWorkerWaitIdle(double timeout) {
    return worker().waitIdle(timeout);
}

} // extern "C"
