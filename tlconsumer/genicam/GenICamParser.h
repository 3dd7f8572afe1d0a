// GenICam description parser: turns the XML description of one module into its node maps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamPort.h"
#include "tlconsumer/genicam/NodeArena.h"
#include "tlconsumer/genicam/TextTable.h"

namespace DIVazadeviv
{
namespace System
{
class CXML;
}
} // namespace DIVazadeviv

// Owns every node it creates, all made in its arena. allNodes holds every node by name; once
// split, a node of one port lives in that port's map of splitNodeMaps, and a node of several
// ports has a copy in each of their maps (allNodes keeps the original). The user maps point to
// the split maps.
// Index of the nodes read, by name, in eight bytes a slot: the name's hash and the node's
// position in the reading order, where the name itself is found.
class ReadIndex
{
public:
    // The node of name, or null.
    CGenicamNode* find(std::string_view name, const std::vector<CGenicamNode*>& nodes) const;
    // Enters nodes[position], whose name the index lacks.
    void insert(const std::vector<CGenicamNode*>& nodes, size_t position);
    void clear();

private:
    static uint32_t hash(std::string_view name);
    // Slots of (hash << 32) | (position + 1), 0 when free; at most half used.
    std::vector<uint64_t> m_slots;
    size_t m_count = 0;
};

class CGenICamParser
{
    // The nodes and their texts; declared first, so it ends last.
    NodeArena arena;
    // The registration of the nodes made here, committed once they are built (and, after a
    // failed build, before the arena ends them).
    NodeRegistrationBatch nodeBatch;

public:
    // Builds the whole pipeline: preprocessing, parsing, reading, linking, port binding,
    // per-port split and user maps. port and config belong to the caller.
    CGenICamParser(std::string xmlText, CGenicamPort* port, CGenicamConfig* config);
    ~CGenICamParser();
    CGenICamParser(const CGenICamParser&) = delete;
    CGenICamParser& operator=(const CGenICamParser&) = delete;

    // Lookups by node-map (port) name; an unknown name gets an empty map. Never null.
    NodeMap* getNodeMap(std::string name);
    NodeMap* getNodeMapFlat(std::string name);
    // Flat map of the port whose port node has this event id, or null.
    NodeMap* getEventNodeMap(int eventId);
    std::string getXmlText();
    // Gives port to every port node of allNodes that has an event id.
    bool bindPortNodes(CGenicamPort* port);
    // Clears the cached value of every node, the per-port copies included; never fails.
    void invalidateAll();

    // True when the description was well-formed with a "RegisterDescription" root and its
    // nodes were read.
    bool hasDescription() const { return descriptionRead; }

    // Enters each feature of the category root into tree (index: its position among the
    // features) unless tree holds the name with a node; features without a node are left
    // out. No category: nothing.
    static void fillTree(CGenicamNode* root, NodeMap& tree);
    // Enters every node of the flat kinds (Integer, Boolean, Command, Float, Enumeration,
    // StringReg, Register) below features into flat, descending into categories; a category
    // is walked once. report: entries without a node go to the system log.
    static void fillFlat(NodeMap& flat, NodeMap* features, std::set<const NodeMap*>& walked,
                         bool report);

    // Largest description text that is parsed at all.
    static constexpr size_t kMaxDescriptionSize = 64u * 1024u * 1024u;

    std::map<std::string, NodeMap> userNodeTrees;
    std::map<std::string, NodeMap> userNodeMapsFlat;
    NodeMap allNodes;
    std::string xmlText;
    // The parsed description while the nodes are read; null before and after.
    std::unique_ptr<DIVazadeviv::System::CXML> document;
    std::string ownerPortName;
    std::map<std::string, NodeMap> splitNodeMaps;

    // Rewrites a description's text into the form the readers take: Groups and comments
    // erased, each StructReg's entries as MaskedIntRegs.
    static void preprocessXml(std::string& text);

private:
    // Calls visit with each node of the chunk and event copies that refer to nodes of this
    // parser, and forgets those copies (the parser's end withdraws them with its own nodes).
    void forgetLinkedCopies(const std::function<void(CGenicamNode*)>& visit) const;
    // The pipeline of the constructor, before the nodes are registered.
    void build(std::string text, CGenicamPort* port, CGenicamConfig* config);
    void readNodes();

    // Element readers; each reads the current element of document into node.
    void readCommon(CGenicamNode* node);
    void readRegister(CGenicamNode* node);
    void readIntReg(CGenicamNode* node);
    void readMaskedIntReg(CGenicamNode* node);
    void readFloatReg(CGenicamNode* node);
    void readCategory(CGenicamNode* node);
    void readInteger(CGenicamNode* node);
    void readFloat(CGenicamNode* node);
    void readBoolean(CGenicamNode* node);
    void readCommand(CGenicamNode* node);
    void readEnumeration(CGenicamNode* node);
    void readEnumEntry(CGenicamNode* node);
    void readString(CGenicamNode* node);
    void readIntSwissKnife(CGenicamNode* node);
    void readSwissKnife(CGenicamNode* node);
    void readIntConverter(CGenicamNode* node);
    void readConverter(CGenicamNode* node);
    void readPort(CGenicamNode* node);
    void readElement(std::string_view tag, CGenicamNode* node);
    CGenicamNode* nodeFor(std::string_view name, std::string_view tag);
    // Enters the nodes read into allNodes, numbered in reading order; builds the tree in name
    // order so that walks in name order go through memory in order.
    void enterReadNodes();

    // Node-map building after reading.
    void UpdateNodeConnections();
    // Enters every register that names a "pInvalidator" into the dependents of the node it
    // names.
    void turnInvalidatorsAround();
    void linkNode(CGenicamNode* node);
    void bindOwnerPort(CGenicamPort* port);
    void copyPortsFromRoot();
    // A feature the categories reach that reads through no port of its own (it took its
    // parent's port names) lives on the owner's port too, and so do the nodes it reads and the
    // categories that lead to it.
    void placePortlessFeatures();
    void splitNodemap();
    void createUserNodeMaps(std::string rootName);
    void createUserNodeMapsFlat();
    void fillUserNodeMapRecursive(std::string mapName, NodeMap* features);
    // The node of name in allNodes; lookupOrAdd adds an entry without a node for a name it
    // does not find.
    CGenicamNode* lookupOrAdd(const std::string& name);
    CGenicamNode* lookup(std::string_view name);
    NodeMap::iterator findNode(std::string_view name);

    // From this many nodes on, the name index outgrows the processor's caches: linking
    // fetches its look-ups ahead.
    static constexpr size_t kLargeNodeCount = 16u * 1024u;

    bool descriptionRead = false;
    // Every node read: in reading order, with their index by name, while they are read; in
    // name order (the nodes of allNodes) from then on until the build ends.
    std::vector<CGenicamNode*> readOrder;
    // The names of readOrder's nodes as allNodes holds them, once in name order, until the
    // split: a walk in name order reads them there, one after another.
    std::vector<const std::string*> readNames;
    ReadIndex readIndex;
    // Hash index of allNodes, kept while linking.
    TextTable<NodeMap::iterator> linkIndex;
    // The node being linked, and the names the linking entered into allNodes without a node
    // (in name order once linked; marked when they sort after the node that entered them, as
    // a walk of allNodes in name order meets those), until the split.
    CGenicamNode* linking = nullptr;
    std::vector<std::pair<const std::string*, bool>> entered;
    // Tag of the child the common reader stopped at, for the kind reader that follows; -1
    // when the common reader read every child.
    int pendingTag = -1;
    // The register reader met a child only the IntReg, MaskedIntReg or FloatReg reader reads
    // (Unit, Bit, LSB, MSB); without one, their walk would repeat what the register reader
    // stored and is skipped.
    bool registerKindTagSeen = false;
    // Each register's "pInvalidator" names, in reading order, until they are turned around.
    std::vector<std::pair<CGenicamNode*, std::string_view>> invalidators;
};

// True for the child tags the readers take as common properties (read only while they lead
// an element's children).
bool genicamCommonProperty(std::string_view tag);

// True when id's high 32 bits are 0 and its low 32 bits equal wanted.
bool genicamIdMatches(int64_t id, int wanted);

// Chunk and event node maps copied out of a finished parser. The caller owns dest's nodes
// and frees them with deleteNodeMap. A copy whose nodes refer to nodes of the parser (names
// dest lacks) stays known to the parser until then: the parser's end withdraws its nodes with
// its own, and later calls on them fail as invalid.
bool copyChunkNodes(CGenICamParser* parser, int chunkId, NodeMap* dest);
bool copyEventNodes(CGenICamParser* parser, int eventId, NodeMap* dest);
// Moves the nodes of from, a map of copies, into the empty map to, the parser's knowledge of
// them included.
void moveCopies(NodeMap* from, NodeMap* to);
// Links the chunk maps of one buffer ({chunk id; map made by copyChunkNodes}, in the buffer's
// order) among each other: a node that names a node of another chunk's map reads that map's
// node, and a register of another chunk's port is that chunk's node. When a map still refers
// to nodes of the parser, all of them stay known to it (they reach each other's nodes). False
// without a parser.
bool linkChunkMaps(CGenICamParser* parser, const std::vector<std::pair<int, NodeMap*>>& maps);
bool createUserNodeMap(NodeMap* nodes, NodeMap* dest);
bool createUserNodeMapFlat(NodeMap* tree, NodeMap* dest);
bool bindChunkPort(NodeMap* map, int chunkId, CGenicamPort* port);
bool bindEventPort(NodeMap* map, int eventId, CGenicamPort* port);
// Gives every node of map the configuration sink config: copies report to their owner, not to
// the module they were copied from. False for a null map.
bool bindConfig(NodeMap* map, CGenicamConfig* config);
// Frees the nodes of map, all withdrawn from the registry before the first ends (a parser they
// refer to forgets them at once), and empties it. False for a null map.
bool deleteNodeMap(NodeMap* map);
