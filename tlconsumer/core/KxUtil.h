// Platform helpers with CKxString values for the producer registry and the description loader.
#pragma once

#include "sharedlibs/KxString.h"

#include <cstdio>

// Makes path the current directory; true on success.
bool changeDir(const CKxString& path);
// True when both are equal after upper-casing ASCII a to z.
bool equalsNoCase(const CKxString& a, const CKxString& b);
// The current directory; empty when it cannot be read.
CKxString getCurrentDir();
// Value of an environment variable; empty when name is null or the variable is unset.
CKxString getEnv(const char* name);
// Absolute form of path; empty when it cannot be formed.
CKxString getFullPath(const CKxString& path);
// Opens path for binary reading; null on failure.
FILE* openFileRead(const CKxString& path);
// Sets the producer search-path variable (KxPlatform::kGenTLPathVariable) to paths; on
// failure records -1001 ("base", "setEnv") and returns false.
bool setEnv(const CKxString& paths);
