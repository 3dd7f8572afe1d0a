// Ordinary concurrent use of the public classes: calls on one object while another thread
// closes or destroys another object of the same class (or the same object), handlers that call
// into the library or end their own stream, and waits that a close must end.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tlconsumer/include/KXAPI2C.h"
#include "tlconsumer/include/KXAPI2Image.h"
#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;
using KXAPI2::Events::Polling;

// Three threads work on list objects that belong to three separate systems, so the only thing they
// can share is what the library keeps across systems. The test expects nothing beyond every call
// finishing while the lists of one system come and go.
TEST_F(StressTest, ListRefreshWhileListsOfAnotherSystemGo)
{
    // The temporary path string lives to the end of this declaration, which covers the constructor
    // call. The path in "other" is a named string instead, because the thread below builds a new
    // system from it on every pass.
    KXAPI2::System refreshed(producerCopy().c_str());
    refreshed.Open();
    KXAPI2::Interface* iface = openInterface("SimIf0");
    const std::string other = producerCopy();

    repeat("interface list refresh", [&] { refreshed.GetInterfaces()->Refresh(0); });
    repeat("device list refresh", [&] { iface->GetDevices()->Refresh(0); });
    repeat("system made and deleted",
           [&]
           {
               KXAPI2::System* system = new KXAPI2::System(other.c_str());
               system->Open();
               system->GetInterfaces()->Refresh(0);
               // The interfaces go through the list while the system is still open, and the system
               // itself goes after them, so each pass takes the lists apart in two steps beside
               // the running refreshes.
               system->GetInterfaces()->clear();
               delete system;
           });
    runFor(800);
    // The threads use this test's locals.
    stopAll();
}

// The two devices sit on different interfaces, and each thread touches the stream list of its own
// device only. Any clash therefore comes from what the library shares between the stream lists of
// unrelated devices.
TEST_F(StressTest, StreamListRefreshWhileAnotherDeviceDropsItsStream)
{
    openSystem();
    KXAPI2::Device* first = listedDevice("SimGev-KX0001", "SimIf0");
    first->Open();
    KXAPI2::Device* fourth = listedDevice("SimGev-KX0004", "SimIf1");
    fourth->Open();

    repeat("stream list refresh", [&] { first->GetDataStreams()->Refresh(); });
    repeat("stream erased",
           [&]
           {
               KXAPI2::DataStreamList* streams = fourth->GetDataStreams();
               // The refresh lists the stream again after the erase of the pass before. Without
               // it, later passes would have nothing to erase.
               streams->Refresh();
               streams->erase("Stream0");
           });
    runFor(800);
    // The threads use this test's locals.
    stopAll();
}

TEST_F(StressTest, DeviceEventsWhileNodesAreRead)
{
    KXAPI2::Device* camera = device("SimGev-KX0001");
    camera->Open();
    std::atomic<int> seen{0};
    camera->RegisterDeviceEvent(Handler);
    camera->RegisterDeviceEventHandler(&seen,
                                       [](void* owner, KXAPI2::Events::DeviceEvent* event)
                                       {
                                           event->GetName();
                                           ++*static_cast<std::atomic<int>*>(owner);
                                       });
    // The reader and the handler below the registration run on different threads: one reads a node
    // value of the device while the other reads the name of an event from the same device.
    repeat("node reader", [&] { EXPECT_GT(camera->GetRemoteNode("Width")->GetInt(), 0); });
    repeat("event source", [&] { world.control("device-event KX0001 9001"); });
    runFor(800);
    stopAll();
    // The handler counts into this test's local.
    camera->UnregisterDeviceEvent();
    // More than one delivery is required, so the handler has to have come back at least once after
    // its first run beside the reader.
    EXPECT_GT(seen.load(), 1);
}

// A handler that erases its own stream from the device's list: the erase works or fails with
// a code, and the stream's thread ends without touching the freed stream.
TEST_F(StressTest, NewBufferHandlerErasesItsOwnStream)
{
    world.control("set KX0001 frameRate=0");
    KXAPI2::Device* camera = device("SimGev-KX0001");
    camera->Open();
    for (int round = 0; round < 5; ++round)
    {
        // The stream is looked up anew in each round, because the round before removed it from the
        // list, either in the handler or by the clear at its end.
        KXAPI2::DataStream* stream = listedStream(camera);
        KXAPI2::DataStreamList* streams = camera->GetDataStreams();
        stream->Open();
        // The buffers belong to the round and are destroyed at the end of its body, after the
        // clear has dropped a stream that might still hold them.
        BufferSet buffers(2);
        buffers.queueOn(stream);
        // The handler is passed as a plain function, so its lambda can capture nothing, and its
        // user pointer already carries the list. The result therefore goes through a static, which
        // keeps its value between rounds and must be set back to 0, the mark for "handler not run
        // yet", before the handler is registered.
        static std::atomic<int> outcome;
        outcome = 0;
        stream->RegisterNewBufferEvent(Handler);
        stream->RegisterNewBufferEventHandler(streams, [](void* user, KXAPI2::Buffer*)
                                              { outcome = eraseStreamFromHandler(user); });
        stream->StartAcquisitionContinuous();
        world.control("frame KX0001 1");
        while (outcome == 0)
            std::this_thread::yield();
        self->beat();
        // If the erase in the handler failed, the stream is still listed, and this drops it from
        // outside the handler. If the erase worked, the list is already without it.
        streams->clear();
    }
}

// The same through the C interface: a handler closes its own stream.
TEST_F(StressTest, CHandlerClosesItsOwnStream)
{
    world.control("set KX0001 frameRate=0");
    KXAPI2_System* system = nullptr;
    KXAPI2_Interface* iface = nullptr;
    KXAPI2_Device* device = nullptr;
    // A fatal failure inside a helper returns from the helper only. The macro ends the test as
    // well, so the null handles are not used below.
    ASSERT_NO_FATAL_FAILURE(openCWorld(&system, &iface, &device));
    for (int round = 0; round < 5; ++round)
    {
        // The handler gets everything it needs through this struct. The result starts at 1, which
        // stands for "handler not run yet", and the loop below waits for it to change. The struct
        // lives on the stack of the round, so storing the result has to stay the last thing the
        // handler does with it.
        struct Context
        {
            KXAPI2_Device* device;
            KXAPI2_DataStream* stream = nullptr;
            std::atomic<int32_t> result{1};
        } context{device};
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(device, "Stream0", &context.stream));
        KXAPI2_Buffer* buffers[2] = {};
        ASSERT_NO_FATAL_FAILURE(announceCBuffers(context.stream, buffers, true));
        ASSERT_EQ(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(
                         context.stream, &context,
                         [](void* control, KXAPI2_Buffer*)
                         {
                             Context* c = static_cast<Context*>(control);
                             c->result = KXAPI2_Device_CloseDataStream(c->device, c->stream);
                         }));
        ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(context.stream));
        world.control("frame KX0001 1");
        while (context.result == 1)
            std::this_thread::yield();
        self->beat();
        // Two outcomes are accepted for a close from inside the handler: it worked (0), or it was
        // refused with -1004. With a refusal the stream is still open, and the block below closes
        // it from this thread.
        EXPECT_TRUE(context.result == 0 || context.result == -1004) << context.result;
        if (context.result != 0)
        {
            EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, context.stream));
        }
        // By now the stream is closed by one side or the other, so the buffers can be deleted
        // without a stream still using them.
        for (KXAPI2_Buffer* buffer : buffers)
            EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    }
    // The teardown goes from the inside out: the interface, then its system, then the producer
    // that was loaded for it.
    EXPECT_EQ(0, KXAPI2_System_CloseInterface(system, iface));
    EXPECT_EQ(0, KXAPI2_System_Close(system));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

// Handlers that call into a class while another thread destroys an object of that class.
class HandlerDuringDestruction : public StressTest,
                                 public ::testing::WithParamInterface<const char*>
{
};

TEST_P(HandlerDuringDestruction, NewBufferHandlerReadsNodes)
{
    const std::string how = GetParam();
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    BufferSet buffers(4);
    buffers.queueOn(stream);
    // The handler's lambda captures nothing and its user pointer is null, so the device and the
    // counter are statics. The same statics serve all three parameter values in one process, hence
    // the assignments before the handler is registered.
    static KXAPI2::Device* reader;
    static std::atomic<int> calls;
    reader = camera;
    calls = 0;
    stream->RegisterNewBufferEvent(Handler);
    stream->RegisterNewBufferEventHandler(nullptr,
                                          [](void*, KXAPI2::Buffer* buffer)
                                          {
                                              ++calls;
                                              // Many reads in each delivery make it likely that
                                              // the end below meets a handler in the middle of a
                                              // call. The counter goes up before the loop, so when
                                              // the main thread sees 3, the third delivery may
                                              // still have all 20 pairs of calls ahead of it.
                                              // Calls that fail because their owner has gone are
                                              // swallowed.
                                              for (int i = 0; i < 20; ++i)
                                              {
                                                  try
                                                  {
                                                      reader->GetRemoteNode("Width")->GetInt();
                                                      reader->IsOpen();
                                                  }
                                                  catch (KXAPI2::Exceptions::IException&)
                                                  {
                                                  }
                                              }
                                              // Queuing the buffer again keeps deliveries coming.
                                              // Without it the four buffers would be used up after
                                              // four frames.
                                              if (buffer != nullptr)
                                                  buffer->QueueBuffer();
                                          });
    stream->StartAcquisitionContinuous();
    while (calls < 3)
        std::this_thread::yield();
    self->beat();
    // The three ways end the stream from further and further outside: "close" closes the interface
    // of the device, "clear" empties that interface's device list, and "release" gives up the
    // whole system list.
    if (how == "close")
        camera->GetParent()->Close();
    else if (how == "clear")
        camera->GetParent()->GetDevices()->clear();
    else
        KXAPI2::SystemList::ReleaseInstance();
    self->beat();
}

// The handler asks the parent of the interface that delivers to it. The ways of ending act one
// level higher than in the test above: on the system, on its interface list, or on the system
// list.
TEST_P(HandlerDuringDestruction, PnPHandlerAsksTheSystem)
{
    const std::string how = GetParam();
    KXAPI2::Interface* iface = openInterface("SimIf0");
    static KXAPI2::System* system;
    static std::atomic<int> calls;
    system = iface->GetParent();
    calls = 0;
    iface->RegisterPnPEvent(Handler);
    iface->RegisterPnPEventHandler(nullptr,
                                   [](void*, KXAPI2::Events::PnPEvent*)
                                   {
                                       ++calls;
                                       for (int i = 0; i < 200; ++i)
                                       {
                                           try
                                           {
                                               system->IsOpen();
                                           }
                                           catch (KXAPI2::Exceptions::IException&)
                                           {
                                           }
                                       }
                                   });
    // The source runs on through the end of the objects and stops only at the end of the test, so
    // new events can arrive while the interface is being taken down.
    repeat("PnP source", [&] { world.controlCode("pnp SimIf0 1 KX0001"); });
    while (calls < 3)
        std::this_thread::yield();
    self->beat();
    if (how == "close")
        system->Close();
    else if (how == "clear")
        system->GetInterfaces()->clear();
    else
        KXAPI2::SystemList::ReleaseInstance();
    self->beat();
    stopAll();
}

// Three ways for two tests give six runs, and each run takes exactly one of the branches.
INSTANTIATE_TEST_SUITE_P(Ways, HandlerDuringDestruction,
                         ::testing::Values("close", "clear", "release"));

TEST_F(StressTest, StreamClosedWhileBuffersAreQueuedAndWaitedFor)
{
    KXAPI2::DataStream* stream = cameraStream();
    BufferSet buffers(4);
    // This counts the passes that reached a running acquisition and also steers the threads below.
    // At a count of 6, the queue thread picks buffer 6 % 4 = 2 and the read thread buffer 7 % 4 =
    // 3, so the two move through the set one buffer apart.
    std::atomic<int> opened{0};
    repeat("open and close",
           [&]
           {
               stream->Open();
               // The same four buffers are added on every pass, after the open and before the
               // acquisition starts, because the close of the pass before let them go.
               for (auto& buffer : buffers.buffers)
                   stream->GetBufferList()->Add(buffer.get());
               stream->StartAcquisitionContinuous();
               ++opened;
               // The pause gives the other three threads time on the open, acquiring stream before
               // the close cuts in.
               std::this_thread::sleep_for(std::chrono::milliseconds(5));
               stream->Close();
           });
    repeat("queue", [&] { buffers.buffers[opened % 4]->QueueBuffer(); });
    // The buffer's calls read its stream while the close lets the buffer go.
    repeat("read", [&] { buffers.buffers[(opened + 1) % 4]->GetFrameID(); });
    repeat("wait", [&] { stream->GetFilledBuffer(20); });
    runFor(800);
    // The producer may still fill the buffers' memory until the stream is closed.
    stopAll();
    // A pass that fails between its open and its close leaves the stream open. It has to be closed
    // here, before the buffer set goes out of scope.
    if (stream->IsOpen())
        stream->Close();
}

// Closes and destructions of owners while their objects are used: calls on objects that outlive
// the close repeat; the stream the close deletes has one long wait under way, which must end.
TEST_F(StressTest, OwnersGoWhileTheirObjectsAreUsed)
{
    openSystem();
    for (int round = 0; round < 6; ++round)
        try
        {
            // Every object is looked up again in each round, since the end of the round before may
            // have deleted the device and its stream.
            KXAPI2::Device* camera = listedDevice("SimGev-KX0001", "SimIf0");
            camera->Open();
            KXAPI2::Interface* iface = camera->GetParent();
            KXAPI2::System* system = iface->GetParent();
            KXAPI2::DataStream* stream = listedStream(camera);
            stream->Open();
            BufferSet buffers(4);
            buffers.queueOn(stream);
            repeat("wait",
                   [&, first = true]() mutable
                   {
                       if (!first)
                           return;
                       // The flag is cleared before the wait, not after it, because the wait may
                       // end with an exception. If it were still set then, the next pass would
                       // call into a stream that the owner's end has already deleted.
                       first = false;
                       stream->GetFilledBuffer(60000);
                   });
            repeat("interface texts",
                   [&]
                   {
                       iface->GetDisplayName();
                       iface->GetTLType();
                       iface->GetNode("InterfaceID");
                   });
            repeat("system nodes", [&] { system->GetNode("TLVendorName"); });
            runFor(200);
            // Rounds 0 and 3 close the interface, 1 and 4 empty its device list, and 2 and 5 close
            // the system. Each way thus runs twice, and the wait of 60 seconds is still under way
            // each time, since the threads have run for only about 200 ms.
            if (round % 3 == 0)
                iface->Close();
            else if (round % 3 == 1)
                iface->GetDevices()->clear();
            else
                system->Close();
            // The repeating threads go on for a moment after the end, so their calls also land on
            // an interface or system that is already closed.
            runFor(20);
            stopAll();
            // Only the rounds that closed the system come in here. The interface list is emptied
            // after the reopening, so that the next lookup builds it afresh.
            if (!system->IsOpen())
            {
                system->Open();
                system->GetInterfaces()->clear();
            }
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            FAIL() << "round " << round << ": " << e.GetFunctionName().get() << ": "
                   << e.GetErrorDescription().get();
        }
}

// A close or destruction never waits for a wait on an unrelated object, and ends every wait on
// its own.
TEST_F(StressTest, WaitsDoNotHoldUpUnrelatedDestruction)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    iface->RegisterPnPEvent(Polling);
    std::atomic<bool> polled{false};
    std::thread poller(
        [&]
        {
            KXAPI2::Events::PnPEvent event;
            polled = iface->GetPnPEvent(&event, 60000);
        });
    // The pause gives the poller time to get into its wait. The deletions below would prove
    // nothing if they came before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // These buffers belong to no stream and have nothing to do with the polled interface. If their
    // destruction waited for the poll, this loop would stand still, because the event that ends
    // the poll is sent only afterwards.
    for (int i = 0; i < 3; ++i)
        delete new KXAPI2::Buffer();
    self->beat();
    world.control("pnp SimIf0 1 KX0001");
    poller.join();
    EXPECT_TRUE(polled);
}

// Closing an interface, or destroying its system, ends a poll on the interface.
TEST_F(StressTest, OwnerEndEndsAPollOnItsInterface)
{
    for (const char* how : {"close", "release"})
        try
        {
            KXAPI2::Interface* iface = openInterface("SimIf0");
            iface->RegisterPnPEvent(Polling);
            std::atomic<bool> ended{false};
            std::thread poller(
                [&]
                {
                    KXAPI2::Events::PnPEvent event;
                    // An exception that leaves a thread's function terminates the process, so a
                    // poll that fails because its owner has gone is caught here. The flag is set
                    // after the block and so covers both a normal return and a failure.
                    try
                    {
                        iface->GetPnPEvent(&event, 60000);
                    }
                    catch (KXAPI2::Exceptions::IException&)
                    {
                    }
                    ended = true;
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The text is compared as a string, because comparing the two character pointers would
            // compare addresses.
            if (std::string(how) == "close")
                iface->Close();
            else
                KXAPI2::SystemList::ReleaseInstance();
            self->beat();
            poller.join();
            EXPECT_TRUE(ended) << how;
            // The "close" round leaves the system in the list, so it is released here and the
            // "release" round starts from nothing. In that round the release was already the end
            // under test.
            if (std::string(how) == "close")
                KXAPI2::SystemList::ReleaseInstance();
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            FAIL() << how << ": " << e.GetFunctionName().get() << ": "
                   << e.GetErrorDescription().get();
        }
}

TEST_F(StressTest, CloseEndsEveryWaitOnItsStream)
{
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back(
            [&]
            {
                try
                {
                    // No buffer is queued and no acquisition is started, so there is nothing to
                    // deliver. Each waiter can only come back with null or with an exception, and
                    // both count as ended.
                    EXPECT_EQ(nullptr, stream->GetFilledBuffer(60000));
                }
                catch (KXAPI2::Exceptions::IException&)
                {
                }
                ++ended;
            });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stream->Close();
    self->beat();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(3, ended.load());
}

// Node storage made on first use and command state, from several threads at once.
TEST_F(StressTest, NodeListsAndCommandsFromSeveralThreads)
{
    KXAPI2::Device* camera = device("SimGev-KX0001");
    camera->Open();
    // Three threads walk the same node tree and ask each node for its tree and list, so several of
    // them can be the first to ask the same node.
    for (int t = 0; t < 3; ++t)
        repeat("node lists " + std::to_string(t),
               [&]
               {
                   KXAPI2::NodeMap* tree = camera->GetRemoteNodeTree();
                   for (auto entry : *tree)
                   {
                       entry.second->GetNodeTree();
                       entry.second->GetNodeList();
                   }
               });
    repeat("command", [&] { camera->GetRemoteNode("TriggerSoftware")->Execute(); });
    // The state of the command is read on one thread while another executes it, both through the
    // same node.
    repeat("done", [&] { camera->GetRemoteNode("TriggerSoftware")->IsDone(); });
    runFor(500);
    // The threads use this test's locals.
    stopAll();
}

// The callback is set again and again while the stream switches between open and closed, so it
// meets the stream in either state and during the change. The callback itself does nothing, as no
// acquisition is started.
TEST_F(StressTest, ImageCallbackSetWhileTheStreamCloses)
{
    KXAPI2::DataStream* stream = cameraStream();
    repeat("open and close",
           [&]
           {
               stream->Open();
               stream->Close();
           });
    repeat("callback",
           [&]
           {
               regImgCall(
                   stream, [](KXAPI2::Buffer*, int32_t) {}, 1);
           });
    runFor(500);
    // The threads use this test's locals.
    stopAll();
}

// Images outlive the release of their processor: they keep the image library loaded.
TEST_F(StressTest, ImagesOutliveTheirProcessor)
{
    std::vector<uint8_t> pixels(64 * 32, 7);
    KXAPI2::Image* image = KXAPI2::ImageProcessor::GetInstance()->CreateImage(
        64, 32, "Mono8", pixels.data(), pixels.size());
    KXAPI2::ImageProcessor::ReleaseInstance();
    // RGB8 takes three bytes for each pixel, so 64 x 32 pixels need 6144 bytes. This call and the
    // conversion below already run without the processor that made the image.
    EXPECT_EQ(3u * 64 * 32, image->GetTransformBufferLength("RGB8"));
    std::vector<uint8_t> rgb(3 * 64 * 32);
    image->TransformImageToBuffer("RGB8", rgb.data(), rgb.size());
    // Byte 5 is the last channel of the second pixel. A grey value of 7 becomes 7 in all three
    // channels, so any byte of the result would do.
    EXPECT_EQ(7, rgb[5]);
    image->Release();

    KXAPI2_ImageProcessor* processor = nullptr;
    ASSERT_EQ(0, kxapi2_LoadImgProcessor(&processor));
    KXAPI2_Image* cImage = nullptr;
    ASSERT_EQ(0, KXAPI2_ImageProcessor_CreateImage(processor, 64, 32, "Mono8", pixels.data(),
                                                   pixels.size(), &cImage));
    EXPECT_EQ(0, kxapi2_UnloadImgProcessor(0));
    // The same order through the C interface: the processor is unloaded first, and releasing the
    // image afterwards must still succeed.
    EXPECT_EQ(0, KXAPI2_Image_Release(cImage));
}

// An image made on one thread while another releases the processor: the release waits for the
// call, whose image is whole (it outlives the processor), or the call fails as one on a released
// processor does. The maker makes one image per round and the release starts once that call
// has begun, so no call comes after the processor is gone.
TEST_F(StressTest, ImageMadeWhileTheProcessorIsReleased)
{
    std::vector<uint8_t> pixels(64 * 32, 7);
    int made = 0;
    for (int round = 0; round < 100; ++round)
    {
        // Each round needs a new instance, since the release at the end of the round before gave
        // up the last one.
        KXAPI2::ImageProcessor* processor = KXAPI2::ImageProcessor::GetInstance();
        std::atomic<bool> calling{false};
        KXAPI2::Image* image = nullptr;
        const auto results = race(
            "create an image",
            [&]
            {
                calling = true;
                image = processor->CreateImage(64, 32, "Mono8", pixels.data(), pixels.size());
            },
            "release the processor",
            [&]
            {
                // The release is held back until the maker is at its call, which brings the two
                // close together. Without this wait, the release could often be over before the
                // maker starts.
                while (!calling)
                    std::this_thread::yield();
                KXAPI2::ImageProcessor::ReleaseInstance();
            });
        ASSERT_EQ("none", results.second.type) << "round " << round;
        if (results.first.type != "none")
        {
            ASSERT_EQ("ObjectInvalidException", results.first.type)
                << "round " << round << ": " << results.first.description;
            // A failed call left the image null, so there is nothing to check or release in this
            // round.
            continue;
        }
        ++made;
        EXPECT_EQ(64u, image->GetWidth());
        std::vector<uint8_t> rgb(3 * 64 * 32);
        image->TransformImageToBuffer("RGB8", rgb.data(), rgb.size());
        EXPECT_EQ(7, rgb[5]);
        image->Release();
    }
    // Both outcomes are allowed, so the count is printed and not checked. With 60 made, for
    // example, the other 40 rounds ended in the exception accepted above.
    std::printf("%d of 100 images made before the release\n", made);
}

// A handler that unregisters its own stream's event is refused and changes nothing.
TEST_F(StressTest, HandlerUnregisteringItsOwnEventChangesNothing)
{
    world.control("set KX0001 frameRate=0");
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    BufferSet buffers(2);
    buffers.queueOn(stream);
    static std::atomic<int> mode;
    // The value -1 marks that the handler has not run yet. The static is set before the handler is
    // registered, and the loop below waits for it to change.
    mode = -1;
    stream->RegisterNewBufferEvent(Handler);
    stream->RegisterNewBufferEventHandler(stream,
                                          [](void* user, KXAPI2::Buffer*)
                                          {
                                              auto* own = static_cast<KXAPI2::DataStream*>(user);
                                              try
                                              {
                                                  own->UnregisterNewBufferEvent();
                                              }
                                              catch (KXAPI2::Exceptions::IException&)
                                              {
                                              }
                                              // The mode is read in the handler after the refused
                                              // call, whose exception was swallowed so that
                                              // control gets here. Storing it also ends the main
                                              // thread's wait, and it must still be the mode
                                              // registered above.
                                              mode = own->GetEventMode();
                                          });
    stream->StartAcquisitionContinuous();
    world.control("frame KX0001 1");
    while (mode == -1)
        std::this_thread::yield();
    EXPECT_EQ(Handler, mode.load());
}

// The trace names that the information calls report change while an open, also one of an open
// device, reads them from the producer (checked for races under ThreadSanitizer).
TEST_F(StressTest, NamesReadWhileTheirObjectsOpenAndClose)
{
    openSystem();
    KXAPI2::Device* device = listedDevice("SimGev-KX0001", "SimIf0");
    device->Open();
    // Opening and closing run on separate threads without any agreed order, so the device is also
    // opened while open and closed while closed. The two readers meet it in each of these states.
    repeat("device opened again", [&] { device->Open(); });
    repeat("device closed", [&] { device->Close(); });
    repeat("display name read", [&] { device->GetDisplayName(); });
    repeat("serial number read", [&] { device->GetSerialNumber(); });
    runFor(1500);
    stopAll();
}

} // namespace
} // namespace stress
