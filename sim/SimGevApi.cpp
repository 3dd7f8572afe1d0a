// The exported GenTL functions of simgev.cti.
#include "sim/SimGevInternal.h"

#include <algorithm>
#include <cstring>

using namespace simgev;

namespace
{

using Lock = std::unique_lock<std::recursive_mutex>;

// Size that EventGetInfo reports for the event types whose data has no fixed layout, feature and
// remote device events.
constexpr size_t kEventSizeMax = 1024;
// 256 << 20 is 268435456 bytes. DSAllocAndAnnounceBuffer compares against it before it allocates
// anything.
constexpr size_t kMaxAllocation = size_t(256) << 20;

// Checks the pointer, not the content: an empty string passes and is left to the ID lookup of the
// caller. name is the parameter's name for the error text.
void needString(const char* s, const char* name)
{
    if (badPointer(s))
        fail(GC_ERR_INVALID_PARAMETER, std::string(name) + " is an invalid pointer");
}

// Handles are the addresses of module objects, entered with addHandle when the object is made. The
// callers of this and the next two functions use the result without a null test, so a handle that
// is unknown or of another kind has to end inside lookup.
SystemObj* systemOf(void* h)
{
    return lookup<SystemObj>(h, Kind::System);
}
InterfaceObj* interfaceOf(void* h)
{
    return lookup<InterfaceObj>(h, Kind::Interface);
}
StreamObj* streamOf(void* h)
{
    return lookup<StreamObj>(h, Kind::Stream);
}

// A DeviceObj can exist before it is open, because the pre-open query in deviceInfo hands out its
// address. Finding the object is therefore not enough: the remote port, the access mode and the
// stream have a meaning only between IFOpenDevice and DevClose, so the device functions come
// through here.
DeviceObj* openDevice(void* h)
{
    DeviceObj* dev = lookup<DeviceObj>(h, Kind::Device);
    if (!dev->isOpen)
        fail(GC_ERR_INVALID_HANDLE, "the device is not open");
    return dev;
}

// Takes the stream as well, so that a buffer can be used only through the stream it was announced
// to. Otherwise a buffer could end up in the queue of a stream whose buffers list does not hold
// it.
BufferObj* bufferOf(StreamObj* ds, void* h)
{
    PortObj* p = findPort(h);
    if (p == nullptr || p->kind != Kind::Buffer)
        fail(GC_ERR_INVALID_HANDLE, "invalid buffer handle");
    // The cast relies on the kind test above; findPort returns modules of other kinds too.
    auto* b = static_cast<BufferObj*>(p);
    if (b->ds != ds)
        fail(GC_ERR_INVALID_HANDLE, "the buffer belongs to another data stream");
    return b;
}

// Write-log entry of one port write; a range that runs past 2^64 is logged without its bytes.
WriteLogEntry logEntry(PortObj* port, uint64_t address, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied before the write is tried, so the log shows what the caller sent. The
    // result starts as success, and the write functions replace it with the failure's code before
    // they store the entry.
    return WriteLogEntry{port->moduleName,
                         port->portName,
                         port->portId(),
                         address,
                         rangeWraps(address, size) ? Bytes() : Bytes(bytes, bytes + size),
                         GC_ERR_SUCCESS};
}

// Accepts a module of any kind. A function that cannot serve some kind tests port->kind itself, as
// GCRegisterEvent does for the remote device.
PortObj* portOf(void* h)
{
    PortObj* p = findPort(h);
    if (p == nullptr)
        fail(GC_ERR_INVALID_HANDLE, "invalid port handle");
    return p;
}

// Answers both GCGetInfo, which has no handle, and TLGetInfo, which checks its handle first. Each
// known command returns straight from its answer helper, and an unknown one fails, so no command
// leaves silently without an answer.
void tlInfo(TL_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    const World& w = world();
    switch (cmd)
    {
    case TL_INFO_ID:
        return answerString(w.id, piType, pBuffer, piSize);
    case TL_INFO_VENDOR:
        return answerString(w.vendor, piType, pBuffer, piSize);
    case TL_INFO_MODEL:
        return answerString(w.model, piType, pBuffer, piSize);
    case TL_INFO_VERSION:
        return answerString(w.version, piType, pBuffer, piSize);
    case TL_INFO_TLTYPE:
        return answerString(w.tlType, piType, pBuffer, piSize);
    case TL_INFO_NAME:
        return answerString(producerFileName(), piType, pBuffer, piSize);
    case TL_INFO_PATHNAME:
        return answerString(producerPath(), piType, pBuffer, piSize);
    case TL_INFO_DISPLAYNAME:
        return answerString(w.displayName, piType, pBuffer, piSize);
    case TL_INFO_CHAR_ENCODING:
        return answerValue<int32_t>(INFO_DATATYPE_INT32, TL_CHAR_ENCODING_ASCII, piType, pBuffer,
                                    piSize);
    case TL_INFO_GENTL_VER_MAJOR:
        // Major 1 and minor 5 together announce GenTL 1.5, the same version GCGetPortInfo gives
        // for the ports that are not remote devices.
        return answerValue<uint32_t>(INFO_DATATYPE_UINT32, 1, piType, pBuffer, piSize);
    case TL_INFO_GENTL_VER_MINOR:
        return answerValue<uint32_t>(INFO_DATATYPE_UINT32, 5, piType, pBuffer, piSize);
    default:
        fail(GC_ERR_NOT_IMPLEMENTED, "unknown TL_INFO_CMD " + std::to_string(cmd));
    }
}

// Takes the configuration rather than an open interface, so TLGetInterfaceInfo can answer for an
// interface that is merely listed, while IFGetInfo passes the configuration of the open one.
void interfaceInfo(const InterfaceConfig& cfg, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType,
                   void* pBuffer, size_t* piSize)
{
    switch (cmd)
    {
    case INTERFACE_INFO_ID:
        return answerString(cfg.id, piType, pBuffer, piSize);
    case INTERFACE_INFO_DISPLAYNAME:
        return answerString(cfg.displayName, piType, pBuffer, piSize);
    case INTERFACE_INFO_TLTYPE:
        return answerString(world().tlType, piType, pBuffer, piSize);
    default:
        fail(GC_ERR_NOT_IMPLEMENTED, "unknown INTERFACE_INFO_CMD " + std::to_string(cmd));
    }
}

// dev is the open device when the question comes through DevGetInfo and null when it comes through
// IFGetDeviceInfo. Only the access status depends on it; the other answers come from the camera,
// the world or a constant.
void deviceInfo(InterfaceObj* ifc, const std::shared_ptr<Camera>& cam, DeviceObj* dev,
                DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    const Camera& c = *cam;
    switch (cmd)
    {
    case DEVICE_INFO_ID:
        return answerString(c.id, piType, pBuffer, piSize);
    case DEVICE_INFO_VENDOR:
        return answerString(c.vendor, piType, pBuffer, piSize);
    case DEVICE_INFO_MODEL:
        return answerString(c.model, piType, pBuffer, piSize);
    case DEVICE_INFO_TLTYPE:
        return answerString(world().tlType, piType, pBuffer, piSize);
    case DEVICE_INFO_DISPLAYNAME:
        return answerString(c.vendor + " " + c.model + " (" + c.id + ")", piType, pBuffer, piSize);
    case DEVICE_INFO_ACCESS_STATUS:
    {
        // Asked through the interface, the device object has to be looked up by camera ID. It
        // counts only when it belongs to this very Camera object, since another Camera may carry
        // the same ID. Without a match dev stays null and accessStatus judges from the camera and
        // the interface alone.
        if (dev == nullptr)
        {
            auto it = ifc->devices.find(c.id);
            if (it != ifc->devices.end() && it->second->cam == cam)
                dev = it->second;
        }
        return answerValue<int32_t>(INFO_DATATYPE_INT32, accessStatus(c, *ifc->cfg, dev), piType,
                                    pBuffer, piSize);
    }
    case DEVICE_INFO_USER_DEFINED_NAME:
        // An empty name is reported as not available, so the caller can tell that no name is set
        // instead of receiving an empty string.
        if (c.userName.empty())
            fail(GC_ERR_NOT_AVAILABLE, "the camera has no user-defined name");
        return answerString(c.userName, piType, pBuffer, piSize);
    case DEVICE_INFO_SERIAL_NUMBER:
        return answerString(c.serial, piType, pBuffer, piSize);
    case DEVICE_INFO_VERSION:
        return answerString(c.version, piType, pBuffer, piSize);
    case DEVICE_INFO_TIMESTAMP_FREQUENCY:
        // 10^9 ticks a second make one tick a nanosecond, which is why bufferInfo can answer the
        // plain timestamp and the nanosecond timestamp from the same field.
        return answerValue<uint64_t>(INFO_DATATYPE_UINT64, 1000000000ULL, piType, pBuffer, piSize);
    default:
        // A command of the producer's own, recognised only while the world reports its own vendor;
        // otherwise it fails like any unknown command. The handle comes from the same deviceFor
        // that IFOpenDevice uses, and until that call has opened the device openDevice refuses it.
        if (cmd == KX_DEVICE_INFO_PREOPEN_HANDLE && world().ownVendor())
        {
            void* handle = ifc->deviceFor(cam);
            return answerValue<void*>(INFO_DATATYPE_PTR, handle, piType, pBuffer, piSize);
        }
        fail(GC_ERR_NOT_IMPLEMENTED, "unknown DEVICE_INFO_CMD " + std::to_string(cmd));
    }
}

// Stores a handle in a caller's output.
void handOut(void** out, void* handle, const char* name)
{
    // Checked here, after the caller has resolved the handle for the argument: with both a bad
    // handle and a bad output pointer, the handle's error is the one reported.
    needPointer(out, name);
    *out = handle;
}

// ID of entry iIndex of an updated interface or device list.
template <class T>
void answerListId(const std::vector<std::shared_ptr<T>>& list, uint32_t index, char* sID,
                  size_t* piSize)
{
    // Checked before the index, so a bad size pointer is reported even when the index is out of
    // range too.
    needPointer(piSize, "piSize");
    // The index refers to the list stored by the last update call, not to the current
    // configuration, so indexes stay stable between updates. With two entries, 0 and 1 are valid
    // and 2 fails.
    if (index >= list.size())
        fail(GC_ERR_INVALID_INDEX, "index " + std::to_string(index) + " out of range");
    // The type output is null because the functions that ask for an ID have no such parameter.
    answerString(list[index]->id, nullptr, sID, piSize);
}

// Turns the ID text into the camera or fails, so callers need no null test. The shared pointer
// keeps the camera alive for the whole call, whatever happens to the list it came from.
std::shared_ptr<Camera> listedCamera(InterfaceObj* ifc, const char* id)
{
    needString(id, "sDeviceID");
    auto cam = ifc->findListed(id);
    if (!cam)
        fail(GC_ERR_INVALID_ID, std::string("unknown device ID ") + id);
    return cam;
}

// ---------------------------------------------------------------- event data

void eventDataInfo(const EventObj& ev, const uint8_t* in, size_t inSize, EVENT_DATA_INFO_CMD cmd,
                   INFO_DATATYPE* piType, void* pOut, size_t* piOutSize)
{
    // The bytes come from the caller, normally a copy filled by EventGetData, and ev contributes
    // nothing but the event type that fixes their layout. Each case therefore checks the length
    // before it reads, and the queue of the event is neither read nor changed.
    needPointer(in, "pInBuffer");
    if (inSize == 0)
        fail(GC_ERR_INVALID_PARAMETER, "iInSize is 0");
    switch (ev.type)
    {
    case EVENT_NEW_BUFFER:
    {
        if (inSize < sizeof(EVENT_NEW_BUFFER_DATA))
            fail(GC_ERR_INVALID_PARAMETER, "event data too short");
        EVENT_NEW_BUFFER_DATA d;
        // Copied into a local structure because the caller's buffer need not be aligned for
        // pointers.
        std::memcpy(&d, in, sizeof(d));
        if (cmd == EVENT_DATA_ID)
            return answerValue<void*>(INFO_DATATYPE_PTR, d.BufferHandle, piType, pOut, piOutSize);
        if (cmd == EVENT_DATA_VALUE)
            return answerValue<void*>(INFO_DATATYPE_PTR, d.pUserPointer, piType, pOut, piOutSize);
        if (cmd == EVENT_DATA_NUMID)
            fail(GC_ERR_NOT_AVAILABLE, "new-buffer events have no numeric ID");
        break;
    }
    case EVENT_FEATURE_INVALIDATE:
    {
        // strnlen stops at the end of the data when there is no terminator: "Width" gives the same
        // name from five bytes as from six with the closing zero.
        std::string name(reinterpret_cast<const char*>(in),
                         strnlen(reinterpret_cast<const char*>(in), inSize));
        if (cmd == EVENT_DATA_ID || cmd == EVENT_DATA_VALUE)
            return answerString(name, piType, pOut, piOutSize);
        if (cmd == EVENT_DATA_NUMID)
            fail(GC_ERR_NOT_AVAILABLE, "feature events have no numeric ID");
        break;
    }
    case EVENT_REMOTE_DEVICE:
    {
        // Twelve bytes are the least that let the two ID bytes at offsets 10 and 11 be read.
        if (inSize < 12)
            fail(GC_ERR_INVALID_PARAMETER, "event data too short");
        // The ID is stored with its high byte first: 0x90 followed by 0x01 gives 0x9001.
        uint32_t id = (uint32_t(in[10]) << 8) | in[11];
        if (cmd == EVENT_DATA_ID)
            return answerString(hexString(id, 4), piType, pOut, piOutSize);
        // The value starts at offset 8 and so includes the two ID bytes. Of 20 bytes of event
        // data, the last 12 are returned.
        if (cmd == EVENT_DATA_VALUE)
            return answer(INFO_DATATYPE_BUFFER, in + 8, inSize - 8, piType, pOut, piOutSize);
        if (cmd == EVENT_DATA_NUMID)
            return answerValue<uint64_t>(INFO_DATATYPE_UINT64, id, piType, pOut, piOutSize);
        break;
    }
    case KX_EVENT_PNP:
    {
        // Later reads use fixed offsets inside the payload, so anything shorter is refused here.
        // Longer input is accepted, and its surplus is left out of the value.
        if (inSize < KX_PNP_PAYLOAD_SIZE)
            fail(GC_ERR_INVALID_PARAMETER, "event data too short");
        const char* idText = reinterpret_cast<const char*>(in + KX_PNP_PAYLOAD_DEVICE_ID_OFFSET);
        // The ID field has a fixed size and may be filled to its last byte, so the length is
        // bounded by the field and not left to a terminator.
        if (cmd == EVENT_DATA_ID)
            return answerString(std::string(idText, strnlen(idText, KX_PNP_PAYLOAD_DEVICE_ID_SIZE)),
                                piType, pOut, piOutSize);
        if (cmd == EVENT_DATA_VALUE)
            return answer(INFO_DATATYPE_BUFFER, in, KX_PNP_PAYLOAD_SIZE, piType, pOut, piOutSize);
        if (cmd == EVENT_DATA_NUMID)
            fail(GC_ERR_NOT_AVAILABLE, "PnP events have no numeric ID");
        break;
    }
    default:
        break;
    }
    // Reached when the event type is known but the command is not, and for event types without a
    // case of their own.
    fail(GC_ERR_NOT_IMPLEMENTED, "unknown EVENT_DATA_INFO_CMD " + std::to_string(cmd));
}

// Decides which event types a module offers, for GCRegisterEvent. A device must be open, because
// its handle can be known before that; plug-and-play events exist on interfaces while the world
// reports its own vendor. The system, buffers and the remote port offer none.
bool eventSupported(PortObj* src, EVENT_TYPE type)
{
    switch (src->kind)
    {
    case Kind::Interface:
        return type == KX_EVENT_PNP && world().ownVendor();
    case Kind::Device:
        return (type == EVENT_FEATURE_INVALIDATE || type == EVENT_REMOTE_DEVICE) &&
               static_cast<DeviceObj*>(src)->isOpen;
    case Kind::Stream:
        return type == EVENT_NEW_BUFFER;
    default:
        return false;
    }
}

// Returns a shared pointer on purpose: EventGetData lets go of the lock while it waits, and
// GCUnregisterEvent may take the event out of both maps meanwhile. The waiter's reference keeps
// the object and its condition variable alive until the waiter has left.
std::shared_ptr<EventObj> eventOf(void* h)
{
    if (badPointer(h))
        fail(GC_ERR_INVALID_HANDLE, "invalid event handle");
    auto it = state().events.find(h);
    if (it == state().events.end())
        fail(GC_ERR_INVALID_HANDLE, "invalid event handle");
    return it->second;
}

// Takes the oldest entry; a new-buffer entry hands its buffer to the caller.
Bytes popEvent(EventObj& ev)
{
    // New-buffer events have no queue of their own: the stream's output queue is their queue. The
    // caller must have seen pending() above 0, since front() needs an entry in either queue.
    if (ev.stream != nullptr)
    {
        BufferObj* b = ev.stream->output.front();
        ev.stream->output.pop_front();
        // Set together with the removal from the output queue. From here on the consumer holds the
        // buffer and may queue it again or revoke it; both calls refuse any other state.
        b->state = BufferObj::State::Unqueued;
        EVENT_NEW_BUFFER_DATA d{b, b->priv};
        Bytes out(sizeof(d));
        std::memcpy(out.data(), &d, sizeof(d));
        return out;
    }
    Bytes out = std::move(ev.queue.front());
    ev.queue.pop_front();
    return out;
}

// Builds the same bytes as popEvent but leaves queue and buffer state alone, so EventGetData can
// compare the size before it commits. It needs a waiting entry just as popEvent does.
Bytes peekEvent(const EventObj& ev)
{
    if (ev.stream != nullptr)
    {
        BufferObj* b = ev.stream->output.front();
        EVENT_NEW_BUFFER_DATA d{b, b->priv};
        Bytes out(sizeof(d));
        std::memcpy(out.data(), &d, sizeof(d));
        return out;
    }
    return ev.queue.front();
}

// ---------------------------------------------------------------- buffers

BufferObj* announce(StreamObj* ds, uint8_t* mem, size_t size, void* priv, bool owned)
{
    // Each buffer goes into the stream's list, whose order gives the index for DSGetBufferID, and
    // into the handle table, through which bufferOf finds it. DSRevokeBuffer undoes both. owned
    // says that the memory belongs to the buffer and not to the consumer.
    auto* b = new BufferObj(ds, mem, size, priv, owned);
    ds->buffers.push_back(b);
    addHandle(b);
    return b;
}

void bufferInfo(StreamObj* ds, BufferObj* b, BUFFER_INFO_CMD cmd, INFO_DATATYPE* t, void* p,
                size_t* n)
{
    // These helpers tie each C++ type to the data type code reported with it, so that a case below
    // cannot pair the wrong two.
    auto sz = [&](size_t v) { answerValue<size_t>(INFO_DATATYPE_SIZET, v, t, p, n); };
    auto flag = [&](bool v) { answerValue<bool8_t>(INFO_DATATYPE_BOOL8, v, t, p, n); };
    auto u64 = [&](uint64_t v) { answerValue<uint64_t>(INFO_DATATYPE_UINT64, v, t, p, n); };
    // False only for a filled buffer with a chunk-data payload. A buffer that has not been filled
    // still answers geometry questions from its fields.
    bool geometry = !(b->filled && b->payloadType == PAYLOAD_TYPE_CHUNK_DATA);
    auto geom = [&](size_t v)
    {
        if (!geometry)
            fail(GC_ERR_NO_DATA, "chunk-data payloads carry their geometry in chunks");
        sz(v);
    };
    switch (cmd)
    {
    case BUFFER_INFO_BASE:
        return answerValue<void*>(INFO_DATATYPE_PTR, b->mem, t, p, n);
    case BUFFER_INFO_SIZE:
        return sz(b->size);
    case BUFFER_INFO_USER_PTR:
        return answerValue<void*>(INFO_DATATYPE_PTR, b->priv, t, p, n);
    case BUFFER_INFO_TIMESTAMP:
        return u64(b->timestampNs);
    case BUFFER_INFO_NEW_DATA:
        return flag(b->newData);
    case BUFFER_INFO_IS_QUEUED:
        // Waiting for data and waiting to be fetched both count as queued. A delivered buffer
        // stops being queued when popEvent hands it out or a flush discards it.
        return flag(b->state != BufferObj::State::Unqueued);
    case BUFFER_INFO_IS_ACQUIRING:
        return flag(false);
    case BUFFER_INFO_IS_INCOMPLETE:
        return flag(b->incomplete);
    case BUFFER_INFO_TLTYPE:
        return answerString(world().tlType, t, p, n);
    case BUFFER_INFO_SIZE_FILLED:
        return sz(b->sizeFilled);
    case BUFFER_INFO_WIDTH:
        return geom(b->width);
    case BUFFER_INFO_HEIGHT:
        return geom(b->height);
    case BUFFER_INFO_XOFFSET:
        return geom(b->offsetX);
    case BUFFER_INFO_YOFFSET:
        return geom(b->offsetY);
    case BUFFER_INFO_XPADDING:
        return geom(0);
    case BUFFER_INFO_YPADDING:
        return sz(0);
    case BUFFER_INFO_FRAMEID:
        return u64(b->frameId);
    case BUFFER_INFO_IMAGEPRESENT:
        // Both conditions are needed: a buffer that was not filled has no image, and neither has a
        // filled one whose image size is 0.
        return flag(b->filled && b->imageSize > 0);
    case BUFFER_INFO_IMAGEOFFSET:
        return sz(0);
    case BUFFER_INFO_PAYLOADTYPE:
        return sz(b->payloadType);
    case BUFFER_INFO_PIXELFORMAT:
        if (!geometry)
            fail(GC_ERR_NO_DATA, "chunk-data payloads carry their pixel format in chunks");
        // The format is given as a plain 64-bit number; the next command names the namespace it
        // has to be read in.
        return u64(b->pixelFormat);
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
        if (!geometry)
            fail(GC_ERR_NO_DATA, "chunk-data payloads carry their pixel format in chunks");
        // Before the buffer is filled its pixel format means nothing, so the namespace is reported
        // as unknown until then.
        return u64(b->filled ? PIXELFORMAT_NAMESPACE_PFNC_32BIT : PIXELFORMAT_NAMESPACE_UNKNOWN);
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
        return geom(b->deliveredHeight);
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
        return sz(b->chunkPayloadSize);
    case BUFFER_INFO_CHUNKLAYOUTID:
        return u64(b->chunkLayoutId);
    case BUFFER_INFO_FILENAME:
        // Fails whatever the buffer holds, as no payload here is a file; the call does not return,
        // so the next case is not entered.
        fail(GC_ERR_NO_DATA, "the payload is not a file");
    case BUFFER_INFO_PIXEL_ENDIANNESS:
        return answerValue<int32_t>(INFO_DATATYPE_INT32, PIXELENDIANNESS_LITTLE, t, p, n);
    case BUFFER_INFO_DATA_SIZE:
        return sz(b->dataSize);
    case BUFFER_INFO_TIMESTAMP_NS:
        return u64(b->timestampNs);
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER:
        return flag(b->largerThanBuffer);
    case BUFFER_INFO_CONTAINS_CHUNKDATA:
        // The chunk list is looked at only for a filled buffer, so an entry in an unfilled one
        // does not count.
        return flag(b->filled && !b->chunks.empty());
    case BUFFER_INFO_IS_COMPOSITE:
        return flag(false);
    default:
        (void)ds;
        fail(GC_ERR_NOT_IMPLEMENTED, "unknown BUFFER_INFO_CMD " + std::to_string(cmd));
    }
}

} // namespace

extern "C"
{

    // ================================================================ library

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCInitLib(void)
    {
        return runEntry("GCInitLib", false,
                        [](Lock&)
                        {
                            State& st = state();
                            // Initialisations are not counted: a second call fails until
                            // GCCloseLib has cleared the flag.
                            if (st.initialized)
                                fail(GC_ERR_RESOURCE_IN_USE, "the producer is already initialized");
                            // The world is loaded before the flag is set. If loading ends in an
                            // exception, the producer still counts as uninitialised and GCInitLib
                            // can be called again.
                            loadWorld("", false);
                            st.initialized = true;
                            startGenerator();
                            traceLine("GCInitLib; producer initialized");
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCCloseLib(void)
    {
        return runEntry("GCCloseLib", true,
                        [](Lock& lock)
                        {
                            State& st = state();
                            // begin() is read anew in each round because closeSystem takes the
                            // system out of the set, which ends the iterator to it. The loop
                            // depends on that removal to come to an end.
                            while (!st.systems.empty())
                                closeSystem(*st.systems.begin());
                            // Cleared before stopGenerator, which is given the entry's lock:
                            // should it let the lock go while it waits, another thread already
                            // finds the producer closed.
                            st.initialized = false;
                            stopGenerator(lock);
                            traceLine("GCCloseLib; producer closed");
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                 void* pBuffer, size_t* piSize)
    {
        return runEntry("GCGetInfo", true,
                        [&](Lock&) { tlInfo(iInfoCmd, piType, pBuffer, piSize); });
    }

    // Works without runEntry and returns its codes directly instead of calling fail. Nothing in it
    // sets the last error, so a consumer can ask for the size first and fetch the text with a
    // second call.
    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCGetLastError(GC_ERROR* piErrorCode, char* sErrText,
                                                      size_t* piSize)
    {
        {
            // An armed failure answers without touching the last error it would report.
            std::lock_guard<std::recursive_mutex> lock(mutex());
            // The lock is held for this block alone; the injected text goes unused because only
            // the code is returned.
            GC_ERROR injected = GC_ERR_SUCCESS;
            std::string unused;
            if (takeFault("GCGetLastError", &injected, &unused))
                return injected;
        }
        if (badPointer(piErrorCode) || badPointer(piSize))
            return GC_ERR_INVALID_PARAMETER;
        std::string text = lastErrorText();
        // The terminator counts: a text of 3 characters needs 4 bytes.
        size_t need = text.size() + 1;
        // A null text pointer is the size query, and the error code is delivered with it.
        if (sErrText == nullptr)
        {
            *piErrorCode = lastErrorCode();
            *piSize = need;
            return GC_ERR_SUCCESS;
        }
        if (badPointer(sErrText))
            return GC_ERR_INVALID_PARAMETER;
        // Only the needed size is written here; piErrorCode keeps the caller's value, so it must
        // not be read after this return.
        if (*piSize < need)
        {
            *piSize = need;
            return GC_ERR_BUFFER_TOO_SMALL;
        }
        // need includes the terminator, which c_str() guarantees.
        std::memcpy(sErrText, text.c_str(), need);
        *piErrorCode = lastErrorCode();
        *piSize = need;
        return GC_ERR_SUCCESS;
    }

    // ================================================================ ports

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCReadPort(PORT_HANDLE hPort, uint64_t iAddress,
                                                  void* pBuffer, size_t* piSize)
    {
        return runEntry("GCReadPort", true,
                        [&](Lock&)
                        {
                            PortObj* port = portOf(hPort);
                            needPointer(pBuffer, "pBuffer");
                            needPointer(piSize, "piSize");
                            // Follows the argument checks, so a bad pointer is reported ahead of
                            // anything checkAlive finds.
                            port->checkAlive();
                            port->readBytes(iAddress, static_cast<uint8_t*>(pBuffer), *piSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCWritePort(PORT_HANDLE hPort, uint64_t iAddress,
                                                   const void* pBuffer, size_t* piSize)
    {
        return runEntry("GCWritePort", true,
                        [&](Lock&)
                        {
                            PortObj* port = portOf(hPort);
                            needPointer(pBuffer, "pBuffer");
                            needPointer(piSize, "piSize");
                            // Built after the pointer checks, because it reads *piSize bytes from
                            // pBuffer, and before the write, so that a refused write has an entry
                            // as well.
                            WriteLogEntry entry = logEntry(port, iAddress, pBuffer, *piSize);
                            const auto* data = static_cast<const uint8_t*>(pBuffer);
                            try
                            {
                                port->checkAlive();
                                // Inside the try block on purpose: a write refused for lack of
                                // access is logged with that code, just like one the port itself
                                // turns down.
                                if (!port->canWrite())
                                    fail(GC_ERR_ACCESS_DENIED,
                                         "the device is open without write access");
                                port->writeBytes(iAddress, data, *piSize);
                            }
                            catch (const Failure& f)
                            {
                                // The entry takes the failure's code and is stored, and the plain
                                // throw passes the same Failure on to runEntry. An exception of
                                // another type goes through without a log entry.
                                entry.result = f.code;
                                state().writeLog.push_back(std::move(entry));
                                throw;
                            }
                            state().writeLog.push_back(std::move(entry));
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCReadPortStacked(PORT_HANDLE hPort,
                                                         PORT_REGISTER_STACK_ENTRY* pEntries,
                                                         size_t* piNumEntries)
    {
        return runEntry("GCReadPortStacked", true,
                        [&](Lock&)
                        {
                            PortObj* port = portOf(hPort);
                            needPointer(pEntries, "pEntries");
                            needPointer(piNumEntries, "piNumEntries");
                            // Copied, because the same variable later returns how many entries
                            // were read.
                            size_t n = *piNumEntries;
                            size_t done = 0;
                            try
                            {
                                // A failure here leaves done at 0, so the caller learns that
                                // nothing was read.
                                port->checkAlive();
                                for (; done < n; ++done)
                                {
                                    // Checked entry by entry, so the good entries before a bad one
                                    // are read and counted.
                                    needPointer(pEntries[done].pBuffer, "pEntries[].pBuffer");
                                    port->readBytes(pEntries[done].Address,
                                                    static_cast<uint8_t*>(pEntries[done].pBuffer),
                                                    pEntries[done].Size);
                                }
                            }
                            catch (const Failure&)
                            {
                                *piNumEntries = done;
                                // The count stored before this is also the index of the entry that
                                // failed: if the second of three fails, it is 1. The buffers of
                                // the entries before it have been filled.
                                throw;
                            }
                            *piNumEntries = done;
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCWritePortStacked(PORT_HANDLE hPort,
                                                          PORT_REGISTER_STACK_ENTRY* pEntries,
                                                          size_t* piNumEntries)
    {
        return runEntry(
            "GCWritePortStacked", true,
            [&](Lock&)
            {
                PortObj* port = portOf(hPort);
                needPointer(pEntries, "pEntries");
                needPointer(piNumEntries, "piNumEntries");
                size_t n = *piNumEntries;
                size_t done = 0;
                try
                {
                    port->checkAlive();
                    // Tested once ahead of the loop: without write access no entry is tried, the
                    // count is 0 and no log entry is made.
                    if (!port->canWrite())
                        fail(GC_ERR_ACCESS_DENIED, "the device is open without write access");
                    for (; done < n; ++done)
                    {
                        const PORT_REGISTER_STACK_ENTRY& e = pEntries[done];
                        // Must precede logEntry, which reads e.Size bytes from this pointer.
                        needPointer(e.pBuffer, "pEntries[].pBuffer");
                        const auto* data = static_cast<const uint8_t*>(e.pBuffer);
                        WriteLogEntry entry = logEntry(port, e.Address, e.pBuffer, e.Size);
                        // The two try blocks share the work: this one logs the entry that failed
                        // with its code, the outer one tells the caller how many succeeded.
                        // Entries after the failing one are neither written nor logged.
                        try
                        {
                            port->writeBytes(e.Address, data, e.Size);
                        }
                        catch (const Failure& f)
                        {
                            entry.result = f.code;
                            state().writeLog.push_back(std::move(entry));
                            throw;
                        }
                        state().writeLog.push_back(std::move(entry));
                    }
                }
                catch (const Failure&)
                {
                    *piNumEntries = done;
                    // Passes the failure on once the count is stored; the writes counted in it
                    // stay in effect, as nothing is rolled back.
                    throw;
                }
                *piNumEntries = done;
            });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
    {
        return runEntry("GCGetPortURL", true,
                        [&](Lock&)
                        {
                            PortObj* port = portOf(hPort);
                            needPointer(piSize, "piSize");
                            std::string list;
                            // Each URL ends with a zero byte and one more closes the list. URLs
                            // "a" and "bc" give a, 0, b, c, 0, 0, so 6 bytes; a port without URLs
                            // gives the single closing byte.
                            for (const auto& d : port->urls)
                                list += d.url + '\0';
                            list += '\0';
                            if (sURL == nullptr)
                            {
                                *piSize = list.size();
                                return;
                            }
                            needPointer(sURL, "sURL");
                            // The needed size is stored before the failure, so the caller can come
                            // back with a large enough buffer. Nothing is copied in part.
                            if (*piSize < list.size())
                            {
                                *piSize = list.size();
                                fail(GC_ERR_BUFFER_TOO_SMALL, "URL buffer too small");
                            }
                            std::memcpy(sURL, list.data(), list.size());
                            *piSize = list.size();
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
    {
        return runEntry("GCGetNumPortURLs", true,
                        [&](Lock&)
                        {
                            PortObj* port = portOf(hPort);
                            needPointer(piNumURLs, "piNumURLs");
                            *piNumURLs = uint32_t(port->urls.size());
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex,
                                                        URL_INFO_CMD iInfoCmd,
                                                        INFO_DATATYPE* piType, void* pBuffer,
                                                        size_t* piSize)
    {
        return runEntry("GCGetPortURLInfo", true,
                        [&](Lock&)
                        {
                            PortObj* port = portOf(hPort);
                            // URLs are counted from 0 up to, but not including, the number
                            // GCGetNumPortURLs returns. The test has to come before the element is
                            // referenced.
                            if (iURLIndex >= port->urls.size())
                                fail(GC_ERR_INVALID_INDEX, "URL index out of range");
                            const Description& d = port->urls[iURLIndex];
                            auto i32 = [&](int32_t v) {
                                answerValue<int32_t>(INFO_DATATYPE_INT32, v, piType, pBuffer,
                                                     piSize);
                            };
                            switch (iInfoCmd)
                            {
                            case URL_INFO_URL:
                                return answerString(d.url, piType, pBuffer, piSize);
                            case URL_INFO_SCHEMA_VER_MAJOR:
                                // Schema version 1.1 and file version 1.0.0 are constants given
                                // for each URL; they are not read from the description itself.
                                return i32(1);
                            case URL_INFO_SCHEMA_VER_MINOR:
                                return i32(1);
                            case URL_INFO_FILE_VER_MAJOR:
                                return i32(1);
                            case URL_INFO_FILE_VER_MINOR:
                                return i32(0);
                            case URL_INFO_FILE_VER_SUBMINOR:
                                return i32(0);
                            case URL_INFO_FILE_SHA1_HASH:
                                // The hash is optional, so it is tested before it is dereferenced;
                                // without one the caller gets an error and not an empty buffer.
                                if (!d.sha1)
                                    fail(GC_ERR_NOT_AVAILABLE, "no SHA1 hash for this URL");
                                return answer(INFO_DATATYPE_BUFFER, d.sha1->data(), d.sha1->size(),
                                              piType, pBuffer, piSize);
                            case URL_INFO_FILE_REGISTER_ADDRESS:
                                // An address makes sense only for a description read through the
                                // port's own registers, so other schemes report it as not
                                // available.
                                if (d.scheme != URL_SCHEME_LOCAL)
                                    fail(GC_ERR_NOT_AVAILABLE, "the URL is not local");
                                return answerValue<uint64_t>(INFO_DATATYPE_UINT64, d.address,
                                                             piType, pBuffer, piSize);
                            case URL_INFO_FILE_SIZE:
                                return answerValue<uint64_t>(INFO_DATATYPE_UINT64, d.size, piType,
                                                             pBuffer, piSize);
                            case URL_INFO_SCHEME:
                                return i32(d.scheme);
                            case URL_INFO_FILENAME:
                                return answerString(d.fileName, piType, pBuffer, piSize);
                            default:
                                fail(GC_ERR_NOT_IMPLEMENTED,
                                     "unknown URL_INFO_CMD " + std::to_string(iInfoCmd));
                            }
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd,
                                                     INFO_DATATYPE* piType, void* pBuffer,
                                                     size_t* piSize)
    {
        return runEntry("GCGetPortInfo", true,
                        [&](Lock&)
                        {
                            PortObj* port = portOf(hPort);
                            // The remote device's registers are big-endian, those of the other
                            // modules little-endian. The two byte-order answers and the port
                            // version are derived from this one flag, so they cannot contradict
                            // each other.
                            bool big = port->kind == Kind::Remote;
                            auto flag = [&](bool v) {
                                answerValue<bool8_t>(INFO_DATATYPE_BOOL8, v, piType, pBuffer,
                                                     piSize);
                            };
                            switch (iInfoCmd)
                            {
                            case PORT_INFO_ID:
                                return answerString(port->portId(), piType, pBuffer, piSize);
                            case PORT_INFO_VENDOR:
                                return answerString(port->portVendor(), piType, pBuffer, piSize);
                            case PORT_INFO_MODEL:
                                return answerString(port->portModel(), piType, pBuffer, piSize);
                            case PORT_INFO_TLTYPE:
                                return answerString(world().tlType, piType, pBuffer, piSize);
                            case PORT_INFO_MODULE:
                                return answerString(port->moduleName, piType, pBuffer, piSize);
                            case PORT_INFO_LITTLE_ENDIAN:
                                return flag(!big);
                            case PORT_INFO_BIG_ENDIAN:
                                return flag(big);
                            case PORT_INFO_ACCESS_READ:
                                return flag(true);
                            case PORT_INFO_ACCESS_WRITE:
                                // Asked of the port at each call, the same test GCWritePort makes,
                                // so the answer agrees with what a write would meet at that
                                // moment.
                                return flag(port->canWrite());
                            case PORT_INFO_ACCESS_NA:
                                return flag(false);
                            case PORT_INFO_ACCESS_NI:
                                return flag(false);
                            case PORT_INFO_VERSION:
                                return answerString(big ? "1.2" : "1.5", piType, pBuffer, piSize);
                            case PORT_INFO_PORTNAME:
                                return answerString(port->portName, piType, pBuffer, piSize);
                            default:
                                fail(GC_ERR_NOT_IMPLEMENTED,
                                     "unknown PORT_INFO_CMD " + std::to_string(iInfoCmd));
                            }
                        });
    }

    // ================================================================ events

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCRegisterEvent(EVENTSRC_HANDLE hEventSrc,
                                                       EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
    {
        return runEntry(
            "GCRegisterEvent", true,
            [&](Lock&)
            {
                PortObj* src = portOf(hEventSrc);
                // Stopped before eventSupported, which would refuse it as well but as an
                // unsupported event type; the error here names the handle as the problem.
                if (src->kind == Kind::Remote)
                    fail(GC_ERR_INVALID_HANDLE, "the remote device port is no event source");
                needPointer(phEvent, "phEvent");
                if (!eventSupported(src, iEventID))
                    fail(GC_ERR_NOT_IMPLEMENTED, "event type " + std::to_string(iEventID) +
                                                     " not supported by this module");
                State& st = state();
                // One registration per module and event type. A module may still have several
                // events of different types, as a device does with its feature and remote device
                // events.
                if (st.registrations.count({src, iEventID}) != 0)
                    fail(GC_ERR_RESOURCE_IN_USE,
                         "event type " + std::to_string(iEventID) + " already registered");
                auto ev = std::make_shared<EventObj>();
                ev->source = src;
                ev->type = iEventID;
                // Setting stream makes the event read from the stream's output queue; popEvent,
                // peekEvent and EventFlush take that path when it is not null. Other events use
                // their own queue.
                if (iEventID == EVENT_NEW_BUFFER)
                    ev->stream = static_cast<StreamObj*>(src);
                // The event sits in two maps that share its ownership: this one, by source and
                // type, serves duplicate checks and unregistering, while events, by address, turns
                // the handle back into the object. They must change together.
                st.registrations[{src, iEventID}] = ev;
                st.events[ev.get()] = ev;
                *phEvent = ev.get();
            });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc,
                                                         EVENT_TYPE iEventID)
    {
        return runEntry("GCUnregisterEvent", true,
                        [&](Lock&)
                        {
                            PortObj* src = portOf(hEventSrc);
                            State& st = state();
                            auto it = st.registrations.find({src, iEventID});
                            if (it == st.registrations.end())
                                fail(GC_ERR_NOT_AVAILABLE, "event type " +
                                                               std::to_string(iEventID) +
                                                               " is not registered");
                            // A copy, not a reference: the entries holding the event are erased
                            // below, and the object must last until both are gone.
                            auto ev = it->second;
                            // Set before the waiters are woken. Each of them finds dead on its
                            // next round and ends with GC_ERR_ABORT, holding its own reference to
                            // the event, so erasing the map entries here does not pull it away
                            // from them.
                            ev->dead = true;
                            ev->cv.notify_all();
                            st.events.erase(ev.get());
                            st.registrations.erase(it);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE EventGetData(EVENT_HANDLE hEvent, void* pBuffer,
                                                    size_t* piSize, uint64_t iTimeout)
    {
        return runEntry(
            "EventGetData", true,
            [&](Lock& lock)
            {
                auto ev = eventOf(hEvent);
                // A null pBuffer is a request to wait for one event and throw it away; piSize may
                // then be null too.
                if (pBuffer != nullptr)
                {
                    needPointer(pBuffer, "pBuffer");
                    needPointer(piSize, "piSize");
                }
                const bool infinite = iTimeout == GENTL_INFINITE;
                // The cap of 2^40 ms, about 35 years, keeps the addition to the current time from
                // overflowing: in nanoseconds it is about 1.1 * 10^18, below the 9.2 * 10^18 a
                // signed 64-bit count can hold. The deadline is fixed once, so waking early does
                // not prolong the wait.
                const auto deadline =
                    Clock::now() + std::chrono::milliseconds(
                                       infinite ? 0 : std::min<uint64_t>(iTimeout, 1ULL << 40));
                // The order of the tests matters: an unregistered event ends the call first, then
                // a pending kill, and only then is waiting data looked at. All three are tested
                // again after each wake-up, so a spurious one merely leads to another wait.
                for (;;)
                {
                    if (ev->dead)
                        fail(GC_ERR_ABORT, "the event was unregistered");
                    if (ev->kills > 0)
                    {
                        // Each kill ends one call. It is used up here even when data is waiting,
                        // and that data stays for the next call.
                        --ev->kills;
                        fail(GC_ERR_ABORT, "EventKill");
                    }
                    if (ev->pending() > 0)
                        break;
                    // Counts the threads now blocked in a wait. It changes under the lock on both
                    // sides; the wait gives the lock up in between and has it again when it
                    // returns.
                    ++state().waiting;
                    bool timedOut = false;
                    if (infinite)
                        ev->cv.wait(lock);
                    else
                        timedOut = ev->cv.wait_until(lock, deadline) == std::cv_status::timeout;
                    --state().waiting;
                    // The state is tested once more because an event, a kill or the unregistering
                    // may have come just as the time ran out. It then wins over the timeout and is
                    // handled at the top of the loop. With a timeout of 0 the deadline has already
                    // passed, so an empty queue leads here almost at once.
                    if (timedOut && !ev->dead && ev->kills == 0 && ev->pending() == 0)
                        fail(GC_ERR_TIMEOUT, "no event within " + std::to_string(iTimeout) + " ms");
                }
                if (pBuffer == nullptr)
                {
                    // For a new-buffer event this also returns the buffer to the unqueued state,
                    // though its handle is not reported.
                    popEvent(*ev); // discarded
                    if (piSize != nullptr && !badPointer(piSize))
                        *piSize = 0;
                    return;
                }
                // Looked at before it is taken: if the caller's buffer is too small, the event
                // stays at the front of the queue, its stream buffer stays queued, and a second
                // call with the reported size gets the same event.
                Bytes front = peekEvent(*ev);
                if (*piSize < front.size())
                {
                    *piSize = front.size();
                    fail(GC_ERR_BUFFER_TOO_SMALL, "event buffer too small");
                }
                // Nothing can come between the look and this removal, since the lock is held from
                // the one to the other; the sizes therefore agree.
                Bytes data = popEvent(*ev);
                std::memcpy(pBuffer, data.data(), data.size());
                *piSize = data.size();
            });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer,
                                                        size_t iInSize,
                                                        EVENT_DATA_INFO_CMD iInfoCmd,
                                                        INFO_DATATYPE* piType, void* pOutBuffer,
                                                        size_t* piOutSize)
    {
        return runEntry("EventGetDataInfo", true,
                        [&](Lock&)
                        {
                            auto ev = eventOf(hEvent);
                            eventDataInfo(*ev, static_cast<const uint8_t*>(pInBuffer), iInSize,
                                          iInfoCmd, piType, pOutBuffer, piOutSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd,
                                                    INFO_DATATYPE* piType, void* pBuffer,
                                                    size_t* piSize)
    {
        return runEntry("EventGetInfo", true,
                        [&](Lock&)
                        {
                            auto ev = eventOf(hEvent);
                            // New-buffer and plug-and-play events have data of fixed size, so the
                            // exact figure is given; the other types get the common limit. Both
                            // size commands below return this same value.
                            size_t sizeMax =
                                ev->type == EVENT_NEW_BUFFER ? sizeof(EVENT_NEW_BUFFER_DATA)
                                : ev->type == KX_EVENT_PNP   ? size_t(KX_PNP_PAYLOAD_SIZE)
                                                             : kEventSizeMax;
                            switch (iInfoCmd)
                            {
                            case EVENT_EVENT_TYPE:
                                return answerValue<int32_t>(INFO_DATATYPE_INT32, ev->type, piType,
                                                            pBuffer, piSize);
                            // For a new-buffer event this is the number of delivered buffers not
                            // yet fetched.
                            case EVENT_NUM_IN_QUEUE:
                                return answerValue<size_t>(INFO_DATATYPE_SIZET, ev->pending(),
                                                           piType, pBuffer, piSize);
                            case EVENT_NUM_FIRED:
                                return answerValue<uint64_t>(INFO_DATATYPE_UINT64, ev->fired,
                                                             piType, pBuffer, piSize);
                            case EVENT_SIZE_MAX:
                                return answerValue<size_t>(INFO_DATATYPE_SIZET, sizeMax, piType,
                                                           pBuffer, piSize);
                            case EVENT_INFO_DATA_SIZE_MAX:
                                return answerValue<size_t>(INFO_DATATYPE_SIZET, sizeMax, piType,
                                                           pBuffer, piSize);
                            default:
                                fail(GC_ERR_NOT_IMPLEMENTED,
                                     "unknown EVENT_INFO_CMD " + std::to_string(iInfoCmd));
                            }
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE EventFlush(EVENT_HANDLE hEvent)
    {
        return runEntry("EventFlush", true,
                        [&](Lock&)
                        {
                            auto ev = eventOf(hEvent);
                            // Discarded buffers must become unqueued, just as popEvent does for a
                            // fetched one; otherwise they would be in no queue and yet be refused
                            // by DSQueueBuffer and DSRevokeBuffer.
                            if (ev->stream != nullptr)
                            {
                                for (BufferObj* b : ev->stream->output)
                                    b->state = BufferObj::State::Unqueued;
                                ev->stream->output.clear();
                            }
                            // Kills that have not been used up stay, so a later EventGetData still
                            // ends with them.
                            ev->queue.clear();
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE EventKill(EVENT_HANDLE hEvent)
    {
        return runEntry("EventKill", true,
                        [&](Lock&)
                        {
                            auto ev = eventOf(hEvent);
                            // A counter rather than a flag: two kills end two calls, and a kill
                            // that finds nobody waiting is kept for the next EventGetData.
                            ++ev->kills;
                            // One waiter is enough for one kill. It need not be the thread that
                            // uses the kill up, as another caller may take the lock first; the
                            // woken one then simply waits on.
                            ev->cv.notify_one();
                        });
    }

    // ================================================================ system

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLOpen(TL_HANDLE* phTL)
    {
        return runEntry("TLOpen", true,
                        [&](Lock&)
                        {
                            needPointer(phTL, "phTL");
                            // One system at a time: a second open fails until TLClose, or
                            // GCCloseLib, has closed the first.
                            if (!state().systems.empty())
                                fail(GC_ERR_RESOURCE_IN_USE, "the system module is already open");
                            auto* sys = new SystemObj;
                            // The set is what GCCloseLib empties, so a system the consumer left
                            // open is still closed there; the handle table is what systemOf
                            // searches. The new object has to be in both.
                            state().systems.insert(sys);
                            addHandle(sys);
                            *phTL = sys;
                            traceLine("TLOpen; system opened");
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLClose(TL_HANDLE hTL)
    {
        return runEntry("TLClose", true, [&](Lock&) { closeSystem(systemOf(hTL)); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd,
                                                 INFO_DATATYPE* piType, void* pBuffer,
                                                 size_t* piSize)
    {
        return runEntry("TLGetInfo", true,
                        [&](Lock&)
                        {
                            // Called for its check alone; the answers do not depend on the system
                            // object and equal those of GCGetInfo.
                            systemOf(hTL);
                            tlInfo(iInfoCmd, piType, pBuffer, piSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged,
                                                             uint64_t iTimeout)
    {
        (void)iTimeout;
        return runEntry("TLUpdateInterfaceList", true,
                        [&](Lock&)
                        {
                            SystemObj* sys = systemOf(hTL);
                            // The output is optional, but one that is given is checked before the
                            // list is replaced, so a bad pointer leaves the stored list as it was.
                            if (pbChanged != nullptr)
                                needPointer(pbChanged, "pbChanged");
                            // The list is a copy taken from the loaded configuration, with nothing
                            // on a network to wait for, which is why the timeout goes unused.
                            // Counts, indexes and ID lookups work on this copy until the next
                            // update.
                            bool changed =
                                replaceList(sys->list, sys->listUpdated, world().interfaces);
                            if (pbChanged != nullptr)
                                *pbChanged = changed;
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
    {
        return runEntry("TLGetNumInterfaces", true,
                        [&](Lock&)
                        {
                            // Counts the stored list, so it matches the indexes TLGetInterfaceID
                            // accepts even if the configuration has changed since.
                            SystemObj* sys = systemOf(hTL);
                            needPointer(piNumIfaces, "piNumIfaces");
                            *piNumIfaces = uint32_t(sys->list.size());
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID,
                                                        size_t* piSize)
    {
        return runEntry("TLGetInterfaceID", true,
                        [&](Lock&) { answerListId(systemOf(hTL)->list, iIndex, sID, piSize); });
    }

    namespace
    {
    // Finds an interface by its ID or by its IP address written as text, among those of the last
    // update. It ends in a failure when nothing matches, so the callers use the result without a
    // test.
    std::shared_ptr<InterfaceConfig> listedInterface(SystemObj* sys, const char* id)
    {
        needString(id, "sIfaceID");
        uint32_t ip = 0;
        // The flag is needed beside the number: without it, text that is no address would be
        // compared as ip 0.
        bool isIp = parseIp(id, &ip);
        for (const auto& i : sys->list)
            if (i->id == id || (isIp && i->ip == ip))
                return i;
        fail(GC_ERR_INVALID_ID, std::string("unknown interface ID ") + id);
    }
    } // namespace

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID,
                                                          INTERFACE_INFO_CMD iInfoCmd,
                                                          INFO_DATATYPE* piType, void* pBuffer,
                                                          size_t* piSize)
    {
        return runEntry("TLGetInterfaceInfo", true,
                        [&](Lock&)
                        {
                            SystemObj* sys = systemOf(hTL);
                            interfaceInfo(*listedInterface(sys, sIfaceID), iInfoCmd, piType,
                                          pBuffer, piSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID,
                                                       IF_HANDLE* phIface)
    {
        return runEntry("TLOpenInterface", true,
                        [&](Lock&)
                        {
                            SystemObj* sys = systemOf(hTL);
                            auto cfg = listedInterface(sys, sIfaceID);
                            needPointer(phIface, "phIface");
                            // Keyed by the configured ID and not by the text that was passed, so
                            // an interface opened by its ID is recognised as open when it is asked
                            // for by its IP address.
                            if (sys->open.count(cfg->id) != 0)
                                fail(GC_ERR_RESOURCE_IN_USE,
                                     "interface " + cfg->id + " is already open");
                            auto* ifc = new InterfaceObj(sys, cfg);
                            // This entry blocks a second open of the same interface, while
                            // addHandle makes the handle known to interfaceOf; both are set before
                            // the handle is given out.
                            sys->open[cfg->id] = ifc;
                            addHandle(ifc);
                            *phIface = ifc;
                            traceLine("IFOpen; interface " + cfg->id + " opened");
                        });
    }

    // ================================================================ interface

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFClose(IF_HANDLE hIface)
    {
        return runEntry("IFClose", true, [&](Lock&) { closeInterface(interfaceOf(hIface)); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd,
                                                 INFO_DATATYPE* piType, void* pBuffer,
                                                 size_t* piSize)
    {
        return runEntry(
            "IFGetInfo", true,
            [&](Lock&)
            { interfaceInfo(*interfaceOf(hIface)->cfg, iInfoCmd, piType, pBuffer, piSize); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem)
    {
        return runEntry("IFGetParentTL", true,
                        [&](Lock&) { handOut(phSystem, interfaceOf(hIface)->parent, "phSystem"); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged,
                                                          uint64_t iTimeout)
    {
        (void)iTimeout;
        return runEntry("IFUpdateDeviceList", true,
                        [&](Lock&)
                        {
                            InterfaceObj* ifc = interfaceOf(hIface);
                            // As in TLUpdateInterfaceList, an optional output that is checked
                            // before anything changes.
                            if (pbChanged != nullptr)
                                needPointer(pbChanged, "pbChanged");
                            // A reloaded configuration may have changed the interface's own
                            // settings.
                            if (auto fresh = world().findInterface(ifc->cfg->id))
                                ifc->cfg = fresh;
                            // Runs after the refresh of cfg above. An interface that has vanished
                            // from the configuration keeps its previous settings, as a null result
                            // does not replace them.
                            bool changed =
                                replaceList(ifc->list, ifc->listUpdated, camerasOn(ifc->cfg->id));
                            if (pbChanged != nullptr)
                                *pbChanged = changed;
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
    {
        return runEntry("IFGetNumDevices", true,
                        [&](Lock&)
                        {
                            // The number refers to the stored list, as do the indexes of
                            // IFGetDeviceID; new cameras show up after the next update.
                            InterfaceObj* ifc = interfaceOf(hIface);
                            needPointer(piNumDevices, "piNumDevices");
                            *piNumDevices = uint32_t(ifc->list.size());
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex,
                                                     char* sIDeviceID, size_t* piSize)
    {
        return runEntry("IFGetDeviceID", true,
                        [&](Lock&)
                        { answerListId(interfaceOf(hIface)->list, iIndex, sIDeviceID, piSize); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID,
                                                       DEVICE_INFO_CMD iInfoCmd,
                                                       INFO_DATATYPE* piType, void* pBuffer,
                                                       size_t* piSize)
    {
        return runEntry("IFGetDeviceInfo", true,
                        [&](Lock&)
                        {
                            InterfaceObj* ifc = interfaceOf(hIface);
                            // Works for a camera that is listed but not open; the null device
                            // makes deviceInfo look for one itself where the answer needs it.
                            deviceInfo(ifc, listedCamera(ifc, sDeviceID), nullptr, iInfoCmd, piType,
                                       pBuffer, piSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID,
                                                    DEVICE_ACCESS_FLAGS iOpenFlag,
                                                    DEV_HANDLE* phDevice)
    {
        return runEntry(
            "IFOpenDevice", true,
            [&](Lock&)
            {
                InterfaceObj* ifc = interfaceOf(hIface);
                auto cam = listedCamera(ifc, sDeviceID);
                needPointer(phDevice, "phDevice");
                // The three modes are alternatives, compared as whole values, so a combination of
                // them or any further flag is refused.
                if (iOpenFlag != DEVICE_ACCESS_READONLY && iOpenFlag != DEVICE_ACCESS_CONTROL &&
                    iOpenFlag != DEVICE_ACCESS_EXCLUSIVE)
                    fail(GC_ERR_INVALID_PARAMETER,
                         "unsupported access flags " + std::to_string(iOpenFlag));
                // This may be the object whose address the pre-open query already gave out.
                // Getting it does not open anything: isOpen stays false until the checks below
                // have passed.
                DeviceObj* dev = ifc->deviceFor(cam);
                if (dev->isOpen)
                    fail(GC_ERR_RESOURCE_IN_USE, "device " + cam->id + " is already open");
                // The checks go from the device to its surroundings: already open through this
                // interface, absent, outside the subnet, open through another object, and
                // controlled by another application. The first that applies decides the error
                // code.
                if (!cam->present)
                    fail(GC_ERR_IO, "device " + cam->id + " is not connected");
                if (!isReachable(*cam, *ifc->cfg))
                    fail(GC_ERR_ACCESS_DENIED, "device " + cam->id + " at " + ipToString(cam->ip) +
                                                   " is outside the subnet of interface " +
                                                   ifc->cfg->id);
                // Kept in the camera and not in the device object, so it also catches a camera
                // opened through a different DeviceObj.
                if (cam->openedBy != nullptr)
                    fail(GC_ERR_ACCESS_DENIED, "device " + cam->id + " is open elsewhere");
                // A camera under another application's control can still be opened for reading;
                // control and exclusive access are refused.
                if (cam->held && iOpenFlag != DEVICE_ACCESS_READONLY)
                    fail(GC_ERR_ACCESS_DENIED,
                         "device " + cam->id + " is controlled by another application");
                // The camera's port first: a description that cannot be had changes nothing.
                auto remote = std::make_unique<RemoteObj>(dev);
                // From here on nothing is checked any more. The device and the camera record the
                // opening together: isOpen and access for this handle, openedBy for whoever tries
                // next.
                dev->isOpen = true;
                dev->access = iOpenFlag;
                cam->openedBy = dev;
                // Only the two controlling modes write ccp; a read-only open leaves the value as
                // it is.
                if (iOpenFlag == DEVICE_ACCESS_EXCLUSIVE)
                    cam->ccp = 1;
                if (iOpenFlag == DEVICE_ACCESS_CONTROL)
                    cam->ccp = 2;
                dev->remote = std::move(remote);
                // Registered only now that the device owns the port. DevGetPort hands out this
                // same address, and the port functions find it through the handle table.
                addHandle(dev->remote.get());
                *phDevice = dev;
                traceLine("DevOpen; device " + cam->id + " opened");
            });
    }

    // ================================================================ device

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DevClose(DEV_HANDLE hDevice)
    {
        // openDevice turns away a device that is already closed or was not opened yet, so
        // closeDevice runs once for each opening.
        return runEntry("DevClose", true, [&](Lock&) { closeDevice(openDevice(hDevice)); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
    {
        return runEntry(
            "DevGetPort", true,
            [&](Lock&)
            { handOut(phRemoteDevice, openDevice(hDevice)->remote.get(), "phRemoteDevice"); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd,
                                                  INFO_DATATYPE* piType, void* pBuffer,
                                                  size_t* piSize)
    {
        return runEntry("DevGetInfo", true,
                        [&](Lock&)
                        {
                            DeviceObj* dev = openDevice(hDevice);
                            // Without this test deviceInfo would answer the command in its default
                            // branch when the world reports its own vendor.
                            if (iInfoCmd == KX_DEVICE_INFO_PREOPEN_HANDLE)
                                fail(GC_ERR_NOT_IMPLEMENTED, "command 1001 is an interface query");
                            deviceInfo(dev->parent, dev->cam, dev, iInfoCmd, piType, pBuffer,
                                       piSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface)
    {
        return runEntry("DevGetParentIF", true,
                        [&](Lock&) { handOut(phIface, openDevice(hDevice)->parent, "phIface"); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DevGetNumDataStreams(DEV_HANDLE hDevice,
                                                            uint32_t* piNumDataStreams)
    {
        return runEntry("DevGetNumDataStreams", true,
                        [&](Lock&)
                        {
                            // Called for its check alone: the count is the same for each device,
                            // but a closed one must still be refused.
                            openDevice(hDevice);
                            needPointer(piNumDataStreams, "piNumDataStreams");
                            *piNumDataStreams = 1;
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex,
                                                          char* sDataStreamID, size_t* piSize)
    {
        return runEntry("DevGetDataStreamID", true,
                        [&](Lock&)
                        {
                            openDevice(hDevice);
                            needPointer(piSize, "piSize");
                            // The one stream has index 0, in line with the count of 1 from
                            // DevGetNumDataStreams and the ID that DevOpenDataStream accepts.
                            if (iIndex != 0)
                                fail(GC_ERR_INVALID_INDEX, "data stream index out of range");
                            answerString("Stream0", nullptr, sDataStreamID, piSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DevOpenDataStream(DEV_HANDLE hDevice,
                                                         const char* sDataStreamID,
                                                         DS_HANDLE* phDataStream)
    {
        return runEntry("DevOpenDataStream", true,
                        [&](Lock&)
                        {
                            DeviceObj* dev = openDevice(hDevice);
                            needString(sDataStreamID, "sDataStreamID");
                            needPointer(phDataStream, "phDataStream");
                            // Compared exactly, including case, with the ID that
                            // DevGetDataStreamID returns.
                            if (std::string(sDataStreamID) != "Stream0")
                                fail(GC_ERR_INVALID_ID,
                                     std::string("unknown data stream ") + sDataStreamID);
                            // A device has at most one open stream, held in dev->stream; a second
                            // open is refused while that pointer is set.
                            if (dev->stream != nullptr)
                                fail(GC_ERR_RESOURCE_IN_USE, "the data stream is already open");
                            auto* ds = new StreamObj(dev, "Stream0");
                            // The stream is recorded in three places: in the device, which blocks
                            // a second open, in the set of all open streams, and in the handle
                            // table for streamOf. Closing has to undo each of them.
                            dev->stream = ds;
                            state().streams.insert(ds);
                            addHandle(ds);
                            *phDataStream = ds;
                            traceLine("DSOpen; data stream Stream0 of " + dev->cam->id + " opened");
                        });
    }

    // ================================================================ data stream

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSClose(DS_HANDLE hDataStream)
    {
        return runEntry("DSClose", true, [&](Lock&) { closeStream(streamOf(hDataStream)); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice)
    {
        return runEntry("DSGetParentDev", true,
                        [&](Lock&) { handOut(phDevice, streamOf(hDataStream)->dev, "phDevice"); });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd,
                                                 INFO_DATATYPE* piType, void* pBuffer,
                                                 size_t* piSize)
    {
        return runEntry(
            "DSGetInfo", true,
            [&](Lock&)
            {
                StreamObj* ds = streamOf(hDataStream);
                auto sz = [&](size_t v)
                { answerValue<size_t>(INFO_DATATYPE_SIZET, v, piType, pBuffer, piSize); };
                auto u64 = [&](uint64_t v)
                { answerValue<uint64_t>(INFO_DATATYPE_UINT64, v, piType, pBuffer, piSize); };
                auto flag = [&](bool v)
                { answerValue<bool8_t>(INFO_DATATYPE_BOOL8, v, piType, pBuffer, piSize); };
                // The buffer counts are the current lengths of the stream's lists: announced
                // covers all its buffers, queued those waiting for data, await delivery those
                // waiting to be fetched. With 5 announced, 3 in input and 1 in output, the
                // consumer holds the remaining one.
                switch (iInfoCmd)
                {
                case STREAM_INFO_ID:
                    return answerString(ds->id, piType, pBuffer, piSize);
                case STREAM_INFO_NUM_DELIVERED:
                    return u64(ds->delivered);
                case STREAM_INFO_NUM_UNDERRUN:
                    return u64(ds->underrun);
                case STREAM_INFO_NUM_ANNOUNCED:
                    return sz(ds->buffers.size());
                case STREAM_INFO_NUM_QUEUED:
                    return sz(ds->input.size());
                case STREAM_INFO_NUM_AWAIT_DELIVERY:
                    return sz(ds->output.size());
                case STREAM_INFO_NUM_STARTED:
                    return u64(ds->startedFrames);
                case STREAM_INFO_PAYLOAD_SIZE:
                    // Asked of the camera at each query and not remembered from the opening, so
                    // consumers should read it before they size their buffers.
                    return sz(size_t(ds->dev->cam->payloadSize()));
                case STREAM_INFO_IS_GRABBING:
                    // Reports acquiring, while DSStartAcquisition and DSStopAcquisition guard
                    // themselves with started; both functions set or clear the two together.
                    return flag(ds->acquiring);
                case STREAM_INFO_DEFINES_PAYLOADSIZE:
                    return flag(ds->dev->cam->definesPayloadSize);
                case STREAM_INFO_TLTYPE:
                    return answerString(world().tlType, piType, pBuffer, piSize);
                case STREAM_INFO_NUM_CHUNKS_MAX:
                    return sz(2);
                case STREAM_INFO_BUF_ANNOUNCE_MIN:
                    // One buffer is the least DSStartAcquisition accepts. The alignment of 1 below
                    // means that any address will do.
                    return sz(1);
                case STREAM_INFO_BUF_ALIGNMENT:
                    return sz(1);
                default:
                    fail(GC_ERR_NOT_IMPLEMENTED,
                         "unknown STREAM_INFO_CMD " + std::to_string(iInfoCmd));
                }
            });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer,
                                                        size_t iSize, void* pPrivate,
                                                        BUFFER_HANDLE* phBuffer)
    {
        return runEntry(
            "DSAnnounceBuffer", true,
            [&](Lock&)
            {
                StreamObj* ds = streamOf(hDataStream);
                needPointer(pBuffer, "pBuffer");
                needPointer(phBuffer, "phBuffer");
                if (iSize == 0)
                    fail(GC_ERR_INVALID_PARAMETER, "iSize is 0");
                // A stream holds buffers of one origin at a time. allocMode counts only while
                // there are buffers, so after the last one is revoked either kind can be announced
                // again.
                if (!ds->buffers.empty() && ds->allocMode)
                    fail(GC_ERR_INVALID_PARAMETER, "the stream holds producer-allocated buffers");
                // Each buffer is compared by its start address, so the same block cannot be
                // announced twice to this stream.
                for (BufferObj* b : ds->buffers)
                    if (b->mem == pBuffer)
                        fail(GC_ERR_RESOURCE_IN_USE, "the memory is already announced");
                // Changed only after all checks have passed, so a refused call cannot switch the
                // mode of the buffers already there. The memory stays the consumer's, which is
                // what the false passed below records; it must last until the buffer is revoked.
                ds->allocMode = false;
                *phBuffer = announce(ds, static_cast<uint8_t*>(pBuffer), iSize, pPrivate, false);
            });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize,
                                                                void* pPrivate,
                                                                BUFFER_HANDLE* phBuffer)
    {
        return runEntry("DSAllocAndAnnounceBuffer", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            needPointer(phBuffer, "phBuffer");
                            if (iSize == 0)
                                fail(GC_ERR_INVALID_PARAMETER, "iSize is 0");
                            // Tested before the allocation, so an absurd size is answered with an
                            // error code and does not reach new. Exactly 256 MiB is still allowed.
                            if (iSize > kMaxAllocation)
                                fail(GC_ERR_OUT_OF_MEMORY, "buffers are limited to 256 MiB");
                            if (!ds->buffers.empty() && !ds->allocMode)
                                fail(GC_ERR_INVALID_PARAMETER,
                                     "the stream holds consumer-allocated buffers");
                            // The empty parentheses set the memory to zero, so a consumer that
                            // looks at an unfilled buffer sees zeros. The smart pointer keeps hold
                            // of it until announce has returned, so the block is freed if making
                            // the buffer throws.
                            std::unique_ptr<uint8_t[]> mem(new uint8_t[iSize]());
                            *phBuffer = announce(ds, mem.get(), iSize, pPrivate, true);
                            mem.release(); // owned by the buffer now
                            // Set last, once the buffer is in the list; from then on
                            // DSAnnounceBuffer is refused on this stream.
                            ds->allocMode = true;
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                      void** pBuffer, void** pPrivate)
    {
        return runEntry("DSRevokeBuffer", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            BufferObj* b = bufferOf(ds, hBuffer);
                            // Both outputs are optional. They are checked before anything is
                            // changed, so a bad pointer leaves the buffer announced.
                            if (pBuffer != nullptr)
                                needPointer(pBuffer, "pBuffer");
                            if (pPrivate != nullptr)
                                needPointer(pPrivate, "pPrivate");
                            // A queued buffer is still pointed to by the input or output queue, so
                            // deleting it would leave a dangling pointer there. The consumer has
                            // to fetch it or flush the queue first.
                            if (b->state != BufferObj::State::Unqueued)
                                fail(GC_ERR_BUSY, "the buffer is queued");
                            // Memory the buffer owns is not handed back: the consumer gets null,
                            // and its own pointer only for memory it announced itself.
                            if (pBuffer != nullptr)
                                *pBuffer = b->owned ? nullptr : b->mem;
                            if (pPrivate != nullptr)
                                *pPrivate = b->priv;
                            // The search cannot miss: bufferOf has confirmed the stream, and
                            // announce put the buffer into this list. The outputs were filled
                            // before, while the buffer still exists.
                            ds->buffers.erase(std::find(ds->buffers.begin(), ds->buffers.end(), b));
                            // Events and the handle go before the object does, so that nothing
                            // which can still be looked up refers to freed memory.
                            dropEventsOf(b);
                            removeHandle(b);
                            delete b;
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
    {
        return runEntry("DSQueueBuffer", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            BufferObj* b = bufferOf(ds, hBuffer);
                            // Refuses a buffer waiting for data as well as one delivered but not
                            // fetched, which keeps each buffer in one queue at most. EventGetData
                            // or a discarding flush makes it free again.
                            if (b->state != BufferObj::State::Unqueued)
                                fail(GC_ERR_RESOURCE_IN_USE, "the buffer is already queued");
                            b->state = BufferObj::State::Input;
                            // What the buffer holds from its last delivery no longer counts as new
                            // once it is offered for the next one.
                            b->newData = false;
                            ds->input.push_back(b);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex,
                                                     BUFFER_HANDLE* phBuffer)
    {
        return runEntry("DSGetBufferID", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            needPointer(phBuffer, "phBuffer");
                            // The index follows the order of announcing and closes up after a
                            // revoke: with A, B and C announced and A revoked, index 0 gives B.
                            if (iIndex >= ds->buffers.size())
                                fail(GC_ERR_INVALID_INDEX, "buffer index out of range");
                            *phBuffer = ds->buffers[iIndex];
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSFlushQueue(DS_HANDLE hDataStream,
                                                    ACQ_QUEUE_TYPE iOperation)
    {
        return runEntry("DSFlushQueue", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            // Each operation must keep two records in step, the buffer's state and
                            // its place in a queue. Changing one without the other would make
                            // DSQueueBuffer and DSRevokeBuffer judge the buffer wrongly.
                            switch (iOperation)
                            {
                            case ACQ_QUEUE_INPUT_TO_OUTPUT:
                                // Hands the waiting buffers back through the output queue, oldest
                                // first, so the consumer gets them as ordinary new-buffer events.
                                // They carry no data, and the cleared newData lets it tell. Each
                                // buffer leaves the input queue before toOutput places it.
                                while (!ds->input.empty())
                                {
                                    BufferObj* b = ds->input.front();
                                    ds->input.pop_front();
                                    b->newData = false;
                                    ds->toOutput(b);
                                }
                                break;
                            case ACQ_QUEUE_OUTPUT_DISCARD:
                                // The new-buffer event reads from this queue, so its pending
                                // events vanish together with the buffers' places.
                                for (BufferObj* b : ds->output)
                                    b->state = BufferObj::State::Unqueued;
                                ds->output.clear();
                                break;
                            case ACQ_QUEUE_ALL_TO_INPUT:
                                // The delivered buffers go behind those already waiting, so with 1
                                // and 2 in input and 3 in output the order becomes 1, 2, 3. The
                                // queue is cleared after the loop, since the loop walks it.
                                for (BufferObj* b : ds->output)
                                {
                                    b->state = BufferObj::State::Input;
                                    ds->input.push_back(b);
                                }
                                ds->output.clear();
                                break;
                            case ACQ_QUEUE_UNQUEUED_TO_INPUT:
                                // Walks the announced buffers in their order and takes only the
                                // free ones, so a buffer in either queue is not added a second
                                // time. For a fresh stream this queues everything at once.
                                for (BufferObj* b : ds->buffers)
                                    if (b->state == BufferObj::State::Unqueued)
                                    {
                                        b->state = BufferObj::State::Input;
                                        b->newData = false;
                                        ds->input.push_back(b);
                                    }
                                break;
                            case ACQ_QUEUE_ALL_DISCARD:
                                // Goes through the announced buffers and not through the queues:
                                // setting a free buffer to Unqueued changes nothing, and both
                                // queues are then simply emptied.
                                for (BufferObj* b : ds->buffers)
                                    b->state = BufferObj::State::Unqueued;
                                ds->input.clear();
                                ds->output.clear();
                                break;
                            default:
                                fail(GC_ERR_INVALID_PARAMETER,
                                     "unknown queue operation " + std::to_string(iOperation));
                            }
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSStartAcquisition(DS_HANDLE hDataStream,
                                                          ACQ_START_FLAGS iStartFlags,
                                                          uint64_t iNumToAcquire)
    {
        return runEntry("DSStartAcquisition", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            if (iStartFlags != ACQ_START_FLAGS_DEFAULT)
                                fail(GC_ERR_INVALID_PARAMETER, "unsupported start flags");
                            if (iNumToAcquire == 0)
                                fail(GC_ERR_INVALID_PARAMETER, "iNumToAcquire is 0");
                            if (ds->started)
                                fail(GC_ERR_RESOURCE_IN_USE, "the acquisition is already running");
                            // At least one buffer must be announced, but none needs to be queued
                            // yet; DSQueueBuffer works while the acquisition is running.
                            if (ds->buffers.empty())
                                fail(GC_ERR_INVALID_BUFFER, "no buffer announced");
                            // A device opened read-only cannot be told to send, so a stream of it
                            // can be opened and its buffers announced, but the acquisition is
                            // refused.
                            if (ds->dev->access == DEVICE_ACCESS_READONLY)
                                fail(GC_ERR_ACCESS_DENIED, "the device is open read-only");
                            // The checks are over, so a refused start leaves the counters of the
                            // previous run readable. They start again from 0 here, before the
                            // generator hears of the stream.
                            ds->started = true;
                            ds->acquiring = true;
                            ds->numToAcquire = iNumToAcquire;
                            ds->acquired = 0;
                            ds->delivered = 0;
                            ds->startedFrames = 0;
                            // The first frame is due at once, not after a full frame interval.
                            ds->nextFrame = Clock::now();
                            // Comes last, when the stream's fields are complete. The lock is held
                            // throughout, so a thread that takes the same lock cannot see them
                            // half set.
                            wakeGenerator();
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSStopAcquisition(DS_HANDLE hDataStream,
                                                         ACQ_STOP_FLAGS iStopFlags)
    {
        return runEntry("DSStopAcquisition", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            // The two flags are accepted alike and lead to the same steps.
                            if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT &&
                                iStopFlags != ACQ_STOP_FLAGS_KILL)
                                fail(GC_ERR_INVALID_PARAMETER, "unsupported stop flags");
                            if (!ds->started)
                                fail(GC_ERR_RESOURCE_IN_USE, "the acquisition is not running");
                            // The queues are left alone: delivered buffers can still be fetched,
                            // and waiting ones stay queued until a flush or the next start.
                            ds->started = false;
                            ds->acquiring = false;
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                       BUFFER_INFO_CMD iInfoCmd,
                                                       INFO_DATATYPE* piType, void* pBuffer,
                                                       size_t* piSize)
    {
        return runEntry("DSGetBufferInfo", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            // bufferOf runs first, so bufferInfo gets a buffer that is known to
                            // belong to this stream.
                            bufferInfo(ds, bufferOf(ds, hBuffer), iInfoCmd, piType, pBuffer,
                                       piSize);
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferChunkData(DS_HANDLE hDataStream,
                                                            BUFFER_HANDLE hBuffer,
                                                            SINGLE_CHUNK_DATA* pChunkData,
                                                            size_t* piNumChunks)
    {
        return runEntry("DSGetBufferChunkData", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            BufferObj* b = bufferOf(ds, hBuffer);
                            needPointer(piNumChunks, "piNumChunks");
                            const auto& chunks = b->chunks;
                            // A null array asks for the number of chunks. Here and below the count
                            // is in array elements, not in bytes.
                            if (pChunkData == nullptr)
                            {
                                *piNumChunks = chunks.size();
                                return;
                            }
                            needPointer(pChunkData, "pChunkData");
                            // The needed count is stored before the failure and nothing is copied,
                            // so the caller can repeat the call with a larger array. A buffer
                            // without chunks passes and yields 0.
                            if (*piNumChunks < chunks.size())
                            {
                                *piNumChunks = chunks.size();
                                fail(GC_ERR_BUFFER_TOO_SMALL, "chunk array too small");
                            }
                            std::copy(chunks.begin(), chunks.end(), pChunkData);
                            *piNumChunks = chunks.size();
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSGetNumBufferParts(DS_HANDLE hDataStream,
                                                           BUFFER_HANDLE hBuffer,
                                                           uint32_t* piNumParts)
    {
        return runEntry("DSGetNumBufferParts", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            // The result is not needed, but a wrong buffer handle has to fail and
                            // not be answered with 0 parts.
                            bufferOf(ds, hBuffer);
                            needPointer(piNumParts, "piNumParts");
                            *piNumParts = 0; // single-part payloads only
                        });
    }

    GC_API_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferPartInfo(
        DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
        BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
    {
        (void)iInfoCmd;
        (void)piType;
        (void)pBuffer;
        (void)piSize;
        return runEntry("DSGetBufferPartInfo", true,
                        [&](Lock&)
                        {
                            StreamObj* ds = streamOf(hDataStream);
                            bufferOf(ds, hBuffer);
                            // With 0 parts every index is out of range, in agreement with
                            // DSGetNumBufferParts. The handles are checked first, so a bad one is
                            // reported as such and not as a bad index.
                            fail(GC_ERR_INVALID_INDEX,
                                 "part " + std::to_string(iPartIndex) +
                                     " does not exist: the buffer has no parts");
                        });
    }

    // ================================================================ extras

    GC_API_EXPORT GC_ERROR GC_CALLTYPE KXTLTraceRegisterCallback(KXTL_TRACE_CALLBACK callback)
    {
        // Takes the lock itself as it does not go through runEntry. It makes no test of the
        // initialized flag, so a consumer can set the callback before GCInitLib. A new callback
        // replaces the previous one.
        std::lock_guard<std::recursive_mutex> lock(mutex());
        state().trace = callback;
        return GC_ERR_SUCCESS;
    }

    GC_API_EXPORT int32_t SimGev_Control(const char* command, char* reply, size_t* replySize)
    {
        return runEntry("SimGev_Control", false,
                        [&](Lock&)
                        {
                            needString(command, "command");
                            needPointer(replySize, "replySize");
                            // The command is carried out before the reply is handed to answer, so
                            // a repeated call, for instance with a larger reply buffer, carries it
                            // out again.
                            std::string text = runControl(command);
                            // The size includes the terminator, so a reply of 2 characters needs 3
                            // bytes.
                            answer(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, nullptr,
                                   reply, replySize);
                        });
    }

} // extern "C"
