/*
 * Passes each check or failure of a public method on with its class's texts and its qualified
 * name.
 */
#include "tlconsumer/api/ApiCallFrame.h"

#include "tlconsumer/core/KxapiExceptions.h"

#include <cstring>

const char* ApiCheck::method() const
{
    // The text after the last colon: "KXAPI2::Node::SetInt" gives "SetInt", and a name without a
    // colon is returned whole.
    const char* colon = strrchr(qualified, ':');
    return colon != nullptr ? colon + 1 : qualified;
}

void ApiCheck::available(const void* object, const ObjectValidMap& registry) const
{
    objectAvailable(object, &registry, KXAPI_ERR_OBJECT_INVALID, cls.registryName, qualified,
                    cls.message);
}

void ApiCheck::checkStamp(const void* object, const ObjectValidMap& registry, int64_t stamp) const
{
    objectValid(object, &registry, stamp, KXAPI_ERR_OBJECT_INVALID, cls.registryName, qualified,
                cls.message);
}

void ApiCheck::failGone() const
{
    objectAvailable(nullptr, nullptr, KXAPI_ERR_OBJECT_INVALID, cls.registryName, qualified,
                    cls.message);
    // Keeps the [[noreturn]] promise should the check above return.
    fail(KXAPI_ERR_OBJECT_INVALID, cls.message);
}

void ApiCheck::fail(GenTLError code, const char* description) const
{
    KX_THROW(code, qualified, description);
}

void ApiCheck::failWithLastError(GenTLError code) const
{
    KX_THROW_LAST_ERROR(code, qualified);
}
