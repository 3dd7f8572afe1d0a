// Helpers shared by the module tests: the scripted producer and a minimal module object.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sharedlibs/Platform.h"
#include "tests/gentl/GentlModuleFakeProducer.h"
#include "tests/support/LastError.h"
#include "tests/support/TraceCapture.h"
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

// Fixture with a module port of the given name on the scripted producer's port handle.
class FakePortTest : public FakeProducerTest
{
protected:
    explicit FakePortTest(const char* portName) : portName(portName) {}
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        port.reset(new IPortIface(portName, producer));
        port->setPortHandle(fakePortHandle());
    }
    const char* portName;
    std::unique_ptr<IPortIface> port;
};

} // namespace gentltest
