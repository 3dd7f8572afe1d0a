// The frame of the public methods: count the call in on its class's gate, check that the
// objects it works on are still registered, run the one operation, and turn a failure into the
// exception of its status code.
#pragma once

#include <cstdint>
#include <utility>

#include "tlconsumer/critsect/ObjectValidMap.h"
#include "tlconsumer/core/ApiCallGuard.h"
#include "tlconsumer/core/LastError.h"

// A public class's part in the frame: the gate its calls count in on and the texts that its
// failed validity checks report.
struct ApiClass
{
    UsageGate& gate;
    const char* registryName; // object name of a failed check ("Node", "SystemMap")
    const char* message;      // text of a failed check ("Access to an invalid Node object.")
};

// The validity checks and failures of one public method (or destructor) of a class.
class ApiCheck
{
public:
    // function: the qualified method name ("KXAPI2::Node::SetInt"), a text that outlives the
    // check.
    ApiCheck(const ApiClass& cls, const char* function) : cls(cls), qualified(function) {}

    const char* function() const { return qualified; }
    // The bare method name ("SetInt").
    const char* method() const;

    // Returns when object is registered; otherwise records -1098 with the class's texts and
    // throws ObjectInvalidException (function name "objectAvailable").
    void available(const void* object, const ObjectValidMap& registry) const;
    // available, then the stamp that stampOf reads from the (now known live) object must be
    // the registered one, else -1098 and ObjectInvalidException ("objectValid"). Returns object.
    template <class T, class StampOf>
    T* valid(T* object, const ObjectValidMap& registry, StampOf&& stampOf) const
    {
        available(object, registry);
        checkStamp(object, registry, std::forward<StampOf>(stampOf)(*object));
        return object;
    }

    // Throws the exception class of code with description and this method's qualified name.
    [[noreturn]] void fail(GenTLError code, const char* description) const;
    // The failure of a check on an object that is gone (-1098, the class's texts).
    [[noreturn]] void failGone() const;
    // The same with the thread's last-error text, which it consumes.
    [[noreturn]] void failWithLastError(GenTLError code) const;

private:
    void checkStamp(const void* object, const ObjectValidMap& registry, int64_t stamp) const;

    const ApiClass& cls;
    const char* qualified;
};

// One public call in progress: counted in on its class's gate while it lives.
class ApiCall : public ApiCheck
{
public:
    ApiCall(const ApiClass& cls, const char* function) : ApiCheck(cls, function), guard(cls.gate) {}

private:
    CApiCallGuard guard;
};

// Runs body(const ApiCall&) as one public call of cls: the call is counted in on the class's
// gate until body ends, however it ends; body makes the call's checks, its one operation, its
// trace lines and its failure (ApiCheck::fail). Returns what body returns.
template <class Body> decltype(auto) apiCall(const ApiClass& cls, const char* function, Body&& body)
{
    const ApiCall call(cls, function);
    return std::forward<Body>(body)(call);
}
