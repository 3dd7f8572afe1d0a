// Register access of nodes: addresses, raw reads and writes, and the register encodings.
#include "tests/genicam/NodeTestFixture.h"
#include "tests/support/Description.h"

using namespace NodeError;

namespace
{

// One register image with the number it stands for. The bytes are in address order, and their
// count must equal length, because the test compares peek(0x100, length) with the whole vector
// after the write.
struct IntRegCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t length;
    bool bigEndian;
    bool isSigned;
    // Serves twice: as the value the read must give and as the argument of the write, so it has to
    // be a number that setValueInt accepts for this length and sign.
    int64_t expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const IntRegCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no shared state. Each case builds its own graph in the test body, so cases cannot
// influence one another through cached values or port counters.
class IntRegEncoding : public ::testing::TestWithParam<IntRegCase>
{
};

// Checks decoding and encoding separately. A round trip alone would pass if both directions made
// the same byte order mistake, so the read is compared with a fixed number first and the write
// with the original bytes.
TEST_P(IntRegEncoding, ReadsAndWritesBack)
{
    const IntRegCase& c = GetParam();
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "IntReg", 0x100, c.length);
    r->setEndianess(c.bigEndian ? "BigEndian" : "LittleEndian");
    r->setSign(c.isSigned ? "Signed" : "Unsigned");
    r->setCachingMode("NoCache");
    g.port.poke(0x100, c.bytes);
    EXPECT_EQ(readInt(r), c.expected);

    // Writing the value back gives the same bytes.
    g.port.clear();
    EXPECT_ERR(r->setValueInt(c.expected), nullptr);
    EXPECT_EQ(g.port.peek(0x100, c.length), c.bytes);
    // The register must be written in its own length, for example 3 bytes for Le3Positive, not in
    // the 8 bytes of the int64_t that carries the value.
    EXPECT_EQ(g.port.lastWriteLength, c.length);
}

// FF FE is 0xFEFF = 65279 in little-endian order, or 65279 - 65536 = -257 when signed; in
// big-endian order it is 0xFFFE = 65534, or -2. Le3Positive has bit 23 clear, so sign extension
// must leave it positive. Le8 has its top bit set, so the unsigned register comes out as a
// negative int64_t; the cast is needed because braces refuse the narrowing. The names become parts
// of the test names, so they must be unique and contain just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Node, IntRegEncoding,
    ::testing::Values(IntRegCase{"LeSigned", {0xFF, 0xFE}, 2, false, true, -257},
                      IntRegCase{"LeUnsigned", {0xFF, 0xFE}, 2, false, false, 65279},
                      IntRegCase{"BeSigned", {0xFF, 0xFE}, 2, true, true, -2},
                      IntRegCase{"BeUnsigned", {0xFF, 0xFE}, 2, true, false, 65534},
                      IntRegCase{"Be4", {0x12, 0x34, 0x56, 0x78}, 4, true, false, 0x12345678},
                      IntRegCase{"Le3Positive", {0x01, 0x02, 0x03}, 3, false, true, 0x030201},
                      IntRegCase{"Le8",
                                 {1, 2, 3, 4, 5, 6, 7, 0x80},
                                 8,
                                 false,
                                 false,
                                 static_cast<int64_t>(0x8007060504030201ull)},
                      IntRegCase{"Be1Signed", {0x80}, 1, true, true, -128}),
    [](const ::testing::TestParamInfo<IntRegCase>& info) { return std::string(info.param.name); });

// A length of 0 stands for a register without a length, which an IntReg treats as eight bytes.
// Both the write to the port and length() must show the 8, not the stored 0.
TEST(NodeRegister, IntRegWithoutLengthIsEightBytes)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "IntReg", 0x10, 0);
    EXPECT_ERR(r->setValueInt(0x0102030405060708), nullptr);
    EXPECT_EQ(g.port.lastWriteLength, 8);
    EXPECT_EQ(r->length(), 8);
    // Drops a value the node may have kept from the write, so that the read is answered by the
    // eight bytes in the port.
    r->invalidate();
    EXPECT_EQ(readInt(r), 0x0102030405060708);
}

// An int64_t cannot hold 16 bytes, so both directions are refused with kBadLength.
TEST(NodeRegister, IntRegLongerThanEightBytesIsRefused)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "IntReg", 0x10, 16);
    int64_t v = 0;
    EXPECT_ERR(r->getValueInt(&v), kBadLength);
    EXPECT_ERR(r->setValueInt(1), kBadLength);
    // The refusal has to come before the port is touched. The counters only go up from zero, so a
    // sum of 0 proves that neither a read nor a write took place.
    EXPECT_EQ(g.port.reads + g.port.writes, 0);
}

// One bit field inside a register, with the register's content before and after a write to the
// field.
struct MaskedCase
{
    const char* name;
    bool bigEndian;
    bool isSigned;
    // The bit numbers follow the byte order of the case. With little-endian numbering msb is the
    // larger number (7 and 4), with big-endian numbering the smaller one (24 and 31).
    int64_t length, msb, lsb;
    // Given as pokeU32 stores it, lowest byte at the lowest address, whatever the case's byte
    // order. 0x78563412 lies in memory as 12 34 56 78, which a big-endian register reads as
    // 0x12345678.
    uint32_t registerValue;
    int64_t expected;
    int64_t written;
    // The same form as registerValue. Bits outside the field must be equal in both, since a write
    // to the field may not disturb its neighbours.
    uint32_t registerAfter;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MaskedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MaskedEncoding : public ::testing::TestWithParam<MaskedCase>
{
};

// The write has to read the register, replace the field and write the whole back. The register is
// therefore compared in full, which also catches neighbouring bits that were cleared or shifted.
TEST_P(MaskedEncoding, ReadAndReadModifyWrite)
{
    const MaskedCase& c = GetParam();
    NodeGraph g;
    CGenicamNode* r = g.reg("M", "MaskedIntReg", 0x20, c.length);
    r->setEndianess(c.bigEndian ? "BigEndian" : "LittleEndian");
    r->setSign(c.isSigned ? "Signed" : "Unsigned");
    r->setMSB(c.msb);
    r->setLSB(c.lsb);
    g.port.pokeU32(0x20, c.registerValue);
    EXPECT_EQ(readInt(r), c.expected);
    EXPECT_ERR(r->setValueInt(c.written), nullptr);
    EXPECT_EQ(g.port.peekU32(0x20), c.registerAfter);
}

// LeNibble: bits 7..4 of 0xA5 are 0xA = 10, and writing 3 gives 0x35 with the 5 kept. BeTopBit:
// 0x00000080 lies in memory as 80 00 00 00, so big-endian bit 0, the most significant one, is set.
// LeSignedField: four bits 1111 are -1 when signed, and -2 is 1110, which turns 0xF00 into 0xE00.
INSTANTIATE_TEST_SUITE_P(
    Node, MaskedEncoding,
    ::testing::Values(
        // Little-endian bit numbers count from the least significant bit.
        MaskedCase{"LeNibble", false, false, 4, 7, 4, 0xA5, 10, 3, 0x35},
        // Big-endian bits 24..31 are the register's least significant byte.
        MaskedCase{"BeLowByte", true, false, 4, 24, 31, 0x78563412, 0x78, 0xAB, 0xAB563412},
        MaskedCase{"BeTopBit", true, false, 4, 0, 0, 0x00000080, 1, 0, 0},
        MaskedCase{"LeSignedField", false, true, 4, 11, 8, 0x00000F00, -1, -2, 0x00000E00},
        MaskedCase{"LeSingleBit", false, false, 4, 31, 31, 0x80000000, 1, 0, 0}),
    [](const ::testing::TestParamInfo<MaskedCase>& info) { return std::string(info.param.name); });

// The last byte, 0x70, sets bits 60, 61 and 62 and leaves bit 63 clear. The three field bits 111
// are -1 when signed, so the sign must be taken from the field's own top bit, 62, and not from the
// top bit of the register.
TEST(NodeRegister, MaskedSignedFieldInEightByteRegister)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("M", "MaskedIntReg", 0, 8);
    r->setSign("Signed");
    r->setMSB(62);
    r->setLSB(60);
    g.port.poke(0, {0, 0, 0, 0, 0, 0, 0, 0x70});
    EXPECT_EQ(readInt(r), -1);
}

// Two bytes hold bits 0 to 15, so an MSB of 16 is the first number that lies outside. A masked
// register without a length is refused as well, whereas a plain IntReg falls back to eight bytes.
TEST(NodeRegister, MaskedBitsOutsideTheRegisterAreRefused)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("M", "MaskedIntReg", 0, 2);
    r->setMSB(16);
    r->setLSB(0);
    int64_t v = 0;
    EXPECT_ERR(r->getValueInt(&v), kBadLength);
    CGenicamNode* noLength = g.reg("N", "MaskedIntReg", 0, 0);
    EXPECT_ERR(noLength->getValueInt(&v), kBadLength);
}

// The maximum comes from the number of bits alone: bits 7..4 are four bits, so 2^4 - 1 = 15,
// wherever the field sits in the register.
TEST(NodeRegister, MaskedMaximumIsFieldWidth)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("M", "MaskedIntReg", 0, 4);
    r->setMSB(7);
    r->setLSB(4);
    int64_t mx = 0;
    EXPECT_ERR(r->getMaxInt(&mx), nullptr);
    EXPECT_EQ(mx, 15);
    // Also without a usable length, and capped for a field of all 64 bits.
    CGenicamNode* noLength = g.reg("N", "MaskedIntReg", 0, 0);
    // MSB and LSB are given in the opposite order here. The width must be the distance plus one, 5
    // - 2 + 1 = 4, whichever of the two is larger.
    noLength->setMSB(2);
    noLength->setLSB(5);
    EXPECT_ERR(noLength->getMaxInt(&mx), nullptr);
    EXPECT_EQ(mx, 15);
    CGenicamNode* wide = g.reg("W", "MaskedIntReg", 0, 8);
    wide->setMSB(63);
    wide->setLSB(0);
    EXPECT_ERR(wide->getMaxInt(&mx), nullptr);
    // 64 bits would give 2^64 - 1, which no int64_t can hold.
    EXPECT_EQ(mx, INT64_MAX);
}

// Two bytes give 2^16 - 1 = 65535 unsigned, which is the sign used when none is set, and 2^15 - 1
// = 32767 signed. The unsigned eight-byte register is capped at INT64_MAX, because its true
// maximum does not fit the result type.
TEST(NodeRegister, IntRegMaximumFollowsLengthAndSign)
{
    NodeGraph g;
    CGenicamNode* u = g.reg("U", "IntReg", 0, 2);
    CGenicamNode* s = g.reg("S", "IntReg", 0, 2);
    s->setSign("Signed");
    CGenicamNode* u8 = g.reg("U8", "IntReg", 0, 8);
    int64_t mx = 0;
    EXPECT_ERR(u->getMaxInt(&mx), nullptr);
    EXPECT_EQ(mx, 65535);
    EXPECT_ERR(s->getMaxInt(&mx), nullptr);
    EXPECT_EQ(mx, 32767);
    EXPECT_ERR(u8->getMaxInt(&mx), nullptr);
    EXPECT_EQ(mx, INT64_MAX);
}

// Writes go through the node and are checked in the port's bytes, so that a matching pair of
// encode and decode errors cannot hide. 1.5 is exact in four bytes. 0.1 is not exact in binary,
// but as an eight-byte value it must come back with the very same bits.
TEST(NodeRegister, FloatRegFourAndEightBytes)
{
    NodeGraph g;
    CGenicamNode* f4 = g.reg("F4", "FloatReg", 0x40, 4);
    CGenicamNode* f8 = g.reg("F8", "FloatReg", 0x50, 8);
    CGenicamNode* b4 = g.reg("B4", "FloatReg", 0x60, 4);
    b4->setEndianess("BigEndian");
    EXPECT_ERR(f4->setValueDouble(1.5), nullptr);
    float f = 0;
    std::vector<uint8_t> bytes = g.port.peek(0x40, 4);
    // Copies the bytes in the host's own order, so this comparison with a little-endian register
    // presumes a little-endian host.
    std::memcpy(&f, bytes.data(), 4);
    EXPECT_EQ(f, 1.5f);
    EXPECT_ERR(f8->setValueDouble(0.1), nullptr);
    double d = 0;
    bytes = g.port.peek(0x50, 8);
    std::memcpy(&d, bytes.data(), 8);
    EXPECT_EQ(d, 0.1);
    // 1.0f is 3F 80 00 00 in big-endian byte order.
    g.port.poke(0x60, {0x3F, 0x80, 0, 0});
    EXPECT_EQ(readDouble(b4), 1.0);
    f4->invalidate();
    EXPECT_EQ(readDouble(f4), 1.5);
}

// The order of the writes matters: the long text fills all eight bytes first, so the zeros after
// "xy" can only come from padding. Without padding, "cdefgh" of the earlier text would remain in
// the register and be read back.
TEST(NodeRegister, StringRegTruncatesAndPads)
{
    NodeGraph g;
    CGenicamNode* s = g.reg("S", "StringReg", 0x80, 8);
    EXPECT_ERR(s->setValueString("abcdefghij"), nullptr);
    EXPECT_EQ(g.port.peek(0x80, 8), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    EXPECT_ERR(s->setValueString("xy"), nullptr);
    EXPECT_EQ(g.port.peek(0x80, 8), (std::vector<uint8_t>{'x', 'y', 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(readString(s), "xy");
}

// A text that fills the register has no terminating zero. The fifth byte, 'e', lies just behind
// the register and would show up if the read ran on in search of one.
TEST(NodeRegister, StringRegReadsWholeLengthWithoutTerminator)
{
    NodeGraph g;
    CGenicamNode* s = g.reg("S", "StringReg", 0x80, 4);
    g.port.poke(0x80, {'a', 'b', 'c', 'd', 'e'});
    EXPECT_EQ(readString(s), "abcd");
}

// The node's own length is 0, so the 3 must come from the linked node. It limits the read to "abc"
// and the write of "wxyz" to three bytes.
TEST(NodeRegister, StringRegLengthFromNode)
{
    NodeGraph g;
    CGenicamNode* s = g.reg("S", "StringReg", 0x80, 0);
    NodeGraph::link(s, NodeLinkId::pLength, g.constant("Len", 3));
    g.port.poke(0x80, {'a', 'b', 'c', 'd'});
    EXPECT_EQ(readString(s), "abc");
    EXPECT_ERR(s->setValueString("wxyz"), nullptr);
    EXPECT_EQ(g.port.lastWriteLength, 3);
}

// Covers a length that is far too large, 2^40 bytes, and a negative one. Both must be refused
// before a buffer is filled, which the unchanged read counter shows.
TEST(NodeRegister, StringRegAbsurdLengthIsRefused)
{
    NodeGraph g;
    CGenicamNode* s = g.reg("S", "StringReg", 0x80, 0);
    NodeGraph::link(s, NodeLinkId::pLength, g.constant("Len", int64_t{1} << 40));
    std::string v;
    EXPECT_ERR(s->getValueString(&v), kBadLength);
    NodeGraph::link(s, NodeLinkId::pLength, g.constant("Neg", -1));
    EXPECT_ERR(s->getValueString(&v), kBadLength);
    EXPECT_EQ(g.port.reads, 0);
}

// Write swaps a big-endian register's bytes in place, so the caller's buffer holds 4 3 2 1
// afterwards and cannot be reused as if it were unchanged. Read swaps them back, so the pair still
// returns 1 2 3 4.
TEST(NodeRegister, WriteReversesBigEndianBytesInCallersBuffer)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "Register", 0x10, 4);
    r->setEndianess("BigEndian");
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_ERR(r->Write(buf, 4), nullptr);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[3], 1);
    EXPECT_EQ(g.port.peek(0x10, 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    uint8_t in[4] = {};
    EXPECT_ERR(r->Read(in, 4), nullptr);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[3], 4);
}

// Walks through the points at which raw access can fail, from a node kind without raw access to
// the port itself, and pins the error text for each.
TEST(NodeRegister, RawAccessFailures)
{
    NodeGraph g;
    uint8_t buf[4] = {};
    CGenicamNode* integer = g.add("I", "Integer");
    // A node of a kind without raw access answers with an error but logs nothing.
    EXPECT_ERR(integer->Read(buf, 4), kNotImplemented);
    EXPECT_TRUE(g.config.messages.empty());

    CGenicamNode* noPort = g.add("R", "Register");
    EXPECT_ERR(noPort->Read(buf, 4), kInvalidObject);

    // The pPort link leads to an Integer. The error is the one that node gives for raw access, but
    // the message is logged under the name of the register.
    CGenicamNode* wrongPort = g.add("W", "Register");
    NodeGraph::link(wrongPort, NodeLinkId::pPort, integer);
    EXPECT_ERR(wrongPort->Read(buf, 4), kNotImplemented);
    EXPECT_TRUE(g.config.has(1, "Node[W]::Read failed. - Unsupported Interface!"));

    // A Port node on which setPort was not called. Read and Write report this with different
    // errors, so the two cannot share one expectation.
    CGenicamNode* unbound = g.add("P2", "Port");
    CGenicamNode* r = g.add("R2", "Register");
    NodeGraph::link(r, NodeLinkId::pPort, unbound);
    EXPECT_ERR(r->Read(buf, 4), kInternal);
    EXPECT_ERR(r->Write(buf, 4), kNotSupported);

    CGenicamNode* ok = g.reg("R3", "Register", 0, 4);
    EXPECT_ERR(ok->Read(buf, -1), kBadLength);
    // Must be set after the length check above. From here on the port fails with its own text,
    // which has to reach the caller unchanged.
    g.port.readFailure = "port says no";
    EXPECT_ERR(ok->Read(buf, 4), "port says no");
    EXPECT_TRUE(g.config.has(1, "Node[R3]::Read failed."));
}

// The address is the sum of all fixed addresses and the values of the address nodes: 0x1000 + 0x20
// + 0x300 = 0x1320.
TEST(NodeRegister, AddressAddsElementsAndAddressNodesWithWrapAround)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "IntReg", 0x1000, 4);
    r->addAddress(0x20);
    CGenicamNode* offset = g.constant("Offset", 0x300);
    r->addAddressNode("Offset", offset);
    int64_t a = 0;
    EXPECT_ERR(r->getAddress(&a), nullptr);
    EXPECT_EQ(a, 0x1320);

    // INT64_MAX + 2 wraps round to INT64_MIN + 1 without an error, so the sum must be formed in a
    // way that defines overflow, such as unsigned arithmetic.
    CGenicamNode* big = g.reg("Big", "IntReg", INT64_MAX, 4);
    big->addAddress(2);
    EXPECT_ERR(big->getAddress(&a), nullptr);
    EXPECT_EQ(a, INT64_MIN + 1);

    CGenicamNode* integer = g.constant("NotRegister", 1);
    EXPECT_ERR(integer->getAddress(&a), kNotSupported);
}

// A register's pIndex moves its address by the index value times the offset: Offset,
// pOffset's value, or else the register's length. A write through a selector reaches the
// selected register and leaves the others alone.
TEST(NodeRegister, IndexMovesTheAddressByTheOffset)
{
    // All three registers are indexed by TriggerSelectorInteger, which the enumeration
    // TriggerSelector writes. They differ in how the offset is given: a fixed number, a node, or
    // none at all. Block also has two addresses and two indexes, so that their sum is tested.
    ParsedDescription d(describe(
        devicePortAndRoot("<pFeature>TriggerSelector</pFeature><pFeature>TriggerMode</pFeature>"
                          "<pFeature>Masked</pFeature><pFeature>Block</pFeature>") +
        "<Enumeration Name=\"TriggerSelector\"><EnumEntry Name=\"AcquisitionStart\">"
        "<Value>0</Value></EnumEntry><EnumEntry Name=\"FrameStart\"><Value>1</Value>"
        "</EnumEntry><pValue>TriggerSelectorInteger</pValue><pSelected>TriggerMode</pSelected>"
        "</Enumeration>"
        "<Integer Name=\"TriggerSelectorInteger\"><Value>0</Value></Integer>"
        "<Enumeration Name=\"TriggerMode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
        "<pValue>TriggerModeRegister</pValue></Enumeration>"
        "<IntReg Name=\"TriggerModeRegister\"><Address>0x300</Address>"
        "<pIndex Offset=\"0x20\">TriggerSelectorInteger</pIndex><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
        "<Integer Name=\"Stride\"><Value>0x100</Value></Integer>"
        "<Integer Name=\"Masked\"><pValue>MaskedReg</pValue></Integer>"
        "<MaskedIntReg Name=\"MaskedReg\"><Address>0x400</Address>"
        "<pIndex pOffset=\"Stride\">TriggerSelectorInteger</pIndex><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>4</LSB><MSB>7</MSB>"
        "</MaskedIntReg>"
        "<Register Name=\"Block\"><Address>100</Address><Address>20</Address>"
        "<pIndex Offset=\"1000\">TriggerSelectorInteger</pIndex>"
        "<pIndex>Stride</pIndex><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort></Register>"));
    CGenicamNode* selector = d.feature("TriggerSelector");
    CGenicamNode* mode = d.feature("TriggerMode");
    ASSERT_NE(nullptr, selector);
    ASSERT_NE(nullptr, mode);
    d.port.pokeU32(0x300, 0, false);
    d.port.pokeU32(0x320, 0, false);

    // Selecting FrameStart sets the index to 1, so the mode register moves to 0x300 + 1 * 0x20 =
    // 0x320.
    EXPECT_ERR(selector->setValueString("FrameStart"), nullptr);
    EXPECT_ERR(mode->setValueString("On"), nullptr);
    EXPECT_EQ(1u, d.port.byteAt(0x320));
    EXPECT_EQ(0u, d.port.byteAt(0x300));
    EXPECT_EQ("On", readString(mode));
    // Back at index 0 the mode register is at 0x300 again, which still holds 0. A value kept from
    // 0x320 would wrongly read as "On".
    EXPECT_ERR(selector->setValueString("AcquisitionStart"), nullptr);
    EXPECT_EQ("Off", readString(mode));

    // Index 1 with a pOffset worth 0x100: the field lies in the register at 0x500.
    EXPECT_ERR(selector->setValueString("FrameStart"), nullptr);
    d.port.pokeU32(0x500, 0xA5, false);
    EXPECT_EQ(10, readInt(d.feature("Masked")));
    // Replaces the upper four bits of 0xA5 with 3 and must keep the 5 in the lower ones.
    EXPECT_ERR(d.feature("Masked")->setValueInt(3), nullptr);
    EXPECT_EQ(0x35u, d.port.byteAt(0x500));

    // 100 + 20 + 1 * 1000 + 0x100 * 4 (no offset: the register's length).
    CGenicamNode* block = d.feature("Block");
    int64_t address = 0;
    EXPECT_ERR(block->getAddress(&address), nullptr);
    EXPECT_EQ(100 + 20 + 1000 + 0x100 * 4, address);
}

// The address depends on a node that cannot be read. Its error text is passed on to the caller,
// with one message for the address node and one for the read, and the port is not asked for a
// wrong address.
TEST(NodeRegister, FailingAddressNodeFailsTheRead)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "IntReg", 0, 4);
    CGenicamNode* wo = g.add("Off", "Integer");
    wo->setAccessMode("WO");
    r->addAddressNode("Off", wo);
    int64_t v = 0;
    EXPECT_ERR(r->getValueInt(&v), kWrongAccess);
    EXPECT_TRUE(g.config.has(1, "Node[R]::Read of address node 'Off' failed with '" +
                                    std::string(kWrongAccess) + "'"));
    EXPECT_TRUE(g.config.has(1, "Node[R]::Read failed. Address not calculated."));
    EXPECT_EQ(g.port.reads, 0);
}

// A needs the value of B for its address and B needs the value of A. The read has to end with
// kCycle instead of recursing until the stack runs out.
TEST(NodeRegister, AddressNodeCycleFails)
{
    NodeGraph g;
    CGenicamNode* a = g.reg("A", "IntReg", 0, 4);
    CGenicamNode* b = g.reg("B", "IntReg", 4, 4);
    a->addAddressNode("B", b);
    b->addAddressNode("A", a);
    int64_t v = 0;
    EXPECT_ERR(a->getValueInt(&v), kCycle);
}

// The linked node takes precedence over the stored length, so the answer changes from 6 to 12
// although setLength is not called again.
TEST(NodeRegister, LengthFromLinkOrMember)
{
    NodeGraph g;
    CGenicamNode* r = g.reg("R", "Register", 0, 6);
    int64_t len = 0;
    EXPECT_ERR(r->getLength(&len), nullptr);
    EXPECT_EQ(len, 6);
    NodeGraph::link(r, NodeLinkId::pLength, g.constant("L", 12));
    EXPECT_ERR(r->getLength(&len), nullptr);
    EXPECT_EQ(len, 12);
}

} // namespace
