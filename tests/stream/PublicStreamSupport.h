// Fixture of the public acquisition tests: camera KX0001 of the simulated world opened through
// the public classes, frames only on request (frame rate 0), its data stream at hand and the
// caller's buffers of the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tlconsumer/include/KXAPI2DataStream.h"
#include "tlconsumer/include/KXAPI2Device.h"
#include "TestImages.h"
#include "PublicWorld.h"

namespace streamtest
{

// The camera's image size.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

class PublicStreamTest : public PublicWorldTest
{
protected:
    void SetUp() override
    {
        PublicWorldTest::SetUp();
        world.control("set KX0001 frameRate=0");
        camera = device("SimGev-KX0001");
        ASSERT_NE(camera, nullptr);
        camera->Open();
        streams = camera->GetDataStreams();
        streams->Refresh();
        ASSERT_EQ(streams->size(), 1u);
        stream = (*streams)["Stream0"];
    }

    void TearDown() override
    {
        // Buffers still listed go with the stream's end; the rest are the test's.
        buffers.clear();
        PublicWorldTest::TearDown();
    }

    // A buffer over memory of the fixture (one image by default), with a user object.
    KXAPI2::Buffer* makeBuffer(size_t size = size_t(kWidth) * kHeight, void* user = nullptr)
    {
        memory.emplace_back(new uint8_t[size]());
        buffers.emplace_back(new KXAPI2::Buffer(memory.back().get(), size, user));
        return buffers.back().get();
    }

    // The stream opened with count buffers added and queued.
    KXAPI2::BufferList* openWithBuffers(size_t count, size_t size = size_t(kWidth) * kHeight)
    {
        stream->Open();
        KXAPI2::BufferList* list = stream->GetBufferList();
        for (size_t i = 0; i < count; ++i)
        {
            KXAPI2::Buffer* buffer = makeBuffer(size);
            list->Add(buffer);
            buffer->QueueBuffer();
        }
        return list;
    }

    // Deletes a listed buffer of the fixture, which leaves the list with it.
    void deleteListed(KXAPI2::BufferList* list, KXAPI2::Buffer* buffer)
    {
        const std::string id = buffer->GetID().get();
        const uint64_t listed = list->size();
        for (auto& owned : buffers)
            if (owned.get() == buffer)
                owned.reset();
        EXPECT_EQ(list->size(), listed - 1);
        EXPECT_TRUE(list->find(id.c_str()) == list->end());
    }

    // Frames delivered now by the camera.
    void frames(int count = 1)
    {
        EXPECT_EQ(world.control("frame KX0001 " + std::to_string(count)), std::to_string(count));
    }

    KXAPI2::Device* camera = nullptr;
    KXAPI2::DataStreamList* streams = nullptr;
    KXAPI2::DataStream* stream = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<std::unique_ptr<KXAPI2::Buffer>> buffers;
};

} // namespace streamtest
