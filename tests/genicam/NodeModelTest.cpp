// Node model: kinds, defaults, setters, getters, copies and the walks used while node maps
// are built.
#include <cfloat>

#include "tests/genicam/NodeTestFixture.h"
#include "tlconsumer/genicam/NodeGlobals.h"

using namespace NodeError;

namespace
{

// One row of the kind table: an element name and what the constructor derives from it. The access
// mode is the one a node has before setAccessMode is called.
struct KindCase
{
    const char* element;
    NodeKind kind;
    InterfaceKind interface;
    const char* interfaceName;
    const char* accessMode;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.element;
}

// Empty because it just ties the parameter type to the suite; TEST_P and the instantiation below
// find each other through its name.
class NodeKinds : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(NodeKinds, FromElementName)
{
    const KindCase& c = GetParam();
    // The node stands alone, outside a graph, so the results checked below come from the element
    // name.
    CGenicamNode n("N", c.element);
    EXPECT_EQ(n.kind(), c.kind);
    EXPECT_EQ(n.interfaceKind(), c.interface);
    std::string s;
    EXPECT_ERR(n.getInterface(&s), nullptr);
    EXPECT_EQ(s, c.interfaceName);
    // The node type is the element text as given, even for a name that maps to no kind: "integer"
    // comes back as "integer".
    EXPECT_ERR(n.getNodeType(&s), nullptr);
    EXPECT_EQ(s, c.element);
    EXPECT_EQ(n.accessMode(), c.accessMode);
}

// Category starts as "RO" and Command as "WO", the other rows as "RW". The last two rows show the
// fallback: names are matched with regard to case, so "integer" is not an Integer and gets the
// plain INode interface.
INSTANTIATE_TEST_SUITE_P(
    Node, NodeKinds,
    ::testing::Values(
        KindCase{"Category", NodeKind::Category, InterfaceKind::ICategory, "ICategory", "RO"},
        KindCase{"Register", NodeKind::Register, InterfaceKind::IRegister, "IRegister", "RW"},
        KindCase{"Integer", NodeKind::Integer, InterfaceKind::IInteger, "IInteger", "RW"},
        KindCase{"IntReg", NodeKind::IntReg, InterfaceKind::IInteger, "IInteger", "RW"},
        KindCase{"MaskedIntReg", NodeKind::MaskedIntReg, InterfaceKind::IInteger, "IInteger", "RW"},
        KindCase{"IntSwissKnife", NodeKind::IntSwissKnife, InterfaceKind::IInteger, "IInteger",
                 "RW"},
        KindCase{"IntConverter", NodeKind::IntConverter, InterfaceKind::IInteger, "IInteger", "RW"},
        KindCase{"Boolean", NodeKind::Boolean, InterfaceKind::IBoolean, "IBoolean", "RW"},
        KindCase{"Command", NodeKind::Command, InterfaceKind::ICommand, "ICommand", "WO"},
        KindCase{"Float", NodeKind::Float, InterfaceKind::IFloat, "IFloat", "RW"},
        KindCase{"FloatReg", NodeKind::FloatReg, InterfaceKind::IFloat, "IFloat", "RW"},
        KindCase{"SwissKnife", NodeKind::SwissKnife, InterfaceKind::IFloat, "IFloat", "RW"},
        KindCase{"Converter", NodeKind::Converter, InterfaceKind::IFloat, "IFloat", "RW"},
        KindCase{"Enumeration", NodeKind::Enumeration, InterfaceKind::IEnumeration, "IEnumeration",
                 "RW"},
        KindCase{"EnumEntry", NodeKind::EnumEntry, InterfaceKind::IEnumeration, "IEnumeration",
                 "RW"},
        KindCase{"StringReg", NodeKind::StringReg, InterfaceKind::IString, "IString", "RW"},
        KindCase{"Port", NodeKind::Port, InterfaceKind::IPort, "IPort", "RW"},
        KindCase{"String", NodeKind::String, InterfaceKind::IString, "IString", "RW"},
        KindCase{"Node", NodeKind::None, InterfaceKind::INode, "INode", "RW"},
        KindCase{"integer", NodeKind::None, InterfaceKind::INode, "INode", "RW"}),
    [](const ::testing::TestParamInfo<KindCase>& info) {
        // Google Test needs unique names made of letters, digits and underscores. The suffix sets
        // "integer_None" clearly apart from "Integer".
        return std::string(info.param.element) + (info.param.kind == NodeKind::None ? "_None" : "");
    });

// Three groups of defaults: descriptive texts fall back to the node's name, numeric limits span
// the full range of their type, and optional properties that were not given report an error.
TEST(NodeModel, Defaults)
{
    CGenicamNode n("Gain", "Float");
    std::string s;
    n.getToolTip(&s);
    EXPECT_EQ(s, "Gain");
    n.getDescription(&s);
    EXPECT_EQ(s, "Gain");
    n.getDisplayName(&s);
    EXPECT_EQ(s, "Gain");
    n.getVisibility(&s);
    EXPECT_EQ(s, "Beginner");
    EXPECT_EQ(n.cachingMode(), "WriteAround");
    EXPECT_EQ(n.intMax(), INT64_MAX);
    EXPECT_EQ(n.intInc(), 1);
    EXPECT_EQ(n.floatMin(), -DBL_MAX);
    EXPECT_EQ(n.floatMax(), DBL_MAX);
    EXPECT_EQ(n.floatInc(), 1.0);
    EXPECT_EQ(n.onValue(), 1);
    EXPECT_EQ(n.length(), 0);
    EXPECT_FALSE(n.cacheValid());
    EXPECT_TRUE(n.representationDefaulted());
    // A property that was not set answers with kNotSupported instead of an empty text or zero, so
    // callers can tell "absent" from "empty".
    EXPECT_ERR(n.getExtension(&s), kNotSupported);
    int64_t id = 0;
    EXPECT_ERR(n.getEventID(&id), kNotSupported);
    EXPECT_ERR(n.getChunkID(&id), kNotSupported);
    EXPECT_ERR(n.getAlias(&s), kNotSupported);
    EXPECT_ERR(n.getpValue(&s), kNotSupported);
    // A String node has a default length of 2^31 - 1, unlike the Float above, which starts with 0.
    CGenicamNode str("S", "String");
    EXPECT_EQ(str.length(), 2147483647);
}

TEST(NodeModel, Setters)
{
    CGenicamNode n("R", "MaskedIntReg");
    // Addresses add up instead of replacing each other: 0x100 + 0x20 = 0x120.
    n.addAddress(0x100);
    n.addAddress(0x20);
    EXPECT_EQ(n.address(), 0x120);
    // A single bit is a field whose two ends coincide, so both lsb and msb become 5.
    n.setBit(5);
    EXPECT_EQ(n.msb(), 5);
    EXPECT_EQ(n.lsb(), 5);
    n.setEndianess("BigEndian");
    EXPECT_TRUE(n.bigEndian());
    // Only the exact spelling "BigEndian" turns the flag on in these calls; the lower-case form
    // turns it off again.
    n.setEndianess("bigendian");
    EXPECT_FALSE(n.bigEndian());
    n.setSign("Signed");
    EXPECT_TRUE(n.isSigned());
    n.setSign("Unsigned");
    EXPECT_FALSE(n.isSigned());
    // The sign works the other way round from the byte order: the exact "Unsigned" clears the
    // flag, and this unmatched spelling sets it.
    n.setSign("unsigned");
    EXPECT_TRUE(n.isSigned());
    n.setRepresentation("HexNumber");
    EXPECT_FALSE(n.representationDefaulted());
    // Naming a maximum node is enough to count as a given maximum, even while the node pointer is
    // still null. The getter returns the stored name.
    n.setLink(NodeLinkId::pMax, "M", nullptr);
    EXPECT_TRUE(n.maximumGiven());
    std::string s;
    EXPECT_ERR(n.getpMax(&s), nullptr);
    EXPECT_EQ(s, "M");
    // Once set, the getter succeeds where it reports kNotSupported on a fresh node.
    n.setEventID(0x9001);
    int64_t id = 0;
    EXPECT_ERR(n.getEventID(&id), nullptr);
    EXPECT_EQ(id, 0x9001);
    n.setToolTip("tip");
    n.getToolTip(&s);
    EXPECT_EQ(s, "tip");
    n.setExtension("ext");
    EXPECT_ERR(n.getExtension(&s), nullptr);
    EXPECT_EQ(s, "ext");

    CGenicamNode cmd("C", "Command");
    // A command's value is kept in the same place as the on value of a Boolean.
    cmd.setCommandValue(7);
    EXPECT_EQ(cmd.onValue(), 7);
    // An explicit access mode replaces the "WO" that a Command starts with.
    cmd.setAccessMode("RO");
    EXPECT_EQ(cmd.accessMode(), "RO");
}

// The map is sorted by name, while the index of each entry records the order of adding until
// renumber replaces it with the sorted position.
TEST(NodeModel, NodeMapAddKeepsEntryAndRenumbers)
{
    NodeMap map;
    CGenicamNode a("A", "Integer"), b("B", "Integer");
    map.add("B", &b);
    map.add("A", &a);
    EXPECT_EQ(map["B"].index, 0);
    EXPECT_EQ(map["A"].index, 1);
    // Adding a known name again with a null node keeps the old node but takes the next index, 2,
    // leaving a gap at 0 that renumber closes.
    map.add("B", nullptr);
    EXPECT_EQ(map["B"].index, 2);
    EXPECT_EQ(map["B"].node, &b);
    map.renumber();
    EXPECT_EQ(map["A"].index, 0);
    EXPECT_EQ(map["B"].index, 1);
    EXPECT_EQ(map.nodeOf("A"), &a);
    // Looking up an unknown name with nodeOf gives null and inserts nothing, as the size check
    // below confirms.
    EXPECT_EQ(map.nodeOf("Z"), nullptr);
    EXPECT_EQ(map.size(), 2u);
    // Bytewise order: upper case before lower case, a prefix before the longer name.
    map.add("a", nullptr);
    map.add("AB", nullptr);
    std::vector<std::string> keys;
    for (auto& e : map)
        keys.push_back(e.first);
    // The upper-case letters come first in ASCII, so "B" sorts ahead of "a".
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "AB", "B", "a"}));
}

TEST(NodeModel, ListSetters)
{
    CGenicamNode n("N", "Integer");
    // Where a value copy goes depends on the order of calls: setting the pValue link separates the
    // copies added before it from those added after it.
    n.addValueCopy("Before", nullptr);
    n.setLink(NodeLinkId::pValue, "V", nullptr);
    n.addValueCopy("After", nullptr);
    EXPECT_EQ(n.copiesBefore().count("Before"), 1u);
    EXPECT_EQ(n.copiesAfter().count("After"), 1u);

    n.addValueIndexedInt(3, 30);
    n.addValueIndexedInt(3, 31); // no check for a repeated index
    // A node set for index 3 takes the place of the first entry with that index, the constant 30.
    // The second one, 31, stays as it is.
    n.setValueIndexed(3, "X", nullptr);
    // No entry has index 4 yet, so one is appended and the list grows to three.
    n.setValueIndexed(4, "Y", nullptr);
    ASSERT_EQ(n.indexedValues().size(), 3u);
    EXPECT_TRUE(n.indexedValues()[0].isNodeReference());
    EXPECT_EQ(n.indexedValues()[0].getNodeName(), "X");
    EXPECT_FALSE(n.indexedValues()[1].isNodeReference());
    EXPECT_TRUE(n.indexedValues()[2].isNodeReference());
    // An entry counts as a node reference by the way it was made, so it stays one while its
    // pointer is null.
    EXPECT_EQ(n.indexedValues()[2].getNode(), nullptr);

    // Selecting a feature also lists the node itself among its own dependents.
    n.addSelected("Sel", nullptr);
    EXPECT_EQ(n.dependents().nodeOf("N"), &n);
    n.addVariable("A.Entry.On", "Mode", nullptr);
    EXPECT_EQ(n.variables().count(VariableKey("A", "Entry.On")), 1u);
    // Same name and suffix mean the same key, so the later call replaces the node name instead of
    // adding a second variable. The split is at the first dot, which leaves "Entry.On" as the
    // suffix.
    n.addVariable("A.Entry.On", "Mode2", nullptr);
    EXPECT_EQ(n.variables().size(), 1u);
    EXPECT_EQ(n.variables().begin()->second.nodeName, "Mode2");

    NodeMap* map = nullptr;
    // An Integer has no feature map, so the call is refused; the Category below returns a pointer
    // to its own map, not to a copy.
    EXPECT_ERR(n.getNodeMap(&map), kNotSupported);
    EXPECT_ERR(n.getAddressNodes(&map), kNotSupported);
    EXPECT_ERR(n.getSelectedFeatures(&map), nullptr);
    CGenicamNode empty("E", "Integer");
    // An empty list of dependents is reported as kNoValue, whereas the flat map of an empty
    // category further down succeeds and is simply empty.
    EXPECT_ERR(empty.getDependents(&map), kNoValue);
    CGenicamNode cat("Root", "Category");
    EXPECT_ERR(cat.getNodeMap(&map), nullptr);
    EXPECT_EQ(map, &cat.features());
    EXPECT_ERR(cat.getNodeMapFlat(&map), nullptr);
    EXPECT_TRUE(map->empty());
}

TEST(NodeModel, PortAndMultiplexerBases)
{
    // The stubs supply Read and Write so that the port can be created; the test looks at the name
    // kept by the base, which has a default until setPortName replaces it.
    struct ChunkPort : CGenicamChunkPort
    {
        const char* Read(void*, int64_t, int64_t) override { return nullptr; }
        const char* Write(const void*, int64_t, int64_t) override { return nullptr; }
    } chunk;
    struct EventPort : CGenicamEventPort
    {
        const char* Read(void*, int64_t, int64_t) override { return nullptr; }
        const char* Write(const void*, int64_t, int64_t) override { return nullptr; }
    } event;
    EXPECT_EQ(chunk.getPortName(), "InternalChunkPort");
    EXPECT_EQ(event.getPortName(), "InternalEventPort");
    chunk.setPortName("ChunkPort");
    EXPECT_EQ(chunk.getPortName(), "ChunkPort");
    // Built with a node name, the value is a reference even though the node is null; constantFloat
    // makes one that holds a number.
    CMultiplexerValue ref(2, "Node", nullptr);
    EXPECT_TRUE(ref.isNodeReference());
    EXPECT_EQ(ref.getIndex(), 2);
    CMultiplexerValue c = CMultiplexerValue::constantFloat(1, 0.5);
    EXPECT_FALSE(c.isNodeReference());
    EXPECT_EQ(c.getFloatValue(), 0.5);
}

TEST(NodeModel, CopiesRegisterWithTheirOwnStamp)
{
    // Both nodes are on the heap so that the original can be destroyed while its copy lives on.
    auto* n = new CGenicamNode("N", "IntReg");
    n->addAddress(0x10);
    n->setCachingMode("NoCache");
    EXPECT_TRUE(objectIsValid(n, n->creationStamp(), &g_nodeRegistry));
    // A copy is an object of its own: it takes over the settings but is registered under its own
    // address and is checked against its own stamp.
    auto* copy = new CGenicamNode(*n);
    EXPECT_TRUE(objectIsValid(copy, copy->creationStamp(), &g_nodeRegistry));
    EXPECT_EQ(copy->address(), 0x10);
    EXPECT_EQ(copy->cachingMode(), "NoCache");
    EXPECT_EQ(copy->name(), "N");
    // After the delete this address is just a key for the registry lookup and must not be
    // dereferenced.
    const void* addr = n;
    delete n;
    EXPECT_FALSE(g_nodeRegistry.Contains(addr));
    EXPECT_TRUE(g_nodeRegistry.Contains(copy));
    delete copy;
}

TEST(NodeModel, CopiesOwnTheirFormulaPartAndAssignmentTakesEverything)
{
    CGenicamNode knife("K", "IntSwissKnife");
    knife.addConstant("C", "2");
    // The constant is already known, so the stored text becomes "2*X". The variable X may follow
    // later because setting a formula does not look up variables.
    knife.setFormula("C*X");
    knife.addVariable("X", "Src", nullptr);
    knife.setLink(NodeLinkId::pIsAvailable, "Avail", nullptr);
    knife.setAccessMode("RO");
    knife.setToolTip("Scaled source");
    knife.setUnit("mm");

    // A copy reads the texts it was made from; what is set on either side stays on that side.
    CGenicamNode copy(knife);
    std::string text;
    ASSERT_EQ(nullptr, copy.getToolTip(&text));
    EXPECT_EQ("Scaled source", text);
    copy.addConstant("D", "3");
    // D is known to the copy alone, so its formula becomes "3". The original must still have its
    // one constant and its old formula, which would fail if the two shared the formula part.
    copy.setFormula("D");
    copy.setToolTip("Copy");
    knife.setUnit("um");
    EXPECT_EQ("2*X", knife.formula());
    EXPECT_EQ(1u, knife.constants().size());
    EXPECT_EQ("3", copy.formula());
    ASSERT_EQ(nullptr, knife.getToolTip(&text));
    EXPECT_EQ("Scaled source", text);
    ASSERT_EQ(nullptr, copy.getUnit(&text));
    EXPECT_EQ("mm", text);

    CGenicamNode target("T", "Integer");
    // Assignment takes over the identity as well: the Integer "T" becomes an IntSwissKnife named
    // "K", with formula, links, variables and access mode.
    target = knife;
    EXPECT_EQ("K", target.name());
    EXPECT_EQ(NodeKind::IntSwissKnife, target.kind());
    EXPECT_EQ("2*X", target.formula());
    EXPECT_EQ("Avail", target.link(NodeLinkId::pIsAvailable).name);
    EXPECT_EQ(1u, target.variables().size());
    EXPECT_EQ("RO", target.accessMode());
}

TEST(NodeModel, NodeRegistryAndGateExist)
{
    // The registry works on addresses, so a plain int can stand for a node here.
    int node = 0;
    {
        // The block ends the lock before the counter is checked. Registering under the gate lock
        // must leave the usage counter at 0.
        std::lock_guard<KxCriticalSection> gate(g_nodeUsageGate.gateLock);
        EXPECT_TRUE(objectRegister(&node, &g_nodeRegistry));
    }
    EXPECT_EQ(0, g_nodeUsageGate.counter);
    // Removes the address of the local variable, which would otherwise stay in the global registry
    // after the test.
    EXPECT_TRUE(objectUnregister(&node, &g_nodeRegistry));
}

TEST(NodeModel, CollectReferences)
{
    NodeGraph g;
    CGenicamNode* cat = g.add("Cat", "Category");
    CGenicamNode* a = g.add("A", "Integer");
    cat->addFeature("A", a);
    // The references are gathered by this call from the features, links, variables, indexed values
    // and copies that were set before it.
    cat->collectReferences();
    EXPECT_EQ(cat->references().nodeOf("A"), a);

    CGenicamNode* sk = g.add("SK", "IntSwissKnife");
    sk->addVariable("X.Max", "A", a);
    sk->setLink(NodeLinkId::pIsAvailable, "Av", nullptr);
    sk->setLink(NodeLinkId::pIndex, "Idx", nullptr);
    sk->setLink(NodeLinkId::pValueDefault, "Def", nullptr);
    sk->setValueIndexed(1, "Entry", nullptr);
    sk->addValueCopy("Copy", nullptr);
    sk->addDependent("Dep", nullptr);
    sk->collectReferences();
    // A variable is listed under its full name including the suffix, "X.Max", and not under the
    // name of its node.
    EXPECT_EQ(sk->references().nodeOf("X.Max"), a);
    // Every node a value is read or written through is a reference; dependents are not.
    for (const char* name : {"Av", "Idx", "Def", "Entry", "Copy"})
        EXPECT_EQ(sk->references().count(name), 1u) << name;
    EXPECT_EQ(sk->references().count("Dep"), 0u);
}

TEST(NodeModel, CollectPortsOverCycleAndFromParent)
{
    NodeGraph g;
    // A second port with its own name makes it visible which registers reach which port.
    CMemoryPort chunk("ChunkPort");
    CGenicamNode* chunkPort = g.add("ChunkPort", "Port");
    chunkPort->setPort(&chunk);
    CGenicamNode* root = g.add("Root", "Category");
    CGenicamNode* devReg = g.reg("DevReg", "IntReg", 0, 4);
    CGenicamNode* chunkReg = g.add("ChunkReg", "IntReg");
    NodeGraph::link(chunkReg, NodeLinkId::pPort, chunkPort);
    CGenicamNode* a = g.add("A", "Integer");
    CGenicamNode* b = g.add("B", "Integer");
    CGenicamNode* lonely = g.add("Lonely", "Integer");
    NodeGraph::link(a, NodeLinkId::pValue, b);
    NodeGraph::link(b, NodeLinkId::pValue, a); // cycle
    root->addFeature("A", a);
    root->addFeature("DevReg", devReg);
    root->addFeature("ChunkReg", chunkReg);
    root->addFeature("Lonely", lonely);
    // Reference lists come first for the whole graph, and the port names are then collected along
    // them from the root.
    for (auto& n : g.nodes)
        n->collectReferences();
    // The root has no parent to inherit names from, hence the null argument.
    root->collectPorts(nullptr);
    EXPECT_EQ(devReg->getPortNames(), std::vector<std::string>{"Device"});
    EXPECT_EQ(chunkReg->getPortNames(), std::vector<std::string>{"ChunkPort"});
    // A category gathers the names of what lies below it: "Device" from one register and
    // "ChunkPort" from the other.
    EXPECT_EQ(root->getPortNames().size(), 2u);
    // Nodes that reach no port inherit their parent's; the cycle A <-> B ends.
    EXPECT_FALSE(a->getPortNames().empty());
    EXPECT_FALSE(b->getPortNames().empty());
    // Lonely has no references at all, so it ends up with both names from the root.
    EXPECT_EQ(lonely->getPortNames(), root->getPortNames());
}

// Nodes without a port reached along many paths (a ladder of shared references) take their
// parent's port names in one pass, not once per path.
TEST(NodeModel, CopyPortsOverSharedReferencesEndsQuickly)
{
    NodeGraph g;
    CGenicamNode* root = g.add("Root", "Category");
    CGenicamNode* devReg = g.reg("DevReg", "IntReg", 0, 4);
    // Two references per level double the paths each time: from left[0] there are 2^47 ways down
    // to the last level. A walk that followed each path would not finish in practical time.
    const int levels = 48;
    std::vector<CGenicamNode*> left, right;
    for (int i = 0; i < levels; ++i)
    {
        left.push_back(g.add("L" + std::to_string(i), "IntSwissKnife"));
        right.push_back(g.add("R" + std::to_string(i), "IntSwissKnife"));
    }
    // Each node refers to both nodes of the next level. The last level gets no references and so
    // reaches no port by itself.
    for (int i = 0; i + 1 < levels; ++i)
    {
        for (CGenicamNode* n : {left[i], right[i]})
        {
            n->addVariable("A", left[i + 1]->name(), left[i + 1]);
            n->addVariable("B", right[i + 1]->name(), right[i + 1]);
        }
    }
    // Only the left top node hangs below the root; right nodes from the second level on are
    // reached through the crossing references.
    root->addFeature("A0", left[0]);
    root->addFeature("DevReg", devReg);
    for (auto& n : g.nodes)
        n->collectReferences();
    root->collectPorts(nullptr);
    // The root knows "Device" from its register, and the name must travel down the whole ladder to
    // both bottom nodes.
    EXPECT_EQ(left[levels - 1]->getPortNames(), std::vector<std::string>{"Device"});
    EXPECT_EQ(right[levels - 1]->getPortNames(), std::vector<std::string>{"Device"});
}

TEST(NodeModel, UpdateNodeReferencesRebindsToCopies)
{
    NodeGraph g;
    CGenicamNode* cat = g.add("Cat", "Category");
    CGenicamNode* a = g.add("A", "Integer");
    CGenicamNode* b = g.add("B", "Integer");
    CGenicamNode* outside = g.add("Outside", "Integer");
    cat->addFeature("A", a);
    cat->addFeature("B", b);
    cat->addFeature("Outside", outside);
    NodeGraph::link(cat, NodeLinkId::pIsAvailable, a);
    NodeGraph::link(cat, NodeLinkId::pIsLocked, outside);
    cat->addVariable("V", "Outside", outside);
    // The category is among its own dependents, and Outside stands between the others, so both a
    // self-reference and a gap in the numbering are covered.
    for (CGenicamNode* n : {a, outside, b, cat})
        cat->addDependent(n->name(), n);

    NodeMap copies;
    std::vector<std::unique_ptr<CGenicamNode>> owned;
    // Outside is left out on purpose: it stands for a node that the new map does not know.
    for (CGenicamNode* n : {cat, a, b})
    {
        // The vector owns the copies, while the map just points to them, so it must outlive the
        // checks below.
        owned.push_back(std::make_unique<CGenicamNode>(*n));
        copies.add(n->name(), owned.back().get());
    }
    CGenicamNode* catCopy = copies.nodeOf("Cat");
    // Copies start with pointers to the source's nodes. This call looks each one up by name in the
    // given map and points it at the copy found there.
    catCopy->updateNodeReferences(copies);
    EXPECT_EQ(catCopy->features().size(), 2u);
    EXPECT_EQ(catCopy->features().nodeOf("A"), copies.nodeOf("A"));
    EXPECT_EQ(catCopy->features()["B"].index, 1);
    EXPECT_EQ(catCopy->link(NodeLinkId::pIsAvailable).node, copies.nodeOf("A"));
    // A link or variable whose node the map lacks keeps its pointer; the entries of lists
    // that shape the map are dropped.
    EXPECT_EQ(catCopy->link(NodeLinkId::pIsLocked).node, outside);
    ASSERT_EQ(catCopy->variables().size(), 1u);
    EXPECT_EQ(catCopy->variables().begin()->second.node, outside);
    NodeMap& deps = catCopy->dependents();
    ASSERT_EQ(deps.size(), 3u);
    EXPECT_EQ(deps.nodeOf("A"), copies.nodeOf("A"));
    EXPECT_EQ(deps.nodeOf("B"), copies.nodeOf("B"));
    // The self-reference must lead to the copy, or the copied category would still point back into
    // the source graph.
    EXPECT_EQ(deps.nodeOf("Cat"), catCopy);
    EXPECT_EQ(deps["A"].index, 0);
    // Dropping Outside closes the gap in the numbering: Cat was added fourth with index 3 and now
    // has 2.
    EXPECT_EQ(deps["Cat"].index, 2);
    // The source keeps its own bindings.
    EXPECT_EQ(cat->features().nodeOf("A"), a);
}

} // namespace
