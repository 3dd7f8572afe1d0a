/*
 * SimGevControl.h - control entry of the simulated GigE Vision producer simgev.cti.
 * Tests reach it with dlsym(module, "SimGev_Control"); the commands are described in
 * sim/README.md.
 */
#ifndef SIMGEV_CONTROL_H
#define SIMGEV_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* Runs one command. The reply follows the GenTL size convention: a null reply asks for
     * the size (NUL counted), a too small one gives GC_ERR_BUFFER_TOO_SMALL (-1016) with the
     * needed size. The command runs in every case; "reply" hands out the last reply again. */
    typedef int32_t (*PSimGevControl)(const char* command, char* reply, size_t* replySize);

#define SIMGEV_CONTROL_NAME "SimGev_Control"
#define SIMGEV_CONFIG_VARIABLE "SIMGEV_CONFIG"
/* When set, names a file that the producer keeps holding its network: one line per interface
 * ("interface ID ADDRESS MASK") and per camera ("camera ID INTERFACE ADDRESS MASK"). */
#define SIMGEV_NETWORK_FILE_VARIABLE "SIMGEV_NETWORK_FILE"

#ifdef __cplusplus
}
#endif

#endif /* SIMGEV_CONTROL_H */
