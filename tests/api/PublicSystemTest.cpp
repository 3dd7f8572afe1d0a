// The system list and systems through the public headers over the simulated producer.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "PublicWorld.h"

namespace
{

using KXAPI2::String;
using KXAPI2::System;
using KXAPI2::SystemList;

// Drives the process-wide system list and its systems over a simulated producer file and checks
// results, exception type, text and function name, and how long the producer stays loaded. A test
// takes its list from systemList(), or makes one on a folder of its own with
// CreateInstanceFromPath, refreshes it and works on the System pointers it hands out. Faults, a
// changed configuration and the call log are set through world before the call they are to affect.
// The list exists once per process, so a test can make its own only while there is none.
class PublicSystemTest : public PublicWorldTest
{
protected:
    // The simulated producer's file, as the caller loads it by path.
    std::string producerPath() const { return world.producerFolder() + "/simgev.cti"; }
};

TEST_F(PublicSystemTest, CreateInstanceFromPathTwiceKeepsTheListAndThePathUntilRelease)
{
    // A value set beforehand lets the test tell restoring the variable from merely clearing it.
    setenv(kPathVariable, "/opt/earlier/producers", 1);
    SystemList* list = SystemList::CreateInstanceFromPath(world.producerFolder().c_str());
    EXPECT_EQ(world.producerFolder(), std::getenv(kPathVariable));

    // The refused call must change neither the list nor the variable; the checks below compare
    // both with the state after the first call.
    Caught e = caught([] { SystemList::CreateInstanceFromPath("/somewhere/else"); });
    EXPECT_EQ("ResourceInUseException", e.type);
    EXPECT_EQ("System List is already instantiated. Please use ReleaseInstance() first.",
              e.description);
    EXPECT_EQ("KXAPI2::SystemList::CreateInstanceFromPath", e.function);
    EXPECT_EQ(list, SystemList::GetInstance()) << "the first list stays";
    EXPECT_EQ(world.producerFolder(), std::getenv(kPathVariable));
    // Creating the list searches for nothing: it stays empty until Refresh().
    EXPECT_EQ(0u, list->size());

    // Releasing puts back the value that CreateInstanceFromPath had replaced.
    SystemList::ReleaseInstance();
    EXPECT_STREQ("/opt/earlier/producers", std::getenv(kPathVariable));
    SystemList::ReleaseInstance(); // no list: nothing happens
    EXPECT_STREQ("/opt/earlier/producers", std::getenv(kPathVariable));
}

TEST_F(PublicSystemTest, GetInstanceLeavesThePathAndMakesOneList)
{
    // GetInstance() is given no path, so the variable must name the folder before Refresh() looks
    // for producers.
    setenv(kPathVariable, world.producerFolder().c_str(), 1);
    SystemList* list = SystemList::GetInstance();
    EXPECT_EQ(list, SystemList::GetInstance());
    list->Refresh();
    EXPECT_EQ(1u, list->size());
    EXPECT_EQ(world.producerFolder(), std::getenv(kPathVariable));
}

TEST_F(PublicSystemTest, RefreshKeysTheProducerByItsIdAndKeepsItsSystemOnTheNextRefresh)
{
    // systemList() returns the list already filled, hence one entry without a Refresh() here.
    SystemList* list = systemList();
    ASSERT_EQ(1u, list->size());
    SystemList::iterator it = list->begin();
    EXPECT_STREQ("SimGevTL", it->first.get());
    System* system = it->second;
    EXPECT_EQ(system, (*list)["SimGevTL"]);
    EXPECT_EQ(list->end(), ++it);

    // Callers keep System pointers across refreshes, so a producer found again under its ID must
    // keep its object; comparing the pointers shows it.
    list->Refresh();
    EXPECT_EQ(1u, list->size());
    EXPECT_EQ(system, (*list)["SimGevTL"]) << "the same system, not a new one";
    EXPECT_FALSE(system->IsOpen());
}

TEST_F(PublicSystemTest, ProducerTextsWhetherClosedOrOpen)
{
    System* system = systemList()->begin()->second;
    // Pass 0 queries the closed system and opens it at its end, so pass 1 compares the same eight
    // texts on the open one.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "closed" : "open");
        EXPECT_STREQ("SimGevTL", system->GetID().get());
        EXPECT_STREQ("Kalvor", system->GetVendor().get());
        EXPECT_STREQ("SimGev", system->GetModel().get());
        EXPECT_STREQ("1.0.0", system->GetVersion().get());
        EXPECT_STREQ("GEV", system->GetTLType().get());
        EXPECT_STREQ("simgev.cti", system->GetFileName().get());
        EXPECT_EQ("simgev.cti",
                  std::filesystem::path(system->GetPathName().get()).filename().string());
        EXPECT_STREQ("SimGev GigE Vision Producer", system->GetDisplayName().get());
        if (pass == 0)
            system->Open();
    }
}

TEST_F(PublicSystemTest, OpenAndCloseTwice)
{
    System* system = systemList()->begin()->second;
    // The interfaces need an open system, unlike the texts of the producer, which a closed one
    // gives too.
    Caught e = caught([&] { system->GetInterfaces(); });
    EXPECT_EQ("NotInitializedException", e.type);
    EXPECT_EQ("System not opened.", e.description);
    EXPECT_EQ("KXAPI2::System::GetInterfaces", e.function);

    system->Open();
    EXPECT_TRUE(system->IsOpen());
    KXAPI2::InterfaceList* interfaces = system->GetInterfaces();
    EXPECT_EQ(0u, interfaces->size()) << "empty until refreshed";
    // A second Open() is an error, but it must leave the system open and usable.
    e = caught([&] { system->Open(); });
    EXPECT_EQ("ResourceInUseException", e.type);
    EXPECT_EQ("Already initialized", e.description);
    EXPECT_EQ("KXAPI2::System::Open", e.function);
    EXPECT_TRUE(system->IsOpen());

    system->Close();
    EXPECT_FALSE(system->IsOpen());
    // A second Close(), in contrast, is accepted silently; caught() gives the type "none" when
    // nothing was thrown.
    EXPECT_EQ("none", caught([&] { system->Close(); }).type);
    EXPECT_FALSE(system->IsOpen());
    EXPECT_EQ("NotInitializedException", caught([&] { system->GetInterfaces(); }).type);

    system->Open();
    // The interface list outlives the close: GetInterfaces() throws in between, yet gives the same
    // pointer after reopening.
    EXPECT_EQ(interfaces, system->GetInterfaces()) << "the same list after reopening";
}

TEST_F(PublicSystemTest, FailingProducerCallsThrowTheClassOfTheirCode)
{
    System* system = systemList()->begin()->second;
    // The text must name the producer function that failed and carry the message that comes with
    // the fault, here "boom".
    world.injectFault("TLOpen", -1005);
    Caught e = caught([&] { system->Open(); });
    EXPECT_EQ("LowLevelException", e.type);
    EXPECT_NE(std::string::npos, e.description.find("TLOpen failed")) << e.description;
    EXPECT_NE(std::string::npos, e.description.find("boom")) << e.description;
    EXPECT_FALSE(system->IsOpen());

    // Another function with another code ends in the same class. GetVersion() needs no open
    // system, so the failed Open() above does not get in its way.
    world.injectFault("GCGetInfo", -1011);
    e = caught([&] { system->GetVersion(); });
    EXPECT_EQ("LowLevelException", e.type);
    EXPECT_EQ("KXAPI2::System::GetVersion", e.function);
}

// One producer file among good ones fails its probe: a failed vendor query is only traced,
// a failed GCInitLib is reported once the list holds the others.
struct BadProbe
{
    // The producer function that fails in the bad copy; it also names the test instance.
    const char* function;
    const char* report; // start of the exception's text; null: no exception
};

class BadProducerTest : public PublicSystemTest, public ::testing::WithParamInterface<BadProbe>
{
protected:
    void TearDown() override
    {
        // The base class goes first, so the folder's files are still in place while it tears down.
        PublicSystemTest::TearDown();
        // Removes the symbolic link itself and not the producer it points to.
        std::filesystem::remove_all(folder);
    }

    std::string folder;
};

TEST_P(BadProducerTest, TheGoodProducersAreListed)
{
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kx-badprobe-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder = pattern;
    // One good and one failing producer side by side: the list must end up with exactly the good
    // one.
    std::filesystem::create_symlink(producerPath(), folder + "/simgev.cti");
    world.failingCopy(folder + "/bad.cti", GetParam().function, -1005);
    SystemList* list = SystemList::CreateInstanceFromPath(folder.c_str());

    // Again on the next refresh, when the good producer is loaded already.
    for (int refresh = 0; refresh < 2; ++refresh)
    {
        SCOPED_TRACE(refresh);
        // The exception is caught here so that the list can be examined after a failing refresh as
        // well.
        Caught e = caught([&] { list->Refresh(); });
        if (GetParam().report == nullptr)
            EXPECT_EQ("none", e.type) << e.description;
        else
        {
            EXPECT_EQ("LowLevelException", e.type);
            // For GCInitLib this gives "InitLib failed for Producer <folder>/bad.cti with
            // GC_ERR_ACCESS_DENIED - GC_ERR_ACCESS_DENIED boom"; the code -1005 shows up as its
            // name.
            EXPECT_EQ(std::string(GetParam().report) + " for Producer " + folder +
                          "/bad.cti with GC_ERR_ACCESS_DENIED - GC_ERR_ACCESS_DENIED boom",
                      e.description);
        }
        ASSERT_EQ(1u, list->size());
        EXPECT_STREQ("simgev.cti", list->begin()->second->GetFileName().get());
    }
}

// The last argument names the instances after the failing function, so they end in /GCGetInfo and
// /GCInitLib instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Probes, BadProducerTest,
                         ::testing::Values(BadProbe{"GCGetInfo", nullptr},
                                           BadProbe{"GCInitLib", "InitLib failed"}),
                         [](const ::testing::TestParamInfo<BadProbe>& info)
                         { return std::string(info.param.function); });

TEST_F(PublicSystemTest, ARefusedTLCloseStillReleasesTheProducerForTheNextList)
{
    openSystem();
    world.injectFault("TLClose", -1010, 2);
    // The refused close must not come out of ReleaseInstance() as an exception.
    EXPECT_EQ("none", caught([] { SystemList::ReleaseInstance(); }).type);
    world.control("fail TLClose 0 -1010");
    // The release can only be seen from outside: a new list must find the producer, and its system
    // must open again.
    System* system = systemList()->begin()->second;
    EXPECT_EQ("none", caught([&] { system->Open(); }).type) << "the producer was closed";
    EXPECT_TRUE(system->IsOpen());
}

// The producer's calls of GCCloseLib since the call log was switched on.
int closeLibCalls(SimWorld& world)
{
    std::istringstream log(world.control("calls"));
    int count = 0;
    // rfind with position 0 matches only at the start of a line, so the name further along a line
    // does not count. An empty log gives 0.
    for (std::string line; std::getline(log, line);)
        count += line.rfind("GCCloseLib", 0) == 0 ? 1 : 0;
    return count;
}

TEST_F(PublicSystemTest, AProducerFoundUnderANewIdStaysLoadedForItsNewSystem)
{
    SystemList* list = systemList();
    System* before = (*list)["SimGevTL"];
    // The same file now reports another ID, so the refresh has to replace the system instead of
    // keeping it.
    world.useConfig(R"({"id":"OtherTL"})");
    // Switched on after the first load, so that only calls from the refresh onwards are counted.
    world.control("calls on");
    list->Refresh();

    ASSERT_EQ(1u, list->size());
    // The pointer taken before the refresh no longer stands for a valid system, and a call through
    // it throws.
    EXPECT_EQ("ObjectInvalidException", caught([&] { before->GetID(); }).type);
    System* after = (*list)["OtherTL"];
    EXPECT_STREQ("OtherTL", after->GetID().get());
    after->Open();
    EXPECT_TRUE(after->IsOpen());
    EXPECT_EQ(0, closeLibCalls(world)) << "the old system's end unloaded the producer";

    // OtherTL is the only system left, so clearing the list takes the count from 0 to 1.
    list->clear();
    EXPECT_EQ(1, closeLibCalls(world)) << "the last system unloads it";
}

TEST_F(PublicSystemTest, ASystemLeftOutOfTheListKeepsItsProducerWhenTheListLetsItsOwnGo)
{
    SystemList* list = systemList();
    System* first = (*list)["SimGevTL"];
    // Another file of the producer: a stand-alone system with the same ID takes first's entry.
    char folder[] = "/tmp/kx-producer-copy-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string copy = std::string(folder) + "/simgev.cti";
    std::filesystem::copy_file(producerPath(), copy);
    // The copy has another path, so it can be loaded beside the first file; the same path would be
    // refused as already initialized.
    auto* standAlone = new System(copy.c_str());
    list->Add(standAlone);
    // Deleting the stand-alone system takes its entry out as well. The ID is now free although
    // first still lives, so the refresh makes a second system for the original file.
    delete standAlone;
    list->Refresh();
    System* second = (*list)["SimGevTL"];
    ASSERT_NE(first, second) << "the refresh made a system for the ID again";
    world.control("calls on");

    // Erasing ends second, which the list made. The producer must stay loaded, because first still
    // uses it.
    EXPECT_EQ(1u, list->erase(String("SimGevTL")));
    EXPECT_EQ(0, closeLibCalls(world)) << "the producer went while first holds it";
    EXPECT_STREQ("SimGevTL", first->GetID().get());
    first->Open();
    EXPECT_TRUE(first->IsOpen());
    first->Close();
    // Out of the list, it is its taker's to delete: the last system of the producer unloads it.
    delete first;
    EXPECT_EQ(1, closeLibCalls(world));
    std::filesystem::remove_all(folder);
}

TEST_F(PublicSystemTest, ListOperationsAndIterators)
{
    SystemList* list = systemList();
    EXPECT_EQ(list->end(), list->find("NoSuchProducer"));
    EXPECT_NE(list->end(), list->find("SimGevTL"));
    SystemList::iterator found = list->find("SimGevTL");
    // A standard iterator would give the old position here; this one gives the position after the
    // step, which is the end in a list of one.
    EXPECT_EQ(list->end(), found++) << "the postfix step gives the new position";

    // Unlike std::map, the index operator inserts nothing for an unknown ID but throws.
    Caught e = caught([&] { (*list)["NoSuchProducer"]; });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("The ID NoSuchProducer is not in list.", e.description);
    EXPECT_EQ("KXAPI2::SystemList::operator []", e.function);

    EXPECT_EQ(0u, list->erase(String("NoSuchProducer")));
    SystemList::iterator first = list->begin();
    // Erasing by position returns the following position, here the end. The iterator passed in
    // still reads its key afterwards.
    EXPECT_EQ(list->end(), list->erase(first));
    EXPECT_STREQ("SimGevTL", first->first.get()) << "the erased position is not changed";
    EXPECT_EQ(0u, list->size());
    EXPECT_EQ(list->begin(), list->end());
    EXPECT_EQ(list->end(), ++first) << "an iterator whose entry went steps to the end";

    // The refresh brings the erased producer back, so erasing by ID now removes one entry, against
    // 0 for the unknown ID above.
    list->Refresh();
    EXPECT_EQ(1u, list->erase(String("SimGevTL")));
    list->Refresh();
    list->clear();
    EXPECT_EQ(0u, list->size());
}

TEST_F(PublicSystemTest, StandAloneSystemBelongsToItsMaker)
{
    // A list on a folder without producers.
    const std::string empty = std::filesystem::temp_directory_path() / "kx-no-producers";
    std::filesystem::create_directories(empty);
    // With no producer in the folder, the stand-alone system added below is the only entry the
    // list can have.
    SystemList* list = SystemList::CreateInstanceFromPath(empty.c_str());
    list->Refresh();
    EXPECT_EQ(0u, list->size());

    auto* standAlone = new System(producerPath().c_str());
    // While standAlone holds this path, a second system for it is refused in the constructor, so
    // no object comes into being.
    Caught e = caught([&] { System again(producerPath().c_str()); });
    EXPECT_EQ("ResourceInUseException", e.type);
    EXPECT_EQ("TLProducer " + producerPath() + " is already initialized", e.description);
    EXPECT_EQ("KXAPI2::System::System", e.function);

    list->Add(standAlone);
    EXPECT_EQ(standAlone, (*list)["SimGevTL"]);
    list->Refresh();
    EXPECT_EQ(standAlone, (*list)["SimGevTL"]) << "a refresh that does not find it keeps it";
    // clear() drops the entry but does not end the system, since the list did not make it: it can
    // be added again.
    list->clear();
    EXPECT_EQ(0u, list->size());
    list->Add(standAlone);
    // Released with the system still listed; opening it afterwards shows that it survived the list
    // too.
    SystemList::ReleaseInstance();

    standAlone->Open();
    EXPECT_STREQ("GEV", standAlone->GetTLType().get());
    delete standAlone;

    // Deleting it unloaded the producer: the path can be loaded again.
    System loadedAgain(producerPath().c_str());
    EXPECT_FALSE(loadedAgain.IsOpen());
    std::filesystem::remove_all(empty);
}

// What the list does after the maker deleted a stand-alone system it had added.
struct AfterDeletion
{
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the list is passed as an
    // argument.
    void (*use)(SystemList* list);
};

const AfterDeletion kAfterDeletion[] = {
    {"clear", [](SystemList* list) { list->clear(); }},
    {"erase", [](SystemList* list) { EXPECT_EQ(0u, list->erase(String("SimGevTL"))); }},
    {"Refresh", [](SystemList* list) { list->Refresh(); }},
    {"ReleaseInstance", [](SystemList*) { SystemList::ReleaseInstance(); }},
};

// GoogleTest finds this overload by the argument's namespace and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const AfterDeletion& after, std::ostream* out)
{
    *out << after.name;
}

class DeletedStandAloneTest : public PublicSystemTest,
                              public ::testing::WithParamInterface<AfterDeletion>
{
};

TEST_P(DeletedStandAloneTest, LeavesTheList)
{
    // A list on a folder without producers.
    char empty[] = "/tmp/kx-no-producers-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(empty));
    SystemList* list = SystemList::CreateInstanceFromPath(empty);
    list->Refresh();
    auto* standAlone = new System(producerPath().c_str());
    list->Add(standAlone);
    // The deletion itself must take the entry out, or the list would keep a dangling pointer for
    // the action that follows.
    delete standAlone;
    ASSERT_EQ(0u, list->size()) << "the deleted system is still listed";
    EXPECT_EQ(list->end(), list->find("SimGevTL"));
    // Each action runs on a list that no longer has the system, which is why the erase entry
    // expects 0.
    EXPECT_EQ("none", caught([&] { GetParam().use(list); }).type);
    std::filesystem::remove_all(empty);
}

INSTANTIATE_TEST_SUITE_P(Members, DeletedStandAloneTest, ::testing::ValuesIn(kAfterDeletion),
                         [](const ::testing::TestParamInfo<AfterDeletion>& info)
                         { return std::string(info.param.name); });

TEST_F(PublicSystemTest, PathConstructorRefusesAMissingFile)
{
    // A missing file is an error for the constructor, whereas a folder without producers just
    // gives an empty list.
    const std::string missing = world.producerFolder() + "/missing.cti";
    Caught e = caught([&] { System system(missing.c_str()); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("The TLProducer " + missing + " was not found", e.description);
}

TEST_F(PublicSystemTest, CopiesShareTheRecordButAreNoSystems)
{
    System* system = systemList()->begin()->second;
    {
        // The copy can be made and destroyed, but its calls are refused by the validity check,
        // whose name objectAvailable the exception carries instead of GetVersion. The inner scope
        // ends the copy before the original is asked again.
        System copy(*system);
        Caught e = caught([&] { copy.GetVersion(); });
        EXPECT_EQ("ObjectInvalidException", e.type);
        EXPECT_EQ("Access to an invalid SystemMap object.", e.description);
        EXPECT_EQ("objectAvailable", e.function);
    }
    EXPECT_STREQ("1.0.0", system->GetVersion().get()) << "destroying the copy freed nothing";
}

TEST_F(PublicSystemTest, AddRefusesAnInvalidSystem)
{
    SystemList* list = systemList();
    System* system = list->begin()->second;
    System copy(*system);
    // Add() checks the object before it touches the entries, so the refused copy leaves the
    // original listed.
    Caught e = caught([&] { list->Add(&copy); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("Access to an invalid System object.", e.description);
    EXPECT_EQ("KXAPI2::SystemList::Add", e.function);
    EXPECT_EQ(1u, list->size());
}

} // namespace
