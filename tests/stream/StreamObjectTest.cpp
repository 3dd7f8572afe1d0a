// Data stream and buffer objects against the simulated producer: opening, information,
// announcing, queueing, revoking, flushing, acquisition and their failures.
#include "tests/stream/StreamTestSupport.h"
#include "tests/support/TraceCapture.h"
#include "tlconsumer/stream/StreamText.h"

using namespace streamtest;

namespace
{

// Takes stream and buffer objects through their life without requesting a single frame. A buffer
// is announced to the stream, then queued, which hands it to the producer; a flush takes it back,
// and only then can it be revoked. Results are checked by return code and last error text, and in
// places by trace lines or the simulator's call log. The fixture leaves the stream closed, so
// tests open it themselves or build unbound objects.
class StreamObjectTest : public SimStreamTest
{
protected:
    // Reads a numeric value into 8 bytes. A failed read is recorded as a test failure and the test
    // goes on with whatever value holds, 0 if nothing was written.
    uint64_t streamCount(int32_t command)
    {
        uint64_t value = 0;
        uint64_t size = sizeof(value);
        int32_t type = 0;
        EXPECT_EQ(stream->getInfo(command, &type, &value, &size), GC_ERR_SUCCESS)
            << lastErrorText();
        return value;
    }
    // Uses the same HexPointer as the expected trace name further down, where the digits stand
    // without the 0x that the messages carry.
    static std::string hex(const void* p) { return std::string("0x") + HexPointer(p).text; }
};

} // namespace

TEST_F(StreamObjectTest, OpenNamesTheStreamAndAnswersItsInformation)
{
    TraceCapture trace;
    openStream();
    EXPECT_STREQ(stream->getTraceName().GetString(), "DataStreamObj_Stream0");
    EXPECT_TRUE(stream->isBound());
    EXPECT_EQ(stream->getDevice(), device);
    EXPECT_TRUE(trace.contains("DataSreamObj; ctor"));
    EXPECT_TRUE(trace.contains("OpenDataStream; data stream Stream0 opened"));

    uint64_t size = 0;
    int32_t type = 0;
    // With a null destination the call only answers how many bytes are needed, so size may go in
    // as 0.
    ASSERT_EQ(stream->getInfo(STREAM_INFO_TLTYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u); // "GEV" with its NUL
    EXPECT_EQ(streamCount(STREAM_INFO_PAYLOAD_SIZE), uint64_t(kWidth) * kHeight);
    // The type pointer is required even when only the size is asked for.
    EXPECT_EQ(stream->getInfo(STREAM_INFO_ID, nullptr, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, iType is NULL");
}

TEST_F(StreamObjectTest, AStreamOpensOnceAndClosesOnlyWhatTheDeviceHolds)
{
    openStream();
    CDataStreamObj* second = nullptr;
    EXPECT_EQ(device->OpenDataStream("Stream0", &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(lastErrorText(), "DataStream Stream0 is already opened.");
    EXPECT_EQ(second, nullptr);
    // Stream0 is still open, yet the answer is not GC_ERR_RESOURCE_IN_USE: the output pointer is
    // checked before the stream's state.
    EXPECT_EQ(device->OpenDataStream("Stream0", nullptr), GC_ERR_INVALID_PARAMETER);

    // Same device and same name as the open stream, but another object. The refusal shows that the
    // device looks for the object itself and does not match by name.
    CDataStreamObj foreign(device, "Stream0", nullptr, "Kalvor");
    EXPECT_EQ(device->CloseDataStream(&foreign), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Data stream object is not in list");

    uint32_t count = 0;
    ASSERT_EQ(device->GetNumDataStreams(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    CKxString id;
    ASSERT_EQ(device->GetDataStreamID(0, &id), GC_ERR_SUCCESS);
    EXPECT_STREQ(id.GetString(), "Stream0");

    // Closing must also take the stream off the device's list, or the second opening would be
    // refused as already open.
    closeStream();
    openStream(); // closed, it opens again
}

TEST_F(StreamObjectTest, AnUnboundStreamRefusesEveryCall)
{
    // Built directly and not opened through the device: it has a producer handle but is bound to
    // no data stream.
    CDataStreamObj unbound(device, "Stream0", device->getProducerHandle(), "Kalvor");
    CBufferObj buffer;
    EXPECT_EQ(unbound.QueueBuffer(&buffer), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lastErrorText(), "Data stream not initialized");
    CBufferObj* out = nullptr;
    EXPECT_EQ(unbound.GetFilledBuffer(&out, 0), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(unbound.RegisterNewCBufferObjEventHandler(this, [](void*, CBufferObj*) {}),
              GC_ERR_NOT_INITIALIZED);
    // Not bound either, but with a null producer handle as well, and that is the reason
    // StartAcquisition names.
    CDataStreamObj noProducer(device, "Stream0", nullptr, "Kalvor");
    EXPECT_EQ(noProducer.StartAcquisition(0, 1, false), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Producer handle not valid");
}

TEST_F(StreamObjectTest, BuffersMustBeAnnouncedBeforeTheyAreQueuedOrRevoked)
{
    openStream();
    TraceCapture trace;
    CBufferObj* buffer = makeBuffer();
    EXPECT_EQ(stream->QueueBuffer(buffer), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "This function is not available. Please first add the buffer (" +
                                   hex(buffer) + ") to the buffer list.");
    EXPECT_EQ(stream->RevokeBuffer(buffer, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "invalid buffer object " + hex(buffer));
    // The refused calls must not have entered the buffer anywhere, so the producer still counts
    // none.
    EXPECT_EQ(streamCount(STREAM_INFO_NUM_ANNOUNCED), 0u);

    // Calls the inner function directly in order to combine valid memory with a size of 0.
    EXPECT_EQ(stream->announceBuffer_intern(buffer->getMemory(), 0, buffer, nullptr),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, iSize is 0");
    EXPECT_EQ(stream->AnnounceBuffer(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, buffer object pointer is NULL");

    ASSERT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_SUCCESS);
    // Announcing twice is refused, so a buffer stands in the stream's list at most once.
    EXPECT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(buffer->getTraceName().GetString(),
              "BufferObj_" + std::string(HexPointer(buffer).text));
    EXPECT_EQ(stream->QueueBuffer(buffer), GC_ERR_SUCCESS);
    EXPECT_TRUE(trace.contains("QueueBuffer; buffer object " + hex(buffer) + " queued"));
    // A queued buffer is the producer's: it refuses the revocation and nothing changes.
    EXPECT_EQ(stream->RevokeBuffer(buffer, nullptr), KXAPI_ERR_LOW_LEVEL);
    const std::string refused = lastErrorText();
    // rfind with position 0 can match only at the very beginning, which makes this a starts-with
    // test. What the producer adds after the colon stays open.
    EXPECT_EQ(refused.rfind("DSRevokeBuffer failed (buffer object " + hex(buffer) + "): ", 0), 0u)
        << refused;
    // Discarding takes the buffer out of the producer's queues. The revocation refused above now
    // succeeds, which gives the order to keep: flush first, then revoke.
    ASSERT_EQ(stream->FlushQueue(ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    ASSERT_EQ(stream->RevokeBuffer(buffer, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(buffer->getDataStream(), nullptr);
    // Revoking cleared the buffer's link to the stream, so queueBuffer has nothing to go through
    // and must say so.
    EXPECT_EQ(buffer->queueBuffer(), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(lastErrorText(), kBufferNotInList);

    // Revoked, it can be announced and queued again.
    ASSERT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_SUCCESS);
    EXPECT_EQ(buffer->queueBuffer(), GC_ERR_SUCCESS);
}

TEST_F(StreamObjectTest, RevokeHandsBackTheUserObjectAndIndexLookupFindsTheBuffer)
{
    openStream();
    // Only the address matters: the buffer carries it as an opaque pointer, and the revocation
    // hands it back.
    int user = 0;
    CBufferObj* first = makeBuffer(size_t(kWidth) * kHeight, &user);
    CBufferObj* second = makeBuffer();
    ASSERT_EQ(stream->AnnounceBuffer(first), GC_ERR_SUCCESS);
    ASSERT_EQ(stream->AnnounceBuffer(second), GC_ERR_SUCCESS);
    CBufferObj* found = nullptr;
    // Indexes start at 0 and follow the order of announcing, so 1 is the second buffer.
    ASSERT_EQ(stream->GetBufferID(1, &found), GC_ERR_SUCCESS);
    EXPECT_EQ(found, second);
    // Preset to a known pointer to show that the failed lookup of index 7, with two buffers
    // announced, leaves the output alone.
    found = second;
    EXPECT_EQ(stream->GetBufferID(7, &found), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(found, second);

    void* back = nullptr;
    ASSERT_EQ(stream->RevokeBuffer(first, &back), GC_ERR_SUCCESS);
    EXPECT_EQ(back, &user);
}

TEST_F(StreamObjectTest, ProducerMemoryTakesTheCamerasPayloadSizeOrTheStreams)
{
    openStream();
    // Built without memory, so announcing leaves the allocation to the producer; size and base
    // address can be asked for only afterwards. The fixture's vector owns the object and is
    // cleared after the stream is closed.
    buffers.emplace_back(new CBufferObj());
    CBufferObj* buffer = buffers.back().get();
    ASSERT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_SIZE), uint64_t(kWidth) * kHeight);
    EXPECT_NE(bufferInfo(buffer, BUFFER_INFO_BASE), 0u);
    closeStream();

    // Changed while no stream is open, so that the next opening sees the new values. The buffer
    // must then have 320 * 200 = 64000 bytes; a size kept from the first round would be 307200.
    sim(std::string("set ") + kCamera + " definesPayloadSize=true width=320 height=200");
    openStream();
    buffers.emplace_back(new CBufferObj());
    buffer = buffers.back().get();
    ASSERT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_SIZE), 320u * 200u);
}

TEST_F(StreamObjectTest, QueueOperationsAndAcquisitionNameThemselvesInTheirLines)
{
    openStream();
    announceAndQueue(2);
    TraceCapture trace;
    // No acquisition has run, so the first operation finds no filled buffer to discard. It must
    // succeed and leave its trace line all the same.
    for (int32_t operation : {ACQ_QUEUE_OUTPUT_DISCARD, ACQ_QUEUE_ALL_DISCARD})
        ASSERT_EQ(stream->FlushQueue(operation), GC_ERR_SUCCESS);
    EXPECT_TRUE(trace.contains("DataStreamObj_Stream0; DiscardOutputBuffers; queue operation "
                               "successfully executed"));
    EXPECT_TRUE(trace.contains("DataStreamObj_Stream0; DiscardAllBuffers; queue operation "
                               "successfully executed"));
    // Discarded buffers stay announced; the unqueued ones go back to the input pool.
    EXPECT_EQ(streamCount(STREAM_INFO_NUM_ANNOUNCED), 2u);
    EXPECT_EQ(streamCount(STREAM_INFO_NUM_QUEUED), 0u);
    ASSERT_EQ(stream->FlushQueue(ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(streamCount(STREAM_INFO_NUM_QUEUED), 2u);

    // The last argument false asks for a counted acquisition, here 5 images. start() further down
    // passes true with GENTL_INFINITE, and its trace line has another name.
    ASSERT_EQ(stream->StartAcquisition(0, 5, false), GC_ERR_SUCCESS);
    EXPECT_TRUE(trace.contains("StartAcquisition; started to acquire 5 images with flags 0"));
    // The kill flag changes the name in the trace from StopAcquisition to AbortAcquisition.
    ASSERT_EQ(stream->StopAcquisition(ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
    EXPECT_TRUE(trace.contains("DataStreamObj_Stream0; AbortAcquisition; acquisition stopped"));
    // Nothing is running any more, so the producer refuses. The caller gets the general low-level
    // code, while the trace keeps the producer's own.
    EXPECT_EQ(stream->StopAcquisition(0), KXAPI_ERR_LOW_LEVEL);
    EXPECT_TRUE(trace.contains("DataStreamObj_Stream0; StopAcquisition; failed to stop "
                               "acquisition: GC_ERR_RESOURCE_IN_USE"));
    start();
    EXPECT_TRUE(trace.contains("StartAcquisitionContinuous; acquisition started with flags 0"));
    EXPECT_EQ(stream->StopAcquisition(0), GC_ERR_SUCCESS);

    injectFault("DSFlushQueue", GC_ERR_IO);
    EXPECT_EQ(stream->FlushQueue(ACQ_QUEUE_ALL_TO_INPUT), KXAPI_ERR_LOW_LEVEL);
    EXPECT_TRUE(trace.contains("FlushAllToInputQueue; failed to execute queue operation: "
                               "GC_ERR_IO - GC_ERR_IO boom"));
}

TEST_F(StreamObjectTest, BufferInformationFromTheBufferItself)
{
    int user = 0;
    // 1000 bytes is no image size, so the value read back below can only come from this object.
    // The buffer is never announced; its size, base and user pointer are known from its
    // construction.
    CBufferObj* external = makeBuffer(1000, &user);
    CBufferObj producerMemory;
    int32_t type = 0;

    // Table: command, buffer, expected result.
    struct Case
    {
        int32_t command;
        CBufferObj* buffer;
        GenTLError result;
        const char* text;
    };
    // Neither buffer is in a stream's list. The external one can answer what it was built with,
    // the other has no such values yet, and the frame ID is refused even for the external one.
    const Case cases[] = {
        {BUFFER_INFO_SIZE, external, GC_ERR_SUCCESS, ""},
        {BUFFER_INFO_BASE, external, GC_ERR_SUCCESS, ""},
        {BUFFER_INFO_USER_PTR, external, GC_ERR_SUCCESS, ""},
        {BUFFER_INFO_BASE, &producerMemory, GC_ERR_NOT_AVAILABLE,
         "Function BUFFER_INFO_BASE not available, Buffer is not in BufferList. Please first add "
         "the Buffer to the BufferList."},
        {BUFFER_INFO_SIZE, &producerMemory, GC_ERR_NOT_AVAILABLE,
         "Function BUFFER_INFO_SIZE not available, Buffer is not in BufferList. Please first add "
         "the Buffer to the BufferList."},
        {BUFFER_INFO_USER_PTR, &producerMemory, GC_ERR_NOT_AVAILABLE,
         "Function BUFFER_INFO_USER_PTR not available."},
        {BUFFER_INFO_FRAMEID, external, GC_ERR_NOT_AVAILABLE, kBufferNotInList},
    };
    for (const Case& c : cases)
    {
        uint64_t value = 0;
        uint64_t size = sizeof(value);
        EXPECT_EQ(c.buffer->GetBufferInfo(c.command, &type, &value, &size), c.result) << c.command;
        // The successful rows expect an empty text, so a call that works must leave no error
        // message behind.
        EXPECT_EQ(lastErrorText(), c.text) << c.command;
    }
    // A pure size query: the buffer size is handed out as an 8-byte value.
    uint64_t size = 0;
    ASSERT_EQ(external->GetBufferInfo(BUFFER_INFO_SIZE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 8u);
    uint64_t value = 0;
    ASSERT_EQ(external->GetBufferInfo(BUFFER_INFO_SIZE, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 1000u);
    void* pointer = nullptr;
    size = sizeof(pointer);
    ASSERT_EQ(external->GetBufferInfo(BUFFER_INFO_USER_PTR, &type, &pointer, &size),
              GC_ERR_SUCCESS);
    EXPECT_EQ(pointer, &user);

    // Too small for the value: nothing is cut, the needed size comes back.
    uint32_t small = 0;
    // Offers 4 bytes for an address, which takes 8 on a 64-bit build.
    size = sizeof(small);
    EXPECT_EQ(external->GetBufferInfo(BUFFER_INFO_BASE, &type, &small, &size),
              GC_ERR_INVALID_BUFFER);
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_EQ(small, 0u);
    EXPECT_FALSE(lastErrorText().empty());
}

TEST_F(StreamObjectTest, ClosingTheStreamUnannouncesItsBuffers)
{
    openStream();
    announceAndQueue(2);
    // The fixture still owns the buffer objects, and they outlive the stream. Closing must clear
    // their stream and handle, so that a later queueBuffer is refused instead of reaching a stream
    // that is gone.
    closeStream();
    for (auto& buffer : buffers)
    {
        EXPECT_EQ(buffer->getDataStream(), nullptr);
        EXPECT_EQ(buffer->getBufferHandle(), nullptr);
        EXPECT_EQ(buffer->queueBuffer(), GC_ERR_NOT_AVAILABLE);
        EXPECT_EQ(lastErrorText(), kBufferNotInList);
    }
}

TEST_F(StreamObjectTest, DeletingAnAnnouncedBufferRevokesItFirst)
{
    openStream();
    CBufferObj* kept = makeBuffer();
    ASSERT_EQ(stream->AnnounceBuffer(kept), GC_ERR_SUCCESS);
    {
        // Declared before temporary and therefore destroyed after it: the buffer is revoked while
        // its memory still exists. The order matters in the second block too.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[kWidth * kHeight]);
        CBufferObj temporary(bytes.get(), kWidth * kHeight, nullptr);
        ASSERT_EQ(stream->AnnounceBuffer(&temporary), GC_ERR_SUCCESS);
        EXPECT_EQ(streamCount(STREAM_INFO_NUM_ANNOUNCED), 2u);
    }
    // Leaving the block destroyed temporary, whose destructor revoked it, so the count falls from
    // 2 to 1.
    EXPECT_EQ(streamCount(STREAM_INFO_NUM_ANNOUNCED), 1u);

    // A queued buffer the producer will not give back is forgotten by the stream all the same:
    // its handle is unknown to the stream from then on.
    {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[kWidth * kHeight]);
        CBufferObj temporary(bytes.get(), kWidth * kHeight, nullptr);
        ASSERT_EQ(stream->AnnounceBuffer(&temporary), GC_ERR_SUCCESS);
        ASSERT_EQ(stream->QueueBuffer(&temporary), GC_ERR_SUCCESS);
    }
    CBufferObj* found = nullptr;
    // The producer still holds the second buffer, so it answers index 1 with a handle for which
    // the stream has no object. An index unknown to the producer gives KXAPI_ERR_LOW_LEVEL
    // instead, as with index 7 in the lookup test.
    EXPECT_EQ(stream->GetBufferID(1, &found), GC_ERR_ERROR);
    EXPECT_NE(lastErrorText().find("critical buffer management error - unknown buffer handle"),
              std::string::npos);
    // The buffer that stayed announced is not affected and can still be queued.
    EXPECT_EQ(stream->QueueBuffer(kept), GC_ERR_SUCCESS);
}

TEST_F(StreamObjectTest, ARefusedCloseKeepsTheStreamUnlessItsObjectMustGo)
{
    openStream();
    announceAndQueue(1);
    injectFault("DSClose", GC_ERR_IO);
    TraceCapture trace;
    EXPECT_EQ(device->CloseDataStream(stream), KXAPI_ERR_LOW_LEVEL);
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "DSClose failed with GC_ERR_IO - GC_ERR_IO boom");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    EXPECT_TRUE(trace.contains("; ~CDataStreamObj; DSClose failed with GC_ERR_IO - GC_ERR_IO boom"))
        << trace.text();
    // The refused close must leave everything as it was: the stream is bound and its buffer still
    // belongs to it.
    EXPECT_TRUE(stream->isBound());
    EXPECT_EQ(buffers.front()->getDataStream(), stream) << "still announced";

    // An object that must go goes all the same, its refusal reported.
    injectFault("DSClose", GC_ERR_IO);
    // With false as the second argument the device lets the object go although DSClose fails. The
    // fault had to be injected again because the first close used it up.
    EXPECT_EQ(device->CloseDataStream(stream, false), KXAPI_ERR_LOW_LEVEL);
    // The object no longer exists. TearDown calls closeStream(), which would use the pointer again
    // if it were not null.
    stream = nullptr;
    EXPECT_EQ(buffers.front()->getDataStream(), nullptr);
}

// A stream object that goes past a refused close leaves no new-buffer registration behind; the
// explicit close before it kept the stream and its registration.
TEST_F(StreamObjectTest, AStreamObjectGoingPastARefusedCloseLeavesNoEventRegistered)
{
    openStream();
    // Two failures, because this one call tries DSClose twice: once in the explicit close and once
    // more as the object goes.
    injectFault("DSClose", GC_ERR_IO, 2);
    sim("calls on"); // clears the log
    EXPECT_EQ(device->CloseDataStream(stream, false), KXAPI_ERR_LOW_LEVEL);
    stream = nullptr;
    std::vector<std::string> seen;
    // Keeps only the registration and close calls, so the comparison depends on their order and
    // not on other producer calls in between.
    for (const std::string& line : simLog("calls"))
        if (line.rfind("GCRegisterEvent", 0) == 0 || line.rfind("GCUnregisterEvent", 0) == 0 ||
            line.rfind("DSClose", 0) == 0)
            seen.push_back(line);
    // The explicit close unregisters the event, is refused and registers it again, since the
    // stream stays open. The departing object then unregisters and tries to close once more. The
    // list must end without another registration, as nobody would be left to remove it.
    const std::vector<std::string> expected{"GCUnregisterEvent 0", "DSClose -1010",
                                            "GCRegisterEvent 0", "GCUnregisterEvent 0",
                                            "DSClose -1010"};
    EXPECT_EQ(seen, expected);
}
