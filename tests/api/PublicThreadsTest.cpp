// The public classes from several threads: calls on live objects go on while other objects of
// their classes are made and destroyed.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PublicWorld.h"

namespace
{

// Runs public calls from several threads at once and counts wrong answers and exceptions in an
// atomic counter, which must be 0 after the threads are joined. One test reads two open devices of
// one interface while the main thread makes and destroys devices of another; the other test reads
// shared lists from three threads. Whatever the threads use is opened and refreshed before they
// start.
class PublicThreadsTest : public PublicWorldTest
{
};

TEST_F(PublicThreadsTest, CallsOnLiveObjectsWhileOtherDevicesComeAndGo)
{
    // SimIf1 and its two devices stay open throughout; only SimIf0 is refreshed, cleared and
    // closed below.
    KXAPI2::Interface* stable = openInterface("SimIf1");
    KXAPI2::DeviceList* stableDevices = stable->GetDevices();
    stableDevices->Refresh(100);
    KXAPI2::Device* first = (*stableDevices)["SimGev-KX0004"];
    KXAPI2::Device* second = (*stableDevices)["SimGev-KX0005"];
    first->Open();
    second->Open();
    KXAPI2::System* system = stable->GetParent();
    KXAPI2::Interface* changing = (*system->GetInterfaces())["SimIf0"];
    changing->Open();
    KXAPI2::DeviceList* changingDevices = changing->GetDevices();

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto caller = [&](KXAPI2::Device* device)
    {
        int rounds = 0;
        // Runs until done is set, but at least 20 rounds, so a thread that starts late still does
        // its share.
        while (!done || rounds < 20)
        {
            try
            {
                if (std::string(device->GetModel().get()).empty() ||
                    device->GetRemoteNode("Width")->GetInt() <= 0 ||
                    std::string(device->GetAccessStatus().get()) != "RW" ||
                    device->GetParent() != stable || !stable->IsOpen() ||
                    std::string(system->GetVersion().get()) != "1.0.0")
                    ++failures;
            }
            catch (KXAPI2::Exceptions::IException&)
            {
                // An exception leaving a thread function would end the process, so it is counted
                // instead.
                ++failures;
            }
            ++rounds;
        }
    };
    std::vector<std::thread> callers;
    callers.emplace_back(caller, first);
    callers.emplace_back(caller, second);

    for (int round = 0; round < 15; ++round)
    {
        changingDevices->Refresh(100);
        KXAPI2::Device* device = (*changingDevices)["SimGev-KX0001"];
        device->Open();
        EXPECT_STREQ("KX0001", device->GetSerialNumber().get());
        // Even rounds, 8 of the 15, destroy the device through its list; the 7 odd ones close and
        // reopen the interface above it.
        if (round % 2 == 0)
        {
            changingDevices->clear(); // deletes an open device
        }
        else
        {
            changing->Close();
            changing->Open();
        }
    }
    // Must come before the joins, as the callers do not stop without it.
    done = true;
    for (std::thread& thread : callers)
        thread.join();
    EXPECT_EQ(0, failures.load());
}

TEST_F(PublicThreadsTest, ListsOfSeveralSystemsOnSeveralThreads)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    KXAPI2::DeviceList* devices = iface->GetDevices();
    devices->Refresh(100);
    KXAPI2::SystemList* list = KXAPI2::SystemList::GetInstance();

    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back(
            [&]
            {
                for (int i = 0; i < 50; ++i)
                {
                    try
                    {
                        // The expected numbers are those of the simulated world: one system, and
                        // three devices on SimIf0. A round counts at most one failure.
                        if (list->size() != 1 || devices->size() != 3 ||
                            devices->find("SimGev-KX0002") == devices->end() ||
                            (*devices)["SimGev-KX0003"]->GetParent() != iface)
                            ++failures;
                    }
                    catch (KXAPI2::Exceptions::IException&)
                    {
                        ++failures;
                    }
                }
            });
    for (std::thread& thread : readers)
        thread.join();
    EXPECT_EQ(0, failures.load());
}

} // namespace
