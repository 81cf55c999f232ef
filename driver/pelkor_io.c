/* The pause after each command and the helpers that record errors. */
#define _POSIX_C_SOURCE 200809L
#include "pelkor_internal.h"

#include <errno.h>
#include <math.h>
#include <stdatomic.h>
#include <time.h>

static _Atomic ViReal64 configureableDelay = 0.0;

ViReal64 Pelkor_ConfigureableDelay(void) {
    /* Relaxed order is enough because the delay stands alone: no other data is published along
       with it. */
    return atomic_load_explicit(&configureableDelay, memory_order_relaxed);
}

void Pelkor_SetConfigureableDelay(ViReal64 seconds) {
    atomic_store_explicit(&configureableDelay, seconds, memory_order_relaxed);
}

void Pelkor_Delay(ViReal64 seconds) {
    struct timespec left;
    double whole;

    /* NaN and non-positive values mean no pause */
    if (!(seconds > 0.0)) {
        return;
    }
    /* Splits the time into whole seconds and nanoseconds: 2.5 gives 2 and 500000000. */
    whole = floor(seconds);
    left.tv_sec = (time_t)whole;
    left.tv_nsec = (long)((seconds - whole) * 1e9);
    /* nanosleep rejects a nanosecond field above 999999999 with EINVAL, which would end the loop
       below without any pause. */
    if (left.tv_nsec > 999999999L) {
        left.tv_nsec = 999999999L;
    }
    /* a signal must not shorten the pause the supply needs */
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* The delay is read once per pause, so a change made meanwhile counts from the next one. */
void Pelkor_Pause(void) {
    Pelkor_Delay(Pelkor_ConfigureableDelay());
}

ViStatus Pelkor_RecordError(ViSession vi, ViStatus status) {
    if (status < VI_SUCCESS) {
        Ivi_SetErrorInfo(vi, VI_FALSE, status, VI_SUCCESS, VI_NULL);
    }
    return status;
}

/* Unlike Pelkor_RecordError this does not test the sign, so call it only with a status that is an
   error. */
ViStatus Pelkor_RecordParamError(ViSession vi, ViStatus status, ViInt32 parameterPosition, ViConstString elaboration) {
    Ivi_SetErrorInfo(vi, VI_FALSE, status, Ivi_ParamPositionError(parameterPosition), elaboration);
    return status;
}

ViStatus Pelkor_CheckChannelName(ViSession vi, ViConstString channelName, ViConstString elaboration) {
    ViStatus status;

    if (!Ivi_RangeChecking(vi)) {
        return VI_SUCCESS;
    }
    /* Only the verdict matters here: the coerced name is not asked for, and a positive status
       counts as success. */
    status = Ivi_CoerceChannelName(vi, channelName, VI_NULL);
    if (status < VI_SUCCESS) {
        /* Position 2 is channelName, counting vi as 1. */
        return Pelkor_RecordParamError(vi, status, 2, elaboration);
    }
    return VI_SUCCESS;
}
