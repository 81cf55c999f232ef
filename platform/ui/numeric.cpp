// Numeric control.
#include "numeric.h"

#include "widgets.h"

#include <QAbstractSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

namespace {

// Integer types ignore the precision. For reals it is held to 0 to 15, so 2.5 with precision 2
// reads 2.50.
QString formatNumber(double v, int dataType, int precision) {
    if (isIntegerDataType(dataType))
        return QString::number(static_cast<long long>(std::llround(v)));
    return QString::number(v, 'f', std::clamp(precision, 0, 15));
}

} // namespace

// Both widgets are made here whatever the mode. applyLook then shows one of them, so a control can
// change between hot and indicator without being rebuilt.
void NumericCtrl::build() {
    auto *lay = bodyRow();
    QWidget *body = lay->parentWidget();
    spin = new NumberEdit(body);
    spin->setAccelerated(true);
    spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    spin->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    reading = new ReadingWidget(body);
    lay->addWidget(spin);
    lay->addWidget(reading);
    placeBody(body);
    // The lambda holds this, so the control must outlive any commit from the field.
    spin->onCommit = [this](double v) { userInput(Value::number(v)); };
}

void NumericCtrl::applyLook() {
    if (!spin)
        return;
    showLabel();
    // A new range or number of decimals can change the field's value. Blocking its signals keeps
    // that from being announced as a change.
    QSignalBlocker block(spin);
    spin->setVisible(!d.indicator);
    reading->setVisible(d.indicator);
    spin->setWholeNumbers(isIntegerDataType(d.dataType));
    spin->setDecimals(isIntegerDataType(d.dataType) ? 0 : d.precision);
    spin->setRange(d.min, d.max);
    spin->setSingleStep(d.incr);
    spin->setUnit(qs(d.unit));
    // A label leaves less room for the text: at a frame height of 55 the size is 23 without a
    // label and 16 with one. 12 is the least.
    spin->setTextPixelSize(std::max(12, static_cast<int>(frame->height() * (d.label.empty() ? 0.42 : 0.30))));
    reading->setUnit(qs(d.unit));
    if (d.style == "reading" || d.indicator)
        reading->setColor(rgb(d.onColor == 0x30E060 ? 0x7CFC9A : d.onColor));
}

int NumericCtrl::valueFontPixelSize() const {
    if (!spin)
        return 0;
    if (d.indicator)
        return reading->digitPixelSize();
    spin->ensurePolished(); // the size the field's own style sheet gives the text drawn
    return spin->findChild<QLineEdit *>()->font().pixelSize();
}

void NumericCtrl::showValue() {
    if (!spin)
        return;
    // Both widgets get the value, the hidden one too, so a change of mode shows the current
    // number.
    QSignalBlocker block(spin);
    spin->setValue(num);
    reading->setText(formatNumber(num, d.dataType, d.precision));
}

} // namespace pelkor::ui
