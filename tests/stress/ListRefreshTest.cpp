// One public list object used from several threads: refreshes of the same list while cameras
// come and go, a buffer list filled and cleared by two threads, and reads of them meanwhile.
#include <vector>

#include "StressSupport.h"

namespace stress
{
namespace
{

TEST_F(StressTest, OneDeviceListRefreshedByTwoThreadsAndRead)
{
    KXAPI2::DeviceList* devices = openInterface("SimIf0")->GetDevices();
    repeat("first refresh", [&] { devices->Refresh(0); });
    repeat("second refresh", [&] { devices->Refresh(0); });
    repeat("reader",
           [&]
           {
               const uint64_t size = devices->size();
               EXPECT_LE(size, 16u);
               KXAPI2::DeviceList::iterator it = devices->find("SimGev-KX0001");
               if (it != devices->end())
               {
                   EXPECT_STREQ(it->first.get(), "SimGev-KX0001");
               }
               (void)(*devices)["SimGev-KX0042"];
           });
    repeat("camera plugged and unplugged",
           [&]
           {
               world.control(R"(add-camera {"serial":"KX0042","ip":"192.168.10.42"})");
               world.control("remove-camera KX0042");
           });
    runFor(1500);
    stopAll();
}

// Two threads each add buffers of their own and clear the whole list: every listed buffer is
// revoked once, by one of the clears.
TEST_F(StressTest, OneBufferListFilledAndClearedByTwoThreadsAndRead)
{
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    constexpr size_t kRounds = 40;
    std::atomic<int> failures{0};
    struct Filler
    {
        std::vector<BufferSet> sets;
        std::atomic<size_t> round{0};
    } fillers[2];
    for (Filler& filler : fillers)
    {
        for (size_t i = 0; i < kRounds; ++i)
            filler.sets.emplace_back(2, 4096);
        repeat("fill and clear",
               [&]
               {
                   if (filler.round == kRounds)
                       return;
                   try
                   {
                       for (auto& buffer : filler.sets[filler.round].buffers)
                           list->Add(buffer.get());
                       list->clear();
                   }
                   catch (KXAPI2::Exceptions::IException&)
                   {
                       ++failures;
                   }
                   ++filler.round;
               });
    }
    repeat("reader",
           [&]
           {
               for (auto it = list->begin(); it != list->end(); ++it)
                   EXPECT_NE(it->second, nullptr);
               EXPECT_LE(list->size(), 4u);
           });
    while (fillers[0].round < kRounds || fillers[1].round < kRounds)
        runFor(10);
    stopAll();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0u, list->size());
    EXPECT_EQ(0u, list->GetAnnouncedCount());
    stream->Close();
}

} // namespace
} // namespace stress
