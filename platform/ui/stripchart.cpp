// Strip chart control: its traces, axes and the sample ticks of the x axis.
#include "stripchart.h"

#include "panel.h"
#include "runtime.h"
#include "widgets.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>

namespace pelkor::ui {

namespace {
// Keeps a sliding window of samples for each trace and mirrors it into Qt line series. plot()
// appends one value per trace, drops what no longer fits one screen and calls redraw(), which
// refills the series and then sets both axis ranges through applyAxes(). The running count ties
// data and x axis together: the newest sample sits at x = count_. The chart objects exist only
// after build(), so setters used earlier just store into the description, which build() reads.
// Charts in one column adjust each other's left margins whenever a plot area or a chart's
// visibility changes.
constexpr int kMargin = 4;

// Calls `changed` when the watched widget is shown or hidden.
class VisibilityWatch : public QObject {
public:
    // The parent owns the watch, so it goes away with the control that `changed` refers to.
    VisibilityWatch(QObject *parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}

private:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            changed_();
        // Only observes: returning false lets the event go on to the widget.
        return false;
    }
    std::function<void()> changed_;
};
} // namespace

StripChartCtrl::StripChartCtrl(Panel &p, const ControlDesc &desc) : Control(p, desc) {
    // One buffer per trace, in the order of d.traces; plot() and redraw() index the buffers,
    // values and series in step.
    data_.resize(d.traces.size());
}

void StripChartCtrl::build() {
    chart_ = new QChart;
    chart_->setTheme(QChart::ChartThemeDark);
    chart_->setBackgroundBrush(QColor(0x12, 0x16, 0x1B));
    chart_->setBackgroundRoundness(8);
    chart_->setMargins(QMargins(kMargin, kMargin, kMargin, kMargin));
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setVisible(d.traces.size() > 1);
    chart_->setTitle(QString::fromStdString(d.label));
    ax_ = new QValueAxis;
    ay_ = new QValueAxis;
    ax_->setLabelFormat(QStringLiteral("%d"));
    // Both axes must belong to the chart before a series can be attached to them in the loop
    // below.
    chart_->addAxis(ax_, Qt::AlignBottom);
    chart_->addAxis(ay_, Qt::AlignLeft);
    for (const auto &t : d.traces) {
        auto *s = new QLineSeries;
        s->setName(QString::fromStdString(t.label));
        s->setPen(QPen(rgb(t.color), 2));
        chart_->addSeries(s);
        s->attachAxis(ax_);
        s->attachAxis(ay_);
        series_.push_back(s);
    }
    // The view takes ownership of the chart and is itself a child of the frame.
    view_ = new QChartView(chart_, frame);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setBackgroundBrush(QColor(0x15, 0x18, 0x1C));
    view_->setStyleSheet(QStringLiteral("background: transparent;"));
    placeBody(view_, false);
    applyAxes();
    // Each layout may change the width of the value labels; the column follows.
    connect(chart_, &QChart::plotAreaChanged, this, [this] { alignColumn(); });
    // A chart shown or hidden joins or leaves the column without a new layout.
    frame->installEventFilter(new VisibilityWatch(this, [this] { alignColumn(); }));
}

double StripChartCtrl::naturalLeft() const {
    // Taking off the chart's own aligning margin keeps the result independent of earlier
    // alignments; otherwise each pass would push the column further right. A plot area at 52 with
    // a margin of 12 yields 40.
    return chart_->plotArea().left() - alignMargin_;
}

// Charts stacked in one column (same left edge and width on the panel) share
// one plot-area left edge, so their grids line up however wide their value
// labels are: each takes an extra left margin up to the widest one's edge
// (whole pixels, so the edges meet within half a pixel).
void StripChartCtrl::alignColumn() {
    std::vector<StripChartCtrl *> column;
    // Finds this chart too, if visible. Hidden charts are left out, so their wide labels do not
    // push the others.
    for (auto &[id, c] : panel.controls)
        if (auto *s = dynamic_cast<StripChartCtrl *>(c.get());
            s && s->chart_ && s->d.visible && s->d.left == d.left && s->d.width == d.width)
            column.push_back(s);
    double edge = 0.0;
    for (auto *s : column)
        edge = std::max(edge, s->naturalLeft());
    for (auto *s : column) {
        // With natural edges at 40 and 52.4, the first chart gets lround(12.4) = 12 extra and the
        // second 0, giving edges at 52 and 52.4.
        const int extra = static_cast<int>(std::lround(edge - s->naturalLeft()));
        // New margins change the plot area, which calls alignColumn() again; skipping equal values
        // ends that cycle. The margin is stored before it is applied because naturalLeft()
        // subtracts it in the next pass.
        if (extra != s->alignMargin_) {
            s->alignMargin_ = extra;
            s->chart_->setMargins(QMargins(kMargin + extra, kMargin, kMargin, kMargin));
        }
    }
}

double StripChartCtrl::plotLeft() const {
    if (!view_)
        return 0.0;
    // Goes from chart to scene to viewport coordinates; the next step adds the viewport's own
    // offset on the canvas.
    const QPointF inView = view_->viewportTransform().map(chart_->mapToScene(chart_->plotArea().topLeft()));
    return inView.x() + view_->viewport()->mapTo(panel.canvas, QPoint(0, 0)).x();
}

SampleTicks sampleTicks(double xMin, double xMax, int divisions) {
    SampleTicks t;
    // For 1 to 100 in 10 divisions, 99 / 10 = 9.9 rounds up to 10. Short ranges stop at one sample
    // per tick, and a division count below 1 counts as 1.
    t.interval = std::max(1.0, std::ceil((xMax - xMin) / std::max(1, divisions)));
    t.anchor = 0.0; // multiples of the interval: the labels scroll with their samples
    return t;
}

std::vector<double> tickPositions(const SampleTicks &ticks, double xMin, double xMax) {
    std::vector<double> out;
    // Written as a negation so that NaN is refused along with zero and negative intervals, with
    // which the loop below would not advance.
    if (!(ticks.interval > 0))
        return out;
    // stepped by the interval from the first tick, as the axis draws them
    // NOLINTBEGIN(cert-flp30-c,clang-analyzer-security.FloatLoopCounter)
    for (double x = ticks.anchor + std::ceil((xMin - ticks.anchor) / ticks.interval) * ticks.interval; x <= xMax;
         x += ticks.interval)
        out.push_back(x);
    // NOLINTEND(cert-flp30-c,clang-analyzer-security.FloatLoopCounter)
    return out;
}

std::vector<double> StripChartCtrl::xTicks() const {
    if (!ax_)
        return {};
    // Reads the settings back from the axis, so the result follows what applyAxes() last set. For
    // 51 to 150 at interval 10 the ticks run from 60 to 150.
    return tickPositions({ax_->tickAnchor(), ax_->tickInterval()}, ax_->min(), ax_->max());
}

double StripChartCtrl::xMin() const {
    // Stays at 1 until the screen is full, then moves one sample per plot: with 100 points per
    // screen, 100 samples give 1 and 101 give 2.
    return count_ > d.pointsPerScreen ? double(count_ - d.pointsPerScreen + 1) : 1.0;
}
double StripChartCtrl::xMax() const {
    // Both ends are inclusive, hence the -1: 100 points starting at 1 end at 100, even while fewer
    // have been plotted.
    return xMin() + d.pointsPerScreen - 1;
}

void StripChartCtrl::applyAxes() {
    if (!chart_)
        return;
    ax_->setRange(xMin(), xMax());
    const SampleTicks ticks = sampleTicks(xMin(), xMax(), d.xDivisions);
    // The anchor and interval set below take effect only with dynamic ticks; fixed ticks would be
    // spaced by a tick count instead.
    ax_->setTickType(QValueAxis::TicksDynamic);
    ax_->setTickAnchor(ticks.anchor);
    ax_->setTickInterval(ticks.interval);
    ax_->setTitleText(QString::fromStdString(d.xName));
    double lo = d.yMin, hi = d.yMax;
    if (yMode_ == VAL_AUTOSCALE) {
        bool any = false;
        for (const auto &trace : data_)
            for (double v : trace) {
                // The first sample replaces the manual limits instead of widening them, so they do
                // not affect a scale fitted to data.
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
        // Keeps the range from collapsing when all samples are equal: a flat trace at 5 is shown
        // from 4 to 6.
        if (!any || lo == hi) {
            lo -= 1.0;
            hi += 1.0;
        }
    }
    ay_->setRange(lo, hi);
    // n divisions need n + 1 ticks, so 5 divisions give 6; an axis needs at least its two end
    // ticks.
    ay_->setTickCount(std::max(2, d.yDivisions + 1));
    // Builds a printf format such as "%.2f". The clamp covers precisions that come from the
    // description and have not passed the attribute's range check.
    ay_->setLabelFormat(QStringLiteral("%.") + QString::number(std::clamp(d.yPrecision, 0, 15)) + QStringLiteral("f"));
    ay_->setTitleText(QString::fromStdString(d.yName));
}

void StripChartCtrl::redraw() {
    if (!chart_)
        return;
    for (size_t t = 0; t < series_.size(); ++t) {
        QList<QPointF> pts;
        // Counts back from the newest sample: with 150 plotted and 100 kept, the first point lies
        // at 51, which is also xMin() for a screen of 100.
        const double first = double(count_) - double(data_[t].size()) + 1.0;
        for (size_t i = 0; i < data_[t].size(); ++i)
            pts.append(QPointF(first + double(i), data_[t][i]));
        series_[t]->replace(pts);
    }
    applyAxes();
}

int StripChartCtrl::plot(const std::vector<double> &values) {
    // Checked before anything changes, so a refused call adds no sample to any trace and the loop
    // below can index `values` by trace.
    if (static_cast<int>(values.size()) != traceCount())
        return Runtime::get().fail(UIE_BAD_VALUE, "strip chart has " + std::to_string(traceCount()) + " traces, got " +
                                                      std::to_string(values.size()) + " points");
    ++count_;
    for (size_t t = 0; t < data_.size(); ++t) {
        data_[t].push_back(values[t]);
        while (static_cast<int>(data_[t].size()) > d.pointsPerScreen)
            data_[t].pop_front();
    }
    redraw();
    return 0;
}

void StripChartCtrl::clear() {
    // Empties each buffer but keeps the buffers themselves, since their number must match the
    // series. Resetting the count puts the x axis back to its start.
    for (auto &t : data_)
        t.clear();
    count_ = 0;
    redraw();
}

int StripChartCtrl::setAxis(int axis, int mode, double min, double max) {
    auto &rt = Runtime::get();
    if (axis != VAL_LEFT_YAXIS && axis != VAL_BOTTOM_XAXIS)
        return rt.fail(UIE_BAD_VALUE, "unknown axis " + std::to_string(axis));
    // The x range comes from the sample count, so VAL_NO_CHANGE is the one mode accepted here.
    if (axis == VAL_BOTTOM_XAXIS)
        return mode == VAL_NO_CHANGE ? 0 : rt.fail(UIE_BAD_VALUE, "a strip chart's x axis follows the samples");
    if (mode == VAL_NO_CHANGE)
        return 0;
    if (mode == VAL_MANUAL) {
        // Refuses equal limits and NaN as well as reversed ones.
        if (!(min < max))
            return rt.fail(UIE_BAD_VALUE, "axis minimum must be below its maximum");
        d.yMin = min;
        d.yMax = max;
    } else if (mode != VAL_AUTOSCALE) {
        return rt.fail(UIE_BAD_VALUE, "axis mode must be VAL_MANUAL or VAL_AUTOSCALE");
    }
    // Reached only by accepted modes, so a failed call keeps the old scaling. Autoscaling ignores
    // `min` and `max` and leaves the stored manual limits as they were.
    yMode_ = mode;
    applyAxes();
    return 0;
}

int StripChartCtrl::getAxis(int axis, int &mode, double &min, double &max) const {
    if (axis == VAL_BOTTOM_XAXIS) {
        // The samples set this range, yet it is reported as manual because it is not fitted to the
        // data values.
        mode = VAL_MANUAL;
        min = xMin();
        max = xMax();
        return 0;
    }
    if (axis != VAL_LEFT_YAXIS)
        return Runtime::get().fail(UIE_BAD_VALUE, "unknown axis " + std::to_string(axis));
    mode = yMode_;
    // Gives the range in force, including one found by autoscaling; before build() only the
    // description's limits are available.
    min = ay_ ? ay_->min() : d.yMin;
    max = ay_ ? ay_->max() : d.yMax;
    return 0;
}

int StripChartCtrl::setTraceAttr(int trace, int attr, const Value &v) {
    auto &rt = Runtime::get();
    if (trace < 1 || trace > traceCount())
        return rt.fail(UIE_BAD_VALUE, "trace " + std::to_string(trace) + " is not in the chart");
    // Traces are numbered from 1 for callers and from 0 in the vectors.
    auto &t = d.traces[trace - 1];
    if (attr == ATTR_TRACE_COLOR) {
        t.color = static_cast<unsigned>(v.num) & 0xFFFFFF;
        // Before build() there are no series yet; the stored color is then picked up when they are
        // created.
        if (trace - 1 < static_cast<int>(series_.size()))
            series_[trace - 1]->setPen(QPen(rgb(t.color), 2));
        return 0;
    }
    if (attr == ATTR_TRACE_LABEL) {
        t.label = v.text;
        if (trace - 1 < static_cast<int>(series_.size()))
            series_[trace - 1]->setName(QString::fromStdString(t.label));
        return 0;
    }
    return rt.fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attr) + " is not a trace attribute");
}

AttrTable StripChartCtrl::kindAttrs() const {
    // Axis settings: checked against `lo..hi`, then drawn again.
    static constexpr auto axis = [](Control &c, int &field, const Value &v, int lo, int hi, const char *what) {
        const int iv = static_cast<int>(v.num);
        if (iv < lo || iv > hi)
            return Runtime::get().fail(UIE_BAD_VALUE, std::string(what) + " must be " + std::to_string(lo) + " to " +
                                                          std::to_string(hi));
        // Stored only after the range check, so a refused value leaves the setting and the drawing
        // unchanged.
        field = iv;
        static_cast<StripChartCtrl &>(c).applyAxes();
        return 0;
    };
    static constexpr auto name = [](Control &c, std::string &field, const Value &v) {
        field = v.text;
        static_cast<StripChartCtrl &>(c).applyAxes();
        return 0;
    };
    // The setters capture nothing; they can still call `axis` and `name` because those are static.
    static constexpr Attr rows[] = {
        {ATTR_POINTS_PER_SCREEN, AttrType::Int, descNumber<&ControlDesc::pointsPerScreen>,
         [](Control &c, const Value &v) {
             auto &chart = static_cast<StripChartCtrl &>(c);
             const int iv = static_cast<int>(v.num);
             // The lower bound of 2 keeps the x range from shrinking to a single position.
             if (iv < 2 || iv > 10000)
                 return Runtime::get().fail(UIE_BAD_VALUE, "points per screen must be 2 to 10000");
             // The count stays, so the newest sample keeps its number: going from 100 to 50 points
             // after 150 samples leaves 101 to 150 on screen.
             c.d.pointsPerScreen = iv;
             for (auto &t : chart.data_)
                 while (static_cast<int>(t.size()) > iv)
                     t.pop_front();
             chart.redraw();
             return 0;
         }},
        {ATTR_YPRECISION, AttrType::Int, descNumber<&ControlDesc::yPrecision>,
         [](Control &c, const Value &v) { return axis(c, c.d.yPrecision, v, 0, 15, "precision"); }},
        {ATTR_XDIVISIONS, AttrType::Int, descNumber<&ControlDesc::xDivisions>,
         [](Control &c, const Value &v) { return axis(c, c.d.xDivisions, v, 1, 100, "divisions"); }},
        {ATTR_YDIVISIONS, AttrType::Int, descNumber<&ControlDesc::yDivisions>,
         [](Control &c, const Value &v) { return axis(c, c.d.yDivisions, v, 1, 100, "divisions"); }},
        {ATTR_NUM_TRACES, AttrType::Int,
         [](const Control &c, Value &v) { v = Value::number(static_cast<const StripChartCtrl &>(c).traceCount()); },
         nullptr},
        {ATTR_XNAME, AttrType::String, descText<&ControlDesc::xName>,
         [](Control &c, const Value &v) { return name(c, c.d.xName, v); }},
        {ATTR_YNAME, AttrType::String, descText<&ControlDesc::yName>,
         [](Control &c, const Value &v) { return name(c, c.d.yName, v); }},
        {ATTR_LABEL_TEXT, AttrType::String, descText<&ControlDesc::label>, // the label is the chart's title
         [](Control &c, const Value &v) {
             auto &chart = static_cast<StripChartCtrl &>(c);
             c.d.label = v.text;
             if (chart.chart_)
                 chart.chart_->setTitle(QString::fromStdString(c.d.label));
             return 0;
         }},
    };
    return rows;
}

} // namespace pelkor::ui
