/*
 * Pins down the behaviour of a string class whose copies share one body until one of them is
 * written to. Tests compare buffer addresses to see whether a body is shared, and contents to see
 * that a write through one holder leaves the others alone. Much of the rest fixes the edge cases
 * callers may depend on: null, empty or out-of-range arguments, text taken from the string's own
 * buffer, and strings that have no buffer at all. Replacing, slicing and number parsing run from
 * tables of cases, and the last test copies one body on several threads.
 */
#include "sharedlibs/KxString.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{

// Shows a missing buffer as "<null>", so that a comparison with "" tells a string without a buffer
// from an empty one.
std::string text(const CKxString& s)
{
    return s.GetString() ? std::string(s.GetString(), size_t(s.GetLength()))
                         : std::string("<null>");
}

} // namespace

TEST(KxStringTest, ConstructionVariants)
{
    CKxString empty;
    EXPECT_EQ(0, empty.GetLength());
    EXPECT_TRUE(empty.IsEmpty());
    ASSERT_NE(nullptr, empty.GetString());
    EXPECT_STREQ("", empty.GetString());

    CKxString fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_STREQ("", fromNull.GetString());

    EXPECT_EQ("ab", text(CKxString("abcdef", 2)));
    // A count beyond the end or of -1 takes the whole text, while 0 takes none of it.
    EXPECT_EQ("abc", text(CKxString("abc", 10)));
    EXPECT_EQ("", text(CKxString("abc", 0)));
    EXPECT_EQ("abc", text(CKxString("abc", -1)));

    // An int argument is not turned into text: the string starts out empty with a usable buffer.
    CKxString sized(64);
    EXPECT_EQ(0, sized.GetLength());
    EXPECT_STREQ("", sized.GetString());
}

TEST(KxStringTest, CopyOnWriteKeepsOtherHolderUnchanged)
{
    CKxString a("abc");
    CKxString b(a);
    // Equal addresses prove the sharing; equal text would also hold for two separate bodies.
    EXPECT_EQ(a.GetString(), b.GetString()) << "a copy shares the body";
    ASSERT_TRUE(b.Append("d"));
    EXPECT_NE(a.GetString(), b.GetString()) << "the write unshared the body";
    EXPECT_EQ("abc", text(a));
    EXPECT_EQ("abcd", text(b));

    CKxString c;
    c = a;
    EXPECT_EQ(a.GetString(), c.GetString());
    c.MakeUpper();
    EXPECT_EQ("abc", text(a));
    EXPECT_EQ("ABC", text(c));
}

TEST(KxStringTest, SelfAssignmentAndAliasing)
{
    CKxString a("hello world");
    a = a;
    EXPECT_EQ("hello world", text(a));
    a = a.GetString() + 6; // the text lies inside the string's own buffer
    EXPECT_EQ("world", text(a));
    a.Append(a.GetString()); // appending its own text, which needs a larger buffer
    EXPECT_EQ("worldworld", text(a));
    // The source is again the string's own text, which the insertion moves: the first 2
    // characters, "wo", go in at index 5 of "worldworld".
    a.Insert(a.GetString(), 5, 2);
    EXPECT_EQ("worldwoworld", text(a));
    CKxString f("abc");
    // Both arguments point into the buffer being replaced, so the result has to be complete before
    // the old text is given up.
    f.Format("%s-%s", f.GetString(), f.GetString());
    EXPECT_EQ("abc-abc", text(f));
    const char* none = nullptr;
    a = none;
    EXPECT_EQ("worldwoworld", text(a)) << "a null text leaves the string unchanged";
}

TEST(KxStringTest, CopyOfStringWithoutBodyGetsEmptyBody)
{
    CKxString a("x");
    // Release leaves the string without a buffer; length queries, copying and appending must still
    // work, and the append creates a new one.
    a.Release();
    EXPECT_EQ(nullptr, a.GetString());
    EXPECT_TRUE(a.IsEmpty());
    CKxString b(a);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(nullptr, b.GetString());
    EXPECT_TRUE(b.Append("y"));
    EXPECT_EQ("y", text(b));
}

TEST(KxStringTest, GetBufferAndReleaseBuffer)
{
    CKxString a("abc");
    CKxString shared(a);
    // The caller is about to write through the pointer, so GetBuffer has to unshare the body
    // first; otherwise the strcpy would change the other holder too.
    char* buf = a.GetBuffer(10);
    ASSERT_NE(nullptr, buf);
    EXPECT_NE(shared.GetString(), buf);
    strcpy(buf, "xyz12");
    // Without an argument the length is taken from the terminator the caller wrote; with one, as
    // in the next call, the text is cut to that length.
    a.ReleaseBuffer();
    EXPECT_EQ("xyz12", text(a));
    EXPECT_EQ("abc", text(shared));
    a.ReleaseBuffer(3);
    EXPECT_EQ("xyz", text(a));

    CKxString b;
    buf = b.GetBuffer(4);
    memcpy(buf, "abcd", 4); // no terminator written: the last byte becomes the terminator
    // The length 100 is limited to the buffer. Its 4 bytes include the terminator, which leaves 3
    // characters.
    b.ReleaseBuffer(100);
    EXPECT_EQ("abc", text(b));
}

TEST(KxStringTest, AppendInsertPrepend)
{
    CKxString s("abc");
    // False means that nothing was added; the text checked below contains no trace of these three
    // calls.
    EXPECT_FALSE(s.Append(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(s.Append("x", 0));
    EXPECT_FALSE(s.Append('\0'));
    EXPECT_TRUE(s.Append("defgh", 2));
    EXPECT_TRUE(s.Append('!'));
    EXPECT_EQ("abcde!", text(s));

    // The text has 6 characters, so 7 is past the end, whereas position 6 further down is valid
    // and appends.
    EXPECT_FALSE(s.Insert("x", 7));
    EXPECT_FALSE(s.Insert("x", -1));
    EXPECT_FALSE(s.Insert(nullptr, 0));
    EXPECT_FALSE(s.Insert("x", 0, 0));
    EXPECT_TRUE(s.Insert("XY", 6));
    EXPECT_EQ("abcde!XY", text(s));
    EXPECT_TRUE(s.Insert("123", 1, 2));
    EXPECT_EQ("a12bcde!XY", text(s));

    // Each call puts its text in front of the previous one, so the result reads in reverse order
    // of the calls: "_", "[", "<<".
    EXPECT_TRUE(s.Prepend("<<"));
    EXPECT_TRUE(s.Prepend("[]", 1));
    EXPECT_TRUE(s.Prepend('_'));
    EXPECT_FALSE(s.Prepend('\0'));
    EXPECT_EQ("_[<<a12bcde!XY", text(s));
}

TEST(KxStringTest, PlusOperators)
{
    CKxString a("ab");
    CKxString empty;
    empty += a;
    EXPECT_EQ(a.GetString(), empty.GetString()) << "+= on an empty string shares the body";
    // The body is shared with the other string at this point, so this append must unshare it; that
    // string still reads "ab" below.
    a += "cd";
    a += CKxString("ef");
    EXPECT_EQ("abcdef", text(a));
    EXPECT_EQ("ab", text(empty));

    CKxString sum = a + "gh";
    EXPECT_EQ("abcdefgh", text(sum));
    EXPECT_EQ("abcdef", text(a));
    EXPECT_EQ("xyabcdef", text("xy" + a));
    // The variable named empty has held "ab" since the first += above.
    EXPECT_EQ("abcdefab", text(a + empty));
}

TEST(KxStringTest, DeleteAndEmpty)
{
    CKxString s("abcdef");
    // The return value is the new length, 6 - 2 = 4, not the number of characters removed.
    EXPECT_EQ(4, s.Delete(1, 2));
    EXPECT_EQ("adef", text(s));
    // A count past the end is clipped to the rest of the text.
    s.Delete(2, 100);
    EXPECT_EQ("ad", text(s));
    // A start at the end, a negative start and a zero count all change nothing.
    s.Delete(2, 1);
    s.Delete(-1, 1);
    s.Delete(0, 0);
    EXPECT_EQ("ad", text(s));

    CKxString sole("xyz");
    const char* buffer = sole.GetString();
    sole.Empty();
    EXPECT_EQ(buffer, sole.GetString()) << "a sole owner keeps its buffer";
    EXPECT_EQ(0, sole.GetLength());

    CKxString first("keep");
    CKxString second(first);
    // The buffer is still used by the other holder, so it cannot be cleared in place; this string
    // lets go of it and is left without one.
    second.Empty();
    EXPECT_EQ(nullptr, second.GetString());
    EXPECT_EQ(0, second.GetLength());
    EXPECT_EQ("keep", text(first));
}

TEST(KxStringTest, MakeUpperOnlyAsciiLetters)
{
    // The byte 0xE4 is a letter in some single-byte code pages; it must stay as it is whatever the
    // locale.
    CKxString s("aZ09-z\xe4");
    EXPECT_TRUE(s.MakeUpper());
    EXPECT_EQ("AZ09-Z\xe4", text(s));
    CKxString empty;
    EXPECT_FALSE(empty.MakeUpper());
}

// The field hits is the number of replacements that Replace returns.
struct ReplaceCase
{
    const char* source;
    const char* oldText;
    const char* newText;
    const char* expected;
    int hits;
};

void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << c.source << "/" << (c.oldText ? c.oldText : "null") << "/"
        << (c.newText ? c.newText : "null");
}

class KxStringReplaceTest : public ::testing::TestWithParam<ReplaceCase>
{
};

TEST_P(KxStringReplaceTest, Replaces)
{
    const ReplaceCase& c = GetParam();
    CKxString s(c.source);
    EXPECT_EQ(c.hits, s.Replace(c.oldText, c.newText));
    EXPECT_EQ(c.expected, text(s));
    EXPECT_EQ(int(strlen(c.expected)), s.GetLength());
}

// An empty new text is refused, so Replace cannot be used to delete. In "aaaa" two pairs become
// "a" each, and the "aa" they form is not replaced again. In "abb" the first hit gives "xxab",
// whose "ab" is a second hit and gives "xxxxa". In "aaa" the first gives "aaaa", and its last two
// characters are replaced again, giving "aaaaa".
INSTANTIATE_TEST_SUITE_P(
    Cases, KxStringReplaceTest,
    ::testing::Values(
        ReplaceCase{"aaaa", "aa", "a", "aa", 2}, ReplaceCase{"aaa", "a", "", "aaa", 0},
        ReplaceCase{"abc", "", "x", "abc", 0}, ReplaceCase{"abc", nullptr, "x", "abc", 0},
        ReplaceCase{"abc", "b", nullptr, "abc", 0}, ReplaceCase{"", "a", "b", "", 0},
        ReplaceCase{"a.b.c", ".", "::", "a::b::c", 2}, ReplaceCase{"xyz", "q", "r", "xyz", 0},
        ReplaceCase{"abab", "ab", "ba", "baba", 2},
        // the tail of a replacement and the following text form a new hit
        ReplaceCase{"abb", "ab", "xxa", "xxxxa", 2}, ReplaceCase{"aaa", "aa", "aaa", "aaaaa", 2}));

TEST(KxStringTest, ReplaceUnsharesBody)
{
    CKxString a("one two");
    CKxString b(a);
    EXPECT_EQ(1, b.Replace("two", "three"));
    EXPECT_EQ("one two", text(a));
    EXPECT_EQ("one three", text(b));
}

TEST(KxStringTest, Format)
{
    CKxString s("abc");
    // False reports an empty result, not a failure: the old text "abc" is replaced all the same.
    EXPECT_FALSE(s.Format("%s", ""));
    EXPECT_EQ(0, s.GetLength());
    EXPECT_TRUE(s.Format("%d-%s-%04X", 42, "x", 0xBEEFu));
    EXPECT_EQ("42-x-BEEF", text(s));
    std::string big(5000, 'q');
    EXPECT_TRUE(s.Format("<%s>", big.c_str()));
    EXPECT_EQ("<" + big + ">", text(s));
    // The same into a std::string.
    EXPECT_EQ("42-x-BEEF", formatText("%d-%s-%04X", 42, "x", 0xBEEFu));
    EXPECT_EQ("<" + big + ">", formatText("<%s>", big.c_str()));
    EXPECT_EQ("", formatText("%s", ""));
}

TEST(KxStringTest, FindReverseFindCount)
{
    CKxString s("abc");
    EXPECT_EQ(1, s.Find("b", 0));
    EXPECT_EQ(-1, s.Find("b", 2));
    EXPECT_EQ(-1, s.Find("", 0));
    EXPECT_EQ(-1, s.Find(nullptr, 0));
    EXPECT_EQ(-1, s.Find("a", 3));
    EXPECT_EQ(-1, CKxString().Find("a", 0));
    EXPECT_EQ(2, CKxString("abcabc").Find("ca"));

    EXPECT_EQ(3, CKxString("a/b/c").ReverseFind('/') + 0);
    EXPECT_EQ(-1, s.ReverseFind('z'));
    EXPECT_EQ(-1, s.ReverseFind('\0'));

    // Overlapping hits count: "aa" is found at 0 and at 1.
    EXPECT_EQ(2, CKxString("aaa").Count("aa"));
    EXPECT_EQ(0, CKxString().Count("a"));
    EXPECT_EQ(0, s.Count(""));
}

struct MidCase
{
    int start;
    int count;
    const char* expected;
};

void PrintTo(const MidCase& c, std::ostream* os)
{
    *os << c.start << "," << c.count;
}

class KxStringMidTest : public ::testing::TestWithParam<MidCase>
{
};

TEST_P(KxStringMidTest, SlicesAbc)
{
    const MidCase& c = GetParam();
    CKxString s("abc");
    EXPECT_EQ(c.expected, text(s.Mid(c.start, c.count)));
    EXPECT_EQ("abc", text(s));
}

// A count that runs past the end gives an empty string and is not clipped, so {1, 10} yields "".
// Count -1 means the rest of the text, but -2 yields nothing. With INT_MAX, start + count does not
// fit in an int, so the range check must not rely on that sum.
INSTANTIATE_TEST_SUITE_P(Cases, KxStringMidTest,
                         ::testing::Values(MidCase{1, 10, ""}, MidCase{1, -1, "bc"},
                                           MidCase{1, 2, "bc"}, MidCase{3, 1, ""},
                                           MidCase{0, 0, ""}, MidCase{0, 1, "a"},
                                           MidCase{-1, 1, ""}, MidCase{0, -2, ""},
                                           MidCase{1, INT_MAX, ""}));

TEST(KxStringTest, Right)
{
    CKxString s("abc");
    // Unlike Mid, Right clips a count that is too large.
    CKxString whole = s.Right(10);
    EXPECT_EQ("abc", text(whole));
    EXPECT_EQ(s.GetString(), whole.GetString()) << "the whole string shares its body";
    EXPECT_EQ("bc", text(s.Right(2)));
    EXPECT_EQ("", text(s.Right(0)));
    EXPECT_EQ("", text(s.Right(-3)));
}

TEST(KxStringTest, TokenizeSkipsEmptyTokens)
{
    CKxString s(";;a;b;");
    int pos = 0;
    EXPECT_EQ("a", text(s.Tokenize(";", pos)));
    // The position moves past the delimiter that ended the token: "a" is at 2, its delimiter at 3,
    // so the next search starts at 4.
    EXPECT_EQ(4, pos);
    EXPECT_EQ("b", text(s.Tokenize(";", pos)));
    EXPECT_EQ(6, pos);
    EXPECT_EQ("", text(s.Tokenize(";", pos)));
    // -1 marks the end, and a further call with it stays at the end instead of starting over.
    EXPECT_EQ(-1, pos);
    EXPECT_EQ("", text(s.Tokenize(";", pos)));
    EXPECT_EQ(-1, pos);

    CKxString multi("a, b,,c");
    pos = 0;
    std::vector<std::string> tokens;
    // Each character of the delimiter text separates on its own. The loop has to test the
    // position, not the token, and the position stays non-negative for the last token "c", which
    // no delimiter follows.
    for (CKxString t = multi.Tokenize(", ", pos); pos >= 0; t = multi.Tokenize(", ", pos))
        tokens.push_back(text(t));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), tokens);

    pos = 0;
    EXPECT_EQ("", text(multi.Tokenize("", pos)));
    EXPECT_EQ(-1, pos);
    // A start beyond the text ends the search like running out of tokens.
    pos = 100;
    EXPECT_EQ("", text(multi.Tokenize(",", pos)));
    EXPECT_EQ(-1, pos);
}

TEST(KxStringTest, Equality)
{
    CKxString a("abc");
    CKxString b("abc");
    CKxString c("abd");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != c);
    EXPECT_FALSE(a == CKxString("ab"));
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_FALSE(a == "abcd");
    EXPECT_TRUE(a != "ab");

    CKxString noBuffer("x");
    // The second holder is there to make the body shared; a sole owner would keep its buffer on
    // Empty.
    CKxString holder(noBuffer);
    noBuffer.Empty(); // shared: becomes a body without buffer
    EXPECT_TRUE(noBuffer == CKxString());
    // Compared with a string object, the missing buffer counts as empty, but compared with the
    // text "" it does not. A null text in turn equals an empty string that has a buffer.
    EXPECT_FALSE(noBuffer == "");
    EXPECT_TRUE(CKxString() == "");
    EXPECT_TRUE(CKxString() == static_cast<const char*>(nullptr));
    EXPECT_FALSE(a == static_cast<const char*>(nullptr));
}

TEST(KxStringTest, UsableAsHashKey)
{
    std::unordered_map<CKxString, int> map;
    map[CKxString("Width")] = 1;
    map[CKxString("Height")] = 2;
    CKxString key("Wid");
    // The key is put together in a body of its own, so the lookup succeeds only if hash and
    // equality go by content and not by address.
    key.Append("th");
    EXPECT_EQ(1, map[key]);
    EXPECT_EQ(std::hash<CKxString>()(CKxString()), std::hash<CKxString>()(CKxString("")));
}

TEST(KxStringTest, OrderIsBytewiseUnsigned)
{
    EXPECT_TRUE(CKxString("a") < CKxString("ab"));
    EXPECT_TRUE(CKxString("ab") < CKxString("b"));
    // The byte 0xE4 is 228 unsigned but negative as a signed char, which would sort it before "z".
    EXPECT_TRUE(CKxString("z") < CKxString("\xe4"));
    EXPECT_FALSE(CKxString("a") < CKxString("a"));
    EXPECT_TRUE(CKxString() < CKxString("a"));
}

struct IntCase
{
    const char* source;
    int value;
    bool failed;
};

void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << "\"" << c.source << "\"";
}

class KxStringToIntTest : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(KxStringToIntTest, ToIntWithFailure)
{
    const IntCase& c = GetParam();
    CKxString s(c.source);
    // Starts as the opposite of the expected value, so a call that does not set the flag fails the
    // test.
    bool failed = !c.failed;
    EXPECT_EQ(c.value, s.ToInt(failed));
    EXPECT_EQ(c.failed, failed);
    EXPECT_EQ(c.source, text(s)) << "ToInt(bool&) leaves the text as it is";
}

// Failure is reported for "zz0x1", where 0x is not at the front, but not for "abc" or an empty
// text, which simply give 0. Decimal parsing skips leading blanks and stops at the first other
// character. All 32 bits set give -1.
INSTANTIATE_TEST_SUITE_P(Cases, KxStringToIntTest,
                         ::testing::Values(IntCase{"0x1F", 31, false}, IntCase{"zz0x1", 0, true},
                                           IntCase{"12", 12, false}, IntCase{"0XfF", 255, false},
                                           IntCase{"  -42abc", -42, false},
                                           IntCase{"abc", 0, false}, IntCase{"", 0, false},
                                           IntCase{"+7", 7, false},
                                           IntCase{"0xFFFFFFFF", -1, false}));

TEST(KxStringTest, ToIntWithoutFlagUpperCasesHexText)
{
    CKxString hex("0x1f");
    EXPECT_EQ(31, hex.ToInt());
    // This overload writes to the string: hexadecimal text is left in upper case, while decimal
    // text stays as it was.
    EXPECT_EQ("0X1F", text(hex));
    CKxString dec("  12x");
    EXPECT_EQ(12, dec.ToInt());
    EXPECT_EQ("  12x", text(dec));
    CKxString bad("q0x");
    EXPECT_EQ(0, bad.ToInt());
}

// The field after is the text left in the string, since ToInt64 may change its case.
struct Int64Case
{
    const char* source;
    int64_t value;
    bool failed;
    const char* after;
};

void PrintTo(const Int64Case& c, std::ostream* os)
{
    *os << "\"" << c.source << "\"";
}

class KxStringToInt64Test : public ::testing::TestWithParam<Int64Case>
{
};

TEST_P(KxStringToInt64Test, Converts)
{
    const Int64Case& c = GetParam();
    CKxString s(c.source);
    bool failed = !c.failed;
    EXPECT_EQ(c.value, s.ToInt64(failed));
    EXPECT_EQ(c.failed, failed);
    EXPECT_EQ(c.after, text(s));
}

// Here "abc" and an empty text do count as failures, unlike in ToInt. The text "zz0x" is
// upper-cased although its conversion fails. 4294967296 is 2 to the power of 32, which a 32-bit
// result could not hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxStringToInt64Test,
    ::testing::Values(Int64Case{"0xff", 255, false, "0XFF"}, Int64Case{"-5", -5, false, "-5"},
                      Int64Case{"4294967296", 4294967296LL, false, "4294967296"},
                      Int64Case{"0xFFFFFFFFFFFFFFFF", -1, false, "0XFFFFFFFFFFFFFFFF"},
                      Int64Case{"abc", 0, true, "abc"}, Int64Case{"", 0, true, ""},
                      Int64Case{"zz0x", 0, true, "ZZ0X"}));

TEST(KxStringTest, CopiesMayBeUsedOnOtherThreads)
{
    // Each thread holds its own copies of one shared body; the count must stay exact.
    CKxString shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // Capturing by value gives each thread a copy of its own; one string object is not used by
        // two threads, just the body behind it.
        threads.emplace_back(
            [shared]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    CKxString local(shared);
                    CKxString other;
                    other = local;
                    // Every hundredth round also writes, so unsharing runs while other threads are
                    // taking and dropping references.
                    if (i % 100 == 0)
                        other.Append("x");
                }
            });
    }
    for (auto& t : threads)
        t.join();
    // A lost reference could free the body too early, and a write without unsharing would show
    // here as an added "x".
    EXPECT_EQ("shared text", text(shared));
}
