// The plain entries for outside modules, called as such a module calls them.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tlconsumer/include/KXAPI2FlatEntries.h"
#include "PublicWorld.h"

namespace
{

// Calls the plain entries directly and checks their return codes, 0 for success and a negative
// code otherwise. The register tests pass a device to readPortR and writePortR and compare the
// result with what its features report.
class PublicFlatEntriesTest : public PublicWorldTest
{
};

TEST_F(PublicFlatEntriesTest, GetECopiesAValueThatFitsAndNothingElse)
{
    setenv("KX_FLAT_TEST", "abcdef", 1);
    unsetenv("KX_FLAT_UNSET");
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // The size must include the terminating NUL: "abcdef" needs 7, so 7 just fits and 6 is refused
    // below.
    EXPECT_EQ(0, getE("KX_FLAT_TEST", buffer, 7)) << "six bytes and the NUL";
    EXPECT_STREQ("abcdef", buffer);

    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(-1009, getE("KX_FLAT_TEST", buffer, 6));
    EXPECT_EQ('x', buffer[0]) << "nothing copied";
    EXPECT_EQ(-1001, getE("KX_FLAT_TEST", nullptr, 8));

    EXPECT_EQ(0, getE("KX_FLAT_UNSET", buffer, 1));
    EXPECT_EQ('\0', buffer[0]) << "an unset variable is the empty text";
}

TEST_F(PublicFlatEntriesTest, SetEReplacesTheSearchPathUntilTheListIsReleased)
{
    // Must be set before the list is created, because releasing the list brings back the value
    // found at its creation and drops whatever setE put there.
    setenv(kPathVariable, "/before", 1);
    KXAPI2::SystemList::CreateInstanceFromPath(world.producerFolder().c_str());
    EXPECT_EQ(0, setE("/replaced"));
    EXPECT_STREQ("/replaced", std::getenv(kPathVariable));
    EXPECT_EQ(-1009, setE(nullptr));
    KXAPI2::SystemList::ReleaseInstance();
    EXPECT_STREQ("/before", std::getenv(kPathVariable)) << "the value of the list's creation";
}

TEST_F(PublicFlatEntriesTest, EntriesAreFoundByTheirPlainNames)
{
    // The loaded library, by the file it was loaded from (its name carries a version).
    Dl_info loaded{};
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&getE), &loaded));
    // RTLD_NOLOAD only hands out a library that is already loaded, so the names are looked up in
    // the very one that contains getE. The handle still counts as a reference, which dlclose gives
    // back.
    void* library = dlopen(loaded.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, library);
    for (const char* name : {"getE", "setE", "readPortR", "writePortR"})
        EXPECT_NE(nullptr, dlsym(library, name)) << name;
    dlclose(library);
}

TEST_F(PublicFlatEntriesTest, CameraRegistersByAddress)
{
    KXAPI2::Device* device = this->device("SimGev-KX0001");
    device->Open();
    const uint8_t width[4] = {0x00, 0x00, 0x01, 0x40}; // 320, big-endian like the camera
    EXPECT_EQ(0, writePortR(device, 0xA000, width, sizeof width));
    // The feature read shows that the raw write reached the register behind Width and that the
    // node did not answer with an older value.
    EXPECT_EQ(320, device->GetRemoteNode("Width")->GetInt());

    uint8_t read[4] = {};
    EXPECT_EQ(0, readPortR(device, 0xA000, sizeof read, read));
    EXPECT_EQ(0, memcmp(width, read, sizeof read));

    EXPECT_EQ(-1001, readPortR(device, 0xDEAD0000, sizeof read, read)) << "unmapped address";
    EXPECT_EQ(-1009, readPortR(device, 0xA000, sizeof read, nullptr));
    EXPECT_EQ(-1009, writePortR(device, 0xA000, nullptr, 4));
}

// Register access on a closed device fails and leaves the next open its camera's node map,
// before the first open and after a close.
TEST_F(PublicFlatEntriesTest, CameraRegistersOfAClosedDeviceLeaveTheNextOpenWhole)
{
    KXAPI2::Device* device = this->device("SimGev-KX0001");
    // The first round starts with a device that was never opened. Each round ends with Close, so
    // the second starts with a closed one.
    for (const char* when : {"before the first open", "after a close"})
    {
        SCOPED_TRACE(when);
        uint8_t read[4] = {};
        EXPECT_NE(0, readPortR(device, 0xA000, sizeof read, read));
        EXPECT_NE(0, writePortR(device, 0xA000, read, sizeof read));
        device->Open();
        // A throw is caught and reported with its description, so the round continues and still
        // closes the device.
        const Caught width =
            caught([&] { EXPECT_GT(device->GetRemoteNode("Width")->GetInt(), 0); });
        EXPECT_EQ("none", width.type) << width.description;
        EXPECT_EQ(0, readPortR(device, 0xA000, sizeof read, read));
        device->Close();
    }
}

} // namespace
