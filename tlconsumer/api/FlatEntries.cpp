// The plain entries for outside modules.
#include "tlconsumer/include/KXAPI2FlatEntries.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "tlconsumer/include/KXAPI2Device.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/core/KxUtil.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/DeviceObj.h"

namespace
{

// Runs body, which returns a status; an exception becomes the code of its class (-1001 for one
// that is not the library's).
template <class Body> int32_t flatEntry(Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        return exceptionCode(e);
    }
    catch (...)
    {
        return GC_ERR_ERROR;
    }
}

// A register access of readPortR and writePortR: the device and its module stay counted in for
// the access, which access(remote device) makes and answers with null or an error text. The
// module's lock is held from the look-up to the end of the access, so a close, which deletes
// the remote device under that lock, waits for it.
template <class Access>
int32_t cameraRegisters(const char* entry, KXAPI2::Device* device, const void* buffer,
                        const char* failureFormat, uint64_t address, Access&& access)
{
    return flatEntry(
        [&]() -> int32_t
        {
            if (buffer == nullptr)
                return GC_ERR_INVALID_PARAMETER;
            const CApiCallGuard deviceCounted(g_deviceUsageGate);
            const auto* data = static_cast<const DeviceData*>(device->GetReserved());
            const CApiCallGuard moduleCounted(g_deviceObjUsageGate);
            const ApiCheck check(kDeviceObjClass, entry);
            CDeviceObj* module =
                check.valid(data->internal, g_deviceObjRegistry,
                            [](const CDeviceObj& live) { return live.registryStamp; });
            const auto held = module->holdLock();
            CRemoteDeviceObj* remote = nullptr;
            if (const GenTLError code = module->getPort(&remote))
                return code;
            if (const char* error = access(*remote))
            {
                char line[1024];
                snprintf(line, sizeof line, failureFormat, static_cast<unsigned long long>(address),
                         error);
                KxPlatform::DebugOutput(line);
                return GC_ERR_ERROR;
            }
            return GC_ERR_SUCCESS;
        });
}

} // namespace

int32_t extT(const int32_t* level, const char* text)
{
    return flatEntry(
        [&]() -> int32_t
        {
            if (level == nullptr)
                return GC_ERR_INVALID_PARAMETER;
            CConsumerBase::ExtendedTrace(*level, text);
            return GC_ERR_SUCCESS;
        });
}

int32_t getE(const char* name, char* buffer, uint64_t size)
{
    return flatEntry(
        [&]() -> int32_t
        {
            if (buffer == nullptr)
                return GC_ERR_ERROR;
            const CKxString value = getEnv(name);
            const char* text = value.GetString() != nullptr ? value.GetString() : "";
            const uint64_t needed = strlen(text) + 1;
            if (needed > size)
                return GC_ERR_INVALID_PARAMETER;
            memcpy(buffer, text, needed);
            return GC_ERR_SUCCESS;
        });
}

int32_t setE(const char* paths)
{
    return flatEntry(
        [&]() -> int32_t
        {
            if (paths == nullptr)
                return GC_ERR_INVALID_PARAMETER;
            return setEnv(CKxString(paths)) ? GC_ERR_SUCCESS : GC_ERR_ERROR;
        });
}

int32_t readPortR(KXAPI2::Device* device, uint64_t address, uint64_t length, void* buffer)
{
    return cameraRegisters(
        "readPortR", device, buffer, "readPortR from address 0x%llx Error: %s\n", address,
        [&](CRemoteDeviceObj& remote) {
            return remote.Read(buffer, static_cast<int64_t>(address), static_cast<int64_t>(length));
        });
}

int32_t writePortR(KXAPI2::Device* device, uint64_t address, const void* buffer, uint64_t length)
{
    return cameraRegisters("writePortR", device, buffer, "writePortR to address 0x%llx Error: %s\n",
                           address,
                           [&](CRemoteDeviceObj& remote) {
                               return remote.Write(buffer, static_cast<int64_t>(address),
                                                   static_cast<int64_t>(length));
                           });
}
