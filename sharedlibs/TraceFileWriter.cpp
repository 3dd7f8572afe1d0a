#include "sharedlibs/DebugTrace.h"

namespace DIVazadeviv
{
namespace Debug
{

// The log-file writer is not built yet: file lines are dropped.
ITraceFileWriter* CreateTraceFileWriter()
{
    return nullptr;
}

} // namespace Debug
} // namespace DIVazadeviv
