// The frame of the public object classes (systems, interfaces, devices, their lists and event
// controls) over the call frame of core: registration of an object and its private record,
// their checks in every call, the destructor's wait, and the failure and trace texts the
// methods share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Lifetime.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/critsect/ObjectValidMap.h"
#include "tlconsumer/api/ApiCallFrame.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/ModuleCall.h"

// A public class's gate, texts and its two registries: its live objects and their records.
struct PublicClass
{
    ApiClass frame;
    ObjectValidMap& objects;
    ObjectValidMap& records;
};

// The creation stamp of a private record; records that are internal objects of their own
// overload it.
template <class Record> int64_t& recordStamp(Record& record)
{
    return record.creationStamp;
}

// The object (in the class's object registry) and its record (in the record registry, with
// the record's creationStamp); throws the -1098 failure of the first check that fails. The
// record pointer is read only once the object is known to be live.
template <class Record>
Record& checkedRecord(const ApiCheck& check, const PublicClass& cls, const void* object,
                      Record* const* recordSlot)
{
    check.available(object, cls.objects);
    return *check.valid(*recordSlot, cls.records, [](Record& live) { return recordStamp(live); });
}

// Runs body(const ApiCall&, Record&) as one public call of cls on object, after the checks of
// the object and its record. Returns what body returns.
template <class Record, class Body>
decltype(auto) publicCall(const PublicClass& cls, const char* function, const void* object,
                          Record* const* recordSlot, Body&& body)
{
    return apiCall(cls.frame, function,
                   [&](const ApiCall& call) -> decltype(auto)
                   {
                       Record& record = checkedRecord(call, cls, object, recordSlot);
                       return std::forward<Body>(body)(call, record);
                   });
}

// Constructor part of a public object: under the class's gate lock makes the record (with its
// creation stamp), registers object and record and runs fill(Record&). When fill throws, both
// registrations are withdrawn and the record freed before the exception passes on.
template <class Record, class Fill>
void constructPublic(const PublicClass& cls, const void* object, Record*& recordSlot, Fill&& fill)
{
    std::lock_guard<KxCriticalSection> gate(cls.frame.gate.gateLock);
    std::unique_ptr<Record> record(new Record);
    recordStamp(*record) = objectStampNow();
    objectRegister(object, &cls.objects);
    objectRegisterStamp(record.get(), recordStamp(*record), &cls.records);
    try
    {
        std::forward<Fill>(fill)(*record);
    }
    catch (...)
    {
        objectUnregister(object, &cls.objects);
        objectUnregisterStamp(record.get(), recordStamp(*record), &cls.records);
        throw;
    }
    recordSlot = record.release();
}

// The frame of a member that ends its object or a part of it (a close, an unregistration, a
// release): the object is checked, then its ending (Ending) is taken outside every gate, so that
// a second ender waits for this one. Each step of the ending is a counted call of its own; joins
// and waits for handlers come between steps and hold no gate. A step after a handler destroyed
// the object throws the failure of a call on a destroyed object.
template <class Record> class PublicEnding
{
public:
    // Throws the object's check failure.
    PublicEnding(const PublicClass& cls, const char* function, const void* object,
                 Record* const* recordSlot)
        : cls(cls), function(function), object(object), recordSlot(recordSlot),
          ending(checked(cls, function, object, recordSlot))
    {
    }

    // Runs body(const ApiCall&, Record&) as one counted call; returns what body returns.
    template <class Body> decltype(auto) step(Body&& body) const
    {
        if (ending.gone())
            ApiCheck(cls.frame, function).failGone();
        return publicCall(cls, function, object, recordSlot, std::forward<Body>(body));
    }

    // The same in the frame of function (a private step of the member, with its own texts).
    template <class Body> decltype(auto) step(const char* stepFunction, Body&& body) const
    {
        if (ending.gone())
            ApiCheck(cls.frame, stepFunction).failGone();
        return publicCall(cls, stepFunction, object, recordSlot, std::forward<Body>(body));
    }

    bool gone() const { return ending.gone(); }
    const char* name() const { return function; }

private:
    static const void* checked(const PublicClass& cls, const char* function, const void* object,
                               Record* const* recordSlot)
    {
        publicCall(cls, function, object, recordSlot, [](const ApiCall&, Record&) {});
        return object;
    }

    const PublicClass& cls;
    const char* function;
    const void* object;
    Record* const* recordSlot;
    Ending ending;
};

// Destructor part of a public object; never throws. The checks (a copy or a destroyed object
// stops here, under the class's gate lock), before(Record&) while still registered,
// unregistration, the wait for the calls counted in before it, after(Record&) and the record
// freed, all under the object's ending (enders that waited for it then find it gone). before and
// after run without any gate lock (they may end threads whose handlers call into the class). A
// failure in before or after is left in the thread's last error and trace; once unregistered the
// record is freed in any case.
template <class Record, class Before, class After>
void destroyPublic(const PublicClass& cls, const char* function, const void* object,
                   Record*& recordSlot, Before&& before, After&& after) noexcept
{
    // Another ending of the object ends first; this one then finds what it left.
    Ending ending(object);
    Record* record = nullptr;
    try
    {
        {
            std::lock_guard<KxCriticalSection> gate(cls.frame.gate.gateLock);
            record = &checkedRecord(ApiCheck(cls.frame, function), cls, object, &recordSlot);
        }
        before(*record);
    }
    catch (...)
    {
        return;
    }
    {
        const UnusedGuard unused =
            waitUntilUnused(cls.frame.gate,
                            [&]
                            {
                                objectUnregister(object, &cls.objects);
                                objectUnregisterStamp(record, recordStamp(*record), &cls.records);
                            });
    }
    try
    {
        after(*record);
    }
    catch (...)
    {
        // Reported where it failed.
    }
    ending.markGone();
    delete record;
    recordSlot = nullptr;
}

// No class-specific work in a destructor step.
struct NoStep
{
    template <class Record> void operator()(Record&) const {}
};

namespace PublicFrame
{

// The trace lines of the public classes: module index 0, level 0.
template <class... Args> void traceInfo(const char* format, const Args&... args)
{
    g_debugTrace.Trace(0, DIVazadeviv::Debug::TraceMaskInformation, 0, format, args...);
}
template <class... Args> void traceError(const char* format, const Args&... args)
{
    g_debugTrace.Trace(0, DIVazadeviv::Debug::TraceMaskError, 0, format, args...);
}
template <class... Args> void traceWarning(const char* format, const Args&... args)
{
    g_debugTrace.Trace(0, DIVazadeviv::Debug::TraceMaskWarning, 0, format, args...);
}

inline const char* text(const CKxString& value)
{
    return value.GetString() != nullptr ? value.GetString() : "";
}

// Throws the exception of a failed internal call (code not 0) with the last-error text.
void check(const ApiCheck& call, GenTLError code);
// The failure of an internal call with a trace line first: the last-error text is read once,
// written as failureFormat (two "%s": traceName, text) at error severity and thrown with code.
[[noreturn]] void failTraced(const ApiCheck& call, GenTLError code, const char* failureFormat,
                             const CKxString& traceName);
// Records code and text (reportError with objectName and function) and throws it.
[[noreturn]] void report(const ApiCheck& call, GenTLError code, const char* objectName,
                         const char* function, const char* text);

// A text item of a module's information in two queries (readTwoStepText): query(&type, null,
// &size) for its size, then query(&type, buffer, &size); the data type is not looked at.
// Returns the status of the query that failed (failedStep: which one), else 0.
template <class Query>
GenTLError readInfoText(Query&& query, std::string* text, TextStep* failedStep = nullptr)
{
    int32_t type = 0;
    CKxString value;
    const GenTLError code = readTwoStepText(
        [&](char* buffer, size_t* size)
        {
            uint64_t given = *size;
            const GenTLError result = query(&type, buffer, &given);
            *size = static_cast<size_t>(given);
            return result;
        },
        &value, failedStep);
    if (code == 0)
        *text = PublicFrame::text(value);
    return code;
}

// The success and failure lines of an information getter: failure "<name>; <Method>; %s",
// success "<name>; <Method>; <Label>: %s", each with the trace name first.
struct InfoTexts
{
    const char* failure;
    const char* success;
};

// The end of an information getter: for a failed read (code not 0) the failure line and the
// exception, else the success line and the text.
KXAPI2::String infoResult(const ApiCheck& call, const CKxString& traceName, const InfoTexts& texts,
                          GenTLError code, const std::string& value);

// An information getter's call: reads the text with query (see readInfoText), then infoResult.
template <class Query>
KXAPI2::String infoText(const ApiCheck& call, const CKxString& traceName, const InfoTexts& texts,
                        Query&& query)
{
    std::string value;
    const GenTLError code = readInfoText(std::forward<Query>(query), &value);
    return infoResult(call, traceName, texts, code, value);
}

} // namespace PublicFrame
