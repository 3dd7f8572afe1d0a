/*
 * Exercises the per-thread error record and the two tables around error codes. reportError formats
 * a text, stores it with its code for the calling thread and writes a trace line. getLastError
 * then hands the text out once while the code stays, and peekLastError leaves both in place. The
 * parameterised tests map producer texts to codes and codes to names.
 */
#include "tlconsumer/core/LastError.h"

#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <thread>

TEST(LastErrorTest, TextHandedOutOnceCodeStays)
{
    reportError(-1005, "obj", "fn", "denied %d", 1);
    int32_t code = 0;
    EXPECT_STREQ("denied 1", getLastError(&code).GetString());
    EXPECT_EQ(-1005, code);
    // Cleared so that the second call has to write the code again; a leftover -1005 would prove
    // nothing.
    code = 0;
    EXPECT_EQ(0, getLastError(&code).GetLength());
    EXPECT_EQ(-1005, code);
    EXPECT_EQ(0, getLastError().GetLength());
}

TEST(LastErrorTest, PeekDoesNotConsume)
{
    reportError(-1001, "o", "f", "kept");
    int32_t code = 0;
    EXPECT_STREQ("kept", peekLastError(&code).GetString());
    EXPECT_EQ(-1001, code);
    EXPECT_STREQ("kept", getLastError().GetString());
}

TEST(LastErrorTest, FreshThreadHasNothing)
{
    std::thread t(
        []
        {
            // Starts at a value no report uses, so the 0 below must have been written by the call.
            int32_t code = 99;
            EXPECT_EQ(0, getLastError(&code).GetLength());
            EXPECT_EQ(0, code);
        });
    t.join();
}

TEST(LastErrorTest, EachThreadReadsItsOwn)
{
    std::string seen[2];
    int32_t codes[2] = {0, 0};
    std::thread a(
        [&]
        {
            reportError(-1002, "a", "f", "from a");
            // Gives the other thread time to report before this one reads. With one record for all
            // threads, the later report would replace the earlier and one of the texts would come
            // back wrong.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen[0] = getLastError(&codes[0]).GetString();
        });
    std::thread b(
        [&]
        {
            reportError(-1003, "b", "f", "from b");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen[1] = getLastError(&codes[1]).GetString();
        });
    a.join();
    b.join();
    EXPECT_EQ("from a", seen[0]);
    EXPECT_EQ(-1002, codes[0]);
    EXPECT_EQ("from b", seen[1]);
    EXPECT_EQ(-1003, codes[1]);
}

TEST(LastErrorTest, EndedThreadsLeaveNoEntry)
{
    // Compared with a count taken here, not with zero, since this thread may still own an entry
    // from an earlier test.
    const size_t before = lastErrorEntryCount();
    for (int i = 0; i < 20; ++i)
    {
        // The error is left unread on purpose: the entry has to go when the thread ends, not when
        // its text is fetched.
        std::thread t([] { reportError(-1002, "t", "f", "from a short thread"); });
        t.join();
    }
    EXPECT_EQ(before, lastErrorEntryCount());
}

TEST(LastErrorTest, LongMessageCutTo1023)
{
    TraceCapture capture(true, 7, 0);
    // Of 1500 characters 1023 are kept and 477 dropped. The limit applies to the message alone, so
    // the trace line carries its "Err; o; f; " prefix on top of the full 1023.
    std::string message(1500, 'e');
    reportError(-1001, "o", "f", "%s", message.c_str());
    EXPECT_EQ(1023, getLastError().GetLength());
    auto lines = capture.lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Err; o; f; " + std::string(1023, 'e'), lines[0]);
}

TEST(LastErrorTest, ReportWritesErrorTraceLine)
{
    // With 0x100 as the last argument the captured line starts with the module name; the tests
    // that pass 0 get lines starting at "Err".
    TraceCapture capture(true, 7, 0x100);
    reportError(-1001, "base", "setEnv", "set environment variable failed with %d", 5);
    int32_t code = 0;
    EXPECT_STREQ("set environment variable failed with 5", getLastError(&code).GetString());
    EXPECT_EQ(-1001, code);
    EXPECT_EQ((std::vector<std::string>{
                  "kxapi2_genicam; Err; base; setEnv; set environment variable failed with 5"}),
              capture.lines());
}

TEST(LastErrorTest, ReportWithNullTextsIsSafe)
{
    TraceCapture capture(true, 7, 0);
    // A null format counts as empty text. The code is still stored, and the trace line keeps its
    // separators around the empty fields.
    reportError(-1009, nullptr, CKxString(), nullptr);
    int32_t code = 0;
    EXPECT_EQ(0, getLastError(&code).GetLength());
    EXPECT_EQ(-1009, code);
    EXPECT_EQ((std::vector<std::string>{"Err; ; ; "}), capture.lines());
}

struct FromTextCase
{
    // May be null, so each place that prints it substitutes "null"; streaming a null char pointer
    // is undefined.
    const char* text;
    GenTLError code;
};

void PrintTo(const FromTextCase& c, std::ostream* os)
{
    *os << "\"" << (c.text ? c.text : "null") << "\"";
}

class ErrorCodeFromTextTest : public ::testing::TestWithParam<FromTextCase>
{
};

TEST_P(ErrorCodeFromTextTest, Maps)
{
    EXPECT_EQ(GetParam().code, errorCodeFromText(GetParam().text))
        << (GetParam().text ? GetParam().text : "null");
}

// Phrases are searched for inside the text, and the order of the checks decides, not the position:
// "not available; access denied" holds two known phrases and gives -1005, although the one for
// -1014 comes first. "Abort" misses "abort" by its case and falls to -1001, as do unknown, empty
// and null texts.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodeFromTextTest,
    ::testing::Values(
        FromTextCase{"module not initialized", -1002}, FromTextCase{"not implemented", -1003},
        FromTextCase{"resource in use", -1004}, FromTextCase{"access denied", -1005},
        FromTextCase{"invalid handle", -1006}, FromTextCase{"no data", -1008},
        FromTextCase{"invalid parameter", -1009}, FromTextCase{"abort", -1012},
        FromTextCase{"invalid buffer", -1013}, FromTextCase{"not available", -1014},
        FromTextCase{"low level error from GenTL producer", -1099},
        FromTextCase{"Method not supported for this Node. Maybe invalid type!", -1014},
        FromTextCase{"Value is out of range!", -1009},
        FromTextCase{"This node does not have the requested value!", -1009},
        FromTextCase{"Node is currently locked!", -1005},
        FromTextCase{"Node is currently not available!", -1014},
        FromTextCase{"Node is not implemented!", -1003},
        FromTextCase{"Wrong access mode for current node!", -1005},
        FromTextCase{"An object is invalid or not correctly initialized!", -1002},
        // order and case matter
        FromTextCase{"Abort", -1001}, FromTextCase{"", -1001}, FromTextCase{nullptr, -1001},
        FromTextCase{"not available; access denied", -1005},
        FromTextCase{"something else", -1001}));

struct NameCase
{
    GenTLError code;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.code;
}

class ErrorCodeNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(ErrorCodeNameTest, Names)
{
    EXPECT_STREQ(GetParam().name, errorCodeName(GetParam().code).get()) << GetParam().code;
}

// Names exist for -1001 to -1015 and from -10000 downwards, where the number is appended to a
// common prefix. The codes tested between these ranges, -1099 among them, give an empty string, as
// do 0 and positive values. INT32_MIN is included because it has no positive counterpart, so
// printing it by negation would overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodeNameTest,
    ::testing::Values(
        NameCase{-1001, "GC_ERR_ERROR"}, NameCase{-1002, "GC_ERR_NOT_INITIALIZED"},
        NameCase{-1003, "GC_ERR_NOT_IMPLEMENTED"}, NameCase{-1004, "GC_ERR_RESOURCE_IN_USE"},
        NameCase{-1005, "GC_ERR_ACCESS_DENIED"}, NameCase{-1006, "GC_ERR_INVALID_HANDLE"},
        NameCase{-1007, "GC_ERR_INVALID_ID"}, NameCase{-1008, "GC_ERR_NO_DATA"},
        NameCase{-1009, "GC_ERR_INVALID_PARAMETER"}, NameCase{-1010, "GC_ERR_IO"},
        NameCase{-1011, "GC_ERR_TIMEOUT"}, NameCase{-1012, "GC_ERR_ABORT"},
        NameCase{-1013, "GC_ERR_INVALID_BUFFER"}, NameCase{-1014, "GC_ERR_NOT_AVAILABLE"},
        NameCase{-1015, "GC_ERR_INVALID_ADDRESS"}, NameCase{-1016, ""}, NameCase{-1000, ""},
        NameCase{0, ""}, NameCase{-1098, ""}, NameCase{-1099, ""}, NameCase{-9999, ""},
        NameCase{-10000, "GC_ERR_CUSTOM_ID -10000"}, NameCase{-10005, "GC_ERR_CUSTOM_ID -10005"},
        NameCase{INT32_MIN, "GC_ERR_CUSTOM_ID -2147483648"}, NameCase{5, ""}));
