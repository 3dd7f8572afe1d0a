/*
 * Declares the flat call layer between the library's object classes and a GenTL producer module.
 * Handles come down a chain: the system from GenTL_TLOpen, an interface from
 * GenTL_TLOpenInterface, a device from GenTL_IFOpenDevice, a stream from GenTL_DevOpenDataStream
 * and buffers from the two announce calls. A call takes the producer module first and, where it
 * acts on an open object, that object's handle next. The results are raw producer codes, which
 * ModuleCall turns into reported failures. As the handle types are all aliases of void*, the
 * compiler accepts one kind in place of another, so their order needs care.
 */
#pragma once

// One wrapper per GenTL function the library calls. The exports of a module are looked up by
// their standard names at its first call and kept until the module is unloaded
// (KxPlatform::UnloadModule); each wrapper forwards the remaining arguments unchanged. A null
// module or a missing export gives -1001 (GC_ERR_ERROR); nothing is traced or recorded here, the
// caller reports.

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "tlconsumer/core/LastError.h"

#include <cstddef>
#include <cstdint>

// The loaded producer module (a module handle of the platform layer).
using ProducerHandle = void*;

// Opaque producer handles.
using TLHandle = void*;
using InterfaceHandle = void*;
using DeviceHandle = void*;
using DataStreamHandle = void*;
using BufferHandle = void*;
using PortHandle = void*;
using EventHandle = void*;

// Device open access: 2 read-only, 3 control, 4 exclusive.
using DeviceAccessFlags = int32_t;

// Library-wide
GenTLError GenTL_GCInitLib(ProducerHandle producer);
// Ends what GenTL_GCInitLib began. Handles are opened, used and closed between the two calls.
GenTLError GenTL_GCCloseLib(ProducerHandle producer);
// The information calls share one pattern: size holds the buffer's capacity on entry and the
// length of the answer on return, a null buffer asks for the length alone, and type tells how to
// read the bytes.
GenTLError GenTL_GCGetInfo(ProducerHandle producer, int32_t infoCmd, int32_t* type, void* buffer,
                           size_t* size);
// Tells about the last failed call of the calling thread, so it has to follow the failure on the
// same thread before another producer call fails. getProducerErrorText asks twice, first with a
// null text for the size.
GenTLError GenTL_GCGetLastError(ProducerHandle producer, GenTLError* errorCode, char* text,
                                size_t* size);

// Ports
GenTLError GenTL_GCReadPort(ProducerHandle producer, PortHandle port, uint64_t address,
                            void* buffer, size_t* size);
// On entry size is the number of bytes to write, on return the number written.
GenTLError GenTL_GCWritePort(ProducerHandle producer, PortHandle port, uint64_t address,
                             const void* buffer, size_t* size);
// Handles several registers in one call. numEntries gives the length of the array on entry; after
// a failure it tells how many entries were completed.
GenTLError GenTL_GCReadPortStacked(ProducerHandle producer, PortHandle port,
                                   PORT_REGISTER_STACK_ENTRY* entries, size_t* numEntries);
GenTLError GenTL_GCWritePortStacked(ProducerHandle producer, PortHandle port,
                                    PORT_REGISTER_STACK_ENTRY* entries, size_t* numEntries);
GenTLError GenTL_GCGetPortInfo(ProducerHandle producer, PortHandle port, int32_t infoCmd,
                               int32_t* type, void* buffer, size_t* size);
GenTLError GenTL_GCGetPortURL(ProducerHandle producer, PortHandle port, char* url, size_t* size);
// A port can offer its description file at more than one place; urlIndex picks one of them.
GenTLError GenTL_GCGetPortURLInfo(ProducerHandle producer, PortHandle port, uint32_t urlIndex,
                                  int32_t infoCmd, int32_t* type, void* buffer, size_t* size);

// Events
GenTLError GenTL_GCRegisterEvent(ProducerHandle producer, void* eventSource, int32_t eventType,
                                 EventHandle* event);
// Names the event by its source and type, not by its handle. The EventHandle from registration is
// no longer valid afterwards.
GenTLError GenTL_GCUnregisterEvent(ProducerHandle producer, void* eventSource, int32_t eventType);
// Waits up to timeout milliseconds for an event and copies its data into buffer, so the calling
// thread can block here.
GenTLError GenTL_EventGetData(ProducerHandle producer, EventHandle event, void* buffer,
                              size_t* size, uint64_t timeout);
// Picks one item out of data already fetched by GenTL_EventGetData; inBuffer and inSize describe
// that data and are only read.
GenTLError GenTL_EventGetDataInfo(ProducerHandle producer, EventHandle event, const void* inBuffer,
                                  size_t inSize, int32_t infoCmd, int32_t* type, void* outBuffer,
                                  size_t* outSize);
GenTLError GenTL_EventGetInfo(ProducerHandle producer, EventHandle event, int32_t infoCmd,
                              int32_t* type, void* buffer, size_t* size);
// Makes a thread waiting in GenTL_EventGetData return early, so that it can be ended without
// sitting out its timeout.
GenTLError GenTL_EventKill(ProducerHandle producer, EventHandle event);

// System module
GenTLError GenTL_TLOpen(ProducerHandle producer, TLHandle* system);
// Closes the interfaces and devices below the system as well. Objects holding such handles must
// then drop them without a producer call, as CInterfaceObj::closedWithSystem does.
GenTLError GenTL_TLClose(ProducerHandle producer, TLHandle system);
GenTLError GenTL_TLGetInfo(ProducerHandle producer, TLHandle system, int32_t infoCmd, int32_t* type,
                           void* buffer, size_t* size);
GenTLError GenTL_TLGetNumInterfaces(ProducerHandle producer, TLHandle system, uint32_t* count);
// index runs from 0 to one less than the count from GenTL_TLGetNumInterfaces.
GenTLError GenTL_TLGetInterfaceID(ProducerHandle producer, TLHandle system, uint32_t index,
                                  char* id, size_t* size);
// Takes the ID instead of a handle, so the interface need not be open.
GenTLError GenTL_TLGetInterfaceInfo(ProducerHandle producer, TLHandle system, const char* ifaceId,
                                    int32_t infoCmd, int32_t* type, void* buffer, size_t* size);
GenTLError GenTL_TLOpenInterface(ProducerHandle producer, TLHandle system, const char* ifaceId,
                                 InterfaceHandle* iface);
// Refreshes the list behind the count and ID calls, which answer from the last update. timeout is
// in milliseconds.
GenTLError GenTL_TLUpdateInterfaceList(ProducerHandle producer, TLHandle system, bool8_t* changed,
                                       uint64_t timeout);

// Interface module
GenTLError GenTL_IFClose(ProducerHandle producer, InterfaceHandle iface);
GenTLError GenTL_IFGetInfo(ProducerHandle producer, InterfaceHandle iface, int32_t infoCmd,
                           int32_t* type, void* buffer, size_t* size);
// Counts the devices found by the last GenTL_IFUpdateDeviceList, whether open or not.
GenTLError GenTL_IFGetNumDevices(ProducerHandle producer, InterfaceHandle iface, uint32_t* count);
GenTLError GenTL_IFGetDeviceID(ProducerHandle producer, InterfaceHandle iface, uint32_t index,
                               char* id, size_t* size);
GenTLError GenTL_IFGetDeviceInfo(ProducerHandle producer, InterfaceHandle iface,
                                 const char* deviceId, int32_t infoCmd, int32_t* type, void* buffer,
                                 size_t* size);
// openFlags takes a DeviceAccessFlags value, for example 3 for control access.
GenTLError GenTL_IFOpenDevice(ProducerHandle producer, InterfaceHandle iface, const char* deviceId,
                              int32_t openFlags, DeviceHandle* device);
GenTLError GenTL_IFUpdateDeviceList(ProducerHandle producer, InterfaceHandle iface,
                                    bool8_t* changed, uint64_t timeout);

// Device module
GenTLError GenTL_DevClose(ProducerHandle producer, DeviceHandle device);
GenTLError GenTL_DevGetInfo(ProducerHandle producer, DeviceHandle device, int32_t infoCmd,
                            int32_t* type, void* buffer, size_t* size);
GenTLError GenTL_DevGetNumDataStreams(ProducerHandle producer, DeviceHandle device,
                                      uint32_t* count);
GenTLError GenTL_DevGetDataStreamID(ProducerHandle producer, DeviceHandle device, uint32_t index,
                                    char* id, size_t* size);
GenTLError GenTL_DevOpenDataStream(ProducerHandle producer, DeviceHandle device,
                                   const char* streamId, DataStreamHandle* stream);
// The port belongs to the open device: it has no close call of its own and ends with the device
// handle.
GenTLError GenTL_DevGetPort(ProducerHandle producer, DeviceHandle device, PortHandle* remotePort);

// Data streams and buffers
GenTLError GenTL_DSAnnounceBuffer(ProducerHandle producer, DataStreamHandle stream, void* buffer,
                                  size_t size, void* privateData, BufferHandle* handle);
// The producer allocates the memory here, whereas GenTL_DSAnnounceBuffer registers memory the
// caller provides and must keep alive until the buffer is revoked.
GenTLError GenTL_DSAllocAndAnnounceBuffer(ProducerHandle producer, DataStreamHandle stream,
                                          size_t size, void* privateData, BufferHandle* handle);
GenTLError GenTL_DSFlushQueue(ProducerHandle producer, DataStreamHandle stream, int32_t operation);
// numToAcquire limits the number of buffers to fill; the largest 64-bit value means no limit.
GenTLError GenTL_DSStartAcquisition(ProducerHandle producer, DataStreamHandle stream,
                                    int32_t startFlags, uint64_t numToAcquire);
GenTLError GenTL_DSStopAcquisition(ProducerHandle producer, DataStreamHandle stream,
                                   int32_t stopFlags);
GenTLError GenTL_DSGetInfo(ProducerHandle producer, DataStreamHandle stream, int32_t infoCmd,
                           int32_t* type, void* buffer, size_t* size);
GenTLError GenTL_DSGetBufferID(ProducerHandle producer, DataStreamHandle stream, uint32_t index,
                               BufferHandle* handle);
GenTLError GenTL_DSClose(ProducerHandle producer, DataStreamHandle stream);
// Undoes an announcement and hands back the pointers given with it, so that the caller can release
// its own memory afterwards.
GenTLError GenTL_DSRevokeBuffer(ProducerHandle producer, DataStreamHandle stream,
                                BufferHandle handle, void** buffer, void** privateData);
// Hands an announced buffer to the producer for filling. Its content should be left alone until
// the buffer is delivered again.
GenTLError GenTL_DSQueueBuffer(ProducerHandle producer, DataStreamHandle stream,
                               BufferHandle handle);
GenTLError GenTL_DSGetBufferInfo(ProducerHandle producer, DataStreamHandle stream,
                                 BufferHandle handle, int32_t infoCmd, int32_t* type, void* buffer,
                                 size_t* size);
// numChunks is the capacity of the array on entry and the number of chunks on return; null chunks
// asks for the number alone.
GenTLError GenTL_DSGetBufferChunkData(ProducerHandle producer, DataStreamHandle stream,
                                      BufferHandle handle, SINGLE_CHUNK_DATA* chunks,
                                      size_t* numChunks);
