/*
 * Checks the integer and double formula parsers with tables of formulas, malformed texts, changing
 * variable tables, deep nesting, random input, threads and formulas taken from XML descriptions.
 * Most tests go through evalInt or evalDouble, which build a fresh parser, attach an optional
 * variable table and return the error text with the value; a null error means success. Variables
 * live in a CStrMap, filled with int64_t values for the integer parser and double values for the
 * double parser. The corpus test at the end finds formulas and names by plain string search and
 * skips itself when there are no descriptions to read.
 */
#include "mathparser/MathParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct IntResult
{
    const char* error; // null on success
    int64_t value;
};

struct DoubleResult
{
    const char* error;
    double value;
};

IntResult evalInt(const char* formula, CStrMap* vars = nullptr)
{
    CInt64MathParser parser(nullptr);
    parser.Parameters = vars;
    // A marker value: if Parse reports an error, the check below expects to find it unchanged.
    int64_t value = 0x5A5A;
    const char* error = parser.Parse(formula, &value, true);
    if (error)
    {
        EXPECT_EQ(value, 0x5A5A) << "result written on failure: " << formula;
    }
    // The parser is destroyed on return while the error pointer lives on, so callers rely on texts
    // that outlive their parser. ErrorTextsOutliveTheEvaluator tests that rule.
    return {error, value};
}

// Works as evalInt does, with a marker that is exact in binary, so comparing it with == is
// reliable.
DoubleResult evalDouble(const char* formula, CStrMap* vars = nullptr)
{
    CMathParser parser(nullptr);
    parser.Parameters = vars;
    double value = 42.5;
    const char* error = parser.Parse(formula, &value, true);
    if (error)
    {
        EXPECT_EQ(value, 42.5) << "result written on failure: " << formula;
    }
    return {error, value};
}

struct IntCase
{
    const char* formula;
    int64_t expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << c.formula;
}

// Integer evaluation: precedence, associativity, literals, operators, functions, wrap-around.
const IntCase kIntCases[] = {
    {"24+2*8", 40},
    {"2**10*2", 2048},
    {"2**3**2", 512},
    {"(2**3)**2", 64},
    {"10/4", 2},
    {"-7/2", -3},
    {"-7%3", -1},
    {"2.5*4", 10},
    {"2.1=2", 0},
    {"10%3", 1},
    {"10-4-3", 3},
    {"100/10/5", 2},
    {"1<<4", 16},
    {"16>>4", 1},
    {"-16>>2", -4},
    {"1<<63", INT64_MIN},
    {"1<<64", 0},
    {"1<<-1", 0},
    {"-1>>70", -1},
    {"~255", -256},
    {"255 & 8", 8},
    {"128 | 8", 136},
    {"3 ^ 1", 2},
    {"1 | 2 ^ 3 & 6", 1 | (2 ^ (3 & 6))},
    {"1 + 2 << 3", 24},
    {"1 << 2 < 5", 1},
    {"1 < 2 = 1", 1},
    {"2 = 2 & 3", 1 & 3},
    {"1=1?1:0", 1},
    {"0 ? 1 : 0 ? 2 : 3", 3},
    {"1 ? 0 ? 5 : 6 : 7", 6},
    {"1 + 1 ? 10 : 20", 10},
    {"(2=2)&&(1=2)", 0},
    {"5 && 7", 1},
    {"0 || 7", 1},
    {"0 || 0", 0},
    {"1 || 0 && 0", 1},
    {"3 <> 4", 1},
    {"3 <> 3", 0},
    {"3 <= 3", 1},
    {"3 >= 4", 0},
    {"3 > 2", 1},
    {"4*-3", -12},
    {"--3", 3},
    {"-+-3", 3},
    {"!0", 1},
    {"!5", 0},
    {"!!5", 1},
    {"!(1=2) && 1", 1},
    {"-2**2", 4},
    {"2**-1", 0},
    {"1**-5", 1},
    {"(-1)**-3", -1},
    {"0x10", 16},
    {"0XfF", 255},
    {"0xFFFFFFFFFFFFFFFF", -1},
    {"0x0000000000000000001", 1},
    {"0x7fffffff + 1", 0x80000000LL},
    {"18446744073709551615", -1},
    {"007", 7},
    {"9223372036854775807 + 1", INT64_MIN},
    {"-9223372036854775807 - 2", INT64_MAX},
    {"4611686018427387904 * 4", 0},
    {"(-9223372036854775807-1) / -1", INT64_MIN},
    {"(-9223372036854775807-1) % -1", 0},
    {"2**64", 0},
    {"3**40", -6289078614652622815LL}, // 3^40 modulo 2^64
    {"SGN(-2)", -1},
    {"SGN(0)", 0},
    {"NEG(-1)", 1},
    {"ABS(-5)", 5},
    {"abs(-5)", 5},
    {"Round(7)", 7},
    {"ROUND(2.5)", 3},
    {"ROUND(-2.5)", -3},
    {"TRUNC(-11.9)", -11},
    {"FLOOR(-11.9)", -12},
    {"CEIL(-11.9)", -11},
    {"SQRT(17)", 4},
    {"POW(2, 10)", 1024},
    {"PI*1000", 3141},
    {"E*1000", 2718},
    {"pi*1000", 3141},
    {"0.1 * 25", 2},
    {"25 / 4.0", 6},
    {"(2**14) * 0.5", 8192},
    {"3.9", 3},
    {"-3.9", -3},
    {" \t\r\n 1 +\n 2 ", 3},
    {".5 * 4", 2},
    {"1e3", 1000},
    {"2.5e-1 * 8", 2},
    {"(1 + 2) * (3 + 4)", 21},
    {"((((((((((1))))))))))", 1},
    {"(((SEL = 0)) ? 0x600a4 : 0xffffffff)", 0x600a4},
    // A sum whose last operand is a variable, where a jump lands on the sum.
    {"10 + (SEL = 0 ? 5 : SEL)", 15},
    {"10 + (SEL <> 0 ? 5 : SEL)", 10},
    {"10 + (SEL = 0 || SEL)", 11},
    {"0.5 + SEL + 0.75", 1},
};

// The rows pin down some less obvious rules. Powers group from the right, so 2**3**2 is 2**9 =
// 512, and unary minus binds tighter than a power, so -2**2 is 4. An operand with a fraction keeps
// the calculation in floating point until the end: 0.1 * 25 is 2.5 and then cut to 2, whereas 10/4
// divides integers.
class IntFormula : public testing::TestWithParam<IntCase>
{
};

TEST_P(IntFormula, Evaluates)
{
    // The first argument is the size of one value in bytes, 8 for an int64_t.
    CStrMap vars(8, 0);
    const int64_t zero = 0;
    // SEL is bound to 0 for the whole table, so 10 + (SEL = 0 || SEL) gives 10 + 1 = 11.
    vars.AddString("SEL", &zero);
    const IntResult r = evalInt(GetParam().formula, &vars);
    // The message is streamed only when the assertion fails, and then r.error is not null. The
    // assertion ends the test, so a value left at its marker is not compared below.
    ASSERT_EQ(r.error, nullptr) << GetParam().formula << ": " << r.error;
    EXPECT_EQ(r.value, GetParam().expected) << GetParam().formula;
}

INSTANTIATE_TEST_SUITE_P(Table, IntFormula, testing::ValuesIn(kIntCases));

struct DoubleCase
{
    const char* formula;
    double expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DoubleCase& c, std::ostream* os)
{
    *os << c.formula;
}

const DoubleCase kDoubleCases[] = {
    {"24+2*8", 40},
    {"2**10*2", 2048},
    {"10/4", 2.5},
    {"2.5*4", 10},
    {"2.1=2", 0},
    {"10%3", 1},
    {"7.5%2", 1.5},
    {"1<<4", 16},
    {"16>>4", 1},
    {"~255", -256},
    {"255 & 8", 8},
    {"255.9 & 8.7", 8},
    {"128 | 8", 136},
    {"3 ^ 1", 2},
    {"1=1?1:0", 1},
    {"(2=2)&&(1=2)", 0},
    {"0.5 && 0.25", 1},
    {"4*-3", -12},
    {"-2**2", 4},
    {"2**-1", 0.5},
    {"2**0.5", std::sqrt(2.0)},
    {"SGN(-2)", -1},
    {"NEG(-1)", 1},
    {"ABS(-2.5)", 2.5},
    {"TRUNC(-11.9)", -11},
    {"FLOOR(-11.9)", -12},
    {"CEIL(-11.9)", -11},
    {"ROUND(-20.9)", -21},
    {"ROUND(-2.5)", -3},
    {"ROUND(10.11, 1)", 10.1},
    {"ROUND(1234.5, -2)", 1200},
    {"LN(E)", 1},
    {"LG(10)", 1},
    {"COS(PI)", -1},
    {"SIN(0)", 0},
    {"TAN(0)", 0},
    {"ASIN(1)", M_PI / 2},
    {"ACOS(1)", 0},
    {"ATAN(1)", M_PI / 4},
    {"EXP(0)", 1},
    {"SQRT(2.25)", 1.5},
    {"POW(2, 0.5)", std::sqrt(2.0)},
    {"sqrt(16)", 4},
    {"0x10 / 32", 0.5},
    {"0xFFFFFFFFFFFFFFFF & 0xFF", 255},
    {"1 / 3", 1.0 / 3.0},
    {"9223372036854775807 + 1", 9223372036854775808.0},
    // Decimal literals above INT64_MAX keep their value (integer formulas take their bits).
    {"9223372036854775808", 9223372036854775808.0},
    {"-9223372036854775808", -9223372036854775808.0},
    {"10000000000000000000 / 2", 5e18},
    {"18446744073709551615 > 0", 1},
    {"1e-3 * 1000", 1},
    {"!0.5", 0},
    {"1 ? 2.5 : 3.5", 2.5},
    {"0 ? 2.5 : 3.5", 3.5},
};

// Where the integer table truncates, these rows keep the fraction: 10/4 is 2.5 and 2**-1 is 0.5.
// Bitwise operators still work on whole numbers, so 255.9 & 8.7 is 255 & 8 = 8.
class DoubleFormula : public testing::TestWithParam<DoubleCase>
{
};

TEST_P(DoubleFormula, Evaluates)
{
    const DoubleResult r = evalDouble(GetParam().formula);
    ASSERT_EQ(r.error, nullptr) << GetParam().formula << ": " << r.error;
    // The absolute tolerance absorbs rounding in functions such as LN and COS. Near 2^63
    // neighbouring doubles are at least 1024 apart, so for those rows it amounts to an exact
    // match.
    EXPECT_NEAR(r.value, GetParam().expected, 1e-12) << GetParam().formula;
}

INSTANTIATE_TEST_SUITE_P(Table, DoubleFormula, testing::ValuesIn(kDoubleCases));

TEST(MathParserDouble, DivisionByZeroFollowsIeee)
{
    DoubleResult r = evalDouble("1/0");
    ASSERT_EQ(r.error, nullptr);
    EXPECT_TRUE(std::isinf(r.value) && r.value > 0);
    r = evalDouble("SQRT(-1)");
    ASSERT_EQ(r.error, nullptr);
    EXPECT_TRUE(std::isnan(r.value));
    // The remainder does not follow the rule for division: a zero divisor is an error in double
    // formulas as well.
    EXPECT_STREQ(evalDouble("5 % 0").error, "Division by zero");
}

// Malformed or failing formulas: an error text in both modes, the result untouched.
const char* const kBadFormulas[] = {
    "",
    "   ",
    "1 +",
    "+",
    "(1 + 2",
    "1 + 2)",
    "()",
    "1 2",
    "1 ? 2",
    "1 ? 2 :",
    "? 1 : 2",
    "1 == 1",
    "1 != 2",
    "1 ! 2",
    "1 $ 2",
    "1 # 2",
    "a b",
    "FOO(1)",
    "SIN()",
    "SIN(1, 2)",
    "POW(2)",
    "ROUND(1, 2, 3)",
    "SIN(1,",
    "SIN 1",
    "0x",
    "0xG",
    "0x1FFFFFFFFFFFFFFFF",
    "99999999999999999999",
    "1e999",
    "12AB",
    "1.2.3",
    "1..2",
    "&& 1",
    "1 &&",
    "1 <",
    "<< 2",
    "\x01",
    "1 +\xff",
    "UNBOUND + 1",
};

// Each row must fail in both parsers, and the helpers also check that the result kept its marker.
// Most rows break the syntax, but UNBOUND + 1 is well formed and fails because no variable table
// is attached, and 99999999999999999999 is too large for 64 bits.
class BadFormula : public testing::TestWithParam<const char*>
{
};

TEST_P(BadFormula, FailsWithText)
{
    const IntResult i = evalInt(GetParam());
    // This has to be an assertion that ends the test, because strlen on a null pointer would crash
    // the program.
    ASSERT_NE(i.error, nullptr) << GetParam();
    EXPECT_GT(std::strlen(i.error), 0u);
    const DoubleResult d = evalDouble(GetParam());
    ASSERT_NE(d.error, nullptr) << GetParam();
    EXPECT_GT(std::strlen(d.error), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, BadFormula, testing::ValuesIn(kBadFormulas));

TEST(MathParserInt, DivisionByZeroIsAnError)
{
    EXPECT_STREQ(evalInt("1/0").error, "Division by zero");
    EXPECT_STREQ(evalInt("1%0").error, "Division by zero");
    // A negative power is a reciprocal, so 0**-1 means 1/0. With a base of 2 the same power gives
    // 0.5, which the integer table expects as 0.
    EXPECT_STREQ(evalInt("0**-1").error, "Division by zero");
    EXPECT_STREQ(evalInt("5/(3-3)").error, "Division by zero");
}

TEST(MathParserInt, UnrepresentableResultIsAnError)
{
    EXPECT_NE(evalInt("1/0.0").error, nullptr);
    EXPECT_NE(evalInt("SQRT(-1)").error, nullptr);
    // 1e19 is above INT64_MAX, about 9.22e18, and is refused rather than wrapped. Plain integer
    // literals behave differently: 18446744073709551615 is accepted in the integer table and gives
    // -1.
    EXPECT_NE(evalInt("1e19").error, nullptr);
    EXPECT_EQ(evalInt("-9.2e18").value, -9200000000000000000LL);
}

TEST(MathParser, ConditionalsSkipTheUnusedSide)
{
    CStrMap vars(8, 0);
    const int64_t x = 0;
    vars.AddString("X", &x);
    // X is 0, so evaluating 100 / X would fail. A result without an error shows that the unused
    // side was jumped over, not computed and thrown away.
    EXPECT_EQ(evalInt("X = 0 ? 0 : 100 / X", &vars).value, 0);
    EXPECT_EQ(evalInt("X <> 0 && 100 / X", &vars).error, nullptr);
    EXPECT_EQ(evalInt("X = 0 || 100 / X", &vars).value, 1);
    // An unbound name is an error only when evaluation reaches it. The next two checks turn the
    // choice round, so that the failing side is the one used.
    EXPECT_EQ(evalInt("X ? MISSING : 3", &vars).value, 3);
    EXPECT_STREQ(evalInt("X ? 3 : MISSING", &vars).error, "Unknown variable");
    EXPECT_STREQ(evalInt("X = 0 ? 100 / X : 0", &vars).error, "Division by zero");
}

TEST(MathParser, VariablesMatchWithoutRegardToCase)
{
    CStrMap vars(8, 0);
    const int64_t v = 7;
    const int64_t max = 100;
    EXPECT_TRUE(vars.AddString("Gain", &v));
    EXPECT_TRUE(vars.AddString("X.MAX", &max));
    EXPECT_EQ(evalInt("GAIN + gain + GaIn", &vars).value, 21);
    EXPECT_EQ(evalInt("x.max - X.Max", &vars).value, 0);
    EXPECT_EQ(evalInt("X.MAX", &vars).value, 100);
    // The dot belongs to the name, so binding X.MAX does not bind X.
    EXPECT_STREQ(evalInt("X", &vars).error, "Unknown variable");
}

// Tables of many names: the hash index, entries set by number, names dropped from the end,
// and a formula's names resolved once staying right while the names change.
TEST(MathParser, ManyVariablesAndTheirEntries)
{
    CStrMap vars(8, 0);
    std::string formula;
    for (int i = 0; i < 300; ++i)
    {
        const std::string name = "Var" + std::to_string(i);
        const int64_t value = i;
        // AddEntry returns the position of the entry. Here i is both the position and the value,
        // so the sum of the formula is 299 * 300 / 2 = 44850.
        EXPECT_EQ(vars.AddEntry(name.c_str(), name.size(), &value), i);
        formula += (i ? "+" : "") + name;
    }
    const int64_t same = 1000;
    EXPECT_EQ(vars.AddEntry("VAR7", 4, &same), 7); // the same name, another case
    EXPECT_EQ(vars.Count(), 300);
    // Replacing the 7 of Var7 by 1000 gives 44850 - 7 + 1000 = 45843. The formula text stays the
    // same through the following steps while the table changes under it.
    EXPECT_EQ(evalInt(formula.c_str(), &vars).value, 299 * 300 / 2 - 7 + 1000);
    const int64_t zero = 0;
    vars.SetValue(7, &zero);
    EXPECT_EQ(evalInt(formula.c_str(), &vars).value, 299 * 300 / 2 - 7);

    // Names added for one evaluation and dropped again; another name in their place.
    const std::string withExtra = formula + "+EXTRA";
    const int64_t extra = 5;
    EXPECT_STREQ(evalInt(withExtra.c_str(), &vars).error, "Unknown variable");
    vars.AddString("EXTRA", &extra);
    EXPECT_EQ(evalInt(withExtra.c_str(), &vars).value, 299 * 300 / 2 - 7 + 5);
    // Truncate keeps the first 300 entries, so it drops EXTRA and leaves the numbered names in
    // place.
    vars.Truncate(300);
    EXPECT_FALSE(vars.FindString("EXTRA", nullptr));
    EXPECT_STREQ(evalInt(withExtra.c_str(), &vars).error, "Unknown variable");
    // OTHER now takes position 300, where EXTRA used to be. A formula that remembered only the
    // position would read the 5 of OTHER instead of reporting an unknown name.
    vars.AddString("OTHER", &extra);
    EXPECT_STREQ(evalInt(withExtra.c_str(), &vars).error, "Unknown variable");
    vars.Truncate(300);
    // The name returns at the same position in another case and with another value, so the sum
    // must now use 1000 and not the earlier 5.
    vars.AddString("extra", &same);
    EXPECT_EQ(evalInt(withExtra.c_str(), &vars).value, 299 * 300 / 2 - 7 + 1000);
    EXPECT_TRUE(vars.FindString("Var299", nullptr));
    // A constant's name among them.
    EXPECT_EQ(evalInt((formula + "+0*PI").c_str(), &vars).value, 299 * 300 / 2 - 7);
    // The last names dropped and added again the other way round: each keeps its own value.
    vars.Truncate(300);
    // The extra term makes a swap visible. Var298 and Var299 both occur in the plain sum, which
    // would stay the same if their values were exchanged.
    const std::string weighted = formula + "+1000*Var298";
    const int64_t base = 299 * 300 / 2 - 7;
    EXPECT_EQ(evalInt(weighted.c_str(), &vars).value, base + 1000 * 298);
    vars.Truncate(298);
    const int64_t one = 1;
    const int64_t two = 2;
    // The names return in reverse order, so each sits at the position the other had before.
    EXPECT_EQ(vars.AddEntry("Var299", 6, &one), 298);
    EXPECT_EQ(vars.AddEntry("Var298", 6, &two), 299);
    // The base of 44843 loses 298 and 299, gains 1 and 2, and the weighted term adds 2000, which
    // makes 46249. With a stale position Var298 would read 1 and the result would be 45249.
    EXPECT_EQ(evalInt(weighted.c_str(), &vars).value, base - 298 - 299 + 1 + 2 + 1000 * 2);
    vars.Truncate(0);
    EXPECT_FALSE(vars.FindString("Var0", nullptr));
    EXPECT_STREQ(evalInt(formula.c_str(), &vars).error, "Unknown variable");
}

TEST(MathParser, LargeIntegerVariablesStayExact)
{
    CStrMap vars(8, 0);
    const int64_t big = INT64_MAX;
    vars.AddString("BIG", &big);
    EXPECT_EQ(evalInt("BIG - 1", &vars).value, INT64_MAX - 1);
    // INT64_MAX has no exact double. Converted to double, both sides would round to 2^63 and
    // compare equal, so the expected 0 proves that the comparison is done on integers.
    EXPECT_EQ(evalInt("BIG = 9223372036854775806", &vars).value, 0);
    EXPECT_EQ(evalInt("BIG & 0xF", &vars).value, 0xF);
    EXPECT_EQ(evalInt("BIG + 1", &vars).value, INT64_MIN);
}

TEST(MathParser, TableCopiesValuesAndLaterNameReplaces)
{
    CStrMap vars(8, 0);
    int64_t buffer = 3;
    vars.AddString("A", &buffer);
    buffer = 4;
    vars.AddString("B", &buffer);
    buffer = 99;
    // The buffer holds 99 by now, so 3 * 10 + 4 = 34 is possible only if the table copied the
    // value at each AddString.
    EXPECT_EQ(evalInt("A * 10 + B", &vars).value, 34);
    EXPECT_EQ(vars.Count(), 2);

    buffer = 5;
    // Names match without regard to case, so this replaces the value of A and the count stays at
    // 2.
    vars.AddString("a", &buffer);
    EXPECT_EQ(vars.Count(), 2);
    EXPECT_EQ(evalInt("A", &vars).value, 5);

    // A null name, an empty name and a null value are each refused with false and must add no
    // entry.
    EXPECT_FALSE(vars.AddString(nullptr, &buffer));
    EXPECT_FALSE(vars.AddString("", &buffer));
    EXPECT_FALSE(vars.AddString("C", nullptr));
    EXPECT_EQ(vars.Count(), 2);

    vars.Clear();
    EXPECT_EQ(vars.Count(), 0);
    EXPECT_STREQ(evalInt("A", &vars).error, "Unknown variable");
}

TEST(MathParser, TableGrowsBeyondItsInlineStorage)
{
    CStrMap vars(8, 0);
    std::string formula;
    int64_t expected = 0;
    for (int64_t i = 0; i < 200; ++i)
    {
        const std::string name = "VARIABLE_WITH_A_RATHER_LONG_NAME_" + std::to_string(i);
        // The address of the loop variable is passed each time, which works because the table
        // copies the value during the call.
        vars.AddString(name.c_str(), &i);
        formula += (i ? "+" : "") + name;
        expected += i;
    }
    EXPECT_EQ(vars.Count(), 200);
    EXPECT_EQ(evalInt(formula.c_str(), &vars).value, expected);
    int64_t found = 0;
    // FindString writes the value through its second argument. Tests that ask only whether a name
    // exists pass null there.
    EXPECT_TRUE(vars.FindString("variable_with_a_rather_long_name_150", &found));
    EXPECT_EQ(found, 150);
}

TEST(MathParser, DoubleVariablesAndConstants)
{
    CStrMap vars(8, 0);
    const double to = 2.5;
    vars.AddString("TO", &to);
    EXPECT_DOUBLE_EQ(evalDouble("TO * 2", &vars).value, 5.0);
    EXPECT_DOUBLE_EQ(evalDouble("to / 2", &vars).value, 1.25);

    // A variable named like a constant hides the constant.
    const double e = 10;
    vars.AddString("E", &e);
    EXPECT_DOUBLE_EQ(evalDouble("E * 2", &vars).value, 20.0);
    EXPECT_NEAR(evalDouble("PI").value, M_PI, 1e-15);
}

TEST(MathParser, ValueSizeBelowEightZeroFills)
{
    // With values of four bytes the table takes the first four bytes of the int64_t. On a
    // little-endian machine these are the low half, 0x55667788, and the upper half reads back as
    // zero.
    CStrMap vars(4, 0);
    const int64_t v = 0x1122334455667788LL;
    vars.AddString("V", &v);
    EXPECT_EQ(evalInt("V", &vars).value, 0x55667788LL);
}

TEST(MathParser, FormulaGivenAtConstruction)
{
    CStrMap vars(8, 0);
    int64_t x = 6;
    vars.AddString("X", &x);
    CInt64MathParser parser("X * 7");
    parser.Parameters = &vars;
    int64_t r = 0;
    // A null formula makes Parse use the one given to the constructor, so this evaluates 6 * 7.
    EXPECT_EQ(parser.Parse(nullptr, &r, true), nullptr);
    EXPECT_EQ(r, 42);
    // A formula given to Parse takes precedence over the stored one.
    EXPECT_EQ(parser.Parse("X + 1", &r, true), nullptr);
    EXPECT_EQ(r, 7);

    CMathParser none(nullptr);
    double d = 0;
    // With no formula from either side there is nothing to evaluate, and Parse must return an
    // error.
    EXPECT_NE(none.Parse(nullptr, &d, true), nullptr);
    CMathParser bad("1 +");
    // A syntax error in a stored formula is reported by Parse, so a caller has to check there.
    EXPECT_NE(bad.Parse(nullptr, &d, true), nullptr);
}

TEST(MathParser, SyntaxCheckOnlyNeedsNoVariablesOrResult)
{
    CInt64MathParser parser(nullptr);
    // With false as the last argument Parse checks the syntax and evaluates nothing, so the
    // unbound name, the division by zero and the null result pointer are all accepted.
    EXPECT_EQ(parser.Parse("UNBOUND / 0", nullptr, false), nullptr);
    EXPECT_NE(parser.Parse("1 +", nullptr, false), nullptr);
    // Once evaluation is requested, a null result pointer is an error even for a valid formula.
    EXPECT_NE(parser.Parse("1", nullptr, true), nullptr);
}

TEST(MathParser, ErrorTextsOutliveTheEvaluator)
{
    const char* compileError = nullptr;
    const char* runError = nullptr;
    {
        CInt64MathParser parser(nullptr);
        int64_t r = 0;
        // The block produces one error from compiling and one from evaluating, since the two texts
        // could come from different places. Both are read after the parser is gone.
        compileError = parser.Parse("(1", &r, true);
        runError = parser.Parse("1/0", &r, true);
    }
    {
        // Flood the formula cache so any text it owned would be gone.
        CMathParser parser(nullptr);
        double d = 0;
        for (int i = 0; i < 10000; ++i)
            parser.Parse(("1 + " + std::to_string(i)).c_str(), &d, true);
    }
    ASSERT_NE(compileError, nullptr);
    ASSERT_NE(runError, nullptr);
    EXPECT_STREQ(compileError, "Missing ')'");
    EXPECT_STREQ(runError, "Division by zero");
}

TEST(MathParser, NestingIsBounded)
{
    const std::string deepParens = std::string(100000, '(') + "1" + std::string(100000, ')');
    // The depth must be limited by the parser itself. Recursion over 100000 levels could exhaust
    // the stack and end the whole test program instead of giving an error.
    EXPECT_STREQ(evalInt(deepParens.c_str()).error, "Formula nested too deeply");
    const std::string deepUnary = std::string(100000, '-') + "1";
    EXPECT_STREQ(evalDouble(deepUnary.c_str()).error, "Formula nested too deeply");
    std::string deepPower = "2";
    std::string deepTernary = "1";
    std::string deepCalls = "1";
    for (int i = 0; i < 20000; ++i)
    {
        // Powers group from the right, so each added **1 nests one level deeper although the text
        // has no parentheses.
        deepPower += "**1";
        // The earlier text becomes the else side of a new conditional: 1?3:1 after the first
        // round, 1?2:1?3:1 after the second.
        deepTernary = "1?" + std::string(i % 2 ? "2:" : "3:") + deepTernary;
    }
    for (int i = 0; i < 5000; ++i)
        deepCalls = "ABS(" + deepCalls + ")";
    EXPECT_NE(evalInt(deepPower.c_str()).error, nullptr);
    EXPECT_NE(evalInt(("1?2:" + deepTernary).c_str()).error, nullptr);
    EXPECT_NE(evalInt(deepCalls.c_str()).error, nullptr);

    // Nesting as deep as real descriptions use works, and a long flat chain is no nesting.
    const std::string parens100 = std::string(100, '(') + "5" + std::string(100, ')');
    EXPECT_EQ(evalInt(parens100.c_str()).value, 5);
    std::string chain = "0";
    for (int i = 0; i < 50; ++i)
        chain = "(X=" + std::to_string(i) + ")?" + std::to_string(i * 10) + ":(" + chain + ")";
    CStrMap vars(8, 0);
    const int64_t x = 3;
    vars.AddString("X", &x);
    // The outermost test is X=49 and the innermost X=0. With X = 3 the tests from 49 down to 4
    // fail, and X=3 then gives 3 * 10 = 30.
    EXPECT_EQ(evalInt(chain.c_str(), &vars).value, 30);
    std::string flat = "1";
    for (int i = 0; i < 20000; ++i)
        flat += "+1";
    // Additions group from the left, so 20000 of them must not count as depth. The result is 1 +
    // 20000.
    EXPECT_EQ(evalInt(flat.c_str()).value, 20001);
}

// Random texts over the formula alphabet: every one either evaluates or gives an error.
TEST(MathParser, RandomInputNeverCrashes)
{
    static const char* const kPieces[] = {"(",
                                          ")",
                                          "+",
                                          "-",
                                          "*",
                                          "/",
                                          "%",
                                          "**",
                                          "<<",
                                          ">>",
                                          "<",
                                          ">",
                                          "<=",
                                          ">=",
                                          "=",
                                          "<>",
                                          "&",
                                          "|",
                                          "^",
                                          "&&",
                                          "||",
                                          "~",
                                          "!",
                                          "?",
                                          ":",
                                          ",",
                                          "0",
                                          "1",
                                          "-1",
                                          "0x7f",
                                          "2.5",
                                          ".5",
                                          "1e3",
                                          "X",
                                          "y",
                                          "PI",
                                          "E",
                                          "SQRT(",
                                          "ROUND(",
                                          "POW(",
                                          "NEG(",
                                          " ",
                                          "9223372036854775807",
                                          "@"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    CStrMap ivars(8, 0);
    CStrMap dvars(8, 0);
    const int64_t iv = -3;
    const double dv = 0.75;
    ivars.AddString("X", &iv);
    ivars.AddString("Y", &iv);
    dvars.AddString("X", &dv);
    dvars.AddString("Y", &dv);
    int ok = 0;
    for (int n = 0; n < 20000; ++n)
    {
        std::string text;
        const int count = 1 + int(rng() % 12);
        for (int k = 0; k < count; ++k)
            text += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
        // The same text goes to both parsers, but their results are not compared, because integer
        // and double rules differ. The test asks that both return and that an error comes with a
        // text that is not empty.
        CInt64MathParser ip(nullptr);
        ip.Parameters = &ivars;
        int64_t ir = 0;
        const char* ie = ip.Parse(text.c_str(), &ir, true);
        CMathParser dp(nullptr);
        dp.Parameters = &dvars;
        double dr = 0;
        const char* de = dp.Parse(text.c_str(), &dr, true);
        if (!ie)
            ++ok;
        if (ie)
        {
            ASSERT_GT(std::strlen(ie), 0u);
        }
        if (de)
        {
            ASSERT_GT(std::strlen(de), 0u);
        }
    }
    // Without this lower bound the loop would also pass if nearly every text were rejected early
    // and evaluation hardly ran.
    EXPECT_GT(ok, 100); // the generator does produce valid formulas
}

TEST(MathParser, ThreadsEvaluateIndependently)
{
    std::vector<std::thread> threads;
    // Each thread writes to its own element, so no lock is needed. The vector must keep its size
    // while the threads run, as they hold a reference to it.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t, &failures]
            {
                // Each thread has its own table and parsers, so any state the threads share is
                // inside the parser library.
                CStrMap vars(8, 0);
                for (int64_t i = 0; i < 2000; ++i)
                {
                    vars.Clear();
                    vars.AddString("X", &i);
                    CInt64MathParser parser(nullptr);
                    parser.Parameters = &vars;
                    int64_t r = 0;
                    // The remainder takes seven values, so a thread repeats seven texts while X
                    // changes, and a reused formula must read the current X. For t = 2 and i = 10
                    // the text is X * 3 + 3, which gives 33.
                    const std::string formula =
                        "X * " + std::to_string(t + 1) + " + " + std::to_string(i % 7);
                    if (parser.Parse(formula.c_str(), &r, true) || r != i * (t + 1) + i % 7)
                        ++failures[size_t(t)];
                }
            });
    }
    // Joining first ensures that the counts are final before they are read and that the captured
    // vector outlives the threads.
    for (std::thread& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

// Formulas of the real descriptions ------------------------------------------------

std::string xmlUnescape(std::string s)
{
    std::string out;
    for (size_t i = 0; i < s.size();)
    {
        // A CDATA section is copied as it stands, without decoding entities inside it. The 9 is
        // the length of the opening mark, and a section without an end runs to the end of the
        // text.
        if (s.compare(i, 9, "<![CDATA[") == 0)
        {
            const size_t end = s.find("]]>", i + 9);
            const size_t stop = end == std::string::npos ? s.size() : end;
            out.append(s, i + 9, stop - i - 9);
            i = end == std::string::npos ? s.size() : end + 3;
            continue;
        }
        static const struct
        {
            const char* entity;
            char c;
        } kEntities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool replaced = false;
        // Decoded characters go straight to the output and are not scanned again, so &amp;lt;
        // becomes &lt; and not a less-than sign.
        for (const auto& e : kEntities)
        {
            const size_t len = std::strlen(e.entity);
            if (s.compare(i, len, e.entity) == 0)
            {
                out += e.c;
                i += len;
                replaced = true;
                break;
            }
        }
        // Text that matches none of the five entities is copied one character at a time, including
        // numeric character references.
        if (!replaced)
            out += s[i++];
    }
    return out;
}

// Texts of every <TAG>...</TAG> in the file (tags without attributes).
void collectElements(const std::string& xml, const char* tag, std::vector<std::string>& out)
{
    // The closing bracket is part of the search text, so looking for Formula does not also match
    // FormulaTo or FormulaFrom, and no element is collected under two tags.
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    for (size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos))
    {
        pos += open.size();
        const size_t end = xml.find(close, pos);
        // An element without a closing tag ends the search, and what was collected before it is
        // kept.
        if (end == std::string::npos)
            break;
        out.push_back(xmlUnescape(xml.substr(pos, end - pos)));
        pos = end;
    }
}

// Names of every <pVariable Name="..."> and <Constant Name="..."> in the file.
std::vector<std::string> collectNames(const std::string& xml)
{
    std::vector<std::string> names;
    // The search expects Name to be the first attribute, after one space and in double quotes.
    // Results are grouped by kind of element, not in file order.
    for (const char* open : {"<pVariable Name=\"", "<Constant Name=\"", "<Expression Name=\""})
    {
        const size_t len = std::strlen(open);
        for (size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos))
        {
            pos += len;
            const size_t end = xml.find('"', pos);
            if (end == std::string::npos)
                break;
            names.push_back(xml.substr(pos, end - pos));
        }
    }
    return names;
}

TEST(MathParserCorpus, EveryFormulaOfTheRealDescriptionsParses)
{
    DIR* dir = opendir(KX_CORPUS_DIR);
    if (!dir)
        GTEST_SKIP() << "corpus folder " << KX_CORPUS_DIR << " is absent";
    std::vector<std::string> files;
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        // The length check keeps the subtraction from wrapping round on short names such as the
        // dot entries of the folder.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
            files.push_back(std::string(KX_CORPUS_DIR) + "/" + name);
    }
    closedir(dir);
    if (files.empty())
        GTEST_SKIP() << "no descriptions in " << KX_CORPUS_DIR;

    // One description ships a formula cut off after its operator.
    const std::string kBroken = "SOFTWARESIGNALSELECTORINDEX * ";
    size_t formulas = 0;
    size_t evaluated = 0;
    for (const std::string& path : files)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string xml = ss.str();
        std::vector<std::string> texts;
        for (const char* tag : {"Formula", "FormulaTo", "FormulaFrom"})
            collectElements(xml, tag, texts);

        // Every name the file binds, worth 1, so formulas run through their operators.
        CStrMap ivars(8, 0);
        CStrMap dvars(8, 0);
        const int64_t one = 1;
        const double dOne = 1.0;
        for (std::string name : collectNames(xml))
        {
            // A name that occurs twice in the file just replaces its earlier entry, so the list
            // needs no clearing of duplicates.
            ivars.AddString(name.c_str(), &one);
            dvars.AddString(name.c_str(), &dOne);
        }
        // TO and FROM are bound here by hand, so conversion formulas that use them can be
        // evaluated without the file declaring these names.
        for (const char* name : {"TO", "FROM"})
        {
            ivars.AddString(name, &one);
            dvars.AddString(name, &dOne);
        }

        for (const std::string& text : texts)
        {
            ++formulas;
            CInt64MathParser ip(nullptr);
            ip.Parameters = &ivars;
            CMathParser dp(nullptr);
            dp.Parameters = &dvars;
            // The text must match exactly, including the space at its end. The formula is counted
            // but not evaluated.
            if (text == kBroken)
            {
                EXPECT_NE(ip.Parse(text.c_str(), nullptr, false), nullptr);
                continue;
            }
            // Syntax is checked apart from evaluation, because a parse error is a failure here
            // while some evaluation errors are tolerated below.
            EXPECT_EQ(ip.Parse(text.c_str(), nullptr, false), nullptr) << path << ": " << text;
            EXPECT_EQ(dp.Parse(text.c_str(), nullptr, false), nullptr) << path << ": " << text;

            int64_t ir = 0;
            double dr = 0;
            const char* ie = ip.Parse(text.c_str(), &ir, true);
            const char* de = dp.Parse(text.c_str(), &dr, true);
            for (const char* e : {ie, de})
            {
                if (e)
                {
                    // With each name worth 1, a divisor such as A - B becomes 0, and a formula may
                    // use a name that collectNames does not find. These two errors come from the
                    // test's own values, so they are accepted.
                    EXPECT_TRUE(std::strcmp(e, "Division by zero") == 0 ||
                                std::strcmp(e, "Unknown variable") == 0)
                        << path << ": " << text << ": " << e;
                }
            }
            evaluated += ie == nullptr;
        }
    }
    // These limits catch a search that silently finds too little. With 2000 formulas, more than
    // 1000 must evaluate as integers without an error.
    EXPECT_GT(formulas, 1000u);
    EXPECT_GT(evaluated, formulas / 2);
}

} // namespace
