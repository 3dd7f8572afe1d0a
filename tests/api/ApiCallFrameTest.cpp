// The public call frame as a class with an object registry and a stamped record uses it.
#include "tlconsumer/api/ApiCallFrame.h"

#include <gtest/gtest.h>

#include "tests/support/CaughtException.h"
#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/core/KxapiExceptions.h"

namespace
{

// Exercises the public call frame with a small class whose objects and private records are
// registered in two maps. GetValue runs inside apiCall, where it checks the object, then the
// record's stamp, and only then uses the value. The tests make one of these steps fail at a time
// and compare the exception, the last error, the trace and the gate's counter. Maps, gate and
// trace are global, so changed registrations and trace settings are put back.
ObjectValidMap g_widgetObjects;
ObjectValidMap g_widgetRecords;
UsageGate g_widgetGate;
const ApiClass kWidgetClass{g_widgetGate, "WidgetData", "Access to an invalid WidgetData object."};

struct WidgetData
{
    int64_t creationStamp = 0;
    int value = 7;
};

// A public object with a private record, registered like the library's public classes.
struct Widget
{
    Widget() : data(new WidgetData)
    {
        // The stamp goes into the record before registration, because the map entry and the record
        // must carry the same value for valid to accept it.
        data->creationStamp = objectStampNow();
        objectRegister(this, &g_widgetObjects);
        objectRegisterStamp(data, data->creationStamp, &g_widgetRecords);
    }
    ~Widget()
    {
        // Both entries go before the delete: the stamp is read from the record, and the map must
        // not name freed memory.
        objectUnregister(this, &g_widgetObjects);
        objectUnregisterStamp(data, data->creationStamp, &g_widgetRecords);
        delete data;
    }

    int GetValue()
    {
        return apiCall(
            kWidgetClass, "KXAPI2::Widget::GetValue",
            [&](const ApiCall& call)
            {
                // Must come first: data is a member, so it may be read only once the object is
                // known to be registered.
                call.available(this, g_widgetObjects);
                const WidgetData* record = call.valid(
                    data, g_widgetRecords, [](const WidgetData& r) { return r.creationStamp; });
                if (record->value < 0)
                {
                    // Leaves the code and the formatted text as the last error, from which the
                    // next call makes the exception.
                    reportError(-1013, "Widget", call.method(), "negative %d", record->value);
                    call.failWithLastError(-1013);
                }
                return record->value;
            });
    }

    WidgetData* data;
};

std::string takeLastError(int32_t* code)
{
    CKxString text = getLastError(code);
    return text.GetString() != nullptr ? text.GetString() : "";
}

std::string capturedTrace;
void captureTrace(void*, const char* text, size_t length)
{
    // Appends, so that text from several calls can be searched as one.
    capturedTrace.append(text, length);
}

} // namespace

TEST(ApiCallFrameTest, LiveObjectRunsTheBodyCountedIn)
{
    Widget widget;
    int counted = -1;
    const int value = apiCall(kWidgetClass, "KXAPI2::Widget::Peek",
                              [&](const ApiCall& call)
                              {
                                  EXPECT_STREQ("Peek", call.method());
                                  EXPECT_STREQ("KXAPI2::Widget::Peek", call.function());
                                  std::lock_guard<KxCriticalSection> lock(g_widgetGate.counterLock);
                                  // Read while the call is running, when the frame has counted it
                                  // in; the last check expects zero again.
                                  counted = g_widgetGate.counter;
                                  return widget.data->value;
                              });
    EXPECT_EQ(7, value);
    EXPECT_EQ(1, counted);
    EXPECT_EQ(7, widget.GetValue());
    EXPECT_EQ(0, g_widgetGate.counter);
}

TEST(ApiCallFrameTest, FailedChecksReportAndThrowObjectInvalid)
{
    const bool traceWasOn = g_debugTrace.IsEnabled();
    // The trace object is global, so its settings are saved for the end of the test.
    const uint32_t mask = g_debugTrace.GetMask(), options = g_debugTrace.GetOptions();
    g_debugTrace.SetMask(7);
    g_debugTrace.SetOptions(0);
    g_debugTrace.Enable(true);
    capturedTrace.clear();
    KxPlatform::SetDebugOutputSink(captureTrace, nullptr);

    Widget gone;
    objectUnregister(&gone, &g_widgetObjects); // as its destructor does
    Caught e = caught([&] { gone.GetValue(); });
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("Access to an invalid WidgetData object.", e.description);
    // The record is still registered, so this name shows that the object check stopped the call.
    EXPECT_EQ("objectAvailable", e.function);
    int32_t code = 0;
    takeLastError(&code);
    EXPECT_EQ(-1098, code);
    EXPECT_NE(std::string::npos,
              capturedTrace.find("WidgetData; KXAPI2::Widget::GetValue; Access to an invalid "
                                 "WidgetData object."));

    Widget replaced;
    objectUnregisterStamp(replaced.data, replaced.data->creationStamp, &g_widgetRecords);
    // Same address, other stamp: what a record freed and replaced by a new one would look like.
    objectRegisterStamp(replaced.data, replaced.data->creationStamp + 1, &g_widgetRecords);
    e = caught([&] { replaced.GetValue(); });
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("objectValid", e.function) << "a record whose stamp no longer matches";
    // The destructor unregisters with the stamp stored in the record, so the original entries must
    // be back before the scope ends.
    objectUnregisterStamp(replaced.data, replaced.data->creationStamp + 1, &g_widgetRecords);
    objectRegisterStamp(replaced.data, replaced.data->creationStamp, &g_widgetRecords);
    objectRegister(&gone, &g_widgetObjects);
    // Both calls ended in an exception, yet both were counted out.
    EXPECT_EQ(0, g_widgetGate.counter);

    // EXPECT_ checks do not end the test, so these restoring steps run even after one has failed.
    KxPlatform::SetDebugOutputSink(nullptr, nullptr);
    g_debugTrace.Enable(traceWasOn);
    g_debugTrace.SetMask(mask);
    g_debugTrace.SetOptions(options);
}

TEST(ApiCallFrameTest, FailureThrowsTheClassOfItsCodeWithTheQualifiedName)
{
    Widget widget;
    // The registrations stay intact, so only the body's own test of the value fails.
    widget.data->value = -3;
    const Caught e = caught([&] { widget.GetValue(); });
    EXPECT_EQ("InvalidBufferException", e.type);
    EXPECT_EQ("negative -3", e.description);
    EXPECT_EQ("KXAPI2::Widget::GetValue", e.function);
    int32_t code = 0;
    EXPECT_EQ("", takeLastError(&code)) << "the text was read once, into the exception";
    EXPECT_EQ(-1013, code);
    EXPECT_EQ(0, g_widgetGate.counter);

    // Used without apiCall, to show that fail alone picks the exception class for a code and
    // passes on the qualified name.
    const ApiCheck check(kWidgetClass, "KXAPI2::Widget::Other");
    for (GenTLError c : {-1011, -1007, -1099, -1098})
    {
        const Caught f = caught([&] { check.fail(c, "text"); });
        EXPECT_EQ(exceptionTypeName(c), f.type) << c;
        EXPECT_EQ("KXAPI2::Widget::Other", f.function);
        EXPECT_EQ("text", f.description);
    }
}
