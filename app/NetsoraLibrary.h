// Conversions between the library's texts and exceptions and the program's.
#pragma once

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2String.h"

#include <QString>

// Status codes of the program's operations: the numbers of the library's error codes, one
// per exception class.
enum StatusCode : int
{
    StatusError = -1001,
    StatusNotInitialized = -1002,
    StatusNotImplemented = -1003,
    StatusResourceInUse = -1004,
    StatusAccessDenied = -1005,
    StatusInvalidHandle = -1006,
    StatusNoData = -1008,
    StatusInvalidParameter = -1009,
    StatusAbort = -1012,
    StatusInvalidBuffer = -1013,
    StatusNotAvailable = -1014,
    StatusObjectInvalid = -1098,
    StatusLowLevel = -1099,
};

// The library text as UTF-8. Never fails.
QString qText(const KXAPI2::String& text);
// The text as a library text of its UTF-8 bytes. Never fails.
KXAPI2::String kxText(const QString& text);
// A camera's text whose bytes are Latin-1 (the user-defined name). Never fails.
QString latin1Text(const KXAPI2::String& text);
// The status code an exception of the library stands for (its class names it; StatusError for
// any class without a code of its own). Never fails.
int exceptionCode(KXAPI2::Exceptions::IException& e);
