// Built only against libkxapi2_genicam.so: what callers of the shared library can use.
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2String.h"
#include "tlconsumer/core/KxapiExceptions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{

// Gives the handle of the copy that is already in the process: with RTLD_NOLOAD, dlopen loads
// nothing and returns null when the library is not resident. The static keeps the first result for
// later calls.
void* library()
{
    static void* handle = dlopen(KX_BIN_DIR "/libkxapi2_genicam.so", RTLD_NOW | RTLD_NOLOAD);
    return handle;
}

} // namespace

// A handler matches by typeinfo, so the catch works only if the library and this program agree on
// the typeinfo of the thrown class and of its interface base. Hiding either one in the library
// would break callers that catch by interface.
TEST(LibraryExportsTest, ExceptionThrownByLibraryCodeIsCaughtAsInterface)
{
    // The constructor and the typeinfo come from the shared library.
    try
    {
        throw Kxapi_ObjectInvalidException("f.cpp", 1, "objectAvailable",
                                           "Access to an invalid Node object.");
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        EXPECT_STREQ("ObjectInvalidException", e.GetType().get());
        EXPECT_STREQ("Access to an invalid Node object.", e.GetErrorDescription().get());
        EXPECT_STREQ("objectAvailable", e.GetFunctionName().get());
    }
}

TEST(LibraryExportsTest, PublicClassesExportedInternalsHidden)
{
    void* lib = library();
    // Stops here on null because glibc treats a null handle as RTLD_DEFAULT, and the lookups below
    // would then search the whole process instead of this library.
    ASSERT_NE(nullptr, lib) << dlerror();
    // The names are mangled, so they pin signatures as well as names: SetInt ends in El because
    // int64_t is long on 64-bit Linux, and another parameter type would make the lookup fail. The
    // long RegisterPnPEventHandler entry is one name in two adjacent literals; a comma between
    // them would split it into two wrong names.
    const char* exported[] = {
        "_ZTIN6KXAPI210Exceptions10IExceptionE",             // typeinfo IException
        "_ZTIN6KXAPI210Exceptions22ObjectInvalidExceptionE", // typeinfo ObjectInvalidException
        "_ZTI28Kxapi_ObjectInvalidException",                // typeinfo of the thrown class
        "_ZN6KXAPI26StringC1EPKc",                           // String(const char*)
        "_ZN6KXAPI26StringD1Ev",                             // ~String()
        "_ZN6KXAPI24Node6SetIntEl",                          // Node::SetInt(int64_t)
        "_ZN6KXAPI27NodeMap7GetNodeENS_6StringE",            // NodeMap::GetNode(String)
        "_ZNK6KXAPI27NodeMap8iteratorneERKS1_",              // NodeMap::iterator::operator!=
        "_ZN6KXAPI27NodeMap8iteratorppEi",                   // NodeMap::iterator::operator++(int)
        "_ZN6KXAPI27_pairnmC1Ev",                            // _pairnm()
        "_ZN6KXAPI25INode7GetNodeENS_6StringE",              // INode::GetNode(String)
        "_ZTIN6KXAPI25INodeE",                               // typeinfo INode
        "_ZN6KXAPI210SystemList22CreateInstanceFromPathENS_6StringE",
        "_ZN6KXAPI210SystemList15ReleaseInstanceEv",
        "_ZN6KXAPI210SystemList11m_pInstanceE", // the one list, a static data member
        "_ZN6KXAPI210SystemList8iteratorppEi",  // SystemList::iterator::operator++(int)
        "_ZN6KXAPI26SystemC1ENS_6StringE",      // System(String path)
        "_ZN6KXAPI26System13GetInterfacesEv",
        "_ZTIN6KXAPI26SystemE", // typeinfo System
        "_ZN6KXAPI213InterfaceList7RefreshEm",
        "_ZNK6KXAPI213InterfaceList8iteratorneERKS1_",
        "_ZN6KXAPI26_pairiC1ERKS0_", // _pairi(const _pairi&)
        "_ZN6KXAPI29Interface10GetDevicesEv",
        "_ZN6KXAPI210DeviceList8iteratorptEv", // DeviceList::iterator::operator->
        "_ZN6KXAPI26Device13GetRemoteNodeENS_6StringE",
        "_ZN6KXAPI26Device10WriteStackEv",
        "_ZN6KXAPI26Events12EventControl12GetEventModeEv",
        "_ZN6KXAPI26Events12EventControl19RegisterCustomEventEm",
        "_ZN6KXAPI26Events21InterfaceEventControl23RegisterPnPEventHandlerEPvPFvS2_PNS0_"
        "8PnPEventEE",
        "_ZN6KXAPI26Events21InterfaceEventControl11GetPnPEventEPNS0_8PnPEventEm",
        "_ZN6KXAPI26Events8PnPEventC1Ev",
        "_ZN6KXAPI26Events18DeviceEventControl19RegisterDeviceEventENS0_9EventModeE",
        "_ZN6KXAPI26Events11DeviceEvent7GetNameEv",
        "_ZN6KXAPI25Trace6EnableEb", // Trace::Enable(bool)
        // Plain names of the flat entries.
        "extT",
        "getE",
        "setE",
        "readPortR",
        "writePortR",
    };
    // A lookup through the handle covers the library and its dependencies, not the test program,
    // so symbols that this program defines itself cannot satisfy it.
    for (const char* name : exported)
        EXPECT_NE(nullptr, dlsym(lib, name)) << name;
    // Global variables such as g_debugTrace are listed plainly because variables at global scope
    // are not mangled, while functions carry their parameter types. An entry has to follow its
    // symbol when that is renamed or its signature changes, since dlsym also returns null for a
    // name that does not exist.
    const char* hidden[] = {
        "_ZN9CKxStringC1EPKc", // CKxString(const char*)
        "g_debugTrace",
        "_Z11reportErrori9CKxStringS_PKcz",
        "_ZN12CGenicamNode11getValueIntEPl", // the engine behind Node
        "g_systemUsageGate",
        "g_deviceObjRegistry",
        "g_pnpEventUsageGate",
        "savedGenTLPath",
        "_Z14exceptionCodeRN6KXAPI210Exceptions10IExceptionE",
    };
    for (const char* name : hidden)
        EXPECT_EQ(nullptr, dlsym(lib, name)) << name;
}
