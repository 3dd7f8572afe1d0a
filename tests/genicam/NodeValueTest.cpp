// Value access of nodes: access modes, availability and locks, ranges, each kind's read and
// write, selection by pIndex and the text forms.
#include <cfloat>
#include <cmath>

#include "tests/genicam/NodeTestFixture.h"
#include "tests/support/Description.h"

using namespace NodeError;

namespace
{

// The two modes are mirror images: WO refuses the read but accepts the write, and RO refuses the
// write. The messages name the method that was called, so they are checked word for word.
TEST(NodeValue, WriteOnlyNodeRefusesReads)
{
    NodeGraph g;
    CGenicamNode* n = g.add("N", "Integer");
    n->setAccessMode("WO");
    int64_t v = 0;
    EXPECT_ERR(n->getValueInt(&v), kWrongAccess);
    EXPECT_TRUE(g.config.has(1, "Node[N]::getValueInt failed. - Read access not possible!"));
    EXPECT_ERR(n->setValueInt(5), nullptr);

    CGenicamNode* ro = g.add("RO", "Integer");
    ro->setAccessMode("RO");
    EXPECT_ERR(ro->setValueInt(1), kWrongAccess);
    EXPECT_TRUE(g.config.has(1, "Node[RO]::setValueInt failed. - Write access not possible!"));
}

// The element kind decides which typed methods a node supports. An Integer refuses bool, string
// and command access, and a Category refuses even the general getValue.
TEST(NodeValue, WrongInterfaceIsNotSupported)
{
    NodeGraph g;
    CGenicamNode* cat = g.add("Cat", "Category");
    int64_t v = 0;
    bool b = false;
    std::string s;
    EXPECT_ERR(cat->getValueInt(&v), kNotSupported);
    EXPECT_TRUE(g.config.has(1, "Node[Cat]::getValueInt failed. - Unsupported Interface!"));
    CGenicamNode* i = g.add("I", "Integer");
    EXPECT_ERR(i->getValueBool(&b), kNotSupported);
    EXPECT_ERR(i->getValueString(&s), kNotSupported);
    EXPECT_ERR(i->Execute(), kNotSupported);
    EXPECT_ERR(i->setValueString("x"), kNotSupported);
    // The general text form is allowed where setValueString is not: it parses the text and writes
    // it as the node's own kind.
    EXPECT_ERR(i->setValue("1"), nullptr);
    EXPECT_ERR(cat->getValue(&s), kNotSupported);
}

// The node starts out implemented but not available, so a refused access can only be due to
// pIsAvailable.
TEST(NodeValue, AvailabilityAndImplementation)
{
    NodeGraph g;
    CGenicamNode* avail = g.constant("Avail", 0);
    CGenicamNode* impl = g.constant("Impl", 1);
    CGenicamNode* n = g.add("N", "Integer");
    NodeGraph::link(n, NodeLinkId::pIsAvailable, avail);
    NodeGraph::link(n, NodeLinkId::pIsImplemented, impl);
    int64_t v = 0;
    double d = 0;
    EXPECT_ERR(n->getValueInt(&v), kNotAvailable);
    EXPECT_TRUE(g.config.has(1, "Node[N]::getValueInt failed. - Node not available!"));
    EXPECT_ERR(n->getValueDouble(&d), kNotAvailable);
    // The same failure is logged at level 10 here and at level 1 for getValueInt, so the level
    // belongs to the method and not to the error.
    EXPECT_TRUE(g.config.has(10, "Node[N]::getValueDouble failed. - Node not available!"));
    EXPECT_ERR(n->setValueInt(1), kNotAvailable);

    // With both states negative, the missing implementation wins: getAvailable then fails with
    // kNotImplemented, although it still sets its result to false.
    impl->setIntValue(0);
    // Starts as true, so that a false afterwards proves that the call wrote it.
    bool b = true;
    EXPECT_ERR(n->getAvailable(&b), kNotImplemented);
    EXPECT_FALSE(b);
    EXPECT_ERR(n->getImplemented(&b), nullptr);
    EXPECT_FALSE(b);
}

// A feature whose pMin, pMax or pInc node is not implemented (not available) is itself not
// implemented (not available); a range whose nodes refer to each other does not fail.
TEST(NodeValue, RangeNodesLendTheirStateToTheFeature)
{
    // HeightMax reaches one flag through each bound: its pMin is implemented only if ImplFlag at
    // 0x20 is set, and its pMax is available only if AvailFlag at 0x24 is set. The flags are
    // NoCache because the test changes them in the port, without the nodes noticing. Lower and
    // Upper name each other as bounds and form the harmless cycle.
    ParsedDescription d(describe(
        devicePortAndRoot("<pFeature>HeightMax</pFeature><pFeature>Lower</pFeature>"
                          "<pFeature>Upper</pFeature>") +
        "<Integer Name=\"Off\"><Value>0</Value></Integer>"
        "<IntReg Name=\"ImplFlag\"><Address>0x20</Address><Length>4</Length>"
        "<AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"
        "<IntReg Name=\"AvailFlag\"><Address>0x24</Address><Length>4</Length>"
        "<AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"
        "<Integer Name=\"HeightMin\"><pIsImplemented>ImplFlag</pIsImplemented><Value>1</Value>"
        "</Integer>"
        "<Integer Name=\"SensorHeight\"><pIsAvailable>AvailFlag</pIsAvailable><Value>2000</Value>"
        "</Integer>"
        "<Integer Name=\"HeightMax\"><Value>1000</Value><pMin>HeightMin</pMin>"
        "<pMax>SensorHeight</pMax></Integer>"
        "<Integer Name=\"Lower\"><Value>1</Value><pMax>Upper</pMax></Integer>"
        "<Integer Name=\"Upper\"><Value>5</Value><pMin>Lower</pMin></Integer>"));
    CGenicamNode* heightMax = d.feature("HeightMax");
    ASSERT_NE(nullptr, heightMax);
    d.port.pokeU32(0x20, 1, false);
    d.port.pokeU32(0x24, 1, false);
    EXPECT_EQ(1000, readInt(heightMax));

    // Clears the flag behind pMin. HeightMax has no pIsImplemented of its own, so the state can
    // only come from its bound.
    d.port.pokeU32(0x20, 0, false);
    bool b = true;
    EXPECT_ERR(heightMax->getImplemented(&b), nullptr);
    EXPECT_FALSE(b);
    int64_t v = 0;
    EXPECT_ERR(heightMax->getValueInt(&v), kNotImplemented);
    std::string mode;
    EXPECT_ERR(heightMax->getCurrentAccessMode(&mode), nullptr);
    // Asking for the mode still succeeds; the missing implementation is reported as a mode and not
    // as an error.
    EXPECT_EQ("NI", mode);

    // Now only the flag behind pMax is cleared. The feature must count as implemented again, which
    // shows that the two states are passed on separately.
    d.port.pokeU32(0x20, 1, false);
    d.port.pokeU32(0x24, 0, false);
    EXPECT_ERR(heightMax->getImplemented(&b), nullptr);
    EXPECT_TRUE(b);
    EXPECT_ERR(heightMax->getAvailable(&b), nullptr);
    EXPECT_FALSE(b);
    EXPECT_ERR(heightMax->getValueInt(&v), kNotAvailable);
    EXPECT_ERR(heightMax->setValueInt(900), kNotAvailable);

    // Finding the state of Lower leads to Upper and back to Lower. Both the reads and the write
    // must get through. The 4 is accepted because it is not below Lower's value of 1.
    EXPECT_EQ(1, readInt(d.feature("Lower")));
    EXPECT_ERR(d.feature("Upper")->setValueInt(4), nullptr);
    EXPECT_EQ(4, readInt(d.feature("Upper")));
}

// A lock takes away the right to write. RW is left with "RO", while WO has nothing left and
// becomes "NA".
TEST(NodeValue, CurrentAccessMode)
{
    NodeGraph g;
    CGenicamNode* lock = g.constant("Lock", 1);
    CGenicamNode* rw = g.add("RW", "Integer");
    CGenicamNode* wo = g.add("WO", "Integer");
    wo->setAccessMode("WO");
    NodeGraph::link(rw, NodeLinkId::pIsLocked, lock);
    NodeGraph::link(wo, NodeLinkId::pIsLocked, lock);
    std::string mode;
    EXPECT_ERR(rw->getCurrentAccessMode(&mode), nullptr);
    EXPECT_EQ(mode, "RO");
    EXPECT_ERR(wo->getCurrentAccessMode(&mode), nullptr);
    EXPECT_EQ(mode, "NA");
    EXPECT_ERR(rw->setValueInt(3), kLocked);
    EXPECT_TRUE(g.config.has(1, "Node[RW]::setValueInt failed. - Node locked!"));

    CGenicamNode* ni = g.add("NI", "Integer");
    NodeGraph::link(ni, NodeLinkId::pIsImplemented, g.constant("Zero", 0));
    EXPECT_ERR(ni->getCurrentAccessMode(&mode), nullptr);
    EXPECT_EQ(mode, "NI");

    // setAccessMode takes an unknown text without complaint. It only comes to light when the mode
    // is evaluated, which then fails with kInternal.
    CGenicamNode* odd = g.add("Odd", "Integer");
    odd->setAccessMode("XX");
    EXPECT_ERR(odd->getCurrentAccessMode(&mode), kInternal);

    // The imposed mode of an RW node comes from its value node.
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    reg->setAccessMode("RO");
    // Front has no access mode set, yet it can do no more than the register behind it allows.
    CGenicamNode* front = g.add("Front", "Integer");
    NodeGraph::link(front, NodeLinkId::pValue, reg);
    EXPECT_ERR(front->getImposedAccessMode(&mode), nullptr);
    EXPECT_EQ(mode, "RO");
}

// Grid of 10 from 0 to 100, current value 40. A value between two grid points moves on in the
// direction of the change: 45 lies above 40 and goes up to 50, 35 lies below and goes down to 30,
// and likewise 99 becomes 100 and 1 becomes 0. Values outside the range are refused and 40 stays.
TEST(NodeValue, IntegerMovesOntoIncrementGrid)
{
    struct Case
    {
        int64_t written;
        // What intValue() must return after the call. For a refused write this is the starting
        // value, 40.
        int64_t stored;
        const char* error;
    } cases[] = {{45, 50, nullptr},     {35, 30, nullptr},   {105, 40, kOutOfRange},
                 {-1, 40, kOutOfRange}, {100, 100, nullptr}, {99, 100, nullptr},
                 {1, 0, nullptr}};
    for (const Case& c : cases)
    {
        // A fresh node for each case, because the direction of the move depends on the current
        // value, which the case before would have changed.
        NodeGraph g;
        CGenicamNode* n = g.add("N", "Integer");
        n->setIntMin(0);
        n->setIntMax(100);
        n->setIntInc(10);
        n->setIntValue(40);
        EXPECT_ERR(n->setValueInt(c.written), c.error);
        EXPECT_EQ(n->intValue(), c.stored) << c.written;
    }
}

// A value outside [Min, Max] is out of range even where the grid would move it inside: Width
// 1024 with Min = Inc = 2668 (a real camera's sensor), and the mirror case above Max while
// the current value lies beyond it.
TEST(NodeValue, GridNeverMovesAValueIntoTheRange)
{
    struct Case
    {
        // In the second case the current value 1000 lies above the maximum. 96 is less than that,
        // so the grid would move it down to 90 and so into the range, although 96 itself is
        // greater than 95.
        int64_t min, max, inc, current, written;
    } cases[] = {{2668, 5336, 2668, 2668, 1024}, {0, 95, 10, 1000, 96}};
    for (const Case& c : cases)
    {
        NodeGraph g;
        CGenicamNode* width = g.add("Width", "Integer");
        CGenicamNode* reg = g.reg("WidthReg", "IntReg", 0x20, 4);
        NodeGraph::link(width, NodeLinkId::pValue, reg);
        width->setIntMin(c.min);
        width->setIntMax(c.max);
        width->setIntInc(c.inc);
        g.port.pokeU32(0x20, static_cast<uint32_t>(c.current));
        SCOPED_TRACE(c.written);
        // Taken after the setup, so that the comparison below counts just the writes caused by the
        // refused value.
        const int writes = g.port.writes;
        EXPECT_ERR(width->setValueInt(c.written), kOutOfRange);
        // The error alone is not enough: a value that was moved and written before the check would
        // show here.
        EXPECT_EQ(writes, g.port.writes);
        EXPECT_EQ(static_cast<uint32_t>(c.current), g.port.peekU32(0x20));
    }
}

// The distance between the two ends is 2^64 - 1, which does not fit an int64_t. The grid has to be
// computed without signed overflow, or the result would be undefined.
TEST(NodeValue, RangeArithmeticDoesNotOverflow)
{
    NodeGraph g;
    CGenicamNode* n = g.add("N", "Integer");
    n->setIntMin(INT64_MIN);
    n->setIntInc(2);
    // INT64_MAX - INT64_MIN is odd: the value moves up past the maximum.
    EXPECT_ERR(n->setValueInt(INT64_MAX), kOutOfRange);
    // The minimum itself is a grid point at distance 0, so it is stored unchanged.
    EXPECT_ERR(n->setValueInt(INT64_MIN), nullptr);
    EXPECT_EQ(n->intValue(), INT64_MIN);
    CGenicamNode* m = g.add("M", "Integer");
    EXPECT_ERR(m->setValueInt(-1), kOutOfRange); // the default minimum is 0
    EXPECT_TRUE(g.config.has(1, "Node[M]::setValueInt failed. - Value out of range!"));
}

// With the stacking flag set in the configuration, 1000 is stored despite the maximum of 10. The
// flag must be set before the write, as it is looked up at that time.
TEST(NodeValue, StackingSkipsRangeCheck)
{
    NodeGraph g;
    CGenicamNode* n = g.add("N", "Integer");
    n->setIntMax(10);
    g.config.stacking = true;
    EXPECT_ERR(n->setValueInt(1000), nullptr);
    EXPECT_EQ(n->intValue(), 1000);
    EXPECT_TRUE(g.config.has(20, "Node[N]::setValueInt(1000) successful."));
}

// Each bound can come from a linked node instead of the node's own member. The register is one
// byte long, so its own maximum is 255.
TEST(NodeValue, RangesFromLinks)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 1);
    CGenicamNode* n = g.add("N", "Integer");
    NodeGraph::link(n, NodeLinkId::pValue, reg);
    NodeGraph::link(n, NodeLinkId::pMin, g.constant("Min", 2));
    NodeGraph::link(n, NodeLinkId::pInc, g.constant("Inc", 2));
    int64_t v = 0;
    EXPECT_ERR(n->getMinInt(&v), nullptr);
    EXPECT_EQ(v, 2);
    EXPECT_ERR(n->getIncInt(&v), nullptr);
    EXPECT_EQ(v, 2);
    // No pMax: the smaller of its own maximum and the register's (255).
    EXPECT_ERR(n->getMaxInt(&v), nullptr);
    EXPECT_EQ(v, 255);
    NodeGraph::link(n, NodeLinkId::pMax, g.constant("Max", 100));
    EXPECT_ERR(n->getMaxInt(&v), nullptr);
    EXPECT_EQ(v, 100);
    // 100 now comes from the pMax node, so 101 is refused although the register could hold it.
    EXPECT_ERR(n->setValueInt(101), kOutOfRange);
    // 8 is on the grid that starts at 2 with steps of 2, so it arrives in the register unchanged.
    EXPECT_ERR(n->setValueInt(8), nullptr);
    EXPECT_EQ(g.port.peek(0, 1), std::vector<uint8_t>{8});
}

// The order of the calls is part of the test: a copy added before pValue is linked belongs to the
// ones written before the value, and a copy added later to the ones written after it. Moving the
// link call would change the groups.
TEST(NodeValue, IntegerWritesCopiesAroundValue)
{
    NodeGraph g;
    CGenicamNode* a = g.reg("A", "IntReg", 0, 4);
    CGenicamNode* b = g.reg("B", "IntReg", 4, 4);
    CGenicamNode* c = g.reg("C", "IntReg", 8, 4);
    CGenicamNode* n = g.add("N", "Integer");
    n->addValueCopy("A", a);
    NodeGraph::link(n, NodeLinkId::pValue, b);
    n->addValueCopy("C", c);
    EXPECT_EQ(n->copiesBefore().count("A"), 1u);
    EXPECT_EQ(n->copiesAfter().count("C"), 1u);
    EXPECT_ERR(n->setValueInt(7), nullptr);
    // One write to N must reach all three registers, while the read below takes the value from
    // pValue.
    EXPECT_EQ(g.port.peekU32(0), 7u);
    EXPECT_EQ(g.port.peekU32(4), 7u);
    EXPECT_EQ(g.port.peekU32(8), 7u);
    EXPECT_EQ(readInt(n), 7);
}

// The port's error text passes through the register and the Integer to the caller. Both nodes log
// a message of their own, so the log shows the failing register as well as the feature.
TEST(NodeValue, FailedRegisterWriteReported)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    CGenicamNode* n = g.add("N", "Integer");
    NodeGraph::link(n, NodeLinkId::pValue, reg);
    g.port.writeFailure = "write refused";
    EXPECT_ERR(n->setValueInt(3), "write refused");
    EXPECT_TRUE(g.config.has(1, "Node[N]::setValueInt(3) failed."));
    EXPECT_TRUE(g.config.has(1, "Node[Reg]::Write failed."));
}

// A refused or failed write must leave the old value in place. That is why each error is followed
// by a read of the value that was there before.
TEST(NodeValue, FloatRangeAndFailedWritesStoreNothing)
{
    NodeGraph g;
    CGenicamNode* f = g.add("F", "Float");
    f->setFloatMin(0.5);
    f->setFloatMax(2.0);
    f->setFloatValue(1.0);
    EXPECT_ERR(f->setValueDouble(3.0), kOutOfRange);
    EXPECT_EQ(readDouble(f), 1.0);
    // NaN is neither below the minimum nor above the maximum, so a check written only as these two
    // comparisons would let it pass.
    EXPECT_ERR(f->setValueDouble(std::nan("")), kOutOfRange);
    EXPECT_EQ(readDouble(f), 1.0);
    EXPECT_ERR(f->setValueDouble(1.25), nullptr);
    EXPECT_EQ(readDouble(f), 1.25);
    EXPECT_TRUE(g.config.has(20, "Node[F]::setValueDouble(1.25) successful."));
    int64_t v = 0;
    // Integer access to a Float converts: 1.25 reads as 1, and the integer 2 is stored as 2.0.
    EXPECT_ERR(f->getValueInt(&v), nullptr);
    EXPECT_EQ(v, 1);
    EXPECT_ERR(f->setValueInt(2), nullptr);
    EXPECT_EQ(readDouble(f), 2.0);

    CGenicamNode* reg = g.reg("FR", "FloatReg", 0, 8);
    // Fills the stored value directly and without the port, so that it differs from the 9.0 that
    // is about to fail.
    reg->setFloatValue(4.0);
    g.port.writeFailure = "no";
    EXPECT_ERR(reg->setValueDouble(9.0), "no");
    EXPECT_EQ(reg->floatValue(), 4.0);
}

// -7.9 is cut toward zero to -7, where rounding would give -8. The register holds -7 in two's
// complement, 0xFFFFFFF9, which is what the cast to uint32_t produces.
TEST(NodeValue, DoubleWriteToIntRegTruncates)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    reg->setSign("Signed");
    EXPECT_ERR(reg->setValueDouble(-7.9), nullptr);
    EXPECT_EQ(g.port.peekU32(0), static_cast<uint32_t>(-7));
    EXPECT_EQ(readDouble(reg), -7.0);
}

// A double written to an Integer is its integer value truncated toward zero, written as
// setValueInt writes it: range and grid apply; NaN, infinities and values no int64 holds are
// out of range. A refused value never reaches the register. A double read is the integer value.
TEST(NodeValue, DoubleAccessToIntegerIsIntegerAccess)
{
    // Range 16 to 4096 in steps of 16, starting at 64. 100.7 is cut to 100, lies above 64 and
    // moves up to 112; 33.9 is cut to 33, lies below 64 and moves down to 32. 9.3e18 is just
    // beyond 2^63, about 9.22e18, so it must be caught before the conversion to an integer, which
    // would be undefined.
    struct Case
    {
        double written;
        const char* error;
        uint32_t stored; // the register afterwards; it starts at 64
    } cases[] = {{100000.0, kOutOfRange, 64}, {std::nan(""), kOutOfRange, 64},
                 {INFINITY, kOutOfRange, 64}, {-1e300, kOutOfRange, 64},
                 {9.3e18, kOutOfRange, 64},   {100.7, nullptr, 112},
                 {33.9, nullptr, 32},         {4096.0, nullptr, 4096}};
    for (const Case& c : cases)
    {
        NodeGraph g;
        CGenicamNode* reg = g.reg("WidthReg", "IntReg", 0, 4);
        CGenicamNode* width = g.add("Width", "Integer");
        NodeGraph::link(width, NodeLinkId::pValue, reg);
        width->setIntMin(16);
        width->setIntMax(4096);
        width->setIntInc(16);
        g.port.pokeU32(0, 64);
        SCOPED_TRACE(c.written);
        // The baseline for the refused cases, taken after the register has been given its start
        // value.
        const int64_t writes = g.port.writes;
        EXPECT_ERR(width->setValueDouble(c.written), c.error);
        EXPECT_EQ(g.port.peekU32(0), c.stored);
        if (c.error)
        {
            // Shows that the value was refused before the port was reached, and not written first
            // and put back later.
            EXPECT_EQ(g.port.writes, writes);
        }
        EXPECT_EQ(readDouble(width), static_cast<double>(c.stored));
    }
    // Without a value node too: the double read is the integer value.
    NodeGraph g;
    // No register is involved here, so the truncation and the range check must also work on the
    // node's own stored value.
    CGenicamNode* plain = g.constant("Plain", 42);
    EXPECT_EQ(readDouble(plain), 42.0);
    EXPECT_ERR(plain->setValueDouble(-7.9), kOutOfRange); // the default minimum is 0
    EXPECT_ERR(plain->setValueDouble(7.9), nullptr);
    EXPECT_EQ(readInt(plain), 7);
    EXPECT_EQ(readDouble(plain), 7.0);
}

// A double no int64 holds reaches no integer register, whatever the path: the write fails and
// the register keeps its value.
TEST(NodeValue, DoublesNoIntegerHoldsWriteNothing)
{
    // The ways by which a double can arrive at an integer register. Each one has its own
    // conversion step, so a check in one of them does not cover the others.
    enum class Path
    {
        IntReg,       // setValueDouble on the register itself
        MaskedIntReg, // the same on a bit field
        FloatOverInt, // a Float whose pValue is the register
        Converter,    // a Converter over the register, its formula giving the value
    };
    // -9.3e18 lies just below -2^63, about -9.22e18, and so tests the lower limit closely, while
    // 1e300 is far outside. NaN needs its own check, because comparisons with it are false.
    const double kNoInteger[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -9.3e18};
    for (Path path : {Path::IntReg, Path::MaskedIntReg, Path::FloatOverInt, Path::Converter})
    {
        for (double value : kNoInteger)
        {
            NodeGraph g;
            CGenicamNode* reg =
                g.reg("Raw", path == Path::MaskedIntReg ? "MaskedIntReg" : "IntReg", 0, 4);
            if (path == Path::MaskedIntReg)
            {
                // The field covers the whole register, so a refusal can only come from the value
                // and not from a field too narrow for it.
                reg->setLSB(0);
                reg->setMSB(31);
            }
            g.port.pokeU32(0, 1234);
            CGenicamNode* written = reg;
            if (path == Path::FloatOverInt)
            {
                written = g.add("F", "Float");
                NodeGraph::link(written, NodeLinkId::pValue, reg);
            }
            else if (path == Path::Converter)
            {
                // FROM * X with X = value: the formula's result is the value itself.
                CGenicamNode* x = g.add("X", "Float");
                // The variable carries the bad value. The argument of the write can then be a
                // harmless 1.0, and the number that cannot be stored first appears as the result
                // of the formula.
                x->setFloatValue(value);
                written = g.add("Conv", "Converter");
                NodeGraph::link(written, NodeLinkId::pValue, reg);
                written->addVariable("X", "X", x);
                written->setFormulaTo("FROM * X");
                written->setFormula("TO");
            }
            SCOPED_TRACE(testing::Message() << static_cast<int>(path) << " " << value);
            EXPECT_ERR(written->setValueDouble(path == Path::Converter ? 1.0 : value), kOutOfRange);
            // Filling the memory with pokeU32 does not count as a write, so 0 means that the node
            // never wrote.
            EXPECT_EQ(g.port.writes, 0);
            EXPECT_EQ(g.port.peekU32(0), 1234u);
        }
    }
}

// An integer formula over a float variable that holds NaN fails rather than reading it as 0.
TEST(NodeValue, IntegerFormulaRefusesNaNVariable)
{
    // The formula 0/0 in a floating-point SwissKnife gives NaN without an error, which is how the
    // test gets a variable that reads successfully but holds no number.
    NodeGraph g;
    CGenicamNode* f = g.add("F", "SwissKnife");
    f->setAccessMode("RO");
    f->setFormula("0/0");
    double d = 0;
    // These two lines check the premise with ASSERT. If the formula failed by itself, the error
    // expected below would have a different cause and prove nothing.
    ASSERT_EQ(f->getValueDouble(&d), nullptr);
    ASSERT_TRUE(std::isnan(d));
    CGenicamNode* sk = g.add("S", "IntSwissKnife");
    sk->setAccessMode("RO");
    sk->addVariable("V", "F", f);
    sk->setFormula("V + 1");
    int64_t v = 0;
    // If NaN were taken as 0, the formula V + 1 would quietly return 1.
    EXPECT_ERR(sk->getValueInt(&v), kOutOfRange);
}

// The on value 5 and the off value 2 are chosen so that neither is 0 or 1. A node that wrote the
// plain truth value to the register would be found out.
TEST(NodeValue, BooleanOnAndOffValues)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    CGenicamNode* b = g.add("B", "Boolean");
    b->setOnValue(5);
    b->setOffValue(2);
    NodeGraph::link(b, NodeLinkId::pValue, reg);
    bool v = true;
    // 4 is neither the on value nor the off value. It must read as false, although it is not zero.
    g.port.pokeU32(0, 4);
    EXPECT_ERR(b->getValueBool(&v), nullptr);
    EXPECT_FALSE(v);
    // Integer access gives the truth value 0 or 1, not the number in the register.
    EXPECT_EQ(readInt(b), 0);
    // The port is changed without the node's knowledge, so the register has to forget the 4 it
    // read before.
    reg->invalidate();
    g.port.pokeU32(0, 5);
    EXPECT_ERR(b->getValueBool(&v), nullptr);
    EXPECT_TRUE(v);
    EXPECT_EQ(readInt(b), 1);
    EXPECT_ERR(b->setValueBool(false), nullptr);
    EXPECT_EQ(g.port.peekU32(0), 2u);
    EXPECT_TRUE(g.config.has(20, "Node[B]::setValueBool(false) successful."));
    std::string s;
    // The text "1" means true, so the on value 5 goes to the register and not a 1.
    EXPECT_ERR(b->setValue("1"), nullptr);
    EXPECT_EQ(g.port.peekU32(0), 5u);
    EXPECT_ERR(b->getValue(&s), nullptr);
    EXPECT_EQ(s, "1");
}

// A Command has no readable integer value; its state is seen through IsDone and the text form.
TEST(NodeValue, CommandExecuteAndDone)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    CGenicamNode* cmd = g.add("Cmd", "Command");
    cmd->setCommandValue(3);
    NodeGraph::link(cmd, NodeLinkId::pValue, reg);
    int64_t v = 0;
    EXPECT_ERR(cmd->getValueInt(&v), kNotSupported);
    bool done = false;
    // A command that was never started counts as done.
    EXPECT_ERR(cmd->IsDone(&done), nullptr);
    EXPECT_TRUE(done);
    EXPECT_ERR(cmd->Execute(), nullptr);
    EXPECT_EQ(g.port.peekU32(0), 3u);
    EXPECT_TRUE(g.config.has(20, "Node[Cmd]:Execute successful."));
    std::string s;
    EXPECT_ERR(cmd->getValue(&s), nullptr);
    EXPECT_EQ(s, "Done");

    // The linked node takes precedence over the fixed command value 3, so the next execution
    // writes 9.
    NodeGraph::link(cmd, NodeLinkId::pCommandValue, g.constant("CV", 9));
    // Setting a Command by text executes it, and an empty text is enough.
    EXPECT_ERR(cmd->setValue(""), nullptr);
    EXPECT_EQ(g.port.peekU32(0), 9u);

    // A failed execution returns the port's text and leaves the command not done, which the text
    // form reports as "InProgress". This part must stay last, since the port keeps refusing writes
    // from here on.
    g.port.writeFailure = "busy";
    EXPECT_ERR(cmd->Execute(), "busy");
    EXPECT_ERR(cmd->IsDone(&done), nullptr);
    EXPECT_FALSE(done);
    EXPECT_ERR(cmd->getValue(&s), nullptr);
    EXPECT_EQ(s, "InProgress");
}

// An enumeration over a register with entries Off = 0, On = 1, Auto = 2 (Auto unavailable).
struct EnumGraph : NodeGraph
{
    // The port node already exists when this body runs, because the base class is constructed
    // first; reg() depends on that.
    EnumGraph()
    {
        modeReg = reg("ModeReg", "IntReg", 0x10, 4);
        mode = add("Mode", "Enumeration");
        NodeGraph::link(mode, NodeLinkId::pValue, modeReg);
        const char* names[] = {"Off", "On", "Auto"};
        for (int i = 0; i < 3; ++i)
        {
            // The node name, such as "Mode_On", differs from the symbol "On" set two lines below.
            // A lookup that used the wrong one of the two would fail the tests.
            CGenicamNode* e = add(std::string("Mode_") + names[i], "EnumEntry");
            e->setIntValue(i);
            e->setValueString(names[i]);
            mode->addEnumEntry(e->name(), e);
            entries.push_back(e);
        }
        // The entry stays in the enumeration, but its availability now comes from a constant 0.
        NodeGraph::link(entries[2], NodeLinkId::pIsAvailable, constant("No", 0));
    }
    // These pointers do not own anything; the nodes belong to the base class and live as long as
    // the graph.
    CGenicamNode* modeReg;
    CGenicamNode* mode;
    std::vector<CGenicamNode*> entries;
};

// Symbol and number are two views of the same register value: 1 reads as "On", and writing "Off"
// stores 0.
TEST(NodeValue, EnumerationBySymbolAndValue)
{
    EnumGraph g;
    g.port.pokeU32(0x10, 1);
    EXPECT_EQ(readString(g.mode), "On");
    EXPECT_EQ(readInt(g.mode), 1);
    EXPECT_ERR(g.mode->setValueString("Off"), nullptr);
    EXPECT_EQ(g.port.peekU32(0x10), 0u);
    EXPECT_TRUE(g.config.has(20, "Node[Mode]::setValueString(Off) successful."));
    // Auto exists but is not available, so it is not a readable entry.
    EXPECT_ERR(g.mode->setValueString("Auto"), kNoValue);
    // An unknown symbol gives the same error as an entry that exists but is not available, so a
    // caller cannot tell them apart by the text.
    EXPECT_ERR(g.mode->setValueString("Nope"), kNoValue);
    EXPECT_ERR(g.mode->setValueInt(1), nullptr);
    EXPECT_EQ(g.port.peekU32(0x10), 1u);
    // No entry has the value 7. The number is checked against the entries before the write, as an
    // Integer is checked against its range.
    EXPECT_ERR(g.mode->setValueInt(7), kNoValue);
    EXPECT_TRUE(g.config.has(
        1, "Node[Mode]::setValueInt failed. - Value is not a member of the enumeration!"));
    g.port.pokeU32(0x10, 5);
    // Without this the node could still answer with the 1 written before, and the 5 put into the
    // port would not be noticed.
    g.modeReg->invalidate();
    std::string s;
    EXPECT_ERR(g.mode->getValueString(&s), kNoValue);
    NodeMap* entries = nullptr;
    EXPECT_ERR(g.mode->getEnumNodeMap(&entries), nullptr);
    // The map lists all three entries, including Auto, which is not available.
    EXPECT_EQ(entries->size(), 3u);
}

// The value names its entry whatever the entry's state; only the entries a caller may
// choose depend on their availability.
TEST(NodeValue, EnumerationReadsTheEntryOfItsValueInAnyState)
{
    // One constant 0 makes SyncIn2 unavailable and SyncIn3 not implemented. The register is
    // NoCache, so the values put into the port below are seen without invalidating the node.
    ParsedDescription d(describe(
        devicePortAndRoot("<pFeature>Selector</pFeature>") +
        "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
        "<Enumeration Name=\"Selector\">"
        "<EnumEntry Name=\"SyncIn1\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"SyncIn2\"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></EnumEntry>"
        "<EnumEntry Name=\"SyncIn3\"><pIsImplemented>Zero</pIsImplemented><Value>2</Value>"
        "</EnumEntry><pValue>SelectorReg</pValue></Enumeration>"
        "<IntReg Name=\"SelectorReg\"><Address>0x10</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"));
    CGenicamNode* selector = d.feature("Selector");
    ASSERT_NE(nullptr, selector);
    const std::pair<uint32_t, const char*> reads[] = {
        {0, "SyncIn1"}, {1, "SyncIn2"}, {2, "SyncIn3"}};
    for (const auto& r : reads)
    {
        // Values 1 and 2 belong to entries that cannot be chosen, but a device may still hold
        // them, and the read must name them.
        d.port.pokeU32(0x10, r.first, false);
        EXPECT_EQ(r.second, readString(selector));
    }
    // No entry has the value 3, so there is no name to return and the read fails.
    d.port.pokeU32(0x10, 3, false);
    std::string s;
    EXPECT_ERR(selector->getValueString(&s), kNoValue);

    // The same entries that were just read by name are refused when written, by symbol as well as
    // by number.
    EXPECT_ERR(selector->setValueString("SyncIn2"), kNoValue);
    EXPECT_ERR(selector->setValueInt(2), kNoValue);
    EXPECT_ERR(selector->setValueString("SyncIn1"), nullptr);
    EXPECT_EQ("SyncIn1", readString(selector));
}

// The enumeration is its own entry, so looking at its entries leads back to it. The test asks just
// for some error and for an end to the recursion; which text is returned is left open.
TEST(NodeValue, EnumerationListingItselfFailsWithoutRecursingForever)
{
    NodeGraph g;
    CGenicamNode* e = g.add("E", "Enumeration");
    e->addEnumEntry("E", e);
    std::string s;
    EXPECT_NE(e->getValueString(&s), nullptr);
}

// A String without a length reports 2^31 - 1 = 2147483647, while a StringReg reports the 16 bytes
// of its register.
TEST(NodeValue, StringNodeAndMaxLength)
{
    NodeGraph g;
    CGenicamNode* s = g.add("S", "String");
    int64_t len = 0;
    EXPECT_ERR(s->getMaxStringLength(&len), nullptr);
    EXPECT_EQ(len, 2147483647);
    EXPECT_ERR(s->setValueString("hello"), nullptr);
    EXPECT_EQ(readString(s), "hello");
    CGenicamNode* reg = g.reg("SR", "StringReg", 0, 16);
    EXPECT_ERR(reg->getMaxStringLength(&len), nullptr);
    EXPECT_EQ(len, 16);
    CGenicamNode* front = g.add("Front", "String");
    // Through pValue the text is kept in the register, so the read of Front returns what the
    // register gives.
    NodeGraph::link(front, NodeLinkId::pValue, reg);
    EXPECT_ERR(front->setValueString("abc"), nullptr);
    EXPECT_EQ(readString(front), "abc");
}

// pIndex chooses where the value lives: entry 0 is a constant within the node, entry 1 is a
// register, and any index without an entry goes to pValueDefault.
TEST(NodeValue, SelectionByIndex)
{
    NodeGraph g;
    CGenicamNode* selector = g.add("Selector", "Integer");
    CGenicamNode* regA = g.reg("RegA", "IntReg", 0x100, 4);
    CGenicamNode* def = g.constant("Default", 77);
    CGenicamNode* n = g.add("N", "Integer");
    NodeGraph::link(n, NodeLinkId::pIndex, selector);
    n->addValueIndexedInt(0, 10);
    n->addValueIndexedInt(1, 11);
    n->setValueIndexed(1, "RegA", regA); // turns the constant entry into a node reference
    NodeGraph::link(n, NodeLinkId::pValueDefault, def);
    // Must be an ASSERT, because the next line accesses element 1 and would run past the end if
    // setValueIndexed had replaced or dropped an entry. A size of 3 would mean that it had added
    // one.
    ASSERT_EQ(n->indexedValues().size(), 2u);
    EXPECT_TRUE(n->indexedValues()[1].isNodeReference());

    g.port.pokeU32(0x100, 55);
    selector->setIntValue(0);
    EXPECT_EQ(readInt(n), 10);
    selector->setIntValue(1);
    EXPECT_EQ(readInt(n), 55);
    // There is no entry for index 2, so the default node supplies 77.
    selector->setIntValue(2);
    EXPECT_EQ(readInt(n), 77);

    // Writes follow the index as reads do: with index 1 the 60 goes to the register, with index 0
    // the 20 replaces the constant 10 inside the node.
    selector->setIntValue(1);
    EXPECT_ERR(n->setValueInt(60), nullptr);
    EXPECT_EQ(g.port.peekU32(0x100), 60u);
    selector->setIntValue(0);
    EXPECT_ERR(n->setValueInt(20), nullptr);
    EXPECT_EQ(readInt(n), 20);
}

// Index 3 finds the entry, and the write changes that entry. Index 4 has no entry and no
// pValueDefault is linked, so the node falls back to its own float value.
TEST(NodeValue, FloatSelectionByIndex)
{
    NodeGraph g;
    CGenicamNode* selector = g.constant("Sel", 3);
    CGenicamNode* f = g.add("F", "Float");
    NodeGraph::link(f, NodeLinkId::pIndex, selector);
    f->addValueIndexedFloat(3, 2.5);
    EXPECT_EQ(readDouble(f), 2.5);
    EXPECT_ERR(f->setValueDouble(4.5), nullptr);
    EXPECT_EQ(f->indexedValues()[0].getFloatValue(), 4.5);
    selector->setIntValue(4);
    f->setFloatValue(1.5);
    EXPECT_EQ(readDouble(f), 1.5);
}

// A and B name each other as value node. Each method that follows pValue needs an end to this
// chain, so several of them are called one after another.
TEST(NodeValue, ValueCyclesFailWithAnErrorText)
{
    NodeGraph g;
    CGenicamNode* a = g.add("A", "Integer");
    CGenicamNode* b = g.add("B", "Integer");
    NodeGraph::link(a, NodeLinkId::pValue, b);
    NodeGraph::link(b, NodeLinkId::pValue, a);
    int64_t v = 0;
    std::string s;
    EXPECT_ERR(a->getValueInt(&v), kCycle);
    // Before writing, the range has to be found, which runs into the cycle as well; here only the
    // failure matters and not its text.
    EXPECT_NE(a->setValueInt(1), nullptr);
    // Skips the range check, so that the next call reaches the write itself and shows that this
    // path stops the cycle too.
    g.config.stacking = true;
    EXPECT_ERR(a->setValueInt(1), kCycle);
    EXPECT_ERR(a->getMaxInt(&v), kCycle);
    EXPECT_ERR(a->getImposedAccessMode(&s), kCycle);
    EXPECT_ERR(a->getUnit(&s), kCycle);
    a->invalidate(); // terminates

    CGenicamNode* sel = g.add("Sel", "Integer");
    // The shortest cycle of all: the node needs its own value to find out which value to read.
    NodeGraph::link(sel, NodeLinkId::pIndex, sel);
    EXPECT_ERR(sel->getValueInt(&v), kCycle);

    CGenicamNode* self = g.add("Self", "Integer");
    // Here the cycle lies in the availability check, which runs before the value is looked at.
    NodeGraph::link(self, NodeLinkId::pIsAvailable, self);
    EXPECT_ERR(self->getValueInt(&v), kCycle);
}

// A Float over an integer node reads and writes that node's integer value, its converter
// applied both ways; its range nodes may be integer nodes too.
TEST(NodeValue, FloatOverIntegerNodeUsesTheIntegerValue)
{
    // Sets up Floats over three kinds of integer nodes: a converter, a formula and a plain
    // Integer. Bounded has an Integer as its upper limit.
    ParsedDescription d(describe(
        devicePortAndRoot("") +
        "<IntReg Name=\"RawReg\"><Address>0x10</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"
        "<IntConverter Name=\"Micro\"><pValue>RawReg</pValue><FormulaTo>FROM*1000</FormulaTo>"
        "<FormulaFrom>TO/1000</FormulaFrom></IntConverter>"
        "<Float Name=\"ExposureTime\"><pValue>Micro</pValue></Float>"
        "<IntSwissKnife Name=\"Twice\"><pVariable Name=\"R\">RawReg</pVariable>"
        "<Formula>R*2</Formula></IntSwissKnife>"
        "<Float Name=\"Doubled\"><pValue>Twice</pValue></Float>"
        "<Integer Name=\"Fixed\"><Value>25</Value></Integer>"
        "<Float Name=\"FixedF\"><pValue>Fixed</pValue></Float>"
        "<Float Name=\"Bounded\"><Value>1</Value><pMax>Fixed</pMax></Float>"));
    // Chosen so that mistakes become visible. 1337035757 / 1000 is 1337035 in integer division,
    // where floating point would leave .757, and twice the value is 2674071514, which is more than
    // a signed 32-bit integer can hold.
    d.port.pokeU32(0x10, 1337035757u, false);

    EXPECT_EQ(1337035.0, readDouble(d.node("ExposureTime")));
    EXPECT_EQ(2674071514.0, readDouble(d.node("Doubled")));
    EXPECT_EQ(25.0, readDouble(d.node("FixedF")));

    // The converter works in the other direction for writes: 5 * 1000 = 5000 is what must arrive
    // in the register.
    EXPECT_ERR(d.node("ExposureTime")->setValueDouble(5.0), nullptr);
    uint32_t raw = 0;
    // Asks the port directly, so the raw value is checked without any node or formula in between.
    ASSERT_EQ(nullptr, d.port.Read(&raw, 0x10, 4));
    EXPECT_EQ(5000u, raw);
    EXPECT_EQ(5.0, readDouble(d.node("ExposureTime")));

    // The write passes through the Float and changes the Integer itself. The checks below depend
    // on this: Bounded takes its maximum from the same node, which is now 30 instead of 25, so
    // 31.0 is refused.
    EXPECT_ERR(d.node("FixedF")->setValueDouble(30.0), nullptr);
    EXPECT_EQ(30, readInt(d.node("Fixed")));
    double max = 0;
    EXPECT_ERR(d.node("Bounded")->getMaxDouble(&max), nullptr);
    EXPECT_EQ(30.0, max);
    EXPECT_ERR(d.node("Bounded")->setValueDouble(31.0), kOutOfRange);
}

// setValue and getValue convert according to the node's kind, and range and access checks still
// apply to the parsed value.
TEST(NodeValue, TextForms)
{
    NodeGraph g;
    CGenicamNode* f = g.add("F", "Float");
    CGenicamNode* i = g.add("I", "Integer");
    std::string s;
    EXPECT_ERR(f->setValue("3.25"), nullptr);
    EXPECT_ERR(f->getValue(&s), nullptr);
    EXPECT_EQ(s, "3.25");
    // The text form keeps six significant digits, so 1234567.5 comes back as 1.23457e+06. Reading
    // a value as text and writing it back can therefore change it.
    EXPECT_ERR(f->setValue("1234567.5"), nullptr);
    EXPECT_ERR(f->getValue(&s), nullptr);
    EXPECT_EQ(s, "1.23457e+06");
    // The text is a valid number, so the error is about the range, whose default minimum is 0.
    EXPECT_ERR(i->setValue("-42"), kOutOfRange);
    EXPECT_ERR(i->setValue("42"), nullptr);
    EXPECT_ERR(i->getValue(&s), nullptr);
    EXPECT_EQ(s, "42");
    i->setAccessMode("WO");
    EXPECT_ERR(i->getValue(&s), kWrongAccess);
    // The read fails, but the text is still overwritten with "0". Callers have to look at the
    // returned error and not at the text.
    EXPECT_EQ(s, "0");
}

// A text that is no number of the node's kind fails and writes nothing.
TEST(NodeValue, TextWritesParseTheWholeText)
{
    // Expectation for one text: either an error and the starting value, or success and the parsed
    // value in its normal text form.
    struct Case
    {
        const char* element;
        const char* text;
        const char* error;
        const char* readBack; // getValue afterwards; the node starts at 7 (true for Boolean)
    };
    // Spaces around a number are accepted, but anything left over after it is not. A leading zero
    // does not mean octal, so "010" is 10, while 0x and 0X mean hexadecimal, so "-0x10" is -16.
    // The twenty nines exceed an int64_t and are refused rather than limited to the maximum.
    const Case cases[] = {
        {"Integer", "abc", kNoValue, "7"},
        {"Integer", "12abc", kNoValue, "7"},
        {"Integer", "", kNoValue, "7"},
        {"Integer", "1.5", kNoValue, "7"},
        {"Integer", "99999999999999999999", kNoValue, "7"},
        {"Integer", " 42 ", nullptr, "42"},
        {"Integer", "-0x10", nullptr, "-16"},
        {"Integer", "0X2a", nullptr, "42"},
        {"Integer", "010", nullptr, "10"},
        {"Float", "abc", kNoValue, "7"},
        {"Float", "2.5x", kNoValue, "7"},
        {"Float", "nan", kNoValue, "7"},
        {"Float", "", kNoValue, "7"},
        {"Float", "-2.5e2", nullptr, "-250"},
        {"Boolean", "yes", kNoValue, "1"},
        {"Boolean", "2", kNoValue, "1"},
        {"Boolean", "", kNoValue, "1"},
        {"Boolean", "FALSE", nullptr, "0"},
        {"Boolean", "0", nullptr, "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.element) + " '" + c.text + "'");
        NodeGraph g;
        CGenicamNode* n = g.add("N", c.element);
        // The default minimum of 0 would refuse "-0x10" because of its range and hide whether the
        // text was parsed correctly.
        n->setIntMin(INT64_MIN);
        // Comparing with a std::string compares the characters; two plain pointers would be
        // compared by address.
        n->setIntValue(c.element == std::string("Boolean") ? 1 : 7);
        n->setFloatValue(7);
        EXPECT_ERR(n->setValue(c.text), c.error);
        std::string s;
        EXPECT_ERR(n->getValue(&s), nullptr);
        // For refused texts this proves that the node still holds its starting value.
        EXPECT_EQ(c.readBack, s);
        if (c.error)
        {
            EXPECT_TRUE(g.config.has(1, "Node[N]::setValue(" + std::string(c.text) + ") failed."));
        }
    }
    // "true" (any case) is true, and is written through the Boolean's value node.
    NodeGraph g;
    CGenicamNode* b = g.add("B", "Boolean");
    CGenicamNode* reg = g.reg("BReg", "IntReg", 0x10, 4);
    NodeGraph::link(b, NodeLinkId::pValue, reg);
    EXPECT_ERR(b->setValue("True"), nullptr);
    EXPECT_EQ(1u, g.port.peekU32(0x10));
    // Baseline for the refused "on" below, which must not reach the register through the value
    // node.
    const int writes = g.port.writes;
    EXPECT_ERR(b->setValue("on"), kNoValue);
    EXPECT_EQ(writes, g.port.writes);
}

// A node without its own representation or unit takes it from its value node. Once N has its own
// representation, that one wins.
TEST(NodeValue, RepresentationUnitAndPrecision)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    reg->setRepresentation("HexNumber");
    reg->setUnit("us");
    CGenicamNode* n = g.add("N", "Integer");
    NodeGraph::link(n, NodeLinkId::pValue, reg);
    std::string s;
    EXPECT_ERR(n->getRepresentation(&s), nullptr);
    EXPECT_EQ(s, "HexNumber");
    EXPECT_ERR(n->getUnit(&s), nullptr);
    EXPECT_EQ(s, "us");
    n->setRepresentation("Linear");
    EXPECT_ERR(n->getRepresentation(&s), nullptr);
    EXPECT_EQ(s, "Linear");
    CGenicamNode* plain = g.add("P", "Integer");
    // There is neither an own unit nor a value node to ask, which is reported as kNoValue and not
    // as an empty text.
    EXPECT_ERR(plain->getUnit(&s), kNoValue);
    CGenicamNode* f = g.add("F", "Float");
    int64_t p = 0;
    EXPECT_ERR(f->getPrecisionDouble(&p), nullptr);
    EXPECT_EQ(p, 6);
    EXPECT_ERR(plain->getPrecisionDouble(&p), kNotSupported);
    double d = 0;
    EXPECT_ERR(f->getMinDouble(&d), nullptr);
    // The lowest double is -DBL_MAX; DBL_MIN would be the smallest positive number.
    EXPECT_EQ(d, -DBL_MAX);
    EXPECT_ERR(plain->getMinDouble(&d), kNotSupported);
}

} // namespace

namespace
{

// A write operation together with the exact message it must log when the node is locked.
struct LockedCase
{
    const char* element;
    const char* operation;
    // The end of the message after the operation's name. Its wording differs between operations,
    // even in the capital of "Node", so it is given for each case.
    const char* tail;
    // The log level at which the message is expected; it also differs between operations.
    int level;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LockedCase& c, std::ostream* os)
{
    *os << c.element;
}

class LockedWrites : public ::testing::TestWithParam<LockedCase>
{
};

// The lock is a constant 1 linked to the node. No value is set up, because a locked node has to
// refuse the write whatever the value is.
TEST_P(LockedWrites, FailWithTheOperationsMessage)
{
    const LockedCase& c = GetParam();
    NodeGraph g;
    CGenicamNode* n = g.add("N", c.element);
    NodeGraph::link(n, NodeLinkId::pIsLocked, g.constant("Lock", 1));
    const std::string op = c.operation;
    // Execute is the last branch and takes any name that is not listed before it. A new case with
    // another operation needs a branch of its own here, or it would test Execute instead.
    const char* r = op == "setValueInt"      ? n->setValueInt(1)
                    : op == "setValueDouble" ? n->setValueDouble(1.0)
                    : op == "setValueBool"   ? n->setValueBool(true)
                    : op == "setValueString" ? n->setValueString("x")
                                             : n->Execute();
    EXPECT_ERR(r, kLocked);
    EXPECT_TRUE(g.config.has(c.level, "Node[N]::" + op + c.tail)) << op;
}

// Each operation is paired with an element kind that supports it, as otherwise the error would be
// about the interface and not about the lock. The operation also names the test, so it may occur
// only once in this list.
INSTANTIATE_TEST_SUITE_P(
    Node, LockedWrites,
    ::testing::Values(LockedCase{"Integer", "setValueInt", " failed. - Node locked!", 1},
                      LockedCase{"Float", "setValueDouble", " failed. - node locked!", 10},
                      LockedCase{"Boolean", "setValueBool", " failed. - Node locked!", 10},
                      LockedCase{"String", "setValueString", " failed. - node locked!", 10},
                      LockedCase{"Command", "Execute", " failed. - node locked!", 10}),
    [](const ::testing::TestParamInfo<LockedCase>& info)
    { return std::string(info.param.operation); });

} // namespace
