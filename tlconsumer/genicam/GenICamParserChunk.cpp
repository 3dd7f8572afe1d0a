// Chunk and event node maps: copies of the nodes of one chunk or event port of a parser.
#include "tlconsumer/genicam/GenICamParser.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

// The copy maps whose nodes refer to nodes of a parser (by names their own map lacks), each
// with that parser: its end withdraws them with its own nodes. Never destroyed: maps may end
// while the process exits.
struct LinkedCopies
{
    std::mutex lock;
    std::unordered_map<const NodeMap*, const CGenICamParser*> parserOf;
};

LinkedCopies& linkedCopies()
{
    static LinkedCopies* const copies = new LinkedCopies();
    return *copies;
}

// Runs change on the map of linked copies under its lock.
template <class Change> void changeLinks(Change&& change)
{
    LinkedCopies& copies = linkedCopies();
    std::lock_guard<std::mutex> guard(copies.lock);
    change(copies.parserOf);
}

using IdGetter = const char* (CGenicamNode::*)(int64_t*) const;

bool hasId(const CGenicamNode* node, IdGetter getter, int wanted)
{
    int64_t id = 0;
    return node && !(node->*getter)(&id) && genicamIdMatches(id, wanted);
}

// Copies the split map of the port whose port node has the id into dest and links the copies
// among themselves.
bool copyPortNodes(CGenICamParser* parser, IdGetter getter, int id, NodeMap* dest)
{
    if (!dest || !parser)
        return false;
    std::string portName;
    bool found = false;
    for (auto& split : parser->splitNodeMaps)
    {
        CGenicamNode* portNode = split.second.nodeOf(split.first);
        if (!portNode)
            return false;
        if (!hasId(portNode, getter, id))
            continue;
        for (auto& entry : split.second)
        {
            if (entry.second.node && dest->find(entry.first) == dest->end())
                dest->add(entry.first, new CGenicamNode(*entry.second.node));
        }
        portName = split.first;
        found = true;
        break;
    }
    if (!found)
        return true;
    if (CGenicamNode* portCopy = dest->nodeOf(portName))
    {
        for (auto& entry : *dest)
        {
            if (entry.second.node && entry.second.node->link(NodeLinkId::pPort).node)
                entry.second.node->setLink(NodeLinkId::pPort, portName, portCopy);
        }
    }
    bool linked = false;
    for (auto& entry : *dest)
    {
        if (entry.second.node && entry.second.node->updateNodeReferences(*dest))
            linked = true;
    }
    if (linked)
        changeLinks([&](auto& parserOf) { parserOf[dest] = parser; });
    return true;
}

bool bindPort(NodeMap* map, IdGetter getter, int id, CGenicamPort* port)
{
    if (!map || !port)
        return false;
    for (auto& entry : *map)
    {
        if (hasId(entry.second.node, getter, id))
            entry.second.node->setPort(port);
    }
    return true;
}

} // namespace

bool copyChunkNodes(CGenICamParser* parser, int chunkId, NodeMap* dest)
{
    return copyPortNodes(parser, &CGenicamNode::getChunkID, chunkId, dest);
}

bool copyEventNodes(CGenICamParser* parser, int eventId, NodeMap* dest)
{
    return copyPortNodes(parser, &CGenicamNode::getEventID, eventId, dest);
}

bool linkChunkMaps(CGenICamParser* parser, const std::vector<std::pair<int, NodeMap*>>& maps)
{
    if (!parser)
        return false;
    // The chunk port each map reads through.
    std::vector<std::string> ports;
    for (const auto& m : maps)
    {
        std::string port;
        for (const auto& e : *m.second)
        {
            if (e.second.node && e.second.node->interfaceKind() == InterfaceKind::IPort &&
                hasId(e.second.node, &CGenicamNode::getChunkID, m.first))
            {
                port = e.first;
                break;
            }
        }
        ports.push_back(std::move(port));
    }
    // A map's copy of a register whose own port is another chunk's of this buffer reads
    // through the wrong block: that chunk's copy is the register.
    const std::set<std::string> bufferPorts(ports.begin(), ports.end());
    auto foreign = [&](size_t i, const std::string& name)
    {
        const CGenicamNode* original = parser->allNodes.nodeOf(name);
        if (!original)
            return false;
        const std::string& own = original->link(NodeLinkId::pPort).name;
        return !own.empty() && own != ports[i] && bufferPorts.count(own) != 0;
    };
    // The node each name stands for: the first map's copy that is not foreign, else any.
    std::map<std::string, CGenicamNode*, std::less<>> owner;
    for (bool any : {false, true})
    {
        for (size_t i = 0; i < maps.size(); ++i)
            for (const auto& e : *maps[i].second)
                if (e.second.node && (any || !foreign(i, e.first)))
                    owner.emplace(e.first, e.second.node);
    }
    bool linked = false;
    for (size_t i = 0; i < maps.size(); ++i)
    {
        NodeMap& map = *maps[i].second;
        const std::function<CGenicamNode*(const CGenicamNode*)> resolve =
            [&](const CGenicamNode* node) -> CGenicamNode*
        {
            auto it = map.find(node->name());
            if (it != map.end() && it->second.node && !foreign(i, it->first))
                return it->second.node;
            auto o = owner.find(node->name());
            return o == owner.end() ? nullptr : o->second;
        };
        for (auto& e : map)
            if (e.second.node && e.second.node->updateNodeReferences(resolve))
                linked = true;
    }
    // The maps reach each other's nodes: one that refers to the parser's takes all with it.
    changeLinks(
        [&](auto& parserOf)
        {
            for (const auto& m : maps)
            {
                if (linked)
                    parserOf[m.second] = parser;
                else
                    parserOf.erase(m.second);
            }
        });
    return true;
}

void moveCopies(NodeMap* from, NodeMap* to)
{
    changeLinks(
        [&](auto& parserOf)
        {
            static_cast<std::map<std::string, NodeMapEntry, std::less<>>&>(*to).swap(*from);
            auto it = parserOf.find(from);
            if (it == parserOf.end())
                return;
            const CGenICamParser* parser = it->second;
            parserOf.erase(it);
            parserOf[to] = parser;
        });
}

void CGenICamParser::forgetLinkedCopies(const std::function<void(CGenicamNode*)>& visit) const
{
    changeLinks(
        [&](auto& parserOf)
        {
            for (auto it = parserOf.begin(); it != parserOf.end();)
            {
                if (it->second != this)
                {
                    ++it;
                    continue;
                }
                it->first->forEachNode(visit);
                it = parserOf.erase(it);
            }
        });
}

bool createUserNodeMap(NodeMap* nodes, NodeMap* dest)
{
    if (!nodes || !dest)
        return false;
    CGenICamParser::fillTree(nodes->nodeOf("Root"), *dest);
    return true;
}

bool createUserNodeMapFlat(NodeMap* tree, NodeMap* dest)
{
    if (!tree || !dest)
        return false;
    std::set<const NodeMap*> walked;
    CGenICamParser::fillFlat(*dest, tree, walked, false);
    dest->renumber();
    return true;
}

bool bindChunkPort(NodeMap* map, int chunkId, CGenicamPort* port)
{
    return bindPort(map, &CGenicamNode::getChunkID, chunkId, port);
}

bool bindEventPort(NodeMap* map, int eventId, CGenicamPort* port)
{
    return bindPort(map, &CGenicamNode::getEventID, eventId, port);
}

bool bindConfig(NodeMap* map, CGenicamConfig* config)
{
    if (!map)
        return false;
    for (auto& entry : *map)
    {
        if (entry.second.node)
            entry.second.node->setConfig(config);
    }
    return true;
}

bool deleteNodeMap(NodeMap* map)
{
    if (!map)
        return false;
    // The nodes link to each other: all leave the registry before any ends. A parser they
    // refer to forgets them in the same step, so that its end and this one never overlap.
    CGenicamNode::withdrawNodes(
        [map](auto visit)
        {
            changeLinks([map](auto& parserOf) { parserOf.erase(map); });
            map->forEachNode(visit);
        });
    for (auto& entry : *map)
    {
        delete entry.second.node;
        entry.second.node = nullptr;
    }
    map->clear();
    return true;
}
