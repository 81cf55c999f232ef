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
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

namespace {

// Integer attributes arrive as numbers; a fraction is cut as a C int would be.
int whole(const Value &v) {
    return static_cast<int>(v.num);
}

} // namespace

// `d` is this control's own copy of the description, so attribute changes never reach `desc`. The
// starting value is taken uncoerced and nothing is shown yet, because the widgets come later in
// makeControl.
Control::Control(Panel &p, const ControlDesc &desc) : panel(p), d(desc) {
    if (d.kind == CtrlKind::Ring || d.hasRange || d.kind == CtrlKind::Switch || d.kind == CtrlKind::CheckBox ||
        d.kind == CtrlKind::Led)
        num = d.dflt;
    if (textual())
        text = d.text;
}

Control::~Control() = default;

// The data type is fitted first, then the range. With a range of 0 to 10, a hot control given 12
// holds 10, while an indicator may go on to show 12. The inner std::max keeps std::clamp defined
// if the limits are crossed: min 5 and max 3 give 5.
double Control::coerce(double v) const {
    v = fitDataType(v, d.dataType);
    if (d.hasRange && !d.indicator)
        v = std::clamp(v, d.min, std::max(d.min, d.max));
    return v;
}

// The program's way to change a value: it fires no event itself, which is what sets it apart from
// commitInput. Each check comes before the assignment, so a refused value leaves the old one in
// place and on screen.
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

// Fires no event. The default is coerced again because it may have been set while the control was
// an indicator, when the range did not bind it.
void Control::resetToDefault() {
    if (!hasValue())
        return;
    if (textual())
        text = d.text;
    else
        num = coerce(d.dflt);
    showValue();
}

// The operator's way in: the input is brought to what the widget could have produced, then takes
// the same path as a real change through commitInput.
int Control::userInput(const Value &v) {
    if (!hasValue())
        return Runtime::get().fail(UIE_WRONG_CONTROL_TYPE, "control has no value to change");
    Value in = v;
    // With precision 2, 3.14159 becomes 314.159, is rounded to 314 and ends as 3.14.
    if (!textual() && in.kind == Value::Num && d.hasRange) // the widget shows only `precision` digits
        in.num = std::round(in.num * std::pow(10.0, d.precision)) / std::pow(10.0, d.precision);
    // Clamping follows rounding because rounding can step over a limit: with max 0.25 and
    // precision 1, an input of 0.25 rounds to 0.3 and is brought back to 0.25. Unlike coerce, this
    // binds indicators too.
    if (!textual() && in.kind == Value::Num && d.hasRange)
        in.num = std::clamp(in.num, d.min, std::max(d.min, d.max));
    return commitInput(in);
}

// A value that setValue refuses fires nothing, and its error code goes back to the caller.
int Control::commitInput(const Value &v) {
    if (int s = setValue(v); s < 0)
        return s;
    // Both events go out in this order even if the new value equals the old one, and what the
    // callback returns is dropped.
    fire(EVENT_VAL_CHANGED);
    fire(EVENT_COMMIT);
    return 0;
}

// The rows common to all kinds. The look-ups below search kindAttrs first, so a kind replaces a
// row here by listing the same id in its own table.
AttrTable Control::baseAttrs() {
    // A timer has no frame, so rows marked onPanel do not exist for it: reading or setting them
    // fails as a bad attribute.
    static constexpr auto onPanel = [](const Control &c) { return c.frame != nullptr; };
    static constexpr auto valued = [](const Control &c) { return c.hasValue(); };
    static constexpr auto ranged = [](const Control &c) { return c.d.hasRange; };
    static constexpr auto textual = [](const Control &c) { return c.textual(); };
    // A size must be above 0; a position may be anything.
    static constexpr auto place = [](Control &c, int &field, const Value &v, bool size) {
        // The test is made on the cut number, so a width of 0.9 counts as 0 and is refused.
        if (size && whole(v) <= 0)
            return Runtime::get().fail(UIE_BAD_VALUE, "width and height must be above 0");
        field = whole(v);
        c.place();
        return 0;
    };
    static constexpr Attr rows[] = {
        {ATTR_DIMMED, AttrType::Int, descNumber<&ControlDesc::dimmed>,
         [](Control &c, const Value &v) {
             c.d.dimmed = whole(v) != 0;
             // This row also applies to a timer, which has no frame; there only the flag changes.
             if (c.frame)
                 c.frame->setEnabled(!c.d.dimmed);
             return 0;
         }},
        {ATTR_VISIBLE, AttrType::Int, descNumber<&ControlDesc::visible>,
         [](Control &c, const Value &v) {
             c.d.visible = whole(v) != 0;
             if (c.frame)
                 c.frame->setVisible(c.d.visible);
             return 0;
         },
         onPanel},
        {ATTR_TOP, AttrType::Int, descNumber<&ControlDesc::top>,
         [](Control &c, const Value &v) { return place(c, c.d.top, v, false); }, onPanel},
        {ATTR_LEFT, AttrType::Int, descNumber<&ControlDesc::left>,
         [](Control &c, const Value &v) { return place(c, c.d.left, v, false); }, onPanel},
        {ATTR_WIDTH, AttrType::Int, descNumber<&ControlDesc::width>,
         [](Control &c, const Value &v) { return place(c, c.d.width, v, true); }, onPanel},
        {ATTR_HEIGHT, AttrType::Int, descNumber<&ControlDesc::height>,
         [](Control &c, const Value &v) { return place(c, c.d.height, v, true); }, onPanel},
        {ATTR_DATA_TYPE, AttrType::Int, descNumber<&ControlDesc::dataType>, nullptr, onPanel},
        {ATTR_CTRL_MODE, AttrType::Int,
         [](const Control &c, Value &v) { v = Value::number(c.d.indicator ? VAL_INDICATOR : VAL_HOT); },
         [](Control &c, const Value &v) {
             if (whole(v) != VAL_HOT && whole(v) != VAL_INDICATOR)
                 return Runtime::get().fail(UIE_BAD_VALUE, "control mode must be VAL_HOT or VAL_INDICATOR");
             c.d.indicator = whole(v) == VAL_INDICATOR;
             c.applyLook();
             return 0;
         },
         onPanel},
        {ATTR_LABEL_TEXT, AttrType::String, descText<&ControlDesc::label>,
         [](Control &c, const Value &v) {
             c.d.label = v.text;
             c.applyLook();
             return 0;
         }},
        {ATTR_CALLBACK_NAME, AttrType::String, descText<&ControlDesc::callback>, nullptr},
        {ATTR_CONSTANT_NAME, AttrType::String, descText<&ControlDesc::constant>, nullptr},
        {ATTR_CALLBACK_DATA, AttrType::Pointer, [](const Control &c, Value &v) { v = Value::pointer(c.callbackData); },
         [](Control &c, const Value &v) {
             // Kept as a bare pointer and handed to the callback by fire; what it points to stays
             // the caller's to manage.
             c.callbackData = v.ptr;
             return 0;
         }},
        {ATTR_CTRL_VAL, AttrType::CtrlData, [](const Control &c, Value &v) { v = c.value(); },
         [](Control &c, const Value &v) { return c.setValue(v); }, valued},
        {ATTR_MIN_VALUE, AttrType::CtrlData, descNumber<&ControlDesc::min>,
         [](Control &c, const Value &v) { return c.setLimit(c.d.min, c.d.max, v); }, ranged},
        {ATTR_MAX_VALUE, AttrType::CtrlData, descNumber<&ControlDesc::max>,
         [](Control &c, const Value &v) { return c.setLimit(c.d.max, c.d.min, v); }, ranged},
        {ATTR_DFLT_VALUE, AttrType::CtrlData,
         [](const Control &c, Value &v) { v = c.textual() ? Value::string(c.d.text) : Value::number(c.d.dflt); },
         [](Control &c, const Value &v) {
             // Only the default changes; the current value stays until resetToDefault is called.
             if (c.textual())
                 c.d.text = v.text;
             else
                 c.d.dflt = c.coerce(v.num);
             return 0;
         },
         valued},
        {ATTR_INCR_VALUE, AttrType::CtrlData, descNumber<&ControlDesc::incr>,
         [](Control &c, const Value &v) {
             // Written as a negated comparison so that NaN is refused as well; `v.num <= 0` would
             // let it through.
             if (!(v.num > 0))
                 return Runtime::get().fail(UIE_BAD_VALUE, "increment must be above 0");
             c.d.incr = v.num;
             c.applyLook();
             return 0;
         },
         ranged},
        {ATTR_PRECISION, AttrType::Int, descNumber<&ControlDesc::precision>,
         [](Control &c, const Value &v) {
             if (whole(v) < 0 || whole(v) > 15)
                 return Runtime::get().fail(UIE_BAD_VALUE, "precision must be 0 to 15");
             // For integer data types the call succeeds but the precision stays as it was.
             if (!isIntegerDataType(c.d.dataType))
                 c.d.precision = whole(v);
             c.applyLook();
             c.showValue();
             return 0;
         },
         ranged},
        {ATTR_TEXT_COLOR, AttrType::Int, descNumber<&ControlDesc::onColor>,
         [](Control &c, const Value &v) {
             // The text colour is kept in `onColor`. Only the low 24 bits stay: 0xFF112233 is
             // stored as 0x112233.
             c.d.onColor = static_cast<unsigned>(v.num) & 0xFFFFFF;
             c.applyLook();
             return 0;
         },
         onPanel},
        {ATTR_MAX_ENTRY_LENGTH, AttrType::Int, descNumber<&ControlDesc::maxLength>,
         [](Control &c, const Value &v) {
             if (whole(v) < 1)
                 return Runtime::get().fail(UIE_BAD_VALUE, "entry length must be above 0");
             c.d.maxLength = whole(v);
             // Keeps the rule that the held text fits the limit, which setValue checks only for
             // new text: "abcdef" under a new limit of 4 becomes "abcd". No event tells the
             // callback.
             if (static_cast<int>(c.text.size()) > c.d.maxLength)
                 c.text.resize(c.d.maxLength);
             c.applyLook();
             c.showValue();
             return 0;
         },
         textual},
    };
    return rows;
}

// A new limit: the other one follows when they would cross, and neither the
// default nor a hot control's value stays outside the range.
int Control::setLimit(double &limit, double &other, const Value &v) {
    // `limit` and `other` refer to d.min and d.max in either order, so writing `limit` already
    // changes the range that coerce uses below.
    const double x = fitDataType(v.num, d.dataType);
    limit = x;
    // With a range of 0 to 10, a new minimum of 20 moves the maximum to 20 too, and the default
    // becomes 20.
    if (d.min > d.max)
        other = x;
    // Must come after the crossing is mended, since std::clamp needs its low bound not above its
    // high one. An indicator's value passes through coerce on the next line without being clamped.
    d.dflt = std::clamp(d.dflt, d.min, d.max);
    num = coerce(num);
    applyLook();
    showValue();
    return 0;
}

AttrType Control::attrType(int attr) const {
    // findAttr stops at the first row with the id, so a kind's row that does not apply hides a
    // base row with the same id, and the answer is Unknown.
    const Attr *a = findAttr({kindAttrs(), baseAttrs()}, attr, *this);
    return a ? a->type : AttrType::Unknown;
}

// An unknown id, a row that does not apply and a read-only row all give the same error. The kind
// of `v` is not compared with the row's type here, and many setters read v.num or v.text directly,
// so the caller should build `v` to match attrType.
int Control::setAttr(int attr, const Value &v) {
    const Attr *a = findAttr({kindAttrs(), baseAttrs()}, attr, *this);
    if (!a || !a->set)
        return Runtime::get().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attr) +
                                                          " cannot be set on control " + std::to_string(d.id));
    return a->set(*this, v);
}

int Control::getAttr(int attr, Value &v) const {
    const Attr *a = findAttr({kindAttrs(), baseAttrs()}, attr, *this);
    if (!a)
        return Runtime::get().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attr) +
                                                          " is not readable on control " + std::to_string(d.id));
    a->get(*this, v);
    return 0;
}

// Without a callback the event is dropped and 0 returned. `scope` lives until the callback has
// returned.
int Control::fire(int event, int data1, int data2) {
    if (!callback)
        return 0;
    CallbackScope scope;
    return callback(panel.handle, d.id, event, callbackData, data1, data2);
}

void Control::place() {
    if (!frame)
        return;
    // `d` keeps unscaled panel units and each placement starts from them, so rounding errors do
    // not add up over repeated scaling. At scale 1.5 a left of 11 gives 16.5, rounded to 17, plus
    // the panel's origin.
    const double k = panel.scale;
    const int x = panel.originX + static_cast<int>(std::lround(d.left * k));
    const int y = panel.originY + static_cast<int>(std::lround(d.top * k));
    const QRect r(x, y, static_cast<int>(std::lround(d.width * k)), static_cast<int>(std::lround(d.height * k)));
    // Skipping an unchanged rectangle spares the kinds a needless scaled(); a mere move does call
    // it, though the size is the same.
    if (frame->geometry() != r) {
        frame->setGeometry(r);
        scaled();
    }
}

// Goes by the stored flags of control and panel, not by widget state. Indicator mode plays no part
// in it.
bool Control::operable() const {
    return d.visible && !d.dimmed && !panel.dimmed && panel.shown();
}

// Gives the frame its layout, so it can be called only once per control. An empty label is still
// created, just hidden, so that showLabel can find and reveal it when a text is set later.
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

// The layout sits on a new widget that the frame owns; the caller reaches that widget through the
// layout's parentWidget().
QHBoxLayout *Control::bodyRow() {
    auto *lay = new QHBoxLayout(new QWidget(frame));
    lay->setContentsMargins(0, 0, 0, 0);
    return lay;
}

// Finds the label by the object name given in placeBody, so it does nothing for a control built
// without one. It needs a frame.
void Control::showLabel() {
    if (auto *label = frame->findChild<QLabel *>(QStringLiteral("ctrlLabel"))) {
        label->setText(qs(d.label).toUpper());
        label->setVisible(!d.label.empty());
    }
}

// Covers only the children that exist at the time of the call, so it has to run after build; a
// widget added later needs a call of its own.
void Control::hookEvents(QWidget *w) {
    w->installEventFilter(this);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(this);
}

// Returning true keeps the event from the widget; false lets it through, so focus changes are only
// watched, never stopped.
bool Control::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto *e = static_cast<QContextMenuEvent *>(event);
        // The click is relative to whichever child was hit; mapping it to the canvas gives the
        // callback panel coordinates, passed as y, then x.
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
        // The property records that the control as a whole has the focus, so moving between its
        // inner widgets reports nothing. Switching windows or opening a popup does not count as a
        // change either.
        if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason &&
            !property("pelkorFocus").toBool()) {
            // Set before the callback runs, so that focus events the callback itself causes
            // already see the new state.
            setProperty("pelkorFocus", true);
            fire(EVENT_GOT_FOCUS);
        }
        break;
    }
    case QEvent::FocusOut: {
        auto *e = static_cast<QFocusEvent *>(event);
        QWidget *now = QApplication::focusWidget();
        // When the focus goes to another widget inside the same frame, the control has not lost
        // it.
        const bool inside = now && frame && frame->isAncestorOf(now);
        if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason && !inside &&
            property("pelkorFocus").toBool()) {
            setProperty("pelkorFocus", false);
            fire(EVENT_LOST_FOCUS);
        }
        break;
    }
    case QEvent::Wheel: {
        // A ring changes under the wheel only while it has the focus (a number
        // field sees to it itself): a scroll on the way across the panel
        // changes nothing.
        auto *ring = qobject_cast<QComboBox *>(watched);
        if (ring && !ring->hasFocus()) {
            // Returning true keeps the wheel from the ring, while the ignored event is offered by
            // Qt to the parent widget, which may scroll instead.
            event->ignore();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

namespace {

// A constructor has no address to put in a table; each instance of this template is a plain
// function that has one.
template <class Kind> std::unique_ptr<Control> make(Panel &panel, const ControlDesc &desc) {
    return std::make_unique<Kind>(panel, desc);
}

// The class that plays each kind of the panel file.
const struct {
    // One class may serve several kinds: Switch, CheckBox and Led are all SwitchCtrl, which can
    // tell them apart by `d.kind`.
    CtrlKind kind;
    std::unique_ptr<Control> (*make)(Panel &, const ControlDesc &);
} kKinds[] = {
    {CtrlKind::Numeric, make<NumericCtrl>},
    {CtrlKind::Meter, make<MeterCtrl>},
    {CtrlKind::Ring, make<RingCtrl>},
    {CtrlKind::Switch, make<SwitchCtrl>},
    {CtrlKind::CheckBox, make<SwitchCtrl>},
    {CtrlKind::Led, make<SwitchCtrl>},
    {CtrlKind::String, make<TextCtrl>},
    {CtrlKind::TextMsg, make<TextCtrl>},
    {CtrlKind::Command, make<CommandCtrl>},
    {CtrlKind::Decoration, make<DecorationCtrl>},
    {CtrlKind::Timer, make<TimerCtrl>},
    {CtrlKind::Table, make<TableCtrl>},
    {CtrlKind::StripChart, make<StripChartCtrl>},
};

} // namespace

std::unique_ptr<Control> makeControl(Panel &panel, const ControlDesc &desc) {
    const auto *k =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto &r) { return r.kind == desc.kind; });
    // A new CtrlKind needs a row in kKinds before it can get here, because the search result is
    // used without a check for the end.
    std::unique_ptr<Control> c = k->make(panel, desc); // the parser knows no other kind
    // Leaving here keeps `frame` null, which is what place and the onPanel rows test for.
    if (desc.kind == CtrlKind::Timer)
        return c; // no widget
    c->frame = new QWidget(panel.canvas);
    c->frame->setObjectName(qs(desc.constant)); // tests and accessibility tools find a control by its name
    // Runs before build, so scaled() can be called while the kind's own widgets do not exist yet;
    // an override has to allow for that.
    c->place();
    c->build();
    // The look and the value go into widgets that build has just made, and the event filters come
    // after them, so filling the widgets in passes no events through eventFilter.
    c->applyLook();
    c->showValue();
    c->hookEvents(c->frame);
    // Dimming and visibility are set on the frame alone; Qt carries them to the widgets inside it.
    c->frame->setEnabled(!desc.dimmed);
    c->frame->setVisible(desc.visible);
    return c;
}

} // namespace pelkor::ui
