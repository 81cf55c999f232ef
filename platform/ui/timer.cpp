// Timer control: the schedule of its ticks and how a tick waits for a
// running callback.
#include "timer.h"

#include "runtime.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

TimerCtrl::TimerCtrl(Panel &p, const ControlDesc &desc) : Control(p, desc) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true); // each slot is armed from the schedule, not from the last tick
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { onDue(); });
    arm();
}

bool TimerCtrl::tick() {
    auto &rt = Runtime::get();
    // Suspended timers stay silent. A tick never runs inside another callback
    // (for instance while that callback waits in a popup): it is held back and
    // delivered once that callback returns; ticks missed meanwhile collapse
    // into that one.
    if (rt.timersSuspended || !d.enabled || d.dimmed)
        return false;
    if (rt.callbackDepth > 0) {
        if (!pending_) {
            pending_ = true;
            pendingGeneration_ = generation_;
            QPointer<TimerCtrl> self(this);
            rt.holdBack([self] {
                if (self)
                    self->deliverPending();
            });
        }
        return false;
    }
    fire(EVENT_TIMER_TICK);
    return true;
}

void TimerCtrl::deliverPending() {
    pending_ = false;
    // A timer re-armed or stopped meanwhile has a new schedule; the held-back
    // tick belonged to the old one.
    if (pendingGeneration_ == generation_)
        tick();
}

void TimerCtrl::arm() {
    ++generation_;
    pending_ = false;
    if (d.enabled && !d.dimmed) {
        anchor_ = std::chrono::steady_clock::now(); // (re)starts the countdown from now
        slot_ = 0;
        schedule();
    } else {
        timer_.stop();
    }
}

void TimerCtrl::schedule() {
    using namespace std::chrono;
    const auto due = anchor_ + duration_cast<steady_clock::duration>(duration<double>(d.interval * double(slot_ + 1)));
    // Rounded up: a tick never comes before its slot.
    const auto wait = ceil<milliseconds>(due - steady_clock::now());
    timer_.start(std::max(milliseconds(0), wait));
}

void TimerCtrl::onDue() {
    using namespace std::chrono;
    const unsigned generation = generation_;
    // A thread busy for more than a whole interval drops the slots it missed
    // and ticks once now; the following ticks stay on the schedule.
    const double elapsed = duration<double>(steady_clock::now() - anchor_).count();
    slot_ = std::max(slot_ + 1, static_cast<long long>(std::floor(elapsed / d.interval)));
    QPointer<TimerCtrl> self(this);
    tick();
    if (self && generation == generation_ && d.enabled && !d.dimmed)
        schedule();
}

AttrType TimerCtrl::attrType(int attr) const {
    switch (attr) {
    case ATTR_INTERVAL:
        return AttrType::Double;
    case ATTR_ENABLED:
    case ATTR_DIMMED:
        return AttrType::Int;
    case ATTR_LABEL_TEXT:
    case ATTR_CALLBACK_NAME:
    case ATTR_CONSTANT_NAME:
        return AttrType::String;
    case ATTR_CALLBACK_DATA:
        return AttrType::Pointer;
    default:
        return AttrType::Unknown;
    }
}

int TimerCtrl::setAttr(int attr, const Value &v) {
    switch (attr) {
    case ATTR_INTERVAL:
        if (!validTimerInterval(v.num))
            return Runtime::get().fail(UIE_BAD_VALUE, "timer interval must be above 0 and at most " +
                                                          std::to_string(static_cast<long>(kMaxTimerInterval)) +
                                                          " seconds");
        d.interval = v.num;
        arm();
        return 0;
    case ATTR_ENABLED:
        d.enabled = v.num != 0.0;
        arm();
        return 0;
    case ATTR_DIMMED:
        d.dimmed = v.num != 0.0;
        arm();
        return 0;
    default:
        return Control::setAttr(attr, v);
    }
}

int TimerCtrl::getAttr(int attr, Value &v) const {
    switch (attr) {
    case ATTR_INTERVAL:
        v = Value::number(d.interval);
        return 0;
    case ATTR_ENABLED:
        v = Value::number(d.enabled);
        return 0;
    default:
        return Control::getAttr(attr, v);
    }
}

} // namespace pelkor::ui
