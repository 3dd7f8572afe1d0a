// A PnP handler asks for the system list while ReleaseInstance deletes it and stops the handler:
// the handler gets no list, and the release leaves none behind, the search path as it was, so
// that a new list works on the producer.
#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>

#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::SystemList;

// A way of asking for the list, on the producer folder.
struct Ask
{
    const char* name;
    void (*call)(const std::string& folder);
};

const Ask kAsks[] = {
    {"GetInstance", [](const std::string&) { SystemList::GetInstance()->Refresh(); }},
    {"CreateInstanceFromPath", [](const std::string& folder)
     { SystemList::CreateInstanceFromPath(folder.c_str())->Refresh(); }},
};

void PrintTo(const Ask& ask, std::ostream* out)
{
    *out << ask.name;
}

// The handler's ask, made while the release waits for the handler.
struct HandlerAsk
{
    Meeting meeting;
    Ask ask{};
    std::string folder;
    Caught result;
    std::atomic<bool> done{false};
};

HandlerAsk g_handlerAsk;

class ListAskedForWhileReleased : public StressTest, public ::testing::WithParamInterface<Ask>
{
};

TEST_P(ListAskedForWhileReleased, TheHandlerGetsNoList)
{
    // A search path of its own, for the release to give back.
    const std::string path = tempFolder();
    setenv(kPathVariable, path.c_str(), 1);
    KXAPI2::Interface* iface = openInterface("SimIf0");
    g_handlerAsk.meeting.reset(50);
    g_handlerAsk.ask = GetParam();
    g_handlerAsk.folder = world.producerFolder();
    g_handlerAsk.done = false;
    iface->RegisterPnPEvent(KXAPI2::Events::Handler);
    iface->RegisterPnPEventHandler(nullptr,
                                   [](void*, KXAPI2::Events::PnPEvent*)
                                   {
                                       if (!g_handlerAsk.meeting.handlerArrives())
                                           return;
                                       g_handlerAsk.result = caught(
                                           [] { g_handlerAsk.ask.call(g_handlerAsk.folder); });
                                       g_handlerAsk.done = true;
                                   });
    world.control("pnp SimIf0 1 KX0001");
    g_handlerAsk.meeting.closerArrives();
    self->beat();
    const Caught released = caught([] { SystemList::ReleaseInstance(); });
    self->beat();
    EXPECT_EQ("none", released.type) << released.description;
    ASSERT_TRUE(g_handlerAsk.done) << "the release did not wait for the handler";
    EXPECT_EQ("ResourceInUseException", g_handlerAsk.result.type)
        << g_handlerAsk.result.description;
    const char* after = std::getenv(kPathVariable);
    EXPECT_EQ(path, after != nullptr ? after : "<unset>") << "the search path is not restored";
    const Caught opened = caught([&] { openSystem(); });
    EXPECT_EQ("none", opened.type) << opened.description;
}

INSTANTIATE_TEST_SUITE_P(Asks, ListAskedForWhileReleased, ::testing::ValuesIn(kAsks),
                         paramName<Ask>);

} // namespace
} // namespace stress
