#pragma once

#include <cstdint>
#include <string>

#include "sharedlibs/KxString.h"
#include "tlconsumer/gentl/EventObj.h"

// Plug-and-play notifications of an interface (custom event type 1000): a camera was added or
// removed. Each event's value carries the PnP type, the device ID and the serial number.
class CEventPnPObj : public CEventObj
{
public:
    CEventPnPObj();
    ~CEventPnPObj() override;

    // Device ID of the last notification; -1014 "id not available" (reported) when empty.
    GenTLError getId(std::string* out);
    // Serial number of the last notification; -1014 "serial number not available" when empty.
    GenTLError getSerialNumber(std::string* out);
    // PnP type of the last notification (1 added, any other value removed; 1 before the first);
    // 0, or -1009 for a null output.
    GenTLError getPnPType(int* out);

    // Written and read only by the public PnP event.
    int64_t registryStamp = 0;

protected:
    // Reads the type, the device ID and the serial number; false for a value too short to
    // hold a type.
    bool initializeEvent(CGenICamParser* parser, std::string id, const void* value,
                         uint64_t size) override;

private:
    GenTLError getText(const CKxString& text, const char* function, const char* missing,
                       std::string* out);

    int32_t pnpType;
    CKxString deviceId;
    CKxString serialNumber;
};
