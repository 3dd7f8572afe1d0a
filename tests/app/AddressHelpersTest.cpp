// Address texts and the mapping of ARP results through the probe seam.
#include "app/AddressHelpers.h"
#include "app/ArpProbe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

namespace
{

// Addresses are plain numbers with the first octet in bits 31-24, so 0xC0A80001 is 192.168.0.1.
// Every case runs through the number-to-text, number-to-bytes and bytes-to-text helpers, which
// must agree on that order.
TEST(AddressHelpersTest, IpTextsAndBytes)
{
    struct Case
    {
        uint32_t address;
        const char* text;
    } const cases[] = {
        {0xC0A80001u, "192.168.0.1"},     {0u, "0.0.0.0"},
        {0xFFFFFFFFu, "255.255.255.255"}, {0x0A000102u, "10.0.1.2"},
        {0x7F000001u, "127.0.0.1"},       {0x01020304u, "1.2.3.4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ipToString(c.address), c.text);
        uint8_t bytes[4];
        ipToBytes(c.address, bytes);
        // The first byte is cast because it would otherwise be promoted to int, and 192 << 24 does
        // not fit a signed int. The other shifts stay below 2^24 and need no cast.
        EXPECT_EQ((uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3],
                  c.address);
        EXPECT_EQ(bytesToIpString(bytes), c.text);
        EXPECT_EQ(qStringToStdString(ipToString(c.address)), c.text);
    }
    uint8_t bytes[4];
    ipToBytes(0xC0A80001u, bytes);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[1], 168);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);
}

TEST(AddressHelpersTest, MacTexts)
{
    struct Case
    {
        uint64_t mac;
        const char* text;
    } const cases[] = {
        {0x00ABCDEF0102ull, "00:ab:cd:ef:01:02"},
        {0xFFFF00ABCDEF0102ull, "00:ab:cd:ef:01:02"}, // bits above 47 ignored
        {0ull, "00:00:00:00:00:00"},
        {0x024B58100001ull, "02:4b:58:10:00:01"},
        {0xFFFFFFFFFFFFull, "ff:ff:ff:ff:ff:ff"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(macToString(c.mac), c.text);
    }
    // The byte form is in text order: raw[0] is the leading pair, which the numeric form keeps in
    // bits 47-40.
    const uint8_t raw[6] = {0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x02};
    EXPECT_EQ(macBytesToString(raw), "00:ab:cd:ef:01:02");
}

TEST(AddressHelpersTest, NetworkOrderConversion)
{
    // Comparing with htonl keeps the check valid on hosts of either byte order; the next two
    // values read the same both ways.
    EXPECT_EQ(ipToInAddr(0xC0A80001u), htonl(0xC0A80001u));
    EXPECT_EQ(ipToInAddr(0u), 0u);
    EXPECT_EQ(ipToInAddr(0xFFFFFFFFu), 0xFFFFFFFFu);
}

// Replaces the ARP request for the scope and counts its calls.
class FakeArp
{
public:
    // Only the pointer to the answer is captured, so the six bytes must outlive this object.
    // Without an answer the caller's MAC and length stay untouched.
    explicit FakeArp(int code, const uint8_t* answer = nullptr)
    {
        // The lambda captures this, so the object must stay in place while installed. The request
        // it replaces is kept for the destructor, which means nested fakes have to end in reverse
        // order.
        previous = setArpRequest(
            [this, code, answer](uint32_t destination, uint8_t* mac, uint32_t* length)
            {
                ++calls;
                lastDestination = destination;
                if (answer)
                {
                    std::memcpy(mac, answer, 6);
                    *length = 6;
                }
                return code;
            });
    }
    ~FakeArp() { setArpRequest(previous); }
    int calls = 0;
    uint32_t lastDestination = 0;

private:
    ArpRequest previous;
};

TEST(AddressHelpersTest, ArpCodesMapToProbeResults)
{
    // Only code 0 counts as in use and only 31 and 67 as free. Every other listed code, the
    // negative one included, has to be an error, so that a failed probe is not taken for a free
    // address.
    struct Case
    {
        int code;
        int result;
    } const cases[] = {
        {0, ProbeInUse},  {31, ProbeFree},    {67, ProbeFree},    {50, ProbeError},
        {87, ProbeError}, {111, ProbeError},  {1168, ProbeError}, {1784, ProbeError},
        {5, ProbeError},  {1117, ProbeError}, {-1, ProbeError},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // A new fake for each case starts the counter at 0, so a count of 1 shows that one check
        // sends one request.
        FakeArp arp(c.code);
        uint8_t mac[6] = {};
        EXPECT_EQ(checkIpInUse(0xC0A80A01u, 0xC0A80A0Bu, mac), c.result);
        EXPECT_EQ(arp.calls, 1);
        // The check takes host order but hands the request network order.
        EXPECT_EQ(arp.lastDestination, htonl(0xC0A80A0Bu));
    }
}

TEST(AddressHelpersTest, AnsweringHostLeavesItsMac)
{
    const uint8_t answer[6] = {0x02, 0x4b, 0x58, 0x10, 0x00, 0x07};
    FakeArp arp(0, answer);
    uint8_t mac[6] = {};
    EXPECT_EQ(checkIpInUse(0x0A140001u, 0x0A140068u, mac), ProbeInUse);
    EXPECT_EQ(macBytesToString(mac), "02:4b:58:10:00:07");
}

TEST(AddressHelpersTest, BroadcastAddressesFailWithoutRequest)
{
    // This fake would report code 0, which maps to ProbeInUse. ProbeError can therefore only come
    // from a check made before the request, for either argument.
    FakeArp arp(0);
    uint8_t mac[6] = {};
    EXPECT_EQ(checkIpInUse(0xC0A80A01u, 0xFFFFFFFFu, mac), ProbeError);
    EXPECT_EQ(checkIpInUse(0xFFFFFFFFu, 0xC0A80A0Bu, mac), ProbeError);
    EXPECT_EQ(arp.calls, 0);
}

TEST(AddressHelpersTest, SystemProbeRefusesBadBuffers)
{
    // The length is right here, so the null buffer alone causes the refusal. The second call has a
    // real buffer but announces 4 bytes, too few for a 6-byte MAC.
    uint32_t length = 6;
    EXPECT_EQ(systemArpRequest(0, htonl(0xC0A80A0Bu), nullptr, &length), ArpInvalidParameter);
    uint8_t mac[6];
    length = 4;
    EXPECT_EQ(systemArpRequest(0, htonl(0xC0A80A0Bu), mac, &length), ArpInvalidParameter);
}

} // namespace
