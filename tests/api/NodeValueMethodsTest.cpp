// KXAPI2::Node value and register methods: values reach the registers, failures carry their
// texts and classes, successes trace their values.
#include <cstring>

#include "tests/api/NodeApiSupport.h"

namespace
{

// Adds no state of its own: the tests reach nodes by name through node(), look at the simulated
// registers through description.port, and turn a thrown exception into a Caught record so that its
// type, function and text can be compared. A new test should expect the start values used here,
// such as 0.5 for Ratio.
class NodeValueMethodsTest : public NodeApiTest
{
};

} // namespace

TEST_F(NodeValueMethodsTest, RangeGridRoundsTowardsTheNewValueAndRefusesOutOfRange)
{
    KXAPI2::Node* grid = node("Grid");
    EXPECT_EQ(0, grid->GetIntMin());
    EXPECT_EQ(100, grid->GetIntMax());
    EXPECT_EQ(10, grid->GetIntInc());

    // 45 lies halfway between the steps 40 and 50, and so does 35 between 30 and 40, so nearness
    // alone cannot decide. The write of 35 starts from 50 and ends at 30: the value moves on in
    // the direction of the change to the next step.
    grid->SetInt(45);
    EXPECT_EQ(50, grid->GetInt());
    // The register must hold the rounded 50, not the 45 that was passed in.
    EXPECT_EQ(50u, description.port.byteAt(0x100));
    grid->SetInt(35);
    EXPECT_EQ(30, grid->GetInt());

    // 110 is a multiple of the increment 10, so the upper limit of 100 is the rule it breaks.
    const Caught e = caught([&] { grid->SetInt(110); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("KXAPI2::Node::SetInt", e.function);
    // Nothing was pending, so the joined text ends in " - ".
    EXPECT_EQ("'Grid' set integer '110' failed - Value is out of range! - ", e.description);
    int32_t code = 0;
    EXPECT_EQ("", lastErrorText(&code)) << "the text went into the exception";
    EXPECT_EQ(-1009, code);
    // A refused write leaves the last accepted value in place.
    EXPECT_EQ(30, grid->GetInt());
}

TEST_F(NodeValueMethodsTest, TypedValuesRoundTripThroughTheirNodes)
{
    KXAPI2::Node* ratio = node("Ratio");
    EXPECT_DOUBLE_EQ(0.5, ratio->GetDouble());
    // 0.75 is three increments of 0.25 above the minimum 0, so it needs no rounding and comes back
    // exactly.
    ratio->SetDouble(0.75);
    EXPECT_DOUBLE_EQ(0.75, ratio->GetDouble());
    EXPECT_DOUBLE_EQ(0.0, ratio->GetDoubleMin());
    EXPECT_DOUBLE_EQ(1.0, ratio->GetDoubleMax());
    EXPECT_DOUBLE_EQ(0.25, ratio->GetDoubleInc());
    EXPECT_EQ(3u, ratio->GetDoublePrecision());

    KXAPI2::Node* flag = node("Flag");
    flag->SetBool(true);
    EXPECT_TRUE(flag->GetBool());
    EXPECT_EQ(1u, description.port.byteAt(0x104));

    KXAPI2::Node* label = node("Label");
    label->SetString("LineCam");
    EXPECT_STREQ("LineCam", label->GetString().get());
    EXPECT_EQ(16, label->GetMaxStringLength());
    label->SetString(KXAPI2::String());
    EXPECT_STREQ("", label->GetString().get()) << "an empty text is written as such";

    KXAPI2::Node* mode = node("Mode");
    // An enumeration is set by the name of its entry, and both text getters give that name back.
    // The integer node below takes its number as text in the same way, sign included.
    mode->SetValue("On");
    EXPECT_STREQ("On", mode->GetValue().get());
    EXPECT_STREQ("On", mode->GetString().get());
    node("Signed")->SetValue("-7");
    EXPECT_EQ(-7, node("Signed")->GetInt());

    KXAPI2::Node* start = node("Start");
    start->Execute();
    // Nothing in the test resets the register between Execute and IsDone, so done is reported with
    // the command value 1 just seen there.
    EXPECT_EQ(1u, description.port.byteAt(0x108));
    EXPECT_TRUE(start->IsDone());
}

TEST_F(NodeValueMethodsTest, RawRegisterAccessUsesTheNodesAddressAndByteOrder)
{
    KXAPI2::Node* reg = node("BeReg");
    EXPECT_EQ(0x300u, reg->getAddress());
    EXPECT_EQ(4u, reg->getLength());

    uint8_t out[4] = {1, 2, 3, 4};
    // The first byte handed over, 1, ends at the highest address 0x303, and the last, 4, at 0x300.
    // Looking at the port matters: a round trip through set and get would also succeed if neither
    // of them reversed anything.
    reg->set(out, sizeof out);
    EXPECT_EQ(4u, description.port.byteAt(0x300))
        << "a big-endian register gets its bytes reversed";
    EXPECT_EQ(1u, description.port.byteAt(0x303));

    uint8_t in[4] = {};
    reg->get(in, sizeof in);
    const uint8_t expected[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(expected, in, sizeof in));

    // As a signed 64-bit number this length would be -1. The buffer holds four bytes, so the
    // refusal has to come before anything is copied; the second memcmp shows that its content did
    // not change.
    const Caught e = caught([&] { reg->get(in, UINT64_MAX); });
    EXPECT_EQ("ErrorException", e.type) << "a length beyond the signed range is refused";
    EXPECT_EQ(0, memcmp(expected, in, sizeof in));
}

TEST_F(NodeValueMethodsTest, SuccessTracesShowTheValuesInTheirFormats)
{
    // The capture must exist before the calls, since their lines are looked up in it afterwards.
    TraceCapture trace;
    node("Signed")->SetInt(-1);
    node("Ratio")->GetDouble();
    node("Flag")->SetBool(true);
    node("Flag")->GetBool();
    node("Label")->SetString("Cam");
    node("Start")->Execute();
    uint8_t bytes[4] = {};
    // Reading first lets the following set write back the bytes the register already held.
    node("BeReg")->get(bytes, 4);
    node("BeReg")->set(bytes, 4);
    node("Ratio")->GetDoublePrecision();
    // The lookup does not check order: a line counts wherever it stands in the capture. Doubles
    // appear with six decimals, so 0.5 becomes 0.500000, and booleans appear as words.
    for (const char* line : {"Node; SetInt; -1", "Node; GetDouble; 0.500000", "Node; SetBool; true",
                             "Node; GetBool; true", "Node; SetString; Cam", "Node; Execute; called",
                             "Node; get", "Node; set", "Node; GetDoublePrecision; 3"})
        EXPECT_TRUE(trace.contains(line)) << line;
}

// Runs a table of failing calls and compares exception class, full text and stored code. Rows
// whose text ends in " - " come from the joined report, which leaves room for a pending text; the
// last two come from the single report and have no such ending.
TEST_F(NodeValueMethodsTest, FailuresThrowTheClassOfTheNodesErrorText)
{
    struct Case
    {
        const char* name;
        // Receives the node looked up by the name in the next field, so one call can be paired
        // with any node.
        std::function<void(KXAPI2::Node*)> call;
        const char* node;
        const char* type;
        int32_t code;
        const char* description;
    };
    // The integer -1 is printed as 18446744073709551615, which is 2^64 - 1. The value 2.5 fails
    // because Ratio ends at 1.0.
    const Case cases[] = {
        {"not available", [](KXAPI2::Node* n) { n->GetInt(); }, "Hidden", "NotAvailableException",
         -1014, "'Hidden' - Node is currently not available! - "},
        {"locked", [](KXAPI2::Node* n) { n->SetInt(2); }, "Locked", "AccessDeniedException", -1005,
         "'Locked' set integer '2' failed - Node is currently locked! - "},
        {"wrong access, value shown unsigned", [](KXAPI2::Node* n) { n->SetInt(-1); }, "ReadOnly",
         "AccessDeniedException", -1005,
         "'ReadOnly' set integer '18446744073709551615' failed - Wrong access mode for current "
         "node! - "},
        {"wrong kind", [](KXAPI2::Node* n) { n->GetDouble(); }, "Flag", "NotAvailableException",
         -1014, "'Flag' - Method not supported for this Node. Maybe invalid type! - "},
        {"bool text", [](KXAPI2::Node* n) { n->SetBool(true); }, "Grid", "NotAvailableException",
         -1014,
         "'Grid' set to 'true' failed - Method not supported for this Node. Maybe invalid type! "
         "- "},
        {"double text", [](KXAPI2::Node* n) { n->SetDouble(2.5); }, "Ratio",
         "InvalidParameterException", -1009,
         "'Ratio' set double '2.500000' failed - Value is out of range! - "},
        {"string text", [](KXAPI2::Node* n) { n->SetValue("Sideways"); }, "Mode",
         "InvalidParameterException", -1009,
         "'Mode' set value 'Sideways' failed - This node does not have the requested value! - "},
        {"single report", [](KXAPI2::Node* n) { n->IsDone(); }, "Grid", "NotAvailableException",
         -1014, "'Grid' - Method not supported for this Node. Maybe invalid type!"},
        {"single precision", [](KXAPI2::Node* n) { n->GetDoublePrecision(); }, "Grid",
         "NotAvailableException", -1014,
         "'Grid' - Method not supported for this Node. Maybe invalid type!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Caught e = caught([&] { c.call(node(c.node)); });
        EXPECT_EQ(c.type, e.type);
        EXPECT_EQ(c.description, e.description);
        int32_t code = 0;
        // The stored text has to be empty after every row; a leftover would be appended to the
        // joined text of the next one.
        EXPECT_EQ("", lastErrorText(&code));
        EXPECT_EQ(c.code, code);
    }
}

TEST_F(NodeValueMethodsTest, JoinedReportAppendsThePendingTextOnceSingleReportReplacesIt)
{
    storeLastError(-1010, "earlier failure nobody read");
    Caught e = caught([&] { node("Hidden")->GetInt(); });
    EXPECT_EQ("'Hidden' - Node is currently not available! - earlier failure nobody read",
              e.description);
    // The same call again, now with nothing pending: the first failure used the stored text up, so
    // the message ends at the separator.
    e = caught([&] { node("Hidden")->GetInt(); });
    EXPECT_EQ("'Hidden' - Node is currently not available! - ", e.description);

    storeLastError(-1010, "earlier failure nobody read");
    e = caught([&] { node("Grid")->IsDone(); });
    EXPECT_EQ("'Grid' - Method not supported for this Node. Maybe invalid type!", e.description);
    int32_t code = 0;
    EXPECT_EQ("", lastErrorText(&code)) << "the single report replaced the pending text";
    // The code is replaced together with the text: -1014 from the new failure, no longer the
    // stored -1010.
    EXPECT_EQ(-1014, code);
}

TEST_F(NodeValueMethodsTest, PortFailureTextTravelsInTheException)
{
    description.port.setFailure("device did not answer");
    storeLastError(-1010, "port: GC_ERR_IO write refused");
    TraceCapture trace;
    // 20 is within the range and on the grid, so the write gets as far as the port. The message
    // then joins three parts in order: the node's own prefix, the port's text and the text pending
    // before the call.
    const Caught e = caught([&] { node("Grid")->SetInt(20); });
    EXPECT_EQ("ErrorException", e.type) << "a text outside the table maps to -1001";
    EXPECT_EQ("'Grid' set integer '20' failed - device did not answer - port: GC_ERR_IO write "
              "refused",
              e.description);
    EXPECT_TRUE(trace.contains("Node; SetInt; " + e.description)) << "the report's error line";
    int32_t code = 0;
    lastErrorText(&code);
    // The pending -1010 gives way to the code of this failure, although its text lives on in the
    // exception.
    EXPECT_EQ(-1001, code);
}
