// The data types a control, a cell or an array may hold (VAL_CHAR ...
// VAL_STRING), as one table: the panel file's name of each, the size of one
// array element, the numbers it holds and how an element is read and written.
// Fitting a number to a type, the file's ranges and the array entry points
// all read this table.
#pragma once

#include <cstddef>
#include <string>

namespace pelkor::ui {

struct DataType {
    int id;           // VAL_*
    const char *name; // as the panel file writes it
    std::size_t size; // of one array element
    bool integer;     // whole numbers only
    double min, max;  // what a value can hold; reals hold any number
    // One array element; null for text, which arrays hold as char pointers.
    double (*read)(const void *element);
    void (*write)(double v, void *element); // rounds to a whole number for integer types
};

const DataType *dataType(int id);              // null when unknown
int dataTypeFromName(const std::string &name); // -1 when unknown
const char *dataTypeName(int id);

// Rounds and limits a number to what a value of the data type can hold.
double fitDataType(double v, int id);
bool isIntegerDataType(int id);

} // namespace pelkor::ui
