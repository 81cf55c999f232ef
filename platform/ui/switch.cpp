// Binary controls: switch, check box and light.
#include "switch.h"

#include "widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

namespace pelkor::ui {

// Handles a single on/off value for controls that differ only in their widgets. setValue() turns
// numbers into 0 or 1, so 2.5 becomes 1, and passes other kinds on unchanged. build() creates
// either a lamp with a label beside it or a button, and applyLook() and showValue() choose their
// work by which of these pointers is set. User clicks enter through userInput(), while showValue()
// only brings the widget in line with the stored number.
int SwitchCtrl::setValue(const Value &v) {
    if (v.kind != Value::Num)
        return Control::setValue(v);
    return Control::setValue(Value::number(v.num != 0.0 ? 1 : 0));
}

AttrTable SwitchCtrl::kindAttrs() const {
    static constexpr auto color = [](Control &c, unsigned &field, const Value &v) {
        field = static_cast<unsigned>(v.num) & 0xFFFFFF;
        static_cast<SwitchCtrl &>(c).applyLook();
        return 0;
    };
    static constexpr Attr rows[] = {
        {ATTR_ON_COLOR, AttrType::Int, descNumber<&ControlDesc::onColor>,
         [](Control &c, const Value &v) { return color(c, c.d.onColor, v); }},
        {ATTR_OFF_COLOR, AttrType::Int, descNumber<&ControlDesc::offColor>,
         [](Control &c, const Value &v) { return color(c, c.d.offColor, v); }},
    };
    return rows;
}

void SwitchCtrl::build() {
    if (d.kind == CtrlKind::Led) {
        auto *lay = bodyRow();
        QWidget *body = lay->parentWidget();
        led = new LedWidget(body);
        // Keeps the lamp square and between 12 and 28 pixels: a height of 40 gives 28, a height of
        // 8 gives 12.
        const int side_px = std::max(12, std::min(d.height, 28));
        led->setFixedSize(side_px, side_px);
        side = new QLabel(body);
        side->setObjectName(QStringLiteral("ctrlLabel"));
        lay->addWidget(led);
        lay->addWidget(side, 1);
        placeBody(body, false);
    } else if (d.kind == CtrlKind::CheckBox) {
        button = new QCheckBox(frame);
        placeBody(button, false);
    } else {
        auto *toggle = new ToggleSwitch(frame);
        button = toggle;
        placeBody(button);
    }
    // A light has no button and so takes no clicks. clicked() is not emitted by setChecked(), so
    // showValue() cannot come back as user input.
    if (button)
        QObject::connect(button, &QAbstractButton::clicked, this,
                         [this](bool on) { userInput(Value::number(on ? 1 : 0)); });
}

void SwitchCtrl::applyLook() {
    if (led) {
        led->setColors(rgb(d.onColor), rgb(d.offColor));
        side->setText(qs(d.label).toUpper());
        return;
    }
    if (auto *cb = dynamic_cast<QCheckBox *>(button)) {
        cb->setText(qs(d.label));
    } else if (auto *t = dynamic_cast<ToggleSwitch *>(button)) {
        showLabel();
        const QString texts = qs(d.text);
        // "Run|Stop" sets the texts "Run" and "Stop"; without a bar the switch keeps the texts it
        // has.
        if (texts.contains(QLatin1Char('|')))
            t->setTexts(texts.section(QLatin1Char('|'), 0, 0), texts.section(QLatin1Char('|'), 1, 1));
        t->setOnColor(rgb(d.onColor));
    }
    if (button) {
        // An indicator ignores mouse and keyboard without being disabled, so it is not drawn
        // greyed out.
        button->setAttribute(Qt::WA_TransparentForMouseEvents, d.indicator);
        button->setFocusPolicy(d.indicator ? Qt::NoFocus : Qt::StrongFocus);
    }
}

void SwitchCtrl::showValue() {
    if (led)
        led->setOn(num != 0.0);
    if (button) {
        // Keeps setChecked() from emitting toggled() for a change that did not come from the user.
        QSignalBlocker block(button);
        button->setChecked(num != 0.0);
    }
}

} // namespace pelkor::ui
