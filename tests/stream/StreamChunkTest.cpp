// Chunk data: the chunk port's bounds, and chunk features of delivered buffers with layout
// changes and the geometry fallback of the buffer information.
#include <cstring>
#include <vector>

#include "tests/stream/StreamTestSupport.h"
#include "tlconsumer/stream/ChunkObj.h"

using namespace streamtest;

TEST(ChunkPortTest, ReadsAndWritesStayInsideTheBlockAndTheBuffer)
{
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = uint8_t(i);
    CChunkObj chunk(1, 16, 16);
    uint8_t out[8] = {};
    // Before a buffer is set: range errors first for a read, no data for a write.
    EXPECT_STREQ(chunk.Read(nullptr, 0, 4), "invalid buffer pointer");
    EXPECT_STREQ(chunk.Write(nullptr, 0, 4), "the chunk object contains no data");
    EXPECT_STREQ(chunk.Read(out, 0, 4), "the chunk object contains no data");

    chunk.setBuffer(bytes, sizeof(bytes));
    struct Case
    {
        int64_t address;
        int64_t length;
        const char* error;
    };
    const Case cases[] = {
        {-4, 4, nullptr},           {0, 16, nullptr},          {-17, 1, "invalid address"},
        {16, 1, "invalid address"}, {12, 8, "invalid length"}, {0, -1, "invalid length"},
    };
    for (const Case& c : cases)
    {
        uint8_t target[16] = {};
        const char* error = chunk.Read(target, c.address, c.length);
        EXPECT_STREQ(error, c.error) << c.address;
    }
    ASSERT_EQ(chunk.Read(out, -4, 4), nullptr);
    EXPECT_EQ(out[0], 28); // bytes 12 to 15 of the block at 16
    EXPECT_EQ(out[3], 31);
    const uint8_t value[2] = {0xAA, 0xBB};
    ASSERT_EQ(chunk.Write(value, 2, 2), nullptr);
    EXPECT_EQ(bytes[18], 0xAA);

    // A block the producer places outside the buffer has no data.
    for (const auto& outside :
         {std::make_pair(int64_t(56), uint64_t(16)), std::make_pair(int64_t(-8), uint64_t(16)),
          std::make_pair(int64_t(0), uint64_t(65))})
    {
        CChunkObj bad(1, outside.first, outside.second);
        bad.setBuffer(bytes, sizeof(bytes));
        EXPECT_STREQ(bad.Read(out, 0, 4), "the chunk object contains no data");
        EXPECT_STREQ(bad.Write(value, 0, 2), "the chunk object contains no data");
    }
}

namespace
{

class StreamChunkTest : public SimStreamTest
{
protected:
    // Chunk mode on (set before the stream opens); buffers with room for the chunks.
    void openChunkStream(int payloadType, int bufferCount = 2)
    {
        sim(std::string("set ") + kCamera +
            " chunkMode=true chunkPayloadType=" + std::to_string(payloadType));
        openStream();
        for (int i = 0; i < bufferCount; ++i)
        {
            CBufferObj* buffer = makeBuffer(size_t(kWidth) * kHeight + 64);
            ASSERT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_SUCCESS);
            ASSERT_EQ(stream->QueueBuffer(buffer), GC_ERR_SUCCESS);
        }
        start();
    }
    CBufferObj* next()
    {
        frames();
        CBufferObj* buffer = nullptr;
        EXPECT_EQ(stream->GetFilledBuffer(&buffer, 5000), GC_ERR_SUCCESS) << lastErrorText();
        return buffer;
    }
    static NodeMap* chunkMap(CBufferObj* buffer)
    {
        void* map = nullptr;
        EXPECT_EQ(buffer->GetChunkNodeMapFlat(&map), GC_ERR_SUCCESS);
        return static_cast<NodeMap*>(map);
    }
    static int64_t chunkInt(CBufferObj* buffer, const char* name)
    {
        CGenicamNode* node = chunkMap(buffer)->nodeOf(name);
        EXPECT_NE(node, nullptr) << name;
        int64_t value = -1;
        if (node != nullptr)
        {
            EXPECT_EQ(node->getValueInt(&value), nullptr) << name;
        }
        return value;
    }
};

} // namespace

TEST_F(StreamChunkTest, ChunkFeaturesOfEveryDeliveryAndTheGeometryFromThem)
{
    openChunkStream(4);
    for (int frame = 1; frame <= 3; ++frame)
    {
        CBufferObj* buffer = next();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(chunkInt(buffer, "ChunkWidth"), kWidth);
        EXPECT_EQ(chunkInt(buffer, "ChunkHeight"), kHeight);
        EXPECT_EQ(chunkInt(buffer, "ChunkOffsetX"), 0);
        // Payload type 4: the producer has no geometry; the chunks answer it as 8 bytes.
        uint64_t size = 0;
        int32_t type = 0;
        ASSERT_EQ(buffer->GetBufferInfo(BUFFER_INFO_WIDTH, &type, nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_WIDTH), kWidth);
        EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_HEIGHT), kHeight);
        EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_IMAGEOFFSET), 0u);
        uint8_t present = 0;
        size = sizeof(present);
        ASSERT_EQ(buffer->GetBufferInfo(BUFFER_INFO_IMAGEPRESENT, &type, &present, &size),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(present, 1);
        // The image itself is the buffer's test image.
        EXPECT_TRUE(holdsTestImage(static_cast<const uint8_t*>(buffer->getMemory()), kWidth,
                                   kHeight, uint64_t(frame)));
        ASSERT_EQ(buffer->queueBuffer(), GC_ERR_SUCCESS);
    }
}

// With layout IDs a change of ID rebuilds; a producer whose IDs are all 0 offers none, so
// every delivery rebuilds.
class StreamChunkLayoutTest : public StreamChunkTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(StreamChunkLayoutTest, ALayoutChangeRebuildsTheChunkNodes)
{
    const bool layoutIds = GetParam();
    sim(std::string("set ") + kCamera + " chunkLayoutIds=" + (layoutIds ? "true" : "false"));
    // One buffer: each change meets a buffer whose chunk nodes are already built.
    openChunkStream(5, 1);
    CBufferObj* buffer = next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(chunkMap(buffer)->nodeOf("ChunkWidth"), nullptr);
    uint64_t layout = 0;
    ASSERT_EQ(buffer->GetChunkLayoutId(&layout), GC_ERR_SUCCESS);
    EXPECT_EQ(layout, layoutIds ? 2u : 0u);
    ASSERT_EQ(buffer->queueBuffer(), GC_ERR_SUCCESS);

    // Without the geometry chunk (layout 1) its features are gone from the buffers.
    sim(std::string("set ") + kCamera + " chunkGeometry=false");
    for (int i = 0; i < 2; ++i)
    {
        buffer = next();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(chunkMap(buffer)->nodeOf("ChunkWidth"), nullptr);
        EXPECT_NE(chunkMap(buffer)->nodeOf("ChunkImage"), nullptr);
        ASSERT_EQ(buffer->queueBuffer(), GC_ERR_SUCCESS);
    }
    sim(std::string("set ") + kCamera + " chunkGeometry=true");
    buffer = next();
    EXPECT_EQ(chunkInt(buffer, "ChunkWidth"), kWidth);
}

INSTANTIATE_TEST_SUITE_P(LayoutIds, StreamChunkLayoutTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Offered" : "AllZero"; });

TEST_F(StreamChunkTest, APlainImagePayloadHasNoChunks)
{
    openStream();
    announceAndQueue(1);
    start();
    CBufferObj* buffer = next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(chunkMap(buffer)->empty());
    EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_IMAGEPRESENT) & 0xFF, 1u);
    EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_WIDTH), kWidth);

    CBufferObj unannounced;
    void* map = nullptr;
    EXPECT_EQ(unannounced.GetChunkNodeMapFlat(&map), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Buffer handle not valid");
    EXPECT_EQ(buffer->GetChunkNodeMapFlat(nullptr), GC_ERR_INVALID_PARAMETER);
}

TEST_F(StreamChunkTest, ABufferWhoseChunksCannotBeReadGoesBackToTheProducer)
{
    openChunkStream(4);
    injectFault("DSGetBufferChunkData", GC_ERR_IO);
    frames();
    CBufferObj* buffer = nullptr;
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 5000), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(buffer, nullptr);
    // Requeued: the next frame fills it again and it is delivered.
    frames();
    frames();
    ASSERT_EQ(stream->GetFilledBuffer(&buffer, 5000), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_EQ(chunkInt(buffer, "ChunkWidth"), kWidth);
}

// A buffer whose chunks were built once and could then not be read: the next delivery into
// it with the same layout has its chunks again.
TEST_F(StreamChunkTest, AFailedChunkReadLeavesLaterDeliveriesTheirChunks)
{
    openChunkStream(4, 1);
    CBufferObj* only = next();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(chunkInt(only, "ChunkWidth"), kWidth);
    ASSERT_EQ(only->queueBuffer(), GC_ERR_SUCCESS);

    injectFault("DSGetBufferChunkData", GC_ERR_IO);
    frames();
    CBufferObj* buffer = nullptr;
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 5000), KXAPI_ERR_LOW_LEVEL);
    for (int delivery = 0; delivery < 2; ++delivery)
    {
        SCOPED_TRACE(delivery);
        buffer = next();
        ASSERT_EQ(buffer, only);
        EXPECT_EQ(chunkInt(buffer, "ChunkWidth"), kWidth);
        // Payload type 4: the geometry comes from the chunks.
        EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_WIDTH), kWidth);
        ASSERT_EQ(buffer->queueBuffer(), GC_ERR_SUCCESS);
    }
}

// The C interface's device close gives the stream's handle back and leaves the stream and its
// buffers to the caller: their chunk features stay usable without the remote device.
TEST_F(StreamChunkTest, ChunkFeaturesOutliveTheClosedDevice)
{
    openChunkStream(4);
    CBufferObj* buffer = next();
    ASSERT_NE(buffer, nullptr);
    CGenicamNode* width = chunkMap(buffer)->nodeOf("ChunkWidth");
    ASSERT_NE(width, nullptr);
    ASSERT_EQ(stream->close(), GC_ERR_SUCCESS) << lastErrorText();
    ASSERT_EQ(device->close(), GC_ERR_SUCCESS) << lastErrorText();
    ASSERT_EQ(device->getRemoteDevice(), nullptr);

    int64_t value = 0;
    EXPECT_EQ(width->getValueInt(&value), nullptr);
    EXPECT_EQ(value, kWidth);
    // Read-only: the write is refused and reported to the node's configuration sink.
    EXPECT_NE(width->setValueInt(1), nullptr);
}

// A chunk register whose length is a feature of another chunk: the register reads its own
// chunk's bytes, the length comes from the other chunk.
TEST_F(StreamChunkTest, ARegisterReadsItsOwnChunkWithALengthFromAnother)
{
    openChunkStream(4);
    CBufferObj* buffer = next();
    ASSERT_NE(buffer, nullptr);
    const int64_t imageSize = int64_t(kWidth) * kHeight;
    CGenicamNode* image = chunkMap(buffer)->nodeOf("ChunkImage");
    ASSERT_NE(image, nullptr);
    int64_t length = 0;
    ASSERT_EQ(image->getLength(&length), nullptr);
    ASSERT_EQ(length, imageSize);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    const char* error = image->Read(bytes.data(), length);
    ASSERT_EQ(error, nullptr) << error;
    EXPECT_EQ(0, memcmp(bytes.data(), buffer->getMemory(), bytes.size()));
    EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_IMAGEOFFSET), 0u);
    EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_IMAGEPRESENT) & 0xFF, 1u);
}
