// Damaged and hostile descriptions: the build finishes and every read gives a value or an
// error text.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Description.h"
#include "tests/support/StackThread.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/NodeMapDump.h"

namespace
{

// One damaged description: what names it in failure output through SCOPED_TRACE, and body holds
// the node elements that are appended to the shared root text before describe() completes the
// document.
struct Case
{
    const char* what;
    std::string body;
};

// Builds one read-write register element of the given kind on port Device. The extra text is
// spliced in verbatim after the address, which is how callers add lengths, bit fields or links.
// The address is fixed at 0x40, so registers made here all overlay the same bytes; the tests that
// write 0x40 once and read it through another node depend on that.
std::string reg(const char* name, const char* kind, const char* extra)
{
    return std::string("<") + kind + " Name=\"" + name + "\"><Address>0x40</Address>" + extra +
           "<AccessMode>RW</AccessMode><pPort>Device</pPort></" + kind + ">";
}

TEST(ParserRobustness, DamagedDescriptionsBuildAndReadSafely)
{
    // The root lists these names for every case, while no case defines all of them, so each
    // description also carries links to nodes that do not exist.
    const std::string root = devicePortAndRoot(
        "<pFeature>Root</pFeature><pFeature>F</pFeature><pFeature>G</pFeature>"
        "<pFeature>Mode</pFeature><pFeature>S</pFeature><pFeature>Raw</pFeature>");
    // Each row breaks one rule of a description. The bit row, for example, asks for LSB 70 and MSB
    // -3 in a 4-byte register, whose bits run from 0 to 31, and for bit 900 in a 100-byte
    // register, whose bits end at 799. The rows with cycles would never finish if links were
    // followed without a check. None of the rows states an expected value, since the loop below
    // accepts either a value or an error text.
    const Case cases[] = {
        {"StructReg without entries", "<StructReg Comment=\"c\"><Length>4</Length></StructReg>"},
        {"StructEntry without bits",
         "<StructReg Comment=\"c\"><Length>4</Length><pPort>Device</pPort>"
         "<StructEntry Name=\"F\"></StructEntry></StructReg>"},
        {"LSB without MSB in the StructReg",
         "<StructReg Comment=\"c\"><Length>4</Length><pPort>Device</pPort>"
         "<StructEntry Name=\"F\"><LSB>3</LSB></StructEntry></StructReg>"
         "<Integer Name=\"G\"><MSB>5</MSB></Integer>"},
        {"self invalidator and self selector",
         reg("F", "IntReg",
             "<Length>4</Length><pInvalidator>F</pInvalidator>"
             "<pSelected>F</pSelected>")},
        {"inline EnumEntry without name",
         "<Enumeration Name=\"Mode\"><EnumEntry><Value>1</Value></EnumEntry>"
         "<EnumEntry Name=\"\"><Value>2</Value></EnumEntry><Value>2</Value></Enumeration>"},
        {"bit numbers beyond the register",
         reg("F", "MaskedIntReg", "<Length>4</Length><LSB>70</LSB><MSB>-3</MSB>") +
             reg("G", "MaskedIntReg", "<Length>100</Length><Bit>900</Bit>")},
        {"absurd lengths", reg("F", "IntReg", "<Length>0x7FFFFFFF</Length>") +
                               reg("G", "IntReg", "<Length>-4</Length>") +
                               reg("S", "StringReg", "<Length>0x7FFFFFFF</Length>") +
                               reg("Raw", "Register", "<Length>-1</Length>")},
        {"length from a node",
         reg("S", "StringReg", "<pLength>L</pLength>") +
             "<Integer Name=\"L\"><Value>0x7FFFFFFFFFFFFFFF</Value></Integer>"},
        {"formula with unknown variables",
         "<Integer Name=\"F\"><pValue>K</pValue></Integer>"
         "<IntSwissKnife Name=\"K\"><pVariable Name=\"A\">Nowhere</pVariable>"
         "<Formula>A + B / 0</Formula></IntSwissKnife>"
         "<SwissKnife Name=\"G\"><Formula>(((</Formula></SwissKnife>"},
        {"pIndex cycle",
         "<Integer Name=\"F\"><pIndex>G</pIndex><ValueIndexed Index=\"0\">1</ValueIndexed>"
         "</Integer><Integer Name=\"G\"><pIndex>F</pIndex></Integer>"},
        {"address node cycle through a converter",
         reg("Raw", "Register", "<pAddress>C</pAddress><Length>4</Length>") +
             "<IntConverter Name=\"C\"><pVariable Name=\"R\">Raw</pVariable>"
             "<FormulaFrom>R</FormulaFrom><FormulaTo>FROM</FormulaTo><pValue>F</pValue>"
             "</IntConverter>" +
             reg("F", "IntReg", "<Length>4</Length>")},
        {"kinds swapped under one name",
         "<Integer Name=\"F\"><Value>1</Value></Integer>" +
             reg("F", "StringReg", "<Length>8</Length>") +
             "<Category Name=\"G\"><pFeature>F</pFeature></Category>"
             "<Enumeration Name=\"G\"><pEnumEntry>F</pEnumEntry></Enumeration>"},
        {"missing ports and links",
         "<IntReg Name=\"F\"><pPort>Nowhere</pPort><pAddress>Gone</pAddress></IntReg>"
         "<Integer Name=\"G\"><pValue>F</pValue><pMin>Gone</pMin><pMax>F</pMax></Integer>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TraceCapture quiet{false};
        ParsedDescription d(describe(root + c.body));
        // The build has to produce a description even from damaged nodes. A failure here leaves
        // the whole test, so later rows are not run.
        ASSERT_TRUE(d.parser->hasDescription());
        bindDataPorts(*d.parser, &d.port);
        // Reads every node of every port's flat map rather than just the names in the row, so
        // nodes that appear unexpectedly are exercised too.
        for (auto& map : d.parser->userNodeMapsFlat)
        {
            for (auto& entry : map.second)
            {
                SCOPED_TRACE(entry.first);
                // Starts as null because a successful read is recognised by the pointer staying
                // null. The returned text is dropped: a row passes when the read comes back and
                // any error it reports is not an empty string.
                const char* error = nullptr;
                featureValueText(entry.second.node, &error);
                if (error)
                {
                    EXPECT_NE('\0', error[0]);
                }
            }
        }
    }
}

// A long chain of pValue links is not a cycle: it reads through to the register.
TEST(ParserRobustness, LongValueChain)
{
    // N0 to N199 each point to the next element and N200 is the register, so reading N0 takes 200
    // steps before it reaches the 77 stored at 0x40.
    const int depth = 200;
    std::string body = devicePortAndRoot("<pFeature>N0</pFeature>");
    for (int i = 0; i < depth; ++i)
        body += "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i + 1) +
                "</pValue></Integer>";
    // The temporary name lives until the end of this statement, and reg() copies it into its
    // result, so handing over c_str() is enough.
    body += reg(("N" + std::to_string(depth)).c_str(), "IntReg", "<Length>4</Length>");
    ParsedDescription d(describe(body));
    d.port.pokeU32(0x40, 77, false);
    int64_t v = 0;
    ASSERT_EQ(nullptr, d.feature("N0")->getValueInt(&v));
    EXPECT_EQ(77, v);
}

// Deep descriptions: categories nested and links chained far deeper than any camera's.
// Building and invalidation never recurse along them (they run on a small stack here); a value
// read through a chain the thread's stack can follow reads, a deeper one fails with a text.
constexpr size_t kSmallStack = 1024 * 1024;
// Sixteen times the small stack. Chains of 4000 elements have to deliver their value on it, so
// lowering it can turn those reads into depth errors.
constexpr size_t kLargeStack = 16 * 1024 * 1024;

// The one place that forms element names. Links, chain ends and the lookups in the tests have to
// agree on it: a chain of length n runs from N0 to N followed by n.
std::string chainName(int i)
{
    return "N" + std::to_string(i);
}

// One way of linking nodes. The members are plain function pointers, so the lambdas in the table
// below cannot capture anything; what they need has to come in through the argument.
struct Chain
{
    const char* what;
    // Element i of the chain, leading to element i + 1.
    std::string (*link)(int i);
    // The element that ends the chain, and the value the head reads.
    std::string (*end)(int i);
    // Takes the length because some kinds change the value at each step while others pass it on
    // unchanged.
    int64_t (*headValue)(int length);
};

// The first two kinds deliver 0x40 at any length. The formula kind adds one per link to the
// constant at its end, so 500 links give 64 + 500 = 564 and 4000 links give 4064; a skipped or
// doubled step would show in the sum.
const Chain kChains[] = {
    {"pValue",
     [](int i)
     {
         return "<Integer Name=\"" + chainName(i) + "\"><pValue>" + chainName(i + 1) +
                "</pValue></Integer>";
     },
     [](int i) { return reg(chainName(i).c_str(), "IntReg", "<Length>4</Length>"); },
     [](int) -> int64_t { return 0x40; }},
    {"pAddress",
     [](int i)
     {
         return "<IntReg Name=\"" + chainName(i) + "\"><Address>0</Address><pAddress>" +
                chainName(i + 1) +
                "</pAddress><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>"
                "</IntReg>";
     },
     [](int i) { return reg(chainName(i).c_str(), "IntReg", "<Length>4</Length>"); },
     [](int) -> int64_t { return 0x40; }},
    {"SwissKnife variable",
     [](int i)
     {
         return "<IntSwissKnife Name=\"" + chainName(i) + "\"><pVariable Name=\"X\">" +
                chainName(i + 1) + "</pVariable><Formula>X+1</Formula></IntSwissKnife>";
     },
     [](int i) { return "<Integer Name=\"" + chainName(i) + "\"><Value>0x40</Value></Integer>"; },
     [](int length) -> int64_t { return 0x40 + length; }},
};

// The chain of the given length under a feature "Head" (an Integer reading the chain's first
// element).
std::string chainDescription(const Chain& chain, int length)
{
    // The extra Integer gives each kind the same entry point, so the tests can read "Head" without
    // knowing what type of node N0 is.
    std::string body = devicePortAndRoot("<pFeature>Head</pFeature>") +
                       "<Integer Name=\"Head\"><pValue>N0</pValue></Integer>";
    // Reserves for the longest link, which takes 144 characters with six-character names. For
    // 50000 links this is 8,000,000 bytes in one allocation instead of repeated regrowth.
    body.reserve(static_cast<size_t>(length) * 160);
    for (int i = 0; i < length; ++i)
        body += chain.link(i);
    // The links cover 0 to length - 1 and the last of them names element length, so the end has to
    // be built with exactly that number or the chain would dangle.
    body += chain.end(length);
    return describe(body);
}

TEST(ParserRobustness, LongChainsReadTheirValue)
{
    // An ASSERT inside the lambda returns from the lambda only, which skips the remaining lengths
    // and kinds.
    runWithStack(kLargeStack,
                 []
                 {
                     for (const Chain& chain : kChains)
                     {
                         for (int length : {500, 4000})
                         {
                             SCOPED_TRACE(std::string(chain.what) + " " + std::to_string(length));
                             ParsedDescription d(chainDescription(chain, length));
                             // Storing 0x40 at address 0x40 makes the address chain stable: the
                             // last register reads 0x40, the one before it uses that as its
                             // address and reads 0x40 again, and so on up to N0. Any other value
                             // would send the second step to a different address.
                             d.port.pokeU32(0x40, 0x40, false);
                             int64_t v = 0;
                             ASSERT_EQ(nullptr, d.feature("Head")->getValueInt(&v));
                             EXPECT_EQ(chain.headValue(length), v);
                         }
                     }
                 });
}

TEST(ParserRobustness, VeryLongChainsBuildAndFailWithATextOnRead)
{
    // 50000 links on 1,048,576 bytes leave about 20 bytes of stack per link, too little for a call
    // frame each. Recursion along the chain during build or invalidation would therefore overflow
    // instead of passing by luck.
    runWithStack(kSmallStack,
                 []
                 {
                     for (const Chain& chain : kChains)
                     {
                         SCOPED_TRACE(chain.what);
                         const int length = 50000;
                         ParsedDescription d(chainDescription(chain, length));
                         ASSERT_TRUE(d.parser->hasDescription());
                         CGenicamNode* head = d.feature("Head");
                         ASSERT_NE(nullptr, head);
                         int64_t v = 0;
                         // Compares with the depth error itself, so a read that fails for some
                         // other reason, such as a missing link, does not count as a pass.
                         EXPECT_STREQ(NodeError::kTooDeep, head->getValueInt(&v));
                         // Runs on the same small stack, directly after the failed read, to show
                         // that invalidating the head copes with this length too.
                         head->invalidate();
                         // The failed read left nothing marked: the chain's end still reads.
                         EXPECT_EQ(nullptr, d.node(chainName(length))->getValueInt(&v));
                     }
                 });
}

// Writing the first register of a long pInvalidator chain invalidates every cached one.
TEST(ParserRobustness, LongInvalidatorChain)
{
    runWithStack(kSmallStack,
                 []
                 {
                     const int length = 50000;
                     std::string body = devicePortAndRoot("<pFeature>N0</pFeature>");
                     // Runs up to and including length, which makes 50001 registers, N0 being the
                     // one without an invalidator.
                     for (int i = 0; i <= length; ++i)
                     {
                         // Each register names its predecessor as invalidator, so a change of N0
                         // has to travel through N1, N2 and so on, one step at a time, to reach
                         // N50000.
                         const std::string invalidator =
                             i == 0 ? std::string()
                                    : "<pInvalidator>" + chainName(i - 1) + "</pInvalidator>";
                         body += reg(chainName(i).c_str(), "IntReg",
                                     ("<Length>4</Length>" + invalidator).c_str());
                     }
                     ParsedDescription d(describe(body));
                     d.port.pokeU32(0x40, 1, false);
                     int64_t v = 0;
                     // Every register is read once so that each holds a cached 1. Without this
                     // pass the last read below would fetch fresh bytes anyway and prove nothing
                     // about invalidation.
                     for (int i = 0; i <= length; ++i)
                     {
                         ASSERT_EQ(nullptr, d.node(chainName(i))->getValueInt(&v));
                         ASSERT_EQ(1, v);
                     }
                     // All the registers lie on address 0x40, so this write changes the bytes
                     // behind the last one as well. Whether that one then reads 2 or its stale 1
                     // depends only on the invalidation having arrived.
                     ASSERT_EQ(nullptr, d.node("N0")->setValueInt(2));
                     ASSERT_EQ(nullptr, d.node(chainName(length))->getValueInt(&v));
                     EXPECT_EQ(2, v);
                 });
}

TEST(ParserRobustness, DeeplyNestedCategories)
{
    runWithStack(kSmallStack,
                 []
                 {
                     const int depth = 60000;
                     std::string body = devicePortAndRoot("<pFeature>C0</pFeature>");
                     // A category element with six-character names takes 62 characters, so 64 per
                     // level holds the nested part in one allocation.
                     body.reserve(static_cast<size_t>(depth) * 64);
                     // Each category holds the next one. The last, C59999, gets a text that closes
                     // its pFeature element and opens another, so it ends up with two features,
                     // Leaf and Fixed.
                     for (int i = 0; i < depth; ++i)
                         body += "<Category Name=\"C" + std::to_string(i) + "\"><pFeature>" +
                                 (i + 1 < depth ? "C" + std::to_string(i + 1)
                                                : std::string("Leaf</pFeature><pFeature>Fixed")) +
                                 "</pFeature></Category>";
                     // One feature reads a register, the other reads through no port.
                     body += "<Integer Name=\"Leaf\"><pValue>LeafReg</pValue></Integer>" +
                             reg("LeafReg", "IntReg", "<Length>4</Length>") +
                             "<Integer Name=\"Fixed\"><Value>7</Value></Integer>";
                     ParsedDescription d(describe(body));
                     d.port.pokeU32(0x40, 9, false);
                     // The flat map counts just the two features at the bottom; the 60000
                     // categories and the register LeafReg are not in it. Fixed is listed under
                     // Device although its value comes from no port.
                     ASSERT_EQ(2u, d.parser->getNodeMapFlat("Device")->size());
                     int64_t v = 0;
                     ASSERT_EQ(nullptr, d.feature("Leaf")->getValueInt(&v));
                     EXPECT_EQ(9, v);
                     ASSERT_EQ(nullptr, d.feature("Fixed")->getValueInt(&v));
                     EXPECT_EQ(7, v);
                     // Unlike the flat map, the tree keeps the categories, so the outermost one
                     // has to be found there.
                     EXPECT_NE(nullptr, d.parser->getNodeMap("Device")->nodeOf("C0"));
                 });
}

} // namespace
