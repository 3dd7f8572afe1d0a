/*
 * Pins down the public string class, which stores a character count beside its NUL-terminated
 * text. The two can disagree: size() and comparison of two Strings use the count, while get() and
 * comparison with a C string stop at the first NUL. Null pointers stand for empty text throughout.
 */
#include "tlconsumer/include/KXAPI2String.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using KXAPI2::String;

TEST(PublicStringTest, Constructors)
{
    EXPECT_EQ(0, String().size());
    EXPECT_STREQ("", String().get());
    EXPECT_EQ(1, String('x').size());
    EXPECT_STREQ("x", String('x').get());
    EXPECT_STREQ("aaa", String('a', 3).get());
    EXPECT_STREQ("abc", String("abc").get());
    EXPECT_STREQ("ab", String("abcdef", 2).get());
    EXPECT_STREQ("", String(static_cast<const char*>(nullptr)).get());
    EXPECT_STREQ("", String(nullptr, 0).get());
    // A negative count is refused with an exception, not treated as zero.
    EXPECT_THROW(String('a', -1), std::length_error);
    EXPECT_THROW(String("abc", -1), std::length_error);
}

TEST(PublicStringTest, EmbeddedNul)
{
    String nul('\0');
    EXPECT_EQ(1, nul.size());
    EXPECT_STREQ("", nul.get());
    EXPECT_TRUE(nul == "");
    EXPECT_FALSE(nul == String());
    EXPECT_TRUE(nul != String());

    const char bytes[] = {'a', 'b', '\0', 'c', 'd'};
    // All five bytes are kept, but as a C string only "ab" is visible, hence equal to the literal
    // "ab" and unequal to String("ab").
    String five(bytes, 5);
    EXPECT_EQ(5, five.size());
    EXPECT_STREQ("ab", five.get());
    EXPECT_TRUE(five == "ab");
    EXPECT_FALSE(five == String("ab"));
}

TEST(PublicStringTest, ZeroCopiesEqualsEmpty)
{
    String zero('q', 0);
    EXPECT_EQ(0, zero.size());
    EXPECT_TRUE(zero == String());
    EXPECT_FALSE(zero != String());
}

TEST(PublicStringTest, Ordering)
{
    EXPECT_TRUE(String("a") < String("ab"));
    EXPECT_TRUE(String("ab") < String("b"));
    // Bytes compare as unsigned: 0xe4 is 228, above 'z' at 122, whereas as a signed char it would
    // be -28 and sort first.
    EXPECT_TRUE(String("z") < String("\xe4"));
    EXPECT_FALSE(String("\xe4") < String("z"));
    EXPECT_FALSE(String("same") < String("same"));
    std::map<String, int, KXAPI2::StringLess> m;
    m[String("b")] = 2;
    m[String("a")] = 1;
    m[String("ab")] = 3;
    std::string order;
    for (auto& kv : m)
        order += std::string(kv.first.get()) + ",";
    EXPECT_EQ("a,ab,b,", order);
}

TEST(PublicStringTest, AssignmentAndCopies)
{
    String a("first");
    a = a;
    EXPECT_STREQ("first", a.get());
    String b(a);
    b = "changed";
    EXPECT_STREQ("first", a.get());
    EXPECT_STREQ("changed", b.get());
    char c = 'z';
    b = c;
    EXPECT_STREQ("z", b.get());
    b.set("set");
    EXPECT_STREQ("set", b.get());
    b.set(nullptr);
    EXPECT_EQ(0, b.size());
    b = static_cast<const char*>(nullptr);
    EXPECT_EQ(0, b.size());
    a = b;
    EXPECT_EQ(0, a.size());
    String self("selfish");
    // Offset 4 in "selfish" leaves "ish". The new text must be copied before the old buffer is
    // released or overwritten.
    self = self.get() + 4; // the text lies inside the string itself
    EXPECT_STREQ("ish", self.get());
}

TEST(PublicStringTest, ConversionsAndComparisons)
{
    String s("abc");
    const char* p = s;
    EXPECT_STREQ("abc", p);
    // The non-const conversion gives access to the string's own buffer, so a write through it
    // changes s without changing its size.
    char* w = s;
    w[0] = 'X';
    EXPECT_STREQ("Xbc", s.get());
    EXPECT_EQ(3, s.size());
    EXPECT_TRUE(s == "Xbc");
    EXPECT_TRUE(s != "abc");
    EXPECT_FALSE(s == static_cast<const char*>(nullptr));
    EXPECT_TRUE(String() == static_cast<const char*>(nullptr));
}
