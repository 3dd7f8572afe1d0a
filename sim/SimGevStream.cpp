// Data streams, buffers and the frame generator of the simulated producer.
#include "sim/SimGevInternal.h"

#include <algorithm>
#include <cstring>

namespace simgev
{

namespace
{
constexpr uint32_t kImageChunkId = 0xA0000001u;
constexpr uint32_t kGeometryChunkId = 0x4B580001u;
// Six 32-bit fields of 4 bytes each; fill writes exactly these.
constexpr size_t kGeometryChunkSize = 24;
} // namespace

StreamObj::StreamObj(DeviceObj* d, std::string streamId)
    : PortObj(Kind::Stream), dev(d), id(std::move(streamId))
{
    portName = "StreamPort";
    moduleName = TLDataStreamModuleName;
    buildStreamRegisters(*this);
    attachDescriptions(Kind::Stream, dev->cam.get());
}

// Null when the client has not registered for new buffers. The const_cast is needed because
// registrations are keyed by a non-const pointer.
std::shared_ptr<EventObj> StreamObj::newBufferEvent() const
{
    auto it = state().registrations.find({const_cast<StreamObj*>(this), EVENT_NEW_BUFFER});
    return it == state().registrations.end() ? nullptr : it->second;
}

// With owned set, the buffer takes over m, which must then come from new[]. Otherwise the caller
// keeps the memory and must leave it valid while the buffer exists.
BufferObj::BufferObj(StreamObj* s, uint8_t* m, size_t n, void* p, bool o)
    : PortObj(Kind::Buffer), ds(s), mem(m), size(n), priv(p), owned(o)
{
    portName = "BufferPort";
    moduleName = TLBufferModuleName;
    buildBufferRegisters(*this);
    attachDescriptions(Kind::Buffer, ds->dev->cam.get());
}

BufferObj::~BufferObj()
{
    if (owned)
        delete[] mem;
}

std::string BufferObj::portId() const
{
    return hexString(reinterpret_cast<uintptr_t>(mem), 1);
}

// Works for a buffer in either queue or in none. It has to run before a buffer is freed on its
// own, or a queue would keep a dangling pointer.
void StreamObj::removeFromQueues(BufferObj* buf)
{
    input.erase(std::remove(input.begin(), input.end(), buf), input.end());
    output.erase(std::remove(output.begin(), output.end(), buf), output.end());
    buf->state = BufferObj::State::Unqueued;
}

// The buffer is queued before waiters are notified, so a woken thread finds it. Frames are
// delivered even if no event is registered.
void StreamObj::toOutput(BufferObj* buf)
{
    buf->state = BufferObj::State::Output;
    output.push_back(buf);
    auto ev = newBufferEvent();
    if (ev)
    {
        ++ev->fired;
        ev->cv.notify_all();
    }
}

// Fills one buffer with the test pattern and, in chunk mode, the image and geometry chunks.
void StreamObj::fill(BufferObj& b)
{
    const Camera& cam = *dev->cam;
    b.filled = true;
    b.newData = true;
    // The counter also advances for frames lost to underrun, so a client sees lost frames as gaps
    // in the IDs.
    b.frameId = frameCounter;
    b.timestampNs = cameraClockNs();
    b.width = cam.width;
    b.height = cam.height;
    b.offsetX = cam.offsetX;
    b.offsetY = cam.offsetY;
    b.pixelFormat = cam.pixelFormat;
    b.chunks.clear();

    const uint32_t bpp = cam.bytesPerPixel();
    const size_t lineBytes = size_t(cam.width) * bpp;
    const size_t image = size_t(cam.imageSize());
    const size_t payload = size_t(cam.payloadSize());
    Bytes tail; // chunk trailers and the geometry chunk after the image
    if (cam.chunkMode)
    {
        // payloadSize() must exceed imageSize() by the trailers written below: 8 bytes for the
        // image alone, or 8 + 24 + 8 = 40 with geometry.
        tail.resize(payload - image, 0);
        uint8_t* p = tail.data();
        // Each chunk is followed by its trailer, ID first and then length, so a parser walks the
        // payload from the end backwards.
        putBe32(p, kImageChunkId);
        putBe32(p + 4, uint32_t(image));
        if (cam.chunkGeometry)
        {
            uint8_t* g = p + 8;
            putBe32(g, cam.width);
            putBe32(g + 4, cam.height);
            putBe32(g + 8, cam.offsetX);
            putBe32(g + 12, cam.offsetY);
            putBe32(g + 16, cam.pixelFormat);
            putBe32(g + 20, uint32_t(image));
            putBe32(g + kGeometryChunkSize, kGeometryChunkId);
            putBe32(g + kGeometryChunkSize + 4, uint32_t(kGeometryChunkSize));
        }
    }

    // Counts whole lines only, and guards against dividing by zero. With 100-byte lines, 50 lines
    // and a 1050-byte buffer this gives 10, although the loop below also writes half of the
    // eleventh line.
    size_t filledLines = std::min<size_t>(cam.height, lineBytes == 0 ? 0 : b.size / lineBytes);
    for (size_t y = 0; y < cam.height && y * lineBytes < b.size; ++y)
    {
        uint8_t* line = b.mem + y * lineBytes;
        size_t room = std::min(lineBytes, b.size - y * lineBytes);
        for (size_t i = 0; i < room; ++i)
            line[i] = uint8_t((i / bpp) + y + frameCounter);
    }
    if (!tail.empty() && b.size > image)
        std::memcpy(b.mem + image, tail.data(), std::min(tail.size(), b.size - image));

    b.dataSize = payload;
    // A buffer that is too small still receives as much as fits and is marked incomplete.
    b.sizeFilled = std::min(payload, b.size);
    b.largerThanBuffer = payload > b.size;
    b.incomplete = b.largerThanBuffer;
    b.imageSize = std::min(image, b.size);
    b.deliveredHeight = filledLines;
    if (cam.chunkMode)
    {
        b.payloadType = cam.chunkPayloadType;
        auto addChunk = [&](uint64_t chunkId, size_t offset, size_t length)
        {
            // A chunk is listed only if its 8-byte trailer fits too. For a 5000-byte image the
            // geometry chunk starts at 5008 and needs 5040 bytes in all.
            if (offset + length + 8 <= b.size)
                b.chunks.push_back({chunkId, ptrdiff_t(offset), length});
        };
        addChunk(kImageChunkId, 0, image);
        if (cam.chunkGeometry)
            addChunk(kGeometryChunkId, image + 8, kGeometryChunkSize);
        b.chunkPayloadSize = b.sizeFilled;
        b.chunkLayoutId = !cam.chunkLayoutIds ? 0 : cam.chunkGeometry ? 2 : 1;
    }
    else
    {
        b.payloadType = PAYLOAD_TYPE_IMAGE;
        b.chunkPayloadSize = 0;
        b.chunkLayoutId = 0;
    }
}

// Makes one frame if the stream is acquiring and below its limit. The frame is counted as started
// even when no buffer is queued; it is then an underrun and does not use up the requested number.
void StreamObj::produceFrame()
{
    if (!acquiring || !dev->cam->present)
        return;
    if (numToAcquire != GENTL_INFINITE && acquired >= numToAcquire)
        return;
    ++frameCounter;
    ++startedFrames;
    if (input.empty())
    {
        ++underrun;
        return;
    }
    BufferObj* b = input.front();
    input.pop_front();
    fill(*b);
    ++delivered;
    ++acquired;
    toOutput(b);
    // Ends the acquisition with the last requested frame, so the generator skips this stream from
    // then on.
    if (numToAcquire != GENTL_INFINITE && acquired >= numToAcquire)
        acquiring = false;
}

// ---------------------------------------------------------------- generator thread

namespace
{
// Holds the global mutex except while waiting, so streams cannot be closed in the middle of a
// pass. Each pass serves the streams that are due and sleeps until the earliest next frame.
void generatorLoop(std::shared_ptr<bool> stop)
{
    std::unique_lock<std::recursive_mutex> lock(mutex());
    State& st = state();
    while (!*stop)
    {
        auto now = Clock::now();
        // The wait is capped at 200 ms, even when no stream is active.
        auto next = now + std::chrono::milliseconds(200);
        for (StreamObj* ds : st.streams)
        {
            const Camera& cam = *ds->dev->cam;
            if (!ds->acquiring || !cam.sending || cam.frameRate <= 0.0)
                continue;
            // Tiny rates wait at most a day between frames (keeps the period representable).
            auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(std::min(1.0 / cam.frameRate, 86400.0)));
            if (now >= ds->nextFrame)
            {
                ds->produceFrame();
                // Advancing from the planned time keeps the average rate steady. At 100 frames per
                // second a 3 ms delay is made up, but after a 50 ms delay the schedule restarts 10
                // ms from now and sends no burst.
                ds->nextFrame += period;
                if (ds->nextFrame < now)
                    ds->nextFrame = now + period;
            }
            next = std::min(next, ds->nextFrame);
        }
        st.generatorCv.wait_until(lock, next);
    }
}
} // namespace

void startGenerator()
{
    State& st = state();
    if (st.generator.joinable())
        return;
    // Every thread gets its own stop flag, shared with the loop, so a restart cannot revive an
    // older thread.
    st.generatorStop = std::make_shared<bool>(false);
    st.generator = std::thread(generatorLoop, st.generatorStop);
}

// The caller must hold the mutex exactly once through lock. It is recursive, so with a second
// level held the unlock would not free it and the join would never return.
void stopGenerator(std::unique_lock<std::recursive_mutex>& lock)
{
    State& st = state();
    if (!st.generator.joinable())
        return;
    *st.generatorStop = true;
    st.generatorCv.notify_all();
    // Moving the thread out first makes generator non-joinable, so another caller cannot join it
    // while the mutex is released.
    std::thread t = std::move(st.generator);
    lock.unlock();
    t.join();
    lock.lock();
}

void wakeGenerator()
{
    state().generatorCv.notify_all();
}

} // namespace simgev
