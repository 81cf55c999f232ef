// Tables and strip charts.
#include "ui_fixture.h"

using namespace uifx;

// The sample table starts with two rows, so adding three at the end (index -1) gives the five that
// the loop fills. From there the steps build on each other: one insert in the middle, then refused
// calls that must leave the count alone, then a delete of everything.
TEST_F(UiTest, TableRowsInsertBeforeTheActiveCellAndDeleteByIndex) {
    // Rows 1..5 hold 1..5 in column 1.
    InsertTableRows(panel, SAMPLE_TABLE, -1, 3, VAL_USE_MASTER_CELL_TYPE);
    for (int r = 1; r <= 5; ++r)
        SetTableCellVal(panel, SAMPLE_TABLE, MakePoint(1, r), double(r));
    // MakePoint takes the column first and the row second, so this is column 1, row 3, and
    // active.y below is the row.
    ASSERT_EQ(SetActiveTableCell(panel, SAMPLE_TABLE, MakePoint(1, 3)), 0);
    Point active{};
    GetActiveTableCell(panel, SAMPLE_TABLE, &active);
    // The return value is the index of the first new row. The row goes in at 3, and the old rows 3
    // to 5 become 4 to 6.
    EXPECT_EQ(InsertTableRows(panel, SAMPLE_TABLE, active.y, 1, VAL_USE_MASTER_CELL_TYPE), 3);
    int rows = 0;
    GetNumTableRows(panel, SAMPLE_TABLE, &rows);
    ASSERT_EQ(rows, 6);
    // The array counts from 0 and the rows from 1: row 3 is checked against expect[2], the 0 of
    // the new row.
    const double expect[] = {1, 2, 0, 3, 4, 5};
    for (int r = 1; r <= 6; ++r)
        EXPECT_DOUBLE_EQ(uitest::cellValue(panel, SAMPLE_TABLE, r, 1), expect[r - 1]) << "row " << r;
    // The uitest helpers take the row before the column, the reverse of MakePoint.
    EXPECT_EQ(uitest::cellText(panel, SAMPLE_TABLE, 3, 3), "-") << "new cells take the column's default";

    // Taking row 6 away leaves five rows, which puts the indexes 9 and 8 in the next two calls out
    // of range.
    EXPECT_EQ(DeleteTableRows(panel, SAMPLE_TABLE, 6, 1), 0);
    EXPECT_EQ(DeleteTableRows(panel, SAMPLE_TABLE, 9, 1), UIE_BAD_CELL);
    EXPECT_EQ(InsertTableRows(panel, SAMPLE_TABLE, 8, 1, 0), UIE_BAD_CELL);
    // The result is still the place where a row would have gone, 6 after five rows, although
    // nothing is inserted.
    EXPECT_EQ(InsertTableRows(panel, SAMPLE_TABLE, -1, 0, 0), 6) << "no rows: nothing to do";
    EXPECT_EQ(InsertTableRows(panel, SAMPLE_TABLE, -1, 2147483647, 0), UIE_BAD_VALUE) << "refused, not allocated";
    // Still five: neither the refused calls nor the insert of zero rows changed the table.
    EXPECT_EQ(uitest::tableRows(panel, SAMPLE_TABLE), 5);
    // A count of -1 means every row from the given index to the end.
    EXPECT_EQ(DeleteTableRows(panel, SAMPLE_TABLE, 1, -1), 0);
    EXPECT_EQ(uitest::tableRows(panel, SAMPLE_TABLE), 0);
    // Index 1 is accepted here although no row 1 exists, while index 8 was refused with five rows
    // present.
    EXPECT_EQ(InsertTableRows(panel, SAMPLE_TABLE, 1, 1, 0), 1) << "an empty table takes a row at its active index";
    // SetUp emptied the list, so this shows that changes made by the program run no recording
    // callback.
    EXPECT_TRUE(events.empty());
}

TEST_F(UiTest, TableCellsKeepTheirTypeAndRange) {
    // Column 1 double 0..10, column 2 short 0..99, column 3 text.
    int (*setCell)(int, int, Point, ...) = SetTableCellVal;
    // Plain function pointers compile only if both calls are real functions with exactly these
    // parameters.
    int (*getCell)(int, int, Point, void *) = GetTableCellVal;
    // The value travels through "...", where nothing converts it to the cell's type. The caller
    // must pass what the column holds: 12.0 and not 12 for a double, an int for a short, a char
    // pointer for text.
    EXPECT_EQ(setCell(panel, SAMPLE_TABLE, MakePoint(1, 1), 12.0), 0);
    EXPECT_EQ(setCell(panel, SAMPLE_TABLE, MakePoint(2, 1), 75), 0);
    EXPECT_EQ(setCell(panel, SAMPLE_TABLE, MakePoint(3, 1), "hold"), 0);
    // The getter writes through a void pointer, so each variable must have the type of its column,
    // and the text buffer needs room for the terminator.
    double d = 0;
    short h = 0;
    char note[16];
    EXPECT_EQ(getCell(panel, SAMPLE_TABLE, MakePoint(1, 1), &d), 0);
    EXPECT_EQ(getCell(panel, SAMPLE_TABLE, MakePoint(2, 1), &h), 0);
    EXPECT_EQ(getCell(panel, SAMPLE_TABLE, MakePoint(3, 1), note), 0);
    // 12.0 was accepted with status 0 and stored as 10, the column's maximum at this point.
    EXPECT_DOUBLE_EQ(d, 10.0) << "coerced into the column's range";
    EXPECT_EQ(h, 75);
    EXPECT_STREQ(note, "hold");
    // The table has three columns and, so far, two rows, so column 4 and then row 3 are outside
    // it.
    EXPECT_EQ(setCell(panel, SAMPLE_TABLE, MakePoint(4, 1), 1.0), UIE_BAD_CELL);
    EXPECT_EQ(setCell(panel, SAMPLE_TABLE, MakePoint(1, 3), 1.0), UIE_BAD_CELL);

    // The column's maximum holds for its cells and for rows still to come; a cell may have its own.
    EXPECT_EQ(SetTableColumnAttribute(panel, SAMPLE_TABLE, 1, ATTR_MAX_VALUE, 60.0), 0);
    EXPECT_EQ(SetTableCellAttribute(panel, SAMPLE_TABLE, MakePoint(1, 1), ATTR_MAX_VALUE, 30.0), 0);
    // Row 3 is added after the column's limit was set; its maximum of 60 below can only come from
    // the column.
    InsertTableRows(panel, SAMPLE_TABLE, -1, 1, 0);
    EXPECT_DOUBLE_EQ(uitest::cell(panel, SAMPLE_TABLE, 1, 1).max, 30.0);
    EXPECT_DOUBLE_EQ(uitest::cell(panel, SAMPLE_TABLE, 2, 1).max, 60.0);
    EXPECT_DOUBLE_EQ(uitest::cell(panel, SAMPLE_TABLE, 3, 1).max, 60.0);
    double colMax = 0;
    // The cell's own limit of 30 leaves the column's value at 60.
    EXPECT_EQ(GetTableColumnAttribute(panel, SAMPLE_TABLE, 1, ATTR_MAX_VALUE, &colMax), 0);
    EXPECT_DOUBLE_EQ(colMax, 60.0);

    DisplayPanel(panel);
    // Whatever showing the panel recorded is dropped, so the events checked below come from the
    // edit.
    events.clear();
    // Like a set value, an edit beyond the range succeeds and is limited: 75.5 becomes 60.
    EXPECT_EQ(uitest::editCell(panel, SAMPLE_TABLE, 3, 1, 75.5), 0);
    EXPECT_DOUBLE_EQ(uitest::cellValue(panel, SAMPLE_TABLE, 3, 1), 60.0);
    ASSERT_FALSE(events.empty());
    // Only the last event is checked, so others may come before the commit.
    EXPECT_EQ(events.back().event, EVENT_COMMIT);
    EXPECT_EQ(events.back().data1, 3); // row
    EXPECT_EQ(events.back().data2, 1); // column
    // The edit also made its cell the active one; the pair is row, then column.
    EXPECT_EQ(uitest::activeCell(panel, SAMPLE_TABLE), std::make_pair(3, 1));

    EXPECT_EQ(SetTableCellRangeAttribute(panel, SAMPLE_TABLE, VAL_TABLE_ENTIRE_RANGE, ATTR_CELL_JUSTIFY,
                                         VAL_CENTER_JUSTIFIED),
              0);
    // Row 3, column 3 stands for the whole range, including the row added later.
    EXPECT_EQ(uitest::cell(panel, SAMPLE_TABLE, 3, 3).justify, VAL_CENTER_JUSTIFIED);
    SetTableCellAttribute(panel, SAMPLE_TABLE, MakePoint(2, 2), ATTR_CELL_DIMMED, 1);
    // A dimmed cell refuses the edit with a negative status.
    EXPECT_LT(uitest::editCell(panel, SAMPLE_TABLE, 2, 2, 5.0), 0);
}

// MakeRect takes first row, first column, number of rows, number of columns: (1, 2, 3, 1) is rows
// 1 to 3 of column 2.
TEST_F(UiTest, TableRangesMoveWholeColumnsInEitherOrder) {
    InsertTableRows(panel, SAMPLE_TABLE, -1, 1, 0); // 3 rows
    // The values lie inside the columns' ranges, so they come back unchanged by coercion.
    const double volts[] = {1.5, 2.5, 3.5};
    const short hours[] = {7, 8, 9};
    ASSERT_EQ(SetTableCellRangeVals(panel, SAMPLE_TABLE, MakeRect(1, 1, 3, 1), volts, VAL_COLUMN_MAJOR), 0);
    ASSERT_EQ(SetTableCellRangeVals(panel, SAMPLE_TABLE, MakeRect(1, 2, 3, 1), hours, VAL_COLUMN_MAJOR), 0);
    double back[3] = {};
    short hback[3] = {};
    ASSERT_EQ(GetTableCellRangeVals(panel, SAMPLE_TABLE, VAL_TABLE_COLUMN_RANGE(1), back, VAL_COLUMN_MAJOR), 0);
    // A height of -1 reaches to the last row. The range is one column wide, so row-major and
    // column-major give the same order.
    ASSERT_EQ(GetTableCellRangeVals(panel, SAMPLE_TABLE, MakeRect(1, 2, -1, 1), hback, VAL_ROW_MAJOR), 0);
    EXPECT_EQ(std::vector<double>(back, back + 3), std::vector<double>(volts, volts + 3));
    EXPECT_EQ(std::vector<short>(hback, hback + 3), std::vector<short>(hours, hours + 3));
    double mixed[6];
    // Six values would fit the array, but column 1 holds doubles and column 2 shorts, so the call
    // is refused.
    EXPECT_EQ(GetTableCellRangeVals(panel, SAMPLE_TABLE, MakeRect(1, 1, 3, 2), mixed, VAL_COLUMN_MAJOR), UIE_BAD_VALUE)
        << "one array holds one type";
    // Three rows from row 2 would end at row 4, one past the last.
    EXPECT_EQ(GetTableCellRangeVals(panel, SAMPLE_TABLE, MakeRect(2, 1, 3, 1), back, VAL_COLUMN_MAJOR), UIE_BAD_CELL);
}

// The chart starts with six points per screen. Of the samples 0.5 to 10 it keeps numbers 15 to 20:
// 15 * 0.5 = 7.5 is the oldest one left, and the x axis runs from 15 to 20.
TEST_F(UiTest, StripChartKeepsOneScreenOfPointsAndFollowsTheSamples) {
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(PlotStripChartPoint(panel, SAMPLE_CHART, i * 0.5), 0);
    EXPECT_EQ(uitest::chartPoints(panel, SAMPLE_CHART), (std::vector<double>{7.5, 8, 8.5, 9, 9.5, 10}));
    auto c = uitest::chart(panel, SAMPLE_CHART);
    // This counts every sample since the chart was empty, not just the six kept.
    EXPECT_EQ(c.plotted, 20);
    EXPECT_DOUBLE_EQ(c.xMin, 15);
    EXPECT_DOUBLE_EQ(c.xMax, 20);

    EXPECT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 12.5), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_YPRECISION, 3), 0);
    // Fewer points per screen also drops points already held: six become four below.
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_POINTS_PER_SCREEN, 4), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_XNAME, "Sample Number"), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_YDIVISIONS, 10), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_TOP, 10), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_HEIGHT, 465), 0);
    // c is a copy, so it has to be fetched again to see the new attributes.
    c = uitest::chart(panel, SAMPLE_CHART);
    EXPECT_DOUBLE_EQ(c.yMax, 12.5);
    EXPECT_EQ(c.yPrecision, 3);
    EXPECT_EQ(c.pointsPerScreen, 4);
    EXPECT_EQ(uitest::chartPoints(panel, SAMPLE_CHART).size(), 4u);
    EXPECT_EQ(c.xName, "Sample Number");
    EXPECT_EQ(c.yDivisions, 10);
    EXPECT_EQ(c.top, 10);
    EXPECT_EQ(c.height, 465);
    // A range with equal ends has no height to scale to and is refused.
    EXPECT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART, VAL_LEFT_YAXIS, VAL_MANUAL, 5.0, 5.0), UIE_BAD_VALUE);

    ClearStripChart(panel, SAMPLE_CHART);
    EXPECT_TRUE(uitest::chartPoints(panel, SAMPLE_CHART).empty());

    // Several traces take one point each per sample from an interleaved array.
    const double pairs[] = {1, 10, 2, 20, 3, 30};
    // The count is of values, not samples: six values over two traces make three samples. Trace 1
    // takes the values at even positions, trace 2 those at odd ones.
    EXPECT_EQ(PlotStripChart(panel, SAMPLE_CHART2, pairs, 6, 0, 0, VAL_DOUBLE), 0);
    EXPECT_EQ(uitest::chartPoints(panel, SAMPLE_CHART2, 1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(uitest::chartPoints(panel, SAMPLE_CHART2, 2), (std::vector<double>{10, 20, 30}));
    // Three values do not fill whole samples of two traces.
    EXPECT_EQ(PlotStripChart(panel, SAMPLE_CHART2, pairs, 3, 0, 0, VAL_DOUBLE), UIE_BAD_VALUE);
    EXPECT_EQ(PlotStripChartPoint(panel, SAMPLE_TABLE, 1.0), UIE_WRONG_CONTROL_TYPE);
}

// Labels sit on multiples of a whole step. Eleven points span 10 intervals, and 10 / 6 is about
// 1.67, so the step is 2 and the labels run 2, 4 ... 10. With 31 points and 45 samples the screen
// shows 15 to 45, and 30 / 6 gives a step of 5.
TEST_F(UiTest, StripChartLabelsTheSampleAxisOnWholeSamplesOnly) {
    // (points per screen, x divisions, samples plotted) -> the labelled sample numbers.
    struct Case {
        int points, divisions, plotted;
        std::vector<double> ticks;
    } cases[] = {
        {11, 6, 0, {2, 4, 6, 8, 10}},              // 10 samples in 6 divisions once gave 1, 2.67, 4.33 ...
        {31, 6, 0, {5, 10, 15, 20, 25, 30}},       // divides evenly
        {31, 6, 45, {15, 20, 25, 30, 35, 40, 45}}, // scrolled: the labels stay on their samples
        {6, 5, 0, {1, 2, 3, 4, 5, 6}},
        {4, 10, 0, {1, 2, 3, 4}}, // more divisions than samples: one per sample
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, " << c.divisions << " divisions, " << c.plotted);
        // Clearing also restarts the sample numbers; otherwise the 45 samples of the third case
        // would shift the labels of the fourth.
        ClearStripChart(panel, SAMPLE_CHART);
        ASSERT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_POINTS_PER_SCREEN, c.points), 0);
        ASSERT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART, ATTR_XDIVISIONS, c.divisions), 0);
        // Only the number of samples moves the x axis, so their value does not matter.
        for (int i = 0; i < c.plotted; ++i)
            PlotStripChartPoint(panel, SAMPLE_CHART, 1.0);
        EXPECT_EQ(uitest::chart(panel, SAMPLE_CHART).xTicks, c.ticks);
    }
}

TEST_F(UiTest, StackedStripChartsLineUpTheirPlotAreasWhateverTheirLabels) {
    // The two charts stand one above the other. Each layout may move the other
    // chart's edge, so the loop runs a few rounds; margins are whole pixels.
    const auto lefts = [&] {
        // The result is read after the rounds and not after the first one, because an edge may
        // still be moving until then.
        for (int round = 0; round < 10; ++round)
            uitest::processEvents();
        return std::pair(uitest::chart(panel, SAMPLE_CHART).plotLeft, uitest::chart(panel, SAMPLE_CHART2).plotLeft);
    };
    ASSERT_EQ(DisplayPanel(panel), 0);
    ASSERT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 1.0), 0);
    ASSERT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART2, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 1000.0), 0);
    // The pair is upper chart, lower chart. Labels up to 1000 need more room than labels up to 1,
    // yet both plot areas must start at the same place.
    const auto [narrowTop, wideBelow] = lefts();
    EXPECT_GT(narrowTop, 420) << "the plot area lies inside the chart, right of its labels";
    EXPECT_NEAR(narrowTop, wideBelow, 0.5);

    // The wide labels move to the other chart: the column follows it.
    ASSERT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 100000.0), 0);
    ASSERT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART2, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 1.0), 0);
    const auto [wideTop, narrowBelow] = lefts();
    // Compared with the previous layout: labels up to 100000 are wider than those up to 1000, so
    // the shared edge moves right.
    EXPECT_GT(wideTop, wideBelow + 5);
    EXPECT_NEAR(wideTop, narrowBelow, 0.5);
    // Both narrow again: the column does not keep the old, wider edge.
    ASSERT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 1.0), 0);
    const auto [top, below] = lefts();
    EXPECT_LT(top, wideTop - 5);
    EXPECT_NEAR(top, below, 0.5);

    // A hidden chart leaves the column: the one left keeps no margin for it.
    ASSERT_EQ(SetAxisScalingMode(panel, SAMPLE_CHART2, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 1000.0), 0);
    // The upper chart has narrow labels here, so this edge is set by the lower chart's wide ones.
    const double aligned = lefts().first;
    ASSERT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART2, ATTR_VISIBLE, 0), 0);
    // With the lower chart hidden the edge falls back to what the upper chart needs; showing it
    // again must restore the margin.
    EXPECT_LT(lefts().first, aligned - 5);
    ASSERT_EQ(SetCtrlAttribute(panel, SAMPLE_CHART2, ATTR_VISIBLE, 1), 0);
    EXPECT_NEAR(lefts().first, aligned, 0.5);
}
