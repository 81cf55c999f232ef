// Helpers of the sequence-panel tests: the operator's actions on the sequence
// panel and its menu bar, on top of the front panel's shared test set-up.
#pragma once

#include "app_fixture.h"

#include <string>
#include <vector>

namespace seqfx {

// One table row. The members stand in the order of table columns 1 to 6, which fillRow and
// tableSteps both rely on.
struct Step {
    double voltage, current, ovp;
    int hours, minutes, seconds;
};

// Returns void because gtest's ASSERT macros need that; a failure leaves only this helper, and its
// caller carries on.
inline void menu(int item) {
    ASSERT_EQ(uitest::selectMenuItem(gSequenceMenuBarHandle, item), 0) << item << ": " << uitest::lastError();
}

inline int rows() {
    return uitest::tableRows(gSequencePanelHandle, SEQPANEL_TABLE);
}

inline double cell(int row, int column) {
    return uitest::cellValue(gSequencePanelHandle, SEQPANEL_TABLE, row, column);
}

inline uitest::ControlState seqCtrl(int control) {
    return uitest::control(gSequencePanelHandle, control);
}

inline void openEditor() {
    ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_AUTO_SEQUENCE), 0) << uitest::lastError();
    ASSERT_TRUE(uitest::panelVisible(gSequencePanelHandle));
}

// Fills row `row` the way the operator types into the cells.
inline void fillRow(int row, const Step &s) {
    // The casts are needed: int to double inside braces is a narrowing conversion, which does not
    // compile.
    const double values[6] = {s.voltage, s.current, s.ovp, (double)s.hours, (double)s.minutes, (double)s.seconds};
    for (int c = 1; c <= 6; ++c)
        ASSERT_EQ(uitest::editCell(gSequencePanelHandle, SEQPANEL_TABLE, row, c, values[c - 1]), 0)
            << "row " << row << " column " << c << ": " << uitest::lastError();
}

inline void addSteps(const std::vector<Step> &steps) {
    for (const auto &s : steps) {
        menu(SEQMENU_EDIT_ADD);
        // rows() is read after the menu action, so it names the row just added, taken to be the
        // last one.
        fillRow(rows(), s);
    }
}

inline void setRepeat(int passes) {
    ASSERT_EQ(uitest::setValue(gSequencePanelHandle, SEQPANEL_REPEAT, passes), 0) << uitest::lastError();
}

inline std::vector<Step> tableSteps() {
    std::vector<Step> out;
    // Rows count from 1, so an empty table gives an empty vector.
    for (int r = 1; r <= rows(); ++r)
        out.push_back({cell(r, 1), cell(r, 2), cell(r, 3), (int)cell(r, 4), (int)cell(r, 5), (int)cell(r, 6)});
    return out;
}

// Compares doubles exactly, so a value must come back from the table unchanged to count as equal.
inline bool operator==(const Step &a, const Step &b) {
    return a.voltage == b.voltage && a.current == b.current && a.ovp == b.ovp && a.hours == b.hours &&
           a.minutes == b.minutes && a.seconds == b.seconds;
}

} // namespace seqfx
