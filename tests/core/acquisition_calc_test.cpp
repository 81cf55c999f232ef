// The acquisition tool's arithmetic: step time, sample counts, data lines and
// chart set-up, as plain functions.
#include "acquisition_calc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The two-second minimum applies only when hours and minutes are both zero. A bare 0.5 s becomes
// 2.0 s, while 0 h 1 min 0.5 s keeps its 0.5 and gives a step of 60.5 s.
TEST(AcqStepTime, AddsThePartsAndRaisesOnlyABareSecondsValueToTwo) {
    struct Case {
        unsigned h, m;
        double s, seconds, step;
    } cases[] = {
        {0, 0, 0.5, 2.0, 2.0}, {0, 0, 0.0, 2.0, 2.0},  {0, 0, 1.9, 2.0, 2.0},    {0, 0, 2.0, 2.0, 2.0},
        {0, 0, 7.5, 7.5, 7.5}, {0, 1, 0.5, 0.5, 60.5}, {1, 0, 0.0, 0.0, 3600.0}, {23, 59, 59.9, 59.9, 86399.9},
    };
    for (const auto &c : cases) {
        // The result of the first function feeds the second, so the step is built from the raised
        // seconds and not from c.s.
        const double seconds = pelkorAcqMinimumSeconds(c.h, c.m, c.s);
        EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.h << "h " << c.m << "min " << c.s << "s";
        EXPECT_DOUBLE_EQ(pelkorAcqStepTime(c.h, c.m, seconds), c.step) << c.h << "h " << c.m << "min " << c.s << "s";
    }
}

// In duration mode the count is the whole steps that fit plus one for the sample at time zero: 60
// / 7 gives 8, so 9 samples. With a step of 2.4 s the quotient has to count as a full 25 despite
// binary rounding, giving 26. The result is then held between 1 and 1000000.
TEST(AcqSampleCount, FollowsTheModeAndStaysWithinOneToTheCap) {
    struct Case {
        unsigned mode;
        double step;
        unsigned long duration, requested, expected;
        const char *what;
    } cases[] = {
        {PELKOR_ACQ_DURATION, 2.0, 0, 0, 1, "zero duration"},
        {PELKOR_ACQ_DURATION, 120.0, 60, 0, 1, "duration shorter than the step"},
        {PELKOR_ACQ_DURATION, 2.0, 60, 0, 31, "one minute at 2 s: 0, 2, ..., 60 s"},
        {PELKOR_ACQ_DURATION, 60.0, 3600, 0, 61, "whole multiple k = 60 gives k + 1"},
        {PELKOR_ACQ_DURATION, 2.4, 60, 0, 26, "whole multiple of a step that is not exact in binary"},
        {PELKOR_ACQ_DURATION, 7.0, 60, 0, 9, "not a whole multiple: truncated"},
        {PELKOR_ACQ_DURATION, 2.0, 2000000, 0, 1000000, "exactly the cap"},
        {PELKOR_ACQ_DURATION, 2.0, pelkorAcqDuration(365, 23, 59), 0, 1000000, "beyond the cap"},
        {PELKOR_ACQ_SAMPLES, 2.0, 60, 1, 1, "one sample"},
        {PELKOR_ACQ_SAMPLES, 2.0, 60, 500, 500, "as requested, duration ignored"},
        {PELKOR_ACQ_SAMPLES, 2.0, 60, 1000000, 1000000, "the most the control takes"},
        {PELKOR_ACQ_SAMPLES, 2.0, 60, 0, 1, "a count of 0 still takes the sample taken at start"},
        {PELKOR_ACQ_SAMPLES, 2.0, 60, 5000000, 1000000, "above the cap"},
        {PELKOR_ACQ_MANUAL, 2.0, 60, 7, 1000000, "manual"},
        {7, 2.0, 60, 7, 1000000, "unknown mode counts as manual"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelkorAcqSampleCount(c.mode, c.step, c.duration, c.requested), c.expected) << c.what;
    // Days, hours and minutes add up to seconds, here 93780.
    EXPECT_EQ(pelkorAcqDuration(1, 2, 3), 86400ul + 7200 + 180);
}

// The rating, not the measured value, picks the decimals: 99.5 V gets one decimal because its
// maximum is 100, while 12.004 V under a maximum of 99.99 gets two. Columns therefore keep one
// format through a whole session.
TEST(AcqDataFile, HeaderAndLinesHaveTheFixedColumnsAndDecimals) {
    char buffer[128];
    struct Header {
        int v, i;
        const char *text;
    } headers[] = {
        {1, 1, "Time      Voltage  Current\n"},
        {1, 0, "Time      Voltage\n"},
        {0, 1, "Time      Current\n"},
    };
    for (const auto &h : headers) {
        pelkorAcqFormatHeader(h.v, h.i, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), h.text);
    }

    struct Line {
        int v;
        double volts, maxV;
        int i;
        double amps, maxI;
        const char *text;
    } cases[] = {
        {1, 12.0, 60.0, 1, 1.5, 20.0, "14:02:11   12.00    1.50\n"},
        {1, 12.004, 99.99, 0, 0, 0, "14:02:11   12.00\n"},
        {0, 0, 0, 1, 1.494, 20.0, "14:02:11    1.49\n"},
        {1, 512.26, 600.0, 1, 3.256, 4.0, "14:02:11   512.3    3.26\n"}, // 100 V or more: one decimal
        {1, 99.5, 100.0, 1, 150.04, 200.0, "14:02:11    99.5   150.0\n"},
        {1, 12.0, 12.0, 1, 95.0, 100.0, "14:02:11   12.00    95.0\n"},
        {1, 12345.6, 600.0, 0, 0, 0, "14:02:11 12345.6\n"}, // wider than the field: never cut
    };
    // The file's numbers keep their '.' under a desktop locale that writes ','.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Where the German locale is not installed, setlocale returns null and changes nothing. The
    // lines are still checked then, but no decimal comma puts them to the test.
    for (const auto &c : cases) {
        const int n = pelkorAcqFormatLine("14:02:11", c.v, c.volts, c.maxV, c.i, c.amps, c.maxI, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.text) << (german ? "(de_DE locale)" : "");
        // The return value is the length without the terminating null, newline included.
        EXPECT_EQ(n, (int)std::string(c.text).size());
    }
    // The locale belongs to the whole process, so it is put back before other tests format or
    // parse numbers.
    std::setlocale(LC_ALL, "C");
    // The full line needs 25 characters and a null, so ten bytes cannot hold it; the call reports
    // -1 instead of a length.
    char tiny[10];
    EXPECT_EQ(pelkorAcqFormatLine("14:02:11", 1, 1.0, 6.0, 1, 1.0, 5.0, tiny, sizeof tiny), -1);
}

// Decimals on the axis shrink as the rating grows, with each bound inclusive: a current rating of
// 1 A gives three, 10 gives two, 100 gives one and 150 gives none.
TEST(AcqCharts, PrecisionsPointsAndLayoutsFollowTheRatingsCountAndQuantities) {
    struct Precision {
        double maxV, maxI;
        int v, i;
    } precisions[] = {
        {60.0, 20.0, 1, 1},
        {6.0, 5.0, 2, 2},
        {600.0, 1.0, 0, 3},
        {100.0, 100.0, 1, 1},
        {10.0, 10.0, 2, 2},
        {12.0, 100.0, 1, 1},
        {150.0, 200.0, 0, 0},
        {7.5, 0.5, 2, 3},
        {11.0 * 10.0 / 1.1, 1.0, 1, 3}, // products of the ratings table land a hair off 100
    };
    for (const auto &c : precisions) {
        const PelkorChartConfig cfg = pelkorAcqChartConfig(c.maxV, c.maxI, 10, 1, 1);
        EXPECT_EQ(cfg.voltage.yPrecision, c.v) << c.maxV << " V";
        EXPECT_EQ(cfg.current.yPrecision, c.i) << c.maxI << " A";
        EXPECT_DOUBLE_EQ(cfg.voltage.yMax, c.maxV);
        EXPECT_DOUBLE_EQ(cfg.current.yMax, c.maxI);
    }

    // The points on a screen are the sample count held between 6 and 31, so a short run still gets
    // a usable width and a long one scrolls.
    struct Points {
        unsigned long samples;
        int points;
    } points[] = {{1, 6}, {3, 6}, {6, 6}, {7, 7}, {20, 20}, {30, 30}, {31, 31}, {500, 31}, {1000000, 31}};
    for (const auto &c : points)
        EXPECT_EQ(pelkorAcqChartConfig(6.0, 5.0, c.samples, 1, 0).pointsPerScreen, c.points) << c.samples;

    // Both arrangements end at the same bottom edge: 235 + 240 and 10 + 465 are both 475. Only the
    // lowest visible chart carries the axis name, and a chart that stands alone gets 10 divisions
    // instead of 5. The two trailing zeros fill fields that this loop does not compare.
    struct Layout {
        int v, i;
        PelkorChartLayout voltage, current; // only the fields of a visible chart count
    } layouts[] = {
        {1, 1, {1, 10, 225, "", 5, 0, 0}, {1, 235, 240, "Sample Number", 5, 0, 0}},
        {1, 0, {1, 10, 465, "Sample Number", 10, 0, 0}, {0, 0, 0, "", 0, 0, 0}},
        {0, 1, {0, 0, 0, "", 0, 0, 0}, {1, 10, 465, "Sample Number", 10, 0, 0}},
    };
    for (const auto &c : layouts) {
        const PelkorChartConfig cfg = pelkorAcqChartConfig(6.0, 5.0, 10, c.v, c.i);
        const PelkorChartLayout *got[] = {&cfg.voltage, &cfg.current};
        const PelkorChartLayout *want[] = {&c.voltage, &c.current};
        // Index 0 is voltage and 1 is current in both arrays, so their order must match.
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(std::string(k ? "current" : "voltage") + " chart, logged V=" + std::to_string(c.v) +
                         " I=" + std::to_string(c.i));
            EXPECT_EQ(got[k]->visible, want[k]->visible);
            // A hidden chart's expected row holds only filler, so comparing further would test
            // nothing meaningful.
            if (!want[k]->visible)
                continue;
            EXPECT_EQ(got[k]->top, want[k]->top);
            EXPECT_EQ(got[k]->height, want[k]->height);
            // Compares the text; EXPECT_EQ on two char pointers would compare addresses.
            EXPECT_STREQ(got[k]->xName, want[k]->xName);
            EXPECT_EQ(got[k]->yDivisions, want[k]->yDivisions);
        }
    }
}

} // namespace
