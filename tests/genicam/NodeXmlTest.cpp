// Node behaviour on node maps built from small descriptions.
#include <gtest/gtest.h>

#include "tests/genicam/NodeTestFixture.h"
#include "tests/support/Description.h"

namespace
{

// Checks node reads and writes against the raw bytes they leave in a memory port. Each test parses
// the shared description kBody into its own ParsedDescription, so registers and selector state
// start fresh. It then drives a feature node, whose links lead through a register to d.port, and
// compares addresses and bytes. Setters and getters return null on success and an error text
// otherwise, with the value passed through the out pointer. This helper assembles four port bytes
// itself, most significant first, so expectations do not rely on the nodes' own byte order
// handling.
uint32_t beU32(const CMemoryPort& port, uint64_t address)
{
    uint32_t v = 0;
    // The first byte ends up highest: bytes C0 A8 01 64 give 0xC0A80164.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | port.byteAt(address + i);
    return v;
}

// A GigE-style bootstrap fragment: big-endian registers, a struct register with bit fields,
// a command and an address computed by an inline IntSwissKnife.
const char* kBody = R"(
<Category Name="Root"><pFeature>Net</pFeature></Category>
<Category Name="Net">
  <pFeature>ForcedIP</pFeature><pFeature>Dhcp</pFeature><pFeature>Persistent</pFeature>
  <pFeature>Apply</pFeature><pFeature>Selector</pFeature><pFeature>Value</pFeature>
  <pFeature>Scaled</pFeature>
</Category>
<Port Name="Device"/>
<Integer Name="ForcedIP"><pValue>ForcedIPReg</pValue><Representation>IPV4Address</Representation></Integer>
<IntReg Name="ForcedIPReg">
  <Address>0x64C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
</IntReg>
<Group Comment="config">
<StructReg Comment="IP configuration">
  <Address>0x14</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  <Endianess>BigEndian</Endianess>
  <StructEntry Name="DhcpBit"><Bit>30</Bit></StructEntry>
  <StructEntry Name="PersistentBit"><Bit>31</Bit></StructEntry>
</StructReg>
</Group>
<Boolean Name="Dhcp"><pValue>DhcpBit</pValue></Boolean>
<Boolean Name="Persistent"><pValue>PersistentBit</pValue></Boolean>
<Command Name="Apply"><pValue>ApplyReg</pValue><CommandValue>2</CommandValue></Command>
<IntReg Name="ApplyReg">
  <Address>0x10</Address>
  <IntSwissKnife Name="Offset"><pVariable Name="SEL">Selector</pVariable><Formula>SEL*4</Formula></IntSwissKnife>
  <Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>
</IntReg>
<Integer Name="Selector"><Value>0</Value><Min>0</Min><Max>3</Max><pSelected>Value</pSelected></Integer>
<Integer Name="Value"><pValue>ValueReg</pValue></Integer>
<IntReg Name="ValueReg">
  <pAddress>ValueAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  <Cachable>WriteThrough</Cachable>
</IntReg>
<IntSwissKnife Name="ValueAddress"><pVariable Name="S">Selector</pVariable><Formula>0x1000 + S*(0x10)</Formula></IntSwissKnife>
<Converter Name="Scaled">
  <pVariable Name="K">Factor</pVariable>
  <Constant Name="OFFSET">1</Constant>
  <FormulaTo>(FROM - OFFSET) * K</FormulaTo><FormulaFrom>TO / K + OFFSET</FormulaFrom>
  <pValue>Value</pValue>
</Converter>
<Integer Name="Factor"><Value>4</Value></Integer>
)";

TEST(NodeXml, ForcedIpWritesBigEndianRegisterWithoutCache)
{
    ParsedDescription d(describe(kBody));
    CGenicamNode* ip = d.feature("ForcedIP");
    ASSERT_NE(ip, nullptr);
    // The value has bit 31 set, so the reads below also exercise the register's Unsigned sign: a
    // sign-extended 64-bit result would be negative.
    EXPECT_EQ(ip->setValueInt(0xC0A80164), nullptr);
    EXPECT_EQ(beU32(d.port, 0x64C), 0xC0A80164u);
    // Counted after the write, so that only the two reads below enter the difference.
    const int64_t reads = d.port.reads;
    EXPECT_EQ(readInt(ip), 0xC0A80164);
    EXPECT_EQ(readInt(ip), 0xC0A80164);
    EXPECT_EQ(d.port.reads, reads + 2); // NoCache
    std::string representation;
    EXPECT_EQ(ip->getRepresentation(&representation), nullptr);
    EXPECT_EQ(representation, "IPV4Address");
}

TEST(NodeXml, StructRegEntriesAreBitFieldsOfOneRegister)
{
    ParsedDescription d(describe(kBody));
    CGenicamNode* dhcp = d.feature("Dhcp");
    CGenicamNode* persistent = d.feature("Persistent");
    ASSERT_TRUE(dhcp && persistent);
    // Register 0x14 is big-endian and numbers its bits from the most significant end, so bit 31
    // has mask 0x1 and bit 30 mask 0x2.
    d.port.pokeU32(0x14, 0x00000001, true); // persistent on (bit 31 = least significant)
    bool on = false;
    EXPECT_EQ(persistent->getValueBool(&on), nullptr);
    EXPECT_TRUE(on);
    // The flag is still true from the previous read, so false here shows that the getter really
    // wrote it.
    EXPECT_EQ(dhcp->getValueBool(&on), nullptr);
    EXPECT_FALSE(on);
    // Setting one field must keep its neighbour: 0x1 with mask 0x2 added gives 0x3, while writing
    // the field alone would leave 0x2.
    EXPECT_EQ(dhcp->setValueBool(true), nullptr);
    EXPECT_EQ(beU32(d.port, 0x14), 0x00000003u);
}

TEST(NodeXml, SelectorMovesAddressAndInvalidatesSelected)
{
    ParsedDescription d(describe(kBody));
    CGenicamNode* selector = d.feature("Selector");
    CGenicamNode* value = d.feature("Value");
    ASSERT_TRUE(selector && value);
    // ValueAddress computes 0x1000 + S*0x10, so selector 0 reads 0x1000 and selector 1 reads
    // 0x1010. ValueReg names no byte order and is read as little-endian, hence the false.
    d.port.pokeU32(0x1000, 11, false);
    d.port.pokeU32(0x1010, 22, false);
    // This read has to come before the selector write: it fills the WriteThrough cache, without
    // which there would be no stale value to invalidate.
    EXPECT_EQ(readInt(value), 11);
    EXPECT_EQ(selector->setValueInt(1), nullptr);
    EXPECT_EQ(readInt(value), 22); // the cached 11 was invalidated by the selector write
    EXPECT_EQ(value->setValueInt(33), nullptr);
    // In little-endian order the lowest byte comes first, so 33 shows up at the register's own
    // address.
    EXPECT_EQ(d.port.byteAt(0x1010), 33);
    // Selector has Max 3, so 4 is the first value refused.
    EXPECT_STREQ(selector->setValueInt(4), NodeError::kOutOfRange);
}

TEST(NodeXml, CommandAddressFromInlineSwissKnife)
{
    ParsedDescription d(describe(kBody));
    CGenicamNode* selector = d.feature("Selector");
    CGenicamNode* apply = d.feature("Apply");
    ASSERT_TRUE(selector && apply);
    // The command address depends on the selector, which must be set first: 0x10 + 2*4 = 0x18.
    EXPECT_EQ(selector->setValueInt(2), nullptr);
    EXPECT_EQ(apply->Execute(), nullptr);
    // The 2 stored here is the CommandValue; that the selector is also 2 is a coincidence.
    EXPECT_EQ(beU32(d.port, 0x18), 2u);
}

TEST(NodeXml, ConverterWithConstantBothDirections)
{
    ParsedDescription d(describe(kBody));
    CGenicamNode* scaled = d.node("Scaled"); // converters are not in the flat map
    ASSERT_NE(scaled, nullptr);
    // The constant OFFSET is replaced by its number in the formula text, while K stays a name
    // because it is read from the Factor node.
    EXPECT_EQ(scaled->formulaTo(), "(FROM - 1) * K");
    EXPECT_EQ(scaled->setValueDouble(3.5), nullptr);
    // Selector is still 0, so Value lies at 0x1000.
    EXPECT_EQ(d.port.byteAt(0x1000), 10); // (3.5 - 1) * 4
    double v = 0;
    EXPECT_EQ(scaled->getValueDouble(&v), nullptr);
    // The way back is 10 / 4 + 1, which needs a floating-point division; an integer one would give
    // 3. These numbers are exact in binary, so plain equality works.
    EXPECT_EQ(v, 3.5);
}

} // namespace
