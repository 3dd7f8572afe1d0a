// KXAPI2::INode: node access through a public object that keeps its module object elsewhere.
#include <atomic>
#include <memory>
#include <thread>

#include "tlconsumer/include/KXAPI2INode.h"
#include "tests/api/NodeApiSupport.h"
#include "tlconsumer/api/NodeControlData.h"

using gentltest::TestModule;

namespace
{

// A public object as the library's module classes derive it: its module object lives in a
// field of its own, which the INode record points to.
class ModuleHolder : public KXAPI2::INode
{
public:
    // Selects which slot of the node control record is filled. None leaves both slots empty, while
    // Changing and Fixed fill one with the address of the holder's own pointer. Changing with a
    // null pointer is therefore a different case from None, and the tests expect a different
    // exception for each.
    enum class Slot
    {
        None,
        Changing,
        Fixed
    };
    explicit ModuleHolder(Slot slot, TestModule* initial = nullptr) : module(initial)
    {
        // The slot gets the address of the module field, not the pointer's value. A later
        // assignment to the field is seen by the next call without touching the record, and the
        // field must stay at this address while calls are made.
        if (slot == Slot::Changing)
            nodeControl->moduleSlot = ModuleSlot(&module);
        else if (slot == Slot::Fixed)
            nodeControl->fixedModuleSlot = ModuleSlot(&module);
    }
    // Points the changing slot at a pointer variable outside the holder. That variable has to
    // outlive the calls that read it.
    void setSlotTo(TestModule* const* other) { nodeControl->moduleSlot = ModuleSlot(other); }

    TestModule* module;
};

int32_t iNodeCalls()
{
    // Other threads change the count while a test polls it, so it is read under the gate's own
    // lock.
    std::lock_guard<KxCriticalSection> lock(g_iNodeUsageGate.counterLock);
    return g_iNodeUsageGate.counter;
}

int32_t iNodeWaiters()
{
    // Counts threads held up at the gate rather than those inside a call. The destructor test
    // polls it to learn that the destroyer has begun to wait.
    std::lock_guard<KxCriticalSection> lock(g_iNodeUsageGate.counterLock);
    return g_iNodeUsageGate.waiters;
}

// A module object with the description's node map, known to the node-interface dispatch.
class INodeTest : public NodeApiTest
{
protected:
    static void SetUpTestSuite()
    {
        // The dispatch finds the node interface by the dynamic type of the module object. The cast
        // back to TestModule is valid because the function is registered for exactly that type.
        registerNodeIfaceClass(typeid(TestModule), [](INodeIfacePoly* object)
                               { return static_cast<TestModule*>(object)->getNodeIface(); });
    }
    void SetUp() override
    {
        // The base step comes first and clears the last error. The module is then given the port
        // name that features() uses, so GetNodeList is expected to return the very same map
        // pointer.
        NodeApiTest::SetUp();
        module.getNodeIface()->setParser(description.parser.get());
        module.getNodeIface()->setNodeMapName(description.parser->ownerPortName.c_str());
    }

    // A member of the derived fixture ends before the members of its base, so the parser inside
    // the description outlives the module that points to it.
    TestModule module{"Device", nullptr};
};

} // namespace

TEST_F(INodeTest, OpenedModuleGivesItsNodesAndMapsWithoutTracing)
{
    ModuleHolder holder(ModuleHolder::Slot::Changing, &module);
    TraceCapture trace;
    KXAPI2::NodeMap* list = holder.GetNodeList();
    EXPECT_EQ(features(), list);
    ASSERT_TRUE(list->find("Grid") != list->end());
    EXPECT_EQ(node("Grid"), holder.GetNode("Grid"));
    KXAPI2::NodeMap* tree = holder.GetNodeTree();
    ASSERT_NE(nullptr, tree);
    EXPECT_TRUE(tree->find("Settings") != tree->end());
    EXPECT_TRUE(tree->find("Hidden") == tree->end()) << "the tree holds the top level only";
    EXPECT_FALSE(trace.contains("INode; ")) << "successful calls write no line of their own";

    const Caught e = caught([&] { holder.GetNode("Nope"); });
    EXPECT_EQ("InvalidParameterException", e.type) << "the module's failure passes through";
    EXPECT_EQ("'Nope' not found", e.description);
    EXPECT_TRUE(list->find("Nope") == list->end());
    // The count must be back at zero even though the last call left by an exception. A count that
    // stayed up would make a later destructor wait for a call that no longer runs.
    EXPECT_EQ(0, iNodeCalls());
}

TEST_F(INodeTest, ObjectWithoutModuleReportsWhyInItsTexts)
{
    // One row is a call on a holder without a module, with the exception type, stored code,
    // reported function and text it must give.
    struct Case
    {
        ModuleHolder::Slot slot;
        std::function<void(KXAPI2::INode&)> call;
        const char* type;
        int32_t code;
        const char* function;
        const char* description;
    };
    const Case cases[] = {
        {ModuleHolder::Slot::None, [](KXAPI2::INode& o) { o.GetNode("Width"); }, "ErrorException",
         -1001, "KXAPI2::INode::GetNode",
         "Node 'Width': ctor inizialisation error of KXAPI2 base object."},
        {ModuleHolder::Slot::None, [](KXAPI2::INode& o) { o.GetNodeList(); }, "ErrorException",
         -1001, "KXAPI2::INode::GetNodeList", "ctor inizialisation error of KXAPI2 base object."},
        {ModuleHolder::Slot::Changing, [](KXAPI2::INode& o) { o.GetNode("Width"); },
         "NotInitializedException", -1002, "KXAPI2::INode::GetNode",
         "Node 'Width' is not available, because the node interface is not inizialized. "
         "Possibly the object is not opened."},
        {ModuleHolder::Slot::Changing, [](KXAPI2::INode& o) { o.GetNodeList(); },
         "NotInitializedException", -1002, "KXAPI2::INode::GetNodeList",
         "Nodelist is not available, because the node interface is not inizialized. Possibly "
         "the object is not opened"},
        {ModuleHolder::Slot::Changing, [](KXAPI2::INode& o) { o.GetNodeTree(); },
         "NotInitializedException", -1002, "KXAPI2::INode::GetNodeTree",
         "Nodetree is not available, because the node interface is not inizialized. Possibly "
         "the object is not opened"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        // The module pointer defaults to null here. With None there is no slot to read and the
        // code is -1001; with Changing the slot leads to a null pointer and the code is -1002.
        ModuleHolder holder(c.slot);
        TraceCapture trace;
        const Caught e = caught([&] { c.call(holder); });
        EXPECT_EQ(c.type, e.type);
        EXPECT_EQ(c.function, e.function);
        EXPECT_EQ(c.description, e.description);
        // The trace line carries the bare method name: the text after the last colon of
        // "KXAPI2::INode::GetNode" is "GetNode".
        EXPECT_TRUE(trace.contains(std::string("INode; ") + (strrchr(c.function, ':') + 1) + "; " +
                                   c.description));
        int32_t code = 0;
        lastErrorText(&code);
        EXPECT_EQ(c.code, code);
    }
}

TEST_F(INodeTest, ModuleIsReadAtEachCallAndTheFixedSlotComesFirst)
{
    ModuleHolder holder(ModuleHolder::Slot::Changing);
    EXPECT_EQ("NotInitializedException", caught([&] { holder.GetNodeList(); }).type);
    // Only the holder's field changes between the two calls. The second one succeeds because the
    // slot is followed anew and no earlier null is remembered.
    holder.module = &module; // opened
    EXPECT_EQ(features(), holder.GetNodeList());

    ModuleHolder fixed(ModuleHolder::Slot::Fixed, &module);
    TestModule* none = nullptr;
    // Both slots are now set: the fixed one leads to the module, the changing one to a null
    // pointer. Reading the changing slot first would end in NotInitializedException.
    fixed.setSlotTo(&none);
    EXPECT_EQ(node("Grid"), fixed.GetNode("Grid"));
}

TEST_F(INodeTest, UnregisteredObjectsAndCopiesFailTheirChecks)
{
    // A destroyed object is one its destructor unregistered (a call through a pointer to it
    // reaches nothing else).
    ModuleHolder object(ModuleHolder::Slot::Changing, &module);
    // Only the registration is withdrawn; the object itself stays alive, so the failing check can
    // be tried without using freed memory. It is registered again straight after the call, since
    // the later GetNodeList on it has to succeed.
    objectUnregister(&object, &g_iNodeObjectRegistry);
    Caught e = caught([&] { object.GetNodeTree(); });
    objectRegister(&object, &g_iNodeObjectRegistry);
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("Access to an invalid NodeControlData object.", e.description);
    EXPECT_EQ("objectAvailable", e.function);

    {
        // The implicit copy constructor takes over the base's members but does not register the
        // new address, so the copy fails the check although its members look complete.
        ModuleHolder copy(object);
        e = caught([&] { copy.GetNodeList(); });
        EXPECT_EQ("ObjectInvalidException", e.type) << "a copy is not registered";
        getLastError();
    } // destroying the copy reports and frees nothing
    int32_t code = 0;
    lastErrorText(&code);
    EXPECT_EQ(-1098, code);
    EXPECT_EQ(features(), object.GetNodeList()) << "the shared record survives the copy";
    EXPECT_EQ(0, iNodeCalls());
}

TEST_F(INodeTest, DestructorWaitsForRunningCallsWhileOthersWaitAtTheGate)
{
    auto holder = std::make_unique<ModuleHolder>(ModuleHolder::Slot::Changing, &module);
    ModuleHolder* object = holder.get();
    ModuleHolder other(ModuleHolder::Slot::Changing, &module);

    // The map lookups take the node value lock: holding it keeps a call inside.
    std::unique_lock<std::recursive_mutex> valueLock(g_nodeValueLock);
    std::atomic<KXAPI2::NodeMap*> listed{nullptr};
    std::thread inside([&] { listed = object->GetNodeList(); });
    // Once the count is above zero the first thread has entered the gate, and it cannot leave
    // while this thread holds the value lock. Starting the destroyer earlier could let it finish
    // before any call was inside.
    while (iNodeCalls() == 0)
        std::this_thread::yield();

    std::atomic<bool> destroyed{false};
    std::thread destroyer(
        [&]
        {
            holder.reset();
            destroyed = true;
        });
    // A waiter shows that the destructor has reached the gate and is blocked there, so the next
    // call arrives while a destruction is pending.
    while (iNodeWaiters() == 0)
        std::this_thread::yield();
    std::atomic<KXAPI2::NodeMap*> arrived{nullptr};
    // This call may or may not have reached the gate when the value lock is released. Either way
    // it must come back with its tree.
    std::thread arriving([&] { arrived = other.GetNodeTree(); });
    // This holds without any timing assumption, because the call inside cannot finish before the
    // unlock below.
    EXPECT_FALSE(destroyed) << "a call is inside";

    // The lock has to go before the joins: the first thread needs it to finish, and the destroyer
    // needs that thread to leave the gate.
    valueLock.unlock();
    inside.join();
    destroyer.join();
    arriving.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(features(), listed.load());
    EXPECT_NE(nullptr, arrived.load()) << "a call on another object goes on after the wait";
    // The pointer serves only as a key here, as the object it pointed to has ended.
    EXPECT_FALSE(g_iNodeObjectRegistry.Contains(object));
    EXPECT_EQ(0, iNodeCalls());
}
