// Caching modes of register nodes and invalidation chains.
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "tests/genicam/NodeTestFixture.h"

using namespace NodeError;

namespace
{

TEST(NodeCache, NoCacheReadsEveryTimeWriteAroundOnce)
{
    struct Case
    {
        const char* mode;
        // Port reads expected after reading the node twice: 2 when each read goes to the port, 1
        // when the second is served from the cache.
        int readsAfterTwo;
    } cases[] = {{"NoCache", 2}, {"WriteAround", 1}, {"WriteThrough", 1}};
    for (const Case& c : cases)
    {
        NodeGraph g;
        CGenicamNode* r = g.reg("R", "IntReg", 0, 4);
        r->setCachingMode(c.mode);
        g.port.pokeU32(0, 9);
        EXPECT_EQ(readInt(r), 9);
        EXPECT_EQ(readInt(r), 9);
        EXPECT_EQ(g.port.reads, c.readsAfterTwo) << c.mode;
    }
}

TEST(NodeCache, WriteThroughKeepsWrittenValueWriteAroundRereads)
{
    NodeGraph g;
    CGenicamNode* through = g.reg("T", "IntReg", 0, 4);
    through->setCachingMode("WriteThrough");
    CGenicamNode* around = g.reg("A", "IntReg", 8, 4);
    EXPECT_ERR(through->setValueInt(7), nullptr);
    EXPECT_ERR(around->setValueInt(7), nullptr);
    // Reset after both writes, so that only the reads below are counted.
    g.port.reads = 0;
    EXPECT_EQ(readInt(through), 7);
    EXPECT_EQ(g.port.reads, 0);
    // The write left this node's cache unfilled, so the first read afterwards costs one port
    // access; the WriteThrough node above needed none.
    EXPECT_EQ(readInt(around), 7);
    EXPECT_EQ(g.port.reads, 1);
}

// The value as text: integers in decimal, doubles with every digit.
std::string readBack(CGenicamNode* n)
{
    if (n->interfaceKind() == InterfaceKind::IInteger)
        return std::to_string(readInt(n));
    if (n->interfaceKind() == InterfaceKind::IString)
        return readString(n);
    // Seventeen significant digits are enough to tell any two doubles apart, so a cached value
    // that differs in its last bit shows up in the text.
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", readDouble(n));
    return text;
}

// A "WriteThrough" register caches what a read of the bytes written gives, not the value asked
// for: the cache and, after invalidation, the device answer the same.
TEST(NodeCache, WriteThroughCachesWhatTheRegisterHolds)
{
    // One register set-up: shape adjusts the node after its caching mode is set, write returns
    // null on success or an error text, and expected is the value in the form readBack gives.
    struct Case
    {
        const char* name;
        const char* element;
        int64_t length;
        std::function<void(CGenicamNode*)> shape;
        std::function<const char*(CGenicamNode*)> write;
        std::string expected;
    };
    const auto none = [](CGenicamNode*) {};
    const auto signedReg = [](CGenicamNode* n) { n->setSign("Signed"); };
    // Bits 4 to 7, a field four bits wide holding 0 to 15, or -8 to 7 when signed.
    const auto field = [](CGenicamNode* n)
    {
        n->setMSB(7);
        n->setLSB(4);
    };
    // A four-byte register holds 0.1 rounded to float. Widened back to double it differs from the
    // double 0.1, so the expected text is built from the float.
    const float tenthAsFloat = 0.1f;
    char tenthText[32];
    std::snprintf(tenthText, sizeof(tenthText), "%.17g", static_cast<double>(tenthAsFloat));
    // What fits the register decides the result: 200 in a signed byte is 200 - 256 = -56, and
    // 200.5 loses its fraction first. 0x12345 in two bytes keeps 0x2345, which is 9029. In the
    // four-bit field 20 (binary 10100) keeps 0100, so 4, and 12 (1100) read as signed is 12 - 16 =
    // -4. Text is cut at eight characters or at its first NUL.
    const Case cases[] = {
        {"SignedByte", "IntReg", 1, signedReg, [](CGenicamNode* n) { return n->setValueInt(200); },
         "-56"},
        {"SignedByteFromDouble", "IntReg", 1, signedReg,
         [](CGenicamNode* n) { return n->setValueDouble(200.5); }, "-56"},
        {"BigEndianShort", "IntReg", 2, [](CGenicamNode* n) { n->setEndianess("BigEndian"); },
         [](CGenicamNode* n) { return n->setValueInt(0x12345); }, "9029"},
        {"Field", "MaskedIntReg", 4, field, [](CGenicamNode* n) { return n->setValueInt(20); },
         "4"},
        {"SignedField", "MaskedIntReg", 4,
         [&](CGenicamNode* n)
         {
             field(n);
             signedReg(n);
         },
         [](CGenicamNode* n) { return n->setValueInt(12); }, "-4"},
        {"LongText", "StringReg", 8, none,
         [](CGenicamNode* n) { return n->setValueString("abcdefghij"); }, "abcdefgh"},
        {"TextWithNul", "StringReg", 8, none,
         [](CGenicamNode* n) { return n->setValueString(std::string("ab\0cd", 5)); }, "ab"},
        {"Float", "FloatReg", 4, none, [](CGenicamNode* n) { return n->setValueDouble(0.1); },
         tenthText},
        {"Double", "FloatReg", 8, none, [](CGenicamNode* n) { return n->setValueDouble(0.1); },
         "0.10000000000000001"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NodeGraph g;
        CGenicamNode* n = g.reg("R", c.element, 0x10, c.length);
        n->setCachingMode("WriteThrough");
        c.shape(n);
        EXPECT_ERR(c.write(n), nullptr);
        // Taken after the write, so that port reads made by the write itself do not count.
        const int64_t reads = g.port.reads;
        EXPECT_EQ(readBack(n), c.expected);
        EXPECT_EQ(g.port.reads, reads);
        // Drops the cached value, so the second comparison uses what the device holds. A cache
        // filled with the requested value would fail the first comparison, a wrongly encoded write
        // this one.
        n->invalidate();
        EXPECT_EQ(readBack(n), c.expected);
    }
}

TEST(NodeCache, EveryCachedKindServesSecondReadFromCache)
{
    // No caching mode is set on these nodes, so this also shows that reads are cached by default.
    NodeGraph g;
    CGenicamNode* m = g.reg("M", "MaskedIntReg", 0, 4);
    m->setMSB(3);
    CGenicamNode* f = g.reg("F", "FloatReg", 8, 8);
    CGenicamNode* s = g.reg("S", "StringReg", 16, 4);
    readInt(m);
    readDouble(f);
    readString(s);
    const int reads = g.port.reads;
    readInt(m);
    readDouble(f);
    readString(s);
    EXPECT_EQ(g.port.reads, reads);
    EXPECT_TRUE(m->cacheValid() && f->cacheValid() && s->cacheValid());
}

TEST(NodeCache, FailedWriteLeavesCacheInvalid)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "IntReg", 0, 4);
    r->setCachingMode("WriteThrough");
    readInt(r);
    EXPECT_TRUE(r->cacheValid());
    // The cache is valid at this point. After a failed write the device's content is uncertain, so
    // the old value has to be dropped and not served again.
    g.port.writeFailure = "nope";
    EXPECT_ERR(r->setValueInt(3), "nope");
    EXPECT_FALSE(r->cacheValid());
    // A read that fails must hand on the port's error and must not mark the cache as filled.
    g.port.readFailure = "nope";
    int64_t v = 0;
    EXPECT_ERR(r->getValueInt(&v), "nope");
    EXPECT_FALSE(r->cacheValid());
}

TEST(NodeCache, WriteInvalidatesDependentChain)
{
    NodeGraph g;
    CGenicamNode* a = g.add("A", "Integer");
    CGenicamNode* b = g.reg("B", "IntReg", 0, 4);
    CGenicamNode* c = g.reg("C", "IntReg", 4, 4);
    // The chain is A to B to C. A names only B, so C can be reached only through B.
    a->addDependent("B", b);
    b->addDependent("C", c);
    readInt(b);
    readInt(c);
    EXPECT_ERR(a->setValueInt(1), nullptr);
    EXPECT_FALSE(b->cacheValid());
    EXPECT_FALSE(c->cacheValid());

    // A write invalidates each direct dependent whatever its state, and so reaches C
    // through an already invalid B.
    readInt(c);
    // B has not been read since the first write and is still invalid, while C was just filled
    // again.
    EXPECT_ERR(a->setValueInt(2), nullptr);
    EXPECT_FALSE(c->cacheValid());
    // The written node is not invalidated itself.
    EXPECT_EQ(a->intValue(), 2);
}

TEST(NodeCache, InvalidateSkipsDependentsThatAreAlreadyInvalid)
{
    NodeGraph g;
    CGenicamNode* a = g.reg("A", "IntReg", 0, 4);
    CGenicamNode* b = g.reg("B", "IntReg", 4, 4);
    CGenicamNode* c = g.reg("C", "IntReg", 8, 4);
    a->addDependent("B", b);
    b->addDependent("C", c);
    // A and C are filled but B is left invalid. The walk from A therefore stops at B and C keeps
    // its value, unlike after a write, which passes through an invalid direct dependent.
    readInt(a);
    readInt(c);
    a->invalidate();
    EXPECT_FALSE(a->cacheValid());
    EXPECT_TRUE(c->cacheValid());
    readInt(a);
    // With B valid again nothing stops the walk, and it reaches C, whose cache is still filled
    // from the earlier read.
    readInt(b);
    a->invalidate();
    EXPECT_FALSE(b->cacheValid());
    EXPECT_FALSE(c->cacheValid());
}

TEST(NodeCache, InvalidatePassesToValueNode)
{
    NodeGraph g;
    CGenicamNode* reg = g.reg("Reg", "IntReg", 0, 4);
    CGenicamNode* n = g.add("N", "Integer");
    // N gets its value from Reg over this link. No dependent is added, so the link alone has to
    // carry the invalidation.
    NodeGraph::link(n, NodeLinkId::pValue, reg);
    readInt(n);
    EXPECT_TRUE(reg->cacheValid());
    n->invalidate();
    EXPECT_FALSE(reg->cacheValid());
}

TEST(NodeCache, SelectorWriteInvalidatesItsValueNodeAndSelected)
{
    NodeGraph g;
    CGenicamNode* selReg = g.reg("SelReg", "IntReg", 0, 4);
    // Under this mode a write by itself leaves the cache filled. Finding it invalid later
    // therefore proves that an invalidation followed the write.
    selReg->setCachingMode("WriteThrough");
    CGenicamNode* gainReg = g.reg("GainReg", "IntReg", 4, 4);
    CGenicamNode* selector = g.add("Selector", "Integer");
    NodeGraph::link(selector, NodeLinkId::pValue, selReg);
    CGenicamNode* gain = g.add("Gain", "Integer");
    NodeGraph::link(gain, NodeLinkId::pValue, gainReg);
    selector->addSelected("Gain", gain);
    // Selected nodes and dependents are entered separately; the test makes both entries for Gain.
    selector->addDependent("Gain", gain);
    NodeMap* deps = nullptr;
    ASSERT_EQ(selector->getDependents(&deps), nullptr);
    // The test never added Selector as a dependent of itself, yet it is listed.
    EXPECT_EQ(deps->count("Selector"), 1u);
    bool isSelector = false;
    EXPECT_ERR(selector->IsSelector(&isSelector), nullptr);
    EXPECT_TRUE(isSelector);

    readInt(gain);
    EXPECT_TRUE(gainReg->cacheValid());
    // The value goes through Selector into SelReg. The dependents are invalidated afterwards:
    // Selector passes it on to SelReg, and Gain to GainReg.
    EXPECT_ERR(selector->setValueInt(1), nullptr);
    // The selector stands in its own dependents; its invalidation reaches its value node.
    EXPECT_FALSE(selReg->cacheValid());
    EXPECT_FALSE(gainReg->cacheValid());
}

TEST(NodeCache, StringAndFloatWritesInvalidateDependents)
{
    NodeGraph g;
    CGenicamNode* dep = g.reg("Dep", "IntReg", 0x40, 4);
    CGenicamNode* s = g.reg("S", "StringReg", 0, 8);
    CGenicamNode* f = g.reg("F", "FloatReg", 8, 4);
    CGenicamNode* plain = g.add("P", "Float");
    s->addDependent("Dep", dep);
    f->addDependent("Dep", dep);
    plain->addDependent("Dep", dep);
    // Dep is read again before each write, so each invalid cache below is the work of the write
    // just before it.
    readInt(dep);
    EXPECT_ERR(s->setValueString("x"), nullptr);
    EXPECT_FALSE(dep->cacheValid());
    readInt(dep);
    EXPECT_ERR(f->setValueDouble(1.0), nullptr);
    EXPECT_FALSE(dep->cacheValid());
    readInt(dep);
    // So does a Float that is no register (a register naming it as its invalidator).
    EXPECT_ERR(plain->setValueDouble(1.0), nullptr);
    EXPECT_FALSE(dep->cacheValid());
}

TEST(NodeCache, InvalidationCyclesTerminate)
{
    NodeGraph g;
    CGenicamNode* a = g.reg("A", "IntReg", 0, 4);
    CGenicamNode* b = g.reg("B", "IntReg", 4, 4);
    a->addDependent("B", b);
    b->addDependent("A", a);
    readInt(a);
    readInt(b);
    // Both caches are filled, so neither node stops the walk at its start. It runs from A to B and
    // is led back to A, where it has to end instead of going round forever.
    a->invalidate();
    EXPECT_FALSE(a->cacheValid());
    EXPECT_FALSE(b->cacheValid());
}

TEST(NodeCache, InvalidationFromAnotherThreadIsSerialised)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "IntReg", 0, 4);
    // Invalidates while the main thread reads, so a cache may be dropped between being filled and
    // being used. Each read must still succeed.
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                r->invalidate();
        });
    int64_t v = 0;
    for (int i = 0; i < 2000; ++i)
        EXPECT_ERR(r->getValueInt(&v), nullptr);
    worker.join();
    EXPECT_EQ(v, 0);
}

} // namespace
