// The library's process-wide objects that others rely on at start-up and tear-down, built in
// the order of sharedlibs/InitOrder.h and destroyed in reverse.
#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/InitOrder.h"
#include "tlconsumer/core/LastError.h"

DIVazadeviv::Debug::CDebugTrace g_debugTrace
    KX_INIT_ORDER(KX_INIT_DEBUG_TRACE)("kxapi2_genicam", DIVazadeviv::Debug::TraceOutputDebugger);
