// GenICam description parser: construction pipeline, lookups and tear-down.
#include "tlconsumer/genicam/GenICamParser.h"

#include <algorithm>
#include <cstring>

#include "sharedlibs/KxString.h"
#include "sharedlibs/SystemLog.h"
#include "sharedlibs/Xml.h"

using DIVazadeviv::System::CXML;

namespace
{
// The arena's first block for a description of length bytes: room for the nodes of a small
// one.
size_t firstArenaBlock(size_t length)
{
    return std::min<size_t>(std::max<size_t>(length, 512) * 8, 1024 * 1024);
}
} // namespace

CGenICamParser::CGenICamParser(std::string text, CGenicamPort* port, CGenicamConfig* config)
    : arena(firstArenaBlock(text.size())), ownerPortName("Unused")
{
    build(std::move(text), port, config);
    std::vector<CGenicamNode*>().swap(readOrder);
    std::vector<const std::string*>().swap(readNames);
    nodeBatch.commit();
}

void CGenICamParser::build(std::string text, CGenicamPort* port, CGenicamConfig* config)
{
    // The description ends at its first NUL character.
    const size_t length = strnlen(text.c_str(), text.size());
    if (length > kMaxDescriptionSize)
    {
        SystemLog("CGenICamParser - description of %zu bytes exceeds the limit of %zu bytes",
                  length, kMaxDescriptionSize);
        return;
    }
    text.resize(length);
    xmlText = text;
    preprocessXml(text);
    // The document lives while the nodes are read, parsed in place in the text the arena
    // keeps: the nodes' texts stay views into it. The configuration-file read needs only
    // xmlText afterwards.
    document.reset(new CXML(arena.keepDescription(std::move(text)), CXML::InPlace{}));
    const bool described = document->IsWellFormed() && document->FindElem() &&
                           document->GetTagName() == "RegisterDescription";
    if (described)
    {
        document->IntoElem();
        readNodes();
    }
    document.reset();
    enterReadNodes();
    if (!described)
        return;
    descriptionRead = true;

    UpdateNodeConnections();
    bindOwnerPort(port);
    forEachFetched(readOrder,
                   [&](CGenicamNode* node)
                   {
                       node->setConfig(config);
                       const std::string& portLink = node->link(NodeLinkId::pPort).name;
                       if (!portLink.empty() && portLink != "Device")
                           node->setCachingMode("NoCache");
                   });
    copyPortsFromRoot();
    placePortlessFeatures();
    splitNodemap();
    createUserNodeMaps("Root");
    createUserNodeMapsFlat();
}

CGenICamParser::~CGenICamParser()
{
    // The whole map leaves the registry before any node of it ends, and so do the copies that
    // refer to its nodes: no node call follows a link into an ended node.
    CGenicamNode::withdrawNodes(
        [this](auto visit)
        {
            allNodes.forEachNode(visit);
            for (const auto& split : splitNodeMaps)
                split.second.forEachNode(visit);
            forgetLinkedCopies(visit);
        });
    userNodeTrees.clear();
    // Every node (original or per-port copy) lives in the arena.
    arena.endObjects();
    allNodes.clear();
    splitNodeMaps.clear();
}

NodeMap* CGenICamParser::getNodeMap(std::string name)
{
    std::lock_guard<std::recursive_mutex> lock(g_nodeValueLock);
    return &userNodeTrees[name];
}

NodeMap* CGenICamParser::getNodeMapFlat(std::string name)
{
    std::lock_guard<std::recursive_mutex> lock(g_nodeValueLock);
    return &userNodeMapsFlat[name];
}

std::string CGenICamParser::getXmlText()
{
    return xmlText;
}

bool genicamIdMatches(int64_t id, int wanted)
{
    return (static_cast<uint64_t>(id) >> 32) == 0 &&
           static_cast<uint32_t>(id) == static_cast<uint32_t>(wanted);
}

NodeMap* CGenICamParser::getEventNodeMap(int eventId)
{
    std::lock_guard<std::recursive_mutex> lock(g_nodeValueLock);
    for (auto& split : splitNodeMaps)
    {
        CGenicamNode* portNode = split.second.nodeOf(split.first);
        if (!portNode)
            return nullptr;
        int64_t id = 0;
        if (!portNode->getEventID(&id) && genicamIdMatches(id, eventId))
            return &userNodeMapsFlat[split.first];
    }
    return nullptr;
}

bool CGenICamParser::bindPortNodes(CGenicamPort* port)
{
    if (!port)
        return false;
    for (auto& entry : allNodes)
    {
        CGenicamNode* node = entry.second.node;
        int64_t id = 0;
        if (node && node->interfaceKind() == InterfaceKind::IPort && !node->getEventID(&id))
            node->setPort(port);
    }
    return true;
}

void CGenICamParser::invalidateAll()
{
    std::lock_guard<std::recursive_mutex> lock(g_nodeValueLock);
    auto invalidate = [](NodeMap& map)
    {
        for (auto& entry : map)
            if (entry.second.node)
                entry.second.node->invalidate();
    };
    invalidate(allNodes);
    for (auto& split : splitNodeMaps)
        invalidate(split.second);
}
