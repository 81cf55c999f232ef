// The data types a control, a cell or an array may hold.
#include "datatypes.h"

#include "userint.h"

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

bool isIntegerDataType(int t) {
    return t != VAL_DOUBLE && t != VAL_FLOAT && t != VAL_STRING;
}

double fitDataType(double v, int t) {
    if (std::isnan(v))
        return 0.0;
    double lo = -1e300, hi = 1e300;
    switch (t) {
    case VAL_CHAR:
        lo = -128, hi = 127;
        break;
    case VAL_UNSIGNED_CHAR:
        lo = 0, hi = 255;
        break;
    case VAL_SHORT_INTEGER:
        lo = -32768, hi = 32767;
        break;
    case VAL_UNSIGNED_SHORT_INTEGER:
        lo = 0, hi = 65535;
        break;
    case VAL_INTEGER:
        lo = -2147483648.0, hi = 2147483647.0;
        break;
    case VAL_UNSIGNED_INTEGER:
        lo = 0, hi = 4294967295.0;
        break;
    case VAL_FLOAT:
        return static_cast<double>(static_cast<float>(v));
    default:
        return v;
    }
    return std::clamp(std::round(v), lo, hi);
}

} // namespace pelkor::ui
