// Strip chart on Qt Charts: traces scroll by one sample per plotted point and
// keep only one screen of points, so a long acquisition never grows memory.
#pragma once

#include "control.h"

#include <deque>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace pelkor::ui {

// Ticks of the sample axis: every `interval` samples, on whole multiples of
// it, so a label never names a fraction of a sample. The interval is the
// smallest whole number that splits [xMin, xMax] into at most `divisions`.
struct SampleTicks {
    double anchor = 0.0;
    double interval = 1.0;
};
SampleTicks sampleTicks(double xMin, double xMax, int divisions);
std::vector<double> tickPositions(const SampleTicks &ticks, double xMin, double xMax);

class StripChartCtrl : public Control {
public:
    static constexpr const char *kNoun = "a strip chart";
    StripChartCtrl(Panel &panel, const ControlDesc &desc);

    int plot(const std::vector<double> &values); // one value per trace
    void clear();
    int setAxis(int axis, int mode, double min, double max);
    int getAxis(int axis, int &mode, double &min, double &max) const;
    int traceCount() const { return static_cast<int>(d.traces.size()); }
    int setTraceAttr(int trace, int attr, const Value &v);

    const std::deque<double> &points(int trace) const { return data_.at(trace); }
    long long plotted() const { return count_; } // samples plotted since the last clear
    double xMin() const;
    double xMax() const;
    std::vector<double> xTicks() const; // where the x axis shows its labels
    double plotLeft() const;            // the plot area's left edge on the panel's drawing area

protected:
    void build() override;
    AttrTable kindAttrs() const override;

private:
    void redraw();
    void applyAxes();
    double naturalLeft() const; // the plot area's left edge in the chart without the aligning margin
    void alignColumn();
    std::vector<std::deque<double>> data_;
    long long count_ = 0;
    int yMode_ = VAL_MANUAL;
    int alignMargin_ = 0; // extra left margin that lines this plot area up with the charts above and below
    QChartView *view_ = nullptr;
    QChart *chart_ = nullptr;
    QValueAxis *ax_ = nullptr, *ay_ = nullptr;
    std::vector<QLineSeries *> series_;
};

} // namespace pelkor::ui
