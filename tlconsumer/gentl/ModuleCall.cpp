/*
 * Gives producer calls common checks, error reports and traces, so that the object classes handle
 * failures alike. A ModuleCall stands for one method call on one object and puts both names into
 * its messages. Producer failures come back as KXAPI_ERR_LOW_LEVEL, with the producer's own code
 * and text in the recorded message, while failed checks keep their GenTL code. Texts of unknown
 * length are read in two steps, first the size and then the content.
 */
#include "tlconsumer/gentl/ModuleCall.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "sharedlibs/DebugTrace.h"

using namespace DIVazadeviv::Debug;

// Builds the code's name followed by the producer's text. If the producer gives no size, for
// instance because the module is null, the result is empty.
std::string getProducerErrorText(ProducerHandle producer)
{
    GenTLError code = 0;
    size_t size = 0;
    GenTL_GCGetLastError(producer, &code, nullptr, &size);
    if (size == 0)
    {
        return std::string();
    }
    // A producer asked with a capped size refuses; the text then stays empty.
    const size_t given = std::min(size, kMaxProducerDataSize);
    // The zeroed extra byte ends the text even if the producer fills the whole given size without
    // a terminator.
    std::unique_ptr<char[]> text(new char[given + 1]());
    size = given;
    GenTL_GCGetLastError(producer, &code, text.get(), &size);
    std::string result = errorCodeName(code).get();
    result += ' ';
    result += text.get();
    return result;
}

namespace
{

GenTLError reportFailureV(GenTLError code, const CKxString& objectName, const char* function,
                          const char* format, va_list args)
{
    // Longer messages are cut to 1023 characters. The finished text is passed on through "%s", so
    // a percent sign in it is not read as a format again.
    char message[1024];
    vsnprintf(message, sizeof(message), format, args);
    reportError(code, objectName, function, "%s", message);
    return code;
}

} // namespace

GenTLError reportFailure(GenTLError code, const CKxString& objectName, const char* function,
                         const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportFailureV(code, objectName, function, format, args);
    va_end(args);
    return code;
}

GenTLError reportProducerFailure(ProducerHandle producer, const CKxString& objectName,
                                 const char* function, const char* format, GenTLError result)
{
    // The text is fetched first, before anything else can replace the producer's last error.
    // format must take two strings, the code's name and then this text.
    std::string text = getProducerErrorText(producer);
    reportError(KXAPI_ERR_LOW_LEVEL, objectName.GetString(), function, format,
                errorCodeName(result).get(), text.c_str());
    return KXAPI_ERR_LOW_LEVEL;
}

// text is written only on success and failedStep only on failure, so a caller has to preset
// failedStep if it reads it either way.
GenTLError readTwoStepText(const TextQuery& query, CKxString* text, TextStep* failedStep)
{
    size_t size = 0;
    GenTLError result = query(nullptr, &size);
    // The size comes from the producer, so it is limited before memory is allocated for it.
    if (result == GC_ERR_SUCCESS && size > kMaxProducerDataSize)
    {
        result = GC_ERR_INVALID_BUFFER;
    }
    if (result != GC_ERR_SUCCESS)
    {
        if (failedStep != nullptr)
        {
            *failedStep = TextStep::Size;
        }
        return result;
    }
    // One spare byte keeps the text terminated whatever the producer writes.
    const size_t allocated = size;
    std::unique_ptr<char[]> buffer(new char[allocated + 1]());
    // The spare byte is not offered to the producer. If it first says 8 and then 12, nine bytes
    // were allocated and only 8 are taken as text.
    result = query(buffer.get(), &size);
    if (result != GC_ERR_SUCCESS)
    {
        if (failedStep != nullptr)
        {
            *failedStep = TextStep::Text;
        }
        return result;
    }
    *text = CKxString(buffer.get(), static_cast<int>(std::min(size, allocated)));
    return GC_ERR_SUCCESS;
}

ModuleCall::ModuleCall(ProducerHandle producer, const CKxString& objectName, const char* function)
    : producer(producer), objectName(objectName), function(function)
{
}

// Stops at the first failed check, so a null module hides a null handle or output. Passing null as
// handleText or outputText skips that check.
GenTLError ModuleCall::check(const void* handle, const char* handleText, const void* output,
                             const char* outputText) const
{
    if (producer == nullptr)
    {
        return fail(GC_ERR_ERROR, "Producer handle not valid");
    }
    if (handleText != nullptr && handle == nullptr)
    {
        return fail(GC_ERR_NOT_INITIALIZED, "%s", handleText);
    }
    if (outputText != nullptr && output == nullptr)
    {
        return fail(GC_ERR_INVALID_PARAMETER, "%s", outputText);
    }
    return GC_ERR_SUCCESS;
}

GenTLError ModuleCall::fail(GenTLError code, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    reportFailureV(code, objectName, function, format, args);
    va_end(args);
    return code;
}

GenTLError ModuleCall::producerResult(GenTLError result, const char* format) const
{
    if (result == GC_ERR_SUCCESS)
    {
        return GC_ERR_SUCCESS;
    }
    return reportProducerFailure(producer, objectName, function, format, result);
}

GenTLError ModuleCall::queryInfo(void* buffer, uint64_t* size, const char* format,
                                 const std::function<GenTLError(size_t*)>& query,
                                 GenTLError handedBack) const
{
    // The caller's *size is read only when there is a buffer; a size query starts from 0.
    const size_t given = buffer != nullptr ? static_cast<size_t>(*size) : 0;
    size_t producerSize = given;
    GenTLError result = query(&producerSize);
    // With a buffer of 16 bytes and a reported length of 40, *size becomes 40 and the call fails
    // although the producer reported success.
    if (result == GC_ERR_SUCCESS && buffer != nullptr && producerSize > given)
    {
        // An answer longer than the buffer is not handed out: the caller asks again with the size.
        *size = producerSize;
        if (format == nullptr)
            return KXAPI_ERR_LOW_LEVEL;
        return fail(
            GC_ERR_BUFFER_TOO_SMALL, "The answer of %llu bytes exceeds the buffer of %llu bytes",
            static_cast<unsigned long long>(producerSize), static_cast<unsigned long long>(given));
    }
    // handedBack is one producer code the caller wants to see itself: it is returned unchanged and
    // unrecorded, with the size filled in. Other failures leave *size as it was.
    if (result == GC_ERR_SUCCESS || result == handedBack)
    {
        *size = producerSize;
        return result;
    }
    return format != nullptr ? producerResult(result, format) : KXAPI_ERR_LOW_LEVEL;
}

// The failed step chooses the message, so the record tells whether the size or the text could not
// be read.
GenTLError ModuleCall::readText(const char* sizeFormat, const char* format, const TextQuery& query,
                                CKxString* text) const
{
    TextStep failed = TextStep::Size;
    GenTLError result = readTwoStepText(query, text, &failed);
    return producerResult(result, failed == TextStep::Size ? sizeFormat : format);
}

GenTLError ModuleCall::finishListUpdate(const char* countFunction, const char* countFormat,
                                        const std::function<GenTLError(uint32_t*)>& count,
                                        size_t objects, bool8_t* changed) const
{
    // A change reported by the producer is taken as it is. Otherwise only the counts are compared:
    // 3 counted against 2 objects sets *changed to true.
    if (!*changed)
    {
        uint32_t number = 0;
        GenTLError result = count(&number);
        if (result != GC_ERR_SUCCESS)
        {
            // Reported under countFunction instead of this call's own function name; *changed
            // stays false.
            return ModuleCall(producer, objectName, countFunction)
                .producerResult(result, countFormat);
        }
        if (number != objects)
        {
            *changed = true;
            trace(TraceMaskInformation, "List changed to true");
            return GC_ERR_SUCCESS;
        }
    }
    trace(TraceMaskInformation, "List changed %s", *changed ? "true" : "false");
    return GC_ERR_SUCCESS;
}

void ModuleCall::trace(uint32_t severity, const char* format, ...) const
{
    // Checked before formatting, so a message that is switched off costs almost nothing.
    if (!g_debugTrace.IsEnabled() || (severity & g_debugTrace.GetMask()) == 0)
    {
        return;
    }
    char line[CDebugTrace::kLineSize];
    int prefix = snprintf(line, sizeof(line), "%s; %s; ", textOf(objectName), function);
    if (prefix < 0)
    {
        return;
    }
    // snprintf returns the length it wanted, not what fitted. With a 256-byte line and a prefix of
    // 300, used becomes 255, which leaves room for just the terminator.
    size_t used = std::min(static_cast<size_t>(prefix), sizeof(line) - 1);
    va_list args;
    va_start(args, format);
    vsnprintf(line + used, sizeof(line) - used, format, args);
    va_end(args);
    g_debugTrace.Trace(0, severity, 0, "%s", line);
}

void ModuleCall::trace(uint32_t severity) const
{
    g_debugTrace.Trace(0, severity, 0, "%s; %s", textOf(objectName), function);
}
