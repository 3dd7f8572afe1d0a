// Linking, port binding, the per-port split and the user node maps.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/genicam/NodeTestFixture.h"
#include "tests/support/Description.h"
#include "tests/support/TraceCapture.h"
#include "tlconsumer/genicam/NodeGlobals.h"

namespace
{

// A camera-like description: Device port, a chunk port, categories, registers.
std::string cameraBody()
{
    // ChunkDataControl lists ChunkWidth, read through ChunkPort, and ChunkEnable, read through
    // Device, so it belongs to both ports; several tests rest on this. WidthReg is the one
    // register that is both cached and invalidated. Adding or renaming a feature here changes the
    // name lists, counts and indices the tests compare.
    return "<Category Name=\"Root\"><pFeature>DeviceControl</pFeature>"
           "<pFeature>ChunkDataControl</pFeature></Category>"
           "<Category Name=\"DeviceControl\"><pFeature>Width</pFeature>"
           "<pFeature>Start</pFeature><pFeature>Mode</pFeature><pFeature>RawReg</pFeature>"
           "<pFeature>Gain</pFeature><pFeature>Name</pFeature><pFeature>Blob</pFeature>"
           "<pFeature>Flag</pFeature><pFeature>Knife</pFeature></Category>"
           "<Category Name=\"ChunkDataControl\"><pFeature>ChunkWidth</pFeature>"
           "<pFeature>ChunkEnable</pFeature></Category>"
           "<Port Name=\"Device\"/>"
           "<Port Name=\"ChunkPort\"><ChunkID>1234</ChunkID></Port>"
           "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>0</Min><Max>4096</Max></Integer>"
           "<IntReg Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length>"
           "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
           "<pInvalidator>Mode</pInvalidator></IntReg>"
           "<Command "
           "Name=\"Start\"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>"
           "<IntReg Name=\"StartReg\"><Address>0x104</Address><Length>4</Length>"
           "<AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>"
           "<Enumeration Name=\"Mode\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
           "<EnumEntry Name=\"B\"><Value>1</Value></EnumEntry><pValue>ModeReg</pValue>"
           "<pSelected>Gain</pSelected></Enumeration>"
           "<IntReg Name=\"ModeReg\"><Address>0x108</Address><Length>4</Length>"
           "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
           "<IntReg Name=\"RawReg\"><Address>0x10C</Address><Length>4</Length>"
           "<AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>"
           "<Float Name=\"Gain\"><pValue>GainReg</pValue></Float>"
           "<FloatReg Name=\"GainReg\"><Address>0x110</Address><Length>4</Length>"
           "<AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>"
           "<StringReg Name=\"Name\"><Address>0x200</Address><Length>16</Length>"
           "<AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>"
           "<Register Name=\"Blob\"><Address>0x300</Address><Length>4</Length>"
           "<AccessMode>RO</AccessMode><pPort>Device</pPort></Register>"
           "<Boolean Name=\"Flag\"><pValue>ModeReg</pValue></Boolean>"
           "<IntSwissKnife Name=\"Knife\"><Formula>1</Formula></IntSwissKnife>"
           "<Integer Name=\"ChunkWidth\"><pValue>ChunkWidthReg</pValue></Integer>"
           "<IntReg Name=\"ChunkWidthReg\"><Address>0</Address><Length>4</Length>"
           "<AccessMode>RO</AccessMode><pPort>ChunkPort</pPort><Cachable>WriteAround</Cachable>"
           "</IntReg>"
           "<Boolean Name=\"ChunkEnable\"><pValue>ChunkEnableReg</pValue></Boolean>"
           "<IntReg Name=\"ChunkEnableReg\"><Address>0x400</Address><Length>4</Length>"
           "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
}

TEST(ParserLink, DevicePortIsBoundAndFeaturesAreInTheFlatMap)
{
    ParsedDescription d(describe(cameraBody()));

    EXPECT_EQ("Device", d.parser->ownerPortName);
    // The port node carries the very port object the parser was given, not a copy; nodes likewise
    // share the caller's config. Both must therefore outlive the parser.
    EXPECT_EQ(&d.port, d.node("Device")->port());
    EXPECT_EQ(&d.config, d.node("Width")->config());
    EXPECT_EQ("WriteThrough", d.node("WidthReg")->cachingMode());

    NodeMap* flat = d.parser->getNodeMapFlat("Device");
    std::vector<std::string> names;
    int64_t expectedIndex = 0;
    for (auto& entry : *flat)
    {
        names.push_back(entry.first);
        // Indices follow name order, not the order in the category: Blob gets 0 and Width 7,
        // although DeviceControl lists Width first.
        EXPECT_EQ(expectedIndex++, entry.second.index) << entry.first;
    }
    // Flat kinds only: no category, IntReg, FloatReg, SwissKnife or port.
    // ChunkWidth reads through the chunk port only.
    const std::vector<std::string> expected = {"Blob", "ChunkEnable", "Flag",  "Gain",
                                               "Mode", "Name",        "Start", "Width"};
    EXPECT_EQ(expected, names);

    // The user maps hold the nodes of the device port's split map: a node of that port only
    // is the node as read; one of two ports (ChunkDataControl) has a copy in each map.
    CGenicamNode* width = flat->nodeOf("Width");
    EXPECT_EQ(d.node("Width"), width);
    EXPECT_EQ(d.parser->splitNodeMaps["Device"].nodeOf("Width"), width);
    CGenicamNode* both = d.parser->splitNodeMaps["Device"].nodeOf("ChunkDataControl");
    CGenicamNode* chunkCopy = d.parser->splitNodeMaps["ChunkPort"].nodeOf("ChunkDataControl");
    ASSERT_NE(nullptr, both);
    EXPECT_NE(d.node("ChunkDataControl"), both);
    EXPECT_NE(both, chunkCopy);

    // The value is put straight into the port's memory, so reading it through Width shows that the
    // chain from Width over pValue to WidthReg and the port is linked.
    d.port.pokeU32(0x100, 640, false);
    int64_t v = 0;
    ASSERT_EQ(nullptr, width->getValueInt(&v));
    EXPECT_EQ(640, v);
    ASSERT_EQ(nullptr, width->setValueInt(800));
    // 800 is 0x320, so the write leaves 0x20 at 0x100 and 0x03 at 0x101: the low byte comes first.
    EXPECT_EQ(800u, d.port.byteAt(0x100) | (d.port.byteAt(0x101) << 8));
}

// The tree maps hold what Root lists directly, split by port, while the flat maps hold the
// features beneath. ChunkWidthReg asks for WriteAround in the XML, so finding NoCache on it shows
// that linking overrides the declared mode.
TEST(ParserLink, TreesPerPort)
{
    ParsedDescription d(describe(cameraBody()));

    NodeMap* device = d.parser->getNodeMap("Device");
    ASSERT_EQ(2u, device->size());
    // Name order again: ChunkDataControl gets 0 although Root lists it second. It is in the
    // device's tree because ChunkEnable reads through Device.
    EXPECT_EQ(0, (*device)["ChunkDataControl"].index);
    EXPECT_EQ(1, (*device)["DeviceControl"].index);
    NodeMap* chunk = d.parser->getNodeMap("ChunkPort");
    // DeviceControl reaches nothing on the chunk port, so it has no place in this tree.
    ASSERT_EQ(1u, chunk->size());
    EXPECT_EQ(1u, chunk->count("ChunkDataControl"));
    NodeMap* chunkFlat = d.parser->getNodeMapFlat("ChunkPort");
    ASSERT_EQ(1u, chunkFlat->size());
    // ChunkEnable is missing here although its category is present: a shared category brings along
    // only the features that read through this map's port.
    EXPECT_EQ(1u, chunkFlat->count("ChunkWidth"));

    // Nodes reaching the chunk port are not cached and live in its split map.
    EXPECT_EQ("NoCache", d.node("ChunkWidthReg")->cachingMode());
    NodeMap& chunkSplit = d.parser->splitNodeMaps["ChunkPort"];
    ASSERT_NE(nullptr, chunkSplit.nodeOf("ChunkWidthReg"));
    // A node's links must lead to nodes of the same split map, here the ChunkPort entry beside it.
    EXPECT_EQ(chunkSplit.nodeOf("ChunkPort"),
              chunkSplit.nodeOf("ChunkWidthReg")->link(NodeLinkId::pPort).node);
    EXPECT_EQ(nullptr, chunkSplit.nodeOf("WidthReg"));
    // ChunkDataControl reads through both ports: one copy in each map.
    EXPECT_NE(nullptr, d.parser->splitNodeMaps["Device"].nodeOf("ChunkDataControl"));
    EXPECT_NE(nullptr, chunkSplit.nodeOf("ChunkDataControl"));
}

// The nodes read and the per-port copies pass the node check once the parser is built, all
// with one stamp, and fail it once the parser is gone.
TEST(ParserLink, NodesAndPerPortCopiesAreRegisteredWhileTheParserLives)
{
    // The description is held by pointer so that the parser can be destroyed halfway through the
    // test.
    auto d = std::make_unique<ParsedDescription>(describe(cameraBody()));
    std::vector<CGenicamNode*> nodes;
    // Linking can enter names that have no node; those entries are passed over.
    for (auto& entry : d->parser->allNodes)
        if (entry.second.node)
            nodes.push_back(entry.second.node);
    // A node of one port only is the same object in the split map and in allNodes. Comparing
    // pointers adds just the real copies, so no node is listed twice.
    for (auto& split : d->parser->splitNodeMaps)
        for (auto& entry : split.second)
            if (entry.second.node != d->node(entry.first))
                nodes.push_back(entry.second.node);
    // Root reaches both ports, so the chunk map must hold a copy of it. This shows that the list
    // really contains copies and not only the nodes as read.
    ASSERT_NE(d->parser->splitNodeMaps["ChunkPort"].nodeOf("Root"), d->node("Root"));
    for (CGenicamNode* node : nodes)
    {
        EXPECT_TRUE(objectIsValid(node, node->creationStamp(), &g_nodeRegistry)) << node->name();
        // One stamp shared by all nodes of the parser, the per-port copies included.
        EXPECT_EQ(node->creationStamp(), nodes.front()->creationStamp()) << node->name();
    }
    // After the reset the node pointers dangle. Only their plain addresses are kept, and these are
    // looked up in the registry without being dereferenced.
    const std::vector<const void*> addresses(nodes.begin(), nodes.end());
    d.reset();
    for (const void* address : addresses)
        EXPECT_FALSE(g_nodeRegistry.Contains(address));
}

TEST(ParserLink, InvalidatorsAreTurnedAround)
{
    ParsedDescription d(describe(cameraBody()));

    // WidthReg names Mode as its invalidator: Mode's dependents hold WidthReg.
    EXPECT_EQ(d.node("WidthReg"), d.node("Mode")->dependents().nodeOf("WidthReg"));
    EXPECT_EQ(0u, d.node("WidthReg")->dependents().count("Mode"));
    // The selector's dependents hold itself and the selected node.
    EXPECT_EQ(d.node("Mode"), d.node("Mode")->dependents().nodeOf("Mode"));
    EXPECT_EQ(d.node("Gain"), d.node("Mode")->dependents().nodeOf("Gain"));
    EXPECT_EQ(d.node("Gain"), d.node("Mode")->selected().nodeOf("Gain"));

    // Writing the selector invalidates the invalidated register's cache.
    CGenicamNode* width = d.feature("Width");
    CGenicamNode* mode = d.feature("Mode");
    // The first read fills WidthReg's cache with 10. The 20 is then put in memory without going
    // through a node, so the second read must still give 10; without that check the test would
    // also pass if nothing were cached.
    d.port.pokeU32(0x100, 10, false);
    int64_t v = 0;
    ASSERT_EQ(nullptr, width->getValueInt(&v));
    d.port.pokeU32(0x100, 20, false);
    ASSERT_EQ(nullptr, width->getValueInt(&v));
    EXPECT_EQ(10, v);
    // Entry B has the value 1, which goes through pValue to ModeReg. WidthReg names Mode, not
    // ModeReg, as its invalidator, so the write has to be made on the feature for the cache to be
    // dropped and 20 to be read.
    ASSERT_EQ(nullptr, mode->setValueString("B"));
    ASSERT_EQ(nullptr, width->getValueInt(&v));
    EXPECT_EQ(20, v);
}

// Two registers that name each other as invalidator (common in camera descriptions): a write
// of either one invalidates the other's cache.
TEST(ParserLink, MutualInvalidatorsKeepBothDirections)
{
    // Both registers are cached, since a stale value could not show otherwise, and each sits
    // behind a plain Integer through which the test reads and writes.
    const std::string body =
        devicePortAndRoot("<pFeature>Low</pFeature><pFeature>High</pFeature>") +
        "<Integer Name=\"Low\"><pValue>LowReg</pValue></Integer>"
        "<Integer Name=\"High\"><pValue>HighReg</pValue></Integer>"
        "<IntReg Name=\"LowReg\"><Address>0x10</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
        "<pInvalidator>HighReg</pInvalidator></IntReg>"
        "<IntReg Name=\"HighReg\"><Address>0x20</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
        "<pInvalidator>LowReg</pInvalidator></IntReg>";
    ParsedDescription d(describe(body));

    // Each register ends up in the other's dependents. Turning the first pair around must not
    // swallow the second, and following the dependents must not run in a circle.
    EXPECT_EQ(d.node("LowReg"), d.node("HighReg")->dependents().nodeOf("LowReg"));
    EXPECT_EQ(d.node("HighReg"), d.node("LowReg")->dependents().nodeOf("HighReg"));

    struct Case
    {
        const char* written;
        const char* cached;
        // Has to be the address of the register behind the feature named in cached, as given in
        // the XML above.
        uint64_t cachedAddress;
    };
    for (const Case& c : {Case{"Low", "High", 0x20}, Case{"High", "Low", 0x10}})
    {
        SCOPED_TRACE(c.written);
        d.port.pokeU32(c.cachedAddress, 1, false);
        int64_t v = 0;
        // This read only fills the cache, and its value is not compared: in the second case Low
        // has just been written with 5, which its cache may still hold.
        ASSERT_EQ(nullptr, d.feature(c.cached)->getValueInt(&v));
        d.port.pokeU32(c.cachedAddress, 2, false);
        // With Low written and High cached: High's register held 1 when read, memory now holds 2,
        // and writing 5 to Low must drop the cached value so that the last read gives 2.
        ASSERT_EQ(nullptr, d.feature(c.written)->setValueInt(5));
        ASSERT_EQ(nullptr, d.feature(c.cached)->getValueInt(&v));
        EXPECT_EQ(2, v);
    }
}

// A feature indexed by a selector: the user map's copy follows the copy of the selector.
TEST(ParserLink, IndexedFeatureFollowsItsSelectorInTheUserMap)
{
    // Gain has three sources, chosen by the selector: index 0 gives the constant 100, index 1 goes
    // over RedGain to the register at 0x20, and an index without an entry falls back to the plain
    // Value, 7.
    const std::string body =
        devicePortAndRoot("<pFeature>Gain</pFeature><pFeature>GainSelector</pFeature>") +
        "<Integer Name=\"GainSelector\"><pValue>SelReg</pValue><pSelected>Gain</pSelected>"
        "</Integer>"
        "<IntReg Name=\"SelReg\"><Address>0x10</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
        "</IntReg>"
        "<Integer Name=\"Gain\"><pIndex>GainSelector</pIndex>"
        "<ValueIndexed Index=\"0\">100</ValueIndexed>"
        "<pValueIndexed Index=\"1\">RedGain</pValueIndexed><Value>7</Value></Integer>"
        "<Integer Name=\"RedGain\"><pValue>RedReg</pValue></Integer>"
        "<IntReg Name=\"RedReg\"><Address>0x20</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
    ParsedDescription d(describe(body));
    d.port.pokeU32(0x20, 55, false);

    CGenicamNode* gain = d.feature("Gain");
    CGenicamNode* selector = d.feature("GainSelector");
    ASSERT_NE(nullptr, gain);
    ASSERT_NE(nullptr, selector);
    // Gain must read its index from the same selector object the user writes. Linked to another
    // copy, it would not see the new selection.
    EXPECT_EQ(selector, gain->link(NodeLinkId::pIndex).node);
    // Being indexed by a selector also makes a feature its dependent, besides being selected by
    // it.
    EXPECT_EQ(gain, selector->dependents().nodeOf("Gain"));

    // The selector's register has not been written yet and reads 0, which gives 100. Selector 1
    // gives the 55 poked at 0x20, and 2 has no entry, which gives 7.
    int64_t v = 0;
    ASSERT_EQ(nullptr, gain->getValueInt(&v));
    EXPECT_EQ(100, v);
    ASSERT_EQ(nullptr, selector->setValueInt(1));
    ASSERT_EQ(nullptr, gain->getValueInt(&v));
    EXPECT_EQ(55, v);
    ASSERT_EQ(nullptr, selector->setValueInt(2));
    ASSERT_EQ(nullptr, gain->getValueInt(&v));
    EXPECT_EQ(7, v);
}

// A formula variable naming a node that lives on another port still reads that node in the
// copy of every port the formula is copied to.
TEST(ParserLink, VariablesResolveAcrossPorts)
{
    // ChunkScale's value is a constant, but its pMax leads to a register on ChunkPort. A limit
    // alone is therefore enough to tie a node to a port.
    const std::string body =
        devicePortAndRoot("<pFeature>Sum</pFeature><pFeature>ChunkControl</pFeature>") +
        "<Port Name=\"ChunkPort\"><ChunkID>1234</ChunkID></Port>"
        "<Category Name=\"ChunkControl\"><pFeature>ChunkScale</pFeature></Category>"
        "<Integer Name=\"ChunkScale\"><Value>3</Value><pMax>ChunkMax</pMax></Integer>"
        "<IntReg Name=\"ChunkMax\"><Address>0</Address><Length>4</Length>"
        "<AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>"
        "<Integer Name=\"Sum\"><pValue>SumKnife</pValue></Integer>"
        "<IntSwissKnife Name=\"SumKnife\"><pVariable Name=\"RAW\">RawReg</pVariable>"
        "<pVariable Name=\"SCALE\">ChunkScale</pVariable><Formula>RAW*SCALE</Formula>"
        "</IntSwissKnife>"
        "<IntReg Name=\"RawReg\"><Address>0x10</Address><Length>4</Length>"
        "<AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>";
    ParsedDescription d(describe(body));
    d.port.pokeU32(0x10, 5, false);
    // The precondition of the test: if the device's map held ChunkScale, the formula could find it
    // there and nothing would be resolved across ports.
    ASSERT_EQ(nullptr, d.parser->splitNodeMaps["Device"].nodeOf("ChunkScale"));

    CGenicamNode* sum = d.feature("Sum");
    ASSERT_NE(nullptr, sum);
    int64_t v = 0;
    ASSERT_EQ(nullptr, sum->getValueInt(&v));
    // RAW is the 5 poked at 0x10 and SCALE the constant 3, so RAW*SCALE is 15.
    EXPECT_EQ(15, v);
}

// Every feature the categories reach is in the map of the port it reads through; one that
// reads through no port (a constant, a selector over a plain Integer) is in the owner's map,
// also where its category otherwise reaches only an event port. A value read through a
// selector's pIndex or pValueIndexed reads through those nodes' ports.
TEST(ParserLink, FeaturesReachedFromRootAreInThePortMapTheyLiveOn)
{
    // EventNotification has no port of its own. It reads over NotificationValue, whose index
    // entries lead to two registers on Device, one per event. In the other category only the
    // timestamp's register is on EventPort.
    const std::string body =
        devicePortAndRoot("<pFeature>EventControl</pFeature>") +
        "<Port Name=\"EventPort\"><EventID>9001</EventID></Port>"
        "<Category Name=\"EventControl\"><pFeature>EventSelector</pFeature>"
        "<pFeature>EventNotification</pFeature><pFeature>EventExposureEndData</pFeature>"
        "</Category>"
        "<Category Name=\"EventExposureEndData\"><pFeature>EventExposureEnd</pFeature>"
        "<pFeature>EventExposureEndTimestamp</pFeature></Category>"
        "<Enumeration Name=\"EventSelector\"><EnumEntry Name=\"ExposureEnd\"><Value>36865</Value>"
        "</EnumEntry><EnumEntry Name=\"FrameStart\"><Value>36866</Value></EnumEntry>"
        "<pValue>SelectorValue</pValue><pSelected>EventNotification</pSelected></Enumeration>"
        "<Integer Name=\"SelectorValue\"><Value>36865</Value></Integer>"
        "<Enumeration Name=\"EventNotification\"><EnumEntry Name=\"Off\"><Value>0</Value>"
        "</EnumEntry><EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
        "<pValue>NotificationValue</pValue></Enumeration>"
        "<Integer Name=\"NotificationValue\"><pIndex>SelectorValue</pIndex>"
        "<pValueIndexed Index=\"36865\">ExposureEndNotify</pValueIndexed>"
        "<pValueIndexed Index=\"36866\">FrameStartNotify</pValueIndexed>"
        "<pValueDefault>ExposureEndNotify</pValueDefault></Integer>"
        "<IntReg Name=\"ExposureEndNotify\"><Address>0x10</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
        "<IntReg Name=\"FrameStartNotify\"><Address>0x14</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
        "<Integer Name=\"EventExposureEnd\"><Value>36865</Value></Integer>"
        "<Integer Name=\"EventExposureEndTimestamp\"><pValue>TimestampReg</pValue></Integer>"
        "<IntReg Name=\"TimestampReg\"><Address>0</Address><Length>8</Length>"
        "<AccessMode>RO</AccessMode><pPort>EventPort</pPort></IntReg>";
    ParsedDescription d(describe(body));
    // Puts the ExposureEnd notification register at 1, the value of entry On.
    d.port.pokeU32(0x10, 1, false);

    NodeMap* device = d.parser->getNodeMapFlat("Device");
    // The three names get here in different ways: EventNotification through its indexed registers
    // on Device, EventSelector and the constant EventExposureEnd because they read through no port
    // and fall to the owner's map.
    for (const char* name : {"EventSelector", "EventNotification", "EventExposureEnd"})
        EXPECT_NE(nullptr, device->nodeOf(name)) << name;
    EXPECT_EQ(nullptr, device->nodeOf("EventExposureEndTimestamp"));
    EXPECT_EQ(1u, d.parser->getNodeMap("Device")->count("EventControl"));

    // The EventID text 9001 is taken as hexadecimal: 0x9001 is 36865, the number the ExposureEnd
    // entry carries.
    NodeMap* event = d.parser->getEventNodeMap(0x9001);
    ASSERT_NE(nullptr, event);
    EXPECT_NE(nullptr, event->nodeOf("EventExposureEndTimestamp"));
    // A constant that reads through no port is in the event's map too, next to the timestamp of
    // its category, as well as in the owner's. EventNotification reads only through Device and
    // stays out.
    EXPECT_NE(nullptr, event->nodeOf("EventExposureEnd"));
    EXPECT_EQ(nullptr, event->nodeOf("EventNotification"));

    std::string text;
    ASSERT_EQ(nullptr, device->nodeOf("EventSelector")->getValueString(&text));
    EXPECT_EQ("ExposureEnd", text);
    ASSERT_EQ(nullptr, device->nodeOf("EventNotification")->getValueString(&text));
    EXPECT_EQ("On", text);
    // The selector's value becomes 36866, so NotificationValue now picks FrameStartNotify at 0x14.
    // Writing On must put its 1 there and not at 0x10, where the first event's register is.
    ASSERT_EQ(nullptr, device->nodeOf("EventSelector")->setValueString("FrameStart"));
    ASSERT_EQ(nullptr, device->nodeOf("EventNotification")->setValueString("On"));
    EXPECT_EQ(1u, d.port.byteAt(0x14));
    int64_t v = 0;
    ASSERT_EQ(nullptr, device->nodeOf("EventExposureEnd")->getValueInt(&v));
    EXPECT_EQ(36865, v);
}

TEST(ParserLink, MissingFeatureGoesToTheSystemLog)
{
    // The capture has to start before the parser is built, because the reports are written during
    // construction.
    TraceCapture capture{false};
    ParsedDescription d(
        describe(devicePortAndRoot("<pFeature>Ghost</pFeature><pFeature>A</pFeature>") +
                 "<Integer Name=\"A\"><Value>1</Value></Integer>"));

    // find() is used because nodeOf() returns null both for a name that is absent and for an entry
    // without a node; here the entry has to exist.
    auto it = d.parser->allNodes.find("Ghost");
    ASSERT_NE(d.parser->allNodes.end(), it);
    EXPECT_EQ(nullptr, it->second.node);
    EXPECT_NE(std::string::npos,
              capture.text().find("CGenICamParser::splitNodemap - node from Ghost is NULL!"));
    NodeMap* flat = d.parser->getNodeMapFlat("Device");
    EXPECT_EQ(1u, flat->size());
    EXPECT_EQ(1u, flat->count("A"));
    // The user maps never hold an entry without a node.
    EXPECT_EQ(0u, d.parser->getNodeMap("Device")->count("Ghost"));
}

// The names linking enters without a node: the link walk reports those that sort after the
// node naming them first (it meets them later in name order), the split reports them all, in
// name order; they are numbered in the order they were entered, the port's map in name order.
TEST(ParserLink, NamesWithoutANodeAreReportedInNameOrder)
{
    // Must stand before the description, since linking and splitting write their reports while the
    // parser is built.
    TraceCapture capture{false};
    ParsedDescription d(describe(
        devicePortAndRoot("<pFeature>Zebra</pFeature><pFeature>Aardvark</pFeature>"
                          "<pFeature>Cat</pFeature><pFeature>Yak</pFeature>") +
        "<Category Name=\"Cat\"><pFeature>Dog</pFeature><pFeature>Bee</pFeature></Category>"));

    std::vector<std::string> reports;
    std::istringstream lines(capture.text());
    for (std::string line; std::getline(lines, line);)
    {
        // Cutting each line at the class name drops whatever the log puts before it. Lines that do
        // not report a null node are ignored.
        const size_t at = line.find("CGenICamParser::");
        if (at != std::string::npos && line.find("is NULL!") != std::string::npos)
            reports.push_back(line.substr(at));
    }
    // Nodes are linked in name order. Cat enters Bee and Dog; Bee sorts before Cat and has been
    // passed, so only Dog is met. Root then enters Aardvark, Yak and Zebra, and again the first
    // lies behind the walk. Filling the user maps reports just the names missing under Cat.
    const std::vector<std::string> expected = {
        "CGenICamParser::UpdateNodeConnections: node from Dog is NULL!",
        "CGenICamParser::UpdateNodeConnections: node from Yak is NULL!",
        "CGenICamParser::UpdateNodeConnections: node from Zebra is NULL!",
        "CGenICamParser::splitNodemap - node from Aardvark is NULL!",
        "CGenICamParser::splitNodemap - node from Bee is NULL!",
        "CGenICamParser::splitNodemap - node from Dog is NULL!",
        "CGenICamParser::splitNodemap - node from Yak is NULL!",
        "CGenICamParser::splitNodemap - node from Zebra is NULL!",
        "CGenICamParser::fillUserNodeMapRecursive - node from Bee is NULL!",
        "CGenICamParser::fillUserNodeMapRecursive - node from Dog is NULL!",
    };
    EXPECT_EQ(expected, reports);
    // The port's map numbers its nodes in name order.
    int64_t position = 0;
    for (auto& entry : d.parser->splitNodeMaps["Device"])
        EXPECT_EQ(position++, entry.second.index) << entry.first;
    // Three entries means that none of the five names without a node has come into the port's map.
    EXPECT_EQ(3, position);
    // Five entries have no node, so the rest of the map is what was read, and numbering goes on
    // from that count. Cat is linked before Root, which puts Bee and Dog ahead of Aardvark. Within
    // one category, names are entered in name order: Bee before Dog, although Dog is listed first.
    const int64_t read = static_cast<int64_t>(d.parser->allNodes.size()) - 5;
    int64_t next = read;
    for (const char* name : {"Bee", "Dog", "Aardvark", "Yak", "Zebra"})
        EXPECT_EQ(next++, d.parser->allNodes.at(name).index) << name;
}

// A category naming an undefined feature: the features after it in the category are the same
// objects as everywhere else in the user maps, so all views of one register share its cache.
TEST(ParserLink, MissingFeatureLeavesTheOtherFeaturesShared)
{
    TraceCapture quiet{false};
    ParsedDescription d(
        describe(devicePortAndRoot("<pFeature>Cat</pFeature><pFeature>Ghost</pFeature>"
                                   "<pFeature>Width</pFeature>") +
                 "<Category Name=\"Cat\"><pFeature>Width</pFeature><pFeature>WidthView</pFeature>"
                 "</Category>"
                 "<Integer Name=\"Width\"><pValue>WidthReg</pValue></Integer>"
                 "<Integer Name=\"WidthView\"><pValue>WidthReg</pValue></Integer>"
                 "<IntReg Name=\"WidthReg\"><Address>0x10</Address><Length>4</Length>"
                 "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"));
    // Width is reached twice, from Cat and directly from Root, with Ghost between them in Root's
    // list. The comparisons require one object whether it is found in the split map, the flat map,
    // the tree or Root's own feature list.
    NodeMap& copies = d.parser->splitNodeMaps["Device"];
    EXPECT_EQ(copies.nodeOf("Width"), d.feature("Width"));
    EXPECT_EQ(copies.nodeOf("Width"), d.parser->getNodeMap("Device")->nodeOf("Width"));
    EXPECT_EQ(copies.nodeOf("Width"), copies.nodeOf("Root")->features().nodeOf("Width"));
    // The missing name is dropped from the copied category, so walking its features does not meet
    // a null node.
    EXPECT_EQ(nullptr, copies.nodeOf("Root")->features().nodeOf("Ghost"));

    d.port.pokeU32(0x10, 640, false);
    // This read comes before the write so that WidthReg has already delivered 640. If Width and
    // WidthView had separate register objects, the view could go on returning that value after 800
    // is written.
    EXPECT_EQ(640, readInt(d.feature("WidthView")));
    ASSERT_EQ(nullptr, d.feature("Width")->setValueInt(800));
    EXPECT_EQ(800, readInt(d.feature("WidthView")));
}

TEST(ParserLink, LookupsOfUnknownNames)
{
    ParsedDescription d(describe(cameraBody()));

    // This check must come before the lookup: asking for an unknown port enters an empty map under
    // that name, as the count of 1 afterwards shows.
    EXPECT_EQ(0u, d.parser->userNodeMapsFlat.count("Nobody"));
    NodeMap* flat = d.parser->getNodeMapFlat("Nobody");
    ASSERT_NE(nullptr, flat);
    EXPECT_TRUE(flat->empty());
    EXPECT_EQ(1u, d.parser->userNodeMapsFlat.count("Nobody"));
    EXPECT_TRUE(d.parser->getNodeMap("Nobody")->empty());
    // An unknown event gives null, not an empty map as with ports, so callers have to test the
    // pointer.
    EXPECT_EQ(nullptr, d.parser->getEventNodeMap(0x9001));
}

TEST(ParserLink, ProducerDescriptionWithOtherPortName)
{
    const std::string body = "<Category Name=\"Root\"><pFeature>Count</pFeature></Category>"
                             "<Port Name=\"TLPort\"/>"
                             "<Integer Name=\"Count\"><pValue>CountReg</pValue></Integer>"
                             "<IntReg Name=\"CountReg\"><Address>8</Address><Length>4</Length>"
                             "<AccessMode>RO</AccessMode><pPort>TLPort</"
                             "pPort><Cachable>WriteThrough</Cachable></IntReg>";
    // The second argument names the test's port. It has to match the Port node in the XML for that
    // node to be bound.
    ParsedDescription d(describe(body), "TLPort");

    EXPECT_EQ("TLPort", d.parser->ownerPortName);
    // CountReg asks for WriteThrough but ends uncached, whereas a register with the same mode on a
    // port named Device keeps it, as WidthReg does in the camera description.
    EXPECT_EQ("NoCache", d.node("CountReg")->cachingMode());
    d.port.pokeU32(8, 3, false);
    int64_t v = 0;
    ASSERT_EQ(nullptr, d.feature("Count")->getValueInt(&v));
    EXPECT_EQ(3, v);
    // Memory changes from 3 to 4 without a write through a node. With no caching the next read has
    // to see it at once.
    d.port.pokeU32(8, 4, false);
    ASSERT_EQ(nullptr, d.feature("Count")->getValueInt(&v));
    EXPECT_EQ(4, v);
}

TEST(ParserLink, NoPortOfTheOwnersNameLeavesNodesUnbound)
{
    const std::string body = "<Category Name=\"Root\"><pFeature>Count</pFeature></Category>"
                             "<Integer Name=\"Count\"><pValue>CountReg</pValue></Integer>"
                             "<IntReg Name=\"CountReg\"><Address>8</Address><Length>4</Length>"
                             "<AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>";
    ParsedDescription d(describe(body));

    // The XML refers to Device but defines no such port, so the parser falls back to the owner
    // name Unused. The features are still listed, under that name.
    EXPECT_EQ("Unused", d.parser->ownerPortName);
    NodeMap* flat = d.parser->getNodeMapFlat("Unused");
    ASSERT_NE(nullptr, flat->nodeOf("Count"));
    int64_t v = 0;
    // The register has no port to read from. The feature can be looked up, but reading it must
    // return an error text instead of crashing.
    const char* error = flat->nodeOf("Count")->getValueInt(&v);
    ASSERT_NE(nullptr, error);
    EXPECT_STRNE("", error);
}

TEST(ParserLink, DescriptionWithoutRootHasNoUserMaps)
{
    ParsedDescription d(
        describe("<Port Name=\"Device\"/><Integer Name=\"A\"><Value>1</Value></Integer>"));
    // The split by port does not depend on Root, so A is in the device's map. The user maps are
    // filled by walking down from Root and stay empty without it.
    EXPECT_EQ(1u, d.parser->splitNodeMaps.size());
    EXPECT_NE(nullptr, d.parser->splitNodeMaps["Device"].nodeOf("A"));
    EXPECT_TRUE(d.parser->userNodeTrees.empty());
    EXPECT_TRUE(d.parser->getNodeMapFlat("Device")->empty());
}

TEST(ParserLink, CategoryCyclesEndTheWalk)
{
    // C1 and C2 name each other, and C2 also names Root, so the walk meets both a loop between
    // categories and one back to its start.
    const std::string body =
        devicePortAndRoot("<pFeature>C1</pFeature>") +
        "<Category Name=\"C1\"><pFeature>C2</pFeature><pFeature>A</pFeature></Category>"
        "<Category Name=\"C2\"><pFeature>C1</pFeature><pFeature>Root</pFeature>"
        "<pFeature>B</pFeature></Category>"
        "<Integer Name=\"A\"><Value>1</Value></Integer><Integer "
        "Name=\"B\"><Value>2</Value></Integer>";
    ParsedDescription d(describe(body));
    NodeMap* flat = d.parser->getNodeMapFlat("Device");
    // A and B are each entered once however often their categories are met, and categories do not
    // count in the flat map.
    EXPECT_EQ(2u, flat->size());
    EXPECT_EQ(1u, flat->count("A"));
    EXPECT_EQ(1u, flat->count("B"));
}

// Cycles among values make reads fail with an error text instead of recursing.
TEST(ParserLink, ValueCyclesFailWithAText)
{
    // Three kinds of loop: A and B through pValue, R and K through an address computed by a
    // formula that reads R, and S, which names itself. Root does not list B, K or S, so the nodes
    // are fetched from the full node list and not as features.
    const std::string body =
        devicePortAndRoot("<pFeature>A</pFeature><pFeature>R</pFeature>") +
        "<Integer Name=\"A\"><pValue>B</pValue></Integer>"
        "<Integer Name=\"B\"><pValue>A</pValue></Integer>"
        "<IntReg Name=\"R\"><pAddress>K</pAddress><Length>4</Length><pPort>Device</pPort></IntReg>"
        "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">R</pVariable><Formula>X</Formula>"
        "</IntSwissKnife>"
        "<Integer Name=\"S\"><pValue>S</pValue></Integer>";
    ParsedDescription d(describe(body));
    for (const char* name : {"A", "B", "K", "S"})
    {
        SCOPED_TRACE(name);
        ASSERT_NE(nullptr, d.node(name));
        // The loop between R and K is entered at K: its variable reads R, which needs its address
        // from K again. That second visit has to be noticed and turned into an error.
        int64_t v = 0;
        const char* error = d.node(name)->getValueInt(&v);
        ASSERT_NE(nullptr, error);
        EXPECT_STRNE("", error);
    }
}

TEST(ParserLink, DanglingLinksStayUnresolved)
{
    TraceCapture capture{false};
    const std::string body =
        devicePortAndRoot("<pFeature>A</pFeature>") +
        "<Integer Name=\"A\"><pIsAvailable>Nowhere</pIsAvailable><pValue>Missing</pValue>"
        "</Integer>"
        "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">Zzz</pVariable><Formula>X</Formula>"
        "</IntSwissKnife>";
    ParsedDescription d(describe(body));

    // Links only look names up; variables add an entry without a node.
    EXPECT_EQ(0u, d.parser->allNodes.count("Missing"));
    // Zzz sorts after K, the node that names it, so the link walk still meets the new entry and
    // reports it.
    ASSERT_EQ(1u, d.parser->allNodes.count("Zzz"));
    EXPECT_EQ(nullptr, d.parser->allNodes.nodeOf("Zzz"));
    EXPECT_NE(std::string::npos,
              capture.text().find("CGenICamParser::UpdateNodeConnections: node from Zzz is NULL!"));
    int64_t v = 0;
    // A link whose target does not exist counts as not given: A can be read without an error
    // despite its unknown availability node and value node. A formula has no such fallback, so K
    // fails when its variable has no node.
    EXPECT_EQ(nullptr, d.feature("A")->getValueInt(&v));
    EXPECT_NE(nullptr, d.node("K")->getValueInt(&v));
}

} // namespace
