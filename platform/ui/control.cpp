// The base of the controls: value, attributes, callback, placement and the
// events every kind shares; makeControl builds the kinds.
#include "control.h"

#include "command.h"
#include "decoration.h"
#include "meter.h"
#include "numeric.h"
#include "ring.h"
#include "runtime.h"
#include "stripchart.h"
#include "switch.h"
#include "table.h"
#include "text.h"
#include "timer.h"
#include "widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

Control::Control(Panel &p, const ControlDesc &desc) : panel(p), d(desc) {
    if (d.kind == CtrlKind::Ring || d.hasRange || d.kind == CtrlKind::Switch || d.kind == CtrlKind::CheckBox ||
        d.kind == CtrlKind::Led)
        num = d.dflt;
    if (textual())
        text = d.text;
}

Control::~Control() = default;

double Control::coerce(double v) const {
    v = fitDataType(v, d.dataType);
    if (d.hasRange && !d.indicator)
        v = std::clamp(v, d.min, std::max(d.min, d.max));
    return v;
}

int Control::setValue(const Value &v) {
    auto &rt = Runtime::get();
    if (!hasValue())
        return rt.fail(UIE_WRONG_CONTROL_TYPE,
                       "control " + std::to_string(d.id) + " (" + kindName(d.kind) + ") has no value");
    if (textual()) {
        if (v.kind != Value::Text)
            return rt.fail(UIE_BAD_VALUE, "control " + std::to_string(d.id) + " holds text, not a number");
        if (static_cast<int>(v.text.size()) > d.maxLength)
            return rt.fail(UIE_BAD_VALUE,
                           "text longer than the control's " + std::to_string(d.maxLength) + " characters");
        text = v.text;
    } else {
        if (v.kind != Value::Num)
            return rt.fail(UIE_BAD_VALUE, "control " + std::to_string(d.id) + " holds a number, not text");
        num = coerce(v.num);
    }
    showValue();
    return 0;
}

void Control::resetToDefault() {
    if (!hasValue())
        return;
    if (textual())
        text = d.text;
    else
        num = coerce(d.dflt);
    showValue();
}

int Control::userInput(const Value &v) {
    if (!hasValue())
        return Runtime::get().fail(UIE_WRONG_CONTROL_TYPE, "control has no value to change");
    Value in = v;
    if (!textual() && in.kind == Value::Num && d.hasRange) // the widget shows only `precision` digits
        in.num = std::round(in.num * std::pow(10.0, d.precision)) / std::pow(10.0, d.precision);
    if (!textual() && in.kind == Value::Num && d.hasRange)
        in.num = std::clamp(in.num, d.min, std::max(d.min, d.max));
    if (int s = setValue(in); s < 0)
        return s;
    fire(EVENT_VAL_CHANGED);
    fire(EVENT_COMMIT);
    return 0;
}

AttrType Control::attrType(int attr) const {
    switch (attr) {
    case ATTR_DIMMED:
    case ATTR_VISIBLE:
    case ATTR_TOP:
    case ATTR_LEFT:
    case ATTR_WIDTH:
    case ATTR_HEIGHT:
    case ATTR_DATA_TYPE:
    case ATTR_CTRL_MODE:
        return AttrType::Int;
    case ATTR_LABEL_TEXT:
    case ATTR_CALLBACK_NAME:
    case ATTR_CONSTANT_NAME:
        return AttrType::String;
    case ATTR_CALLBACK_DATA:
        return AttrType::Pointer;
    case ATTR_CTRL_VAL:
        return hasValue() ? AttrType::CtrlData : AttrType::Unknown;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE:
    case ATTR_INCR_VALUE:
        return d.hasRange ? AttrType::CtrlData : AttrType::Unknown;
    case ATTR_DFLT_VALUE:
        return hasValue() ? AttrType::CtrlData : AttrType::Unknown;
    case ATTR_PRECISION:
        return d.hasRange ? AttrType::Int : AttrType::Unknown;
    case ATTR_TEXT_COLOR:
        return frame ? AttrType::Int : AttrType::Unknown;
    case ATTR_MAX_ENTRY_LENGTH:
        return textual() ? AttrType::Int : AttrType::Unknown;
    default:
        return AttrType::Unknown;
    }
}

int Control::setAttr(int attr, const Value &v) {
    auto &rt = Runtime::get();
    const int iv = static_cast<int>(v.num);
    switch (attr) {
    case ATTR_DIMMED:
        d.dimmed = iv != 0;
        if (frame)
            frame->setEnabled(!d.dimmed);
        return 0;
    case ATTR_VISIBLE:
        d.visible = iv != 0;
        if (frame)
            frame->setVisible(d.visible);
        return 0;
    case ATTR_TOP:
    case ATTR_LEFT:
    case ATTR_WIDTH:
    case ATTR_HEIGHT:
        if ((attr == ATTR_WIDTH || attr == ATTR_HEIGHT) && iv <= 0)
            return rt.fail(UIE_BAD_VALUE, "width and height must be above 0");
        (attr == ATTR_TOP ? d.top : attr == ATTR_LEFT ? d.left : attr == ATTR_WIDTH ? d.width : d.height) = iv;
        place();
        return 0;
    case ATTR_LABEL_TEXT:
        d.label = v.text;
        applyLook();
        return 0;
    case ATTR_CALLBACK_DATA:
        callbackData = v.ptr;
        return 0;
    case ATTR_CTRL_VAL:
        return setValue(v);
    case ATTR_CTRL_MODE:
        if (iv != VAL_HOT && iv != VAL_INDICATOR)
            return rt.fail(UIE_BAD_VALUE, "control mode must be VAL_HOT or VAL_INDICATOR");
        d.indicator = iv == VAL_INDICATOR;
        applyLook();
        return 0;
    case ATTR_TEXT_COLOR:
        d.onColor = static_cast<unsigned>(v.num) & 0xFFFFFF;
        applyLook();
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        if (iv < 1)
            return rt.fail(UIE_BAD_VALUE, "entry length must be above 0");
        d.maxLength = iv;
        if (static_cast<int>(text.size()) > iv)
            text.resize(iv);
        applyLook();
        showValue();
        return 0;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE: {
        const double x = fitDataType(v.num, d.dataType);
        (attr == ATTR_MIN_VALUE ? d.min : d.max) = x;
        if (d.min > d.max)
            (attr == ATTR_MIN_VALUE ? d.max : d.min) = x;
        d.dflt = std::clamp(d.dflt, d.min, d.max);
        num = coerce(num); // a hot control never holds a value outside its range
        applyLook();
        showValue();
        return 0;
    }
    case ATTR_DFLT_VALUE:
        if (textual())
            d.text = v.text;
        else
            d.dflt = coerce(v.num);
        return 0;
    case ATTR_INCR_VALUE:
        if (!(v.num > 0))
            return rt.fail(UIE_BAD_VALUE, "increment must be above 0");
        d.incr = v.num;
        applyLook();
        return 0;
    case ATTR_PRECISION:
        if (iv < 0 || iv > 15)
            return rt.fail(UIE_BAD_VALUE, "precision must be 0 to 15");
        if (!isIntegerDataType(d.dataType))
            d.precision = iv;
        applyLook();
        showValue();
        return 0;
    default:
        return rt.fail(UIE_BAD_ATTRIBUTE,
                       "attribute " + std::to_string(attr) + " cannot be set on control " + std::to_string(d.id));
    }
}

int Control::getAttr(int attr, Value &v) const {
    switch (attr) {
    case ATTR_DIMMED:
        v = Value::number(d.dimmed);
        return 0;
    case ATTR_VISIBLE:
        v = Value::number(d.visible);
        return 0;
    case ATTR_TOP:
        v = Value::number(d.top);
        return 0;
    case ATTR_LEFT:
        v = Value::number(d.left);
        return 0;
    case ATTR_WIDTH:
        v = Value::number(d.width);
        return 0;
    case ATTR_HEIGHT:
        v = Value::number(d.height);
        return 0;
    case ATTR_DATA_TYPE:
        v = Value::number(d.dataType);
        return 0;
    case ATTR_CTRL_MODE:
        v = Value::number(d.indicator ? VAL_INDICATOR : VAL_HOT);
        return 0;
    case ATTR_LABEL_TEXT:
        v = Value::string(d.label);
        return 0;
    case ATTR_CALLBACK_NAME:
        v = Value::string(d.callback);
        return 0;
    case ATTR_CONSTANT_NAME:
        v = Value::string(d.constant);
        return 0;
    case ATTR_CALLBACK_DATA:
        v = Value::pointer(callbackData);
        return 0;
    case ATTR_CTRL_VAL:
        v = value();
        return 0;
    case ATTR_MIN_VALUE:
        v = Value::number(d.min);
        return 0;
    case ATTR_MAX_VALUE:
        v = Value::number(d.max);
        return 0;
    case ATTR_DFLT_VALUE:
        v = textual() ? Value::string(d.text) : Value::number(d.dflt);
        return 0;
    case ATTR_INCR_VALUE:
        v = Value::number(d.incr);
        return 0;
    case ATTR_PRECISION:
        v = Value::number(d.precision);
        return 0;
    case ATTR_TEXT_COLOR:
        v = Value::number(d.onColor);
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        v = Value::number(d.maxLength);
        return 0;
    default:
        return Runtime::get().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attr) +
                                                          " is not readable on control " + std::to_string(d.id));
    }
}

int Control::fire(int event, int data1, int data2) {
    if (!callback)
        return 0;
    CallbackScope scope;
    return callback(panel.handle, d.id, event, callbackData, data1, data2);
}

void Control::place() {
    if (!frame)
        return;
    const double k = panel.scale;
    const int x = panel.originX + static_cast<int>(std::lround(d.left * k));
    const int y = panel.originY + static_cast<int>(std::lround(d.top * k));
    const QRect r(x, y, static_cast<int>(std::lround(d.width * k)), static_cast<int>(std::lround(d.height * k)));
    if (frame->geometry() != r) {
        frame->setGeometry(r);
        scaled();
    }
}

bool Control::operable() const {
    return d.visible && !d.dimmed && !panel.dimmed && panel.shown();
}

void Control::placeBody(QWidget *body, bool withLabel) {
    auto *lay = new QVBoxLayout(frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(3);
    if (withLabel) {
        auto *label = new QLabel(qs(d.label).toUpper(), frame);
        label->setObjectName(QStringLiteral("ctrlLabel"));
        label->setVisible(!d.label.empty());
        lay->addWidget(label);
    }
    lay->addWidget(body, 1);
}

void Control::hookEvents(QWidget *w) {
    w->installEventFilter(this);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool Control::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto *e = static_cast<QContextMenuEvent *>(event);
        const QPoint pos = frame ? static_cast<QWidget *>(watched)->mapTo(panel.canvas, e->pos()) : e->pos();
        if (d.dimmed)
            return true;
        if (callback)
            fire(EVENT_RIGHT_CLICK, pos.y(), pos.x());
        else // frames and captions without a callback belong to the panel's help
            panel.fire(EVENT_RIGHT_CLICK, pos.y(), pos.x());
        return true;
    }
    case QEvent::FocusIn: {
        auto *e = static_cast<QFocusEvent *>(event);
        if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason &&
            !property("pelkorFocus").toBool()) {
            setProperty("pelkorFocus", true);
            fire(EVENT_GOT_FOCUS);
        }
        break;
    }
    case QEvent::FocusOut: {
        auto *e = static_cast<QFocusEvent *>(event);
        QWidget *now = QApplication::focusWidget();
        const bool inside = now && frame && frame->isAncestorOf(now);
        if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason && !inside &&
            property("pelkorFocus").toBool()) {
            setProperty("pelkorFocus", false);
            fire(EVENT_LOST_FOCUS);
        }
        break;
    }
    default:
        break;
    }
    return false;
}

std::unique_ptr<Control> makeControl(Panel &panel, const ControlDesc &desc) {
    std::unique_ptr<Control> c;
    switch (desc.kind) {
    case CtrlKind::Numeric:
        c = std::make_unique<NumericCtrl>(panel, desc);
        break;
    case CtrlKind::Meter:
        c = std::make_unique<MeterCtrl>(panel, desc);
        break;
    case CtrlKind::Ring:
        c = std::make_unique<RingCtrl>(panel, desc);
        break;
    case CtrlKind::Switch:
    case CtrlKind::CheckBox:
    case CtrlKind::Led:
        c = std::make_unique<SwitchCtrl>(panel, desc);
        break;
    case CtrlKind::String:
    case CtrlKind::TextMsg:
        c = std::make_unique<TextCtrl>(panel, desc);
        break;
    case CtrlKind::Command:
        c = std::make_unique<CommandCtrl>(panel, desc);
        break;
    case CtrlKind::Decoration:
        c = std::make_unique<DecorationCtrl>(panel, desc);
        break;
    case CtrlKind::Timer:
        return std::make_unique<TimerCtrl>(panel, desc); // no widget
    case CtrlKind::Table:
        c = std::make_unique<TableCtrl>(panel, desc);
        break;
    case CtrlKind::StripChart:
        c = std::make_unique<StripChartCtrl>(panel, desc);
        break;
    }
    c->frame = new QWidget(panel.canvas);
    c->place();
    c->build();
    c->hookEvents(c->frame);
    c->frame->setEnabled(!desc.dimmed);
    c->frame->setVisible(desc.visible);
    return c;
}

} // namespace pelkor::ui
