// Fixture of the acquisition object tests: camera KX0001 of the simulated producer opened with
// control access, frames only on request (frame rate 0), its stream and buffers at hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/gentl/GentlSystemTestSupport.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/DataStreamObj.h"

namespace streamtest
{

// True when every pixel of a Mono8 frame holds the simulator's test pattern (x + y + frame ID).
inline bool holdsTestImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t frameId)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (pixels[size_t(y) * width + x] != uint8_t(x + y + frameId))
                return false;
    return true;
}

constexpr const char* kCamera = "KX0001";
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

class SimStreamTest : public gentlsystemtest::SimSystemTest
{
protected:
    void SetUp() override
    {
        SimSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sim(std::string("set ") + kCamera + " frameRate=0");
        openSystem();
        iface = openInterface();
        ASSERT_NE(iface, nullptr);
        bool8_t changed = false;
        ASSERT_EQ(iface->UpdateDeviceList(&changed, 1000), GC_ERR_SUCCESS);
        ASSERT_EQ(iface->OpenDevice("SimGev-KX0001", 3, &device), GC_ERR_SUCCESS)
            << lastErrorText();
    }

    void TearDown() override
    {
        closeStream();
        buffers.clear();
        SimSystemTest::TearDown();
    }

    void openStream()
    {
        ASSERT_EQ(device->OpenDataStream("Stream0", &stream), GC_ERR_SUCCESS) << lastErrorText();
    }
    void closeStream()
    {
        if (stream != nullptr)
        {
            EXPECT_EQ(device->CloseDataStream(stream), GC_ERR_SUCCESS) << lastErrorText();
        }
        stream = nullptr;
    }

    // A buffer over memory of the fixture, size bytes (one image by default).
    CBufferObj* makeBuffer(size_t size = size_t(kWidth) * kHeight, void* user = nullptr)
    {
        memory.emplace_back(new uint8_t[size]());
        buffers.emplace_back(new CBufferObj(memory.back().get(), size, user));
        return buffers.back().get();
    }
    // count buffers of caller memory, announced and queued.
    void announceAndQueue(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            CBufferObj* buffer = makeBuffer();
            ASSERT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_SUCCESS) << lastErrorText();
            ASSERT_EQ(stream->QueueBuffer(buffer), GC_ERR_SUCCESS) << lastErrorText();
        }
    }
    void start()
    {
        ASSERT_EQ(stream->StartAcquisition(0, GENTL_INFINITE, true), GC_ERR_SUCCESS)
            << lastErrorText();
    }
    // Frames delivered now by the camera.
    void frames(int count = 1)
    {
        ASSERT_EQ(sim(std::string("frame ") + kCamera + " " + std::to_string(count)),
                  std::to_string(count));
    }
    // A numeric buffer information value read at 8 bytes.
    uint64_t bufferInfo(CBufferObj* buffer, int32_t command)
    {
        uint64_t value = 0;
        uint64_t size = sizeof(value);
        int32_t type = 0;
        EXPECT_EQ(buffer->GetBufferInfo(command, &type, &value, &size), GC_ERR_SUCCESS)
            << lastErrorText();
        return value;
    }
    CInterfaceObj* iface = nullptr;
    CDeviceObj* device = nullptr;
    CDataStreamObj* stream = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<std::unique_ptr<CBufferObj>> buffers;
};

} // namespace streamtest
