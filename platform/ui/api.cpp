// C entry points for control values and attributes, panel and menu-bar
// attributes, tables and strip charts. Each starts from the look-up of
// runtime.h (onPanel, onControl, onMenuEntry; onCell here); attributes are
// rows of tables, read and written by one path per object. The variadic
// classic forms read and write the C type that the attribute or the
// control's data type calls for.
#include "ring.h"
#include "runtime.h"
#include "stripchart.h"
#include "table.h"

#include <QMenuBar>
#include <QWidget>

#include <cmath>
#include <cstdarg>
#include <cstring>

using namespace pelkor::ui;

namespace {

// Carries values between C callers and the user interface objects, with Value as the common form
// in between. On the variadic side readArg turns one argument into a Value, and writeOut stores a
// Value through an untyped pointer. The typed functions for controls go through setTyped and getAs
// instead, which compare the kind of the Value with what is wanted. The work on an object runs in
// a lambda handed to a look-up, and its status becomes the status of the C call. A status below 0
// means failure and stops the steps that follow. Range calls on tables first resolve the range to
// a list of cells, then work through that list.
Runtime &rt() {
    return Runtime::get();
}

// Control data has no fixed type of its own, so the control's data type decides. Double stands for
// all numeric data types here: setTyped only needs to tell text, pointer and number apart, not the
// exact C type.
AttrType concrete(AttrType t, int dataType) {
    if (t != AttrType::CtrlData)
        return t;
    return dataType == VAL_STRING ? AttrType::String : AttrType::Double;
}

// Reads one variadic argument of the type the attribute calls for.
// Recurses once: control data of a text type is read as a text.
int readArg(AttrType t, int dataType, va_list ap, Value &out) { // NOLINT(misc-no-recursion)
    switch (t) {
    case AttrType::Int:
        out = Value::number(va_arg(ap, int));
        return 0;
    case AttrType::Double:
        out = Value::number(va_arg(ap, double));
        return 0;
    case AttrType::String: {
        const char *s = va_arg(ap, const char *);
        // Refused here, before a text is built from the pointer. Control data of a text type gets
        // the same check, because it comes back through this case.
        if (!s)
            return rt().fail(UIE_NULL_POINTER, "null text");
        out = Value::string(s);
        return 0;
    }
    case AttrType::Pointer:
        out = Value::pointer(va_arg(ap, void *));
        return 0;
    case AttrType::CtrlData: {
        if (dataType == VAL_STRING)
            return readArg(AttrType::String, dataType, ap, out);
        // As C passes them: reals as double, unsigned int as itself, smaller
        // whole numbers promoted to int.
        const DataType *d = pelkor::ui::dataType(dataType);
        // The branches look alike but read different C types.
        // NOLINTBEGIN(bugprone-branch-clone)
        if (d && !d->integer)
            out = Value::number(va_arg(ap, double));
        else if (d && d->min >= 0 && d->size == sizeof(unsigned))
            out = Value::number(va_arg(ap, unsigned));
        else
            out = Value::number(va_arg(ap, int));
        // NOLINTEND(bugprone-branch-clone)
        return 0;
    }
    default:
        return rt().fail(UIE_BAD_ATTRIBUTE, "unknown attribute");
    }
}

// Writes a value through the caller's pointer with the C type the attribute calls for.
int writeOut(AttrType t, int dataType, const Value &v, void *out, int textLimit) {
    if (!out)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    if (t == AttrType::CtrlData) {
        if (dataType != VAL_STRING) {
            const DataType *d = pelkor::ui::dataType(dataType);
            // A type without a writer is refused before anything is stored, so the caller's
            // variable keeps its content.
            if (!d || !d->write)
                return rt().fail(UIE_BAD_ATTRIBUTE, "value has no type");
            d->write(v.num, out);
            return 0;
        }
        // Text data continues as an ordinary string, so the length limit below applies to it too.
        t = AttrType::String;
    }
    switch (t) {
    // Numbers are held as double and rounded to the nearest whole number, halves away from zero:
    // 2.6 gives 3 and -2.5 gives -3. A plain cast would cut 2.6 down to 2.
    case AttrType::Int:
        *static_cast<int *>(out) = static_cast<int>(std::llround(v.num));
        return 0;
    case AttrType::Double:
        *static_cast<double *>(out) = v.num;
        return 0;
    case AttrType::String: {
        // Classic contract: the buffer holds the control's longest text.
        std::string s = v.text;
        // With a limit of 10, a text of 12 bytes is cut to 10, and 11 bytes are written with the
        // terminator. The buffer therefore needs one byte more than the limit.
        if (textLimit > 0 && static_cast<int>(s.size()) > textLimit)
            s.resize(textLimit);
        // The extra byte copies the terminator that c_str provides.
        std::memcpy(out, s.c_str(), s.size() + 1);
        return 0;
    }
    case AttrType::Pointer:
        *static_cast<void **>(out) = v.ptr;
        return 0;
    default:
        return rt().fail(UIE_BAD_ATTRIBUTE, "unknown attribute");
    }
}

// Copies as much as fits and reports when that was not all. A text of 5 bytes in a buffer of 4
// leaves the first 3 bytes and a terminator, together with UIE_BUFFER_TOO_SMALL. A buffer of 6
// takes it whole.
int copyText(const std::string &s, char *buffer, int size) {
    // A size of 0 must be turned away before the subtraction below: size - 1 would be -1, which
    // becomes a huge count once converted to size_t.
    if (!buffer || size <= 0)
        return rt().fail(UIE_NULL_POINTER, "no text buffer");
    const size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    if (n < s.size())
        return rt().fail(UIE_BUFFER_TOO_SMALL, "text of " + std::to_string(s.size()) +
                                                   " characters does not fit a buffer of " + std::to_string(size));
    return 0;
}

// The type of an attribute of the control, or the error when it has none.
int attrOf(const Control &c, int attr, AttrType &t) {
    t = c.attrType(attr);
    if (t == AttrType::Unknown)
        return rt().fail(UIE_BAD_ATTRIBUTE,
                         "attribute " + std::to_string(attr) + " does not apply to control " + std::to_string(c.d.id));
    return 0;
}

int noValue(const Control &c) {
    return rt().fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(c.d.id) + " has no value");
}

// Typed attribute access shared by the typed C forms.
int setTyped(int panel, int control, int attr, const Value &v) {
    return onControl(panel, control, [&](Control &c) {
        AttrType t;
        if (int s = attrOf(c, attr, t); s < 0)
            return s;
        t = concrete(t, c.d.dataType);
        const bool wantText = t == AttrType::String, wantPtr = t == AttrType::Pointer;
        // The first half refuses text for an attribute that is not text, and anything but text for
        // one that is. The second half lets a pointer attribute take a pointer or the number 0, so
        // 0 can be used to clear it while 5 is refused.
        if (wantText != (v.kind == Value::Text) ||
            (wantPtr && v.kind != Value::Ptr && !(v.kind == Value::Num && v.num == 0)))
            return rt().fail(UIE_BAD_VALUE, "attribute " + std::to_string(attr) + " of control " +
                                                std::to_string(control) + " takes " +
                                                (wantText  ? "text"
                                                 : wantPtr ? "a pointer"
                                                           : "a number"));
        // The number 0 accepted for a pointer attribute becomes a null pointer here, so setAttr
        // receives the kind that the attribute has.
        return c.setAttr(attr, wantPtr && v.kind == Value::Num ? Value::pointer(nullptr) : v);
    });
}

// Leaves the kind of the value to the attribute. Callers that need a certain kind go through
// getAs.
int getTyped(int panel, int control, int attr, Value &v) {
    return onControl(panel, control, [&](Control &c) {
        AttrType t;
        if (int s = attrOf(c, attr, t); s < 0)
            return s;
        return c.getAttr(attr, v);
    });
}

// A typed read: the attribute's value, which must be of `kind`.
int getAs(int panel, int control, int attr, Value::Kind kind, Value &v) {
    if (int s = getTyped(panel, control, attr, v); s < 0)
        return s;
    // Kinds are not converted into each other: a numeric attribute read as text is an error, not a
    // formatted number. The value has been filled by then, so callers must look at the status
    // before they use it.
    if (v.kind != kind)
        return rt().fail(UIE_BAD_VALUE, "attribute " + std::to_string(attr) + " is not " +
                                            (kind == Value::Num    ? "a number"
                                             : kind == Value::Text ? "text"
                                                                   : "a pointer"));
    return 0;
}

// A cell of a table control: the look-up of the table, then of the cell.
template <class Work> int onCell(int panel, int control, Point cell, Work &&work) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        Cell *c = t.cell(cell);
        return c ? work(t, *c) : UIE_BAD_CELL;
    });
}

// Cuts off a fraction where writeOut rounds. That makes no difference for the rows below, because
// their Int values come from readArg, which read them as int.
int attrNumber(const Value &v) {
    return static_cast<int>(v.num);
}

// The panel's designed size: the least its window takes.
int panelSize(Panel &p, int &field, const Value &v) {
    if (attrNumber(v) <= 0)
        return rt().fail(UIE_BAD_VALUE, "panel size must be above 0");
    // Stored before the minimum size is set, because that call reads the new value from p.d.
    // Setting the width of a 640 by 480 panel to 400 gives a minimum of 400 by 480. The new layout
    // comes last, when both are in place.
    field = attrNumber(v);
    p.canvas->setMinimumSize(p.d.width, p.d.height);
    p.relayout();
    return 0;
}

// Attributes of a panel.
constexpr AttrRow<Panel> kPanelAttrs[] = {
    {ATTR_VISIBLE, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(p.shown()); },
     [](Panel &p, const Value &v) { return attrNumber(v) ? DisplayPanel(p.handle) : HidePanel(p.handle); }},
    {ATTR_DIMMED, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(p.dimmed); },
     [](Panel &p, const Value &v) {
         // Any number but 0 counts as dimmed. The flag is what the getter reports, and the canvas
         // gets the opposite because Qt asks for enabled.
         p.dimmed = attrNumber(v) != 0;
         p.canvas->setEnabled(!p.dimmed);
         return 0;
     }},
    {ATTR_CLOSE_ITEM_VISIBLE, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(p.closeItemVisible); },
     [](Panel &p, const Value &v) {
         p.setCloseItemVisible(attrNumber(v) != 0);
         return 0;
     }},
    {ATTR_TOP, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(p.window->y()); },
     [](Panel &p, const Value &v) {
         // A move in Qt sets both coordinates, so the present x is passed along to change only the
         // top. The row for the left edge does the same with y.
         p.window->move(p.window->x(), attrNumber(v));
         return 0;
     }},
    {ATTR_LEFT, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(p.window->x()); },
     [](Panel &p, const Value &v) {
         p.window->move(attrNumber(v), p.window->y());
         return 0;
     }},
    {ATTR_WIDTH, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(p.d.width); },
     [](Panel &p, const Value &v) { return panelSize(p, p.d.width, v); }},
    {ATTR_HEIGHT, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(p.d.height); },
     [](Panel &p, const Value &v) { return panelSize(p, p.d.height, v); }},
    {ATTR_ACTIVE, AttrType::Int, [](const Panel &p, Value &v) { v = Value::number(rt().activePanel == p.handle); },
     nullptr},
    {ATTR_TITLE, AttrType::String, [](const Panel &p, Value &v) { v = Value::string(p.d.title); },
     [](Panel &p, const Value &v) {
         p.setTitle(v.text);
         return 0;
     }},
    {ATTR_CONSTANT_NAME, AttrType::String, [](const Panel &p, Value &v) { v = Value::string(p.d.constant); }, nullptr},
    {ATTR_CALLBACK_DATA, AttrType::Pointer, [](const Panel &p, Value &v) { v = Value::pointer(p.callbackData); },
     [](Panel &p, const Value &v) {
         // Only the address is kept. Nothing here copies or frees what it points to, so that stays
         // the caller's task.
         p.callbackData = v.ptr;
         return 0;
     }},
};

// Attributes of a menu or a menu item.
using MenuEntry = MenuBar::Entry;
// An entry may have no Qt action, hence the tests before each use of one. The dimmed and checked
// states are kept in the entry and can be read back without an action.
constexpr AttrRow<MenuEntry> kMenuAttrs[] = {
    {ATTR_DIMMED, AttrType::Int, [](const MenuEntry &e, Value &v) { v = Value::number(e.dimmed); },
     [](MenuEntry &e, const Value &v) {
         e.dimmed = attrNumber(v) != 0;
         if (e.action)
             e.action->setEnabled(!e.dimmed);
         return 0;
     }},
    {ATTR_CHECKED, AttrType::Int, [](const MenuEntry &e, Value &v) { v = Value::number(e.checked); },
     [](MenuEntry &e, const Value &v) {
         e.checked = attrNumber(v) != 0;
         if (e.action) {
             // Qt shows a check mark only on a checkable action, so this has to come before the
             // state is set. The action stays checkable when the mark is removed.
             e.action->setCheckable(true);
             e.action->setChecked(e.checked);
         }
         return 0;
     }},
    {ATTR_LABEL_TEXT, AttrType::String,
     [](const MenuEntry &e, Value &v) { v = Value::string(e.action ? e.action->text().toStdString() : std::string()); },
     [](MenuEntry &e, const Value &v) {
         // The label has no copy in the entry. It is read from the action, and an entry without
         // one reads as an empty text.
         if (e.action)
             e.action->setText(QString::fromStdString(v.text));
         return 0;
     }},
    {ATTR_CALLBACK_DATA, AttrType::Pointer, [](const MenuEntry &e, Value &v) { v = Value::pointer(e.callbackData); },
     [](MenuEntry &e, const Value &v) {
         e.callbackData = v.ptr;
         return 0;
     }},
};

// The generic path of panels and menu items: the row of the attribute reads
// or writes it, with the C type the row names. `refused` is the error of an
// attribute that has no row (or, to set, no setter).
template <class T>
int getByRow(std::span<const AttrRow<T>> rows, const T &x, int attr, void *out, const std::string &refused) {
    const AttrRow<T> *a = findAttr<T>({rows}, attr, x);
    if (!a)
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attr) + refused);
    Value v;
    a->get(x, v);
    // The -1 stands for no data type, which is enough because no row of the two tables has the
    // type CtrlData. The limit of 0 passes a title or label on in full, so the buffer must be
    // large enough for it.
    return writeOut(a->type, -1, v, out, 0);
}

// The row has to be found before the argument is read, since the row tells which C type the caller
// passed. If reading fails, for instance on a null text, the setter is not called and the object
// keeps its value.
template <class T>
int setByRow(std::span<const AttrRow<T>> rows, T &x, int attr, va_list ap, const std::string &refused) {
    const AttrRow<T> *a = findAttr<T>({rows}, attr, x);
    // A row without a setter is read-only, as those for ATTR_ACTIVE and ATTR_CONSTANT_NAME are.
    // Setting one gives the same error as an attribute that has no row.
    if (!a || !a->set)
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attr) + refused);
    Value v;
    const int read = readArg(a->type, -1, ap, v);
    return read < 0 ? read : a->set(x, v);
}

// Element `i` of an array of the data type's elements.
double readElement(const void *array, size_t i, const DataType &d) {
    // The index counts elements and the address counts bytes: element 3 of a 2-byte type starts 6
    // bytes in.
    return d.read(static_cast<const char *>(array) + i * d.size);
}

// Cells of a resolved range in the order of the caller's array.
std::vector<Point> cellsOf(const Rect &r, int direction) {
    std::vector<Point> cells;
    // Any direction other than VAL_COLUMN_MAJOR is taken as row order.
    if (direction == VAL_COLUMN_MAJOR) {
        for (int c = r.left; c < r.left + r.width; ++c)
            for (int row = r.top; row < r.top + r.height; ++row)
                cells.push_back(MakePoint(c, row));
    } else {
        for (int row = r.top; row < r.top + r.height; ++row)
            for (int c = r.left; c < r.left + r.width; ++c)
                cells.push_back(MakePoint(c, row));
    }
    return cells;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- control values

int SetCtrlVal(int panel, int control, ...) {
    va_list ap;
    va_start(ap, control);
    const int s = onControl(panel, control, [&](Control &c) {
        // Checked before the argument is touched, because without a value there is no data type to
        // read it by.
        if (!c.hasValue())
            return noValue(c);
        Value v;
        const int r = readArg(AttrType::CtrlData, c.d.dataType, ap, v);
        return r < 0 ? r : c.setValue(v);
    });
    va_end(ap);
    return s;
}

int GetCtrlVal(int panel, int control, void *value) {
    return onControl(panel, control, [&](Control &c) {
        if (!c.hasValue())
            return noValue(c);
        // Text is cut to the control's maxLength when that is above 0, so the caller's buffer
        // needs maxLength + 1 bytes.
        return writeOut(AttrType::CtrlData, c.d.dataType, c.value(), value, c.d.maxLength);
    });
}

int SetCtrlAttribute(int panel, int control, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    const int s = onControl(panel, control, [&](Control &c) {
        AttrType t;
        // The type has to be known before the argument can be read. An attribute that the control
        // lacks therefore ends the call with the argument unread.
        if (int r = attrOf(c, attribute, t); r < 0)
            return r;
        Value v;
        const int read = readArg(t, c.d.dataType, ap, v);
        return read < 0 ? read : c.setAttr(attribute, v);
    });
    va_end(ap);
    return s;
}

int GetCtrlAttribute(int panel, int control, int attribute, void *value) {
    return onControl(panel, control, [&](Control &c) {
        AttrType t;
        if (int s = attrOf(c, attribute, t); s < 0)
            return s;
        Value v;
        if (int s = c.getAttr(attribute, v); s < 0)
            return s;
        // The limit belongs to the control's value alone. Other text attributes, a label for
        // example, are written at full length.
        return writeOut(t, c.d.dataType, v, value, attribute == ATTR_CTRL_VAL ? c.d.maxLength : 0);
    });
}

int DefaultCtrl(int panel, int control) {
    return onControl(panel, control, [](Control &c) {
        c.resetToDefault();
        return 0;
    });
}

// Sets the value as the attribute ATTR_CTRL_VAL, so it passes the kind check of setTyped.
// SetCtrlVal calls setValue directly instead.
int SetCtrlValDouble(int panel, int control, double value) {
    return setTyped(panel, control, ATTR_CTRL_VAL, Value::number(value));
}
// The number travels as a double, which holds whole numbers exactly up to 2 to the power of 53.
// Beyond that neighbours merge: 9007199254740993 arrives as 9007199254740992.
int SetCtrlValInt(int panel, int control, long long value) {
    return setTyped(panel, control, ATTR_CTRL_VAL, Value::number(static_cast<double>(value)));
}
int SetCtrlValString(int panel, int control, const char *value) {
    // Comes before the look-up, so a null text is the error reported even when the panel or
    // control does not exist either.
    if (!value)
        return rt().fail(UIE_NULL_POINTER, "null text");
    return setTyped(panel, control, ATTR_CTRL_VAL, Value::string(value));
}

int GetCtrlValDouble(int panel, int control, double *value) {
    return GetCtrlAttributeDouble(panel, control, ATTR_CTRL_VAL, value);
}
int GetCtrlValInt(int panel, int control, long long *value) {
    return GetCtrlAttributeInt(panel, control, ATTR_CTRL_VAL, value);
}
int GetCtrlValString(int panel, int control, char *buffer, int bufferSize) {
    return GetCtrlAttributeString(panel, control, ATTR_CTRL_VAL, buffer, bufferSize);
}

int SetCtrlAttributeDouble(int panel, int control, int attribute, double value) {
    return setTyped(panel, control, attribute, Value::number(value));
}
int SetCtrlAttributeInt(int panel, int control, int attribute, long long value) {
    return setTyped(panel, control, attribute, Value::number(static_cast<double>(value)));
}
int SetCtrlAttributeString(int panel, int control, int attribute, const char *value) {
    if (!value)
        return rt().fail(UIE_NULL_POINTER, "null text");
    return setTyped(panel, control, attribute, Value::string(value));
}
int SetCtrlAttributePointer(int panel, int control, int attribute, void *value) {
    return setTyped(panel, control, attribute, Value::pointer(value));
}

int GetCtrlAttributeDouble(int panel, int control, int attribute, double *value) {
    if (!value)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    Value v;
    if (int s = getAs(panel, control, attribute, Value::Num, v); s < 0)
        return s;
    *value = v.num;
    return 0;
}
// Reads the attribute as a double and rounds it, halves away from zero, so 2.5 gives 3. The result
// is written only after a successful read.
int GetCtrlAttributeInt(int panel, int control, int attribute, long long *value) {
    double d = 0;
    if (int s = GetCtrlAttributeDouble(panel, control, attribute, &d); s < 0)
        return s;
    *value = std::llround(d);
    return 0;
}
// The buffer is checked last, inside copyText, so a wrong attribute or kind is reported first.
// Unlike the untyped form this one knows the buffer's size and does not write past it.
int GetCtrlAttributeString(int panel, int control, int attribute, char *buffer, int bufferSize) {
    Value v;
    if (int s = getAs(panel, control, attribute, Value::Text, v); s < 0)
        return s;
    return copyText(v.text, buffer, bufferSize);
}
int GetCtrlAttributePointer(int panel, int control, int attribute, void **value) {
    if (!value)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    Value v;
    // An attribute of another kind is refused, so a number is not handed out as an address.
    if (int s = getAs(panel, control, attribute, Value::Ptr, v); s < 0)
        return s;
    *value = v.ptr;
    return 0;
}

// ---------------------------------------------------------------- panels and menus

int SetPanelAttribute(int panel, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    // One error text serves both for attributes without a row and for read-only ones, which is why
    // it says that the attribute cannot be set.
    const int s = onPanel(
        panel, [&](Panel &p) { return setByRow<Panel>(kPanelAttrs, p, attribute, ap, " cannot be set on a panel"); });
    va_end(ap);
    return s;
}

int GetPanelAttribute(int panel, int attribute, void *value) {
    return onPanel(panel, [&](Panel &p) {
        return getByRow<Panel>(kPanelAttrs, p, attribute, value, " is not a panel attribute");
    });
}

int SetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    // Menus and items share one kind of entry, so a single table serves both. The menu bar itself
    // is not needed for the attribute.
    const int s = onMenuEntry(menuBar, menuOrItem, [&](MenuBar &, MenuEntry &e) {
        return setByRow<MenuEntry>(kMenuAttrs, e, attribute, ap, " is not a menu attribute");
    });
    va_end(ap);
    return s;
}

int GetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, void *value) {
    return onMenuEntry(menuBar, menuOrItem, [&](MenuBar &, MenuEntry &e) {
        return getByRow<MenuEntry>(kMenuAttrs, e, attribute, value, " is not a menu attribute");
    });
}

// ---------------------------------------------------------------- ring lists

int ClearListCtrl(int panel, int control) {
    return onControl<RingCtrl>(panel, control, [](RingCtrl &r) {
        r.clearItems();
        return 0;
    });
}

int InsertListItem(int panel, int control, int index, const char *label, double value) {
    // Checked first, so the ring is not looked up when there is no label to insert.
    if (!label)
        return rt().fail(UIE_NULL_POINTER, "no label for the ring item");
    return onControl<RingCtrl>(panel, control, [&](RingCtrl &r) { return r.insertItem(index, label, value); });
}

// ---------------------------------------------------------------- tables

int GetNumTableRows(int panel, int control, int *rows) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        // Tested inside the look-up, so a wrong panel or control is reported before a null result
        // pointer.
        if (!rows)
            return rt().fail(UIE_NULL_POINTER, "null result pointer");
        *rows = t.rowCount();
        return 0;
    });
}

int GetNumTableColumns(int panel, int control, int *columns) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        if (!columns)
            return rt().fail(UIE_NULL_POINTER, "null result pointer");
        *columns = t.columnCount();
        return 0;
    });
}

// The last parameter has no name and is ignored: whatever the caller passes for it has no effect
// on the inserted rows.
int InsertTableRows(int panel, int control, int index, int numRows, int) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) { return t.insertRows(index, numRows); });
}

int DeleteTableRows(int panel, int control, int index, int numRows) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) { return t.deleteRows(index, numRows); });
}

// The argument's C type follows the data type of this very cell, so the caller must know it to
// pass the right type. SetTableCellValDouble and SetTableCellValString fix the type by their
// signature.
int SetTableCellVal(int panel, int control, Point cell, ...) {
    va_list ap;
    va_start(ap, cell);
    const int s = onCell(panel, control, cell, [&](TableCtrl &t, Cell &c) {
        Value v;
        const int read = readArg(AttrType::CtrlData, c.dataType, ap, v);
        return read < 0 ? read : t.setCellValue(cell, v);
    });
    va_end(ap);
    return s;
}

int GetTableCellVal(int panel, int control, Point cell, void *value) {
    return onCell(panel, control, cell, [&](TableCtrl &t, Cell &c) {
        Value v;
        t.cellValue(cell, v);
        // No limit applies to the text of a cell, so the buffer must hold all of it.
        // GetTableCellValString takes the buffer's size and cuts the text if needed.
        return writeOut(AttrType::CtrlData, c.dataType, v, value, 0);
    });
}

int SetTableCellValDouble(int panel, int control, Point cell, double value) {
    return onControl<TableCtrl>(panel, control,
                                [&](TableCtrl &t) { return t.setCellValue(cell, Value::number(value)); });
}

int SetTableCellValString(int panel, int control, Point cell, const char *value) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        if (!value)
            return rt().fail(UIE_NULL_POINTER, "null text");
        return t.setCellValue(cell, Value::string(value));
    });
}

int GetTableCellValDouble(int panel, int control, Point cell, double *value) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        if (!value)
            return rt().fail(UIE_NULL_POINTER, "null result pointer");
        Value v;
        if (int s = t.cellValue(cell, v); s < 0)
            return s;
        // A text cell is not parsed into a number, and GetTableCellValString likewise does not
        // format a number as text. The caller's variable is written only once the kind fits.
        if (v.kind != Value::Num)
            return rt().fail(UIE_BAD_VALUE, "cell holds text");
        *value = v.num;
        return 0;
    });
}

int GetTableCellValString(int panel, int control, Point cell, char *buffer, int bufferSize) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        Value v;
        if (int s = t.cellValue(cell, v); s < 0)
            return s;
        if (v.kind != Value::Text)
            return rt().fail(UIE_BAD_VALUE, "cell holds a number");
        return copyText(v.text, buffer, bufferSize);
    });
}

} // extern "C"

namespace {
// The cells of a range in the given order, checked for an array of one element
// type: the cells and their common type, or a negative status.
struct RangeCells {
    std::vector<Point> cells;
    // Stays 0 when the range holds no cells, so it means something only if the list is not empty.
    int type = 0;
};

// Resolves the range, then checks the array, then collects the cells and compares their types.
// Nothing in the table is changed, so a caller that gets an error can return at once with the
// table as it was.
int rangeCells(TableCtrl &t, Rect range, const void *array, int direction, RangeCells &out) {
    Rect r;
    if (int s = t.resolve(range, r); s < 0)
        return s;
    if (!array)
        return rt().fail(UIE_NULL_POINTER, "null array");
    out.cells = cellsOf(r, direction);
    // An empty range counts as success. Going on would take the front of an empty vector, which is
    // undefined.
    if (out.cells.empty())
        return 0;
    // The first cell sets the type that the others must share. The pointers are used untested,
    // which relies on resolve yielding only cells that the table has.
    out.type = t.cell(out.cells.front())->dataType;
    for (const Point &p : out.cells) // one array holds one type: check before changing anything
        if (t.cell(p)->dataType != out.type)
            return rt().fail(UIE_BAD_VALUE, "cells of the range hold different types");
    return 0;
}

// The type of a cell attribute, or the error; a column's heading is no cell's.
int cellAttrOf(const TableCtrl &t, int attr, bool headingToo, AttrType &at) {
    at = t.cellAttrType(attr);
    if (at == AttrType::Unknown || (!headingToo && attr == ATTR_LABEL_TEXT))
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attr) + " is not a " +
                                                (headingToo ? "column" : "cell") + " attribute");
    return 0;
}
} // namespace

extern "C" {

int SetTableCellRangeVals(int panel, int control, Rect range, const void *array, int direction) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        RangeCells rc;
        if (const int s = rangeCells(t, range, array, direction, rc); s < 0)
            return s;
        // For an empty range the type is 0 and this look-up may find nothing. The pointer is
        // followed only inside the loop, which then does not run.
        const DataType *type = dataType(rc.type);
        for (size_t i = 0; i < rc.cells.size(); ++i) {
            const char *const *texts = static_cast<const char *const *>(array);
            // A text range takes an array of pointers, and a null entry becomes an empty text.
            // Number cells read packed elements of the common type. Element i belongs to cell i in
            // the chosen direction.
            Value v = rc.type == VAL_STRING ? Value::string(texts[i] ? texts[i] : "")
                                            : Value::number(readElement(array, i, *type));
            t.setCellValue(rc.cells[i], v);
        }
        return 0;
    });
}

int GetTableCellRangeVals(int panel, int control, Rect range, void *array, int direction) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        RangeCells rc;
        if (const int s = rangeCells(t, range, array, direction, rc); s < 0)
            return s;
        // Has to come before the type is used, because an empty range leaves it at 0.
        if (rc.cells.empty())
            return 0;
        if (rc.type == VAL_STRING)
            return rt().fail(UIE_BAD_VALUE, "text cells are read one at a time");
        char *out = static_cast<char *>(array);
        for (const Point &p : rc.cells) {
            // The elements are packed without gaps: three cells of a 2-byte type land at offsets
            // 0, 2 and 4. The array needs room for as many elements as the range has cells.
            writeOut(AttrType::CtrlData, rc.type, Value::number(t.cell(p)->num), out, 0);
            out += dataType(rc.type)->size;
        }
        return 0;
    });
}

int SetTableCellAttribute(int panel, int control, Point cell, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    const int s = onCell(panel, control, cell, [&](TableCtrl &t, Cell &c) {
        AttrType at;
        // The false refuses the column heading here. SetTableColumnAttribute passes true and
        // accepts it.
        if (int r = cellAttrOf(t, attribute, false, at); r < 0)
            return r;
        Value v;
        const int read = readArg(at, c.dataType, ap, v);
        return read < 0 ? read : t.setCellAttr(cell, attribute, v);
    });
    va_end(ap);
    return s;
}

int GetTableCellAttribute(int panel, int control, Point cell, int attribute, void *value) {
    return onCell(panel, control, cell, [&](TableCtrl &t, Cell &c) {
        Value v;
        if (int s = t.getCellAttr(c, attribute, v); s < 0)
            return s;
        // Reached only when getCellAttr has succeeded. If the attribute is the cell's value, the
        // cell's data type decides what is written.
        return writeOut(t.cellAttrType(attribute), c.dataType, v, value, 0);
    });
}

int SetTableColumnAttribute(int panel, int control, int column, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    const int s = onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        // Columns count from 1 and the vector from 0, so column 1 is columns[0]. Without this
        // test, column 0 would read in front of the vector.
        if (column < 1 || column > t.columnCount())
            return rt().fail(UIE_BAD_CELL, "column " + std::to_string(column) + " is not in the table");
        AttrType at;
        if (int r = cellAttrOf(t, attribute, true, at); r < 0)
            return r;
        Value v;
        const int read = readArg(at, t.d.columns[column - 1].dataType, ap, v);
        return read < 0 ? read : t.setColumnAttr(column, attribute, v);
    });
    va_end(ap);
    return s;
}

int GetTableColumnAttribute(int panel, int control, int column, int attribute, void *value) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        Value v;
        // The error return has to stay ahead of the write below, which uses column - 1 as an index
        // without a test of its own.
        if (int s = t.getColumnAttr(column, attribute, v); s < 0)
            return s;
        return writeOut(t.cellAttrType(attribute), t.d.columns[column - 1].dataType, v, value, 0);
    });
}

int SetTableCellRangeAttribute(int panel, int control, Rect range, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    const int s = onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        Rect r;
        if (int st = t.resolve(range, r); st < 0)
            return st;
        AttrType at;
        if (int st = cellAttrOf(t, attribute, false, at); st < 0)
            return st;
        const auto cells = cellsOf(r, VAL_ROW_MAJOR);
        if (cells.empty())
            return 0;
        const int type = t.cell(cells.front())->dataType;
        // Only the value depends on the data type of a cell. Other attributes, a colour for
        // example, may be set over cells of mixed types.
        if (at == AttrType::CtrlData)
            for (const Point &p : cells)
                if (t.cell(p)->dataType != type)
                    return rt().fail(UIE_BAD_VALUE, "cells of the range hold different types");
        Value v;
        // The caller passes one argument for the whole range, so it is read once, before the loop,
        // and the same value goes to each cell.
        if (int st = readArg(at, type, ap, v); st < 0)
            return st;
        // Stops at the first cell that refuses the value. Cells handled before it keep the new
        // one.
        for (const Point &p : cells)
            if (int st = t.setCellAttr(p, attribute, v); st < 0)
                return st;
        return 0;
    });
    va_end(ap);
    return s;
}

int GetActiveTableCell(int panel, int control, Point *cell) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) {
        if (!cell)
            return rt().fail(UIE_NULL_POINTER, "null result pointer");
        *cell = t.active();
        return 0;
    });
}

int SetActiveTableCell(int panel, int control, Point cell) {
    return onControl<TableCtrl>(panel, control, [&](TableCtrl &t) { return t.setActive(cell); });
}

// ---------------------------------------------------------------- strip charts

int PlotStripChartPoint(int panel, int control, double y) {
    return onControl<StripChartCtrl>(panel, control,
                                     [&](StripChartCtrl &c) { return c.plot(std::vector<double>(c.traceCount(), y)); });
}

// The array holds the traces interleaved, one value per trace and then the next sample.
// numberOfPoints counts the values plotted, not the elements skipped between them. With 6 points
// and 2 traces, three samples are plotted.
int PlotStripChart(int panel, int control, const void *array, int numberOfPoints, int startingIndex, int skipCount,
                   int dataType) {
    return onControl<StripChartCtrl>(panel, control, [&](StripChartCtrl &c) {
        if (!array)
            return rt().fail(UIE_NULL_POINTER, "null array");
        // Qualified because the parameter dataType hides the function, as in readArg. The reader
        // is tested here since readElement calls it without asking.
        const DataType *type = pelkor::ui::dataType(dataType);
        if (!type || !type->read)
            return rt().fail(UIE_BAD_VALUE, "unknown data type");
        // A number that does not fill whole samples is refused before anything is plotted: 7
        // points for 2 traces fail. Zero points pass and plot nothing.
        if (numberOfPoints < 0 || startingIndex < 0 || skipCount < 0 || numberOfPoints % c.traceCount() != 0)
            return rt().fail(UIE_BAD_VALUE, "the number of points must be a multiple of the " +
                                                std::to_string(c.traceCount()) + " traces");
        std::vector<double> sample;
        for (int i = 0; i < numberOfPoints; ++i) {
            // With startingIndex 2 and skipCount 1, the points come from the elements 2, 4, 6 and
            // so on. Three points then need an array of at least 7 elements.
            sample.push_back(readElement(
                array, static_cast<size_t>(startingIndex) + static_cast<size_t>(i) * (skipCount + 1), *type));
            // Plots once there is a value for each trace, then starts the next sample. As the
            // count is a multiple of the traces, no partial sample is left at the end.
            if (static_cast<int>(sample.size()) == c.traceCount()) {
                c.plot(sample);
                sample.clear();
            }
        }
        return 0;
    });
}

int ClearStripChart(int panel, int control) {
    return onControl<StripChartCtrl>(panel, control, [](StripChartCtrl &c) {
        c.clear();
        return 0;
    });
}

int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max) {
    return onControl<StripChartCtrl>(panel, control,
                                     [&](StripChartCtrl &c) { return c.setAxis(axis, mode, min, max); });
}

int GetAxisScalingMode(int panel, int control, int axis, int *mode, double *min, double *max) {
    return onControl<StripChartCtrl>(panel, control, [&](StripChartCtrl &c) {
        // Local variables take the result, so an error leaves all three of the caller's variables
        // as they were. Each pointer may be null, which lets a caller ask for the mode alone.
        int m = 0;
        double lo = 0, hi = 0;
        if (int s = c.getAxis(axis, m, lo, hi); s < 0)
            return s;
        if (mode)
            *mode = m;
        if (min)
            *min = lo;
        if (max)
            *max = hi;
        return 0;
    });
}

int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode, double yMin, double yMax) {
    return onControl<StripChartCtrl>(panel, control, [&](StripChartCtrl &c) {
        // The x axis goes first. If it is refused the y axis is not touched, but if the y axis is
        // refused the new x range stays in force.
        if (int s = c.setAxis(VAL_BOTTOM_XAXIS, xMode, xMin, xMax); s < 0)
            return s;
        return c.setAxis(VAL_LEFT_YAXIS, yMode, yMin, yMax);
    });
}

int SetTraceAttribute(int panel, int control, int trace, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    const int s = onControl<StripChartCtrl>(panel, control, [&](StripChartCtrl &c) {
        Value v;
        int read;
        // Just these two attributes are known, and each fixes the C type to read. For any other
        // the argument stays unread, because its type cannot be told. The trace number is passed
        // on unchecked, and setTraceAttr deals with it.
        if (attribute == ATTR_TRACE_COLOR)
            read = readArg(AttrType::Int, -1, ap, v);
        else if (attribute == ATTR_TRACE_LABEL)
            read = readArg(AttrType::String, -1, ap, v);
        else
            read = rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a trace attribute");
        return read < 0 ? read : c.setTraceAttr(trace, attribute, v);
    });
    va_end(ap);
    return s;
}

} // extern "C"
