/* The flat C interface of libkxapi2_genicam: opaque handles, int32 status codes (0 success,
 * GenTL error codes otherwise), texts copied into caller buffers. Compiles as C11 and as C++.
 *
 * Texts: a function with (char* buffer, uint64_t* size) fills buffer with a zero-terminated text.
 * A null buffer asks for the size: *size becomes the needed size (terminating zero included).
 * A buffer whose stated size is too small gets -1013 (invalid buffer) and nothing; for the texts
 * the library holds, *size then tells the needed size. Texts read from a producer follow the
 * producer's rules (-1099 when it refuses). A null size pointer or null out-pointer gives -1009;
 * a null handle -1006. Every failure leaves a code and a text for kxapi2_GetLastError. No
 * function lets an exception out. */
#ifndef KXAPI2C_H
#define KXAPI2C_H

#include "KxExport.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct KXAPI2_System KXAPI2_System;
    typedef struct KXAPI2_Interface KXAPI2_Interface;
    typedef struct KXAPI2_Device KXAPI2_Device;
    typedef struct KXAPI2_NodeMap KXAPI2_NodeMap;
    typedef struct KXAPI2_Node KXAPI2_Node;
    typedef struct KXAPI2_Event KXAPI2_Event;
    typedef struct KXAPI2_DataStream KXAPI2_DataStream;
    typedef struct KXAPI2_Buffer KXAPI2_Buffer;
    typedef struct KXAPI2_ImageProcessor KXAPI2_ImageProcessor;
    typedef struct KXAPI2_Image KXAPI2_Image;

    /* Handler of filled buffers, on the data stream's own thread: (control, buffer). */
    typedef void (*KXAPI2_NewBufferHandler)(void* control, KXAPI2_Buffer* buffer);
    /* Handler of device or PnP events, on the event object's own thread: (owner, user data). */
    typedef void (*KXAPI2_EventHandler)(void* owner, void* userData);

    /* ---- Last error ----------------------------------------------------------------------- */

    /* The calling thread's last error: its code through code (when not null) and its text by
     * the text rules. The text is cleared only by a successful copy. -1009 for a null size. */
    KXAPI2_API int32_t kxapi2_GetLastError(int32_t* code, char* text, uint64_t* size);

    /* ---- Producer list, search path, trace ------------------------------------------------ */

    /* Scans the working directory and the producer search path: 0; -1099 when probing a
     * producer failed. */
    KXAPI2_API int32_t kxapi2_UpdateTLProducerList(void);
    /* Number of producers found by the scans: 0; -1009 for a null pointer. */
    KXAPI2_API int32_t kxapi2_GetNumTLProducer(uint32_t* count);
    /* Loads the scanned producer at index: 0; -1004 already loaded (the handle is written all
     * the same); -1009 null out-pointer or index out of range; -1001 the file would not load;
     * -1099 the producer's initialisation failed. */
    KXAPI2_API int32_t kxapi2_LoadTLProducerByIndex(uint32_t index, KXAPI2_System** system);
    /* Loads the producer file at path outside the scanned list: 0; -1004 already loaded; -1009
     * null argument or file not found; -1001 would not load; -1099 initialisation failed. */
    KXAPI2_API int32_t kxapi2_LoadTLProducer(const char* path, KXAPI2_System** system);
    /* Closes, unloads and frees a scanned producer: it leaves the scanned list (the indices of
     * the producers after it move down by one), and its handle and those of its modules must
     * not be used again; a rescan lists the file anew. 0; -1002 not loaded; -1009 not in the
     * scanned list; -1099 the producer's close failed. */
    KXAPI2_API int32_t kxapi2_UnloadTLProducer(KXAPI2_System* system);
    /* Replaces the producer search path variable: 0; -1001 when it cannot be set; -1009 null. */
    KXAPI2_API int32_t kxapi2_SetEnv(const char* path);

    /* Trace switches (only the low byte of on counts); none fails. */
    KXAPI2_API void kxapi2_TraceEnable(int32_t on);
    KXAPI2_API void kxapi2_TraceActivateMaskError(int32_t on);
    KXAPI2_API void kxapi2_TraceActivateMaskWarning(int32_t on);
    KXAPI2_API void kxapi2_TraceActivateMaskInformation(int32_t on);
    KXAPI2_API void kxapi2_TraceActivateOutputOptionTimestamp(int32_t on);
    KXAPI2_API void kxapi2_TraceActivateOutputOptionTimestampDiff(int32_t on);
    KXAPI2_API void kxapi2_TraceActivateOutputOptionPrefix(int32_t on);
    KXAPI2_API void kxapi2_TraceActivateOutputToDebugger(int32_t on);
    /* file is used only when on; a null file switches the file output on without a file. */
    KXAPI2_API void kxapi2_TraceActivateOutputToFile(int32_t on, const char* file);

    /* ---- Systems -------------------------------------------------------------------------- */

    /* Producer texts; the producer's code on failure (-1099). */
    KXAPI2_API int32_t KXAPI2_System_GetID(KXAPI2_System* system, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetVendor(KXAPI2_System* system, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetModel(KXAPI2_System* system, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetVersion(KXAPI2_System* system, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetTLType(KXAPI2_System* system, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetFileName(KXAPI2_System* system, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetPathName(KXAPI2_System* system, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetDisplayName(KXAPI2_System* system, char* text,
                                                    uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetInterfaceDisplayName(KXAPI2_System* system,
                                                             const char* interfaceId, char* text,
                                                             uint64_t* size);
    KXAPI2_API int32_t KXAPI2_System_GetInterfaceTLType(KXAPI2_System* system,
                                                        const char* interfaceId, char* text,
                                                        uint64_t* size);
    /* Opens the system: 0; -1004 already open; -1099 producer failure. */
    KXAPI2_API int32_t KXAPI2_System_Open(KXAPI2_System* system);
    /* Closes the system (0 also when it was not open). */
    KXAPI2_API int32_t KXAPI2_System_Close(KXAPI2_System* system);
    /* -1002 system not open; -1099 producer failure. */
    KXAPI2_API int32_t KXAPI2_System_GetNumInterfaces(KXAPI2_System* system, uint32_t* count);
    /* Library text; -1002 not open; the producer's failure code. */
    KXAPI2_API int32_t KXAPI2_System_GetInterfaceID(KXAPI2_System* system, uint32_t index,
                                                    char* text, uint64_t* size);
    /* *changed is also true when the interface count changed; -1002 not open. */
    KXAPI2_API int32_t KXAPI2_System_UpdateInterfaceList(KXAPI2_System* system, uint8_t* changed,
                                                         uint64_t timeoutMs);
    /* -1004 that interface is already open; -1099 producer failure. */
    KXAPI2_API int32_t KXAPI2_System_OpenInterface(KXAPI2_System* system, const char* interfaceId,
                                                   KXAPI2_Interface** iface);
    /* Closes and deletes the interface with its devices: -1009 not one of the system's. */
    KXAPI2_API int32_t KXAPI2_System_CloseInterface(KXAPI2_System* system, KXAPI2_Interface* iface);
    /* Node access of the module: -1009 no such node; -1002 no node map. */
    KXAPI2_API int32_t KXAPI2_System_GetNode(KXAPI2_System* system, const char* name,
                                             KXAPI2_Node** node);
    KXAPI2_API int32_t KXAPI2_System_GetNodeMap(KXAPI2_System* system, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_System_GetNodeMapFlat(KXAPI2_System* system,
                                                    KXAPI2_NodeMap** nodeMap);

    /* ---- Interfaces ----------------------------------------------------------------------- */

    /* Producer texts; the producer's code on failure (-1099). */
    KXAPI2_API int32_t KXAPI2_Interface_GetID(KXAPI2_Interface* iface, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Interface_GetDisplayName(KXAPI2_Interface* iface, char* text,
                                                       uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Interface_GetTLType(KXAPI2_Interface* iface, char* text,
                                                  uint64_t* size);
    /* -1002 interface not open; -1099 producer failure. */
    KXAPI2_API int32_t KXAPI2_Interface_GetNumDevices(KXAPI2_Interface* iface, uint32_t* count);
    /* Library text; the producer's failure code. */
    KXAPI2_API int32_t KXAPI2_Interface_GetDeviceID(KXAPI2_Interface* iface, uint32_t index,
                                                    char* text, uint64_t* size);
    /* Producer texts of a device by ID; the producer's code on failure (-1099). */
    KXAPI2_API int32_t KXAPI2_Interface_GetDeviceVendor(KXAPI2_Interface* iface,
                                                        const char* deviceId, char* text,
                                                        uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Interface_GetDeviceModel(KXAPI2_Interface* iface,
                                                       const char* deviceId, char* text,
                                                       uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Interface_GetDeviceTLType(KXAPI2_Interface* iface,
                                                        const char* deviceId, char* text,
                                                        uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Interface_GetDeviceDisplayName(KXAPI2_Interface* iface,
                                                             const char* deviceId, char* text,
                                                             uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Interface_GetDeviceSerialNumber(KXAPI2_Interface* iface,
                                                              const char* deviceId, char* text,
                                                              uint64_t* size);
    /* "RW", "RO", "NA" or "Unknown"; *size 0 or a null text asks for the size. */
    KXAPI2_API int32_t KXAPI2_Interface_GetDeviceAccessStatus(KXAPI2_Interface* iface,
                                                              const char* deviceId, char* text,
                                                              uint64_t* size);
    /* *changed is also true when the device count changed; -1002 not open. */
    KXAPI2_API int32_t KXAPI2_Interface_UpdateDeviceList(KXAPI2_Interface* iface, uint8_t* changed,
                                                         uint64_t timeoutMs);
    /* Opens for control, exclusively or read-only: -1004 already open; -1099 refused. */
    KXAPI2_API int32_t KXAPI2_Interface_OpenDevice(KXAPI2_Interface* iface, const char* deviceId,
                                                   KXAPI2_Device** device);
    KXAPI2_API int32_t KXAPI2_Interface_OpenDeviceExclusive(KXAPI2_Interface* iface,
                                                            const char* deviceId,
                                                            KXAPI2_Device** device);
    KXAPI2_API int32_t KXAPI2_Interface_OpenDeviceReadOnly(KXAPI2_Interface* iface,
                                                           const char* deviceId,
                                                           KXAPI2_Device** device);
    /* A device object for the ID, not opened: the interface's failure code. */
    KXAPI2_API int32_t KXAPI2_Interface_CreateDevice(KXAPI2_Interface* iface, const char* deviceId,
                                                     KXAPI2_Device** device);
    /* Closes the device (its handle stays valid and is reused by a later open): -1009 not one
     * of the interface's. */
    KXAPI2_API int32_t KXAPI2_Interface_CloseDevice(KXAPI2_Interface* iface, KXAPI2_Device* device);
    /* Always -1003. */
    KXAPI2_API int32_t KXAPI2_Interface_CancelGetPnPEvent(KXAPI2_Interface* iface);
    /* Node access of the module: -1009 no such node; -1002 no node map. */
    KXAPI2_API int32_t KXAPI2_Interface_GetNode(KXAPI2_Interface* iface, const char* name,
                                                KXAPI2_Node** node);
    KXAPI2_API int32_t KXAPI2_Interface_GetNodeMap(KXAPI2_Interface* iface,
                                                   KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Interface_GetNodeMapFlat(KXAPI2_Interface* iface,
                                                       KXAPI2_NodeMap** nodeMap);

    /* ---- Devices -------------------------------------------------------------------------- */

    /* Producer texts; the producer's code on failure (-1099). */
    KXAPI2_API int32_t KXAPI2_Device_GetID(KXAPI2_Device* device, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Device_GetVendor(KXAPI2_Device* device, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Device_GetModel(KXAPI2_Device* device, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Device_GetTLType(KXAPI2_Device* device, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Device_GetDisplayName(KXAPI2_Device* device, char* text,
                                                    uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Device_GetSerialNumber(KXAPI2_Device* device, char* text,
                                                     uint64_t* size);
    /* "RW", "RO", "NA" or "Unknown" as opened; *size 0 or a null text asks for the size. */
    KXAPI2_API int32_t KXAPI2_Device_GetAccessStatus(KXAPI2_Device* device, char* text,
                                                     uint64_t* size);
    /* The camera's description (library text): -1002 device not open. */
    KXAPI2_API int32_t KXAPI2_Device_GetRemoteConfigurationFile(KXAPI2_Device* device, char* text,
                                                                uint64_t* size);
    /* Always 0 for a valid handle. */
    KXAPI2_API int32_t KXAPI2_Device_IsOpen(KXAPI2_Device* device, uint8_t* open);
    /* -1002 not open; -1099 producer failure. */
    KXAPI2_API int32_t KXAPI2_Device_GetNumDataStreams(KXAPI2_Device* device, uint32_t* count);
    /* Library text; the producer's failure code. */
    KXAPI2_API int32_t KXAPI2_Device_GetDataStreamID(KXAPI2_Device* device, uint32_t index,
                                                     char* text, uint64_t* size);
    /* -1004 that stream is already open (or its close is under way); -1099 refused by the
       producer. */
    KXAPI2_API int32_t KXAPI2_Device_OpenDataStream(KXAPI2_Device* device, const char* streamId,
                                                    KXAPI2_DataStream** stream);
    /* Closes and deletes the stream (its handle becomes invalid; its buffers stay the
     * caller's): -1009 not one of the device's. */
    KXAPI2_API int32_t KXAPI2_Device_CloseDataStream(KXAPI2_Device* device,
                                                     KXAPI2_DataStream* stream);
    /* The camera's node map: -1002 device not open; -1001 no such node. */
    KXAPI2_API int32_t KXAPI2_Device_GetRemoteNode(KXAPI2_Device* device, const char* name,
                                                   KXAPI2_Node** node);
    KXAPI2_API int32_t KXAPI2_Device_GetRemoteNodeMap(KXAPI2_Device* device,
                                                      KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Device_GetRemoteNodeMapFlat(KXAPI2_Device* device,
                                                          KXAPI2_NodeMap** nodeMap);
    /* Collects the camera register writes until WriteStack: -1002 not open. */
    KXAPI2_API int32_t KXAPI2_Device_StartStacking(KXAPI2_Device* device);
    KXAPI2_API int32_t KXAPI2_Device_WriteStack(KXAPI2_Device* device);
    /* Node access of the device module: -1009 no such node; -1002 no node map. */
    KXAPI2_API int32_t KXAPI2_Device_GetNode(KXAPI2_Device* device, const char* name,
                                             KXAPI2_Node** node);
    KXAPI2_API int32_t KXAPI2_Device_GetNodeMap(KXAPI2_Device* device, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Device_GetNodeMapFlat(KXAPI2_Device* device,
                                                    KXAPI2_NodeMap** nodeMap);
    /* Always -1003 (device events: KXAPI2_GetCurrentEvent). */
    KXAPI2_API int32_t KXAPI2_Device_GetCurrentEvent(KXAPI2_Device* device, KXAPI2_Event* event,
                                                     uint64_t timeoutMs);
    KXAPI2_API int32_t KXAPI2_Device_CancelGetDeviceEvent(KXAPI2_Device* device);

    /* ---- Node maps and nodes ---------------------------------------------------------------- */

    /* Number of entries; 0. */
    KXAPI2_API int32_t KXAPI2_NodeMap_getNodeCount(KXAPI2_NodeMap* nodeMap, uint64_t* count);
    /* By name (in an enumeration's entry map also by symbolic value): -1009 not found. */
    KXAPI2_API int32_t KXAPI2_NodeMap_getNode(KXAPI2_NodeMap* nodeMap, const char* name,
                                              KXAPI2_Node** node);
    /* Writes whether the name is found; 0. */
    KXAPI2_API int32_t KXAPI2_NodeMap_getNodePresent(KXAPI2_NodeMap* nodeMap, const char* name,
                                                     uint8_t* present);
    /* The entry with that index: -1001 when none has it. */
    KXAPI2_API int32_t KXAPI2_NodeMap_getNodeByIndex(KXAPI2_NodeMap* nodeMap, uint64_t index,
                                                     KXAPI2_Node** node);

    /* Node reads and writes: -1001 with the node's reason as last error, or with "Access to an
     * invalid Node object." for a node whose map has ended (a chunk or device-event feature
     * that refers to its camera's features fails so once the camera is closed). */
    KXAPI2_API int32_t KXAPI2_Node_getInt(KXAPI2_Node* node, int64_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getIntMin(KXAPI2_Node* node, int64_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getIntMax(KXAPI2_Node* node, int64_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getIntInc(KXAPI2_Node* node, int64_t* value);
    /* An integer node answers its integer value. */
    KXAPI2_API int32_t KXAPI2_Node_getDouble(KXAPI2_Node* node, double* value);
    KXAPI2_API int32_t KXAPI2_Node_getDoubleMin(KXAPI2_Node* node, double* value);
    KXAPI2_API int32_t KXAPI2_Node_getDoubleMax(KXAPI2_Node* node, double* value);
    KXAPI2_API int32_t KXAPI2_Node_getDoubleInc(KXAPI2_Node* node, double* value);
    KXAPI2_API int32_t KXAPI2_Node_getDoublePrecision(KXAPI2_Node* node, int64_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getMaxStringLength(KXAPI2_Node* node, int64_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getEventID(KXAPI2_Node* node, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getBool(KXAPI2_Node* node, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getAvailable(KXAPI2_Node* node, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getImplemented(KXAPI2_Node* node, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getLocked(KXAPI2_Node* node, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Node_isDone(KXAPI2_Node* node, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Node_isSelector(KXAPI2_Node* node, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Node_getNodeMap(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Node_getNodeMapFlat(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Node_getEnumNodeMap(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Node_getSelectedFeatures(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Node_execute(KXAPI2_Node* node);
    KXAPI2_API int32_t KXAPI2_Node_setInt(KXAPI2_Node* node, int64_t value);
    /* An integer node takes the value truncated toward zero and fails as setInt does (NaN and
     * values beyond the int64 range are out of range, also where a Float's value or a
     * converter's result goes to an integer register). */
    KXAPI2_API int32_t KXAPI2_Node_setDouble(KXAPI2_Node* node, double value);
    /* Only the low byte of value counts. */
    KXAPI2_API int32_t KXAPI2_Node_setBool(KXAPI2_Node* node, int32_t value);
    KXAPI2_API int32_t KXAPI2_Node_setString(KXAPI2_Node* node, const char* value);
    /* Writes the text by the node's kind. */
    KXAPI2_API int32_t KXAPI2_Node_setValue(KXAPI2_Node* node, const char* value);
    /* Node texts (library texts): -1001 with the node's reason or for a node whose map has
     * ended (as above); -1013 buffer too small. */
    KXAPI2_API int32_t KXAPI2_Node_getName(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getDisplayname(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getDescription(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getToolTip(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getAlias(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getExtension(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getInterface(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getRepresentation(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getVisibility(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getCurrentAccessMode(KXAPI2_Node* node, char* text,
                                                        uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getImposedAccessMode(KXAPI2_Node* node, char* text,
                                                        uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getUnit(KXAPI2_Node* node, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Node_getString(KXAPI2_Node* node, char* text, uint64_t* size);
    /* The value as text by the node's kind. */
    KXAPI2_API int32_t KXAPI2_Node_getValue(KXAPI2_Node* node, char* text, uint64_t* size);
    /* Writes whether the node has a unit; 0 (-1001 for a node whose map has ended). */
    KXAPI2_API int32_t KXAPI2_Node_hasUnit(KXAPI2_Node* node, uint8_t* hasUnit);

    /* ---- Data streams --------------------------------------------------------------------- */

    /* Stream information; the stream's code on failure (-1099 producer, -1002 not bound). */
    KXAPI2_API int32_t KXAPI2_DataStream_GetNumDelivered(KXAPI2_DataStream* stream,
                                                         uint64_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetNumUnderrun(KXAPI2_DataStream* stream, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetNumAnnounced(KXAPI2_DataStream* stream,
                                                         uint64_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetNumQueued(KXAPI2_DataStream* stream, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetNumAwaitDelivery(KXAPI2_DataStream* stream,
                                                             uint64_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetNumStarted(KXAPI2_DataStream* stream, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetPayloadSize(KXAPI2_DataStream* stream, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetIsGrabbing(KXAPI2_DataStream* stream, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_DataStream_GetDefinesPayloadSize(KXAPI2_DataStream* stream,
                                                               uint8_t* value);
    /* Producer text; the producer's code on failure (-1099). */
    KXAPI2_API int32_t KXAPI2_DataStream_GetTLType(KXAPI2_DataStream* stream, char* text,
                                                   uint64_t* size);
    /* Announces the buffer (its own memory, else memory of the producer): the stream's code. */
    KXAPI2_API int32_t KXAPI2_DataStream_AnnounceBuffer(KXAPI2_DataStream* stream,
                                                        KXAPI2_Buffer* buffer);
    /* Revokes the buffer and hands back its user object (when userObj is not null): -1009 for
     * a buffer the stream does not hold. */
    KXAPI2_API int32_t KXAPI2_DataStream_RevokeBuffer(KXAPI2_DataStream* stream,
                                                      KXAPI2_Buffer* buffer, void** userObj);
    /* -1009 for a buffer the stream does not hold. */
    KXAPI2_API int32_t KXAPI2_DataStream_QueueBuffer(KXAPI2_DataStream* stream,
                                                     KXAPI2_Buffer* buffer);
    /* The announced buffer at index: the stream's code. */
    KXAPI2_API int32_t KXAPI2_DataStream_GetBufferID(KXAPI2_DataStream* stream, uint32_t index,
                                                     KXAPI2_Buffer** buffer);
    /* Waits for the next filled buffer: -1011 on time-out or cancel. */
    KXAPI2_API int32_t KXAPI2_DataStream_GetFilledBuffer(KXAPI2_DataStream* stream,
                                                         KXAPI2_Buffer** buffer,
                                                         uint64_t timeoutMs);
    /* Ends a running wait within one slice; 0. */
    KXAPI2_API int32_t KXAPI2_DataStream_CancelGetFilledBuffer(KXAPI2_DataStream* stream);
    /* Acquisition and queues: the stream's code (-1099 producer refusal). */
    KXAPI2_API int32_t KXAPI2_DataStream_StartAcquisition(KXAPI2_DataStream* stream,
                                                          uint64_t numImages);
    KXAPI2_API int32_t KXAPI2_DataStream_StartAcquisitionContinuous(KXAPI2_DataStream* stream);
    KXAPI2_API int32_t KXAPI2_DataStream_StopAcquisition(KXAPI2_DataStream* stream);
    KXAPI2_API int32_t KXAPI2_DataStream_AbortAcquisition(KXAPI2_DataStream* stream);
    KXAPI2_API int32_t KXAPI2_DataStream_FlushInputToOutputQueue(KXAPI2_DataStream* stream);
    KXAPI2_API int32_t KXAPI2_DataStream_DiscardOutputBuffers(KXAPI2_DataStream* stream);
    KXAPI2_API int32_t KXAPI2_DataStream_FlushAllToInputQueue(KXAPI2_DataStream* stream);
    KXAPI2_API int32_t KXAPI2_DataStream_FlushUnqueuedToInputQueue(KXAPI2_DataStream* stream);
    KXAPI2_API int32_t KXAPI2_DataStream_DiscardAllBuffers(KXAPI2_DataStream* stream);
    /* Hands every filled buffer to handler on the stream's own thread: -1009 null handler or
     * control; -1002 stream not bound; -1001 the thread did not start. */
    KXAPI2_API int32_t KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(
        KXAPI2_DataStream* stream, void* control, KXAPI2_NewBufferHandler handler);
    /* Node access of the stream module: -1009 no such node; -1002 no node map. */
    KXAPI2_API int32_t KXAPI2_DataStream_GetNode(KXAPI2_DataStream* stream, const char* name,
                                                 KXAPI2_Node** node);
    KXAPI2_API int32_t KXAPI2_DataStream_GetNodeMap(KXAPI2_DataStream* stream,
                                                    KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_DataStream_GetNodeMapFlat(KXAPI2_DataStream* stream,
                                                        KXAPI2_NodeMap** nodeMap);

    /* ---- Buffers -------------------------------------------------------------------------- */

    /* A buffer whose memory the producer allocates at announcement; 0 (-1009 null out). */
    KXAPI2_API int32_t KXAPI2_CreateBuffer(KXAPI2_Buffer** buffer);
    KXAPI2_API int32_t KXAPI2_CreateBufferWithUserPtr(KXAPI2_Buffer** buffer, void* userObj);
    /* A buffer over the caller's memory of memSize bytes (which stays the caller's). */
    KXAPI2_API int32_t KXAPI2_CreateBufferWithExternalMemory(KXAPI2_Buffer** buffer, void* memory,
                                                             uint64_t memSize, void* userObj);
    /* Deletes the buffer, revoking it first when still announced (waits while its data stream is
     * being closed); null is ignored; 0. */
    KXAPI2_API int32_t KXAPI2_DeleteBuffer(KXAPI2_Buffer* buffer, int32_t unused);
    /* Buffer information: -1014 for a buffer in no stream or whose stream is being closed; else
     * the stream's code. */
    KXAPI2_API int32_t KXAPI2_Buffer_GetMemPtr(KXAPI2_Buffer* buffer, void** value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetMemSize(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetUserPtr(KXAPI2_Buffer* buffer, void** value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetTimestamp(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetNewData(KXAPI2_Buffer* buffer, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetIsQueued(KXAPI2_Buffer* buffer, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetIsAcquiring(KXAPI2_Buffer* buffer, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetIsIncomplete(KXAPI2_Buffer* buffer, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetSizeFilled(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetWidth(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetHeight(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetXOffset(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetYOffset(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetXPadding(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetYPadding(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetFrameID(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetImagePresent(KXAPI2_Buffer* buffer, uint8_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetImageOffset(KXAPI2_Buffer* buffer, uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetDeliveredImageHeight(KXAPI2_Buffer* buffer,
                                                             uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetDeliveredChunkPayloadSize(KXAPI2_Buffer* buffer,
                                                                  uint64_t* value);
    KXAPI2_API int32_t KXAPI2_Buffer_GetChunkLayoutID(KXAPI2_Buffer* buffer, uint64_t* value);
    /* Producer texts; the stream's code on failure. */
    KXAPI2_API int32_t KXAPI2_Buffer_GetTLType(KXAPI2_Buffer* buffer, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_Buffer_GetFileName(KXAPI2_Buffer* buffer, char* text, uint64_t* size);
    /* The pixel format's name (library text): -1014 when there is none. */
    KXAPI2_API int32_t KXAPI2_Buffer_GetPixelFormat(KXAPI2_Buffer* buffer, char* text,
                                                    uint64_t* size);
    /* "Unknown", "Image", "RawData", "File", "ChunkData" or "CustomID_<n>" (library text). */
    KXAPI2_API int32_t KXAPI2_Buffer_GetPayloadType(KXAPI2_Buffer* buffer, char* text,
                                                    uint64_t* size);
    /* The chunk features of the delivered buffer: -1001 before it is announced. */
    KXAPI2_API int32_t KXAPI2_Buffer_GetChunkNodeMapFlat(KXAPI2_Buffer* buffer,
                                                         KXAPI2_NodeMap** nodeMap);
    /* Node access of the buffer module: -1009 no such node; -1002 no node map. */
    KXAPI2_API int32_t KXAPI2_Buffer_GetNode(KXAPI2_Buffer* buffer, const char* name,
                                             KXAPI2_Node** node);
    KXAPI2_API int32_t KXAPI2_Buffer_GetNodeMap(KXAPI2_Buffer* buffer, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Buffer_GetNodeMapFlat(KXAPI2_Buffer* buffer,
                                                    KXAPI2_NodeMap** nodeMap);

    /* ---- Events ----------------------------------------------------------------------------- */

    /* An event object: type 1 (new buffer, a null handle), 4 (device event) or 1000 (PnP);
     * -1009 for other types. */
    KXAPI2_API int32_t KXAPI2_CreateEvent(int32_t type, KXAPI2_Event** event);
    /* Deletes the event object in *event (null is ignored); -1009 for types other than 1, 4 and
     * 1000 or above, or an object of another type. */
    KXAPI2_API int32_t KXAPI2_ReleaseEvent(int32_t type, KXAPI2_Event** event);
    /* module: a system, interface, device, data stream or buffer handle. Registers the event
     * type with the module; the GenTL event handle goes to *eventHandle. The module's code
     * (-1002 device not open); a registration whose event buffer cannot be set up is withdrawn
     * (-1099 or -1001). */
    KXAPI2_API int32_t KXAPI2_RegisterEvent(void* module, int32_t type, void** eventHandle,
                                            int32_t mode);
    KXAPI2_API int32_t KXAPI2_UnregisterEvent(void* module, int32_t type);
    /* Waits for one event of the module into the event object: -1011 on time-out, -1001 when
     * the caller registered no event on the module. */
    KXAPI2_API int32_t KXAPI2_GetCurrentEvent(void* module, KXAPI2_Event* event,
                                              uint64_t timeoutMs);
    /* Calls the one handler given for each event of module, on the event object's thread:
     * -1009 when both or neither handler is given or module and userData are both null; -1001
     * when the thread did not start. */
    KXAPI2_API int32_t KXAPI2_RegisterNewEventHandler(KXAPI2_Event* event, void* module,
                                                      void* owner,
                                                      KXAPI2_EventHandler deviceEventHandler,
                                                      KXAPI2_EventHandler pnpEventHandler,
                                                      int32_t unused, void* userData);
    /* PnP event data: 1 device added, any other value removed; -1014 before the first event. */
    KXAPI2_API int32_t KXAPI2_PnPEvent_GetPnPType(KXAPI2_Event* event, int64_t* type);
    KXAPI2_API int32_t KXAPI2_PnPEvent_GetId(KXAPI2_Event* event, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_PnPEvent_GetSerialNumber(KXAPI2_Event* event, char* text,
                                                       uint64_t* size);
    /* Device event data: -1008 before an event; -1014 name or time stamp not available. */
    KXAPI2_API int32_t KXAPI2_DeviceEvent_GetId(KXAPI2_Event* event, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_DeviceEvent_GetName(KXAPI2_Event* event, char* text, uint64_t* size);
    KXAPI2_API int32_t KXAPI2_DeviceEvent_GetTimeStamp(KXAPI2_Event* event, uint64_t* timeStamp);

    /* ---- Image processor and images -------------------------------------------------------- */

    /* The process-wide processor: -1014 (and a null handle) when the image library is missing;
     * -1009 null out-pointer. */
    KXAPI2_API int32_t kxapi2_LoadImgProcessor(KXAPI2_ImageProcessor** processor);
    /* Deletes the processor (release the images first); 0. */
    KXAPI2_API int32_t kxapi2_UnloadImgProcessor(int32_t unused);
    /* Library text: -1014 when the image library is missing. */
    KXAPI2_API int32_t KXAPI2_ImageProcessor_GetVersion(KXAPI2_ImageProcessor* processor,
                                                        char* text, uint64_t* size);
    /* An image over the caller's memory: -1009 for parameters out of range (a size above
     * 32 bits included); -1001 with a null handle when no image results. */
    KXAPI2_API int32_t KXAPI2_ImageProcessor_CreateImage(KXAPI2_ImageProcessor* processor,
                                                         uint32_t width, uint32_t height,
                                                         const char* pixelFormat, void* buffer,
                                                         uint64_t bufferSize, KXAPI2_Image** image);
    /* A new image of source in pixelFormat: -1001 with a null handle when refused. */
    KXAPI2_API int32_t KXAPI2_ImageProcessor_CreateTransformedImage(
        KXAPI2_ImageProcessor* processor, KXAPI2_Image* source, const char* pixelFormat,
        KXAPI2_Image** image);
    /* Node access of the processor: the caught failure's code. */
    KXAPI2_API int32_t KXAPI2_ImageProcessor_GetNodeMap(KXAPI2_ImageProcessor* processor,
                                                        KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_ImageProcessor_GetNodeMapFlat(KXAPI2_ImageProcessor* processor,
                                                            KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Image_GetWidth(KXAPI2_Image* image, uint32_t* width);
    KXAPI2_API int32_t KXAPI2_Image_GetHeight(KXAPI2_Image* image, uint32_t* height);
    /* Library text. */
    KXAPI2_API int32_t KXAPI2_Image_GetPixelformat(KXAPI2_Image* image, char* text, uint64_t* size);
    /* The image's memory: -1001 (null written) when it has none. */
    KXAPI2_API int32_t KXAPI2_Image_GetBuffer(KXAPI2_Image* image, void** buffer);
    /* Bytes the image needs in pixelFormat: -1001 when refused (nothing written). */
    KXAPI2_API int32_t KXAPI2_Image_GetTransformBufferLength(KXAPI2_Image* image,
                                                             const char* pixelFormat,
                                                             uint32_t* length);
    /* A new image in pixelFormat; *converted is always written: -1001 (null) when refused. */
    KXAPI2_API int32_t KXAPI2_Image_TransformImage(KXAPI2_Image* image, const char* pixelFormat,
                                                   KXAPI2_Image** converted);
    /* Converts into the caller's memory: -1001 when refused (a size above 32 bits included). */
    KXAPI2_API int32_t KXAPI2_Image_TransformImageToBuffer(KXAPI2_Image* image,
                                                           const char* pixelFormat, void* buffer,
                                                           uint64_t bufferSize);
    /* Deletes the image (memory given at creation stays the caller's); null is ignored; 0. */
    KXAPI2_API int32_t KXAPI2_Image_Release(KXAPI2_Image* image);
    /* Node access of the image: the caught failure's code. */
    KXAPI2_API int32_t KXAPI2_Image_GetNodeMap(KXAPI2_Image* image, KXAPI2_NodeMap** nodeMap);
    KXAPI2_API int32_t KXAPI2_Image_GetNodeMapFlat(KXAPI2_Image* image, KXAPI2_NodeMap** nodeMap);

#ifdef __cplusplus
}
#endif

/* The stream's ID (producer text). Outside the C block: C++ callers link it with C++ linkage,
 * C callers reach the same function under its plain name. */
KXAPI2_API int32_t KXAPI2_DataStream_GetID(KXAPI2_DataStream* stream, char* text, uint64_t* size);

#endif
