// Status codes and the per-thread last error.
#pragma once

#include "tlconsumer/include/KXAPI2String.h"
#include "sharedlibs/KxString.h"

#include <cstdint>
#include <map>
#include <mutex>

using GenTLError = int32_t;

constexpr GenTLError KXAPI_ERR_OBJECT_INVALID = -1098;
constexpr GenTLError KXAPI_ERR_LOW_LEVEL = -1099;

// One thread's last error.
struct LastErrorEntry
{
    GenTLError code = 0;
    CKxString text;
};

// Keyed by the thread's serial number (KxPlatform::CurrentThreadSerial, never reused).
using LastErrorMap = std::map<uint64_t, LastErrorEntry>;
// Number of threads that have a last-error entry.
size_t lastErrorEntryCount();

// The GenTL name of a code ("GC_ERR_ERROR" ...), "GC_ERR_CUSTOM_ID <code>" for codes of
// -10000 and below, empty otherwise.
KXAPI2::String errorCodeName(GenTLError code);
// The code an error text stands for (first matching substring of a fixed table; -1001 when
// none matches or text is null).
GenTLError errorCodeFromText(const char* text);
// Records a failure as the thread's last error (message cut to 1023 characters) and writes
// the error trace line "<objectName>; <functionName>; <message>".
void reportError(GenTLError code, CKxString objectName, CKxString functionName, const char* format,
                 ...) __attribute__((format(printf, 4, 5)));
void storeLastError(GenTLError code, const CKxString& text);
// The thread's last-error text, handed out once (the stored text is emptied); the code stays
// and is written through codeOut when given.
CKxString getLastError(int32_t* codeOut = nullptr);
// The thread's last error without consuming it.
CKxString peekLastError(int32_t* codeOut = nullptr);
