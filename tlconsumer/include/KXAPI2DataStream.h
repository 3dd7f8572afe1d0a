// Image acquisition: the data streams of a device, the buffers a caller hands them and the
// delivery of filled buffers.
//
// A caller opens a device, refreshes Device::GetDataStreams(), opens a DataStream, adds its own
// Buffer objects to the stream's BufferList (which announces them), queues them, starts the
// acquisition and takes filled buffers with GetFilledBuffer (polling) or in a handler. Buffers
// belong to the caller: revoke them (RevokeBuffer, clear) before deleting them.
#pragma once

#include "KXAPI2Events.h"
#include "KXAPI2INode.h"
#include "KXAPI2Node.h"
#include "KXAPI2String.h"
#include "KxExport.h"

#include <cstdint>

// Private records.
struct BufferData;
struct BufferListData;
struct DataStreamData;
struct DataStreamListData;

// The library's access to the private parts of the public classes.
template <class Tag> struct ApiAccess;

namespace KXAPI2
{

class Buffer;
class DataStream;
class Device;

namespace Events
{

// New-buffer events of a data stream: polling (mode 1, from opening on) or a handler on the
// stream's own thread (mode 2). Every method throws a KXAPI2::Exceptions::IException:
// ObjectInvalidException for a destroyed object, NotInitializedException while the stream is
// not open, otherwise the class of the failure.
class KXAPI2_API DataStreamEventControl : public EventControl
{
public:
    // A caller's handler: its user object and the filled buffer (null when the buffer is none
    // of the stream's list). Runs on the stream's handler thread.
    using NewBufferHandler = void (*)(void* userObj, Buffer* buffer);

    // Sets the event mode 0, 1 or 2 (re-registering the event when the mode changes); throws
    // InvalidParameterException for another mode, ResourceInUseException when the mode is
    // registered already.
    void RegisterNewBufferEvent(EventMode mode);
    // Starts the handler thread with handler; a later call replaces handler and userObj together
    // from the next delivery on. Throws InvalidParameterException for a null handler,
    // ErrorException when the thread cannot start.
    void RegisterNewBufferEventHandler(void* userObj, NewBufferHandler handler);
    // The next filled buffer within timeoutMs, or null (time-out or cancel). Throws
    // NotInitializedException outside polling mode, InvalidBufferException for a buffer that is
    // none of the stream's list.
    Buffer* GetFilledBuffer(uint64_t timeoutMs);
    // Ends a GetFilledBuffer running on another thread within 40 ms; throws as GetFilledBuffer.
    void CancelGetFilledBuffer();
    // Stops the handler thread, discards the queued buffers and unregisters the event (mode 0);
    // throws ResourceInUseException when called from the stream's own handler.
    void UnregisterNewBufferEvent();

protected:
    DataStreamEventControl();
    virtual ~DataStreamEventControl();

private:
    template <class Tag> friend struct ::ApiAccess;
};

} // namespace Events

// Element of a data stream list: the stream ID and the data stream.
class KXAPI2_API _pairds
{
public:
    _pairds();
    _pairds(const _pairds& other);
    _pairds& operator=(const _pairds& other);
    ~_pairds();

    String first;
    DataStream* second;
};

// Element of a buffer list: the buffer ID and the buffer.
class KXAPI2_API _pairb
{
public:
    _pairb();
    _pairb(const _pairb& other);
    _pairb& operator=(const _pairb& other);
    ~_pairb();

    String first;
    Buffer* second;
};

// The data streams of one device by ID, in byte order of the IDs; empty until Refresh. Every
// member throws a KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed list,
// otherwise the class of the failure. Threads and iteration as in DeviceList.
class KXAPI2_API DataStreamList
{
public:
    // Remembers the ID it stands on; the end position has an empty ID and no stream. Iterators
    // compare by ID only.
    class KXAPI2_API iterator : public _pairds
    {
    public:
        iterator(const iterator& other);
        ~iterator();
        // Takes the other's position; an iterator from find stays unbound.
        iterator& operator=(const iterator& other);
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const;
        _pairds* operator->();
        _pairds* operator*();
        // The next entry of its list, or the end position (always for an iterator from find).
        iterator& operator++();
        // Steps and returns the position after the step.
        iterator operator++(int);

    private:
        friend class DataStreamList;
        template <class Tag> friend struct ::ApiAccess;
        iterator();
        explicit iterator(void* list);

        void* list;
    };

    DataStreamList& operator=(const DataStreamList& other);
    ~DataStreamList();

    // Brings the list in line with the device's streams: new IDs get a closed DataStream, the
    // streams of IDs that are gone are deleted (closed first). Throws the device's failure and
    // leaves the list as it was.
    void Refresh();
    iterator begin();
    iterator end();
    // The entry of the ID, or end(); the iterator is not bound to the list.
    iterator find(const String& id);
    // Deletes the entry's stream; returns the next entry (end() when pos is not listed).
    iterator erase(iterator& pos);
    // Deletes the stream of the ID; the number of entries removed (0 or 1).
    uint64_t erase(const String& id);
    // Deletes every stream.
    void clear();
    uint64_t size();
    // Throws InvalidParameterException for an ID that is not listed.
    DataStream* operator[](const String& id);

private:
    friend class Device;
    template <class Tag> friend struct ::ApiAccess;
    DataStreamList();
    DataStreamList(const DataStreamList& other);

    DataStreamListData* record;
};

// The buffers a caller has added to one data stream, by buffer ID. The list owns no buffer:
// Add announces one, RevokeBuffer and clear take them back, the caller deletes them. Every
// member throws a KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed list
// or a stream that is not open, otherwise the class of the failure.
class KXAPI2_API BufferList
{
public:
    // As DataStreamList::iterator.
    class KXAPI2_API iterator : public _pairb
    {
    public:
        iterator(const iterator& other);
        ~iterator();
        iterator& operator=(const iterator& other);
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const;
        _pairb* operator->();
        _pairb* operator*();
        iterator& operator++();
        iterator operator++(int);

    private:
        friend class BufferList;
        template <class Tag> friend struct ::ApiAccess;
        iterator();
        explicit iterator(void* list);

        void* list;
    };

    BufferList& operator=(const BufferList& other);
    // Forgets the entries; touches no buffer.
    ~BufferList();

    // Announces buffer to the stream and lists it; throws InvalidParameterException for a null
    // or destroyed buffer, ResourceInUseException for a buffer that a stream has or is
    // announcing, the producer's failure otherwise.
    void Add(Buffer* buffer);
    // Revokes buffer and takes it out of the list; returns its user object. Throws
    // InvalidParameterException for a null buffer, the producer's failure otherwise.
    void* RevokeBuffer(Buffer* buffer);
    // Revokes every buffer; each keeps no memory afterwards and can only be deleted. Throws the
    // first revoke's failure.
    void clear();
    iterator begin();
    iterator end();
    iterator find(const String& id);
    // Throws InvalidParameterException for an ID that is not listed.
    Buffer* operator[](const String& id);
    uint64_t size();
    // The private record (for the library's delivery).
    void* GetReserved();

    // Queue operations of the producer; each throws the producer's failure.
    void FlushInputToOutputQueue();
    void DiscardOutputBuffers();
    void FlushAllToInputQueue();
    void FlushUnqueuedToInputQueue();
    void DiscardAllBuffers();

    // Counters of the stream; each throws the producer's failure.
    uint64_t GetDeliveredCount();
    uint64_t GetUnderrunCount();
    uint64_t GetAnnouncedCount();
    uint64_t GetQueuedCount();
    uint64_t GetAwaitDeliveryCount();
    uint64_t GetStartedCount();

private:
    friend class DataStream;
    template <class Tag> friend struct ::ApiAccess;
    BufferList();
    BufferList(const BufferList& other);

    BufferListData* record;
};

// An acquisition buffer, made and deleted by the caller: memory from the producer (with or
// without a user object) or the caller's own memory. Every method throws a
// KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed buffer,
// NotAvailableException when the buffer is in no list (or was cleared), otherwise the class of
// the failure.
class KXAPI2_API Buffer : public INode, public Events::EventControl
{
public:
    Buffer();
    explicit Buffer(void* userObj);
    // memory of memSize bytes stays the caller's; it must outlive the buffer.
    Buffer(void* memory, uint64_t memSize, void* userObj);
    // A buffer still in a list is revoked and taken out of the list first.
    virtual ~Buffer();

    // Hands the buffer back to the producer's input pool.
    void QueueBuffer();
    void* GetMemPtr();
    uint64_t GetMemSize();
    // Throws NotAvailableException for a buffer made without a user object.
    void* GetUserObj();
    // The data stream whose list holds the buffer, or null.
    DataStream* GetParent();
    // "Buffer_" and the object's address as 16 hexadecimal digits.
    String GetID();
    // The private record (for the library's delivery).
    void* GetReserved();

    // What the producer reports of the last delivery into the buffer.
    uint64_t GetTimestamp();
    bool GetNewData();
    bool GetIsQueued();
    bool GetIsAcquiring();
    bool GetIsIncomplete();
    String GetTLType();
    uint64_t GetSizeFilled();
    uint64_t GetWidth();
    uint64_t GetHeight();
    uint64_t GetXOffset();
    uint64_t GetYOffset();
    uint64_t GetXPadding();
    uint64_t GetYPadding();
    uint64_t GetFrameID();
    bool GetImagePresent();
    uint64_t GetImageOffset();
    // "Unknown", "Image", "RawData", "File", "ChunkData", "ImageExt" or "CustomID_<n>".
    String GetPayloadType();
    uint64_t GetDeliveredImageHeight();
    uint64_t GetDeliveredChunkPayloadSize();
    uint64_t GetChunkLayoutID();
    String GetFileName();
    // The camera's name of the pixel format ("Mono8").
    String GetPixelFormat();
    // The chunk features of the last delivery, by name; the map stays the buffer's. Throws
    // ErrorException while the buffer is in no list.
    NodeMap* GetChunkNodeTree();

private:
    template <class Tag> friend struct ::ApiAccess;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    BufferData* record;
};

// One data stream of a device, made and deleted by the device's DataStreamList. Every method
// throws a KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed stream or
// (for the methods that need it) a stream that is not open, otherwise the class of the failure.
class KXAPI2_API DataStream : public INode, public Events::DataStreamEventControl
{
public:
    // Opens the stream (the new-buffer event in polling mode); throws ResourceInUseException
    // when it is open already, NotInitializedException when the device is not open.
    void Open();
    // Closes the stream and resets its buffers (they stay listed but answer as cleared).
    void Close();
    bool IsOpen();
    // Acquisition of imageCount images.
    void StartAcquisition(uint64_t imageCount);
    void StartAcquisitionContinuous();
    void StopAcquisition();
    void AbortAcquisition();
    String GetID();
    Device* GetParent();
    uint64_t GetPayloadSize();
    bool GetIsGrabbing();
    bool GetDefinesPayloadSize();
    String GetTLType();
    // Throws NotInitializedException while the stream is not open.
    BufferList* GetBufferList();
    // The listed buffer of the producer's buffer at index; throws InvalidBufferException when
    // none of the list holds it.
    Buffer* GetBufferByIndex(uint32_t index);
    // The private record (for the library's flat entries).
    void* GetReserved();

private:
    friend class DataStreamList;
    template <class Tag> friend struct ::ApiAccess;
    DataStream(String id, void* parent);
    virtual ~DataStream();

    BufferList bufferList;
    DataStreamData* record;
};

} // namespace KXAPI2

extern "C"
{
    // An image callback: every complete filled buffer of the stream, with the user value,
    // before the caller's own polling or handler gets it. A callback that ends the stream (or
    // its device or system) ends that delivery: no handler gets the buffer.
    typedef void (*KXAPI2_ImageCallback)(KXAPI2::Buffer* buffer, int32_t user);
    // Sets (or, with null, clears) the image callback of an open data stream; false when the
    // stream is destroyed or not open. Lets no exception out.
    KXAPI2_API bool regImgCall(KXAPI2::DataStream* stream, KXAPI2_ImageCallback callback,
                               int32_t user);
}
