// Meter control.
#include "meter.h"

#include "widgets.h"

#include <QLabel>

namespace pelkor::ui {

void MeterCtrl::build() {
    meter = new MeterWidget(frame);
    placeBody(meter);
}

void MeterCtrl::applyLook() {
    // Until build has made the widget there is nothing to style.
    if (!meter)
        return;
    showLabel();
    meter->setRange(d.min, d.max);
    meter->setPrecision(d.precision);
    meter->setUnit(qs(d.unit));
    // 0x30E060 counts as no colour chosen: the widget then keeps the accent it already has.
    if (d.onColor != 0x30E060)
        meter->setAccent(rgb(d.onColor));
}

void MeterCtrl::showValue() {
    if (meter)
        meter->setValue(num);
}

int MeterCtrl::valueFontPixelSize() const {
    return meter ? meter->readingPixelSize() : 0;
}

} // namespace pelkor::ui
