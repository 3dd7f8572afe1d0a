// Helpers shared by the module tests: the scripted producer, a minimal module object and
// capture of the trace lines.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "GentlModuleFakeProducer.h"
#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/GenTLModule.h"

namespace gentltest
{

// The scripted producer, loaded once for the whole run.
struct FakeProducer
{
    ProducerHandle module = nullptr;
    FakePortState* state = nullptr;
    FakeEventScript* events = nullptr;
};

inline FakeProducer& fakeProducer()
{
    static FakeProducer producer = []
    {
        FakeProducer p;
        int error = 0;
        std::string text;
        p.module = KxPlatform::LoadModule(KX_BIN_DIR "/libgentlfakeport.so", error, text);
        if (p.module != nullptr)
        {
            auto fn = reinterpret_cast<FakePortStateFunction>(
                KxPlatform::FindSymbol(p.module, "FakePort_State"));
            p.state = fn != nullptr ? fn() : nullptr;
            auto events = reinterpret_cast<FakeEventScriptFunction>(
                KxPlatform::FindSymbol(p.module, "FakeEvent_Script"));
            p.events = events != nullptr ? events() : nullptr;
        }
        return p;
    }();
    return producer;
}

// Fixture with a reset scripted producer.
class FakeProducerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeProducer& p = fakeProducer();
        ASSERT_NE(p.module, nullptr) << "libgentlfakeport.so not loadable";
        ASSERT_NE(p.state, nullptr);
        producer = p.module;
        fake = p.state;
        fake->reset();
        ASSERT_NE(p.events, nullptr);
        events = p.events;
        events->clear();
        getLastError(nullptr);
    }
    ProducerHandle producer = nullptr;
    FakePortState* fake = nullptr;
    FakeEventScript* events = nullptr;
};

// The smallest module object: its handle is whatever the test sets.
class TestModule : public CGenTLModule
{
public:
    TestModule(std::string portName, ProducerHandle producer, std::string vendor = "Kalvor")
        : CGenTLModule(std::move(portName), producer, std::move(vendor))
    {
    }
    void* getHandle() override { return handle; }
    void* handle = nullptr;
    using CGenTLModule::displayName;
    using CGenTLModule::eventParser;
    bool stackingNow() const { return stacking; }
};

inline PortHandle fakePortHandle()
{
    return reinterpret_cast<PortHandle>(static_cast<uintptr_t>(0x5000));
}

// Collects the trace lines of the library while it lives (all severities, no time stamps).
class TraceCapture
{
public:
    TraceCapture()
    {
        savedMask = g_debugTrace.GetMask();
        savedOptions = g_debugTrace.GetOptions();
        savedEnabled = g_debugTrace.IsEnabled();
        g_debugTrace.SetMask(7);
        g_debugTrace.SetOptions(0);
        g_debugTrace.Enable(true);
        KxPlatform::SetDebugOutputSink(&TraceCapture::sink, this);
    }
    ~TraceCapture()
    {
        KxPlatform::SetDebugOutputSink(nullptr, nullptr);
        g_debugTrace.Enable(savedEnabled);
        g_debugTrace.SetMask(savedMask);
        g_debugTrace.SetOptions(savedOptions);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(lock);
        return captured;
    }
    bool contains(const std::string& text)
    {
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static void sink(void* context, const char* text, size_t length)
    {
        TraceCapture* self = static_cast<TraceCapture*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->captured.emplace_back(text, length);
    }
    std::mutex lock;
    std::vector<std::string> captured;
    uint32_t savedMask = 0;
    uint32_t savedOptions = 0;
    bool savedEnabled = false;
};

inline std::string lastErrorText(int32_t* code = nullptr)
{
    CKxString text = getLastError(code);
    return text.GetString() != nullptr ? text.GetString() : "";
}

} // namespace gentltest
