// The frame of the public object classes seen from inside: registrations after an object's end,
// destructors waiting for calls in flight, and the texts of failures and trace lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tlconsumer/include/KXAPI2FlatEntries.h"
#include "sharedlibs/Lifetime.h"
#include "tests/support/LastError.h"
#include "tests/support/PublicWorld.h"
#include "tests/support/TraceCapture.h"
#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"

namespace
{

class ObjectFrameTest : public PublicWorldTest
{
protected:
    void SetUp() override
    {
        PublicWorldTest::SetUp();
        getLastError();
    }

    // Waits until a destructor waits for the calls counted into gate.
    static void awaitWaiter(UsageGate& gate)
    {
        for (;;)
        {
            {
                std::lock_guard<KxCriticalSection> counter(gate.counterLock);
                if (gate.waiters > 0)
                    return;
            }
            std::this_thread::yield();
        }
    }
};

TEST_F(ObjectFrameTest, KeptSystemAfterReleaseInstanceIsNoLongerRegistered)
{
    KXAPI2::System* kept = systemList()->begin()->second;
    KXAPI2::SystemList::ReleaseInstance();
    EXPECT_FALSE(g_systemObjectRegistry.Contains(kept));

    // What a call through the kept pointer meets first: the object check of the frame.
    TraceCapture trace;
    Caught e = caught(
        [&]
        {
            ApiCheck(kSystemClass.frame, "KXAPI2::System::GetVersion")
                .available(kept, g_systemObjectRegistry);
        });
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("Access to an invalid SystemMap object.", e.description);
    EXPECT_EQ("objectAvailable", e.function);
    EXPECT_TRUE(trace.contains("SystemMap; KXAPI2::System::GetVersion; Access to an invalid "
                               "SystemMap object."));
    int32_t code = 0;
    lastErrorText(&code);
    EXPECT_EQ(-1098, code);
}

TEST_F(ObjectFrameTest, CallsOnUnregisteredObjectsFailBeforeTouchingThem)
{
    KXAPI2::Device* device = this->device("SimGev-KX0001");
    KXAPI2::Interface* iface = device->GetParent();
    KXAPI2::System* system = iface->GetParent();
    KXAPI2::SystemList* list = KXAPI2::SystemList::GetInstance();

    struct Case
    {
        const char* message;
        ObjectValidMap& registry;
        const void* object;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Access to an invalid SystemListMap object.", g_systemListObjectRegistry, list,
         [&] { list->size(); }},
        {"Access to an invalid SystemMap object.", g_systemObjectRegistry, system,
         [&] { system->IsOpen(); }},
        {"Access to an invalid InterfaceData object.", g_interfaceObjectRegistry, iface,
         [&] { iface->IsOpen(); }},
        {"Access to an invalid DeviceData object.", g_deviceObjectRegistry, device,
         [&] { device->GetModel(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // A destroyed object is one its destructor unregistered.
        objectUnregister(c.object, &c.registry);
        Caught e = caught(c.call);
        objectRegister(c.object, &c.registry);
        EXPECT_EQ("ObjectInvalidException", e.type) << c.message;
        EXPECT_EQ(c.message, e.description);
    }

    // A device whose module is gone from its registry.
    CDeviceObj* module = deviceRecord(device).internal;
    device->Open();
    objectUnregister(module, &g_deviceObjRegistry);
    Caught e = caught([&] { device->GetRemoteNodeList(); });
    objectRegisterStamp(module, module->registryStamp, &g_deviceObjRegistry);
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("Access to an invalid CDeviceObj object.", e.description);
    EXPECT_NE(nullptr, device->GetRemoteNodeList());

    // The plain entries give the refusal back as its code.
    uint8_t bytes[4] = {};
    objectUnregister(device, &g_deviceObjectRegistry);
    const int32_t result = readPortR(device, 0xA000, sizeof bytes, bytes);
    objectRegister(device, &g_deviceObjectRegistry);
    EXPECT_EQ(-1098, result);
    EXPECT_EQ(0, readPortR(device, 0xA000, sizeof bytes, bytes));
}

// An ended interface or system leaves its slot withdrawn, so that a late call finds it refused
// instead of freed memory. A device whose record the allocator makes at such an address takes
// calls: node calls and stream opens.
TEST_F(ObjectFrameTest, ADeviceMadeWhereAnEndedOwnerLeftItsSlotWithdrawnTakesCalls)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "this allocator holds freed memory back: no record is made where one ended";
#endif
    KXAPI2::DeviceList* devices = device("SimGev-KX0001")->GetParent()->GetDevices();
    std::vector<const void*> left;
    KXAPI2::Device* made = nullptr;
    for (int round = 0; round < 96 && !made; ++round)
    {
        DeviceData& old = deviceRecord((*devices)["SimGev-KX0001"]);
        const void* slots[] = {&old.internal, &old.dataStreams};
        // Blocks of a record's size, freed after the old record: what else the refresh makes
        // of that size before the new record takes them first. Each round tries another count.
        std::vector<void*> spare(static_cast<size_t>(round % 32));
        for (void*& block : spare)
            block = ::operator new(sizeof(DeviceData));
        devices->clear();
        for (const void* slot : slots)
        {
            SlotWithdrawal(slot).keep();
            left.push_back(slot);
        }
        for (void* block : spare)
            ::operator delete(block);
        devices->Refresh(100);
        KXAPI2::Device* next = (*devices)["SimGev-KX0001"];
        if (std::find(left.begin(), left.end(), &deviceRecord(next).internal) != left.end())
            made = next;
    }
    ASSERT_NE(nullptr, made) << "no device record was made where a slot was left withdrawn";
    EXPECT_NE(nullptr, made->GetNodeList());
    made->Open();
    EXPECT_NE(nullptr, made->GetRemoteNodeList());
    // What a stream's open counts on.
    EXPECT_TRUE(SlotUse(&deviceRecord(made).dataStreams));
    made->Close();
    for (const void* slot : left)
        SlotWithdrawal::reopen(slot);
}

TEST_F(ObjectFrameTest, FailureLineAndExceptionCarryTheSameText)
{
    KXAPI2::System* system = systemList()->begin()->second;
    world.injectFault("GCGetInfo", -1001);
    TraceCapture trace;
    Caught e = caught([&] { system->GetVersion(); });
    EXPECT_EQ("LowLevelException", e.type);
    EXPECT_EQ("KXAPI2::System::GetVersion", e.function);
    EXPECT_NE(std::string::npos, e.description.find("boom")) << e.description;
    EXPECT_TRUE(trace.contains("ProducerObj; GetVersion; " + e.description));
    EXPECT_EQ("", lastErrorText()) << "the text was read once";

    EXPECT_STREQ("1.0.0", system->GetVersion().get());
    EXPECT_TRUE(trace.contains("ProducerObj; GetVersion; TLProducer Version: 1.0.0"));
}

TEST_F(ObjectFrameTest, DeviceTextsTraceTheModuleThatAnswered)
{
    KXAPI2::Device* device = this->device("SimGev-KX0001");
    const std::string iface =
        interfaceRecord(device->GetParent()).internal.load()->getTraceName().GetString();
    TraceCapture trace;
    EXPECT_STREQ("KXG-100", device->GetModel().get());
    EXPECT_TRUE(trace.contains(iface + "; GetDeviceModel; Interface DeviceModel: KXG-100"));

    device->Open();
    const std::string name = deviceRecord(device).internal->getTraceName().GetString();
    EXPECT_STREQ("KXG-100", device->GetModel().get());
    EXPECT_TRUE(trace.contains(name + "; GetModel; Device Model: KXG-100"));
    EXPECT_STREQ("SimGev-KX0001", device->GetID().get());
    EXPECT_TRUE(trace.contains(name + "; GetID; Device Id: SimGev-KX0001"));

    // A device without a serial number answers an empty text.
    world.injectFault("DevGetInfo", -1008);
    EXPECT_STREQ("", device->GetSerialNumber().get());
    EXPECT_TRUE(trace.contains(name + "; GetSerialNumber; The device has no serial number."));
    EXPECT_TRUE(trace.contains(name + "; GetSerialNumber; Serial Number: "));
}

TEST_F(ObjectFrameTest, FailedRegisterAccessOfThePlainEntriesGoesToTheDebuggerOutput)
{
    KXAPI2::Device* device = this->device("SimGev-KX0001");
    device->Open();
    uint8_t bytes[4] = {};
    TraceCapture output;
    EXPECT_EQ(-1001, readPortR(device, 0xDEAD0000, sizeof bytes, bytes));
    EXPECT_EQ(-1001, writePortR(device, 0xDEAD0004, bytes, sizeof bytes));
    std::vector<std::string> lines;
    for (const std::string& line : output.lines())
        if (line.find("PortR ") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].rfind("readPortR from address 0xdead0000 Error: ", 0)) << lines[0];
    EXPECT_EQ(0u, lines[1].rfind("writePortR to address 0xdead0004 Error: ", 0)) << lines[1];
}

TEST_F(ObjectFrameTest, DeviceDestructorWaitsForCallsInsideWhileOthersGoOn)
{
    KXAPI2::DeviceList* devices = openInterface("SimIf0")->GetDevices();
    devices->Refresh(100);
    // The calls in flight: one counted into the device class, or into its modules' registry.
    for (UsageGate* gate : {&g_deviceUsageGate, &g_deviceObjUsageGate})
    {
        KXAPI2::Device* other = (*devices)["SimGev-KX0003"];
        std::atomic<bool> destroyed{false};
        std::atomic<bool> answered{false};
        std::thread destroying;
        std::thread arriving;
        {
            const CApiCallGuard inside(*gate);
            destroying = std::thread(
                [&]
                {
                    devices->erase(KXAPI2::String("SimGev-KX0001"));
                    destroyed = true;
                });
            awaitWaiter(*gate);
            arriving = std::thread(
                [&]
                {
                    EXPECT_STREQ("KX0003", other->GetSerialNumber().get());
                    answered = true;
                });
            while (!answered)
                std::this_thread::yield(); // a call on another device goes on
            EXPECT_FALSE(destroyed) << "the destructor waits for the call inside";
        }
        destroying.join();
        arriving.join();
        EXPECT_TRUE(destroyed);
        EXPECT_TRUE(answered);
        EXPECT_EQ(devices->end(), devices->find("SimGev-KX0001"));
        devices->Refresh(100);
    }
}

} // namespace
