// The table of data types.
#include "datatypes.h"

#include "userint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace pelkor::ui {

namespace {

// Elements are copied, not dereferenced: a caller's array need not be aligned.
template <class T> double readAs(const void *element) {
    // The size argument comes from T, so exactly one array element is read whatever type the
    // caller's pointer had.
    T x;
    std::memcpy(&x, element, sizeof x);
    return static_cast<double>(x);
}

template <class T> void writeAs(double v, void *element) {
    // llround takes halves away from zero: 2.5 is written as 3 and -2.5 as -3. Nothing here limits
    // the number to T, so fitDataType clamps before it calls this.
    const T x = std::is_integral_v<T> ? static_cast<T>(std::llround(v)) : static_cast<T>(v);
    std::memcpy(element, &x, sizeof x);
}

template <class T> constexpr DataType numeric(int id, const char *name) {
    constexpr bool whole = std::is_integral_v<T>;
    // Reals get infinite limits, so comparing a number with min and max needs no special case for
    // them.
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {id,
            name,
            sizeof(T),
            whole,
            whole ? static_cast<double>(std::numeric_limits<T>::min()) : -inf,
            whole ? static_cast<double>(std::numeric_limits<T>::max()) : inf,
            readAs<T>,
            writeAs<T>};
}

// The table has static storage, so the pointers dataType hands out stay good for the whole run.
// The text row has null read and write, which must be tested before use.
constexpr DataType kTypes[] = {
    numeric<signed char>(VAL_CHAR, "char"),
    numeric<int>(VAL_INTEGER, "int"),
    numeric<short>(VAL_SHORT_INTEGER, "short"),
    numeric<float>(VAL_FLOAT, "float"),
    numeric<double>(VAL_DOUBLE, "double"),
    {VAL_STRING, "string", sizeof(char *), false, 0.0, 0.0, nullptr, nullptr},
    numeric<unsigned short>(VAL_UNSIGNED_SHORT_INTEGER, "unsigned short"),
    numeric<unsigned>(VAL_UNSIGNED_INTEGER, "unsigned int"),
    numeric<unsigned char>(VAL_UNSIGNED_CHAR, "unsigned char"),
};

} // namespace

const DataType *dataType(int id) {
    for (const DataType &t : kTypes)
        if (t.id == id)
            return &t;
    return nullptr;
}

int dataTypeFromName(const std::string &name) {
    for (const DataType &t : kTypes)
        if (name == t.name)
            return t.id;
    return -1;
}

const char *dataTypeName(int id) {
    const DataType *t = dataType(id);
    return t ? t->name : "none";
}

bool isIntegerDataType(int id) {
    const DataType *t = dataType(id);
    return !t || t->integer; // an unknown type is taken as whole numbers
}

double fitDataType(double v, int id) {
    // NaN would pass through round and clamp unchanged, and llround has no defined result for it,
    // so it leaves here as 0.
    if (std::isnan(v))
        return 0.0;
    const DataType *t = dataType(id);
    // Text and unknown types have no element to pass through, so the number comes back unchanged.
    if (!t || !t->write)
        return v;
    // As unsigned char, 300.2 rounds to 300 and is limited to 255, while -3.6 becomes -4 and then
    // 0. The write below therefore gets a number its type can hold.
    if (t->integer)
        v = std::clamp(std::round(v), t->min, t->max);
    // Through one element and back: a float keeps only what a float holds.
    alignas(double) unsigned char element[sizeof(double)];
    // The buffer has the size and alignment of a double, the largest numeric type in the table. A
    // wider type added there would need a larger buffer.
    t->write(v, element);
    return t->read(element);
}

} // namespace pelkor::ui
