// A C event handler registered on a camera while its system closes, which stops the handlers
// registered below it: the registration and the stop take turns on the event object.
#include <atomic>
#include <string>

#include "tlconsumer/include/KXAPI2C.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

void countEvent(void* owner, void*)
{
    ++*static_cast<std::atomic<int>*>(owner);
}

TEST_F(StressTest, CHandlerRegisteredWhileItsCameraCloses)
{
    KXAPI2_System* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(loadScannedCProducer(&system));
    std::atomic<int> events{0};
    for (int round = 0; round < 40 && !HasFailure(); ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        KXAPI2_Interface* iface = nullptr;
        KXAPI2_Device* device = nullptr;
        ASSERT_EQ(0, KXAPI2_System_Open(system));
        ASSERT_NO_FATAL_FAILURE(openCCamera(system, &iface, &device));
        KXAPI2_Event* event = nullptr;
        void* registration = nullptr;
        ASSERT_EQ(0, KXAPI2_CreateEvent(4, &event));
        ASSERT_EQ(0, KXAPI2_RegisterEvent(device, 4, &registration, 2));
        // A first handler runs, so that the close has one to stop when it comes first.
        ASSERT_EQ(0, KXAPI2_RegisterNewEventHandler(event, device, &events, countEvent, nullptr, 0,
                                                    nullptr));
        std::atomic<int32_t> closed{1};
        race(
            "register",
            [&] {
                KXAPI2_RegisterNewEventHandler(event, device, &events, countEvent, nullptr, 0,
                                               nullptr);
            },
            "close", [&] { closed = KXAPI2_System_Close(system); });
        EXPECT_EQ(0, closed.load());
        EXPECT_EQ(0, KXAPI2_ReleaseEvent(4, &event));
        self->beat();
    }
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

} // namespace
} // namespace stress
