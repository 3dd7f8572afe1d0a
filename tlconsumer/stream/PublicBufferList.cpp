// KXAPI2::BufferList: the caller's buffers of one data stream, the stream's queue operations and
// counters.
#include "tlconsumer/include/KXAPI2DataStream.h"

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/api/ApiLists.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/StreamRecords.h"

using namespace PublicFrame;

template <> struct ApiAccess<KXAPI2::BufferList>
{
    using Data = BufferListData;
    using Element = KXAPI2::Buffer;

    static constexpr const PublicClass& cls = kBufferListClass;
    static constexpr ListNames names{"KXAPI2::BufferList::begin",
                                     "KXAPI2::BufferList::end",
                                     "KXAPI2::BufferList::find",
                                     nullptr,
                                     nullptr,
                                     "KXAPI2::BufferList::size",
                                     "KXAPI2::BufferList::operator []",
                                     "KXAPI2::BufferList::~BufferList",
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

    static KXAPI2::BufferList::iterator bound(Data* list)
    {
        return KXAPI2::BufferList::iterator(list);
    }
    static KXAPI2::BufferList::iterator unbound() { return {}; }
    // The list owns no buffer (a deleted buffer takes itself out): none is released.
    static bool owns(Element*) { return false; }
    static bool release(Element*) { return true; }
};

namespace
{

using ListAccess = ApiAccess<KXAPI2::BufferList>;

// The way from a buffer list to its data stream, checked stage by stage: the list, the data
// stream in the parent registry, then the stream's record, counted in on the data stream class
// until this ends. The stream module is the last stage (HeldStream), taken by the member.
class StreamChain
{
public:
    StreamChain(KXAPI2::BufferList* self, BufferListData* const* slot, const char* function)
        : function(function), counted(g_dataStreamUsageGate), stages(checked(self, slot, function))
    {
    }

    const ApiCheck& call() const { return check; }
    BufferListData& listData() const { return *stages.list; }
    KXAPI2::DataStream* parent() const { return stages.stream; }
    CDataStreamObj* module() const { return stages.data->internal; }

private:
    struct Stages
    {
        BufferListData* list;
        KXAPI2::DataStream* stream;
        DataStreamData* data;
    };

    // Each stage stays counted in until the next one has read what it needs of it (the list's
    // owner, the stream's record): the destructors wait for their class's calls before they free
    // those.
    static Stages checked(KXAPI2::BufferList* self, BufferListData* const* slot,
                          const char* function)
    {
        const ApiCall listCall(kBufferListClass.frame, function);
        BufferListData& list = checkedRecord(listCall, kBufferListClass, self, slot);
        KXAPI2::DataStream* stream = list.owner;
        const ApiCall parentCall(kDataStreamParentClass, function);
        parentCall.available(stream, g_dataStreamParentRegistry);
        parentCall.valid(stream, g_dataStreamParentRegistry,
                         [](KXAPI2::DataStream& live)
                         { return dataStreamRecord(&live).parentStamp; });
        DataStreamData* data =
            ApiCheck(kBufferListStreamClass, function)
                .valid(&dataStreamRecord(stream), g_dataStreamRecordRegistry,
                       [](const DataStreamData& live) { return live.creationStamp; });
        return {&list, stream, data};
    }

    const char* function;
    ApiCheck check{kBufferListClass.frame, function};
    // Taken before the record's check, so that a record that passes it stays until this ends.
    CApiCallGuard counted;
    Stages stages;
};

// A queue operation of the stream.
void flush(KXAPI2::BufferList* self, BufferListData* const* slot, const char* function,
           int32_t operation)
{
    const StreamChain chain(self, slot, function);
    const HeldStream module(function, chain.module());
    check(chain.call(), module->FlushQueue(operation));
}

// A counter of the stream.
uint64_t counter(KXAPI2::BufferList* self, BufferListData* const* slot, const char* function,
                 int32_t command, const char* success)
{
    const StreamChain chain(self, slot, function);
    const HeldStream module(function, chain.module());
    return numberInfo(chain.call(), module->getTraceName(),
                      {nullptr, success, NumberTexts::Decimal},
                      [&](int32_t* type, void* value, uint64_t* size)
                      { return module->getInfo(command, type, value, size); });
}

} // namespace

namespace KXAPI2
{

KX_LIST_PAIR(_pairb)
KX_LIST_ITERATOR(BufferList, _pairb)

BufferList::iterator::iterator() : list(nullptr) {}
BufferList::iterator::iterator(void* list) : list(list) {}

BufferList::iterator& BufferList::iterator::operator++()
{
    ApiLists::stepIn(*this, static_cast<const BufferListData*>(list));
    return *this;
}

BufferList::BufferList() : record(nullptr)
{
    constructPublic(kBufferListClass, this, record, NoStep());
}

BufferList::BufferList(const BufferList& other) = default;

BufferList& BufferList::operator=(const BufferList& other) = default;

BufferList::~BufferList()
{
    PublicList<BufferList>::destroy(this, record);
}

BufferList::iterator BufferList::begin()
{
    return PublicList<BufferList>::begin(this, &record);
}

BufferList::iterator BufferList::end()
{
    return PublicList<BufferList>::end(this, &record);
}

BufferList::iterator BufferList::find(const String& id)
{
    return PublicList<BufferList>::find(this, &record, id);
}

Buffer* BufferList::operator[](const String& id)
{
    return PublicList<BufferList>::at(this, &record, id);
}

uint64_t BufferList::size()
{
    return PublicList<BufferList>::size(this, &record);
}

void* BufferList::GetReserved()
{
    return publicCall(kBufferListClass, "KXAPI2::BufferList::GetReserved", this, &record,
                      [](const ApiCall&, BufferListData& data) -> void* { return &data; });
}

void BufferList::Add(Buffer* buffer)
{
    const char* const function = "KXAPI2::BufferList::Add";
    {
        const ApiCall call(kBufferListClass.frame, function);
        checkedRecord(call, kBufferListClass, this, &record);
        try
        {
            if (buffer == nullptr)
                throw 0;
            buffer->GetReserved();
        }
        catch (...)
        {
            report(call, GC_ERR_INVALID_PARAMETER, "BufferList", function,
                   "Access to an invalid Buffer object.");
        }
    }
    const StreamChain chain(this, &record, function);
    BufferData& data = bufferRecord(buffer);
    data.parent = chain.parent();
    const HeldStream module(function, chain.module());
    check(chain.call(), module->AnnounceBuffer(data.internal));
    const auto lock = ApiLists::held(chain.listData());
    chain.listData().map[buffer->GetID()] = buffer;
    data.listedIn = chain.parent();
}

void* BufferList::RevokeBuffer(Buffer* buffer)
{
    const char* const function = "KXAPI2::BufferList::RevokeBuffer";
    if (buffer == nullptr)
    {
        const ApiCall call(kBufferListClass.frame, function);
        checkedRecord(call, kBufferListClass, this, &record);
        call.fail(GC_ERR_INVALID_PARAMETER, "Invalid Buffer passed");
    }
    const StreamChain chain(this, &record, function);
    BufferData& data = bufferRecord(buffer);
    data.parent = nullptr;
    void* user = nullptr;
    const HeldStream module(function, chain.module());
    check(chain.call(), module->RevokeBuffer(data.internal, &user));
    unlistBuffer(chain.listData(), data);
    return user;
}

void BufferList::clear()
{
    const char* const function = "KXAPI2::BufferList::clear";
    const StreamChain chain(this, &record, function);
    BufferListData& list = chain.listData();
    decltype(list.map) taken;
    {
        const auto lock = ApiLists::held(list);
        taken.swap(list.map);
    }
    // A revoked buffer leaves the list; a failure lists the rest again. Each buffer is used in a
    // call of its own class, so that another thread deleting it waits for the step (or the step
    // finds it gone and passes on).
    for (auto at = taken.begin(); at != taken.end(); at = taken.erase(at))
    {
        try
        {
            KXAPI2::Buffer* buffer = at->second;
            const ApiCall counted(kBufferClass.frame, function);
            if (!kBufferClass.objects.Contains(buffer))
                continue;
            BufferData& data = bufferRecord(buffer);
            data.parent = nullptr;
            const HeldStream module(function, chain.module());
            check(chain.call(), module->RevokeBuffer(data.internal, nullptr));
            // The buffer keeps no module; the module goes with the buffer, once no call uses it.
            data.detached = data.internal.exchange(nullptr);
            data.listedIn = nullptr;
        }
        catch (...)
        {
            // The rest is listed again but for buffers deleted meanwhile; counted in, so that a
            // deletion either has ended or comes after and takes the entry out itself. A close
            // of the stream unannounces the buffers before it empties the list under its lock:
            // a buffer no longer announced stays out.
            const ApiCall counted(kBufferClass.frame, function);
            const auto lock = ApiLists::held(list);
            for (; at != taken.end(); ++at)
            {
                if (!kBufferClass.objects.Contains(at->second))
                    continue;
                const BufferData& data = bufferRecord(at->second);
                const CBufferObj* module = data.internal;
                if (data.listedIn == chain.parent() && module != nullptr &&
                    module->getDataStream() != nullptr)
                    list.map.insert(*at);
            }
            throw;
        }
    }
}

void BufferList::FlushInputToOutputQueue()
{
    flush(this, &record, "KXAPI2::BufferList::FlushInputToOutputQueue", ACQ_QUEUE_INPUT_TO_OUTPUT);
}

void BufferList::DiscardOutputBuffers()
{
    flush(this, &record, "KXAPI2::BufferList::DiscardOutputBuffers", ACQ_QUEUE_OUTPUT_DISCARD);
}

void BufferList::FlushAllToInputQueue()
{
    flush(this, &record, "KXAPI2::BufferList::FlushAllToInputQueue", ACQ_QUEUE_ALL_TO_INPUT);
}

void BufferList::FlushUnqueuedToInputQueue()
{
    flush(this, &record, "KXAPI2::BufferList::FlushUnqueuedToInputQueue",
          ACQ_QUEUE_UNQUEUED_TO_INPUT);
}

void BufferList::DiscardAllBuffers()
{
    flush(this, &record, "KXAPI2::BufferList::DiscardAllBuffers", ACQ_QUEUE_ALL_DISCARD);
}

uint64_t BufferList::GetDeliveredCount()
{
    return counter(this, &record, "KXAPI2::BufferList::GetDeliveredCount",
                   STREAM_INFO_NUM_DELIVERED, "%s; GetDeliveredCount; DataStream NumDelivered: %s");
}

uint64_t BufferList::GetUnderrunCount()
{
    return counter(this, &record, "KXAPI2::BufferList::GetUnderrunCount", STREAM_INFO_NUM_UNDERRUN,
                   "%s; GetUnderrunCount; DataStream NumUnderrun: %s");
}

uint64_t BufferList::GetAnnouncedCount()
{
    return counter(this, &record, "KXAPI2::BufferList::GetAnnouncedCount",
                   STREAM_INFO_NUM_ANNOUNCED, "%s; GetAnnouncedCount; DataStream NumAnnounced: %s");
}

uint64_t BufferList::GetQueuedCount()
{
    return counter(this, &record, "KXAPI2::BufferList::GetQueuedCount", STREAM_INFO_NUM_QUEUED,
                   "%s; GetQueuedCount; DataStream NumQueued: %s");
}

uint64_t BufferList::GetAwaitDeliveryCount()
{
    return counter(this, &record, "KXAPI2::BufferList::GetAwaitDeliveryCount",
                   STREAM_INFO_NUM_AWAIT_DELIVERY,
                   "%s; GetAwaitDeliveryCount; DataStream NumAwaitDelivery: %s");
}

uint64_t BufferList::GetStartedCount()
{
    return counter(this, &record, "KXAPI2::BufferList::GetStartedCount", STREAM_INFO_NUM_STARTED,
                   "%s; GetStartedCount; DataStream NumStarted: %s");
}

} // namespace KXAPI2
