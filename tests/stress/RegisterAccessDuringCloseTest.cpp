// Register access by address through the plain entries while the device closes and opens again:
// the close deletes the camera's port module, which an access under way still uses.
#include <cstdint>

#include "tlconsumer/include/KXAPI2FlatEntries.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

TEST_F(StressTest, RegisterAccessWhileTheDeviceClosesAndOpens)
{
    KXAPI2::Device* camera = device("SimGev-KX0001");
    KXAPI2::Device* other = (*camera->GetParent()->GetDevices())["SimGev-KX0003"];
    other->OpenReadOnly();
    camera->Open();
    repeat("camera registers",
           [&]
           {
               uint8_t width[4] = {};
               if (readPortR(camera, 0xA000, sizeof width, width) == 0)
                   writePortR(camera, 0xA000, width, sizeof width);
           });
    // Accesses of another device keep the node value lock busy, so that the camera's access
    // waits between its port look-up and its read.
    for (const char* name : {"other registers 1", "other registers 2"})
        repeat(name,
               [&]
               {
                   uint8_t width[4] = {};
                   readPortR(other, 0xA000, sizeof width, width);
               });
    for (int round = 0; round < 300; ++round)
    {
        camera->Close();
        camera->Open();
        self->beat();
    }
    stopAll();
    uint8_t width[4] = {};
    EXPECT_EQ(0, readPortR(camera, 0xA000, sizeof width, width));
    EXPECT_GT(camera->GetRemoteNode("Width")->GetInt(), 0);
}

} // namespace
} // namespace stress
