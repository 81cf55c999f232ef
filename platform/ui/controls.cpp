// Panels and the simple controls: numerics, rings, switches, lights, meters,
// texts, buttons, timers and decorations. Tables and strip charts have their
// own sources.
#include "runtime.h"
#include "table.h"
#include "stripchart.h"
#include "widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

namespace {

// The colour is packed as 0xRRGGBB: 0x30E060 gives red 48, green 224, blue 96. Bits above the low
// 24 are ignored.
QColor rgb(unsigned c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

// Integer types drop the precision and round half away from zero, so 2.5 shows as 3. Other types
// show a fixed number of decimals, held to 0 to 15 whatever precision the description carries.
QString formatNumber(double v, int dataType, int precision) {
    if (isIntegerDataType(dataType))
        return QString::number(static_cast<long long>(std::llround(v)));
    return QString::number(v, 'f', std::clamp(precision, 0, 15));
}

// A wrapped text breaks only between words, so a long device path would be
// cut at the edge: let it break after each '/' as well.
QString breakablePaths(QString t) {
    return t.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

} // namespace

// Defined by exclusion: a type that is not double, float or string counts as an integer here, so a
// new non-integer type must be added to this test.
bool isIntegerDataType(int t) {
    return t != VAL_DOUBLE && t != VAL_FLOAT && t != VAL_STRING;
}

// Turns a number into one the data type can hold. Integer types round first and then saturate
// instead of wrapping: for VAL_UNSIGNED_CHAR, 300.4 becomes 300 and then 255, and -3 becomes 0.
// NaN becomes 0 for every type, because neither a clamp nor an integer conversion could bring it
// into range.
double fitDataType(double v, int t) {
    if (std::isnan(v))
        return 0.0;
    double lo = -1e300, hi = 1e300;
    switch (t) {
    case VAL_CHAR:
        lo = -128, hi = 127;
        break;
    case VAL_UNSIGNED_CHAR:
        lo = 0, hi = 255;
        break;
    case VAL_SHORT_INTEGER:
        lo = -32768, hi = 32767;
        break;
    case VAL_UNSIGNED_SHORT_INTEGER:
        lo = 0, hi = 65535;
        break;
    case VAL_INTEGER:
        lo = -2147483648.0, hi = 2147483647.0;
        break;
    case VAL_UNSIGNED_INTEGER:
        lo = 0, hi = 4294967295.0;
        break;
    case VAL_FLOAT:
        // The trip through float drops the digits a float cannot keep, so num equals what a
        // program reading the value as float would see.
        return static_cast<double>(static_cast<float>(v));
    default:
        return v;
    }
    return std::clamp(std::round(v), lo, hi);
}

// ---------------------------------------------------------------- Control

Control::Control(Panel &p, const ControlDesc &desc) : panel(p), d(desc) {
    // These kinds start from the default in the description; the others start at 0. The default is
    // taken here as it stands, while resetToDefault passes it through coerce.
    if (d.kind == CtrlKind::Ring || d.hasRange || d.kind == CtrlKind::Switch || d.kind == CtrlKind::CheckBox ||
        d.kind == CtrlKind::Led)
        num = d.dflt;
    if (textual())
        text = d.text;
}

Control::~Control() = default;

// Type first, range second. With an integer type and the range 0 to 10, 12.4 becomes 12 and then
// 10. An indicator skips the range, so a program can show a reading beyond the limits. The upper
// bound is the larger of min and max because std::clamp requires its bounds in order.
double Control::coerce(double v) const {
    v = fitDataType(v, d.dataType);
    if (d.hasRange && !d.indicator)
        v = std::clamp(v, d.min, std::max(d.min, d.max));
    return v;
}

// Checks come before the assignment, so a refused value leaves num or text as it was and nothing
// is redrawn. The result is 0 or the code from fail, which userInput takes as an error when it is
// negative.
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
    // The kinds in this document block their input widget's signals while they show a value;
    // otherwise a numeric's valueChanged would come back through userInput and fire events for a
    // program's own change.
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

// Brings the input to what the widget could show, stores it through the virtual setValue, so a
// kind's own checks apply, and then tells the program. A refused value fires nothing.
int Control::userInput(const Value &v) {
    if (!hasValue())
        return Runtime::get().fail(UIE_WRONG_CONTROL_TYPE, "control has no value to change");
    Value in = v;
    // Rounds by shifting the decimal point: with precision 2, 3.14159 becomes 314.159, then 314,
    // then 3.14.
    if (!textual() && in.kind == Value::Num && d.hasRange) // the widget shows only `precision` digits
        in.num = std::round(in.num * std::pow(10.0, d.precision)) / std::pow(10.0, d.precision);
    // The clamp follows the rounding because rounding can step over a limit: with a maximum of
    // 0.125 and precision 2, an input of 0.125 rounds to 0.13 and is brought back to 0.125. Unlike
    // coerce, this clamp also holds for indicators.
    if (!textual() && in.kind == Value::Num && d.hasRange)
        in.num = std::clamp(in.num, d.min, std::max(d.min, d.max));
    if (int s = setValue(in); s < 0)
        return s;
    // The value is already stored and shown when the callback runs, so a callback that reads the
    // control sees the new one.
    fire(EVENT_VAL_CHANGED);
    fire(EVENT_COMMIT);
    return 0;
}

// Says which attributes this control has and how their values are passed. The tests on hasValue,
// hasRange, frame and textual stand only here; setAttr and getAttr do not repeat them. A type here
// does not mean the attribute can be written: ATTR_DATA_TYPE and the callback and constant names
// are readable, but setAttr refuses them.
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
        // A timer has no frame, so there is nothing on the panel to colour.
        return frame ? AttrType::Int : AttrType::Unknown;
    case ATTR_MAX_ENTRY_LENGTH:
        return textual() ? AttrType::Int : AttrType::Unknown;
    default:
        return AttrType::Unknown;
    }
}

// Each case updates the description first and then pushes it to the widget through place,
// applyLook or showValue, so d stays the source from which the look can be rebuilt. No case fires
// an event.
int Control::setAttr(int attr, const Value &v) {
    auto &rt = Runtime::get();
    const int iv = static_cast<int>(v.num);
    switch (attr) {
    case ATTR_DIMMED:
        d.dimmed = iv != 0;
        // Qt passes the enabled state down to the child widgets, so the frame alone is enough.
        // Timers have no frame and only keep the flag.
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
        // The size is tested before d is touched, so a refused width leaves the old rectangle in
        // force. Top and left may be negative.
        if ((attr == ATTR_WIDTH || attr == ATTR_HEIGHT) && iv <= 0)
            return rt.fail(UIE_BAD_VALUE, "width and height must be above 0");
        (attr == ATTR_TOP ? d.top : attr == ATTR_LEFT ? d.left : attr == ATTR_WIDTH ? d.width : d.height) = iv;
        // The attributes stay in the units of the panel file; place turns them into pixels at the
        // present scale.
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
        // applyLook swaps or locks the input widget for the new mode.
        d.indicator = iv == VAL_INDICATOR;
        applyLook();
        return 0;
    case ATTR_TEXT_COLOR:
        // Keeps the low 24 bits, the part that rgb reads, so getAttr returns a plain 0xRRGGBB
        // number.
        d.onColor = static_cast<unsigned>(v.num) & 0xFFFFFF;
        applyLook();
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        if (iv < 1)
            return rt.fail(UIE_BAD_VALUE, "entry length must be above 0");
        // A text longer than the new limit is cut at once, so the stored text obeys the same limit
        // that setValue checks.
        d.maxLength = iv;
        if (static_cast<int>(text.size()) > iv)
            text.resize(iv);
        applyLook();
        showValue();
        return 0;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE: {
        // The limit is fitted to the data type first, so an integer control gets whole limits: 9.6
        // becomes 10.
        const double x = fitDataType(v.num, d.dataType);
        (attr == ATTR_MIN_VALUE ? d.min : d.max) = x;
        // A limit that crosses the other one pushes it along instead of failing. With the range 0
        // to 10, setting the minimum to 20 makes the range 20 to 20. A program can therefore set
        // both limits in either order.
        if (d.min > d.max)
            (attr == ATTR_MIN_VALUE ? d.max : d.min) = x;
        // The limits must be in order before this clamp. In the example above a default of 5
        // becomes 20, and the value of a hot control follows on the next line.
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
        // Written as a negated comparison so that NaN is refused too; a plain test for v.num <= 0
        // would let it through.
        if (!(v.num > 0))
            return rt.fail(UIE_BAD_VALUE, "increment must be above 0");
        d.incr = v.num;
        applyLook();
        return 0;
    case ATTR_PRECISION:
        if (iv < 0 || iv > 15)
            return rt.fail(UIE_BAD_VALUE, "precision must be 0 to 15");
        // An integer type accepts the call and returns 0 but keeps its precision, since its
        // numbers are shown without decimals.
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
        // The mode is kept as a flag and translated back to the two constants that setAttr
        // accepts.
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
        // The default lives in the same field that resetToDefault reads: d.text for text controls,
        // d.dflt for numbers.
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

// Without a callback the event is dropped and the result is 0; otherwise the result is the
// callback's own. The scope object lives until the callback has returned, so the whole call lies
// inside it.
int Control::fire(int event, int data1, int data2) {
    if (!callback)
        return 0;
    CallbackScope scope;
    return callback(panel.handle, d.id, event, callbackData, data1, data2);
}

// Scales the rectangle of the description and shifts it by the panel's origin. At scale 1.5 with
// originX 100, a left of 11 gives 16.5, rounded to 17, so x is 117. The description is not
// changed, so repeated resizing adds up no rounding errors.
void Control::place() {
    if (!frame)
        return;
    const double k = panel.scale;
    const int x = panel.originX + static_cast<int>(std::lround(d.left * k));
    const int y = panel.originY + static_cast<int>(std::lround(d.top * k));
    const QRect r(x, y, static_cast<int>(std::lround(d.width * k)), static_cast<int>(std::lround(d.height * k)));
    // An unchanged rectangle is skipped, which spares the font work in scaled. makeControl calls
    // this before build, so scaled can run while the kind's widgets are still null; a kind that
    // overrides it must allow for that.
    if (frame->geometry() != r) {
        frame->setGeometry(r);
        scaled();
    }
}

// The panel counts as well as the control: a control that is enabled by itself cannot be operated
// on a dimmed or hidden panel.
bool Control::operable() const {
    return d.visible && !d.dimmed && !panel.dimmed && panel.shown();
}

// Installs the layout of the frame, and a widget can have only one, so build calls this once. The
// label is created even when its text is empty, and hidden, so that a label set later has a widget
// to appear in. applyLook finds it by its object name.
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
    // The stretch of 1 gives the body the height that the label leaves over.
    lay->addWidget(body, 1);
}

// findChildren goes through all levels but sees only the widgets that exist now, so this must run
// after build. A widget added later needs its own call.
void Control::hookEvents(QWidget *w) {
    w->installEventFilter(this);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(this);
}

// Watches the frame and its child widgets, since clicks and focus arrive at the inner widget and
// not at the control. Right clicks are consumed; focus events are only observed and go on to the
// widget.
bool Control::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto *e = static_cast<QContextMenuEvent *>(event);
        // The click is reported in canvas coordinates, whichever child was hit, and the vertical
        // position goes first: data1 is y and data2 is x. Panel::eventFilter uses the same order.
        const QPoint pos = frame ? static_cast<QWidget *>(watched)->mapTo(panel.canvas, e->pos()) : e->pos();
        // A dimmed control swallows the click: neither its own callback nor the panel's hears of
        // it.
        if (d.dimmed)
            return true;
        if (callback)
            fire(EVENT_RIGHT_CLICK, pos.y(), pos.x());
        else // frames and captions without a callback belong to the panel's help
            panel.fire(EVENT_RIGHT_CLICK, pos.y(), pos.x());
        // Consuming the event also keeps a widget's own context menu, such as the one of a line
        // edit, from opening.
        return true;
    }
    case QEvent::FocusIn: {
        auto *e = static_cast<QFocusEvent *>(event);
        // The flag, kept as a dynamic property, makes one gain of focus out of several FocusIn
        // events as the focus moves among the children of one control. Switching windows or
        // closing a popup, such as the list of a ring, does not count as a gain.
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
        // If the focus has only moved to another widget inside the same frame, the control still
        // has it and no loss is reported.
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

// ---------------------------------------------------------------- kinds

namespace {

// Holds both an editor and a plain reading side by side. d.indicator decides which one is visible,
// so the mode can change at run time without rebuilding the control.
class NumericCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }

protected:
    NumberEdit *spin = nullptr;
    ReadingWidget *reading = nullptr;

    void build() override {
        auto *body = new QWidget(frame);
        auto *lay = new QHBoxLayout(body);
        lay->setContentsMargins(0, 0, 0, 0);
        spin = new NumberEdit(body);
        // Without this, valueChanged would come after each typed digit: typing 250 would send 2,
        // 25 and 250 to the program. Now the value arrives when the entry is finished.
        spin->setKeyboardTracking(false);
        spin->setAccelerated(true);
        spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        spin->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        reading = new ReadingWidget(body);
        lay->addWidget(spin);
        lay->addWidget(reading);
        placeBody(body);
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, this, [this](double v) { userInput(Value::number(v)); });
        // The look comes before the value because a QDoubleSpinBox starts with the range 0 to
        // 99.99 and would cut a value of 250 to fit. applyLook sets the real range first.
        applyLook();
        showValue();
    }
    void applyLook() override {
        // place runs before build and reaches this method through scaled, when the widgets do not
        // exist yet.
        if (!spin)
            return;
        auto *label = frame->findChild<QLabel *>(QStringLiteral("ctrlLabel"));
        if (label) {
            label->setText(qs(d.label).toUpper());
            label->setVisible(!d.label.empty());
        }
        // Changing the decimals or the range can make the spin box alter its value and emit
        // valueChanged, which would look like operator input.
        QSignalBlocker block(spin);
        spin->setVisible(!d.indicator);
        reading->setVisible(d.indicator);
        spin->setDecimals(isIntegerDataType(d.dataType) ? 0 : d.precision);
        spin->setRange(d.min, d.max);
        spin->setSingleStep(d.incr);
        spin->setSuffix(d.unit.empty() ? QString() : QStringLiteral(" ") + qs(d.unit));
        QFont f = spin->font();
        // The digits follow the height of the frame, with less room when there is a label: at 60
        // pixels they are 25 high without a label and 18 with one. They do not go below 12.
        f.setPixelSize(std::max(12, static_cast<int>(frame->height() * (d.label.empty() ? 0.42 : 0.30))));
        spin->setFont(f);
        reading->setUnit(qs(d.unit));
        // The colour 0x30E060 is replaced by the paler 0x7CFC9A for a reading; other colours are
        // used as they are.
        if (d.style == "reading" || d.indicator)
            reading->setColor(rgb(d.onColor == 0x30E060 ? 0x7CFC9A : d.onColor));
    }
    void scaled() override { applyLook(); }
    int valueFontPixelSize() const override {
        // Reports the size of the widget that is visible in the present mode.
        return !spin ? 0 : d.indicator ? reading->digitPixelSize() : spin->font().pixelSize();
    }
    void showValue() override {
        if (!spin)
            return;
        QSignalBlocker block(spin);
        // The spin box cuts what it shows to its range. The reading below gets num itself, so an
        // indicator can display a value outside the limits.
        spin->setValue(num);
        reading->setText(formatNumber(num, d.dataType, d.precision));
    }
};

// Output only: no signal of the meter is connected, so its value changes through setValue, the
// attributes or a direct call of userInput.
class MeterCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }

protected:
    MeterWidget *meter = nullptr;
    void build() override {
        meter = new MeterWidget(frame);
        placeBody(meter);
        applyLook();
        showValue();
    }
    void applyLook() override {
        if (!meter)
            return;
        if (auto *label = frame->findChild<QLabel *>(QStringLiteral("ctrlLabel"))) {
            label->setText(qs(d.label).toUpper());
            label->setVisible(!d.label.empty());
        }
        // build calls this before showValue, so the meter has its range when the first value
        // arrives.
        meter->setRange(d.min, d.max);
        meter->setPrecision(d.precision);
        meter->setUnit(qs(d.unit));
        if (d.onColor != 0x30E060)
            meter->setAccent(rgb(d.onColor));
    }
    void showValue() override {
        if (meter)
            meter->setValue(num);
    }
    int valueFontPixelSize() const override { return meter ? meter->readingPixelSize() : 0; }
};

// The value is that of the chosen item, not its position. d.items and the rows of the combo box
// must stay in the same order, because the handler in build uses the row number as an index into
// d.items.
class RingCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }
    int setValue(const Value &v) override {
        if (v.kind == Value::Num) {
            // The value is fitted before the search, as insertItem does with item values, so the
            // exact comparison works. In a VAL_INTEGER ring with items 1 and 2, 1.6 becomes 2 and
            // is accepted, while 3 is refused. Text skips the search and is judged by the base.
            const double x = fitDataType(v.num, d.dataType);
            if (std::none_of(d.items.begin(), d.items.end(), [&](const RingItemDesc &i) { return i.value == x; }))
                return Runtime::get().fail(UIE_VALUE_NOT_IN_LIST, "value " + std::to_string(x) +
                                                                      " is not an item of ring " +
                                                                      std::to_string(d.id));
        }
        return Control::setValue(v);
    }
    // Leaves out the base's rounding to the precision, which could turn an item value such as
    // 0.125 into 0.13, a value that is not in the list.
    int userInput(const Value &v) override {
        if (int s = setValue(v); s < 0)
            return s;
        fire(EVENT_VAL_CHANGED);
        fire(EVENT_COMMIT);
        return 0;
    }
    // num is kept. If the list is filled again with an item of that value, insertItem selects it
    // through showValue. The blocked signals keep the change silent.
    void clearItems() {
        d.items.clear();
        if (combo) {
            QSignalBlocker block(combo);
            combo->clear();
        }
    }
    int insertItem(int index, const std::string &label, double value) {
        const double x = fitDataType(value, d.dataType);
        // -1 means at the end. With three items, -1 and 3 both append and return 3, while 4 is
        // refused.
        if (index == -1)
            index = static_cast<int>(d.items.size());
        if (index < 0 || index > static_cast<int>(d.items.size()))
            return Runtime::get().fail(UIE_BAD_VALUE, "item index " + std::to_string(index) + " is not in ring " +
                                                          std::to_string(d.id));
        // An item is found by its value in setValue and showValue, so two items with the same
        // value could not be told apart. The test uses the fitted value: in an integer ring 2.3
        // collides with 2.
        if (std::any_of(d.items.begin(), d.items.end(), [&](const RingItemDesc &i) { return i.value == x; }))
            return Runtime::get().fail(UIE_BAD_VALUE, "ring " + std::to_string(d.id) +
                                                          " already has an item of value " + std::to_string(x));
        d.items.insert(d.items.begin() + index, RingItemDesc{label, x});
        if (combo) {
            QSignalBlocker block(combo);
            combo->insertItem(index, qs(label), x);
            // The list may be wider than the closed ring: show whole entries.
            combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 16);
        }
        // Selects the row again in case the new item is the one that matches num.
        showValue();
        return index;
    }
    AttrType attrType(int attr) const override {
        if (attr == ATTR_DFLT_VALUE)
            return AttrType::CtrlData;
        return Control::attrType(attr);
    }

protected:
    QComboBox *combo = nullptr;
    void build() override {
        combo = new QComboBox(frame);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        for (const auto &it : d.items)
            combo->addItem(qs(it.label), it.value);
        placeBody(combo);
        // activated comes only from the operator, not from setCurrentIndex. Choosing the current
        // item again fires nothing, as its value equals num.
        QObject::connect(combo, &QComboBox::activated, this, [this](int i) {
            if (i >= 0 && i < static_cast<int>(d.items.size()) && d.items[i].value != num)
                userInput(Value::number(d.items[i].value));
        });
        applyLook();
        showValue();
    }
    void applyLook() override {
        if (!combo)
            return;
        if (auto *label = frame->findChild<QLabel *>(QStringLiteral("ctrlLabel"))) {
            label->setText(qs(d.label).toUpper());
            label->setVisible(!d.label.empty());
        }
        // An indicator ring is closed to mouse and keyboard but not disabled, so it keeps its
        // normal look and does not appear dimmed.
        combo->setAttribute(Qt::WA_TransparentForMouseEvents, d.indicator);
        combo->setFocusPolicy(d.indicator ? Qt::NoFocus : Qt::StrongFocus);
    }
    void showValue() override {
        if (!combo)
            return;
        QSignalBlocker block(combo);
        for (size_t i = 0; i < d.items.size(); ++i)
            if (d.items[i].value == num)
                combo->setCurrentIndex(static_cast<int>(i));
    }
};

// One class for three looks: a light, a check box or a toggle. After build either led or button is
// set, and the other methods go by which one is not null.
class SwitchCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }
    int setValue(const Value &v) override {
        if (v.kind != Value::Num)
            return Control::setValue(v);
        // Any number other than 0 counts as on and is stored as 1, so -0.5 reads back as 1. Text
        // goes to the base above for the error.
        return Control::setValue(Value::number(v.num != 0.0 ? 1 : 0));
    }
    AttrType attrType(int attr) const override {
        if (attr == ATTR_ON_COLOR || attr == ATTR_OFF_COLOR)
            return AttrType::Int;
        return Control::attrType(attr);
    }
    int setAttr(int attr, const Value &v) override {
        // The on colour shares its field with ATTR_TEXT_COLOR of the base, so writing either
        // attribute changes both.
        if (attr == ATTR_ON_COLOR || attr == ATTR_OFF_COLOR) {
            (attr == ATTR_ON_COLOR ? d.onColor : d.offColor) = static_cast<unsigned>(v.num) & 0xFFFFFF;
            applyLook();
            return 0;
        }
        return Control::setAttr(attr, v);
    }
    int getAttr(int attr, Value &v) const override {
        if (attr == ATTR_ON_COLOR || attr == ATTR_OFF_COLOR) {
            v = Value::number(attr == ATTR_ON_COLOR ? d.onColor : d.offColor);
            return 0;
        }
        return Control::getAttr(attr, v);
    }

protected:
    QAbstractButton *button = nullptr;
    LedWidget *led = nullptr;
    QLabel *side = nullptr;

    void build() override {
        if (d.kind == CtrlKind::Led) {
            auto *body = new QWidget(frame);
            auto *lay = new QHBoxLayout(body);
            lay->setContentsMargins(0, 0, 0, 0);
            led = new LedWidget(body);
            // The light is square, as tall as the designed height but between 12 and 28 pixels: a
            // height of 20 gives 20 and one of 50 gives 28. It is fixed and does not grow with the
            // panel.
            const int side_px = std::max(12, std::min(d.height, 28));
            led->setFixedSize(side_px, side_px);
            side = new QLabel(body);
            side->setObjectName(QStringLiteral("ctrlLabel"));
            lay->addWidget(led);
            lay->addWidget(side, 1);
            // No label above the body, because the text stands beside the light; the check box
            // likewise carries its own text.
            placeBody(body, false);
        } else if (d.kind == CtrlKind::CheckBox) {
            button = new QCheckBox(frame);
            placeBody(button, false);
        } else {
            auto *toggle = new ToggleSwitch(frame);
            button = toggle;
            placeBody(button);
        }
        if (button)
            QObject::connect(button, &QAbstractButton::clicked, this,
                             [this](bool on) { userInput(Value::number(on ? 1 : 0)); });
        applyLook();
        showValue();
    }
    void applyLook() override {
        if (led) {
            led->setColors(rgb(d.onColor), rgb(d.offColor));
            side->setText(qs(d.label).toUpper());
            return;
        }
        if (auto *cb = dynamic_cast<QCheckBox *>(button)) {
            cb->setText(qs(d.label));
        } else if (auto *t = dynamic_cast<ToggleSwitch *>(button)) {
            if (auto *label = frame->findChild<QLabel *>(QStringLiteral("ctrlLabel"))) {
                label->setText(qs(d.label).toUpper());
                label->setVisible(!d.label.empty());
            }
            const QString texts = qs(d.text);
            // The text holds two captions split at the bar: "Open|Shut" gives "Open" and "Shut".
            // Without a bar the switch keeps the captions it has.
            if (texts.contains(QLatin1Char('|')))
                t->setTexts(texts.section(QLatin1Char('|'), 0, 0), texts.section(QLatin1Char('|'), 1, 1));
            t->setOnColor(rgb(d.onColor));
        }
        if (button) {
            button->setAttribute(Qt::WA_TransparentForMouseEvents, d.indicator);
            button->setFocusPolicy(d.indicator ? Qt::NoFocus : Qt::StrongFocus);
        }
    }
    void showValue() override {
        if (led)
            led->setOn(num != 0.0);
        if (button) {
            QSignalBlocker block(button);
            button->setChecked(num != 0.0);
        }
    }
};

// An entry field or a fixed message. The field has an editor and a label that take turns with
// d.indicator; the message has only the label, so edit stays null. committed remembers the text
// last committed or shown by the program.
class TextCtrl : public Control {
public:
    using Control::Control;
    bool hasValue() const override { return true; }

protected:
    QLineEdit *edit = nullptr;
    QLabel *shown = nullptr;
    std::string committed;

    void build() override {
        if (d.kind == CtrlKind::String) {
            auto *body = new QWidget(frame);
            auto *lay = new QHBoxLayout(body);
            lay->setContentsMargins(0, 0, 0, 0);
            edit = new QLineEdit(body);
            edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            shown = new QLabel(body);
            shown->setObjectName(QStringLiteral("textMsg"));
            lay->addWidget(edit);
            lay->addWidget(shown);
            placeBody(body);
            // textEdited comes only from the operator. The text is stored directly and not through
            // setValue, as showValue would rewrite the field and move the cursor while the
            // operator types.
            QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString &t) {
                text = t.toStdString();
                fire(EVENT_VAL_CHANGED);
            });
            // editingFinished comes on Return and again when the focus leaves. The comparison with
            // committed makes one commit of the two, and a field that was only visited commits
            // nothing.
            QObject::connect(edit, &QLineEdit::editingFinished, this, [this] {
                text = edit->text().toStdString();
                if (text != committed) {
                    // Recorded before the callback runs: if the callback takes the focus away, for
                    // instance with a dialog, the signal comes again and finds nothing new.
                    committed = text;
                    fire(EVENT_COMMIT);
                }
            });
        } else {
            shown = new QLabel(frame);
            shown->setObjectName(QStringLiteral("textMsg"));
            shown->setProperty("role", qs(d.style));
            shown->setWordWrap(true);
            placeBody(shown, !d.label.empty());
        }
        applyLook();
        showValue();
    }
    // Uses shown without a null test, so it must not run before build. This kind leaves scaled
    // alone, so the early call of place does not lead here.
    void applyLook() override {
        if (auto *label = frame->findChild<QLabel *>(QStringLiteral("ctrlLabel"))) {
            label->setText(qs(d.label).toUpper());
            label->setVisible(!d.label.empty());
        }
        if (edit) {
            edit->setVisible(!d.indicator);
            shown->setVisible(d.indicator);
            edit->setMaxLength(d.maxLength);
        }
        // The colour is written as six hex digits with leading zeros, so 0x00FF00 gives 00ff00.
        // Unpadded, it would be ff00, which is not the same colour.
        if (d.onColor != 0x30E060)
            shown->setStyleSheet(QStringLiteral("color: #%1;").arg(d.onColor, 6, 16, QLatin1Char('0')));
    }
    void showValue() override {
        // A text set by the program counts as committed, so leaving the field untouched afterwards
        // fires no EVENT_COMMIT.
        committed = text;
        if (edit) {
            QSignalBlocker block(edit);
            edit->setText(qs(text));
        }
        // The added break points go only into a label that wraps; text itself stays unchanged for
        // the program to read.
        if (shown)
            shown->setText(shown->wordWrap() ? breakablePaths(qs(text)) : qs(text));
    }
};

class CommandCtrl : public Control {
public:
    using Control::Control;
    // A button has no value, so the base would refuse this call. Here it acts like a click:
    // EVENT_COMMIT alone, without EVENT_VAL_CHANGED, whatever value is passed.
    int userInput(const Value &) override {
        fire(EVENT_COMMIT);
        return 0;
    }

protected:
    QPushButton *button = nullptr;
    void build() override {
        button = new QPushButton(qs(d.label), frame);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        placeBody(button, false);
        QObject::connect(button, &QPushButton::clicked, this, [this] { fire(EVENT_COMMIT); });
        applyLook();
    }
    void applyLook() override {
        if (button)
            button->setText(qs(d.label));
    }
};

class DecorationCtrl : public Control {
public:
    using Control::Control;

protected:
    void build() override {
        auto *box = new QFrame(frame);
        box->setObjectName(QStringLiteral("decoration"));
        // Lays out the frame itself instead of using placeBody, so that the box fills it and the
        // title floats over the box at a fixed place, not in a row above it.
        auto *lay = new QVBoxLayout(frame);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(box);
        auto *title = new QLabel(qs(d.label).toUpper(), box);
        title->setObjectName(QStringLiteral("decorationTitle"));
        title->move(10, 6);
        title->setVisible(!d.label.empty());
        frame->lower(); // frames sit behind the controls they group
    }
};

} // namespace

// ---------------------------------------------------------------- timers

TimerCtrl::TimerCtrl(Panel &p, const ControlDesc &desc) : Control(p, desc) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true); // each slot is armed from the schedule, not from the last tick
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { onDue(); });
    // The countdown starts with construction, not when the panel is shown.
    arm();
}

// Returns true when the tick was fired now, and false when it was suppressed or held back.
bool TimerCtrl::tick() {
    auto &rt = Runtime::get();
    // Suspended timers stay silent. A tick never runs inside another callback
    // (for instance while that callback waits in a popup): it is held back and
    // delivered once that callback returns; ticks missed meanwhile collapse
    // into that one.
    if (rt.timersSuspended || !d.enabled || d.dimmed)
        return false;
    if (rt.callbackDepth > 0) {
        // One entry in the queue at most for this flag: further ticks during the same callback
        // find it set and add nothing.
        if (!pending_) {
            pending_ = true;
            pendingGeneration_ = generation_;
            // The held-back call can outlive the timer, so it goes through a guarded pointer that
            // becomes null when the timer is deleted.
            QPointer<TimerCtrl> self(this);
            rt.holdBack([self] {
                if (self)
                    self->deliverPending();
            });
        }
        return false;
    }
    fire(EVENT_TIMER_TICK);
    return true;
}

void TimerCtrl::deliverPending() {
    // Cleared before tick, which must be free to hold the tick back once more if a callback is
    // still running.
    pending_ = false;
    // A timer re-armed or stopped meanwhile has a new schedule; the held-back
    // tick belonged to the old one.
    if (pendingGeneration_ == generation_)
        tick();
}

void TimerCtrl::arm() {
    // The new number marks older work as outdated: deliverPending drops a tick held back under the
    // old one, and onDue does not schedule over the countdown started here.
    ++generation_;
    pending_ = false;
    if (d.enabled && !d.dimmed) {
        anchor_ = std::chrono::steady_clock::now(); // (re)starts the countdown from now
        slot_ = 0;
        schedule();
    } else {
        timer_.stop();
    }
}

// The due time is counted from the anchor, not from the last tick, so delays do not add up: with
// an interval of 0.25 s, slot 0 is due at 0.25 s and slot 3 at 1 s, however late the ticks between
// them came.
void TimerCtrl::schedule() {
    using namespace std::chrono;
    const auto due = anchor_ + duration_cast<steady_clock::duration>(duration<double>(d.interval * double(slot_ + 1)));
    // Rounded up: a tick never comes before its slot.
    const auto wait = ceil<milliseconds>(due - steady_clock::now());
    // A slot that is already past gives a negative wait, which is raised to 0 so that the timer
    // fires as soon as the event loop runs.
    timer_.start(std::max(milliseconds(0), wait));
}

void TimerCtrl::onDue() {
    using namespace std::chrono;
    const unsigned generation = generation_;
    // A thread busy for more than a whole interval drops the slots it missed
    // and ticks once now; the following ticks stay on the schedule.
    const double elapsed = duration<double>(steady_clock::now() - anchor_).count();
    // With an interval of 0.1 s and a thread busy until 0.78 s, the slot becomes 7 and the next
    // tick is due at 0.8 s. The slot moves on by at least one, even if the measured time divides
    // to just under a whole number.
    slot_ = std::max(slot_ + 1, static_cast<long long>(std::floor(elapsed / d.interval)));
    QPointer<TimerCtrl> self(this);
    tick();
    // The callback may have deleted, stopped or re-armed the timer. self is tested first because
    // the other tests read members; a changed generation means that arm has already set the next
    // slot.
    if (self && generation == generation_ && d.enabled && !d.dimmed)
        schedule();
}

// Lists the attributes in full and does not ask the base, so position, size and visibility are
// Unknown for a timer.
AttrType TimerCtrl::attrType(int attr) const {
    switch (attr) {
    case ATTR_INTERVAL:
        return AttrType::Double;
    case ATTR_ENABLED:
    case ATTR_DIMMED:
        return AttrType::Int;
    case ATTR_LABEL_TEXT:
    case ATTR_CALLBACK_NAME:
    case ATTR_CONSTANT_NAME:
        return AttrType::String;
    case ATTR_CALLBACK_DATA:
        return AttrType::Pointer;
    default:
        return AttrType::Unknown;
    }
}

int TimerCtrl::setAttr(int attr, const Value &v) {
    switch (attr) {
    case ATTR_INTERVAL:
        // onDue divides by the interval, so 0 must not get in. A refused value leaves the running
        // countdown alone.
        if (!validTimerInterval(v.num))
            return Runtime::get().fail(UIE_BAD_VALUE, "timer interval must be above 0 and at most " +
                                                          std::to_string(static_cast<long>(kMaxTimerInterval)) +
                                                          " seconds");
        d.interval = v.num;
        // A new interval starts a fresh countdown from now. The two cases below do the same even
        // when the value does not change, so enabling an enabled timer restarts it.
        arm();
        return 0;
    case ATTR_ENABLED:
        d.enabled = v.num != 0.0;
        arm();
        return 0;
    case ATTR_DIMMED:
        d.dimmed = v.num != 0.0;
        arm();
        return 0;
    default:
        return Control::setAttr(attr, v);
    }
}

int TimerCtrl::getAttr(int attr, Value &v) const {
    switch (attr) {
    case ATTR_INTERVAL:
        v = Value::number(d.interval);
        return 0;
    case ATTR_ENABLED:
        v = Value::number(d.enabled);
        return 0;
    default:
        return Control::getAttr(attr, v);
    }
}

// RingCtrl is local to this source, so other sources reach its list through this function and
// insertRingItem. A control of another kind gives an error and stays unchanged.
int clearRingItems(Control &c) {
    auto *ring = dynamic_cast<RingCtrl *>(&c);
    if (!ring)
        return Runtime::get().fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(c.d.id) + " is not a ring");
    ring->clearItems();
    return 0;
}

int insertRingItem(Control &c, int index, const std::string &label, double value) {
    auto *ring = dynamic_cast<RingCtrl *>(&c);
    if (!ring)
        return Runtime::get().fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(c.d.id) + " is not a ring");
    return ring->insertItem(index, label, value);
}

// Builds a control in fixed steps. build is virtual and needs the frame, so it cannot run from the
// base constructor, where the kind's override would not be reached. A new kind needs its own case
// here.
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
        // Returns before the steps below, so frame stays null; the base methods test for that.
        return std::make_unique<TimerCtrl>(panel, desc); // no widget
    case CtrlKind::Table:
        c = std::make_unique<TableCtrl>(panel, desc);
        break;
    case CtrlKind::StripChart:
        c = std::make_unique<StripChartCtrl>(panel, desc);
        break;
    }
    c->frame = new QWidget(panel.canvas);
    // The frame gets its size before build, because applyLook takes font sizes from its height.
    c->place();
    c->build();
    // After build, so that the kind's child widgets exist and are hooked too.
    c->hookEvents(c->frame);
    c->frame->setEnabled(!desc.dimmed);
    // Set explicitly because a child created under a window that is already shown stays hidden
    // until told otherwise.
    c->frame->setVisible(desc.visible);
    return c;
}

// ---------------------------------------------------------------- panels

Panel::Panel(int h, const PanelDesc &desc, std::string f) : handle(h), d(desc), file(std::move(f)) {
    window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("panelWindow"));
    window->setWindowTitle(qs(d.title));
    layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMinimumSize); // the designed size is the least, not the most
    canvas = new QWidget(window.get());
    canvas->setObjectName(QStringLiteral("panelCanvas"));
    canvas->setAttribute(Qt::WA_StyledBackground);
    // The canvas cannot shrink below the designed size, which goes with relayout never scaling
    // below 1.
    canvas->setMinimumSize(d.width, d.height);
    canvas->resize(d.width, d.height);
    layout->addWidget(canvas);
    // The theme goes on the canvas, not the window: a style sheet reaches every
    // child widget, dialogs included, and the popups parented to this window
    // would take its light text without its dark background.
    applyTheme(canvas);
    window->installEventFilter(this);
    canvas->installEventFilter(this);
    // Last, because makeControl puts each frame on the canvas, which must exist by then.
    for (const auto &cd : d.controls)
        controls[cd.id] = makeControl(*this, cd);
}

Panel::~Panel() {
    // Taking the window apart can still send events, and they must not reach a panel that is half
    // destroyed.
    window->removeEventFilter(this);
    canvas->removeEventFilter(this);
    controls.clear(); // controls first: they point into the window
    window.reset();
}

// Enlarges the design evenly and centres it. For a 400 by 300 design on a 1000 by 600 canvas the
// ratios are 2.5 and 2, so the scale is 2, originX is 100 and originY is 0. The scale does not
// fall below 1, and a designed size of 0 counts as 1 in the division.
void Panel::relayout() {
    const QSize now = canvas->size();
    scale = std::max(
        1.0, std::min(double(now.width()) / std::max(1, d.width), double(now.height()) / std::max(1, d.height)));
    originX = std::max(0, static_cast<int>(std::lround((now.width() - d.width * scale) / 2)));
    originY = std::max(0, static_cast<int>(std::lround((now.height() - d.height * scale) / 2)));
    for (auto &[id, c] : controls)
        c->place();
}

// Returns null for an unknown id. The panel keeps ownership, so the pointer is good only as long
// as the control exists.
Control *Panel::control(int id) {
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second.get();
}

bool Panel::shown() const {
    return window && window->isVisible();
}

// Works like Control::fire, but the panel's callback gets no control id.
int Panel::fire(int event, int data1, int data2) {
    if (!callback)
        return 0;
    CallbackScope scope;
    return callback(handle, event, callbackData, data1, data2);
}

void Panel::setTitle(const std::string &t) {
    d.title = t;
    window->setWindowTitle(qs(t));
}

void Panel::setCloseItemVisible(bool on) {
    closeItemVisible = on;
    // Must be read before the flag changes, since the change itself hides the window.
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowCloseButtonHint, on);
    if (wasVisible)
        window->show(); // changing window flags hides the window
}

// Serves both the window and the canvas: closing and activation belong to the window, resizing and
// right clicks to the canvas.
bool Panel::eventFilter(QObject *watched, QEvent *event) {
    auto &rt = Runtime::get();
    if (watched == window.get()) {
        if (event->type() == QEvent::Close) {
            // The window never closes by itself: the application decides.
            event->ignore();
            // A close request can also come from the keyboard or the system; with the close item
            // hidden it is swallowed without an event.
            if (closeItemVisible)
                fire(EVENT_CLOSE);
            return true;
        }
        if (event->type() == QEvent::WindowActivate && rt.followWindowActivation() && shown())
            rt.setActive(handle);
    } else if (watched == canvas && event->type() == QEvent::Resize) {
        // The canvas already has its new size when this event arrives, so relayout can read it
        // from there.
        relayout();
    } else if (watched == canvas && event->type() == QEvent::ContextMenu) {
        auto *e = static_cast<QContextMenuEvent *>(event);
        // Right clicks on the bare canvas. Controls map theirs to the same coordinates, so the
        // panel's callback can treat both alike.
        fire(EVENT_RIGHT_CLICK, e->pos().y(), e->pos().x());
        return true;
    }
    return false;
}

} // namespace pelkor::ui
