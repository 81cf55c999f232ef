// Command button: no value; a press is EVENT_COMMIT.
#pragma once

#include "control.h"

class QPushButton;

namespace pelkor::ui {

class CommandCtrl : public Control {
public:
    using Control::Control;
    int userInput(const Value &) override; // a press

protected:
    void build() override;
    void applyLook() override;

private:
    QPushButton *button = nullptr;
};

} // namespace pelkor::ui
