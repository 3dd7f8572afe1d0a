// Producer registry: scans of the working directory and the producer search path, probing,
// listing, loading by index and by path, unloading, and the producer trace callback. The
// producers are copies of the small test producer under various names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "tests/support/LastError.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/ProducerObj.h"

namespace fs = std::filesystem;

namespace
{

// Drives the process-wide g_consumerBase against real shared libraries copied into a temporary
// tree. The fixture points the working directory, the search path variable and the call log into
// that tree; a test then adds files, scans or loads by path, and compares result codes, the last
// error text, the list and the logged library calls. The registry, the environment and the working
// directory outlive a test, so TearDown has to empty the first and restore the other two. Looking
// at the list through the helpers loads its entries, so the order of checks within a test matters.
const char* const kTestProducer = KX_BIN_DIR "/testproducer.cti";

class GentlRegistryTest : public ::testing::Test
{
protected:
    // Builds a private starting state: an empty working directory and no search path, so a scan
    // finds nothing until the test adds files. The old values are kept for TearDown.
    void SetUp() override
    {
        // Skipping here leaves root empty. gtest still calls TearDown after a skipped SetUp, and
        // the empty root tells it that nothing was changed and nothing needs restoring.
        if (!fs::exists(kTestProducer))
        {
            GTEST_SKIP() << "test producer not built: " << kTestProducer;
        }
        ASSERT_FALSE(temp.Path().empty());
        root = temp.Path();
        savedCwd = fs::current_path();
        fs::create_directories(root / "cwd");
        fs::current_path(root / "cwd");

        const char* saved = std::getenv(KxPlatform::kGenTLPathVariable);
        // Unset and set-but-empty are different states, and the saved string is empty for both.
        // The flag lets TearDown bring back the right one.
        hadSearchPath = saved != nullptr;
        savedSearchPath = saved != nullptr ? saved : "";
        unsetenv(KxPlatform::kGenTLPathVariable);
        unsetenv("TESTPRODUCER_INIT_RESULT");
        unsetenv("TESTPRODUCER_LAST_ERROR");
        logPath = (root / "calls.log").string();
        // The log path lies inside this test's own tree, so the counts begin at zero for each
        // test.
        setenv("TESTPRODUCER_LOG", logPath.c_str(), 1);
        getLastError();
    }

    // Brings the shared registry back to an empty list, then restores the directory and
    // environment. A leftover entry would shift the indices and counts that the next test expects.
    void TearDown() override
    {
        if (root.empty())
        {
            return;
        }
        // Producers loaded by path are not in the scanned list and UnloadTLProducer refuses them,
        // so they need their own unload call.
        for (CProducerObj* producer : standAlone)
        {
            g_consumerBase.UnloadStandAloneTLProducer(producer);
        }
        // Unload what is loaded, then an empty scan drops every other entry.
        for (int round = 0; round < 20; ++round)
        {
            bool unloaded = false;
            for (uint32_t i = 0; i < g_consumerBase.GetNumTLProducer(); ++i)
            {
                CProducerObj* producer = nullptr;
                // Loading is the way to get an object pointer for an index. A merely probed entry
                // is therefore loaded here just to be unloaded, while one that is already loaded
                // answers GC_ERR_RESOURCE_IN_USE and still fills in the pointer.
                GenTLError result = g_consumerBase.LoadTLProducerByIndex(i, &producer);
                if (result == GC_ERR_SUCCESS || result == GC_ERR_RESOURCE_IN_USE)
                {
                    g_consumerBase.UnloadTLProducer(producer);
                    unloaded = true;
                    // An unload removes the entry and moves the later ones down, so the walk
                    // restarts at index 0 instead of going on with stale indices. One round
                    // removes at most one entry; the bound of 20 rounds keeps a failing unload
                    // from looping forever.
                    break;
                }
            }
            // A round without an unload means the list is empty or holds just entries that refuse
            // to load. The scan below deals with those.
            if (!unloaded)
            {
                break;
            }
        }
        unsetenv(KxPlatform::kGenTLPathVariable);
        fs::create_directories(root / "empty");
        fs::current_path(root / "empty");
        // With the variable unset and an empty working directory this scan finds no file, so
        // entries that are not loaded drop out. Loaded ones would survive it, which is why the
        // unloading comes first.
        g_consumerBase.UpdateTLProducerList();
        EXPECT_EQ(g_consumerBase.GetNumTLProducer(), 0u);

        // Leaves the temporary tree before the temp member is destroyed, which happens after
        // TearDown returns.
        fs::current_path(savedCwd);
        // Without a saved value the variable simply stays unset from above.
        if (hadSearchPath)
        {
            setenv(KxPlatform::kGenTLPathVariable, savedSearchPath.c_str(), 1);
        }
        unsetenv("TESTPRODUCER_LOG");
        unsetenv("TESTPRODUCER_INIT_RESULT");
        unsetenv("TESTPRODUCER_LAST_ERROR");
        getLastError();
    }

    std::string directory(const std::string& name)
    {
        fs::create_directories(root / name);
        return (root / name).string();
    }

    // Copies the one test library under a new name and returns the full path. The name matters
    // twice: it appears in the call log, and it selects special behaviour, as with failinit.cti,
    // percent.cti, novendor.cti and oversize.cti. Real copies are used because the dynamic loader
    // treats two links to one file as the same library.
    std::string addProducer(const std::string& dir, const std::string& name)
    {
        fs::path target = fs::path(dir) / name;
        fs::copy_file(kTestProducer, target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    // Takes a colon-separated list of directories. It takes effect at the next scan, not at once.
    void setSearchPath(const std::string& value)
    {
        setenv(KxPlatform::kGenTLPathVariable, value.c_str(), 1);
    }

    // Library calls of the test producers, "<file name> <function>" in call order.
    std::vector<std::string> calls()
    {
        std::vector<std::string> lines;
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

    // Counts whole lines that match exactly, for example "a.cti GCInitLib". The log is read afresh
    // on each call, so the result covers everything up to now, including loads done by the
    // helpers.
    int countCalls(const std::string& line)
    {
        int count = 0;
        for (const std::string& call : calls())
        {
            count += call == line ? 1 : 0;
        }
        return count;
    }

    // File names of the listed producers, in index order (loads every entry).
    std::vector<std::string> listedNames()
    {
        std::vector<std::string> names;
        // Loading adds a GCInitLib line for an entry that was merely probed and leaves it loaded,
        // so a later scan keeps it. Call counts that should show probes alone have to be taken
        // before this helper runs.
        for (uint32_t i = 0; i < g_consumerBase.GetNumTLProducer(); ++i)
        {
            CProducerObj* producer = nullptr;
            GenTLError result = g_consumerBase.LoadTLProducerByIndex(i, &producer);
            EXPECT_TRUE(result == GC_ERR_SUCCESS || result == GC_ERR_RESOURCE_IN_USE) << result;
            names.push_back(producer != nullptr
                                ? fs::path(producer->getFileName().GetString()).filename().string()
                                : std::string("?"));
        }
        return names;
    }

    // Expects a first load: an entry that is already loaded answers GC_ERR_RESOURCE_IN_USE and
    // fails the check. The check does not stop the test, so callers test the pointer for null
    // before using it.
    CProducerObj* loadIndex(uint32_t index)
    {
        CProducerObj* producer = nullptr;
        EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(index, &producer), GC_ERR_SUCCESS);
        return producer;
    }

    // Declared first and so destroyed last, after the members that hold paths into it.
    TempDir temp;
    fs::path root;
    fs::path savedCwd;
    bool hadSearchPath = false;
    std::string savedSearchPath;
    std::string logPath;
    // Producers loaded by path that a test leaves for TearDown to unload. One that the test
    // unloads itself does not belong here.
    std::vector<CProducerObj*> standAlone;
};

TEST_F(GentlRegistryTest, ScanListsProducerFilesOfTheSearchPathInOrder)
{
    std::string first = directory("first");
    std::string second = directory("second");
    addProducer(first, "b.cti");
    addProducer(first, "a.cti");
    addProducer(second, "c.cti");
    // Names that only look like producers.
    addProducer(first, "fake.ctix");
    // The extension is compared with its case, so .CTI does not count as .cti.
    addProducer(first, "upper.CTI");
    addProducer(first, "copy.cti.bak");
    setSearchPath(first + ":" + second);

    EXPECT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(g_consumerBase.GetNumTLProducer(), 3u);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.cti", "b.cti", "c.cti"}));
}

TEST_F(GentlRegistryTest, NamesThatDifferOnlyInCaseAreTwoProducers)
{
    std::string dir = directory("c");
    addProducer(dir, "a.cti");
    addProducer(dir, "A.cti");
    setSearchPath(dir);

    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    // The sort goes by character code, where 'A' (65) comes before 'a' (97).
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"A.cti", "a.cti"}));
}

TEST_F(GentlRegistryTest, ProbeInitialisesAndClosesEachNewFileOnce)
{
    std::string dir = directory("p");
    addProducer(dir, "a.cti");
    setSearchPath(dir);

    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    // The trace callback goes in before GCInitLib, and every successful init is closed again.
    EXPECT_EQ(calls(), (std::vector<std::string>{"a.cti KXTLTraceRegisterCallback",
                                                 "a.cti GCInitLib", "a.cti GCCloseLib"}));

    // Loading initialises the library but does not open the system: isOpen stays false until open
    // is called.
    CProducerObj* producer = loadIndex(0);
    ASSERT_NE(producer, nullptr);
    EXPECT_FALSE(producer->isOpen());
    EXPECT_EQ(producer->getTraceName(), "ProducerObj");
}

// The first scan shows that a directory nobody named is left alone. Its listing also loads
// here.cti, so the second scan keeps that entry at index 0 and puts there.cti after it.
TEST_F(GentlRegistryTest, WorkingDirectoryIsSearchedFirstAndAloneWhenTheVariableIsUnset)
{
    addProducer((root / "cwd").string(), "here.cti");
    std::string dir = directory("elsewhere");
    addProducer(dir, "there.cti");

    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"here.cti"});

    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"here.cti", "there.cti"}));
}

// The working directory is one directory, whatever its name holds.
TEST_F(GentlRegistryTest, WorkingDirectoryWithTheListSeparatorIsSearchedAsItIs)
{
    // If the working directory were put into the colon-separated list, ".../cam:1" would split
    // into ".../cam" and "1". The first piece is the sibling below, whose elsewhere.cti would then
    // turn up in the list.
    const std::string odd = directory("cam:1");
    const std::string sibling = directory("cam");
    addProducer(odd, "here.cti");
    addProducer(sibling, "elsewhere.cti");
    fs::current_path(odd);

    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"here.cti"});
    EXPECT_EQ(countCalls("elsewhere.cti GCInitLib"), 0) << "a directory nobody named was probed";
}

// Directories are compared by what they resolve to, not by spelling, and the empty items are
// skipped. Without that the one file would be probed again for each spelling.
TEST_F(GentlRegistryTest, RepeatedDirectoriesAreProbedOnce)
{
    std::string dir = directory("d");
    addProducer(dir, "a.cti");
    const std::string link = (root / "link").string();
    fs::create_directory_symlink(dir, link);
    // The same directory five times: once with a trailing separator, once as "dir/.", once
    // through a link; and empty items.
    setSearchPath("::" + dir + ":" + dir + "/:" + dir + "/.:" + link + ":" + dir + ":");

    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    // Counted before loadIndex, which adds a second GCInitLib line for the same file.
    EXPECT_EQ(countCalls("a.cti GCInitLib"), 1);
    ASSERT_EQ(g_consumerBase.GetNumTLProducer(), 1u);
    CProducerObj* producer = loadIndex(0);
    ASSERT_NE(producer, nullptr);
    // No doubled separator in the file path.
    EXPECT_EQ(std::string(producer->getFileName().GetString()), dir + "/a.cti");
}

TEST_F(GentlRegistryTest, FailedInitIsReportedAndTheOtherFilesAreListed)
{
    std::string dir = directory("f");
    addProducer(dir, "a.cti");
    std::string failing = addProducer(dir, "failinit.cti");
    addProducer(dir, "z.cti");
    setSearchPath(dir);

    // One bad file makes the scan return an error but does not stop it: z.cti sorts after
    // failinit.cti and is still listed. A caller can therefore use the list even when this result
    // is not success.
    EXPECT_EQ(g_consumerBase.UpdateTLProducerList(), KXAPI_ERR_LOW_LEVEL);
    int32_t code = 0;
    // The message is put together from the file path, the name of the code that GCInitLib
    // returned, and the producer's own last error, which begins with its code name again. Hence
    // GC_ERR_IO appears twice.
    EXPECT_EQ(lastErrorText(&code), "InitLib failed for Producer " + failing +
                                        " with GC_ERR_IO - GC_ERR_IO init refused");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.cti", "z.cti"}));
    // A failed init is not closed.
    EXPECT_EQ(countCalls("failinit.cti GCCloseLib"), 0);
}

// A scan leaves one last error for all failed files, joined with ";" in probing order. The text
// from percent.cti holds %s, %n and %d and has to come out unchanged; used as a format string it
// would read arguments that do not exist, and %n would even write through one.
TEST_F(GentlRegistryTest, SeveralFailedInitsAreJoinedAndProducerTextsStayLiteral)
{
    std::string dir = directory("f");
    std::string failing = addProducer(dir, "failinit.cti");
    std::string percent = addProducer(dir, "percent.cti");
    setSearchPath(dir);

    EXPECT_EQ(g_consumerBase.UpdateTLProducerList(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "InitLib failed for Producer " + failing +
                                   " with GC_ERR_IO - GC_ERR_IO init refused;" +
                                   "InitLib failed for Producer " + percent +
                                   " with GC_ERR_IO - GC_ERR_IO 100% %s %n %d broken");
    EXPECT_EQ(g_consumerBase.GetNumTLProducer(), 0u);
}

// A producer whose vendor query fails is only traced: the scan goes on and succeeds.
TEST_F(GentlRegistryTest, ProducerWithoutVendorInformationIsTracedNotListedAndClosed)
{
    std::string dir = directory("v");
    addProducer(dir, "a.cti");
    std::string path = addProducer(dir, "novendor.cti");
    addProducer(dir, "z.cti");
    setSearchPath(dir);
    // The capture has to exist before the scan, as the trace is the one place where this failure
    // shows.
    TraceCapture trace(true, 7, 0x300);

    EXPECT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(lastErrorText(), "") << "nothing is reported";
    EXPECT_TRUE(trace.contains("kxapi2_genicam; Wrn; base; UpdateTLProducerList; GetInfo failed "
                               "for Producer " +
                               path +
                               " with GC_ERR_NOT_IMPLEMENTED - GC_ERR_NOT_IMPLEMENTED no vendor\n"))
        << trace.text();
    // Picks out the lines of one producer, since the three files share the log. The space at the
    // end of the prefix makes it match the whole file name, and rfind at position 0 is a plain
    // "starts with" test.
    std::vector<std::string> probed;
    for (const std::string& call : calls())
        if (call.rfind("novendor.cti ", 0) == 0)
            probed.push_back(call);
    // The vendor query needs an initialised library, so the failure comes after a successful
    // GCInitLib and the close is owed. Compare failinit.cti, whose init fails and which is not
    // closed.
    EXPECT_EQ(probed,
              (std::vector<std::string>{"novendor.cti KXTLTraceRegisterCallback",
                                        "novendor.cti GCInitLib", "novendor.cti GCCloseLib"}));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.cti", "z.cti"}));
}

TEST_F(GentlRegistryTest, LoadByIndexChecksItsArguments)
{
    std::string dir = directory("i");
    addProducer(dir, "a.cti");
    addProducer(dir, "b.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);

    int32_t code = 0;
    EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(0, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(&code), "Producer object is NULL");
    EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);

    CProducerObj* producer = nullptr;
    // With two entries the valid indices are 0 and 1, so 2 is the first one past the end. The
    // output pointer stays null on this error.
    EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(2, &producer), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Index 2 is invalid. List size is 2");
    EXPECT_EQ(producer, nullptr);
}

TEST_F(GentlRegistryTest, LoadByIndexTwiceHandsOutTheSameObject)
{
    std::string dir = directory("i");
    addProducer(dir, "a.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);

    CProducerObj* first = loadIndex(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isLoaded());
    CProducerObj* second = nullptr;
    // GC_ERR_RESOURCE_IN_USE is not a plain failure here: the pointer is filled in as well, so
    // callers accept it next to success. It does set the last error text.
    EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(0, &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(second, first);
    EXPECT_EQ(lastErrorText(), "TLProducer at index 0 is already initialized");
    EXPECT_EQ(countCalls("a.cti GCInitLib"), 2); // probe and load
    // A listed producer gets the trace callback before GCInitLib.
    std::vector<std::string> log = calls();
    // The five lines are the callback, GCInitLib and GCCloseLib of the probe at 0 to 2, then the
    // callback and GCInitLib of the load at 3 and 4. The refused second load adds none.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "a.cti KXTLTraceRegisterCallback");
    EXPECT_EQ(log[4], "a.cti GCInitLib");
}

TEST_F(GentlRegistryTest, MissingExportFailsWithTheOperationsUsualText)
{
    // The test producer has the library functions only: no TLOpen.
    std::string dir = directory("m");
    std::string path = addProducer(dir, "alone.cti");
    CProducerObj* producer = nullptr;
    ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer(path.c_str(), &producer), GC_ERR_SUCCESS);
    standAlone.push_back(producer);

    // The variable scripts the answer to the last error query: a code alone gives an empty text,
    // "code:text" gives both. With an empty text the message ends after the dash, without a
    // repeated code name.
    setenv("TESTPRODUCER_LAST_ERROR", "-1001", 1);
    int32_t code = 0;
    // The missing TLOpen does not prevent the load; it shows up when the operation is called, and
    // the message has the same form as for a real TLOpen failure.
    EXPECT_EQ(producer->open(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(&code), "TLOpen failed: GC_ERR_ERROR - ");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    EXPECT_FALSE(producer->isOpen());

    setenv("TESTPRODUCER_LAST_ERROR", "-1001:no system module", 1);
    EXPECT_EQ(producer->open(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "TLOpen failed: GC_ERR_ERROR - GC_ERR_ERROR no system module");
    unsetenv("TESTPRODUCER_LAST_ERROR");

    // What the producer has still works.
    int type = 0;
    uint64_t size = 0;
    // A null buffer asks for the size alone. It includes the terminating zero: ten letters and one
    // zero make 11.
    EXPECT_EQ(producer->getInfo(TL_INFO_VENDOR, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, sizeof("TestVendor"));
}

TEST_F(GentlRegistryTest, FailedInitAtLoadLeavesTheEntryMerelyProbed)
{
    std::string dir = directory("i");
    std::string path = addProducer(dir, "a.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);

    // Set after the scan on purpose: the probe calls GCInitLib too, and a failure there would keep
    // the file out of the list.
    setenv("TESTPRODUCER_INIT_RESULT", "-1010", 1);
    CProducerObj* producer = nullptr;
    EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(0, &producer), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(producer, nullptr);
    EXPECT_EQ(lastErrorText(), "InitLib for TLProducer " + path +
                                   " at index 0 failed: GC_ERR_IO - GC_ERR_IO init result forced");

    unsetenv("TESTPRODUCER_INIT_RESULT");
    // The failed load has left the entry at index 0, so the same index works without another scan.
    producer = loadIndex(0);
    ASSERT_NE(producer, nullptr);
    EXPECT_TRUE(producer->isLoaded());
}

TEST_F(GentlRegistryTest, InitAnsweringResourceInUseHandsOutTheProducer)
{
    std::string dir = directory("i");
    addProducer(dir, "a.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);

    setenv("TESTPRODUCER_INIT_RESULT", "-1004", 1);
    CProducerObj* producer = nullptr;
    // This is the first load, so the code comes from the producer's GCInitLib and not from the
    // registry. Unlike other init errors it counts as loaded, and the object is handed out.
    EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(0, &producer), GC_ERR_RESOURCE_IN_USE);
    ASSERT_NE(producer, nullptr);
    EXPECT_TRUE(producer->isLoaded());
    unsetenv("TESTPRODUCER_INIT_RESULT");
}

TEST_F(GentlRegistryTest, RescanReusesLoadedEntriesAndAppendsNewFiles)
{
    std::string dir = directory("r");
    addProducer(dir, "b.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    CProducerObj* loaded = loadIndex(0);
    ASSERT_NE(loaded, nullptr);

    addProducer(dir, "a.cti");
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    // Loaded entries are not probed again, which would initialise and close a library that is in
    // use. The count is taken before listedNames, though b.cti is loaded already and would not add
    // to it.
    EXPECT_EQ(countCalls("b.cti GCInitLib"), 2); // probe and load, no second probe
    CProducerObj* again = nullptr;
    EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(0, &again), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(again, loaded);
    // a.cti sorts before b.cti but goes to the end, so the index of the loaded producer does not
    // move.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"b.cti", "a.cti"}));
}

TEST_F(GentlRegistryTest, RescanDropsProbedEntriesWhoseFileIsGone)
{
    std::string dir = directory("r");
    addProducer(dir, "a.cti");
    std::string middle = addProducer(dir, "b.cti");
    addProducer(dir, "c.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    ASSERT_EQ(g_consumerBase.GetNumTLProducer(), 3u);

    // No entry is loaded at this point, and that is what allows the scan to drop b.cti and close
    // the gap.
    fs::remove(middle);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.cti", "c.cti"}));
}

TEST_F(GentlRegistryTest, RescanKeepsLoadedEntriesWhoseFileIsGoneUntilUnloaded)
{
    std::string dir = directory("r");
    std::string path = addProducer(dir, "a.cti");
    addProducer(dir, "b.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    CProducerObj* loaded = loadIndex(0);
    ASSERT_NE(loaded, nullptr);

    // Linux keeps a mapped library usable after its file is deleted, so the loaded object goes on
    // working and keeps index 0.
    fs::remove(path);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    ASSERT_EQ(g_consumerBase.GetNumTLProducer(), 2u);
    CProducerObj* same = nullptr;
    EXPECT_EQ(g_consumerBase.LoadTLProducerByIndex(0, &same), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(same, loaded);
    EXPECT_EQ(std::string(same->getFileName().GetString()), path);

    EXPECT_EQ(g_consumerBase.UnloadTLProducer(loaded), GC_ERR_SUCCESS);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    // Once unloaded, nothing holds the entry any more, and the scan has no file to bring it back
    // from. Only b.cti remains.
    EXPECT_EQ(g_consumerBase.GetNumTLProducer(), 1u);
}

TEST_F(GentlRegistryTest, RescanOfAProbedEntryKeepsItsIndex)
{
    std::string dir = directory("r");
    addProducer(dir, "a.cti");
    addProducer(dir, "b.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    addProducer(dir, "0.cti");
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);

    // The two calls are the two probes. After listedNames the count would be 3, because the load
    // adds one.
    EXPECT_EQ(countCalls("a.cti GCInitLib"), 2); // probed again
    // The new 0.cti would come first in a sorted list. Known files keep their places and new ones
    // are appended, even when the entries were merely probed.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.cti", "b.cti", "0.cti"}));
}

TEST_F(GentlRegistryTest, ConcurrentScansAndLoadsInitialiseEachProducerOnce)
{
    std::string dir = directory("c");
    const std::vector<std::string> names = {"a.cti", "b.cti", "c.cti"};
    for (const std::string& name : names)
    {
        addProducer(dir, name);
    }
    // Set before the threads start, because changing the environment while another thread reads it
    // is a data race.
    setSearchPath(dir);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int round = 0; round < 5; ++round)
                {
                    g_consumerBase.UpdateTLProducerList();
                    for (uint32_t i = 0; i < g_consumerBase.GetNumTLProducer(); ++i)
                    {
                        CProducerObj* producer = nullptr;
                        GenTLError result = g_consumerBase.LoadTLProducerByIndex(i, &producer);
                        EXPECT_TRUE(result == GC_ERR_SUCCESS || result == GC_ERR_RESOURCE_IN_USE)
                            << result;
                        EXPECT_NE(producer, nullptr);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    EXPECT_EQ(listedNames(), names);
    // Every probe was closed again; only the one real load stays initialised.
    for (const std::string& name : names)
    {
        // How many probes run depends on timing, so the difference is checked and not the counts.
        // Three probes and one load, for instance, give 4 inits and 3 closes. A second real load
        // would make the difference 2.
        EXPECT_EQ(countCalls(name + " GCInitLib") - countCalls(name + " GCCloseLib"), 1) << name;
    }
}

TEST_F(GentlRegistryTest, ScansLoadsAndUnloadsFromSeveralThreadsLeaveNoProducerOpen)
{
    std::string dir = directory("m");
    const std::vector<std::string> names = {"a.cti", "b.cti"};
    for (const std::string& name : names)
    {
        addProducer(dir, name);
    }
    // Lies outside the scanned directory, so the scans cannot pick it up and compete with the
    // thread that loads it by path.
    std::string alonePath = addProducer(directory("alone"), "alone.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int round = 0; round < 10; ++round)
                {
                    EXPECT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
                    // Overlapping scans must not list a file twice, but the list may be shorter
                    // while the loader thread has an entry unloaded.
                    EXPECT_LE(g_consumerBase.GetNumTLProducer(), 2u);
                }
            });
    }
    threads.emplace_back(
        []
        {
            for (int round = 0; round < 20; ++round)
            {
                CProducerObj* producer = nullptr;
                // Alternates between index 0 and 1. This is the one thread that loads and unloads
                // listed producers, so nobody else can unload the object between the load and the
                // unload below.
                GenTLError result = g_consumerBase.LoadTLProducerByIndex(round % 2, &producer);
                // The list may be shorter for a moment while a rescan brings an entry back.
                if (result == GC_ERR_INVALID_PARAMETER)
                {
                    continue;
                }
                // A failed ASSERT leaves just this lambda and ends its thread; the others run on
                // and are joined as usual.
                ASSERT_TRUE(result == GC_ERR_SUCCESS || result == GC_ERR_RESOURCE_IN_USE) << result;
                ASSERT_NE(producer, nullptr);
                EXPECT_TRUE(producer->isLoaded());
                EXPECT_EQ(g_consumerBase.UnloadTLProducer(producer), GC_ERR_SUCCESS);
            }
        });
    threads.emplace_back(
        [&alonePath]
        {
            for (int round = 0; round < 10; ++round)
            {
                CProducerObj* producer = nullptr;
                ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer(alonePath.c_str(), &producer),
                          GC_ERR_SUCCESS);
                EXPECT_EQ(g_consumerBase.UnloadStandAloneTLProducer(producer), GC_ERR_SUCCESS);
            }
        });
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    // An unloaded entry leaves the list until the next scan. Unloads and rescans from several
    // threads leave the order to their timing; the set of producers is fixed.
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    std::vector<std::string> listed = listedNames();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
    // listedNames has loaded the entries, so this load answers GC_ERR_RESOURCE_IN_USE and serves
    // to fetch the pointer. Index 0 is right each time because an unload moves the rest down.
    while (g_consumerBase.GetNumTLProducer() > 0)
    {
        CProducerObj* producer = nullptr;
        g_consumerBase.LoadTLProducerByIndex(0, &producer);
        ASSERT_NE(producer, nullptr);
        ASSERT_EQ(g_consumerBase.UnloadTLProducer(producer), GC_ERR_SUCCESS);
    }
    for (const std::string& name : {names[0], names[1], std::string("alone.cti")})
    {
        // Nothing is loaded any more, so the inits of probes and loads must be matched by as many
        // closes. A library left open by a race would show up as one init too many.
        EXPECT_EQ(countCalls(name + " GCInitLib"), countCalls(name + " GCCloseLib")) << name;
    }
}

TEST_F(GentlRegistryTest, UnloadClosesTheLibraryAndRemovesTheEntry)
{
    std::string dir = directory("u");
    addProducer(dir, "a.cti");
    addProducer(dir, "b.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    CProducerObj* producer = loadIndex(0);
    ASSERT_NE(producer, nullptr);

    EXPECT_EQ(g_consumerBase.UnloadTLProducer(producer), GC_ERR_SUCCESS);
    // Looked at before listedNames, which loads b.cti and would put its GCInitLib at the end of
    // the log.
    EXPECT_EQ(calls().back(), "a.cti GCCloseLib");
    EXPECT_EQ(g_consumerBase.GetNumTLProducer(), 1u);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"b.cti"});
}

// Scanned and stand-alone producers are kept in separate lists, and each unload call accepts
// objects from its own list alone. A wrong call changes nothing, so the stand-alone producer can
// still be unloaded in TearDown.
TEST_F(GentlRegistryTest, UnloadRefusesForeignAndUnloadedProducers)
{
    std::string dir = directory("u");
    std::string path = addProducer(dir, "a.cti");
    std::string other = directory("other");
    std::string alonePath = addProducer(other, "alone.cti");
    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);

    CProducerObj* alone = nullptr;
    ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer(alonePath.c_str(), &alone), GC_ERR_SUCCESS);
    standAlone.push_back(alone);
    EXPECT_EQ(g_consumerBase.UnloadTLProducer(alone), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "TLProducer object is not in list");
    EXPECT_EQ(g_consumerBase.UnloadTLProducer(nullptr), GC_ERR_INVALID_PARAMETER);

    CProducerObj* scanned = loadIndex(0);
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(g_consumerBase.UnloadStandAloneTLProducer(scanned), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "TLProducer object is not in list");
}

TEST_F(GentlRegistryTest, StandAloneProducerIsLoadedByFullPathOnce)
{
    std::string dir = directory("s");
    addProducer(dir, "alone.cti");
    // Makes the relative path below resolve. The object stores the full path without the "./", so
    // it stays valid after the working directory changes.
    fs::current_path(dir);

    CProducerObj* producer = nullptr;
    ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer("./alone.cti", &producer), GC_ERR_SUCCESS);
    standAlone.push_back(producer);
    ASSERT_NE(producer, nullptr);
    EXPECT_TRUE(producer->isLoaded());
    EXPECT_EQ(std::string(producer->getFileName().GetString()), dir + "/alone.cti");
    // The callback goes in after GCInitLib for a producer loaded by path.
    EXPECT_EQ(calls(), (std::vector<std::string>{"alone.cti GCInitLib",
                                                 "alone.cti KXTLTraceRegisterCallback"}));

    // Unlike a second load by index, a second load by path does not hand out the existing object:
    // the pointer stays null.
    CProducerObj* second = nullptr;
    EXPECT_EQ(g_consumerBase.LoadStandAloneTLProducer((dir + "/alone.cti").c_str(), &second),
              GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(lastErrorText(), "TLProducer " + dir + "/alone.cti is already initialized");
    EXPECT_EQ(second, nullptr);
    const std::string link = (root / "alone-link.cti").string();
    // The link has another name and another directory, so the refusal shows that the files behind
    // the paths are compared, not the path strings.
    fs::create_symlink(dir + "/alone.cti", link);
    EXPECT_EQ(g_consumerBase.LoadStandAloneTLProducer(link.c_str(), &second),
              GC_ERR_RESOURCE_IN_USE)
        << "the same file through a link";
    EXPECT_EQ(second, nullptr);
}

TEST_F(GentlRegistryTest, InformationLongerThanTheBufferIsRefusedWithItsSize)
{
    CProducerObj* producer = nullptr;
    ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer(
                  addProducer(directory("o"), "oversize.cti").c_str(), &producer),
              GC_ERR_SUCCESS);
    standAlone.push_back(producer);
    char buffer[4] = {};
    int type = 0;
    uint64_t size = sizeof(buffer);
    // The producer's answer is 1000 bytes against a buffer of 4. The call is refused and size,
    // which went in as 4, comes back as the 1000 bytes needed.
    EXPECT_EQ(producer->getInfo(TL_INFO_VENDOR, &type, buffer, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(lastErrorText(), "The answer of 1000 bytes exceeds the buffer of 4 bytes");
}

TEST_F(GentlRegistryTest, StandAloneLoadFailures)
{
    std::string dir = directory("s");
    std::string failing = addProducer(dir, "failinit.cti");
    std::string noVendor = addProducer(dir, "novendor.cti");
    std::string notALibrary = dir + "/text.cti";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load is tried.
    std::ofstream(notALibrary) << "not a module";
    std::string missing = dir + "/missing.cti";
    // A file that cannot be looked at is there all the same: only a missing one is not found.
    std::string loop = dir + "/loop.cti";
    // A link to itself exists but cannot be resolved. It therefore passes the check for a missing
    // file and fails at the load step, unlike a path below text.cti, where a plain file stands in
    // place of a directory and the result is "not found".
    fs::create_symlink(loop, loop);

    // The code is compared twice, as the return value and as the recorded last error, since the
    // two must agree.
    struct Case
    {
        std::string path;
        GenTLError code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {missing, GC_ERR_INVALID_PARAMETER, "The TLProducer " + missing + " was not found"},
        {notALibrary + "/inner.cti", GC_ERR_INVALID_PARAMETER,
         "The TLProducer " + notALibrary + "/inner.cti was not found"},
        {loop, GC_ERR_ERROR, "LoadLibrary for TLProducer " + loop + " failed with -1"},
        {notALibrary, GC_ERR_ERROR,
         "LoadLibrary for TLProducer " + notALibrary + " failed with -1"},
        {failing, KXAPI_ERR_LOW_LEVEL,
         "InitLib for TLProducer " + failing + " failed: GC_ERR_IO - GC_ERR_IO init refused"},
        {noVendor, KXAPI_ERR_LOW_LEVEL,
         "GetInfo for TLProducer " + noVendor +
             " failed: GC_ERR_NOT_IMPLEMENTED - GC_ERR_NOT_IMPLEMENTED no vendor"},
        {"", GC_ERR_INVALID_PARAMETER, "The TLProducer  was not found"},
    };
    for (const Case& c : cases)
    {
        CProducerObj* producer = nullptr;
        int32_t code = 0;
        EXPECT_EQ(g_consumerBase.LoadStandAloneTLProducer(c.path.c_str(), &producer), c.code)
            << c.path;
        EXPECT_EQ(lastErrorText(&code), c.text);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(producer, nullptr);
    }
    // Initialised producers are closed again before they are unloaded.
    EXPECT_EQ(countCalls("novendor.cti GCCloseLib"), 1);
    // Here init itself failed, so there is nothing to close.
    EXPECT_EQ(countCalls("failinit.cti GCCloseLib"), 0);

    EXPECT_EQ(g_consumerBase.LoadStandAloneTLProducer((dir + "/failinit.cti").c_str(), nullptr),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Producer object is NULL");
}

TEST_F(GentlRegistryTest, StandAloneAndScannedProducersExcludeEachOther)
{
    std::string dir = directory("x");
    std::string scannedPath = addProducer(dir, "scanned.cti");
    std::string alonePath = addProducer(dir, "alone.cti");
    CProducerObj* alone = nullptr;
    ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer(alonePath.c_str(), &alone), GC_ERR_SUCCESS);
    standAlone.push_back(alone);

    setSearchPath(dir);
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"scanned.cti"});
    // The one init belongs to the load by path: the scan recognises the loaded file and skips it
    // without a probe.
    EXPECT_EQ(countCalls("alone.cti GCInitLib"), 1);

    CProducerObj* producer = nullptr;
    // listedNames above has loaded scanned.cti, so this refusal concerns a file that is in use
    // through the list.
    EXPECT_EQ(g_consumerBase.LoadStandAloneTLProducer(scannedPath.c_str(), &producer),
              GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(lastErrorText(), "TLProducer " + scannedPath + " is already initialized");
    EXPECT_EQ(producer, nullptr);
}

TEST_F(GentlRegistryTest, StandAloneUnloadAllowsLoadingThePathAgain)
{
    std::string dir = directory("s");
    std::string path = addProducer(dir, "alone.cti");
    CProducerObj* producer = nullptr;
    ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer(path.c_str(), &producer), GC_ERR_SUCCESS);

    EXPECT_EQ(g_consumerBase.UnloadStandAloneTLProducer(producer), GC_ERR_SUCCESS);
    EXPECT_EQ(calls().back(), "alone.cti GCCloseLib");
    // The pointer has left the list with the first unload, so a repeated unload is refused as an
    // unknown object.
    EXPECT_EQ(g_consumerBase.UnloadStandAloneTLProducer(producer), GC_ERR_INVALID_PARAMETER);

    ASSERT_EQ(g_consumerBase.LoadStandAloneTLProducer(path.c_str(), &producer), GC_ERR_SUCCESS);
    // Registered after the second load alone, as the first object is already unloaded.
    standAlone.push_back(producer);
}

TEST_F(GentlRegistryTest, RegistryDestructorDeletesEveryScannedProducer)
{
    std::string dir = directory("d");
    addProducer(dir, "a.cti");
    addProducer(dir, "b.cti");
    addProducer(dir, "c.cti");
    setSearchPath(dir);
    {
        // A registry of its own, so that its destructor runs at the end of this block.
        // g_consumerBase stays empty in this test.
        CConsumerBase registry;
        ASSERT_EQ(registry.UpdateTLProducerList(), GC_ERR_SUCCESS);
        ASSERT_EQ(registry.GetNumTLProducer(), 3u);
        CProducerObj* producer = nullptr;
        // Loads the middle entry, so the destructor meets one loaded producer between two merely
        // probed ones. This GCInitLib is the last library call before the block ends; a close by
        // the destructor would add a line after it.
        ASSERT_EQ(registry.LoadTLProducerByIndex(1, &producer), GC_ERR_SUCCESS);
    }
    // The process is ending: the loaded producer's library is left as it is.
    EXPECT_EQ(calls().back(), "b.cti GCInitLib");
}

TEST_F(GentlRegistryTest, SearchPathVariableIsSetAndRead)
{
    EXPECT_EQ(g_consumerBase.GetEnv(), "");
    // Changes the environment of the process itself, as getenv below confirms. The directories
    // need not exist because no scan follows.
    EXPECT_TRUE(g_consumerBase.SetEnv("/one:/two"));
    EXPECT_EQ(g_consumerBase.GetEnv(), "/one:/two");
    EXPECT_STREQ(std::getenv(KxPlatform::kGenTLPathVariable), "/one:/two");
    EXPECT_EQ(std::string(KxPlatform::kGenTLPathVariable), "GENICAM_GENTL64_PATH");
}

TEST_F(GentlRegistryTest, ProducerTraceLinesReachTheLibraryTrace)
{
    std::string dir = directory("t");
    addProducer(dir, "a.cti");
    setSearchPath(dir);
    TraceCapture trace(true, 7, 0x300);

    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    std::string output = trace.text();
    EXPECT_NE(output.find("testproducer; Inf; GCInitLib of a.cti\n"), std::string::npos) << output;
    EXPECT_NE(output.find("kxapi2_genicam; Inf; base; UpdateTLProducerList; Producer " + dir +
                          "/a.cti loaded\n"),
              std::string::npos)
        << output;

    // The trace's own filters apply to producer lines.
    trace.clear();
    // Loading runs GCInitLib once more, which wrote a testproducer line during the scan above.
    // With the changed mask that line must not appear.
    g_debugTrace.SetMask(1);
    CProducerObj* producer = loadIndex(0);
    ASSERT_NE(producer, nullptr);
    EXPECT_FALSE(trace.contains("testproducer")) << trace.text();
}

TEST_F(GentlRegistryTest, UnloadableFileIsTracedAndNotListed)
{
    std::string dir = directory("t");
    std::string broken = dir + "/broken.cti";
    std::ofstream(broken) << "not a module";
    addProducer(dir, "good.cti");
    setSearchPath(dir);
    TraceCapture trace(true, 7, 0x300);

    // An unloadable file does not fail the scan, in contrast to a failed GCInitLib. It leaves a
    // warning in the trace.
    ASSERT_EQ(g_consumerBase.UpdateTLProducerList(), GC_ERR_SUCCESS);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"good.cti"});
    std::string output = trace.text();
    // The probe's object is made before the load and deleted after the failure.
    const std::string failure = "kxapi2_genicam; Wrn; base; UpdateTLProducerList; LoadLibrary "
                                "failed for Producer " +
                                broken + " with -1\n";
    size_t failed = output.find(failure);
    ASSERT_NE(failed, std::string::npos) << output;
    // Splitting the output at the failure line proves the order: the constructor line must lie
    // before it, and the search for the destructor line starts from it.
    const std::string head = output.substr(0, failed);
    EXPECT_NE(head.rfind("kxapi2_genicam; Inf; ProducerObj; ctor\n"), std::string::npos) << output;
    EXPECT_NE(output.find("kxapi2_genicam; Inf; ProducerObj; dtor\n", failed), std::string::npos)
        << output;

    // A failure is recorded and traced as an error line.
    CProducerObj* producer = nullptr;
    // The same file given by path is an error for the caller: it was asked for by name, so the
    // code is returned, the text recorded, and the trace line is Err instead of Wrn.
    EXPECT_EQ(g_consumerBase.LoadStandAloneTLProducer(broken.c_str(), &producer), GC_ERR_ERROR);
    const std::string text = "LoadLibrary for TLProducer " + broken + " failed with -1";
    EXPECT_EQ(lastErrorText(), text);
    output = trace.text();
    EXPECT_NE(output.find("kxapi2_genicam; Err; base; LoadStandAloneTLProducer; " + text + "\n"),
              std::string::npos)
        << output;
}

} // namespace
