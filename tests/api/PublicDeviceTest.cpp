// Device lists and devices through the public headers over the simulated producer: opening,
// access, information, the camera's features and write stacking.
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PublicWorld.h"

namespace
{

using KXAPI2::Device;
using KXAPI2::DeviceList;
using KXAPI2::String;

// Runs device lists and devices against the simulated producer and checks both the values the API
// returns and the traffic in the producer's logs. Tests take a device from the fixture or refresh
// an interface's list, then open, write, stack or close, and catch refusals with caught(), whose
// type is "none" when nothing was thrown. A test that counts writes first calls cameraWrites() to
// discard earlier lines. The release tests in the second half use the producer's call log instead.
class PublicDeviceTest : public PublicWorldTest
{
protected:
    // The write log lines of the camera's own port since the last call.
    std::vector<std::string> cameraWrites()
    {
        // Lines of other ports are dropped, so the tests can compare the result's size and order
        // directly.
        std::vector<std::string> camera;
        // rfind with start position 0 can match only at the beginning of the line, which makes the
        // condition below a prefix test.
        for (const std::string& line : world.writeLog())
            if (line.rfind("Device Device ", 0) == 0)
                camera.push_back(line);
        return camera;
    }
};

TEST_F(PublicDeviceTest, RefreshListsTheCamerasOfTheInterface)
{
    DeviceList* devices = openInterface("SimIf0")->GetDevices();
    devices->Refresh(100);
    std::vector<std::string> ids;
    // The order of iteration counts too: the comparison below fails if the IDs are right but come
    // in another sequence.
    for (DeviceList::iterator it = devices->begin(); it != devices->end(); ++it)
        ids.push_back(it->first.get());
    EXPECT_EQ((std::vector<std::string>{"SimGev-KX0001", "SimGev-KX0002", "SimGev-KX0003"}), ids);
    // The pointer is held across the second refresh. Comparing addresses shows that refreshing
    // keeps the object of a camera that is still there, so a caller's pointer survives.
    Device* first = (*devices)["SimGev-KX0001"];
    devices->Refresh(100);
    EXPECT_EQ(first, (*devices)["SimGev-KX0001"]) << "the same device on the next refresh";
}

TEST_F(PublicDeviceTest, OpenTwiceAndTheAccessOfEachOpenMode)
{
    // The local variable hides the fixture's device() inside its own initializer, hence this->.
    Device* device = this->device("SimGev-KX0001");
    EXPECT_FALSE(device->IsOpen());
    EXPECT_STREQ("RW", device->GetAccessStatus().get()) << "the producer's status";

    device->Open();
    EXPECT_TRUE(device->IsOpen());
    EXPECT_STREQ("RW", device->GetAccessStatus().get());
    // Pointers to members let one loop try all three modes. The refusal depends only on the device
    // being open, not on the mode asked for, and it must leave the first open untouched, as the
    // checks after the loop show.
    for (auto open : {&Device::Open, &Device::OpenReadOnly, &Device::OpenExclusive})
    {
        Caught e = caught([&] { (device->*open)(); });
        EXPECT_EQ("ResourceInUseException", e.type);
        EXPECT_EQ("Device SimGev-KX0001 is already opened.", e.description);
    }
    EXPECT_TRUE(device->IsOpen());
    EXPECT_STREQ("RW", device->GetAccessStatus().get()) << "the first open's access";

    device->Close();
    EXPECT_FALSE(device->IsOpen());
    // Read-only is the telling case: the closed status and both other modes read "RW", so only
    // "RO" shows that the status follows the mode of the open.
    device->OpenReadOnly();
    EXPECT_STREQ("RO", device->GetAccessStatus().get());
    device->Close();
    device->OpenExclusive();
    EXPECT_STREQ("RW", device->GetAccessStatus().get());
    device->Close();
    // Closing a device again is silently accepted, unlike Interface::Close, which throws for an
    // interface that is not open.
    EXPECT_EQ("none", caught([&] { device->Close(); }).type) << "closing a closed device";
    EXPECT_FALSE(device->IsOpen());
}

TEST_F(PublicDeviceTest, ProducerStatusesOfClosedDevices)
{
    struct Case
    {
        const char* id;
        const char* status;
    };
    // Demo world: KX0001 free, KX0002 outside the subnet, KX0003 held by another application.
    const Case cases[] = {
        {"SimGev-KX0001", "RW"}, {"SimGev-KX0002", "NA"}, {"SimGev-KX0003", "RO"}};
    // The devices are never opened here, so each status is what the producer reports for a camera
    // nobody in this process holds.
    DeviceList* devices = openInterface("SimIf0")->GetDevices();
    devices->Refresh(100);
    for (const Case& c : cases)
        EXPECT_STREQ(c.status, (*devices)[c.id]->GetAccessStatus().get()) << c.id;
}

TEST_F(PublicDeviceTest, HeldAndUnreachableCamerasOpenAsTheProducerAllows)
{
    // Replaces the demo cameras before the interface is opened. KX0101 is free, KX0102 has the
    // held flag set, and KX0103 has its last flag cleared, which makes it unreachable.
    world.useCameras({{"KX0101"}, {"KX0102", "SimIf0", true}, {"KX0103", "SimIf0", false, false}});
    DeviceList* devices = openInterface("SimIf0")->GetDevices();
    devices->Refresh(100);
    // Held and unreachable cameras are still listed. The test stops here if one is missing,
    // because the lookups below would throw.
    ASSERT_EQ(3u, devices->size());

    Device* held = (*devices)["SimGev-KX0102"];
    // Another application holds the camera, so the producer refuses this open. The refusal comes
    // through as a LowLevelException that names the failed producer call.
    Caught e = caught([&] { held->Open(); });
    EXPECT_EQ("LowLevelException", e.type);
    EXPECT_NE(std::string::npos, e.description.find("IFOpenDevice failed")) << e.description;
    EXPECT_FALSE(held->IsOpen());
    // The failed Open left the object closed and usable, so the same device can go on to a
    // read-only open.
    held->OpenReadOnly();
    EXPECT_STREQ("RO", held->GetAccessStatus().get());

    // Even a read-only open has to reach the camera, so it fails here. Model and serial number do
    // not need an open device and are still answered.
    Device* unreachable = (*devices)["SimGev-KX0103"];
    EXPECT_EQ("LowLevelException", caught([&] { unreachable->OpenReadOnly(); }).type);
    EXPECT_STREQ("KXG-100", unreachable->GetModel().get()) << "answered through the interface";
    EXPECT_STREQ("KX0103", unreachable->GetSerialNumber().get());
}

TEST_F(PublicDeviceTest, TextsFromTheInterfaceAndFromTheOpenDevice)
{
    Device* device = this->device("SimGev-KX0001");
    // The same checks run twice. Pass 0 sees the closed device and opens it at its end, so pass 1
    // must get identical texts from the open one.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "closed" : "open");
        EXPECT_STREQ("SimGev-KX0001", device->GetID().get());
        EXPECT_STREQ("Kalvor", device->GetVendor().get());
        EXPECT_STREQ("KXG-100", device->GetModel().get());
        EXPECT_STREQ("KX0001", device->GetSerialNumber().get());
        EXPECT_STREQ("GEV", device->GetTLType().get());
        // Only checked for being non-empty, since the test does not settle the wording of the
        // display name.
        EXPECT_FALSE(std::string(device->GetDisplayName().get()).empty());
        if (pass == 0)
            device->Open();
    }
    EXPECT_NE(nullptr, device->GetReserved());
    KXAPI2::Interface* parent = device->GetParent();
    EXPECT_STREQ("SimIf0", parent->GetID().get());
}

TEST_F(PublicDeviceTest, CameraFeaturesNeedAnOpenDevice)
{
    Device* device = this->device("SimGev-KX0001");
    // The first member is more than a label: it is appended to "KXAPI2::Device::" to form the
    // function name expected in the exception, so it must be spelled exactly like the method.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"GetRemoteNode", [&] { device->GetRemoteNode("Width"); }},
        {"GetRemoteNodeList", [&] { device->GetRemoteNodeList(); }},
        {"GetRemoteNodeTree", [&] { device->GetRemoteNodeTree(); }},
        {"GetRemoteConfigurationFile", [&] { device->GetRemoteConfigurationFile(); }},
        {"StartStacking", [&] { device->StartStacking(); }},
        {"WriteStack", [&] { device->WriteStack(); }},
    };
    // Pass 0 covers a device that was never opened. The open and close at its end make pass 1
    // cover a closed one, so Close has to bring back the same refusals.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const auto& call : calls)
        {
            Caught e = caught(call.second);
            EXPECT_EQ("NotInitializedException", e.type) << call.first;
            EXPECT_EQ("Device not opened", e.description) << call.first;
            EXPECT_EQ(std::string("KXAPI2::Device::") + call.first, e.function);
        }
        device->Open();
        device->Close();
    }
}

TEST_F(PublicDeviceTest, CameraFeaturesOfAnOpenDevice)
{
    Device* device = this->device("SimGev-KX0001");
    device->Open();
    EXPECT_EQ(640, device->GetRemoteNode("Width")->GetInt());
    // 640 * 480 = 307200, so the payload equals width times height at the camera's initial
    // settings.
    EXPECT_EQ(640u * 480u, device->GetPayloadSize());

    KXAPI2::NodeMap* features = device->GetRemoteNodeList();
    // A second call hands out the same map, not a new one.
    EXPECT_EQ(features, device->GetRemoteNodeList());
    EXPECT_NE(features->end(), features->find("Width"));
    KXAPI2::NodeMap* tree = device->GetRemoteNodeTree();
    EXPECT_LT(tree->size(), features->size()) << "only the direct children of the root";
    // RegisterDescription is the root element of a GenICam camera description, so finding it shows
    // that the XML text itself was returned.
    EXPECT_NE(std::string::npos,
              std::string(device->GetRemoteConfigurationFile().get()).find("RegisterDescription"));

    // An unknown name throws and does not return a null node, so callers need no null check after
    // GetRemoteNode.
    Caught e = caught([&] { device->GetRemoteNode("NoSuchFeature"); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_NE(std::string::npos, e.description.find("'NoSuchFeature' not found")) << e.description;
}

TEST_F(PublicDeviceTest, StackedWritesReachTheCameraAsOneStackedWriteInOrder)
{
    Device* device = this->device("SimGev-KX0001");
    device->Open();
    const int64_t width = device->GetRemoteNode("Width")->GetInt();
    // The new width must differ from the camera's. Otherwise the reads below could not tell a
    // stacked value from the one the camera holds.
    ASSERT_NE(320, width);
    // Discards what was logged so far, so that an empty result further down means nothing was sent
    // since this point.
    cameraWrites();
    device->StartStacking();
    device->GetRemoteNode("Width")->SetInt(320);
    device->GetRemoteNode("Height")->SetInt(240);
    device->GetRemoteNode("OffsetX")->SetInt(16);
    EXPECT_EQ(320, device->GetRemoteNode("Width")->GetInt()) << "read from the stack";
    EXPECT_TRUE(cameraWrites().empty()) << "nothing sent before WriteStack";

    // One failing stacked call would carry all three entries: arm it, see all three refused.
    world.injectFault("GCWritePortStacked", -1005);
    Caught e = caught([&] { device->WriteStack(); });
    // The injected producer error -1005 reaches the caller as AccessDeniedException.
    EXPECT_EQ("AccessDeniedException", e.type);
    EXPECT_EQ("access denied", e.description);
    EXPECT_TRUE(cameraWrites().empty());
    // A failed WriteStack discards the entries and ends stacking: the read goes to the camera
    // again and returns the width saved at the start, not 320.
    EXPECT_EQ(width, device->GetRemoteNode("Width")->GetInt()) << "the camera's, not the unsent";

    // Nothing is left of the refused stack, so stacking is started anew and all three writes are
    // repeated.
    device->StartStacking();
    device->GetRemoteNode("Width")->SetInt(320);
    device->GetRemoteNode("Height")->SetInt(240);
    device->GetRemoteNode("OffsetX")->SetInt(16);
    world.injectFault("GCWritePort", -1005, 3); // the stacked write uses no single writes
    device->WriteStack();
    // Removes the single-write faults, which the stacked write should have left unused, so that
    // they cannot affect later calls.
    world.control("clear-faults");
    const std::vector<std::string> sent = cameraWrites();
    ASSERT_EQ(3u, sent.size());
    // Each line carries the address and the value in hex, in the order of the SetInt calls: 320 is
    // 0x140 at 0xA000, 240 is 0xF0 at 0xA004 and 16 is 0x10 at 0xA008.
    EXPECT_NE(std::string::npos, sent[0].find("0x0000A000 00000140 0")) << sent[0];
    EXPECT_NE(std::string::npos, sent[1].find("0x0000A004 000000F0 0")) << sent[1];
    EXPECT_NE(std::string::npos, sent[2].find("0x0000A008 00000010 0")) << sent[2];
    EXPECT_EQ(320, device->GetRemoteNode("Width")->GetInt());
}

// Two fields of one register: the stack must carry each field's last value, and the
// features read while stacking must not keep what they read then.
TEST_F(PublicDeviceTest, StackedFieldWritesKeepTheirLastValueAndSendingRefreshesFeatures)
{
    Device* device = this->device("SimGev-KX0001");
    device->Open();
    KXAPI2::Node* dhcp = device->GetRemoteNode("GevCurrentIPConfigurationDHCP");
    KXAPI2::Node* persistent = device->GetRemoteNode("GevCurrentIPConfigurationPersistentIP");
    // The starting values matter: dhcp ends where it began and persistent ends changed, so both
    // outcomes can be told from a stack that lost a write.
    ASSERT_FALSE(dhcp->GetBool());
    ASSERT_TRUE(persistent->GetBool());
    ASSERT_EQ(640u * 480u, device->GetPayloadSize());

    device->StartStacking();
    // Set and then cleared in the same stack. If the first write won, or the two were merged by
    // OR, the camera would end up with true.
    dhcp->SetBool(true);
    dhcp->SetBool(false);
    EXPECT_FALSE(dhcp->GetBool()) << "read while stacking";
    // This field shares its register with dhcp, so its stacked write must carry the other field as
    // last written and not undo it.
    persistent->SetBool(false);
    // The width changes the payload size. The size is then read on purpose while the write is
    // still pending, to tempt the library into keeping that value.
    device->GetRemoteNode("Width")->SetInt(320);
    (void)device->GetPayloadSize();
    device->WriteStack();

    EXPECT_FALSE(dhcp->GetBool()) << "the camera got the field's last write";
    EXPECT_FALSE(persistent->GetBool());
    // 320 * 480 = 153600, as only the width was changed. A value kept from before the stack went
    // out would not necessarily match the camera.
    EXPECT_EQ(320u * 480u, device->GetPayloadSize()) << "read again after the stack went out";
}

TEST_F(PublicDeviceTest, EmptyStackAndClosingWhileStacking)
{
    Device* device = this->device("SimGev-KX0001");
    device->Open();
    device->StartStacking();
    // An empty stack is an error, yet it still ends stacking, which the immediate write below
    // relies on.
    Caught e = caught([&] { device->WriteStack(); });
    EXPECT_EQ("NoDataException", e.type);
    EXPECT_EQ("No items in stack.", e.description);
    EXPECT_EQ("KXAPI2::Device::WriteStack", e.function);
    cameraWrites();
    device->GetRemoteNode("Width")->SetInt(320);
    EXPECT_EQ(1u, cameraWrites().size()) << "stacking ended: the write goes out at once";

    device->StartStacking();
    // 512 differs from the 320 the camera already holds, so the read after reopening shows whether
    // the stacked value slipped through.
    device->GetRemoteNode("Width")->SetInt(512);
    device->Close();
    EXPECT_TRUE(cameraWrites().empty()) << "stacked writes die with the close";
    device->Open();
    EXPECT_EQ(320, device->GetRemoteNode("Width")->GetInt());
}

TEST_F(PublicDeviceTest, RefreshKeepsOpenDevicesWhoseCameraWentAndDropsClosedOnes)
{
    DeviceList* devices = openInterface("SimIf0")->GetDevices();
    devices->Refresh(100);
    Device* open = (*devices)["SimGev-KX0001"];
    open->Open();
    // Both cameras disappear, but only KX0001 has an open device. That separates the two rules of
    // a refresh: keep open devices, drop closed ones.
    world.control("remove-camera KX0001");
    world.control("remove-camera KX0002");
    devices->Refresh(100);
    // The two left are KX0001, kept because it is open, and KX0003, whose camera is still there.
    EXPECT_EQ(2u, devices->size());
    EXPECT_EQ(open, (*devices)["SimGev-KX0001"]) << "an open device stays";
    EXPECT_EQ(devices->end(), devices->find("SimGev-KX0002")) << "a closed one goes";

    // Once closed, the device loses its protection and the next refresh drops it. The pointer is
    // not used after that.
    open->Close();
    devices->Refresh(100);
    EXPECT_EQ(devices->end(), devices->find("SimGev-KX0001"));
    // The new camera shows up in the list only after the following refresh.
    world.control("add-camera {\"serial\":\"KX0009\",\"ip\":\"192.168.10.19\","
                  "\"mask\":\"255.255.255.0\"}");
    devices->Refresh(100);
    EXPECT_NE(devices->end(), devices->find("SimGev-KX0009"));
}

TEST_F(PublicDeviceTest, ListOperations)
{
    DeviceList* devices = openInterface("SimIf0")->GetDevices();
    devices->Refresh(100);
    (*devices)["SimGev-KX0001"]->Open();
    DeviceList::iterator found = devices->find("SimGev-KX0002");
    ASSERT_NE(devices->end(), found);
    // KX0003 follows in the list, but an iterator from find stands for its one element, and
    // stepping it gives end().
    EXPECT_EQ(devices->end(), ++found);

    // Unlike std::map, operator [] throws for an unknown ID and inserts nothing.
    Caught e = caught([&] { (*devices)["SimGev-KX0042"]; });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("The ID SimGev-KX0042 is not in list.", e.description);
    EXPECT_EQ("KXAPI2::DeviceList::operator []", e.function);

    // This is KX0001, opened above, so erasing it also covers an open device. Erase returns the
    // iterator to the next element.
    DeviceList::iterator first = devices->begin();
    EXPECT_STREQ("SimGev-KX0002", devices->erase(first)->first.get());
    // Erasing by ID returns the number removed: 1 the first time, 0 once the entry is gone.
    EXPECT_EQ(1u, devices->erase(String("SimGev-KX0003")));
    EXPECT_EQ(0u, devices->erase(String("SimGev-KX0003")));
    EXPECT_EQ(1u, devices->size());
    devices->Refresh(100);
    // The refresh listed the camera again. Opening it works only if erasing released the
    // producer's device.
    Device* again = (*devices)["SimGev-KX0001"];
    again->Open(); // the erased device was closed with it
    devices->clear();
    EXPECT_EQ(devices->begin(), devices->end());
}

} // namespace

namespace
{

// What the producer sees when a device or interface goes: a device never opened still closes
// the handle it was given before opening (the producer refuses: the device is not open), and
// no unregistration of an event that was never registered.
struct Release
{
    // Serves as the key into the test's releases map, where at() throws for an unknown name, and
    // as the suffix of the test's name.
    const char* name;
    // The log's GCUnregisterEvent, DevClose and IFClose lines.
    std::vector<std::string> expected;
};

class ReleaseCallsTest : public PublicWorldTest, public ::testing::WithParamInterface<Release>
{
};

TEST_P(ReleaseCallsTest, WhatReachesTheProducer)
{
    // Nothing runs while the map is built. The chosen way is called only after recording has
    // started, so its opens are recorded along with the release.
    const std::map<std::string, std::function<void()>> releases{
        {"NeverOpenedDevice", [&] { device("SimGev-KX0001")->GetParent()->GetDevices()->clear(); }},
        {"OpenDevice",
         [&]
         {
             Device* camera = device("SimGev-KX0001");
             camera->Open();
             camera->GetParent()->GetDevices()->clear();
         }},
        {"OpenInterface", [&] { openInterface("SimIf0")->GetParent()->GetInterfaces()->clear(); }}};
    world.control("calls on");
    releases.at(GetParam().name)();
    // The log comes back as one text with a line per call. Opening calls are filtered out, and the
    // remaining lines must match in number and order.
    std::istringstream log(world.control("calls"));
    std::vector<std::string> seen;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("GCUnregisterEvent", 0) == 0 || line.rfind("DevClose", 0) == 0 ||
            line.rfind("IFClose", 0) == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, GetParam().expected);
}

// The number after each call is the producer's result: 0 for success, -1006 for a device that is
// not open. In the second case KX0001 is open, so its event is unregistered before its handle is
// closed, and the other two cameras are refused.
INSTANTIATE_TEST_SUITE_P(
    Ways, ReleaseCallsTest,
    // SimIf0's three cameras, in ID order.
    ::testing::Values(
        Release{"NeverOpenedDevice", {"DevClose -1006", "DevClose -1006", "DevClose -1006"}},
        Release{"OpenDevice",
                {"GCUnregisterEvent 0", "DevClose 0", "DevClose -1006", "DevClose -1006"}},
        Release{"OpenInterface", {"IFClose 0"}}),
    [](const ::testing::TestParamInfo<Release>& info) { return std::string(info.param.name); });

} // namespace
