// KXAPI2::DeviceList: the devices of an interface by ID, over the interface module.
#include "tlconsumer/include/KXAPI2Device.h"

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2Interface.h"
#include "tlconsumer/api/ApiLists.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"

template <> struct ApiAccess<KXAPI2::DeviceList>
{
    using Data = DeviceListData;
    using Element = KXAPI2::Device;

    static constexpr const PublicClass& cls = kDeviceListClass;
    static constexpr ListNames names{"KXAPI2::DeviceList::begin",
                                     "KXAPI2::DeviceList::end",
                                     "KXAPI2::DeviceList::find",
                                     "KXAPI2::DeviceList::erase",
                                     "KXAPI2::DeviceList::clear",
                                     "KXAPI2::DeviceList::size",
                                     "KXAPI2::DeviceList::operator []",
                                     "KXAPI2::DeviceList::~DeviceList",
                                     "KXAPI2::DeviceList::UpdateKxapiObjects",
                                     "KXAPI2::DeviceList::NumberOfKxapiObjects",
                                     "KXAPI2::DeviceList::GetId",
                                     "KXAPI2::DeviceList::createKxapi2Object"};
    // A refresh synchronises whether or not the producer reports a change.
    static constexpr bool onlyOnChange = false;

    static KXAPI2::DeviceList::iterator bound(Data* list)
    {
        return KXAPI2::DeviceList::iterator(list);
    }
    static KXAPI2::DeviceList::iterator unbound() { return {}; }
    static bool owns(Element*) { return true; }
    // A device about to go: its open data streams closed and its event handler stopped.
    static void endWork(Element* element, const char* function, HeldClosings& held)
    {
        closeDeviceWork(element, function, held, StreamWork::Close);
    }
    static bool release(Element* element)
    {
        delete element;
        return true;
    }
    // A device whose ID is gone stays while it is open. A device whose module is no longer
    // registered counts as closed and loses it (the failed check is reported).
    static bool vanished(Element* element)
    {
        DeviceData& device = deviceRecord(element);
        bool open = false;
        try
        {
            const CApiCallGuard counted(g_deviceObjUsageGate);
            ApiCheck(kDeviceObjClass, "KXAPI2::DeviceList::Refresh")
                .available(device.internal, g_deviceObjRegistry);
            open = device.isOpen;
        }
        catch (KXAPI2::Exceptions::IException&)
        {
            device.internal = nullptr;
        }
        return !open;
    }
    static Element* make(const KXAPI2::String& id, KXAPI2::Interface* owner)
    {
        return new Element(id, owner);
    }
    // The interface module, which its close takes only after a new device is listed.
    static SlotUse hold(const Data& list) { return SlotUse(&interfaceRecord(list.owner).internal); }

    // Runs op(CInterfaceObj&) on the owner's interface module, found at each call and kept alive
    // (counted on the interface's module slot) meanwhile; -1002 while the interface is closed or
    // closing. The status op gives is checked.
    template <class Op> static void onModule(const ApiCall& call, const Data& list, Op&& op)
    {
        InterfaceData& owner = interfaceRecord(list.owner);
        const SlotUse use(&owner.internal);
        CInterfaceObj* module = use ? owner.internal.load() : nullptr;
        if (module == nullptr)
            PublicFrame::report(call, GC_ERR_NOT_INITIALIZED, "Interface", call.function(),
                                "Interface not opened.");
        PublicFrame::check(call, op(*module));
    }
    static bool update(const ApiCall& call, Data& list, uint64_t timeout)
    {
        bool8_t changed = false;
        onModule(call, list,
                 [&](CInterfaceObj& module) { return module.UpdateDeviceList(&changed, timeout); });
        return changed;
    }
    static uint64_t count(const ApiCall& call, Data& list)
    {
        uint32_t number = 0;
        onModule(call, list, [&](CInterfaceObj& module) { return module.GetNumDevices(&number); });
        return number;
    }
    static KXAPI2::String id(const ApiCall& call, Data& list, uint64_t index)
    {
        CKxString text;
        onModule(call, list,
                 [&](CInterfaceObj& module)
                 { return module.GetDeviceID(static_cast<uint32_t>(index), &text); });
        return KXAPI2::String(PublicFrame::text(text));
    }
};

namespace KXAPI2
{

KX_LIST_PAIR(_paird)
KX_LIST_ITERATOR(DeviceList, _paird)
KX_LIST_MEMBERS(DeviceList, Device)

DeviceList::iterator::iterator() : list(nullptr) {}
DeviceList::iterator::iterator(void* list) : list(list) {}

DeviceList::iterator& DeviceList::iterator::operator++()
{
    ApiLists::stepIn(*this, static_cast<const DeviceListData*>(list));
    return *this;
}

DeviceList::DeviceList() : record(nullptr)
{
    constructPublic(kDeviceListClass, this, record, NoStep());
}

DeviceList::DeviceList(const DeviceList& other) = default;

DeviceList::~DeviceList()
{
    PublicList<DeviceList>::destroy(this, record);
}

void DeviceList::Refresh(uint64_t timeoutMs)
{
    PublicList<DeviceList>::refresh(this, &record, timeoutMs, "KXAPI2::DeviceList::Refresh");
}

} // namespace KXAPI2
