// KXAPI2::NodeMap and its iterator over the engine's node maps. No call guard, no lock.
#include "tlconsumer/include/KXAPI2Node.h"
#include "tlconsumer/gentldecl/KxGenTL.h"

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/genicam/GenicamNode.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;

namespace
{

using Entry = ::NodeMap::value_type;

// No run-time check backs this cast: map must be non-null and refer to an object that really is a
// ::NodeMap.
const ::NodeMap& entriesOf(const KXAPI2::NodeMap* map)
{
    return static_cast<const ::NodeMap&>(*map);
}

// The iterator is itself such a view, so filling the view is also how an iterator is moved to an
// entry.
void place(KXAPI2::_pairnm& view, const Entry& entry)
{
    view.first = entry.first.c_str();
    view.index = entry.second.index;
    view.second = entry.second.node;
}

// The name set here has to compare equal to the untouched name of the iterator that end() returns,
// because iterator equality looks at the name and not at the index or node.
void placeAtEnd(KXAPI2::_pairnm& view)
{
    view.first = "";
    view.index = 0;
    view.second = nullptr;
}

// A lookup by name: the entry, and whether the map was searched as enumeration entries.
struct NameLookup
{
    const NodeMapEntry* entry = nullptr;
    bool byValue = false;
};

// A map whose first entry is an enumeration entry is searched by the entries' symbolic names;
// any other map by key.
NameLookup lookUpName(const ::NodeMap& map, const char* name)
{
    NameLookup result;
    if (map.empty())
        return result;
    const CGenicamNode* first = map.begin()->second.node;
    std::string kind;
    // The first entry alone decides for the whole map. The node getters return null on success, so
    // a first node that is null or fails to tell its type leaves the search by key.
    if (first != nullptr && first->getNodeType(&kind) == nullptr && kind == "EnumEntry")
    {
        result.byValue = true;
        for (const Entry& entry : map)
        {
            // Entries without a node or with an unreadable value are skipped, and the first match
            // in map order wins. An entry with key "K1" and value "On" is found here as "On", not
            // as "K1".
            std::string symbol;
            if (entry.second.node != nullptr && entry.second.node->getValue(&symbol) == nullptr &&
                symbol == name)
            {
                result.entry = &entry.second;
                break;
            }
        }
        return result;
    }
    auto found = map.find(name);
    // The result points into the map itself, so it may be used only while that entry stays there.
    if (found != map.end())
        result.entry = &found->second;
    return result;
}

void traceFound(const char* name)
{
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "NodeMap; GetNode; The node '%s' exists.", name);
}

KXAPI2::Node* nodeByName(const KXAPI2::NodeMap* map, const KXAPI2::String& name,
                         const char* function)
{
    // Only a missing entry throws. An entry found by key may hold a null node, which is returned
    // as it is.
    const NameLookup lookup = lookUpName(entriesOf(map), name.get());
    if (lookup.entry != nullptr)
    {
        traceFound(name.get());
        return lookup.entry->node;
    }
    CKxString text;
    text.Format(lookup.byValue ? "The node '%s' could not be found."
                               : "The node '%s' does not exist.",
                name.get());
    g_debugTrace.Trace(0, TraceMaskError, 0, "NodeMap; GetNode; %s", text.GetString());
    KX_THROW(GC_ERR_INVALID_PARAMETER, function, text.GetString());
}

} // namespace

namespace KXAPI2
{

// ---- _pairnm ------------------------------------------------------------------------------

_pairnm::_pairnm() : index(0), second(nullptr) {}

_pairnm::_pairnm(const _pairnm& other) = default;

_pairnm& _pairnm::operator=(const _pairnm& other) = default;

_pairnm::~_pairnm() = default;

// ---- NodeMap ------------------------------------------------------------------------------

Node* NodeMap::GetNode(String name)
{
    return nodeByName(this, name, "KXAPI2::NodeMap::GetNode");
}

Node* NodeMap::operator[](const String& name)
{
    // Unlike the operator of a standard map, a missing name throws and adds no entry.
    return nodeByName(this, name, "KXAPI2::NodeMap::operator []");
}

bool NodeMap::GetNodePresent(String name)
{
    // This is the search GetNode uses, so true means that GetNode finds the same name while the
    // map is unchanged. A miss is traced as information and leaves no error.
    if (lookUpName(entriesOf(this), name.get()).entry != nullptr)
    {
        traceFound(name.get());
        return true;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0,
                       "NodeMap; GetNodePresent; The node '%s' does not exist.", name.get());
    return false;
}

Node* NodeMap::GetNodeByIndex(uint64_t index)
{
    for (const Entry& entry : entriesOf(this))
    {
        // The index is the number stored in the entry, not its position in the map. With stored
        // indices 5 and 2, asking for 2 returns the second node and asking for 0 fails.
        if (static_cast<uint64_t>(entry.second.index) == index)
        {
            g_debugTrace.Trace(0, TraceMaskInformation, 0, "NodeMap; GetNodeByIndex; %llu",
                               static_cast<unsigned long long>(index));
            return entry.second.node;
        }
    }
    // Has to come before the throw, which takes its text from the thread's last error.
    reportError(GC_ERR_INVALID_PARAMETER, "NodeMap", "GetNodeByIndex", "invalid index %llu",
                static_cast<unsigned long long>(index));
    KX_THROW_LAST_ERROR(GC_ERR_INVALID_PARAMETER, "KXAPI2::NodeMap::GetNodeByIndex");
}

uint64_t NodeMap::GetNodeCount()
{
    const uint64_t count = entriesOf(this).size();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "NodeMap; GetNodeCount; %llu",
                       static_cast<unsigned long long>(count));
    return count;
}

uint64_t NodeMap::size()
{
    const uint64_t count = entriesOf(this).size();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "NodeMap; size; %llu",
                       static_cast<unsigned long long>(count));
    return count;
}

NodeMap::iterator NodeMap::begin()
{
    iterator it(this);
    const ::NodeMap& entries = entriesOf(this);
    // For an empty map the iterator stays as constructed, which is what end() returns, so a loop
    // does not start.
    if (!entries.empty())
        place(it, *entries.begin());
    return it;
}

NodeMap::iterator NodeMap::end()
{
    return iterator(this);
}

// Goes by key in every map, even one of enumeration entries, where GetNode goes by symbolic name.
// A miss returns the same state as end() and does not throw.
NodeMap::iterator NodeMap::find(const String& name)
{
    iterator it(this);
    const ::NodeMap& entries = entriesOf(this);
    auto found = entries.find(name.get());
    if (found != entries.end())
        place(it, *found);
    return it;
}

// ---- NodeMap::iterator --------------------------------------------------------------------

NodeMap::iterator::iterator() : nodeMap(nullptr) {}

NodeMap::iterator::iterator(NodeMap* map) : nodeMap(map) {}

NodeMap::iterator::iterator(const iterator& other) = default;

// A copy in full, so that an assigned iterator equals its source.
NodeMap::iterator& NodeMap::iterator::operator=(const iterator& other) = default;

NodeMap::iterator::~iterator() = default;

// Position is the map and the entry name; iterators of different maps are never equal, even on the
// same name.
bool NodeMap::iterator::operator==(const iterator& other) const
{
    return nodeMap == other.nodeMap && first == other.first;
}

bool NodeMap::iterator::operator!=(const iterator& other) const
{
    return !(*this == other);
}

// The pointer leads into the iterator, so what it shows changes with the next increment; operator*
// hands out a separate copy.
_pairnm* NodeMap::iterator::operator->()
{
    return this;
}

_pairnm NodeMap::iterator::operator*()
{
    return *this;
}

NodeMap::iterator& NodeMap::iterator::operator++()
{
    if (nodeMap == nullptr)
    {
        placeAtEnd(*this);
        return *this;
    }
    const ::NodeMap& entries = entriesOf(nodeMap);
    // The iterator keeps no position in the map, only the current name, and looks it up again at
    // each step. If that entry has been removed meanwhile, the iteration ends. With keys "A" and
    // "B", a step from "A" shows "B" and the next one reaches the end.
    auto current = entries.find(first.get());
    if (current == entries.end() || ++current == entries.end())
        placeAtEnd(*this);
    else
        place(*this, *current);
    return *this;
}

NodeMap::iterator NodeMap::iterator::operator++(int)
{
    // Copied before the step, since the increment overwrites name, index and node in place.
    iterator before(*this);
    ++*this;
    return before;
}

} // namespace KXAPI2
