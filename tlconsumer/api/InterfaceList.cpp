// KXAPI2::InterfaceList: the interfaces of a system by ID, over the system's producer module.
#include "tlconsumer/include/KXAPI2Interface.h"

#include "tlconsumer/include/KXAPI2System.h"
#include "tlconsumer/api/ApiLists.h"
#include "tlconsumer/gentl/ProducerObj.h"

// Adapts the interfaces of one system to the list code shared by the public lists, so the public
// InterfaceList methods below mostly just forward to it. The private operations reach the producer
// through the owning system: update asks whether its interface list changed, count gives the
// number of entries, and id turns an index into an ID. From such an ID make builds a closed
// Interface, which the list owns until release deletes it. Before an interface goes, endWork has
// to end its handlers and the work of its devices.
template <> struct ApiAccess<KXAPI2::InterfaceList>
{
    using Data = InterfaceListData;
    using Element = KXAPI2::Interface;

    static constexpr const PublicClass& cls = kInterfaceListClass;
    // The position of a string decides which operation reports under it, so the entries must stay
    // in the order of ListNames. Refresh has no entry and passes its own name.
    static constexpr ListNames names{"KXAPI2::InterfaceList::begin",
                                     "KXAPI2::InterfaceList::end",
                                     "KXAPI2::InterfaceList::find",
                                     "KXAPI2::InterfaceList::erase",
                                     "KXAPI2::InterfaceList::clear",
                                     "KXAPI2::InterfaceList::size",
                                     "KXAPI2::InterfaceList::operator []",
                                     "KXAPI2::InterfaceList::~InterfaceList",
                                     "KXAPI2::InterfaceList::UpdateKxapiObjects",
                                     "KXAPI2::InterfaceList::NumberOfKxapiObjects",
                                     "KXAPI2::InterfaceList::GetId",
                                     "KXAPI2::InterfaceList::createKxapi2Object"};
    // Once every listed interface is open, only a change the producer reports synchronises.
    static constexpr bool onlyOnChange = true;

    static KXAPI2::InterfaceList::iterator bound(Data* list)
    {
        return KXAPI2::InterfaceList::iterator(list);
    }
    static KXAPI2::InterfaceList::iterator unbound() { return {}; }
    static bool owns(Element*) { return true; }
    // An interface about to go: the work of its devices and its PnP handler ended.
    static void endWork(Element* element, const char* function, HeldClosings& held)
    {
        // The holds go into the caller's collection, the interface's own first and then those of
        // its devices, so they outlast this call.
        closeInterfaceWork(element, function, held, StreamWork::Close);
    }
    // Deleting an interface that is still open also closes its module; a failed close stays in the
    // destructor's report, so the answer is true either way.
    static bool release(Element* element)
    {
        delete element;
        return true;
    }
    // An interface whose ID is gone goes, open or not.
    static bool vanished(Element*) { return true; }
    static Element* make(const KXAPI2::String& id, KXAPI2::System* owner)
    {
        return new Element(id, owner);
    }
    // A new interface has no module yet.
    static SlotUse hold(const Data&) { return SlotUse(); }

    // The private operations ask the owner's producer module, found at each call.
    static bool update(const ApiCall& call, Data& list, uint64_t timeout)
    {
        // Starts as false, so a producer that leaves it untouched counts as no change.
        bool8_t changed = false;
        PublicFrame::check(
            call, withProducer(list.owner, [&](CProducerObj& producer)
                               { return producer.UpdateInterfaceList(&changed, timeout); }));
        return changed;
    }
    static uint64_t count(const ApiCall& call, Data& list)
    {
        uint32_t number = 0;
        PublicFrame::check(call, withProducer(list.owner, [&](CProducerObj& producer)
                                              { return producer.GetNumInterfaces(&number); }));
        return number;
    }
    static KXAPI2::String id(const ApiCall& call, Data& list, uint64_t index)
    {
        CKxString text;
        PublicFrame::check(
            call,
            withProducer(list.owner, [&](CProducerObj& producer)
                         { return producer.getInterfaceID(static_cast<uint32_t>(index), &text); }));
        // The local variable hides the function of the same name, hence the full qualification.
        return KXAPI2::String(PublicFrame::text(text));
    }
};

namespace KXAPI2
{

KX_LIST_PAIR(_pairi)
KX_LIST_ITERATOR(InterfaceList, _pairi)
KX_LIST_MEMBERS(InterfaceList, Interface)

InterfaceList::iterator::iterator() : list(nullptr) {}
// The untyped pointer must be an InterfaceListData, because operator++ casts it back to that type.
InterfaceList::iterator::iterator(void* list) : list(list) {}

InterfaceList::iterator& InterfaceList::iterator::operator++()
{
    ApiLists::stepIn(*this, static_cast<const InterfaceListData*>(list));
    return *this;
}

// Sets no owner, yet update, count and id all go through list.owner, so whoever holds the list
// must fill it in.
InterfaceList::InterfaceList() : record(nullptr)
{
    constructPublic(kInterfaceListClass, this, record, NoStep());
}

// Copies the record pointer without creating or registering a record of its own.
InterfaceList::InterfaceList(const InterfaceList& other) = default;

InterfaceList::~InterfaceList()
{
    PublicList<InterfaceList>::destroy(this, record);
}

void InterfaceList::Refresh(uint64_t timeoutMs)
{
    PublicList<InterfaceList>::refresh(this, &record, timeoutMs, "KXAPI2::InterfaceList::Refresh");
}

} // namespace KXAPI2
