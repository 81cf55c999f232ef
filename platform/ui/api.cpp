// C entry points for control values and attributes, panel and menu-bar
// attributes, tables and strip charts. The variadic classic forms read and
// write the C type that the attribute or the control's data type calls for.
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

Runtime &rt() {
    return Runtime::get();
}

// Status of a failed lookup: the error is already recorded.
int lookupError(int panel) {
    return rt().panels.count(panel) ? UIE_BAD_CONTROL_ID : UIE_BAD_PANEL_HANDLE;
}

AttrType concrete(AttrType t, int dataType) {
    if (t != AttrType::CtrlData)
        return t;
    return dataType == VAL_STRING ? AttrType::String : AttrType::Double;
}

// Reads one variadic argument of the type the attribute calls for.
int readArg(AttrType t, int dataType, va_list ap, Value &out) {
    switch (t) {
    case AttrType::Int:
        out = Value::number(va_arg(ap, int));
        return 0;
    case AttrType::Double:
        out = Value::number(va_arg(ap, double));
        return 0;
    case AttrType::String: {
        const char *s = va_arg(ap, const char *);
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
        if (d && !d->integer)
            out = Value::number(va_arg(ap, double));
        else if (d && d->min >= 0 && d->size == sizeof(unsigned))
            out = Value::number(va_arg(ap, unsigned));
        else
            out = Value::number(va_arg(ap, int));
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
            if (!d || !d->write)
                return rt().fail(UIE_BAD_ATTRIBUTE, "value has no type");
            d->write(v.num, out);
            return 0;
        }
        t = AttrType::String;
    }
    switch (t) {
    case AttrType::Int:
        *static_cast<int *>(out) = static_cast<int>(std::llround(v.num));
        return 0;
    case AttrType::Double:
        *static_cast<double *>(out) = v.num;
        return 0;
    case AttrType::String: {
        // Classic contract: the buffer holds the control's longest text.
        std::string s = v.text;
        if (textLimit > 0 && static_cast<int>(s.size()) > textLimit)
            s.resize(textLimit);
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

int copyText(const std::string &s, char *buffer, int size) {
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

// Typed attribute access shared by the typed C forms.
int setTyped(int panel, int control, int attr, const Value &v) {
    Control *c = rt().control(panel, control);
    if (!c)
        return lookupError(panel);
    const AttrType t = concrete(c->attrType(attr), c->d.dataType);
    if (t == AttrType::Unknown)
        return rt().fail(UIE_BAD_ATTRIBUTE,
                         "attribute " + std::to_string(attr) + " does not apply to control " + std::to_string(control));
    const bool wantText = t == AttrType::String, wantPtr = t == AttrType::Pointer;
    if (wantText != (v.kind == Value::Text) ||
        (wantPtr && v.kind != Value::Ptr && !(v.kind == Value::Num && v.num == 0)))
        return rt().fail(UIE_BAD_VALUE, "attribute " + std::to_string(attr) + " of control " + std::to_string(control) +
                                            " takes " +
                                            (wantText  ? "text"
                                             : wantPtr ? "a pointer"
                                                       : "a number"));
    return c->setAttr(attr, wantPtr && v.kind == Value::Num ? Value::pointer(nullptr) : v);
}

int getTyped(int panel, int control, int attr, Value &v) {
    Control *c = rt().control(panel, control);
    if (!c)
        return lookupError(panel);
    if (c->attrType(attr) == AttrType::Unknown)
        return rt().fail(UIE_BAD_ATTRIBUTE,
                         "attribute " + std::to_string(attr) + " does not apply to control " + std::to_string(control));
    return c->getAttr(attr, v);
}

TableCtrl *tableOf(int panel, int control, int &status) {
    Control *c = rt().control(panel, control);
    if (!c) {
        status = lookupError(panel);
        return nullptr;
    }
    auto *t = dynamic_cast<TableCtrl *>(c);
    if (!t)
        status = rt().fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(control) + " is not a table");
    return t;
}

StripChartCtrl *chartOf(int panel, int control, int &status) {
    Control *c = rt().control(panel, control);
    if (!c) {
        status = lookupError(panel);
        return nullptr;
    }
    auto *t = dynamic_cast<StripChartCtrl *>(c);
    if (!t)
        status = rt().fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(control) + " is not a strip chart");
    return t;
}

AttrType panelAttrType(int attr) {
    switch (attr) {
    case ATTR_VISIBLE:
    case ATTR_DIMMED:
    case ATTR_CLOSE_ITEM_VISIBLE:
    case ATTR_TOP:
    case ATTR_LEFT:
    case ATTR_WIDTH:
    case ATTR_HEIGHT:
    case ATTR_ACTIVE:
        return AttrType::Int;
    case ATTR_TITLE:
    case ATTR_CONSTANT_NAME:
        return AttrType::String;
    case ATTR_CALLBACK_DATA:
        return AttrType::Pointer;
    default:
        return AttrType::Unknown;
    }
}

// Element `i` of an array of the data type's elements.
double readElement(const void *array, size_t i, const DataType &d) {
    return d.read(static_cast<const char *>(array) + i * d.size);
}

// Cells of a resolved range in the order of the caller's array.
std::vector<Point> cellsOf(const Rect &r, int direction) {
    std::vector<Point> cells;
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
    Control *c = rt().control(panel, control);
    if (!c)
        return lookupError(panel);
    if (!c->hasValue())
        return rt().fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(control) + " has no value");
    va_list ap;
    va_start(ap, control);
    Value v;
    int s = readArg(AttrType::CtrlData, c->d.dataType, ap, v);
    va_end(ap);
    return s < 0 ? s : c->setValue(v);
}

int GetCtrlVal(int panel, int control, void *value) {
    Control *c = rt().control(panel, control);
    if (!c)
        return lookupError(panel);
    if (!c->hasValue())
        return rt().fail(UIE_WRONG_CONTROL_TYPE, "control " + std::to_string(control) + " has no value");
    return writeOut(AttrType::CtrlData, c->d.dataType, c->value(), value, c->d.maxLength);
}

int SetCtrlAttribute(int panel, int control, int attribute, ...) {
    Control *c = rt().control(panel, control);
    if (!c)
        return lookupError(panel);
    const AttrType t = c->attrType(attribute);
    if (t == AttrType::Unknown)
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " does not apply to control " +
                                                std::to_string(control));
    va_list ap;
    va_start(ap, attribute);
    Value v;
    int s = readArg(t, c->d.dataType, ap, v);
    va_end(ap);
    return s < 0 ? s : c->setAttr(attribute, v);
}

int GetCtrlAttribute(int panel, int control, int attribute, void *value) {
    Control *c = rt().control(panel, control);
    if (!c)
        return lookupError(panel);
    const AttrType t = c->attrType(attribute);
    Value v;
    if (int s = getTyped(panel, control, attribute, v); s < 0)
        return s;
    return writeOut(t, c->d.dataType, v, value, attribute == ATTR_CTRL_VAL ? c->d.maxLength : 0);
}

int DefaultCtrl(int panel, int control) {
    Control *c = rt().control(panel, control);
    if (!c)
        return lookupError(panel);
    c->resetToDefault();
    return 0;
}

int SetCtrlValDouble(int panel, int control, double value) {
    return setTyped(panel, control, ATTR_CTRL_VAL, Value::number(value));
}
int SetCtrlValInt(int panel, int control, long long value) {
    return setTyped(panel, control, ATTR_CTRL_VAL, Value::number(static_cast<double>(value)));
}
int SetCtrlValString(int panel, int control, const char *value) {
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
    if (int s = getTyped(panel, control, attribute, v); s < 0)
        return s;
    if (v.kind != Value::Num)
        return rt().fail(UIE_BAD_VALUE, "attribute " + std::to_string(attribute) + " is not a number");
    *value = v.num;
    return 0;
}
int GetCtrlAttributeInt(int panel, int control, int attribute, long long *value) {
    double d = 0;
    if (int s = GetCtrlAttributeDouble(panel, control, attribute, &d); s < 0)
        return s;
    *value = std::llround(d);
    return 0;
}
int GetCtrlAttributeString(int panel, int control, int attribute, char *buffer, int bufferSize) {
    Value v;
    if (int s = getTyped(panel, control, attribute, v); s < 0)
        return s;
    if (v.kind != Value::Text)
        return rt().fail(UIE_BAD_VALUE, "attribute " + std::to_string(attribute) + " is not text");
    return copyText(v.text, buffer, bufferSize);
}
int GetCtrlAttributePointer(int panel, int control, int attribute, void **value) {
    if (!value)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    Value v;
    if (int s = getTyped(panel, control, attribute, v); s < 0)
        return s;
    if (v.kind != Value::Ptr)
        return rt().fail(UIE_BAD_VALUE, "attribute " + std::to_string(attribute) + " is not a pointer");
    *value = v.ptr;
    return 0;
}

// ---------------------------------------------------------------- panels and menus

int SetPanelAttribute(int panel, int attribute, ...) {
    Panel *p = rt().panel(panel);
    if (!p)
        return UIE_BAD_PANEL_HANDLE;
    const AttrType t = panelAttrType(attribute);
    if (t == AttrType::Unknown || attribute == ATTR_ACTIVE || attribute == ATTR_CONSTANT_NAME)
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " cannot be set on a panel");
    va_list ap;
    va_start(ap, attribute);
    Value v;
    int s = readArg(t, -1, ap, v);
    va_end(ap);
    if (s < 0)
        return s;
    const int iv = static_cast<int>(v.num);
    switch (attribute) {
    case ATTR_VISIBLE:
        return iv ? DisplayPanel(panel) : HidePanel(panel);
    case ATTR_DIMMED:
        p->dimmed = iv != 0;
        p->canvas->setEnabled(!p->dimmed);
        return 0;
    case ATTR_CLOSE_ITEM_VISIBLE:
        p->setCloseItemVisible(iv != 0);
        return 0;
    case ATTR_TOP:
        p->window->move(p->window->x(), iv);
        return 0;
    case ATTR_LEFT:
        p->window->move(iv, p->window->y());
        return 0;
    case ATTR_WIDTH:
    case ATTR_HEIGHT:
        if (iv <= 0)
            return rt().fail(UIE_BAD_VALUE, "panel size must be above 0");
        (attribute == ATTR_WIDTH ? p->d.width : p->d.height) = iv;
        p->canvas->setMinimumSize(p->d.width, p->d.height);
        p->relayout();
        return 0;
    case ATTR_TITLE:
        p->setTitle(v.text);
        return 0;
    case ATTR_CALLBACK_DATA:
        p->callbackData = v.ptr;
        return 0;
    default:
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute cannot be set on a panel");
    }
}

int GetPanelAttribute(int panel, int attribute, void *value) {
    Panel *p = rt().panel(panel);
    if (!p)
        return UIE_BAD_PANEL_HANDLE;
    const AttrType t = panelAttrType(attribute);
    Value v;
    switch (attribute) {
    case ATTR_VISIBLE:
        v = Value::number(p->shown());
        break;
    case ATTR_DIMMED:
        v = Value::number(p->dimmed);
        break;
    case ATTR_CLOSE_ITEM_VISIBLE:
        v = Value::number(p->closeItemVisible);
        break;
    case ATTR_TOP:
        v = Value::number(p->window->y());
        break;
    case ATTR_LEFT:
        v = Value::number(p->window->x());
        break;
    case ATTR_WIDTH:
        v = Value::number(p->d.width);
        break;
    case ATTR_HEIGHT:
        v = Value::number(p->d.height);
        break;
    case ATTR_ACTIVE:
        v = Value::number(rt().activePanel == panel);
        break;
    case ATTR_TITLE:
        v = Value::string(p->d.title);
        break;
    case ATTR_CONSTANT_NAME:
        v = Value::string(p->d.constant);
        break;
    case ATTR_CALLBACK_DATA:
        v = Value::pointer(p->callbackData);
        break;
    default:
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a panel attribute");
    }
    return writeOut(t, -1, v, value, 0);
}

int SetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, ...) {
    MenuBar *b = rt().menuBar(menuBar);
    if (!b)
        return UIE_BAD_MENU_HANDLE;
    auto it = b->entries.find(menuOrItem);
    if (it == b->entries.end())
        return rt().fail(UIE_BAD_MENU_ITEM,
                         "menu bar " + b->d.constant + " has no menu or item " + std::to_string(menuOrItem));
    auto &e = it->second;
    va_list ap;
    va_start(ap, attribute);
    int status = 0;
    switch (attribute) {
    case ATTR_DIMMED:
        e.dimmed = va_arg(ap, int) != 0;
        if (e.action)
            e.action->setEnabled(!e.dimmed);
        break;
    case ATTR_CHECKED:
        e.checked = va_arg(ap, int) != 0;
        if (e.action) {
            e.action->setCheckable(true);
            e.action->setChecked(e.checked);
        }
        break;
    case ATTR_LABEL_TEXT: {
        const char *s = va_arg(ap, const char *);
        if (!s)
            status = rt().fail(UIE_NULL_POINTER, "null text");
        else if (e.action)
            e.action->setText(QString::fromUtf8(s));
        break;
    }
    case ATTR_CALLBACK_DATA:
        e.callbackData = va_arg(ap, void *);
        break;
    default:
        status = rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a menu attribute");
    }
    va_end(ap);
    return status;
}

int GetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, void *value) {
    MenuBar *b = rt().menuBar(menuBar);
    if (!b)
        return UIE_BAD_MENU_HANDLE;
    auto it = b->entries.find(menuOrItem);
    if (it == b->entries.end())
        return rt().fail(UIE_BAD_MENU_ITEM,
                         "menu bar " + b->d.constant + " has no menu or item " + std::to_string(menuOrItem));
    const auto &e = it->second;
    switch (attribute) {
    case ATTR_DIMMED:
        return writeOut(AttrType::Int, -1, Value::number(e.dimmed), value, 0);
    case ATTR_CHECKED:
        return writeOut(AttrType::Int, -1, Value::number(e.checked), value, 0);
    case ATTR_LABEL_TEXT:
        return writeOut(AttrType::String, -1, Value::string(e.action ? e.action->text().toStdString() : std::string()),
                        value, 0);
    case ATTR_CALLBACK_DATA:
        return writeOut(AttrType::Pointer, -1, Value::pointer(e.callbackData), value, 0);
    default:
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a menu attribute");
    }
}

// ---------------------------------------------------------------- ring lists

int ClearListCtrl(int panel, int control) {
    Control *c = rt().control(panel, control);
    return c ? clearRingItems(*c) : lookupError(panel);
}

int InsertListItem(int panel, int control, int index, const char *label, double value) {
    if (!label)
        return rt().fail(UIE_NULL_POINTER, "no label for the ring item");
    Control *c = rt().control(panel, control);
    return c ? insertRingItem(*c, index, label, value) : lookupError(panel);
}

// ---------------------------------------------------------------- tables

int GetNumTableRows(int panel, int control, int *rows) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    if (!rows)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    *rows = t->rowCount();
    return 0;
}

int GetNumTableColumns(int panel, int control, int *columns) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    if (!columns)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    *columns = t->columnCount();
    return 0;
}

int InsertTableRows(int panel, int control, int index, int numRows, int) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    return t ? t->insertRows(index, numRows) : s;
}

int DeleteTableRows(int panel, int control, int index, int numRows) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    return t ? t->deleteRows(index, numRows) : s;
}

int SetTableCellVal(int panel, int control, Point cell, ...) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    Cell *c = t->cell(cell);
    if (!c)
        return UIE_BAD_CELL;
    va_list ap;
    va_start(ap, cell);
    Value v;
    s = readArg(AttrType::CtrlData, c->dataType, ap, v);
    va_end(ap);
    return s < 0 ? s : t->setCellValue(cell, v);
}

int GetTableCellVal(int panel, int control, Point cell, void *value) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    Cell *c = t->cell(cell);
    if (!c)
        return UIE_BAD_CELL;
    Value v;
    t->cellValue(cell, v);
    return writeOut(AttrType::CtrlData, c->dataType, v, value, 0);
}

int SetTableCellValDouble(int panel, int control, Point cell, double value) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    return t ? t->setCellValue(cell, Value::number(value)) : s;
}

int SetTableCellValString(int panel, int control, Point cell, const char *value) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    if (!value)
        return rt().fail(UIE_NULL_POINTER, "null text");
    return t->setCellValue(cell, Value::string(value));
}

int GetTableCellValDouble(int panel, int control, Point cell, double *value) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    if (!value)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    Value v;
    if ((s = t->cellValue(cell, v)) < 0)
        return s;
    if (v.kind != Value::Num)
        return rt().fail(UIE_BAD_VALUE, "cell holds text");
    *value = v.num;
    return 0;
}

int GetTableCellValString(int panel, int control, Point cell, char *buffer, int bufferSize) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    Value v;
    if ((s = t->cellValue(cell, v)) < 0)
        return s;
    if (v.kind != Value::Text)
        return rt().fail(UIE_BAD_VALUE, "cell holds a number");
    return copyText(v.text, buffer, bufferSize);
}

} // extern "C"

namespace {
// The cells of a range in the given order, checked for an array of one element
// type: the table, the cells and their common type, or a negative status.
struct RangeCells {
    TableCtrl *table = nullptr;
    std::vector<Point> cells;
    int type = 0;
};

int rangeCells(int panel, int control, Rect range, const void *array, int direction, RangeCells &out) {
    int s = 0;
    out.table = tableOf(panel, control, s);
    if (!out.table)
        return s;
    Rect r;
    if ((s = out.table->resolve(range, r)) < 0)
        return s;
    if (!array)
        return rt().fail(UIE_NULL_POINTER, "null array");
    out.cells = cellsOf(r, direction);
    if (out.cells.empty())
        return 0;
    out.type = out.table->cell(out.cells.front())->dataType;
    for (const Point &p : out.cells) // one array holds one type: check before changing anything
        if (out.table->cell(p)->dataType != out.type)
            return rt().fail(UIE_BAD_VALUE, "cells of the range hold different types");
    return 0;
}
} // namespace

extern "C" {

int SetTableCellRangeVals(int panel, int control, Rect range, const void *array, int direction) {
    RangeCells rc;
    if (const int s = rangeCells(panel, control, range, array, direction, rc); s < 0)
        return s;
    const DataType *type = dataType(rc.type);
    for (size_t i = 0; i < rc.cells.size(); ++i) {
        const char *const *texts = static_cast<const char *const *>(array);
        Value v = rc.type == VAL_STRING ? Value::string(texts[i] ? texts[i] : "")
                                        : Value::number(readElement(array, i, *type));
        rc.table->setCellValue(rc.cells[i], v);
    }
    return 0;
}

int GetTableCellRangeVals(int panel, int control, Rect range, void *array, int direction) {
    RangeCells rc;
    if (const int s = rangeCells(panel, control, range, array, direction, rc); s < 0)
        return s;
    if (rc.cells.empty())
        return 0;
    if (rc.type == VAL_STRING)
        return rt().fail(UIE_BAD_VALUE, "text cells are read one at a time");
    char *out = static_cast<char *>(array);
    for (const Point &p : rc.cells) {
        writeOut(AttrType::CtrlData, rc.type, Value::number(rc.table->cell(p)->num), out, 0);
        out += dataType(rc.type)->size;
    }
    return 0;
}

int SetTableCellAttribute(int panel, int control, Point cell, int attribute, ...) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    Cell *c = t->cell(cell);
    if (!c)
        return UIE_BAD_CELL;
    const AttrType at = t->cellAttrType(attribute);
    if (at == AttrType::Unknown || attribute == ATTR_LABEL_TEXT)
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a cell attribute");
    va_list ap;
    va_start(ap, attribute);
    Value v;
    s = readArg(at, c->dataType, ap, v);
    va_end(ap);
    return s < 0 ? s : t->setCellAttr(cell, attribute, v);
}

int GetTableCellAttribute(int panel, int control, Point cell, int attribute, void *value) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    Cell *c = t->cell(cell);
    if (!c)
        return UIE_BAD_CELL;
    Value v;
    if ((s = t->getCellAttr(*c, attribute, v)) < 0)
        return s;
    return writeOut(t->cellAttrType(attribute), c->dataType, v, value, 0);
}

int SetTableColumnAttribute(int panel, int control, int column, int attribute, ...) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    if (column < 1 || column > t->columnCount())
        return rt().fail(UIE_BAD_CELL, "column " + std::to_string(column) + " is not in the table");
    const AttrType at = t->cellAttrType(attribute);
    if (at == AttrType::Unknown)
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a column attribute");
    va_list ap;
    va_start(ap, attribute);
    Value v;
    s = readArg(at, t->d.columns[column - 1].dataType, ap, v);
    va_end(ap);
    return s < 0 ? s : t->setColumnAttr(column, attribute, v);
}

int GetTableColumnAttribute(int panel, int control, int column, int attribute, void *value) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    Value v;
    if ((s = t->getColumnAttr(column, attribute, v)) < 0)
        return s;
    return writeOut(t->cellAttrType(attribute), t->d.columns[column - 1].dataType, v, value, 0);
}

int SetTableCellRangeAttribute(int panel, int control, Rect range, int attribute, ...) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    Rect r;
    if ((s = t->resolve(range, r)) < 0)
        return s;
    const AttrType at = t->cellAttrType(attribute);
    if (at == AttrType::Unknown || attribute == ATTR_LABEL_TEXT)
        return rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a cell attribute");
    const auto cells = cellsOf(r, VAL_ROW_MAJOR);
    if (cells.empty())
        return 0;
    const int type = t->cell(cells.front())->dataType;
    if (at == AttrType::CtrlData)
        for (const Point &p : cells)
            if (t->cell(p)->dataType != type)
                return rt().fail(UIE_BAD_VALUE, "cells of the range hold different types");
    va_list ap;
    va_start(ap, attribute);
    Value v;
    s = readArg(at, type, ap, v);
    va_end(ap);
    if (s < 0)
        return s;
    for (const Point &p : cells)
        if ((s = t->setCellAttr(p, attribute, v)) < 0)
            return s;
    return 0;
}

int GetActiveTableCell(int panel, int control, Point *cell) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    if (!t)
        return s;
    if (!cell)
        return rt().fail(UIE_NULL_POINTER, "null result pointer");
    *cell = t->active();
    return 0;
}

int SetActiveTableCell(int panel, int control, Point cell) {
    int s = 0;
    TableCtrl *t = tableOf(panel, control, s);
    return t ? t->setActive(cell) : s;
}

// ---------------------------------------------------------------- strip charts

int PlotStripChartPoint(int panel, int control, double y) {
    int s = 0;
    StripChartCtrl *c = chartOf(panel, control, s);
    if (!c)
        return s;
    return c->plot(std::vector<double>(c->traceCount(), y));
}

int PlotStripChart(int panel, int control, const void *array, int numberOfPoints, int startingIndex, int skipCount,
                   int dataType) {
    int s = 0;
    StripChartCtrl *c = chartOf(panel, control, s);
    if (!c)
        return s;
    if (!array)
        return rt().fail(UIE_NULL_POINTER, "null array");
    const DataType *type = pelkor::ui::dataType(dataType);
    if (!type || !type->read)
        return rt().fail(UIE_BAD_VALUE, "unknown data type");
    if (numberOfPoints < 0 || startingIndex < 0 || skipCount < 0 || numberOfPoints % c->traceCount() != 0)
        return rt().fail(UIE_BAD_VALUE, "the number of points must be a multiple of the " +
                                            std::to_string(c->traceCount()) + " traces");
    std::vector<double> sample;
    for (int i = 0; i < numberOfPoints; ++i) {
        sample.push_back(
            readElement(array, static_cast<size_t>(startingIndex) + static_cast<size_t>(i) * (skipCount + 1), *type));
        if (static_cast<int>(sample.size()) == c->traceCount()) {
            c->plot(sample);
            sample.clear();
        }
    }
    return 0;
}

int ClearStripChart(int panel, int control) {
    int s = 0;
    StripChartCtrl *c = chartOf(panel, control, s);
    if (!c)
        return s;
    c->clear();
    return 0;
}

int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max) {
    int s = 0;
    StripChartCtrl *c = chartOf(panel, control, s);
    return c ? c->setAxis(axis, mode, min, max) : s;
}

int GetAxisScalingMode(int panel, int control, int axis, int *mode, double *min, double *max) {
    int s = 0;
    StripChartCtrl *c = chartOf(panel, control, s);
    if (!c)
        return s;
    int m = 0;
    double lo = 0, hi = 0;
    if ((s = c->getAxis(axis, m, lo, hi)) < 0)
        return s;
    if (mode)
        *mode = m;
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return 0;
}

int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode, double yMin, double yMax) {
    int s = 0;
    StripChartCtrl *c = chartOf(panel, control, s);
    if (!c)
        return s;
    if ((s = c->setAxis(VAL_BOTTOM_XAXIS, xMode, xMin, xMax)) < 0)
        return s;
    return c->setAxis(VAL_LEFT_YAXIS, yMode, yMin, yMax);
}

int SetTraceAttribute(int panel, int control, int trace, int attribute, ...) {
    int s = 0;
    StripChartCtrl *c = chartOf(panel, control, s);
    if (!c)
        return s;
    va_list ap;
    va_start(ap, attribute);
    Value v;
    if (attribute == ATTR_TRACE_COLOR)
        s = readArg(AttrType::Int, -1, ap, v);
    else if (attribute == ATTR_TRACE_LABEL)
        s = readArg(AttrType::String, -1, ap, v);
    else
        s = rt().fail(UIE_BAD_ATTRIBUTE, "attribute " + std::to_string(attribute) + " is not a trace attribute");
    va_end(ap);
    return s < 0 ? s : c->setTraceAttr(trace, attribute, v);
}

} // extern "C"
