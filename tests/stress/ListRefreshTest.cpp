// One public list object used from several threads: refreshes of the same list while cameras
// come and go, and reads of it meanwhile.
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

} // namespace
} // namespace stress
