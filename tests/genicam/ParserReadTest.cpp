// Reading descriptions into nodes: document forms, the element readers and their conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/Description.h"
#include "tests/support/TraceCapture.h"

namespace
{

// The smallest body with a checkable result. Tests below wrap it in different document forms, so a
// failure points to the wrapping and not to the content.
const char kOneInteger[] = "<Integer Name=\"A\"><Value>42</Value></Integer>";

TEST(ParserRead, DocumentsWithoutARegisterDescriptionRootGiveNoNodes)
{
    // The inputs fail for different reasons: no text, no markup, a root that differs in letter
    // case, a different root, and an Integer that is never closed. Root names are compared
    // case-sensitively, as in XML.
    const std::string cases[] = {
        "",
        "not xml at all",
        "<?xml version=\"1.0\"?><registerdescription><Integer Name=\"A\"/></registerdescription>",
        "<?xml version=\"1.0\"?><Other><Integer Name=\"A\"/></Other>",
        "<RegisterDescription><Integer Name=\"A\"></RegisterDescription>",
    };
    for (const std::string& xml : cases)
    {
        SCOPED_TRACE(xml);
        ParsedDescription d(xml);
        EXPECT_FALSE(d.parser->hasDescription());
        EXPECT_TRUE(d.parser->allNodes.empty());
        EXPECT_TRUE(d.parser->splitNodeMaps.empty());
        // Without a description the owner port name still has a defined text, and the flat node
        // map of a port is an empty map that can be dereferenced, not a null pointer.
        EXPECT_EQ("Unused", d.parser->ownerPortName);
        EXPECT_TRUE(d.parser->getNodeMapFlat("Device")->empty());
    }
}

// Forms real descriptions come in: schema 1.0 and 1.1, byte-order mark, no prolog, CDATA.
TEST(ParserRead, DocumentForms)
{
    struct Case
    {
        const char* what;
        std::string xml;
    };
    // The forms differ just in what surrounds or encloses the value, so each must give the same
    // node A with 42. The byte-order mark is the three-byte UTF-8 one and stands before the
    // prolog, where a strict search for the first tag character would stumble.
    const Case cases[] = {
        {"schema 1.1", describe(kOneInteger, 1)},
        {"schema 1.0", describe(kOneInteger, 0)},
        {"byte-order mark", "\xEF\xBB\xBF" + describe(kOneInteger)},
        {"no prolog", "<RegisterDescription ModelName=\"M\" VendorName=\"V\">" +
                          std::string(kOneInteger) + "</RegisterDescription>"},
        {"CDATA", describe("<Integer Name=\"A\"><Value><![CDATA[42]]></Value></Integer>")},
        {"CRLF line ends", "<?xml version=\"1.0\"?>\r\n<RegisterDescription>\r\n" +
                               std::string(kOneInteger) + "\r\n</RegisterDescription>\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParsedDescription d(c.xml);
        // These two assertions end the test early, since the value check needs a parsed document
        // and an existing node.
        ASSERT_TRUE(d.parser->hasDescription());
        ASSERT_NE(nullptr, d.node("A"));
        EXPECT_EQ(42, d.node("A")->intValue());
    }
}

TEST(ParserRead, CdataFormulaKeepsItsOperators)
{
    // A raw less-than sign or ampersand is not allowed in XML text, so the formula needs CDATA. K
    // also stands before A, which its variable refers to, so the link can't be resolved until
    // later nodes have been read.
    const std::string body = "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">A</pVariable>"
                             "<Formula><![CDATA[(X << 2) & 0xFF]]></Formula></IntSwissKnife>" +
                             std::string(kOneInteger);
    ParsedDescription d(describe(body));

    ASSERT_NE(nullptr, d.node("K"));
    EXPECT_EQ("(X << 2) & 0xFF", d.node("K")->formula());
    int64_t v = 0;
    ASSERT_EQ(nullptr, d.node("K")->getValueInt(&v));
    // With A at 42 the shift gives 168, which fits in the 0xFF mask and stays 168.
    EXPECT_EQ((42 << 2) & 0xFF, v);
}

TEST(ParserRead, TextEndsAtItsFirstNul)
{
    std::string xml = describe(kOneInteger);
    const std::string full = xml;
    // The NUL is built with a count because a string made from a literal would end at that very
    // character and insert nothing.
    xml.insert(xml.find("<Integer"), std::string(1, '\0'));
    ParsedDescription d(xml);
    // The cut leaves the root element open, so parsing fails, while the text before the NUL is
    // still returned as the description's text.
    EXPECT_FALSE(d.parser->hasDescription());
    EXPECT_EQ(full.substr(0, full.find("<Integer")), d.parser->getXmlText());
}

TEST(ParserRead, DescriptionAboveTheLimitIsNotParsed)
{
    std::string xml = describe(kOneInteger);
    // The padding brings the length to exactly one byte over the limit. Spaces after the root are
    // legal XML, so size is the only reason left for refusing the text. The subtraction is
    // unsigned and relies on the description being shorter than the limit.
    xml.append(CGenICamParser::kMaxDescriptionSize + 1 - xml.size(), ' ');
    TraceCapture capture{false};
    ParsedDescription d(xml);
    EXPECT_FALSE(d.parser->hasDescription());
    EXPECT_TRUE(d.parser->allNodes.empty());
    // An oversized text is not kept at all, unlike a text that is merely malformed, which can
    // still be read back.
    EXPECT_TRUE(d.parser->getXmlText().empty());
}

TEST(ParserRead, CommonPropertiesAreReadOnlyBeforeOtherElements)
{
    // A has all its common properties in front of Value. In B, pValue comes first and ends the run
    // of common properties, so the ToolTip and Description behind it are passed over.
    const std::string body =
        "<Integer Name=\"A\"><ToolTip>tip</ToolTip><DisplayName>Nice A</DisplayName>"
        "<Visibility>Guru</Visibility><pIsAvailable>Av</pIsAvailable>"
        "<ImposedAccessMode>RO</ImposedAccessMode><Value>1</Value></Integer>"
        "<Integer Name=\"B\"><pValue>A</pValue><ToolTip>late</ToolTip>"
        "<Description>late</Description></Integer>"
        "<Integer Name=\"Av\"><Value>1</Value></Integer>";
    ParsedDescription d(describe(body));

    std::string s;
    CGenicamNode* a = d.node("A");
    ASSERT_NE(nullptr, a);
    a->getToolTip(&s);
    EXPECT_EQ("tip", s);
    a->getDisplayName(&s);
    EXPECT_EQ("Nice A", s);
    a->getVisibility(&s);
    EXPECT_EQ("Guru", s);
    EXPECT_EQ("Av", a->link(NodeLinkId::pIsAvailable).name);
    // ImposedAccessMode is reported through the ordinary access mode, although A has no AccessMode
    // element.
    EXPECT_EQ("RO", a->accessMode());
    // After pValue, a tool tip is no longer a common property: B keeps its defaults.
    d.node("B")->getToolTip(&s);
    // The default for both the tool tip and the description is the node's own name, so B here is
    // the name and not a text from the document.
    EXPECT_EQ("B", s);
    d.node("B")->getDescription(&s);
    EXPECT_EQ("B", s);
}

TEST(ParserRead, RegisterAddressFirstOrLastIsRead)
{
    // First has its Address directly after a common property and Last has it behind Length and
    // pPort. Port itself is declared after both registers that refer to it.
    const std::string body =
        "<IntReg Name=\"First\"><ToolTip>t</ToolTip><Address>0x10</Address><Length>2</Length>"
        "<AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable>"
        "<Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>"
        "<IntReg Name=\"Last\"><Length>4</Length><pPort>Device</pPort><Address>0x20</Address>"
        "<Address>0x3</Address></IntReg>"
        "<Port Name=\"Device\"/>";
    ParsedDescription d(describe(body));

    CGenicamNode* first = d.node("First");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0x10, first->address());
    EXPECT_EQ(2, first->length());
    EXPECT_EQ("RO", first->accessMode());
    EXPECT_EQ("NoCache", first->cachingMode());
    EXPECT_TRUE(first->isSigned());
    EXPECT_TRUE(first->bigEndian());
    // Two Address elements add up.
    EXPECT_EQ(0x23, d.node("Last")->address());
    EXPECT_EQ(4, d.node("Last")->length());
}

TEST(ParserRead, TwoElementsWithOneNameMakeOneNode)
{
    // The three elements share a name but differ in type and properties, so the result shows what
    // the first element fixes and what later ones may still add or replace.
    const std::string body = "<Integer Name=\"A\"><Value>1</Value><Min>0</Min></Integer>"
                             "<Float Name=\"A\"><Max>5</Max><Unit>mm</Unit></Float>"
                             "<Integer Name=\"A\"><Value>3</Value></Integer>";
    ParsedDescription d(describe(body));

    CGenicamNode* a = d.node("A");
    ASSERT_NE(nullptr, a);
    // The element name comes from the first occurrence and the Float does not change it.
    // Properties are applied in order: Value goes from 1 to 3, and the Float still adds its Max
    // and Unit.
    EXPECT_EQ("Integer", a->elementName());
    EXPECT_EQ(3, a->intValue());
    EXPECT_DOUBLE_EQ(5.0, a->floatMax());
    std::string unit;
    ASSERT_EQ(nullptr, a->getUnit(&unit));
    EXPECT_EQ("mm", unit);
}

TEST(ParserRead, NodesAreNumberedInReadingOrderAndFoundByName)
{
    // Enough names to grow the name index several times, read against name order, some
    // alike in their first 16 bytes, some read a second time further on.
    constexpr int kCount = 300;
    // The number counts down while i counts up, which gives the reverse order. The long prefix has
    // 24 characters, so such names differ only beyond byte 16 and a comparison of the first 16
    // bytes can't tell them apart.
    auto name = [](int i)
    { return (i % 2 ? "N" : "NamesAlikeInSixteenBytes") + std::to_string(kCount - i); };
    std::string body;
    for (int i = 0; i < kCount; ++i)
    {
        body +=
            "<Integer Name=\"" + name(i) + "\"><Value>" + std::to_string(i) + "</Value></Integer>";
        // Half of i is never above i, so the repeated name has been read already: i = 2 repeats
        // name(1) and i = 299 repeats name(149). The repeat carries just a Min and leaves the
        // Value checked below unchanged.
        if (i % 3 == 2)
            body += "<Integer Name=\"" + name(i / 2) + "\"><Min>-1</Min></Integer>";
    }
    ParsedDescription d(describe(body));
    // The body has 300 first occurrences and 100 repeats, and just the first occurrences count as
    // nodes.
    ASSERT_EQ(static_cast<size_t>(kCount), d.parser->allNodes.size());
    for (int i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE(name(i));
        auto it = d.parser->allNodes.find(name(i));
        ASSERT_NE(d.parser->allNodes.end(), it);
        // The index equals i only if repeats take no number of their own. One number spent on a
        // repeat would shift all nodes read after it.
        EXPECT_EQ(i, it->second.index);
        ASSERT_NE(nullptr, it->second.node);
        EXPECT_EQ(name(i), it->second.node->name());
        EXPECT_EQ(i, it->second.node->intValue());
    }
    // name(1) is repeated at i = 2 and receives the Min of -1. name(0) would need an i of 0 or 1,
    // and neither leaves remainder 2 when divided by 3, so its minimum stays at 0.
    EXPECT_EQ(-1, d.node(name(1))->intMin());
    EXPECT_EQ(0, d.node(name(0))->intMin());
}

TEST(ParserRead, FloatPropertiesAreReadInDoublePrecision)
{
    const std::string body =
        "<Float Name=\"Gain\"><Min>0.1</Min><Max>99.9</Max><Inc>0.1</Inc>"
        "<Value>12.3</Value><DisplayPrecision>3</DisplayPrecision><Unit>dB</Unit></Float>"
        "<Float Name=\"D\"><ValueDefault>0.1</ValueDefault></Float>";
    ParsedDescription d(describe(body));

    CGenicamNode* gain = d.node("Gain");
    ASSERT_NE(nullptr, gain);
    // The comparisons are exact on purpose. A value such as 0.1 that passed through single
    // precision would come back as about 0.1000000015 and fail, which a tolerant comparison might
    // hide.
    EXPECT_EQ(0.1, gain->floatMin());
    EXPECT_EQ(99.9, gain->floatMax());
    EXPECT_EQ(0.1, gain->floatInc());
    double value = 0;
    ASSERT_EQ(nullptr, gain->getValueDouble(&value));
    EXPECT_EQ(12.3, value);
    int64_t precision = 0;
    ASSERT_EQ(nullptr, gain->getPrecisionDouble(&precision));
    EXPECT_EQ(3, precision);
    // D has no Value element, so its value comes from ValueDefault.
    EXPECT_EQ(0.1, d.node("D")->floatValue());
}

TEST(ParserRead, IntegerProperties)
{
    // Index 2 occurs twice, once as hexadecimal 0x2 and once as decimal 2, so the match depends on
    // the converted numbers and not on the text. Max needs 39 bits and would be damaged by a
    // 32-bit conversion.
    const std::string body =
        "<Integer Name=\"I\"><pIndex>Sel</pIndex>"
        "<ValueIndexed Index=\"0\">10</ValueIndexed>"
        "<pValueIndexed Index=\"1\">Other</pValueIndexed>"
        "<ValueIndexed Index=\"0x2\">30</ValueIndexed>"
        "<pValueIndexed Index=\"2\">Other</pValueIndexed>"
        "<ValueDefault>-7</ValueDefault><Min>-100</Min><Max>0x7FFFFFFFFF</Max><Inc>2</Inc>"
        "<Representation>HexNumber</Representation><pSelected>Other</pSelected></Integer>"
        "<Integer Name=\"C\"><pValueCopy>X</pValueCopy><pValue>Other</pValue>"
        "<pValueCopy>Y</pValueCopy></Integer>"
        "<Integer Name=\"Sel\"><Value>1</Value></Integer>"
        "<Integer Name=\"Other\"><Value>20</Value></Integer>";
    ParsedDescription d(describe(body));

    CGenicamNode* i = d.node("I");
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(-7, i->intValue());
    EXPECT_EQ(-100, i->intMin());
    EXPECT_EQ(0x7FFFFFFFFFll, i->intMax());
    EXPECT_EQ(2, i->intInc());
    std::string rep;
    ASSERT_EQ(nullptr, i->getRepresentation(&rep));
    EXPECT_EQ("HexNumber", rep);
    auto& values = i->indexedValues();
    // The four indexed elements give three entries because the last shares its index with the
    // third. The size is asserted since the lines below access positions 0 to 2.
    ASSERT_EQ(3u, values.size());
    EXPECT_FALSE(values[0].isNodeReference());
    EXPECT_EQ(10, values[0].getIntValue());
    EXPECT_TRUE(values[1].isNodeReference());
    EXPECT_EQ(1, values[1].getIndex());
    // A pValueIndexed with an index already used turns that entry into a node reference.
    EXPECT_EQ(2, values[2].getIndex());
    EXPECT_TRUE(values[2].isNodeReference());
    EXPECT_EQ(d.node("Other"), values[2].getNode());
    EXPECT_EQ(1u, i->selected().count("Other"));

    // The position relative to pValue decides the list: X precedes it and is copied before, Y
    // follows it and is copied after. Neither name exists as a node, yet both are recorded.
    EXPECT_EQ(1u, d.node("C")->copiesBefore().count("X"));
    EXPECT_EQ(1u, d.node("C")->copiesAfter().count("Y"));

    // Sel is 1, which selects the entry with index 1. That entry refers to Other, so the result is
    // 20 and not the default of -7.
    int64_t v = 0;
    ASSERT_EQ(nullptr, i->getValueInt(&v));
    EXPECT_EQ(20, v);
}

TEST(ParserRead, BooleanCommandStringAndConverterProperties)
{
    // The Boolean uses 5 and 2 in place of 1 and 0, so a plain test for zero or one would not be
    // enough. The converter has both a variable and a constant, and its two formulas belong to
    // opposite directions.
    const std::string body =
        "<Boolean Name=\"B\"><Value>5</Value><OnValue>5</OnValue><OffValue>2</OffValue></Boolean>"
        "<Command Name=\"Cmd\"><pValue>R</pValue><CommandValue>0x10</CommandValue></Command>"
        "<String Name=\"S\"><Value>hello</Value></String>"
        "<IntConverter Name=\"IC\"><pVariable Name=\"K\">R</pVariable>"
        "<Constant Name=\"C\">3</Constant><FormulaTo>FROM*C</FormulaTo>"
        "<FormulaFrom>TO/C</FormulaFrom><pValue>R</pValue><Unit>u</Unit></IntConverter>"
        "<Integer Name=\"R\"><Value>12</Value></Integer>";
    ParsedDescription d(describe(body));

    EXPECT_EQ(5, d.node("B")->intValue());
    EXPECT_EQ(5, d.node("B")->onValue());
    EXPECT_EQ(2, d.node("B")->offValue());
    bool b = false;
    // The value 5 equals OnValue, and that makes the result true.
    ASSERT_EQ(nullptr, d.node("B")->getValueBool(&b));
    EXPECT_TRUE(b);
    // A Command has no on value of its own, so CommandValue is stored in that place. The access
    // mode WO also comes without any AccessMode element.
    EXPECT_EQ(0x10, d.node("Cmd")->onValue());
    EXPECT_EQ("WO", d.node("Cmd")->accessMode());
    EXPECT_EQ("hello", d.node("S")->stringValue());
    CGenicamNode* ic = d.node("IC");
    EXPECT_EQ("R", ic->link(NodeLinkId::pValue).name);
    EXPECT_EQ(1u, ic->constants().count("C"));
    int64_t v = 0;
    // Reading uses FormulaFrom, where TO is the value of R and C is the constant: 12 / 3 = 4.
    // FormulaTo would give 36 if it were used here.
    ASSERT_EQ(nullptr, ic->getValueInt(&v));
    EXPECT_EQ(4, v);
}

TEST(ParserRead, EventAndChunkIds)
{
    // The ids are held in 64 bits, so an id with its top bit set, such as 0xABCDEF01, compares as
    // a positive number.
    struct Case
    {
        const char* element;
        int64_t chunkId;
        int64_t eventId;
    };
    // Ids are hexadecimal even without a prefix, so 4711 is 0x4711, and text with no hex digit
    // gives 0. In the Port with SwapEndianess in front, EventID is no longer a leading property
    // and falls under the eight-character rule: 0x9001ABCD is cut to 0x9001AB.
    const Case cases[] = {
        {"<Port Name=\"P\"><ChunkID>12345678</ChunkID></Port>", 0x12345678, 0},
        // The "0x" prefix takes two of the eight characters.
        {"<Port Name=\"P\"><ChunkID>0x12345678</ChunkID></Port>", 0x123456, 0},
        {"<Port Name=\"P\"><ChunkID>abcdef01</ChunkID></Port>", 0xABCDEF01, 0},
        {"<Port Name=\"P\"><ChunkID>zz</ChunkID></Port>", 0, 0},
        // A Port's leading EventID is a common property: strtol rules, 32-bit range.
        {"<Port Name=\"P\"><EventID>9001</EventID></Port>", 0, 0x9001},
        {"<Port Name=\"P\"><EventID>123456789A</EventID></Port>", 0, 0x7FFFFFFF},
        {"<Port Name=\"P\"><SwapEndianess>No</SwapEndianess><EventID>0x9001ABCD</EventID></Port>",
         0, 0x9001AB},
        {"<Integer Name=\"P\"><EventID>4711</EventID></Integer>", 0, 0x4711},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.element);
        ParsedDescription d(describe(c.element));
        ASSERT_NE(nullptr, d.node("P"));
        // Both ids are checked in each case, so an id stored in the wrong field is noticed as
        // well.
        EXPECT_EQ(c.chunkId, d.node("P")->chunkId());
        EXPECT_EQ(c.eventId, d.node("P")->eventId());
    }
}

TEST(ParserRead, ElementsWithoutNameShareTheEmptyName)
{
    // The unnamed elements are joined like any others that share a name: the first gives the Value
    // and the second adds the Min to the same node, found under the empty string.
    ParsedDescription d(
        describe("<Integer><Value>1</Value></Integer><Integer><Min>-1</Min></Integer>"
                 "<Widget Name=\"W\"><Value>3</Value></Widget>"));
    ASSERT_NE(nullptr, d.node(""));
    EXPECT_EQ(1, d.node("")->intValue());
    EXPECT_EQ(-1, d.node("")->intMin());
    // An unknown element gets its node and nothing else.
    ASSERT_NE(nullptr, d.node("W"));
    // The Widget is still registered under its name, but its kind stays None and its Value of 3 is
    // not read, so the integer value remains 0.
    EXPECT_EQ(NodeKind::None, d.node("W")->kind());
    EXPECT_EQ(0, d.node("W")->intValue());
}

} // namespace
