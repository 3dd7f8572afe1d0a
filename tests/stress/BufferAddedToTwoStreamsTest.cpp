// One buffer added to the lists of two data streams at the same moment: one stream announces it,
// the other refuses it as in use and keeps nothing of it.
#include <cstdint>
#include <string>
#include <vector>

#include "StressSupport.h"

namespace stress
{
namespace
{

TEST_F(StressTest, BufferAddedToTwoStreamsAtOnce)
{
    KXAPI2::DataStream* streams[2] = {cameraStream(), nullptr};
    KXAPI2::Device* fourth = listedDevice("SimGev-KX0004", "SimIf1");
    fourth->Open();
    streams[1] = listedStream(fourth);
    for (KXAPI2::DataStream* stream : streams)
        stream->Open();
    std::vector<uint8_t> memory(640 * 480);
    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        KXAPI2::Buffer buffer(memory.data(), memory.size(), nullptr);
        const auto results = race(
            "add to KX0001", [&] { streams[0]->GetBufferList()->Add(&buffer); }, "add to KX0004",
            [&] { streams[1]->GetBufferList()->Add(&buffer); });
        const int winner = results.first.type == "none" ? 0 : 1;
        const Caught& refused = winner == 0 ? results.second : results.first;
        ASSERT_EQ("ResourceInUseException", refused.type) << refused.description;
        // The refusing stream has announced nothing.
        EXPECT_EQ(1u, streams[winner]->GetBufferList()->GetAnnouncedCount());
        EXPECT_EQ(0u, streams[1 - winner]->GetBufferList()->GetAnnouncedCount());
        streams[winner]->GetBufferList()->RevokeBuffer(&buffer);
    }
}

} // namespace
} // namespace stress
