// A handler that, in the middle of its delivery, destroys its interface or its system (erased
// from their lists) while another thread lets the handler's owner or an object above it go (a
// close of the interface, an erase or clear of a list). The ender stops the handler while what it
// ends is still listed: the handler's erase works and deletes it, and the ender fails as a call on
// a destroyed object, touching nothing of it. A handler that erases before the ender starts leaves
// a list or clear that finds nothing to delete; when the two start at once, the ender may also
// find what it ends still listed (the erase has ended its work, not yet deleted it) and delete it
// before the erase deletes the rest. Either way each object goes once.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StressSupport.h"

namespace stress
{
namespace
{

struct Case
{
    const char* handler;
    const char* ender;
    // What the handler erases: "interface" (from its system's list) or "system".
    const char* victim;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.handler << " handler erases its " << c.victim << " while " << c.ender;
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const char* handler : {"device_event", "new_buffer"})
        for (const char* ender : {"interface_close", "device_erase", "devices_clear"})
            all.push_back({handler, ender, "interface"});
    all.push_back({"new_buffer", "stream_erase", "interface"});
    for (const char* handler : {"pnp", "device_event", "new_buffer"})
        all.push_back({handler, "interface_erase", "system"});
    return all;
}

Meeting g_meeting;
std::function<void()> g_erase;
// 0 until the handler's erase is over, then 1 when it worked, 2 when it threw.
std::atomic<int> g_outcome{0};

class HandlerEndsAnAncestor : public StressTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(HandlerEndsAnAncestor, WhileItsOwnerGoes)
{
    const std::string ender = GetParam().ender;
    static std::function<void()> step = []
    {
        if (g_meeting.handlerArrives())
            g_outcome = caught(g_erase).type == "none" ? 1 : 2;
    };
    world.control("set KX0001 frameRate=0");
    // The handler erases once the end is well under way (stopping the handler), then at once.
    for (int delayMs : {30, 0})
    {
        SCOPED_TRACE("delay " + std::to_string(delayMs) + " ms");
        g_meeting.reset(delayMs);
        g_outcome = 0;
        KXAPI2::Device* camera = device("SimGev-KX0001");
        KXAPI2::Interface* iface = camera->GetParent();
        KXAPI2::InterfaceList* interfaces = iface->GetParent()->GetInterfaces();
        KXAPI2::SystemList* systems = KXAPI2::SystemList::GetInstance();
        const KXAPI2::String systemId = systems->begin()->first;
        KXAPI2::DeviceList* devices = iface->GetDevices();
        camera->Open();
        if (std::string(GetParam().victim) == "interface")
            g_erase = [interfaces] { interfaces->erase("SimIf0"); };
        else
            g_erase = [systems, systemId] { systems->erase(systemId); };
        std::unique_ptr<BufferSet> buffers;
        deliverTo(GetParam().handler, camera, &step, buffers);

        g_meeting.closerArrives();
        self->beat();
        // What the end deleted: a close never returns on a destroyed interface.
        uint64_t erased = 1;
        const Caught e = caught(
            [&]
            {
                if (ender == "interface_close")
                    iface->Close();
                else if (ender == "device_erase")
                    erased = devices->erase("SimGev-KX0001");
                else if (ender == "devices_clear")
                {
                    devices->clear();
                    erased = 0;
                }
                else if (ender == "stream_erase")
                    erased = camera->GetDataStreams()->erase("Stream0");
                else
                    erased = interfaces->erase("SimIf0");
            });
        // The end returns once the handler's erase has deleted what it ends, maybe before the
        // erase itself returns to the handler.
        while (g_outcome.load() == 0)
        {
            self->beat();
            std::this_thread::yield();
        }
        EXPECT_EQ(1, g_outcome.load()) << "the handler's erase failed";
        if (e.type != "none")
        {
            EXPECT_EQ("ObjectInvalidException", e.type) << e.description;
        }
        else if (delayMs > 0)
        {
            EXPECT_EQ(0u, erased) << "the end deleted what the handler's erase deleted";
        }
        if (std::string(GetParam().victim) == "interface")
        {
            EXPECT_EQ(interfaces->end(), interfaces->find("SimIf0"));
        }
        else
        {
            EXPECT_EQ(0u, systems->size());
        }
        KXAPI2::SystemList::ReleaseInstance();
        buffers.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerEndsAnAncestor, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info)
                         {
                             return std::string(info.param.handler) + "_erases_" +
                                    info.param.victim + "_" + info.param.ender;
                         });

} // namespace
} // namespace stress
