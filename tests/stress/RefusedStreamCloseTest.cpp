// Stream closes the producer refuses while frames arrive, the stream's handler delivers and
// another thread reads the camera: after each refusal the handler delivers again, and the close
// the producer takes ends the stream. Through the public classes and the C interface, the C
// close made by the caller or by the stream's own handler; and system closes refused inside
// each handler of the system's subtree, which go on delivering.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tlconsumer/include/KXAPI2C.h"
#include "Eventually.h"
#include "CallLog.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

constexpr int kRounds = 20;

// True once count has grown past its present value within 5 s.
bool deliveredAgain(const std::atomic<int>& count)
{
    const int before = count;
    return eventually([&] { return count > before; });
}

TEST_F(StressTest, RefusedStreamClosesLeaveThePublicHandlerDelivering)
{
    world.control("set KX0001 frameRate=0");
    openSystem();
    KXAPI2::Device* camera = listedDevice("SimGev-KX0001", "SimIf0");
    camera->Open();
    KXAPI2::DataStream* stream = listedStream(camera);
    stream->Open();
    BufferSet buffers(4);
    buffers.queueOn(stream);
    static std::atomic<int> delivered;
    delivered = 0;
    acquireWithHandler(stream, nullptr,
                       [](void*, KXAPI2::Buffer* buffer)
                       {
                           ++delivered;
                           buffer->QueueBuffer();
                       });
    repeat("frame source", [&] { world.controlCode("frame KX0001 1"); });
    repeat("node reader", [&] { camera->GetRemoteNode("Width")->GetInt(); });
    for (int round = 0; round < kRounds; ++round)
    {
        world.injectFault("DSClose", -1010);
        EXPECT_EQ("LowLevelException", caught([&] { stream->Close(); }).type);
        self->beat();
        ASSERT_TRUE(stream->IsOpen());
        EXPECT_TRUE(deliveredAgain(delivered)) << "round " << round;
        self->beat();
    }
    stopAll();
    stream->StopAcquisition();
    EXPECT_EQ("none", caught([&] { stream->Close(); }).type);
    EXPECT_FALSE(stream->IsOpen());
}

// The C stream's close, made by the caller or (param "handler") by the stream's own handler.
class RefusedCStreamCloses : public StressTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(RefusedCStreamCloses, LeaveTheCHandlerDelivering)
{
    const bool byHandler = std::string(GetParam()) == "handler";
    world.control("set KX0001 frameRate=0");
    KXAPI2_System* system = nullptr;
    loadScannedCProducer(&system);
    ASSERT_EQ(0, KXAPI2_System_Open(system));
    KXAPI2_Interface* iface = nullptr;
    static KXAPI2_Device* camera;
    camera = nullptr;
    openCCamera(system, &iface, &camera);
    char id[64];
    uint64_t size = sizeof id;
    ASSERT_EQ(0, KXAPI2_Device_GetDataStreamID(camera, 0, id, &size));
    static KXAPI2_DataStream* stream;
    stream = nullptr;
    ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(camera, id, &stream));
    KXAPI2_Buffer* buffers[4] = {};
    announceCBuffers(stream, buffers, true);
    static std::atomic<int> delivered;
    delivered = 0;
    // The handler's close: asked for by closeNow, its result in closed (1 until it is made).
    static std::atomic<bool> closeNow;
    static std::atomic<int32_t> closed;
    closeNow = false;
    ASSERT_EQ(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(
                     stream, &delivered,
                     [](void* count, KXAPI2_Buffer* buffer)
                     {
                         ++*static_cast<std::atomic<int>*>(count);
                         if (closeNow.exchange(false))
                         {
                             const int32_t result = KXAPI2_Device_CloseDataStream(camera, stream);
                             closed = result;
                             if (result == 0)
                                 return;
                         }
                         KXAPI2_DataStream_QueueBuffer(stream, buffer);
                     }));
    ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
    const auto closeStream = [&]
    {
        if (!byHandler)
            return KXAPI2_Device_CloseDataStream(camera, stream);
        closed = 1;
        closeNow = true;
        world.controlCode("frame KX0001 1");
        eventually([] { return closed != 1; });
        return closed.load();
    };
    repeat("frame source", [&] { world.controlCode("frame KX0001 1"); });
    repeat("stream reader",
           [&]
           {
               uint64_t count = 0;
               KXAPI2_DataStream_GetNumDelivered(stream, &count);
           });
    for (int round = 0; round < kRounds; ++round)
    {
        world.injectFault("DSClose", -1010);
        EXPECT_EQ(-1099, closeStream()) << "round " << round;
        self->beat();
        EXPECT_TRUE(deliveredAgain(delivered)) << "round " << round;
        self->beat();
    }
    // The stream's handle goes with the close: nothing else may use it then.
    stopAll();
    if (!byHandler)
    {
        EXPECT_EQ(0, KXAPI2_DataStream_StopAcquisition(stream));
    }
    EXPECT_EQ(0, closeStream());
    for (KXAPI2_Buffer* buffer : buffers)
        EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

INSTANTIATE_TEST_SUITE_P(Closers, RefusedCStreamCloses, ::testing::Values("caller", "handler"),
                         paramText);

// An unload during which the producer refuses the C stream's close, and the system's close too
// (which the unload forces through GCCloseLib): no call names the stream after the producer's
// close of the system.
struct RefusedUnload
{
    const char* name;
    bool systemCloseRefused;
    // The producer's close of the system.
    const char* closing;
};

class UnloadWithRefusedCStreamClose : public StressTest,
                                      public ::testing::WithParamInterface<RefusedUnload>
{
};

TEST_P(UnloadWithRefusedCStreamClose, SendsNothingToTheStream)
{
    const RefusedUnload& c = GetParam();
    KXAPI2_System* system = nullptr;
    KXAPI2_Interface* iface = nullptr;
    KXAPI2_Device* camera = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCWorld(&system, &iface, &camera));
    KXAPI2_DataStream* stream = nullptr;
    ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(camera, "Stream0", &stream));
    KXAPI2_Buffer* buffers[3] = {};
    ASSERT_NO_FATAL_FAILURE(announceCBuffers(stream, buffers, true));
    ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
    world.injectFault("DSClose", -1004);
    if (c.systemCloseRefused)
        world.injectFault("TLClose", -1004);
    world.control("calls on");
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
    EXPECT_EQ(std::vector<std::string>(),
              streamCallsAfter(world.control("calls"), std::string(c.closing) + " 0"));
    for (KXAPI2_Buffer* buffer : buffers)
        EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
}

INSTANTIATE_TEST_SUITE_P(SystemCloses, UnloadWithRefusedCStreamClose,
                         ::testing::Values(RefusedUnload{"closed", false, "TLClose"},
                                           RefusedUnload{"refused", true, "GCCloseLib"}),
                         paramName<RefusedUnload>);

// The handlers of one camera's subtree: the one whose count closer points to closes the system
// from its own thread at its next call.
struct ClosingTree : Deliveries
{
    // Nothing of the tree is touched once the test can see the close's outcome.
    void called(std::atomic<int>& count)
    {
        ++count;
        std::atomic<int>* armed = &count;
        if (closer.compare_exchange_strong(armed, nullptr))
        {
            outcome = caught([&] { system->Close(); }).type;
            ++closes;
        }
    }

    std::atomic<std::atomic<int>*> closer{nullptr};
    // What the last close threw ("none"), set before closes counts it.
    std::string outcome;
    std::atomic<int> closes{0};
};

TEST_F(StressTest, RefusedSystemClosesInsideItsHandlersLeaveThemDelivering)
{
    world.control("set KX0001 frameRate=0");
    ClosingTree tree;
    tree.camera = device("SimGev-KX0001");
    tree.iface = tree.camera->GetParent();
    tree.system = tree.iface->GetParent();
    tree.camera->Open();
    tree.stream = listedStream(tree.camera);
    tree.stream->Open();
    BufferSet buffers(4);
    buffers.queueOn(tree.stream);
    tree.iface->RegisterPnPEvent(KXAPI2::Events::Handler);
    tree.iface->RegisterPnPEventHandler(&tree,
                                        [](void* user, KXAPI2::Events::PnPEvent*)
                                        {
                                            auto& own = *static_cast<ClosingTree*>(user);
                                            own.called(own.pnp);
                                        });
    tree.camera->RegisterDeviceEvent(KXAPI2::Events::Handler);
    tree.camera->RegisterDeviceEventHandler(&tree,
                                            [](void* user, KXAPI2::Events::DeviceEvent*)
                                            {
                                                auto& own = *static_cast<ClosingTree*>(user);
                                                own.called(own.deviceEvents);
                                            });
    acquireWithHandler(tree.stream, &tree,
                       [](void* user, KXAPI2::Buffer* buffer)
                       {
                           buffer->QueueBuffer();
                           auto& own = *static_cast<ClosingTree*>(user);
                           own.called(own.buffers);
                       });
    repeat("PnP source", [&] { world.controlCode("pnp SimIf0 1 KX0009"); });
    repeat("device-event source", [&] { world.controlCode("device-event KX0001 9001"); });
    repeat("frame source", [&] { world.controlCode("frame KX0001 1"); });
    repeat("node reader", [&] { tree.camera->GetRemoteNode("Width")->GetInt(); });
    std::atomic<int>* const handlers[] = {&tree.pnp, &tree.deviceEvents, &tree.buffers};
    const char* const kKinds[] = {"PnP", "device-event", "new-buffer"};
    const auto closeFrom = [&](std::atomic<int>* handler)
    {
        const int before = tree.closes;
        tree.closer = handler;
        return eventually([&] { return tree.closes > before; }) ? tree.outcome : "no close";
    };
    for (int round = 0; round < kRounds; ++round)
    {
        world.injectFault("TLClose", -1010);
        EXPECT_EQ("LowLevelException", closeFrom(handlers[round % 3])) << "round " << round;
        self->beat();
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_TRUE(deliveredAgain(*handlers[kind]))
                << "round " << round << ": the " << kKinds[kind] << " handler stopped";
        self->beat();
    }
    EXPECT_EQ("none", closeFrom(&tree.deviceEvents)) << "the next close closes";
    self->beat();
    stopAll();
    EXPECT_FALSE(tree.system->IsOpen());
    EXPECT_EQ(KXAPI2::Events::Unregistered, tree.iface->GetEventMode());
    EXPECT_EQ(KXAPI2::Events::Unregistered, tree.camera->GetEventMode());
}

} // namespace
} // namespace stress
