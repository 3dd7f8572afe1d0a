// Text preprocessing of descriptions: Groups, comments, StructReg and the inline nodes.
#include <gtest/gtest.h>

#include "tests/support/Description.h"

namespace
{

// The three integers sit inside two Groups, inside one and outside both. Dropping a Group together
// with its content would lose A and B, and removing just the outermost pair would leave tag text
// behind.
TEST(ParserPreprocess, GroupsVanishAndTheirNodesAreRead)
{
    // The last closing tag has a space before its bracket, which XML allows, so the closing tag
    // can't be matched as one fixed string. GroupLike is self-closing and has no partner tag.
    const std::string body = "<Group Comment=\"Outer\"><Group>"
                             "<Integer Name=\"A\"><Value>1</Value></Integer></Group>"
                             "<GroupLike Name=\"G\"/>"
                             "<Integer Name=\"B\"><Value>2</Value></Integer></Group >"
                             "<Integer Name=\"C\"><Value>3</Value></Integer>";
    ParsedDescription d(describe(body));

    ASSERT_TRUE(d.parser->hasDescription());
    // Searching for the bare word instead of a full tag covers opening and closing tags, their
    // attributes and the GroupLike element in one check.
    EXPECT_EQ(std::string::npos, d.parser->preprocessedXmlText.find("Group"));
    // The assertion stops the test on a missing node, because the value checks below dereference
    // these pointers.
    for (const char* name : {"A", "B", "C"})
        ASSERT_NE(nullptr, d.node(name)) << name;
    EXPECT_EQ(1, d.node("A")->intValue());
    EXPECT_EQ(2, d.node("B")->intValue());
    // A tag whose name only begins with "Group" is erased as well.
    EXPECT_EQ(nullptr, d.node("G"));
    // The constructor's text stays as given.
    EXPECT_EQ(describe(body), d.parser->getXmlText());
}

TEST(ParserPreprocess, CommentsVanishBetweenProperties)
{
    // The first comment holds a complete element. If just the comment marks were removed, Hidden
    // would turn into a real node. The last comment is empty, so its end mark follows its start
    // mark directly, and Max comes right after it.
    const std::string body = "<!-- leading <Integer Name=\"Hidden\"/> -->"
                             "<Integer Name=\"A\"><Value>5</Value><!-- note --><Min>1</Min>"
                             "<!----><Max>9</Max></Integer>";
    ParsedDescription d(describe(body));

    ASSERT_NE(nullptr, d.node("A"));
    EXPECT_EQ(nullptr, d.node("Hidden"));
    // Value stands before the first inner comment, Min after it and Max after the empty one, so
    // the three numbers show that reading goes on past each comment.
    EXPECT_EQ(5, d.node("A")->intValue());
    EXPECT_EQ(1, d.node("A")->intMin());
    EXPECT_EQ(9, d.node("A")->intMax());
    EXPECT_EQ(std::string::npos, d.parser->preprocessedXmlText.find("<!--"));
}

TEST(ParserPreprocess, StructRegBecomesOneMaskedIntRegPerEntry)
{
    // Address, length, access mode, port and byte order are written once, on the StructReg, and
    // each entry adds just its bits. The two entries use the two ways to give them: a single Bit,
    // or an LSB and MSB pair.
    const std::string body =
        "<Port Name=\"Device\"/>"
        "<StructReg Comment=\"Flags\"><Address>0x100</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>"
        "<StructEntry Name=\"Single\"><Bit>3</Bit><Sign>Unsigned</Sign></StructEntry>"
        "<StructEntry Name=\"Range\" NameSpace=\"Custom\"><LSB>15</LSB><MSB>8</MSB>"
        "</StructEntry></StructReg>"
        "<Integer Name=\"After\"><Value>7</Value></Integer>";
    ParsedDescription d(describe(body));

    // Neither entry has these elements itself, so the values must have been copied down from the
    // enclosing StructReg.
    for (const char* name : {"Single", "Range"})
    {
        SCOPED_TRACE(name);
        CGenicamNode* n = d.node(name);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ("MaskedIntReg", n->elementName());
        EXPECT_EQ(0x100, n->address());
        EXPECT_EQ(4, n->length());
        EXPECT_EQ("RW", n->accessMode());
        EXPECT_EQ("Device", n->link(NodeLinkId::pPort).name);
        EXPECT_TRUE(n->bigEndian());
    }
    // A single Bit fills both ends of the range: Bit 3 gives msb 3 and lsb 3, a field one bit
    // wide.
    EXPECT_EQ(3, d.node("Single")->msb());
    EXPECT_EQ(3, d.node("Single")->lsb());
    // The bounds are kept as written, with LSB 15 above MSB 8. They are not swapped into ascending
    // order, so code that uses them must cope with either order.
    EXPECT_EQ(8, d.node("Range")->msb());
    EXPECT_EQ(15, d.node("Range")->lsb());
    // After follows the closing StructReg tag, so finding it shows that the rewrite replaced the
    // StructReg and left the text behind it in place.
    ASSERT_NE(nullptr, d.node("After"));
    EXPECT_EQ(7, d.node("After")->intValue());
    EXPECT_EQ(std::string::npos, d.parser->preprocessedXmlText.find("StructReg"));
    EXPECT_EQ(std::string::npos, d.parser->preprocessedXmlText.find("StructEntry"));
}

TEST(ParserPreprocess, StructEntriesReadThroughThePort)
{
    // Each feature reaches its bits through a chain: Low points to LowBits by pValue, and LowBits
    // is a node that exists only once the StructReg has been split up.
    const std::string body =
        devicePortAndRoot("<pFeature>Low</pFeature><pFeature>High</pFeature>") +
        "<Integer Name=\"Low\"><pValue>LowBits</pValue></Integer>"
        "<Integer Name=\"High\"><pValue>HighBits</pValue></Integer>"
        "<StructReg Comment=\"Word\"><Address>0x20</Address><Length>4</Length>"
        "<AccessMode>RO</AccessMode><pPort>Device</pPort>"
        "<StructEntry Name=\"LowBits\"><LSB>0</LSB><MSB>7</MSB></StructEntry>"
        "<StructEntry Name=\"HighBits\"><LSB>24</LSB><MSB>31</MSB></StructEntry>"
        "</StructReg>";
    ParsedDescription d(describe(body));
    // One word serves both entries. Bits 0 to 7 of 0xA1B2C3D4 are 0xD4 and bits 24 to 31 are 0xA1,
    // so a wrong shift or mask shows up as a different byte.
    d.port.pokeU32(0x20, 0xA1B2C3D4, false);

    int64_t v = 0;
    // Getters and setters return null on success and an error text otherwise, so the comparison
    // with nullptr is the success check.
    ASSERT_EQ(nullptr, d.feature("Low")->getValueInt(&v));
    EXPECT_EQ(0xD4, v);
    ASSERT_EQ(nullptr, d.feature("High")->getValueInt(&v));
    EXPECT_EQ(0xA1, v);
}

// An entry's own elements override the StructReg's: a writable entry of a read-only
// register can be written, an entry's availability, sign, caching and invalidators are its
// own, and its tool tip replaces the register's.
TEST(ParserPreprocess, StructEntryElementsOverrideTheRegisters)
{
    // Each entry overrides something different and leaves the rest to the register, so both the
    // override and the fallback can be checked on one StructReg. Zero and Trigger are plain nodes
    // for the entries to refer to.
    const std::string body =
        devicePortAndRoot("") +
        "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
        "<Integer Name=\"Trigger\"><Value>0</Value></Integer>"
        "<StructReg Comment=\"Image Data Format\"><ToolTip>Register</ToolTip>"
        "<Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort><Cachable>WriteThrough</Cachable><Endianess>BigEndian</Endianess>"
        "<StructEntry Name=\"ReverseX\" NameSpace=\"Custom\"><ToolTip>Entry</ToolTip>"
        "<AccessMode>RW</AccessMode><Bit>23</Bit></StructEntry>"
        "<StructEntry Name=\"Inquiry\"><Visibility>Invisible</Visibility><Bit>0</Bit>"
        "</StructEntry>"
        "<StructEntry Name=\"Hidden\"><pIsAvailable>Zero</pIsAvailable><LSB>15</LSB>"
        "<MSB>8</MSB><Cachable>NoCache</Cachable></StructEntry>"
        "<StructEntry Name=\"Signed\"><LSB>7</LSB><MSB>4</MSB><Sign>Signed</Sign>"
        "<pInvalidator>Trigger</pInvalidator></StructEntry>"
        "</StructReg>";
    ParsedDescription d(describe(body));
    CGenicamNode* reverse = d.node("ReverseX");
    CGenicamNode* inquiry = d.node("Inquiry");
    ASSERT_NE(nullptr, reverse);
    ASSERT_NE(nullptr, inquiry);

    // ReverseX has its own AccessMode and Inquiry has none, so the same register yields one
    // writable and one read-only node.
    EXPECT_EQ("RW", reverse->accessMode());
    EXPECT_EQ("RO", inquiry->accessMode());
    std::string text;
    reverse->getToolTip(&text);
    EXPECT_EQ("Entry", text);
    inquiry->getToolTip(&text);
    EXPECT_EQ("Register", text);
    inquiry->getVisibility(&text);
    EXPECT_EQ("Invisible", text);

    // Clearing the register first means that the byte checked below can get its bit from the write
    // alone.
    d.port.pokeU32(0x40, 0, true);
    EXPECT_EQ(nullptr, reverse->setValueInt(1));
    // With bit 0 as the most significant bit, bit 23 falls in byte 23 / 8 = 2, at address 0x42. It
    // is the last of that byte's eight bits, hence the value 0x01.
    EXPECT_EQ(0x01u, d.port.byteAt(0x42)) << "bit 23 counted from a big-endian register's MSB";
    EXPECT_STREQ(NodeError::kWrongAccess, inquiry->setValueInt(1));

    // The flag starts as true, so a false result has to come from the call. Hidden's pIsAvailable
    // leads to Zero, whose value is 0.
    bool available = true;
    EXPECT_EQ(nullptr, d.node("Hidden")->getAvailable(&available));
    EXPECT_FALSE(available);
    EXPECT_EQ("NoCache", d.node("Hidden")->cachingMode());
    EXPECT_EQ("WriteThrough", inquiry->cachingMode());

    CGenicamNode* sign = d.node("Signed");
    EXPECT_TRUE(sign->isSigned());
    EXPECT_FALSE(inquiry->isSigned());
    // The link is stored in the reverse direction: Signed names Trigger as its invalidator, and
    // Trigger then lists Signed among its dependents.
    EXPECT_EQ(sign, d.node("Trigger")->dependents().nodeOf("Signed"));
}

// An entry takes its bits from itself only, never from a later entry or element.
TEST(ParserPreprocess, StructEntryBitsStayWithinTheEntry)
{
    // Each incomplete entry is followed by bits that a search running too far would pick up: Bare
    // by the MSB of HalfBit, HalfBit by the LSB of Ranged, and Last by the Bit of a separate
    // register after the StructReg.
    const std::string body =
        "<StructReg Comment=\"r\"><Address>8</Address><Length>4</Length>"
        "<StructEntry Name=\"Bare\"><Sign>Unsigned</Sign></StructEntry>"
        "<StructEntry Name=\"HalfBit\"><MSB>6</MSB></StructEntry>"
        "<StructEntry Name=\"Ranged\"><LSB>4</LSB><MSB>7</MSB></StructEntry></StructReg>"
        "<StructReg Comment=\"s\"><Length>4</Length><StructEntry Name=\"Last\"></StructEntry>"
        "</StructReg><MaskedIntReg Name=\"Later\"><Bit>9</Bit></MaskedIntReg>";
    ParsedDescription d(describe(body));

    struct Case
    {
        const char* name;
        int64_t lsb;
        int64_t msb;
    };
    // A bound that is not given stays 0. HalfBit has just an MSB of 6 and so covers 0 to 6, while
    // Bare and Last have neither and end up as 0 to 0.
    for (const Case& c : {Case{"Bare", 0, 0}, Case{"HalfBit", 0, 6}, Case{"Ranged", 4, 7},
                          Case{"Last", 0, 0}, Case{"Later", 9, 9}})
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(nullptr, d.node(c.name));
        EXPECT_EQ(c.lsb, d.node(c.name)->lsb());
        EXPECT_EQ(c.msb, d.node(c.name)->msb());
    }
    EXPECT_EQ(8, d.node("Bare")->address());
}

// Unterminated constructs end their pass; the rest is kept and parsing fails safely.
TEST(ParserPreprocess, UnterminatedConstructsEndThePass)
{
    // The tails break off inside an opening Group tag, a comment, a closing Group tag and a
    // StructReg that has a complete entry but no end.
    for (const char* tail : {"<Group Comment=\"x\"", "<!-- open comment", "</Group",
                             "<StructReg Comment=\"r\"><StructEntry Name=\"E\"><Bit>1</Bit>"})
    {
        SCOPED_TRACE(tail);
        // The tail goes behind a complete description, so the unfinished construct is the last
        // thing each pass meets. The check then confirms that the stored input was not altered by
        // the preprocessing.
        const std::string xml = describe("<Integer Name=\"A\"/>") + tail;
        ParsedDescription d(xml);
        EXPECT_EQ(xml, d.parser->getXmlText());
    }
}

TEST(ParserPreprocess, InlineIntSwissKnifeBecomesAnAddressNode)
{
    // The inline node sits between the register's own elements, so lifting it out must leave both
    // the Address before it and the Length after it in place.
    const std::string body =
        devicePortAndRoot("<pFeature>Value</pFeature>") +
        "<Integer Name=\"Value\"><pValue>Reg</pValue></Integer>"
        "<Integer Name=\"Base\"><Value>0x1000</Value></Integer>"
        "<IntReg Name=\"Reg\"><Address>0x10</Address>"
        "<IntSwissKnife Name=\"Off\"><pVariable Name=\"B\">Base</pVariable>"
        "<Formula>B + 4</Formula></IntSwissKnife>"
        "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
    ParsedDescription d(describe(body));

    // The new node's name is made of the register's name, an underscore and the inline name, so
    // Reg and Off give Reg_Off. This keeps inline nodes of different registers apart.
    CGenicamNode* off = d.node("Reg_Off");
    ASSERT_NE(nullptr, off);
    EXPECT_EQ("IntSwissKnife", off->elementName());
    // The description gives the inline node no access mode, so RO is the value such a formula node
    // has without one.
    EXPECT_EQ("RO", off->accessMode());
    EXPECT_EQ(1u, d.node("Reg")->addressNodes().count("Reg_Off"));
    EXPECT_EQ(off, d.node("Reg")->addressNodes()["Reg_Off"].node);
    // The register's elements after the inline node are read too.
    EXPECT_EQ(4, d.node("Reg")->length());

    // The fixed address and the address node add up: Base is 0x1000, the formula gives 0x1004, and
    // with 0x10 the register lies at 0x1014.
    d.port.pokeU32(0x1014, 1234, false);
    int64_t v = 0;
    ASSERT_EQ(nullptr, d.feature("Value")->getValueInt(&v));
    EXPECT_EQ(1234, v);
}

TEST(ParserPreprocess, InlineEnumEntryIsNamedAfterItsEnumeration)
{
    // On carries a Symbolic text that differs from its name, to show which of the two wins. The
    // Enumeration's own Value comes after the entries and must not be mistaken for part of one.
    const std::string body =
        "<Enumeration Name=\"Mode\">"
        "<EnumEntry Name=\"On\"><Value>1</Value><Symbolic>Other</Symbolic></EnumEntry>"
        "<EnumEntry Name=\"Off\"><ImposedAccessMode>RO</ImposedAccessMode><Value>0</Value>"
        "</EnumEntry><Value>1</Value></Enumeration>"
        "<EnumEntry Name=\"Loose\"><Value>3</Value><Symbolic>Free</Symbolic></EnumEntry>";
    ParsedDescription d(describe(body));

    CGenicamNode* on = d.node("Mode_On");
    ASSERT_NE(nullptr, on);
    EXPECT_EQ("EnumEntry", on->elementName());
    // For an inline entry the text is the original Name, On, and the Symbolic text Other is not
    // used. The prefix Mode_ appears in the node name alone.
    EXPECT_EQ("On", on->stringValue());
    EXPECT_EQ(1, on->intValue());
    ASSERT_NE(nullptr, d.node("Mode_Off"));
    EXPECT_EQ("Off", d.node("Mode_Off")->stringValue());
    // The short name is not registered as well, so lookups have to use the prefixed name.
    EXPECT_EQ(nullptr, d.node("On"));
    NodeMap& entries = d.node("Mode")->enumEntries();
    EXPECT_EQ(2u, entries.size());
    EXPECT_EQ(on, entries["Mode_On"].node);
    // A top-level entry keeps its own name and takes its text from "Symbolic".
    ASSERT_NE(nullptr, d.node("Loose"));
    EXPECT_EQ("Free", d.node("Loose")->stringValue());

    // Mode holds 1, which matches the Value of the entry On, so the string value is that entry's
    // text and not the node name Mode_On.
    std::string text;
    ASSERT_EQ(nullptr, d.node("Mode")->getValueString(&text));
    EXPECT_EQ("On", text);
}

} // namespace
