/* Preloaded into a benchmarked process (LD_PRELOAD) to take the driver's
 * pause after each command out of the figures, as the in-process benchmarks
 * do by setting the pause to zero: the driver waits with nanosleep, and this
 * one returns at once. Benchmarks only; never in a program a user runs. */
/* Declared here rather than taken from <time.h>: only pointers pass through. */
struct timespec;

__attribute__((visibility("default"))) int nanosleep(const struct timespec *request, struct timespec *remaining) {
    (void)request;
    (void)remaining;
    return 0;
}
