// Timer control: ticks every `interval` seconds while enabled. Ticks keep
// their phase: tick k falls k intervals after the timer was (re)armed, so a
// late tick never pushes the later ones back.
#pragma once

#include "control.h"

#include <QTimer>

#include <chrono>

namespace pelkor::ui {

class TimerCtrl : public Control {
public:
    static constexpr const char *kNoun = "a timer";
    TimerCtrl(Panel &panel, const ControlDesc &desc);
    bool tick();           // delivers EVENT_TIMER_TICK unless suspended, disabled or inside a callback
    void deliverPending(); // the tick held back while a callback ran, if still wanted
    bool running() const { return timer_.isActive(); }

protected:
    AttrTable kindAttrs() const override;

private:
    void arm();
    void schedule(); // starts the single-shot timer for the next slot
    void onDue();
    QTimer timer_;
    std::chrono::steady_clock::time_point anchor_; // when the timer was armed
    long long slot_ = 0;                           // the last slot that was due
    unsigned generation_ = 0;                      // counts re-arms, so a tick that re-arms wins
    bool pending_ = false;                         // a tick fell due while a callback ran
    unsigned pendingGeneration_ = 0;               // the arming it belongs to
};

} // namespace pelkor::ui
