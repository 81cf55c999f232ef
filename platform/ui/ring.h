// Ring control: a drop-down list of labelled values; the value is always one
// of its items'.
#pragma once

#include "control.h"

class QComboBox;

namespace pelkor::ui {

class RingCtrl : public Control {
public:
    static constexpr const char *kNoun = "a ring";
    using Control::Control;
    bool hasValue() const override { return true; }
    int setValue(const Value &v) override; // only an item's value
    int userInput(const Value &v) override;
    // Items that the program fills at run time. Values stay unique; the ring
    // keeps its value, which SetCtrlVal can only set to an item's.
    void clearItems();
    int insertItem(int index, const std::string &label, double value); // the index it took

protected:
    void build() override;
    void applyLook() override;
    void showValue() override;

private:
    QComboBox *combo = nullptr;
};

} // namespace pelkor::ui
