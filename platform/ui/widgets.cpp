// Painting of the instrument widgets and the panel theme.
#include "widgets.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QStyle>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

namespace pelkor::ui {

namespace {
// Colours shared by the painters below: kBezel rims the lamp and fills the reading's background,
// kFace fills the meter, kScale draws its ticks and labels.
const QColor kBezel(0x0B, 0x0E, 0x11);
const QColor kFace(0x12, 0x16, 0x1B);
const QColor kScale(0x8A, 0x96, 0xA3);
// NOLINTNEXTLINE(cert-err58-cpp): QStringLiteral points at static data and allocates nothing
const QString kMono = QStringLiteral("DejaVu Sans Mono");
} // namespace

LedWidget::LedWidget(QWidget *parent) : QWidget(parent) {
    setMinimumSize(12, 12);
}

// Repaints on a real change alone, so a caller may poll and set the same state over and over at no
// cost.
void LedWidget::setOn(bool on) {
    if (on_ != on) {
        on_ = on;
        update();
    }
}

void LedWidget::setColors(QColor on, QColor off) {
    onColor_ = on;
    offColor_ = off;
    update();
}

void LedWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // The largest centred square, less 2 px on each side for the rim and the glow. A 120 by 90
    // widget gives side 90 and a lamp of 86 px at (17, 2).
    const QRectF r((width() - side) / 2 + 2, (height() - side) / 2 + 2, side - 4, side - 4);
    if (on_) { // soft glow around a lit lamp
        QRadialGradient glow(r.center(), side / 2);
        QColor g = onColor_;
        g.setAlpha(90);
        // The glow holds its strength out to 0.6 of the radius, where the lamp mostly covers it,
        // then fades to nothing at the edge of the square.
        glow.setColorAt(0.6, g);
        glow.setColorAt(1.0, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        // The ellipse fills the whole widget, but past its last stop the gradient stays
        // transparent, so the glow remains round in a widget that is not square.
        p.drawEllipse(rect());
    }
    // The gradient's centre sits a sixth of the lamp up and to the left, which makes the flat disc
    // look domed and lit from that side.
    QRadialGradient lamp(r.center() - QPointF(r.width() / 6, r.height() / 6), r.width() / 1.6);
    const QColor base = on_ ? onColor_ : offColor_;
    lamp.setColorAt(0.0, base.lighter(on_ ? 170 : 130));
    lamp.setColorAt(1.0, base.darker(on_ ? 110 : 150));
    p.setBrush(lamp);
    p.setPen(QPen(kBezel, 1.5));
    p.drawEllipse(r);
}

MeterWidget::MeterWidget(QWidget *parent) : QWidget(parent) {
    setMinimumSize(120, 90);
}

// The value is kept as given, even outside the range: paintEvent limits the needle and the arc,
// while the printed reading shows the true number.
void MeterWidget::setValue(double v) {
    value_ = v;
    update();
}
void MeterWidget::setRange(double min, double max) {
    min_ = min;
    max_ = max;
    update();
}
void MeterWidget::setPrecision(int digits) {
    precision_ = digits;
    update();
}
void MeterWidget::setUnit(const QString &unit) {
    unit_ = unit;
    update();
}
void MeterWidget::setAccent(QColor c) {
    accent_ = c;
    update();
}

namespace {

// A half-circle scale over the pivot, the reading large beneath it. The
// reading gets a band of its own under the pivot, so it never covers the scale.
struct MeterGeometry {
    // readingHeight is the height set aside for the reading when the radius is chosen; band is
    // what really remains below the pivot once the radius is known.
    qreal readingHeight, radius;
    QPointF pivot;
    qreal band; // height of the reading's band
    int readingPx;
};

// Single source of the meter's layout, used by paintEvent and by the query methods, so what they
// report matches what is painted. For 120 by 90: readingHeight 19.8, radius min(44, 40.2) = 40.2,
// pivot (60, 54.2), band 25.8 and readingPx 15.
MeterGeometry meterGeometry(int w, int h) {
    MeterGeometry g;
    g.readingHeight = std::max(18.0, h * 0.22);
    // The smaller of the width and height limits wins. In a very low widget this can fall below
    // zero, which paintEvent catches before it draws the scale.
    g.radius = std::min(w / 2.0 - 16, h - g.readingHeight - 30);
    g.pivot = QPointF(w / 2.0, 14 + g.radius);
    g.band = h - g.pivot.y() - 10;
    g.readingPx = std::max(12, int(std::min(g.readingHeight * 0.8, g.band * 0.9)));
    return g;
}

} // namespace

int MeterWidget::readingPixelSize() const {
    return meterGeometry(width(), height()).readingPx;
}

QPointF MeterWidget::pivot() const {
    return meterGeometry(width(), height()).pivot;
}

// A label stands inside the arc on its tick's line; the two end labels, which
// the needle at rest would cover there, stand under the ends of the arc,
// straight below their ticks, so they still point at their ticks.
QPointF MeterWidget::tickLabelCentre(int i, int ticks) const {
    const MeterGeometry g = meterGeometry(width(), height());
    // Tick 0 lies at 180 degrees, the left end, and the last tick at 0, the right end. With 4
    // ticks, tick 1 is at 135 degrees. The sine is negated below because y grows downwards on the
    // screen.
    const double a = (180.0 - 180.0 * i / ticks) * M_PI / 180.0;
    const QPointF dir(std::cos(a), -std::sin(a));
    // The drop is 0.8 of the label's font size, worked out with the same formula as in paintEvent;
    // change both together. A radius of 150 gives a 25 px font and a drop of 20 px.
    if (i == 0 || i == ticks)
        return g.pivot + dir * (g.radius * 0.84) + QPointF(0, std::max(8, int(g.radius * 0.17)) * 0.8);
    return g.pivot + dir * (g.radius * 0.60);
}

void MeterWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2C, 0x33, 0x3B), 1));
    p.setBrush(kFace);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const MeterGeometry g = meterGeometry(width(), height());
    const qreal radius = g.radius;
    // Too small for a legible scale: just the empty face is shown, and the negative radius of a
    // tiny widget never reaches the arcs and fonts.
    if (radius < 10)
        return;
    const QPointF c = g.pivot;
    const QRectF arc(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    // An empty or reversed range counts as 1 wide, which keeps the division below from dividing by
    // zero.
    const double span = max_ > min_ ? max_ - min_ : 1.0;
    // A value outside the range pins the needle at the nearer end.
    const double frac = std::clamp((value_ - min_) / span, 0.0, 1.0);
    // Qt measures arcs counter-clockwise from three o'clock, so a start of 180 and a negative
    // sweep run from the left over the top to the right.
    constexpr double start = 180.0, sweep = -180.0;

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x2A, 0x31, 0x38), radius * 0.12, Qt::SolidLine, Qt::FlatCap));
    // drawArc takes sixteenths of a degree: the full track is 2880 with a sweep of -2880, and a
    // reading at half range sweeps -1440 over it. Flat caps let the coloured part end exactly at
    // the value.
    p.drawArc(arc, int(start * 16), int(sweep * 16));
    p.setPen(QPen(accent_, radius * 0.12, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, int(start * 16), int(sweep * frac * 16));

    QFont small(kMono);
    small.setPixelSize(std::max(8, int(radius * 0.17)));
    p.setFont(small);
    const int ticks = 4;
    for (int i = 0; i <= ticks; ++i) {
        const double a = (start + sweep * i / ticks) * M_PI / 180.0;
        const QPointF dir(std::cos(a), -std::sin(a));
        p.setPen(QPen(kScale, 1.5));
        p.drawLine(c + dir * (radius * 0.78), c + dir * (radius * 0.90));
        const double tv = min_ + span * i / ticks;
        // A span of 20 or more is labelled in whole numbers, a smaller one with one decimal: 0 to
        // 100 gives 0, 25, 50, while 0 to 10 gives 0.0, 2.5, 5.0.
        const QString label = QString::number(tv, 'f', std::abs(span) >= 20 ? 0 : 1);
        const QPointF tp = tickLabelCentre(i, ticks);
        const QFontMetricsF fm(small); // the label's box grows with the meter's font
        const qreal w = fm.horizontalAdvance(label) + 4, h = fm.height();
        p.drawText(QRectF(tp.x() - w / 2, tp.y() - h / 2, w, h), Qt::AlignCenter, label);
    }
    // Needle.
    const double a = (start + sweep * frac) * M_PI / 180.0;
    // The needle uses the same angle mapping as the ticks and the arc, so all three agree. At a
    // quarter of the range it points to 135 degrees, exactly at tick 1.
    const QPointF tip = c + QPointF(std::cos(a), -std::sin(a)) * (radius * 0.86);
    p.setPen(QPen(QColor(0xFF, 0x6B, 0x3D), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, tip);
    p.setBrush(QColor(0xDD, 0xE3, 0xEA));
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, radius * 0.06, radius * 0.06);

    // The reading itself, large: the meter must be readable at a glance.
    QFont big(kMono);
    big.setBold(true);
    const qreal band = g.band;
    big.setPixelSize(g.readingPx);
    p.setFont(big);
    p.setPen(QColor(0xE8, 0xF0, 0xF8));
    // Takes value_ itself, not the limited fraction, so an overrange still shows its real figure.
    // A negative precision counts as zero decimals.
    const QString reading = QString::number(value_, 'f', std::max(0, precision_)) +
                            (unit_.isEmpty() ? QString() : QStringLiteral(" ") + unit_);
    // The box starts 8 px under the pivot and, as band is the rest less 10, ends 2 px above the
    // lower edge.
    p.drawText(QRectF(0, c.y() + 8, width(), band), Qt::AlignCenter, reading);
}

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent) {
    // QAbstractButton then flips the checked state on a click or a key press; this class adds the
    // look and reads isChecked() when it paints.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

void ToggleSwitch::setTexts(QString on, QString off) {
    onText_ = std::move(on);
    offText_ = std::move(off);
    update();
}

void ToggleSwitch::setOnColor(QColor c) {
    onColor_ = c;
    update();
}

// The on track is dark enough for the caption to keep 4.5:1 on it.
QColor ToggleSwitch::trackColor() const {
    // darker(220) divides the brightness by 2.2. The outline in paintEvent keeps the undimmed
    // onColor_, so the state stays easy to see.
    const QColor track = isChecked() ? onColor_.darker(220) : QColor(0x2A, 0x31, 0x38);
    return isEnabled() ? track : track.darker(150);
}

QColor ToggleSwitch::textColor() const {
    return isChecked() ? QColor(0xE8, 0xFF, 0xEE) : QColor(0x9A, 0xA6, 0xB2);
}

void ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track grows with the widget to 30 px high at most and stays up to 2.4 times as wide. In
    // a 100 by 40 widget it is 72 by 30, starting at (1, 5), with a 24 px knob.
    const qreal h = std::min<qreal>(height() - 2, 30);
    const qreal w = std::min<qreal>(width() - 2, h * 2.4);
    const QRectF track(1, (height() - h) / 2, w, h);
    const bool on = isChecked();
    p.setPen(QPen(on ? onColor_ : QColor(0x3A, 0x43, 0x4D), 1.2));
    p.setBrush(trackColor());
    p.drawRoundedRect(track, h / 2, h / 2);
    const qreal knob = h - 6;
    // The knob rests 3 px from the right end when on and 3 px from the left end when off.
    const qreal x = on ? track.right() - knob - 3 : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(0xE8, 0xEC, 0xF0) : QColor(0x80, 0x86, 0x8C));
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(std::max(8, int(h * 0.38)));
    p.setFont(f);
    p.setPen(textColor());
    // The caption takes the part of the track the knob leaves free: left of it when on, right of
    // it when off. On a 72 px track that is 38 px.
    const QRectF textArea = on ? QRectF(track.left() + 4, track.top(), w - knob - 10, h)
                               : QRectF(track.left() + knob + 6, track.top(), w - knob - 10, h);
    p.drawText(textArea, Qt::AlignCenter, on ? onText_ : offText_);
}

ReadingWidget::ReadingWidget(QWidget *parent) : QWidget(parent) {
    setMinimumHeight(24);
}

// Equal text is ignored, so frequent refreshes with an unchanged reading cause no repaint.
void ReadingWidget::setText(const QString &digits) {
    if (digits_ != digits) {
        digits_ = digits;
        update();
    }
}
void ReadingWidget::setUnit(const QString &unit) {
    unit_ = unit;
    update();
}
void ReadingWidget::setColor(QColor c) {
    color_ = c;
    update();
}

void ReadingWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2C, 0x33, 0x3B), 1));
    p.setBrush(kBezel);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // Width of the column kept for the unit at the right; it is zero without a unit, and the
    // digits then use the space.
    const int unitWidth = unit_.isEmpty() ? 0 : std::max(18, height() / 2);
    QFont digits(kMono);
    digits.setBold(true);
    digits.setPixelSize(digitPixelSize());
    p.setFont(digits);
    p.setPen(isEnabled() ? color_ : color_.darker(200));
    // Right-aligned, so the last digit keeps its place while the number grows or shrinks to the
    // left. The box ends 2 px before the unit column: 200 by 40 with a unit gives digits from x 6
    // to 172 and the unit from 174.
    p.drawText(QRect(6, 0, width() - unitWidth - 14, height()), Qt::AlignRight | Qt::AlignVCenter, digits_);
    if (unitWidth) {
        QFont u(kMono);
        u.setPixelSize(std::max(8, int(height() * 0.32)));
        p.setFont(u);
        p.setPen(color_.darker(130));
        // The box stops a sixth of the height above the bottom, which lifts the small unit towards
        // the foot of the large digits.
        p.drawText(QRect(width() - unitWidth - 6, 0, unitWidth, height() - height() / 6),
                   Qt::AlignLeft | Qt::AlignBottom, unit_);
    }
}

namespace {

// A wrapped text breaks only between words, so a long device path would be
// cut at the edge: let it break after each '/' as well.
QString breakablePaths(QString t) {
    // U+200B is a zero-width space: invisible, but a permitted line break. The result is therefore
    // not equal to its input, and later comparisons must use the converted text.
    return t.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

} // namespace

FittedLabel::FittedLabel(QWidget *parent) : QLabel(parent) {
    setWordWrap(true);
}

// Use this instead of setText: full_ keeps the whole text, while the label's own text may be a
// shortened copy made by refit.
void FittedLabel::setFullText(const QString &text) {
    full_ = text;
    refit();
}

void FittedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    refit();
}

void FittedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    // A new font or style changes the text's measurements, so a text that fitted before may need
    // shortening, or the other way round.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}

// Shows the whole text if it fits the box, otherwise the longest version found with its middle
// replaced by an ellipsis. It starts from full_ each time, so a label that grows gets its text
// back.
void FittedLabel::refit() {
    const QRect box = contentsRect();
    const QFontMetrics fm(font());
    const auto fits = [&](const QString &t) {
        // The height given is practically unlimited, so the measured size is that of the wrapped
        // text and can be compared with the real box. The width is checked too, since a single
        // long word does not wrap.
        const QSize need = fm.boundingRect(QRect(0, 0, box.width(), 1000000), Qt::TextWordWrap, t).size();
        return need.width() <= box.width() && need.height() <= box.height();
    };
    // Keeps `kept` characters, the end's half of them at least as many as the start's.
    const auto elided = [&](qsizetype kept) {
        // An odd count gives the extra character to the end: 7 kept means 3 from the start and 4
        // from the end.
        return breakablePaths(full_.left(kept / 2) + QStringLiteral("\u2026") + full_.right(kept - kept / 2));
    };
    QString shown = breakablePaths(full_);
    // A label not yet laid out has no area to measure against; it keeps the full text until a
    // resize brings it here again.
    if (box.width() > 0 && box.height() > 0 && !fits(shown)) {
        // Binary search for the largest number of kept characters that fits. The upper bound
        // leaves out at least one character, since the full text has just failed. If nothing fits,
        // lo stays 0 and the ellipsis stands alone.
        qsizetype lo = 0, hi = full_.size() - 1;
        while (lo < hi) {
            // Rounded up on purpose: with lo 3 and hi 4, rounding down would give 3 again and the
            // loop would never end.
            const qsizetype mid = (lo + hi + 1) / 2;
            if (fits(elided(mid)))
                lo = mid;
            else
                hi = mid - 1;
        }
        shown = elided(lo);
    }
    // The tooltip carries the full text just when the label had to shorten it.
    setToolTip(shown == breakablePaths(full_) ? QString() : full_);
    // Setting a text asks for a new layout, which may resize the label and lead back here;
    // skipping an unchanged text stops that circle.
    if (text() != shown)
        setText(shown);
}

// Returns either a value with an empty reason, or no value and a sentence for the user. It knows
// nothing of the field's range: the caller limits the number afterwards.
TypedNumber readTypedNumber(const QString &text, const QString &unit, QChar decimalSeparator, bool wholeNumber) {
    QString t = text.trimmed();
    const auto refuse = [&](const QString &why) { return TypedNumber{std::nullopt, why}; };
    // Built before the unit is cut off, so the message quotes the entry as it was typed.
    const QString notOne = QStringLiteral("\"%1\" is not one number.").arg(t);
    // The unit may be typed or left out, in either case of letters: with the unit "mV", both "12.5
    // mv" and "12.5" read as 12.5.
    if (!unit.isEmpty() && t.endsWith(unit, Qt::CaseInsensitive)) {
        t.chop(unit.size());
        t = t.trimmed();
    }
    if (t.isEmpty())
        return refuse(QStringLiteral("No number was typed."));
    // Spelled in ASCII with the point as the decimal point, then checked
    // whole: sign, digits with at most one point, at most one exponent.
    std::string s;
    // The point and the user's own separator both become '.', so with a decimal comma "1,5" and
    // "1.5" are the same. Digit grouping is not understood: "1,234.5" then has two points and is
    // refused by the grammar. A space inside the number is refused here.
    for (const QChar c : t) {
        if (c == u'.' || c == decimalSeparator)
            s += '.';
        else if (c == u'e' || c == u'E')
            s += 'e';
        else if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-')
            s += static_cast<char>(c.unicode());
        else
            return refuse(notOne);
    }
    // Static because building a regex is costly. It must match the whole text: "5.", ".5" and
    // "1e-3" pass, while "1-2", "1.2.3" and "e5" do not.
    static const std::regex grammar(R"([+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?)");
    if (!std::regex_match(s, grammar))
        return refuse(notOne);
    // The grammar demands at least one digit, so s is not empty and s[0] exists.
    const char *first = s.data() + (s[0] == '+' ? 1 : 0); // from_chars takes no plus sign
    double v = 0.0;
    // from_chars ignores the C locale, which is why the text was first brought to a plain '.'
    // form.
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    // The syntax is already checked, so what fails here is the size: "1e999" is out of range for a
    // double.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return refuse(QStringLiteral("\"%1\" is too large or too small a number.").arg(text.trimmed()));
    // The test is on the value, not the spelling: "2.0" and "1e3" pass as whole numbers, and 2.5
    // is refused rather than silently rounded.
    if (wholeNumber && v != std::trunc(v))
        return refuse(
            QStringLiteral("\"%1\" is not a whole number; this field takes whole numbers only.").arg(text.trimmed()));
    return TypedNumber{v, {}};
}

QChar userDecimalSeparator() {
    // Read once and kept: a change of the system's settings while the program runs has no effect.
    // A separator of more than one character falls back to the point, as the parser compares
    // single characters.
    static const QChar separator = [] {
        const QString point = QLocale::system().decimalPoint();
        return point.size() == 1 ? point[0] : QChar(u'.');
    }();
    return separator;
}

NumberEdit::NumberEdit(QWidget *parent) : QAbstractSpinBox(parent) {
    setKeyboardTracking(false);
    setFocusPolicy(Qt::StrongFocus); // the wheel never takes the focus
    // The theme's style sheet selects on this property. setEntry keeps it in step with entry_ from
    // here on.
    setProperty("entry", QStringLiteral("shown"));
    lineEdit()->setText(shownText(value_));
    // textEdited is sent for the user's edits but not for setText, so the field's own writes do
    // not mark the entry as pending.
    QObject::connect(lineEdit(), &QLineEdit::textEdited, this, [this] { setEntry(Entry::Pending); });
}

// A reversed range collapses to the single value min, because the clamp in fit needs min not above
// max. The present value is not moved into the new range.
void NumberEdit::setRange(double min, double max) {
    min_ = min;
    max_ = std::max(min, max);
}

void NumberEdit::setDecimals(int decimals) {
    decimals_ = std::clamp(decimals, 0, 15);
    // The text is rewritten just when it shows the value in force; a half-typed entry must not
    // vanish under the user's hands. setUnit does the same.
    if (entry_ == Entry::Shown)
        lineEdit()->setText(shownText(value_));
}

void NumberEdit::setWholeNumbers(bool whole) {
    whole_ = whole;
}

void NumberEdit::setSingleStep(double step) {
    step_ = step;
}

void NumberEdit::setUnit(const QString &unit) {
    unit_ = unit;
    if (entry_ == Entry::Shown)
        lineEdit()->setText(shownText(value_));
}

void NumberEdit::setTextPixelSize(int px) {
    wantedPx_ = px;
    fitTextSize();
}

void NumberEdit::resizeEvent(QResizeEvent *event) {
    QAbstractSpinBox::resizeEvent(event);
    fitTextSize();
}

// The theme gives every widget its font size, which a font set on the field
// would not override: the field's own style sheet does. The size shrinks (to
// 9 px at the least) until the widest value of the range fits the field.
void NumberEdit::fitTextSize() {
    // The end of the range with the larger magnitude stands for the widest text, in the field's
    // own format with its unit: for -1000 to 500 that is -1000.
    const QString widest = shownText(std::abs(min_) > std::abs(max_) ? min_ : max_);
    // What the theme leaves of the field for the text: its borders, paddings
    // and arrows take 55 px.
    const int room = width() - 55;
    QFont f = font();
    int px = std::max(wantedPx_, 9);
    // Tries sizes from the wanted one downwards and stops at the first that fits; 9 is taken
    // without measuring. While the field has no usable width yet, the wanted size stays.
    for (; px > 9 && room > 0; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(widest) <= room)
            break;
    }
    // Setting a style sheet restyles the widget, which is too costly to repeat on each resize when
    // the size stays the same.
    if (px != shownPx_) {
        shownPx_ = px;
        setStyleSheet(QStringLiteral("font-size: %1px;").arg(px));
    }
}

// For values coming from the program: takes v without rounding or limiting, drops a typed entry
// and does not call onCommit. value_ must be set before setEntry.
void NumberEdit::setValue(double v) {
    value_ = v;
    lineEdit()->setText(shownText(v));
    setEntry(Entry::Shown);
}

QString NumberEdit::shownText(double v) const {
    const QString digits =
        whole_ ? QString::number(static_cast<long long>(std::llround(v))) : QString::number(v, 'f', decimals_);
    return unit_.isEmpty() ? digits : digits + QStringLiteral(" ") + unit_;
}

// Rounds to the shown decimals, then limits. With two decimals 3.14159 becomes 314 / 100 = 3.14.
// Limiting comes last so that rounding cannot carry the result past an end of the range.
double NumberEdit::fit(double v) const {
    const double scale = std::pow(10.0, whole_ ? 0 : decimals_);
    return std::clamp(std::round(v * scale) / scale, min_, max_);
}

// The common end of a typed commit and of a step. onCommit runs last, when value, text and state
// already agree, so the handler may itself call setValue to correct the number. An unset handler
// is skipped.
void NumberEdit::accept(double v) {
    value_ = v;
    lineEdit()->setText(shownText(v));
    setEntry(Entry::Shown);
    if (onCommit)
        onCommit(v);
}

// True means nothing is left open, also when there was nothing to commit. On false the typed text
// stays for correction and value_ is unchanged.
bool NumberEdit::commitTyped() {
    if (entry_ == Entry::Shown)
        return true;
    const TypedNumber typed = readTypedNumber(lineEdit()->text(), unit_, userDecimalSeparator(), whole_);
    if (!typed.value) {
        setEntry(Entry::Refused, typed.reason);
        return false;
    }
    // A number outside the range is limited, not refused: with 0 to 10, typing 12 commits 10.
    accept(fit(*typed.value));
    return true;
}

void NumberEdit::revert() {
    setValue(value_);
}

void NumberEdit::stepBy(int steps) {
    double from = value_;
    if (entry_ != Entry::Shown) { // a step goes from what was typed, or not at all
        const TypedNumber typed = readTypedNumber(lineEdit()->text(), unit_, userDecimalSeparator(), whole_);
        if (!typed.value) {
            setEntry(Entry::Refused, typed.reason);
            return;
        }
        from = *typed.value;
    }
    // Steps commit at once and are negative for down. With 5 in force, 7 typed and a step of 0.5,
    // one step up gives 7.5.
    accept(fit(from + steps * step_));
}

QValidator::State NumberEdit::validate(QString &, int &) const {
    return QValidator::Acceptable; // every keystroke stays; the commit reads the whole text
}

// Compares the value in force, not a pending entry, with the limits, so at an end of the range the
// arrow leading outwards is off.
QAbstractSpinBox::StepEnabled NumberEdit::stepEnabled() const {
    if (isReadOnly())
        return StepNone;
    StepEnabled e = StepNone;
    if (value_ < max_)
        e |= StepUpEnabled;
    if (value_ > min_)
        e |= StepDownEnabled;
    return e;
}

void NumberEdit::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // After a commit the text is selected, so the next number typed replaces it; a refused
        // text is left as it is for correction.
        if (commitTyped())
            lineEdit()->selectAll();
        // Accepted even after a refusal: otherwise Enter would travel on to the parent, where a
        // dialog could take it for its default button.
        event->accept();
        return;
    case Qt::Key_Escape:
        // The first Esc drops the entry and is used up here. With nothing typed, the key goes on
        // to the base class.
        if (entry_ != Entry::Shown) {
            revert();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

// A refused entry is not tried again on leaving: it stays visible with its reason until it is
// corrected or reverted.
void NumberEdit::focusOutEvent(QFocusEvent *event) {
    // Moving on to another control commits, as Enter does; a window or a
    // popup taking the focus for a while does not.
    if (entry_ == Entry::Pending && event->reason() != Qt::ActiveWindowFocusReason &&
        event->reason() != Qt::PopupFocusReason)
        commitTyped();
    QAbstractSpinBox::focusOutEvent(event);
}

void NumberEdit::wheelEvent(QWheelEvent *event) {
    if (!hasFocus()) {
        // An ignored event goes on to the parent, so scrolling a page with the pointer over a
        // field does not alter its value.
        event->ignore();
        return;
    }
    QAbstractSpinBox::wheelEvent(event);
}

// Keeps the state, the tooltip and the theme's marking together; change entry_ through here. The
// tooltip names the value in force, so value_ has to be up to date before the call.
void NumberEdit::setEntry(Entry e, const QString &why) {
    entry_ = e;
    refusal_ = why;
    const QString inForce = shownText(value_);
    const QString name = e == Entry::Shown     ? QStringLiteral("shown")
                         : e == Entry::Pending ? QStringLiteral("pending")
                                               : QStringLiteral("refused");
    setToolTip(e == Entry::Shown ? QString()
               : e == Entry::Pending
                   ? QStringLiteral("Not set yet: press Enter to set it, or Esc to go back to %1.").arg(inForce)
                   : why + QStringLiteral("\nNothing was set: correct it and press Enter, or press Esc to go back "
                                          "to %1.")
                               .arg(inForce));
    // Further keystrokes in a pending entry keep the same name, so they refresh the tooltip but
    // skip the restyling.
    if (property("entry").toString() != name) {
        setProperty("entry", name);
        // A style sheet does not re-evaluate its property selectors when a property changes;
        // taking the style off and putting it on again makes [entry="..."] apply.
        style()->unpolish(this); // the theme marks each state
        style()->polish(this);
        update();
    }
}

namespace {

// Style sheets take arrow pictures only from files: draw them once into a
// private folder for the life of the process.
QString arrowFolder() {
    // Declared before the flag whose initialiser uses it. QTemporaryDir removes the folder when it
    // is destroyed at exit. Pixmaps need a running QGuiApplication, so the first call must come
    // after that has been created.
    static QTemporaryDir dir;
    static const bool drawn = [] {
        if (!dir.isValid())
            return false;
        for (const bool up : {true, false}) {
            // The same 10 by 6 px that the style sheet asks for, so the picture is not scaled.
            QPixmap pm(10, 6);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xC8, 0xD0, 0xD8));
            const QPolygonF tri = up ? QPolygonF({QPointF(0, 6), QPointF(10, 6), QPointF(5, 0)})
                                     : QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(5, 6)});
            p.drawPolygon(tri);
            // The painter must let go of the pixmap before it is saved.
            p.end();
            pm.save(dir.filePath(up ? QStringLiteral("up.png") : QStringLiteral("down.png")));
        }
        return true;
    }();
    // An empty path tells applyTheme that there are no pictures to refer to.
    return drawn ? dir.path() : QString();
}

} // namespace

// Sets the sheet on w, which passes it on to the widgets inside, and replaces a sheet w had
// before.
void applyTheme(QWidget *w) {
    const QString arrows = arrowFolder();
    // Stays empty without a picture folder; the sheet then leaves out the image rules instead of
    // pointing to files that do not exist.
    QString extra;
    if (!arrows.isEmpty())
        extra = QStringLiteral("QAbstractSpinBox::up-arrow { image: url(%1/up.png); width: 10px; height: 6px; }\n"
                               "QAbstractSpinBox::down-arrow { image: url(%1/down.png); width: 10px; height: 6px; }\n"
                               "QComboBox::down-arrow { image: url(%1/down.png); width: 10px; height: 6px; }\n")
                    .arg(arrows);
    // Selectors with # match object names, those in brackets match the dynamic properties "role"
    // and "entry"; renaming either in code silently loses the style. The spin box's right padding
    // of 22 px clears its 20 px buttons, and fitTextSize counts on these borders and paddings, so
    // change them together.
    w->setStyleSheet(extra + QStringLiteral(R"(
QWidget#panelCanvas { background: #15181c; }
QWidget { color: #dde3ea; font-family: "DejaVu Sans"; font-size: 12px; }
QLabel#ctrlLabel { color: #8a96a3; font-size: 11px; font-weight: bold; letter-spacing: 1px; }
QFrame#decoration { background: #1b2026; border: 1px solid #2c333b; border-radius: 8px; }
QLabel#decorationTitle { color: #8a96a3; font-size: 11px; font-weight: bold; letter-spacing: 1px; }
QLabel#textMsg { color: #c8d0d8; }
QLabel#textMsg[role="title"] { color: #e8f0f8; font-size: 18px; font-weight: bold; }
QLabel#textMsg[role="banner"] { background: #ffb020; color: #101317; font-size: 15px; font-weight: bold;
  border-radius: 4px; qproperty-alignment: AlignCenter; }
QLabel#textMsg[role="model"] { color: #ffb020; font-size: 20px; font-weight: bold; font-family: "DejaVu Sans Mono"; }
QAbstractSpinBox, QLineEdit, QComboBox {
  background: #0e1114; border: 1px solid #3a434d; border-radius: 5px; padding: 2px 6px;
  color: #e8f0f8; selection-background-color: #2f6fb0; }
QAbstractSpinBox { font-family: "DejaVu Sans Mono"; font-weight: bold; padding-right: 22px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 20px;
  background: #232a31; border-left: 1px solid #3a434d; }
QAbstractSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 5px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 5px; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: #2f6fb0; }
QComboBox::drop-down { width: 20px; border-left: 1px solid #3a434d; }

QAbstractSpinBox:focus, QLineEdit:focus, QComboBox:focus { border: 1px solid #4fc3f7; }
QAbstractSpinBox:disabled, QLineEdit:disabled, QComboBox:disabled { color: #5d6670; border-color: #262c33; }
QAbstractSpinBox[entry="pending"] { border: 1px dashed #ffb020; color: #ffb020; font-style: italic; }
QAbstractSpinBox[entry="refused"] { border: 2px solid #ff5a5a; background: #3a1216; color: #ffd6d6; }
QComboBox QAbstractItemView { background: #1b2026; color: #e8f0f8; selection-background-color: #2f6fb0; }
QPushButton {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2d353e, stop:1 #232a31);
  border: 1px solid #3d4751; border-radius: 6px; padding: 4px 10px; color: #e8f0f8; font-weight: bold; }
QPushButton:hover { border-color: #4fc3f7; }
QPushButton:pressed { background: #1a1f25; }
QPushButton:disabled { color: #5d6670; border-color: #262c33; }
QCheckBox { color: #dde3ea; spacing: 8px; }
QTableWidget { background: #0e1114; gridline-color: #2c333b; border: 1px solid #3a434d; border-radius: 5px;
  font-family: "DejaVu Sans Mono"; }
QTableWidget::item:selected { background: #2f6fb0; }
QHeaderView { background: #1f252b; }
QTableCornerButton::section { background: #1f252b; border: 0; }
QHeaderView::section { background: #1f252b; color: #8a96a3; border: 0; border-right: 1px solid #2c333b;
  padding: 3px; font-weight: bold; }
QMenuBar { background: #1b2026; color: #dde3ea; }
QMenuBar::item:selected { background: #2f6fb0; }
QMenu { background: #1b2026; color: #dde3ea; border: 1px solid #3a434d; }
QMenu::item:selected { background: #2f6fb0; }
QMenu::item:disabled { color: #5d6670; }
)"));
}

} // namespace pelkor::ui
