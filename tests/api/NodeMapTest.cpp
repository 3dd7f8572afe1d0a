// KXAPI2::NodeMap lookups and its iterator.
#include "tests/api/NodeApiSupport.h"

namespace
{

class NodeMapTest : public NodeApiTest
{
protected:
    // The two entries of Mode, with the node names Mode_Off and Mode_On and the symbolic names Off
    // and On.
    KXAPI2::NodeMap* modeEntries() const { return node("Mode")->GetEnumNodeList(); }

    // The engine's own map, seen as callers see it.
    static KXAPI2::NodeMap* asPublic(::NodeMap& map) { return &map; }

    ::NodeMap emptyEntries;
    // The tests call through this reference to use the public interface of the engine's map. It is
    // declared after the map because members are initialised in order of declaration.
    KXAPI2::NodeMap& empty = emptyEntries;
};

} // namespace

TEST_F(NodeMapTest, LookupByNameInAFeatureList)
{
    KXAPI2::NodeMap* map = features();
    TraceCapture trace;
    EXPECT_EQ(node("Grid"), map->GetNode("Grid"));
    // Unlike the operator of std::map, this one does not insert a missing name; it throws, as the
    // lookup of "grid" below shows.
    EXPECT_EQ(node("Grid"), (*map)["Grid"]);
    EXPECT_TRUE(map->GetNodePresent("Grid"));
    EXPECT_TRUE(trace.contains("NodeMap; GetNode; The node 'Grid' exists."));
    EXPECT_EQ(map->find("Grid")->second, map->GetNode("Grid"));

    // A marker error that both failed lookups below must leave in place, although each of them
    // throws.
    storeLastError(-1010, "untouched");
    Caught e = caught([&] { map->GetNode("Gridd"); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("The node 'Gridd' does not exist.", e.description);
    EXPECT_EQ("KXAPI2::NodeMap::GetNode", e.function);
    e = caught([&] { (*map)["grid"]; });
    EXPECT_EQ("The node 'grid' does not exist.", e.description) << "names compare exactly";
    EXPECT_EQ("KXAPI2::NodeMap::operator []", e.function);
    // The exception names the operator, but the trace line for the same failure is written under
    // GetNode.
    EXPECT_TRUE(trace.contains("NodeMap; GetNode; The node 'grid' does not exist."));
    int32_t code = 0;
    EXPECT_EQ("untouched", lastErrorText(&code)) << "name lookups leave the last error alone";
    EXPECT_EQ(-1010, code);
}

TEST_F(NodeMapTest, EmptyMapFindsNothingAndNeverFailsWhereItMustNot)
{
    TraceCapture trace;
    const Caught e = caught([&] { empty.GetNode("Width"); });
    EXPECT_EQ("The node 'Width' does not exist.", e.description);
    EXPECT_FALSE(empty.GetNodePresent("Width"));
    EXPECT_TRUE(trace.contains("NodeMap; GetNodePresent; The node 'Width' does not exist."));
    // Both methods return the same number, but each writes a trace line under its own name.
    EXPECT_EQ(0u, empty.size());
    EXPECT_EQ(0u, empty.GetNodeCount());
    EXPECT_TRUE(trace.contains("NodeMap; size; 0"));
    EXPECT_TRUE(trace.contains("NodeMap; GetNodeCount; 0"));
    EXPECT_TRUE(empty.begin() == empty.end());
    EXPECT_TRUE(empty.find("Width") == empty.end());
}

TEST_F(NodeMapTest, EnumerationEntriesAreFoundBySymbolicNameButIteratedByNodeName)
{
    KXAPI2::NodeMap* entries = modeEntries();
    // GetNode compares the symbolic name "On", while the key of the entry in the map is the node
    // name "Mode_On".
    KXAPI2::Node* on = entries->GetNode("On");
    ASSERT_NE(nullptr, on);
    EXPECT_STREQ("Mode_On", on->GetName().get());
    EXPECT_TRUE(entries->GetNodePresent("Off"));

    // The key is not accepted as a symbolic name. The message also differs from that of a feature
    // list: "could not be found" instead of "does not exist".
    const Caught e = caught([&] { entries->GetNode("Mode_On"); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("The node 'Mode_On' could not be found.", e.description);
    EXPECT_FALSE(entries->GetNodePresent("Mode_On"));
    EXPECT_EQ(on, entries->find("Mode_On")->second) << "find compares keys";
    // The reverse case: find() knows only the keys, so the symbolic name leads to the end.
    EXPECT_TRUE(entries->find("On") == entries->end());
}

TEST_F(NodeMapTest, LookupByIndexTakesTheFirstMatchInNameOrder)
{
    KXAPI2::NodeMap* map = features();
    uint64_t i = 0;
    for (KXAPI2::NodeMap::iterator it = map->begin(); it != map->end(); ++it, ++i)
    {
        // The index an element carries is its position in the walk, counted from 0, and
        // GetNodeByIndex uses the same numbering.
        EXPECT_EQ(int64_t(i), it->index) << it->first.get();
        EXPECT_EQ(it->second, map->GetNodeByIndex(i));
    }
    EXPECT_EQ(map->size(), i);

    storeLastError(-1010, "replaced");
    // After the loop i equals the size of the map, so i + 7 lies past the last valid index, size -
    // 1.
    const Caught e = caught([&] { map->GetNodeByIndex(i + 7); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("invalid index " + std::to_string(i + 7), e.description);
    EXPECT_EQ("KXAPI2::NodeMap::GetNodeByIndex", e.function);
    // Unlike a lookup by name, a failed lookup by index replaces the stored error: the marker is
    // gone, the code is -1009 and the text is empty.
    int32_t code = 0;
    EXPECT_EQ("", lastErrorText(&code));
    EXPECT_EQ(-1009, code);
}

TEST_F(NodeMapTest, IteratorWalksInBytewiseNameOrder)
{
    ::NodeMap entries;
    // The names are added out of order and all lead to the same node, as only the keys matter for
    // the walk.
    for (const char* name : {"b", "a", "B", "ab", "\xC3\xA9"})
        entries.add(name, description.feature("Grid"));
    KXAPI2::NodeMap& map = *asPublic(entries);
    std::string order;
    for (KXAPI2::NodeMap::iterator it = map.begin(); it != map.end(); ++it)
        order += std::string(it->first.get()) + ",";
    // Bytes decide the order: B is 0x42, a is 0x61, b is 0x62, and a prefix such as "a" comes
    // before "ab". The last name begins with 0xC3, which sorts last only if bytes compare as
    // unsigned; as a signed char it would be negative and come first.
    EXPECT_EQ("B,a,ab,b,\xC3\xA9,", order);

    KXAPI2::NodeMap::iterator it = map.begin();
    const KXAPI2::_pairnm element = *it;
    EXPECT_STREQ("B", element.first.get());
    EXPECT_EQ(node("Grid"), element.second);
    KXAPI2::NodeMap::iterator before = it++;
    EXPECT_STREQ("B", before->first.get()) << "postfix returns the position before the step";
    EXPECT_STREQ("a", it->first.get());
    EXPECT_STREQ("ab", (++it)->first.get());
}

TEST_F(NodeMapTest, IteratorEndsAndEqualsOnlyWithinItsMap)
{
    KXAPI2::NodeMap* entries = modeEntries();
    // Mode_On is the last of the two keys, since "Mode_Off" sorts before it, so a single step
    // reaches the end.
    KXAPI2::NodeMap::iterator last = entries->find("Mode_On");
    ASSERT_TRUE(last != entries->end());
    ++last;
    EXPECT_TRUE(last == entries->end());
    ++last;
    EXPECT_TRUE(last == entries->end()) << "stepping the end stays at the end";
    // The end position can still be dereferenced, and its node pointer is null.
    EXPECT_EQ(nullptr, last->second);

    // Equality takes the map into account, so two end positions are equal only if they belong to
    // the same map.
    EXPECT_TRUE(empty.end() != entries->end()) << "iterators of two maps differ";
    EXPECT_TRUE(empty.begin() != entries->end());

    // Assignment has to carry over the map as well as the position. Otherwise the step below would
    // still walk the empty map and never reach Mode_On.
    KXAPI2::NodeMap::iterator assigned = empty.end();
    assigned = entries->begin();
    EXPECT_TRUE(assigned == entries->begin()) << "an assigned iterator equals its source";
    ++assigned;
    EXPECT_STREQ("Mode_On", assigned->first.get());
}

TEST_F(NodeMapTest, IteratorRemembersItsNameWhileTheMapChanges)
{
    ::NodeMap entries;
    entries.add("a", description.feature("Grid"));
    entries.add("c", description.feature("Flag"));
    KXAPI2::NodeMap& map = *asPublic(entries);
    KXAPI2::NodeMap::iterator it = map.begin();
    // The iterator stands on "a" while "b" is added between it and "c". The step looks for the
    // entry after the name "a" in the map as it is now, and so finds "b".
    entries.add("b", description.feature("Ratio"));
    ++it;
    EXPECT_STREQ("b", it->first.get()) << "an entry added after the iterator's is reached";
    // With "b" erased the iterator's name is no longer in the map. The next step goes to the end
    // and does not continue to "c", although that entry is still there.
    entries.erase("b");
    ++it;
    EXPECT_TRUE(it == map.end()) << "the iterator's own entry is gone: the walk ends";
}
