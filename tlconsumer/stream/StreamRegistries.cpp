// The gates and registries of the public acquisition classes and the checks they share.
#include "sharedlibs/InitOrder.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/stream/StreamRecords.h"

// Within one row: record registry, object registry, then the gate.
ObjectValidMap g_dataStreamListRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
// Registries and gates share one init priority, and a dynamic initialiser in another file that
// uses one of them has to run at a later priority.
ObjectValidMap g_dataStreamListObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_dataStreamListUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_dataStreamRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_dataStreamObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_dataStreamUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
// This class has a single registry instead of a record and object pair; checkedModule, registered,
// HeldStream::enter and StreamWithdrawal all work on it.
ObjectValidMap g_dataStreamObjRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_dataStreamObjUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_dataStreamParentObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_dataStreamParentRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_dataStreamParentUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_bufferListRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_bufferListObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_bufferListUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_bufferRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_bufferObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_bufferUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_streamEventControlRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_streamEventControlObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_streamEventControlUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_imageRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_imageObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_imageUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_imageProcessorRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_imageProcessorObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_imageProcessorUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);

// The object registry comes before the record registry here, the reverse of the definition order
// above. Both have the same type, so the compiler would not notice a swap.
const PublicClass kDataStreamListClass{{g_dataStreamListUsageGate, "DataStreamListData",
                                        "Access to an invalid DataStreamListData object."},
                                       g_dataStreamListObjectRegistry,
                                       g_dataStreamListRecordRegistry};
const PublicClass kDataStreamClass{
    {g_dataStreamUsageGate, "DataStreamData", "Access to an invalid DataStreamData object."},
    g_dataStreamObjectRegistry,
    g_dataStreamRecordRegistry};
const PublicClass kBufferListClass{
    {g_bufferListUsageGate, "BufferList", "Access to an invalid BufferList object."},
    g_bufferListObjectRegistry,
    g_bufferListRecordRegistry};
const PublicClass kBufferClass{
    {g_bufferUsageGate, "BufferData", "Access to an invalid BufferData object."},
    g_bufferObjectRegistry,
    g_bufferRecordRegistry};
const PublicClass kStreamEventControlClass{{g_streamEventControlUsageGate, "StreamEventControl",
                                            "Access to an invalid StreamEventControl object."},
                                           g_streamEventControlObjectRegistry,
                                           g_streamEventControlRecordRegistry};
const PublicClass kImageClass{{g_imageUsageGate, "ImageMap", "Access to an invalid Image object."},
                              g_imageObjectRegistry,
                              g_imageRecordRegistry};
// Shares the gate, both registries and the failure text with kImageClass; only the class name
// differs, "ImageData" against "ImageMap".
const PublicClass kImageDataClass{
    {g_imageUsageGate, "ImageData", "Access to an invalid Image object."},
    g_imageObjectRegistry,
    g_imageRecordRegistry};
const PublicClass kImageProcessorClass{
    {g_imageProcessorUsageGate, "ImageProcessor", "Access to an invalid ImageProcessor object."},
    g_imageProcessorObjectRegistry,
    g_imageProcessorRecordRegistry};
// An ApiClass carries no registry, so each check has to be handed one, as checkedModule does.
const ApiClass kDataStreamObjClass{g_dataStreamObjUsageGate, "DataStreamObjPtr",
                                   "Access to an invalid DataStream InternalPP object."};
const ApiClass kDataStreamParentClass{g_dataStreamParentUsageGate, "DataStreamParent",
                                      "Access to an invalid Datastream_Parent object."};
// Carries the same name and text as kBufferListClass but goes through the data stream gate, so the
// two are not interchangeable.
const ApiClass kBufferListStreamClass{g_dataStreamUsageGate, "BufferList",
                                      "Access to an invalid BufferList object."};

namespace
{

// Checks module against the registry under the DataStreamObjPtr class, with function naming the
// calling entry point.
CDataStreamObj* checkedModule(const char* function, CDataStreamObj* module)
{
    // The lambda reads the stamp out of the object itself, the one HeldStream::enter stored there
    // before registering it.
    return ApiCheck(kDataStreamObjClass, function)
        .valid(module, g_dataStreamObjRegistry,
               [](const CDataStreamObj& live) { return live.registryStamp; });
}

// Quiet counterpart of checkedModule: it answers yes or no and reports nothing. Null gives false
// without a lookup.
bool registered(CDataStreamObj* module)
{
    return module != nullptr && g_dataStreamObjRegistry.Contains(module);
}

} // namespace

// Takes the hold first and checks second, because the check reads registryStamp from the object's
// own memory.
HeldStream::HeldStream(const char* function, CDataStreamObj* held)
    : use(held, [held] { return registered(held); })
{
    // Without a hold the failure goes through failGone, ahead of the check that would read the
    // object.
    if (!use)
        ApiCheck(kDataStreamObjClass, function).failGone();
    module = checkedModule(function, held);
}

// Uses the same predicate as the constructor but reports no failure: the caller has to test use on
// the result before working with module.
HeldStream HeldStream::tryHold(CDataStreamObj* module)
{
    HeldStream held;
    held.use = SlotUse(module, [module] { return registered(module); });
    // module is set only under a successful hold; otherwise it keeps what the default constructor
    // gave it.
    if (held.use)
        held.module = module;
    return held;
}

// Makes a module findable. Registration comes last, so registered() cannot find this module
// through this call until its slot is reopened, its waits resumed and its stamp set.
void HeldStream::enter(CDataStreamObj* module)
{
    // A new object at a freed one's address.
    SlotWithdrawal::reopen(module);
    module->ResumeWaits();
    module->registryStamp = objectStampNow();
    // The object and the registry get the same stamp; StreamWithdrawal passes it again to
    // unregister.
    objectRegisterStamp(module, module->registryStamp, &g_dataStreamObjRegistry);
}

// The check is an argument of the withdrawal member, so it finishes before that member's
// constructor starts. The callback captures the plain pointer by value.
StreamWithdrawal::StreamWithdrawal(const char* function, CDataStreamObj* module)
    : withdrawal(checkedModule(function, module),
                 [module]
                 {
                     // Unregistering precedes EndWaits, so a caller released from a wait no longer
                     // finds the module in the registry. This is the reverse of the order in
                     // HeldStream::enter.
                     objectUnregisterStamp(module, module->registryStamp, &g_dataStreamObjRegistry);
                     module->EndWaits();
                 })
{
}

// Turns a raw 64-bit value into text by kind: 255 reads "true" as Flag and "255" as Decimal.
std::string numberText(uint64_t value, NumberTexts::Kind kind)
{
    switch (kind)
    {
    case NumberTexts::Flag:
        return value != 0 ? "true" : "false";
    case NumberTexts::Pointer:
        return "0x" + KxPlatform::PointerText(reinterpret_cast<const void*>(value));
    // Decimal leaves the switch for the shared return below, as would a kind outside the listed
    // ones.
    case NumberTexts::Decimal:
        break;
    }
    return std::to_string(value);
}
