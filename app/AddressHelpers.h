// IPv4 and MAC address texts and the ARP check of a candidate address.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Result of checkIpInUse.
enum ProbeResult : int
{
    ProbeInUse = 0,
    ProbeFree = 1,
    ProbeError = -1,
};

// The text as 8-bit (UTF-8) bytes. Never fails.
std::string qStringToStdString(const QString& text);
// "a.b.c.d" of four bytes, first byte first. Never fails.
QString bytesToIpString(const uint8_t bytes[4]);
// "a.b.c.d" of an address whose first octet is in bits 31-24. Never fails.
QString ipToString(uint32_t address);
// The four octets of an address, bits 31-24 first. Never fails.
void ipToBytes(uint32_t address, uint8_t out[4]);
// Six lower-case two-digit hex groups joined by ":". Never fails.
QString macBytesToString(const uint8_t* mac);
// The same text for a MAC in bits 47-0 (bits 63-48 ignored). Never fails.
QString macToString(uint64_t mac);
// The network-order address of inet_addr; 0xFFFFFFFF when inet_addr rejects the text.
uint32_t ipToInAddr(uint32_t address);
// Asks by ARP whether `candidate` is taken, sending from the interface that has `sourceAddress`
// (else from every interface whose subnet holds the candidate): ProbeInUse (answerMac holds
// the answering MAC), ProbeFree, or ProbeError when an address does not convert or the probe
// fails.
int checkIpInUse(uint32_t sourceAddress, uint32_t candidate, uint8_t* answerMac);
