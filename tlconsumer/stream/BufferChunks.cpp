// Chunk data of a delivered buffer: one chunk object per block and copies of the camera's chunk
// nodes bound to them.
#include <iterator>
#include <utility>
#include <vector>

#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/ChunkObj.h"
#include "tlconsumer/stream/DataStreamObj.h"
#include "tlconsumer/stream/StreamText.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;

namespace
{

// Most chunk entries a producer may make the buffer allocate.
constexpr uint64_t kMaxChunks = 65536;

// Chunk IDs reach the node engine as their low 32 bits.
int lowChunkId(uint64_t id)
{
    // Drops the upper half and may turn negative: 0x100000005 gives 5 and 0xFFFFFFFF gives -1. IDs
    // that differ only above bit 31 become equal here, which is why chunkNodeMaps is keyed by the
    // full 64-bit ID.
    return static_cast<int>(static_cast<uint32_t>(id));
}

} // namespace

// Hands out the address of the buffer's own map, not a copy. The address stays the same for the
// buffer's life, but createNewChunkLayoutIfNeeded may empty and refill the map, so nodes taken
// from it can end with a later delivery. A buffer without chunks still succeeds, with an empty
// map.
GenTLError CBufferObj::GetChunkNodeMapFlat(void** map)
{
    static const char* const function = "GetChunkNodeMapFlat";
    if (bufferHandle == nullptr)
        return fail(GC_ERR_ERROR, function, "Buffer handle not valid");
    if (map == nullptr)
        return fail(GC_ERR_INVALID_PARAMETER, function,
                    "Invalid parameter. ChunkNodeMapPtr is NULL.");
    if (dataStream == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, function, "%s", kBufferNotInList);
    *map = &chunkNodeMap;
    return GC_ERR_SUCCESS;
}

// Writes *id only on success; a caller that goes on after a failure keeps its own starting value.
GenTLError CBufferObj::GetChunkLayoutId(uint64_t* id)
{
    static const char* const function = "GetChunkLayoutId";
    uint64_t value = 0;
    GenTLError r = readNumber(BUFFER_INFO_CHUNKLAYOUTID, function, &value);
    if (r != GC_ERR_SUCCESS)
        return r;
    *id = value;
    if (tracing(TraceMaskInformation))
        moduleCall(function).trace(TraceMaskInformation, "%llu",
                                   static_cast<unsigned long long>(value));
    return GC_ERR_SUCCESS;
}

// Asks the stream twice: first without an array for the number of entries, then with chunkData
// sized to hold them. Failures leave *count untouched.
GenTLError CBufferObj::fetchChunkData(const char* function, uint64_t* count)
{
    // Read once: the stream may let the buffer go meanwhile.
    CDataStreamObj* const stream = dataStream.load();
    if (stream == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, function, "%s", kBufferNotInList);
    uint64_t wanted = 0;
    GenTLError r = stream->getBufferChunkData(this, nullptr, &wanted);
    // The limit is tested before anything is allocated: 65536 entries pass, 65537 end as
    // GC_ERR_INVALID_BUFFER.
    if (r == GC_ERR_SUCCESS && wanted > kMaxChunks)
        r = GC_ERR_INVALID_BUFFER;
    if (r != GC_ERR_SUCCESS)
        return fail(r, function, "getBufferChunkData failed");
    // Reallocates only when the number differs, so deliveries with equal chunk counts reuse the
    // array and its old entries until the second call overwrites them.
    if (wanted != chunkData.size())
        chunkData.assign(size_t(wanted), SINGLE_CHUNK_DATA{});
    // Goes in as the capacity and comes back as the number delivered. The smaller value counts: 5
    // wanted and 3 given makes 3, and entries 3 and 4 must not be read.
    uint64_t given = wanted;
    r = stream->getBufferChunkData(this, chunkData.data(), &given);
    if (r != GC_ERR_SUCCESS)
        return fail(r, function, "getBufferChunkData failed");
    *count = given < wanted ? given : wanted;
    if (tracing(TraceMaskInformation))
        moduleCall(function).trace(TraceMaskInformation, "number of chunks %llu",
                                   static_cast<unsigned long long>(*count));
    return GC_ERR_SUCCESS;
}

// Appends without clearing, so the list must be empty beforehand. The list owns the new objects
// until clearChunkData deletes them.
GenTLError CBufferObj::fillChunkList()
{
    uint64_t count = 0;
    GenTLError r = fetchChunkData("fillChunkList", &count);
    if (r != GC_ERR_SUCCESS)
        return r;
    for (uint64_t i = 0; i < count; ++i)
        chunkList.push_back(new CChunkObj(chunkData[i].ChunkID, chunkData[i].ChunkOffset,
                                          chunkData[i].ChunkLength));
    return GC_ERR_SUCCESS;
}

// Matches objects and blocks by position and does not compare IDs, so it suits only a delivery
// with the same layout as the one that built the list.
GenTLError CBufferObj::updateChunkList()
{
    uint64_t count = 0;
    GenTLError r = fetchChunkData("updateChunkList", &count);
    if (r != GC_ERR_SUCCESS)
        return r;
    uint64_t i = 0;
    for (auto chunk = chunkList.begin(); chunk != chunkList.end() && i < count; ++chunk, ++i)
    {
        (*chunk)->setOffset(chunkData[i].ChunkOffset);
        (*chunk)->setLength(chunkData[i].ChunkLength);
    }
    return GC_ERR_SUCCESS;
}

// Only the count query, without an array; *empty is set on success alone.
GenTLError CBufferObj::checkChunkDataSize(bool* empty)
{
    CDataStreamObj* const stream = dataStream.load();
    if (stream == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, "checkChunkDataSize", "%s", kBufferNotInList);
    uint64_t count = 0;
    GenTLError r = stream->getBufferChunkData(this, nullptr, &count);
    if (r != GC_ERR_SUCCESS)
    {
        moduleCall("checkChunkDataSize")
            .trace(TraceMaskError, "getBufferChunkData failed with %d", r);
        return r;
    }
    *empty = count == 0;
    return GC_ERR_SUCCESS;
}

// Gives each chunk the base and size of the whole buffer, not of its block; the block's place
// comes from the offset and length set separately.
GenTLError CBufferObj::setNewBufferPointerToChunkMap()
{
    void* base = nullptr;
    uint64_t size = 0;
    GenTLError r = getMemPtr(&base, &size);
    if (r != GC_ERR_SUCCESS)
    {
        moduleCall("setNewBufferPointerToChunkMap").trace(TraceMaskError);
        return r;
    }
    for (CChunkObj* chunk : chunkList)
        chunk->setBuffer(base, size);
    return GC_ERR_SUCCESS;
}

void CBufferObj::clearChunkData()
{
    // The chunk maps link to each other and read through the chunks: all their nodes leave the
    // registry, and the calls under way end, before any chunk or node goes.
    CGenicamNode::withdrawNodes(
        [this](auto visit)
        {
            for (const auto& copies : chunkNodeMaps)
                copies.second.forEachNode(visit);
        });
    for (CChunkObj* chunk : chunkList)
        delete chunk;
    chunkList.clear();
    for (auto& copies : chunkNodeMaps)
        deleteNodeMap(&copies.second);
    chunkNodeMaps.clear();
    // Only cleared, since the node copies are owned by chunkNodeMaps and were deleted just above.
    chunkNodeMap.clear();
    // Forces the next chunk delivery through the full build, as there are no objects left to move.
    chunkLayoutBuilt = false;
}

// Succeeds with a null parser when there is no remote device object; the layout is then built
// without node copies. Errors are traced under the name of the calling method.
GenTLError CBufferObj::remoteParser(CGenICamParser** parser)
{
    CRemoteDeviceObj* remote = nullptr;
    CDataStreamObj* const stream = dataStream.load();
    CDeviceObj* device = stream != nullptr ? stream->getDevice() : nullptr;
    GenTLError r = device != nullptr ? device->getPort(&remote) : GC_ERR_ERROR;
    if (r != GC_ERR_SUCCESS)
        return fail(r, "createNewChunkLayoutIfNeeded", "get remote device failed");
    *parser = remote != nullptr ? remote->getParser() : nullptr;
    return GC_ERR_SUCCESS;
}

// Brings the chunk objects and maps in line with the current delivery. It ends in one of three
// states: everything cleared (no chunk payload or no blocks), the existing objects moved to new
// offsets (same layout), or a full rebuild.
GenTLError CBufferObj::createNewChunkLayoutIfNeeded()
{
    static const char* const function = "createNewChunkLayoutIfNeeded";
    bool changed = false;
    const bool isChunk = hasPayloadTypeChunk(&changed);
    if (dataStream == nullptr)
        return fail(GC_ERR_ERROR, function, "%s", kBufferNotInList);
    if (!isChunk)
    {
        clearChunkData();
        return GC_ERR_SUCCESS;
    }
    // A failed query is no error here: id stays 0, haveId is false, and the layout is rebuilt on
    // each such delivery.
    uint64_t id = 0;
    // A layout ID of 0 means the producer offers none.
    const bool haveId = GetChunkLayoutId(&id) == GC_ERR_SUCCESS && id != 0;
    bool empty = false;
    GenTLError r = checkChunkDataSize(&empty);
    if (r != GC_ERR_SUCCESS)
    {
        // Without this the maps of the previous delivery would stay visible for a buffer whose
        // chunks are unknown.
        clearChunkData();
        moduleCall(function).trace(TraceMaskError,
                                   "The function checkChunkDataSize returned an unexpected error "
                                   "%d. The chunk node map of this buffer is not available.",
                                   r);
        return r;
    }
    if (empty)
    {
        clearChunkData();
        setNewBufferPointerToChunkMap();
        return GC_ERR_SUCCESS;
    }
    CGenICamParser* parser = nullptr;
    // All four conditions are needed. After a build with ID 7, another 7 with an unchanged payload
    // type reuses the objects; an 8, a 0 or a changed payload type rebuilds.
    if (chunkLayoutBuilt && haveId && id == chunkLayoutId && !changed)
    {
        // The same layout: the chunk objects move to this delivery's blocks.
        r = updateChunkList();
        if (r != GC_ERR_SUCCESS)
            return fail(r, function, "fill chunk list failed");
        r = remoteParser(&parser);
        if (r != GC_ERR_SUCCESS)
            return r;
        // The map is looked up by the full ID, while the port is bound by its low 32 bits.
        for (CChunkObj* chunk : chunkList)
            bindChunkPort(&chunkNodeMaps[chunk->getChunkId()], lowChunkId(chunk->getChunkId()),
                          chunk);
        setNewBufferPointerToChunkMap();
        return GC_ERR_SUCCESS;
    }
    // Fetched before the clearing, so that a failure here leaves the old layout standing.
    r = remoteParser(&parser);
    if (r != GC_ERR_SUCCESS)
        return r;
    clearChunkData();
    r = fillChunkList();
    if (r != GC_ERR_SUCCESS)
        return fail(r, function, "fill chunk list failed");
    // Stored early, but chunkLayoutBuilt stays false until the end, so a build that fails halfway
    // is never taken for a reusable one.
    chunkLayoutId = id;
    // Each chunk's copies, then linked across the chunks: a register reads its own block.
    std::vector<std::pair<int, NodeMap*>> linked;
    for (CChunkObj* chunk : chunkList)
    {
        NodeMap& copies = chunkNodeMaps[chunk->getChunkId()];
        // Blocks with the same ID share one map: for IDs 5 and 5, the second finds the copies of
        // the first and adds no others.
        if (parser != nullptr && copies.empty())
        {
            copyChunkNodes(parser, lowChunkId(chunk->getChunkId()), &copies);
            // The copies are the buffer's, which may outlive the device.
            bindConfig(&copies, this);
            linked.emplace_back(lowChunkId(chunk->getChunkId()), &copies);
        }
    }
    // Needs a pass of its own, because a link may lead to a chunk whose copies are made later in
    // the loop above.
    if (parser != nullptr)
        linkChunkMaps(parser, linked);
    // Runs after linking, since a chunk's tree can then include nodes that belong to another
    // chunk's copies.
    for (CChunkObj* chunk : chunkList)
    {
        const int chunkId = lowChunkId(chunk->getChunkId());
        NodeMap& copies = chunkNodeMaps[chunk->getChunkId()];
        NodeMap tree;
        if (!createUserNodeMap(&copies, &tree))
            return fail(GC_ERR_ERROR, function, "createUserNodeMap failed");
        NodeMap flat;
        if (!createUserNodeMapFlat(&tree, &flat))
            return fail(GC_ERR_ERROR, function, "createUserNodeMapFlat failed");
        // The chunk's own map holds the features whose registers lie in its block.
        for (auto it = flat.begin(); it != flat.end();)
            it = copies.nodeOf(it->first) == it->second.node ? std::next(it) : flat.erase(it);
        // The filter may have removed entries from the middle, so the remaining ones are numbered
        // afresh before the chunk gets the map.
        flat.renumber();
        chunk->setNodeMap(flat);
        // The unfiltered tree goes into the buffer-wide map, which collects the features of one
        // chunk after another; its numbering therefore waits until the loop is done.
        if (!createUserNodeMapFlat(&tree, &chunkNodeMap))
            return fail(GC_ERR_ERROR, function, "createUserNodeMapFlat failed");
        bindChunkPort(&copies, chunkId, chunk);
    }
    chunkNodeMap.renumber();
    chunkLayoutBuilt = true;
    setNewBufferPointerToChunkMap();
    return GC_ERR_SUCCESS;
}
