// Custom-painted instrument widgets: indicator light, analogue meter, toggle
// switch and the large numeric reading.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QDoubleSpinBox>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <string>

namespace pelkor::ui {

// 0xRRGGBB as the panel file and the attributes give colours.
inline QColor rgb(unsigned c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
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

// Numeric entry that never turns what the operator types into another number.
// A plain spin box refuses a keystroke that leaves its range, so "70" typed
// into a 0..60 field stayed "7" and was committed as 7. Here any number may be
// typed; on commit a value outside the range becomes the nearest limit (and is
// shown so) and extra digits are rounded to the shown precision.
class NumberEdit : public QDoubleSpinBox {
public:
    explicit NumberEdit(QWidget *parent = nullptr);
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    std::optional<double> typedNumber(const QString &input) const;
};

// The application's theme: a dark bench-instrument look, for a panel's canvas
// and its menu bar (never a window that parents dialogs).
void applyTheme(QWidget *w);

} // namespace pelkor::ui
