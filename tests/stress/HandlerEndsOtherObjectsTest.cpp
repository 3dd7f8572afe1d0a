// A PnP, device-event or new-buffer handler that, in the middle of its delivery, erases a device
// entry that is not its own and refreshes that list, while another thread ends the handler's
// owner (its device, interface or system closed, or the system list released). The entry is a
// sibling (another camera of the handler's interface) or one of a stand-alone system's list.
// The end stops the handler only after the handler's step is over; the step works, except that
// on a sibling it may fail with a code once the interface is ending.
#include <atomic>
#include <chrono>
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

// The handler's step: at its first delivery of a round it meets the closer, then erases an
// entry of the other system's list and refreshes the list.
struct OtherEntry
{
    Meeting meeting;
    KXAPI2::DeviceList* list = nullptr;
    const char* entry = nullptr;
    // 0 until the handler's step is over, then 1 when it worked, 2 when it threw.
    std::atomic<int> outcome{0};

    void handlerStep()
    {
        if (!meeting.handlerArrives())
            return;
        try
        {
            list->erase(entry);
            list->Refresh(0);
            outcome = 1;
        }
        catch (KXAPI2::Exceptions::IException&)
        {
            outcome = 2;
        }
    }
};

OtherEntry g_step;

struct Case
{
    const char* handler;
    const char* closer;
    const char* entry;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.handler << " handler erases a " << c.entry << " entry, " << c.closer
         << " ends its owner";
}

// Every handler kind with each end of its owner, on either entry.
std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const char* entry : {"other_system", "sibling"})
    {
        for (const char* closer : {"interface", "system", "release"})
            all.push_back({"pnp", closer, entry});
        for (const char* handler : {"device_event", "new_buffer"})
            for (const char* closer : {"device", "interface", "system", "release"})
                all.push_back({handler, closer, entry});
    }
    return all;
}

class HandlerEndsAnotherEntry : public StressTest, public ::testing::WithParamInterface<Case>
{
protected:
    // Registers the handler of the case's kind on camera (open) or its interface and makes it
    // deliver once.
    void startHandler(KXAPI2::Device* camera, std::unique_ptr<BufferSet>& buffers)
    {
        static std::function<void()> step = [] { g_step.handlerStep(); };
        deliverTo(GetParam().handler, camera, &step, buffers);
    }
};

TEST_P(HandlerEndsAnotherEntry, WhileItsOwnerCloses)
{
    const std::string closer = GetParam().closer;
    const bool sibling = std::string(GetParam().entry) == "sibling";
    world.control("set KX0001 frameRate=0");
    // The stand-alone system's list, which only the handler changes.
    KXAPI2::System other(producerCopy().c_str());
    other.Open();
    other.GetInterfaces()->Refresh(100);
    KXAPI2::Interface* otherIface = (*other.GetInterfaces())["SimIf1"];
    otherIface->Open();
    KXAPI2::DeviceList* otherList = otherIface->GetDevices();
    otherList->Refresh(100);

    // The handler meets the close late (the close under way), at once and a little later.
    for (int delayMs : {20, 0, 3})
    {
        SCOPED_TRACE("delay " + std::to_string(delayMs) + " ms");
        g_step.meeting.reset(delayMs);
        g_step.outcome = 0;
        KXAPI2::Device* camera = device("SimGev-KX0001");
        KXAPI2::Interface* iface = camera->GetParent();
        KXAPI2::System* system = iface->GetParent();
        g_step.list = sibling ? iface->GetDevices() : otherList;
        g_step.entry = sibling ? "SimGev-KX0002" : "SimGev-KX0004";
        camera->Open();
        std::unique_ptr<BufferSet> buffers;
        startHandler(camera, buffers);

        g_step.meeting.closerArrives();
        self->beat();
        if (closer == "device")
            camera->Close();
        else if (closer == "interface")
            iface->Close();
        else if (closer == "system")
            system->Close();
        else
            KXAPI2::SystemList::ReleaseInstance();
        self->beat();
        // The end has stopped the handler, so its step is over.
        if (sibling && closer != "device")
        {
            EXPECT_NE(0, g_step.outcome.load()) << "the handler still runs";
        }
        else
        {
            EXPECT_EQ(1, g_step.outcome.load()) << "the handler's erase and refresh failed";
            EXPECT_EQ(sibling ? 3u : 2u, g_step.list->size()) << "the list lost an entry";
        }
        if (closer == "device")
        {
            EXPECT_FALSE(camera->IsOpen());
        }
        else if (closer == "interface")
        {
            EXPECT_FALSE(iface->IsOpen());
        }
        else if (closer == "system")
        {
            EXPECT_FALSE(system->IsOpen());
        }

        if (closer != "release")
            KXAPI2::SystemList::ReleaseInstance();
        buffers.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerEndsAnotherEntry, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.entry) + "_" + info.param.handler + "_" +
                                    info.param.closer;
                         });

} // namespace
} // namespace stress
