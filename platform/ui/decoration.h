// Decoration: a titled frame that groups the controls drawn over it. No value.
#pragma once

#include "control.h"

namespace pelkor::ui {

class DecorationCtrl : public Control {
public:
    using Control::Control;

protected:
    void build() override;
};

} // namespace pelkor::ui
