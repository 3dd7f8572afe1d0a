// Acquisition through the public classes: frames by polling and by handler with the test image,
// chunk features, a Bayer frame against the reference, the image callback, the stream's life
// cycle with its refusals, and the process's end while a handler makes images.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "tlconsumer/include/KXAPI2Image.h"
#include "PublicStreamSupport.h"

using namespace streamtest;

namespace
{

// Frames a handler received: checks each against the test image and queues it again.
struct Received
{
    // Guards the fields below, which the handler changes on the stream's thread while the test
    // waits in waitFor.
    std::mutex lock;
    std::condition_variable arrived;
    // IDs in order of arrival. A frame with a wrong image is listed too; a null buffer is not.
    std::vector<uint64_t> frameIds;
    int wrongImages = 0;
    int nullBuffers = 0;

    void take(KXAPI2::Buffer* buffer)
    {
        std::lock_guard<std::mutex> guard(lock);
        // A null buffer is only counted. It still satisfies waitFor, so the test fails at once
        // instead of sitting out the time limit.
        if (buffer == nullptr)
            ++nullBuffers;
        else
        {
            const uint64_t id = buffer->GetFrameID();
            if (!holdsTestImage(static_cast<const uint8_t*>(buffer->GetMemPtr()), kWidth, kHeight,
                                id))
                ++wrongImages;
            frameIds.push_back(id);
            // Queued last, after the ID and the pixels were read, because from here on the buffer
            // may be filled with a new frame.
            buffer->QueueBuffer();
        }
        arrived.notify_all();
    }
    // Waits until count frames came (or a generous limit passed); the number that came.
    size_t waitFor(size_t count)
    {
        // The wait counts null buffers but the result does not. With count 3, two frames and one
        // null buffer end the wait and return 2, so the caller's comparison fails.
        std::unique_lock<std::mutex> guard(lock);
        arrived.wait_for(guard, std::chrono::seconds(20),
                         [&] { return frameIds.size() + nullBuffers >= count; });
        return frameIds.size();
    }
};

// Turns the plain function the stream calls back into a call on the object given at registration.
// That object has to live until the handler is unregistered.
void onNewBuffer(void* user, KXAPI2::Buffer* buffer)
{
    static_cast<Received*>(user)->take(buffer);
}

// Globals, because an image callback is given only an integer and no pointer. They are atomic
// since the callback can run on the stream's thread.
std::atomic<int> g_imageCallbacks{0};
std::atomic<KXAPI2::Buffer*> g_lastImageBuffer{nullptr};

void onImage(KXAPI2::Buffer* buffer, int32_t user)
{
    // Adds the registered number instead of 1, so the sum also shows that the number was passed
    // through: one call registered with 10 gives 10.
    g_imageCallbacks += user;
    g_lastImageBuffer = buffer;
}

} // namespace

TEST_F(PublicStreamTest, FramesByPollingHoldTheTestImage)
{
    KXAPI2::BufferList* list = openWithBuffers(3);
    EXPECT_EQ(stream->GetPayloadSize(), uint64_t(kWidth) * kHeight);
    stream->StartAcquisitionContinuous();
    EXPECT_TRUE(stream->GetIsGrabbing());
    for (uint64_t frame = 1; frame <= 5; ++frame)
    {
        // One frames() call goes with each wait, so the loop's number is also the frame ID to
        // expect.
        frames();
        KXAPI2::Buffer* buffer = stream->GetFilledBuffer(5000);
        ASSERT_NE(buffer, nullptr);
        // The list is keyed by buffer ID, and looking up the ID of the delivered buffer must lead
        // to the very same object.
        EXPECT_EQ(list->find(buffer->GetID())->second, buffer);
        EXPECT_EQ(buffer->GetParent(), stream);
        EXPECT_EQ(buffer->GetFrameID(), frame);
        EXPECT_EQ(buffer->GetWidth(), kWidth);
        EXPECT_EQ(buffer->GetHeight(), kHeight);
        EXPECT_EQ(buffer->GetSizeFilled(), uint64_t(kWidth) * kHeight);
        EXPECT_FALSE(buffer->GetIsIncomplete());
        EXPECT_TRUE(buffer->GetImagePresent());
        EXPECT_STREQ(buffer->GetPixelFormat().get(), "Mono8");
        EXPECT_STREQ(buffer->GetPayloadType().get(), "Image");
        EXPECT_TRUE(holdsTestImage(static_cast<const uint8_t*>(buffer->GetMemPtr()), kWidth,
                                   kHeight, frame));
        // Five frames pass through three buffers, so each buffer has to go back once its checks
        // are done. Afterwards all three count as queued.
        buffer->QueueBuffer();
    }
    EXPECT_EQ(list->GetDeliveredCount(), 5u);
    EXPECT_EQ(list->GetAnnouncedCount(), 3u);
    EXPECT_EQ(list->GetQueuedCount(), 3u);
    stream->StopAcquisition();
    EXPECT_FALSE(stream->GetIsGrabbing());
    // Nothing more comes: the wait ends empty.
    EXPECT_EQ(stream->GetFilledBuffer(0), nullptr);
}

TEST_F(PublicStreamTest, FramesByHandlerOnTheStreamsThread)
{
    openWithBuffers(3);
    Received received;
    // An opened stream is in polling mode, so the mode is changed before the handler is
    // registered.
    stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
    EXPECT_EQ(stream->GetEventMode(), KXAPI2::Events::Handler);
    stream->RegisterNewBufferEventHandler(&received, &onNewBuffer);
    stream->StartAcquisitionContinuous();
    // One frame at a time: the handler queues each buffer again after its check.
    for (size_t frame = 1; frame <= 6; ++frame)
    {
        frames();
        // waitFor returns the number that really came, so this fails both when a frame is missing
        // and when one comes too many.
        ASSERT_EQ(received.waitFor(frame), frame);
    }
    // Unregistering comes first because the results are then read without the lock, and because
    // received lives on this function's stack.
    stream->UnregisterNewBufferEvent();
    EXPECT_EQ(stream->GetEventMode(), KXAPI2::Events::Unregistered);
    EXPECT_EQ(received.wrongImages, 0);
    EXPECT_EQ(received.nullBuffers, 0);
    EXPECT_EQ(received.frameIds, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    // Polling needs polling mode again.
    const Caught refused = caught([&] { stream->GetFilledBuffer(0); });
    // A wrong mode throws, while null from GetFilledBuffer means that no buffer came in time.
    EXPECT_EQ(refused.type, "NotInitializedException");
    EXPECT_EQ(refused.description, "The current Event Mode does not support this function.");
    stream->RegisterNewBufferEvent(KXAPI2::Events::Polling);
    EXPECT_EQ(stream->GetFilledBuffer(0), nullptr);
}

TEST_F(PublicStreamTest, AFailingHandlerIsTracedAndDeliveryGoesOn)
{
    openWithBuffers(2);
    // Static, because a lambda without captures, as a plain function pointer needs, cannot reach a
    // local variable. It is set to zero each time since it keeps its value when the test is
    // repeated in one process.
    static std::atomic<int> calls{0};
    calls = 0;
    stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
    stream->RegisterNewBufferEventHandler(nullptr,
                                          [](void*, KXAPI2::Buffer* buffer)
                                          {
                                              // Counting and queueing come before the throw. With
                                              // two buffers for three frames, a buffer lost to the
                                              // exception would leave the third frame without one.
                                              ++calls;
                                              buffer->QueueBuffer();
                                              throw std::runtime_error("handler failed");
                                          });
    stream->StartAcquisitionContinuous();
    for (int frame = 0; frame < 3; ++frame)
    {
        frames();
        // Waits for one call more than the frames before: in round 0 until calls is 1. The limit
        // is 2000 x 5 ms, so 10 seconds.
        for (int spin = 0; spin < 2000 && calls <= frame; ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(calls.load(), 3);
    stream->UnregisterNewBufferEvent();
}

TEST_F(PublicStreamTest, AHandlerCannotUnregisterItsOwnStream)
{
    openWithBuffers(1);
    // Takes the stream into the handler and brings the type of the exception back out.
    struct Attempt
    {
        KXAPI2::DataStream* stream;
        std::string type;
        // Set after type was written. The test polls this flag, so once it is true the string can
        // be read on the other thread.
        std::atomic<bool> done{false};
    } attempt{stream, "", {}};
    stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
    stream->RegisterNewBufferEventHandler(
        &attempt,
        [](void* user, KXAPI2::Buffer*)
        {
            auto* a = static_cast<Attempt*>(user);
            // caught turns the exception into a value here, so none leaves the handler.
            a->type = caught([&] { a->stream->UnregisterNewBufferEvent(); }).type;
            a->done = true;
        });
    stream->StartAcquisitionContinuous();
    frames();
    for (int spin = 0; spin < 4000 && !attempt.done; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(attempt.type, "ResourceInUseException");
    // The same call works from the test's own thread. It also has to come before the return, since
    // the handler was given the address of a local.
    stream->UnregisterNewBufferEvent();
}

TEST_F(PublicStreamTest, DestroyingAStreamWhoseHandlerWaitsAtItsGatesEnds)
{
    openWithBuffers(2);
    static std::atomic<bool> inHandler{false};
    inHandler = false;
    stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
    stream->RegisterNewBufferEventHandler(
        stream,
        [](void* user, KXAPI2::Buffer*)
        {
            // Tells the test that the handler is running, so that the stream is destroyed in the
            // middle of the calls below. Their results are ignored: they may succeed or throw,
            // depending on how far the destruction has got.
            inHandler = true;
            // Calls into the stream while it is destroyed.
            for (int i = 0; i < 50; ++i)
                caught([&] { static_cast<KXAPI2::DataStream*>(user)->GetPayloadSize(); });
        });
    stream->StartAcquisitionContinuous();
    frames();
    for (int spin = 0; spin < 4000 && !inHandler; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Destroys the stream object while its handler still calls into it. If the two waited for each
    // other the test would hang here. The stream pointer is not used after this line.
    streams->clear();
    EXPECT_EQ(streams->size(), 0u);
    // The device's stream opens again through a fresh list entry.
    streams->Refresh();
    // A new object for the same device stream. That it opens shows that the destruction also
    // closed the stream at the device.
    KXAPI2::DataStream* again = (*streams)["Stream0"];
    again->Open();
    EXPECT_TRUE(again->IsOpen());
}

TEST_F(PublicStreamTest, ChunkFeaturesAndALayoutChange)
{
    world.control("set KX0001 chunkMode=true chunkPayloadType=5");
    // Leaves 64 bytes more than the pixels need, as room for the chunk data sent with the image.
    openWithBuffers(2, size_t(kWidth) * kHeight + 64);
    stream->StartAcquisitionContinuous();
    frames();
    KXAPI2::Buffer* buffer = stream->GetFilledBuffer(5000);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer->GetPayloadType().get(), "ImageExt");
    // The layout ID is what tells a change of chunks: 2 with the geometry chunk, 1 once it is
    // switched off below.
    EXPECT_EQ(buffer->GetChunkLayoutID(), 2u);
    KXAPI2::NodeMap* chunks = buffer->GetChunkNodeTree();
    // Asking twice gives the same node map; it is not built anew for each call.
    EXPECT_EQ(buffer->GetChunkNodeTree(), chunks);
    EXPECT_EQ(chunks->GetNode("ChunkWidth")->GetInt(), int64_t(kWidth));
    EXPECT_EQ(chunks->GetNode("ChunkHeight")->GetInt(), int64_t(kHeight));
    // A read past the image chunk's block is refused.
    KXAPI2::Node* image = chunks->GetNode("ChunkImage");
    ASSERT_EQ(image->getLength(), uint64_t(kWidth) * kHeight);
    // One byte more than the chunk holds, and the vector really has that room, so the refusal
    // concerns the chunk and not the caller's memory.
    std::vector<uint8_t> bytes(image->getLength() + 1);
    EXPECT_NE(caught([&] { image->get(bytes.data(), bytes.size()); }).type, "none");
    // From here the buffer may be filled again, so the nodes taken from its chunk tree are not
    // used any more.
    buffer->QueueBuffer();

    // Without the geometry chunk the next delivery rebuilds the chunk features.
    world.control("set KX0001 chunkGeometry=false");
    frames();
    buffer = stream->GetFilledBuffer(5000);
    ASSERT_NE(buffer, nullptr);
    // Only the features of the missing chunk disappear: ChunkWidth is gone and ChunkImage stays.
    EXPECT_EQ(buffer->GetChunkLayoutID(), 1u);
    EXPECT_FALSE(buffer->GetChunkNodeTree()->GetNodePresent("ChunkWidth"));
    EXPECT_TRUE(buffer->GetChunkNodeTree()->GetNodePresent("ChunkImage"));
}

TEST_F(PublicStreamTest, ABayerFrameConvertsAsTheReferenceDoes)
{
    constexpr uint32_t kW = 64;
    constexpr uint32_t kH = 48;
    world.control("set KX0001 pixelFormat=BayerRG8 width=64 height=48");
    // 64 x 48 at one byte per pixel is 3072 bytes. One buffer is enough because it is not queued
    // again, which also keeps its pixels unchanged for the conversions.
    openWithBuffers(1, kW * kH);
    stream->StartAcquisitionContinuous();
    frames();
    KXAPI2::Buffer* buffer = stream->GetFilledBuffer(5000);
    ASSERT_NE(buffer, nullptr);
    ASSERT_STREQ(buffer->GetPixelFormat().get(), "BayerRG8");
    const auto* bayer = static_cast<const uint8_t*>(buffer->GetMemPtr());
    const std::vector<uint8_t> expected = referenceBayerRG8ToRGB8(bayer, kW, kH);

    KXAPI2::ImageProcessor* processor = KXAPI2::ImageProcessor::GetInstance();
    KXAPI2::Image* frame = processor->CreateImage(kW, kH, buffer->GetPixelFormat(),
                                                  buffer->GetMemPtr(), buffer->GetMemSize());
    // The image works directly on the buffer's memory without a copy, so the buffer must not go
    // back to the stream before the image is released.
    EXPECT_EQ(frame->GetBuffer(), buffer->GetMemPtr());
    EXPECT_EQ(frame->GetTransformBufferLength("RGB8"), expected.size());
    // The converted image comes back through a pointer argument. It is a separate object with a
    // Release of its own.
    KXAPI2::Image* rgb = nullptr;
    frame->TransformImage("RGB8", &rgb);
    ASSERT_NE(rgb, nullptr);
    EXPECT_STREQ(rgb->GetPixelformat().get(), "RGB8");
    const auto* converted = static_cast<const uint8_t*>(rgb->GetBuffer());
    EXPECT_EQ(std::vector<uint8_t>(converted, converted + expected.size()), expected);
    std::vector<uint8_t> into(expected.size());
    frame->TransformImageToBuffer("RGB8", into.data(), into.size());
    EXPECT_EQ(into, expected);
    // Both images are released before the processor that they came from.
    rgb->Release();
    frame->Release();
    KXAPI2::ImageProcessor::ReleaseInstance();
}

TEST_F(PublicStreamTest, TheImageCallbackSeesCompleteBuffersFirst)
{
    openWithBuffers(2);
    // The counter and the buffer pointer are shared by several tests, so each test resets what it
    // checks.
    g_imageCallbacks = 0;
    g_lastImageBuffer = nullptr;
    // Without a stream the registration is refused by returning false, not by an exception.
    EXPECT_FALSE(regImgCall(nullptr, &onImage, 1));
    ASSERT_TRUE(regImgCall(stream, &onImage, 10));
    stream->StartAcquisitionContinuous();
    frames();
    KXAPI2::Buffer* buffer = stream->GetFilledBuffer(5000);
    ASSERT_NE(buffer, nullptr);
    // The value is already 10 when GetFilledBuffer returns: the callback ran before the polling
    // caller got the buffer, and it saw the same one.
    EXPECT_EQ(g_imageCallbacks.load(), 10);
    EXPECT_EQ(g_lastImageBuffer.load(), buffer);
    buffer->QueueBuffer();
    // A null function removes the callback. The next frame is still delivered, and the sum stays
    // at 10.
    ASSERT_TRUE(regImgCall(stream, nullptr, 0));
    frames();
    ASSERT_NE(stream->GetFilledBuffer(5000), nullptr);
    EXPECT_EQ(g_imageCallbacks.load(), 10);
    stream->Close();
    // A closed stream takes no callback.
    EXPECT_FALSE(regImgCall(stream, &onImage, 1));
}

// A close the producer refuses keeps the stream open, its image callback included.
TEST_F(PublicStreamTest, ARefusedCloseKeepsTheImageCallback)
{
    openWithBuffers(2);
    g_imageCallbacks = 0;
    ASSERT_TRUE(regImgCall(stream, &onImage, 10));
    // Makes the producer's DSClose fail for the first Close. The Close at the end of the test is
    // not wrapped in caught, so the fault must be used up by then.
    world.injectFault("DSClose", -1010);
    EXPECT_EQ("LowLevelException", caught([&] { stream->Close(); }).type);
    ASSERT_TRUE(stream->IsOpen());
    stream->StartAcquisitionContinuous();
    frames();
    // The frame arrives and the callback adds its 10, so the refused close has undone neither the
    // buffers nor the registration.
    ASSERT_NE(stream->GetFilledBuffer(5000), nullptr);
    EXPECT_EQ(g_imageCallbacks.load(), 10);
    stream->Close();
}

namespace
{

// An image callback that ends what it can reach: the stream's own close, its device's or system's
// close, or the stream's erasure from its list; on the polling caller's thread or the handler's.
struct ImageCallbackEnd
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // True when the stream's own thread runs the callback, false when the thread inside
    // GetFilledBuffer does.
    bool onHandlerThread;
    // "stream", "device" or "system" selects what is closed; other text erases the stream from its
    // list.
    const char* ends;
    // What the end threw ("none" when it returned).
    const char* outcome;
};

// GoogleTest finds this function through the argument's namespace and prints the name where it
// would otherwise dump the struct's bytes.
void PrintTo(const ImageCallbackEnd& end, std::ostream* out)
{
    *out << end.name;
}

// What the test and the image callback share. There is one global object, because the callback has
// no pointer argument for it.
struct EndingCallback
{
    std::function<void()> end;
    std::atomic<int> calls{0};
    std::string outcome;
    // Set last, after outcome is complete, so a test that sees it true can read the string.
    std::atomic<bool> done{false};
};

EndingCallback g_endingCallback;

void onImageEnds(KXAPI2::Buffer*, int32_t)
{
    // Only the first call acts. A later one would try to end something already ended and overwrite
    // the outcome.
    if (g_endingCallback.calls++ != 0)
        return;
    // An exception from a refused end is recorded here and does not travel on through the caller
    // of the callback.
    g_endingCallback.outcome = caught(g_endingCallback.end).type;
    g_endingCallback.done = true;
}

// Leaves the buffer alone, as the image callback may already have closed or erased its stream.
void ignoreBuffer(void*, KXAPI2::Buffer*) {}

class ImageCallbackEnds : public PublicStreamTest,
                          public ::testing::WithParamInterface<ImageCallbackEnd>
{
};

} // namespace

TEST_P(ImageCallbackEnds, WhatItCanReach)
{
    const ImageCallbackEnd& c = GetParam();
    KXAPI2::System* system = KXAPI2::SystemList::GetInstance()->begin()->second;
    openWithBuffers(2);
    // A copy, which the lambda copies again, since the function is kept in a global and outlives
    // this call.
    const std::string ends = c.ends;
    // Reset for every case, as the global carries over from the one before. The outcome needs no
    // reset because it is written before done is set.
    g_endingCallback.calls = 0;
    g_endingCallback.done = false;
    g_endingCallback.end = [this, system, ends]
    {
        if (ends == "stream")
            stream->Close();
        else if (ends == "device")
            camera->Close();
        else if (ends == "system")
            system->Close();
        else
            streams->erase("Stream0");
    };
    // The number is 0 because onImageEnds ignores it.
    ASSERT_TRUE(regImgCall(stream, &onImageEnds, 0));
    if (c.onHandlerThread)
    {
        stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
        stream->RegisterNewBufferEventHandler(nullptr, &ignoreBuffer);
    }
    stream->StartAcquisitionContinuous();
    frames();
    // The result is dropped on purpose: by the time this returns the stream may be closed or
    // erased, and the buffer with it.
    if (!c.onHandlerThread)
        stream->GetFilledBuffer(5000);
    // On the polling path the callback has normally run by now; on the handler path this gives it
    // up to 5 seconds.
    for (int i = 0; i < 5000 && !g_endingCallback.done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_endingCallback.done);
    EXPECT_EQ(g_endingCallback.outcome, c.outcome);
    // After an erase the stream object is gone, so only the list may be asked. Otherwise the
    // stream is open exactly when the end threw: HandlerStream stays open after its
    // ResourceInUseException, while PollingDevice reports "none" and is closed.
    if (ends == "erase")
        EXPECT_EQ(streams->size(), 0u);
    else
        EXPECT_EQ(stream->IsOpen(), g_endingCallback.outcome != "none");
}

// The handler cannot close its own stream (its close would wait for its own thread).
INSTANTIATE_TEST_SUITE_P(
    Ends, ImageCallbackEnds,
    ::testing::Values(ImageCallbackEnd{"PollingStream", false, "stream", "none"},
                      ImageCallbackEnd{"PollingDevice", false, "device", "none"},
                      ImageCallbackEnd{"PollingErase", false, "erase", "none"},
                      ImageCallbackEnd{"HandlerStream", true, "stream", "ResourceInUseException"},
                      ImageCallbackEnd{"HandlerDevice", true, "device", "none"},
                      ImageCallbackEnd{"HandlerSystem", true, "system", "none"},
                      ImageCallbackEnd{"HandlerErase", true, "erase", "none"}),
    [](const ::testing::TestParamInfo<ImageCallbackEnd>& info) { return info.param.name; });

TEST_F(PublicStreamTest, CancelEndsALongWait)
{
    openWithBuffers(1);
    stream->StartAcquisitionContinuous();
    std::atomic<bool> waiting{false};
    // A marker for "not returned yet" that is only compared and never followed. Null cannot serve,
    // since it is the result expected from a cancelled wait.
    KXAPI2::Buffer* const pending = reinterpret_cast<KXAPI2::Buffer*>(1);
    std::atomic<KXAPI2::Buffer*> result{pending};
    std::thread waiter(
        [&]
        {
            // Set before the call, so the other thread can see it while the wait has not begun. A
            // single cancel could therefore come too early.
            waiting = true;
            result = stream->GetFilledBuffer(10000);
        });
    while (!waiting)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    // A cancel only ends a wait that runs: repeat until the waiter has ended.
    while (result == pending && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    {
        stream->CancelGetFilledBuffer();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // If no cancel took effect, the waiter would end by its own timeout of 10 seconds, and the
    // limit of 5 seconds below would catch that.
    waiter.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PublicStreamTest, ClosingEndsAWaitOnAnotherThread)
{
    openWithBuffers(1);
    std::atomic<bool> waiting{false};
    std::atomic<bool> ended{false};
    std::thread waiter(
        [&]
        {
            waiting = true;
            // Null and an exception are both acceptable here. What counts is that the call comes
            // back at all, which ended records.
            caught([&] { stream->GetFilledBuffer(10000); });
            ended = true;
        });
    while (!waiting)
        std::this_thread::yield();
    // The waiter is inside its wait by then (a wait that starts later fails at the closed stream).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    // The wait is still running on the other thread, and closing has to wake it. The limit of 5
    // seconds is half the waiter's timeout, so a wait that merely ran out fails the test.
    stream->Close();
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(stream->IsOpen());
}

TEST_F(PublicStreamTest, LifeCycleRefusalsAndTheirTexts)
{
    // Before Open.
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_NE(stream->GetReserved(), nullptr);
    // Before Open the refusals differ by call: this one has its own text, four others share one,
    // and GetFilledBuffer names yet another object.
    Caught c = caught([&] { stream->GetBufferList(); });
    EXPECT_EQ(c.type, "NotInitializedException");
    EXPECT_EQ(c.description, "DataStream not opened.");
    // Close is among them: closing a stream that is not open is an error, not a call without
    // effect.
    for (const auto& call : std::vector<std::function<void()>>{[&] { stream->GetID(); },
                                                               [&] { stream->GetIsGrabbing(); },
                                                               [&] { stream->StartAcquisition(1); },
                                                               [&] { stream->Close(); }})
    {
        c = caught(call);
        EXPECT_EQ(c.type, "ObjectInvalidException");
        EXPECT_EQ(c.description, "Access to an invalid DataStream InternalPP object.");
    }
    c = caught([&] { stream->GetFilledBuffer(0); });
    EXPECT_EQ(c.type, "NotInitializedException");
    EXPECT_EQ(c.description, "The corresponding CGenTLModule object is not open.");

    // Open twice.
    stream->Open();
    // The refused second Open does no harm: the stream still answers the calls that follow.
    c = caught([&] { stream->Open(); });
    EXPECT_EQ(c.type, "ResourceInUseException");
    EXPECT_EQ(c.description, "DataStream Stream0 is already opened.");
    EXPECT_STREQ(stream->GetID().get(), "Stream0");
    EXPECT_EQ(stream->GetParent(), camera);
    EXPECT_STREQ(stream->GetTLType().get(), "GEV");

    // A buffer never added: not announced, not queueable.
    KXAPI2::Buffer* loose = makeBuffer();
    // The buffer was made but not added to the list, and queueing goes through the list.
    c = caught([&] { loose->QueueBuffer(); });
    EXPECT_EQ(c.type, "NotAvailableException");
    EXPECT_EQ(c.description, "Function not available, Buffer is not in BufferList. Please first "
                             "add the Buffer to the BufferList.");

    // Mode 3 is refused and leaves the mode.
    c = caught([&] { stream->RegisterNewBufferEvent(KXAPI2::Events::EventMode(3)); });
    EXPECT_EQ(c.type, "InvalidParameterException");
    // Polling is the mode after Open without any registration, and the refused value has not
    // replaced it.
    EXPECT_EQ(stream->GetEventMode(), KXAPI2::Events::Polling);

    // Close, and Open again gives a stream that passes every check.
    stream->Close();
    EXPECT_FALSE(stream->IsOpen());
    stream->Open();
    EXPECT_EQ(stream->GetPayloadSize(), uint64_t(kWidth) * kHeight);
    EXPECT_EQ(stream->GetFilledBuffer(0), nullptr);
}

TEST_F(PublicStreamTest, FlushModesMoveBuffersBetweenTheQueues)
{
    KXAPI2::BufferList* list = openWithBuffers(3);
    EXPECT_EQ(list->GetQueuedCount(), 3u);
    // Discarding only empties the queue, from 3 to 0. The buffers stay in the list and stay
    // announced, so they can be queued again without being added anew.
    list->DiscardAllBuffers();
    EXPECT_EQ(list->GetQueuedCount(), 0u);
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(list->GetAnnouncedCount(), 3u);
    list->FlushUnqueuedToInputQueue();
    EXPECT_EQ(list->GetQueuedCount(), 3u);

    // Input to output: the queued buffers come out without a frame.
    stream->StartAcquisitionContinuous();
    // No frames() call comes before this, so the three buffers reach the output queue without a
    // picture. The loop below takes each one out and queues it again.
    list->FlushInputToOutputQueue();
    EXPECT_EQ(list->GetQueuedCount(), 0u);
    for (int i = 0; i < 3; ++i)
    {
        KXAPI2::Buffer* buffer = stream->GetFilledBuffer(5000);
        ASSERT_NE(buffer, nullptr);
        buffer->QueueBuffer();
    }
    // Discarding the output queue loses its buffers until they are queued again.
    list->FlushInputToOutputQueue();
    // Unlike the flush before it, this drops the waiting buffers: polling finds none, and none has
    // gone back to the input queue either.
    list->DiscardOutputBuffers();
    EXPECT_EQ(stream->GetFilledBuffer(0), nullptr);
    EXPECT_EQ(list->GetQueuedCount(), 0u);
    list->FlushUnqueuedToInputQueue();
    EXPECT_EQ(list->GetQueuedCount(), 3u);
    // All to input: the output queue's buffers too.
    list->FlushInputToOutputQueue();
    // Here the buffers return from the output queue straight to the input queue, so 3 are queued
    // and none is left to fetch.
    list->FlushAllToInputQueue();
    EXPECT_EQ(list->GetQueuedCount(), 3u);
    EXPECT_EQ(stream->GetFilledBuffer(0), nullptr);
    // A real frame at the end shows that the buffers still work after all these moves.
    frames();
    EXPECT_NE(stream->GetFilledBuffer(5000), nullptr);
    stream->StopAcquisition();
}

TEST_F(PublicStreamTest, StreamListKeepsItsStreamsAcrossRefreshes)
{
    KXAPI2::DataStreamList::iterator first = streams->begin();
    EXPECT_STREQ(first->first.get(), "Stream0");
    EXPECT_EQ(first->second, stream);
    // A refresh keeps the objects it already has: the lookup returns the same pointer, so pointers
    // held by a caller stay usable.
    streams->Refresh();
    EXPECT_EQ((*streams)["Stream0"], stream);
    EXPECT_TRUE(++first == streams->end());
    KXAPI2::DataStreamList::iterator found = streams->find("Stream0");
    EXPECT_EQ(found->second, stream);
    EXPECT_TRUE(++found == streams->end());
    EXPECT_TRUE(streams->find("Stream9") == streams->end());
    // The three ways to name an unknown ID differ: the index operator throws, find returns end,
    // and erase returns 0.
    const Caught absent = caught([&] { (*streams)["Stream9"]; });
    EXPECT_EQ(absent.type, "InvalidParameterException");
    EXPECT_EQ(absent.description, "The ID Stream9 is not in list.");
    EXPECT_EQ(streams->erase("Stream9"), 0u);

    // Erasing an open stream closes it at the device: the next one opens again.
    stream->Open();
    // Destroys the stream object, so the stream pointer is not used after this line.
    EXPECT_EQ(streams->erase("Stream0"), 1u);
    EXPECT_EQ(streams->size(), 0u);
    streams->Refresh();
    (*streams)["Stream0"]->Open();
    // A device that is closed offers no list.
    streams->clear();
    camera->Close();
    const Caught closed = caught([&] { camera->GetDataStreams(); });
    EXPECT_EQ(closed.type, "NotInitializedException");
    EXPECT_EQ(closed.description, "Device not opened.");
}

namespace
{

// Tells the main thread of the ending process that the handler is at work.
std::atomic<bool> g_makingImages{false};

// Makes images of the buffer and reads their node maps for half a second, whatever happens
// meanwhile; user is the image processor.
void makeImages(void* user, KXAPI2::Buffer* buffer)
{
    auto* processor = static_cast<KXAPI2::ImageProcessor*>(user);
    g_makingImages = true;
    // The exit begins soon after the flag is set, so most of this half second overlaps with the
    // end of the process.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end)
    {
        // Each round goes the whole way: make an image, read a node of it, release it. The buffer
        // is not queued again, so its memory stays in place throughout.
        KXAPI2::Image* image = processor->CreateImage(kWidth, kHeight, buffer->GetPixelFormat(),
                                                      buffer->GetMemPtr(), buffer->GetMemSize());
        image->GetNode("Width")->GetInt();
        image->Release();
    }
}

using PublicStreamDeathTest = PublicStreamTest;

} // namespace

// The process ends while a handler makes images: the handler works on with everything it uses
// until the library stops it (a use of something gone ends the process with a sanitizer report
// or a crash).
TEST_F(PublicStreamDeathTest, TheProcessEndsWhileAHandlerMakesImages)
{
    // The child starts afresh: no thread of this process is copied half-way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs only in the child process. std::exit runs the destructors of static
    // objects while the handler's thread is still busy, and only a normal end with code 0 passes;
    // an end by a signal does not.
    EXPECT_EXIT(
        {
            openWithBuffers(2);
            KXAPI2::ImageProcessor* processor = KXAPI2::ImageProcessor::GetInstance();
            stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
            stream->RegisterNewBufferEventHandler(processor, makeImages);
            stream->StartAcquisitionContinuous();
            frames();
            while (!g_makingImages)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
