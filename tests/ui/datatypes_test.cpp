// The table of data types: what each holds and how one array element of it
// is laid out, against the C type it stands for.
#include "datatypes.h"
#include "userint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using pelkor::ui::dataType;
using pelkor::ui::fitDataType;

namespace {

// The bytes of `x` as the C type T lays them out.
template <class T> std::vector<unsigned char> bytesOf(T x) {
    std::vector<unsigned char> b(sizeof x);
    std::memcpy(b.data(), &x, sizeof x);
    return b;
}

} // namespace

TEST(UiDataTypes, EachTypeFitsNumbersToItsCTypeAndLaysOutElementsAsIt) {
    struct Case {
        int type;
        double in, fitted;
        std::vector<unsigned char> element; // `fitted` as one element of a C array
    };
    const Case cases[] = {
        {VAL_CHAR, 200, 127, bytesOf<signed char>(127)},
        {VAL_CHAR, -200.4, -128, bytesOf<signed char>(-128)},
        {VAL_UNSIGNED_CHAR, -1, 0, bytesOf<unsigned char>(0)},
        {VAL_UNSIGNED_CHAR, 254.6, 255, bytesOf<unsigned char>(255)},
        {VAL_SHORT_INTEGER, -40000, -32768, bytesOf<short>(-32768)},
        {VAL_UNSIGNED_SHORT_INTEGER, 70000, 65535, bytesOf<unsigned short>(65535)},
        {VAL_INTEGER, 3e9, 2147483647.0, bytesOf<int>(2147483647)},
        {VAL_INTEGER, -2.5, -3, bytesOf<int>(-3)},
        {VAL_UNSIGNED_INTEGER, 5e9, 4294967295.0, bytesOf<unsigned>(4294967295u)},
        {VAL_UNSIGNED_INTEGER, NAN, 0, bytesOf<unsigned>(0)},
        {VAL_FLOAT, 0.1, static_cast<double>(0.1f), bytesOf<float>(0.1f)},
        {VAL_DOUBLE, -1e300, -1e300, bytesOf<double>(-1e300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << pelkor::ui::dataTypeName(c.type) << " " << c.in);
        EXPECT_EQ(fitDataType(c.in, c.type), c.fitted);
        const auto *t = dataType(c.type);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->size, c.element.size());
        std::vector<unsigned char> element(t->size);
        t->write(c.fitted, element.data());
        EXPECT_EQ(element, c.element);
        EXPECT_EQ(t->read(c.element.data()), c.fitted);
    }
}
