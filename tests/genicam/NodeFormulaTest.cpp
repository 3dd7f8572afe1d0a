// Formula nodes: SwissKnife, IntSwissKnife, Converter and IntConverter, with variables,
// constants and expressions.
#include "tests/genicam/NodeTestFixture.h"

#include <functional>

using namespace NodeError;

namespace
{

// Formula nodes start with access mode "RW", so this helper sets "RO" after adding the node.
// Callers still have to add variables and a formula before a read can succeed.
CGenicamNode* swissKnife(NodeGraph& g, const std::string& name, const std::string& element)
{
    CGenicamNode* n = g.add(name, element);
    n->setAccessMode("RO");
    return n;
}

// The register gives W = 640, so the condition W > 600 adds 1 and the result is 307200 + 1 =
// 307201. Integer arithmetic, comparison and the ?: operator meet in one formula.
TEST(NodeFormula, IntSwissKnifeOverIntegerVariables)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Width", "IntReg", 0, 4);
    g.port.pokeU32(0, 640);
    CGenicamNode* sk = swissKnife(g, "Payload", "IntSwissKnife");
    // The first argument is the name the formula uses, the second the name of the node, and the
    // third the node itself. The first two need not agree.
    sk->addVariable("W", "Width", reg);
    sk->addVariable("H", "Height", g.constant("Height", 480));
    sk->setFormula("W*H + (W > 600 ? 1 : 0)");
    EXPECT_EQ(readInt(sk), 640 * 480 + 1);
    double d = 0;
    EXPECT_ERR(sk->getValueDouble(&d), nullptr);
    EXPECT_EQ(d, 640.0 * 480 + 1); // its integer value
    // The write is refused because the helper made the node "RO".
    EXPECT_ERR(sk->setValueInt(1), kWrongAccess);
}

// A suffix after the dot picks a property of the node instead of its value. The weights give each
// property its own decimal digits, so a mix-up shows in the result: 12000000 + 70000 + 400 + 5 =
// 12070405.
TEST(NodeFormula, VariableSuffixesBindRangeValues)
{
    NodeGraph g;
    CGenicamNode* x = g.add("X", "Integer");
    x->setIntValue(5);
    x->setIntMin(-3);
    x->setIntMax(12);
    x->setIntInc(4);
    CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
    sk->addVariable("x", "X", x);
    sk->addVariable("x.Max", "X", x);
    sk->addVariable("x.Min", "X", x);
    sk->addVariable("x.Inc", "X", x);
    ASSERT_EQ(sk->variables().size(), 4u);
    // The name is split at the dot, so four variables over one node live under four different
    // keys.
    EXPECT_EQ(sk->variables().count(VariableKey("x", "Max")), 1u);
    // Names match without regard to case: X.MAX finds the variable added as "x.Max". Adding 10 to
    // the minimum turns -3 into 7 and keeps its digits positive.
    sk->setFormula("X.MAX*1000000 + (X.MIN+10)*10000 + X.INC*100 + x");
    EXPECT_EQ(readInt(sk), 12 * 1000000 + 7 * 10000 + 400 + 5);
}

// The halves tell the rounding rules apart: truncation or rounding to even would turn 2.5 into 2,
// while this rule gives 3, and -3 for -2.5.
TEST(NodeFormula, IntegerFormulaRoundsFloatVariablesHalfAwayFromZero)
{
    for (double in : {2.5, -2.5, 2.4, -2.6})
    {
        NodeGraph g;
        CGenicamNode* f = g.add("F", "Float");
        f->setFloatValue(in);
        CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
        sk->addVariable("V", "F", f);
        sk->setFormula("V");
        // Comparing doubles with == is sound here because each value comes unchanged from the same
        // literal in the loop's list.
        const int64_t expected = in == 2.5 ? 3 : in == -2.5 ? -3 : in == 2.4 ? 2 : -3;
        EXPECT_EQ(readInt(sk), expected) << in;
    }
}

// 2^40 does not fit in 32 bits, so a narrowing step on the way into the formula would show. Half
// of it, 2^39 = 549755813888, is exact in a double.
TEST(NodeFormula, DoubleFormulaSeesLargeIntegersExactly)
{
    NodeGraph g;
    CGenicamNode* sk = swissKnife(g, "S", "SwissKnife");
    sk->addVariable("V", "Big", g.constant("Big", int64_t{1} << 40));
    sk->setFormula("V / 2");
    EXPECT_EQ(readDouble(sk), 549755813888.0);
    int64_t v = 0;
    // The integer getter works on a floating-point formula node too and returns the same number.
    EXPECT_ERR(sk->getValueInt(&v), nullptr);
    EXPECT_EQ(v, 549755813888);
}

TEST(NodeFormula, EnumerationVariableAndEntrySuffix)
{
    NodeGraph g;
    CGenicamNode* mode = g.add("Mode", "Enumeration");
    mode->setIntValue(2);
    CGenicamNode* on = g.add("Mode_On", "EnumEntry");
    on->setIntValue(2);
    // The entry is added under its full node name "Mode_On", while the variable suffix names it by
    // the short form "On".
    mode->addEnumEntry("Mode_On", on);
    CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
    sk->addVariable("M", "Mode", mode);
    sk->addVariable("M.Entry.On", "Mode", mode);
    sk->setFormula("M = M.ENTRY.ON");
    EXPECT_EQ(readInt(sk), 1);
    // The formula does not use this variable, yet the read fails: its entry is looked up while the
    // variables are bound, not when the expression needs it.
    sk->addVariable("M.Entry.Missing", "Mode", mode);
    int64_t v = 0;
    EXPECT_ERR(sk->getValueInt(&v), kInternal);
}

TEST(NodeFormula, BooleanVariableCountsAsZeroOrOne)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    CGenicamNode* b = g.add("B", "Boolean");
    b->setOnValue(7);
    b->setOffValue(0);
    NodeGraph::link(b, NodeLinkId::pValue, reg);
    g.port.pokeU32(0, 7);
    CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
    sk->addVariable("B", "B", b);
    sk->setFormula("B + 10");
    EXPECT_EQ(readInt(sk), 11);
    CGenicamNode* dk = swissKnife(g, "D", "SwissKnife");
    dk->addVariable("B", "B", b);
    dk->setFormula("B * 2.5");
    EXPECT_EQ(readDouble(dk), 2.5);
}

TEST(NodeFormula, ConstantsAndExpressionsReplaceEveryWholeIdentifier)
{
    NodeGraph g;
    CGenicamNode* sk = swissKnife(g, "S", "SwissKnife");
    sk->addVariable("X", "Two", g.constant("Two", 2));
    sk->addConstant("K", "3");
    sk->addExpression("SUM", "X+K");
    // K appears twice, inside KK (another identifier) and as a whole word; SUM needs
    // parentheses to keep its meaning.
    sk->addVariable("KK", "Hundred", g.constant("Hundred", 100));
    // Constants and expressions are replaced as text when the formula is set, which is why they
    // are added first. The K inside SUM is replaced as well, while X and KK stay as names because
    // variables get their values at read time.
    sk->setFormula("SUM*K + KK + K");
    EXPECT_EQ(sk->formula(), "(X+3)*3 + KK + 3");
    // With X = 2 and KK = 100 this is 15 + 100 + 3 = 118. Without the parentheses around SUM it
    // would be 2 + 3*3 + 103 = 114.
    EXPECT_EQ(readDouble(sk), (2 + 3) * 3 + 100 + 3);

    CGenicamNode* late = swissKnife(g, "Late", "SwissKnife");
    late->setFormula("PI*2");
    late->addConstant("PI", "3"); // after the formula: no effect
    EXPECT_EQ(late->formula(), "PI*2");
}

// A becomes B+1, whose B becomes A+1, and so on without a natural end. Substitution has to stop by
// itself; the name it leaves behind has no variable, so the failure shows at the read.
TEST(NodeFormula, ExpressionsNamingEachOtherStayBounded)
{
    NodeGraph g;
    CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
    sk->addExpression("A", "B+1");
    sk->addExpression("B", "A+1");
    sk->setFormula("A");
    EXPECT_LT(sk->formula().size(), 1000u);
    int64_t v = 0;
    EXPECT_NE(sk->getValueInt(&v), nullptr);
}

TEST(NodeFormula, ExpressionsDoublingTheTextStayBounded)
{
    // Each expression names the one below twice: full substitution would make 2^40 copies.
    NodeGraph g;
    CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
    sk->addVariable("A", "One", g.constant("One", 1));
    sk->addExpression("E0", "A");
    // Each expression builds on the one before it, so the number of copies of A doubles with each
    // level of i.
    for (int i = 1; i < 40; ++i)
        sk->addExpression("E" + std::to_string(i),
                          "E" + std::to_string(i - 1) + "+E" + std::to_string(i - 1));
    sk->setFormula("E39");
    // The limit on the expanded text is 64 KiB, or 65536 characters. Setting the formula still
    // returns normally, and the read reports the failure.
    EXPECT_LE(sk->formula().size(), 64u * 1024u);
    int64_t v = 0;
    EXPECT_NE(sk->getValueInt(&v), nullptr); // names left over are unknown variables
}

TEST(NodeFormula, VariablesSharingNodesStayBounded)
{
    // Each knife reads the one below through two variables: 2^40 reads without a bound.
    NodeGraph g;
    CGenicamNode* below = g.constant("K40", 1);
    std::vector<CGenicamNode*> knives(40);
    // Built from the bottom up because each knife needs a pointer to the one below. Starting from
    // the constant 1 each level doubles the value, so knives[i] stands for 2^(40-i).
    for (int i = 39; i >= 0; --i)
    {
        knives[i] = swissKnife(g, "K" + std::to_string(i), "IntSwissKnife");
        // Both variables point at the same node under different names, so the evaluation branches
        // in two at each level.
        knives[i]->addVariable("A", below->name(), below);
        knives[i]->addVariable("B", below->name(), below);
        knives[i]->setFormula("A+B");
        below = knives[i];
    }
    EXPECT_EQ(readInt(knives[30]), 1024); // ten levels: well inside the bound
    int64_t v = 0;
    EXPECT_ERR(knives[0]->getValueInt(&v), kTooManySteps);
    EXPECT_ERR(knives[0]->getValueInt(&v), kTooManySteps); // the count restarts per read
    // A read that ran into the bound leaves nothing behind that would spoil a later, smaller one.
    EXPECT_EQ(readInt(knives[30]), 1024);
}

// A write puts the caller's value into FROM and stores the result of the "to" formula; a read puts
// the stored value into TO and returns the result of the other formula. So 5 is stored as 10 and
// read back as 10/2 = 5.
TEST(NodeFormula, IntConverterBothDirections)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Raw", "IntReg", 0, 4);
    CGenicamNode* conv = g.add("Conv", "IntConverter");
    NodeGraph::link(conv, NodeLinkId::pValue, reg);
    conv->setFormulaTo("FROM*2");
    conv->setFormula("TO/2");
    EXPECT_ERR(conv->setValueInt(5), nullptr);
    EXPECT_EQ(g.port.peekU32(0), 10u);
    EXPECT_EQ(readInt(conv), 5);
    // A double is its integer value, truncated toward zero, both ways through the formulas.
    EXPECT_ERR(conv->setValueDouble(3.9), nullptr);
    EXPECT_EQ(g.port.peekU32(0), 6u);
    g.port.pokeU32(0, 20);
    // The poke changes the port's memory behind the node's back, so the node's cached value is
    // dropped before the next read.
    reg->invalidate();
    EXPECT_EQ(readDouble(conv), 10.0);
}

TEST(NodeFormula, ConverterBothDirectionsOverIntegerAndFloat)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Raw", "IntReg", 0, 4);
    CGenicamNode* conv = g.add("Conv", "Converter");
    NodeGraph::link(conv, NodeLinkId::pValue, reg);
    conv->addVariable("SCALE", "Scale", g.constant("Scale", 4));
    conv->setFormulaTo("FROM*SCALE");
    conv->setFormula("TO/SCALE");
    // 2.4 * 4 = 9.6 does not fit an integer register. The round trip is therefore not exact: the
    // stored 10 comes back as 10/4 = 2.5.
    EXPECT_ERR(conv->setValueDouble(2.4), nullptr);
    EXPECT_EQ(g.port.peekU32(0), 10u); // 9.6 rounds to 10
    EXPECT_EQ(readDouble(conv), 2.5);

    // A Float target keeps the fraction. 0.25 is exact in binary, so the exact comparisons of 1.25
    // and 1.0 below hold.
    CGenicamNode* f = g.add("F", "Float");
    CGenicamNode* conv2 = g.add("Conv2", "Converter");
    NodeGraph::link(conv2, NodeLinkId::pValue, f);
    conv2->setFormulaTo("FROM+0.25");
    conv2->setFormula("TO-0.25");
    EXPECT_ERR(conv2->setValueDouble(1.0), nullptr);
    EXPECT_EQ(f->floatValue(), 1.25);
    EXPECT_EQ(readDouble(conv2), 1.0);
}

// A converter of many variables keeps its variable table between reads and writes: each one
// sees the current values, TO only on reads and FROM only on writes.
TEST(NodeFormula, ConverterOfManyVariablesReadsAndWritesCurrentValues)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Raw", "IntReg", 0, 4);
    CGenicamNode* conv = g.add("Conv", "IntConverter");
    NodeGraph::link(conv, NodeLinkId::pValue, reg);
    std::vector<CGenicamNode*> terms;
    std::string sum;
    for (int i = 0; i < 40; ++i)
    {
        const std::string n = std::to_string(i);
        terms.push_back(g.constant("C" + n, i));
        conv->addVariable("V" + n, "C" + n, terms.back());
        // The leading plus sign lets the same text follow either FROM or TO.
        sum += "+V" + n;
    }
    conv->setFormulaTo("FROM" + sum);
    conv->setFormula("TO" + sum);
    // The constants run from 0 to 39, so their sum is 780.
    const int64_t total = 39 * 40 / 2;
    EXPECT_EQ(readInt(conv), total);
    EXPECT_ERR(conv->setValueInt(1), nullptr);
    EXPECT_EQ(g.port.peekU32(0), static_cast<uint32_t>(1 + total));
    terms[3]->setIntValue(1003);
    // The register holds 781 from the write above. The read adds 780 once more, and V3 going from
    // 3 to 1003 adds another 1000, giving 2561.
    EXPECT_EQ(readInt(conv), 1 + 2 * total + 1000);

    // A formula naming the other direction's input finds no such variable.
    conv->setFormula("FROM" + sum);
    int64_t v = 0;
    EXPECT_ERR(conv->getValueInt(&v), "Unknown variable");
    conv->setFormulaTo("TO" + sum);
    EXPECT_ERR(conv->setValueInt(1), "Unknown variable");
    // A variable added later joins the table; a variable pointed elsewhere reads there.
    conv->addVariable("LATE", "C1", terms[1]);
    conv->setFormula("TO+LATE");
    // The failed write left the register at 781, so TO + C1 is 781 + 1.
    EXPECT_EQ(readInt(conv), 1 + total + 1);
    // The pointer is changed in place while the stored node name stays "C1". The value follows the
    // pointer, giving 781 + 5.
    conv->variables()[VariableKey("LATE", "")].node = terms[5];
    EXPECT_EQ(readInt(conv), 1 + total + 5);
}

// A SwissKnife of many variables whose formula names them in an order of its own, in another
// case, leaving one out: each name reads its own node, and an unknown name still fails.
TEST(NodeFormula, ManyVariablesInTheFormulasOwnOrder)
{
    NodeGraph g;
    CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
    std::vector<CGenicamNode*> terms;
    for (int i = 0; i < 20; ++i)
    {
        const std::string n = std::to_string(i);
        // The value is one more than the index, so a position taken for a value would be noticed.
        terms.push_back(g.constant("C" + n, i + 1));
        sk->addVariable("Var" + n, "C" + n, terms.back());
    }
    std::string formula = "0";
    int64_t expected = 0;
    // Counting down to 1 names the variables in the reverse of the order they were added, and
    // leaves out Var0.
    for (int i = 19; i >= 1; --i)
    {
        formula += "+" + std::to_string(i) + "*var" + std::to_string(i);
        // Weights and values both grow with i, so two variables bound to each other's nodes would
        // change the sum. The total is 2660.
        expected += i * (i + 1);
    }
    sk->setFormula(formula);
    EXPECT_EQ(readInt(sk), expected);
    terms[19]->setIntValue(100);
    // Var19 carries the weight 19, so its share goes from 19 * 20 = 380 to 19 * 100 = 1900.
    EXPECT_EQ(readInt(sk), expected - 19 * 20 + 19 * 100);
    sk->setFormula(formula + "+Missing");
    int64_t v = 0;
    EXPECT_ERR(sk->getValueInt(&v), "Unknown variable");
}

// A SwissKnife of many variables keeps the values of its variables over plain Integers and
// Floats between reads: each way such a value, or what makes it plain, can change shows at
// the next read, as do the variables it reads anew each time.
TEST(NodeFormula, ManyVariablesSeeEveryChangeOfTheirValues)
{
    // One complete graph whose sum reads 24 variables: twenty constants, a Float, a register, an
    // Integer with an availability link and the maximum of C1. Each case builds a new one, so
    // changes do not carry over.
    struct Graph
    {
        NodeGraph g;
        std::vector<CGenicamNode*> terms;
        CGenicamNode* floatTerm = nullptr;
        CGenicamNode* reg = nullptr;
        CGenicamNode* shown = nullptr; // an Integer behind an availability register
        CGenicamNode* sum = nullptr;
        Graph()
        {
            sum = swissKnife(g, "Sum", "SwissKnife");
            std::string formula = "0";
            for (int i = 0; i < 20; ++i)
            {
                const std::string n = std::to_string(i);
                terms.push_back(g.constant("C" + n, i));
                sum->addVariable("V" + n, "C" + n, terms.back());
                formula += "+V" + n;
            }
            floatTerm = g.add("F", "Float");
            floatTerm->setFloatValue(0.5);
            reg = g.reg("R", "IntReg", 0, 4);
            // Without caching in the register, a poke into the port's memory shows at the next
            // read with no call to invalidate.
            reg->setCachingMode("NoCache");
            g.port.pokeU32(0, 1000);
            CGenicamNode* availableReg = g.reg("A", "IntReg", 4, 4);
            availableReg->setCachingMode("NoCache");
            g.port.pokeU32(4, 1);
            shown = g.constant("Shown", 10000);
            // The Integer counts as available while the register at address 4 holds a nonzero
            // value, so poking 0 there makes the whole sum fail.
            NodeGraph::link(shown, NodeLinkId::pIsAvailable, availableReg);
            sum->addVariable("F", "F", floatTerm);
            sum->addVariable("R", "R", reg);
            sum->addVariable("S", "Shown", shown);
            terms[1]->setIntMax(50000);
            sum->addVariable("C1.Max", "C1", terms[1]);
            sum->setFormula(formula + "+F+R+S+C1.Max");
        }
    };
    // The twenty constants 0 to 19 add up to 190, and the base is 61190.5. The other terms have
    // different magnitudes, which makes a wrong one easy to spot.
    const double base = 190 + 0.5 + 1000 + 10000 + 50000;
    // A null error means the read must succeed and match the expected value. With an error given,
    // the expected value is not looked at.
    struct Case
    {
        const char* change;
        std::function<void(Graph&)> apply;
        const char* error;
        double expected;
    };
    // Values are changed both through the checked write calls and through the plain setters, since
    // either route must reach the kept values. Giving C5 a value node replaces its 5 by the
    // register's 1000.
    const Case cases[] = {
        {"nothing", [](Graph&) {}, nullptr, base},
        {"an Integer written", [](Graph& x) { EXPECT_ERR(x.terms[3]->setValueInt(103), nullptr); },
         nullptr, base + 100},
        {"an Integer set", [](Graph& x) { x.terms[19]->setIntValue(0); }, nullptr, base - 19},
        {"a Float written", [](Graph& x) { EXPECT_ERR(x.floatTerm->setValueDouble(2.5), nullptr); },
         nullptr, base + 2},
        {"a register changed", [](Graph& x) { x.g.port.pokeU32(0, 3000); }, nullptr, base + 2000},
        {"a variable made unavailable", [](Graph& x) { x.g.port.pokeU32(4, 0); }, kNotAvailable, 0},
        {"a maximum changed", [](Graph& x) { x.terms[1]->setIntMax(60000); }, nullptr,
         base + 10000},
        {"an Integer given a value node",
         [](Graph& x) { NodeGraph::link(x.terms[5], NodeLinkId::pValue, x.reg); }, nullptr,
         base - 5 + 1000},
        {"an Integer made write-only", [](Graph& x) { x.terms[7]->setAccessMode("WO"); },
         kWrongAccess, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        Graph x;
        // This first read fills the kept values. Without it the change below would meet nothing
        // that could be out of date.
        EXPECT_DOUBLE_EQ(readDouble(x.sum), base);
        c.apply(x);
        double v = 0;
        EXPECT_ERR(x.sum->getValueDouble(&v), c.error);
        if (!c.error)
        {
            EXPECT_DOUBLE_EQ(v, c.expected);
        }
        // A change of a node of another node map leaves this one's values alone.
        Graph other;
        // Read for its effect, so that the second graph keeps values of its own before one of its
        // nodes changes.
        readDouble(other.sum);
        other.terms[0]->setIntValue(7);
        if (!c.error)
        {
            EXPECT_DOUBLE_EQ(readDouble(x.sum), c.expected);
        }
    }
}

TEST(NodeFormula, ErrorsPassThrough)
{
    NodeGraph g;
    CGenicamNode* bad = swissKnife(g, "Bad", "SwissKnife");
    // The malformed formula is accepted here and reported at the read. The same error text also
    // goes to the log, together with the name of the node and the method.
    bad->setFormula("1 +* 2");
    double d = 0;
    const char* r = bad->getValueDouble(&d);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(g.config.has(1, "Node[Bad]::getValueDouble failed with '" + std::string(r) + "'"));

    CGenicamNode* wo = g.add("WO", "Integer");
    wo->setAccessMode("WO");
    CGenicamNode* sk = swissKnife(g, "S", "IntSwissKnife");
    sk->addVariable("V", "WO", wo);
    sk->setFormula("V+1");
    int64_t v = 0;
    // The error of the variable's node comes through unchanged instead of being replaced by a
    // general formula error.
    EXPECT_ERR(sk->getValueInt(&v), kWrongAccess);

    CGenicamNode* unresolved = swissKnife(g, "U", "IntSwissKnife");
    // A variable without a node may be added; the read is what fails.
    unresolved->addVariable("V", "Nowhere", nullptr);
    unresolved->setFormula("V");
    EXPECT_ERR(unresolved->getValueInt(&v), kInternal);

    CGenicamNode* conv = g.add("Conv", "IntConverter");
    conv->setFormula("TO");
    // With no value node linked there is nothing to supply TO, even though the formula itself is
    // valid.
    EXPECT_ERR(conv->getValueInt(&v), kNotSupported);

    CGenicamNode* reg = g.reg("Raw", "IntReg", 0, 4);
    CGenicamNode* div = g.add("Div", "IntConverter");
    NodeGraph::link(div, NodeLinkId::pValue, reg);
    div->setFormulaTo("FROM/0");
    EXPECT_NE(div->setValueInt(3), nullptr);
    // The formula fails before anything is stored, so a failed conversion leaves the port
    // untouched.
    EXPECT_EQ(g.port.writes, 0);
}

// Each knife reads the other through two variables, so the evaluation both loops and branches. The
// loop must be reported as a cycle, not as too many steps. "B2" and "A2" are just other names for
// the same two nodes.
TEST(NodeFormula, VariableCycleFails)
{
    NodeGraph g;
    CGenicamNode* a = swissKnife(g, "A", "IntSwissKnife");
    CGenicamNode* b = swissKnife(g, "B", "IntSwissKnife");
    a->addVariable("X", "B", b);
    a->addVariable("Y", "B2", b);
    b->addVariable("X", "A", a);
    b->addVariable("Y", "A2", a);
    a->setFormula("X+Y");
    b->setFormula("X+Y");
    int64_t v = 0;
    EXPECT_ERR(a->getValueInt(&v), kCycle);
}

} // namespace
