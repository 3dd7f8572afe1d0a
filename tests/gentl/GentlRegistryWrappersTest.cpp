// GenTL entry wrappers and the producer's error text, against the small test producer (which
// exports the library functions and the two list updates only).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sharedlibs/Platform.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/GenTLWrappers.h"
#include "tlconsumer/gentl/ModuleCall.h"

namespace
{

const char* const kTestProducer = KX_BIN_DIR "/testproducer.cti";

TEST(GentlRegistryWrappers, NullProducerGivesGenericError)
{
    TLHandle system = nullptr;
    uint32_t count = 0;
    size_t size = 0;
    bool8_t changed = false;
    EXPECT_EQ(GenTL_GCInitLib(nullptr), GC_ERR_ERROR);
    EXPECT_EQ(GenTL_GCCloseLib(nullptr), GC_ERR_ERROR);
    EXPECT_EQ(GenTL_TLOpen(nullptr, &system), GC_ERR_ERROR);
    EXPECT_EQ(GenTL_TLGetNumInterfaces(nullptr, nullptr, &count), GC_ERR_ERROR);
    EXPECT_EQ(GenTL_GCGetPortURL(nullptr, nullptr, nullptr, &size), GC_ERR_ERROR);
    EXPECT_EQ(GenTL_IFUpdateDeviceList(nullptr, nullptr, &changed, 0), GC_ERR_ERROR);
    EXPECT_EQ(getProducerErrorText(nullptr), "");
    // Nothing is recorded by the wrappers.
    int32_t code = 0;
    getLastError();
    EXPECT_EQ(std::string(getLastError(&code).GetString()), "");
}

class GentlRegistryWrappersProducer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kTestProducer))
        {
            GTEST_SKIP() << "test producer not built: " << kTestProducer;
        }
        int error = 0;
        std::string text;
        module = KxPlatform::LoadModule(kTestProducer, error, text);
        ASSERT_NE(module, nullptr) << text;
    }
    void TearDown() override
    {
        unsetenv("TESTPRODUCER_LAST_ERROR");
        if (module != nullptr)
        {
            KxPlatform::UnloadModule(module);
        }
    }
    ProducerHandle module = nullptr;
};

TEST_F(GentlRegistryWrappersProducer, CallsReachTheProducerAndMissingExportsFail)
{
    ASSERT_EQ(GenTL_GCInitLib(module), GC_ERR_SUCCESS);
    EXPECT_EQ(GenTL_GCInitLib(module), GC_ERR_RESOURCE_IN_USE);

    int32_t type = 0;
    size_t size = 0;
    ASSERT_EQ(GenTL_GCGetInfo(module, TL_INFO_VENDOR, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, sizeof("TestVendor"));

    // The test producer has no system module.
    TLHandle system = nullptr;
    EXPECT_EQ(GenTL_TLOpen(module, &system), GC_ERR_ERROR);
    PORT_REGISTER_STACK_ENTRY entry = {};
    size_t entries = 1;
    EXPECT_EQ(GenTL_GCReadPortStacked(module, nullptr, &entry, &entries), GC_ERR_ERROR);

    EXPECT_EQ(GenTL_GCCloseLib(module), GC_ERR_SUCCESS);
}

// A producer may answer "changed" with any byte but 0: the caller's flag holds true, as a bool.
TEST_F(GentlRegistryWrappersProducer, ListUpdatesTakeAnyNonZeroChangedByteAsTrue)
{
    for (bool interfaces : {true, false})
    {
        bool8_t changed = false;
        EXPECT_EQ(interfaces ? GenTL_TLUpdateInterfaceList(module, nullptr, &changed, 0)
                             : GenTL_IFUpdateDeviceList(module, nullptr, &changed, 0),
                  GC_ERR_SUCCESS);
        uint8_t byte = 0;
        std::memcpy(&byte, &changed, 1);
        EXPECT_EQ(byte, 1) << (interfaces ? "interfaces" : "devices");
    }
    // Without a flag the producer is still asked.
    EXPECT_EQ(GenTL_IFUpdateDeviceList(module, nullptr, nullptr, 0), GC_ERR_SUCCESS);
}

TEST_F(GentlRegistryWrappersProducer, ErrorTextIsPrefixedWithTheCodeName)
{
    struct Case
    {
        const char* lastError;
        const char* expected;
    };
    const Case cases[] = {
        {"-1009:bad argument", "GC_ERR_INVALID_PARAMETER bad argument"},
        {"-1015:50% done %s", "GC_ERR_INVALID_ADDRESS 50% done %s"},
        // A custom code has its own name; a code between the two ranges has none.
        {"-10005:vendor fault", "GC_ERR_CUSTOM_ID -10005 vendor fault"},
        {"-1500:odd code", " odd code"},
        // No text at all: nothing, not even the code name.
        {"-1001", ""},
    };
    for (const Case& c : cases)
    {
        setenv("TESTPRODUCER_LAST_ERROR", c.lastError, 1);
        EXPECT_EQ(getProducerErrorText(module), c.expected) << c.lastError;
    }
}

TEST_F(GentlRegistryWrappersProducer, ReportOfAFailedCallQuotesTheProducer)
{
    setenv("TESTPRODUCER_LAST_ERROR", "-1005:%s refused", 1);
    getLastError();
    EXPECT_EQ(reportProducerFailure(module, "Obj", "op", "TLOpen failed: %s - %s", GC_ERR_ERROR),
              KXAPI_ERR_LOW_LEVEL);
    int32_t code = 0;
    EXPECT_EQ(std::string(getLastError(&code).GetString()),
              "TLOpen failed: GC_ERR_ERROR - GC_ERR_ACCESS_DENIED %s refused");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);

    // Size 0 from the producer: the text ends with the hyphen and its blank.
    setenv("TESTPRODUCER_LAST_ERROR", "-1005", 1);
    reportProducerFailure(module, "Obj", "op", "TLOpen failed: %s - %s", GC_ERR_ERROR);
    EXPECT_EQ(std::string(getLastError().GetString()), "TLOpen failed: GC_ERR_ERROR - ");
}

// The exports of an unloaded module are looked up again in the module loaded next, even when the
// loader hands out the same handle for another file: two producers with different vendors are
// loaded in turn, and each call must reach the module loaded at that moment.
TEST(GentlRegistryWrappersReload, ExportsAreLookedUpAgainAfterAnUnload)
{
    const struct
    {
        const char* path;
        const char* vendor;
    } producers[] = {{kTestProducer, "TestVendor"}, {KX_BIN_DIR "/simgev.cti", "Kalvor"}};
    for (const auto& p : producers)
    {
        if (!std::filesystem::exists(p.path))
            GTEST_SKIP() << "producer not built: " << p.path;
    }
    for (int round = 0; round < 6; ++round)
    {
        const auto& p = producers[round % 2];
        int error = 0;
        std::string text;
        ProducerHandle module = KxPlatform::LoadModule(p.path, error, text);
        ASSERT_NE(module, nullptr) << text;
        ASSERT_EQ(GenTL_GCInitLib(module), GC_ERR_SUCCESS) << p.path;
        char vendor[64] = {};
        size_t size = sizeof(vendor);
        int32_t type = 0;
        EXPECT_EQ(GenTL_GCGetInfo(module, TL_INFO_VENDOR, &type, vendor, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(vendor, p.vendor) << "round " << round;
        // Only the test producer lacks the system module.
        TLHandle system = nullptr;
        const GenTLError opened = GenTL_TLOpen(module, &system);
        EXPECT_EQ(opened == GC_ERR_ERROR, round % 2 == 0) << "round " << round;
        if (opened == GC_ERR_SUCCESS)
        {
            EXPECT_EQ(GenTL_TLClose(module, system), GC_ERR_SUCCESS);
        }
        EXPECT_EQ(GenTL_GCCloseLib(module), GC_ERR_SUCCESS);
        ASSERT_TRUE(KxPlatform::UnloadModule(module));
    }
}

} // namespace
