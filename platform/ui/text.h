// Text controls: the string entry field (hot) and the text message
// (CtrlKind::String, TextMsg). An indicator string shows its text as a message.
#pragma once

#include "control.h"

class QLabel;
class QLineEdit;

namespace pelkor::ui {

class FittedLabel;

class TextCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }

protected:
    void build() override;
    void applyLook() override;
    void showValue() override;

private:
    QLineEdit *edit = nullptr; // strings only
    QLabel *shown = nullptr;
    FittedLabel *fitted = nullptr; // text messages: what does not fit loses its middle
    std::string committed;         // the text of the last commit, so Enter on the same text commits nothing
};

} // namespace pelkor::ui
