// Node formulas: constant and expression substitution, variable binding, evaluation, and the
// values of SwissKnife, IntSwissKnife, Converter and IntConverter nodes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "mathparser/MathParser.h"
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"

using namespace NodeError;
using namespace GenicamNodeDetail;

namespace
{
bool isIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool equalsNoCase(const char* a, const std::string& b)
{
    for (size_t i = 0; i < b.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Longest formula text substitution may make, and the most text it scans for one formula:
// expressions that double the text at each level end here instead of exhausting memory.
constexpr size_t kMaxFormulaText = 64 * 1024;
constexpr size_t kMaxSubstitutionScan = 64 * 1024 * 1024;

enum class Replaced
{
    Nothing,
    Some,
    TooLong
};

// Replaces every occurrence of the whole identifier name (matched without regard to case,
// as the evaluator matches names) by replacement. A result longer than kMaxFormulaText
// leaves text as it was.
Replaced replaceIdentifier(std::string& text, const std::string& name,
                           const std::string& replacement)
{
    if (name.empty())
        return Replaced::Nothing;
    std::string out;
    bool changed = false;
    size_t i = 0;
    while (i < text.size())
    {
        if (isIdentChar(text[i]))
        {
            size_t j = i;
            while (j < text.size() && isIdentChar(text[j]))
                ++j;
            if (j - i == name.size() && equalsNoCase(text.data() + i, name))
            {
                out += replacement;
                changed = true;
            }
            else
            {
                out.append(text, i, j - i);
            }
            i = j;
        }
        else
        {
            out += text[i++];
        }
        if (out.size() > kMaxFormulaText)
            return Replaced::TooLong;
    }
    if (!changed)
        return Replaced::Nothing;
    text.swap(out);
    return Replaced::Some;
}
} // namespace

void CGenicamNode::substitute(std::string& text) const
{
    const TextMap& constantMap = constants();
    const TextMap& expressionMap = expressions();
    if (constantMap.empty() && expressionMap.empty())
        return;
    // Expressions may use constants and other expressions: repeat until nothing changes,
    // bounded so that expressions naming each other cannot grow the text forever. Names
    // left over when a bound is reached fail at evaluation as unknown variables.
    const size_t rounds = constantMap.size() + expressionMap.size() + 1;
    size_t scanned = 0;
    auto replace = [&](const std::string& name, const std::string& replacement, bool& changed)
    {
        scanned += text.size();
        if (scanned > kMaxSubstitutionScan)
            return false;
        const Replaced r = replaceIdentifier(text, name, replacement);
        changed |= r == Replaced::Some;
        return r != Replaced::TooLong;
    };
    for (size_t round = 0; round < rounds; ++round)
    {
        bool changed = false;
        for (const auto& c : constantMap)
            if (!replace(c.first, c.second, changed))
                return;
        for (const auto& e : expressionMap)
            if (!replace(e.first, "(" + e.second + ")", changed))
                return;
        if (!changed)
            break;
    }
}

// A formula of more variables than this keeps its table between evaluations.
constexpr size_t kKeptTableVariables = 16;

struct KeptVariableTable::Table
{
    CStrMap values;
    // Each variable in the order of the variables: its node, part and entry.
    std::vector<KeptVariableTable::Read> reads;
    // The variables bound at each evaluation; the others read their node's own value, which
    // stays bound until g_ownValueStores moves on from boundAt.
    std::vector<KeptVariableTable::Read> liveReads;
    uint64_t boundAt = 0;
    // Bound as integers (1) or doubles (0); -1: not bound.
    int boundAs = -1;
    // The entries of the variables; those added for one evaluation (TO, FROM) come after.
    int count = 0;
    // The formulas evaluated over the table, parsed once, by the address of their kept text
    // (kept texts never move or leave while their node lives).
    struct Formula
    {
        std::string_view text;
        std::tuple<std::unique_ptr<CInt64MathParser>, std::unique_ptr<CMathParser>> parsers;
    };
    std::vector<Formula> formulas;

    explicit Table(size_t variables) : values(8, static_cast<int>(variables + 2)) {}

    template <class P> P& parser(std::string_view text);
};

void KeptVariableTable::reset()
{
    delete m_table;
    m_table = nullptr;
}

namespace
{
// What of its node a variable reads: by its suffix.
enum class Part : uint8_t
{
    Value,
    Min,
    Max,
    Inc,
    Other
};

Part partOf(const std::string& suffix)
{
    if (suffix.empty())
        return Part::Value;
    if (suffix == "Min")
        return Part::Min;
    if (suffix == "Max")
        return Part::Max;
    if (suffix == "Inc")
        return Part::Inc;
    return Part::Other;
}

// The table name of a variable: its name, and ".suffix" when it has one.
void variableName(const VariableKey& key, std::string& name)
{
    name.assign(key.first);
    if (!key.second.empty())
        name.append(".").append(key.second);
}

// Kept texts end with a NUL; an empty one may have no storage.
const char* terminated(std::string_view text)
{
    return text.empty() ? "" : text.data();
}
} // namespace

template <class P> P& KeptVariableTable::Table::parser(std::string_view text)
{
    auto it = std::find_if(formulas.begin(), formulas.end(),
                           [&](const Formula& f) {
                               return f.text.data() == text.data() && f.text.size() == text.size();
                           });
    if (it == formulas.end())
    {
        // A node evaluates two formulas at most; texts set anew replace the old ones.
        if (formulas.size() >= 4)
            formulas.clear();
        formulas.push_back(Formula{text, {}});
        it = formulas.end() - 1;
    }
    std::unique_ptr<P>& slot = std::get<std::unique_ptr<P>>(it->parsers);
    if (!slot)
        slot = std::make_unique<P>(terminated(text));
    return *slot;
}

KeptVariableTable::Table* CGenicamNode::keptVariables()
{
    if (m_variables.size() <= kKeptTableVariables)
        return nullptr;
    if (KeptVariableTable::Table* kept = m_variableTable.get())
        return kept;
    auto* kept = new KeptVariableTable::Table(m_variables.size());
    m_variableTable.set(kept);
    kept->reads.reserve(m_variables.size());
    std::string name;
    const int64_t zero = 0;
    for (const auto& var : m_variables)
    {
        variableName(var.first, name);
        kept->reads.push_back(KeptVariableTable::Read{
            &var.first, var.second.node, static_cast<uint8_t>(partOf(var.first.second)),
            kept->values.AddEntry(name.data(), name.size(), &zero)});
    }
    kept->count = kept->values.Count();
    return kept;
}

const char* CGenicamNode::readVariable(CGenicamNode* n, uint8_t partNumber,
                                       const std::string& suffix, bool& isInt, int64_t& iv,
                                       double& dv)
{
    const Part part = static_cast<Part>(partNumber);
    // The getters of the parts Value, Min, Max and Inc (another suffix reads the value).
    using IntGetter = const char* (CGenicamNode::*)(int64_t*);
    using DoubleGetter = const char* (CGenicamNode::*)(double*);
    static const IntGetter kInt[] = {&CGenicamNode::getValueInt, &CGenicamNode::getMinInt,
                                     &CGenicamNode::getMaxInt, &CGenicamNode::getIncInt};
    static const DoubleGetter kDouble[] = {&CGenicamNode::getValueDouble,
                                           &CGenicamNode::getMinDouble, &CGenicamNode::getMaxDouble,
                                           &CGenicamNode::getIncDouble};
    const size_t getter = part == Part::Other ? 0 : static_cast<size_t>(part);
    switch (n->m_interfaceKind)
    {
    case InterfaceKind::IInteger:
        return (n->*kInt[getter])(&iv);
    case InterfaceKind::IBoolean:
        // A Boolean takes part as 0 or 1.
        return n->getValueInt(&iv);
    case InterfaceKind::IEnumeration:
    {
        if (part == Part::Other && suffix != "Value" && suffix.find("Entry.") != std::string::npos)
        {
            const std::string entryName = suffix.size() > 6 ? suffix.substr(6) : std::string();
            for (auto& e : n->list(&Extras::enumEntries))
            {
                if (e.first.find(entryName) == std::string::npos)
                    continue;
                if (!e.second.node)
                    return kInternal;
                return e.second.node->getValueInt(&iv);
            }
            return kInternal;
        }
        return n->getValueInt(&iv);
    }
    default:
        isInt = false;
        return (n->*kDouble[getter])(&dv);
    }
}

const char* CGenicamNode::bindVariables(void* tablePtr, bool integer,
                                        KeptVariableTable::Table* kept)
{
    auto* table = static_cast<CStrMap*>(tablePtr);
    // One variable's value into the table (its kept entry, else an entry of its name).
    auto bind = [&](const VariableKey& key, CGenicamNode* n, uint8_t part, int entry) -> const char*
    {
        if (!n)
            return kInternal;
        bool isInt = true;
        int64_t iv = 0;
        double dv = 0.0;
        if (const char* r =
                follow(this, [&] { return readVariable(n, part, key.second, isInt, iv, dv); }))
            return r;
        // An integer formula takes no NaN (it has no integer value).
        if (!isInt && integer && std::isnan(dv))
            return kOutOfRange;
        const int64_t intValue = isInt ? iv : roundToInt64(dv);
        const double doubleValue = isInt ? static_cast<double>(iv) : dv;
        const void* value = integer ? static_cast<const void*>(&intValue) : &doubleValue;
        if (entry >= 0)
        {
            table->SetValue(entry, value);
            return nullptr;
        }
        // The table matches names without regard to case.
        std::string name;
        variableName(key, name);
        table->AddString(name.data(), name.size(), value);
        return nullptr;
    };
    if (!kept)
    {
        for (auto& var : m_variables)
            if (const char* r = bind(var.first, var.second.node,
                                     static_cast<uint8_t>(partOf(var.first.second)), -1))
                return r;
        return nullptr;
    }
    // The nodes of a formula of many variables lie far apart: each is fetched a few
    // variables ahead of its read.
    auto bindEach = [&](const std::vector<KeptVariableTable::Read>& reads,
                        auto&& bound) -> const char*
    {
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < reads.size(); ++i)
        {
            if (i + kAhead < reads.size() && reads[i + kAhead].node)
                reads[i + kAhead].node->prefetchValue();
            const KeptVariableTable::Read& read = reads[i];
            if (const char* r = bind(*read.key, read.node, read.part, read.entry))
                return r;
            bound(read);
        }
        return nullptr;
    };
    const uint64_t stores = g_ownValueStores.load(std::memory_order_relaxed);
    const int as = integer ? 1 : 0;
    if (kept->boundAs == as && kept->boundAt == stores)
        return bindEach(kept->liveReads, [](const KeptVariableTable::Read&) {});
    // Every variable bound; those over a node's own, fixed value stay bound from now on.
    kept->boundAs = -1;
    kept->liveReads.clear();
    const char* r =
        bindEach(kept->reads,
                 [&](const KeptVariableTable::Read& read)
                 {
                     CGenicamNode* n = read.node;
                     if (static_cast<Part>(read.part) == Part::Value && n->valueIsOwnAndFixed())
                         n->m_keptByFormula = true;
                     else
                         kept->liveReads.push_back(read);
                 });
    if (r)
        return r;
    kept->boundAt = stores;
    kept->boundAs = as;
    return nullptr;
}

std::string_view CGenicamNode::keepFormula(std::string_view text) const
{
    NodeArena& arena = *m_texts->arena;
    if (constants().empty() && expressions().empty())
        return arena.keep(text);
    std::string substituted(text);
    substitute(substituted);
    return arena.keep(substituted);
}

namespace
{
// The value of a converter's pValue node as the evaluator's "TO".
const char* readTo(CGenicamNode* n, int64_t* out)
{
    return n->getValueInt(out);
}

const char* readTo(CGenicamNode* n, double* out)
{
    if (n->interfaceKind() != InterfaceKind::IInteger)
        return n->getValueDouble(out);
    int64_t v = 0;
    const char* r = n->getValueInt(&v);
    *out = static_cast<double>(v);
    return r;
}

// A converter's result written to its pValue node; a double goes to an integer node rounded,
// and one no int64 holds (NaN included) is out of range.
const char* writeTo(CGenicamNode* n, int64_t v)
{
    return n->setValueInt(v);
}

const char* writeTo(CGenicamNode* n, double v)
{
    return writeDouble(n, v, true);
}

template <class T>
using ParserFor =
    typename std::conditional<std::is_same<T, int64_t>::value, CInt64MathParser, CMathParser>::type;
} // namespace

template <class T>
const char* CGenicamNode::evaluate(std::string_view text, FormulaInput input, T from, T* out)
{
    KeptVariableTable::Table* kept = keptVariables();
    CStrMap local(8, 0);
    CStrMap& table = kept ? kept->values : local;
    // The entries added for this evaluation leave the kept table with it.
    struct Restore
    {
        KeptVariableTable::Table* kept;
        ~Restore()
        {
            if (kept)
                kept->values.Truncate(kept->count);
        }
    } restore{kept};
    const char* r = bindVariables(&table, std::is_same<T, int64_t>::value, kept);
    if (r)
        return r;
    if (input == FormulaInput::To)
    {
        CGenicamNode* n = link(NodeLinkId::pValue).node;
        if (!n)
            return kNotSupported;
        T to = 0;
        r = follow(this, [&] { return readTo(n, &to); });
        if (r)
            return r;
        table.AddString("TO", &to);
    }
    else if (input == FormulaInput::From)
    {
        table.AddString("FROM", &from);
    }
    T result = 0;
    if (kept)
    {
        // A formula of many variables is parsed once, not looked up by its text at each read.
        ParserFor<T>& parser = kept->parser<ParserFor<T>>(text);
        parser.Parameters = &table;
        r = parser.Parse(nullptr, &result, true);
    }
    else
    {
        ParserFor<T> parser(nullptr);
        parser.Parameters = &table;
        r = parser.Parse(terminated(text), &result, true);
    }
    if (r)
        return r;
    *out = result;
    return nullptr;
}

template const char* CGenicamNode::evaluate<int64_t>(std::string_view, FormulaInput, int64_t,
                                                     int64_t*);
template const char* CGenicamNode::evaluate<double>(std::string_view, FormulaInput, double,
                                                    double*);

// A converter evaluates its formula over its pValue node's value (TO), a SwissKnife its
// formula alone.
template <class T> const char* CGenicamNode::formulaValue(T* out)
{
    const bool converter =
        m_nodeKind == NodeKind::Converter || m_nodeKind == NodeKind::IntConverter;
    return evaluate<T>(formula(), converter ? FormulaInput::To : FormulaInput::None, 0, out);
}

template const char* CGenicamNode::formulaValue<int64_t>(int64_t*);
template const char* CGenicamNode::formulaValue<double>(double*);

// The reverse formula's value for value (FROM), written to the pValue node.
template <class T> const char* CGenicamNode::writeConverter(T value)
{
    CGenicamNode* valueNode = link(NodeLinkId::pValue).node;
    if (!valueNode)
        return kNotSupported;
    T raw = 0;
    const char* r = evaluate<T>(formulaTo(), FormulaInput::From, value, &raw);
    if (r)
        return r;
    return follow(this, [&] { return writeTo(valueNode, raw); });
}

template const char* CGenicamNode::writeConverter<int64_t>(int64_t);
template const char* CGenicamNode::writeConverter<double>(double);
