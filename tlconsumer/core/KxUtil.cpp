/*
 * Wraps platform calls on directories, paths, files and environment variables so that they work
 * with CKxString. A null pointer from GetString is caught before it reaches such a call, and
 * failure is told by false, a null pointer or an empty string.
 */
#include "tlconsumer/core/KxUtil.h"

#include "sharedlibs/Platform.h"
#include "tlconsumer/core/LastError.h"

#include <cerrno>
#include <string>
#include <unistd.h>

bool changeDir(const CKxString& path)
{
    const char* p = path.GetString();
    return p && *p && chdir(p) == 0;
}

bool equalsNoCase(const CKxString& a, const CKxString& b)
{
    // The comparison upper-cases copies, so the arguments stay as they were.
    CKxString ua(a.GetString(), a.GetLength());
    CKxString ub(b.GetString(), b.GetLength());
    ua.MakeUpper();
    ub.MakeUpper();
    return ua == ub;
}

CKxString getCurrentDir()
{
    return CKxString(KxPlatform::CurrentDirectory().c_str());
}

CKxString getEnv(const char* name)
{
    std::string value;
    if (!KxPlatform::GetEnv(name, value))
        return CKxString();
    return CKxString(value.c_str());
}

CKxString getFullPath(const CKxString& path)
{
    const char* p = path.GetString();
    if (!p)
        return CKxString();
    return CKxString(KxPlatform::FullPath(p).c_str());
}

FILE* openFileRead(const CKxString& path)
{
    const char* p = path.GetString();
    if (!p || !*p)
        return nullptr;
    return fopen(p, "rb");
}

bool setEnv(const CKxString& paths)
{
    const char* value = paths.GetString();
    // Cleared first so that an older error is not reported; if the call fails without setting
    // errno, the message shows EINVAL.
    errno = 0;
    if (KxPlatform::SetEnv(KxPlatform::kGenTLPathVariable, value ? value : ""))
        return true;
    reportError(-1001, "base", "setEnv", "set environment variable failed with %d",
                errno ? errno : EINVAL);
    return false;
}
