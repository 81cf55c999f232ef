// Binary controls: the toggle switch, the check box and the indicator light
// (CtrlKind::Switch, CheckBox, Led). The value is 0 or 1.
#pragma once

#include "control.h"

class QAbstractButton;
class QLabel;

namespace pelkor::ui {

class LedWidget;

class SwitchCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }
    int setValue(const Value &v) override; // any number other than 0 is 1

protected:
    AttrTable kindAttrs() const override;
    void build() override;
    void applyLook() override;
    void showValue() override;

private:
    QAbstractButton *button = nullptr; // switch or check box
    LedWidget *led = nullptr;
    QLabel *side = nullptr; // the light's label, beside it
};

} // namespace pelkor::ui
