// The sequence table on its own, over a plain array in place of the panel's
// table: which value lands in which column, the row limit, and failures of
// the table's functions.
#include "sequence_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Rows of six cells; a failing count, cell or write on request.
struct ArrayTable {
    std::vector<std::array<double, PELKOR_SEQ_COLUMNS>> rows;
    bool countFails = false;
    int failColumn = 0, failRow = 0; // this cell cannot be read or written
    int writes = 0;

    static ArrayTable &of(void *context) { return *static_cast<ArrayTable *>(context); }
    static int countRows(void *context) { return of(context).countFails ? -1 : (int)of(context).rows.size(); }
    static int readCell(void *context, int column, int row, double *value) {
        ArrayTable &t = of(context);
        if (column == t.failColumn && row == t.failRow)
            return -2;
        *value = t.rows.at(row - 1).at(column - 1);
        return 0;
    }
    static int setRows(void *context, int rows) {
        of(context).rows.assign(rows, {});
        return 0;
    }
    static int writeCell(void *context, int column, int row, double value) {
        ArrayTable &t = of(context);
        if (column == t.failColumn && row == t.failRow)
            return -3;
        ++t.writes;
        t.rows.at(row - 1).at(column - 1) = value;
        return 0;
    }
    PelkorSeqTable access() { return {this, countRows, readCell, setRows, writeCell}; }
};

void setStep(PelkorSequenceStep &st, double v, double i, double ovp, unsigned short h, unsigned short m,
             unsigned short sec) {
    st.voltage = v, st.current = i, st.ovp = ovp, st.hours = h, st.minutes = m, st.seconds = sec;
}

// Built field by field on zeroed bytes, so it compares byte for byte.
PelkorSequence twoSteps() {
    PelkorSequence s;
    std::memset(&s, 0, sizeof s);
    s.numSteps = 2;
    setStep(s.steps[0], 5.0, 1.0, 0.0, 0, 0, 30);
    setStep(s.steps[1], 10.5, 2.25, 12.0, 3, 4, 5);
    return s;
}

} // namespace

TEST(SequenceTable, EachValueHasItsColumnAndASequenceComesBackAsItWent) {
    ArrayTable t;
    t.rows.assign(7, {9, 9, 9, 9, 9, 9}); // an older, longer table
    const PelkorSeqTable table = t.access();
    const PelkorSequence seq = twoSteps();

    ASSERT_EQ(pelkorSeqTableWrite(&table, &seq), 0);
    ASSERT_EQ(t.rows.size(), 2u);
    using Row = std::array<double, PELKOR_SEQ_COLUMNS>;
    EXPECT_EQ(t.rows[0], (Row{5.0, 1.0, 0.0, 0, 0, 30}));
    EXPECT_EQ(t.rows[1], (Row{10.5, 2.25, 12.0, 3, 4, 5}));
    EXPECT_EQ(pelkorSeqTableRows(&table), 2);

    PelkorSequence back;
    std::memset(&back, 0xA5, sizeof back);
    ASSERT_EQ(pelkorSeqTableRead(&table, &back), 0);
    // byte for byte on purpose: the reader clears the whole structure, padding and unused steps too
    EXPECT_EQ(std::memcmp(&back, &seq, sizeof seq), 0) // NOLINT(bugprone-suspicious-memory-comparison)
        << "repeat 0, unused steps zero";

    PelkorSequence empty;
    std::memset(&empty, 0, sizeof empty);
    ASSERT_EQ(pelkorSeqTableWrite(&table, &empty), 0);
    EXPECT_TRUE(t.rows.empty());
}

TEST(SequenceTable, ATableLongerThanASequenceReadsItsFirstStepsAndSaysSo) {
    ArrayTable t;
    for (int i = 0; i < PELKOR_SEQ_MAX_STEPS + 1; ++i)
        t.rows.push_back({double(i), 0, 0, 0, 0, 1});
    const PelkorSeqTable table = t.access();
    PelkorSequence seq;
    EXPECT_EQ(pelkorSeqTableRows(&table), PELKOR_SEQ_MAX_STEPS + 1);
    EXPECT_EQ(pelkorSeqTableRead(&table, &seq), -1);
    ASSERT_EQ(seq.numSteps, PELKOR_SEQ_MAX_STEPS);
    EXPECT_EQ(seq.steps[PELKOR_SEQ_MAX_STEPS - 1].voltage, PELKOR_SEQ_MAX_STEPS - 1);
}

TEST(SequenceTable, HoldCellsBecomeWholeNumbersAndNeverOneOutOfRange) {
    const struct {
        double cell;
        unsigned short whole;
    } cases[] = {{0, 0}, {99, 99}, {65535, 65535}, {-1, 0}, {65536, 0}, {NAN, 0}, {INFINITY, 0}};
    for (const auto &c : cases) {
        ArrayTable t;
        t.rows.push_back({1, 1, 1, c.cell, c.cell, c.cell});
        const PelkorSeqTable table = t.access();
        PelkorSequence seq;
        ASSERT_EQ(pelkorSeqTableRead(&table, &seq), 0);
        EXPECT_EQ(seq.steps[0].hours, c.whole) << c.cell;
        EXPECT_EQ(seq.steps[0].minutes, c.whole) << c.cell;
        EXPECT_EQ(seq.steps[0].seconds, c.whole) << c.cell;
    }
}

TEST(SequenceTable, FailuresOfTheTableAreReported) {
    ArrayTable t;
    t.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    const PelkorSeqTable table = t.access();
    PelkorSequence seq;

    // One cell that cannot be read reads as 0; the rest are read.
    t.failColumn = PELKOR_SEQ_COL_CURRENT, t.failRow = 2;
    EXPECT_EQ(pelkorSeqTableRead(&table, &seq), -1);
    ASSERT_EQ(seq.numSteps, 2);
    EXPECT_EQ(seq.steps[1].current, 0.0);
    EXPECT_EQ(seq.steps[1].voltage, 7.0);
    EXPECT_EQ(seq.steps[1].ovp, 9.0);

    // A write stops at the first failure and returns its status.
    const PelkorSequence two = twoSteps();
    EXPECT_EQ(pelkorSeqTableWrite(&table, &two), -3);
    EXPECT_EQ(t.writes, PELKOR_SEQ_COLUMNS + PELKOR_SEQ_COL_CURRENT - 1);

    // Rows that cannot be counted are none.
    t.countFails = true;
    EXPECT_EQ(pelkorSeqTableRows(&table), 0);
    EXPECT_EQ(pelkorSeqTableRead(&table, &seq), 0);
    EXPECT_EQ(seq.numSteps, 0);
}
