#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "sharedlibs/KxString.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

class CProducerObj;

// The library-wide registry of GenTL producers: producer files found in the working directory
// and on the producer search path (probed once, listed, loaded on request, reused on a rescan),
// and producers loaded by path (stand-alone).
class CConsumerBase
{
public:
    CConsumerBase();
    virtual ~CConsumerBase();

    CConsumerBase(const CConsumerBase&) = delete;
    CConsumerBase& operator=(const CConsumerBase&) = delete;

    // Rescans the search path. -1099 when GCInitLib failed for a new file (the other files are
    // listed all the same); a file that does not load or answer its vendor query is only traced.
    GenTLError UpdateTLProducerList();
    uint32_t GetNumTLProducer();
    GenTLError LoadTLProducerByIndex(uint32_t index, CProducerObj** producer);
    GenTLError LoadStandAloneTLProducer(CKxString path, CProducerObj** producer);
    // Closes, unloads and deletes a scanned producer; closed, when given, runs once its system is
    // closed, before its objects go. -1009 not listed; -1002 not loaded; -1099 GCCloseLib failed.
    GenTLError UnloadTLProducer(CProducerObj* producer, const std::function<void()>& closed = {});
    // Counts one more system of the system list bound to producer, which LoadTLProducerByIndex
    // handed out; never fails.
    void HoldTLProducer(CProducerObj* producer);
    // Ends one such binding: the last one unloads producer (UnloadTLProducer and its codes), an
    // earlier one leaves it loaded and returns 0.
    GenTLError ReleaseTLProducer(CProducerObj* producer);
    // True when UnloadTLProducer would unload producer: a scanned producer that is loaded.
    bool IsLoadedScannedProducer(CProducerObj* producer);
    GenTLError UnloadStandAloneTLProducer(CProducerObj* producer);
    bool SetEnv(CKxString pathList);
    CKxString GetEnv();

    // Trace control on g_debugTrace; none fails or takes the registry's lock.
    static void TraceActivateMaskError(bool on);
    static void TraceActivateMaskWarning(bool on);
    static void TraceActivateMaskInformation(bool on);
    static void TraceActivateOutputOptionTimestamp(bool on);
    static void TraceActivateOutputOptionTimestampDiff(bool on);
    static void TraceActivateOutputOptionPrefix(bool on);
    // On: adds the output and, when tracing is on, writes the system report. Off: removes it.
    static void TraceActivateOutputToDebugger(bool on);
    // On: adds the file output and sets (and empties) the log file; the report as above.
    static void TraceActivateOutputToFile(bool on, CKxString file);
    // Switches tracing on (then writes the system report) or off.
    static void TraceEnable(bool on);
    // A line from outside the library: level 0 information, 1 warning, 2 error, else error
    // with "Default Error Level"; nothing while tracing is off.
    static void ExtendedTrace(int32_t level, const char* text);
    // The load-time set-up of g_debugTrace: mask 7, options 0x301 and, when the switch file
    // kxapi2_trace_enable.ini lies in <local application data>/Kalvor, file tracing to
    // kxapi2_trace_<program>.log there. Run by the first registry made in the process.
    static void SetUpTrace();

private:
    // The first producer of list with exactly this file path (file names are case-sensitive),
    // else the first whose file is path's file under another spelling, or null.
    static CProducerObj* findIn(const std::vector<CProducerObj*>& list, const CKxString& path);
    CProducerObj* findProducer(const CKxString& path);
    bool isLoadedProducer(const CKxString& path);
    bool isStandAloneProducer(const CKxString& path);
    static void setProducerTraceCallback(CProducerObj* producer);

    // Probes one found file: loads it, initialises it, asks for the vendor size, closes and
    // unloads it again. Returns the new object, or null when the probe failed; a failed
    // GCInitLib appends its text to initFailures.
    CProducerObj* probeProducer(const CKxString& path, CKxString& initFailures);
    void mergeFound(std::vector<CProducerObj*>& found);
    GenTLError unloadFrom(std::vector<CProducerObj*>& list, CProducerObj* producer,
                          const char* function, const std::function<void()>& closed = {});

    std::recursive_mutex lock;
    std::vector<CProducerObj*> scannedProducers;
    std::vector<CProducerObj*> standAloneProducers;
    // The bindings of each scanned producer that HoldTLProducer counted; gone with its unload.
    std::map<CProducerObj*, uint32_t> producerHolds;
};

extern CConsumerBase g_consumerBase;
