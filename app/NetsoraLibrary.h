// Conversions between the library's texts and exceptions and the program's.
#pragma once

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2String.h"

#include <QString>

// The library text as UTF-8. Never fails.
QString qText(const KXAPI2::String& text);
// The text as a library text of its UTF-8 bytes. Never fails.
KXAPI2::String kxText(const QString& text);
// The status code an exception of the library stands for (its class names it; -1001 for any
// class without a code of its own). Never fails.
int exceptionCode(KXAPI2::Exceptions::IException& e);
