// Control values, attributes and the operator's events.
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QPushButton>

#include <cstring>

using namespace uifx;

TEST_F(UiTest, ClassicValueFormsUseEachControlsOwnType) {
    // The variadic forms, called as C code would call them.
    int (*setVal)(int, int, ...) = SetCtrlVal;
    int (*getVal)(int, int, void *) = GetCtrlVal;

    EXPECT_EQ(setVal(panel, SAMPLE_VOLTAGE, 12.25), 0);
    double d = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_VOLTAGE, &d), 0);
    EXPECT_DOUBLE_EQ(d, 12.25);

    EXPECT_EQ(setVal(panel, SAMPLE_MODE, (unsigned short)1), 0);
    unsigned short us = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_MODE, &us), 0);
    EXPECT_EQ(us, 1);
    EXPECT_EQ(setVal(panel, SAMPLE_MODE, (unsigned short)3), UIE_VALUE_NOT_IN_LIST);

    EXPECT_EQ(setVal(panel, SAMPLE_OUTPUT, 1), 0);
    int i = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_OUTPUT, &i), 0);
    EXPECT_EQ(i, 1);

    EXPECT_EQ(setVal(panel, SAMPLE_SAMPLES, 1000000u), 0);
    unsigned u = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_SAMPLES, &u), 0);
    EXPECT_EQ(u, 1000000u);

    EXPECT_EQ(setVal(panel, SAMPLE_NAME, "ZMA12-100"), 0);
    char text[11];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(getVal(panel, SAMPLE_NAME, text), 0);
    EXPECT_STREQ(text, "ZMA12-100");
    EXPECT_EQ(setVal(panel, SAMPLE_NAME, "longer than ten"), UIE_BAD_VALUE); // never more than the buffer holds

    EXPECT_EQ(setVal(panel, SAMPLE_CONNECT, 1), UIE_WRONG_CONTROL_TYPE);
    EXPECT_EQ(setVal(panel, 99, 1.0), UIE_BAD_CONTROL_ID);
    EXPECT_EQ(setVal(12345, SAMPLE_VOLTAGE, 1.0), UIE_BAD_PANEL_HANDLE);
    EXPECT_TRUE(events.empty()) << "a value set by the program must never come back as an event";
}

TEST_F(UiTest, TypedOverloadsConvertToTheControlsType) {
    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_VOLTAGE, 7), 0); // an int into a double control
    double d = 0;
    EXPECT_EQ(GetCtrlVal(panel, SAMPLE_VOLTAGE, &d), 0);
    EXPECT_DOUBLE_EQ(d, 7.0);
    float f = 0; // never written with the control's eight bytes
    EXPECT_EQ(GetCtrlVal(panel, SAMPLE_VOLTAGE, &f), 0);
    EXPECT_FLOAT_EQ(f, 7.0f);
    unsigned short count = 0;
    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_COUNT, 65535.0), 0);
    EXPECT_EQ(GetCtrlVal(panel, SAMPLE_COUNT, &count), 0);
    EXPECT_EQ(count, 65535);
    char small[4];
    SetCtrlVal(panel, SAMPLE_NAME, "abcdef");
    EXPECT_EQ(GetCtrlVal(panel, SAMPLE_NAME, small), UIE_BUFFER_TOO_SMALL); // bounded by the array
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_NAME, 3.0), UIE_BAD_VALUE);
}

TEST_F(UiTest, HotControlsKeepTheirRangeIndicatorsShowTheTruth) {
    struct Case {
        int control;
        double set, expect;
    } cases[] = {
        {SAMPLE_VOLTAGE, 25.0, 20.0}, // clamped to max
        {SAMPLE_VOLTAGE, -3.0, 0.0},  // clamped to min
        {SAMPLE_COUNT, 2.6, 3.0},     // whole numbers round
        {SAMPLE_COUNT, 0.0, 1.0},     // minimum of the file
        {SAMPLE_READING, 20.7, 20.7}, // a reading above full scale stays true
        {SAMPLE_METER, 30.0, 30.0},   // the needle pegs, the value does not lie
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_EQ(SetCtrlVal(panel, c.control, c.set), 0);
        double d = -1;
        ASSERT_EQ(GetCtrlVal(panel, c.control, &d), 0);
        EXPECT_DOUBLE_EQ(d, c.expect);
    }
}

TEST_F(UiTest, AttributesRoundTripAndRangeChangesCoerceTheValue) {
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_MAX_VALUE, 12.0), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_INCR_VALUE, 0.05), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_PRECISION, 3), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_DFLT_VALUE, 2.0), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_DIMMED, 1), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_LABEL_TEXT, "Setpoint"), 0);
    SetCtrlVal(panel, SAMPLE_VOLTAGE, 11.0);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_MAX_VALUE, 10.0), 0);

    double mx = 0, incr = 0, dflt = 0, value = 0;
    int precision = 0, dimmed = 0, visible = 0;
    char label[32];
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_MAX_VALUE, &mx), 0);
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_INCR_VALUE, &incr), 0);
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_DFLT_VALUE, &dflt), 0);
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_PRECISION, &precision), 0);
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_DIMMED, &dimmed), 0);
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_VISIBLE, &visible), 0);
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_CTRL_VAL, &value), 0);
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_LABEL_TEXT, label), 0);
    EXPECT_DOUBLE_EQ(mx, 10.0);
    EXPECT_DOUBLE_EQ(incr, 0.05);
    EXPECT_DOUBLE_EQ(dflt, 2.0);
    EXPECT_EQ(precision, 3);
    EXPECT_EQ(dimmed, 1);
    EXPECT_EQ(visible, 1);
    EXPECT_DOUBLE_EQ(value, 10.0) << "lowering the maximum pulls the value into range";
    EXPECT_STREQ(label, "Setpoint");

    // The classic variadic attribute form reads the type the attribute calls for.
    int (*setAttr)(int, int, int, ...) = SetCtrlAttribute;
    EXPECT_EQ(setAttr(panel, SAMPLE_COUNT, ATTR_MAX_VALUE, (unsigned short)500), 0);
    EXPECT_EQ(setAttr(panel, SAMPLE_TIMER, ATTR_INTERVAL, 1.5), 0);
    EXPECT_EQ(setAttr(panel, SAMPLE_TIMER, ATTR_ENABLED, 1), 0);
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_COUNT).max, 500.0);
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_TIMER).interval, 1.5);
    EXPECT_TRUE(uitest::control(panel, SAMPLE_TIMER).running);
    EXPECT_EQ(setAttr(panel, SAMPLE_TIMER, ATTR_ENABLED, 0), 0);
    EXPECT_FALSE(uitest::control(panel, SAMPLE_TIMER).running);

    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CONNECT, ATTR_MAX_VALUE, 1.0), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, 0.0), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_LABEL_TEXT, 3), UIE_BAD_VALUE);
    DefaultCtrl(panel, SAMPLE_VOLTAGE);
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 2.0);
    EXPECT_TRUE(events.empty());
}

TEST_F(UiTest, EachKindHasItsOwnAttributesAndRefusesTheRest) {
    struct Case {
        int control, attribute;
        bool has;
    } cases[] = {
        {SAMPLE_TIMER, ATTR_INTERVAL, true},
        {SAMPLE_TIMER, ATTR_ENABLED, true},
        {SAMPLE_TIMER, ATTR_LABEL_TEXT, true},
        {SAMPLE_TIMER, ATTR_VISIBLE, false},
        {SAMPLE_TIMER, ATTR_TOP, false},
        {SAMPLE_TIMER, ATTR_CTRL_VAL, false},
        {SAMPLE_TIMER, ATTR_TEXT_COLOR, false},
        {SAMPLE_VOLTAGE, ATTR_MIN_VALUE, true},
        {SAMPLE_VOLTAGE, ATTR_PRECISION, true},
        {SAMPLE_VOLTAGE, ATTR_INTERVAL, false},
        {SAMPLE_VOLTAGE, ATTR_ON_COLOR, false},
        {SAMPLE_VOLTAGE, ATTR_MAX_ENTRY_LENGTH, false},
        {SAMPLE_OUTPUT, ATTR_ON_COLOR, true},
        {SAMPLE_OUTPUT, ATTR_CTRL_VAL, true},
        {SAMPLE_OUTPUT, ATTR_MIN_VALUE, false},
        {SAMPLE_MODE, ATTR_DFLT_VALUE, true},
        {SAMPLE_MODE, ATTR_MIN_VALUE, false},
        {SAMPLE_NAME, ATTR_MAX_ENTRY_LENGTH, true},
        {SAMPLE_CONNECT, ATTR_CTRL_VAL, false},
        {SAMPLE_CONNECT, ATTR_DFLT_VALUE, false},
        {SAMPLE_CONNECT, ATTR_LABEL_TEXT, true},
        {SAMPLE_TABLE, ATTR_NUM_ROWS, true},
        {SAMPLE_TABLE, ATTR_FIRST_VISIBLE_ROW, true},
        {SAMPLE_TABLE, ATTR_XNAME, false},
        {SAMPLE_CHART, ATTR_XNAME, true},
        {SAMPLE_CHART, ATTR_NUM_TRACES, true},
        {SAMPLE_CHART, ATTR_NUM_ROWS, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << ", attribute " << c.attribute);
        alignas(double) char value[512] = {};
        EXPECT_EQ(GetCtrlAttribute(panel, c.control, c.attribute, static_cast<void *>(value)),
                  c.has ? 0 : UIE_BAD_ATTRIBUTE)
            << GetUILastErrorMessage();
    }
    // What a control only reports cannot be set.
    EXPECT_EQ(SetCtrlAttributeInt(panel, SAMPLE_TABLE, ATTR_NUM_ROWS, 5), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttributeInt(panel, SAMPLE_CHART, ATTR_NUM_TRACES, 2), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttributeInt(panel, SAMPLE_VOLTAGE, ATTR_DATA_TYPE, VAL_INTEGER), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttributeString(panel, SAMPLE_VOLTAGE, ATTR_CALLBACK_NAME, "fnOther"), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(uitest::tableRows(panel, SAMPLE_TABLE), 2);
    EXPECT_EQ(uitest::control(panel, SAMPLE_VOLTAGE).callback, "fnSampleCtrl");
}

TEST_F(UiTest, OperatorInputFiresValueChangedThenCommitWithTheCoercedValue) {
    DisplayPanel(panel);
    events.clear();
    ASSERT_EQ(uitest::setValue(panel, SAMPLE_VOLTAGE, 12.345), 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(events[1].event, EVENT_COMMIT);
    EXPECT_DOUBLE_EQ(events[1].value, 12.35) << "the operator can only enter what the control shows";
    events.clear();
    ASSERT_EQ(uitest::setValue(panel, SAMPLE_VOLTAGE, 99), 0);
    EXPECT_DOUBLE_EQ(events.back().value, 20.0);

    ASSERT_EQ(uitest::commit(panel, SAMPLE_CONNECT), 0);
    ASSERT_EQ(uitest::rightClick(panel, SAMPLE_CONNECT), 0);
    EXPECT_EQ(eventsOf(SAMPLE_CONNECT), (std::vector<int>{EVENT_COMMIT, EVENT_RIGHT_CLICK}));
    ASSERT_EQ(uitest::setText(panel, SAMPLE_NAME, "rig 2"), 0);
    EXPECT_EQ(uitest::control(panel, SAMPLE_NAME).text, "rig 2");
    EXPECT_EQ(uitest::setValue(panel, SAMPLE_MODE, 7), UIE_VALUE_NOT_IN_LIST);

    // What the operator cannot reach does not fire.
    events.clear();
    SetCtrlAttribute(panel, SAMPLE_CONNECT, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, SAMPLE_OUTPUT, ATTR_VISIBLE, 0);
    EXPECT_LT(uitest::commit(panel, SAMPLE_CONNECT), 0);
    EXPECT_NE(uitest::lastError().find("dimmed"), std::string::npos);
    EXPECT_LT(uitest::setValue(panel, SAMPLE_OUTPUT, 1), 0);
    EXPECT_LT(uitest::setValue(panel, SAMPLE_READING, 1), 0); // an indicator
    HidePanel(panel);
    EXPECT_LT(uitest::setValue(panel, SAMPLE_VOLTAGE, 1), 0);
    EXPECT_TRUE(eventsOf(SAMPLE_CONNECT).empty());
}

TEST_F(UiTest, WidgetsReportOperatorActionsAndNeverEchoProgramValues) {
    DisplayPanel(panel);
    QWidget *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Sample Panel")
            window = w;
    ASSERT_NE(window, nullptr);
    QDoubleSpinBox *spin = nullptr;
    for (auto *s : window->findChildren<QDoubleSpinBox *>())
        if (s->isVisibleTo(window) && s->maximum() == 20.0)
            spin = s;
    ASSERT_NE(spin, nullptr);
    events.clear();

    SetCtrlVal(panel, SAMPLE_VOLTAGE, 5.0); // the program: no event
    EXPECT_DOUBLE_EQ(spin->value(), 5.0);
    EXPECT_TRUE(events.empty());

    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(spin->findChild<QLineEdit *>(), &rightClick); // inside the spin box's editor
    ASSERT_EQ(eventsOf(SAMPLE_VOLTAGE), (std::vector<int>{EVENT_RIGHT_CLICK}));
    events.clear();

    spin->stepBy(1); // the operator: one step up
    ASSERT_EQ(eventsOf(SAMPLE_VOLTAGE), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_DOUBLE_EQ(events.back().value, 5.1);

    events.clear();
    for (auto *b : window->findChildren<QPushButton *>())
        if (b->text() == "Connect")
            b->click();
    EXPECT_EQ(eventsOf(SAMPLE_CONNECT), (std::vector<int>{EVENT_COMMIT}));

    events.clear();
    int (*setVal)(int, int, ...) = SetCtrlVal;
    setVal(panel, SAMPLE_OUTPUT, 0);
    for (auto *b : window->findChildren<QAbstractButton *>())
        if (b->isCheckable() && b->isVisibleTo(window))
            b->click();
    EXPECT_EQ(eventsOf(SAMPLE_OUTPUT), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(uitest::control(panel, SAMPLE_OUTPUT).value, 1);
}

TEST_F(UiTest, TypedNumbersAreCommittedAsTypedOrCoercedToTheLimitNeverAnotherNumber) {
    DisplayPanel(panel);
    // Voltage: 0..20, two decimals, with a callback. Samples: whole numbers 1..1000000.
    struct Case {
        int control;
        const char *keys;
        double committed;
    } cases[] = {
        {SAMPLE_VOLTAGE, "12.5", 12.5},       {SAMPLE_VOLTAGE, "70", 20.0}, // above the limit: the limit, never 7
        {SAMPLE_VOLTAGE, "200", 20.0},        {SAMPLE_VOLTAGE, "-3", 0.0},  // below: the lower limit
        {SAMPLE_VOLTAGE, "7.126", 7.13}, // more digits than shown: rounded, never cut to 7.12
        {SAMPLE_SAMPLES, "2500000", 1000000}, {SAMPLE_SAMPLES, "250", 250},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SetCtrlValDouble(panel, c.control, 1.0);
        events.clear();
        ASSERT_EQ(uitest::typeKeys(panel, c.control, c.keys), 0) << uitest::lastError();
        EXPECT_DOUBLE_EQ(uitest::control(panel, c.control).value, c.committed) << "the control shows what was sent";
        if (c.control == SAMPLE_VOLTAGE) { // the one with a callback
            ASSERT_EQ(eventsOf(c.control), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
            EXPECT_DOUBLE_EQ(events.back().value, c.committed);
        }
    }
}

TEST_F(UiTest, TypedTableCellsAreCommittedAsTypedOrCoercedToTheLimit) {
    DisplayPanel(panel);
    // Column 1: 0..10 with three decimals; column 2: whole numbers 0..99.
    struct Case {
        int column;
        const char *keys;
        double committed;
    } cases[] = {
        {1, "3.5", 3.5}, {1, "70", 10.0}, {1, "-1", 0.0}, {2, "42", 42}, {2, "150", 99},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        events.clear();
        ASSERT_EQ(uitest::typeInCell(panel, SAMPLE_TABLE, 2, c.column, c.keys), 0) << uitest::lastError();
        EXPECT_DOUBLE_EQ(uitest::cellValue(panel, SAMPLE_TABLE, 2, c.column), c.committed);
        std::vector<Event> edits; // focus moving back to the table is no edit
        for (const auto &e : events)
            if (e.event == EVENT_VAL_CHANGED || e.event == EVENT_COMMIT)
                edits.push_back(e);
        ASSERT_EQ(edits.size(), 2u);
        EXPECT_EQ(edits[1].event, EVENT_COMMIT);
        EXPECT_EQ(edits[1].data1, 2);
        EXPECT_EQ(edits[1].data2, c.column);
    }
}

TEST_F(UiTest, RingItemsFilledAtRunTimeKeepValuesUniqueAndTheRingsValueAnItem) {
    ASSERT_EQ(ClearListCtrl(panel, SAMPLE_MODE), 0) << GetUILastErrorMessage();
    EXPECT_TRUE(uitest::control(panel, SAMPLE_MODE).items.empty());
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, "port 3", 3), 0);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, 0, "port 1", 1), 0);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, "port 7", 7), 2);
    const std::vector<std::pair<std::string, double>> expected = {{"port 1", 1}, {"port 3", 3}, {"port 7", 7}};
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).items, expected);

    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, "again", 3), UIE_BAD_VALUE); // values stay unique
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, 9, "far", 9), UIE_BAD_VALUE);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, nullptr, 9), UIE_NULL_POINTER);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_VOLTAGE, -1, "x", 1), UIE_WRONG_CONTROL_TYPE);
    EXPECT_EQ(ClearListCtrl(panel, SAMPLE_VOLTAGE), UIE_WRONG_CONTROL_TYPE);
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).items, expected);

    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_MODE, (unsigned short)7), 0);
    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_MODE, (unsigned short)4), UIE_VALUE_NOT_IN_LIST); // an item no more
    DisplayPanel(panel);
    ASSERT_EQ(uitest::setValue(panel, SAMPLE_MODE, 3), 0) << uitest::lastError();
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).value, 3);
}
