// convertString called through the library's export: the text of a float64 at six
// significant digits, as a default-formatted stream writes it.
#include "quenlar_library.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TextCase {
    const char* name;
    double value;
    const char* text;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure. Without it the struct would be shown as raw bytes, pointers included.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The value is rounded to six digits first and its exponent then picks the form: plain from -4 to
// 5, exponent form outside. So 0.00009999999 rounds to 1.00000e-04 and prints as 0.0001, while
// 1234567 has exponent 6 and prints as 1.23457e+06. Trailing zeros and a bare point are dropped.
const TextCase textCases[] = {
    {"zero", 0.0, "0"},
    {"integralScore", 255.0, "255"},
    {"shortFraction", 37.25, "37.25"},
    {"twoThirdsRoundedNotCut", 2.0 / 3.0, "0.666667"},
    {"oneMillionInExponentForm", 1e6, "1e+06"},
    {"fiveHundredThousandthsInExponentForm", 5e-5, "5e-05"},
    {"integralHundredWithoutPoint", 100.0, "100"},
    {"belowOneTenThousandth", 0.00001234, "1.234e-05"},
    {"oneTenThousandthStillPlain", 1e-4, "0.0001"},
    {"roundsUpToOneTenThousandthAndTurnsPlain", 0.00009999999, "0.0001"},
    {"smallPlainKeepsSixDigits", 0.000123456789, "0.000123457"},
    {"negative", -3.5, "-3.5"},
    {"roundsUpToHundred", 99.99999, "100"},
    {"sixIntegerDigitsPlain", 123456.7, "123457"},
    {"sevenIntegerDigitsInExponentForm", 1234567.0, "1.23457e+06"},
};

class ConvertStringTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConvertStringTable, GivesSixSignificantDigitText) {
    EXPECT_EQ(testing_support::quenlar().convertString(GetParam().value), std::string(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(ConvertString, ConvertStringTable, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
