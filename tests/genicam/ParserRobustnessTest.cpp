// Damaged and hostile descriptions: the build finishes and every read gives a value or an
// error text.
#include <gtest/gtest.h>

#include "tests/support/Description.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/NodeMapDump.h"

namespace
{

struct Case
{
    const char* what;
    std::string body;
};

std::string reg(const char* name, const char* kind, const char* extra)
{
    return std::string("<") + kind + " Name=\"" + name + "\"><Address>0x40</Address>" + extra +
           "<AccessMode>RW</AccessMode><pPort>Device</pPort></" + kind + ">";
}

TEST(ParserRobustness, DamagedDescriptionsBuildAndReadSafely)
{
    const std::string root = devicePortAndRoot(
        "<pFeature>Root</pFeature><pFeature>F</pFeature><pFeature>G</pFeature>"
        "<pFeature>Mode</pFeature><pFeature>S</pFeature><pFeature>Raw</pFeature>");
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
        ASSERT_TRUE(d.parser->hasDescription());
        bindDataPorts(*d.parser, &d.port);
        for (auto& map : d.parser->userNodeMapsFlat)
        {
            for (auto& entry : map.second)
            {
                SCOPED_TRACE(entry.first);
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
    const int depth = 200;
    std::string body = devicePortAndRoot("<pFeature>N0</pFeature>");
    for (int i = 0; i < depth; ++i)
        body += "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i + 1) +
                "</pValue></Integer>";
    body += reg(("N" + std::to_string(depth)).c_str(), "IntReg", "<Length>4</Length>");
    ParsedDescription d(describe(body));
    d.port.pokeU32(0x40, 77, false);
    int64_t v = 0;
    ASSERT_EQ(nullptr, d.feature("N0")->getValueInt(&v));
    EXPECT_EQ(77, v);
}

} // namespace
