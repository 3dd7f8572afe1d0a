// A data stream's new-buffer handler replaced, from another thread and from the handler itself,
// while its handler thread delivers: every delivery gets the handler and the user object of one
// and the same registration.
#include <atomic>
#include <chrono>

#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;
using NewBufferHandler = KXAPI2::Events::DataStreamEventControl::NewBufferHandler;

constexpr int kPairs = 4;
// The handler replaces itself at every this many deliveries.
constexpr int kSelfReplaceEvery = 16;

struct Registrations;

// The user object of one registration; handled only by pairHandler<id>.
struct Pair
{
    int id;
    Registrations* all;
};

// The stream's registrations and what their handlers saw.
struct Registrations
{
    KXAPI2::DataStream* stream = nullptr;
    Pair pairs[kPairs];
    NewBufferHandler handlers[kPairs];
    std::atomic<int> deliveries{0};
    std::atomic<int> mismatched{0};

    void use(int id) { stream->RegisterNewBufferEventHandler(&pairs[id], handlers[id]); }
};

template <int Id> void pairHandler(void* user, KXAPI2::Buffer* buffer)
{
    const Pair& pair = *static_cast<const Pair*>(user);
    Registrations& all = *pair.all;
    if (pair.id != Id)
        ++all.mismatched;
    const int delivered = ++all.deliveries;
    try
    {
        if (delivered % kSelfReplaceEvery == 0)
            all.use((Id + 1) % kPairs);
        if (buffer != nullptr)
            buffer->QueueBuffer();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
}

TEST_F(StressTest, NewBufferHandlerReplacedWhileItDelivers)
{
    world.control("set KX0001 frameRate=2000");
    Registrations all;
    all.handlers[0] = pairHandler<0>;
    all.handlers[1] = pairHandler<1>;
    all.handlers[2] = pairHandler<2>;
    all.handlers[3] = pairHandler<3>;
    for (int id = 0; id < kPairs; ++id)
        all.pairs[id] = {id, &all};
    all.stream = cameraStream();
    all.stream->Open();
    BufferSet buffers(4);
    buffers.queueOn(all.stream);
    all.stream->RegisterNewBufferEvent(Handler);
    all.use(0);
    all.stream->StartAcquisitionContinuous();

    repeat("re-register", [&, id = 0]() mutable { all.use(id++ % kPairs); });
    runFor(500);
    // Enough deliveries for the handler to have replaced itself a few times.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.deliveries < 3 * kSelfReplaceEvery && std::chrono::steady_clock::now() < end)
        runFor(20);
    stopAll();
    all.stream->UnregisterNewBufferEvent();
    all.stream->Close();

    EXPECT_GE(all.deliveries.load(), 3 * kSelfReplaceEvery);
    EXPECT_EQ(0, all.mismatched.load()) << "deliveries with another registration's user object";
}

} // namespace
} // namespace stress
