// The per-session lock: recursive within a thread, other threads wait until
// the holder's locks and unlocks balance. Entry points hold it around their
// own work, and drivers hold it around whole operations.
#include "engine.h"

namespace pelkor::ivi {

void SessionLock::lock() {
    mutex_.lock();
    if (depth_++ == 0) {
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
}

bool SessionLock::heldByMe() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool SessionLock::unlock() {
    // Only the holder may see its own id here; another thread reads some
    // other id or none and is refused.
    if (!heldByMe() || depth_ == 0) {
        return false;
    }
    if (--depth_ == 0) {
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
    }
    mutex_.unlock();
    return true;
}

void SessionLock::releaseAll() {
    while (unlock()) {
    }
}

} // namespace pelkor::ivi

using namespace pelkor::ivi;

extern "C" {

PELKOR_IVI_API ViStatus Ivi_LockSession(ViSession vi, ViBoolean *callerHasLock) {
    if (callerHasLock != nullptr && *callerHasLock) {
        return findSession(vi) ? VI_SUCCESS : kInvalidSession;
    }
    std::shared_ptr<Session> s = findSession(vi);
    if (!s) {
        return kInvalidSession;
    }
    s->lock.lock();
    if (s->disposed) {
        s->lock.unlock();
        return kInvalidSession;
    }
    if (callerHasLock != nullptr) {
        *callerHasLock = VI_TRUE;
    }
    return VI_SUCCESS;
}

PELKOR_IVI_API ViStatus Ivi_UnlockSession(ViSession vi, ViBoolean *callerHasLock) {
    if (callerHasLock != nullptr && !*callerHasLock) {
        return VI_SUCCESS;
    }
    std::shared_ptr<Session> s = findSession(vi);
    if (!s) {
        return kInvalidSession;
    }
    if (!s->lock.unlock()) {
        // Unbalanced unlock, or an unlock from a thread that does not hold it.
        return IVI_ERROR_INVALID_PARAMETER;
    }
    if (callerHasLock != nullptr) {
        *callerHasLock = VI_FALSE;
    }
    return VI_SUCCESS;
}

} // extern "C"
