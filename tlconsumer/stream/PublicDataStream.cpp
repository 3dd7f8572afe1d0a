// KXAPI2::DataStreamList and KXAPI2::DataStream: the data streams of a device over their stream
// modules, the device's list of them and the image callback entry.
#include "tlconsumer/include/KXAPI2DataStream.h"

#include <cinttypes>
#include <mutex>
#include <vector>

#include "tlconsumer/include/KXAPI2Device.h"
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/api/ApiLists.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/stream/StreamRecords.h"

using namespace PublicFrame;

namespace
{
// What a close asks of one open stream, under its ending (see deviceStreamWork). Never throws.
void openStreamWork(KXAPI2::DataStream* stream, StreamWork work, const char* function);
} // namespace

template <> struct ApiAccess<KXAPI2::DataStreamList>
{
    using Data = DataStreamListData;
    using Element = KXAPI2::DataStream;

    static constexpr const PublicClass& cls = kDataStreamListClass;
    static constexpr ListNames names{"KXAPI2::DataStreamList::begin",
                                     "KXAPI2::DataStreamList::end",
                                     "KXAPI2::DataStreamList::find",
                                     "KXAPI2::DataStreamList::erase",
                                     "KXAPI2::DataStreamList::clear",
                                     "KXAPI2::DataStreamList::size",
                                     "KXAPI2::DataStreamList::operator []",
                                     "KXAPI2::DataStreamList::~DataStreamList",
                                     "KXAPI2::DataStreamList::UpdateKxapiObjects",
                                     "KXAPI2::DataStreamList::NumberOfKxapiObjects",
                                     "KXAPI2::DataStreamList::GetId",
                                     "KXAPI2::DataStreamList::createKxapi2Object"};
    static constexpr bool onlyOnChange = false;

    static KXAPI2::DataStreamList::iterator bound(Data* list)
    {
        return KXAPI2::DataStreamList::iterator(list);
    }
    static KXAPI2::DataStreamList::iterator unbound() { return {}; }
    static bool owns(Element*) { return true; }
    // A stream about to go: closed, its deliveries ended.
    static void endWork(Element* element, const char* function, HeldClosings&)
    {
        openStreamWork(element, StreamWork::Close, function);
    }
    static bool release(Element* element)
    {
        delete element;
        return true;
    }
    static bool vanished(Element*) { return true; }
    static Element* make(const KXAPI2::String& id, KXAPI2::Device* owner)
    {
        return new Element(id, owner);
    }
    // A new data stream has no module yet.
    static SlotUse hold(const Data&) { return SlotUse(); }

    // The owner's device module, which lives as long as the device.
    static CDeviceObj& module(const ApiCall& call, const Data& list)
    {
        CDeviceObj* module = deviceRecord(list.owner).internal;
        if (module == nullptr)
            call.fail(GC_ERR_NOT_INITIALIZED, "Device not initialized");
        return *module;
    }
    // Data streams are not listed by the producer: nothing to update.
    static bool update(const ApiCall&, Data&, uint64_t) { return true; }
    static uint64_t count(const ApiCall& call, Data& list)
    {
        uint32_t number = 0;
        check(call, module(call, list).GetNumDataStreams(&number));
        return number;
    }
    static KXAPI2::String id(const ApiCall& call, Data& list, uint64_t index)
    {
        CKxString text;
        check(call, module(call, list).GetDataStreamID(static_cast<uint32_t>(index), &text));
        return KXAPI2::String(PublicFrame::text(text));
    }

    static KXAPI2::DataStreamList* make(KXAPI2::Device* owner)
    {
        auto* list = new KXAPI2::DataStreamList();
        list->record->owner = owner;
        return list;
    }
    // The streams of a list, in ID order.
    static std::vector<KXAPI2::DataStream*> listed(KXAPI2::DataStreamList* list)
    {
        return listedElements(*list->record);
    }
    // The end of a device's list: its streams are deleted (closed first), then the list.
    static void end(KXAPI2::DataStreamList* list)
    {
        if (list->size() != 0)
            list->clear();
        delete list;
    }
};

template <> struct ApiAccess<KXAPI2::DataStream>
{
    static DataStreamData& record(KXAPI2::DataStream* stream) { return *stream->record; }
    static BufferListData& list(KXAPI2::DataStream* stream) { return *stream->bufferList.record; }
    static DataStreamData* const* slot(KXAPI2::DataStream* stream) { return &stream->record; }

    static void wire(KXAPI2::DataStream* stream, DataStreamData& data)
    {
        stream->bufferList.record->owner = stream;
        stream->nodeControl->moduleSlot = ModuleSlot(&data.internal);
        stream->eventControl->moduleHolder = GenTLModuleSlot(&data.internal);
        stream->eventControl->owner = stream;
        stream->eventControl->openFlag = &data.isOpen;
        SlotWithdrawal::reopen(&data.internal);
    }

    template <class Body>
    static decltype(auto) call(KXAPI2::DataStream* stream, const char* function, Body&& body)
    {
        return publicCall(kDataStreamClass, function, stream, &stream->record,
                          std::forward<Body>(body));
    }

    // A call on the open stream's module: body(const ApiCall&, DataStreamData&,
    // CDataStreamObj&) runs while the module is counted in on its registry's gate.
    template <class Body>
    static decltype(auto) onModule(KXAPI2::DataStream* stream, const char* function, Body&& body)
    {
        return call(stream, function,
                    [&](const ApiCall& call, DataStreamData& data) -> decltype(auto)
                    {
                        const HeldStream module(function, data.internal);
                        return body(call, data, *module);
                    });
    }

    // A stream operation: op(CDataStreamObj&) gives a status, thrown when it failed.
    template <class Op>
    static void operate(KXAPI2::DataStream* stream, const char* function, Op&& op)
    {
        onModule(stream, function,
                 [&](const ApiCall& call, DataStreamData&, CDataStreamObj& module)
                 { check(call, op(module)); });
    }

    // A numeric or flag information value of the stream.
    static uint64_t number(KXAPI2::DataStream* stream, const char* function, int32_t command,
                           const NumberTexts& texts)
    {
        return onModule(stream, function,
                        [&](const ApiCall& call, DataStreamData&, CDataStreamObj& module)
                        {
                            return numberInfo(call, module.getTraceName(), texts,
                                              [&](int32_t* type, void* value, uint64_t* size) {
                                                  return module.getInfo(command, type, value, size);
                                              });
                        });
    }
};

using Access = ApiAccess<KXAPI2::DataStream>;

DataStreamData& dataStreamRecord(KXAPI2::DataStream* stream)
{
    return Access::record(stream);
}

BufferListData& bufferListRecord(KXAPI2::DataStream* stream)
{
    return Access::list(stream);
}

namespace
{

// The deliveries of an open stream that a close or a pause ends: its handler's run and an image
// callback running on a polling caller's thread.
class Deliveries
{
public:
    Deliveries() = default;

    // In a counted step: the handler thread asked to stop (not from that thread, which ends by
    // itself) and the stream's waits for filled buffers ended, now and later, a wait inside a
    // running image callback included, so that the callback returns.
    static Deliveries stop(CDataStreamObj& stream)
    {
        Deliveries ends;
        if (!stream.onHandlerThread())
            ends.run = stream.StopSoon();
        ends.images = stream.imageCallbacks();
        stream.EndWaits();
        return ends;
    }

    // Outside every gate: waits for the handler's return and a running image callback (either
    // may end what it can reach, this stream included); no image callback starts from then on.
    void await() const
    {
        run.Wait();
        if (images != nullptr)
            images->close();
    }

private:
    CWorkerThread::RunEnd run;
    std::shared_ptr<CDataStreamObj::ImageCallbackState> images;
};

// Ends the deliveries of the open stream under the stream's ending (Deliveries); a refused close
// takes that back (HeldStream::enter, resumeHandler). A handler cannot close its own stream:
// -1004, nothing changes. The close of a parent (byParent) made by the handler goes on without
// waiting: the module is deleted under the handler, whose thread then ends by itself. Throws
// -1098 for a stream that is not open.
void endDeliveries(const PublicEnding<DataStreamData>& ending, bool byParent = false)
{
    const Deliveries ends = ending.step(
        [byParent](const ApiCall& call, DataStreamData& data)
        {
            const HeldStream registered(call.function(), data.internal);
            if (registered->onHandlerThread() && !byParent)
            {
                reportError(GC_ERR_RESOURCE_IN_USE, "DataStream", call.function(), "%s",
                            "The new-buffer handler of a data stream cannot close its stream.");
                call.failWithLastError(GC_ERR_RESOURCE_IN_USE);
            }
            return Deliveries::stop(*registered);
        });
    ends.await();
}

// Ends the deliveries of the open stream (pause: its system closes) as a close does, its handler
// kept, or starts them again, under the stream's ending.
void pauseDeliveries(const PublicEnding<DataStreamData>& ending, bool pause)
{
    const Deliveries ends = ending.step(
        [pause](const ApiCall& call, DataStreamData& data)
        {
            const HeldStream registered(call.function(), data.internal);
            if (pause)
                return Deliveries::stop(*registered);
            registered->ResumeWaits();
            registered->resumeHandler();
            return Deliveries();
        });
    ends.await();
}

// Empties the list of a stream whose close unannounced its buffers: they belong to no stream
// any more, and the reopened stream lists none of them.
void releaseListedBuffers(BufferListData& list)
{
    const auto lock = ApiLists::held(list);
    for (auto& entry : list.map)
    {
        BufferData& data = bufferRecord(entry.second);
        data.parent = nullptr;
        data.listedIn = nullptr;
    }
    list.map.clear();
}

// What a close takes from the stream's record in a counted step: the module, its device and the
// record itself (alive while the ending is held and no handler runs).
struct ClosingStream
{
    CDataStreamObj* module;
    CDeviceObj* device;
    DataStreamData* data;
};

// Closes the open stream under its ending: its deliveries end, its module is withdrawn (calls
// under way end first) and closed on its device, outside every gate. A stream the producer
// refuses to close stays open when keepRefused is set (its own close), else it is closed all the
// same (its device's or system's close ends it with the producer, also when made by the stream's
// handler); withSystem: the producer closed it already with its system. Throws the failure.
void closeStream(const PublicEnding<DataStreamData>& ending, KXAPI2::DataStream* stream,
                 bool keepRefused, bool withSystem = false)
{
    endDeliveries(ending, !keepRefused);
    const ClosingStream closing = ending.step(
        [](const ApiCall& call, DataStreamData& data)
        {
            CDataStreamObj* module = HeldStream(call.function(), data.internal).operator->();
            CDeviceObj* device = deviceRecord(data.parent).internal;
            const CApiCallGuard counted(g_deviceObjUsageGate);
            ApiCheck(kDeviceObjClass, call.function())
                .valid(device, g_deviceObjRegistry,
                       [](const CDeviceObj& live) { return live.registryStamp; });
            return ClosingStream{module, device, &data};
        });
    GenTLError closed = GC_ERR_SUCCESS;
    {
        const StreamWithdrawal calls(ending.name(), closing.module);
        {
            // Node calls under way end before the module goes; later ones find none.
            const SlotWithdrawal nodes(&closing.data->internal);
            closing.data->internal = nullptr;
            closing.data->isOpen = false;
        }
        // The close joins a handler registered meanwhile, which may end the stream: the record
        // is touched again only in a step.
        if (withSystem)
            closing.module->closedWithDevice();
        closed = closing.device->CloseDataStream(closing.module, keepRefused);
    }
    const bool keptOpen = closed != GC_ERR_SUCCESS && keepRefused;
    if (keptOpen)
        HeldStream::enter(closing.module);
    ending.step(
        [&](const ApiCall& call, DataStreamData& data)
        {
            if (keptOpen)
            {
                data.internal = closing.module;
                data.isOpen = true;
                // Open as before: a registered handler is served again.
                closing.module->resumeHandler();
            }
            else
                releaseListedBuffers(Access::list(stream));
            check(call, closed);
        });
}

void openStreamWork(KXAPI2::DataStream* stream, StreamWork work, const char* function)
{
    reportedOnly(
        [&]
        {
            const PublicEnding<DataStreamData> ending(kDataStreamClass, function, stream,
                                                      Access::slot(stream));
            if (ending.step([](const ApiCall&, DataStreamData& data)
                            { return data.internal == nullptr; }))
                return;
            switch (work)
            {
            case StreamWork::Pause:
            case StreamWork::Resume:
                pauseDeliveries(ending, work == StreamWork::Pause);
                break;
            case StreamWork::Close:
            case StreamWork::ClosedWithSystem:
                closeStream(ending, stream, false, work == StreamWork::ClosedWithSystem);
                break;
            }
        });
}

// Makes a device's data stream list once.
std::mutex g_deviceListsLock;

// The hook a device's or system's close runs before the producer closes the device, outside
// every gate: each open stream of the device's list closed, or its handler thread paused or
// resumed.
void deviceStreamWork(KXAPI2::Device* device, StreamWork work)
{
    const char* function = "KXAPI2::DataStream::Close";
    // The caller holds the device's ending: its record lives on until a handler is joined.
    KXAPI2::DataStreamList* list = nullptr;
    reportedOnly(
        [&]
        {
            auto* data = static_cast<DeviceData*>(device->GetReserved());
            std::lock_guard<std::mutex> made(g_deviceListsLock);
            list = data->dataStreams;
        });
    if (list == nullptr)
        return;
    std::vector<KXAPI2::DataStream*> streams;
    reportedOnly([&] { streams = ApiAccess<KXAPI2::DataStreamList>::listed(list); });
    for (KXAPI2::DataStream* stream : streams)
        openStreamWork(stream, work, function);
}

} // namespace

namespace KXAPI2
{

KX_LIST_PAIR(_pairds)
KX_LIST_ITERATOR(DataStreamList, _pairds)
KX_LIST_MEMBERS(DataStreamList, DataStream)

DataStreamList::iterator::iterator() : list(nullptr) {}
DataStreamList::iterator::iterator(void* list) : list(list) {}

DataStreamList::iterator& DataStreamList::iterator::operator++()
{
    ApiLists::stepIn(*this, static_cast<const DataStreamListData*>(list));
    return *this;
}

DataStreamList::DataStreamList() : record(nullptr)
{
    constructPublic(kDataStreamListClass, this, record, NoStep());
}

DataStreamList::DataStreamList(const DataStreamList& other) = default;

DataStreamList& DataStreamList::operator=(const DataStreamList& other) = default;

DataStreamList::~DataStreamList()
{
    PublicList<DataStreamList>::destroy(this, record);
}

void DataStreamList::Refresh()
{
    PublicList<DataStreamList>::refresh(this, &record, 0, "KXAPI2::DataStreamList::Refresh");
}

DataStreamList* Device::GetDataStreams()
{
    return publicCall(kDeviceClass, "KXAPI2::Device::GetDataStreams", this, &record,
                      [this](const ApiCall& call, DeviceData& data)
                      {
                          if (!data.isOpen)
                              report(call, GC_ERR_NOT_INITIALIZED, "Device", call.function(),
                                     "Device not opened.");
                          std::lock_guard<std::mutex> made(g_deviceListsLock);
                          if (data.dataStreams == nullptr)
                          {
                              data.dataStreams = ApiAccess<DataStreamList>::make(this);
                              data.endDataStreams = &ApiAccess<DataStreamList>::end;
                              data.dataStreamWork = &deviceStreamWork;
                          }
                          return data.dataStreams;
                      });
}

DataStream::DataStream(String id, void* parent) : record(nullptr)
{
    constructPublic(kDataStreamClass, this, record,
                    [&](DataStreamData& data)
                    {
                        data.id = id.get();
                        data.parent = static_cast<Device*>(parent);
                        Access::wire(this, data);
                    });
    std::lock_guard<KxCriticalSection> gate(g_dataStreamParentUsageGate.gateLock);
    record->parentStamp = objectStampNow();
    objectRegister(this, &g_dataStreamParentObjectRegistry);
    objectRegisterStamp(this, record->parentStamp, &g_dataStreamParentRegistry);
}

DataStream::~DataStream()
{
    // The stream's ending covers its deliveries, its events and its module.
    const Ending ending(this);
    // Deliveries end before the gates are taken: a handler may be waiting at them. A handler
    // that erases its own stream lets its thread end by itself.
    try
    {
        const PublicEnding<DataStreamData> deliveries(
            kDataStreamClass, "KXAPI2::DataStream::~DataStream", this, &record);
        if (deliveries.step([](const ApiCall&, DataStreamData& data)
                            { return data.internal != nullptr; }))
            endDeliveries(deliveries);
    }
    catch (Exceptions::IException&)
    {
        // Reported where it failed.
    }
    withdrawStreamEvents(this);
    endEventControl(this);
    destroyPublic(
        kDataStreamClass, "KXAPI2::DataStream::~DataStream", this, record, NoStep(),
        [this](DataStreamData& data)
        {
            {
                {
                    std::lock_guard<KxCriticalSection> gate(g_dataStreamParentUsageGate.gateLock);
                    const ApiCheck parent(kDataStreamParentClass,
                                          "KXAPI2::DataStream::~DataStream");
                    parent.available(this, g_dataStreamParentObjectRegistry);
                    parent.available(this, g_dataStreamParentRegistry);
                }
                const UnusedGuard unused = waitUntilUnused(
                    g_dataStreamParentUsageGate,
                    [&]
                    {
                        objectUnregister(this, &g_dataStreamParentObjectRegistry);
                        objectUnregisterStamp(this, data.parentStamp, &g_dataStreamParentRegistry);
                    });
            }
            CDataStreamObj* module = data.internal;
            CDeviceObj* device = deviceRecord(data.parent).internal;
            // Node calls under way end before the module goes; the slot stays withdrawn.
            SlotWithdrawal nodes(&data.internal);
            nodes.keep();
            if (module == nullptr || device == nullptr)
                return;
            const StreamWithdrawal calls("KXAPI2::DataStream::~DataStream", module);
            data.internal = nullptr;
            data.isOpen = false;
            check(ApiCheck(kDataStreamClass.frame, "KXAPI2::DataStream::~DataStream"),
                  device->CloseDataStream(module, false));
        });
}

void DataStream::Open()
{
    // Under the stream's ending: another open or a close of the stream ends first, so that a
    // second open finds the stream opened.
    const PublicEnding<DataStreamData> ending(kDataStreamClass, "KXAPI2::DataStream::Open", this,
                                              &record);
    ending.step(
        [](const ApiCall& call, DataStreamData& data)
        {
            // The device's close, which withdraws its stream opens, lets no stream open.
            DeviceData& parent = deviceRecord(data.parent);
            const SlotUse opening(&parent.dataStreams);
            CDeviceObj* device = opening ? parent.internal : nullptr;
            if (device == nullptr)
                call.fail(GC_ERR_NOT_INITIALIZED, "Device not initialized");
            CDataStreamObj* opened = nullptr;
            check(call, device->OpenDataStream(CKxString(data.id.c_str()), &opened));
            HeldStream::enter(opened);
            data.internal = opened;
            data.isOpen = true;
        });
}

void DataStream::Close()
{
    const PublicEnding<DataStreamData> ending(kDataStreamClass, "KXAPI2::DataStream::Close", this,
                                              &record);
    // A refused close keeps the stream open and registered.
    closeStream(ending, this, true);
}

bool DataStream::IsOpen()
{
    return Access::call(this, "KXAPI2::DataStream::IsOpen",
                        [](const ApiCall&, DataStreamData& data) -> bool { return data.isOpen; });
}

void DataStream::StartAcquisition(uint64_t imageCount)
{
    Access::operate(this, "KXAPI2::DataStream::StartAcquisition",
                    [&](CDataStreamObj& module) {
                        return module.StartAcquisition(ACQ_START_FLAGS_DEFAULT, imageCount, false);
                    });
}

void DataStream::StartAcquisitionContinuous()
{
    Access::operate(this, "KXAPI2::DataStream::StartAcquisitionContinuous",
                    [](CDataStreamObj& module)
                    { return module.StartAcquisition(ACQ_START_FLAGS_DEFAULT, UINT64_MAX, true); });
}

void DataStream::StopAcquisition()
{
    Access::operate(this, "KXAPI2::DataStream::StopAcquisition",
                    [](CDataStreamObj& module)
                    { return module.StopAcquisition(ACQ_STOP_FLAGS_DEFAULT); });
}

void DataStream::AbortAcquisition()
{
    Access::operate(this, "KXAPI2::DataStream::AbortAcquisition",
                    [](CDataStreamObj& module)
                    { return module.StopAcquisition(ACQ_STOP_FLAGS_KILL); });
}

String DataStream::GetID()
{
    return Access::onModule(this, "KXAPI2::DataStream::GetID",
                            [](const ApiCall&, DataStreamData& data, CDataStreamObj& module)
                            {
                                traceInfo("%s; GetID; DataStream ID: %s",
                                          text(module.getTraceName()), data.id.c_str());
                                return String(data.id.c_str());
                            });
}

Device* DataStream::GetParent()
{
    return Access::onModule(this, "KXAPI2::DataStream::GetParent",
                            [](const ApiCall&, DataStreamData& data, CDataStreamObj& module)
                            {
                                traceInfo("%s; GetParent; Device* 0x%s",
                                          text(module.getTraceName()),
                                          KxPlatform::PointerText(data.parent).c_str());
                                return data.parent;
                            });
}

uint64_t DataStream::GetPayloadSize()
{
    return Access::number(this, "KXAPI2::DataStream::GetPayloadSize", STREAM_INFO_PAYLOAD_SIZE,
                          {"%s; GetPayloadSize; %s",
                           "%s; GetPayloadSize; DataStream PayloadSize: %s", NumberTexts::Decimal});
}

bool DataStream::GetIsGrabbing()
{
    return Access::number(this, "KXAPI2::DataStream::GetIsGrabbing", STREAM_INFO_IS_GRABBING,
                          {"%s; GetIsGrabbing; %s", "%s; GetIsGrabbing; DataStream IsGrabbing: %s",
                           NumberTexts::Flag}) != 0;
}

bool DataStream::GetDefinesPayloadSize()
{
    return Access::number(this, "KXAPI2::DataStream::GetDefinesPayloadSize",
                          STREAM_INFO_DEFINES_PAYLOADSIZE,
                          {"%s; GetDefinesPayloadSize; %s",
                           "%s; GetDefinesPayloadSize; DataStream DefinesPayloadSize: %s",
                           NumberTexts::Flag}) != 0;
}

String DataStream::GetTLType()
{
    return Access::onModule(
        this, "KXAPI2::DataStream::GetTLType",
        [](const ApiCall& call, DataStreamData&, CDataStreamObj& module)
        {
            return infoText(call, module.getTraceName(),
                            {"%s; GetTLType; %s", "%s; GetTLType; DataStream TLType: %s"},
                            [&](int32_t* type, void* buffer, uint64_t* size)
                            { return module.getInfo(STREAM_INFO_TLTYPE, type, buffer, size); });
        });
}

BufferList* DataStream::GetBufferList()
{
    return Access::call(this, "KXAPI2::DataStream::GetBufferList",
                        [this](const ApiCall& call, DataStreamData& data)
                        {
                            if (!data.isOpen)
                                report(call, GC_ERR_NOT_INITIALIZED, "DataStream", call.function(),
                                       "DataStream not opened.");
                            return &bufferList;
                        });
}

Buffer* DataStream::GetBufferByIndex(uint32_t index)
{
    return Access::onModule(
        this, "KXAPI2::DataStream::GetBufferByIndex",
        [&](const ApiCall& call, DataStreamData&, CDataStreamObj& module)
        {
            CBufferObj* found = nullptr;
            check(call, module.GetBufferID(index, &found));
            Buffer* buffer = listedBuffer(*bufferList.record, found);
            if (buffer == nullptr)
                call.fail(GC_ERR_INVALID_BUFFER,
                          "The buffer at this index is in no buffer of the data stream's list.");
            return buffer;
        });
}

void* DataStream::GetReserved()
{
    return Access::call(this, "KXAPI2::DataStream::GetReserved",
                        [](const ApiCall&, DataStreamData& data) -> void* { return &data; });
}

} // namespace KXAPI2

bool regImgCall(KXAPI2::DataStream* stream, KXAPI2_ImageCallback callback, int32_t user)
{
    if (stream == nullptr)
        return false;
    try
    {
        std::shared_ptr<CDataStreamObj::ImageCallbackState> state;
        {
            // The stream stays counted in while its record is read; a destroyed one is not
            // touched.
            const CApiCallGuard counted(g_dataStreamUsageGate);
            ApiCheck(kDataStreamClass.frame, "regImgCall")
                .available(stream, kDataStreamClass.objects);
            auto* data = static_cast<DataStreamData*>(stream->GetReserved());
            const HeldStream module("regImgCall", data->internal);
            state = module->imageCallbacks();
        }
        // Set with the stream let go: a running callback may be ending it.
        return state->set(callback, user);
    }
    catch (...)
    {
        return false;
    }
}
