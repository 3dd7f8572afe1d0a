// Two threads end the same object at the same moment while its handlers deliver: each ending
// call returns, or fails as the same call on an object that is already ended does, and the
// object ends ended with no handler running.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;
using KXAPI2::Events::Unregistered;

void onPnP(void* tree, KXAPI2::Events::PnPEvent*)
{
    ++static_cast<Deliveries*>(tree)->pnp;
}

void onDeviceEvent(void* tree, KXAPI2::Events::DeviceEvent*)
{
    ++static_cast<Deliveries*>(tree)->deviceEvents;
}

void onBuffer(void* tree, KXAPI2::Buffer* buffer)
{
    try
    {
        if (buffer != nullptr)
            buffer->QueueBuffer();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    ++static_cast<Deliveries*>(tree)->buffers;
}

using Ender = std::function<void(Deliveries&)>;

// One row: the two enders, what each may throw besides returning, and what must hold after.
struct Row
{
    const char* name;
    const char* firstName;
    Ender first;
    std::set<std::string> firstMayThrow;
    const char* secondName;
    Ender second;
    std::set<std::string> secondMayThrow;
    // The object is ended, and the counters of the handlers that must be silent now.
    std::function<void(Deliveries&)> ended;
    std::function<std::vector<std::atomic<int>*>(Deliveries&)> silent;
};

void unregisterPnP(Deliveries& tree)
{
    tree.iface->UnregisterPnPEvent();
}

void unregisterDeviceEvents(Deliveries& tree)
{
    tree.camera->UnregisterDeviceEvent();
}

void closeSystem(Deliveries& tree)
{
    tree.system->Close();
}

void closeDevice(Deliveries& tree)
{
    tree.camera->Close();
}

void expectSystemClosed(Deliveries& tree)
{
    EXPECT_FALSE(tree.system->IsOpen());
    EXPECT_FALSE(tree.iface->IsOpen());
    EXPECT_FALSE(tree.camera->IsOpen());
    EXPECT_FALSE(tree.stream->IsOpen());
}

void expectDeviceClosed(Deliveries& tree)
{
    EXPECT_FALSE(tree.camera->IsOpen());
    EXPECT_FALSE(tree.stream->IsOpen());
}

std::vector<std::atomic<int>*> everyHandler(Deliveries& tree)
{
    return {&tree.pnp, &tree.deviceEvents, &tree.buffers};
}

std::vector<std::atomic<int>*> deviceHandlers(Deliveries& tree)
{
    return {&tree.deviceEvents, &tree.buffers};
}

// A closed stream's close fails as a call on a closed stream.
const std::set<std::string> kNothing;
const std::set<std::string> kStreamClosed{"ObjectInvalidException"};
// A call on a stream whose device has closed finds its module closed.
const std::set<std::string> kStreamOrModuleClosed{"ObjectInvalidException",
                                                  "NotInitializedException"};

const Row kRows[] = {
    {"PnPUnregisteredTwice", "first unregister", unregisterPnP, kNothing, "second unregister",
     unregisterPnP, kNothing,
     [](Deliveries& tree) { EXPECT_EQ(Unregistered, tree.iface->GetEventMode()); },
     [](Deliveries& tree) { return std::vector<std::atomic<int>*>{&tree.pnp}; }},
    {"DeviceEventUnregisteredTwice", "first unregister", unregisterDeviceEvents, kNothing,
     "second unregister", unregisterDeviceEvents, kNothing,
     [](Deliveries& tree) { EXPECT_EQ(Unregistered, tree.camera->GetEventMode()); },
     [](Deliveries& tree) { return std::vector<std::atomic<int>*>{&tree.deviceEvents}; }},
    // The handler registration replaces the running handler; the mode ends unregistered
    // either way, and the owner's close ends whatever handler is left.
    {"PnPHandlerRegisteredWhileUnregistered", "handler registration",
     [](Deliveries& tree) { tree.iface->RegisterPnPEventHandler(&tree, onPnP); }, kNothing,
     "unregister", unregisterPnP, kNothing,
     [](Deliveries& tree)
     {
         EXPECT_EQ(Unregistered, tree.iface->GetEventMode());
         tree.iface->Close();
     },
     [](Deliveries& tree) { return std::vector<std::atomic<int>*>{&tree.pnp}; }},
    {"DeviceEventHandlerRegisteredWhileUnregistered", "handler registration",
     [](Deliveries& tree) { tree.camera->RegisterDeviceEventHandler(&tree, onDeviceEvent); },
     kNothing, "unregister", unregisterDeviceEvents, kNothing,
     [](Deliveries& tree)
     {
         EXPECT_EQ(Unregistered, tree.camera->GetEventMode());
         tree.camera->Close();
     },
     [](Deliveries& tree) { return std::vector<std::atomic<int>*>{&tree.deviceEvents}; }},
    {"SystemClosedTwice", "first system close", closeSystem, kNothing, "second system close",
     closeSystem, kNothing, expectSystemClosed, everyHandler},
    {"DeviceClosedTwice", "first device close", closeDevice, kNothing, "second device close",
     closeDevice, kNothing, expectDeviceClosed, deviceHandlers},
    {"SystemAndDeviceClosed", "system close", closeSystem, kNothing, "device close", closeDevice,
     kNothing, expectSystemClosed, everyHandler},
    {"DeviceAndStreamClosed", "device close", closeDevice, kNothing, "stream close",
     [](Deliveries& tree) { tree.stream->Close(); }, kStreamClosed, expectDeviceClosed,
     deviceHandlers},
    // The stream's handler thread, ended first, starts again while the device's close ends
    // it: the close never waits for a run that its stop does not reach.
    {"StreamHandlerStartedWhileDeviceClosed", "handler start",
     [](Deliveries& tree)
     {
         tree.stream->UnregisterNewBufferEvent();
         tree.stream->RegisterNewBufferEvent(Handler);
         tree.stream->RegisterNewBufferEventHandler(&tree, onBuffer);
     },
     kStreamOrModuleClosed, "device close", closeDevice, kNothing, expectDeviceClosed,
     deviceHandlers},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class EndedTwice : public StressTest, public ::testing::WithParamInterface<Row>
{
protected:
    // The tree of KX0001 with every handler registered and delivering.
    void build(Deliveries& tree, std::unique_ptr<BufferSet>& buffers)
    {
        tree.camera = device("SimGev-KX0001");
        tree.iface = tree.camera->GetParent();
        tree.system = tree.iface->GetParent();
        tree.camera->Open();
        tree.iface->RegisterPnPEvent(Handler);
        tree.iface->RegisterPnPEventHandler(&tree, onPnP);
        tree.camera->RegisterDeviceEvent(Handler);
        tree.camera->RegisterDeviceEventHandler(&tree, onDeviceEvent);
        tree.stream = listedStream(tree.camera);
        tree.stream->Open();
        buffers.reset(new BufferSet(4));
        buffers->queueOn(tree.stream);
        acquireWithHandler(tree.stream, &tree, onBuffer);
        while (tree.pnp == 0 || tree.deviceEvents == 0 || tree.buffers == 0)
        {
            std::this_thread::yield();
            self->beat();
        }
    }
};

TEST_P(EndedTwice, BothEndsReturnAndTheObjectEndsEnded)
{
    const Row& row = GetParam();
    repeat("PnP source", [&] { world.controlCode("pnp SimIf0 1 KX0001"); });
    repeat("device-event source", [&] { world.controlCode("device-event KX0001 9001"); });
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        Deliveries tree;
        std::unique_ptr<BufferSet> buffers;
        build(tree, buffers);

        const auto results = race(
            row.firstName, [&] { row.first(tree); }, row.secondName, [&] { row.second(tree); });
        EXPECT_TRUE(results.first.type == "none" || row.firstMayThrow.count(results.first.type))
            << row.firstName << ": " << results.first.type << ": " << results.first.description;
        EXPECT_TRUE(results.second.type == "none" || row.secondMayThrow.count(results.second.type))
            << row.secondName << ": " << results.second.type << ": " << results.second.description;
        row.ended(tree);
        // No handler of the ended object runs any more.
        std::vector<int> before;
        for (std::atomic<int>* count : row.silent(tree))
            before.push_back(*count);
        runFor(30);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(before[i], *row.silent(tree)[i]) << "a handler ran after the end";

        KXAPI2::SystemList::ReleaseInstance();
        buffers.reset();
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndedTwice, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info)
                         { return std::string(info.param.name); });

} // namespace
} // namespace stress
