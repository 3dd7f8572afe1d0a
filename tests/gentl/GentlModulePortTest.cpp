// Module port: handle checks, producer result mapping, sizes, URL list.
#include <cstring>

#include "tests/gentl/GentlModuleTestSupport.h"
#include "tlconsumer/gentl/PortIface.h"

using namespace gentltest;

namespace
{

// Drives a module port against the scripted producer and checks what it makes of the answers. Each
// test sets results, memory or URL bytes in the fake, calls the port and compares the returned
// code, the last error text and the calls the producer recorded. A parameterized test covers how
// producer failures map to returned codes; the others cover argument checks, sizes and the URL
// list, which the port keeps after the first fetch. The last test goes through the dispatcher of a
// module object instead of the port itself.
class PortTest : public FakePortTest
{
protected:
    PortTest() : FakePortTest("DevicePort") {}
};

struct MappingCase
{
    // The name without its GC prefix. It selects the port method, forms the producer function to
    // script, and is expected in the trace line.
    const char* operation;
    int32_t producerResult;
    GenTLError expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MappingCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.operation << " answering " << c.producerResult;
}

class PortMappingTest : public PortTest, public ::testing::WithParamInterface<MappingCase>
{
};

// Calls the named operation with small valid arguments, so that only the scripted result can make
// it fail. An unknown name returns GC_ERR_SUCCESS, which no row of the table expects, so a
// misspelt name fails its test.
GenTLError callOperation(IPortIface& port, const std::string& operation)
{
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t size = 4;
    int32_t type = 0;
    RegisterEntry entry{0x10, buffer, 4};
    uint64_t count = 1;
    if (operation == "ReadPort")
        return port.ReadPort(0x10, buffer, &size);
    if (operation == "WritePort")
        return port.WritePort(0x10, buffer, &size);
    if (operation == "ReadPortStacked")
        return port.ReadPortStacked(&entry, &count);
    if (operation == "WritePortStacked")
        return port.WritePortStacked(&entry, &count);
    if (operation == "GetPortInfo")
        return port.GetPortInfo(PORT_INFO_PORTNAME, &type, buffer, &size);
    return GC_ERR_SUCCESS;
}

} // namespace

TEST_P(PortMappingTest, ProducerFailureIsMappedAndReportedWithTheProducerText)
{
    const MappingCase& c = GetParam();
    fake->results[std::string("GC") + c.operation].push_back(c.producerResult);
    // The fake does not derive its last error from the queued result, so both are set to the same
    // code.
    fake->lastErrorCode = c.producerResult;
    fake->lastErrorText = "refused";
    TraceCapture trace;
    EXPECT_EQ(callOperation(*port, c.operation), c.expected);
    int32_t code = 0;
    // The text names the producer's code while the reported code is the mapped one. A read that
    // times out gives the text "GC_ERR_TIMEOUT refused" with the code KXAPI_ERR_LOW_LEVEL.
    EXPECT_EQ(lastErrorText(&code),
              errorCodeName(c.producerResult).get() + std::string(" refused"));
    EXPECT_EQ(code, c.expected);
    EXPECT_TRUE(trace.contains(std::string("DevicePort; ") + c.operation + "; "));
}

// Access denied passes through for reads and writes, stacked or not, but becomes a low-level error
// for GetPortInfo. A time-out passes through for WritePort alone.
INSTANTIATE_TEST_SUITE_P(
    Results, PortMappingTest,
    ::testing::Values(MappingCase{"ReadPort", GC_ERR_ACCESS_DENIED, GC_ERR_ACCESS_DENIED},
                      MappingCase{"ReadPort", GC_ERR_TIMEOUT, KXAPI_ERR_LOW_LEVEL},
                      MappingCase{"ReadPort", GC_ERR_INVALID_ADDRESS, KXAPI_ERR_LOW_LEVEL},
                      MappingCase{"WritePort", GC_ERR_ACCESS_DENIED, GC_ERR_ACCESS_DENIED},
                      MappingCase{"WritePort", GC_ERR_TIMEOUT, GC_ERR_TIMEOUT},
                      MappingCase{"WritePort", GC_ERR_IO, KXAPI_ERR_LOW_LEVEL},
                      MappingCase{"ReadPortStacked", GC_ERR_ACCESS_DENIED, GC_ERR_ACCESS_DENIED},
                      MappingCase{"ReadPortStacked", GC_ERR_TIMEOUT, KXAPI_ERR_LOW_LEVEL},
                      MappingCase{"WritePortStacked", GC_ERR_ACCESS_DENIED, GC_ERR_ACCESS_DENIED},
                      MappingCase{"WritePortStacked", GC_ERR_TIMEOUT, KXAPI_ERR_LOW_LEVEL},
                      MappingCase{"GetPortInfo", GC_ERR_ACCESS_DENIED, KXAPI_ERR_LOW_LEVEL}));

TEST_F(PortTest, ProducerTextWithPercentSignsStandsUnchanged)
{
    fake->results["GCReadPort"].push_back(GC_ERR_IO);
    fake->lastErrorCode = GC_ERR_IO;
    // If this text were ever used as a format string, the percent signs would consume arguments
    // that do not exist.
    fake->lastErrorText = "bad %s %d %n";
    TraceCapture trace;
    uint8_t buffer[4];
    uint64_t size = 4;
    EXPECT_EQ(port->ReadPort(0, buffer, &size), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "GC_ERR_IO bad %s %d %n");
    EXPECT_TRUE(trace.contains("DevicePort; ReadPort; GC_ERR_IO bad %s %d %n"));
    EXPECT_EQ(size, 4u) << "the size stays as it was after a failure";
}

TEST_F(PortTest, HandleAndArgumentChecksComeBeforeTheProducerAndReportNothing)
{
    uint8_t buffer[4];
    uint64_t size = 4;
    int32_t type = 0;
    // The marker stays the last error only if none of the checks below reports anything.
    reportError(-1, "marker", "marker", "untouched");
    EXPECT_EQ(port->ReadPort(0, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(port->WritePort(0, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(port->GetPortInfo(0, nullptr, buffer, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(port->ReadPortStacked(nullptr, &size), GC_ERR_INVALID_PARAMETER);

    // Has a producer but no port handle, which gives GC_ERR_NOT_INITIALIZED. The object after it
    // has a handle but no producer and gives GC_ERR_ERROR.
    IPortIface noHandle("DevicePort", producer);
    EXPECT_EQ(noHandle.ReadPort(0, buffer, &size), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(noHandle.GetNumPortURLs(reinterpret_cast<uint32_t*>(&type)), GC_ERR_NOT_INITIALIZED);
    IPortIface noProducer("DevicePort", nullptr);
    noProducer.setPortHandle(fakePortHandle());
    EXPECT_EQ(noProducer.WritePort(0, buffer, &size), GC_ERR_ERROR);
    port->reset();
    // After reset the port answers as it does without a producer.
    EXPECT_EQ(port->ReadPort(0, buffer, &size), GC_ERR_ERROR);

    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(lastErrorText(), "untouched");
}

TEST_F(PortTest, ReadPassesTheWholeSizeAndStoresTheReturnedOne)
{
    fake->writeMemory(0x20, "abcdefgh");
    // The fake still fills all 8 bytes and only reports 3, so the test can tell the stored size
    // from the bytes passed on.
    fake->readReturnSize = 3;
    char buffer[8] = {};
    uint64_t size = 8;
    ASSERT_EQ(port->ReadPort(0x20, buffer, &size), GC_ERR_SUCCESS);
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].address, 0x20u);
    EXPECT_EQ(fake->calls[0].size, 8u);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
}

TEST_F(PortTest, InformationSizeQueryHandsTheProducerSizeZero)
{
    int32_t type = 0;
    // A leftover value that must not reach the producer when the buffer is null.
    uint64_t size = 99;
    ASSERT_EQ(port->GetPortInfo(PORT_INFO_PORTNAME, &type, nullptr, &size), GC_ERR_SUCCESS);
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].size, 0u);
    EXPECT_EQ(size, strlen("Device") + 1);
    char name[16] = {};
    // The size still holds the 7 from the query, just enough for "Device" and its NUL.
    ASSERT_EQ(port->GetPortInfo(PORT_INFO_PORTNAME, &type, name, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(name, "Device");
}

TEST_F(PortTest, UrlListIsSplitAtNulsAndFetchedOnce)
{
    // Five bytes: two entries with their NULs and one more NUL that ends the list and must not
    // count as a third entry.
    fake->urlBytes = std::string("A\0B\0\0", 5);
    uint32_t count = 0;
    ASSERT_EQ(port->GetNumPortURLs(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 2u);
    KXAPI2::String url;
    ASSERT_EQ(port->GetPortURL(1, &url), GC_ERR_SUCCESS);
    EXPECT_STREQ(url.get(), "B");
    ASSERT_EQ(port->GetPortURL(0, &url), GC_ERR_SUCCESS);
    EXPECT_STREQ(url.get(), "A");
    EXPECT_EQ(fake->count("GCGetPortURL"), 2u) << "size query and text, once";

    reportError(-1, "marker", "marker", "untouched");
    TraceCapture trace;
    // Valid indexes are 0 and 1. An index past the end is refused without a last error or a trace
    // line.
    EXPECT_EQ(port->GetPortURL(2, &url), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "untouched");
    EXPECT_TRUE(trace.lines().empty());
    int32_t type = 0;
    uint64_t size = 0;
    EXPECT_EQ(port->GetPortURLInfo(2, URL_INFO_URL, &type, nullptr, &size),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(port->GetPortURLInfo(1, URL_INFO_URL, &type, nullptr, &size), GC_ERR_SUCCESS);
    // Checking the index of GetPortURLInfo uses the list already held, so the count stays at 2.
    EXPECT_EQ(fake->count("GCGetPortURL"), 2u);
}

TEST_F(PortTest, UrlListWithOneEntryAndAfterReset)
{
    // One NUL closes the entry and nothing marks the end of the list; the count must still be 1.
    fake->urlBytes = std::string("A\0", 2);
    uint32_t count = 0;
    ASSERT_EQ(port->GetNumPortURLs(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    fake->urlBytes = std::string("X\0Y\0Z\0\0", 7);
    // The port keeps its list, so the new bytes are seen only after a reset, which also makes it
    // necessary to set the producer and the handle again.
    port->reset();
    port->setProducerHandle(producer);
    port->setPortHandle(fakePortHandle());
    ASSERT_EQ(port->GetNumPortURLs(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 3u);
}

TEST_F(PortTest, UrlListWithoutFinalNulEndsAtTheReturnedSize)
{
    // The length of 27 is 16 characters, a NUL and 10 characters, which leaves out the literal's
    // own final NUL. The last entry can then be ended only by the returned size.
    fake->urlBytes = std::string("Local:a.xml;0;10\0File:b.xml", 27);
    uint32_t count = 0;
    ASSERT_EQ(port->GetNumPortURLs(&count), GC_ERR_SUCCESS);
    ASSERT_EQ(count, 2u);
    KXAPI2::String url;
    ASSERT_EQ(port->GetPortURL(1, &url), GC_ERR_SUCCESS);
    EXPECT_STREQ(url.get(), "File:b.xml");
}

TEST_F(PortTest, FailedUrlListIsReportedAsLowLevelError)
{
    // One queued failure is enough, since it meets the size query that comes first.
    fake->results["GCGetPortURL"].push_back(GC_ERR_NOT_IMPLEMENTED);
    fake->lastErrorCode = GC_ERR_NOT_IMPLEMENTED;
    fake->lastErrorText = "no urls";
    // A recognizable value that shows the output is left alone on failure.
    uint32_t count = 7;
    EXPECT_EQ(port->GetNumPortURLs(&count), KXAPI_ERR_LOW_LEVEL);
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "GC_ERR_NOT_IMPLEMENTED no urls");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(count, 7u);
}

TEST_F(PortTest, DispatcherOfAClassOutsideTheModuleClassesAnswersMinus1001)
{
    TestModule module("DevicePort", producer);
    // With a handle and a producer both set, GC_ERR_ERROR can only come from the class check. This
    // dispatcher returns a status code where the one for nodes throws.
    module.getPortIface()->setPortHandle(fakePortHandle());
    IPortIfacePoly& poly = module;
    uint8_t buffer[4];
    uint64_t size = 4;
    uint32_t count = 0;
    EXPECT_EQ(poly.ReadPort(0, buffer, &size), GC_ERR_ERROR);
    EXPECT_EQ(poly.GetNumPortURLs(&count), GC_ERR_ERROR);
    EXPECT_TRUE(fake->calls.empty());
}
