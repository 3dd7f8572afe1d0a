// Formula evaluator for GenICam SwissKnife, IntSwissKnife, Converter and IntConverter nodes.
//
// Usage (one evaluation):
//   CStrMap* vars = new CStrMap(8, 0);
//   int64_t x = 5;
//   vars->AddString("X", &x);                  // the table copies the 8 bytes now
//   CInt64MathParser parser(nullptr);
//   parser.Parameters = vars;                  // not owned by the parser
//   int64_t result = 0;
//   const char* error = parser.Parse("X*2+1", &result, true);
//   delete vars;
//   if (error) ... // static text, valid for the life of the process
//
// Grammar: ?: || && | ^ & (= <>) (< <= > >=) (<< >>) (+ -) (* / %) ** and the unary
// operators - + ~ !; decimal, hex (0x..) and float literals; PI and E; the functions
// SGN NEG ABS SQRT TRUNC FLOOR CEIL ROUND(x[,digits]) SIN COS TAN ASIN ACOS ATAN EXP LN LG
// POW(x,y). Identifiers (variables, constants, functions) match without regard to case.
// A variable in the table hides the constant of the same name.
//
// CInt64MathParser evaluates in 64-bit signed integers with wrap-around (division truncates,
// division by zero is an error). An operation with a float operand (float literal, PI, E,
// a function such as SQRT) runs in double; a double final result is truncated toward zero
// and fails when it lies outside the int64 range or is not a number.
// CMathParser evaluates in double precision (x/0 gives an infinity, x%0 is an error).
// In both, bitwise and shift operators work on the integer value of their operands, and
// comparisons and logical operators give 1 or 0.
//
// Parsed formulas are cached per thread, so evaluating the same text again does not
// parse it again. The classes themselves are not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kxmath
{
struct Program;
}

// Variable table: names with 8-byte values (int64_t for CInt64MathParser, double for
// CMathParser). Names are compared without regard to case; a table of more than a few names
// finds them through a hash index.
class CStrMap
{
public:
    // valueSize: bytes copied from each value given to AddString (at most 8; the rest is
    // zero). capacity: expected number of entries (0: a small default).
    explicit CStrMap(int valueSize = 8, int capacity = 0);
    ~CStrMap();
    CStrMap(const CStrMap&) = delete;
    CStrMap& operator=(const CStrMap&) = delete;

    // Copies the name and valueSize bytes from value. A name already present gets the new
    // value. Returns false (and adds nothing) for a null or empty name or a null value.
    bool AddString(const char* name, const void* value);
    // The same for a name of length len (no terminator needed).
    bool AddString(const char* name, size_t len, const void* value);
    // As AddString; returns the entry's number (numbers count up from 0 in the order names
    // are first added), or -1 when nothing was added.
    int AddEntry(const char* name, size_t len, const void* value);
    // Sets the value of entry number index (from AddEntry).
    void SetValue(int index, const void* value);
    // Drops the entries numbered count and above (the names added last).
    void Truncate(int count);
    // Copies the 8 bytes of entry number index into value; false when there is none.
    bool ValueAt(int index, void* value) const
    {
        if (index < 0 || index >= m_count)
            return false;
        std::memcpy(value, m_values[index].bytes, sizeof m_values[index].bytes);
        return true;
    }
    // The entry number of each variable of program (-1: not in the table), resolved once
    // for the table's names and kept while they stay the same.
    const int32_t* resolve(const std::shared_ptr<const kxmath::Program>& program) const;

    // Looks a name up (length len, no terminator needed); copies its 8 bytes into value.
    bool FindString(const char* name, size_t len, void* value) const;
    bool FindString(const char* name, void* value) const;

    int Count() const;
    void Clear();

private:
    struct Entry
    {
        uint32_t nameOffset;
        uint32_t nameLength;
        uint32_t hash;
    };
    // The entries' values, apart from their names: evaluations read only these.
    struct Value
    {
        unsigned char bytes[8];
    };
    static constexpr int kInline = 16;
    static constexpr size_t kInlineNames = 256;

    const char* nameAt(const Entry& e) const;
    Entry* find(const char* name, size_t len, uint32_t hash);
    const Entry* find(const char* name, size_t len, uint32_t hash) const;
    // Room for one more entry and len more name bytes.
    void grow(size_t len);
    // Rebuilds the hash index for at least count entries.
    void reindex(size_t count);

    int m_valueSize;
    int m_count = 0;
    int m_capacity = kInline;
    Entry m_inline[kInline];
    Entry* m_entries = m_inline;
    Value m_inlineValues[kInline];
    Value* m_values = m_inlineValues;
    size_t m_namesUsed = 0;
    size_t m_namesCapacity = kInlineNames;
    char m_inlineNames[kInlineNames];
    char* m_names = m_inlineNames;
    // Hash index once the table outgrows its inline entries: entry number + 1 per slot,
    // 0 for a free slot; a power of two in size, at most half used.
    std::unique_ptr<uint32_t[]> m_slots;
    size_t m_slotMask = 0;
    // The last resolution: the program and the entry count it was made for, and how many
    // entries from the first have kept their names since (Truncate and Clear lower it).
    mutable std::shared_ptr<const kxmath::Program> m_resolvedFor;
    mutable std::vector<int32_t> m_resolved;
    // The variables' numbers, highest entry first (not found: before all).
    mutable std::vector<int32_t> m_byEntry;
    mutable int m_resolvedCount = -1;
    mutable int m_unchanged = 0;
};

// Double evaluator.
class CMathParser
{
public:
    // formula: null for an evaluator without a formula; otherwise the formula is parsed
    // now and Parse(nullptr, ...) evaluates it.
    explicit CMathParser(const char* formula = nullptr);
    ~CMathParser();
    CMathParser(const CMathParser&) = delete;
    CMathParser& operator=(const CMathParser&) = delete;

    // Evaluates formula (null: the formula given to the constructor) with the variables
    // of Parameters and stores the value in *result. evaluate false only checks the
    // syntax (variables are not needed, *result is left alone). Returns null on success,
    // else a static error text.
    const char* Parse(const char* formula, double* result, bool evaluate = true);

    // The variable table used by Parse; may be null (no variables). Not owned.
    CStrMap* Parameters = nullptr;

private:
    std::shared_ptr<const kxmath::Program> m_program;
};

// 64-bit integer evaluator.
class CInt64MathParser
{
public:
    explicit CInt64MathParser(const char* formula = nullptr);
    ~CInt64MathParser();
    CInt64MathParser(const CInt64MathParser&) = delete;
    CInt64MathParser& operator=(const CInt64MathParser&) = delete;

    // As CMathParser::Parse, in 64-bit integer arithmetic.
    const char* Parse(const char* formula, int64_t* result, bool evaluate = true);

    CStrMap* Parameters = nullptr;

private:
    std::shared_ptr<const kxmath::Program> m_program;
};

// Version of the formula library (the project version).
const char* MathParserVersion();
