// Custom-painted instrument widgets: indicator light, analogue meter, toggle
// switch and the large numeric reading.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QAbstractSpinBox>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace pelkor::ui {

// 0xRRGGBB as the panel file and the attributes give colours.
inline QColor rgb(unsigned c) {
    return QColor(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
}

inline QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

class LedWidget : public QWidget {
public:
    explicit LedWidget(QWidget *parent = nullptr);
    void setOn(bool on);
    void setColors(QColor on, QColor off);
    bool isOn() const { return on_; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool on_ = false;
    QColor onColor_{0x30, 0xE0, 0x60}, offColor_{0x30, 0x38, 0x30};
};

class MeterWidget : public QWidget {
public:
    explicit MeterWidget(QWidget *parent = nullptr);
    void setValue(double v);
    void setRange(double min, double max);
    void setPrecision(int digits);
    void setUnit(const QString &unit);
    void setAccent(QColor c);
    int readingPixelSize() const; // the large reading grows with the meter
    // The pivot of the needle and the centre of the label of scale tick i
    // (0 to ticks), as painted at the present size.
    QPointF pivot() const;
    QPointF tickLabelCentre(int i, int ticks) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double value_ = 0, min_ = 0, max_ = 10;
    int precision_ = 2;
    QString unit_;
    QColor accent_{0x4F, 0xC3, 0xF7};
};

class ToggleSwitch : public QAbstractButton {
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    void setTexts(QString on, QString off);
    void setOnColor(QColor c);
    QSize sizeHint() const override { return {64, 28}; }
    // What the ON / OFF caption is drawn in, and on, in the present state.
    QColor trackColor() const;
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString onText_ = QStringLiteral("ON"), offText_ = QStringLiteral("OFF");
    QColor onColor_{0x30, 0xE0, 0x60};
};

// A large seven-segment-like reading: right-aligned digits with the unit.
class ReadingWidget : public QWidget {
public:
    explicit ReadingWidget(QWidget *parent = nullptr);
    void setText(const QString &digits);
    void setUnit(const QString &unit);
    void setColor(QColor c);
    QString text() const { return digits_; }
    int digitPixelSize() const { return std::max(10, int(height() * 0.68)); } // the digits fill the height

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString digits_, unit_;
    QColor color_{0x7C, 0xFC, 0x9A};
};

// A wrapped text message that never cuts what it shows: a text too long for
// its box loses its middle, never its start or end (a path keeps its file
// name), and the whole text shows on hover. Long paths break after a '/'.
class FittedLabel : public QLabel {
public:
    explicit FittedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();
    QString full_;
};

// What the operator typed into a numeric field, read as one number or refused.
// The point and the desktop's own decimal separator both mark the decimal
// point; an exponent ("1e1") is read as one; a unit matching the field's
// ("3V" in a volt field) may follow. Anything else -- a second separator, a
// letter, a group separator -- refuses the whole text, so no character is
// ever dropped to make a number of what is left.
struct TypedNumber {
    std::optional<double> value; // empty: refused
    QString reason;              // why it was refused, for the operator
};
TypedNumber readTypedNumber(const QString &text, const QString &unit, QChar decimalSeparator, bool wholeNumber);

// The desktop's decimal separator, read once at start (the layer itself works
// in the C locale).
QChar userDecimalSeparator();

// Numeric entry field. Keystrokes are never refused or dropped; the text is
// read when the operator commits it (Enter, an arrow step, or moving to
// another control), and a text that is not one number is refused there: the
// field is marked, keeps the text and nothing is committed. A value outside
// the range becomes the nearest limit and extra digits are rounded to the
// shown precision; the field then shows that value. Until it is committed an
// edit looks pending, and Escape brings back the value in force. The mouse
// wheel steps the field only while it has the keyboard focus, so a scroll on
// the way across the panel changes nothing.
class NumberEdit : public QAbstractSpinBox {
public:
    enum class Entry { Shown, Pending, Refused };

    explicit NumberEdit(QWidget *parent = nullptr);
    void setRange(double min, double max);
    void setDecimals(int decimals);
    void setWholeNumbers(bool whole);
    void setSingleStep(double step);
    void setUnit(const QString &unit);
    // The text's size: `px`, or less when the widest value would not fit.
    void setTextPixelSize(int px);
    int textPixelSize() const { return shownPx_; }
    void setValue(double v); // the value in force; drops any edit
    double value() const { return value_; }
    Entry entry() const { return entry_; }
    QString refusal() const { return refusal_; }

    // Reads the typed text: true when it gave a value (now the value in
    // force, handed to onCommit), false when it was refused (marked).
    bool commitTyped();
    void revert(); // the value in force again, the edit dropped
    std::function<void(double)> onCommit;

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double fit(double v) const; // rounded to the shown digits, within the range
    void fitTextSize();
    QString shownText(double v) const;
    void setEntry(Entry e, const QString &why = {});
    void accept(double v);

    double value_ = 0.0, min_ = 0.0, max_ = 99.99, step_ = 1.0;
    int decimals_ = 2, wantedPx_ = 12, shownPx_ = 0;
    bool whole_ = false;
    QString unit_;
    Entry entry_ = Entry::Shown;
    QString refusal_;
};

// The application's theme: a dark bench-instrument look, for a panel's canvas
// and its menu bar (never a window that parents dialogs).
void applyTheme(QWidget *w);

} // namespace pelkor::ui
