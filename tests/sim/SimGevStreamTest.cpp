// Data streams, buffers, the frame generator and chunk data.
#include "tests/sim/SimGevSupport.h"

namespace
{

// The second-highest byte of each code is the pixel size in bits: 0x08, 0x10 and 0x18 match the 1,
// 2 and 3 bytes per pixel that PixelFormatsFillTheirPattern expects.
constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007, kRgb8 = 0x02180014,
                   kBayerRG8 = 0x01080009;
// Register addresses on the remote device port. The tests go through readBe32 and writeBe32 for
// them, so each access is four bytes, most significant byte first.
constexpr uint64_t kWidth = 0xA000, kHeight = 0xA004, kPixelFormat = 0xA010, kPayloadSize = 0xA014,
                   kFrameRate = 0xA030, kChunkMode = 0xA040, kChunkSelector = 0xA044,
                   kChunkEnable = 0xA048;

// A test calls openStream first, because the query helpers work on ds and the register accesses on
// cam, and both are null until then. The helpers that return a value use EXPECT, since ASSERT
// needs a void function. Closing is left to the library shutdown in the base fixture's TearDown.
class SimGevStreamTest : public SimGevTest
{
protected:
    // Opens interface, device and stream in that order, as each handle comes from the one before.
    // A failed ASSERT here leaves only this helper; the test body carries on.
    void openStream(const std::string& ifaceId = "SimIf0", const std::string& id = "SimGev-KX0001",
                    DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_CONTROL)
    {
        iface = openInterface(ifaceId);
        dev = openDevice(iface, id, flags);
        cam = remotePort(dev);
        ASSERT_EQ(GC_ERR_SUCCESS, api.DevOpenDataStream(dev, "Stream0", &ds));
    }
    // Frames only on the "frame" command, or at a high rate.
    void setFrameRate(float rate)
    {
        // The register takes the raw IEEE bits of the float, so they are copied rather than
        // converted: 500.0f becomes 0x43FA0000. A rate of 0.0f writes 0, and the tests then ask
        // for each frame with the "frame" command.
        uint32_t bits;
        std::memcpy(&bits, &rate, 4);
        ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kFrameRate, bits));
    }
    size_t streamSize(STREAM_INFO_CMD cmd)
    {
        // The template type and the INFO_DATATYPE code describe the same value, so a helper for
        // another type has to change both.
        return infoValue<size_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                 { return api.DSGetInfo(ds, cmd, t, b, s); },
                                 INFO_DATATYPE_SIZET);
    }
    uint64_t streamCount(STREAM_INFO_CMD cmd)
    {
        return infoValue<uint64_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                   { return api.DSGetInfo(ds, cmd, t, b, s); },
                                   INFO_DATATYPE_UINT64);
    }
    bool streamFlag(STREAM_INFO_CMD cmd)
    {
        return infoValue<bool8_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                  { return api.DSGetInfo(ds, cmd, t, b, s); },
                                  INFO_DATATYPE_BOOL8);
    }
    // Buffer queries go through ds, so the handle has to belong to the stream opened by
    // openStream.
    template <class T> T info(BUFFER_HANDLE buf, BUFFER_INFO_CMD cmd, INFO_DATATYPE type)
    {
        return infoValue<T>([&](INFO_DATATYPE* t, void* b, size_t* s)
                            { return api.DSGetBufferInfo(ds, buf, cmd, t, b, s); },
                            type);
    }
    size_t sz(BUFFER_HANDLE buf, BUFFER_INFO_CMD cmd)
    {
        return info<size_t>(buf, cmd, INFO_DATATYPE_SIZET);
    }
    bool flag(BUFFER_HANDLE buf, BUFFER_INFO_CMD cmd)
    {
        return info<bool8_t>(buf, cmd, INFO_DATATYPE_BOOL8);
    }
    uint64_t u64(BUFFER_HANDLE buf, BUFFER_INFO_CMD cmd)
    {
        return info<uint64_t>(buf, cmd, INFO_DATATYPE_UINT64);
    }
    uint8_t* base(BUFFER_HANDLE buf)
    {
        return static_cast<uint8_t*>(info<void*>(buf, BUFFER_INFO_BASE, INFO_DATATYPE_PTR));
    }

    // The producer allocates the memory here. Buffer i carries the user pointer 0x100 + i, a plain
    // marker that the tests compare and never dereference; the first buffer therefore answers
    // 0x100. Handles are returned in queue order.
    std::vector<BUFFER_HANDLE> allocAndQueue(size_t count, size_t size)
    {
        std::vector<BUFFER_HANDLE> out;
        for (size_t i = 0; i < count; ++i)
        {
            BUFFER_HANDLE b = nullptr;
            EXPECT_EQ(GC_ERR_SUCCESS, api.DSAllocAndAnnounceBuffer(
                                          ds, size, reinterpret_cast<void*>(0x100 + i), &b));
            EXPECT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));
            out.push_back(b);
        }
        return out;
    }
    // Tests that wait for buffers register this event before they start acquisition or flush to
    // the output queue, so the event object exists when the first buffer arrives.
    EVENT_HANDLE newBufferEvent()
    {
        EVENT_HANDLE ev = nullptr;
        EXPECT_EQ(GC_ERR_SUCCESS, api.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev));
        return ev;
    }
    // Takes one entry from the event queue and returns its buffer, or null after recording a
    // failure. The tests pass a timeout of 0 after a "frame" command, which also checks that the
    // frame is already queued when the command returns.
    BUFFER_HANDLE next(EVENT_HANDLE ev, uint64_t timeout = 3000)
    {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof(data);
        GC_ERROR rc = api.EventGetData(ev, &data, &size, timeout);
        EXPECT_EQ(GC_ERR_SUCCESS, rc) << lastError();
        EXPECT_EQ(sizeof(EVENT_NEW_BUFFER_DATA), size);
        return rc == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
    }
    // Checks the test pattern at a few pixels.
    void checkPattern(BUFFER_HANDLE buf, uint32_t width, uint32_t height, uint32_t bpp)
    {
        uint8_t* p = base(buf);
        // The frame ID is part of the pattern, so data left over from the preceding frame would
        // not match.
        uint64_t frame = u64(buf, BUFFER_INFO_FRAMEID);
        // The samples cover the first two columns, the middle and the last one, and the rows 0, 3
        // and last, so the image needs at least four rows. Each byte of a pixel holds (x + y +
        // frame) modulo 256. For 640 x 480 and frame 1 the last pixel is 639 + 479 + 1 = 1119,
        // stored as 95. Rows are expected without padding.
        const uint32_t xs[] = {0, 1, width / 2, width - 1};
        const uint32_t ys[] = {0, 3, height - 1};
        for (uint32_t y : ys)
            for (uint32_t x : xs)
                for (uint32_t k = 0; k < bpp; ++k)
                    ASSERT_EQ(uint8_t(x + y + frame), p[(size_t(y) * width + x) * bpp + k])
                        << x << "," << y;
    }

    // All four handles are filled by openStream; cam is the remote port of dev.
    IF_HANDLE iface = nullptr;
    DEV_HANDLE dev = nullptr;
    PORT_HANDLE cam = nullptr;
    DS_HANDLE ds = nullptr;
};

// Follows a finite acquisition from start to its end, then an endless one on the same stream, to
// show which state survives a restart.
TEST_F(SimGevStreamTest, DeliversTheRequestedFramesWithTheirInformation)
{
    openStream();
    setFrameRate(500.0f);
    // The stream says that it does not define the payload size, yet the size it reports must equal
    // the camera's register: 640 * 480 = 307200 bytes for one byte per pixel.
    EXPECT_FALSE(streamFlag(STREAM_INFO_DEFINES_PAYLOADSIZE));
    const size_t payload = streamSize(STREAM_INFO_PAYLOAD_SIZE);
    EXPECT_EQ(640u * 480u, payload);
    EXPECT_EQ(payload, readBe32(cam, kPayloadSize));
    auto buffers = allocAndQueue(5, payload); // one per frame: no underrun whatever the timing
    EVENT_HANDLE ev = newBufferEvent();
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 5));
    for (uint64_t i = 1; i <= 5; ++i)
    {
        SCOPED_TRACE(i);
        BUFFER_HANDLE b = next(ev);
        ASSERT_NE(nullptr, b);
        // Frame IDs start at 1, not 0, and the single delivery queue keeps them in order.
        EXPECT_EQ(i, u64(b, BUFFER_INFO_FRAMEID));
        EXPECT_EQ(640u, sz(b, BUFFER_INFO_WIDTH));
        EXPECT_EQ(480u, sz(b, BUFFER_INFO_HEIGHT));
        EXPECT_EQ(0u, sz(b, BUFFER_INFO_XOFFSET));
        EXPECT_EQ(kMono8, u64(b, BUFFER_INFO_PIXELFORMAT));
        EXPECT_EQ(uint64_t(PIXELFORMAT_NAMESPACE_PFNC_32BIT),
                  u64(b, BUFFER_INFO_PIXELFORMAT_NAMESPACE));
        EXPECT_EQ(size_t(PAYLOAD_TYPE_IMAGE), sz(b, BUFFER_INFO_PAYLOADTYPE));
        EXPECT_EQ(payload, sz(b, BUFFER_INFO_SIZE_FILLED));
        EXPECT_EQ(480u, sz(b, BUFFER_INFO_DELIVERED_IMAGEHEIGHT));
        EXPECT_TRUE(flag(b, BUFFER_INFO_NEW_DATA));
        EXPECT_TRUE(flag(b, BUFFER_INFO_IMAGEPRESENT));
        EXPECT_FALSE(flag(b, BUFFER_INFO_IS_QUEUED));
        EXPECT_FALSE(flag(b, BUFFER_INFO_IS_INCOMPLETE));
        EXPECT_FALSE(flag(b, BUFFER_INFO_CONTAINS_CHUNKDATA));
        checkPattern(b, 640, 480, 1);
        // Giving the buffer back keeps the input queue supplied, and is why all five buffers count
        // as queued after the loop.
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));
    }
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof(data);
    // At 500 frames per second a frame takes 2 ms, so 50 ms would be long enough for about 25 more
    // if the limit of five were ignored.
    EXPECT_EQ(GC_ERR_TIMEOUT, api.EventGetData(ev, &data, &size, 50)) << "no frame after the fifth";
    // Reaching the frame limit ends grabbing by itself, but the acquisition stays started until
    // DSStopAcquisition. That is why the next start is refused and the first stop still succeeds,
    // while a second stop has nothing left to end.
    EXPECT_FALSE(streamFlag(STREAM_INFO_IS_GRABBING));
    EXPECT_EQ(5u, streamCount(STREAM_INFO_NUM_DELIVERED));
    EXPECT_EQ(5u, streamCount(STREAM_INFO_NUM_STARTED));
    EXPECT_EQ(0u, streamCount(STREAM_INFO_NUM_UNDERRUN));
    EXPECT_EQ(5u, streamSize(STREAM_INFO_NUM_ANNOUNCED));
    EXPECT_EQ(5u, streamSize(STREAM_INFO_NUM_QUEUED));
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1))
        << "stop first";
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT));
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT));
    // Infinite acquisition until stopped with kill.
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    // The frame counter goes on across a stop and restart, so the first frame of the new
    // acquisition is number 6 and not 1.
    EXPECT_EQ(6u, u64(next(ev), BUFFER_INFO_FRAMEID));
    EXPECT_TRUE(streamFlag(STREAM_INFO_IS_GRABBING));
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL));
    EXPECT_FALSE(streamFlag(STREAM_INFO_IS_GRABBING));
}

// One pixel format and its size in bytes, not bits, per pixel.
struct FormatCase
{
    uint32_t format;
    uint32_t bpp;
};

// Runs four formats through one buffer, with a stop and restart around each change of format.
TEST_F(SimGevStreamTest, PixelFormatsFillTheirPattern)
{
    openStream("SimIf1", "SimGev-KX0005");
    setFrameRate(0.0f);
    const FormatCase cases[] = {{kMono8, 1}, {kMono16, 2}, {kRgb8, 3}, {kBayerRG8, 1}};
    EVENT_HANDLE ev = newBufferEvent();
    // Sized for the largest case, three bytes per pixel or 230400 bytes, so the same buffer holds
    // each format in turn.
    auto buffers = allocAndQueue(1, 320 * 240 * 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kPixelFormat, c.format));
        EXPECT_EQ(320u * 240u * c.bpp, readBe32(cam, kPayloadSize));
        // The stream's payload size has to follow the register at once: 76800 bytes for one byte
        // per pixel, 153600 for two and 230400 for three.
        EXPECT_EQ(320u * 240u * c.bpp, streamSize(STREAM_INFO_PAYLOAD_SIZE));
        ASSERT_EQ(GC_ERR_SUCCESS,
                  api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
        // The reply is the number of frames that found a buffer; a frame lost to an underrun gives
        // "0" instead.
        EXPECT_EQ("1", control("frame KX0005"));
        BUFFER_HANDLE b = next(ev, 0);
        EXPECT_EQ(c.format, u64(b, BUFFER_INFO_PIXELFORMAT));
        EXPECT_EQ(320u * 240u * c.bpp, sz(b, BUFFER_INFO_SIZE_FILLED));
        checkPattern(b, 320, 240, c.bpp);
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT));
        // The only buffer goes back to the input queue after the stop, ready for the next pass;
        // without it the next frame would be an underrun.
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));
    }
    // An unknown format code is refused by the write itself.
    EXPECT_EQ(GC_ERR_INVALID_VALUE, writeBe32(cam, kPixelFormat, 0x12345678));
}

// Checks the chunk layout twice, once through the chunk list of the producer and once by reading
// the raw bytes, then repeats the list query with one chunk disabled.
TEST_F(SimGevStreamTest, ChunkModeDeliversGeometryAndImageChunks)
{
    openStream("SimIf1", "SimGev-KX0004");
    setFrameRate(0.0f);
    ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kWidth, 64));
    ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kHeight, 32));
    ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kChunkMode, 1));
    const size_t image = 64 * 32;
    // Each chunk is its data followed by an 8-byte trailer: 2048 image bytes + 8, then 24 geometry
    // bytes + 8, which makes 2088.
    const size_t payload = image + 8 + 24 + 8;
    EXPECT_EQ(payload, readBe32(cam, kPayloadSize));
    EVENT_HANDLE ev = newBufferEvent();
    allocAndQueue(2, payload);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    control("frame KX0004");
    BUFFER_HANDLE b = next(ev, 0);
    EXPECT_EQ(size_t(PAYLOAD_TYPE_CHUNK_DATA), sz(b, BUFFER_INFO_PAYLOADTYPE));
    EXPECT_TRUE(flag(b, BUFFER_INFO_CONTAINS_CHUNKDATA));
    // The layout ID is 2 with both chunks on and 1 below, once the geometry chunk is off, so a
    // reader can tell that the layout changed.
    EXPECT_EQ(2u, u64(b, BUFFER_INFO_CHUNKLAYOUTID));
    EXPECT_EQ(payload, sz(b, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE));
    size_t n = 0;
    EXPECT_EQ(GC_ERR_NO_DATA, api.DSGetBufferInfo(ds, b, BUFFER_INFO_WIDTH, nullptr, nullptr, &n))
        << "chunk-data payloads give their geometry in chunks";
    size_t count = 0;
    // A null array asks only for the number of chunks.
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSGetBufferChunkData(ds, b, nullptr, &count));
    ASSERT_EQ(2u, count);
    SINGLE_CHUNK_DATA chunks[2] = {};
    // Room for one entry is too little for two chunks. The failed call writes the needed number
    // back into count, so the next call can pass count on unchanged.
    count = 1;
    EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, api.DSGetBufferChunkData(ds, b, chunks, &count));
    EXPECT_EQ(2u, count);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSGetBufferChunkData(ds, b, chunks, &count));
    EXPECT_EQ(0xA0000001u, chunks[0].ChunkID);
    EXPECT_EQ(0, chunks[0].ChunkOffset);
    EXPECT_EQ(image, chunks[0].ChunkLength);
    EXPECT_EQ(0x4B580001u, chunks[1].ChunkID);
    // Offsets point at chunk data, not at trailers. The image fills bytes 0 to 2047 and its
    // trailer 2048 to 2055, so the geometry starts at 2056.
    EXPECT_EQ(ptrdiff_t(image + 8), chunks[1].ChunkOffset);
    EXPECT_EQ(24u, chunks[1].ChunkLength);
    const uint8_t* p = base(b);
    // Reads a 32-bit value with the most significant byte first, the byte order of both the
    // geometry fields and the trailers.
    auto be = [&](size_t at)
    {
        return (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) |
               p[at + 3];
    };
    // Start of the geometry data, byte 2056. Width is at +0, height at +4, the pixel format at +16
    // and the image size in bytes at +20.
    const size_t g = image + 8;
    EXPECT_EQ(64u, be(g));
    EXPECT_EQ(32u, be(g + 4));
    EXPECT_EQ(kMono8, be(g + 16));
    EXPECT_EQ(image, be(g + 20));
    EXPECT_EQ(0xA0000001u, be(image)) << "GigE Vision chunk trailer: ID";
    EXPECT_EQ(image, be(image + 4)) << "GigE Vision chunk trailer: length";
    // The geometry trailer follows its 24 bytes of data, so its ID is at byte 2080.
    EXPECT_EQ(0x4B580001u, be(g + 24));
    checkPattern(b, 64, 32, 1);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));

    // Extended chunk payload: geometry answered too; geometry chunk switched off.
    control("set KX0004 chunkPayloadType=5");
    // The selector has to be written first, because the enable register acts on the chunk selected
    // at that moment. Acquisition is still running while both are changed.
    ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kChunkSelector, 1));
    ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kChunkEnable, 0));
    // Without the geometry chunk only the image and its trailer remain: 2048 + 8 = 2056 bytes.
    EXPECT_EQ(image + 8, readBe32(cam, kPayloadSize));
    control("frame KX0004");
    b = next(ev, 0);
    // The 5 given to the control command comes back as the payload type, which has the name
    // PAYLOAD_TYPE_JPEG.
    EXPECT_EQ(size_t(PAYLOAD_TYPE_JPEG), sz(b, BUFFER_INFO_PAYLOADTYPE));
    EXPECT_EQ(64u, sz(b, BUFFER_INFO_WIDTH));
    EXPECT_EQ(1u, u64(b, BUFFER_INFO_CHUNKLAYOUTID));
    // count still holds 2 from the earlier query, so the 1 expected next has to be written by this
    // call.
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSGetBufferChunkData(ds, b, nullptr, &count));
    EXPECT_EQ(1u, count);
}

// Moves three announced buffers through the queues by flushing alone; acquisition is never
// started, so no frame is involved.
TEST_F(SimGevStreamTest, FlushOperationsMoveBuffersBetweenQueues)
{
    openStream();
    setFrameRate(0.0f);
    std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(640 * 480));
    std::vector<BUFFER_HANDLE> buffers;
    for (size_t i = 0; i < memory.size(); ++i)
    {
        BUFFER_HANDLE b = nullptr;
        // The address of the owning vector serves as the user pointer. It stays valid because the
        // outer vector is never resized.
        ASSERT_EQ(GC_ERR_SUCCESS,
                  api.DSAnnounceBuffer(ds, memory[i].data(), memory[i].size(), &memory[i], &b));
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));
        buffers.push_back(b);
    }
    EVENT_HANDLE ev = newBufferEvent();
    EXPECT_EQ(3u, streamSize(STREAM_INFO_NUM_QUEUED));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT));
    EXPECT_EQ(0u, streamSize(STREAM_INFO_NUM_QUEUED));
    EXPECT_EQ(3u, streamSize(STREAM_INFO_NUM_AWAIT_DELIVERY));
    // A buffer waiting in the output queue still counts as queued; only delivery or a discard ends
    // that state.
    EXPECT_TRUE(flag(buffers[0], BUFFER_INFO_IS_QUEUED));
    BUFFER_HANDLE first = next(ev, 0);
    EXPECT_EQ(buffers[0], first) << "delivery in queue order";
    // The buffer came through a flush and was not filled by a frame, so it is delivered without
    // new data.
    EXPECT_FALSE(flag(first, BUFFER_INFO_NEW_DATA));
    EXPECT_EQ(2u, streamSize(STREAM_INFO_NUM_AWAIT_DELIVERY));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSFlushQueue(ds, ACQ_QUEUE_OUTPUT_DISCARD));
    EXPECT_EQ(0u, streamSize(STREAM_INFO_NUM_AWAIT_DELIVERY));
    // Picks up all three buffers: the one that was delivered and the two that the discard left in
    // no queue.
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSFlushQueue(ds, ACQ_QUEUE_UNQUEUED_TO_INPUT));
    EXPECT_EQ(3u, streamSize(STREAM_INFO_NUM_QUEUED));
    void* mem = nullptr;
    void* priv = nullptr;
    // A queued buffer cannot be revoked. The same call succeeds below, after ACQ_QUEUE_ALL_DISCARD
    // has taken it out of the queues.
    EXPECT_EQ(GC_ERR_BUSY, api.DSRevokeBuffer(ds, buffers[1], &mem, &priv));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT));
    // The buffers were just moved to the output queue, so this shows that ALL_TO_INPUT collects
    // from there as well.
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT));
    EXPECT_EQ(3u, streamSize(STREAM_INFO_NUM_QUEUED));
    EXPECT_EQ(0u, streamSize(STREAM_INFO_NUM_AWAIT_DELIVERY));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD));
    EXPECT_EQ(0u, streamSize(STREAM_INFO_NUM_QUEUED));
    EXPECT_FALSE(flag(buffers[2], BUFFER_INFO_IS_QUEUED));
    // Revoking hands back the two pointers given at the announcement, so the caller can find and
    // release its own memory.
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSRevokeBuffer(ds, buffers[1], &mem, &priv));
    EXPECT_EQ(memory[1].data(), mem);
    EXPECT_EQ(&memory[1], priv);
    EXPECT_EQ(2u, streamSize(STREAM_INFO_NUM_ANNOUNCED));
    BUFFER_HANDLE second = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSGetBufferID(ds, 1, &second));
    // Index 1 belonged to the revoked buffer. The third buffer moves down to it, which leaves
    // index 2 out of range.
    EXPECT_EQ(buffers[2], second) << "revoking compacts the index range";
    EXPECT_EQ(GC_ERR_INVALID_INDEX, api.DSGetBufferID(ds, 2, &second));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.DSFlushQueue(ds, 7));
}

// The buffer is announced but left unqueued at first, so acquisition can start while frames have
// nowhere to go.
TEST_F(SimGevStreamTest, FramesWithoutBuffersCountAsUnderruns)
{
    openStream();
    setFrameRate(0.0f);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSAllocAndAnnounceBuffer(ds, 640 * 480, nullptr, &b));
    EVENT_HANDLE ev = newBufferEvent();
    EXPECT_EQ(GC_ERR_NOT_AVAILABLE, controlCode("frame KX0001")) << "not acquiring";
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    // The 2 asks for two frames. Both are lost, so the reply is "0" and the underrun count rises
    // by two.
    EXPECT_EQ("0", control("frame KX0001 2"));
    EXPECT_EQ(2u, streamCount(STREAM_INFO_NUM_UNDERRUN));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));
    EXPECT_EQ("1", control("frame KX0001"));
    EXPECT_EQ(3u, u64(next(ev, 0), BUFFER_INFO_FRAMEID)) << "lost frames use up their IDs";
    // Started frames include the lost ones: two underruns and one delivery make three.
    EXPECT_EQ(3u, streamCount(STREAM_INFO_NUM_STARTED));
    EXPECT_EQ(1u, streamCount(STREAM_INFO_NUM_DELIVERED));
}

// Walks through the refusals around announcing, queueing, starting and closing, each tied to its
// own error code.
TEST_F(SimGevStreamTest, BufferLifeCycleRules)
{
    openStream();
    // Starting needs at least one announced buffer.
    EXPECT_EQ(GC_ERR_INVALID_BUFFER, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1));
    std::vector<uint8_t> mem(4096);
    BUFFER_HANDLE b = nullptr;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.DSAnnounceBuffer(ds, nullptr, 10, nullptr, &b));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.DSAnnounceBuffer(ds, mem.data(), 0, nullptr, &b));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSAnnounceBuffer(ds, mem.data(), mem.size(), nullptr, &b));
    BUFFER_HANDLE again = nullptr;
    // The same memory cannot be announced twice while the first announcement stands.
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE,
              api.DSAnnounceBuffer(ds, mem.data(), mem.size(), nullptr, &again));
    // Once a stream holds caller-owned memory it takes no producer-allocated buffers.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.DSAllocAndAnnounceBuffer(ds, 100, nullptr, &again))
        << "no mixing";
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.DSQueueBuffer(ds, b));
    // Zero frames and an undefined start flag are both parameter errors; a buffer is already
    // queued, so the missing-buffer error seen above cannot be the cause.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 0));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.DSStartAcquisition(ds, 1000, 1));
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT));
    DS_HANDLE second = nullptr;
    // A stream can be open only once per device, while an unknown stream name gives a different
    // error.
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.DevOpenDataStream(dev, "Stream0", &second));
    EXPECT_EQ(GC_ERR_INVALID_ID, api.DevOpenDataStream(dev, "Stream1", &second));
    DEV_HANDLE parent = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSGetParentDev(ds, &parent));
    EXPECT_EQ(dev, parent);
    // Starts at a value other than the expected 0, so the check proves that the call wrote it.
    uint32_t parts = 9;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSGetNumBufferParts(ds, b, &parts));
    EXPECT_EQ(0u, parts);
    // A valid handle of the wrong kind, a stream in place of a buffer, is refused like an unknown
    // one.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.DSQueueBuffer(ds, ds));
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSClose(ds));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.DSQueueBuffer(ds, b));
    // A camera open read-only cannot stream.
    IF_HANDLE other = openInterface("SimIf1");
    DEV_HANDLE ro = openDevice(other, "SimGev-KX0005", DEVICE_ACCESS_READONLY);
    DS_HANDLE rods = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevOpenDataStream(ro, "Stream0", &rods));
    // A buffer is announced so that the start fails for lack of access and not for lack of
    // buffers. Opening the stream and announcing still work on a read-only device; only the start
    // is denied.
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSAllocAndAnnounceBuffer(rods, 100, nullptr, &b));
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, api.DSStartAcquisition(rods, ACQ_START_FLAGS_DEFAULT, 1));
}

// A buffer command and the data type its answer must report.
struct InfoTypeCase
{
    BUFFER_INFO_CMD cmd;
    INFO_DATATYPE type;
};

// Queries a delivered buffer, because several of the commands describe the frame held in it.
TEST_F(SimGevStreamTest, EveryBufferInfoCommandIsAnswered)
{
    openStream();
    setFrameRate(0.0f);
    EVENT_HANDLE ev = newBufferEvent();
    allocAndQueue(1, 640 * 480);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1));
    control("frame KX0001");
    BUFFER_HANDLE b = next(ev, 0);
    const InfoTypeCase cases[] = {
        {BUFFER_INFO_BASE, INFO_DATATYPE_PTR},
        {BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR},
        {BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UINT64},
        {BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8},
        {BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8},
        {BUFFER_INFO_IS_ACQUIRING, INFO_DATATYPE_BOOL8},
        {BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8},
        {BUFFER_INFO_TLTYPE, INFO_DATATYPE_STRING},
        {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_XOFFSET, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_YOFFSET, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_YPADDING, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64},
        {BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8},
        {BUFFER_INFO_IMAGEOFFSET, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64},
        {BUFFER_INFO_PIXELFORMAT_NAMESPACE, INFO_DATATYPE_UINT64},
        {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64},
        {BUFFER_INFO_PIXEL_ENDIANNESS, INFO_DATATYPE_INT32},
        {BUFFER_INFO_DATA_SIZE, INFO_DATATYPE_SIZET},
        {BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64},
        {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, INFO_DATATYPE_BOOL8},
        {BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8},
    };
    for (const auto& c : cases)
    {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        // A null buffer asks for type and size only; the size is then used to build a call that is
        // one byte short.
        EXPECT_EQ(GC_ERR_SUCCESS, api.DSGetBufferInfo(ds, b, c.cmd, &type, nullptr, &size))
            << c.cmd;
        EXPECT_EQ(c.type, type) << c.cmd;
        std::vector<uint8_t> small(size + 1);
        // For a BOOL8 answer the size is 1, so the length passed is 0. The vector is larger than
        // that length, which keeps its data pointer usable.
        size_t smallSize = size - 1;
        EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL,
                  api.DSGetBufferInfo(ds, b, c.cmd, &type, small.data(), &smallSize))
            << c.cmd;
    }
    size_t size = 0;
    // Two different refusals: NO_DATA for a known command with no value for this buffer,
    // NOT_IMPLEMENTED for a command that is not supported.
    EXPECT_EQ(GC_ERR_NO_DATA,
              api.DSGetBufferInfo(ds, b, BUFFER_INFO_FILENAME, nullptr, nullptr, &size));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED,
              api.DSGetBufferInfo(ds, b, BUFFER_INFO_CUSTOM_ID, nullptr, nullptr, &size));
    EXPECT_EQ(reinterpret_cast<void*>(0x100),
              info<void*>(b, BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR));
    // The plain timestamp and the nanosecond one must be the same number.
    EXPECT_EQ(u64(b, BUFFER_INFO_TIMESTAMP), u64(b, BUFFER_INFO_TIMESTAMP_NS));
}

// A 1000-byte buffer receives a 307200-byte frame: the frame is cut off, but still delivered and
// marked.
TEST_F(SimGevStreamTest, SmallBufferIsDeliveredIncomplete)
{
    openStream();
    setFrameRate(0.0f);
    EVENT_HANDLE ev = newBufferEvent();
    allocAndQueue(1, 1000);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1));
    control("frame KX0001");
    BUFFER_HANDLE b = next(ev, 0);
    EXPECT_TRUE(flag(b, BUFFER_INFO_IS_INCOMPLETE));
    EXPECT_TRUE(flag(b, BUFFER_INFO_DATA_LARGER_THAN_BUFFER));
    EXPECT_EQ(1000u, sz(b, BUFFER_INFO_SIZE_FILLED));
    EXPECT_EQ(640u * 480u, sz(b, BUFFER_INFO_DATA_SIZE));
    // 1000 bytes hold one full line of 640 and 360 bytes of the next; only full lines count.
    EXPECT_EQ(1u, sz(b, BUFFER_INFO_DELIVERED_IMAGEHEIGHT));
    EXPECT_EQ(uint8_t(999 - 640 + 1 + 1), base(b)[999]) << "pattern of the second line";
}

// Reaches the same delivered buffer by three ways: the event structure, the event data queries and
// the buffer's own port.
TEST_F(SimGevStreamTest, NewBufferEventAndBufferPort)
{
    openStream();
    setFrameRate(0.0f);
    EVENT_HANDLE ev = newBufferEvent();
    EXPECT_EQ(sizeof(EVENT_NEW_BUFFER_DATA),
              infoValue<size_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                { return api.EventGetInfo(ev, EVENT_SIZE_MAX, t, b, s); },
                                INFO_DATATYPE_SIZET));
    auto buffers = allocAndQueue(1, 640 * 480);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1));
    control("frame KX0001");
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof(data);
    ASSERT_EQ(GC_ERR_SUCCESS, api.EventGetData(ev, &data, &size, 0));
    EXPECT_EQ(buffers[0], data.BufferHandle);
    EXPECT_EQ(reinterpret_cast<void*>(0x100), data.pUserPointer);
    // The event data can be taken apart without knowing the structure: the ID is the buffer handle
    // and the value is its user pointer.
    EXPECT_EQ(buffers[0],
              infoValue<void*>(
                  [&](INFO_DATATYPE* t, void* b, size_t* s)
                  { return api.EventGetDataInfo(ev, &data, sizeof(data), EVENT_DATA_ID, t, b, s); },
                  INFO_DATATYPE_PTR));
    EXPECT_EQ(
        reinterpret_cast<void*>(0x100),
        infoValue<void*>(
            [&](INFO_DATATYPE* t, void* b, size_t* s)
            { return api.EventGetDataInfo(ev, &data, sizeof(data), EVENT_DATA_VALUE, t, b, s); },
            INFO_DATATYPE_PTR));
    // The buffer module's own port.
    BUFFER_HANDLE b = buffers[0];
    // The buffer handle doubles as a port handle. Its registers are read least significant byte
    // first, unlike those of the camera.
    EXPECT_EQ(640u * 480u, readLe(b, 0x0000, 8)) << "BufferSize";
    EXPECT_EQ(1u, readLe(b, 0x0008, 8)) << "BufferFrameID";
    EXPECT_EQ(uint64_t(PAYLOAD_TYPE_IMAGE), readLe(b, 0x0018, 4));
    uint8_t pixels[4] = {};
    // The length is both input and output, and the event call above last used it, so it is set
    // again.
    size = 4;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCReadPort(b, 0x10000 + 640, pixels, &size))
        << "BufferData, line 1";
    EXPECT_EQ(2, pixels[0]);
    EXPECT_EQ(3, pixels[1]);
    // Stream port counters.
    EXPECT_EQ(1u, readLe(ds, 0x0060, 8)) << "StreamDeliveredFrameCount";
    EXPECT_EQ(1u, readLe(ds, 0x0048, 4)) << "StreamAnnouncedBufferCount";
}

} // namespace
