// The frame every C function runs in: handle and pointer checks, exceptions turned into codes,
// the text rules and the trace lines of the module families.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/KxString.h"
#include "sharedlibs/Lifetime.h"
#include "tlconsumer/core/ApiCallGuard.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentldecl/KxGenTL.h"
#include "tlconsumer/include/KXAPI2C.h"
#include "tlconsumer/include/KXAPI2Exceptions.h"

class CProducerObj;
class CInterfaceObj;
class CDeviceObj;
class CGenicamNode;
class NodeMap;
class CDataStreamObj;
class CBufferObj;
class CEventObj;
class CImageProcessorObj;
class CImageObj;
class CGenTLModule;

namespace capi
{

// The internal object behind each handle type.
template <class Handle> struct HandleObject;
#define KX_HANDLE_OBJECT(Handle, Object)                                                           \
    template <> struct HandleObject<Handle>                                                        \
    {                                                                                              \
        using type = Object;                                                                       \
    };
KX_HANDLE_OBJECT(KXAPI2_System, CProducerObj)
KX_HANDLE_OBJECT(KXAPI2_Interface, CInterfaceObj)
KX_HANDLE_OBJECT(KXAPI2_Device, CDeviceObj)
KX_HANDLE_OBJECT(KXAPI2_NodeMap, NodeMap)
KX_HANDLE_OBJECT(KXAPI2_Node, CGenicamNode)
KX_HANDLE_OBJECT(KXAPI2_DataStream, CDataStreamObj)
KX_HANDLE_OBJECT(KXAPI2_Buffer, CBufferObj)
KX_HANDLE_OBJECT(KXAPI2_Event, CEventObj)
KX_HANDLE_OBJECT(KXAPI2_ImageProcessor, CImageProcessorObj)
KX_HANDLE_OBJECT(KXAPI2_Image, CImageObj)
// A handle of any module family (system, interface, device, data stream, buffer): the address of
// the module object, whose first base is the common module base.
KX_HANDLE_OBJECT(void, CGenTLModule)
#undef KX_HANDLE_OBJECT

// The handle of an internal object (its address).
template <class Handle> Handle* handleOf(typename HandleObject<Handle>::type* object)
{
    return reinterpret_cast<Handle*>(object);
}

// The code of a caught library exception, by its type name (-1001 for names without a code of
// their own).
GenTLError errorCodeFromException(KXAPI2::Exceptions::IException& exception);

// Records code and text as the thread's last error under the C function's name; returns code.
GenTLError refuse(GenTLError code, const char* function, const char* text);

// -1009 for a null pointer argument, recorded as above.
GenTLError nullArgument(const char* function);

// The C function's way out for an exception that is not the library's: -1001 with its text.
GenTLError unexpectedException(const char* function, const char* what);
// The way out for a library exception: its code, its description kept as the last error.
GenTLError libraryException(KXAPI2::Exceptions::IException& exception);

// Runs body (returning a status); no exception leaves it.
template <class Body> int32_t run(const char* function, Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        return libraryException(e);
    }
    catch (const std::exception& e)
    {
        return unexpectedException(function, e.what());
    }
    catch (...)
    {
        return unexpectedException(function, "unknown exception");
    }
}

// The module handles whose calls are counted (SlotUse on the object's address), so that a close
// of the module or of one above it waits for the calls in flight before it closes or frees it.
template <class Handle>
constexpr bool kCountedHandle =
    std::is_same<Handle, KXAPI2_System>::value || std::is_same<Handle, KXAPI2_Interface>::value ||
    std::is_same<Handle, KXAPI2_Device>::value || std::is_same<Handle, KXAPI2_DataStream>::value ||
    std::is_same<Handle, void>::value;

// Runs make(&object) and writes the object's handle to out on success. A counted handle's calls
// are let in: the object may stand where a closed one left its slot withdrawn.
template <class Handle, class Make> GenTLError handOut(Handle** out, Make&& make)
{
    typename HandleObject<Handle>::type* object = nullptr;
    const GenTLError result = make(&object);
    if (result == GC_ERR_SUCCESS)
    {
        if constexpr (kCountedHandle<Handle>)
            SlotWithdrawal::reopen(object);
        *out = handleOf<Handle>(object);
    }
    return result;
}

// A use of the data stream the buffer is announced to, for one call on the buffer: the stream is
// not freed while it is held. Empty for a buffer in no stream and on the stream's own handler
// thread (the stream outlives its handler); closing is set when the stream is being closed.
SlotUse holdStreamOf(const CBufferObj& buffer, bool* closing);

// One call on a node handle, for as long as it lives: counted in on the node class's gate (the
// end of the node's map waits for it), the node found live first (else ObjectInvalidException,
// as a call on a KXAPI2::Node).
class NodeCall
{
public:
    NodeCall(const char* function, const KXAPI2_Node* node);

private:
    CApiCallGuard counted;
};

// Runs body with the handle's object after the checks: -1006 for a null handle, -1009 when one
// of the required pointers is null, -1002 for a module that is being closed, -1014 for a buffer
// whose data stream is being closed, -1001 ("Access to an invalid Node object.") for a node that
// is gone or whose map has ended.
template <class Handle, class Body>
int32_t onHandle(const char* function, Handle* handle, std::initializer_list<const void*> required,
                 Body&& body) noexcept
{
    return run(
        function,
        [&]() -> int32_t
        {
            if (handle == nullptr)
                return refuse(GC_ERR_INVALID_HANDLE, function, "the handle is null");
            for (const void* pointer : required)
                if (pointer == nullptr)
                    return nullArgument(function);
            SlotUse use;
            if constexpr (kCountedHandle<Handle>)
            {
                use = SlotUse(handle);
                if (!use)
                    return refuse(GC_ERR_NOT_INITIALIZED, function, "the module is being closed");
            }
            if constexpr (std::is_same<Handle, KXAPI2_Buffer>::value)
            {
                bool closing = false;
                use = holdStreamOf(*static_cast<CBufferObj*>(static_cast<void*>(handle)), &closing);
                if (closing)
                    return refuse(GC_ERR_NOT_AVAILABLE, function,
                                  "the buffer's data stream is being closed");
            }
            auto& object =
                *static_cast<typename HandleObject<Handle>::type*>(static_cast<void*>(handle));
            if constexpr (std::is_same<Handle, KXAPI2_Node>::value)
            {
                const NodeCall counted(function, handle);
                return body(object);
            }
            else
            {
                return body(object);
            }
        });
}

// Library texts: a null buffer asks for the size; a stated size not above the length gets
// -1013 and the needed size, the buffer untouched.
GenTLError copyStringOut(const char* text, size_t length, char* buffer, uint64_t* size);
inline GenTLError copyStringOut(const std::string& text, char* buffer, uint64_t* size)
{
    return copyStringOut(text.c_str(), text.size(), buffer, size);
}
GenTLError copyStringOut(const CKxString& text, char* buffer, uint64_t* size);

// Access status text of a GenTL access status ("RW", "RO", "NA", "Unknown").
const char* accessStatusText(uint64_t status);
// Access status texts: *size 0 or a null buffer asks for the size; otherwise as copyStringOut.
GenTLError copyAccessText(const char* text, char* buffer, uint64_t* size);

const char* flagText(bool value);

// The name of a payload type value: "Unknown", "Image", "RawData", "File", "ChunkData", else
// "CustomID_<value>".
std::string payloadTypeName(uint64_t type);

// Trace lines of the module families.
bool tracing();
// "<name>; <operation>; <last-error text>" at error severity; the text stays stored.
void traceFailure(const CKxString& name, const char* operation);
// "<name>; <operation>; <label>: <value>" at information severity.
void traceValue(const CKxString& name, const char* operation, const char* label, const char* value);

// A producer text (pass-through to the module's info query, query(buffer, size)): the failure
// line or, when a buffer was given, the success line.
template <class Object, class Query>
int32_t producerText(Object& object, const char* operation, const char* label, char* buffer,
                     uint64_t* size, Query&& query)
{
    const GenTLError result = query(buffer, size);
    if (result != GC_ERR_SUCCESS)
    {
        traceFailure(object.getTraceName(), operation);
        return result;
    }
    if (buffer != nullptr && tracing())
        traceValue(object.getTraceName(), operation, label,
                   std::string(buffer, strnlen(buffer, static_cast<size_t>(*size))).c_str());
    return GC_ERR_SUCCESS;
}

// An access status read by query(&status) into a zeroed 64-bit value, handed out as text.
template <class Object, class Query>
int32_t accessStatus(Object& object, const char* operation, const char* label, char* buffer,
                     uint64_t* size, Query&& query)
{
    uint64_t status = 0;
    const GenTLError result = query(&status);
    if (result != GC_ERR_SUCCESS)
    {
        traceFailure(object.getTraceName(), operation);
        return result;
    }
    const char* text = accessStatusText(status);
    traceValue(object.getTraceName(), operation, label, text);
    return copyAccessText(text, buffer, size);
}

// A producer text of the module's own information (getInfo with command).
template <class Handle>
int32_t infoText(const char* function, Handle* handle, int command, const char* operation,
                 const char* label, char* buffer, uint64_t* size)
{
    return onHandle(function, handle, {size},
                    [&](auto& module)
                    {
                        return producerText(module, operation, label, buffer, size,
                                            [&](char* text, uint64_t* given)
                                            {
                                                int32_t type = 0;
                                                return module.getInfo(command, &type, text, given);
                                            });
                    });
}

// A library text that read(&text) fetches from the handle's module, handed out by copyStringOut;
// read's failure code is returned as it is.
template <class Handle, class Text, class Read>
int32_t libraryText(const char* function, Handle* handle, char* buffer, uint64_t* size, Read&& read)
{
    return onHandle(function, handle, {size},
                    [&](auto& module) -> int32_t
                    {
                        Text text;
                        if (const GenTLError result = read(module, &text))
                            return result;
                        return copyStringOut(text, buffer, size);
                    });
}

// A list update, update(&flag), whose changed flag is written as one byte on success.
template <class Update> int32_t listUpdate(uint8_t* changed, Update&& update)
{
    bool8_t flag = false;
    const GenTLError result = update(&flag);
    if (result == GC_ERR_SUCCESS)
        *changed = flag ? 1 : 0;
    return result;
}

// How an information value is handed out and shown.
enum class InfoKind
{
    Number,  // uint64_t, "%llu"
    Flag,    // one byte, "true" or "false"
    Pointer, // void*, "0x" and the address
};

// Writes value to out as kind gives it; returns its text for the trace line.
std::string handOutInfo(InfoKind kind, uint64_t value, void* out);

// A numeric information value, read(module, &value, &statedSize) into a zeroed 64-bit value
// (stated size 1 for flags, 8 otherwise): the failure line, or out written and the success line.
template <class Handle, class Read>
int32_t infoValue(const char* function, Handle* handle, void* out, InfoKind kind,
                  const char* operation, const char* label, Read&& read)
{
    return onHandle(function, handle, {out},
                    [&](auto& module) -> int32_t
                    {
                        uint64_t value = 0;
                        uint64_t size = kind == InfoKind::Flag ? 1 : sizeof value;
                        if (const GenTLError result = read(module, &value, &size))
                        {
                            traceFailure(module.getTraceName(), operation);
                            return result;
                        }
                        const std::string text = handOutInfo(kind, value, out);
                        traceValue(module.getTraceName(), operation, label, text.c_str());
                        return GC_ERR_SUCCESS;
                    });
}

// Node access of a module (GetNode, GetNodeMap, GetNodeMapFlat): the module's own node
// interface, whose failures come as exceptions.
template <class Module>
int32_t moduleNode(const char* function, Module* handle, const char* name, KXAPI2_Node** node)
{
    return onHandle(function, handle, {name, node},
                    [&](auto& module) -> int32_t
                    {
                        *node = handleOf<KXAPI2_Node>(module.GetNode(KXAPI2::String(name)));
                        return GC_ERR_SUCCESS;
                    });
}
template <class Module>
int32_t moduleNodeMap(const char* function, Module* handle, bool flat, KXAPI2_NodeMap** map)
{
    return onHandle(function, handle, {map},
                    [&](auto& module) -> int32_t
                    {
                        *map = handleOf<KXAPI2_NodeMap>(flat ? module.GetNodeMapFlat()
                                                             : module.GetNodeMap());
                        return GC_ERR_SUCCESS;
                    });
}

} // namespace capi
