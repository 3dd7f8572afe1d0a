// A tiny producer for the registry tests: library functions only (no system module), and the two
// list updates, which answer "changed" with the byte 2 as a C producer may. Its
// behaviour follows its own file name, so that one build copied under several names gives
// several producers:
//   "failinit..."  GCInitLib fails with GC_ERR_IO ("init refused")
//   "percent..."   GCInitLib fails with an error text that holds printf conversions
//   "novendor..."  GCGetInfo fails with GC_ERR_NOT_IMPLEMENTED
//   "oversize..."  GCGetInfo of the vendor fills the buffer, unterminated, and claims 1000 bytes
// and the environment: TESTPRODUCER_INIT_RESULT (a code GCInitLib returns instead of success),
// TESTPRODUCER_LAST_ERROR ("<code>" or "<code>:<text>" that GCGetLastError reports),
// TESTPRODUCER_LOG (a file to which every library call appends "<file name> <function>").

#define KXGENTL_EXPORTS
#define KXGENTL_DECLARE_FUNCTIONS
#include "tlconsumer/gentldecl/KxGenTL.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

bool g_initialised = false;
KXTL_TRACE_CALLBACK g_callback = nullptr;
GC_ERROR g_lastCode = GC_ERR_SUCCESS;
std::string g_lastText = "No Error";

std::string ownFileName()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&GCInitLib), &info) == 0 || info.dli_fname == nullptr)
    {
        return std::string();
    }
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool nameStartsWith(const char* prefix)
{
    return ownFileName().rfind(prefix, 0) == 0;
}

void logCall(const char* function)
{
    const char* logPath = std::getenv("TESTPRODUCER_LOG");
    if (logPath == nullptr)
    {
        return;
    }
    FILE* log = std::fopen(logPath, "a");
    if (log == nullptr)
    {
        return;
    }
    std::fprintf(log, "%s %s\n", ownFileName().c_str(), function);
    std::fclose(log);
}

GC_ERROR fail(GC_ERROR code, const char* text)
{
    g_lastCode = code;
    g_lastText = text;
    return code;
}

GC_ERROR copyText(const std::string& text, void* buffer, size_t* size)
{
    if (size == nullptr)
    {
        return fail(GC_ERR_INVALID_PARAMETER, "size is NULL");
    }
    if (buffer == nullptr)
    {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1)
    {
        return fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

// A list update's "changed", written as a C producer may: the byte 2.
GC_ERROR answerChanged(bool8_t* changed)
{
    if (changed != nullptr)
    {
        *reinterpret_cast<uint8_t*>(changed) = 2;
    }
    return GC_ERR_SUCCESS;
}

} // namespace

extern "C"
{

    GC_API_EXPORT GC_ERROR GCInitLib(void)
    {
        logCall("GCInitLib");
        if (g_callback != nullptr)
        {
            g_callback("testproducer", 0, KX_TRACE_SEVERITY_INFORMATION, 0, "GCInitLib of %s",
                       ownFileName().c_str());
        }
        if (nameStartsWith("failinit"))
        {
            return fail(GC_ERR_IO, "init refused");
        }
        if (nameStartsWith("percent"))
        {
            return fail(GC_ERR_IO, "100% %s %n %d broken");
        }
        if (const char* forced = std::getenv("TESTPRODUCER_INIT_RESULT"))
        {
            GC_ERROR code = static_cast<GC_ERROR>(std::atoi(forced));
            // "In use" means the library is initialised already.
            g_initialised = g_initialised || code == GC_ERR_RESOURCE_IN_USE;
            return fail(code, "init result forced");
        }
        if (g_initialised)
        {
            return fail(GC_ERR_RESOURCE_IN_USE, "already initialised");
        }
        g_initialised = true;
        return GC_ERR_SUCCESS;
    }

    GC_API_EXPORT GC_ERROR GCCloseLib(void)
    {
        logCall("GCCloseLib");
        if (!g_initialised)
        {
            return fail(GC_ERR_NOT_INITIALIZED, "not initialised");
        }
        g_initialised = false;
        return GC_ERR_SUCCESS;
    }

    GC_API_EXPORT GC_ERROR GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                     size_t* piSize)
    {
        if (!g_initialised)
        {
            return fail(GC_ERR_NOT_INITIALIZED, "not initialised");
        }
        if (nameStartsWith("novendor"))
        {
            return fail(GC_ERR_NOT_IMPLEMENTED, "no vendor");
        }
        if (piType != nullptr)
        {
            *piType = INFO_DATATYPE_STRING;
        }
        switch (iInfoCmd)
        {
        case TL_INFO_VENDOR:
            if (nameStartsWith("oversize") && pBuffer != nullptr && piSize != nullptr)
            {
                std::memset(pBuffer, 'V', *piSize);
                *piSize = 1000;
                return GC_ERR_SUCCESS;
            }
            return copyText("TestVendor", pBuffer, piSize);
        case TL_INFO_ID:
            return copyText("TestProducer", pBuffer, piSize);
        default:
            return fail(GC_ERR_NOT_IMPLEMENTED, "command not implemented");
        }
    }

    GC_API_EXPORT GC_ERROR GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
    {
        GC_ERROR code = g_lastCode;
        std::string text = g_lastText;
        if (const char* forced = std::getenv("TESTPRODUCER_LAST_ERROR"))
        {
            std::string value = forced;
            size_t colon = value.find(':');
            code = static_cast<GC_ERROR>(std::atoi(value.substr(0, colon).c_str()));
            text = colon == std::string::npos ? std::string() : value.substr(colon + 1);
            if (text.empty())
            {
                // No text at all: the size query answers 0.
                if (piErrorCode != nullptr)
                {
                    *piErrorCode = code;
                }
                if (piSize != nullptr)
                {
                    *piSize = 0;
                }
                return GC_ERR_SUCCESS;
            }
        }
        if (piErrorCode != nullptr)
        {
            *piErrorCode = code;
        }
        return copyText(text, sErrText, piSize);
    }

    GC_API_EXPORT GC_ERROR TLUpdateInterfaceList(TL_HANDLE, bool8_t* pbChanged, uint64_t)
    {
        return answerChanged(pbChanged);
    }

    GC_API_EXPORT GC_ERROR IFUpdateDeviceList(IF_HANDLE, bool8_t* pbChanged, uint64_t)
    {
        return answerChanged(pbChanged);
    }

    GC_API_EXPORT GC_ERROR KXTLTraceRegisterCallback(KXTL_TRACE_CALLBACK callback)
    {
        logCall("KXTLTraceRegisterCallback");
        g_callback = callback;
        return GC_ERR_SUCCESS;
    }

} // extern "C"
