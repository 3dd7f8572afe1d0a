// Public exception classes of libkxapi2_genicam; callers catch KXAPI2::Exceptions::IException&.
#pragma once

#include "KXAPI2String.h"
#include "KxExport.h"

namespace KXAPI2
{
namespace Exceptions
{

// Common base of the exception classes below, abstract because its three text methods are pure
// virtual. The classes derived from it here do not override them, so they are abstract too: they
// serve as catch types, and a thrown object has to be of a further derived class that supplies the
// texts. Catch by reference, since an abstract type cannot be caught by value, and by non-const
// reference, since the text methods are not const. The default visibility of the export marker
// lets a catch in another module match the type.
class KXAPI2_API IException
{
public:
    IException();
    IException(const IException& other);
    // Virtual, so that deleting through an IException pointer runs the destructor of the concrete
    // class.
    virtual ~IException();
    IException& operator=(const IException& other);
    // The text comes back by value, so the caller's String does not depend on the exception
    // object's lifetime.
    virtual String GetErrorDescription() = 0;
    virtual String GetFunctionName() = 0;
    virtual String GetType() = 0;
};

// Sibling of the other classes here, so a handler for one never catches another. A handler for
// IException& matches them all and has to stand after the specific ones.
class KXAPI2_API AbortException : public IException
{
public:
    AbortException();
    AbortException(const AbortException& other);
    virtual ~AbortException();
    AbortException& operator=(const AbortException& other);
};

class KXAPI2_API AccessDeniedException : public IException
{
public:
    AccessDeniedException();
    AccessDeniedException(const AccessDeniedException& other);
    virtual ~AccessDeniedException();
    AccessDeniedException& operator=(const AccessDeniedException& other);
};

// A category of its own despite the general name: catching it does not catch its siblings.
class KXAPI2_API ErrorException : public IException
{
public:
    ErrorException();
    ErrorException(const ErrorException& other);
    virtual ~ErrorException();
    ErrorException& operator=(const ErrorException& other);
};

class KXAPI2_API InvalidBufferException : public IException
{
public:
    InvalidBufferException();
    InvalidBufferException(const InvalidBufferException& other);
    virtual ~InvalidBufferException();
    InvalidBufferException& operator=(const InvalidBufferException& other);
};

class KXAPI2_API InvalidHandleException : public IException
{
public:
    InvalidHandleException();
    InvalidHandleException(const InvalidHandleException& other);
    virtual ~InvalidHandleException();
    InvalidHandleException& operator=(const InvalidHandleException& other);
};

class KXAPI2_API InvalidParameterException : public IException
{
public:
    InvalidParameterException();
    InvalidParameterException(const InvalidParameterException& other);
    virtual ~InvalidParameterException();
    InvalidParameterException& operator=(const InvalidParameterException& other);
};

class KXAPI2_API LowLevelException : public IException
{
public:
    LowLevelException();
    LowLevelException(const LowLevelException& other);
    virtual ~LowLevelException();
    LowLevelException& operator=(const LowLevelException& other);
};

class KXAPI2_API NoDataException : public IException
{
public:
    NoDataException();
    NoDataException(const NoDataException& other);
    virtual ~NoDataException();
    NoDataException& operator=(const NoDataException& other);
};

class KXAPI2_API NotAvailableException : public IException
{
public:
    NotAvailableException();
    NotAvailableException(const NotAvailableException& other);
    virtual ~NotAvailableException();
    NotAvailableException& operator=(const NotAvailableException& other);
};

class KXAPI2_API NotImplementedException : public IException
{
public:
    NotImplementedException();
    NotImplementedException(const NotImplementedException& other);
    virtual ~NotImplementedException();
    NotImplementedException& operator=(const NotImplementedException& other);
};

// Thrown for a live object whose module is not open, such as System::GetInterfaces before Open;
// opening the module removes the cause.
class KXAPI2_API NotInitializedException : public IException
{
public:
    NotInitializedException();
    NotInitializedException(const NotInitializedException& other);
    virtual ~NotInitializedException();
    NotInitializedException& operator=(const NotInitializedException& other);
};

// Thrown when the object itself has ended, such as a released Image, so opening it again is no
// remedy, unlike NotInitializedException.
class KXAPI2_API ObjectInvalidException : public IException
{
public:
    ObjectInvalidException();
    ObjectInvalidException(const ObjectInvalidException& other);
    virtual ~ObjectInvalidException();
    ObjectInvalidException& operator=(const ObjectInvalidException& other);
};

// Thrown for a conflict with a present state, such as Open on an interface that is already open.
class KXAPI2_API ResourceInUseException : public IException
{
public:
    ResourceInUseException();
    ResourceInUseException(const ResourceInUseException& other);
    virtual ~ResourceInUseException();
    ResourceInUseException& operator=(const ResourceInUseException& other);
};

} // namespace Exceptions
} // namespace KXAPI2
