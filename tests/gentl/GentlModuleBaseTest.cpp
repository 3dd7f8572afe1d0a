// Module base: register access with write stack and read cache, events, vendor gate.
#include <cstring>

#include "tests/gentl/GentlModuleTestSupport.h"

using namespace gentltest;

namespace
{

// The module is bound by hand instead of through initializePortInterface, so no port query is
// recorded and a test's first register access is fake->calls[0].
class ModuleTest : public FakeProducerTest
{
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        module.reset(new TestModule("Device", producer));
        // Two handles are set because they serve different paths: Read and Write go through the
        // port interface, while registerEvent and unregisterEvent depend on module->handle.
        module->getPortIface()->setPortHandle(fakePortHandle());
        module->handle = fakePortHandle();
        module->displayName = "TestModule";
    }
    std::string read(int64_t address, int64_t length, const char** error = nullptr)
    {
        // The buffer starts as zeros, so bytes that a short or failed read leaves alone show up as
        // NULs in the result.
        std::string bytes(static_cast<size_t>(length), '\0');
        // A null return means success; otherwise it is the error text. Callers that pass no error
        // pointer drop it.
        const char* e = module->Read(&bytes[0], address, length);
        if (error != nullptr)
            *error = e;
        return bytes;
    }
    const char* write(int64_t address, const std::string& bytes)
    {
        return module->Write(bytes.data(), address, static_cast<int64_t>(bytes.size()));
    }
    std::unique_ptr<TestModule> module;
};

} // namespace

TEST_F(ModuleTest, DirectWriteReachesThePortOncePerRegister)
{
    // The explicit length 4 matters for register values with zero bytes: built from the bare
    // literal, the second value below would end before its first NUL.
    EXPECT_EQ(write(0x64C, std::string("\x0A\x01\x02\x03", 4)), nullptr);
    EXPECT_EQ(write(0x65C, std::string("\xFF\xFF\x00\x00", 4)), nullptr);
    ASSERT_EQ(fake->count("GCWritePort"), 2u);
    EXPECT_EQ(fake->calls[0].address, 0x64Cu);
    EXPECT_EQ(fake->calls[0].size, 4u);
    EXPECT_EQ(fake->calls[0].data, (std::vector<uint8_t>{0x0A, 0x01, 0x02, 0x03}));
    EXPECT_EQ(fake->calls[1].address, 0x65Cu);

    // Each queued result is used up by one call. Write passes on the texts for access denied and
    // timeout, while an invalid address comes back as the general low level text.
    fake->results["GCWritePort"].push_back(GC_ERR_ACCESS_DENIED);
    EXPECT_STREQ(write(0x64C, "abcd"), "access denied");
    fake->results["GCWritePort"].push_back(GC_ERR_TIMEOUT);
    EXPECT_STREQ(write(0x64C, "abcd"), "timeout");
    fake->results["GCWritePort"].push_back(GC_ERR_INVALID_ADDRESS);
    EXPECT_STREQ(write(0x64C, "abcd"), "low level error from GenTL producer");
}

TEST_F(ModuleTest, StackedWritesStayLocalAndAnswerReads)
{
    ASSERT_EQ(module->startStacking(), GC_ERR_SUCCESS);
    EXPECT_FALSE(module->isNotStacking());
    // Two writes to one address are both kept. A read takes the newer one, yet the flush below
    // still sends both in order, so a register that reacts to each write sees the whole sequence.
    EXPECT_EQ(write(0x100, "1111"), nullptr);
    EXPECT_EQ(write(0x100, "2222"), nullptr);
    EXPECT_EQ(write(0x200, "3333"), nullptr);
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(read(0x100, 4), "2222") << "the latest collected write answers";
    EXPECT_EQ(read(0x200, 4), "3333");
    EXPECT_TRUE(fake->calls.empty());

    ASSERT_EQ(module->WriteStack(), GC_ERR_SUCCESS);
    EXPECT_TRUE(module->isNotStacking());
    // The fake lists each entry of the stack as a call of its own, so three collected writes count
    // as three, and calls[0] to calls[2] show their order.
    ASSERT_EQ(fake->count("GCWritePortStacked"), 3u);
    EXPECT_EQ(fake->calls[0].address, 0x100u);
    EXPECT_EQ(fake->calls[0].data, (std::vector<uint8_t>{'1', '1', '1', '1'}));
    EXPECT_EQ(fake->calls[1].data, (std::vector<uint8_t>{'2', '2', '2', '2'}));
    EXPECT_EQ(fake->calls[2].address, 0x200u);
}

TEST_F(ModuleTest, ReadCacheAnswersOnlyWhileStacking)
{
    fake->writeMemory(0x300, "old!");
    EXPECT_EQ(read(0x300, 4), "old!");
    EXPECT_EQ(write(0x300, "new!"), nullptr);
    EXPECT_EQ(read(0x300, 4), "new!") << "not stacking: every read goes to the port";
    EXPECT_EQ(fake->count("GCReadPort"), 2u);

    // The register changes behind the module's back. If the read went to the port it would return
    // "late"; "new!" can only come from the bytes kept by the second read.
    fake->writeMemory(0x300, "late");
    module->startStacking();
    EXPECT_EQ(read(0x300, 4), "new!") << "the last bytes read, not the register";
    EXPECT_EQ(fake->count("GCReadPort"), 2u);
    // The cache goes by the address of the read, so the neighbour 0x304 is not covered by the four
    // bytes cached for 0x300.
    EXPECT_EQ(read(0x304, 4), std::string(4, '\0'));
    EXPECT_EQ(fake->count("GCReadPort"), 3u) << "an address never read goes to the port";
}

TEST_F(ModuleTest, CacheKeepsWhatTheProducerReturnedAndNothingBeyondTheBuffer)
{
    fake->writeMemory(0x400, "abcdefgh");
    // The producer claims 64 bytes for a buffer of 4. Caching by that claim would read past the
    // caller's buffer, so the module has to keep 4 bytes at most.
    fake->readReturnSize = 64;
    EXPECT_EQ(read(0x400, 4), "abcd");
    fake->readReturnSize = 2;
    EXPECT_EQ(read(0x408, 4), std::string(4, '\0'));
    module->startStacking();
    // The register holds "abcdefgh", but the entry for 0x400 has four bytes. It answers the longer
    // read alone, and the last four bytes keep the zeros the buffer started with.
    EXPECT_EQ(read(0x400, 8), std::string("abcd\0\0\0\0", 8));
    fake->writeMemory(0x408, "zz");
    // The short read left an entry for 0x408 too, so the "zz" written to the register afterwards
    // stays unseen while stacking.
    EXPECT_EQ(read(0x408, 4), std::string(4, '\0'));
}

TEST_F(ModuleTest, FailedReadReturnsThePortTextAndLeavesTheCache)
{
    const char* error = nullptr;
    fake->results["GCReadPort"].push_back(GC_ERR_ACCESS_DENIED);
    read(0x500, 4, &error);
    EXPECT_STREQ(error, "access denied");
    // A timeout keeps its own text when writing, as the direct write test shows, but a failed read
    // reports it as a low level error.
    fake->results["GCReadPort"].push_back(GC_ERR_TIMEOUT);
    read(0x500, 4, &error);
    EXPECT_STREQ(error, "low level error from GenTL producer");
    // Stacking lets the cache answer, so "okok" from the port proves that neither failed read left
    // an entry for 0x500.
    module->startStacking();
    fake->writeMemory(0x500, "okok");
    EXPECT_EQ(read(0x500, 4, &error), "okok");
    EXPECT_EQ(error, nullptr);
}

TEST_F(ModuleTest, UnboundModuleFailsInThePort)
{
    // The two texts tell the missing parts apart: without a producer the port says "internal
    // error", with a producer but no port handle "not initialized".
    TestModule unbound("Device", nullptr);
    std::string bytes(4, '\0');
    EXPECT_STREQ(unbound.Read(&bytes[0], 0, 4), "internal error");
    TestModule noPort("Device", producer);
    EXPECT_STREQ(noPort.Write(bytes.data(), 0, 4), "not initialized");
}

TEST_F(ModuleTest, WriteStackWithNothingCollected)
{
    module->startStacking();
    // An empty stack is an error, but stacking ends all the same, so the caller need not end it
    // separately.
    EXPECT_EQ(module->WriteStack(), GC_ERR_NO_DATA);
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "No items in stack.");
    EXPECT_EQ(code, GC_ERR_NO_DATA);
    EXPECT_TRUE(module->isNotStacking());
}

TEST_F(ModuleTest, RefusedWriteStackDiscardsTheCollectedWrites)
{
    module->startStacking();
    write(0x10, "aaaa");
    write(0x14, "bbbb");
    // One refusal discards the whole stack. A caller who wants to try again has to start stacking
    // and collect both writes anew, as the empty second flush shows.
    fake->results["GCWritePortStacked"].push_back(GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(module->WriteStack(), GC_ERR_ACCESS_DENIED);
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "access denied");
    EXPECT_EQ(code, GC_ERR_ACCESS_DENIED);
    EXPECT_TRUE(module->isNotStacking());
    module->startStacking();
    EXPECT_EQ(module->WriteStack(), GC_ERR_NO_DATA) << "nothing left from the refused stack";
}

TEST_F(ModuleTest, StartingStackingTwiceKeepsTheCollectedWrites)
{
    module->startStacking();
    write(0x10, "aaaa");
    // The second start neither fails nor clears, so nested callers share one stack and the first
    // flush sends the writes of both.
    module->startStacking();
    EXPECT_EQ(read(0x10, 4), "aaaa");
    // A reset ends stacking although a write is still collected, and also takes away the producer
    // and the port name, so the module must be bound again before use.
    module->resetModule();
    EXPECT_TRUE(module->isNotStacking());
    EXPECT_EQ(module->getProducerHandle(), nullptr);
    EXPECT_EQ(module->getPortName(), "");
}

TEST(ModulePortErrorText, Table)
{
    // Codes inside the range can lack a text of their own: -1009 and -1011 have one, while -1010
    // between them falls back to "undefined error code", as do positive and far-off values.
    const std::pair<GenTLError, const char*> table[] = {
        {-1001, "internal error"},
        {-1002, "not initialized"},
        {-1003, "not implemented"},
        {-1004, "resource in use"},
        {-1005, "access denied"},
        {-1006, "invalid handle"},
        {-1007, "undefined error code"},
        {-1008, "no data"},
        {-1009, "invalid parameter"},
        {-1010, "undefined error code"},
        {-1011, "timeout"},
        {-1012, "abort"},
        {-1013, "invalid buffer"},
        {-1014, "not available"},
        {-1015, "undefined error code"},
        {-1098, "undefined error code"},
        {-1099, "low level error from GenTL producer"},
        {-10005, "undefined error code"},
        {7, "undefined error code"}};
    // Success gives null rather than a text, which is what lets callers of Read and Write test for
    // null.
    EXPECT_EQ(portErrorText(0), nullptr);
    for (const auto& row : table)
        EXPECT_STREQ(portErrorText(row.first), row.second) << row.first;
}

TEST(ModuleVendorGate, OnlyTheExactMakerNamePasses)
{
    EXPECT_TRUE(TestModule("Device", nullptr, "Kalvor").isOwnProducer());
    EXPECT_FALSE(TestModule("Device", nullptr, "kalvor").isOwnProducer());
    EXPECT_FALSE(TestModule("Device", nullptr, "KALVOR").isOwnProducer());
    // The comparison covers case and full length: one trailing blank is enough to fail, so the
    // name must reach the gate untrimmed.
    EXPECT_FALSE(TestModule("Device", nullptr, "Kalvor ").isOwnProducer());
    EXPECT_FALSE(TestModule("Device", nullptr, "").isOwnProducer());
}

TEST_F(ModuleTest, ReadsThePortNameOnce)
{
    fake->portName = "DevicePortXY";
    // A fresh module is needed because the fixture's module got its port handle by hand and never
    // asked for the name.
    TestModule fresh("Device", producer);
    ASSERT_EQ(fresh.initializePortInterface(fakePortHandle()), GC_ERR_SUCCESS);
    EXPECT_STREQ(fresh.getGenTLPortName().GetString(), "DevicePortXY");
    ASSERT_EQ(fresh.initializePortInterface(fakePortHandle()), GC_ERR_SUCCESS);
    EXPECT_EQ(fake->count("GCGetPortInfo"), 2u) << "size and text, only the first time";
}

TEST_F(ModuleTest, RegisterEventSetsUpTheBuffer)
{
    EventHandle event = nullptr;
    fake->eventSizeMax = 300;
    // The size the producer gives for its largest event, 300 here, becomes the size of the event
    // buffer. For a new-buffer event the same handle is stored under both getters.
    ASSERT_EQ(module->RegisterModuleEvent(EVENT_NEW_BUFFER, &event, 5), GC_ERR_SUCCESS);
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(module->getEventHandle(), event);
    EXPECT_EQ(module->getNewBufferEventHandle(), event);
    EXPECT_EQ(module->getEventBufferSize(), 300u);
    EXPECT_NE(module->getEventBuffer(), nullptr);

    ASSERT_EQ(module->unregisterEvent(EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    EXPECT_EQ(module->getEventBuffer(), nullptr);
    EXPECT_EQ(module->getEventBufferSize(), 0u);
}

TEST_F(ModuleTest, RegisterEventAgainWithTheSameTagFailsWithoutReport)
{
    EventHandle event = nullptr;
    ASSERT_EQ(module->registerEvent(EVENT_MODULE, &event, 1), GC_ERR_SUCCESS);
    // With the same tag, "resource in use" means the module's own registration is still there. It
    // is left alone, hence no unregister call, and the caller learns of it by the return value
    // only.
    fake->results["GCRegisterEvent"].push_back(GC_ERR_RESOURCE_IN_USE);
    // A marker is put into the last error first, because an unchanged marker is the one way to see
    // that nothing was reported.
    reportError(-1, "marker", "marker", "untouched");
    EXPECT_EQ(module->registerEvent(EVENT_MODULE, &event, 1), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "untouched");
    EXPECT_EQ(fake->count("GCUnregisterEvent"), 0u);
}

TEST_F(ModuleTest, RegisterEventAgainWithAnotherTagTakesTheNewRegistration)
{
    EventHandle first = nullptr;
    fake->eventSizeMax = 100;
    ASSERT_EQ(module->registerEvent(EVENT_MODULE, &first, 1), GC_ERR_SUCCESS);
    // The queued refusal hits the first attempt only. The module then unregisters the old event
    // and registers again, which succeeds, and the size is asked anew, so the buffer grows from
    // 100 to 200.
    fake->results["GCRegisterEvent"].push_back(GC_ERR_RESOURCE_IN_USE);
    fake->eventSizeMax = 200;
    EventHandle second = nullptr;
    EXPECT_EQ(module->registerEvent(EVENT_MODULE, &second, 2), GC_ERR_SUCCESS);
    EXPECT_EQ(fake->count("GCUnregisterEvent"), 1u);
    EXPECT_NE(second, first);
    EXPECT_EQ(module->getEventHandle(), second);
    EXPECT_EQ(module->getEventBufferSize(), 200u);
}

TEST_F(ModuleTest, RegisterEventFailures)
{
    EventHandle event = nullptr;
    // The message joins the event number, the code returned by the call, and the producer's own
    // last error code with its text. Both codes are equal here, so the name appears twice.
    fake->results["GCRegisterEvent"].push_back(GC_ERR_NOT_IMPLEMENTED);
    fake->lastErrorCode = GC_ERR_NOT_IMPLEMENTED;
    fake->lastErrorText = "no events";
    EXPECT_EQ(module->registerEvent(EVENT_REMOTE_DEVICE, &event, 1), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(
        lastErrorText(),
        "GCRegisterEvent Id 4 failed: GC_ERR_NOT_IMPLEMENTED - GC_ERR_NOT_IMPLEMENTED no events");

    TestModule noHandle("Device", producer);
    EXPECT_EQ(noHandle.registerEvent(EVENT_MODULE, &event, 1), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lastErrorText(), "Device not initialized");
    // This module lacks a port handle as well as a producer. It gets the producer message, so the
    // producer is checked before the handle.
    TestModule noProducer("Device", nullptr);
    EXPECT_EQ(noProducer.registerEvent(EVENT_MODULE, &event, 1), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Producer handle not valid");

    // Registration succeeds here and the size query after it fails. The module takes the
    // registration back, so no event stays registered without a buffer to receive it.
    fake->results["EventGetInfo"].push_back(GC_ERR_IO);
    fake->lastErrorCode = GC_ERR_IO;
    fake->lastErrorText = "info";
    EXPECT_EQ(module->registerEvent(EVENT_MODULE, &event, 1), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(),
              "EventGetInfo EVENT_SIZE_MAX (size) failed: GC_ERR_IO - GC_ERR_IO info");
    EXPECT_EQ(fake->count("GCUnregisterEvent"), 1u) << "the registration without buffer goes";
    EXPECT_EQ(module->getEventBuffer(), nullptr);
}

TEST_F(ModuleTest, UnregisterOnAModuleWithoutHandleCallsNoProducer)
{
    module->handle = nullptr;
    EXPECT_EQ(module->unregisterEvent(EVENT_MODULE), GC_ERR_SUCCESS);
    EXPECT_EQ(fake->count("GCUnregisterEvent"), 0u);
    module->handle = fakePortHandle();
    // Unregistering reports success even when the producer refuses, and only the trace shows the
    // refusal. Tear-down code can therefore go on without checking the result.
    fake->results["GCUnregisterEvent"].push_back(GC_ERR_INVALID_HANDLE);
    TraceCapture trace;
    EXPECT_EQ(module->unregisterEvent(EVENT_MODULE), GC_ERR_SUCCESS);
    EXPECT_TRUE(trace.contains(
        "TestModule unregisterEvent; GCUnregisterEvent failed: GC_ERR_INVALID_HANDLE"));
}

TEST_F(ModuleTest, RebindingToAnotherProducerRenamesPortAndNodeInterface)
{
    TestModule module("StreamPort", nullptr);
    // This local module hides the fixture's member. It starts without a producer under another
    // name, so each later "BufferPort" must come from this call.
    module.setProducerHandle("BufferPort", producer);
    EXPECT_EQ(module.getPortName(), "BufferPort");
    EXPECT_EQ(module.getProducerHandle(), producer);
    EXPECT_EQ(module.getPortIface()->getName(), "BufferPort");
    EXPECT_EQ(module.getPortIface()->getProducerHandle(), producer);
    module.getPortIface()->setPortHandle(fakePortHandle());
    fake->results["GCReadPort"].push_back(GC_ERR_IO);
    fake->lastErrorCode = GC_ERR_IO;
    fake->lastErrorText = "gone";
    TraceCapture trace;
    std::string bytes(4, '\0');
    EXPECT_STREQ(module.Read(&bytes[0], 0, 4), "low level error from GenTL producer");
    // The trace line starts with the port's name, so it would still say "StreamPort" if the rename
    // had not reached the port interface.
    EXPECT_TRUE(trace.contains("BufferPort; ReadPort; GC_ERR_IO gone"));
}
