// One public list object used from several threads: refreshes of the same list while cameras
// come and go or its interface closes and opens, refreshes of the system list while its
// producer changes its ID and the list is released, a buffer list filled and cleared by two
// threads, cleared (also failing) while its buffers are deleted or while its stream closes,
// called while its stream is erased and made again, and reads of them meanwhile.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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

// Refreshes of an interface's device list while the interface closes (which empties the list)
// and opens again: each refresh works or fails with a code, and the list is whole afterwards.
TEST_F(StressTest, DeviceListRefreshedWhileItsInterfaceClosesAndOpens)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    KXAPI2::DeviceList* devices = iface->GetDevices();
    std::atomic<int> closes{0};
    repeat("refresh", [&] { devices->Refresh(0); });
    repeat("second refresh", [&] { devices->Refresh(0); });
    repeat("close and open",
           [&]
           {
               iface->Close();
               ++closes;
               iface->Open();
           });
    runFor(1000);
    stopAll();
    EXPECT_GT(closes.load(), 0);
    if (!iface->IsOpen())
        iface->Open();
    devices->Refresh(100);
    EXPECT_EQ(3u, devices->size());
    KXAPI2::Device* camera = (*devices)["SimGev-KX0001"];
    camera->Open();
    EXPECT_EQ(640, camera->GetRemoteNode("Width")->GetInt());
    camera->Close();
}

// The producer answers another TL ID from one refresh to the next while the systems are erased
// and called and the list is released: a refresh binds a new system to the producer an old one
// still holds, and no system that goes takes the producer from one still listed.
TEST_F(StressTest, SystemListRefreshedWhileItsProducerChangesItsId)
{
    const std::string folder = tempFolder();
    // Of one length: the two queries of a text read may straddle a change.
    const std::string ids[] = {"SimGevTL", "SimGevT2"};
    std::vector<std::string> configs;
    for (const std::string& id : ids)
    {
        configs.push_back(folder + "/" + id + ".json");
        std::ofstream(configs.back()) << R"({"id":")" << id << R"("})";
    }
    using KXAPI2::SystemList;
    std::atomic<int> refreshes{0};
    std::atomic<int> answers{0};
    // A list released meanwhile fails its calls as invalid.
    const auto expectDone = [](const Caught& call)
    {
        EXPECT_TRUE(call.type == "none" || call.type == "ObjectInvalidException")
            << call.type << ": " << call.description;
    };
    // Each round's list is released while the threads use it.
    for (int round = 0; round < 10; ++round)
    {
        SystemList* list = systemList();
        const int refreshed = refreshes + 30;
        const int answered = answers + 30;
        repeat("refresh",
               [&, list]
               {
                   expectDone(caught([&] { list->Refresh(); }));
                   ++refreshes;
               });
        repeat("ID change",
               [&]
               {
                   for (const std::string& config : configs)
                       world.control("reload " + config);
               });
        repeat("erase",
               [list]
               {
                   SystemList::iterator it = list->begin();
                   if (it != list->end())
                       list->erase(it);
               });
        // A listed system answers, or it has been deleted meanwhile.
        repeat("caller",
               [&, list]
               {
                   for (const std::string& listed : ids)
                   {
                       KXAPI2::System* system = nullptr;
                       if (caught([&] { system = (*list)[listed.c_str()]; }).type != "none")
                           continue;
                       std::string id;
                       const Caught call = caught(
                           [&]
                           {
                               id = system->GetID().get();
                               EXPECT_STREQ("Kalvor", system->GetVendor().get());
                           });
                       expectDone(call);
                       if (call.type != "none")
                           continue;
                       EXPECT_TRUE(id == ids[0] || id == ids[1]) << id;
                       ++answers;
                   }
               });
        while (refreshes < refreshed || answers < answered)
            runFor(5);
        SystemList::ReleaseInstance();
        const int released = refreshes;
        while (refreshes < released + 3)
            runFor(1);
        stopAll();
    }
    world.control("reload " + configs[0]);
    SystemList* list = systemList();
    ASSERT_EQ(1u, list->size());
    KXAPI2::System* system = (*list)[ids[0].c_str()];
    EXPECT_STREQ(ids[0].c_str(), system->GetID().get());
    system->Open();
    EXPECT_TRUE(system->IsOpen());
    system->Close();
}

// The buffers of a list deleted by one thread while another clears the list: every buffer is
// revoked once (by the clear or by its deletion), the clear works, and the list ends empty.
TEST_F(StressTest, BufferListClearedWhileItsBuffersAreDeleted)
{
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    for (int round = 0; round < 100; ++round)
    {
        std::unique_ptr<BufferSet> buffers(new BufferSet(6, 4096));
        for (auto& buffer : buffers->buffers)
            list->Add(buffer.get());
        const auto results = race(
            "clear", [&] { list->clear(); }, "delete",
            [&]
            {
                for (auto& buffer : buffers->buffers)
                    buffer.reset();
            });
        ASSERT_EQ("none", results.first.type)
            << "round " << round << ": " << results.first.description;
        ASSERT_EQ("none", results.second.type) << "round " << round;
        ASSERT_EQ(0u, list->size()) << "round " << round;
        ASSERT_EQ(0u, list->GetAnnouncedCount()) << "round " << round;
    }
    stream->Close();
}

// A clear that fails at a queued buffer while another thread deletes the buffers after it: the
// list gets back only the buffers that still live.
TEST_F(StressTest, AFailedClearListsNoBufferDeletedMeanwhile)
{
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    constexpr size_t kCount = 24;
    constexpr size_t kQueued = 16;
    for (int round = 0; round < 100; ++round)
    {
        BufferSet buffers(kCount, 4096);
        // In the clear's order, by ID: it revokes the buffers before the queued one.
        std::sort(
            buffers.buffers.begin(), buffers.buffers.end(),
            [](const std::unique_ptr<KXAPI2::Buffer>& a, const std::unique_ptr<KXAPI2::Buffer>& b)
            { return strcmp(a->GetID().get(), b->GetID().get()) < 0; });
        std::vector<std::string> deleted;
        for (size_t i = 0; i < kCount; ++i)
        {
            list->Add(buffers.buffers[i].get());
            if (i > kQueued)
                deleted.push_back(buffers.buffers[i]->GetID().get());
        }
        buffers.buffers[kQueued]->QueueBuffer();
        const auto results = race(
            "clear", [&] { list->clear(); }, "delete",
            [&]
            {
                for (size_t i = kQueued + 1; i < kCount; ++i)
                    buffers.buffers[i].reset();
            });
        ASSERT_EQ("LowLevelException", results.first.type) << "round " << round;
        ASSERT_EQ("none", results.second.type) << "round " << round;
        for (const std::string& id : deleted)
            ASSERT_TRUE(list->find(id.c_str()) == list->end()) << "round " << round << ": " << id;
        ASSERT_EQ(1u, list->size()) << "round " << round;
        list->DiscardAllBuffers();
        list->clear();
    }
    stream->Close();
}

// A clear of a buffer list while another thread closes its stream: the close empties the list,
// and the clear, which fails once the stream is closing, lists nothing again afterwards.
TEST_F(StressTest, BufferListClearedWhileItsStreamCloses)
{
    KXAPI2::DataStream* stream = cameraStream();
    for (int round = 0; round < 300; ++round)
    {
        stream->Open();
        KXAPI2::BufferList* list = stream->GetBufferList();
        // Clears of different lengths meet the close at different points.
        BufferSet buffers(1 + round % 24, 4096);
        for (auto& buffer : buffers.buffers)
            list->Add(buffer.get());
        const auto results = race(
            "clear", [&] { list->clear(); }, "close", [&] { stream->Close(); });
        ASSERT_EQ("none", results.second.type) << "round " << round;
        ASSERT_FALSE(stream->IsOpen()) << "round " << round;
        ASSERT_EQ(0u, list->size()) << "round " << round << ": the clear listed buffers again";
    }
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

// Queue operations and counters of a buffer list while another thread erases its data stream from
// the device's list (freeing the stream and the list): each call works or fails as a call on an
// invalid object, and none reads the stream or the list once freed. The stream is made again
// once no call uses the old list.
TEST_F(StressTest, BufferListCalledWhileItsStreamIsErased)
{
    cameraStream();
    const std::function<void(KXAPI2::BufferList*)> calls[] = {
        [](KXAPI2::BufferList* list) { list->GetQueuedCount(); },
        [](KXAPI2::BufferList* list) { list->GetAnnouncedCount(); },
        [](KXAPI2::BufferList* list) { list->FlushAllToInputQueue(); },
        [](KXAPI2::BufferList* list) { list->DiscardAllBuffers(); },
        [](KXAPI2::BufferList* list) { list->clear(); },
    };
    std::atomic<KXAPI2::BufferList*> current{nullptr};
    std::atomic<int> calling{0};
    std::atomic<int> started{0};
    std::atomic<int> worked{0};
    std::atomic<int> rounds{0};
    for (const auto& call : calls)
        repeat("buffer list call",
               [&]
               {
                   if (current == nullptr)
                   {
                       std::this_thread::yield();
                       return;
                   }
                   ++calling;
                   if (KXAPI2::BufferList* list = current)
                   {
                       ++started;
                       const Caught result = caught([&] { call(list); });
                       if (result.type == "none")
                           ++worked;
                       else
                           EXPECT_EQ("ObjectInvalidException", result.type) << result.description;
                   }
                   --calling;
               });
    repeat("stream erased and made again",
           [&]
           {
               KXAPI2::DataStream* stream = listedStream(camera);
               stream->Open();
               const int before = started;
               current = stream->GetBufferList();
               // A closed stream goes faster, an open one lets calls work: it waits (a little)
               // for one to start.
               if (rounds % 2 != 0)
                   stream->Close();
               else
                   for (int spin = 0; spin < 200 && started == before; ++spin)
                       std::this_thread::sleep_for(std::chrono::microseconds(100));
               streams->erase("Stream0");
               current = nullptr;
               while (calling != 0)
                   std::this_thread::yield();
               ++rounds;
           });
    while (rounds < 400)
        runFor(10);
    stopAll();
    EXPECT_GT(worked.load(), 0);
}

} // namespace
} // namespace stress
