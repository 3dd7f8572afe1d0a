// KXAPI2::System: one GenTL producer, loaded by the system list or by path.
#include "tlconsumer/include/KXAPI2System.h"

#include <vector>

#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/ProducerObj.h"

using namespace PublicFrame;

namespace
{

// The texts of the information getters.
struct SystemInfo
{
    const char* function;
    int command;
    InfoTexts texts;
};

const SystemInfo kGetID{
    "KXAPI2::System::GetID", TL_INFO_ID, {"%s; GetID; %s", "%s; GetID; TLProducer Id: %s"}};
const SystemInfo kGetVendor{"KXAPI2::System::GetVendor",
                            TL_INFO_VENDOR,
                            {"%s; GetVendor; %s", "%s; GetVendor; TLProducer Vendor: %s"}};
const SystemInfo kGetModel{"KXAPI2::System::GetModel",
                           TL_INFO_MODEL,
                           {"%s; GetModel; %s", "%s; GetModel; TLProducer Model: %s"}};
const SystemInfo kGetVersion{"KXAPI2::System::GetVersion",
                             TL_INFO_VERSION,
                             {"%s; GetVersion; %s", "%s; GetVersion; TLProducer Version: %s"}};
const SystemInfo kGetTLType{"KXAPI2::System::GetTLType",
                            TL_INFO_TLTYPE,
                            {"%s; GetTLType; %s", "%s; GetTLType; TLProducer TLType: %s"}};
const SystemInfo kGetFileName{"KXAPI2::System::GetFileName",
                              TL_INFO_NAME,
                              {"%s; GetFileName; %s", "%s; GetFileName; TLProducer Name: %s"}};
const SystemInfo kGetPathName{"KXAPI2::System::GetPathName",
                              TL_INFO_PATHNAME,
                              {"%s; GetPathName; %s", "%s; GetPathName; TLProducer PathName: %s"}};
const SystemInfo kGetDisplayName{
    "KXAPI2::System::GetDisplayName",
    TL_INFO_DISPLAYNAME,
    {"%s; GetDisplayName; %s", "%s; GetDisplayName; TLProducer DisplayName: %s"}};

} // namespace

template <> struct ApiAccess<KXAPI2::System>
{
    static CProducerObj& producer(KXAPI2::System* system) { return *system->record->producer; }

    // Points the lists and bases of the system at its record.
    static void wire(KXAPI2::System* system, SystemData& data)
    {
        system->interfaces.record->owner = system;
        system->eventControl->moduleHolder = GenTLModuleSlot(&data.producer);
        system->eventControl->owner = system;
        system->eventControl->openFlag = &data.isOpen;
        system->nodeControl->moduleSlot = ModuleSlot(&data.producer);
        SlotWithdrawal::reopen(&data.producer);
    }

    static KXAPI2::String info(KXAPI2::System* system, const SystemInfo& item)
    {
        return publicCall(kSystemClass, item.function, system, &system->record,
                          [&](const ApiCall& call, SystemData& data)
                          {
                              CProducerObj& producer = *data.producer;
                              return infoText(
                                  call, producer.getTraceName(), item.texts,
                                  [&](int* type, void* buffer, uint64_t* size)
                                  { return producer.getInfo(item.command, type, buffer, size); });
                          });
    }
};

using Access = ApiAccess<KXAPI2::System>;

CProducerObj& interfaceProducer(KXAPI2::System* system)
{
    return Access::producer(system);
}

namespace KXAPI2
{

System::System() : record(nullptr)
{
    constructPublic(kSystemClass, this, record,
                    [&](SystemData& data) { Access::wire(this, data); });
}

System::System(String path) : record(nullptr)
{
    constructPublic(kSystemClass, this, record,
                    [&](SystemData& data)
                    {
                        CProducerObj* producer = nullptr;
                        const GenTLError code =
                            g_consumerBase.LoadStandAloneTLProducer(path.get(), &producer);
                        if (code != 0)
                            KX_THROW_LAST_ERROR(code, "KXAPI2::System::System");
                        data.producer = producer;
                        data.standAlone = true;
                        Access::wire(this, data);
                    });
}

System::~System()
{
    // The system's ending covers its interfaces and its producer.
    const Ending ending(this);
    endEventControl(this);
    destroyPublic(
        kSystemClass, "KXAPI2::System::~System", this, record,
        [&](SystemData&)
        {
            if (interfaces.size() > 0)
                interfaces.clear();
        },
        [&](SystemData& data)
        {
            // Its maker owns a stand-alone system: the system list only lets it go.
            if (data.standAlone)
                leaveSystemList(this);
            // Interfaces a handler listed again while the list was being cleared (no refresh
            // lists any more: the system's checks fail now).
            reportedOnly(
                [&]
                {
                    while (interfaces.size() > 0)
                        interfaces.clear();
                });
            // Node calls under way end before the producer goes; the slot stays withdrawn.
            SlotWithdrawal withdrawn(&data.producer);
            withdrawn.keep();
            if (data.producer == nullptr)
                return;
            // A list-made system ends its binding: the producer goes with the last one.
            const GenTLError code = data.standAlone
                                        ? g_consumerBase.UnloadStandAloneTLProducer(data.producer)
                                        : g_consumerBase.ReleaseTLProducer(data.producer);
            // A failed unload stays in its report; the system goes all the same.
            if (code != 0 && code != GC_ERR_NOT_INITIALIZED)
                getLastError();
            data.producer = nullptr;
        });
}

void System::Open()
{
    // Under the system's ending: a close marks the system closed only at its end.
    const PublicEnding<SystemData> ending(kSystemClass, "KXAPI2::System::Open", this, &record);
    ending.step(
        [](const ApiCall& call, SystemData& data)
        {
            check(call, data.producer->open());
            data.isOpen = true;
        });
}

void System::Close()
{
    const char* function = "KXAPI2::System::Close";
    const PublicEnding<SystemData> ending(kSystemClass, function, this, &record);
    // The producer closes the interfaces, devices and data streams with the system. Their handler
    // threads stop first and their registrations stay held (others wait or fail -1002); a refused
    // close starts the handlers again and leaves everything as it was.
    const std::vector<Interface*> listed = ending.step(
        [this](const ApiCall&, SystemData&) { return listedElements(*interfaces.record); });
    HeldClosings registrations;
    for (Interface* iface : listed)
        pauseInterfaceWork(iface, function, registrations);
    SystemData* data = ending.step([](const ApiCall&, SystemData& held) { return &held; });
    GenTLError code = GC_ERR_SUCCESS;
    {
        // Node calls under way end before the producer's node map goes.
        const SlotWithdrawal withdrawn(&data->producer);
        code = data->producer->close();
    }
    if (code != GC_ERR_SUCCESS)
    {
        for (Interface* iface : listed)
            resumeInterfaceWork(iface, function);
        ending.step([&](const ApiCall& call, SystemData&) { check(call, code); });
    }
    // The producer has closed them: registrations and streams end without it.
    for (Interface* iface : listed)
        closeInterfaceWork(iface, function, registrations, StreamWork::ClosedWithSystem);
    for (Interface* iface : listed)
        closedWithSystem(iface, function);
    ending.step([](const ApiCall&, SystemData& held) { held.isOpen = false; });
}

bool System::IsOpen()
{
    return publicCall(kSystemClass, "KXAPI2::System::IsOpen", this, &record,
                      [](const ApiCall&, SystemData& data) -> bool { return data.isOpen; });
}

InterfaceList* System::GetInterfaces()
{
    return publicCall(kSystemClass, "KXAPI2::System::GetInterfaces", this, &record,
                      [&](const ApiCall& call, SystemData& data)
                      {
                          if (!data.isOpen)
                              report(call, GC_ERR_NOT_INITIALIZED, "System", call.function(),
                                     "System not opened.");
                          return &interfaces;
                      });
}

void* System::GetReserved()
{
    return publicCall(kSystemClass, "KXAPI2::System::GetReserved", this, &record,
                      [](const ApiCall&, SystemData& data) -> void* { return &data; });
}

String System::GetID()
{
    return Access::info(this, kGetID);
}

String System::GetVendor()
{
    return Access::info(this, kGetVendor);
}

String System::GetModel()
{
    return Access::info(this, kGetModel);
}

String System::GetVersion()
{
    return Access::info(this, kGetVersion);
}

String System::GetTLType()
{
    return Access::info(this, kGetTLType);
}

String System::GetFileName()
{
    return Access::info(this, kGetFileName);
}

String System::GetPathName()
{
    return Access::info(this, kGetPathName);
}

String System::GetDisplayName()
{
    return Access::info(this, kGetDisplayName);
}

} // namespace KXAPI2
