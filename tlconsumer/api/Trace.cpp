// KXAPI2::Trace: each member hands its switch to the producer registry's trace control.
#include "tlconsumer/include/KXAPI2Trace.h"

#include "tlconsumer/gentl/ConsumerBase.h"

namespace KXAPI2
{

// Each switch goes to a call on the CConsumerBase class, not on an object, and this member keeps
// nothing of it: two Trace objects change the same trace settings.
void Trace::ActivateMaskError(bool on)
{
    CConsumerBase::TraceActivateMaskError(on);
}

void Trace::ActivateMaskWarning(bool on)
{
    CConsumerBase::TraceActivateMaskWarning(on);
}

void Trace::ActivateMaskInformation(bool on)
{
    CConsumerBase::TraceActivateMaskInformation(on);
}

void Trace::ActivateOutputOptionPrefix(bool on)
{
    CConsumerBase::TraceActivateOutputOptionPrefix(on);
}

void Trace::ActivateOutputOptionTimestamp(bool on)
{
    CConsumerBase::TraceActivateOutputOptionTimestamp(on);
}

void Trace::ActivateOutputOptionTimestampDiff(bool on)
{
    CConsumerBase::TraceActivateOutputOptionTimestampDiff(on);
}

void Trace::ActivateOutputToDebugger(bool on)
{
    CConsumerBase::TraceActivateOutputToDebugger(on);
}

// The path is converted and handed on whatever the switch says, so with on false the callee still
// gets the text the caller passed.
void Trace::ActivateOutputToFile(bool on, String path)
{
    CConsumerBase::TraceActivateOutputToFile(on, CKxString(path.get()));
}

void Trace::Enable(bool on)
{
    CConsumerBase::TraceEnable(on);
}

} // namespace KXAPI2
