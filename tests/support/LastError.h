// The calling thread's last error for test expectations.
#pragma once

#include <cstdint>
#include <string>

// The thread's last-error text, handed out once like getLastError (the text is emptied); its code
// through code when given.
std::string lastErrorText(int32_t* code = nullptr);
