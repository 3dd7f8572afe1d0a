// Description loading: URL forms, rounded reads, files in the working directory and on PATH,
// zip archives, and the choice among a module's URLs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/gentl/GentlModuleTestSupport.h"
#include "tests/support/TempDir.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/XmlLoader.h"

using namespace gentltest;

namespace
{

// Writes the number as the URLs need it: hexadecimal without "0x", since a prefixed length is
// among the rejected URLs.
std::string hex(uint64_t value)
{
    char text[32];
    snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(value));
    return text;
}

// Width leads through WidthReg to four little-endian bytes at 0x100. The Port node is called
// Device like the modules that load this text, so a register read by a node ends up at the
// module's port.
const char* const kDescription =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Test\" VendorName=\"Kalvor\" StandardNameSpace=\"None\" "
    "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
    "MajorVersion=\"1\" "
    "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"t\" ProductGuid=\"0\" VersionGuid=\"0\">\n"
    "  <Category Name=\"Root\"><pFeature>Width</pFeature></Category>\n"
    "  <Integer Name=\"Width\"><pValue>WidthReg</pValue></Integer>\n"
    "  <IntReg "
    "Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n"
    "  <Port Name=\"Device\"/>\n"
    "</RegisterDescription>\n";

class LoaderTest : public FakePortTest
{
protected:
    LoaderTest() : FakePortTest("Device") {}
    // Gives the sizes asked for in call order, leaving out other port calls. One entry therefore
    // means one read attempt, whether it succeeded or not.
    std::vector<uint64_t> readSizes() const
    {
        std::vector<uint64_t> sizes;
        for (const FakePortCall& call : fake->calls)
            if (call.function == "GCReadPort")
                sizes.push_back(call.size);
        return sizes;
    }
};

class RejectedUrlTest : public LoaderTest, public ::testing::WithParamInterface<const char*>
{
};

} // namespace

TEST_P(RejectedUrlTest, IsNotLoadedAndTouchesNoPort)
{
    // Address 0x8000 holds readable data, so a read there would succeed. The refusal has to come
    // from the URL itself, before the port is used.
    fake->writeMemory(0x8000, std::string(256, 'x'));
    CXmlLoader loader;
    EXPECT_FALSE(loader.loadFromUrl(GetParam(), port.get()));
    EXPECT_EQ(loader.getXml(), nullptr);
    EXPECT_TRUE(readSizes().empty());
}

// The Local cases cover a length of zero, no length, a "0x" prefix, a foreign extension and a huge
// length. Rounding FFFFFFFF up to a multiple of four gives 100000000, which no longer fits in 32
// bits.
INSTANTIATE_TEST_SUITE_P(Urls, RejectedUrlTest,
                         ::testing::Values("Local:camera.xml;8000;0", "Local:camera.xml;8000",
                                           "Local:camera.xml;8000;0x100",
                                           "Local:camera.txt;8000;100",
                                           "http://example.invalid/camera.xml", "ftp:camera.xml",
                                           "Loc", "Local:camera.xml;8000;FFFFFFFF",
                                           "File:nothere.txt"));

TEST_F(LoaderTest, NullPortIsNotLoaded)
{
    CXmlLoader loader;
    EXPECT_FALSE(loader.loadFromUrl("Local:camera.xml;0;100", nullptr));
}

TEST_F(LoaderTest, LocalSchemeInAnyCaseReadsAMultipleOfFourOnce)
{
    std::string text(256, 'a');
    fake->writeMemory(0, text);
    CXmlLoader loader;
    // The numbers in the URL are hexadecimal: length 100 means 256 bytes. That is already a
    // multiple of four, so one read of 256 is enough.
    ASSERT_TRUE(loader.loadFromUrl("local:camera.xml;0;100", port.get()));
    EXPECT_EQ(readSizes(), std::vector<uint64_t>{256});
    EXPECT_EQ(std::string(loader.getXml()), text);
    EXPECT_EQ(loader.getLength(), 256u);
}

TEST_F(LoaderTest, RoundedReadKeepsOnlyTheUrlsLength)
{
    fake->writeMemory(0x10, "<abcdef><x");
    CXmlLoader loader;
    // Length 7 is rounded up to a read of 8, which also fetches the ">" at the eighth place. The
    // text must be cut back to 7 bytes, or that byte would become part of the description.
    ASSERT_TRUE(loader.loadFromUrl("Local:cam.xml;10;7", port.get()));
    EXPECT_EQ(readSizes(), std::vector<uint64_t>{8});
    EXPECT_STREQ(loader.getXml(), "<abcdef") << "the bytes after the file are not its text";
    EXPECT_EQ(loader.getLength(), 7u);
}

TEST_F(LoaderTest, RoundedReadFallsBackToTheExactLength)
{
    fake->writeMemory(0x10, "<abcdef>");
    // Only the rounded read of 8 is refused, as by a device whose file ends at the last readable
    // byte. The loader then asks once more for exactly 7.
    fake->results["GCReadPort"].push_back(GC_ERR_INVALID_ADDRESS);
    CXmlLoader loader;
    ASSERT_TRUE(loader.loadFromUrl("Local:cam.xml;10;7", port.get()));
    EXPECT_EQ(readSizes(), (std::vector<uint64_t>{8, 7}));
    EXPECT_STREQ(loader.getXml(), "<abcdef");
    EXPECT_EQ(loader.getLength(), 7u);
}

TEST_F(LoaderTest, BothReadsFailing)
{
    fake->results["GCReadPort"] = {GC_ERR_INVALID_ADDRESS, GC_ERR_INVALID_ADDRESS};
    CXmlLoader loader;
    EXPECT_FALSE(loader.loadFromUrl("Local:cam.xml;10;7", port.get()));
    EXPECT_EQ(readSizes().size(), 2u);
    // The recorded calls are cleared so that readSizes shows the second load alone. Length 8 needs
    // no rounding, so a retry would repeat the same refused read.
    fake->calls.clear();
    fake->results["GCReadPort"] = {GC_ERR_INVALID_ADDRESS};
    EXPECT_FALSE(loader.loadFromUrl("Local:cam.xml;10;8", port.get()));
    EXPECT_EQ(readSizes(), std::vector<uint64_t>{8})
        << "no second read when the length is a multiple of four";
}

TEST_F(LoaderTest, ZippedLocalDescriptionWithQuerySuffix)
{
    std::string zip = zipArchive({{"first.xml", kDescription}, {"second.xml", "<other/>"}});
    // The fallback to the exact length needs an archive whose size is no multiple of four. If the
    // first one happens to be, the extra argument gives it another size, and the assertion below
    // makes sure.
    if (zip.size() % 4 == 0)
        zip = zipArchive({{"first.xml", kDescription}, {"second.xml", "<other/>"}}, "x");
    ASSERT_NE(zip.size() % 4, 0u);
    fake->writeMemory(0x8000, zip);
    fake->results["GCReadPort"].push_back(GC_ERR_INVALID_ADDRESS);
    CXmlLoader loader;
    // The part from "?" on follows the length directly, so it has to be cut off before the
    // hexadecimal number is parsed.
    std::string url = "Local:device.zip;8000;" + hex(zip.size()) + "?SchemaVersion=1.0.0";
    ASSERT_TRUE(loader.loadFromUrl(url.c_str(), port.get()));
    // For example, 302 bytes give (302 + 3) with the two lowest bits cleared, which is 304.
    uint64_t rounded = (zip.size() + 3) & ~uint64_t(3);
    EXPECT_EQ(readSizes(), (std::vector<uint64_t>{rounded, zip.size()}));
    EXPECT_STREQ(loader.getXml(), kDescription) << "only the first entry";
    EXPECT_EQ(loader.getLength(), strlen(kDescription));
}

TEST_F(LoaderTest, DataThatIsNoZipArchiveIsNotLoaded)
{
    fake->writeMemory(0x8000, "this is not a zip archive at all");
    CXmlLoader loader;
    // Length 20 is hexadecimal for the 32 bytes of the text, so the read itself succeeds and the
    // unpacking is what fails. The extension is recognised in capitals too.
    EXPECT_FALSE(loader.loadFromUrl("Local:device.ZIP;8000;20", port.get()));
}

TEST_F(LoaderTest, TruncatedZipArchiveIsNotLoaded)
{
    std::string content(5000, '\0');
    // Pseudo-random bytes hardly compress, so the entry's data fills most of the archive and its
    // middle byte lies in that data, not in a header. The fixed seed gives the same bytes on each
    // run.
    uint32_t seed = 12345;
    for (char& c : content)
    {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    std::string zip = zipArchive({{"first.xml", content}});
    // The archive keeps its full length and its headers; one changed byte within the data must be
    // enough to refuse it.
    zip[zip.size() / 2] ^= 0x55;
    fake->writeMemory(0x8000, zip);
    CXmlLoader loader;
    std::string url = "Local:device.zip;8000;" + hex(zip.size());
    EXPECT_FALSE(loader.loadFromUrl(url.c_str(), port.get()));
}

namespace
{

// Runs in a fresh working directory with PATH replaced; both are restored afterwards.
class FileUrlTest : public LoaderTest
{
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        char buffer[4096];
        // The old directory is noted before anything is changed. If this fails, savedCwd stays
        // empty and TearDown knows there is nothing to go back to.
        ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
        savedCwd = buffer;
        const char* path = getenv("PATH");
        // getenv may return null, which a std::string must not be built from. An unset PATH is
        // therefore put back as an empty one.
        savedPath = path != nullptr ? path : "";
        work = workDir.Path();
        first = firstDir.Path();
        second = secondDir.Path();
        ASSERT_EQ(chdir(work.c_str()), 0);
    }
    void TearDown() override
    {
        if (!savedCwd.empty())
        {
            // The process has to leave the temporary folder here, because workDir is deleted with
            // the fixture, after TearDown.
            EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        }
        setenv("PATH", savedPath.c_str(), 1);
        LoaderTest::TearDown();
    }
    std::string currentDirectory()
    {
        char buffer[4096];
        return getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : "";
    }
    TempDir workDir, firstDir, secondDir;
    std::string savedCwd, savedPath, work, first, second;
};

} // namespace

TEST_F(FileUrlTest, FoundInTheWorkingDirectory)
{
    TempDir::WriteFile(work + "/camera.xml", kDescription);
    // Neither PATH folder holds the file, so it can only come from the working directory.
    setenv("PATH", (first + ":" + second).c_str(), 1);
    CXmlLoader loader;
    ASSERT_TRUE(loader.loadFromUrl("File:camera.xml", port.get()));
    EXPECT_STREQ(loader.getXml(), kDescription);
    EXPECT_EQ(loader.getLength(), strlen(kDescription));
}

TEST_F(FileUrlTest, FoundInTheSecondPathDirectoryWithoutChangingTheWorkingDirectory)
{
    TempDir::WriteFile(second + "/camera.xml", "<second/>");
    setenv("PATH", (first + ":" + second).c_str(), 1);
    CXmlLoader loader;
    ASSERT_TRUE(loader.loadFromUrl("file:camera.xml", port.get()));
    EXPECT_STREQ(loader.getXml(), "<second/>");
    // The working directory belongs to the whole process. A search that changed into each folder
    // would disturb other threads and relative paths.
    EXPECT_EQ(currentDirectory(), work);
}

TEST_F(FileUrlTest, DirectoryOfTheSameNameDoesNotEndTheSearch)
{
    // On Linux, fopen can open a directory for reading and only the read fails. A successful open
    // is thus no proof of a file, and the search has to go on to the next folder.
    ASSERT_EQ(mkdir((work + "/camera.xml").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((first + "/camera.xml").c_str(), 0700), 0);
    TempDir::WriteFile(second + "/camera.xml", "<second/>");
    setenv("PATH", (first + ":" + second).c_str(), 1);
    CXmlLoader loader;
    ASSERT_TRUE(loader.loadFromUrl("File:camera.xml", port.get()));
    EXPECT_STREQ(loader.getXml(), "<second/>");
}

TEST_F(FileUrlTest, NowhereOnAPathWithEmptyEntries)
{
    // Empty entries stand at the start, in the middle and at the end. They must neither stop the
    // search early nor lead to a file, and the call still ends with false.
    setenv("PATH", (":" + first + "::" + second + "::").c_str(), 1);
    CXmlLoader loader;
    EXPECT_FALSE(loader.loadFromUrl("File:camera.xml", port.get()));
    EXPECT_EQ(currentDirectory(), work);
}

TEST_F(FileUrlTest, AbsoluteLocationAndZippedFile)
{
    TempDir::WriteFile(first + "/desc.zip", zipArchive({{"inner.xml", "<zipped/>"}}));
    // With PATH empty, the file can be found only by the absolute location in the URL. The folder
    // begins with a slash, so the URL has three in a row.
    setenv("PATH", "", 1);
    CXmlLoader loader;
    std::string url = "FILE://" + first + "/desc.zip";
    ASSERT_TRUE(loader.loadFromUrl(url.c_str(), port.get()));
    EXPECT_STREQ(loader.getXml(), "<zipped/>");
}

TEST_F(FileUrlTest, StandardFileUrlForms)
{
    TempDir::WriteFile(work + "/camera.xml", kDescription);
    // A blank and "#" may not stand in a URL as they are, so the cases below write them as %20 and
    // %23 and the loader has to decode them.
    TempDir::WriteFile(work + "/my camera #1.xml", "<escaped/>");
    setenv("PATH", "", 1);
    struct Case
    {
        std::string url;
        const char* loaded; // null: not loaded
    };
    // The last case matters because a decoded NUL would end the C string at "camera.xml", a file
    // that does exist here. The camerahost case likewise names an existing path, so ignoring the
    // host would load it.
    const Case cases[] = {
        {"file://" + work + "/camera.xml?SchemaVersion=1.0.0", kDescription},
        {"file://localhost" + work + "/camera.xml", kDescription},
        {"file:" + work + "/camera.xml", kDescription},
        {"file://" + work + "/my%20camera%20%231.xml", "<escaped/>"},
        {"File:my%20camera%20%231.xml?SchemaVersion=1.1.0", "<escaped/>"},
        // A file of another machine, a broken escape and an escaped NUL name nothing here.
        {"file://camerahost" + work + "/camera.xml", nullptr},
        {"file://" + work + "/camera%2.xml", nullptr},
        {"file://" + work + "/camera.xml%00.zip", nullptr},
    };
    for (const Case& c : cases)
    {
        // Names the URL in each failure message, since the cases share the same assertions.
        SCOPED_TRACE(c.url);
        CXmlLoader loader;
        ASSERT_EQ(loader.loadFromUrl(c.url.c_str(), port.get()), c.loaded != nullptr);
        if (c.loaded != nullptr)
        {
            EXPECT_STREQ(loader.getXml(), c.loaded);
        }
    }
}

TEST_F(FileUrlTest, OpenFileInDirectoryJoinsWithoutChangingDirectory)
{
    TempDir::WriteFile(first + "/a.xml", "x");
    CXmlLoader loader;
    // The returned file belongs to the caller, who has to close it. A missing file gives null.
    FILE* file = loader.openFileInDirectory(first.c_str(), "a.xml");
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_EQ(loader.openFileInDirectory(second.c_str(), "a.xml"), nullptr);
    EXPECT_EQ(currentDirectory(), work);
}

namespace
{

// The module starts without a port handle. Tests first set what the producer will answer, then
// call initializePortInterface, then initializeNodeInterface, which needs the bound port to list
// and read the URLs.
class NodeInterfaceLoadTest : public FakeProducerTest
{
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        module.reset(new TestModule("Device", producer));
        module->displayName = "TestModule";
    }
    void serve(uint64_t address, const std::string& bytes) { fake->writeMemory(address, bytes); }
    std::unique_ptr<TestModule> module;
};

// For example, name "missing.xml", address 0x10000 and length 0x40 give
// "Local:missing.xml;10000;40".
std::string localUrl(const char* name, uint64_t address, size_t length)
{
    return std::string("Local:") + name + ";" + hex(address) + ";" + hex(length);
}

} // namespace

TEST_F(NodeInterfaceLoadTest, LaterUrlLoadsWhenTheFirstFails)
{
    const size_t length = strlen(kDescription);
    serve(0x20000, kDescription);
    // A single NUL separates the URLs and two end the list. They are added as counted strings,
    // because appending the literal "\0" would add nothing.
    fake->urlBytes = localUrl("missing.xml", 0x10000, 0x40) + std::string(1, '\0') +
                     localUrl("device.xml", 0x20000, length) + std::string(2, '\0');
    // One refusal is enough to lose the first URL: its length 0x40 is a multiple of four, so there
    // is no second read. The next read belongs to the second URL and succeeds.
    fake->results["GCReadPort"] = {GC_ERR_INVALID_ADDRESS};
    ASSERT_EQ(module->initializePortInterface(fakePortHandle()), GC_ERR_SUCCESS);
    ASSERT_EQ(module->initializeNodeInterface(), GC_ERR_SUCCESS);
    ASSERT_NE(module->getParser(), nullptr);
    EXPECT_EQ(module->getNodeIface()->getNodeMapName(), "Device");

    CGenicamNode* node = nullptr;
    ASSERT_EQ(module->getNodeIface()->GetNode("Width", &node), GC_ERR_SUCCESS);
    ASSERT_NE(node, nullptr);
    // The bytes 80 02 00 00 in little-endian order are 0x280, which is 640. The value is written
    // after loading, so it shows that the node reads the register through this port.
    serve(0x100, std::string("\x80\x02\x00\x00", 4));
    int64_t value = 0;
    EXPECT_EQ(node->getValueInt(&value), nullptr);
    EXPECT_EQ(value, 640);

    const size_t reads = fake->count("GCReadPort");
    EXPECT_EQ(module->initializeNodeInterface(), GC_ERR_SUCCESS);
    EXPECT_EQ(fake->count("GCReadPort"), reads) << "a module with a node map loads nothing again";
}

TEST_F(NodeInterfaceLoadTest, UnreadableDescriptionAndBrokenZipAreSkipped)
{
    // The first text is well-formed XML and loads from the port, so it is dropped only when the
    // node map is built. A failure at that later stage must lead on to the next URL as well.
    const std::string notGenICam = "<?xml version=\"1.0\"?><Other/>";
    const std::string brokenZip = "PK not really";
    serve(0x10000, notGenICam);
    serve(0x18000, brokenZip);
    serve(0x20000, kDescription);
    fake->urlBytes = localUrl("a.xml", 0x10000, notGenICam.size()) + std::string(1, '\0') +
                     localUrl("b.zip", 0x18000, brokenZip.size()) + std::string(1, '\0') +
                     localUrl("c.xml", 0x20000, strlen(kDescription)) + std::string(2, '\0');
    ASSERT_EQ(module->initializePortInterface(fakePortHandle()), GC_ERR_SUCCESS);
    ASSERT_EQ(module->initializeNodeInterface(), GC_ERR_SUCCESS);
    CKxString text;
    ASSERT_EQ(module->getNodeIface()->GetConfigurationFile(&text), GC_ERR_SUCCESS);
    // The text handed out is that of the third URL, so nothing of the two skipped ones may be left
    // behind.
    EXPECT_STREQ(text.GetString(), kDescription);
}

TEST_F(NodeInterfaceLoadTest, NoLoadableUrlIsReported)
{
    // The length is given because of the NULs inside: 16 characters, one NUL, 27 characters and
    // two NULs make 46. Without it the string would end after the first URL.
    fake->urlBytes = std::string("Local:a.txt;0;10\0File:nowhere-gentl-test.xml\0\0", 46);
    ASSERT_EQ(module->initializePortInterface(fakePortHandle()), GC_ERR_SUCCESS);
    EXPECT_EQ(module->initializeNodeInterface(), GC_ERR_ERROR);
    int32_t code = 0;
    EXPECT_NE(lastErrorText(&code), "");
    EXPECT_EQ(code, GC_ERR_ERROR);
    EXPECT_EQ(module->getParser(), nullptr);
    CGenicamNode* node = nullptr;
    EXPECT_EQ(module->getNodeIface()->GetNode("Width", &node), GC_ERR_NOT_INITIALIZED);
}

TEST_F(NodeInterfaceLoadTest, FailureToListUrlsIsReturnedAtOnce)
{
    fake->results["GCGetPortURL"].push_back(GC_ERR_IO);
    ASSERT_EQ(module->initializePortInterface(fakePortHandle()), GC_ERR_SUCCESS);
    // This code differs from the GC_ERR_ERROR given when no URL could be loaded, so a caller can
    // tell a failed listing from unusable descriptions.
    EXPECT_EQ(module->initializeNodeInterface(), KXAPI_ERR_LOW_LEVEL);
}

TEST_F(NodeInterfaceLoadTest, DroppingTheNodeMapLoadsItAgainOnTheNextBinding)
{
    serve(0x20000, kDescription);
    fake->urlBytes = localUrl("device.xml", 0x20000, strlen(kDescription)) + std::string(2, '\0');
    ASSERT_EQ(module->initializePortInterface(fakePortHandle()), GC_ERR_SUCCESS);
    ASSERT_EQ(module->initializeNodeInterface(), GC_ERR_SUCCESS);
    EXPECT_EQ(module->deinitializeNodeInterface(), GC_ERR_SUCCESS);
    EXPECT_EQ(module->getParser(), nullptr);
    CGenicamNode* node = nullptr;
    EXPECT_EQ(module->getNodeIface()->GetNode("Width", &node), GC_ERR_NOT_INITIALIZED);
    // Only the node map was dropped and the port binding is still there, so the description loads
    // again without another initializePortInterface.
    ASSERT_EQ(module->initializeNodeInterface(), GC_ERR_SUCCESS);
    EXPECT_EQ(module->getNodeIface()->GetNode("Width", &node), GC_ERR_SUCCESS);
}
