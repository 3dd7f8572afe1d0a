#pragma once

// What every module method of the producer access shares: the argument checks, the reports of
// failed producer calls, the two-step text reads and the trace lines, all under the object and
// function names of the method.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "sharedlibs/KxString.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

// Largest block a producer or a description may make the library allocate.
constexpr size_t kMaxProducerDataSize = 64u * 1024u * 1024u;

// The text of a string that may have no buffer; never null.
inline const char* textOf(const CKxString& s)
{
    const char* t = s.GetString();
    return t != nullptr ? t : "";
}

// The producer's text for its last error on this thread, prefixed with the name of its code and
// one blank; empty when the producer has no text (or no GCGetLastError).
std::string getProducerErrorText(ProducerHandle producer);

// Records a failure as the thread's last error (reportError) and hands its code back.
GenTLError reportFailure(GenTLError code, const CKxString& objectName, const char* function,
                         const char* format, ...) __attribute__((format(printf, 4, 5)));

// Reports a failed producer call as -1099 (the caller's object and function names) with format
// filled by the name of result and the producer's own text; returns -1099.
GenTLError reportProducerFailure(ProducerHandle producer, const CKxString& objectName,
                                 const char* function, const char* format, GenTLError result);

// A producer text query: query(null, &size) asks for the size, query(buffer, &size) for the text.
using TextQuery = std::function<GenTLError(char* buffer, size_t* size)>;

// Which call of a two-step text read failed.
enum class TextStep
{
    Size,
    Text
};

// Reads a text in two calls, the size first, then the text into a zero-filled buffer of that size.
// The text ends at its first NUL and never reaches beyond the size the producer hands back. A size
// above kMaxProducerDataSize fails the size step with -1013 before anything is allocated. Returns
// the first failing result (failedStep tells which call it was) and leaves text unchanged then.
GenTLError readTwoStepText(const TextQuery& query, CKxString* text, TextStep* failedStep = nullptr);

// The frame of one module method: the producer it calls and the names its reports and trace lines
// carry (the object name is read at each use, so a display name changed meanwhile is the one
// shown).
class ModuleCall
{
public:
    ModuleCall(ProducerHandle producer, const CKxString& objectName, const char* function);

    // The checks that open a module method, in order: the producer module (-1001 "Producer handle
    // not valid"), the module's own handle when handleText is given (-1002 handleText) and an
    // output pointer when outputText is given (-1009 outputText). The first that fails is
    // reported; 0 when all pass.
    GenTLError check(const void* handle, const char* handleText, const void* output = nullptr,
                     const char* outputText = nullptr) const;

    // Records code with the formatted message as the thread's last error; returns code.
    GenTLError fail(GenTLError code, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));

    // 0 for a producer result of 0; otherwise reports it as -1099 with format ("X failed: %s - %s",
    // filled with the name of result and the producer's text) and returns -1099.
    GenTLError producerResult(GenTLError result, const char* format) const;

    // One information query: the producer gets the caller's size when a buffer is given, else 0
    // (a size query); its size is written back on success. A success whose size exceeds the
    // buffer fails with -1016 and that size. A failure is reported with format (see
    // producerResult); without a format it gives -1099 and records nothing. A result of
    // handedBack (other than 0) comes back as it is, with the producer's size, unreported.
    GenTLError queryInfo(void* buffer, uint64_t* size, const char* format,
                         const std::function<GenTLError(size_t*)>& query,
                         GenTLError handedBack = GC_ERR_SUCCESS) const;

    // Two-step text read (readTwoStepText) whose failures are reported with sizeFormat for the
    // size query and format for the text (see producerResult).
    GenTLError readText(const char* sizeFormat, const char* format, const TextQuery& query,
                        CKxString* text) const;

    // Ends a list update (interfaces of a system, devices of an interface) after the producer's
    // own: when the producer reports no change, *changed still becomes true when the producer's
    // count differs from the number of objects the caller holds. A failed count is reported with
    // countFormat under countFunction. Traces the outcome.
    GenTLError finishListUpdate(const char* countFunction, const char* countFormat,
                                const std::function<GenTLError(uint32_t*)>& count, size_t objects,
                                bool8_t* changed) const;

    // Trace line "<object>; <function>; <message>" (or "<object>; <function>" without a format).
    void trace(uint32_t severity, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));
    void trace(uint32_t severity) const;

private:
    ProducerHandle producer;
    const CKxString& objectName;
    const char* function;
};
