// Private records of the public acquisition classes (data streams, their lists, buffers, the
// new-buffer event control, images), the gates and registries of their classes and the checks
// they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/include/KXAPI2DataStream.h"
#include "tlconsumer/stream/DataStreamObj.h"

class CBufferObj;
class CImageObj;
class CImageProcessorObj;

struct DataStreamListData : ListData<KXAPI2::DataStream, KXAPI2::Device>
{
};

// owner: the data stream that holds the list.
struct BufferListData : ListData<KXAPI2::Buffer, KXAPI2::DataStream>
{
};

struct DataStreamData
{
    KXAPI2::Device* parent = nullptr;
    // The stream module while the stream is open.
    std::atomic<CDataStreamObj*> internal{nullptr};
    std::string id;
    std::atomic<bool> isOpen{false};
    int64_t creationStamp = 0;
    // The stamp of the stream in the data stream parent registry.
    int64_t parentStamp = 0;
};

struct BufferData
{
    std::atomic<KXAPI2::DataStream*> parent{nullptr};
    // The buffer module; none after its list was cleared.
    std::atomic<CBufferObj*> internal{nullptr};
    std::string id;
    // The event control's open flag: a buffer has no events of its own.
    std::atomic<bool> flag{false};
    int64_t creationStamp = 0;
    // A module its list let go (clear); deleted with the buffer, once no call uses it.
    CBufferObj* detached = nullptr;
    // The data stream whose list has an entry of the buffer, or none; the parent can differ
    // (none after a refused revoke, another stream after a refused add).
    std::atomic<KXAPI2::DataStream*> listedIn{nullptr};
};

struct ImageData
{
    CImageObj* internal = nullptr;
    int64_t creationStamp = 0;
};

struct ImageProcessorData
{
    CImageProcessorObj* internal = nullptr;
    int64_t creationStamp = 0;
};

// Gates and registries, in the order they are built.
extern ObjectValidMap g_dataStreamListRecordRegistry;
extern ObjectValidMap g_dataStreamListObjectRegistry;
extern UsageGate g_dataStreamListUsageGate;
extern ObjectValidMap g_dataStreamRecordRegistry;
extern ObjectValidMap g_dataStreamObjectRegistry;
extern UsageGate g_dataStreamUsageGate;
// Stream modules (CDataStreamObj) of open data streams, with their registryStamp.
extern ObjectValidMap g_dataStreamObjRegistry;
extern UsageGate g_dataStreamObjUsageGate;
// Live data streams for their buffer lists: by creation stamp and by parent stamp.
extern ObjectValidMap g_dataStreamParentObjectRegistry;
extern ObjectValidMap g_dataStreamParentRegistry;
extern UsageGate g_dataStreamParentUsageGate;
extern ObjectValidMap g_bufferListRecordRegistry;
extern ObjectValidMap g_bufferListObjectRegistry;
extern UsageGate g_bufferListUsageGate;
extern ObjectValidMap g_bufferRecordRegistry;
extern ObjectValidMap g_bufferObjectRegistry;
extern UsageGate g_bufferUsageGate;
extern ObjectValidMap g_streamEventControlRecordRegistry;
extern ObjectValidMap g_streamEventControlObjectRegistry;
extern UsageGate g_streamEventControlUsageGate;
extern ObjectValidMap g_imageRecordRegistry;
extern ObjectValidMap g_imageObjectRegistry;
extern UsageGate g_imageUsageGate;
extern ObjectValidMap g_imageProcessorRecordRegistry;
extern ObjectValidMap g_imageProcessorObjectRegistry;
extern UsageGate g_imageProcessorUsageGate;

extern const PublicClass kDataStreamListClass;
extern const PublicClass kDataStreamClass;
extern const PublicClass kBufferListClass;
extern const PublicClass kBufferClass;
extern const PublicClass kStreamEventControlClass;
// Image members check as "ImageMap", its constructor and destructor as "ImageData".
extern const PublicClass kImageClass;
extern const PublicClass kImageDataClass;
extern const PublicClass kImageProcessorClass;
// Checks of a stream module in g_dataStreamObjRegistry.
extern const ApiClass kDataStreamObjClass;
// Checks of a data stream in the parent registries.
extern const ApiClass kDataStreamParentClass;
// The buffer list's words for the check of its data stream's record.
extern const ApiClass kBufferListStreamClass;

// The stream module of an open data stream, kept alive (a use of the module's slot, SlotUse)
// and checked in its registry for as long as this lives: -1098 "Access to an invalid DataStream
// InternalPP object." for a stream that is not open or is closing.
class HeldStream
{
public:
    HeldStream(const char* function, CDataStreamObj* module);
    HeldStream(HeldStream&& other) noexcept = default;
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;

    // The module held when it is still registered, else empty (never throws).
    static HeldStream tryHold(CDataStreamObj* module);
    // Registers an opened module.
    static void enter(CDataStreamObj* module);

    explicit operator bool() const { return module != nullptr; }
    CDataStreamObj* operator->() const { return module; }
    CDataStreamObj& operator*() const { return *module; }

private:
    HeldStream() = default;

    SlotUse use;
    CDataStreamObj* module = nullptr;
};

// The withdrawal of a stream module that closes, for as long as this lives: the module leaves its
// registry, its waits end and the calls holding it have left before the constructor returns
// (-1098 when it is not registered). Calls made meanwhile find it closed.
class StreamWithdrawal
{
public:
    StreamWithdrawal(const char* function, CDataStreamObj* module);

private:
    SlotWithdrawal withdrawal;
};

// The records of live objects, read without a call of their own (the caller knows the object
// lives: its list or class holds it).
DataStreamData& dataStreamRecord(KXAPI2::DataStream* stream);
BufferListData& bufferListRecord(KXAPI2::DataStream* stream);
BufferData& bufferRecord(KXAPI2::Buffer* buffer);

// Withdraws a data stream's event control before the stream's record goes: its calls read that
// record.
void withdrawStreamEvents(KXAPI2::Events::DataStreamEventControl* control);

// The listed buffer that holds module, or null; the buffers are counted in on their class
// while the list is walked.
KXAPI2::Buffer* listedBuffer(const BufferListData& list, const CBufferObj* module);

// Takes the buffer's entry out of list, which then no longer has it (listedIn).
void unlistBuffer(BufferListData& list, BufferData& data);

// The texts of a numeric information value: failure (two "%s": trace name, error text; null for
// "<trace name>; <qualified name>; <error text>") and success (two "%s": trace name, value).
struct NumberTexts
{
    enum Kind
    {
        Decimal,
        Flag,
        Pointer
    };
    const char* failure;
    const char* success;
    Kind kind;
};

// The value as its success line shows it: decimal, "true"/"false" or "0x" and 16 hex digits.
std::string numberText(uint64_t value, NumberTexts::Kind kind);

// A numeric information value, read by query(type*, value*, size*) into 8 bytes preset to 0
// (1 byte for a flag); a failure is traced and thrown, a success traced.
template <class Query>
uint64_t numberInfo(const ApiCheck& call, const CKxString& traceName, const NumberTexts& texts,
                    Query&& query)
{
    uint64_t value = 0;
    uint64_t size = texts.kind == NumberTexts::Flag ? 1 : sizeof(value);
    int32_t type = 0;
    const GenTLError code = query(&type, &value, &size);
    if (code != 0)
    {
        const std::string qualified = std::string("%s; ") + call.function() + "; %s";
        PublicFrame::failTraced(
            call, code, texts.failure != nullptr ? texts.failure : qualified.c_str(), traceName);
    }
    if (texts.kind == NumberTexts::Flag)
        value &= 0xFF;
    PublicFrame::traceInfo(texts.success, PublicFrame::text(traceName),
                           numberText(value, texts.kind).c_str());
    return value;
}
