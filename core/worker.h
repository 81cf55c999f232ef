/* Instrument I/O off the user-interface thread: one worker thread runs the
 * front panel's driver calls (polls, acquisition samples, the commands that
 * controls send), one job at a time; the driver's session lock keeps them in
 * line with anything the interface thread still calls itself. Jobs hand
 * their results to the panels with PostDeferredCall.
 *
 * Jobs run by deadline, not first come first served:
 * - urgent jobs (a control's commit) run as soon as the driver call in
 *   progress ends, unless that would make a timed job late: then they go
 *   between that job's driver calls;
 * - timed jobs (a sample due at k * T) run at their time, earliest first;
 * - background jobs (a poll) run when nothing else is due, and before each
 *   of their driver calls let through what falls due before that call could
 *   end (pelkorWorkerBeforeCall), so a poll never makes a sample late.
 *
 * Times are seconds on the monotonic clock (pelkorClockNow(NULL), clock.h). */
#ifndef PELKOR_WORKER_H
#define PELKOR_WORKER_H

#ifdef __cplusplus
extern "C" {
#endif

/* A job gets the data and the number it was posted with. */
typedef void (*PelkorJob)(void *data, double value);

typedef enum { PELKOR_JOB_URGENT, PELKOR_JOB_TIMED, PELKOR_JOB_BACKGROUND } PelkorJobKind;

/* Starts the thread; 0, or -1 when it cannot be started. Starting a running
 * worker does nothing. */
int pelkorWorkerStart(void);
/* Lets the job in progress end, drops the jobs not yet started and joins the
 * thread. Safe to call when the worker is not running. */
void pelkorWorkerStop(void);

/* Queues a job; `due` matters for timed jobs only. Returns 0, or -1 when the
 * worker does not run (the job is not queued: the caller does the work). */
int pelkorWorkerPost(PelkorJobKind kind, double due, PelkorJob job, void *data, double value);

/* Inside a job, before each driver call. In a background job it first runs
 * the urgent jobs waiting and every timed job due before this call could
 * end; in a timed job, the urgent jobs waiting. Returns non-zero when the
 * worker is stopping: the job should give up rather than make the call. */
int pelkorWorkerBeforeCall(void);
/* Inside any job, after a driver call: its duration feeds the estimate that
 * pelkorWorkerBeforeCall works with. */
void pelkorWorkerAfterCall(void);

/* One driver call inside a job, timed for the worker's estimate; status
 * receives what the call returns. For jobs that make the call even when the
 * worker is stopping (it lets the job in progress end). */
#define PELKOR_WORKER_TIMED_CALL(status, call)                                                                         \
    do {                                                                                                               \
        pelkorWorkerBeforeCall();                                                                                      \
        (status) = (call);                                                                                             \
        pelkorWorkerAfterCall();                                                                                       \
    } while (0)

/* True on the worker thread. */
int pelkorWorkerIsCurrentThread(void);
/* Waits until the worker has no job running and none waiting that is due
 * (up to `timeout` seconds); 0 when idle, -1 on time-out. */
int pelkorWorkerWaitIdle(double timeout);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_WORKER_H */
