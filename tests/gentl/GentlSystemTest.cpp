// System module object against the simulated producer: opening and closing, information
// before and after opening, the interface list, injected producer faults.

#include "tests/gentl/GentlSystemTestSupport.h"
#include "tests/support/TraceCapture.h"

#include <functional>
#include <vector>

using namespace gentlsystemtest;

namespace
{

using SystemTest = SimSystemTest;

// Takes one producer object through opening, information queries, interface handling, closing and
// unloading. The fixture loads the library into the test's own registry, so a test starts with a
// loaded but closed system; useConfig has to come before open, and openSystem adds a first
// interface list update. injectFault makes the next calls of one library function fail, after
// which the test checks the returned code and the thread's last error. A test that unloads the
// producer itself must reset the fixture's pointer, because TearDown unloads whatever is still
// there.
std::string readInfoText(CProducerObj* producer, int command)
{
    int type = 0;
    uint64_t size = 0;
    // With a null buffer the call reports just the length, which sizes the string for the second
    // call. The length counts the terminator: "Kalvor" gives 7.
    if (producer->getInfo(command, &type, nullptr, &size) != GC_ERR_SUCCESS)
    {
        return "<failed>";
    }
    std::string text(size, '\0');
    if (producer->getInfo(command, &type, &text[0], &size) != GC_ERR_SUCCESS)
    {
        return "<failed>";
    }
    // Going through c_str() cuts the text at the first null character. Returned as it is, the
    // 7-character buffer for "Kalvor" would not equal the literal.
    return text.c_str();
}

TEST(SystemWithoutModule, EveryProducerCallIsRefused)
{
    // A probed entry: no producer module.
    CProducerObj producer(nullptr, "/nowhere/probed.cti");
    CKxString id;
    uint32_t count = 0;
    bool8_t changed = false;
    CInterfaceObj* iface = nullptr;
    int type = 0;
    uint64_t size = 0;
    // The calls are stored and run later so that the loop can read the last error after each of
    // them. The lambdas capture by reference, so the output variables above have to outlive the
    // vector.
    const std::vector<std::function<GenTLError()>> calls = {
        [&] { return producer.open(); },
        [&] { return producer.close(); },
        [&] { return producer.getInfo(TL_INFO_VENDOR, &type, nullptr, &size); },
        [&] { return producer.GetNumInterfaces(&count); },
        [&] { return producer.getInterfaceID(0, &id); },
        [&] { return producer.getInterfaceInfo("SimIf0", 1, &type, nullptr, &size); },
        [&] { return producer.UpdateInterfaceList(&changed, 0); },
        [&] { return producer.OpenInterface("SimIf0", &iface); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
    {
        int32_t code = 0;
        EXPECT_EQ(calls[i](), GC_ERR_ERROR) << i;
        EXPECT_EQ(std::string(getLastError(&code).GetString()), "Producer handle not valid") << i;
        EXPECT_EQ(code, GC_ERR_ERROR) << i;
    }
    EXPECT_EQ(iface, nullptr);
    EXPECT_FALSE(producer.isLoaded());
}

TEST_F(SystemTest, OpenTakesDisplayNameVendorAndNodeMap)
{
    // Before open() the object holds defaults for name and vendor, although the library can
    // already be asked. That is why getVendor and getInfo disagree here.
    EXPECT_EQ(producer->getTraceName(), "ProducerObj");
    EXPECT_EQ(producer->getVendor(), "Unknown");
    EXPECT_EQ(readInfoText(producer, TL_INFO_VENDOR), "Kalvor"); // through GCGetInfo

    ASSERT_EQ(producer->open(), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_TRUE(producer->isOpen());
    EXPECT_NE(producer->getHandle(), nullptr);
    EXPECT_EQ(producer->getTraceName(), "SimGev GigE Vision Producer");
    EXPECT_EQ(producer->getVendor(), "Kalvor");
    EXPECT_TRUE(producer->isOwnProducer());
    EXPECT_NE(producer->getParser(), nullptr);
    EXPECT_EQ(readInfoText(producer, TL_INFO_DISPLAYNAME), "SimGev GigE Vision Producer");
}

TEST_F(SystemTest, InformationComesFromGCGetInfoBeforeAndTLGetInfoAfterOpening)
{
    int type = 0;
    uint64_t size = 0;
    // The armed function tells which route getInfo takes: this text appears just when the call
    // really goes through GCGetInfo. The same request after opening must hit TLGetInfo instead.
    injectFault("GCGetInfo", GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(producer->getInfo(TL_INFO_VENDOR, &type, nullptr, &size), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(),
              "GCGetInfo failed: GC_ERR_ACCESS_DENIED - GC_ERR_ACCESS_DENIED boom");

    ASSERT_EQ(producer->open(), GC_ERR_SUCCESS) << lastErrorText();
    injectFault("TLGetInfo", GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(producer->getInfo(TL_INFO_VENDOR, &type, nullptr, &size), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(),
              "TLGetInfo failed: GC_ERR_ACCESS_DENIED - GC_ERR_ACCESS_DENIED boom");

    // The size pointer is required even for a pure size query. This code names a bad argument,
    // while KXAPI_ERR_LOW_LEVEL stands for a failed library call.
    EXPECT_EQ(producer->getInfo(TL_INFO_VENDOR, &type, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, size is NULL");

    // A size query ignores the size handed in.
    size = 3;
    ASSERT_EQ(producer->getInfo(TL_INFO_VENDOR, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, sizeof("Kalvor"));
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
}

TEST_F(SystemTest, SecondOpenIsRefusedAndCloseTwiceIsHarmless)
{
    ASSERT_EQ(producer->open(), GC_ERR_SUCCESS);
    int32_t code = 0;
    EXPECT_EQ(producer->open(), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(lastErrorText(&code), "Already initialized");
    EXPECT_EQ(code, GC_ERR_RESOURCE_IN_USE);

    EXPECT_EQ(producer->close(), GC_ERR_SUCCESS);
    EXPECT_FALSE(producer->isOpen());
    EXPECT_EQ(producer->getHandle(), nullptr);
    EXPECT_EQ(producer->getParser(), nullptr);
    // Closing a closed system succeeds and leaves no error text, so cleanup code may call close()
    // without asking isOpen() first.
    EXPECT_EQ(producer->close(), GC_ERR_SUCCESS);
    EXPECT_EQ(lastErrorText(), "");

    ASSERT_EQ(producer->open(), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_NE(producer->getParser(), nullptr);
}

TEST_F(SystemTest, FailedTLOpenLeavesTheSystemClosed)
{
    injectFault("TLOpen", GC_ERR_IO);
    int32_t code = 0;
    EXPECT_EQ(producer->open(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(&code), "TLOpen failed: GC_ERR_IO - GC_ERR_IO boom");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    EXPECT_FALSE(producer->isOpen());
    EXPECT_EQ(producer->getHandle(), nullptr);

    // The fault was armed for one call, so this attempt reaches the producer. A half-open state
    // left by the failure would give GC_ERR_RESOURCE_IN_USE instead.
    EXPECT_EQ(producer->open(), GC_ERR_SUCCESS) << lastErrorText();
}

TEST_F(SystemTest, FailedNodeMapClosesTheTransportLayerAgain)
{
    // With this system URL TLOpen still succeeds and the failure comes later, while the node map
    // is set up.
    useConfig(R"({"urls": {"system": "file-missing"},
                  "interfaces": [{"id": "SimIf0", "ip": "192.168.10.1", "mask": "255.255.255.0"}]})");
    int32_t code = 0;
    GenTLError result = producer->open();
    // The exact code is left open; what matters is that return value, error text and last error
    // code agree on it.
    EXPECT_NE(result, GC_ERR_SUCCESS);
    EXPECT_EQ(lastErrorText(&code), "Node interface not initialized " + std::to_string(result));
    EXPECT_EQ(code, result);
    EXPECT_FALSE(producer->isOpen());
    EXPECT_EQ(producer->getHandle(), nullptr);

    // The transport layer was closed: a later open is not refused as a second one, and the
    // producer accepts TLOpen again.
    EXPECT_EQ(producer->open(), result);
    EXPECT_EQ(lastErrorText(), "Node interface not initialized " + std::to_string(result));
    // This fault can fire only when open() gets as far as calling TLOpen, so its text proves the
    // object no longer takes itself for open.
    injectFault("TLOpen", GC_ERR_IO);
    EXPECT_EQ(producer->open(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "TLOpen failed: GC_ERR_IO - GC_ERR_IO boom");
}

TEST_F(SystemTest, MissingDisplayNameKeepsTheDefaultName)
{
    // The single failure is used up by the display name, which is read first. The vendor query
    // that follows gets through, hence the default name next to the real vendor.
    injectFault("TLGetInfo", GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(producer->open(), GC_ERR_SUCCESS);
    EXPECT_EQ(producer->getTraceName(), "ProducerObj");
    EXPECT_EQ(producer->getVendor(), "Kalvor");
}

TEST_F(SystemTest, MissingVendorKeepsUnknownAndClosesTheMakerGate)
{
    // The display name is read first, then the vendor's size.
    injectFault("TLGetInfo", GC_ERR_NOT_IMPLEMENTED, 3);
    // Neither text is needed for opening. Without a vendor the object keeps "Unknown" and does not
    // count as an own producer.
    EXPECT_EQ(producer->open(), GC_ERR_SUCCESS);
    EXPECT_EQ(producer->getVendor(), "Unknown");
    EXPECT_FALSE(producer->isOwnProducer());
}

TEST_F(SystemTest, OperationsCheckHandlesAndArguments)
{
    CKxString id;
    uint32_t count = 0;
    bool8_t changed = false;
    CInterfaceObj* iface = nullptr;
    int type = 0;
    uint64_t size = 0;

    struct Case
    {
        const char* name;
        std::function<GenTLError()> call;
        GenTLError code;
        const char* text;
    };
    // The arguments in these rows are good ones, so a refusal comes from the closed state alone.
    const std::vector<Case> closedCases = {
        {"GetNumInterfaces", [&] { return producer->GetNumInterfaces(&count); },
         GC_ERR_NOT_INITIALIZED, "Producer not initialized"},
        {"getInterfaceID", [&] { return producer->getInterfaceID(0, &id); }, GC_ERR_NOT_INITIALIZED,
         "Producer not initialized"},
        {"getInterfaceInfo",
         [&] { return producer->getInterfaceInfo("SimIf0", 1, &type, nullptr, &size); },
         GC_ERR_NOT_INITIALIZED, "Producer not initialized"},
        {"UpdateInterfaceList", [&] { return producer->UpdateInterfaceList(&changed, 0); },
         GC_ERR_NOT_INITIALIZED, "Producer not initialized"},
        {"OpenInterface", [&] { return producer->OpenInterface("SimIf0", &iface); },
         GC_ERR_NOT_INITIALIZED, "Producer not initialized"},
    };
    for (const Case& c : closedCases)
    {
        int32_t code = 0;
        EXPECT_EQ(c.call(), c.code) << c.name;
        EXPECT_EQ(lastErrorText(&code), c.text) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }

    ASSERT_EQ(producer->open(), GC_ERR_SUCCESS);
    // Now the system is open and the null pointer is what remains wrong. A null passed to
    // CloseInterface is reported as an object missing from the list, not as a null parameter.
    const std::vector<Case> nullCases = {
        {"GetNumInterfaces", [&] { return producer->GetNumInterfaces(nullptr); },
         GC_ERR_INVALID_PARAMETER, "Invalid parameter, iNumIfaces is NULL"},
        {"getInterfaceID", [&] { return producer->getInterfaceID(0, nullptr); },
         GC_ERR_INVALID_PARAMETER, "Invalid parameter, IfaceID is NULL"},
        {"getInterfaceInfo",
         [&] { return producer->getInterfaceInfo("SimIf0", 1, &type, nullptr, nullptr); },
         GC_ERR_INVALID_PARAMETER, "Invalid parameter, iSize is NULL"},
        {"UpdateInterfaceList", [&] { return producer->UpdateInterfaceList(nullptr, 0); },
         GC_ERR_INVALID_PARAMETER, "Invalid parameter, bChanged is NULL"},
        {"OpenInterface", [&] { return producer->OpenInterface("SimIf0", nullptr); },
         GC_ERR_INVALID_PARAMETER, "Invalid parameter, phIface is NULL"},
        {"CloseInterface", [&] { return producer->CloseInterface(nullptr); },
         GC_ERR_INVALID_PARAMETER, "Interface object is not in list"},
    };
    for (const Case& c : nullCases)
    {
        EXPECT_EQ(c.call(), c.code) << c.name;
        EXPECT_EQ(lastErrorText(), c.text) << c.name;
    }
}

TEST_F(SystemTest, ProducerFailuresQuoteTheProducerText)
{
    openSystem();
    CKxString id;
    uint32_t count = 0;
    bool8_t changed = false;
    CInterfaceObj* iface = nullptr;
    // function is both the library call to make fail and the label of the row. A null text marks
    // the row that runs without an injected fault, where the simulator itself refuses the unknown
    // ID.
    struct Case
    {
        const char* function;
        std::function<GenTLError()> call;
        const char* text;
    };
    // getInterfaceID asks for the length first, and the single fault hits that step, hence
    // "(size)" in its text.
    const std::vector<Case> cases = {
        {"TLGetNumInterfaces", [&] { return producer->GetNumInterfaces(&count); },
         "TLGetNumInterfaces failed: GC_ERR_IO - GC_ERR_IO boom"},
        {"TLGetInterfaceID", [&] { return producer->getInterfaceID(0, &id); },
         "TLGetInterfaceID (size) failed: GC_ERR_IO - GC_ERR_IO boom"},
        {"TLUpdateInterfaceList", [&] { return producer->UpdateInterfaceList(&changed, 0); },
         "TLUpdateInterfaceList failed: GC_ERR_IO - GC_ERR_IO boom"},
        {"TLOpenInterface", [&] { return producer->OpenInterface("SimIf0", &iface); },
         "TLOpenInterface failed: GC_ERR_IO - GC_ERR_IO boom"},
        {"TLOpenInterface", [&] { return producer->OpenInterface("NoSuchIf", &iface); }, nullptr},
    };
    for (const Case& c : cases)
    {
        if (c.text != nullptr)
        {
            injectFault(c.function, GC_ERR_IO);
        }
        int32_t code = 0;
        EXPECT_EQ(c.call(), KXAPI_ERR_LOW_LEVEL) << c.function;
        std::string text = lastErrorText(&code);
        if (c.text != nullptr)
        {
            EXPECT_EQ(text, c.text);
        }
        else
        {
            // The producer's own wording is not fixed here, so just the start is compared: rfind
            // with position 0 returns 0 when the text begins with the prefix.
            EXPECT_EQ(text.rfind("TLOpenInterface failed: ", 0), 0u) << text;
        }
        EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    }
    // Two failed opens went before; neither may leave an object in the list.
    EXPECT_EQ(producer->getNumInterfaceObjects(), 0u);
}

TEST_F(SystemTest, InterfacesAreListedAndDescribedBeforeOpening)
{
    openSystem();
    uint32_t count = 0;
    ASSERT_EQ(producer->GetNumInterfaces(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 2u);
    CKxString id;
    ASSERT_EQ(producer->getInterfaceID(1, &id), GC_ERR_SUCCESS);
    EXPECT_EQ(id, "SimIf1");

    int type = 0;
    uint64_t size = 0;
    ASSERT_EQ(
        producer->getInterfaceInfo("SimIf0", INTERFACE_INFO_DISPLAYNAME, &type, nullptr, &size),
        GC_ERR_SUCCESS);
    std::string name(size, '\0');
    ASSERT_EQ(
        producer->getInterfaceInfo("SimIf0", INTERFACE_INFO_DISPLAYNAME, &type, &name[0], &size),
        GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(name.c_str()), "SimIf0 (192.168.10.1)");
}

TEST_F(SystemTest, InterfaceOpensOnceUntilItIsClosed)
{
    openSystem();
    CInterfaceObj* first = openInterface("SimIf0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getID(), "SimIf0");
    EXPECT_EQ(first->getParent(), producer);

    CInterfaceObj* second = nullptr;
    EXPECT_EQ(producer->OpenInterface("SimIf0", &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(lastErrorText(), "Interface SimIf0 is already opened.");
    EXPECT_EQ(second, nullptr);

    // CloseInterface takes the object out of the list, unlike close() of the whole system, which
    // keeps it there. The pointer first is not used from here on.
    EXPECT_EQ(producer->CloseInterface(first), GC_ERR_SUCCESS);
    EXPECT_EQ(producer->getNumInterfaceObjects(), 0u);
    second = openInterface("SimIf0");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(producer->getNumInterfaceObjects(), 1u);
}

TEST_F(SystemTest, UpdateInterfaceListComparesWithTheOpenedInterfaces)
{
    // openSystem() would not do here, because it already runs the update whose result is checked
    // first.
    ASSERT_EQ(producer->open(), GC_ERR_SUCCESS);
    bool8_t changed = false;
    ASSERT_EQ(producer->UpdateInterfaceList(&changed, 1000), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed); // the first update finds the interfaces

    ASSERT_NE(openInterface("SimIf0"), nullptr);
    // The flag is preset to the opposite of the expected answer, so a call that does not write it
    // fails the test.
    changed = false;
    ASSERT_EQ(producer->UpdateInterfaceList(&changed, 1000), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed); // two interfaces, one object

    ASSERT_NE(openInterface("SimIf1"), nullptr);
    changed = true;
    ASSERT_EQ(producer->UpdateInterfaceList(&changed, 1000), GC_ERR_SUCCESS);
    EXPECT_FALSE(changed);

    // The update also asks for the number of interfaces, to compare it with the opened ones. A
    // failure in that step fails the whole update, although TLUpdateInterfaceList itself went
    // through.
    injectFault("TLGetNumInterfaces", GC_ERR_IO);
    EXPECT_EQ(producer->UpdateInterfaceList(&changed, 1000), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "TLGetNumInterfaces failed: GC_ERR_IO - GC_ERR_IO boom");
}

TEST_F(SystemTest, ClosingTheSystemClosesItsInterfaces)
{
    openSystem();
    CInterfaceObj* iface = openInterface("SimIf0");
    ASSERT_NE(iface, nullptr);

    EXPECT_EQ(producer->close(), GC_ERR_SUCCESS) << lastErrorText();
    // The object stays listed, without a handle; nothing is called on the closed one.
    EXPECT_EQ(producer->getNumInterfaceObjects(), 1u);
    EXPECT_EQ(iface->getInterfaceHandle(), nullptr);
    uint32_t count = 0;
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lastErrorText(), "Interface not initialized");

    // After reopening the system the interface opens again, into the same object.
    openSystem();
    CInterfaceObj* again = openInterface("SimIf0");
    // A pointer kept from before the close works again, because the listed object gets a new
    // handle instead of a second object being made.
    EXPECT_EQ(again, iface);
    EXPECT_EQ(producer->getNumInterfaceObjects(), 1u);
    EXPECT_NE(iface->getInterfaceHandle(), nullptr);
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_EQ(producer->CloseInterface(iface), GC_ERR_SUCCESS);
}

TEST_F(SystemTest, OpenCloseCyclesKeepOneObjectPerInterfaceAndTheListUpdateExact)
{
    // close() leaves both objects in the list, so from the second cycle on the update meets two
    // listed objects without handles. Counting them would compare 2 with 2 and report no change;
    // counting open ones compares 2 with 0.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        openSystem();
        // The producer reports no change; its two interfaces differ from the none open.
        bool8_t changed = false;
        ASSERT_EQ(producer->UpdateInterfaceList(&changed, 1000), GC_ERR_SUCCESS);
        EXPECT_TRUE(changed);
        ASSERT_NE(openInterface("SimIf0"), nullptr);
        ASSERT_NE(openInterface("SimIf1"), nullptr);
        changed = false;
        ASSERT_EQ(producer->UpdateInterfaceList(&changed, 1000), GC_ERR_SUCCESS);
        EXPECT_FALSE(changed);
        // Reopening reuses the listed objects; new ones per cycle would give 4 in the second cycle
        // and 6 in the third.
        EXPECT_EQ(producer->getNumInterfaceObjects(), 2u);
        ASSERT_EQ(producer->close(), GC_ERR_SUCCESS) << lastErrorText();
    }
}

TEST_F(SystemTest, FailedTLCloseKeepsTheSystemOpen)
{
    openSystem();
    injectFault("TLClose", GC_ERR_IO);
    EXPECT_EQ(producer->close(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "TLClose failed: GC_ERR_IO - GC_ERR_IO boom");
    // After the failure the object still counts as open, so close() can be tried again; the fault
    // is spent by then.
    EXPECT_TRUE(producer->isOpen());
    EXPECT_EQ(producer->close(), GC_ERR_SUCCESS);
}

TEST_F(SystemTest, UnloadingAnOpenSystemDeletesItsInterfaces)
{
    openSystem();
    ASSERT_NE(openInterface("SimIf0"), nullptr);
    ASSERT_NE(openInterface("SimIf1"), nullptr);
    EXPECT_EQ(registry.UnloadStandAloneTLProducer(producer), GC_ERR_SUCCESS) << lastErrorText();
    // Keeps TearDown from unloading the same producer a second time.
    producer = nullptr;
}

TEST_F(SystemTest, UnloadClosesTheLibraryWhenTLCloseFails)
{
    openSystem();
    ASSERT_NE(openInterface("SimIf0"), nullptr);
    injectFault("TLClose", GC_ERR_IO);
    // Must exist before the unload: that call returns success, so the trace is where the TLClose
    // failure can be seen.
    TraceCapture trace;
    EXPECT_EQ(registry.UnloadStandAloneTLProducer(producer), GC_ERR_SUCCESS) << lastErrorText();
    producer = nullptr;
    EXPECT_TRUE(trace.contains("TLClose failed: GC_ERR_IO - GC_ERR_IO boom"));
    EXPECT_TRUE(trace.contains("ProducerClose for TLProducer"));

    // The library was closed: a new load initialises it again.
    ASSERT_EQ(registry.LoadStandAloneTLProducer(kSimPath, &producer), GC_ERR_SUCCESS)
        << lastErrorText();
    EXPECT_EQ(producer->open(), GC_ERR_SUCCESS) << lastErrorText();
}

TEST_F(SystemTest, UnloadStopsWhenCloseLibFails)
{
    openSystem();
    injectFault("GCCloseLib", GC_ERR_IO);
    int32_t code = 0;
    // Here the failure does come back to the caller, unlike the TLClose failure above. The
    // producer object stays in place, and its file name is read for the expected text.
    EXPECT_EQ(registry.UnloadStandAloneTLProducer(producer), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(&code), std::string("CloseLib for TLProducer ") +
                                        producer->getFileName().GetString() +
                                        " failed: GC_ERR_IO - GC_ERR_IO boom");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    // The system is closed before the library, so a failure in the second step leaves the producer
    // closed but still loaded.
    EXPECT_FALSE(producer->isOpen());
    EXPECT_TRUE(producer->isLoaded());
    // Still listed: the next unload (in TearDown) goes through.
}

} // namespace
