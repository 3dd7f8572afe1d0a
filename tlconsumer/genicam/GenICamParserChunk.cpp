// Chunk and event node maps: copies of the nodes of one chunk or event port of a parser.
#include "tlconsumer/genicam/GenICamParser.h"

namespace
{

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
    for (auto& entry : *dest)
    {
        if (entry.second.node)
            entry.second.node->updateNodeReferences(*dest);
    }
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

bool deleteNodeMap(NodeMap* map)
{
    if (!map)
        return false;
    for (auto& entry : *map)
    {
        delete entry.second.node;
        entry.second.node = nullptr;
    }
    map->clear();
    return true;
}
