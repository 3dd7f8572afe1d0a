// A program that uses the library's globals the way an application does and then simply ends,
// so that the tests can watch start-up and tear-down of the globals from outside.
//   lifecycle-check open-device: loads the first producer on the search path, opens its
//       system, interface SimIf0 and device SimGev-KX0001, and exits with all of it open.
//   lifecycle-check trace TEXT: writes TEXT into the trace (set up at load) and exits.
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"
#include "tlconsumer/core/LastError.h"

#include <cstdio>
#include <cstring>

namespace
{

int fail(const char* step, GenTLError code)
{
    fprintf(stderr, "%s failed with %d: %s\n", step, code, getLastError().GetString());
    return 2;
}

int openDeviceAndExit()
{
    GenTLError rc = g_consumerBase.UpdateTLProducerList();
    if (rc != GC_ERR_SUCCESS || g_consumerBase.GetNumTLProducer() == 0)
        return fail("UpdateTLProducerList", rc);
    CProducerObj* producer = nullptr;
    if ((rc = g_consumerBase.LoadTLProducerByIndex(0, &producer)) != GC_ERR_SUCCESS)
        return fail("LoadTLProducerByIndex", rc);
    if ((rc = producer->open()) != GC_ERR_SUCCESS)
        return fail("open", rc);
    bool8_t changed = false;
    if ((rc = producer->UpdateInterfaceList(&changed, 1000)) != GC_ERR_SUCCESS)
        return fail("UpdateInterfaceList", rc);
    CInterfaceObj* iface = nullptr;
    if ((rc = producer->OpenInterface("SimIf0", &iface)) != GC_ERR_SUCCESS)
        return fail("OpenInterface", rc);
    if ((rc = iface->UpdateDeviceList(&changed, 1000)) != GC_ERR_SUCCESS)
        return fail("UpdateDeviceList", rc);
    CDeviceObj* device = nullptr;
    if ((rc = iface->OpenDevice("SimGev-KX0001", DEVICE_ACCESS_CONTROL, &device)) != GC_ERR_SUCCESS)
        return fail("OpenDevice", rc);
    printf("device open\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "open-device") == 0)
        return openDeviceAndExit();
    if (argc == 3 && strcmp(argv[1], "trace") == 0)
    {
        CConsumerBase::ExtendedTrace(1, argv[2]);
        return 0;
    }
    fprintf(stderr, "usage: lifecycle-check open-device | trace TEXT\n");
    return 1;
}
