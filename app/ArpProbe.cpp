/*
 * Finds out whether a host on the local Ethernet answers for an IPv4 address by broadcasting ARP
 * requests and waiting for a matching reply. sendArpRequest runs the replacement held by
 * currentRequest, or systemArpRequest when there is none. The system probe lists this machine's
 * IPv4 addresses, answers for its own without traffic, chooses the interfaces to send from and
 * lets probeFrom try them in turn. Addresses and masks stay in network order throughout, so they
 * are compared and masked without conversion.
 */
#include "app/ArpProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Three waits of 333 ms bound a silent interface to about one second. Interfaces are probed one
// after another, so two silent ones take about two seconds.
constexpr int kTries = 3;
constexpr int kWaitPerTryMs = 333;

struct LocalAddress
{
    std::string name; // interface name without an alias suffix
    uint32_t address; // network order
    uint32_t mask;    // network order
    unsigned flags;
};

// Matches the ARP message byte for byte, with the 16-bit fields in network order. Unpacked,
// senderIp would move from offset 14 to 16 and shift what follows.
struct __attribute__((packed)) ArpPacket
{
    uint16_t hardwareType;
    uint16_t protocolType;
    uint8_t hardwareLength;
    uint8_t protocolLength;
    uint16_t operation;
    uint8_t senderMac[6];
    uint32_t senderIp;
    uint8_t targetMac[6];
    uint32_t targetIp;
};
static_assert(sizeof(ArpPacket) == 28, "ARP packet for Ethernet and IPv4");

// Owns one descriptor and closes it on each return path; a negative value from a failed socket
// call is left alone. Copying is deleted because two owners would close the same number twice.
class Fd
{
public:
    explicit Fd(int fd) : fd(fd) {}
    ~Fd()
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// The static is built on the first call, so it exists whatever the order in which other static
// objects are initialised.
ArpRequest& currentRequest()
{
    static ArpRequest request;
    return request;
}

// Must run directly after the failing call, before another call overwrites errno. In a return
// statement it is evaluated before the Fd destructor closes the socket.
int errnoCode()
{
    return (errno == EPERM || errno == EACCES) ? ArpAccessDenied : ArpIoDevice;
}

bool localAddresses(std::vector<LocalAddress>& out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return false;
    }
    for (ifaddrs* it = list; it; it = it->ifa_next)
    {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name)
        {
            continue;
        }
        LocalAddress entry;
        entry.name = it->ifa_name;
        // An alias label such as "eth0:1" becomes "eth0", the name by which the index and the
        // hardware address are looked up. Without a colon find returns npos and the whole name
        // stays.
        entry.name = entry.name.substr(0, entry.name.find(':'));
        entry.address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr;
        // Without a netmask the entry counts as a subnet that holds just its own address.
        entry.mask = it->ifa_netmask
                         ? reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr
                         : 0xFFFFFFFFu;
        entry.flags = it->ifa_flags;
        out.push_back(entry);
    }
    freeifaddrs(list);
    return true;
}

// The Ethernet address of an interface, read through any socket.
bool hardwareAddress(int fd, const std::string& name, uint8_t mac[6])
{
    ifreq request{};
    // The name must leave room for its terminating null, which the zeroed request supplies.
    if (name.size() >= sizeof(request.ifr_name))
    {
        return false;
    }
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (ioctl(fd, SIOCGIFHWADDR, &request) != 0 || request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
    {
        return false;
    }
    std::memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    return true;
}

// Uses the monotonic clock, so setting the system time neither stretches nor cuts a wait.
long long nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Succeeds even when the MAC cannot be read, since the address is in use either way; the six bytes
// then stay zero, as they do for a loopback address.
int answerOwnAddress(const LocalAddress& own, uint8_t* mac, uint32_t* macLength)
{
    std::memset(mac, 0, 6);
    Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() >= 0 && !(own.flags & IFF_LOOPBACK))
    {
        hardwareAddress(fd.get(), own.name, mac);
    }
    *macLength = 6;
    return ArpNoError;
}

// Waits until the deadline for a reply from `destination`; true when one came.
bool awaitReply(int fd, uint32_t destination, long long deadline, uint8_t* mac, int& error)
{
    // The rest is computed anew on each pass, so unrelated ARP traffic cannot extend the wait: a
    // foreign packet after 100 ms of 333 leaves 233.
    for (long long left = deadline - nowMs(); left > 0; left = deadline - nowMs())
    {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
        {
            continue;
        }
        if (ready < 0)
        {
            error = ArpIoDevice;
            return false;
        }
        if (ready == 0)
        {
            return false;
        }
        ArpPacket packet{};
        const ssize_t n = recv(fd, &packet, sizeof(packet), 0);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
        {
            error = ArpIoDevice;
            return false;
        }
        // recv cuts padding off at 28 bytes, and a shorter packet or a failed receive leaves n too
        // small to be examined.
        if (n >= static_cast<ssize_t>(sizeof(packet)) &&
            packet.hardwareType == htons(ARPHRD_ETHER) && packet.protocolType == htons(ETH_P_IP) &&
            packet.hardwareLength == 6 && packet.protocolLength == 4 &&
            packet.operation == htons(ARPOP_REPLY) && packet.senderIp == destination)
        {
            std::memcpy(mac, packet.senderMac, 6);
            return true;
        }
    }
    return false;
}

// One probe sent from `outgoing`. Returns ArpCode.
int probeFrom(const LocalAddress& outgoing, uint32_t destination, uint8_t* mac, uint32_t* macLength)
{
    const unsigned index = if_nametoindex(outgoing.name.c_str());
    if (index == 0)
    {
        return ArpNotFound;
    }
    // With SOCK_DGRAM the kernel adds and strips the Ethernet header, so sent and received data
    // begin with ArpPacket.
    Fd fd(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (fd.get() < 0)
    {
        return errnoCode();
    }
    uint8_t ownMac[6];
    if (!hardwareAddress(fd.get(), outgoing.name, ownMac))
    {
        return ArpNotSupported;
    }
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = static_cast<int>(index);
    // Binding to the interface index keeps replies that arrive on other interfaces out of this
    // probe.
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&link), sizeof(link)) != 0)
    {
        return errnoCode();
    }

    ArpPacket request{};
    request.hardwareType = htons(ARPHRD_ETHER);
    request.protocolType = htons(ETH_P_IP);
    request.hardwareLength = 6;
    request.protocolLength = 4;
    request.operation = htons(ARPOP_REQUEST);
    std::memcpy(request.senderMac, ownMac, 6);
    request.senderIp = outgoing.address;
    request.targetIp = destination;
    sockaddr_ll broadcast = link;
    broadcast.sll_halen = 6;
    std::memset(broadcast.sll_addr, 0xFF, 6);

    for (int attempt = 0; attempt < kTries; ++attempt)
    {
        if (sendto(fd.get(), &request, sizeof(request), 0,
                   reinterpret_cast<const sockaddr*>(&broadcast), sizeof(broadcast)) < 0)
        {
            return errnoCode();
        }
        int error = ArpNoError;
        if (awaitReply(fd.get(), destination, nowMs() + kWaitPerTryMs, mac, error))
        {
            *macLength = 6;
            return ArpNoError;
        }
        // Silence leaves error at ArpNoError and leads to the next try; a failed wait ends the
        // probe at once.
        if (error != ArpNoError)
        {
            return error;
        }
    }
    return ArpBadNetName;
}

} // namespace

int systemArpRequest(uint32_t source, uint32_t destination, uint8_t* mac, uint32_t* macLength)
{
    if (!mac || !macLength || *macLength < 6)
    {
        return ArpInvalidParameter;
    }
    std::vector<LocalAddress> addresses;
    if (!localAddresses(addresses))
    {
        return ArpIoDevice;
    }
    // Comes before the choice of interface: this machine does not answer its own broadcast, so its
    // address would otherwise look free.
    for (const LocalAddress& own : addresses)
    {
        if (own.address == destination)
        {
            return answerOwnAddress(own, mac, macLength);
        }
    }
    // Every usable interface whose subnet holds the destination; only the source's own one
    // when the source is among them.
    std::vector<const LocalAddress*> outgoing;
    for (const LocalAddress& entry : addresses)
    {
        const bool usable = (entry.flags & IFF_UP) && !(entry.flags & (IFF_LOOPBACK | IFF_NOARP));
        if (usable && (entry.address & entry.mask) == (destination & entry.mask))
        {
            if (entry.address == source)
            {
                // Drops the interfaces gathered so far. The pointers refer into addresses, which
                // must not change while outgoing is in use.
                outgoing.assign(1, &entry);
                break;
            }
            outgoing.push_back(&entry);
        }
    }
    if (outgoing.empty())
    {
        return ArpNotFound;
    }
    // An answer on any interface means in use; a failed probe outweighs silence elsewhere.
    int result = ArpBadNetName;
    for (const LocalAddress* entry : outgoing)
    {
        const int code = probeFrom(*entry, destination, mac, macLength);
        if (code == ArpNoError)
        {
            return code;
        }
        if (code != ArpBadNetName)
        {
            result = code;
        }
    }
    return result;
}

int sendArpRequest(uint32_t source, uint32_t destination, uint8_t* mac, uint32_t* macLength)
{
    const ArpRequest& request = currentRequest();
    // A replacement does not receive the source address.
    return request ? request(destination, mac, macLength)
                   : systemArpRequest(source, destination, mac, macLength);
}

ArpRequest setArpRequest(ArpRequest request)
{
    return std::exchange(currentRequest(), std::move(request));
}
