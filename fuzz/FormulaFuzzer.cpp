// Formula evaluator: the input is a formula, evaluated in both arithmetics with a few
// variables, then checked for syntax only.
#include "fuzz/FuzzSupport.h"
#include "mathparser/MathParser.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kxfuzz::prepareProcess();
    // The copy supplies the terminating zero that c_str() hands on, since the fuzzer's bytes carry
    // none.
    const std::string formula(reinterpret_cast<const char*>(data), size);
    // Values pair with the names below by index, so Zero holds INT64_MIN and x1 holds -1; their
    // quotient would be 2^63, one more than int64_t can hold.
    const int64_t ints[] = {0, 1, -1, INT64_MIN};
    const double doubles[] = {0.0, 2.5, -1e308, 1e-300};
    CStrMap intVars(8);
    CStrMap doubleVars(8);
    const char* names[] = {"A", "VAR", "x1", "Zero"};
    for (int i = 0; i < 4; ++i)
    {
        intVars.AddString(names[i], &ints[i]);
        doubleVars.AddString(names[i], &doubles[i]);
    }
    int64_t intResult = 0;
    CInt64MathParser intParser;
    intParser.Parameters = &intVars;
    intParser.Parse(formula.c_str(), &intResult);
    intParser.Parse(formula.c_str(), &intResult, false);
    double doubleResult = 0;
    CMathParser doubleParser(formula.c_str());
    doubleParser.Parameters = &doubleVars;
    // The formula already went in through the constructor, so null takes its place here.
    doubleParser.Parse(nullptr, &doubleResult);
    return 0;
}
