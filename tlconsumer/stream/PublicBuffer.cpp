// KXAPI2::Buffer: the caller's acquisition buffer over its buffer module, and what the
// producer reports of its last delivery.
#include "tlconsumer/include/KXAPI2DataStream.h"

#include <cinttypes>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/api/ApiLists.h"
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/StreamRecords.h"

using namespace PublicFrame;

namespace
{

// A numeric or flag item of a buffer's information: its command, the word its open check
// names and its success line (two "%s": trace name, value).
struct BufferItem
{
    // Full name of the public member. onModule hands it to publicCall, while the trace lines in
    // success spell the short method name again, so a renamed getter has to be changed in both.
    const char* function;
    // Used when the buffer has no usable module. It is a text of its own and not the method's
    // name: GetMemPtr has "Memory Pointer".
    const char* label;
    int32_t command;
    // Both conversions are "%s" even for numbers, because the value reaches the trace as text made
    // according to kind.
    const char* success;
    NumberTexts::Kind kind;
};

// A text item: its command, the open check's word and its success line.
struct BufferText
{
    const char* function;
    const char* label;
    int32_t command;
    const char* success;
};

// "Buffer; <method>; Invalid Buffer-object, <label> is not available;" at error severity, then
// NotAvailableException without the leading parts and the final ";". label null: the texts of
// a refused queueing.
[[noreturn]] void notAvailable(const ApiCheck& call, const char* label)
{
    // The queueing text brings its own ";", so the trace line below adds one just for a label.
    // "Width" gives "Invalid Buffer-object, Width is not available"; null gives "Invalid
    // Buffer-object, Queue Buffer failed;".
    const std::string problem = label == nullptr ? std::string("Queue Buffer failed;")
                                                 : std::string(label) + " is not available";
    const std::string description = "Invalid Buffer-object, " + problem;
    traceError("Buffer; %s; %s%s", call.method(), description.c_str(), label == nullptr ? "" : ";");
    // Has to leave by an exception: the function is [[noreturn]], and onModule dereferences the
    // module right after its null check.
    call.fail(GC_ERR_NOT_AVAILABLE, description.c_str());
}

// The payload type's name: the standard types by name, every other as "CustomID_<n>".
std::string payloadTypeName(uint64_t type)
{
    // The position in the table is the payload type's number, so entries may be appended but not
    // reordered: 1 is "Image", 5 is "ImageExt".
    static const char* const kNames[] = {"Unknown", "Image",     "RawData",
                                         "File",    "ChunkData", "ImageExt"};
    // The bound follows the table's length. With six names, 5 is still looked up and 6 becomes
    // "CustomID_6".
    if (type < sizeof(kNames) / sizeof(kNames[0]))
        return kNames[type];
    return "CustomID_" + std::to_string(type);
}

} // namespace

// Layered access to a buffer: call checks the public object and counts the call in, onModule adds
// the module and a hold on its stream, and number and text add one query with its traces. A member
// picks the lowest layer that gives it what it needs.
template <> struct ApiAccess<KXAPI2::Buffer>
{
    // Dereferences without a check, so the buffer must be fully constructed and kept alive by the
    // caller, for example by a counted call of the buffer class.
    static BufferData& record(KXAPI2::Buffer* buffer) { return *buffer->record; }

    // Common end of the three constructors. The module comes in freshly allocated and belongs to
    // the record from here on; the destructor deletes it.
    static void construct(KXAPI2::Buffer* buffer, CBufferObj* module)
    {
        constructPublic(kBufferClass, buffer, buffer->record,
                        [&](BufferData& data)
                        {
                            // "Buffer_" with 16 hex digits and the final zero takes 24 of the 32
                            // bytes. An object at 0x7f00 is named "Buffer_0000000000007f00".
                            char id[32];
                            snprintf(id, sizeof(id), "Buffer_%016" PRIx64,
                                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer)));
                            // The id is also the buffer's key in a stream's list: Add stores under
                            // it and unlistBuffer erases by it, so it must not change later.
                            data.id = id;
                            data.internal = module;
                            // Both controls get the address of data.internal and not the module
                            // pointer, because BufferList::clear and the destructor later exchange
                            // that pointer for null.
                            buffer->nodeControl->moduleSlot = ModuleSlot(&data.internal);
                            buffer->eventControl->moduleHolder = GenTLModuleSlot(&data.internal);
                            buffer->eventControl->owner = buffer;
                            // Points into the record, as the holder above does, which is why the
                            // destructor ends the event control before it takes the record down.
                            buffer->eventControl->openFlag = &data.flag;
                            // A destroyed buffer leaves its slot withdrawn. A new record can be
                            // allocated at the same address, and its slot would then still count
                            // as withdrawn without this.
                            SlotWithdrawal::reopen(&data.internal);
                        });
    }

    // Hands over the address of the record pointer, so that the object can be checked before the
    // pointer is read. GetID and GetReserved use this layer directly and so work on a buffer that
    // has no module.
    template <class Body>
    static decltype(auto) call(KXAPI2::Buffer* buffer, const char* function, Body&& body)
    {
        return publicCall(kBufferClass, function, buffer, &buffer->record,
                          std::forward<Body>(body));
    }

    // A call on the buffer's module: body(const ApiCall&, BufferData&, CBufferObj&); without a
    // module the member's not-available refusal (label, see notAvailable).
    template <class Body>
    static decltype(auto) onModule(KXAPI2::Buffer* buffer, const char* function, const char* label,
                                   Body&& body)
    {
        return call(buffer, function,
                    [&](const ApiCall& call, BufferData& data) -> decltype(auto)
                    {
                        // Read once into a local: BufferList::clear may exchange the slot for null
                        // on another thread, and the check and the use must mean the same module.
                        CBufferObj* module = data.internal;
                        if (module == nullptr)
                            notAvailable(call, label);
                        // The buffer's stream stays alive for the call; a closing one is none.
                        const HeldStream stream = HeldStream::tryHold(module->getDataStream());
                        // An empty hold has two meanings. A buffer announced nowhere has no
                        // stream, and the call goes on, so GetMemSize can be asked before Add. A
                        // stream that is still set but could not be held is closing, and the call
                        // is refused.
                        if (!stream && module->getDataStream() != nullptr)
                            notAvailable(call, label);
                        return body(call, data, *module);
                    });
    }

    static uint64_t number(KXAPI2::Buffer* buffer, const BufferItem& item)
    {
        return onModule(
            buffer, item.function, item.label,
            [&](const ApiCall& call, BufferData&, CBufferObj& module)
            {
                // Adding the method's name leaves two "%s", for the trace name and the error text.
                // The string is a named local because just its c_str() is passed on, and it must
                // last through the query.
                const std::string failure = std::string("%s; ") + call.method() + "; %s";
                return numberInfo(call, module.getTraceName(),
                                  {failure.c_str(), item.success, item.kind},
                                  [&](int32_t* type, void* value, uint64_t* size) {
                                      return module.GetBufferInfo(item.command, type, value, size);
                                  });
            });
    }

    static KXAPI2::String text(KXAPI2::Buffer* buffer, const BufferText& item)
    {
        return onModule(
            buffer, item.function, item.label,
            [&](const ApiCall& call, BufferData&, CBufferObj& module)
            {
                const std::string failure = std::string("%s; ") + call.method() + "; %s";
                return infoText(call, module.getTraceName(), {failure.c_str(), item.success},
                                [&](int32_t* type, void* value, uint64_t* size)
                                { return module.GetBufferInfo(item.command, type, value, size); });
            });
    }
};

using Access = ApiAccess<KXAPI2::Buffer>;

// Lets the buffer list reach the record. It checks nothing, so the buffer passed in must be a live
// one.
BufferData& bufferRecord(KXAPI2::Buffer* buffer)
{
    return Access::record(buffer);
}

// The map is keyed by id, so finding a buffer by its module means walking the entries. The gate
// and the lock end with the return; from then on the caller has to see to the buffer's lifetime.
KXAPI2::Buffer* listedBuffer(const BufferListData& list, const CBufferObj* module)
{
    // Without this, null would match a listed buffer whose module slot is empty.
    if (module == nullptr)
        return nullptr;
    // Counted in before any record is read: a buffer's destructor waits for the calls of its
    // class, so the records visited below stay valid.
    const CApiCallGuard counted(g_bufferUsageGate);
    const auto lock = ApiLists::held(list);
    for (const auto& entry : list.map)
        if (entry.second != nullptr && Access::record(entry.second).internal == module)
            return entry.second;
    return nullptr;
}

void unlistBuffer(BufferListData& list, BufferData& data)
{
    const auto lock = ApiLists::held(list);
    // listedIn is cleared just when an entry was really erased. While BufferList::clear works on
    // the map it has swapped out, nothing is found here and the mark stays, which clear compares
    // when it lists the rest again after a failure.
    if (list.map.erase(KXAPI2::String(data.id.c_str())) != 0)
        data.listedIn = nullptr;
}

namespace
{

// Takes a buffer that is being deleted out of the data stream list that has its entry, while
// that stream lives.
void leaveList(BufferData& data)
{
    // The stream may be gone by now, so the pointer is a mere value until the registry confirms
    // it. Null means that no list has the buffer.
    KXAPI2::DataStream* listed = data.listedIn.load();
    if (listed == nullptr)
        return;
    // The gate comes before the registry lookup. In the other order the stream could be destroyed
    // between being found and having its list used.
    const CApiCallGuard counted(g_dataStreamUsageGate);
    if (g_dataStreamObjectRegistry.Contains(listed))
        unlistBuffer(bufferListRecord(listed), data);
}

// Deletes a buffer module while its stream is held (its end revokes it there); a closing stream
// unannounces it itself, so the deletion waits for that first, but on that stream's handler
// thread, which the close joins before the stream goes, and on a thread that holds the stream
// already. An image callback holds it: a close waits for the callback before it withdraws the
// stream.
void deleteModule(CBufferObj* module)
{
    // Null passes straight through, so the destructor can call this for both of its module
    // pointers without a check.
    while (module != nullptr)
    {
        // Asked anew in each round, because a closing stream sets the module free in the meantime.
        CDataStreamObj* const owner = module->getDataStream();
        const HeldStream stream = HeldStream::tryHold(owner);
        // A buffer announced nowhere has no owner and goes in the first round; with an open stream
        // the hold succeeds. If another thread is closing the stream, all four tests fail, the
        // loop sleeps, and a later round finds the owner null. The last two tests cover threads
        // that the close itself waits for: sleeping there would block both sides for good.
        if (stream || owner == nullptr || CWorkerThread::OnThreadOf(owner) ||
            SlotUse::heldByThisThread(owner))
        {
            // The hold is still in scope here, so the stream outlasts the revocation that the
            // module's end performs on it.
            delete module;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// From here on, one item for each numeric or flag getter. The kind should match what the getter
// makes of the number: Pointer items are cast to a pointer, Flag items compared with 0, Decimal
// items returned as they are.
constexpr BufferItem kMemPtr{"KXAPI2::Buffer::GetMemPtr", "Memory Pointer", BUFFER_INFO_BASE,
                             "%s; GetMemPtr; Buffer MemPtr: %s", NumberTexts::Pointer};
constexpr BufferItem kMemSize{"KXAPI2::Buffer::GetMemSize", "Memory Size", BUFFER_INFO_SIZE,
                              "%s; GetMemSize; Buffer MemSize: %s", NumberTexts::Decimal};
// The label, the method and the trace line use three different words here: "User Object",
// GetUserObj and UserPtr.
constexpr BufferItem kUserObj{"KXAPI2::Buffer::GetUserObj", "User Object", BUFFER_INFO_USER_PTR,
                              "%s; GetUserObj; Buffer UserPtr: %s", NumberTexts::Pointer};
constexpr BufferItem kTimestamp{"KXAPI2::Buffer::GetTimestamp", "Timestamp", BUFFER_INFO_TIMESTAMP,
                                "%s; GetTimestamp; Buffer Timestamp: %s", NumberTexts::Decimal};
constexpr BufferItem kNewData{"KXAPI2::Buffer::GetNewData", "New Data", BUFFER_INFO_NEW_DATA,
                              "%s; GetNewData; Buffer NewData: %s", NumberTexts::Flag};
constexpr BufferItem kIsQueued{"KXAPI2::Buffer::GetIsQueued", "IsQueued", BUFFER_INFO_IS_QUEUED,
                               "%s; GetIsQueued; Buffer IsQueued: %s", NumberTexts::Flag};
constexpr BufferItem kIsAcquiring{"KXAPI2::Buffer::GetIsAcquiring", "IsAcquiring",
                                  BUFFER_INFO_IS_ACQUIRING,
                                  "%s; GetIsAcquiring; Buffer IsAcquiring: %s", NumberTexts::Flag};
constexpr BufferItem kIsIncomplete{
    "KXAPI2::Buffer::GetIsIncomplete", "IsIncomplete", BUFFER_INFO_IS_INCOMPLETE,
    "%s; GetIsIncomplete; Buffer IsIncomplete: %s", NumberTexts::Flag};
constexpr BufferItem kSizeFilled{"KXAPI2::Buffer::GetSizeFilled", "SizeFilled",
                                 BUFFER_INFO_SIZE_FILLED,
                                 "%s; GetSizeFilled; Buffer SizeFilled: %s", NumberTexts::Decimal};
constexpr BufferItem kWidth{"KXAPI2::Buffer::GetWidth", "Width", BUFFER_INFO_WIDTH,
                            "%s; GetWidth; Buffer Width: %s", NumberTexts::Decimal};
constexpr BufferItem kHeight{"KXAPI2::Buffer::GetHeight", "Height", BUFFER_INFO_HEIGHT,
                             "%s; GetHeight; Buffer Height: %s", NumberTexts::Decimal};
constexpr BufferItem kXOffset{"KXAPI2::Buffer::GetXOffset", "XOffset", BUFFER_INFO_XOFFSET,
                              "%s; GetXOffset; Buffer XOffset: %s", NumberTexts::Decimal};
constexpr BufferItem kYOffset{"KXAPI2::Buffer::GetYOffset", "YOffset", BUFFER_INFO_YOFFSET,
                              "%s; GetYOffset; Buffer YOffset: %s", NumberTexts::Decimal};
constexpr BufferItem kXPadding{"KXAPI2::Buffer::GetXPadding", "XPadding", BUFFER_INFO_XPADDING,
                               "%s; GetXPadding; Buffer XPadding: %s", NumberTexts::Decimal};
constexpr BufferItem kYPadding{"KXAPI2::Buffer::GetYPadding", "YPadding", BUFFER_INFO_YPADDING,
                               "%s; GetYPadding; Buffer YPadding: %s", NumberTexts::Decimal};
constexpr BufferItem kFrameID{"KXAPI2::Buffer::GetFrameID", "FrameID", BUFFER_INFO_FRAMEID,
                              "%s; GetFrameID; Buffer FrameID: %s", NumberTexts::Decimal};
constexpr BufferItem kImagePresent{
    "KXAPI2::Buffer::GetImagePresent", "ImagePresent", BUFFER_INFO_IMAGEPRESENT,
    "%s; GetImagePresent; Buffer ImagePresent: %s", NumberTexts::Flag};
constexpr BufferItem kImageOffset{
    "KXAPI2::Buffer::GetImageOffset", "ImageOffset", BUFFER_INFO_IMAGEOFFSET,
    "%s; GetImageOffset; Buffer ImageOffset: %s", NumberTexts::Decimal};
constexpr BufferItem kDeliveredImageHeight{
    "KXAPI2::Buffer::GetDeliveredImageHeight", "DeliveredImageHeight",
    BUFFER_INFO_DELIVERED_IMAGEHEIGHT,
    "%s; GetDeliveredImageHeight; Buffer DeliveredImageHeight: %s", NumberTexts::Decimal};
constexpr BufferItem kDeliveredChunkPayloadSize{
    "KXAPI2::Buffer::GetDeliveredChunkPayloadSize", "DeliveredChunkPayloadSize",
    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE,
    "%s; GetDeliveredChunkPayloadSize; Buffer DeliveredChunkPayloadSize: %s", NumberTexts::Decimal};
constexpr BufferItem kChunkLayoutID{
    "KXAPI2::Buffer::GetChunkLayoutID", "ChunkLayoutID", BUFFER_INFO_CHUNKLAYOUTID,
    "%s; GetChunkLayoutID; Buffer ChunkLayoutID: %s", NumberTexts::Decimal};

} // namespace

namespace KXAPI2
{

Buffer::Buffer() : record(nullptr)
{
    Access::construct(this, new CBufferObj());
}

// A single pointer is the caller's user object and not image memory; memory needs the constructor
// that also takes a size.
Buffer::Buffer(void* userObj) : record(nullptr)
{
    Access::construct(this, new CBufferObj(userObj));
}

Buffer::Buffer(void* memory, uint64_t memSize, void* userObj) : record(nullptr)
{
    Access::construct(this, new CBufferObj(memory, memSize, userObj));
}

Buffer::~Buffer()
{
    // First of all, since the event control refers to this object and to the flag and module slot
    // inside the record.
    endEventControl(this);
    destroyPublic(kBufferClass, "KXAPI2::Buffer::~Buffer", this, record, NoStep(),
                  [](BufferData& data)
                  {
                      // Leaves the list before the module goes, so that listedBuffer and the
                      // list's own lookups no longer come upon a buffer that is half taken down.
                      leaveList(data);
                      // Calls under way end before the module goes; the slot stays withdrawn.
                      SlotWithdrawal withdrawn(&data.internal);
                      withdrawn.keep();
                      // A module still announced is revoked by its own end.
                      deleteModule(data.internal.exchange(nullptr));
                      // BufferList::clear moves the module of a revoked buffer here and leaves
                      // internal null. For such a buffer the deletion above does nothing and this
                      // one frees the module.
                      deleteModule(data.detached);
                      data.detached = nullptr;
                  });
}

void Buffer::QueueBuffer()
{
    // The null label selects the text of a refused queueing in notAvailable.
    Access::onModule(this, "KXAPI2::Buffer::QueueBuffer", nullptr,
                     [](const ApiCall& call, BufferData&, CBufferObj& module)
                     {
                         // Any code but 0 is a failure. The format has two "%s" and one argument:
                         // failTraced supplies the error text itself.
                         if (const GenTLError code = module.queueBuffer())
                             failTraced(call, code, "%s; QueueBuffer; %s", module.getTraceName());
                         traceInfo("%s; QueueBuffer; OK", text(module.getTraceName()));
                     });
}

void* Buffer::GetMemPtr()
{
    // The number has 64 bits; the step over uintptr_t brings it to the width of a pointer first. A
    // reported 0 becomes a null pointer.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Access::number(this, kMemPtr)));
}

uint64_t Buffer::GetMemSize()
{
    return Access::number(this, kMemSize);
}

void* Buffer::GetUserObj()
{
    // The user pointer is asked of the module at each call; the record keeps no copy to answer
    // from.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Access::number(this, kUserObj)));
}

DataStream* Buffer::GetParent()
{
    // The answer comes from the record, yet the module is required too, for the check and the
    // trace name. After BufferList::clear the buffer has no module, so this call is refused
    // instead of returning null.
    return Access::onModule(this, "KXAPI2::Buffer::GetParent", "Parent object",
                            [](const ApiCall&, BufferData& data, CBufferObj& module)
                            {
                                // Set by BufferList::Add and set to null by RevokeBuffer and
                                // clear. It is separate from listedIn, which tells whose list has
                                // the entry.
                                DataStream* parent = data.parent;
                                traceInfo("%s; GetParent; DataStream* 0x%s",
                                          text(module.getTraceName()),
                                          KxPlatform::PointerText(parent).c_str());
                                return parent;
                            });
}

String Buffer::GetID()
{
    // Needs no module, so the id can still be read after BufferList::clear has taken the module
    // away.
    return Access::call(this, "KXAPI2::Buffer::GetID",
                        [](const ApiCall&, BufferData& data) { return String(data.id.c_str()); });
}

void* Buffer::GetReserved()
{
    // BufferList::Add calls this to find out whether a buffer is valid and relies on an exception
    // for a bad one, so it has to stay a checked call. The address returned is that of the record
    // itself.
    return Access::call(this, "KXAPI2::Buffer::GetReserved",
                        [](const ApiCall&, BufferData& data) -> void* { return &data; });
}

uint64_t Buffer::GetTimestamp()
{
    return Access::number(this, kTimestamp);
}

bool Buffer::GetNewData()
{
    // Flags travel as uint64_t like the other numbers; any value but 0 counts as true.
    return Access::number(this, kNewData) != 0;
}

bool Buffer::GetIsQueued()
{
    return Access::number(this, kIsQueued) != 0;
}

bool Buffer::GetIsAcquiring()
{
    return Access::number(this, kIsAcquiring) != 0;
}

bool Buffer::GetIsIncomplete()
{
    return Access::number(this, kIsIncomplete) != 0;
}

String Buffer::GetTLType()
{
    // The item is a temporary that lives until the end of this statement. That is enough, because
    // text runs the whole query before it returns.
    return Access::text(this, {"KXAPI2::Buffer::GetTLType", "TLType", BUFFER_INFO_TLTYPE,
                               "%s; GetTLType; Buffer TLType: %s"});
}

uint64_t Buffer::GetSizeFilled()
{
    return Access::number(this, kSizeFilled);
}

uint64_t Buffer::GetWidth()
{
    return Access::number(this, kWidth);
}

uint64_t Buffer::GetHeight()
{
    return Access::number(this, kHeight);
}

uint64_t Buffer::GetXOffset()
{
    return Access::number(this, kXOffset);
}

uint64_t Buffer::GetYOffset()
{
    return Access::number(this, kYOffset);
}

uint64_t Buffer::GetXPadding()
{
    return Access::number(this, kXPadding);
}

uint64_t Buffer::GetYPadding()
{
    return Access::number(this, kYPadding);
}

uint64_t Buffer::GetFrameID()
{
    return Access::number(this, kFrameID);
}

bool Buffer::GetImagePresent()
{
    return Access::number(this, kImagePresent) != 0;
}

uint64_t Buffer::GetImageOffset()
{
    return Access::number(this, kImageOffset);
}

String Buffer::GetPayloadType()
{
    // Has no BufferItem, because the trace and the result carry a name made from the number, which
    // number cannot do.
    return Access::onModule(
        this, "KXAPI2::Buffer::GetPayloadType", "PayloadType",
        [](const ApiCall& call, BufferData&, CBufferObj& module)
        {
            uint64_t type = 0;
            // Tells the module how much room there is, 8 bytes; type starts at 0 so that it has a
            // defined value whatever is written.
            uint64_t size = sizeof(type);
            int32_t dataType = 0;
            if (const GenTLError code =
                    module.GetBufferInfo(BUFFER_INFO_PAYLOADTYPE, &dataType, &type, &size))
                failTraced(call, code, "%s; GetPayloadType; %s", module.getTraceName());
            // A type of 1 is returned as "Image", a type of 7 as "CustomID_7".
            const std::string name = payloadTypeName(type);
            traceInfo("%s; GetPayloadType; Buffer PayloadType: %s", text(module.getTraceName()),
                      name.c_str());
            return String(name.c_str());
        });
}

uint64_t Buffer::GetDeliveredImageHeight()
{
    return Access::number(this, kDeliveredImageHeight);
}

uint64_t Buffer::GetDeliveredChunkPayloadSize()
{
    return Access::number(this, kDeliveredChunkPayloadSize);
}

uint64_t Buffer::GetChunkLayoutID()
{
    return Access::number(this, kChunkLayoutID);
}

String Buffer::GetFileName()
{
    return Access::text(this, {"KXAPI2::Buffer::GetFileName", "Filename", BUFFER_INFO_FILENAME,
                               "%s; GetFileName; Buffer FileName: %s"});
}

String Buffer::GetPixelFormat()
{
    return Access::onModule(this, "KXAPI2::Buffer::GetPixelFormat", "Pixelformat",
                            [](const ApiCall& call, BufferData&, CBufferObj& module)
                            {
                                // The module fills in the name through its own query and not
                                // through GetBufferInfo, so neither a command nor a size is
                                // involved.
                                std::string name;
                                if (const GenTLError code = module.GetPixelformat(&name))
                                    failTraced(call, code, "%s; GetPixelFormat; %s",
                                               module.getTraceName());
                                traceInfo("%s; GetPixelFormat; Buffer PixelFormat: %s",
                                          text(module.getTraceName()), name.c_str());
                                return String(name.c_str());
                            });
}

NodeMap* Buffer::GetChunkNodeTree()
{
    // A missing module is reported under ChunkNodeTree, but the traces below say
    // GetChunkNodeMapFlat; a search of the log for this member needs both words.
    return Access::onModule(this, "KXAPI2::Buffer::GetChunkNodeTree", "ChunkNodeTree",
                            [](const ApiCall& call, BufferData&, CBufferObj& module) -> NodeMap*
                            {
                                void* map = nullptr;
                                if (const GenTLError code = module.GetChunkNodeMapFlat(&map))
                                    failTraced(call, code, "%s; GetChunkNodeMapFlat; %s",
                                               module.getTraceName());
                                traceInfo("%s; GetChunkNodeMapFlat", text(module.getTraceName()));
                                // The module hands the map out as void*, so the compiler cannot
                                // check this cast: GetChunkNodeMapFlat has to store a pointer to
                                // exactly this type.
                                return static_cast<::NodeMap*>(map);
                            });
}

} // namespace KXAPI2
