// Control values, attributes and the operator's events.
#include "ui_fixture.h"
#include "widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <QPushButton>

#include <cstdlib>
#include <cstring>

using namespace uifx;
using pelkor::ui::NumberEdit;

namespace {

// The entry field of a numeric control, or the open editor of a table's cell.
NumberEdit *entryOf(int panel, int control) {
    // The constant name of a control is also the object name of the widget around it, which is how
    // the frame is found in the window.
    const auto c = uitest::control(panel, control);
    QWidget *frame = uitest::window(panel)->findChild<QWidget *>(QString::fromStdString(c.constant));
    if (!frame)
        return nullptr;
    // A table shows a spin box just while a cell is being edited, so for a table a null result
    // means that no editor is open.
    for (auto *spin : frame->findChildren<QAbstractSpinBox *>())
        if (spin->isVisible())
            return dynamic_cast<NumberEdit *>(spin);
    return nullptr;
}

// The events of a control that change its value (focus moving is none).
std::vector<int> editsOf(int control) {
    std::vector<int> out;
    // The order of the events is kept, so tests can compare the whole sequence.
    for (int e : eventsOf(control))
        if (e == EVENT_VAL_CHANGED || e == EVENT_COMMIT)
            out.push_back(e);
    return out;
}

} // namespace

TEST_F(UiTest, ClassicValueFormsUseEachControlsOwnType) {
    // The variadic forms, called as C code would call them.
    int (*setVal)(int, int, ...) = SetCtrlVal;
    // The pointer type picks the form among the overloads. Nothing converts the arguments here:
    // the value must be passed in the control's own type, and the output must point to a variable
    // of that type.
    int (*getVal)(int, int, void *) = GetCtrlVal;

    EXPECT_EQ(setVal(panel, SAMPLE_VOLTAGE, 12.25), 0);
    double d = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_VOLTAGE, &d), 0);
    EXPECT_DOUBLE_EQ(d, 12.25);

    EXPECT_EQ(setVal(panel, SAMPLE_MODE, (unsigned short)1), 0);
    // As narrow as the control's own type; a wider write would run past the variable.
    unsigned short us = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_MODE, &us), 0);
    EXPECT_EQ(us, 1);
    EXPECT_EQ(setVal(panel, SAMPLE_MODE, (unsigned short)3), UIE_VALUE_NOT_IN_LIST);

    EXPECT_EQ(setVal(panel, SAMPLE_OUTPUT, 1), 0);
    int i = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_OUTPUT, &i), 0);
    EXPECT_EQ(i, 1);

    // Too large for 16 bits, so the value comes back whole only if all of the unsigned int is
    // carried.
    EXPECT_EQ(setVal(panel, SAMPLE_SAMPLES, 1000000u), 0);
    unsigned u = 0;
    EXPECT_EQ(getVal(panel, SAMPLE_SAMPLES, &u), 0);
    EXPECT_EQ(u, 1000000u);

    EXPECT_EQ(setVal(panel, SAMPLE_NAME, "ZMA12-100"), 0);
    // Ten characters and the terminator. The fill with x means that the end of the string must
    // come from the call and not from memory that happened to be zero.
    char text[11];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(getVal(panel, SAMPLE_NAME, text), 0);
    EXPECT_STREQ(text, "ZMA12-100");
    EXPECT_EQ(setVal(panel, SAMPLE_NAME, "longer than ten"), UIE_BAD_VALUE); // never more than the buffer holds

    // The three errors tell apart what is wrong: a button has no value to set, 99 is no control of
    // this panel, and 12345 is no panel.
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
    // The largest value an unsigned short can hold, given as a double.
    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_COUNT, 65535.0), 0);
    EXPECT_EQ(GetCtrlVal(panel, SAMPLE_COUNT, &count), 0);
    EXPECT_EQ(count, 65535);
    char small[4];
    SetCtrlVal(panel, SAMPLE_NAME, "abcdef");
    // The array's size is known to this overload: of "abcdef", three characters and the terminator
    // fit into four bytes. The call reports an error and still leaves a terminated string.
    EXPECT_EQ(GetCtrlVal(panel, SAMPLE_NAME, small), UIE_BUFFER_TOO_SMALL); // bounded by the array
    EXPECT_STREQ(small, "abc");
    // A number is not turned into text for a string control.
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
    // A value out of range is no error: the call returns 0 and stores the nearest value allowed,
    // so a program has to read the control back to know what is in force. Indicators are exempt
    // and keep what they are given.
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
    // Within the maximum of 12 set above. Lowering the maximum to 10 afterwards has to pull this
    // 11 down with it.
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
    // The type to pass depends on attribute and control: the maximum has the type of the control's
    // value, here unsigned short, while an interval is a double and the enabled state an int.
    EXPECT_EQ(setAttr(panel, SAMPLE_COUNT, ATTR_MAX_VALUE, (unsigned short)500), 0);
    EXPECT_EQ(setAttr(panel, SAMPLE_TIMER, ATTR_INTERVAL, 1.5), 0);
    EXPECT_EQ(setAttr(panel, SAMPLE_TIMER, ATTR_ENABLED, 1), 0);
    // Read from the panel's state and not through GetCtrlAttribute(), so a set and a get that were
    // wrong in the same way would be noticed.
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_COUNT).max, 500.0);
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_TIMER).interval, 1.5);
    EXPECT_TRUE(uitest::control(panel, SAMPLE_TIMER).running);
    EXPECT_EQ(setAttr(panel, SAMPLE_TIMER, ATTR_ENABLED, 0), 0);
    EXPECT_FALSE(uitest::control(panel, SAMPLE_TIMER).running);

    // Two kinds of refusal: a button has no maximum at all, while an interval of 0 or a number as
    // label text is a bad value for an attribute that exists.
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_CONNECT, ATTR_MAX_VALUE, 1.0), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, 0.0), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlAttribute(panel, SAMPLE_VOLTAGE, ATTR_LABEL_TEXT, 3), UIE_BAD_VALUE);
    // Goes back to the default of 2.0 set further up. Like the other calls of the program, it
    // fires no event, which the last line checks for the whole test.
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
        // Each attribute writes its own type, be it int, double or text, so the buffer is aligned
        // for a double and has room for a string. The cast to void * below chooses the untyped
        // form of the call.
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
    // The refused calls changed nothing: the table keeps its two rows and the control its
    // callback.
    EXPECT_EQ(uitest::tableRows(panel, SAMPLE_TABLE), 2);
    EXPECT_EQ(uitest::control(panel, SAMPLE_VOLTAGE).callback, "fnSampleCtrl");
}

TEST_F(UiTest, OperatorInputFiresValueChangedThenCommitWithTheCoercedValue) {
    // The panel has to be shown first, since operator input to a hidden panel is refused, as the
    // end of this test shows.
    DisplayPanel(panel);
    events.clear();
    // The control shows two decimals, so 12.345 is rounded to 12.35 before it is stored and
    // reported.
    ASSERT_EQ(uitest::setValue(panel, SAMPLE_VOLTAGE, 12.345), 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(events[1].event, EVENT_COMMIT);
    EXPECT_DOUBLE_EQ(events[1].value, 12.35) << "the operator can only enter what the control shows";
    events.clear();
    // The operator's 99 is limited to the maximum of 20, just as a value set by the program is.
    ASSERT_EQ(uitest::setValue(panel, SAMPLE_VOLTAGE, 99), 0);
    EXPECT_DOUBLE_EQ(events.back().value, 20.0);

    ASSERT_EQ(uitest::commit(panel, SAMPLE_CONNECT), 0);
    ASSERT_EQ(uitest::rightClick(panel, SAMPLE_CONNECT), 0);
    // A button holds no value, so a press gives a commit without a value change before it.
    EXPECT_EQ(eventsOf(SAMPLE_CONNECT), (std::vector<int>{EVENT_COMMIT, EVENT_RIGHT_CLICK}));
    ASSERT_EQ(uitest::setText(panel, SAMPLE_NAME, "rig 2"), 0);
    EXPECT_EQ(uitest::control(panel, SAMPLE_NAME).text, "rig 2");
    // Operator input to a ring must be one of its items; unlike a number, it is not moved to the
    // nearest one.
    EXPECT_EQ(uitest::setValue(panel, SAMPLE_MODE, 7), UIE_VALUE_NOT_IN_LIST);

    // What the operator cannot reach does not fire.
    events.clear();
    SetCtrlAttribute(panel, SAMPLE_CONNECT, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, SAMPLE_OUTPUT, ATTR_VISIBLE, 0);
    EXPECT_LT(uitest::commit(panel, SAMPLE_CONNECT), 0);
    EXPECT_NE(uitest::lastError().find("dimmed"), std::string::npos);
    EXPECT_LT(uitest::setValue(panel, SAMPLE_OUTPUT, 1), 0);
    EXPECT_LT(uitest::setValue(panel, SAMPLE_READING, 1), 0); // an indicator
    // Hidden last, because from here on no control can be reached and the checks above would fail
    // for the wrong reason.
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
    NumberEdit *spin = entryOf(panel, SAMPLE_VOLTAGE);
    ASSERT_NE(spin, nullptr);
    events.clear();

    SetCtrlVal(panel, SAMPLE_VOLTAGE, 5.0); // the program: no event
    // The program's value reaches the widget, and the widget's own change signal must not come
    // back as an operator event.
    EXPECT_DOUBLE_EQ(spin->value(), 5.0);
    EXPECT_TRUE(events.empty());

    // The editor inside the spin box is what lies under the mouse, so the right click has to be
    // caught there too. sendEvent() delivers at once, so the result can be checked on the next
    // line.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(spin->findChild<QLineEdit *>(), &rightClick); // inside the spin box's editor
    ASSERT_EQ(eventsOf(SAMPLE_VOLTAGE), (std::vector<int>{EVENT_RIGHT_CLICK}));
    events.clear();

    // One step is 0.1, so 5.0 becomes 5.1.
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
    // Switched off by the program first, so that the click below is sure to turn it on.
    setVal(panel, SAMPLE_OUTPUT, 0);
    // The output's switch is found as a visible button that can be checked. The value 1 and the
    // single pair of events below show that it was toggled once.
    for (auto *b : window->findChildren<QAbstractButton *>())
        if (b->isCheckable() && b->isVisibleTo(window))
            b->click();
    EXPECT_EQ(eventsOf(SAMPLE_OUTPUT), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(uitest::control(panel, SAMPLE_OUTPUT).value, 1);
}

TEST(TypedNumber, IsOneNumberWithEitherDecimalSeparatorOrRefusedWhole) {
    using pelkor::ui::readTypedNumber;
    // Marks rows whose text must be refused. No row expects this number as a real result, so
    // comparing with it exactly is enough.
    constexpr double refused = -1e300;
    // The unit may follow the number once, in either case and with blanks around it, but it must
    // be the field's own. A whole field goes by the value and not by the way it is written: 2.0
    // and 1e1 pass, 2.5 does not. 1e999 is refused because no double can hold it.
    struct Case {
        const char *text, *unit;
        char separator; // the desktop's decimal separator
        bool whole;
        double value;
    } cases[] = {
        {"5,5", "V", ',', false, 5.5},      {"5.5", "V", ',', false, 5.5}, // the point is always one
        {"5,5", "V", '.', false, refused},                                 // a group separator here: never 55
        {"1,000", "", '.', false, refused}, {"2.5.1", "V", '.', false, refused}, {"2,5.1", "V", ',', false, refused},
        {"1e1", "V", '.', false, 10.0},     {"2.5E-1", "", '.', false, 0.25},    {"1e", "", '.', false, refused},
        {"e1", "", '.', false, refused},    {"1e1e1", "", '.', false, refused},  {"-5", "V", '.', false, -5.0},
        {"+3", "", '.', false, 3.0},        {".5", "", '.', false, 0.5},         {"5.", "", '.', false, 5.0},
        {"--5", "", '.', false, refused},   {"5-", "", '.', false, refused},     {"abc", "V", '.', false, refused},
        {"3V", "V", '.', false, 3.0},       {" 3 v ", "V", '.', false, 3.0},     {"3V", "A", '.', false, refused},
        {"3VV", "V", '.', false, refused},  {"V", "V", '.', false, refused},     {"", "", '.', false, refused},
        {"1e999", "", '.', false, refused}, {"2.5", "", '.', true, refused},     {"2.0", "", '.', true, 2.0},
        {"1e1", "", '.', true, 10.0},       {"12 3", "", '.', false, refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.separator);
        const auto got = readTypedNumber(c.text, c.unit, QChar(c.separator), c.whole);
        if (c.value == refused) {
            // The streamed part is evaluated just when the check fails, which is when there is a
            // value to print.
            EXPECT_FALSE(got.value) << *got.value;
            // A refusal has to say why, so that there is something to tell the operator.
            EXPECT_FALSE(got.reason.isEmpty());
        } else {
            ASSERT_TRUE(got.value) << got.reason.toStdString();
            EXPECT_DOUBLE_EQ(*got.value, c.value);
        }
    }
}

// The cases an operator was seen to type, key by key, into every kind of
// numeric field: a text that is not one number is refused with the field
// marked and nothing committed; a number is committed, within the limits and
// rounded to the shown digits. The desktop's decimal separator is the test
// run's (ctest runs this under a comma locale too).
TEST_F(UiTest, TypedNumbersAreCommittedAsOneNumberOrRefusedWithTheFieldMarked) {
    DisplayPanel(panel);
    // Decides the first row of the table: "5,5" is 5.5 under a comma locale and no number under a
    // point locale.
    const bool comma = pelkor::ui::userDecimalSeparator() == u',';
    // Without this check, a run in which the comma locale is not installed would repeat the point
    // run and still pass.
    ASSERT_TRUE(comma || !std::getenv("PELKOR_TEST_COMMA_LOCALE")) << "the comma locale did not take";
    constexpr double R = -1e300; // refused
    // Voltage: 0..20 V, two decimals. Count: whole 1..65535. Cell 1: 0..10,
    // three decimals. Cell 2: whole 0..99.
    struct Case {
        const char *keys;
        double voltage, count, cell1, cell2;
    } cases[] = {
        {"5,5", comma ? 5.5 : R, R, comma ? 5.5 : R, R},
        {"1e1", 10, 10, 10, 10},
        {"2.5.1", R, R, R, R},
        {"70", 20, 70, 10, 70},
        {"12.3456789", 12.35, R, 10, R},
        {"7.12345", 7.12, R, 7.123, R},
        {"-5", 0, 1, 0, 0},
        {"abc", R, R, R, R},
        {"3V", 3, R, R, R},
    };
    // A row is one text typed into four fields with different limits. "70" gives 20 in the voltage
    // field and 10 in cell 1, their maximums, but fits the count and cell 2. "-5" ends at the four
    // minimums, 0, 1, 0 and 0. "12.3456789" is rounded to 12.35 for the voltage, limited to 10 in
    // cell 1 and refused by the two whole fields. "3V" passes just where the unit is V.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.keys + "\"");
        for (const auto &[control, expected] : {std::pair{SAMPLE_VOLTAGE, c.voltage}, {SAMPLE_COUNT, c.count}}) {
            // Gives each field a known value in force, which a refused text must leave as it is.
            SetCtrlValDouble(panel, control, 1.0);
            events.clear();
            ASSERT_EQ(uitest::typeKeys(panel, control, c.keys), 0) << uitest::lastError();
            NumberEdit *entry = entryOf(panel, control);
            ASSERT_NE(entry, nullptr);
            if (expected == R) {
                EXPECT_DOUBLE_EQ(uitest::control(panel, control).value, 1.0) << control;
                EXPECT_TRUE(editsOf(control).empty()) << control;
                EXPECT_EQ(entry->entry(), NumberEdit::Entry::Refused) << control;
                EXPECT_EQ(entry->property("entry").toString(), "refused"); // what the theme marks
                EXPECT_FALSE(entry->toolTip().isEmpty());
                EXPECT_EQ(entry->findChild<QLineEdit *>()->text().toStdString(), c.keys) << "kept as typed";
            } else {
                EXPECT_DOUBLE_EQ(uitest::control(panel, control).value, expected) << control;
                if (control == SAMPLE_VOLTAGE) { // the one with a callback
                    ASSERT_EQ(editsOf(control), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
                    EXPECT_DOUBLE_EQ(events.back().value, expected);
                }
                // Once committed, the field is neither pending nor refused and shows the value in
                // force.
                EXPECT_EQ(entry->entry(), NumberEdit::Entry::Shown);
            }
        }
        for (const auto &[column, expected] : {std::pair{1, c.cell1}, {2, c.cell2}}) {
            // MakePoint() takes the column before the row, while the uitest helpers below take the
            // row first; both mean row 2 here.
            SetTableCellVal(panel, SAMPLE_TABLE, MakePoint(column, 2), column == 1 ? 1.0 : 1);
            events.clear();
            ASSERT_EQ(uitest::typeInCell(panel, SAMPLE_TABLE, 2, column, c.keys), 0) << uitest::lastError();
            if (expected == R) {
                EXPECT_DOUBLE_EQ(uitest::cellValue(panel, SAMPLE_TABLE, 2, column), 1.0) << column;
                EXPECT_TRUE(editsOf(SAMPLE_TABLE).empty()) << column;
                // entryOf() finds visible editors, so a result that is not null proves that the
                // cell is still open for correction.
                NumberEdit *editor = entryOf(panel, SAMPLE_TABLE); // stays open, marked
                ASSERT_NE(editor, nullptr) << column;
                EXPECT_EQ(editor->entry(), NumberEdit::Entry::Refused) << column;
            } else {
                EXPECT_DOUBLE_EQ(uitest::cellValue(panel, SAMPLE_TABLE, 2, column), expected) << column;
                std::vector<Event> edits; // focus moving back to the table is no edit
                for (const auto &e : events)
                    if (e.event == EVENT_VAL_CHANGED || e.event == EVENT_COMMIT)
                        edits.push_back(e);
                // One value change and one commit. The commit carries the row in data1 and the
                // column in data2.
                ASSERT_EQ(edits.size(), 2u) << column;
                EXPECT_EQ(edits[1].event, EVENT_COMMIT);
                EXPECT_EQ(edits[1].data1, 2);
                EXPECT_EQ(edits[1].data2, column);
            }
        }
    }
}

// An edit not yet committed looks pending and commits nothing; Escape brings
// back the value in force; Enter, or moving on to another control, commits it.
TEST_F(UiTest, AnEditLooksPendingUntilCommittedAndEscapeBringsBackTheValueInForce) {
    DisplayPanel(panel);
    QWidget *window = uitest::window(panel);
    // Qt gives the keyboard focus to widgets of the active window, so without this the focus
    // changes below would not take effect.
    QApplication::setActiveWindow(window);
    NumberEdit *entry = entryOf(panel, SAMPLE_VOLTAGE);
    ASSERT_NE(entry, nullptr);
    QLineEdit *line = entry->findChild<QLineEdit *>();
    SetCtrlValDouble(panel, SAMPLE_VOLTAGE, 1.0);
    entry->setFocus(Qt::MouseFocusReason);
    events.clear();

    // Selects the whole text, so the 8 replaces "1.00 V" and is not inserted into it.
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry, "8");
    EXPECT_EQ(entry->entry(), NumberEdit::Entry::Pending);
    EXPECT_EQ(entry->property("entry").toString(), "pending");
    EXPECT_NE(entry->toolTip().indexOf("1.00 V"), -1) << "says what is in force";
    EXPECT_TRUE(editsOf(SAMPLE_VOLTAGE).empty());
    // While the edit is pending, the control's value and the text in the field differ: the program
    // still reads 1.0.
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 1.0);

    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_EQ(entry->entry(), NumberEdit::Entry::Shown);
    // The text is written anew from the value in force, with its decimals and its unit, and the
    // typed 8 is gone.
    EXPECT_EQ(line->text(), "1.00 V");
    EXPECT_TRUE(editsOf(SAMPLE_VOLTAGE).empty());

    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry, "8");
    QTest::keyClick(entry, Qt::Key_Enter);
    EXPECT_EQ(entry->entry(), NumberEdit::Entry::Shown);
    // Committing also puts the typed text into the field's own form, so "8" becomes "8.00 V".
    EXPECT_EQ(line->text(), "8.00 V");
    EXPECT_DOUBLE_EQ(events.back().value, 8.0);

    // Moving on commits a number; a refused text stays marked and commits nothing.
    for (const auto &[keys, committed] : {std::pair{"9", 9.0}, {"9..", 9.0}}) {
        entry->setFocus(Qt::MouseFocusReason);
        events.clear();
        QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(entry, keys);
        // Moving the focus to another field ends the edit; no Enter is pressed here.
        entryOf(panel, SAMPLE_COUNT)->setFocus(Qt::TabFocusReason);
        EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, committed) << keys;
        EXPECT_EQ(line->text(), std::string(keys) == "9" ? "9.00 V" : "9..") << keys;
    }
    EXPECT_EQ(entry->entry(), NumberEdit::Entry::Refused);
    // The events were cleared at the start of the second round, so this speaks for the refused
    // text alone.
    EXPECT_TRUE(editsOf(SAMPLE_VOLTAGE).empty());
}

// The wheel over a field or ring that has no focus changes nothing; over the
// focused field it steps it.
TEST_F(UiTest, TheWheelActsOnlyOnTheFieldThatHasTheFocus) {
    DisplayPanel(panel);
    QWidget *window = uitest::window(panel);
    QApplication::setActiveWindow(window);
    SetCtrlValDouble(panel, SAMPLE_VOLTAGE, 5.0);
    NumberEdit *voltage = entryOf(panel, SAMPLE_VOLTAGE);
    // The ring's frame is found by its constant name, as in entryOf(), and the combo box inside it
    // is what gets the wheel events.
    auto *ring = window->findChild<QWidget *>("SAMPLE_MODE")->findChild<QComboBox *>();
    ASSERT_TRUE(voltage && ring);
    const auto notch = [](QWidget *w, int notches) { // a sent event goes to the widget itself, not its parents
        const QPointF at(5, 5);
        // Qt counts the wheel in eighths of a degree and a usual notch is 15 degrees, hence 120
        // for each. Positive values turn the wheel away from the user and step up.
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
    };
    // Puts the focus on a third field, so that neither the voltage nor the ring has it.
    entryOf(panel, SAMPLE_COUNT)->setFocus(Qt::MouseFocusReason);
    events.clear();
    notch(voltage, 3);
    notch(ring, -1);
    EXPECT_TRUE(editsOf(SAMPLE_VOLTAGE).empty());
    EXPECT_TRUE(editsOf(SAMPLE_MODE).empty());
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 5.0);
    // 4 is the value the ring starts with; a wheel that was obeyed would have moved it to another
    // item.
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).value, 4);

    voltage->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(voltage->hasFocus());
    events.clear();
    notch(voltage, 2);
    // Two notches of 0.1 each take 5.0 to 5.2. They arrive in one wheel event and are reported as
    // one change and one commit, not as two pairs.
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 5.2);
    EXPECT_EQ(editsOf(SAMPLE_VOLTAGE), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
}

TEST_F(UiTest, RingItemsFilledAtRunTimeKeepValuesUniqueAndTheRingsValueAnItem) {
    ASSERT_EQ(ClearListCtrl(panel, SAMPLE_MODE), 0) << GetUILastErrorMessage();
    EXPECT_TRUE(uitest::control(panel, SAMPLE_MODE).items.empty());
    // On success the call returns the position of the new item, so any result from 0 up is good.
    // Position -1 appends and 0 inserts in front: "port 3" lands at 0, "port 1" takes that place
    // and "port 7" goes to 2.
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, "port 3", 3), 0);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, 0, "port 1", 1), 0);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, "port 7", 7), 2);
    const std::vector<std::pair<std::string, double>> expected = {{"port 1", 1}, {"port 3", 3}, {"port 7", 7}};
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).items, expected);

    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, "again", 3), UIE_BAD_VALUE); // values stay unique
    // Here the value 9 would be free, but position 9 lies beyond the three items.
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, 9, "far", 9), UIE_BAD_VALUE);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_MODE, -1, nullptr, 9), UIE_NULL_POINTER);
    EXPECT_EQ(InsertListItem(panel, SAMPLE_VOLTAGE, -1, "x", 1), UIE_WRONG_CONTROL_TYPE);
    EXPECT_EQ(ClearListCtrl(panel, SAMPLE_VOLTAGE), UIE_WRONG_CONTROL_TYPE);
    // None of the refused calls left a trace in the list.
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).items, expected);

    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_MODE, (unsigned short)7), 0);
    EXPECT_EQ(SetCtrlVal(panel, SAMPLE_MODE, (unsigned short)4), UIE_VALUE_NOT_IN_LIST); // an item no more
    // Shown after the list was filled, so the operator's choice of 3 below must find the new items
    // in the widget as well.
    DisplayPanel(panel);
    ASSERT_EQ(uitest::setValue(panel, SAMPLE_MODE, 3), 0) << uitest::lastError();
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).value, 3);
}
