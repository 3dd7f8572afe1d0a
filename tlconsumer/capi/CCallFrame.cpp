/*
 * Turns the outcome of a C call into what its caller receives: a status code, a last-error record,
 * text in a caller's buffer or a raw value. The run template in the header routes caught
 * exceptions here, where library exceptions keep their own code and description and the rest
 * become GC_ERR_ERROR under the function's name. Text results go through one copy routine, so the
 * size rules stay the same. The trace helpers read the last error without clearing it, so they
 * must run after the failure is recorded.
 */
#include "tlconsumer/capi/CCallFrame.h"

#include <cstring>

#include "sharedlibs/Platform.h"
#include "tlconsumer/api/NodeCallFrame.h"

namespace capi
{

GenTLError errorCodeFromException(KXAPI2::Exceptions::IException& exception)
{
    static const struct
    {
        const char* type;
        GenTLError code;
    } codes[] = {
        {"ErrorException", GC_ERR_ERROR},
        {"NotInitializedException", GC_ERR_NOT_INITIALIZED},
        {"NotImplementedException", GC_ERR_NOT_IMPLEMENTED},
        {"ResourceInUseException", GC_ERR_RESOURCE_IN_USE},
        {"AccessDeniedException", GC_ERR_ACCESS_DENIED},
        {"InvalidHandleException", GC_ERR_INVALID_HANDLE},
        {"NoDataException", GC_ERR_NO_DATA},
        {"InvalidParameterException", GC_ERR_INVALID_PARAMETER},
        {"AbortException", GC_ERR_ABORT},
        {"InvalidBufferException", GC_ERR_INVALID_BUFFER},
        {"NotAvailableException", GC_ERR_NOT_AVAILABLE},
    };
    // Keeps the returned string alive while the loop compares its characters.
    const KXAPI2::String type = exception.GetType();
    const char* name = type.get() != nullptr ? type.get() : "";
    for (const auto& entry : codes)
        if (strcmp(name, entry.type) == 0)
            return entry.code;
    return GC_ERR_ERROR;
}

// The gate is entered in the initializer list, before the lookup. If checkedNode throws, the
// already built guard is destroyed and the count is given back.
NodeCall::NodeCall(const char* function, const KXAPI2_Node* node) : counted(g_nodeUsageGate)
{
    // A pointer conversion only: the node is not touched before the registry knows it.
    const auto* internal = reinterpret_cast<const CGenicamNode*>(node);
    NodeCallFrame::checkedNode(ApiCheck(NodeCallFrame::kNodeClass, function), internal);
}

GenTLError refuse(GenTLError code, const char* function, const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in an exception's
    // message is printed as it is.
    reportError(code, "KXAPI2", function, "%s", text);
    return code;
}

GenTLError nullArgument(const char* function)
{
    return refuse(GC_ERR_INVALID_PARAMETER, function, "a pointer argument is null");
}

GenTLError unexpectedException(const char* function, const char* what)
{
    return refuse(GC_ERR_ERROR, function, what != nullptr ? what : "unknown exception");
}

GenTLError libraryException(KXAPI2::Exceptions::IException& exception)
{
    const GenTLError code = errorCodeFromException(exception);
    const KXAPI2::String description = exception.GetErrorDescription();
    storeLastError(code, CKxString(description.get() != nullptr ? description.get() : ""));
    return code;
}

// Needs a non-null size, which is read only when a buffer is given and on return holds the length
// plus the terminator. For a text of 5 characters, a stated size of 5 gives GC_ERR_INVALID_BUFFER
// and 6, while a stated size of 6 is enough to copy.
GenTLError copyStringOut(const char* text, size_t length, char* buffer, uint64_t* size)
{
    const uint64_t needed = static_cast<uint64_t>(length) + 1;
    if (buffer != nullptr && *size > length)
    {
        memcpy(buffer, text, length);
        buffer[length] = '\0';
        *size = needed;
        return GC_ERR_SUCCESS;
    }
    *size = needed;
    return buffer == nullptr ? GC_ERR_SUCCESS : GC_ERR_INVALID_BUFFER;
}

GenTLError copyStringOut(const CKxString& text, char* buffer, uint64_t* size)
{
    const char* chars = text.GetString() != nullptr ? text.GetString() : "";
    // Measured with strlen, so the text ends at its first null character, whereas the std::string
    // overload passes the full size.
    return copyStringOut(chars, strlen(chars), buffer, size);
}

const char* accessStatusText(uint64_t status)
{
    switch (status)
    {
    case DEVICE_ACCESS_STATUS_READWRITE:
        return "RW";
    case DEVICE_ACCESS_STATUS_READONLY:
        return "RO";
    case DEVICE_ACCESS_STATUS_NOACCESS:
        return "NA";
    default:
        return "Unknown";
    }
}

GenTLError copyAccessText(const char* text, char* buffer, uint64_t* size)
{
    // A zero size drops the buffer, turning the call into a size query: "RW" then succeeds with 3,
    // while a stated size of 2 fails with 3.
    return copyStringOut(text, strlen(text), *size == 0 ? nullptr : buffer, size);
}

// The kind decides how many bytes are written, so out must have room for one byte, a pointer or
// eight bytes.
std::string handOutInfo(InfoKind kind, uint64_t value, void* out)
{
    switch (kind)
    {
    case InfoKind::Flag:
        *static_cast<uint8_t*>(out) = value != 0 ? 1 : 0;
        return flagText(value != 0);
    case InfoKind::Pointer:
    {
        void* pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
        // Copied bytewise, so out needs no particular alignment.
        memcpy(out, &pointer, sizeof pointer);
        return "0x" + KxPlatform::PointerText(pointer);
    }
    case InfoKind::Number:
    default:
        memcpy(out, &value, sizeof value);
        return std::to_string(static_cast<unsigned long long>(value));
    }
}

std::string payloadTypeName(uint64_t type)
{
    static const char* const names[] = {"Unknown", "Image", "RawData", "File", "ChunkData"};
    // The value doubles as the table index: 3 gives "File", while 5 is past the end and gives
    // "CustomID_5".
    if (type < sizeof names / sizeof names[0])
        return names[type];
    return "CustomID_" + std::to_string(static_cast<unsigned long long>(type));
}

const char* flagText(bool value)
{
    return value ? "true" : "false";
}

bool tracing()
{
    return g_debugTrace.IsEnabled();
}

void traceFailure(const CKxString& name, const char* operation)
{
    if (!tracing())
        return;
    const CKxString text = peekLastError();
    g_debugTrace.Trace(0, DIVazadeviv::Debug::TraceMaskError, 0, "%s; %s; %s",
                       name.GetString() != nullptr ? name.GetString() : "", operation,
                       text.GetString() != nullptr ? text.GetString() : "");
}

void traceValue(const CKxString& name, const char* operation, const char* label, const char* value)
{
    // Callers such as infoValue don't test tracing first, so the line is dropped here.
    if (!tracing())
        return;
    g_debugTrace.Trace(0, DIVazadeviv::Debug::TraceMaskInformation, 0, "%s; %s; %s: %s",
                       name.GetString() != nullptr ? name.GetString() : "", operation, label,
                       value);
}

} // namespace capi
