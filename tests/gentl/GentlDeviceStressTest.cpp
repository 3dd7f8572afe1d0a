// Threads meeting on one camera's node map: readers, a writer and invalidations at once.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "tests/gentl/GentlSystemTestSupport.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

namespace
{

// Runs several threads against one producer, interface and camera at once and checks that calls
// end only in results allowed for that moment. openCamera opens system, interface and camera in
// that order, and the threads then share iface and device. Worker threads note mismatches or
// results in shared variables, and the main thread judges them after the joins. The test that
// races the opening itself skips openCamera and works on producer directly.
class DeviceStressTest : public gentlsystemtest::SimSystemTest
{
protected:
    // Opens the system, SimIf0 and its camera KX0001 (iface, device).
    void openCamera()
    {
        openSystem();
        iface = openInterface("SimIf0");
        // A fatal assertion in a helper returns from the helper only, so callers wrap openCamera
        // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_NE(iface, nullptr);
        bool8_t changed = false;
        ASSERT_EQ(iface->UpdateDeviceList(&changed, 1000), GC_ERR_SUCCESS);
        ASSERT_EQ(iface->OpenDevice("SimGev-KX0001", DEVICE_ACCESS_CONTROL, &device),
                  GC_ERR_SUCCESS)
            << lastErrorText();
    }
    // Returns a value, so it cannot use the fatal assertions; a failed lookup is recorded and
    // callers must check the pointer before using it.
    CGenicamNode* remoteNode(CDeviceObj* device, const char* name)
    {
        CGenicamNode* node = nullptr;
        EXPECT_EQ(device->GetRemoteNode(name, &node), GC_ERR_SUCCESS) << name;
        return node;
    }

    CInterfaceObj* iface = nullptr;
    CDeviceObj* device = nullptr;
};

} // namespace

TEST_F(DeviceStressTest, ReadersSeeWrittenValuesWhileFeaturesAreInvalidated)
{
    ASSERT_NO_FATAL_FAILURE(openCamera());
    CGenicamNode* width = remoteNode(device, "Width");
    CGenicamNode* height = remoteNode(device, "Height");
    ASSERT_TRUE(width && height);
    int64_t initialHeight = 0;
    ASSERT_EQ(height->getValueInt(&initialHeight), nullptr);
    // The writer uses only these two widths, so a reader that gets any other number saw a
    // half-updated or stale state.
    const std::set<int64_t> widths = {320, 640};
    // Written before the threads start, so that even the first read finds a member of widths.
    ASSERT_EQ(width->setValueInt(640), nullptr);

    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 150; ++i)
                {
                    int64_t w = 0;
                    int64_t h = 0;
                    if (width->getValueInt(&w) != nullptr || widths.count(w) == 0)
                        ++wrong;
                    if (height->getValueInt(&h) != nullptr || h != initialHeight)
                        ++wrong;
                    // A lookup during invalidations must return the same node object, since the
                    // threads keep using the pointer they got at the start.
                    CGenicamNode* again = nullptr;
                    if (device->GetRemoteNode("Width", &again) != GC_ERR_SUCCESS || again != width)
                        ++wrong;
                }
            });
    }
    threads.emplace_back(
        [&]
        {
            // Runs until stop is set, so invalidations go on for as long as readers and writer are
            // busy.
            for (int i = 0; !stop.load(); ++i)
            {
                // Reaches the register node behind the feature too.
                width->invalidate();
                height->invalidate();
                std::this_thread::yield();
            }
        });
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < 100; ++i)
            {
                // Even steps write 640 and odd steps 320; the last step is i = 99, which leaves
                // 320 for the final check.
                if (width->setValueInt(i % 2 ? 320 : 640) != nullptr)
                    ++wrong;
            }
        });
    for (size_t i = 0; i < threads.size(); ++i)
    {
        // Indexes follow the order of creation: 0 and 1 are readers, 2 invalidates, 3 writes.
        // Joining thread 2 here would hang, because it ends only after stop is set below.
        if (i == 2)
            continue;
        threads[i].join();
    }
    stop.store(true);
    threads[2].join();

    EXPECT_EQ(wrong.load(), 0);
    int64_t w = 0;
    EXPECT_EQ(width->getValueInt(&w), nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
}

// One thread writes Width directly while another collects OffsetX writes on a stack and sends
// them. Neither may fail or lose the other's last value.
TEST_F(DeviceStressTest, StackedWritesOfOneThreadWhileAnotherWritesFeatures)
{
    ASSERT_NO_FATAL_FAILURE(openCamera());
    CGenicamNode* width = remoteNode(device, "Width");
    CGenicamNode* offsetX = remoteNode(device, "OffsetX");
    ASSERT_TRUE(width && offsetX);

    std::atomic<int> wrong{0};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                if (width->setValueInt(i % 2 ? 320 : 640) != nullptr)
                    ++wrong;
            }
        });
    std::thread stacker(
        [&]
        {
            for (int i = 0; i < 100; ++i)
            {
                // Each round opens a stack, puts one write on it and sends it, so a write of the
                // other thread can fall anywhere between these three calls.
                if (device->StartRemoteStacking() != GC_ERR_SUCCESS)
                    ++wrong;
                if (offsetX->setValueInt(i % 2 ? 8 : 16) != nullptr)
                    ++wrong;
                if (device->WriteRemoteStack() != GC_ERR_SUCCESS)
                    ++wrong;
            }
        });
    writer.join();
    stacker.join();
    EXPECT_EQ(wrong.load(), 0);

    int64_t value = 0;
    EXPECT_EQ(width->getValueInt(&value), nullptr);
    EXPECT_EQ(value, 320);
    // Asks the simulated camera itself, as the node could answer from its cache without the write
    // having arrived.
    EXPECT_NE(sim("state KX0001").find("\"width\":320"), std::string::npos);
    EXPECT_EQ(offsetX->getValueInt(&value), nullptr);
    // The last round is i = 99, an odd step, which writes 8.
    EXPECT_EQ(value, 8);
    EXPECT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
}

TEST_F(DeviceStressTest, ConcurrentOpensOpenTheSystemOnce)
{
    // Sized before the threads start, so the references they hold stay valid and each thread
    // writes its own element. The error preset makes a result that was not written fail the
    // checks.
    std::vector<GenTLError> results(4, GC_ERR_ERROR);
    std::vector<std::thread> threads;
    for (GenTLError& result : results)
        threads.emplace_back([&] { result = producer->open(); });
    for (auto& t : threads)
        t.join();
    int opened = 0;
    for (GenTLError result : results)
    {
        EXPECT_TRUE(result == GC_ERR_SUCCESS || result == GC_ERR_RESOURCE_IN_USE) << result;
        opened += result == GC_ERR_SUCCESS ? 1 : 0;
    }
    // Exactly one of the four racing calls may report success; the others must find the system in
    // use.
    EXPECT_EQ(opened, 1);

    // Two closes race for a single open, and both must report success, including the one that
    // finds the system already closed.
    results.assign(2, GC_ERR_ERROR);
    threads.clear();
    for (GenTLError& result : results)
        threads.emplace_back([&] { result = producer->close(); });
    for (auto& t : threads)
        t.join();
    for (GenTLError result : results)
        EXPECT_EQ(result, GC_ERR_SUCCESS);
    EXPECT_EQ(producer->open(), GC_ERR_SUCCESS) << "closed once, so it opens again";
}

// Readers keep calling through iface and device while the main thread closes the producer, so both
// objects must stay usable after the close and answer that they are not initialized.
TEST_F(DeviceStressTest, QueriesWhileTheSystemClosesSeeOpenOrClosedModules)
{
    ASSERT_NO_FATAL_FAILURE(openCamera());

    std::atomic<int> wrong{0};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r)
    {
        threads.emplace_back(
            [&]
            {
                ++started;
                for (int i = 0; i < 100; ++i)
                {
                    uint32_t count = 0;
                    GenTLError a = iface->GetNumDevices(&count);
                    bool8_t listChanged = false;
                    GenTLError b = iface->UpdateDeviceList(&listChanged, 0);
                    uint64_t payload = 0;
                    GenTLError c = device->GetPayloadSize(&payload);
                    CGenicamNode* node = nullptr;
                    GenTLError d = device->GetRemoteNode("Height", &node);
                    for (GenTLError e : {a, b, c, d})
                    {
                        if (e != GC_ERR_SUCCESS && e != GC_ERR_NOT_INITIALIZED)
                            ++wrong;
                    }
                }
            });
    }
    // Holds the close back until both readers run, so that it has a chance to fall among their
    // calls.
    while (started.load() < 2)
        std::this_thread::yield();
    EXPECT_EQ(producer->close(), GC_ERR_SUCCESS);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0) << lastErrorText();
    uint32_t count = 0;
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_NOT_INITIALIZED);
    EXPECT_FALSE(device->isOpen());
}

TEST_F(DeviceStressTest, PortReadsWhileTheDeviceClosesAndOpensSeeOpenOrClosedPort)
{
    ASSERT_NO_FATAL_FAILURE(openCamera());
    // Fetched once and used across all the cycles, so the port object must survive each close of
    // its device.
    IPortIface* port = device->getPortIface();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // Only the reader touches the set until it is joined, so it needs no lock.
    std::set<GenTLError> seen;
    std::thread reader(
        [&]
        {
            // Goes on to at least 200 reads even when the twenty cycles finish sooner.
            while (!stop.load() || reads.load() < 200)
            {
                uint8_t bytes[4] = {};
                uint64_t size = sizeof(bytes);
                seen.insert(port->ReadPort(0x0, bytes, &size));
                ++reads;
            }
        });
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        EXPECT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS) << lastErrorText();
        // The result is not kept: the next cycle closes through device again, which relies on the
        // reopened camera being the same object.
        CDeviceObj* again = nullptr;
        EXPECT_EQ(iface->OpenDevice("SimGev-KX0001", DEVICE_ACCESS_CONTROL, &again), GC_ERR_SUCCESS)
            << lastErrorText();
    }
    stop = true;
    reader.join();
    // A read finds the port bound to an open device or unbound; never a closed handle.
    for (GenTLError result : seen)
        EXPECT_TRUE(result == GC_ERR_SUCCESS || result == GC_ERR_NOT_INITIALIZED) << result;
}
