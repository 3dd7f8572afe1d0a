// What the three public lists (systems, interfaces, devices) share: the map operations behind
// their members, the steps of their iterators and the synchronisation of a refresh. A list's
// map is read and changed under its record's lock; elements are made and deleted outside it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tlconsumer/include/KXAPI2String.h"
#include "tlconsumer/api/ApiRecords.h"

namespace ApiLists
{

// The list lock of a list record, held while its map is read or changed.
template <class Data> std::unique_lock<std::mutex> held(const Data& data)
{
    return std::unique_lock<std::mutex>(data.lock);
}

// Hands each element to release.
template <class Element, class Release>
void releaseEach(const std::vector<Element>& elements, Release&& release)
{
    for (Element element : elements)
        release(element);
}

// An element pair (first: ID, second: element) at the end position.
template <class Pair> void placeAtEnd(Pair& pair)
{
    pair.first = "";
    pair.second = nullptr;
}

// The pair on the entry of map at position, or the end position when there is none.
template <class Pair, class Map>
void placeAt(Pair& pair, const Map& map, typename Map::const_iterator at)
{
    if (at == map.end())
    {
        placeAtEnd(pair);
        return;
    }
    pair.first = at->first;
    pair.second = at->second;
}

// One step: the entry after pair's ID, or the end position when the ID is the last or no
// longer listed.
template <class Pair, class Map> void stepAfter(Pair& pair, const Map& map)
{
    auto at = map.find(pair.first);
    placeAt(pair, map, at == map.end() ? map.end() : std::next(at));
}

// Step of a list iterator: within the map of its list, or to the end position when it is not
// bound to one.
template <class Pair, class Data> void stepIn(Pair& pair, const Data* list)
{
    if (list == nullptr)
    {
        placeAtEnd(pair);
        return;
    }
    const auto lock = held(*list);
    stepAfter(pair, list->map);
}

// The element of id; throws InvalidParameterException "The ID %s is not in list." (nothing
// recorded, no trace line).
template <class Data>
auto elementOf(const ApiCheck& call, const Data& data, const KXAPI2::String& id)
{
    {
        const auto lock = held(data);
        auto at = data.map.find(id);
        if (at != data.map.end())
            return at->second;
    }
    const std::string text = std::string("The ID ") + id.get() + " is not in list.";
    call.fail(GC_ERR_INVALID_PARAMETER, text.c_str());
}

// Adds element to gone when the list owns it (owns, asked under the list lock: an element the
// list does not own may be deleted by its maker once its entry is gone).
template <class Element, class Owns>
void leaveEntry(Element element, std::vector<Element>& gone, Owns&& owns)
{
    if (element != nullptr && owns(element))
        gone.push_back(element);
}

// Removes the entry of id, adding its element to gone when owned (leaveEntry); false when not
// listed.
template <class Map, class Owns>
bool eraseEntry(Map& map, const KXAPI2::String& id, std::vector<typename Map::mapped_type>& gone,
                Owns&& owns)
{
    auto at = map.find(id);
    if (at == map.end())
        return false;
    leaveEntry(at->second, gone, owns);
    map.erase(at);
    return true;
}

// As eraseEntry; pair then stands on the entry that followed, or at the end position.
template <class Pair, class Map, class Owns>
void eraseAndStep(Pair& pair, Map& map, const KXAPI2::String& id,
                  std::vector<typename Map::mapped_type>& gone, Owns&& owns)
{
    auto at = map.find(id);
    if (at == map.end())
    {
        placeAtEnd(pair);
        return;
    }
    auto next = std::next(at);
    leaveEntry(at->second, gone, owns);
    map.erase(at);
    placeAt(pair, map, next);
}

// Empties the map; the owned elements (leaveEntry), in ID order.
template <class Map, class Owns>
std::vector<typename Map::mapped_type> takeAll(Map& map, Owns&& owns)
{
    std::vector<typename Map::mapped_type> gone;
    for (auto& entry : map)
        leaveEntry(entry.second, gone, owns);
    map.clear();
    return gone;
}

// Brings the map of a list in line with ids: each ID not yet listed gets create(id), in the
// order of ids (one listed meanwhile by another thread keeps its element and release gets the
// new one); then each listed ID that ids lacks goes, in ID order, when goes(element), asked under
// the list lock, lets it go: endWork(element, held) ends its work while it is still listed, then
// it leaves the map (unless it left meanwhile) and release gets it. step(body) runs body(Data&)
// as a counted call of the list, which reads and changes the map under its lock; create,
// endWork and release run between steps, so what they end (handler threads joined) waits for no
// gate. What hold() gives is kept from each creation until the new element is listed (the
// owner's module, which a close must not take meanwhile).
template <class Step, class Hold, class Create, class Goes, class EndWork, class Release>
void synchronise(Step&& step, const std::vector<KXAPI2::String>& ids, Hold&& hold, Create&& create,
                 Goes&& goes, EndWork&& endWork, Release&& release)
{
    for (const KXAPI2::String& id : ids)
    {
        if (step(
                [&](const auto& data)
                {
                    const auto lock = held(data);
                    return data.map.find(id) != data.map.end();
                }))
            continue;
        [[maybe_unused]] const auto owner = hold();
        auto made = create(id);
        bool listed = false;
        try
        {
            listed = step(
                [&](auto& data)
                {
                    const auto lock = held(data);
                    return data.map.emplace(id, made).second;
                });
        }
        catch (...)
        {
            release(made);
            throw;
        }
        if (!listed)
            release(made);
    }
    const auto leaving = step(
        [&](const auto& data)
        {
            std::vector<typename std::decay_t<decltype(data.map)>::value_type> picked;
            const auto lock = held(data);
            for (const auto& entry : data.map)
            {
                bool listed = false;
                for (const KXAPI2::String& id : ids)
                    listed = listed || id == entry.first;
                if (!listed && goes(entry.second))
                    picked.push_back(entry);
            }
            return picked;
        });
    HeldClosings closings;
    for (const auto& entry : leaving)
        endWork(entry.second, closings);
    const auto gone = step(
        [&](auto& data)
        {
            std::vector<typename std::decay_t<decltype(data.map)>::mapped_type> taken;
            const auto lock = held(data);
            for (const auto& entry : leaving)
            {
                auto at = data.map.find(entry.first);
                if (at != data.map.end() && at->second == entry.second)
                {
                    taken.push_back(at->second);
                    data.map.erase(at);
                }
            }
            return taken;
        });
    releaseEach(gone, release);
}

} // namespace ApiLists

// The qualified names of a list's members, for its checks and failures.
struct ListNames
{
    const char* begin;
    const char* end;
    const char* find;
    const char* erase;
    const char* clear;
    const char* size;
    const char* index;
    const char* destructor;
    // The private operations of a refresh (interface and device lists).
    const char* update;
    const char* number;
    const char* getId;
    const char* create;
};

// The members the three lists share, each in the list's call frame (checks of the list and its
// record, no trace line). ApiAccess<List> gives what differs: the class (cls), its names
// (names), the iterator of a list record (bound), whether the list owns an element (owns, asked
// under its lock), the end of an owned element's work before the list lets it go (endWork), its
// release then (release) and, for a refresh, what keeps the owner's module while an element is
// made and listed (hold).
template <class List> struct PublicList
{
    using Access = ApiAccess<List>;
    using Data = typename Access::Data;
    using Iterator = typename List::iterator;
    using Gone = std::vector<typename Access::Element*>;

    static Iterator begin(List* self, Data* const* record)
    {
        return publicCall(Access::cls, Access::names.begin, self, record,
                          [](const ApiCall&, Data& data)
                          {
                              Iterator it = Access::bound(&data);
                              const auto lock = ApiLists::held(data);
                              ApiLists::placeAt(it, data.map, data.map.cbegin());
                              return it;
                          });
    }

    static Iterator end(List* self, Data* const* record)
    {
        return publicCall(Access::cls, Access::names.end, self, record,
                          [](const ApiCall&, Data& data) { return Access::bound(&data); });
    }

    static Iterator find(List* self, Data* const* record, const KXAPI2::String& id)
    {
        return publicCall(Access::cls, Access::names.find, self, record,
                          [&](const ApiCall&, Data& data)
                          {
                              Iterator it = Access::unbound();
                              const auto lock = ApiLists::held(data);
                              ApiLists::placeAt(it, data.map, data.map.find(id));
                              return it;
                          });
    }

    // The members that let elements go take the list's ending (a refresh or the list's end
    // waits for them), end the work of what goes while it is still listed (endWork) and release
    // it after their counted step.
    static Iterator erase(List* self, Data* const* record, const Iterator& pos)
    {
        const PublicEnding<Data> ending(Access::cls, Access::names.erase, self, record);
        HeldClosings closings;
        const KXAPI2::String id(pos.first);
        endWork(ending, closings, [&](const KXAPI2::String& listed) { return listed == id; });
        Gone gone;
        Iterator it = ending.step(
            [&](const ApiCall&, Data& data)
            {
                Iterator at = Access::bound(&data);
                const auto lock = ApiLists::held(data);
                ApiLists::eraseAndStep(at, data.map, KXAPI2::String(pos.first), gone,
                                       &Access::owns);
                return at;
            });
        ApiLists::releaseEach(gone, &Access::release);
        return it;
    }

    static uint64_t erase(List* self, Data* const* record, const KXAPI2::String& id)
    {
        const PublicEnding<Data> ending(Access::cls, Access::names.erase, self, record);
        HeldClosings closings;
        endWork(ending, closings, [&](const KXAPI2::String& listed) { return listed == id; });
        Gone gone;
        const bool listed = ending.step(
            [&](const ApiCall&, Data& data)
            {
                const auto lock = ApiLists::held(data);
                return ApiLists::eraseEntry(data.map, id, gone, &Access::owns);
            });
        ApiLists::releaseEach(gone, &Access::release);
        return listed ? 1 : 0;
    }

    static void clear(List* self, Data* const* record)
    {
        const PublicEnding<Data> ending(Access::cls, Access::names.clear, self, record);
        HeldClosings closings;
        endWork(ending, closings, [](const KXAPI2::String&) { return true; });
        const Gone gone = ending.step([](const ApiCall&, Data& data) { return taken(data); });
        ApiLists::releaseEach(gone, &Access::release);
    }

    static uint64_t size(List* self, Data* const* record)
    {
        return publicCall(Access::cls, Access::names.size, self, record,
                          [](const ApiCall&, Data& data) -> uint64_t
                          {
                              const auto lock = ApiLists::held(data);
                              return data.map.size();
                          });
    }

    static typename Access::Element* at(List* self, Data* const* record, const KXAPI2::String& id)
    {
        return publicCall(Access::cls, Access::names.index, self, record,
                          [&](const ApiCall& call, Data& data)
                          { return ApiLists::elementOf(call, data, id); });
    }

    // The refresh of the interface and device lists, function its qualified name: the producer's
    // list update (Access::update gives its changed flag; without a change nothing more happens
    // when Access::onlyOnChange), the IDs, then the synchronisation (Access::make for a new ID,
    // Access::vanished says whether an element whose ID is gone goes; Access::release deletes it
    // then). Each step is a call of its own, under the list's ending (refreshes of one list run
    // one after the other).
    static void refresh(List* self, Data* const* record, uint64_t timeout, const char* function)
    {
        const PublicEnding<Data> ending(Access::cls, function, self, record);
        const auto step = [&](const char* name, auto&& body)
        { return ending.step(name, std::forward<decltype(body)>(body)); };
        const bool changed = step(Access::names.update, [&](const ApiCall& call, Data& list)
                                  { return Access::update(call, list, timeout); });
        if (!changed && Access::onlyOnChange)
            return;
        const uint64_t count = step(Access::names.number, &Access::count);
        std::vector<KXAPI2::String> ids;
        for (uint64_t index = 0; index < count; ++index)
            ids.push_back(step(Access::names.getId, [&](const ApiCall& call, Data& list)
                               { return Access::id(call, list, index); }));
        ApiLists::synchronise(
            [&](auto&& body)
            { return step(function, [&](const ApiCall&, Data& list) { return body(list); }); },
            ids,
            [&] {
                return step(function,
                            [](const ApiCall&, Data& list) { return Access::hold(list); });
            },
            [&](const KXAPI2::String& id)
            {
                return step(Access::names.create, [&](const ApiCall&, Data& list)
                            { return Access::make(id, list.owner); });
            },
            &Access::vanished,
            [&](Element* element, HeldClosings& closings)
            { Access::endWork(element, function, closings); },
            &Access::release);
    }

    // The destructor: waits for the calls inside the class, then releases every owned element.
    static void destroy(List* self, Data*& record)
    {
        destroyPublic(Access::cls, Access::names.destructor, self, record, NoStep(),
                      [](Data& data) { ApiLists::releaseEach(taken(data), &Access::release); });
    }

private:
    using Element = typename Access::Element;

    // Empties the list under its lock; its owned elements, in ID order.
    static Gone taken(Data& data)
    {
        const auto lock = ApiLists::held(data);
        return ApiLists::takeAll(data.map, &Access::owns);
    }

    // Ends the work of the owned elements whose ID picks(ID) while they are listed: a handler
    // stopped there that destroys what it can reach finds them listed and deletes them itself,
    // and the caller's next step fails.
    template <class Picks>
    static void endWork(const PublicEnding<Data>& ending, HeldClosings& closings, Picks&& picks)
    {
        const Gone listed = ending.step(
            [&](const ApiCall&, Data& data)
            {
                Gone found;
                const auto lock = ApiLists::held(data);
                for (const auto& entry : data.map)
                    if (picks(entry.first))
                        ApiLists::leaveEntry(entry.second, found, &Access::owns);
                return found;
            });
        for (Element* element : listed)
            Access::endWork(element, ending.name(), closings);
    }
};

// Definitions, in namespace KXAPI2, of the members the three lists, their iterators and their
// element pairs share; each list defines its constructors, destructor, Refresh and the
// iterator's constructors and prefix step itself.
#define KX_LIST_PAIR(Pair)                                                                         \
    Pair::Pair() : second(nullptr) {}                                                              \
    Pair::Pair(const Pair& other) = default;                                                       \
    Pair& Pair::operator=(const Pair& other) = default;                                            \
    Pair::~Pair() = default;

#define KX_LIST_ITERATOR(List, Pair)                                                               \
    List::iterator::iterator(const iterator& other) = default;                                     \
    List::iterator::~iterator() = default;                                                         \
    /* Takes the other's position; the target keeps the list it is bound to. */                    \
    List::iterator& List::iterator::operator=(const iterator& other)                               \
    {                                                                                              \
        Pair::operator=(other);                                                                    \
        return *this;                                                                              \
    }                                                                                              \
    bool List::iterator::operator==(const iterator& other) const                                   \
    {                                                                                              \
        return first == other.first;                                                               \
    }                                                                                              \
    bool List::iterator::operator!=(const iterator& other) const                                   \
    {                                                                                              \
        return !(*this == other);                                                                  \
    }                                                                                              \
    Pair* List::iterator::operator->()                                                             \
    {                                                                                              \
        return this;                                                                               \
    }                                                                                              \
    Pair* List::iterator::operator*()                                                              \
    {                                                                                              \
        return this;                                                                               \
    }                                                                                              \
    List::iterator List::iterator::operator++(int)                                                 \
    {                                                                                              \
        return ++*this;                                                                            \
    }

#define KX_LIST_MEMBERS(List, Element)                                                             \
    List::iterator List::begin()                                                                   \
    {                                                                                              \
        return PublicList<List>::begin(this, &record);                                             \
    }                                                                                              \
    List::iterator List::end()                                                                     \
    {                                                                                              \
        return PublicList<List>::end(this, &record);                                               \
    }                                                                                              \
    List::iterator List::find(const String& id)                                                    \
    {                                                                                              \
        return PublicList<List>::find(this, &record, id);                                          \
    }                                                                                              \
    List::iterator List::erase(iterator& pos)                                                      \
    {                                                                                              \
        return PublicList<List>::erase(this, &record, pos);                                        \
    }                                                                                              \
    uint64_t List::erase(const String& id)                                                         \
    {                                                                                              \
        return PublicList<List>::erase(this, &record, id);                                         \
    }                                                                                              \
    void List::clear()                                                                             \
    {                                                                                              \
        PublicList<List>::clear(this, &record);                                                    \
    }                                                                                              \
    uint64_t List::size()                                                                          \
    {                                                                                              \
        return PublicList<List>::size(this, &record);                                              \
    }                                                                                              \
    Element* List::operator[](const String& id)                                                    \
    {                                                                                              \
        return PublicList<List>::at(this, &record, id);                                            \
    }
