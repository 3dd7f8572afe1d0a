/*
 * Evaluates formula text in double or in 64-bit integer arithmetic by running a compiled stack
 * program. Parse hands the text to run, which takes the program from a per-thread cache or, for a
 * null text, from the parser itself, and then lets evaluate step through the instructions.
 * evaluate is written once and draws its arithmetic from DoubleMode or IntMode, whose value type
 * also decides how the 8 bytes of a table entry are read. Failures travel back as pointers to
 * text, null meaning success. The cache and the scratch buffers are thread-local, so no locks are
 * taken.
 */
#include "mathparser/MathParser.h"

#include "mathparser/MathProgram.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kxmath
{
namespace
{

const char* const kDivisionByZero = "Division by zero";
constexpr double kPi = 3.14159265358979323846;
constexpr double kE = 2.71828182845904523536;

// Parsed programs of this thread, by formula text.
class ProgramCache
{
public:
    // A miss parses the text and stores the program even if it failed to compile, so a bad formula
    // returns its error next time without a second parse. The returned reference points into the
    // map and dies when a later call clears it; copy the shared_ptr to keep the program longer.
    const std::shared_ptr<const Program>& get(std::string_view text)
    {
        auto it = m_map.find(text);
        if (it != m_map.end())
            return it->second;
        if (m_map.size() >= kMaxEntries)
            m_map.clear(); // programs still held by evaluators stay alive
        auto prog = std::make_shared<Program>();
        prog->text.assign(text.data(), text.size());
        Compile(*prog);
        // The key views the text inside the heap-allocated Program, not the caller's buffer, which
        // may be gone by the next call. It is made before prog is moved from, and text must not
        // change afterwards or lookups break.
        const std::string_view key(prog->text);
        return m_map.emplace(key, std::move(prog)).first->second;
    }

private:
    static constexpr size_t kMaxEntries = 8192;
    std::unordered_map<std::string_view, std::shared_ptr<const Program>> m_map;
};

const std::shared_ptr<const Program>& cachedProgram(const char* text)
{
    thread_local ProgramCache cache;
    return cache.get(std::string_view(text));
}

// Integer value of a double for the bitwise operators: truncated; values from 2^63 up to
// 2^64 keep their unsigned bits (so 0xFFFFFFFFFFFFFFFF survives a double); others saturate.
int64_t toInt(double d)
{
    // NaN fails every comparison below, so without this test it would come out as INT64_MAX.
    if (std::isnan(d))
        return 0;
    // Converting a double outside the target range is undefined in C++, hence the bounds. The
    // upper one is exclusive because 2^63 is already one more than INT64_MAX.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<int64_t>(d);
    // The detour through uint64_t keeps the bit pattern: 2^63 gives INT64_MIN, and 2^63 + 2048
    // gives INT64_MIN + 2048.
    if (d >= 9223372036854775808.0 && d < 18446744073709551616.0)
        return static_cast<int64_t>(static_cast<uint64_t>(d));
    return d < 0 ? INT64_MIN : INT64_MAX;
}

// Integer operations, two's complement wrap-around.
int64_t wrapAdd(int64_t a, int64_t b)
{
    // Unsigned addition wraps modulo 2^64 where signed overflow would be undefined: INT64_MAX + 1
    // becomes INT64_MIN.
    return int64_t(uint64_t(a) + uint64_t(b));
}
int64_t wrapSub(int64_t a, int64_t b)
{
    return int64_t(uint64_t(a) - uint64_t(b));
}
int64_t wrapMul(int64_t a, int64_t b)
{
    return int64_t(uint64_t(a) * uint64_t(b));
}

int64_t shiftLeft(int64_t a, int64_t n)
{
    // The language leaves negative counts and counts of 64 or more undefined, so they get a fixed
    // result of 0.
    return n < 0 || n >= 64 ? 0 : int64_t(uint64_t(a) << n);
}

int64_t shiftRight(int64_t a, int64_t n)
{
    // A count out of range leaves nothing but copies of the sign bit: -5 gives -1 and 5 gives 0.
    if (n < 0 || n >= 64)
        return a < 0 ? -1 : 0;
    return a >> n; // arithmetic
}

// Returns false, with out untouched, when zero is raised to a negative power. Overflow is no
// failure; the product wraps.
bool intPow(int64_t base, int64_t exp, int64_t& out)
{
    if (exp < 0)
    {
        if (base == 0)
            return false;
        // The true result 1/base^n truncates to 0 unless base is 1 or -1: 2 to the -1 is 0, while
        // -1 to the -3 is -1. The lowest bit tells odd from even for negative exponents too.
        out = base == 1 ? 1 : base == -1 ? ((exp & 1) ? -1 : 1) : 0;
        return true;
    }
    uint64_t result = 1;
    uint64_t b = uint64_t(base);
    uint64_t e = uint64_t(exp);
    // Squares b once per exponent bit and multiplies it in where the bit is set. For 3 to the 5
    // (binary 101) result becomes 3, stays 3 while b goes from 9 to 81, and ends as 243. An
    // exponent of 0 skips the loop and gives 1.
    while (e)
    {
        if (e & 1)
            result *= b;
        b *= b;
        e >>= 1;
    }
    out = int64_t(result);
    return true;
}

// Operations common to both modes on integer operands (bitwise, shifts).
int64_t intBitwise(Op op, int64_t a, int64_t b)
{
    switch (op)
    {
    case Op::Shl:
        return shiftLeft(a, b);
    case Op::Shr:
        return shiftRight(a, b);
    case Op::BitAnd:
        return a & b;
    case Op::BitOr:
        return a | b;
    // Stands for BitXor. An operator added to isBitwise without a case of its own here would be
    // computed as an exclusive or.
    default:
        return a ^ b;
    }
}

bool isBitwise(Op op)
{
    return op == Op::Shl || op == Op::Shr || op == Op::BitAnd || op == Op::BitOr ||
           op == Op::BitXor;
}

// Double arithmetic and comparisons. Returns an error text or null.
const char* doubleBinary(Op op, double a, double b, double& out)
{
    switch (op)
    {
    case Op::Add:
        out = a + b;
        break;
    case Op::Sub:
        out = a - b;
        break;
    case Op::Mul:
        out = a * b;
        break;
    case Op::Div:
        out = a / b;
        break;
    case Op::Mod:
        // std::fmod would turn a zero divisor into NaN, so it is reported as an error; Div above
        // leaves the same case to floating-point rules.
        if (b == 0)
            return kDivisionByZero;
        out = std::fmod(a, b);
        break;
    case Op::Pow:
        out = std::pow(a, b);
        break;
    case Op::Lt:
        out = a < b;
        break;
    case Op::Le:
        out = a <= b;
        break;
    case Op::Gt:
        out = a > b;
        break;
    case Op::Ge:
        out = a >= b;
        break;
    case Op::Eq:
        out = a == b;
        break;
    case Op::Ne:
        out = a != b;
        break;
    default:
        // Both operands are truncated first, so 6.9 & 3.2 is 6 & 3, which is 2. Converting the
        // result back can round integers beyond 2^53.
        out = double(intBitwise(op, toInt(a), toInt(b)));
        break;
    }
    return nullptr;
}

// Scales, rounds halves away from zero and scales back: 2.346 to 2 digits goes 234.6, 235, 2.35.
// Negative digits round before the point: 1234 with -2 goes 12.34, 12, 1200.
double roundDigits(double x, double digits)
{
    const int64_t d = toInt(digits);
    if (d < -400 || d > 400)
        return d > 0 ? x : 0.0;
    const double scale = std::pow(10.0, double(d));
    const double scaled = x * scale;
    // Scaling can overflow: 1e300 with 20 digits would become infinite although it has no digits
    // there to round, so x comes back unchanged. NaN and infinities leave here as well.
    if (!std::isfinite(scaled) || scale == 0)
        return x;
    return std::round(scaled) / scale;
}

double doubleCall1(Fn fn, double x)
{
    switch (fn)
    {
    case Fn::Sgn:
        // Both comparisons are false for NaN, which therefore has sign 0.
        return double((x > 0) - (x < 0));
    case Fn::Neg:
        return -x;
    case Fn::Abs:
        return std::fabs(x);
    case Fn::Sqrt:
        return std::sqrt(x);
    case Fn::Trunc:
        return std::trunc(x);
    case Fn::Floor:
        return std::floor(x);
    case Fn::Ceil:
        return std::ceil(x);
    case Fn::Round:
        return std::round(x);
    case Fn::Sin:
        return std::sin(x);
    case Fn::Cos:
        return std::cos(x);
    case Fn::Tan:
        return std::tan(x);
    case Fn::Asin:
        return std::asin(x);
    case Fn::Acos:
        return std::acos(x);
    case Fn::Atan:
        return std::atan(x);
    case Fn::Exp:
        return std::exp(x);
    case Fn::Ln:
        return std::log(x);
    case Fn::Lg:
        return std::log10(x);
    default:
        return x;
    }
}

double doubleCall2(Fn fn, double x, double y)
{
    return fn == Fn::Round2 ? roundDigits(x, y) : std::pow(x, y);
}

// Double evaluation: every value is a double.
struct DoubleMode
{
    using V = double;
    static V fromInt(int64_t i) { return double(i); }
    // Reading the bits as unsigned keeps a literal such as 2^63 positive in double.
    static V fromUnsigned(int64_t bits) { return double(uint64_t(bits)); }
    static V fromDouble(double d) { return d; }
    static V fromBytes(const unsigned char* b)
    {
        double d;
        std::memcpy(&d, b, sizeof d);
        return d;
    }
    static V fromBool(bool b) { return b ? 1.0 : 0.0; }
    static bool truth(V v) { return v != 0; }
    static V neg(V v) { return -v; }
    static V bitNot(V v) { return double(~toInt(v)); }
    // a goes in by value as the operand and by reference as the result, so it is read before it is
    // overwritten.
    static const char* binary(Op op, V& a, V b) { return doubleBinary(op, a, b, a); }
    static bool add(V& a, V b)
    {
        a += b;
        return true;
    }
    static V call1(Fn fn, V x) { return doubleCall1(fn, x); }
    static V call2(Fn fn, V x, V y) { return doubleCall2(fn, x, y); }
};

// Integer evaluation: int64 with wrap-around; a float literal, constant or function
// result makes the operations it takes part in run in double.
struct IntValue
{
    // isDouble names the member that was written and may be read; fromInt and fromDouble set the
    // two together. A default-constructed value has neither set.
    union
    {
        int64_t i;
        double d;
    };
    bool isDouble;
    double asDouble() const { return isDouble ? d : double(i); }
    int64_t asInt() const { return isDouble ? toInt(d) : i; }
};

// Offers evaluate the same operations as DoubleMode, but each value carries its kind, so one
// double operand pulls an arithmetic operation into double: 7/2 is 3 and 7/2.0 is 3.5. Comparisons
// and bitwise operators lead back to integers.
struct IntMode
{
    using V = IntValue;
    static V fromInt(int64_t i)
    {
        V v;
        v.i = i;
        v.isDouble = false;
        return v;
    }
    // Integer evaluation wraps: a literal above INT64_MAX is its two's complement bits.
    static V fromUnsigned(int64_t bits) { return fromInt(bits); }
    static V fromDouble(double d)
    {
        V v;
        v.d = d;
        v.isDouble = true;
        return v;
    }
    static V fromBytes(const unsigned char* b)
    {
        int64_t i;
        std::memcpy(&i, b, sizeof i);
        return fromInt(i);
    }
    static V fromBool(bool b) { return fromInt(b ? 1 : 0); }
    static bool truth(const V& v) { return v.isDouble ? v.d != 0 : v.i != 0; }
    static V neg(const V& v) { return v.isDouble ? fromDouble(-v.d) : fromInt(wrapSub(0, v.i)); }
    static V bitNot(const V& v) { return fromInt(~v.asInt()); }

    // The sum of two integers (the common case of long sums); false leaves it to binary.
    static bool add(V& a, const V& b)
    {
        if (a.isDouble || b.isDouble)
            return false;
        a.i = wrapAdd(a.i, b.i);
        return true;
    }

    static const char* binary(Op op, V& a, const V& b)
    {
        // Must come before the test for doubles: bitwise operators yield an integer even from
        // double operands, and the branch below would tag the result as a double.
        if (isBitwise(op))
        {
            a = fromInt(intBitwise(op, a.asInt(), b.asInt()));
            return nullptr;
        }
        if (a.isDouble || b.isDouble)
        {
            double r = 0;
            const char* err = doubleBinary(op, a.asDouble(), b.asDouble(), r);
            // Relies on Lt to Ne being consecutive in Op. Storing the outcome as an integer keeps
            // later arithmetic integral: (1 < 2.5) / 2 is 0, not 0.5.
            const bool boolean = op >= Op::Lt && op <= Op::Ne;
            a = boolean ? fromInt(r != 0) : fromDouble(r);
            return err;
        }
        const int64_t x = a.i;
        const int64_t y = b.i;
        int64_t r = 0;
        switch (op)
        {
        case Op::Add:
            r = wrapAdd(x, y);
            break;
        case Op::Sub:
            r = wrapSub(x, y);
            break;
        case Op::Mul:
            r = wrapMul(x, y);
            break;
        case Op::Div:
            if (y == 0)
                return kDivisionByZero;
            // INT64_MIN / -1 does not fit in int64 and is undefined, so dividing by -1 becomes a
            // wrapping negation. Mod below avoids the same overflow by giving the known remainder
            // 0.
            r = y == -1 ? wrapSub(0, x) : x / y;
            break;
        case Op::Mod:
            if (y == 0)
                return kDivisionByZero;
            r = y == -1 ? 0 : x % y;
            break;
        case Op::Pow:
            if (!intPow(x, y, r))
                return kDivisionByZero;
            break;
        case Op::Lt:
            r = x < y;
            break;
        case Op::Le:
            r = x <= y;
            break;
        case Op::Gt:
            r = x > y;
            break;
        case Op::Ge:
            r = x >= y;
            break;
        case Op::Eq:
            r = x == y;
            break;
        case Op::Ne:
            r = x != y;
            break;
        default:
            break;
        }
        a = fromInt(r);
        return nullptr;
    }

    static V call1(Fn fn, const V& x)
    {
        // Sign and rounding functions have exact integer results, whereas a trip through double
        // would lose low digits beyond 2^53. Functions such as SQRT leave the switch and yield a
        // double.
        if (!x.isDouble)
        {
            switch (fn)
            {
            case Fn::Sgn:
                return fromInt((x.i > 0) - (x.i < 0));
            case Fn::Neg:
                return fromInt(wrapSub(0, x.i));
            case Fn::Abs:
                return fromInt(x.i < 0 ? wrapSub(0, x.i) : x.i);
            case Fn::Trunc:
            case Fn::Floor:
            case Fn::Ceil:
            case Fn::Round:
                return x;
            default:
                break;
            }
        }
        return fromDouble(doubleCall1(fn, x.asDouble()));
    }

    static V call2(Fn fn, const V& x, const V& y)
    {
        if (!x.isDouble && !y.isDouble)
        {
            // An integer has no decimals to round. A negative digit count goes on to the double
            // path, so ROUND(1234, -2) yields 1200 as a double.
            if (fn == Fn::Round2 && y.i >= 0)
                return x;
            if (fn == Fn::Pow)
            {
                // binary overwrites its left operand, hence the copy. Zero to a negative power
                // fails there and falls through to std::pow, so POW(0, -1) becomes infinity rather
                // than the error that ** reports.
                V a = x;
                if (!binary(Op::Pow, a, y))
                    return a;
            }
        }
        return fromDouble(doubleCall2(fn, x.asDouble(), y.asDouble()));
    }
};

// Room of a formula of many variables or a deep stack, kept per thread: evaluations never
// nest, so one set serves them all.
template <class V> struct Scratch
{
    // The vectors grow and are not shrunk, and they keep values of earlier formulas. evaluate
    // therefore reads a variable slot only when known marks it as filled in this run.
    std::vector<V> vars;
    std::vector<unsigned char> known;
    std::vector<V> stack;
};

template <class M>
const char* evaluate(const std::shared_ptr<const Program>& program, const CStrMap* table,
                     typename M::V& out)
{
    using V = typename M::V;
    constexpr size_t kLocal = 32;
    const Program& prog = *program;
    thread_local Scratch<V> scratch;

    V varsLocal[kLocal];
    unsigned char knownLocal[kLocal];
    V* vars = varsLocal;
    unsigned char* known = knownLocal;
    const size_t varCount = prog.variables.size();
    // The value of variable k: from the table, else the constant of its name; false for
    // neither.
    auto lookUp = [&](size_t k, const int32_t* entries, V& out)
    {
        const Variable& var = prog.variables[k];
        unsigned char bytes[8];
        // An entry number of -1 means the table lacks the name; the constants below then get their
        // turn, just as after a failed FindString.
        if (entries ? entries[k] >= 0 && table->ValueAt(entries[k], bytes)
                    : table && table->FindString(var.name.data(), var.name.size(), bytes))
            out = M::fromBytes(bytes);
        else if (var.constant == 1)
            out = M::fromDouble(kPi);
        else if (var.constant == 2)
            out = M::fromDouble(kE);
        else
            return false;
        return true;
    };
    // A table resolves the names of a formula of many variables once, and the program reads
    // their values from the table as it runs; few variables are looked up before it runs.
    const int32_t* entries = varCount > kLocal && table ? table->resolve(program) : nullptr;
    // Reached with more than 32 variables when there is no table to resolve them, so that only the
    // constants can become known.
    if (!entries && varCount > kLocal)
    {
        if (scratch.vars.size() < varCount)
        {
            scratch.vars.resize(varCount);
            scratch.known.resize(varCount);
        }
        vars = scratch.vars.data();
        known = scratch.known.data();
    }
    if (!entries)
        for (size_t k = 0; k < varCount; ++k)
            known[k] = lookUp(k, nullptr, vars[k]) ? 1 : 0;
    // The value of variable number index as the program uses it; false for an unknown one.
    auto load = [&](int32_t index, V& out)
    {
        if (entries)
            return lookUp(size_t(index), entries, out);
        // A missing variable fails when an instruction uses it, not earlier, so a part of the
        // formula that is jumped over may name one the table lacks.
        if (!known[index])
            return false;
        out = vars[index];
        return true;
    };
    // a + b into a.
    auto sum = [](V& a, const V& b) -> const char*
    { return M::add(a, b) ? nullptr : M::binary(Op::Add, a, b); };

    V stackLocal[kLocal];
    V* st = stackLocal;
    // maxStack is the only guard against overrunning the stack, as the loop below does not check
    // sp. It has to cover the deepest point of the program.
    if (size_t(prog.maxStack) > kLocal)
    {
        if (scratch.stack.size() < size_t(prog.maxStack))
            scratch.stack.resize(size_t(prog.maxStack));
        st = scratch.stack.data();
    }

    const Instr* code = prog.code.data();
    const Literal* literals = prog.literals.data();
    const size_t n = prog.code.size();
    size_t pc = 0;
    int sp = 0;
    while (pc < n)
    {
        // pc moves on before the instruction runs, so a jump simply overwrites it. Targets are
        // absolute positions in code, and a target equal to n ends the program.
        const Instr& in = code[pc++];
        switch (in.op)
        {
        case Op::PushInt:
            st[sp++] = M::fromInt(literals[in.index].i);
            break;
        case Op::PushDouble:
            st[sp++] = M::fromDouble(literals[in.index].d);
            break;
        case Op::PushUnsigned:
            st[sp++] = M::fromUnsigned(literals[in.index].i);
            break;
        case Op::LoadVar:
            if (!load(in.index, st[sp]))
                return "Unknown variable";
            ++sp;
            break;
        case Op::AddVar:
        {
            V v;
            if (!load(in.index, v))
                return "Unknown variable";
            if (const char* err = sum(st[sp - 1], v))
                return err;
            break;
        }
        case Op::Neg:
            st[sp - 1] = M::neg(st[sp - 1]);
            break;
        case Op::BitNot:
            st[sp - 1] = M::bitNot(st[sp - 1]);
            break;
        case Op::LogNot:
            st[sp - 1] = M::fromBool(!M::truth(st[sp - 1]));
            break;
        case Op::ToBool:
            st[sp - 1] = M::fromBool(M::truth(st[sp - 1]));
            break;
        case Op::JumpIfZero:
            if (!M::truth(st[--sp]))
                pc = size_t(in.index);
            break;
        case Op::Jump:
            pc = size_t(in.index);
            break;
        case Op::AndJump:
            // On zero the slot stays as the finished result and the jump skips the rest. Otherwise
            // the slot is freed for the operand that is evaluated next. OrJump mirrors this for a
            // non-zero value.
            if (!M::truth(st[sp - 1]))
            {
                st[sp - 1] = M::fromBool(false);
                pc = size_t(in.index);
            }
            else
            {
                --sp;
            }
            break;
        case Op::OrJump:
            if (M::truth(st[sp - 1]))
            {
                st[sp - 1] = M::fromBool(true);
                pc = size_t(in.index);
            }
            else
            {
                --sp;
            }
            break;
        case Op::Call1:
            st[sp - 1] = M::call1(in.fn, st[sp - 1]);
            break;
        case Op::Call2:
            --sp;
            st[sp - 1] = M::call2(in.fn, st[sp - 1], st[sp]);
            break;
        case Op::Add:
            --sp;
            if (const char* err = sum(st[sp - 1], st[sp]))
                return err;
            break;
        default:
        {
            // The right operand was pushed last, so after the pop it sits at st[sp] and the left
            // one at st[sp - 1], which also takes the result: for 7 - 2 the slot holding 7 becomes
            // 5.
            --sp;
            if (const char* err = M::binary(in.op, st[sp - 1], st[sp]))
                return err;
            break;
        }
        }
    }
    // The program has reduced the stack to one value by now. out is written here alone, so a
    // failed run leaves the caller's result as it was.
    out = st[0];
    return nullptr;
}

// Finds the program: the given text, else the one parsed at construction.
template <class T>
const char* run(const char* formula, const std::shared_ptr<const Program>& own, bool doEvaluate,
                T* result, const CStrMap* table)
{
    // Both choices are existing shared_ptr objects, so the reference binds without touching the
    // reference count. It stays valid through evaluate because nothing there calls the cache.
    const std::shared_ptr<const Program>& program = formula ? cachedProgram(formula) : own;
    const Program* prog = program.get();
    if (!prog)
        return "No formula";
    // A parse error is reported before doEvaluate is considered, so a pure syntax check ends here
    // or just below and needs neither a result address nor a table.
    if (prog->error)
        return prog->error;
    if (!doEvaluate)
        return nullptr;
    if (!result)
        return "No result address";
    if constexpr (std::is_same_v<T, double>)
    {
        return evaluate<DoubleMode>(program, table, *result);
    }
    else
    {
        IntValue v;
        if (const char* err = evaluate<IntMode>(program, table, v))
            return err;
        // An integer result bypasses the range test, since passing it through double could alter
        // large values.
        if (!v.isDouble)
        {
            *result = v.i;
            return nullptr;
        }
        // A double result is truncated toward zero; one outside the int64 range fails.
        if (!(v.d >= -9223372036854775808.0 && v.d < 9223372036854775808.0))
            return "Result out of range";
        *result = static_cast<int64_t>(v.d);
        return nullptr;
    }
}

std::shared_ptr<const Program> programFor(const char* formula)
{
    if (!formula)
        return nullptr;
    // Returning by value takes a share in the program, so it survives a clearing of the cache. A
    // syntax error stays inside the program and surfaces at the first Parse with a null formula.
    return cachedProgram(formula);
}

} // namespace
} // namespace kxmath

CMathParser::CMathParser(const char* formula) : m_program(kxmath::programFor(formula)) {}

CMathParser::~CMathParser() = default;

const char* CMathParser::Parse(const char* formula, double* result, bool evaluate)
{
    // Parameters is read at each call, so the table may be changed or replaced between
    // evaluations.
    return kxmath::run(formula, m_program, evaluate, result, Parameters);
}

CInt64MathParser::CInt64MathParser(const char* formula) : m_program(kxmath::programFor(formula)) {}

CInt64MathParser::~CInt64MathParser() = default;

const char* CInt64MathParser::Parse(const char* formula, int64_t* result, bool evaluate)
{
    return kxmath::run(formula, m_program, evaluate, result, Parameters);
}

const char* MathParserVersion()
{
#ifdef KXAPI2_VERSION_STRING
    return KXAPI2_VERSION_STRING;
#else
    return "0.0.0";
#endif
}
