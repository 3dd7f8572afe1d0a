// Runs one ARP check inside a test's network namespace and prints "<result> <mac>".
// Usage: netsora_arp_probe OWN CANDIDATE [--drop-net-raw]
#include "app/AddressHelpers.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Reads the process's capabilities, clears one bit in all three sets and writes them back. False
// means that the read or the final write failed.
bool dropNetRaw()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits each set into two 32-bit words. CAP_NET_RAW is 13, so it
    // is bit 13 of word 0.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
    {
        return false;
    }
    const unsigned bit = 1u << (CAP_NET_RAW % 32);
    const int word = CAP_NET_RAW / 32;
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0);
    return syscall(SYS_capset, &header, data) == 0;
}

// Unreadable text becomes the broadcast address, which checkIpInUse refuses without sending a
// request.
uint32_t hostOrder(const char* text)
{
    in_addr a{};
    return inet_pton(AF_INET, text, &a) == 1 ? ntohl(a.s_addr) : 0xFFFFFFFFu;
}

} // namespace

// Exit code 2 means the check never ran. Once it runs the code is 0, and the outcome is only in
// the printed line.
int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OWN CANDIDATE [--drop-net-raw]\n", argv[0]);
        return 2;
    }
    if (argc > 3 && std::strcmp(argv[3], "--drop-net-raw") == 0 && !dropNetRaw())
    {
        std::fprintf(stderr, "cannot drop CAP_NET_RAW\n");
        return 2;
    }
    uint8_t mac[6] = {};
    const int result = checkIpInUse(hostOrder(argv[1]), hostOrder(argv[2]), mac);
    std::printf("%d %s\n", result, qStringToStdString(macBytesToString(mac)).c_str());
    return 0;
}
