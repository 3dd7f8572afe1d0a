// Linking the nodes of a description, binding the owner's port, splitting the nodes per port
// and building the user node maps.
#include "tlconsumer/genicam/GenICamParser.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sharedlibs/Platform.h"
#include "sharedlibs/SystemLog.h"

namespace
{

const NodeLinkId kFirstLinks[] = {
    NodeLinkId::pIsImplemented, NodeLinkId::pIsAvailable, NodeLinkId::pIsLocked,
    NodeLinkId::pPort,          NodeLinkId::pValue,       NodeLinkId::pCommandValue,
    NodeLinkId::pMin,           NodeLinkId::pMax,         NodeLinkId::pInc,
};
const NodeLinkId kLengthAliasLinks[] = {NodeLinkId::pLength, NodeLinkId::pAlias};
const NodeLinkId kIndexLinks[] = {NodeLinkId::pIndex, NodeLinkId::pValueDefault};

bool isFlatKind(NodeKind kind)
{
    switch (kind)
    {
    case NodeKind::Integer:
    case NodeKind::Boolean:
    case NodeKind::Command:
    case NodeKind::Float:
    case NodeKind::Enumeration:
    case NodeKind::StringReg:
    case NodeKind::Register:
        return true;
    default:
        return false;
    }
}

} // namespace

CGenicamNode* CGenICamParser::lookupOrAdd(const std::string& name)
{
    if (NodeMap::iterator* found = linkIndex.find(name))
        return (*found)->second.node;
    auto it =
        allNodes.emplace(name, NodeMapEntry{static_cast<int64_t>(allNodes.size()), nullptr}).first;
    linkIndex.insert(it->first, it);
    entered.emplace_back(&it->first, linking && std::string_view(it->first) > linking->name());
    return nullptr;
}

NodeMap::iterator CGenICamParser::findNode(std::string_view name)
{
    if (linkIndex.empty())
        return allNodes.find(name);
    NodeMap::iterator* found = linkIndex.find(name);
    return found ? *found : allNodes.end();
}

CGenicamNode* CGenICamParser::lookup(std::string_view name)
{
    auto it = findNode(name);
    return it == allNodes.end() ? nullptr : it->second.node;
}

void CGenICamParser::linkNode(CGenicamNode* node)
{
    // Resolves every entry of a list, numbering the entries in name order.
    auto linkList = [this](NodeMap& list)
    {
        int64_t index = 0;
        for (auto& entry : list)
        {
            entry.second.index = index++;
            entry.second.node = lookupOrAdd(entry.first);
        }
    };
    // Links whose name names an entry of allNodes get that entry's node.
    auto linkLinks = [this, node](const NodeLinkId* ids, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const NodeLink& l = node->link(ids[i]);
            if (l.name.empty())
                continue;
            auto it = findNode(l.name);
            if (it != allNodes.end())
                node->setLink(ids[i], l.name, it->second.node);
        }
    };

    // The lists most nodes leave empty are looked at only where they exist.
    const bool lists = node->hasLists();
    NodeMap noEntries;
    if (lists && node->interfaceKind() == InterfaceKind::ICategory)
        linkList(node->features());
    if (lists && node->interfaceKind() == InterfaceKind::IEnumeration)
    {
        for (auto& entry : node->enumEntries())
            entry.second.node = lookupOrAdd(entry.first);
    }

    // The "pInvalidator" names were turned around before linking (turnInvalidatorsAround).
    int64_t index = 0;
    for (auto& entry : lists ? node->selected() : noEntries)
    {
        entry.second.index = index++;
        entry.second.node = lookupOrAdd(entry.first);
        if (entry.second.node)
            node->addDependent(entry.first, entry.second.node);
    }

    linkLinks(kFirstLinks, sizeof(kFirstLinks) / sizeof(kFirstLinks[0]));
    if (lists)
        linkList(node->addressNodes());
    for (auto& variable : node->variables())
        variable.second.node = lookupOrAdd(variable.second.nodeName);
    linkLinks(kLengthAliasLinks, sizeof(kLengthAliasLinks) / sizeof(kLengthAliasLinks[0]));
    for (auto& entry : lists ? node->copiesBefore() : noEntries)
        entry.second.node = lookupOrAdd(entry.first);
    for (auto& entry : lists ? node->copiesAfter() : noEntries)
        entry.second.node = lookupOrAdd(entry.first);
    linkLinks(kIndexLinks, sizeof(kIndexLinks) / sizeof(kIndexLinks[0]));
    // A register's index terms; the register's value moves with them, so writing them
    // invalidates it.
    if (auto* indexes = node->registerIndexes())
    {
        for (RegisterIndex& term : *indexes)
        {
            for (NodeLink* part : {&term.index, &term.offsetNode})
            {
                if (part->name.empty())
                    continue;
                part->node = lookup(part->name);
                if (part->node)
                    part->node->addDependent(node->name(), node);
            }
        }
    }
    for (CMultiplexerValue& value : node->indexedValues())
    {
        if (!value.isNodeReference())
            continue;
        auto it = findNode(value.getNodeName());
        if (it != allNodes.end())
            value.setNodePointer(it->second.node);
    }
    node->collectReferences();
}

void CGenICamParser::turnInvalidatorsAround()
{
    for (auto& item : invalidators)
    {
        if (CGenicamNode* source = lookup(item.second))
            source->addDependent(item.first->name(), item.first);
    }
    invalidators.clear();
    invalidators.shrink_to_fit();
}

void CGenICamParser::UpdateNodeConnections()
{
    // Names are looked up through a hash index of allNodes while linking.
    {
        std::vector<std::pair<std::string_view, NodeMap::iterator>> rows;
        rows.reserve(allNodes.size());
        for (auto it = allNodes.begin(); it != allNodes.end(); ++it)
            rows.emplace_back(it->first, it);
        linkIndex.insertAll(rows);
    }
    // "pInvalidator" entries: the named node invalidates the node that names it.
    turnInvalidatorsAround();
    // The nodes are linked in name order. The names a node looks up lie all over the index
    // and allNodes: in a large map, their slots are fetched a few nodes ahead, their entries
    // one node ahead.
    constexpr size_t kFetchSlots = 3;
    constexpr size_t kFetchEntries = 1;
    auto fetchSlot = [this](std::string_view name) { linkIndex.prefetchSlot(name); };
    auto fetchEntry = [this](std::string_view name)
    { linkIndex.prefetchEntry(name, [](NodeMap::iterator it) { fetchLine(&it->second); }); };
    const size_t fetched = allNodes.size() >= kLargeNodeCount ? readOrder.size() : 0;
    size_t at = 0;
    forEachFetched(readOrder,
                   [&](CGenicamNode* node)
                   {
                       if (at + kFetchSlots < fetched)
                           readOrder[at + kFetchSlots]->forEachLinkedName(fetchSlot);
                       if (at + kFetchEntries < fetched)
                           readOrder[at + kFetchEntries]->forEachLinkedName(fetchEntry);
                       ++at;
                       linking = node;
                       try
                       {
                           linkNode(node);
                       }
                       catch (...)
                       {
                           const std::string text = "Error in XML - unresolved Link[" +
                                                    std::string(node->name()) + "] detected!\n";
                           KxPlatform::DebugOutput(text.c_str(), text.size());
                       }
                   });
    linking = nullptr;
    // A walk of allNodes would have met, in name order, the names entered after the node that
    // entered them.
    std::sort(entered.begin(), entered.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    for (const auto& name : entered)
        if (name.second)
            SystemLog("CGenICamParser::UpdateNodeConnections: node from %s is NULL!",
                      name.first->c_str());
    linkIndex.clear();
}

void CGenICamParser::bindOwnerPort(CGenicamPort* port)
{
    if (!port)
        return;
    const std::string name = port->getPortName();
    if (CGenicamNode* node = lookup(name))
    {
        node->setPort(port);
        ownerPortName = name;
    }
}

void CGenICamParser::copyPortsFromRoot()
{
    CGenicamNode* root = lookup("Root");
    if (!root)
        return;
    root->collectPorts(nullptr);
}

namespace
{
void addPortName(CGenicamNode* node, const std::string& portName)
{
    std::vector<std::string>& ports = node->getPortNames();
    if (std::find(ports.begin(), ports.end(), portName) == ports.end())
        ports.push_back(portName);
}

// Gives the port name to node and to every node it reaches that reaches no port either.
void addPortNameToPortless(CGenicamNode* node, const std::string& portName)
{
    std::vector<CGenicamNode*> pending{node};
    while (!pending.empty())
    {
        CGenicamNode* n = pending.back();
        pending.pop_back();
        std::vector<std::string>& ports = n->getPortNames();
        if (std::find(ports.begin(), ports.end(), portName) != ports.end())
            continue;
        ports.push_back(portName);
        for (auto& e : n->references())
            if (e.second && e.second->portsInherited())
                pending.push_back(e.second);
    }
}
} // namespace

void CGenICamParser::placePortlessFeatures()
{
    CGenicamNode* root = lookup("Root");
    if (!root || root->kind() != NodeKind::Category)
        return;
    // Whether a category leads to such a feature; a category still on the path counts as not.
    std::map<CGenicamNode*, bool> placed;
    struct Frame
    {
        CGenicamNode* category;
        NodeMap::iterator next;
        bool any;
    };
    std::vector<Frame> path;
    auto enter = [&](CGenicamNode* category)
    {
        auto seen = placed.emplace(category, false);
        if (seen.second)
            path.push_back(Frame{category, category->features().begin(), false});
        return seen.second ? false : seen.first->second;
    };
    enter(root);
    while (!path.empty())
    {
        Frame& f = path.back();
        if (f.next == f.category->features().end())
        {
            const Frame done = f;
            path.pop_back();
            if (done.any)
                addPortName(done.category, ownerPortName);
            placed[done.category] = done.any;
            if (!path.empty())
                path.back().any = done.any || path.back().any;
            continue;
        }
        CGenicamNode* node = (f.next++)->second.node;
        if (!node)
            continue;
        if (node->kind() == NodeKind::Category)
        {
            // A category met before answers at once.
            if (enter(node))
                path.back().any = true;
        }
        else if (node->portsInherited())
        {
            addPortNameToPortless(node, ownerPortName);
            f.any = true;
        }
    }
}

void CGenICamParser::splitNodemap()
{
    // The nodes are walked in name order, so each port's nodes arrive in name order: a node
    // goes to the end of its map, and it and its original to the ends of the port's lists.
    // A node of one port goes to that port's map itself; a node of several ports gets a copy
    // in each and stays in allNodes as the original the copies were made from.
    struct PortCopies
    {
        NodeMap* map = nullptr;
        std::vector<CGenicamNode*> copies;
        std::vector<CGenicamNode*> originals;
    };
    std::map<std::string, PortCopies> ports;
    // The port of the previous node (most nodes in a row go to the same one).
    const std::string* lastName = nullptr;
    PortCopies* last = nullptr;
    bool copiedAny = false;
    auto place =
        [&](const std::string& portName, CGenicamNode* node, const std::string& name, bool copied)
    {
        if (!lastName || *lastName != portName)
        {
            auto it = ports.try_emplace(portName).first;
            last = &it->second;
            if (!last->map)
                last->map = &splitNodeMaps[portName];
            lastName = &it->first;
        }
        NodeMap& map = *last->map;
        if (!map.empty() && std::prev(map.end())->first == name)
            return;
        CGenicamNode* copy =
            copied ? arena.make<CGenicamNode>(*node, CGenicamNode::SharedTexts{}, nodeBatch) : node;
        copiedAny = copiedAny || copied;
        map.emplace_hint(map.end(), name, NodeMapEntry{static_cast<int64_t>(map.size()), copy});
        last->copies.push_back(copy);
        last->originals.push_back(node);
    };
    // The entries of allNodes without a node are the names linking entered.
    for (const auto& name : entered)
        SystemLog("CGenICamParser::splitNodemap - node from %s is NULL!", name.first->c_str());
    std::vector<std::pair<const std::string*, bool>>().swap(entered);
    size_t at = 0;
    forEachFetched(readOrder,
                   [&](CGenicamNode* node)
                   {
                       constexpr size_t kFetchReferences = 4;
                       if (at + kFetchReferences < readOrder.size())
                           readOrder[at + kFetchReferences]->prefetchReferences();
                       const std::string& name = *readNames[at++];
                       const std::vector<std::string>& portNames = node->getPortNames();
                       if (portNames.size() <= 1)
                       {
                           place(portNames.empty() ? ownerPortName : portNames.front(), node, name,
                                 false);
                       }
                       else
                       {
                           for (const std::string& portName : portNames)
                               place(portName, node, name, true);
                       }
                       // The port walks are over for this node.
                       node->releasePortWalks();
                   });
    std::vector<CGenicamNode*>().swap(readOrder);
    std::vector<const std::string*>().swap(readNames);

    // Each map on its own: its nodes read through its own port, then point at each other.
    // A map that holds every node, none a copy, points at itself already.
    const bool alone = ports.size() == 1 && !copiedAny;
    for (auto& port : ports)
    {
        NodeMap& map = *port.second.map;
        CGenicamNode* portCopy = map.nodeOf(port.first);
        CGenicamNode::updateCopiedReferences(
            port.second.copies, port.second.originals, alone,
            [&](CGenicamNode* copy)
            {
                if (portCopy && copy->link(NodeLinkId::pPort).node)
                    copy->setLink(NodeLinkId::pPort, port.first, portCopy);
            },
            [&](CGenicamNode* copy)
            {
                const NodeLink& index = copy->link(NodeLinkId::pIndex);
                if (!index.node)
                    return;
                if (CGenicamNode* same = map.nodeOf(index.name))
                    copy->setLink(NodeLinkId::pIndex, index.name, same);
            });
    }
}

void CGenICamParser::fillTree(CGenicamNode* root, NodeMap& tree)
{
    NodeMap* features = nullptr;
    if (!root || root->interfaceKind() != InterfaceKind::ICategory || root->getNodeMap(&features) ||
        !features)
        return;
    int64_t index = 0;
    for (auto& entry : *features)
    {
        const int64_t position = index++;
        // A name that names no node never reaches a user map.
        if (!entry.second.node)
            continue;
        auto it = tree.find(entry.first);
        if (it != tree.end() && it->second.node)
            continue;
        tree[entry.first] = NodeMapEntry{position, entry.second.node};
    }
}

void CGenICamParser::createUserNodeMaps(std::string rootName)
{
    for (auto& split : splitNodeMaps)
    {
        if (CGenicamNode* root = split.second.nodeOf(rootName))
            fillTree(root, userNodeTrees[split.first]);
    }
}

void CGenICamParser::createUserNodeMapsFlat()
{
    for (auto& entry : userNodeTrees)
    {
        fillUserNodeMapRecursive(entry.first, &entry.second);
        userNodeMapsFlat[entry.first].renumber();
    }
}

void CGenICamParser::fillUserNodeMapRecursive(std::string mapName, NodeMap* features)
{
    std::set<const NodeMap*> walked;
    fillFlat(userNodeMapsFlat[mapName], features, walked, true);
}

void CGenICamParser::fillFlat(NodeMap& flat, NodeMap* features, std::set<const NodeMap*>& walked,
                              bool report)
{
    // The categories on the path, each with its next feature.
    std::vector<std::pair<NodeMap*, NodeMap::iterator>> path;
    // The features of the flat kinds in the order met.
    std::vector<std::pair<std::string_view, CGenicamNode*>> found;
    auto enter = [&](NodeMap* map)
    {
        if (map && walked.insert(map).second)
            path.emplace_back(map, map->begin());
    };
    enter(features);
    while (!path.empty())
    {
        auto& top = path.back();
        if (top.second == top.first->end())
        {
            path.pop_back();
            continue;
        }
        auto& entry = *top.second++;
        CGenicamNode* node = entry.second.node;
        if (!node)
        {
            if (report)
                SystemLog("CGenICamParser::fillUserNodeMapRecursive - node from %s is NULL!",
                          entry.first.c_str());
            continue;
        }
        if (node->kind() == NodeKind::Category)
        {
            enter(&node->features());
        }
        else if (isFlatKind(node->kind()))
        {
            found.emplace_back(entry.first, node);
        }
    }
    // A name met again takes the node met last. An empty map is built in name order at its
    // end instead of searched for each feature.
    if (!flat.empty())
    {
        for (const auto& f : found)
        {
            auto it = flat.find(f.first);
            if (it == flat.end())
                flat.emplace(f.first, NodeMapEntry{0, f.second});
            else
                it->second.node = f.second;
        }
        return;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < found.size(); ++i)
    {
        if (i + 1 < found.size() && found[i + 1].first == found[i].first)
            continue;
        flat.emplace_hint(flat.end(), found[i].first, NodeMapEntry{0, found[i].second});
    }
}
