/*
 * Turns the thread's last error into a std::string, null becoming empty.
 */
#include "tests/support/LastError.h"

#include "tlconsumer/core/LastError.h"

std::string lastErrorText(int32_t* code)
{
    CKxString text = getLastError(code);
    return text.GetString() != nullptr ? text.GetString() : "";
}
