// Values and attributes as they cross the C API. Every kind of object that
// has attributes (controls, table cells, panels, menu items) keeps them as a
// table of rows; one look-up serves them all, so adding an attribute is
// adding one row.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

namespace pelkor::ui {

// A value crossing the API: a number, a text or a pointer.
struct Value {
    enum Kind { Num, Text, Ptr } kind = Num;
    double num = 0.0;
    std::string text;
    void *ptr = nullptr;
    static Value number(double d) { return {Num, d, {}, nullptr}; }
    static Value string(std::string s) { return {Text, 0.0, std::move(s), nullptr}; }
    static Value pointer(void *p) { return {Ptr, 0.0, {}, p}; }
};

// What C type an attribute carries. CtrlData: the data type of the control
// or cell it belongs to.
enum class AttrType { Int, Double, String, Pointer, CtrlData, Unknown };

// One attribute of objects of type T: its id, the C type it carries and how
// it is read and written.
template <class T> struct AttrRow {
    int id;
    AttrType type;
    void (*get)(const T &x, Value &v);     // null: not readable
    int (*set)(T &x, const Value &v);      // null: read-only
    bool (*applies)(const T &x) = nullptr; // null: to every object of the table
};

// The row of `id` in the first table that has one, if it applies to `x`.
template <class T>
const AttrRow<T> *findAttr(std::initializer_list<std::span<const AttrRow<T>>> tables, int id, const T &x) {
    for (auto rows : tables)
        for (const AttrRow<T> &r : rows)
            if (r.id == id)
                return !r.applies || r.applies(x) ? &r : nullptr;
    return nullptr;
}

} // namespace pelkor::ui
