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

AttrTable TimerCtrl::kindAttrs() const {
    // Each of these re-arms the timer: the countdown starts again from now.
    static constexpr auto rearm = [](Control &c) {
        static_cast<TimerCtrl &>(c).arm();
        return 0;
    };
    static constexpr Attr rows[] = {
        {ATTR_INTERVAL, AttrType::Double, descNumber<&ControlDesc::interval>,
         [](Control &c, const Value &v) {
             if (!validTimerInterval(v.num))
                 return Runtime::get().fail(UIE_BAD_VALUE, "timer interval must be above 0 and at most " +
                                                               std::to_string(static_cast<long>(kMaxTimerInterval)) +
                                                               " seconds");
             c.d.interval = v.num;
             return rearm(c);
         }},
        {ATTR_ENABLED, AttrType::Int, descNumber<&ControlDesc::enabled>,
         [](Control &c, const Value &v) {
             c.d.enabled = v.num != 0.0;
             return rearm(c);
         }},
        {ATTR_DIMMED, AttrType::Int, descNumber<&ControlDesc::dimmed>,
         [](Control &c, const Value &v) {
             c.d.dimmed = v.num != 0.0;
             return rearm(c);
         }},
    };
    return rows;
}

} // namespace pelkor::ui
