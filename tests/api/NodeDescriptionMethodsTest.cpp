// KXAPI2::Node description, state and navigation methods.
#include "tests/api/NodeApiSupport.h"
#include "sharedlibs/Platform.h"

namespace
{

// Adds nothing to the base fixture but gives these tests a suite name of their own.
class NodeDescriptionMethodsTest : public NodeApiTest
{
};

} // namespace

TEST_F(NodeDescriptionMethodsTest, DescriptiveTextsAndTheirDefaults)
{
    KXAPI2::Node* grid = node("Grid");
    // The text getters return string objects. The pointer from get() is used within the same
    // expression, while the temporary that owns the text still exists.
    EXPECT_STREQ("Grid", grid->GetName().get());
    EXPECT_STREQ("A value on a grid", grid->GetDescription().get());
    EXPECT_STREQ("Step width ten", grid->GetToolTip().get());
    EXPECT_STREQ("Grid value", grid->GetDisplayName().get());
    EXPECT_STREQ("Expert", grid->GetVisibility().get());
    EXPECT_STREQ("Logarithmic", grid->GetRepresentation().get());
    EXPECT_STREQ("mm", grid->GetUnit().get());
    EXPECT_TRUE(grid->HasUnit());
    EXPECT_STREQ("IInteger", grid->GetInterface().get());
    EXPECT_STREQ("RW", grid->GetCurrentAccessMode().get());

    KXAPI2::Node* flag = node("Flag");
    EXPECT_STREQ("Flag", flag->GetDisplayName().get()) << "the name without a display name";
    // The description gives Flag no visibility, so this is the default.
    EXPECT_STREQ("Beginner", flag->GetVisibility().get());
    EXPECT_STREQ("IBoolean", flag->GetInterface().get());
    EXPECT_STREQ("Grid", node("Signed")->GetAlias().get());
    // Chooser lists Grid and Ratio as selected nodes. Being selected by another node does not make
    // Grid a selector.
    EXPECT_TRUE(node("Chooser")->IsSelector());
    EXPECT_FALSE(grid->IsSelector());
}

TEST_F(NodeDescriptionMethodsTest, UnitOfANodeWithoutOne)
{
    // A known error is stored first, so that any change made by HasUnit would show in the code or
    // the text.
    storeLastError(-1010, "kept");
    TraceCapture trace;
    KXAPI2::Node* flag = node("Flag");
    EXPECT_FALSE(flag->HasUnit());
    EXPECT_TRUE(trace.contains("Node; HasUnit; false"));
    int32_t code = 0;
    EXPECT_EQ("kept", lastErrorText(&code)) << "HasUnit leaves the last error alone";
    EXPECT_EQ(-1010, code);

    // Two different refusals. A Boolean has no unit at all, so the method is not available for
    // Flag; an Integer may have one, so Signed, which names none, lacks only the value.
    Caught e = caught([&] { flag->GetUnit(); });
    EXPECT_EQ("NotAvailableException", e.type);
    e = caught([&] { node("Signed")->GetUnit(); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("'Signed' - This node does not have the requested value!", e.description);
    EXPECT_EQ("KXAPI2::Node::GetUnit", e.function);
}

TEST_F(NodeDescriptionMethodsTest, StateOfAvailabilityImplementationAndLocks)
{
    EXPECT_TRUE(node("Grid")->GetAvailable());
    EXPECT_TRUE(node("Grid")->GetImplemented());
    EXPECT_FALSE(node("Grid")->GetLocked());
    // Hidden and Missing take these states from the node Zero, whose value 0 reads as false.
    // Locked takes its lock from the node One in the same way.
    EXPECT_FALSE(node("Hidden")->GetAvailable());
    EXPECT_FALSE(node("Missing")->GetImplemented());
    EXPECT_TRUE(node("Locked")->GetLocked());
    // A lock removes the right to write. A readable node is left with RO, while a node limited to
    // WO has nothing left and becomes NA.
    EXPECT_STREQ("RO", node("Locked")->GetCurrentAccessMode().get());
    EXPECT_STREQ("NA", node("LockedWriteOnly")->GetCurrentAccessMode().get());
    EXPECT_STREQ("WO", node("LockedWriteOnly")->GetImposedAccessMode().get());
    EXPECT_STREQ("NA", node("Hidden")->GetCurrentAccessMode().get());

    // Availability is answered with false for Hidden, but for a node that is not implemented the
    // question itself is refused with an exception.
    const Caught e = caught([&] { node("Missing")->GetAvailable(); });
    EXPECT_EQ("NotImplementedException", e.type);
    EXPECT_EQ("'Missing' - Node is not implemented! - ", e.description) << "joined report";
}

TEST_F(NodeDescriptionMethodsTest, NavigationToTheNodesOwnMaps)
{
    TraceCapture trace;
    KXAPI2::NodeMap* entries = node("Mode")->GetEnumNodeList();
    ASSERT_NE(nullptr, entries);
    EXPECT_EQ(entries, node("Mode")->GetEnumNodeList()) << "the same map on every call";
    EXPECT_EQ(2u, entries->size());
    // The trace shows the address of the returned map, so the line can be matched to this very
    // object.
    EXPECT_TRUE(trace.contains("Node; GetEnumNodeList; 0x" + KxPlatform::PointerText(entries)));

    KXAPI2::NodeMap* selected = node("Chooser")->GetSelectedNodeList();
    ASSERT_NE(nullptr, selected);
    EXPECT_NE(selected->find("Ratio"), selected->end());

    // Settings is a category, so it is taken from the top level of the tree and not from the flat
    // feature list.
    KXAPI2::Node* settings = topLevel("Settings");
    KXAPI2::NodeMap* tree = settings->GetNodeTree();
    ASSERT_NE(nullptr, tree);
    // The seven features the category names are all counted, including Hidden and Missing, so
    // entries are not filtered by their state.
    EXPECT_EQ(7u, tree->size());
    // The tree and the flat feature list refer to the same node objects, so the pointers compare
    // equal.
    EXPECT_EQ(tree->find("Locked")->second, node("Locked"));
    KXAPI2::NodeMap* flat = settings->GetNodeList();
    ASSERT_NE(nullptr, flat);
    EXPECT_EQ(0u, flat->size()) << "a category's flat list is never filled";
    // GetNodeList is traced under the name GetNodeMapList, unlike the other methods here, whose
    // trace lines carry their own names.
    EXPECT_TRUE(trace.contains("Node; GetNodeMapList; 0x" + KxPlatform::PointerText(flat)));

    // The description writes the event ID as 9000 without a prefix, and it is read as hexadecimal:
    // the result is 0x9000, or 36864, not nine thousand.
    EXPECT_EQ(0x9000, node("Mode")->GetEventID());

    // Each entry asks a node for something its kind lacks: Grid is an Integer without entries,
    // children or selected nodes, and Flag is a Boolean without a representation. The calls are
    // stored and run one by one inside caught(), so that one exception does not stop the rest.
    const std::function<void()> refused[] = {
        [&] { node("Grid")->GetEnumNodeList(); },   [&] { node("Grid")->GetNodeTree(); },
        [&] { node("Grid")->GetNodeList(); },       [&] { node("Grid")->GetSelectedNodeList(); },
        [&] { node("Grid")->GetEventID(); },        [&] { node("Grid")->GetExtension(); },
        [&] { node("Flag")->GetRepresentation(); },
    };
    for (const auto& call : refused)
    {
        const Caught e = caught(call);
        EXPECT_EQ("NotAvailableException", e.type) << e.function;
        EXPECT_NE(std::string::npos,
                  e.description.find("Method not supported for this Node. Maybe invalid type!"))
            << e.function;
    }
}
