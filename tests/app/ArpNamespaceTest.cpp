// The real ARP probe between two network namespaces joined by a veth pair that the test makes
// (both ends inside its own namespaces); the peer's kernel answers ARP for its address.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
        {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

bool succeeds(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class ArpNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
        {
            GTEST_SKIP() << "network namespaces need root; the namespace probe is not tested";
        }
        if (!succeeds("ip -V"))
        {
            GTEST_SKIP() << "the ip command (iproute2) is missing";
        }
        const std::string id = std::to_string(getpid());
        probeNs = "kxarp" + id + "a";
        peerNs = "kxarp" + id + "b";
        if (!succeeds("ip netns add " + probeNs))
        {
            GTEST_SKIP() << "cannot create network namespaces here";
        }
        madeProbeNs = true;
        madePeerNs = succeeds("ip netns add " + peerNs);
        const std::string probeIf = "kxv" + id + "a";
        const std::string peerIf = "kxv" + id + "b";
        const std::string steps[] = {
            "ip link add " + probeIf + " netns " + probeNs + " type veth peer name " + peerIf +
                " netns " + peerNs,
            "ip -n " + probeNs + " link set " + probeIf + " address 02:4b:58:99:00:01",
            "ip -n " + peerNs + " link set " + peerIf + " address 02:4b:58:99:00:02",
            "ip -n " + probeNs + " addr add 192.0.2.1/24 dev " + probeIf,
            "ip -n " + peerNs + " addr add 192.0.2.2/24 dev " + peerIf,
            "ip -n " + probeNs + " link set " + probeIf + " up",
            "ip -n " + peerNs + " link set " + peerIf + " up",
        };
        ASSERT_TRUE(madePeerNs);
        for (const std::string& step : steps)
        {
            ASSERT_TRUE(succeeds(step)) << step;
        }
    }

    void TearDown() override
    {
        // Deleting a namespace removes the veth end inside it, and with it the pair.
        if (madeProbeNs)
        {
            succeeds("ip netns del " + probeNs);
        }
        if (madePeerNs)
        {
            succeeds("ip netns del " + peerNs);
        }
    }

    std::string probe(const std::string& candidate, const std::string& extra = "")
    {
        return run("ip netns exec " + probeNs + " " KX_ARP_HELPER " 192.0.2.1 " + candidate + " " +
                   extra);
    }

    std::string probeNs;
    std::string peerNs;
    bool madeProbeNs = false;
    bool madePeerNs = false;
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
        EXPECT_EQ(probe(c.candidate, c.extra), c.expected);
    }
}

} // namespace
