/*
 * Converts IPv4 and MAC addresses between integers, byte arrays and text, and reduces the ARP
 * probe's codes to three outcomes. The integers carry the first octet in the top byte.
 * checkIpInUse turns both addresses into network order by way of their dotted text, because
 * sendArpRequest compares and sends them in that form.
 */
#include "app/AddressHelpers.h"

#include "app/ArpProbe.h"

#include <arpa/inet.h>

std::string qStringToStdString(const QString& text)
{
    return text.toStdString();
}

QString bytesToIpString(const uint8_t bytes[4])
{
    return QString("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

QString ipToString(uint32_t address)
{
    uint8_t bytes[4];
    ipToBytes(address, bytes);
    return bytesToIpString(bytes);
}

void ipToBytes(uint32_t address, uint8_t out[4])
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    }
}

QString macBytesToString(const uint8_t* mac)
{
    QString text;
    for (int i = 0; i < 6; ++i)
    {
        if (i > 0)
        {
            text += ':';
        }
        text += QString("%1").arg(mac[i], 2, 16, QChar('0'));
    }
    return text;
}

QString macToString(uint64_t mac)
{
    uint8_t bytes[6];
    for (int i = 0; i < 6; ++i)
    {
        bytes[i] = static_cast<uint8_t>(mac >> (40 - 8 * i));
    }
    return macBytesToString(bytes);
}

uint32_t ipToInAddr(uint32_t address)
{
    return inet_addr(qStringToStdString(ipToString(address)).c_str());
}

int checkIpInUse(uint32_t sourceAddress, uint32_t candidate, uint8_t* answerMac)
{
    const uint32_t source = ipToInAddr(sourceAddress);
    if (source == INADDR_NONE)
    {
        return ProbeError;
    }
    const uint32_t destination = ipToInAddr(candidate);
    if (destination == INADDR_NONE)
    {
        return ProbeError;
    }
    uint32_t length = 6;
    switch (sendArpRequest(source, destination, answerMac, &length))
    {
    case ArpNoError:
        return ProbeInUse;
    case ArpGenFailure:
    case ArpBadNetName:
        return ProbeFree;
    default:
        return ProbeError;
    }
}
