// The exception classes the library throws, one per public exception class.
#pragma once

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/core/LastError.h"

#define KXAPI2_EXCEPTION_IMPL(Name)                                                                \
    class KXAPI2_API Kxapi_##Name : public KXAPI2::Exceptions::Name                                \
    {                                                                                              \
    public:                                                                                        \
        Kxapi_##Name();                                                                            \
        Kxapi_##Name(const char* file, unsigned int line, const char* function,                    \
                     const char* description);                                                     \
        Kxapi_##Name(const Kxapi_##Name& other);                                                   \
        Kxapi_##Name& operator=(const Kxapi_##Name& other);                                        \
        virtual ~Kxapi_##Name();                                                                   \
        virtual KXAPI2::String GetErrorDescription() override;                                     \
        virtual KXAPI2::String GetFunctionName() override;                                         \
        virtual KXAPI2::String GetType() override;                                                 \
                                                                                                   \
    private:                                                                                       \
        KXAPI2::String description;                                                                \
        KXAPI2::String functionName;                                                               \
        KXAPI2::String fileName;                                                                   \
    };

KXAPI2_EXCEPTION_IMPL(AbortException)
KXAPI2_EXCEPTION_IMPL(AccessDeniedException)
KXAPI2_EXCEPTION_IMPL(ErrorException)
KXAPI2_EXCEPTION_IMPL(InvalidBufferException)
KXAPI2_EXCEPTION_IMPL(InvalidHandleException)
KXAPI2_EXCEPTION_IMPL(InvalidParameterException)
KXAPI2_EXCEPTION_IMPL(LowLevelException)
KXAPI2_EXCEPTION_IMPL(NoDataException)
KXAPI2_EXCEPTION_IMPL(NotAvailableException)
KXAPI2_EXCEPTION_IMPL(NotImplementedException)
KXAPI2_EXCEPTION_IMPL(NotInitializedException)
KXAPI2_EXCEPTION_IMPL(ObjectInvalidException)
KXAPI2_EXCEPTION_IMPL(ResourceInUseException)

#undef KXAPI2_EXCEPTION_IMPL

// The GetType text of the class thrown for a code ("ObjectInvalidException" for -1098,
// "ErrorException" for every code without a class of its own).
const char* exceptionTypeName(GenTLError code);

// The code an exception of the library stands for (its class maps back to the code; -1001 for
// ErrorException).
GenTLError exceptionCode(KXAPI2::Exceptions::IException& exception);

// Throws the implementation class that belongs to code, built from the texts given.
[[noreturn]] void throwException(GenTLError code, const char* file, unsigned int line,
                                 const char* function, const char* description);

// Throws the class of code with the calling thread's last-error text (which it consumes).
[[noreturn]] void throwLastError(GenTLError code, const char* file, unsigned int line,
                                 const char* function);

// Throw helpers that pass the source position.
#define KX_THROW(code, function, description)                                                      \
    throwException((code), __FILE__, __LINE__, (function), (description))
#define KX_THROW_LAST_ERROR(code, function) throwLastError((code), __FILE__, __LINE__, (function))
