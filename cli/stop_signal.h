// Ctrl-C (SIGINT) and SIGTERM for the commands that run until told to stop:
// the first one raises a flag the command polls, so it ends cleanly; a second
// one ends the program at once.
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace pelkor::cli {

// Installs the handlers, lowers the flag and returns it.
const volatile std::sig_atomic_t *installStopSignals();

// While it lives, SIGINT and SIGTERM are blocked in the calling thread, so a
// thread started meanwhile never takes them: the thread that waits for the
// next step has to see them at once.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked &) = delete;
    StopSignalsBlocked &operator=(const StopSignalsBlocked &) = delete;

private:
    sigset_t previous_;
};

// A thread that runs one job at a time (an exchange with the supply) while
// the caller watches the stop flag: a stop is obeyed within a second even
// when the supply is silent and the job would wait out its
// time-outs. The stop signals are never delivered to this thread.
class StoppableWorker {
public:
    StoppableWorker();
    // Joins the thread; one whose job was abandoned is left to finish alone.
    ~StoppableWorker();
    StoppableWorker(const StoppableWorker &) = delete;
    StoppableWorker &operator=(const StoppableWorker &) = delete;

    // Runs job on the thread and waits for it; what the job throws is thrown
    // here. False when *stop rose first:
    // the job is abandoned (it goes on, and everything it touches must be
    // owned by the job itself), and so is the worker.
    bool run(std::function<void()> job, const volatile std::sig_atomic_t *stop);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool abandoned_ = false;
};

// True once a job was abandoned in this process: the program then ends
// without running the driver's clean-up, which would wait for that job.
bool jobAbandoned();

} // namespace pelkor::cli
