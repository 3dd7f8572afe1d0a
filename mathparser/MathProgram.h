// Compiled form of a formula: a stack program with jumps for ?: && ||.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kxmath
{

enum class Op : uint8_t
{
    PushInt,    // push arg.i
    PushDouble, // push arg.d
    LoadVar,    // push variable number index
    Neg,
    BitNot,
    LogNot,
    ToBool,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Shl,
    Shr,
    Lt,
    Le,
    Gt,
    Ge,
    Eq,
    Ne,
    BitAnd,
    BitOr,
    BitXor,
    JumpIfZero,   // pop; jump to index when zero
    Jump,         // jump to index
    AndJump,      // top zero: replace by 0 and jump to index; else pop
    OrJump,       // top non-zero: replace by 1 and jump to index; else pop
    Call1,        // function fn on the top value
    Call2,        // function fn on the two top values
    AddVar,       // add variable number index to the top value (LoadVar then Add)
    PushUnsigned, // push the decimal literal arg.i holds as unsigned (above INT64_MAX)
};

enum class Fn : uint8_t
{
    None,
    Sgn,
    Neg,
    Abs,
    Sqrt,
    Trunc,
    Floor,
    Ceil,
    Round,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Exp,
    Ln,
    Lg,
    Round2,
    Pow,
};

struct Instr
{
    Op op;
    Fn fn = Fn::None;
    int32_t index = 0; // jump target, variable number or number of the literal
};

union Literal
{
    int64_t i;
    double d;
};

struct Variable
{
    std::string name; // upper case
    int constant = 0; // 0: none, 1: PI, 2: E (used when the table lacks the name)
};

struct Program
{
    std::string text;            // the formula as given (cache key storage)
    const char* error = nullptr; // compile error, or null
    std::vector<Instr> code;
    std::vector<Literal> literals; // of PushInt and PushDouble
    std::vector<Variable> variables;
    int maxStack = 0;
};

// Parses text into prog (prog.text must already hold the text).
void Compile(Program& prog);

} // namespace kxmath
