// The rules every C function shares: text copies, exception codes, the last error, and the node
// functions over a small description. Also compiles the C header as C++.
#include "tlconsumer/include/KXAPI2C.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/Description.h"
#include "tests/support/LastError.h"
#include "tests/support/TraceCapture.h"
#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/core/KxapiExceptions.h"

namespace
{

// One call of copyStringOut. statedSize goes in through the size pointer and sizeAfter is what
// must come back there: the bytes the whole text needs with its closing zero, so 6 for "Width",
// also when the copy is refused.
struct CopyCase
{
    const char* text;
    bool withBuffer;
    uint64_t statedSize;
    int32_t result;
    uint64_t sizeAfter;
    // False means the buffer's first byte must still hold its filler, so a refused copy may not
    // leave a cut-off text behind.
    bool copied;
};

TEST(CapiTextRules, LibraryTextsAreCopiedWholeOrNotAtAll)
{
    const CopyCase cases[] = {
        {"", false, 0, 0, 1, false},            // size query of an empty text
        {"", true, 1, 0, 1, true},              // one zero byte
        {"Width", false, 77, 0, 6, false},      // a null buffer with a size is a size query
        {"Width", true, 5, -1013, 6, false},    // one short: refused, the needed size told
        {"Width", true, 6, 0, 6, true},         // exactly enough
        {"Width", true, 1ull << 32, 0, 6, true} // the high half counts
    };
    for (const CopyCase& c : cases)
    {
        // The stated size is only a claim: the last case states 4 GiB over these 16 bytes, so a
        // copy that padded up to the stated size would overrun the buffer. Any text added to the
        // cases needs to fit here with its zero.
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        uint64_t size = c.statedSize;
        EXPECT_EQ(c.result,
                  capi::copyStringOut(std::string(c.text), c.withBuffer ? buffer : nullptr, &size))
            << c.text << " " << c.statedSize;
        EXPECT_EQ(c.sizeAfter, size) << c.text << " " << c.statedSize;
        if (c.copied)
            EXPECT_STREQ(c.text, buffer);
        else
            EXPECT_EQ('x', buffer[0]);
    }
}

TEST(CapiTextRules, AccessStatusSizeQueryTouchesNoBuffer)
{
    char buffer[8] = "zzzzzzz";
    // With a buffer present, a size of zero makes the call a query: it reports 8, seven letters
    // and the zero, and writes no text.
    uint64_t size = 0;
    EXPECT_EQ(0, capi::copyAccessText("Unknown", buffer, &size));
    EXPECT_EQ(8u, size);
    EXPECT_STREQ("zzzzzzz", buffer);
    // One byte short of the 8 needed, so the call is refused. The test doesn't check what the
    // refusal leaves in size, which is why it is set again before the next call.
    size = 7;
    EXPECT_EQ(-1013, capi::copyAccessText("Unknown", buffer, &size));
    size = 8;
    EXPECT_EQ(0, capi::copyAccessText("Unknown", buffer, &size));
    EXPECT_STREQ("Unknown", buffer);

    // The last value has 1 in its low half and a bit above it. Cut to 32 bits it would read as 1
    // and give "RW", so the lookup must compare all 64 bits.
    const std::pair<uint64_t, const char*> texts[] = {{0, "Unknown"}, {1, "RW"},
                                                      {2, "RO"},      {3, "NA"},
                                                      {4, "Unknown"}, {1ull << 32 | 1, "Unknown"}};
    for (const auto& t : texts)
        EXPECT_STREQ(t.second, capi::accessStatusText(t.first)) << t.first;
}

template <class Exception> int32_t codeOfThrown()
{
    // The lambda only throws, so its return type has to be spelled out; deduced, it would be void
    // and not the int32_t code that run hands back.
    return capi::run(
        "test", []() -> int32_t { throw Exception("f.cpp", 1, "function", "what went wrong"); });
}

TEST(CapiCallFrame, LibraryExceptionsBecomeTheirCodesWithTheirText)
{
    EXPECT_EQ(-1001, codeOfThrown<Kxapi_ErrorException>());
    EXPECT_EQ(-1002, codeOfThrown<Kxapi_NotInitializedException>());
    EXPECT_EQ(-1003, codeOfThrown<Kxapi_NotImplementedException>());
    EXPECT_EQ(-1004, codeOfThrown<Kxapi_ResourceInUseException>());
    EXPECT_EQ(-1005, codeOfThrown<Kxapi_AccessDeniedException>());
    EXPECT_EQ(-1006, codeOfThrown<Kxapi_InvalidHandleException>());
    EXPECT_EQ(-1008, codeOfThrown<Kxapi_NoDataException>());
    EXPECT_EQ(-1009, codeOfThrown<Kxapi_InvalidParameterException>());
    EXPECT_EQ(-1012, codeOfThrown<Kxapi_AbortException>());
    EXPECT_EQ(-1013, codeOfThrown<Kxapi_InvalidBufferException>());
    EXPECT_EQ(-1014, codeOfThrown<Kxapi_NotAvailableException>());
    EXPECT_EQ(-1001, codeOfThrown<Kxapi_LowLevelException>());
    EXPECT_EQ(-1001, codeOfThrown<Kxapi_ObjectInvalidException>());

    int32_t code = 0;
    // Thrown again because the last exception above left -1001 as the last error. The distinct
    // -1008 shows that code and text come from this very throw.
    codeOfThrown<Kxapi_NoDataException>();
    EXPECT_EQ("what went wrong", lastErrorText(&code));
    EXPECT_EQ(-1008, code);
}

TEST(CapiCallFrame, OtherExceptionsGiveErrorWithALastErrorText)
{
    EXPECT_EQ(-1001,
              capi::run("KXAPI2_Test", []() -> int32_t { throw std::runtime_error("bad"); }));
    int32_t code = 0;
    EXPECT_EQ("bad", lastErrorText(&code));
    EXPECT_EQ(-1001, code);
    // An int carries no what() text, so run must catch it apart from std::exception and record a
    // fixed text instead.
    EXPECT_EQ(-1001, capi::run("KXAPI2_Test", []() -> int32_t { throw 42; }));
    EXPECT_EQ("unknown exception", lastErrorText());
}

TEST(CapiCallFrame, NullHandlesAndPointersAreRefused)
{
    uint32_t count = 0;
    EXPECT_EQ(-1006, KXAPI2_System_GetNumInterfaces(nullptr, &count));
    // Handle and out pointer are both null here, and the handle's code -1006 wins over the -1009
    // that a null out pointer gives below.
    EXPECT_EQ(-1006, KXAPI2_Node_getInt(nullptr, nullptr));
    uint64_t size = 0;
    EXPECT_EQ(-1006, KXAPI2_ImageProcessor_GetVersion(nullptr, nullptr, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(-1009, kxapi2_GetNumTLProducer(nullptr));
    EXPECT_EQ(-1009, kxapi2_LoadTLProducerByIndex(0, nullptr));
    EXPECT_EQ(-1009, kxapi2_GetLastError(nullptr, nullptr, nullptr));
}

TEST(CapiLastError, OnlyASuccessfulCopyClearsTheText)
{
    // The text is seven letters, so the query below tells 8 and a stated size of 7 is just too
    // small. The steps build on each other: the query and the refused copy must both leave the
    // text in place for the full copy after them.
    reportError(-1005, "Node", "SetInt", "%s", "refused");
    int32_t code = 0;
    char text[64];
    memset(text, 'x', sizeof text);
    uint64_t size = 0;
    EXPECT_EQ(0, kxapi2_GetLastError(&code, nullptr, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(-1005, code);
    size = 7;
    EXPECT_EQ(-1013, kxapi2_GetLastError(&code, text, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ('x', text[0]);
    size = sizeof text;
    EXPECT_EQ(0, kxapi2_GetLastError(nullptr, text, &size));
    EXPECT_STREQ("refused", text);
    // The copy before has emptied the text but not the code: a second read still succeeds, with an
    // empty string and -1005.
    EXPECT_EQ(0, kxapi2_GetLastError(&code, text, &size));
    EXPECT_STREQ("", text);
    EXPECT_EQ(-1005, code);
}

// A small node map: an integer with a unit, a plain integer, a command.
class CapiNodes : public ::testing::Test
{
protected:
    CapiNodes()
        : description(
              describe(devicePortAndRoot("<pFeature>Gain</pFeature><pFeature>Count</pFeature>") +
                       "<Integer Name=\"Gain\"><Value>5</Value><Min>0</Min><Max>10</Max>"
                       "<Unit>dB</Unit></Integer>"
                       "<Integer Name=\"Count\"><Value>3</Value></Integer>"))
    {
    }
    KXAPI2_Node* node(const char* name)
    {
        // The same node has to give the same handle each time, since NodeMapLookups compares
        // handles as pointers.
        return capi::handleOf<KXAPI2_Node>(description.node(name));
    }
    // Owns the nodes that the handles refer to, so handles are good only within one test. Each
    // test gets a newly parsed description, and a value written in one can't show up in another.
    ParsedDescription description;
};

TEST_F(CapiNodes, RefusedWriteStoresValueAndReason)
{
    TraceCapture trace;
    // 5000 lies above Gain's maximum of 10. The read further down must still find the 5 from the
    // description.
    EXPECT_EQ(-1001, KXAPI2_Node_setInt(node("Gain"), 5000));
    int32_t code = 0;
    const std::string text = lastErrorText(&code);
    EXPECT_EQ(-1001, code);
    // Position 0 means that the text begins with the refused value, with the reason after it.
    EXPECT_EQ(0u, text.find("5000 failed: ")) << text;
    EXPECT_TRUE(trace.contains("Node; SetInt; " + text));

    int64_t value = 0;
    EXPECT_EQ(0, KXAPI2_Node_getInt(node("Gain"), &value));
    EXPECT_EQ(5, value);
    EXPECT_TRUE(trace.contains("Node; GetInt; 5"));
}

TEST_F(CapiNodes, FailedFlagReadsKeepTheTrailingBlank)
{
    // 7 is neither 0 nor 1, so even a failed read that stored a false or true would be noticed.
    uint8_t value = 7;
    EXPECT_EQ(-1001, KXAPI2_Node_getBool(node("Gain"), &value));
    EXPECT_EQ(7, value);
    const std::string text = lastErrorText();
    // Has to stop the test on an empty text, as back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(' ', text.back());
}

TEST_F(CapiNodes, UnitPresenceAndTexts)
{
    uint8_t has = 0;
    EXPECT_EQ(0, KXAPI2_Node_hasUnit(node("Gain"), &has));
    EXPECT_EQ(1, has);
    char unit[8];
    uint64_t size = sizeof unit;
    EXPECT_EQ(0, KXAPI2_Node_getUnit(node("Gain"), unit, &size));
    EXPECT_STREQ("dB", unit);

    // Plants a known last error, so that a hasUnit which recorded or cleared anything would change
    // the text read below.
    reportError(-1005, "Node", "Earlier", "%s", "kept");
    EXPECT_EQ(0, KXAPI2_Node_hasUnit(node("Count"), &has));
    EXPECT_EQ(0, has);
    EXPECT_EQ("kept", lastErrorText()); // hasUnit records nothing

    // The buffer has 8 bytes but only 3 are stated, while "Gain" needs 5 with its zero. It is the
    // stated size that decides, and the refusal replaces the planted error.
    size = 3;
    EXPECT_EQ(-1013, KXAPI2_Node_getName(node("Gain"), unit, &size));
    EXPECT_EQ(5u, size);
    int32_t code = 0;
    EXPECT_EQ("copy string failed with -1013", lastErrorText(&code));
    EXPECT_EQ(-1013, code);
}

TEST_F(CapiNodes, NodeMapLookups)
{
    NodeMap* flat = description.parser->allNodes.size() ? &description.parser->allNodes : nullptr;
    ASSERT_NE(nullptr, flat);
    KXAPI2_NodeMap* map = capi::handleOf<KXAPI2_NodeMap>(flat);
    uint64_t count = 0;
    EXPECT_EQ(0, KXAPI2_NodeMap_getNodeCount(map, &count));
    EXPECT_EQ(flat->size(), count);

    KXAPI2_Node* found = nullptr;
    EXPECT_EQ(0, KXAPI2_NodeMap_getNode(map, "Gain", &found));
    EXPECT_EQ(node("Gain"), found);
    // found still points to Gain from the lookup by name, so the comparison with Count also proves
    // that this call stored its result.
    EXPECT_EQ(0, KXAPI2_NodeMap_getNodeByIndex(map, static_cast<uint64_t>(flat->at("Count").index),
                                               &found));
    EXPECT_EQ(node("Count"), found);
    int32_t code = 0;
    EXPECT_EQ(-1001, KXAPI2_NodeMap_getNodeByIndex(map, 9999, &found));
    EXPECT_EQ("invalid index 9999", lastErrorText(&code));
    EXPECT_EQ(-1001, code);

    // A valid handle to a map without nodes: the lookup fails with -1009 for the unknown name, not
    // with the -1006 of a null handle.
    NodeMap empty;
    EXPECT_EQ(-1009,
              KXAPI2_NodeMap_getNode(capi::handleOf<KXAPI2_NodeMap>(&empty), "Gain", &found));
    EXPECT_EQ("'Gain' does not exist.", lastErrorText());
}

} // namespace
