/*
 * Turns GenTL error codes into C++ exceptions and back. Each Kxapi_ class made by the macro
 * derives from a class in KXAPI2::Exceptions and adds the description, function and file texts.
 * throwLastError fetches the recorded error text and passes it to throwException, which picks the
 * class from the code; exceptionCode goes the other way by comparing type names. The codes in
 * exceptionTypeName, exceptionCode and throwException must stay in step, or an error would come
 * back under a different code than it was thrown with.
 */
#include "tlconsumer/core/KxapiExceptions.h"

namespace KXAPI2
{
namespace Exceptions
{

IException::IException() = default;
IException::IException(const IException&) = default;
IException::~IException() = default;
// Assignment copies nothing in this class or in the exception classes below it. The texts are
// members of the Kxapi_ classes, which assign them in their own operator=. A data member added at
// this level would be lost on assignment unless these operators were extended.
IException& IException::operator=(const IException&)
{
    return *this;
}

AbortException::AbortException() = default;
AbortException::AbortException(const AbortException& other) = default;
AbortException::~AbortException() = default;
AbortException& AbortException::operator=(const AbortException&)
{
    return *this;
}

AccessDeniedException::AccessDeniedException() = default;
AccessDeniedException::AccessDeniedException(const AccessDeniedException& other) = default;
AccessDeniedException::~AccessDeniedException() = default;
AccessDeniedException& AccessDeniedException::operator=(const AccessDeniedException&)
{
    return *this;
}

ErrorException::ErrorException() = default;
ErrorException::ErrorException(const ErrorException& other) = default;
ErrorException::~ErrorException() = default;
ErrorException& ErrorException::operator=(const ErrorException&)
{
    return *this;
}

InvalidBufferException::InvalidBufferException() = default;
InvalidBufferException::InvalidBufferException(const InvalidBufferException& other) = default;
InvalidBufferException::~InvalidBufferException() = default;
InvalidBufferException& InvalidBufferException::operator=(const InvalidBufferException&)
{
    return *this;
}

InvalidHandleException::InvalidHandleException() = default;
InvalidHandleException::InvalidHandleException(const InvalidHandleException& other) = default;
InvalidHandleException::~InvalidHandleException() = default;
InvalidHandleException& InvalidHandleException::operator=(const InvalidHandleException&)
{
    return *this;
}

InvalidParameterException::InvalidParameterException() = default;
InvalidParameterException::InvalidParameterException(const InvalidParameterException& other) =
    default;
InvalidParameterException::~InvalidParameterException() = default;
InvalidParameterException& InvalidParameterException::operator=(const InvalidParameterException&)
{
    return *this;
}

LowLevelException::LowLevelException() = default;
LowLevelException::LowLevelException(const LowLevelException& other) = default;
LowLevelException::~LowLevelException() = default;
LowLevelException& LowLevelException::operator=(const LowLevelException&)
{
    return *this;
}

NoDataException::NoDataException() = default;
NoDataException::NoDataException(const NoDataException& other) = default;
NoDataException::~NoDataException() = default;
NoDataException& NoDataException::operator=(const NoDataException&)
{
    return *this;
}

NotAvailableException::NotAvailableException() = default;
NotAvailableException::NotAvailableException(const NotAvailableException& other) = default;
NotAvailableException::~NotAvailableException() = default;
NotAvailableException& NotAvailableException::operator=(const NotAvailableException&)
{
    return *this;
}

NotImplementedException::NotImplementedException() = default;
NotImplementedException::NotImplementedException(const NotImplementedException& other) = default;
NotImplementedException::~NotImplementedException() = default;
NotImplementedException& NotImplementedException::operator=(const NotImplementedException&)
{
    return *this;
}

NotInitializedException::NotInitializedException() = default;
NotInitializedException::NotInitializedException(const NotInitializedException& other) = default;
NotInitializedException::~NotInitializedException() = default;
NotInitializedException& NotInitializedException::operator=(const NotInitializedException&)
{
    return *this;
}

ObjectInvalidException::ObjectInvalidException() = default;
ObjectInvalidException::ObjectInvalidException(const ObjectInvalidException& other) = default;
ObjectInvalidException::~ObjectInvalidException() = default;
ObjectInvalidException& ObjectInvalidException::operator=(const ObjectInvalidException&)
{
    return *this;
}

ResourceInUseException::ResourceInUseException() = default;
ResourceInUseException::ResourceInUseException(const ResourceInUseException& other) = default;
ResourceInUseException::~ResourceInUseException() = default;
ResourceInUseException& ResourceInUseException::operator=(const ResourceInUseException&)
{
    return *this;
}

} // namespace Exceptions
} // namespace KXAPI2

// Name serves three purposes: it is pasted into the class name, it names the base class, and #Name
// becomes the text GetType returns. Kxapi_NoDataException thus reports "NoDataException", without
// the prefix, and exceptionCode depends on exactly that spelling. The line number parameter is
// unnamed and not stored. The copy constructor passes other to the base explicitly, while
// operator= assigns just the three texts. The accessors return strings by value, so a caller may
// keep them after the exception is gone.
#define KXAPI2_EXCEPTION_DEFINE(Name)                                                              \
    Kxapi_##Name::Kxapi_##Name() : description("") {}                                              \
    Kxapi_##Name::Kxapi_##Name(const char* file, unsigned int, const char* function,               \
                               const char* text)                                                   \
        : description(text), functionName(function), fileName(file)                                \
    {                                                                                              \
    }                                                                                              \
    Kxapi_##Name::Kxapi_##Name(const Kxapi_##Name& other)                                          \
        : KXAPI2::Exceptions::Name(other), description(other.description),                         \
          functionName(other.functionName), fileName(other.fileName)                               \
    {                                                                                              \
    }                                                                                              \
    Kxapi_##Name& Kxapi_##Name::operator=(const Kxapi_##Name& other)                               \
    {                                                                                              \
        description = other.description;                                                           \
        functionName = other.functionName;                                                         \
        fileName = other.fileName;                                                                 \
        return *this;                                                                              \
    }                                                                                              \
    Kxapi_##Name::~Kxapi_##Name() = default;                                                       \
    KXAPI2::String Kxapi_##Name::GetErrorDescription()                                             \
    {                                                                                              \
        return description;                                                                        \
    }                                                                                              \
    KXAPI2::String Kxapi_##Name::GetFunctionName()                                                 \
    {                                                                                              \
        return functionName;                                                                       \
    }                                                                                              \
    KXAPI2::String Kxapi_##Name::GetType()                                                         \
    {                                                                                              \
        return KXAPI2::String(#Name);                                                              \
    }

// Thirteen classes: one for each of the twelve codes with a class of their own, and ErrorException
// for the rest. A new class needs a line here as well as entries in the code mappings below.
KXAPI2_EXCEPTION_DEFINE(AbortException)
KXAPI2_EXCEPTION_DEFINE(AccessDeniedException)
KXAPI2_EXCEPTION_DEFINE(ErrorException)
KXAPI2_EXCEPTION_DEFINE(InvalidBufferException)
KXAPI2_EXCEPTION_DEFINE(InvalidHandleException)
KXAPI2_EXCEPTION_DEFINE(InvalidParameterException)
KXAPI2_EXCEPTION_DEFINE(LowLevelException)
KXAPI2_EXCEPTION_DEFINE(NoDataException)
KXAPI2_EXCEPTION_DEFINE(NotAvailableException)
KXAPI2_EXCEPTION_DEFINE(NotImplementedException)
KXAPI2_EXCEPTION_DEFINE(NotInitializedException)
KXAPI2_EXCEPTION_DEFINE(ObjectInvalidException)
KXAPI2_EXCEPTION_DEFINE(ResourceInUseException)

const char* exceptionTypeName(GenTLError code)
{
    // The names must match the macro arguments above letter for letter, since exceptionCode
    // compares them with GetType. They are string literals, so the returned pointer stays valid
    // and must not be freed.
    switch (code)
    {
    case -1002:
        return "NotInitializedException";
    case -1003:
        return "NotImplementedException";
    case -1004:
        return "ResourceInUseException";
    case -1005:
        return "AccessDeniedException";
    case -1006:
        return "InvalidHandleException";
    case -1008:
        return "NoDataException";
    case -1009:
        return "InvalidParameterException";
    case -1012:
        return "AbortException";
    case -1013:
        return "InvalidBufferException";
    case -1014:
        return "NotAvailableException";
    case -1098:
        return "ObjectInvalidException";
    case -1099:
        return "LowLevelException";
    // Takes -1001 and any code without a case, such as -1007 or -1010.
    default:
        return "ErrorException";
    }
}

// Finds the code by type name instead of by a cast, so it works through the IException interface
// alone. The reference is not const because GetType is not a const method. Codes that share
// ErrorException cannot be told apart afterwards: -1010 is thrown as ErrorException and comes back
// as -1001.
GenTLError exceptionCode(KXAPI2::Exceptions::IException& exception)
{
    // Each code listed needs its own case in exceptionTypeName. If -1010 were added here alone,
    // its name would fall to the default "ErrorException", and every ErrorException would then be
    // reported as -1010 instead of -1001.
    static const GenTLError kCodesWithClass[] = {-1002, -1003, -1004, -1005, -1006, -1008,
                                                 -1009, -1012, -1013, -1014, -1098, -1099};
    // Fetched once before the loop, since each GetType call builds a new string. The comparison
    // below uses String's operator== for C strings, so it compares characters and not pointers.
    const KXAPI2::String type = exception.GetType();
    for (GenTLError code : kCodesWithClass)
        if (type == exceptionTypeName(code))
            return code;
    // Reached by ErrorException and by any type name that is not in the table.
    return -1001;
}

// Does not return: each case throws, and so does the default. Exceptions are thrown by value as
// the concrete Kxapi_ class, so a handler can catch that class, its KXAPI2::Exceptions base, or a
// further base by reference.
void throwException(GenTLError code, const char* file, unsigned int line, const char* function,
                    const char* description)
{
    // Null texts become empty ones here, so the constructors below are given readable C strings
    // whichever class is chosen.
    file = file ? file : "";
    function = function ? function : "";
    description = description ? description : "";
    switch (code)
    {
    case -1002:
        throw Kxapi_NotInitializedException(file, line, function, description);
    case -1003:
        throw Kxapi_NotImplementedException(file, line, function, description);
    case -1004:
        throw Kxapi_ResourceInUseException(file, line, function, description);
    case -1005:
        throw Kxapi_AccessDeniedException(file, line, function, description);
    case -1006:
        throw Kxapi_InvalidHandleException(file, line, function, description);
    case -1008:
        throw Kxapi_NoDataException(file, line, function, description);
    case -1009:
        throw Kxapi_InvalidParameterException(file, line, function, description);
    case -1012:
        throw Kxapi_AbortException(file, line, function, description);
    case -1013:
        throw Kxapi_InvalidBufferException(file, line, function, description);
    case -1014:
        throw Kxapi_NotAvailableException(file, line, function, description);
    case -1098:
        throw Kxapi_ObjectInvalidException(file, line, function, description);
    case -1099:
        throw Kxapi_LowLevelException(file, line, function, description);
    // Even 0 would end here and throw an ErrorException, so the code has to be tested for success
    // before this function is called.
    default:
        throw Kxapi_ErrorException(file, line, function, description);
    }
}

// The code selects the class and the recorded error supplies the description; nothing here checks
// that they belong together. Call it before another operation can record a different error.
void throwLastError(GenTLError code, const char* file, unsigned int line, const char* function)
{
    // Held in a local because GetString points into it: the characters must stay alive while
    // throwException builds the exception from them. The local is destroyed as the exception
    // leaves this function.
    CKxString text = getLastError();
    throwException(code, file, line, function, text.GetString());
}
