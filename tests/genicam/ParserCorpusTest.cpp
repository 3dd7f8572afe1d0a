// Every real description of the corpus: parse, link, build the flat map and read every
// feature once through an in-memory port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Description.h"
#include "tests/support/NodeMapDump.h"

namespace
{

// The folder path is fixed at build time and joined to file names with "/", so it works with or
// without a trailing slash.
const std::string kCorpus = KX_CORPUS_DIR;

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    // A folder that cannot be opened gives an empty list, not a failure: the folder test then
    // skips and the parameterized suite gets no instances.
    if (DIR* dir = opendir(kCorpus.c_str()))
    {
        while (dirent* e = readdir(dir))
        {
            const std::string name = e->d_name;
            // The size test keeps compare() from starting before the name and rejects a file
            // called just ".xml", so testName() has at least one character left after cutting the
            // extension. The match is case-sensitive.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
                files.push_back(name);
        }
        closedir(dir);
    }
    // readdir() promises no order; sorting keeps the order of the test instances the same on every
    // machine.
    std::sort(files.begin(), files.end());
    return files;
}

std::string loadCorpusFile(const std::string& name)
{
    std::string text;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a failed load is recorded
    // and the build goes on with whatever text there is.
    EXPECT_TRUE(loadDescriptionFile(kCorpus + "/" + name, &text, &error)) << error;
    return stripDeviceIdLine(text);
}

// The port the description's features read through ("Device" when it has none).
std::string mainPortName(const std::string& xml)
{
    // The port name must be known before the real port is made, but it stands in the description.
    // A throwaway parser on a provisional port finds it, so each description is parsed twice.
    CMemoryPort port("Device");
    CTestConfig config;
    config.record = false;
    CGenICamParser probe(xml, &port, &config);
    const std::string name = remotePortName(probe);
    return name.empty() ? "Device" : name;
}

// Member order matters. The port's name is computed from xml, so xml comes first; the parser's
// nodes point at port and config, so parser comes last and is destroyed before them.
struct CorpusBuild
{
    explicit CorpusBuild(const std::string& name)
        : xml(loadCorpusFile(name)), port(mainPortName(xml), CMemoryPort::Fill::Hash, 1)
    {
        config.record = false;
        parser.reset(new CGenICamParser(xml, &port, &config));
        bindDataPorts(*parser, &port);
    }
    NodeMap* flat() { return parser->getNodeMapFlat(port.getPortName()); }

    std::string xml;
    CMemoryPort port;
    CTestConfig config;
    std::unique_ptr<CGenICamParser> parser;
};

TEST(ParserCorpusFolder, HoldsDescriptions)
{
    if (corpusFiles().empty())
        GTEST_SKIP() << "GenICam corpus not found at " << kCorpus;
    // Without this floor, a partly filled folder would simply produce fewer instances and still
    // pass.
    EXPECT_GE(corpusFiles().size(), 100u);
}

class ParserCorpus : public testing::TestWithParam<std::string>
{
};

TEST_P(ParserCorpus, BuildsAndReadsEveryFeature)
{
    CorpusBuild b(GetParam());
    ASSERT_TRUE(b.parser->hasDescription());
    // The name found by the probe must be the one the final parser settles on, otherwise the port
    // is not bound.
    EXPECT_EQ(b.port.getPortName(), b.parser->ownerPortName);
    EXPECT_GT(b.parser->allNodes.size(), 10u);

    // Every flat map: the main port's, and those of the other ports (chunk and event ports
    // have no data, so their reads fail with a text).
    size_t features = 0;
    size_t failed = 0;
    for (auto& map : b.parser->userNodeMapsFlat)
    {
        SCOPED_TRACE(map.first);
        int64_t index = 0;
        for (auto& entry : map.second)
        {
            SCOPED_TRACE(entry.first);
            CGenicamNode* node = entry.second.node;
            // The node is dereferenced below, so a null ends this description's test here.
            ASSERT_NE(nullptr, node);
            // Indices count from 0 in the map's iteration order, restarting for each port's map.
            EXPECT_EQ(index++, entry.second.index);
            EXPECT_FALSE(featureKind(node).empty());
            const char* error = nullptr;
            // The error pointer stays null when the read succeeds; a failed read must give a text
            // that is not empty.
            featureValueText(node, &error);
            ++features;
            if (error)
            {
                ++failed;
                EXPECT_NE('\0', error[0]);
            }
        }
    }
    EXPECT_GT(features, 0u);
    // Failures are tolerated as long as one read succeeds: 199 failures among 200 features pass,
    // 200 do not.
    EXPECT_LT(failed, features);
}

std::string testName(const testing::TestParamInfo<std::string>& info)
{
    // gtest accepts only letters, digits and underscores here, so "JAI_RM-6740GE.xml" becomes
    // "JAI_RM_6740GE". Names must also be unique: two files differing only in punctuation would
    // collide.
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& c : name)
    {
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ParserCorpus, testing::ValuesIn(corpusFiles()), testName);
// With an empty corpus the suite has no instances, which gtest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ParserCorpus);

bool corpusHas(const char* name)
{
    const std::vector<std::string> files = corpusFiles();
    return std::find(files.begin(), files.end(), name) != files.end();
}

// GTEST_SKIP returns from the enclosing function, so this works only directly in a test body. The
// caller supplies the closing semicolon.
#define REQUIRE_CORPUS_FILE(name)                                                                  \
    if (!corpusHas(name))                                                                          \
    GTEST_SKIP() << "corpus file " << (name) << " not found in " << kCorpus

TEST(ParserCorpusTraits, EnumEntryValuesAbove31Bits)
{
    REQUIRE_CORPUS_FILE("JAI_RM-6740GE.xml");
    CorpusBuild b("JAI_RM-6740GE.xml");
    bool found = false;
    for (auto& entry : b.parser->allNodes)
    {
        CGenicamNode* node = entry.second.node;
        // 2147483648 is 2^31, one more than a signed 32-bit integer holds; a narrowed value would
        // come out negative and not match.
        if (node && node->kind() == NodeKind::EnumEntry && node->intValue() == 2147483648ll)
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST(ParserCorpusTraits, ByteOrderMark)
{
    REQUIRE_CORPUS_FILE("ViewWorks_VNP604.xml");
    CorpusBuild b("ViewWorks_VNP604.xml");
    // The mark is still at the front of the text handed to the parser, so the parser itself has to
    // cope with it.
    EXPECT_EQ(0, b.xml.compare(0, 3, "\xEF\xBB\xBF"));
    EXPECT_TRUE(b.parser->hasDescription());
    EXPECT_FALSE(b.flat()->empty());
}

TEST(ParserCorpusTraits, StructEntriesBecomeMaskedIntRegs)
{
    REQUIRE_CORPUS_FILE("Allied_Vision_1800_U-811m.xml");
    CorpusBuild b("Allied_Vision_1800_U-811m.xml");
    for (const char* name : {"RegDeviceVendorNameImpl", "RegDeviceGenCPVersionMajor"})
    {
        SCOPED_TRACE(name);
        CGenicamNode* node = b.parser->allNodes.nodeOf(name);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(NodeKind::MaskedIntReg, node->kind());
        EXPECT_EQ(4, node->length());
    }
    // No null check is needed: the loop above has already asserted this name.
    CGenicamNode* major = b.parser->allNodes.nodeOf("RegDeviceGenCPVersionMajor");
    // Bits 16 to 31 are 31 - 16 + 1 = 16 bits, half of the 4-byte register.
    EXPECT_EQ(16, major->lsb());
    EXPECT_EQ(31, major->msb());
    EXPECT_EQ(0x10020000, major->address());
}

TEST(ParserCorpusTraits, GenTLModuleDescriptions)
{
    const char* const files[][2] = {{"Euresys_Coaxlink_TLSystem.xml", "TLPort"},
                                    {"Euresys_Coaxlink_TLInterface.xml", "InterfacePort"},
                                    {"Euresys_Coaxlink_TLDevice.xml", "DevicePort"},
                                    {"Euresys_Coaxlink_TLDataStream.xml", "StreamPort"}};
    for (const auto& f : files)
    {
        SCOPED_TRACE(f[0]);
        // The skip ends the whole test, so one absent file also leaves those after it in the list
        // unchecked.
        if (!corpusHas(f[0]))
            GTEST_SKIP() << "corpus file " << f[0] << " not found in " << kCorpus;
        CorpusBuild b(f[0]);
        EXPECT_EQ(f[1], b.parser->ownerPortName);
        EXPECT_FALSE(b.flat()->empty());
    }
}

TEST(ParserCorpusTraits, DeviceIdLineBeforeTheProlog)
{
    REQUIRE_CORPUS_FILE("FLIR_BFS_31S4M.xml");
    std::string text;
    std::string error;
    ASSERT_TRUE(loadDescriptionFile(kCorpus + "/FLIR_BFS_31S4M.xml", &text, &error));
    // The raw text has to start with something other than markup, or the stripping below would
    // have nothing to prove.
    EXPECT_NE('<', text[0]);
    const std::string stripped = stripDeviceIdLine(text);
    EXPECT_EQ(0, stripped.compare(0, 5, "<?xml"));
    CMemoryPort port;
    CTestConfig config;
    CGenICamParser parser(stripped, &port, &config);
    EXPECT_TRUE(parser.hasDescription());
    EXPECT_EQ("Device", parser.ownerPortName);
}

} // namespace
