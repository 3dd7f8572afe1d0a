// The node call frame: validity checks of the node itself and node destruction against calls
// in progress.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/api/NodeApiSupport.h"
#include "tlconsumer/critsect/ObjectValidMap.h"
#include "tlconsumer/api/NodeCallFrame.h"

namespace
{

int32_t nodeCallsInProgress()
{
    // The count covers calls on all nodes, since the gate is one global object. It is read under
    // its lock because a test may poll it while another thread is in a call.
    std::lock_guard<KxCriticalSection> lock(g_nodeUsageGate.counterLock);
    return g_nodeUsageGate.counter;
}

// A memory port whose reads can be held until released.
class HeldPort : public CMemoryPort
{
public:
    // While the port is held, a read announces itself and then sleeps until release(). The mutex
    // is dropped before the base class does the actual read, so it guards only the two flags.
    const char* Read(void* buffer, int64_t address, int64_t length) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (holding)
        {
            entered = true;
            changed.notify_all();
            // Waiting gives up the mutex, which lets release() take it and clear the flag. The
            // condition is tested again after each wake-up, so a spurious one does not let the
            // read through.
            changed.wait(lock, [&] { return !holding; });
        }
        lock.unlock();
        return CMemoryPort::Read(buffer, address, length);
    }
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = true;
    }
    // Returns at once if a read has already been held. The flag is never cleared, so one port can
    // signal only its first held read.
    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool entered = false;
};

} // namespace

TEST_F(NodeApiTest, NodeOfADestroyedMapFailsItsCheckWithoutBeingTouched)
{
    auto gone = std::make_unique<ParsedDescription>(nodeApiDescription());
    // The address is taken while the node is alive and used after its map has gone. The check can
    // only look it up in the registry; reading the node's own fields would touch freed memory.
    KXAPI2::Node* stale = keptAddress<KXAPI2::Node>(gone->feature("Grid"));
    gone.reset();

    TraceCapture trace;
    const Caught e = caught([&] { stale->SetInt(10); });
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("Access to an invalid Node object.", e.description);
    EXPECT_EQ("objectAvailable", e.function);
    int32_t code = 0;
    lastErrorText(&code);
    EXPECT_EQ(-1098, code);
    EXPECT_TRUE(trace.contains("Node; KXAPI2::Node::SetInt; Access to an invalid Node object."));
    EXPECT_EQ(0, nodeCallsInProgress());
}

TEST_F(NodeApiTest, NodeWhoseStampChangedFailsTheStampCheck)
{
    CGenicamNode* grid = description.feature("Grid");
    objectUnregister(grid, &g_nodeRegistry);
    // The address is registered again with a stamp one higher than the node carries, as if another
    // object had been created at the same place. The address lookup then succeeds and the stamp
    // comparison fails, which is why the reported function is objectValid and not objectAvailable.
    objectRegisterStamp(grid, grid->creationStamp() + 1, &g_nodeRegistry);
    const Caught e = caught([&] { node("Grid")->GetInt(); });
    objectUnregister(grid, &g_nodeRegistry);
    // The true stamp is put back before the expectations, because the GetInt at the end needs a
    // valid node.
    objectRegisterStamp(grid, grid->creationStamp(), &g_nodeRegistry);

    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("objectValid", e.function);
    EXPECT_EQ(0, node("Grid")->GetInt());
}

TEST_F(NodeApiTest, NullNodeFailsTheCheckAndRunsNoOperation)
{
    bool ran = false;
    const Caught e = caught(
        [&]
        {
            // The frame is called directly with a null node. It has to throw before it runs the
            // operation, which would otherwise receive a reference to nothing.
            nodeRun(static_cast<const KXAPI2::Node*>(nullptr),
                    {"KXAPI2::Node::Execute", NodeReport::Joined, "'%s' - %s", "called"},
                    [&](CGenicamNode&) -> const char*
                    {
                        ran = true;
                        return nullptr;
                    });
        });
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_FALSE(ran);
    EXPECT_EQ(0, nodeCallsInProgress());
}

TEST(NodeCallFrameThreadTest, NodeDestructionWaitsForCallsInProgressOnAnyNode)
{
    // Declared before the parser that uses it, so it is destroyed after it.
    HeldPort port;
    CTestConfig config;
    CGenICamParser running(nodeApiDescription(), &port, &config);
    // This description shares no node with the running one. The wait seen below therefore comes
    // from the common gate and not from a lock of one map.
    auto destroyed = std::make_unique<ParsedDescription>(nodeApiDescription());

    // The hold is set before the caller starts. Grid takes its value from GridReg, which is not
    // cached, so GetInt has to read the port and stops there inside the node call.
    port.hold();
    std::atomic<int64_t> value{-1};
    std::thread caller(
        [&]
        {
            value = static_cast<KXAPI2::Node*>(
                        running.getNodeMapFlat(running.ownerPortName)->nodeOf("Grid"))
                        ->GetInt();
        });
    port.waitUntilEntered();
    ASSERT_EQ(1, nodeCallsInProgress());

    std::atomic<bool> done{false};
    std::thread destroyer(
        [&]
        {
            destroyed.reset();
            done = true;
        });
    // Gives the destroyer time to reach the gate. A thread that starts late also leaves the flag
    // false, so a slow machine cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done) << "a node is not destroyed while a node call runs";

    // Both joins depend on this: the caller finishes only after its read goes on, and the
    // destroyer only after the caller has left.
    port.release();
    caller.join();
    destroyer.join();
    EXPECT_TRUE(done);
    // The start value was -1, so 0 shows that the held read completed and delivered the
    // zero-filled register.
    EXPECT_EQ(0, value);
    EXPECT_EQ(0, nodeCallsInProgress());
}
