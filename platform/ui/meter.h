// Meter control: an analogue scale with the value as a large reading below.
#pragma once

#include "control.h"

namespace pelkor::ui {

class MeterWidget;

class MeterCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }
    int valueFontPixelSize() const override;

protected:
    void build() override;
    void applyLook() override;
    void showValue() override;

private:
    MeterWidget *meter = nullptr;
};

} // namespace pelkor::ui
