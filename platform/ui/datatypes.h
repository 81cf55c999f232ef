// The data types a control, a cell or an array may hold (VAL_CHAR ...
// VAL_STRING): what numbers each can take.
#pragma once

namespace pelkor::ui {

// Rounds and limits a number to what a value of the data type can hold.
double fitDataType(double v, int dataType);
bool isIntegerDataType(int dataType);

} // namespace pelkor::ui
