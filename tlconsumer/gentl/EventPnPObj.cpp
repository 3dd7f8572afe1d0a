/*
 * Turns the raw value of a plug-and-play event into a type, a device ID and a serial number, and
 * hands these out through getters. The base class receives an event and calls initializeEvent,
 * which overwrites the stored fields. The getters answer from those fields without asking the
 * producer, so they describe the last event that was parsed.
 */
#include "tlconsumer/gentl/EventPnPObj.h"

#include <algorithm>
#include <cstring>

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/GenTLModule.h"

using DIVazadeviv::Debug::TraceMaskInformation;

namespace
{

const char* const kObjectName = "EventPnPObj";

// The text of a NUL-terminated field of at most length bytes.
CKxString fieldText(const uint8_t* field, size_t length)
{
    const char* text = reinterpret_cast<const char*>(field);
    // strnlen keeps the scan inside the field: a text that fills it without a NUL comes out at
    // full length.
    return CKxString(text, static_cast<int>(strnlen(text, length)));
}

} // namespace

CEventPnPObj::CEventPnPObj() : pnpType(KX_PNP_TYPE_ADDED) {}

CEventPnPObj::~CEventPnPObj()
{
    // The worker ends in this destructor, not only in the base class: it calls the initializeEvent
    // override and writes the strings below, which are gone once this body has returned.
    LeaveLibraryWorkers();
    endWorker();
}

bool CEventPnPObj::initializeEvent(CGenICamParser*, std::string, const void* value, uint64_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    // A value that ends before the device ID is refused before anything is stored, so the getters
    // keep the previous event's data. A value that ends exactly there passes and gives an empty
    // ID.
    if (bytes == nullptr || size < KX_PNP_PAYLOAD_DEVICE_ID_OFFSET)
        return false;
    uint32_t type = 0;
    // Copied bytewise because nothing guarantees that the value is aligned for a 32-bit read.
    memcpy(&type, bytes + KX_PNP_PAYLOAD_TYPE_OFFSET, sizeof(type));
    pnpType = static_cast<int32_t>(type);
    // Each text ends at its first NUL, at the end of its field or at the end of the value.
    const uint64_t idRoom = size - KX_PNP_PAYLOAD_DEVICE_ID_OFFSET;
    // A value that ends 10 bytes after the ID offset gives idRoom 10, so no more than 10 bytes are
    // scanned even if the field is longer.
    deviceId =
        fieldText(bytes + KX_PNP_PAYLOAD_DEVICE_ID_OFFSET,
                  static_cast<size_t>(std::min<uint64_t>(idRoom, KX_PNP_PAYLOAD_DEVICE_ID_SIZE)));
    // A value without a serial number clears the old one; otherwise the previous camera's serial
    // number would appear beside the new device ID.
    serialNumber = size > KX_PNP_PAYLOAD_SERIAL_OFFSET
                       ? fieldText(bytes + KX_PNP_PAYLOAD_SERIAL_OFFSET,
                                   static_cast<size_t>(size - KX_PNP_PAYLOAD_SERIAL_OFFSET))
                       : CKxString("");
    return true;
}

GenTLError CEventPnPObj::getText(const CKxString& text, const char* function, const char* missing,
                                 std::string* out)
{
    if (GenTLError r = checkEventOutput(out, kObjectName, function))
        return r;
    // An empty text counts as missing, and the output is left untouched then.
    if (text.IsEmpty())
        return reportFailure(GC_ERR_NOT_AVAILABLE, kObjectName, function, "%s", missing);
    *out = textOf(text);
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; %s; %s", function, out->c_str());
    return GC_ERR_SUCCESS;
}

GenTLError CEventPnPObj::getId(std::string* out)
{
    return getText(deviceId, "getId", "id not available", out);
}

GenTLError CEventPnPObj::getSerialNumber(std::string* out)
{
    return getText(serialNumber, "getSerialNumber", "serial number not available", out);
}

GenTLError CEventPnPObj::getPnPType(int* out)
{
    if (GenTLError r = checkEventOutput(out, kObjectName, "getPnPType"))
        return r;
    *out = pnpType;
    // The caller gets the raw number, while the trace calls each value other than "added" a
    // removal.
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; getPnPType; %s",
                       pnpType == static_cast<int32_t>(KX_PNP_TYPE_ADDED) ? "DeviceAdd"
                                                                          : "DeviceRemoved");
    return GC_ERR_SUCCESS;
}
