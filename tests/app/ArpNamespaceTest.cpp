// The real ARP probe between network namespaces joined by veth pairs that the test makes (both
// ends inside its own namespaces); a peer's kernel answers ARP for its addresses.
#include "tests/support/NetNamespaces.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class ArpNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string why = NetNamespaces::unavailable();
        if (!why.empty())
        {
            GTEST_SKIP() << why << "; the namespace probe is not tested";
        }
        probeNs = lab.add("a");
        peerNs = lab.add("b");
        ASSERT_FALSE(probeNs.empty());
        ASSERT_FALSE(peerNs.empty());
        ASSERT_TRUE(
            lab.link(probeNs, "kxv0", "02:4b:58:99:00:01", peerNs, "kxp0", "02:4b:58:99:00:02"));
        ASSERT_TRUE(NetNamespaces::ip(probeNs, "addr add 192.0.2.1/24 dev kxv0"));
        ASSERT_TRUE(NetNamespaces::ip(peerNs, "addr add 192.0.2.2/24 dev kxp0"));
    }

    std::string probe(const std::string& own, const std::string& candidate,
                      const std::string& extra = "")
    {
        return NetNamespaces::run("ip netns exec " + probeNs + " " KX_ARP_HELPER " " + own + " " +
                                  candidate + " " + extra);
    }

    NetNamespaces lab{"kxarp"};
    std::string probeNs;
    std::string peerNs;
};

TEST_F(ArpNamespaceTest, ProbeResults)
{
    struct Case
    {
        const char* candidate;
        const char* extra;
        const char* expected;
    } const cases[] = {
        {"192.0.2.2", "", "0 02:4b:58:99:00:02\n"},                // the peer answers
        {"192.0.2.1", "", "0 02:4b:58:99:00:01\n"},                // this machine's own address
        {"192.0.2.3", "", "1 00:00:00:00:00:00\n"},                // nobody answers: free
        {"198.51.100.7", "", "-1 00:00:00:00:00:00\n"},            // no interface holds it
        {"192.0.2.2", "--drop-net-raw", "-1 00:00:00:00:00:00\n"}, // no CAP_NET_RAW
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.candidate) + " " + c.extra);
        EXPECT_EQ(probe("192.0.2.1", c.candidate, c.extra), c.expected);
    }
}

// Two interfaces on one subnet; the address is used behind the second only. The probe goes out
// of the camera's interface, or of both when the own address belongs to neither.
TEST_F(ArpNamespaceTest, AddressBehindTheSecondInterfaceOfASubnetIsInUse)
{
    const std::string otherNs = lab.add("c");
    ASSERT_FALSE(otherNs.empty());
    ASSERT_TRUE(
        lab.link(probeNs, "kxv1", "02:4b:58:99:01:01", otherNs, "kxp1", "02:4b:58:99:01:02"));
    ASSERT_TRUE(NetNamespaces::ip(probeNs, "addr add 192.0.2.11/24 dev kxv1"));
    ASSERT_TRUE(NetNamespaces::ip(otherNs, "addr add 192.0.2.50/24 dev kxp1"));
    struct Case
    {
        const char* own;
        const char* candidate;
        const char* expected;
    } const cases[] = {
        {"192.0.2.11", "192.0.2.50", "0 02:4b:58:99:01:02\n"},  // from the camera's interface
        {"169.254.7.2", "192.0.2.50", "0 02:4b:58:99:01:02\n"}, // from every interface
        {"169.254.7.2", "192.0.2.2", "0 02:4b:58:99:00:02\n"},
        {"192.0.2.1", "192.0.2.50", "1 00:00:00:00:00:00\n"}, // not behind the first
        {"169.254.7.2", "192.0.2.60", "1 00:00:00:00:00:00\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.own) + " " + c.candidate);
        EXPECT_EQ(probe(c.own, c.candidate), c.expected);
    }
}

} // namespace
