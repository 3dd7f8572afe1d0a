// The library-wide C functions: last error, producer list, search path and trace switches.
#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/capi/CCloseOrder.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/ProducerObj.h"

using capi::run;

namespace
{

// A bool passed in a 4-byte argument: only its low byte counts.
bool lowByte(int32_t on)
{
    return (on & 0xFF) != 0;
}

// Runs a trace switch; nothing leaves it.
template <class Switch> void traceSwitch(const char* function, Switch&& change) noexcept
{
    run(function,
        [&]() -> int32_t
        {
            change();
            return GC_ERR_SUCCESS;
        });
}

// The registry's load result with the handle written when the registry hands one out; a loaded
// producer's calls are let in (it may stand where a closed module left its slot withdrawn).
int32_t loaded(GenTLError result, CProducerObj* producer, KXAPI2_System** system)
{
    if (producer != nullptr)
    {
        if (result == GC_ERR_SUCCESS)
            SlotWithdrawal::reopen(producer);
        *system = capi::handleOf<KXAPI2_System>(producer);
    }
    return result;
}

} // namespace

int32_t kxapi2_GetLastError(int32_t* code, char* text, uint64_t* size)
{
    return run(__func__,
               [&]() -> int32_t
               {
                   // Refused without a record: the stored error stays the caller's.
                   if (size == nullptr)
                       return GC_ERR_INVALID_PARAMETER;
                   const CKxString stored = peekLastError(code);
                   const GenTLError result = capi::copyStringOut(stored, text, size);
                   // Only a text handed out is gone; a size query or a refused copy keeps it.
                   if (result == GC_ERR_SUCCESS && text != nullptr)
                       getLastError();
                   return result;
               });
}

int32_t kxapi2_UpdateTLProducerList(void)
{
    return run(__func__, [] { return g_consumerBase.UpdateTLProducerList(); });
}

int32_t kxapi2_GetNumTLProducer(uint32_t* count)
{
    return run(__func__,
               [&]() -> int32_t
               {
                   if (count == nullptr)
                       return capi::nullArgument("kxapi2_GetNumTLProducer");
                   *count = g_consumerBase.GetNumTLProducer();
                   return GC_ERR_SUCCESS;
               });
}

int32_t kxapi2_LoadTLProducerByIndex(uint32_t index, KXAPI2_System** system)
{
    return run(__func__,
               [&]() -> int32_t
               {
                   CProducerObj* producer = nullptr;
                   const GenTLError result = g_consumerBase.LoadTLProducerByIndex(
                       index, system != nullptr ? &producer : nullptr);
                   return loaded(result, producer, system);
               });
}

int32_t kxapi2_LoadTLProducer(const char* path, KXAPI2_System** system)
{
    return run(__func__,
               [&]() -> int32_t
               {
                   if (path == nullptr)
                       return capi::nullArgument("kxapi2_LoadTLProducer");
                   CProducerObj* producer = nullptr;
                   const GenTLError result = g_consumerBase.LoadStandAloneTLProducer(
                       CKxString(path), system != nullptr ? &producer : nullptr);
                   return loaded(result, producer, system);
               });
}

int32_t kxapi2_UnloadTLProducer(KXAPI2_System* system)
{
    return capi::onHandle(__func__, system, {},
                          [](CProducerObj& producer)
                          {
                              const auto unload = [&](const std::function<void()>& settle)
                              { return g_consumerBase.UnloadTLProducer(&producer, settle); };
                              // The work below ends only for an unload that takes place: a
                              // refused one leaves it running.
                              if (!g_consumerBase.IsLoadedScannedProducer(&producer))
                                  return unload({});
                              return capi::closeWithWorkBelow(&producer, nullptr, unload);
                          });
}

int32_t kxapi2_SetEnv(const char* path)
{
    return run(__func__,
               [&]() -> int32_t
               {
                   if (path == nullptr)
                       return capi::nullArgument("kxapi2_SetEnv");
                   return g_consumerBase.SetEnv(CKxString(path)) ? GC_ERR_SUCCESS : GC_ERR_ERROR;
               });
}

void kxapi2_TraceEnable(int32_t on)
{
    traceSwitch(__func__, [&] { CConsumerBase::TraceEnable(lowByte(on)); });
}

void kxapi2_TraceActivateMaskError(int32_t on)
{
    traceSwitch(__func__, [&] { CConsumerBase::TraceActivateMaskError(lowByte(on)); });
}

void kxapi2_TraceActivateMaskWarning(int32_t on)
{
    traceSwitch(__func__, [&] { CConsumerBase::TraceActivateMaskWarning(lowByte(on)); });
}

void kxapi2_TraceActivateMaskInformation(int32_t on)
{
    traceSwitch(__func__, [&] { CConsumerBase::TraceActivateMaskInformation(lowByte(on)); });
}

void kxapi2_TraceActivateOutputOptionTimestamp(int32_t on)
{
    traceSwitch(__func__, [&] { CConsumerBase::TraceActivateOutputOptionTimestamp(lowByte(on)); });
}

void kxapi2_TraceActivateOutputOptionTimestampDiff(int32_t on)
{
    traceSwitch(__func__,
                [&] { CConsumerBase::TraceActivateOutputOptionTimestampDiff(lowByte(on)); });
}

void kxapi2_TraceActivateOutputOptionPrefix(int32_t on)
{
    traceSwitch(__func__, [&] { CConsumerBase::TraceActivateOutputOptionPrefix(lowByte(on)); });
}

void kxapi2_TraceActivateOutputToDebugger(int32_t on)
{
    traceSwitch(__func__, [&] { CConsumerBase::TraceActivateOutputToDebugger(lowByte(on)); });
}

void kxapi2_TraceActivateOutputToFile(int32_t on, const char* file)
{
    traceSwitch(__func__,
                [&]
                {
                    CConsumerBase::TraceActivateOutputToFile(
                        lowByte(on),
                        lowByte(on) && file != nullptr ? CKxString(file) : CKxString());
                });
}
