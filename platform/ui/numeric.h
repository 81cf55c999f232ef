// Numeric control: an entry field with arrows when hot, a large reading when
// an indicator.
#pragma once

#include "control.h"

namespace pelkor::ui {

class NumberEdit;
class ReadingWidget;

class NumericCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }
    int valueFontPixelSize() const override;

protected:
    void build() override;
    void applyLook() override;
    void scaled() override { applyLook(); }
    void showValue() override;

private:
    NumberEdit *spin = nullptr;
    ReadingWidget *reading = nullptr;
};

} // namespace pelkor::ui
