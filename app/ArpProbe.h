// One ARP request for an IPv4 address, answered with the codes of the Windows IP helper's
// SendARP so that callers map them as they always did.
#pragma once

#include <cstdint>
#include <functional>

enum ArpCode : int
{
    ArpNoError = 0,           // a host answered; the MAC buffer holds its address
    ArpAccessDenied = 5,      // no CAP_NET_RAW
    ArpGenFailure = 31,       // no answer (the probe itself never uses it)
    ArpNotSupported = 50,     // the interface has no Ethernet address
    ArpBadNetName = 67,       // no answer
    ArpInvalidParameter = 87, // null or short MAC buffer
    ArpIoDevice = 1117,       // socket, bind, send or receive failed
    ArpNotFound = 1168,       // no up interface whose subnet holds the address
};

// destination in network order; mac has *macLength bytes (at least 6), *macLength becomes 6
// on an answer.
using ArpRequest = std::function<int(uint32_t destination, uint8_t* mac, uint32_t* macLength)>;

// Probe on AF_PACKET sockets: three who-has requests within about one second per interface;
// only a reply from the destination counts. Sent from the up IPv4 interface that has the
// address `source` when its subnet holds the destination, else from every such interface (in
// use when any of them gets an answer). An address of this machine is answered at once with
// its interface's MAC. Addresses in network order. Returns ArpCode.
int systemArpRequest(uint32_t source, uint32_t destination, uint8_t* mac, uint32_t* macLength);

// The request checkIpInUse sends (the system probe unless replaced). Returns ArpCode.
int sendArpRequest(uint32_t source, uint32_t destination, uint8_t* mac, uint32_t* macLength);

// Replaces the request that sendArpRequest runs; an empty function restores the system probe.
// Returns the previous one. Never fails.
ArpRequest setArpRequest(ArpRequest request);
