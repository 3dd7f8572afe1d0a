// Recursive-descent compiler from formula text to a stack program.
#include "mathparser/MathProgram.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace kxmath
{
namespace
{

// Bounds the compiler's recursion (each level of parentheses costs a few frames).
constexpr int kMaxDepth = 1000;

// Plus and Minus are one token each for sign and operator; the parser tells them apart by
// position. End stands for the end of the text and also for the state after an error, which makes
// every parsing loop stop.
enum class Tok
{
    End,
    Int,
    Double,
    Ident,
    LParen,
    RParen,
    Comma,
    Question,
    Colon,
    OrOr,
    AndAnd,
    Or,
    Xor,
    And,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Shl,
    Shr,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    Tilde,
    Bang,
};

// How a token acts between two operands. A higher level binds tighter.
struct BinaryInfo
{
    int level; // 0: not a binary operator
    Op op;
};

// Binding levels, lowest first: || && | ^ & (= <>) (< <= > >=) (<< >>) (+ -) (* / %) **
BinaryInfo binaryInfo(Tok t)
{
    // Operators of one level share a rank and group from the left, except level 12. The numbers
    // start at 2 because parseTernary asks for level 2 to accept every operator; only their order
    // matters, and 0 must stay reserved for tokens that end an operand.
    switch (t)
    {
    case Tok::OrOr:
        return {2, Op::OrJump};
    case Tok::AndAnd:
        return {3, Op::AndJump};
    case Tok::Or:
        return {4, Op::BitOr};
    case Tok::Xor:
        return {5, Op::BitXor};
    case Tok::And:
        return {6, Op::BitAnd};
    case Tok::Eq:
        return {7, Op::Eq};
    case Tok::Ne:
        return {7, Op::Ne};
    case Tok::Lt:
        return {8, Op::Lt};
    case Tok::Le:
        return {8, Op::Le};
    case Tok::Gt:
        return {8, Op::Gt};
    case Tok::Ge:
        return {8, Op::Ge};
    case Tok::Shl:
        return {9, Op::Shl};
    case Tok::Shr:
        return {9, Op::Shr};
    case Tok::Plus:
        return {10, Op::Add};
    case Tok::Minus:
        return {10, Op::Sub};
    case Tok::Star:
        return {11, Op::Mul};
    case Tok::Slash:
        return {11, Op::Div};
    case Tok::Percent:
        return {11, Op::Mod};
    case Tok::Power:
        return {12, Op::Pow};
    default:
        return {0, Op::Add};
    }
}
// Must equal the level given to Tok::Power above, since parseBinary uses it to choose right
// grouping.
constexpr int kPowerLevel = 12;

// Maps a function name to its opcode by argument count. None marks a form that parseCall refuses.
struct FunctionInfo
{
    const char* name;
    Fn fn1; // one-argument form, or None
    Fn fn2; // two-argument form, or None
};

// Names must be in upper case, because the lexer upper-cases every identifier before parseCall
// searches here. ROUND is the one name with both forms: ROUND(x) becomes Fn::Round and ROUND(x, 2)
// becomes Fn::Round2.
const FunctionInfo kFunctions[] = {
    {"SGN", Fn::Sgn, Fn::None},   {"NEG", Fn::Neg, Fn::None},       {"ABS", Fn::Abs, Fn::None},
    {"SQRT", Fn::Sqrt, Fn::None}, {"TRUNC", Fn::Trunc, Fn::None},   {"FLOOR", Fn::Floor, Fn::None},
    {"CEIL", Fn::Ceil, Fn::None}, {"ROUND", Fn::Round, Fn::Round2}, {"SIN", Fn::Sin, Fn::None},
    {"COS", Fn::Cos, Fn::None},   {"TAN", Fn::Tan, Fn::None},       {"ASIN", Fn::Asin, Fn::None},
    {"ACOS", Fn::Acos, Fn::None}, {"ATAN", Fn::Atan, Fn::None},     {"EXP", Fn::Exp, Fn::None},
    {"LN", Fn::Ln, Fn::None},     {"LG", Fn::Lg, Fn::None},         {"POW", Fn::None, Fn::Pow},
};

// The cast matters: the ctype functions are undefined for negative char values other than EOF,
// which bytes above 127 can be.
bool isIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// A dot may continue a name but not start one, so A.B is one identifier. checkAfterNumber relies
// on the dot being included to refuse 1.2.3.
bool isIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool equalsUpper(std::string_view upper, const char* name)
{
    return upper == std::string_view(name);
}

// Lexer, parser and code generator in one pass, with one token of lookahead in m_tok. Each parse
// method starts with its first token already in m_tok and leaves the first token it doesn't use
// there. Operands are emitted before their operator, so 1+2*3 becomes push 1, push 2, push 3, Mul,
// Add. An object serves one compilation.
class Compiler
{
public:
    explicit Compiler(Program& prog) : m_prog(prog), m_text(prog.text) {}

    // On success code, literals and variables have only been appended to and prog.error isn't
    // touched, so the program has to arrive with these empty.
    void run()
    {
        next();
        if (m_tok == Tok::End)
        {
            fail("Empty formula");
        }
        else
        {
            parseTernary();
            // A complete expression must use up the text. "1)" stops at the surplus parenthesis
            // and "1 2" at the second number, each with its own message.
            if (!m_error && m_tok != Tok::End)
                fail(m_tok == Tok::RParen ? "Unbalanced parentheses" : "Unexpected token");
        }
        if (m_error)
        {
            // Code emitted before the error may hold jumps that were never patched, so none of it
            // is kept.
            m_prog.error = m_error;
            m_prog.code.clear();
            m_prog.variables.clear();
            m_prog.maxStack = 0;
        }
        else
        {
            m_prog.maxStack = m_maxStack;
        }
    }

private:
    // The first error wins, since later ones are often its consequences. Only the pointer is
    // stored, so text must be a string literal or live as long.
    void fail(const char* text)
    {
        if (!m_error)
            m_error = text;
        m_tok = Tok::End; // stop all further parsing
    }

    // Lexer ------------------------------------------------------------------------

    void next()
    {
        // Keeps End in place after an error: callers go on calling next() while they unwind, and
        // must not pick up further tokens.
        if (m_error)
        {
            m_tok = Tok::End;
            return;
        }
        const size_t n = m_text.size();
        while (m_pos < n && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        if (m_pos >= n)
        {
            m_tok = Tok::End;
            return;
        }
        const char c = m_text[m_pos];
        const char c2 = m_pos + 1 < n ? m_text[m_pos + 1] : '\0';
        // A leading dot begins a number only when a digit follows, so .5 is a number while a lone
        // dot ends up as an unexpected character.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(c2))))
        {
            lexNumber();
            return;
        }
        if (isIdentStart(c))
        {
            const size_t start = m_pos;
            while (m_pos < n && isIdentChar(m_text[m_pos]))
                ++m_pos;
            m_ident.assign(m_text.data() + start, m_pos - start);
            // Makes names case-insensitive: "Sin", "SIN" and "sin" are the same function, and "a"
            // and "A" the same variable.
            for (char& ch : m_ident)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            m_tok = Tok::Ident;
            return;
        }
        ++m_pos;
        // Consumes the second character only on a match. c itself is already consumed, so "**"
        // gives Power, while "*-" gives Star and leaves the minus for the next call.
        auto two = [&](char second, Tok yes, Tok no)
        {
            if (c2 == second)
            {
                ++m_pos;
                return yes;
            }
            return no;
        };
        switch (c)
        {
        case '(':
            m_tok = Tok::LParen;
            break;
        case ')':
            m_tok = Tok::RParen;
            break;
        case ',':
            m_tok = Tok::Comma;
            break;
        case '?':
            m_tok = Tok::Question;
            break;
        case ':':
            m_tok = Tok::Colon;
            break;
        case '^':
            m_tok = Tok::Xor;
            break;
        case '=':
            m_tok = Tok::Eq;
            break;
        case '+':
            m_tok = Tok::Plus;
            break;
        case '-':
            m_tok = Tok::Minus;
            break;
        case '/':
            m_tok = Tok::Slash;
            break;
        case '%':
            m_tok = Tok::Percent;
            break;
        case '~':
            m_tok = Tok::Tilde;
            break;
        case '!':
            m_tok = Tok::Bang;
            break;
        case '|':
            m_tok = two('|', Tok::OrOr, Tok::Or);
            break;
        case '&':
            m_tok = two('&', Tok::AndAnd, Tok::And);
            break;
        case '*':
            m_tok = two('*', Tok::Power, Tok::Star);
            break;
        case '>':
            m_tok = c2 == '>' ? Tok::Shr : c2 == '=' ? Tok::Ge : Tok::Gt;
            if (m_tok != Tok::Gt)
                ++m_pos;
            break;
        case '<':
            // Inequality is written "<>". There is no "!=" or "==" token: in "a == b" the second
            // '=' arrives where an operand is due and is refused.
            m_tok = c2 == '<' ? Tok::Shl : c2 == '=' ? Tok::Le : c2 == '>' ? Tok::Ne : Tok::Lt;
            if (m_tok != Tok::Lt)
                ++m_pos;
            break;
        default:
            fail("Unexpected character");
            break;
        }
    }

    void lexNumber()
    {
        const size_t n = m_text.size();
        const char* s = m_text.data();
        size_t p = m_pos;
        if (s[p] == '0' && p + 1 < n && (s[p + 1] == 'x' || s[p + 1] == 'X'))
        {
            p += 2;
            uint64_t v = 0;
            size_t digits = 0; // significant digits
            while (p < n && std::isxdigit(static_cast<unsigned char>(s[p])))
            {
                const char h = s[p];
                const unsigned d =
                    std::isdigit(static_cast<unsigned char>(h))
                        ? unsigned(h - '0')
                        : unsigned(std::toupper(static_cast<unsigned char>(h)) - 'A' + 10);
                // Leading zeros aren't counted, so any number of them may precede 16 significant
                // digits, the most that fit into 64 bits.
                if ((v != 0 || d != 0) && ++digits > 16)
                {
                    fail("Number out of range");
                    return;
                }
                v = (v << 4) | d;
                ++p;
            }
            // Nothing but the prefix "0x" was read.
            if (p == m_pos + 2)
            {
                fail("Malformed number");
                return;
            }
            m_pos = p;
            m_int = static_cast<int64_t>(v);
            // Hexadecimal literals are taken as bit patterns, never flagged as large unsigned
            // numbers: 0xFFFFFFFFFFFFFFFF is -1.
            m_unsigned = false;
            m_tok = Tok::Int;
            checkAfterNumber();
            return;
        }
        bool isDouble = false;
        while (p < n && std::isdigit(static_cast<unsigned char>(s[p])))
            ++p;
        if (p < n && s[p] == '.')
        {
            isDouble = true;
            ++p;
            while (p < n && std::isdigit(static_cast<unsigned char>(s[p])))
                ++p;
        }
        if (p < n && (s[p] == 'e' || s[p] == 'E'))
        {
            // The exponent is accepted only with at least one digit, so p stays put until one is
            // seen. In "2e" or "2e+" the number ends before the 'e', which checkAfterNumber then
            // reports as malformed.
            size_t q = p + 1;
            if (q < n && (s[q] == '+' || s[q] == '-'))
                ++q;
            if (q < n && std::isdigit(static_cast<unsigned char>(s[q])))
            {
                isDouble = true;
                p = q;
                while (p < n && std::isdigit(static_cast<unsigned char>(s[p])))
                    ++p;
            }
        }
        // strtod needs a terminated string, and m_text is a view that doesn't promise one.
        const std::string literal(s + m_pos, p - m_pos);
        m_pos = p;
        if (isDouble)
        {
            m_double = std::strtod(literal.c_str(), nullptr);
            // A literal too large for a double, such as 1e400, comes back as infinity.
            if (!std::isfinite(m_double))
            {
                fail("Number out of range");
                return;
            }
            m_tok = Tok::Double;
        }
        else
        {
            uint64_t v = 0;
            for (char ch : literal)
            {
                const uint64_t d = uint64_t(ch - '0');
                // Tests v * 10 + d against UINT64_MAX without computing it. 18446744073709551615
                // passes: at its last digit v is 1844674407370955161, equal to (max - 5) / 10.
                // With a final 6 the limit drops to 1844674407370955160 and the literal is
                // refused.
                if (v > (UINT64_MAX - d) / 10)
                {
                    fail("Number out of range");
                    return;
                }
                v = v * 10 + d;
            }
            // Above INT64_MAX: integer formulas take the two's complement bits, double
            // formulas the number.
            m_int = static_cast<int64_t>(v);
            m_unsigned = v > uint64_t(INT64_MAX);
            m_tok = Tok::Int;
        }
        checkAfterNumber();
    }

    // "12AB" or "1.2.3" is one malformed token, not a number followed by a name.
    void checkAfterNumber()
    {
        if (m_pos < m_text.size() && isIdentChar(m_text[m_pos]))
            fail("Malformed number");
    }

    // Code emission ----------------------------------------------------------------

    size_t emit(Op op, int stackChange)
    {
        Instr in;
        in.op = op;
        m_prog.code.push_back(in);
        adjust(stackChange);
        return m_prog.code.size() - 1;
    }

    void emitLiteral(Op op, Literal literal)
    {
        m_prog.code[emit(op, 1)].index = static_cast<int32_t>(m_prog.literals.size());
        m_prog.literals.push_back(literal);
    }

    // Follows the value stack at compile time; the highest depth reached becomes maxStack. 1+2*3
    // reaches 3 and ends at 1. Every complete expression must add exactly one value, or the
    // figures of all enclosing ones go wrong.
    void adjust(int stackChange)
    {
        m_stack += stackChange;
        if (m_stack > m_maxStack)
            m_maxStack = m_stack;
    }

    // Points the jump at the next instruction to be emitted; targets are absolute positions in
    // code. Remembering only the latest target is enough for emitBinary, because code never
    // shrinks and so older targets can't lie beyond it.
    void patch(size_t at)
    {
        m_prog.code[at].index = static_cast<int32_t>(m_prog.code.size());
        m_lastTarget = m_prog.code.size();
    }

    // An Add right after a variable's load becomes one AddVar, unless a jump lands on the Add.
    void emitBinary(Op op)
    {
        std::vector<Instr>& code = m_prog.code;
        // In "1 + (c ? 2 : v)" the code also ends with a load, but the then branch jumps past it
        // to the Add. Merging would leave that path without its addition, hence the test on
        // m_lastTarget. A jump to the load itself does no harm: AddVar takes over its position and
        // finds the left operand on the stack.
        if (op == Op::Add && !code.empty() && code.back().op == Op::LoadVar &&
            m_lastTarget != code.size())
        {
            code.back().op = Op::AddVar;
            // The load had counted one value that AddVar doesn't leave behind. maxStack keeps the
            // higher count, so it is an upper bound here: 2 for "a + b", which ends at 1.
            adjust(-1);
            return;
        }
        emit(op, -1);
    }

    // Callers must decrement m_depth even when this fails, as the count has already gone up. Each
    // pair of parentheses adds at least three levels (ternary, binary, unary), so 332 plain nested
    // pairs around a number pass (999 levels) and 333 don't.
    bool enter()
    {
        if (++m_depth > kMaxDepth)
        {
            fail("Formula nested too deeply");
            return false;
        }
        return true;
    }

    // Grammar ----------------------------------------------------------------------

    // ternary := binary(2) [ '?' ternary ':' ternary ]
    void parseTernary()
    {
        if (enter())
        {
            parseBinary(2);
            if (m_tok == Tok::Question)
            {
                next();
                // For "a ? b : c" the code is 0 load a, 1 JumpIfZero to 4, 2 load b, 3 Jump to 5,
                // 4 load c. The first target is patched after the Jump is emitted, so that a zero
                // condition skips it too.
                const size_t toElse = emit(Op::JumpIfZero, -1);
                parseTernary();
                if (m_tok != Tok::Colon)
                {
                    fail("Missing ':' in conditional expression");
                }
                else
                {
                    next();
                    const size_t toEnd = emit(Op::Jump, 0);
                    patch(toElse);
                    adjust(-1); // the else branch starts without the then value
                    parseTernary();
                    patch(toEnd);
                }
            }
        }
        --m_depth;
    }

    // Precedence climbing: parses one operand, then takes operators of minLevel or tighter, and
    // leaves looser ones to the caller.
    void parseBinary(int minLevel)
    {
        if (enter())
        {
            parseUnary();
            for (;;)
            {
                const BinaryInfo info = binaryInfo(m_tok);
                if (info.level == 0 || info.level < minLevel || m_error)
                    break;
                next();
                if (info.op == Op::AndJump || info.op == Op::OrJump)
                {
                    // The count takes the left value as consumed when evaluation goes on to the
                    // right operand, which puts one value back. The jump lands behind ToBool, so a
                    // decided left side skips the whole right operand.
                    const size_t jump = emit(info.op, -1);
                    parseBinary(info.level + 1);
                    emit(Op::ToBool, 0);
                    patch(jump);
                }
                else if (info.level == kPowerLevel)
                {
                    // Asking for the same level lets the right side take further powers: 2**3**2
                    // is 2**(3**2) = 512.
                    parseBinary(kPowerLevel); // right associative
                    emit(info.op, -1);
                }
                else
                {
                    // Asking for the next level stops the right side at an equal operator, so
                    // 10-4-3 is (10-4)-3 = 3.
                    parseBinary(info.level + 1);
                    emitBinary(info.op);
                }
            }
        }
        --m_depth;
    }

    // unary := ('-' | '+' | '~' | '!') unary | primary
    void parseUnary()
    {
        if (enter())
        {
            const Tok tok = m_tok;
            if (tok == Tok::Minus || tok == Tok::Plus || tok == Tok::Tilde || tok == Tok::Bang)
            {
                next();
                parseUnary();
                // A unary plus emits nothing.
                if (tok != Tok::Plus)
                    emit(tok == Tok::Minus   ? Op::Neg
                         : tok == Tok::Tilde ? Op::BitNot
                                             : Op::LogNot,
                         0);
            }
            else
            {
                parsePrimary();
            }
        }
        --m_depth;
    }

    void parsePrimary()
    {
        switch (m_tok)
        {
        case Tok::Int:
        {
            Literal literal;
            literal.i = m_int;
            emitLiteral(m_unsigned ? Op::PushUnsigned : Op::PushInt, literal);
            next();
            break;
        }
        case Tok::Double:
        {
            Literal literal;
            literal.d = m_double;
            emitLiteral(Op::PushDouble, literal);
            next();
            break;
        }
        case Tok::LParen:
            next();
            // Parentheses restart at the loosest level and emit no code of their own; the order of
            // instructions carries the grouping.
            parseTernary();
            if (m_tok != Tok::RParen)
                fail("Missing ')'");
            else
                next();
            break;
        case Tok::Ident:
        {
            // A copy, because next() and the argument expressions overwrite m_ident.
            std::string name = m_ident;
            next();
            // Only the parenthesis makes a name a function: SIN without one is an ordinary
            // variable.
            if (m_tok == Tok::LParen)
                parseCall(name);
            else
                emitVariable(name);
            break;
        }
        case Tok::End:
            fail("Unexpected end of formula");
            break;
        default:
            fail("Operand expected");
            break;
        }
    }

    // Entered with the opening parenthesis in m_tok. Arguments are emitted from left to right,
    // each leaving one value, and the call replaces them with its result, hence the changes 0 and
    // -1.
    void parseCall(const std::string& name)
    {
        const FunctionInfo* info = nullptr;
        for (const FunctionInfo& f : kFunctions)
        {
            if (equalsUpper(name, f.name))
            {
                info = &f;
                break;
            }
        }
        if (!info)
        {
            fail("Unknown function");
            return;
        }
        next(); // '('
        int args = 0;
        // Empty parentheses are accepted here and then refused by the argument count. A trailing
        // comma fails earlier, for want of an operand.
        if (m_tok != Tok::RParen)
        {
            for (;;)
            {
                parseTernary();
                ++args;
                if (m_tok != Tok::Comma)
                    break;
                next();
            }
        }
        if (m_error)
            return;
        if (m_tok != Tok::RParen)
        {
            fail("Missing ')'");
            return;
        }
        next();
        if (args == 1 && info->fn1 != Fn::None)
        {
            m_prog.code[emit(Op::Call1, 0)].fn = info->fn1;
        }
        else if (args == 2 && info->fn2 != Fn::None)
        {
            m_prog.code[emit(Op::Call2, -1)].fn = info->fn2;
        }
        else
        {
            fail("Wrong number of function arguments");
        }
    }

    void emitVariable(const std::string& name)
    {
        // emplace keeps an existing entry, so each name gets one number, its position in
        // prog.variables. "a*A" yields one variable and two loads of index 0.
        const auto known =
            m_variableIndex.emplace(name, static_cast<int32_t>(m_prog.variables.size()));
        if (known.second)
        {
            Variable v;
            v.name = name;
            // PI and E are marked as constants but still take a place among the variables. The
            // comparison suits any spelling, as the name is already upper-cased.
            v.constant = name == "PI" ? 1 : name == "E" ? 2 : 0;
            m_prog.variables.push_back(std::move(v));
        }
        m_prog.code[emit(Op::LoadVar, 1)].index = known.first->second;
    }

    Program& m_prog;
    // Number of each variable name met so far.
    std::unordered_map<std::string, int32_t> m_variableIndex;
    // A view of the program's own text, which must not change during compilation.
    std::string_view m_text;
    size_t m_pos = 0;
    Tok m_tok = Tok::End;
    std::string m_ident;
    int64_t m_int = 0;
    bool m_unsigned = false; // m_int holds a decimal literal above INT64_MAX
    double m_double = 0;
    const char* m_error = nullptr;
    int m_depth = 0;
    int m_stack = 0;
    int m_maxStack = 0;
    // Where the last jump patched lands.
    size_t m_lastTarget = SIZE_MAX;
};

} // namespace

// prog.text must be set before the call. Failure is reported through prog.error, with code and
// variables left empty.
void Compile(Program& prog)
{
    Compiler(prog).run();
}

} // namespace kxmath
