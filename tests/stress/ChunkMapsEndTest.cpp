// Chunk feature calls while the buffer's chunk maps are freed, by a delivery without chunks or
// by the buffer's deletion: a call never follows a link into a chunk map already
// freed.
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

constexpr size_t kBufferSize = 640 * 480 + 64;

std::string geometryReg(const std::string& name, int address)
{
    return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPortGeometry"
           "</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian"
           "</Endianess></IntReg>";
}

// ChunkImage (image chunk) takes its length from ChunkImageSize (geometry chunk), whose map is
// freed first; many registers of the geometry chunk make that map slow to free.
std::string linkedChunksDescription()
{
    std::string fillers;
    for (int i = 0; i < 3000; ++i)
        fillers += geometryReg("ChunkFiller" + std::to_string(i), 0);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">"
           "<Category Name=\"Root\"><pFeature>ChunkImage</pFeature>"
           "<pFeature>ChunkImageSize</pFeature></Category>"
           "<Port Name=\"Device\"/>"
           "<Port Name=\"ChunkPortImage\"><ChunkID>A0000001</ChunkID></Port>"
           "<Port Name=\"ChunkPortGeometry\"><ChunkID>4B580001</ChunkID></Port>"
           "<Integer Name=\"ChunkImageSize\"><pValue>ChunkImageSizeReg</pValue></Integer>" +
           geometryReg("ChunkImageSizeReg", 20) + fillers +
           "<Register Name=\"ChunkImage\"><Address>0</Address><pLength>ChunkImageSize</pLength>"
           "<AccessMode>RO</AccessMode><pPort>ChunkPortImage</pPort><Cachable>NoCache</Cachable>"
           "</Register></RegisterDescription>";
}

TEST_F(StressTest, ChunkCallsWhileTheBuffersChunkMapsAreFreed)
{
    const std::string path = tempFolder() + "/linked-chunks.xml";
    std::ofstream(path) << linkedChunksDescription();
    world.control("set KX0001 description=" + path +
                  " frameRate=0 chunkMode=true chunkPayloadType=5");
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    std::unique_ptr<uint8_t[]> memory(new uint8_t[2 * kBufferSize]());
    // Announced for the whole acquisition, never queued: the test's buffer comes and goes.
    KXAPI2::Buffer stays(memory.get() + kBufferSize, kBufferSize, nullptr);
    list->Add(&stays);
    stream->StartAcquisitionContinuous();
    std::unique_ptr<KXAPI2::Buffer> buffer;
    auto deliver = [&]
    {
        buffer->QueueBuffer();
        world.control("frame KX0001 1");
        ASSERT_EQ(stream->GetFilledBuffer(5000), buffer.get());
    };
    const struct
    {
        const char* name;
        std::function<void()> freeMaps;
    } cases[] = {
        {"delivery without chunks",
         [&]
         {
             world.control("set KX0001 chunkMode=false");
             deliver();
             world.control("set KX0001 chunkMode=true");
         }},
        {"buffer deletion", [&] { buffer.reset(); }},
    };
    for (int round = 0; round < 10; ++round)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(round));
            buffer.reset(new KXAPI2::Buffer(memory.get(), kBufferSize, nullptr));
            list->Add(buffer.get());
            deliver();
            KXAPI2::NodeMap* chunks = buffer->GetChunkNodeTree();
            KXAPI2::Node* image = chunks->GetNode("ChunkImage");
            KXAPI2::Node* size = chunks->GetNode("ChunkImageSize");
            EXPECT_EQ(0, callsPastAnEndedLink([&] { size->GetIntMax(); },
                                              [&] { image->getLength(); }, c.freeMaps));
            EXPECT_EQ("ObjectInvalidException", caught([&] { image->getLength(); }).type);
            buffer.reset();
        }
    }
}

} // namespace
} // namespace stress
