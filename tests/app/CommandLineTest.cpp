// Options "-devel" and "-pnp" of the command line.
#include "tests/app/AppTestSupport.h"
#include "app/NetsoraGlobals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One command line and the two switches it should leave set. The name becomes part of the
// googletest name, so it must be unique and free of spaces and hyphens.
struct CommandLineCase
{
    const char* name;
    std::vector<std::string> arguments; // program path first
    bool devel;
    bool pnp;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase>
{
};

TEST_P(CommandLineTest, SetsTheSwitchesOfPrefixMatches)
{
    // Must come before the assignments below, so that the values from before the test are the ones
    // restored.
    SwitchesGuard guard;
    // Stale values from an earlier run must not survive; logging is reset as well.
    develMode = pnpEnabled = loggingEnabled = true;
    // Unlike the other three, this switch is not the parser's to reset, so it has to be true still
    // at the end.
    unsetPersistentAfterForceIp = true;
    // The parameter is const but argv needs writable characters, hence the copy. The strings must
    // not change once their pointers are taken.
    std::vector<std::string> storage = GetParam().arguments;
    std::vector<char*> argv;
    for (std::string& s : storage)
    {
        argv.push_back(s.data());
    }
    // Ends the array as main's argv does; the count passed on leaves it out.
    argv.push_back(nullptr);
    readCommandLine(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(develMode, GetParam().devel);
    EXPECT_EQ(pnpEnabled, GetParam().pnp);
    EXPECT_FALSE(loggingEnabled);
    EXPECT_TRUE(unsetPersistentAfterForceIp);
}

// Matching is by case-sensitive prefix, one option per argument: "-devel-pnp" starts with "-devel"
// and so sets only that switch. The last two cases fix how the program path is treated: with a
// second argument "-pnp-tool" is examined and sets PnP, but alone it is not looked at.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {"netsora"}, false, false},
        CommandLineCase{"Devel", {"netsora", "-devel"}, true, false},
        CommandLineCase{"DevelWithSuffix", {"netsora", "-develXYZ"}, true, false},
        CommandLineCase{"DevelInCapitals", {"netsora", "-DEVEL"}, false, false},
        CommandLineCase{"DevelWithTwoHyphens", {"netsora", "--devel"}, false, false},
        CommandLineCase{"Pnp", {"netsora", "-pnp"}, false, true},
        CommandLineCase{"PnpWithSuffix", {"netsora", "-pnpnow"}, false, true},
        CommandLineCase{"PnpInCapitals", {"netsora", "-PNP"}, false, false},
        CommandLineCase{"DevelThenPnpInOneArgument", {"netsora", "-devel-pnp"}, true, false},
        CommandLineCase{"BothDevelFirst", {"netsora", "-devel", "-pnp"}, true, true},
        CommandLineCase{"BothPnpFirst", {"netsora", "-pnp", "-devel"}, true, true},
        CommandLineCase{"UnknownIgnored", {"netsora", "-verbose", "pnp", "devel"}, false, false},
        CommandLineCase{"ProgramPathCountsWithArguments", {"-pnp-tool", "x"}, false, true},
        CommandLineCase{"ProgramPathAloneIsNotExamined", {"-pnp-tool"}, false, false}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

} // namespace
