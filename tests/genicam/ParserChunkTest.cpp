// Chunk and event node maps copied out of a parser, and their end with it.
#include <gtest/gtest.h>

#include "tests/support/Description.h"

namespace
{

// Exercises the copying of chunk and event nodes out of a parser into separate NodeMaps, the
// binding of data ports to those copies, and what happens to them when the parser is destroyed. A
// copy is selected by the id of its port node, written as hexadecimal text in the description, and
// must be bound to a port before its registers can be read. User maps are derived in two steps,
// first a tree from the copied nodes and then a flat map from the tree. The helper functions
// supply descriptions whose features sit on different ports, so that each test can tell which
// nodes were selected.
std::string chunkAndEventBody()
{
    return devicePortAndRoot("<pFeature>ChunkData</pFeature><pFeature>Events</pFeature>"
                             "<pFeature>Width</pFeature>") +
           "<Category Name=\"ChunkData\"><pFeature>ChunkWidth</pFeature>"
           "<pFeature>ChunkStamp</pFeature></Category>"
           "<Category Name=\"Events\"><pFeature>EventStamp</pFeature></Category>"
           "<Port Name=\"ChunkPort\"><ChunkID>00000A0B</ChunkID></Port>"
           "<Port Name=\"OtherChunk\"><ChunkID>0000000C</ChunkID></Port>"
           "<Port Name=\"EventPort\"><EventID>9001</EventID></Port>"
           "<Integer Name=\"Width\"><pValue>WidthReg</pValue></Integer>"
           "<IntReg Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length>"
           "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
           "<Integer Name=\"ChunkWidth\"><pValue>ChunkWidthReg</pValue></Integer>"
           "<IntReg Name=\"ChunkWidthReg\"><Address>0</Address><Length>4</Length>"
           "<AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>"
           "<Integer Name=\"ChunkStamp\"><pValue>ChunkStampReg</pValue></Integer>"
           "<IntReg Name=\"ChunkStampReg\"><Address>0</Address><Length>8</Length>"
           "<AccessMode>RO</AccessMode><pPort>OtherChunk</pPort></IntReg>"
           "<Integer Name=\"EventStamp\"><pValue>EventStampReg</pValue></Integer>"
           "<IntReg Name=\"EventStampReg\"><Address>8</Address><Length>8</Length>"
           "<AccessMode>RO</AccessMode><pPort>EventPort</pPort></IntReg>";
}

TEST(ParserChunk, ChunkMapCopiesThePortsNodesAndBindsTheChunkPort)
{
    ParsedDescription d(describe(chunkAndEventBody()));
    NodeMap nodes;
    // The id is compared as a number: the text 00000A0B in the description matches 0x0A0B.
    ASSERT_TRUE(copyChunkNodes(d.parser.get(), 0x0A0B, &nodes));

    // The parser keeps a split map for each port name; the copy must hold as many entries as the
    // one for ChunkPort.
    const NodeMap& split = d.parser->splitNodeMaps["ChunkPort"];
    ASSERT_EQ(split.size(), nodes.size());
    int64_t index = 0;
    for (auto& entry : nodes)
    {
        ASSERT_NE(nullptr, entry.second.node) << entry.first;
        // Same name but a different object: the copy must not share nodes with the parser.
        EXPECT_NE(split.nodeOf(entry.first), entry.second.node) << entry.first;
        // Copied entries are numbered from 0 without gaps, in the order of iteration.
        EXPECT_EQ(index++, entry.second.index);
    }
    CGenicamNode* portCopy = nodes.nodeOf("ChunkPort");
    ASSERT_NE(nullptr, portCopy);
    // Links inside the copy must lead to copied nodes. If they still pointed at the parser's
    // nodes, binding the copied port would have no effect on reads.
    EXPECT_EQ(portCopy, nodes.nodeOf("ChunkWidthReg")->link(NodeLinkId::pPort).node);
    EXPECT_EQ(nodes.nodeOf("ChunkWidthReg"),
              nodes.nodeOf("ChunkWidth")->link(NodeLinkId::pValue).node);

    NodeMap tree;
    NodeMap flat;
    ASSERT_TRUE(createUserNodeMap(&nodes, &tree));
    ASSERT_TRUE(createUserNodeMapFlat(&tree, &flat));
    // The tree holds the category alone. ChunkStamp belongs to another port, so it takes no part
    // in this copy.
    ASSERT_EQ(1u, tree.size());
    EXPECT_EQ(1u, tree.count("ChunkData"));
    // The flat map leaves out the category, the register and the port, which leaves ChunkWidth
    // with number 0.
    ASSERT_EQ(1u, flat.size());
    ASSERT_EQ(1u, flat.count("ChunkWidth"));
    EXPECT_EQ(0, flat["ChunkWidth"].index);

    CMemoryPort chunkData("InternalChunkPort");
    chunkData.pokeU32(0, 1920, false);
    ASSERT_TRUE(bindChunkPort(&nodes, 0x0A0B, &chunkData));
    EXPECT_EQ(&chunkData, portCopy->port());
    // Only the port node holds the data port; the register has none of its own and reaches it
    // through its pPort link.
    EXPECT_EQ(nullptr, nodes.nodeOf("ChunkWidthReg")->port());
    // Binding the copy leaves the parser's own port node unbound, so copies can be bound
    // independently of it.
    EXPECT_EQ(nullptr, d.node("ChunkPort")->port());
    int64_t v = 0;
    // The bind was made on nodes, yet the read through flat sees it, so the user map leads into
    // the same copied nodes.
    ASSERT_EQ(nullptr, flat["ChunkWidth"].node->getValueInt(&v));
    EXPECT_EQ(1920, v);
    // Chunk registers are not cached: new chunk data is read again.
    chunkData.pokeU32(0, 1280, false);
    ASSERT_EQ(nullptr, flat["ChunkWidth"].node->getValueInt(&v));
    EXPECT_EQ(1280, v);

    // Comes last because the reads through flat need these nodes; the call also empties the map.
    EXPECT_TRUE(deleteNodeMap(&nodes));
    EXPECT_TRUE(nodes.empty());
}

TEST(ParserChunk, IdsThatMatchNoPort)
{
    ParsedDescription d(describe(chunkAndEventBody()));
    // A chunk id of 0 never matches; neither does an id with high bits.
    for (int id : {0, 0x0A0C, -1})
    {
        SCOPED_TRACE(id);
        NodeMap nodes;
        // An id without a port is not an error: the call returns true and leaves the map empty.
        // False is kept for the null arguments below.
        EXPECT_TRUE(copyChunkNodes(d.parser.get(), id, &nodes));
        EXPECT_TRUE(nodes.empty());
        EXPECT_TRUE(copyEventNodes(d.parser.get(), id, &nodes));
        EXPECT_TRUE(nodes.empty());
    }
    NodeMap nodes;
    EXPECT_FALSE(copyChunkNodes(nullptr, 0x0A0B, &nodes));
    EXPECT_FALSE(copyChunkNodes(d.parser.get(), 0x0A0B, nullptr));
    EXPECT_FALSE(copyEventNodes(nullptr, 0x9001, &nodes));
}

TEST(ParserChunk, EventMapAndEventPortBinding)
{
    ParsedDescription d(describe(chunkAndEventBody()));

    NodeMap* eventFlat = d.parser->getEventNodeMap(0x9001);
    ASSERT_NE(nullptr, eventFlat);
    // The event lookup hands out the parser's own flat map, not a copy, so both calls give the
    // same pointer.
    EXPECT_EQ(eventFlat, d.parser->getNodeMapFlat("EventPort"));
    EXPECT_EQ(1u, eventFlat->count("EventStamp"));
    EXPECT_EQ(nullptr, d.parser->getEventNodeMap(0x9002));

    NodeMap nodes;
    ASSERT_TRUE(copyEventNodes(d.parser.get(), 0x9001, &nodes));
    ASSERT_NE(nullptr, nodes.nodeOf("EventPort"));
    CMemoryPort payload("InternalEventPort");
    // EventStampReg covers 8 bytes from address 8, so the value is placed there and not at the
    // start of the payload.
    payload.pokeU64(8, 0x1122334455667788ull, false);
    ASSERT_TRUE(bindEventPort(&nodes, 0x9001, &payload));
    // A refused bind must leave the earlier one in place: the read below still gets its value from
    // payload.
    EXPECT_FALSE(bindEventPort(&nodes, 0x9001, nullptr));
    EXPECT_FALSE(bindEventPort(nullptr, 0x9001, &payload));
    int64_t v = 0;
    ASSERT_EQ(nullptr, nodes.nodeOf("EventStamp")->getValueInt(&v));
    EXPECT_EQ(0x1122334455667788ll, v);
    EXPECT_TRUE(deleteNodeMap(&nodes));

    // The device's event data port goes to port nodes with an event id, not to "Device".
    CMemoryPort eventData("EventData");
    EXPECT_FALSE(d.parser->bindPortNodes(nullptr));
    ASSERT_TRUE(d.parser->bindPortNodes(&eventData));
    EXPECT_EQ(&eventData, d.node("EventPort")->port());
    EXPECT_EQ(&d.port, d.node("Device")->port());
    // ChunkPort has a chunk id but no event id, so it stays unbound.
    EXPECT_EQ(nullptr, d.node("ChunkPort")->port());
}

TEST(ParserChunk, EventLookupStopsAtASplitMapWithoutItsPortNode)
{
    // The owner's port is not in the description; the lookup walks the split maps in name
    // order and stops at the first one that has no port node of its own name.
    const std::string body = "<Category Name=\"Root\"><pFeature>EventStamp</pFeature></Category>"
                             "<Port Name=\"EventPort\"><EventID>9001</EventID></Port>"
                             "<Integer Name=\"EventStamp\"><pValue>EventStampReg</pValue></Integer>"
                             "<IntReg Name=\"EventStampReg\"><Address>8</Address><Length>8</Length>"
                             "<AccessMode>RO</AccessMode><pPort>EventPort</pPort></IntReg>";
    ParsedDescription found(describe(body), "Nothing");
    // The control case: with the same description and owner port, the lookup succeeds as long as
    // no split map blocks it.
    EXPECT_NE(nullptr, found.parser->getEventNodeMap(0x9001));
    ParsedDescription blocked(describe(body), "Nothing");
    // Indexing inserts an empty map. AAA sorts before EventPort and has no node called AAA, so the
    // walk ends before it reaches the matching port.
    blocked.parser->splitNodeMaps["AAA"];
    EXPECT_EQ(nullptr, blocked.parser->getEventNodeMap(0x9001));
    NodeMap nodes;
    // A blocked lookup makes the copy fail, unlike an unknown id in IdsThatMatchNoPort, which
    // gives true and an empty map.
    EXPECT_FALSE(copyEventNodes(blocked.parser.get(), 0x9001, &nodes));
    EXPECT_TRUE(nodes.empty());
}

TEST(ParserChunk, UserMapsOfPlainNodeMaps)
{
    NodeMap empty;
    NodeMap dest;
    // An empty source is valid and gives an empty result; only a null map is refused.
    EXPECT_TRUE(createUserNodeMap(&empty, &dest));
    EXPECT_TRUE(dest.empty());
    EXPECT_FALSE(createUserNodeMap(nullptr, &dest));
    EXPECT_FALSE(createUserNodeMapFlat(nullptr, &dest));
    EXPECT_TRUE(deleteNodeMap(&empty));
    EXPECT_FALSE(deleteNodeMap(nullptr));

    // Flat numbering is 0..n-1 in name order; the tree keeps its numbers.
    ParsedDescription d(
        describe(devicePortAndRoot("<pFeature>Zeta</pFeature><pFeature>Cat</pFeature>") +
                 "<Category Name=\"Cat\"><pFeature>Alpha</pFeature>"
                 "<pFeature>Reg</pFeature></Category>"
                 "<Integer Name=\"Zeta\"/><Boolean Name=\"Alpha\"/>"
                 "<IntReg Name=\"Reg\"><pPort>Device</pPort></IntReg>"));
    // Works on a local copy of the map, so the number changed next is not written into the
    // parser's entry.
    NodeMap tree = *d.parser->getNodeMap("Device");
    // With two flat entries the numbering can only give 0 and 1, so 7 shows whether the tree's
    // number was carried over or overwritten.
    tree["Zeta"].index = 7;
    NodeMap flat;
    ASSERT_TRUE(createUserNodeMapFlat(&tree, &flat));
    // Alpha is found inside Cat, while Cat itself and the register Reg are left out, even though
    // Reg is listed as a feature.
    ASSERT_EQ(2u, flat.size());
    EXPECT_EQ(0, flat["Alpha"].index);
    EXPECT_EQ(1, flat["Zeta"].index);
    EXPECT_EQ(7, tree["Zeta"].index);
}

// Builds an Integer and the read-only register behind it, named with the suffix Reg. A non-empty
// max adds a pMax link to another node, which is how these descriptions create references that
// leave the port; an empty one adds no link.
std::string integerOn(const std::string& name, const std::string& port, const std::string& max)
{
    return "<Integer Name=\"" + name + "\"><pValue>" + name + "Reg</pValue>" +
           (max.empty() ? "" : "<pMax>" + max + "</pMax>") + "</Integer><IntReg Name=\"" + name +
           "Reg\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>" + "<pPort>" +
           port + "</pPort></IntReg>";
}

// EventLinked and ChunkLinked refer to the camera's Width, ChunkSibling to ChunkLinked (another
// chunk's), ChunkB to ChunkA (another chunk's); EventOwn and ChunkA to nothing outside their
// port.
std::string linkedCopiesBody()
{
    // Every feature is listed under Root, and every event or chunk feature has a port with its own
    // id, so each can be copied separately.
    return devicePortAndRoot("<pFeature>Width</pFeature><pFeature>EventLinked</pFeature>"
                             "<pFeature>EventOwn</pFeature><pFeature>ChunkLinked</pFeature>"
                             "<pFeature>ChunkSibling</pFeature><pFeature>ChunkA</pFeature>"
                             "<pFeature>ChunkB</pFeature>") +
           "<Port Name=\"EventPort\"><EventID>9001</EventID></Port>"
           "<Port Name=\"OwnEventPort\"><EventID>9002</EventID></Port>"
           "<Port Name=\"LinkedChunk\"><ChunkID>00000A0B</ChunkID></Port>"
           "<Port Name=\"SiblingChunk\"><ChunkID>0000000C</ChunkID></Port>"
           "<Port Name=\"ChunkPortA\"><ChunkID>0000000D</ChunkID></Port>"
           "<Port Name=\"ChunkPortB\"><ChunkID>0000000E</ChunkID></Port>" +
           integerOn("Width", "Device", "") + integerOn("EventLinked", "EventPort", "Width") +
           integerOn("EventOwn", "OwnEventPort", "") +
           integerOn("ChunkLinked", "LinkedChunk", "Width") +
           integerOn("ChunkSibling", "SiblingChunk", "ChunkLinked") +
           integerOn("ChunkA", "ChunkPortA", "") + integerOn("ChunkB", "ChunkPortB", "ChunkA");
}

// A copy must end with the parser if its links lead to the parser's nodes, directly or through
// another copy, because those links would dangle. Copies that depend on nothing there stay usable
// until they are deleted.
TEST(ParserChunk, CopiesThatReferToTheParsersNodesEndWithIt)
{
    ParsedDescription d(describe(linkedCopiesBody()));
    CGenICamParser* parser = d.parser.get();
    NodeMap copied;
    NodeMap eventLinked;
    NodeMap eventOwn;
    NodeMap chunkLinked;
    NodeMap chunkSibling;
    NodeMap chunkA;
    NodeMap chunkB;
    NodeMap deleted;
    ASSERT_TRUE(copyEventNodes(parser, 0x9001, &copied));
    // The parser knows the map the copies move to.
    moveCopies(&copied, &eventLinked);
    // The move empties the source, so eventLinked is now the map that must be cleared when the
    // parser ends.
    EXPECT_TRUE(copied.empty());
    ASSERT_TRUE(copyEventNodes(parser, 0x9002, &eventOwn));
    ASSERT_TRUE(copyChunkNodes(parser, 0x0A0B, &chunkLinked));
    ASSERT_TRUE(copyChunkNodes(parser, 0x0C, &chunkSibling));
    ASSERT_TRUE(copyChunkNodes(parser, 0x0D, &chunkA));
    ASSERT_TRUE(copyChunkNodes(parser, 0x0E, &chunkB));
    // Chunk maps are linked in the groups in which they refer to each other. ChunkSibling depends
    // on ChunkLinked, which needs the camera's Width, so both must end with the parser. ChunkB
    // needs only ChunkA, which needs nothing outside its port, so that pair survives.
    ASSERT_TRUE(linkChunkMaps(parser, {{0x0A0B, &chunkLinked}, {0x0C, &chunkSibling}}));
    ASSERT_TRUE(linkChunkMaps(parser, {{0x0D, &chunkA}, {0x0E, &chunkB}}));
    // A map that ends first is forgotten: the parser's end does not touch it.
    ASSERT_TRUE(copyEventNodes(parser, 0x9001, &deleted));
    ASSERT_TRUE(deleteNodeMap(&deleted));

    const struct
    {
        NodeMap* map;
        const char* feature;
        // True if the feature's node must be gone from the node registry once the parser is
        // destroyed.
        bool endsWithParser;
    } cases[] = {
        {&eventLinked, "EventLinked", true}, {&eventOwn, "EventOwn", false},
        {&chunkLinked, "ChunkLinked", true}, {&chunkSibling, "ChunkSibling", true},
        {&chunkA, "ChunkA", false},          {&chunkB, "ChunkB", false},
    };
    // Checked before the parser ends, since a node that was missing from the start would look like
    // one that had ended correctly.
    for (const auto& c : cases)
        ASSERT_NE(nullptr, c.map->nodeOf(c.feature)) << c.feature;
    // The maps outlive the parser from here on, and the raw pointer parser must not be used any
    // more.
    d.parser.reset();
    for (const auto& c : cases)
    {
        // The registry is asked about the pointer instead of calling the node, which may no longer
        // exist.
        EXPECT_EQ(c.endsWithParser, !g_nodeRegistry.Contains(c.map->nodeOf(c.feature)))
            << c.feature;
        // Deleting must succeed for both kinds: it releases the surviving copies and accepts maps
        // whose nodes have already ended.
        EXPECT_TRUE(deleteNodeMap(c.map));
    }
}

} // namespace
