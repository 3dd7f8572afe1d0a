// A system is deleted while another thread adds it to the system list or lets the list's
// entries go: the list never names a deleted system, and its members work on.
#include <string>

#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::SystemList;

// A member of the list that meets the deletion.
struct Member
{
    const char* name;
    // Whether the system is listed before the race.
    bool listed;
    void (*call)(SystemList* list, KXAPI2::System* system);
    // What the member may fail with besides returning (none when null).
    const char* mayThrow;
};

const char* const kInvalidSystem = "Access to an invalid System object.";

const Member kMembers[] = {
    {"Add", false, [](SystemList* list, KXAPI2::System* system) { list->Add(system); },
     kInvalidSystem},
    {"clear", true, [](SystemList* list, KXAPI2::System*) { list->clear(); }, nullptr},
    {"erase", true, [](SystemList* list, KXAPI2::System*) { list->erase("SimGevTL"); }, nullptr},
    {"Refresh", true, [](SystemList* list, KXAPI2::System*) { list->Refresh(); }, nullptr},
    {"ReleaseInstance", true, [](SystemList*, KXAPI2::System*) { SystemList::ReleaseInstance(); },
     nullptr},
};

void PrintTo(const Member& member, std::ostream* out)
{
    *out << member.name;
}

class StandAloneDeletedWhile : public StressTest, public ::testing::WithParamInterface<Member>
{
};

TEST_P(StandAloneDeletedWhile, TheListForgetsIt)
{
    const Member& member = GetParam();
    const std::string path = producerCopy();
    // A list on a folder without producers, so that only the stand-alone system is listed.
    const std::string empty = tempFolder();
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        SystemList* list = SystemList::CreateInstanceFromPath(empty.c_str());
        auto* system = new KXAPI2::System(path.c_str());
        if (member.listed)
            list->Add(system);
        const auto results = race(
            member.name, [&] { member.call(list, system); }, "deletion", [&] { delete system; });
        EXPECT_TRUE(results.first.type == "none" ||
                    (member.mayThrow != nullptr && results.first.description == member.mayThrow))
            << results.first.type << ": " << results.first.description;
        EXPECT_EQ("none", results.second.type);
        if (std::string(member.name) != "ReleaseInstance")
        {
            EXPECT_EQ(0u, list->size()) << "the deleted system is still listed";
            EXPECT_EQ("none", caught([&] { list->clear(); }).type);
        }
        SystemList::ReleaseInstance();
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Members, StandAloneDeletedWhile, ::testing::ValuesIn(kMembers),
                         paramName<Member>);

// A system the list made, added back while the list lets it go: either the list lets it go
// first and the addition fails, or the addition comes first and the system leaves with it.
TEST_F(StressTest, ListMadeSystemAddedBackWhileTheListLetsItGo)
{
    SystemList* list = systemList();
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        if (list->size() == 0)
            list->Refresh();
        ASSERT_EQ(1u, list->size());
        KXAPI2::System* system = (*list)["SimGevTL"];
        const auto results = race(
            "Add", [&] { list->Add(system); }, "erase", [&] { list->erase("SimGevTL"); });
        EXPECT_TRUE(results.first.type == "none" || results.first.description == kInvalidSystem)
            << results.first.type << ": " << results.first.description;
        EXPECT_EQ("none", results.second.type);
        ASSERT_EQ(0u, list->size()) << "the list names the system it deleted";
    }
}

} // namespace
} // namespace stress
