// The base of every control kind: its state from the panel file, its value,
// its attributes, its callback and its frame on the panel. Each kind lives in
// a file of its own (numeric, meter, ring, switch, text, command, decoration,
// timer, table, stripchart); makeControl builds the kind a description names.
#pragma once

#include "attrs.h"
#include "datatypes.h"
#include "panelfile.h"
#include "userint.h"

#include <QObject>

#include <memory>
#include <string>

class QHBoxLayout;
class QWidget;

namespace pelkor::ui {

class Panel;
class Control;

// A control kind's attributes: its own rows are found before the base's.
using Attr = AttrRow<Control>;
using AttrTable = std::span<const Attr>;

class Control : public QObject {
public:
    Control(Panel &panel, const ControlDesc &desc);
    ~Control() override;

    Panel &panel;
    ControlDesc d; // current state of every attribute, starting from the file
    CtrlCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    QWidget *frame = nullptr; // the control's rectangle on the panel canvas; null for timers

    // Value model: numbers for every numeric type, text for strings.
    double num = 0.0;
    std::string text;
    virtual bool hasValue() const { return false; }
    bool textual() const { return d.dataType == VAL_STRING; }

    // Program access: never fires callbacks.
    virtual int setValue(const Value &v);
    Value value() const { return textual() ? Value::string(text) : Value::number(num); }
    virtual void resetToDefault();

    // The operator's input path: coerces as the widget would, shows it and
    // fires EVENT_VAL_CHANGED then EVENT_COMMIT.
    virtual int userInput(const Value &v);

    // Attributes, through the rows of the kind's and the base's tables.
    AttrType attrType(int attr) const; // Unknown when no row applies to this control
    int setAttr(int attr, const Value &v);
    int getAttr(int attr, Value &v) const;

    int fire(int event, int data1 = 0, int data2 = 0);
    bool operable() const; // visible, not dimmed, on a shown panel
    void place();          // puts the frame where the panel's present scale puts the file's rectangle
    virtual int valueFontPixelSize() const { return 0; } // how large the value is drawn; 0: not drawn as text

protected:
    // Creates the body widget inside frame; makeControl then applies the look
    // and shows the value.
    virtual void build() {}
    virtual void showValue() {}                        // pushes num / text to the widget without signals
    virtual void applyLook() {}                        // pushes label, ranges, colours to the widget
    virtual void scaled() {}                           // the frame changed size: fonts that follow it
    virtual AttrTable kindAttrs() const { return {}; } // the kind's own rows, found before the base's
    double coerce(double v) const;
    int commitInput(const Value &v); // sets the operator's value, then EVENT_VAL_CHANGED and EVENT_COMMIT
    void placeBody(QWidget *body, bool withLabel = true); // the body under the label, filling the frame
    QHBoxLayout *bodyRow();      // a body for widgets side by side, in the frame, without margins
    void showLabel();            // the label above the body shows d.label
    void hookEvents(QWidget *w); // right click and focus of w and its children
    friend class Panel;
    friend std::unique_ptr<Control> makeControl(Panel &, const ControlDesc &);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    static AttrTable baseAttrs();
    int setLimit(double &limit, double &other, const Value &v); // ATTR_MIN_VALUE / ATTR_MAX_VALUE
};

// Getters of rows that show a field of the description as it is.
template <auto Field> void descNumber(const Control &c, Value &v) {
    v = Value::number(static_cast<double>(c.d.*Field));
}
template <auto Field> void descText(const Control &c, Value &v) {
    v = Value::string(c.d.*Field);
}

// The control of the described kind, built on the panel's canvas.
std::unique_ptr<Control> makeControl(Panel &panel, const ControlDesc &desc);

} // namespace pelkor::ui
