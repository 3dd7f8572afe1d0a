// KXAPI2::SystemList: the one list of systems, one per producer found on the search path.
#include "tlconsumer/include/KXAPI2System.h"

#include <atomic>

#include "tlconsumer/api/ApiLists.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/ProducerObj.h"

using namespace PublicFrame;

template <> struct ApiAccess<KXAPI2::SystemList>
{
    using Data = SystemListData;
    using Element = KXAPI2::System;

    static constexpr const PublicClass& cls = kSystemListClass;
    static constexpr ListNames names{"KXAPI2::SystemList::begin",
                                     "KXAPI2::SystemList::end",
                                     "KXAPI2::SystemList::find",
                                     "KXAPI2::SystemList::erase",
                                     "KXAPI2::SystemList::clear",
                                     "KXAPI2::SystemList::size",
                                     "KXAPI2::SystemList::operator []",
                                     "KXAPI2::SystemList::~SystemList",
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

    // Iterators step through the list of the instance.
    static KXAPI2::SystemList::iterator bound(Data*) { return {}; }
    static KXAPI2::SystemList::iterator unbound() { return {}; }
    // A system made with System(path) belongs to its maker. Asked under the list lock, while the
    // system is listed: such a system leaves the list before its record goes.
    static bool owns(Element* system) { return !system->record->standAlone; }
    // Nothing of a system's own: its destructor clears its interface list, which ends their work.
    static void endWork(Element*, const char*, HeldClosings&) {}
    static bool release(Element* system)
    {
        delete system;
        return true;
    }
    // A system whose producer is gone goes unless its maker owns it.
    static bool vanished(Element* system) { return owns(system); }
    // The producer stays loaded until the last system bound to it goes (~System releases it).
    static KXAPI2::System* make(CProducerObj* producer)
    {
        auto* system = new KXAPI2::System();
        system->record->producer = producer;
        g_consumerBase.HoldTLProducer(producer);
        return system;
    }
    static const SystemListData* instanceList()
    {
        return KXAPI2::SystemList::m_pInstance != nullptr ? KXAPI2::SystemList::m_pInstance->record
                                                          : nullptr;
    }
    // Takes the entries of system out of the instance's map; the instance's ending keeps the
    // list from being released meanwhile.
    static void leave(KXAPI2::System* system)
    {
        const Ending instance(&KXAPI2::SystemList::m_pInstance);
        KXAPI2::SystemList* list = KXAPI2::SystemList::m_pInstance;
        if (list == nullptr)
            return;
        reportedOnly(
            [&]
            {
                publicCall(kSystemListClass, "KXAPI2::System::~System", list, &list->record,
                           [&](const ApiCall&, SystemListData& data)
                           {
                               const auto lock = ApiLists::held(data);
                               for (auto at = data.map.begin(); at != data.map.end();)
                                   at = at->second == system ? data.map.erase(at) : std::next(at);
                           });
            });
    }
};

namespace
{

using Access = ApiAccess<KXAPI2::SystemList>;

// The producer's TL ID: a size query, then the text into a buffer of that size.
GenTLError readTLId(CProducerObj& producer, std::string* id)
{
    return readInfoText([&](int* type, void* buffer, uint64_t* size)
                        { return producer.getInfo(TL_INFO_ID, type, buffer, size); },
                        id);
}

// Sets the producer search path variable or throws ErrorException with the failure's text.
void setSearchPath(const CKxString& value, const char* function)
{
    if (!g_consumerBase.SetEnv(value))
        KX_THROW_LAST_ERROR(GC_ERR_ERROR, function);
}

} // namespace

void leaveSystemList(KXAPI2::System* system)
{
    Access::leave(system);
}

namespace
{

// Set while ReleaseInstance deletes the list; only the handlers it stops (let in under the
// instance's ending) see it.
std::atomic<bool> g_releasing{false};

// Throws ResourceInUseException with text in the frame of function.
[[noreturn]] void failInUse(const char* function, const char* text)
{
    reportError(GC_ERR_RESOURCE_IN_USE, "SystemListMap", function, "%s", text);
    KX_THROW_LAST_ERROR(GC_ERR_RESOURCE_IN_USE, function);
}

// A handler asking for a list while the release deletes the old one gets none.
void refuseWhileReleased(const char* function)
{
    if (g_releasing)
        failInUse(function, "System List is being released. Please wait for ReleaseInstance() "
                            "to end.");
}

} // namespace

namespace KXAPI2
{

SystemList* SystemList::m_pInstance = nullptr;

KX_LIST_PAIR(_pairs)
KX_LIST_ITERATOR(SystemList, _pairs)
KX_LIST_MEMBERS(SystemList, System)

SystemList::iterator::iterator() : _pairs() {}

SystemList::iterator& SystemList::iterator::operator++()
{
    ApiLists::stepIn(*this, Access::instanceList());
    return *this;
}

SystemList::SystemList() : record(nullptr)
{
    constructPublic(kSystemListClass, this, record, NoStep());
}

SystemList::~SystemList()
{
    PublicList<SystemList>::destroy(this, record);
}

SystemList* SystemList::GetInstance()
{
    const Ending instance(&m_pInstance);
    refuseWhileReleased("KXAPI2::SystemList::GetInstance");
    if (m_pInstance == nullptr)
    {
        savedGenTLPath = g_consumerBase.GetEnv();
        m_pInstance = new SystemList();
    }
    return m_pInstance;
}

SystemList* SystemList::CreateInstanceFromPath(String path)
{
    const char* function = "KXAPI2::SystemList::CreateInstanceFromPath";
    const Ending instance(&m_pInstance);
    refuseWhileReleased(function);
    if (m_pInstance != nullptr)
        failInUse(function,
                  "System List is already instantiated. Please use ReleaseInstance() first.");
    savedGenTLPath = g_consumerBase.GetEnv();
    setSearchPath(path.get(), function);
    m_pInstance = new SystemList();
    return m_pInstance;
}

void SystemList::ReleaseInstance()
{
    // One release at a time; a handler that releases again while its thread is joined here
    // finds the instance gone.
    const Ending instance(&m_pInstance);
    SystemList* released = m_pInstance;
    if (released == nullptr)
        return;
    // Members that let entries go end first, while the instance is still found (a stand-alone
    // system deleted by one of their handlers leaves the list); such a handler may have released
    // it meanwhile.
    const Ending list(released);
    if (list.gone())
        return;
    m_pInstance = nullptr;
    g_releasing = true;
    delete released;
    g_releasing = false;
    disableTrace();
    if (!(g_consumerBase.GetEnv() == savedGenTLPath))
        setSearchPath(savedGenTLPath, "KXAPI2::SystemList::ReleaseInstance");
}

void SystemList::Refresh()
{
    const char* function = "KXAPI2::SystemList::Refresh";
    // Systems that go are deleted between the counted steps (their handlers end there).
    const PublicEnding<SystemListData> ending(kSystemListClass, function, this, &record);
    std::map<String, CProducerObj*, StringLess> found;
    // The report of the producer files whose probe failed, before the loads below record theirs.
    CKxString scanReport;
    const GenTLError scan = ending.step(
        [&](const ApiCall& call, SystemListData&)
        {
            const GenTLError result = g_consumerBase.UpdateTLProducerList();
            if (result != 0)
                scanReport = peekLastError();
            const uint32_t count = g_consumerBase.GetNumTLProducer();
            for (uint32_t index = 0; index < count; ++index)
            {
                CProducerObj* producer = nullptr;
                const GenTLError load = g_consumerBase.LoadTLProducerByIndex(index, &producer);
                if ((load != 0 && load != GC_ERR_RESOURCE_IN_USE) || producer == nullptr)
                    call.failWithLastError(load != 0 ? load : GC_ERR_ERROR);
                std::string id;
                const GenTLError read = readTLId(*producer, &id);
                if (read != 0)
                    failTraced(call, read, "%s; Refresh; %s", producer->getTraceName());
                traceInfo("%s; Refresh; TLProducer Id: %s", text(producer->getTraceName()),
                          id.c_str());
                found[String(id.c_str())] = producer;
            }
            return result;
        });
    std::vector<String> ids;
    for (const auto& entry : found)
        ids.push_back(entry.first);
    ApiLists::synchronise(
        [&](auto&& body)
        { return ending.step([&](const ApiCall&, SystemListData& data) { return body(data); }); },
        ids, [] { return 0; },
        [&](const String& id) {
            return ending.step([&](const ApiCall&, SystemListData&)
                               { return Access::make(found[id]); });
        },
        &Access::vanished, [](System*, HeldClosings&) {}, &Access::release);
    ending.step(
        [&](const ApiCall& call, SystemListData&)
        {
            if (scan != 0)
                storeLastError(scan, scanReport);
            check(call, scan);
        });
}

void SystemList::Add(System* system)
{
    // Under the list's ending, as the list's own removals: a system the list lets go meanwhile
    // is deleted after it left the list, so this either fails the check below or lists it
    // before the removal takes it out.
    const PublicEnding<SystemListData> ending(kSystemListClass, "KXAPI2::SystemList::Add", this,
                                              &record);
    ending.step(
        [&](const ApiCall& call, SystemListData& data)
        {
            // Counted in on the system class until the system is listed: one destroyed
            // meanwhile leaves the list after this, or fails the check below before it
            // is touched.
            const CApiCallGuard counted(g_systemUsageGate);
            SystemData* added = nullptr;
            try
            {
                ApiCheck(kSystemClass.frame, "KXAPI2::System::GetReserved")
                    .available(system, kSystemClass.objects);
                added = static_cast<SystemData*>(system->GetReserved());
            }
            catch (Exceptions::IException&)
            {
                report(call, GC_ERR_INVALID_PARAMETER, "SystemList", call.function(),
                       "Access to an invalid System object.");
            }
            std::string id;
            const GenTLError read = readTLId(*added->producer, &id);
            if (read != 0)
                failTraced(call, read, "%s; Add; %s", added->producer->getTraceName());
            const auto lock = ApiLists::held(data);
            data.map[String(id.c_str())] = system;
        });
}

} // namespace KXAPI2
