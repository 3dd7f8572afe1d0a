/*
 * Runs the string comparison, environment and file helpers against real process state. Variables
 * and the current directory belong to the whole process, so each test hides its changes behind
 * ScopedEnv or returns to the starting directory itself.
 */
#include "tlconsumer/core/KxUtil.h"

#include "sharedlibs/Platform.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"
#include "tlconsumer/core/LastError.h"

#include <gtest/gtest.h>

#include <ostream>

struct NoCaseCase
{
    const char* a;
    const char* b;
    bool equal;
};

void PrintTo(const NoCaseCase& c, std::ostream* os)
{
    *os << c.a << "/" << c.b;
}

class EqualsNoCaseTest : public ::testing::TestWithParam<NoCaseCase>
{
};

TEST_P(EqualsNoCaseTest, Compares)
{
    EXPECT_EQ(GetParam().equal, equalsNoCase(CKxString(GetParam().a), CKxString(GetParam().b)));
}

// The last pair differs only as upper and lower case in Latin-1, yet counts as unequal: folding
// covers ASCII letters only.
INSTANTIATE_TEST_SUITE_P(Cases, EqualsNoCaseTest,
                         ::testing::Values(NoCaseCase{"Local", "LOCAL", true},
                                           NoCaseCase{"file", "FiLe", true},
                                           NoCaseCase{"abc", "abd", false},
                                           NoCaseCase{"", "", true}, NoCaseCase{"a", "", false},
                                           NoCaseCase{"\xe4", "\xc4", false}));

TEST(KxUtilTest, EqualsNoCaseLeavesArgumentsAlone)
{
    // The copy is checked as well, because folding in place on a buffer the two strings might
    // share would change both.
    CKxString a("local");
    CKxString b(a);
    EXPECT_TRUE(equalsNoCase(a, CKxString("LOCAL")));
    EXPECT_STREQ("local", a.GetString());
    EXPECT_STREQ("local", b.GetString());
}

TEST(KxUtilTest, GetEnv)
{
    ScopedEnv unset("KX_UTIL_TEST", nullptr);
    EXPECT_TRUE(getEnv("KX_UTIL_TEST").IsEmpty());
    EXPECT_TRUE(getEnv(nullptr).IsEmpty());
    ScopedEnv set("KX_UTIL_TEST", "value");
    EXPECT_STREQ("value", getEnv("KX_UTIL_TEST").GetString());
}

TEST(KxUtilTest, SetEnvSetsGenTLPath)
{
    ScopedEnv keep(KxPlatform::kGenTLPathVariable, nullptr);
    EXPECT_TRUE(setEnv(CKxString("/a:/b")));
    EXPECT_STREQ("/a:/b", getEnv(KxPlatform::kGenTLPathVariable).GetString());
    // getEnv gives empty text for an unset and for an empty variable, so this holds whichever of
    // the two setEnv leaves behind.
    EXPECT_TRUE(setEnv(CKxString()));
    EXPECT_STREQ("", getEnv(KxPlatform::kGenTLPathVariable).GetString());
}

TEST(KxUtilTest, DirectoriesAndFiles)
{
    TempDir temp;
    // Kept for the way back: the test has to leave the temporary directory before temp goes out of
    // scope.
    std::string before = getCurrentDir().GetString();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(changeDir(CKxString(temp.Path().c_str())));
    std::string now = getCurrentDir().GetString();
    EXPECT_EQ(KxPlatform::FullPath(temp.Path()), now);
    EXPECT_EQ(now + "/x.xml", std::string(getFullPath(CKxString("x.xml")).GetString()));
    // The file does not exist yet, so this also shows that opening for reading creates nothing.
    EXPECT_EQ(nullptr, openFileRead(CKxString("x.xml")));
    ASSERT_TRUE(TempDir::WriteFile("x.xml", "<a/>"));
    FILE* r = openFileRead(CKxString("x.xml"));
    ASSERT_NE(nullptr, r);
    fclose(r);
    EXPECT_EQ(nullptr, openFileRead(CKxString()));
    ASSERT_TRUE(changeDir(CKxString(before.c_str())));
    EXPECT_FALSE(changeDir(CKxString((temp.Path() + "/missing").c_str())));
    EXPECT_FALSE(changeDir(CKxString()));
    EXPECT_TRUE(getFullPath(CKxString()).IsEmpty());
}
