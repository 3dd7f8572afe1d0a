/*
 * Drives the CXML reader over small documents held in strings and one description file from the
 * corpus. The reader keeps two cursors, a main element and a current child below it; the tests
 * move them with the Find, Into, OutOf and Reset calls and then read names, attributes and data
 * from one or the other. A child search runs forward from the current child, so the order in which
 * a test asks for siblings has to follow the document unless the position is reset. Parameterised
 * suites cover 64-bit number parsing and malformed input, and two tests run the same checks on a
 * copied and an owned text.
 */
#include "sharedlibs/Xml.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

using DIVazadeviv::System::CXML;

namespace
{

// The values are picked for the typed readers: hexadecimal with a prefix, a number with trailing
// letters, a fraction and a negative. The order of the children of Width matters, because the
// tests search them from first to last.
const char* kDoc = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- description -->
<RegisterDescription ModelName="Cam" VendorName="Kalvor">
  <Category Name="Root">
    <pFeature>Width</pFeature>
    <pFeature>Height</pFeature>
  </Category>
  <Integer Name="Width" Address="0x1A">
    <Value>0x10</Value>
    <Min>12abc</Min>
    <Scale>2.5</Scale>
    <Big>-12</Big>
  </Integer>
  <Integer Name="Height"><Value>480</Value></Integer>
</RegisterDescription>
)";

// GetString may give null, and building a std::string from a null pointer is undefined, so null is
// turned into an empty string here. Comparisons with "" therefore do not tell a null text from an
// empty one.
std::string str(const CKxString& s)
{
    return s.GetString() ? s.GetString() : "";
}

} // namespace

TEST(XmlTest, WalksElementsAndChildren)
{
    CXML xml{CKxString(kDoc)};
    ASSERT_TRUE(xml.IsWellFormed());
    ASSERT_TRUE(xml.FindElem("RegisterDescription"));
    EXPECT_EQ("RegisterDescription", str(xml.GetTagName()));
    EXPECT_EQ("Kalvor", str(xml.GetAttrib("VendorName")));

    std::vector<std::string> children;
    while (xml.FindChildElem())
        children.push_back(str(xml.GetChildTagName()) + ":" + str(xml.GetChildAttrib("Name")));
    EXPECT_EQ((std::vector<std::string>{"Category:Root", "Integer:Width", "Integer:Height"}),
              children);

    // The loop above ran the child search past the last child, so without this reset the next
    // search would find nothing.
    xml.ResetChildPos();
    ASSERT_TRUE(xml.FindChildElem("Integer"));
    // GetAttribute reads the current child, whereas GetAttrib above read the main element.
    EXPECT_EQ("Width", str(xml.GetAttribute("Name")));
    EXPECT_EQ(2, xml.GetChildAttribCount());
    // Attribute indexes start at 0, so 1 is Address, the second of two, and index 2 is one past
    // the end and gives an empty name.
    EXPECT_EQ("Address", str(xml.GetChildAttribName(1)));
    EXPECT_EQ("0x1A", str(xml.GetChildAttribValue(1)));
    EXPECT_EQ("", str(xml.GetChildAttribName(2)));

    ASSERT_TRUE(xml.IntoElem());
    EXPECT_EQ("Integer", str(xml.GetTagName()));
    // Integer is now the main element and its own children are searched. Scale is the third of
    // them, and Value stands before it, which is why the search for Value below fails.
    ASSERT_TRUE(xml.FindChildElem("Scale"));
    EXPECT_EQ("2.5", str(xml.GetData()));
    EXPECT_FALSE(xml.FindChildElem("Value")) << "the child search goes on after the current child";
    ASSERT_TRUE(xml.OutOfElem());
    EXPECT_EQ("RegisterDescription", str(xml.GetTagName()));
    EXPECT_EQ("Integer", str(xml.GetChildTagName())) << "the element just left is the child";
    // The child cursor stands on Width again after OutOfElem, so the next child is Height and not
    // Category.
    ASSERT_TRUE(xml.FindChildElem());
    EXPECT_EQ("Height", str(xml.GetAttribute("Name")));
    EXPECT_FALSE(xml.FindChildElem());
    EXPECT_FALSE(xml.OutOfElem()) << "already at the top level";
}

// A document parsed in place from a text it owns reads as one parsed from a copy: names,
// attributes and data with their entities decoded; a malformed text reports its error.
TEST(XmlTest, OwnedTextParsesInPlaceAsACopyDoes)
{
    // Entities stand in both an attribute and element data, since decoding makes the text shorter
    // than its source: "x &amp; y" has nine characters and becomes the five of "x & y".
    const std::string text = "<a k=\"x &amp; y\"><b>M &lt;&gt; 2</b><c>7</c></a>";
    CXML copied{CKxString(text.c_str())};
    CXML owned{std::string(text)};
    for (CXML* xml : {&copied, &owned})
    {
        ASSERT_TRUE(xml->IsWellFormed());
        ASSERT_TRUE(xml->FindElem("a"));
        EXPECT_EQ("x & y", str(xml->GetAttrib("k")));
        ASSERT_TRUE(xml->FindChildElem("b"));
        EXPECT_EQ("M <> 2", str(xml->GetData()));
        int value = 0;
        ASSERT_TRUE(xml->FindChildElem("c") && xml->GetDataInt(value));
        EXPECT_EQ(7, value);
    }
    // The closing tag of a meets the still open b, so parsing fails; the error text has to be
    // filled as well as the flag.
    CXML broken{std::string("<a><b></a>")};
    EXPECT_FALSE(broken.IsWellFormed());
    EXPECT_FALSE(str(broken.GetError()).empty());
}

TEST(XmlTest, IntoElemWithoutChildStartsBeforeFirstElement)
{
    CXML xml{CKxString("<a><b>1</b><c>2</c></a>")};
    ASSERT_TRUE(xml.FindElem());
    // No child was chosen before going in, so the main cursor stands before b and has no name
    // until FindElem moves it.
    ASSERT_TRUE(xml.IntoElem());
    EXPECT_EQ("", str(xml.GetTagName()));
    ASSERT_TRUE(xml.FindElem());
    EXPECT_EQ("b", str(xml.GetTagName()));
    EXPECT_EQ("1", str(xml.GetElemData()));
    ASSERT_TRUE(xml.FindElem("c"));
    EXPECT_FALSE(xml.FindElem());
    // ResetMainPos goes back to the start of the present level, so b is found again. ResetPos
    // further down leaves that level too, and the next element found is the root a.
    xml.ResetMainPos();
    ASSERT_TRUE(xml.FindElem());
    EXPECT_EQ("b", str(xml.GetTagName()));
    xml.ResetPos();
    ASSERT_TRUE(xml.FindElem());
    EXPECT_EQ("a", str(xml.GetTagName()));
}

TEST(XmlTest, FindChildElemFindsMainElementFirst)
{
    // No FindElem call comes first: the child search takes a as the main element by itself and
    // then looks for b inside it.
    CXML xml{CKxString("<a><b/></a>")};
    ASSERT_TRUE(xml.FindChildElem("b"));
    EXPECT_EQ("a", str(xml.GetTagName()));
    EXPECT_EQ("b", str(xml.GetChildTagName()));
}

// One text and what both 64-bit readers make of it. The result and the stored number are separate,
// because a reader can succeed and still leave the caller's variable as it was.
struct Int64AttrCase
{
    const char* value;
    bool result;
    int64_t expected;
};

void PrintTo(const Int64AttrCase& c, std::ostream* os)
{
    *os << c.value;
}

class XmlInt64Test : public ::testing::TestWithParam<Int64AttrCase>
{
};

TEST_P(XmlInt64Test, AttributeAndData)
{
    const Int64AttrCase& c = GetParam();
    // The same text goes into the attribute v and into the element's data, so one case checks that
    // both readers parse alike.
    std::string doc = std::string("<r><e v=\"") + c.value + "\">" + c.value + "</e></r>";
    CXML xml{CKxString(doc.c_str())};
    ASSERT_TRUE(xml.FindChildElem("e"));
    // 777 marks an untouched variable: an expected value of 777 means that the reader stored
    // nothing.
    int64_t value = 777;
    EXPECT_EQ(c.result, xml.GetAttributeInt64("v", value));
    EXPECT_EQ(c.expected, value);
    value = 777;
    EXPECT_EQ(c.result, xml.GetDataInt64(value));
    EXPECT_EQ(c.expected, value);
}

// "0x1A" is 1 * 16 + 10 = 26. "0xZZ" fails, while "abc" reports success without storing a number.
// Sixteen f digits fill all 64 bits and read as -1 in a signed value, and 8589934592 is 2 to the
// power 33, which a 32-bit path would lose.
INSTANTIATE_TEST_SUITE_P(Cases, XmlInt64Test,
                         ::testing::Values(Int64AttrCase{"0x1A", true, 26},
                                           Int64AttrCase{"0xZZ", false, 777},
                                           Int64AttrCase{"abc", true, 777},
                                           Int64AttrCase{"-12", true, -12},
                                           Int64AttrCase{"0xffffffffffffffff", true, -1},
                                           Int64AttrCase{"8589934592", true, 8589934592LL}));

TEST(XmlTest, TypedDataReaders)
{
    CXML xml{CKxString(kDoc)};
    ASSERT_TRUE(xml.FindElem());
    ASSERT_TRUE(xml.FindChildElem("Integer"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindChildElem("Value"));
    int i = 0;
    EXPECT_TRUE(xml.GetDataInt(i));
    EXPECT_EQ(16, i);
    // "12abc" reads as 12: the leading digits count and the letters after them are ignored.
    ASSERT_TRUE(xml.FindChildElem("Min"));
    EXPECT_TRUE(xml.GetDataInt(i));
    EXPECT_EQ(12, i);
    ASSERT_TRUE(xml.FindChildElem("Scale"));
    double d = 0;
    float f = 0;
    EXPECT_TRUE(xml.GetDataDouble(d));
    EXPECT_DOUBLE_EQ(2.5, d);
    EXPECT_TRUE(xml.GetDataFloat(f));
    EXPECT_FLOAT_EQ(2.5f, f);
    ASSERT_TRUE(xml.FindChildElem("Big"));
    EXPECT_TRUE(xml.GetDataDouble(d));
    EXPECT_DOUBLE_EQ(-12.0, d);
}

TEST(XmlTest, NonNumericDataGivesZeroDouble)
{
    CXML xml{CKxString("<r><v>abc</v></r>")};
    ASSERT_TRUE(xml.FindChildElem("v"));
    // The two readers differ on text without a number: the double is overwritten with 0, the float
    // keeps its 5, and both report success.
    double d = 5;
    EXPECT_TRUE(xml.GetDataDouble(d));
    EXPECT_EQ(0.0, d);
    float f = 5;
    EXPECT_TRUE(xml.GetDataFloat(f));
    EXPECT_EQ(5.0f, f);
}

// An element's text is its first text or CDATA child, wherever that stands among its
// children; both readers agree.
TEST(XmlTest, ElementTextIsItsFirstTextChild)
{
    // The fifth case has a CDATA section before plain text, so the result is "c" and the "d" after
    // it is not joined on. Text of blanks alone counts as empty.
    const struct
    {
        const char* doc;
        const char* text;
    } cases[] = {
        {"<r><v>abc</v></r>", "abc"},
        {"<r><v><w>1</w>after</v></r>", "after"},
        {"<r><v>first<w>1</w>second</v></r>", "first"},
        {"<r><v><![CDATA[a<b]]></v></r>", "a<b"},
        {"<r><v><w>1</w><![CDATA[c]]>d</v></r>", "c"},
        {"<r><v>  </v></r>", ""},
        {"<r><v/></r>", ""},
    };
    for (const auto& c : cases)
    {
        CXML copied{CKxString(c.doc)};
        CXML owned{std::string(c.doc)};
        for (CXML* xml : {&copied, &owned})
        {
            ASSERT_TRUE(xml->FindChildElem("v")) << c.doc;
            EXPECT_EQ(c.text, str(xml->GetData())) << c.doc;
            // Going in makes v the main element, whose text GetElemData reads; GetData read the
            // same text while v was still the child.
            ASSERT_TRUE(xml->IntoElem());
            EXPECT_EQ(c.text, str(xml->GetElemData())) << c.doc;
        }
    }
}

TEST(XmlTest, AbsentAttributeAndEmptyPositions)
{
    CXML xml{CKxString("<r><e a=\"1\"/></r>")};
    EXPECT_EQ("", str(xml.GetAttribute("a"))) << "no current child yet";
    EXPECT_EQ("", str(xml.GetData()));
    EXPECT_FALSE(xml.IntoElem());
    ASSERT_TRUE(xml.FindChildElem());
    EXPECT_EQ("", str(xml.GetAttribute("missing")));
    // A null name is accepted and gives the same empty result as a name the element lacks.
    EXPECT_EQ("", str(xml.GetAttribute(nullptr)));
    EXPECT_EQ("1", str(xml.GetAttribute("a")));
}

struct MalformedCase
{
    const char* text;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\"";
}

class XmlMalformedTest : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(XmlMalformedTest, NotWellFormedButUsable)
{
    CXML xml{CKxString(GetParam().text)};
    EXPECT_FALSE(xml.IsWellFormed());
    EXPECT_FALSE(xml.GetError().IsEmpty());
    // Walking whatever was parsed must be safe.
    while (xml.FindElem())
    {
        while (xml.FindChildElem())
        {
            // The results are dropped on purpose: only the walk over a partly built tree matters
            // here.
            xml.GetData();
            xml.GetAttribute("x");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlMalformedTest,
                         ::testing::Values(MalformedCase{"<a><b></a>"}, MalformedCase{"<a x=1/>"},
                                           MalformedCase{""}, MalformedCase{"not xml at all <"},
                                           MalformedCase{"<a><b>text</b>"}));

TEST(XmlTest, DefaultDocumentIsEmpty)
{
    CXML xml;
    EXPECT_FALSE(xml.IsWellFormed());
    EXPECT_FALSE(xml.FindElem());
    EXPECT_FALSE(xml.FindChildElem());
    EXPECT_FALSE(xml.OutOfElem());
}

TEST(XmlTest, CorpusDescriptionsParse)
{
    std::string path = std::string(KX_CORPUS_DIR) + "/Basler-acA1300-75gm.xml";
    std::string data = TempDir::ReadFile(path);
    // An unreadable or empty corpus file skips the test, so it can run on a machine without the
    // corpus.
    if (data.empty())
        GTEST_SKIP() << "corpus not found at " << KX_CORPUS_DIR;
    CXML xml{CKxString(data.c_str())};
    EXPECT_TRUE(xml.IsWellFormed());
    ASSERT_TRUE(xml.FindElem("RegisterDescription"));
    int children = 0;
    while (xml.FindChildElem())
        ++children;
    EXPECT_GT(children, 10);
}
