// Fixture of the stress tests: the simulated world through the public classes, a watchdog over
// every thread of the test (the test's own thread included) and named threads that repeat a
// step until the test stops them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "tlconsumer/include/KXAPI2C.h"
#include "tlconsumer/include/KXAPI2DataStream.h"
#include "PublicWorld.h"
#include "Watchdog.h"

namespace stress
{

// The camera's data stream as its refreshed list names it (the camera open).
inline KXAPI2::DataStream* listedStream(KXAPI2::Device* camera)
{
    KXAPI2::DataStreamList* streams = camera->GetDataStreams();
    streams->Refresh();
    return (*streams)["Stream0"];
}

// A new-buffer handler's step that erases the stream from its list (user is the
// DataStreamList): 1 when the erase worked, 2 when it threw.
inline int eraseStreamFromHandler(void* user)
{
    try
    {
        static_cast<KXAPI2::DataStreamList*>(user)->erase("Stream0");
        return 1;
    }
    catch (KXAPI2::Exceptions::IException&)
    {
        return 2;
    }
}

class StressTest : public PublicWorldTest
{
protected:
    void SetUp() override
    {
        PublicWorldTest::SetUp();
        self = &dog.worker("test thread");
    }

    void TearDown() override
    {
        stopAll();
        self->beat();
        PublicWorldTest::TearDown();
        self->done();
        std::error_code ignored;
        for (const std::string& folder : folders)
            std::filesystem::remove_all(folder, ignored);
    }

    // Runs step on a new thread named name until stopAll; a library exception ends only one
    // round (concurrent closes make calls fail with codes).
    void repeat(const std::string& name, std::function<void()> step)
    {
        Watchdog::Worker& worker = dog.worker(name);
        threads.emplace_back(
            [this, &worker, step]
            {
                while (!stopping)
                {
                    try
                    {
                        step();
                    }
                    catch (KXAPI2::Exceptions::IException&)
                    {
                    }
                    worker.beat();
                }
                worker.done();
            });
    }

    // Lets the threads run for ms milliseconds.
    void runFor(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        self->beat();
    }

    // The world's producer through the C interface, found by the scan so that it can be unloaded.
    void loadScannedCProducer(KXAPI2_System** system)
    {
        uint32_t producers = 0;
        ASSERT_EQ(0, kxapi2_SetEnv(world.producerFolder().c_str()));
        ASSERT_EQ(0, kxapi2_UpdateTLProducerList());
        ASSERT_EQ(0, kxapi2_GetNumTLProducer(&producers));
        ASSERT_EQ(1u, producers);
        ASSERT_EQ(0, kxapi2_LoadTLProducerByIndex(0, system));
    }

    // Stops and joins the threads of repeat.
    void stopAll()
    {
        stopping = true;
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        stopping = false;
        self->beat();
    }

    // A copy of the simulated producer in a folder of its own, for a stand-alone System.
    std::string producerCopy()
    {
        char pattern[] = "/tmp/kx-stress-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        folders.push_back(made);
        const std::string path = folders.back() + "/simgev.cti";
        std::filesystem::copy_file(world.producerFolder() + "/simgev.cti", path);
        return path;
    }

    // The (closed) device of an ID on the system list's system.
    KXAPI2::Device* listedDevice(const char* deviceId, const char* ifaceId)
    {
        KXAPI2::System* system = KXAPI2::SystemList::GetInstance()->begin()->second;
        if (!system->IsOpen())
            system->Open();
        if (system->GetInterfaces()->find(ifaceId) == system->GetInterfaces()->end())
            system->GetInterfaces()->Refresh(100);
        KXAPI2::Interface* iface = (*system->GetInterfaces())[ifaceId];
        if (!iface->IsOpen())
            iface->Open();
        iface->GetDevices()->Refresh(100);
        return (*iface->GetDevices())[deviceId];
    }

    // KX0001 opened and its data stream (closed).
    KXAPI2::DataStream* cameraStream()
    {
        camera = device("SimGev-KX0001");
        camera->Open();
        streams = camera->GetDataStreams();
        return listedStream(camera);
    }

    KXAPI2::Device* camera = nullptr;
    KXAPI2::DataStreamList* streams = nullptr;
    Watchdog dog;
    Watchdog::Worker* self = nullptr;
    std::atomic<bool> stopping{false};

private:
    std::vector<std::thread> threads;
    std::vector<std::string> folders;
};

// Buffers of one image each over memory of their own.
struct BufferSet
{
    explicit BufferSet(size_t count, size_t size = 640 * 480)
    {
        for (size_t i = 0; i < count; ++i)
        {
            memory.emplace_back(new uint8_t[size]());
            buffers.emplace_back(new KXAPI2::Buffer(memory.back().get(), size, nullptr));
        }
    }

    // Adds every buffer to the stream's list and queues it.
    void queueOn(KXAPI2::DataStream* stream)
    {
        for (auto& buffer : buffers)
        {
            stream->GetBufferList()->Add(buffer.get());
            buffer->QueueBuffer();
        }
    }

    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<std::unique_ptr<KXAPI2::Buffer>> buffers;
};

} // namespace stress
