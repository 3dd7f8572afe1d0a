// KXAPI2::Interface: one interface of a system; its interface module exists while it is open.
#include "tlconsumer/include/KXAPI2Interface.h"

#include <vector>

#include "tlconsumer/include/KXAPI2System.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

using namespace PublicFrame;

namespace
{

// An information item and its lines from the producer (closed) and the interface module (open).
struct InterfaceInfo
{
    const char* function;
    int command;
    InfoTexts fromProducer;
    InfoTexts fromInterface;
};

const InterfaceInfo kGetDisplayName{
    "KXAPI2::Interface::GetDisplayName",
    INTERFACE_INFO_DISPLAYNAME,
    {"%s; GetInterfaceDisplayName; %s",
     "%s; GetInterfaceDisplayName; TLProducer InterfaceDisplayName: %s"},
    {"%s; GetDisplayName; %s", "%s; GetDisplayName; Interface DisplayName: %s"}};
const InterfaceInfo kGetTLType{
    "KXAPI2::Interface::GetTLType",
    INTERFACE_INFO_TLTYPE,
    {"%s; GetInterfaceTLType; %s", "%s; GetInterfaceTLType; TLProducer TLType: %s"},
    {"%s; GetTLType; %s", "%s; GetTLType; Interface TLType: %s"}};

// The name that begins the interface's trace lines: its module's while open, else the
// producer's.
CKxString traceName(const InterfaceData& data)
{
    if (const SlotUse use{&data.internal})
        if (CInterfaceObj* module = data.internal)
            return module->getTraceName();
    return interfaceProducer(data.parent).getTraceName();
}

// Deletes the devices a handler listed again while the list was being cleared (the module slot
// is withdrawn now, so no refresh lists any more).
void clearDevices(KXAPI2::DeviceList& devices)
{
    reportedOnly(
        [&]
        {
            while (devices.size() > 0)
                devices.clear();
        });
}

// Closes the interface module on the producer; its result.
GenTLError closeModule(InterfaceData& data)
{
    return interfaceProducer(data.parent).CloseInterface(data.internal);
}

} // namespace

template <> struct ApiAccess<KXAPI2::Interface>
{
    static InterfaceData& record(KXAPI2::Interface* iface) { return *iface->record; }

    // Points the device list and the bases at the record.
    static void wire(KXAPI2::Interface* iface, InterfaceData& data)
    {
        iface->devices.record->owner = iface;
        iface->eventControl->moduleHolder = GenTLModuleSlot(&data.internal);
        iface->eventControl->owner = iface;
        iface->eventControl->openFlag = &data.isOpen;
        iface->nodeControl->moduleSlot = ModuleSlot(&data.internal);
        SlotWithdrawal::reopen(&data.internal);
    }

    static KXAPI2::String info(KXAPI2::Interface* iface, const InterfaceInfo& item)
    {
        return publicCall(
            kInterfaceClass, item.function, iface, &iface->record,
            [&](const ApiCall& call, InterfaceData& data)
            {
                // A module being closed counts as none.
                const SlotUse use(&data.internal);
                if (CInterfaceObj* module = use ? data.internal.load() : nullptr)
                    return infoText(call, module->getTraceName(), item.fromInterface,
                                    [&](int* type, void* buffer, uint64_t* size)
                                    { return module->getInfo(item.command, type, buffer, size); });
                CProducerObj& producer = interfaceProducer(data.parent);
                return infoText(call, producer.getTraceName(), item.fromProducer,
                                [&](int* type, void* buffer, uint64_t* size) {
                                    return producer.getInterfaceInfo(data.id.c_str(), item.command,
                                                                     type, buffer, size);
                                });
            });
    }

    // The listed devices of an interface, read in its call frame.
    static std::vector<KXAPI2::Device*> devices(KXAPI2::Interface* iface, const char* function)
    {
        return publicCall(kInterfaceClass, function, iface, &iface->record,
                          [&](const ApiCall&, InterfaceData&)
                          { return listedElements(*iface->devices.record); });
    }

    static void closedWithSystem(KXAPI2::Interface* iface, const char* function)
    {
        std::vector<KXAPI2::Device*> listed;
        reportedOnly([&] { listed = devices(iface, function); });
        for (KXAPI2::Device* device : listed)
            reportedOnly(
                [&]
                {
                    publicCall(kDeviceClass, function, device, &device->record,
                               [](const ApiCall&, DeviceData& data) { data.isOpen = false; });
                });
        reportedOnly(
            [&]
            {
                publicCall(kInterfaceClass, function, iface, &iface->record,
                           [](const ApiCall&, InterfaceData& data) { data.isOpen = false; });
            });
    }
};

using Access = ApiAccess<KXAPI2::Interface>;

InterfaceData& interfaceRecord(KXAPI2::Interface* iface)
{
    return Access::record(iface);
}

void closeInterfaceWork(KXAPI2::Interface* iface, const char* function, HeldClosings& held,
                        StreamWork streams)
{
    held.emplace_back(iface);
    std::vector<KXAPI2::Device*> listed;
    reportedOnly([&] { listed = Access::devices(iface, function); });
    for (KXAPI2::Device* device : listed)
        closeDeviceWork(device, function, held, streams);
    releasePnPEvents(iface);
}

void pauseInterfaceWork(KXAPI2::Interface* iface, const char* function, HeldClosings& held)
{
    held.emplace_back(iface);
    std::vector<KXAPI2::Device*> listed;
    reportedOnly([&] { listed = Access::devices(iface, function); });
    for (KXAPI2::Device* device : listed)
        pauseDeviceWork(device, function, held);
    pausePnPHandler(iface, true);
}

void resumeInterfaceWork(KXAPI2::Interface* iface, const char* function)
{
    std::vector<KXAPI2::Device*> listed;
    reportedOnly([&] { listed = Access::devices(iface, function); });
    for (KXAPI2::Device* device : listed)
        resumeDeviceWork(device, function);
    pausePnPHandler(iface, false);
}

void closedWithSystem(KXAPI2::Interface* iface, const char* function)
{
    Access::closedWithSystem(iface, function);
}

namespace KXAPI2
{

Interface::Interface(String id, void* parent) : record(nullptr)
{
    constructPublic(kInterfaceClass, this, record,
                    [&](InterfaceData& data)
                    {
                        data.id = id.get();
                        data.parent = static_cast<System*>(parent);
                        Access::wire(this, data);
                    });
}

Interface::~Interface()
{
    // The interface's ending covers its events, its devices and its module.
    const Ending ending(this);
    const EventsClosing registrations(this);
    releasePnPEvents(this);
    endEventControl(this);
    destroyPublic(
        kInterfaceClass, "KXAPI2::Interface::~Interface", this, record,
        [&](InterfaceData&)
        {
            if (devices.size() > 0)
                devices.clear();
        },
        [&](InterfaceData& data)
        {
            // Calls under way on the module end before it goes; the slot stays withdrawn.
            SlotWithdrawal withdrawn(&data.internal);
            withdrawn.keep();
            clearDevices(devices);
            // A failed close stays in its report.
            if (data.parent != nullptr && data.internal != nullptr)
                closeModule(data);
            data.internal = nullptr;
        });
}

void Interface::Open()
{
    // Under the interface's ending: a close clears the module only after the producer closed it.
    const PublicEnding<InterfaceData> ending(kInterfaceClass, "KXAPI2::Interface::Open", this,
                                             &record);
    ending.step(
        [](const ApiCall& call, InterfaceData& data)
        {
            CInterfaceObj* module = nullptr;
            check(call, interfaceProducer(data.parent).OpenInterface(data.id.c_str(), &module));
            data.internal = module;
            data.isOpen = true;
        });
}

void Interface::Close()
{
    const char* function = "KXAPI2::Interface::Close";
    const PublicEnding<InterfaceData> ending(kInterfaceClass, function, this, &record);
    // The handlers of the listed devices and the PnP handler stop while the devices are listed;
    // event registrations under way end first, later ones fail until the module is closed.
    HeldClosings registrations;
    closeInterfaceWork(this, function, registrations, StreamWork::Close);
    // A handler stopped there may have destroyed the interface.
    ending.step([](const ApiCall&, InterfaceData&) {});
    devices.clear();
    InterfaceData* data = ending.step([](const ApiCall&, InterfaceData& held) { return &held; });
    GenTLError code = GC_ERR_SUCCESS;
    {
        // Calls under way on the module end before it goes; later ones find none.
        const SlotWithdrawal withdrawn(&data->internal);
        clearDevices(devices);
        code = closeModule(*data);
        if (code == 0)
        {
            data->internal = nullptr;
            data->isOpen = false;
        }
    }
    ending.step([&](const ApiCall& call, InterfaceData&) { check(call, code); });
}

bool Interface::IsOpen()
{
    return publicCall(kInterfaceClass, "KXAPI2::Interface::IsOpen", this, &record,
                      [](const ApiCall&, InterfaceData& data) -> bool { return data.isOpen; });
}

String Interface::GetID()
{
    return publicCall(kInterfaceClass, "KXAPI2::Interface::GetID", this, &record,
                      [](const ApiCall&, InterfaceData& data)
                      {
                          traceInfo("%s; GetID; Interface Id: %s", text(traceName(data)),
                                    data.id.c_str());
                          return String(data.id.c_str());
                      });
}

System* Interface::GetParent()
{
    return publicCall(kInterfaceClass, "KXAPI2::Interface::GetParent", this, &record,
                      [](const ApiCall&, InterfaceData& data)
                      {
                          traceInfo("%s; GetParent; System* 0x%s", text(traceName(data)),
                                    KxPlatform::PointerText(data.parent).c_str());
                          return data.parent;
                      });
}

DeviceList* Interface::GetDevices()
{
    return publicCall(kInterfaceClass, "KXAPI2::Interface::GetDevices", this, &record,
                      [&](const ApiCall& call, InterfaceData& data)
                      {
                          if (!data.isOpen)
                              report(call, GC_ERR_NOT_INITIALIZED, "Interface", call.function(),
                                     "Interface not opened.");
                          return &devices;
                      });
}

String Interface::GetDisplayName()
{
    return Access::info(this, kGetDisplayName);
}

String Interface::GetTLType()
{
    return Access::info(this, kGetTLType);
}

} // namespace KXAPI2
