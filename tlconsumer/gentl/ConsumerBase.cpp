/*
 * Scans directories for GenTL producers, and loads, counts and unloads them. A scan starts each
 * candidate briefly, closes it again and keeps an object without a module; loading by index later
 * gives that object its module. Stand-alone producers are loaded from a given path and live in a
 * second list that index calls do not reach. The start sequence is shared through one helper that
 * undoes itself unless the module is released from it, and both unload calls share one routine.
 * The public calls that touch the lists or hold counts take one recursive lock, because some of
 * them call each other.
 */
#include "tlconsumer/gentl/ConsumerBase.h"

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <string>
#include <utility>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/InitOrder.h"
#include "tlconsumer/core/LastError.h"
#include "sharedlibs/Platform.h"
#include "sharedlibs/WorkerThread.h"
#include "tlconsumer/core/KxUtil.h"

#include "tlconsumer/gentl/ModuleCall.h"
#include "tlconsumer/gentl/ProducerObj.h"
#include "tlconsumer/gentl/ProducerTrace.h"

using namespace DIVazadeviv::Debug;

// Being a global, it is destroyed at the end of the process, which is when its destructor stops
// the workers.
CConsumerBase g_consumerBase KX_INIT_ORDER(KX_INIT_CONSUMER_BASE);

namespace
{

// First field of the trace lines here, and the module name given to the error reports.
const char* const kBase = "base";
// Compared byte by byte, so a name ending in ".CTI" is not taken as a producer.
const char* const kProducerExtension = ".cti";
// How long the end of the process waits for running handlers to return.
constexpr uint32_t kExitStopMs = 10000;

// Names of the entries of a directory, in byte order; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
    {
        return names;
    }
    // The entries include "." and "..", which the caller's extension test drops.
    while (dirent* entry = readdir(dir))
    {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // readdir gives no particular order; sorting makes the order in which new producers are
    // appended, and so their indexes, repeatable for the same files.
    std::sort(names.begin(), names.end());
    return names;
}

bool hasProducerExtension(const std::string& name)
{
    // Length of kProducerExtension; the two must change together. For "a.cti" the comparison
    // starts at 5 - 4 = 1. The size test comes first because a shorter name would make the
    // subtraction wrap around.
    const size_t length = 4;
    return name.size() >= length &&
           name.compare(name.size() - length, length, kProducerExtension) == 0;
}

// The directories of a path list, in order, empty items skipped.
std::vector<std::string> splitPathList(const std::string& pathList)
{
    std::vector<std::string> items;
    size_t start = 0;
    // With ':' as separator, "ab::c" (size 5) gives "ab" from 0 to 2, skips the empty item at 3,
    // then takes "c" from 4 to 5; start becomes 6 and the loop ends. An empty list or a trailing
    // separator costs one pass that adds nothing.
    while (start <= pathList.size())
    {
        size_t end = pathList.find(KxPlatform::kPathListSeparator, start);
        if (end == std::string::npos)
        {
            end = pathList.size();
        }
        if (end > start)
        {
            items.push_back(pathList.substr(start, end - start));
        }
        start = end + 1;
    }
    return items;
}

// Adds the loader's own text to the numeric code the callers report, and traces nothing when there
// is no text.
void traceLoadFailure(const char* function, const std::string& loaderText)
{
    if (!loaderText.empty())
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; %s; %s", kBase, function,
                           loaderText.c_str());
    }
}

// The step at which starting a producer module failed.
enum class StartStep
{
    // Every requested step succeeded, including a GCInitLib that returned the accepted code.
    None,
    Load,
    Init,
    Info
};

// A producer module being started: loaded, initialised and, when asked, queried for the size of
// its vendor information. Whatever it still holds when it goes is undone: GCCloseLib after a
// successful GCInitLib (a failure only traced with path and function), then the unload.
class ProducerStart
{
public:
    // Keeps only the pointer to function, so the text must outlive this object; the callers pass
    // literals. The path serves the trace in the destructor, while run gets the file to load
    // separately.
    ProducerStart(const CKxString& path, const char* function) : path(path), function(function) {}
    ~ProducerStart()
    {
        // Null after a failed load, before run, or once release has handed the module over:
        // nothing is left to undo.
        if (module == nullptr)
        {
            return;
        }
        // GCCloseLib answers only a GCInitLib that succeeded here. After an accepted error code
        // the module is just unloaded, so the initialisation held by another user is not closed.
        if (initialised)
        {
            GenTLError closed = GenTL_GCCloseLib(module);
            if (closed != GC_ERR_SUCCESS)
            {
                // The text is asked for through the module, so this must come before the unload.
                std::string text = getProducerErrorText(module);
                g_debugTrace.Trace(
                    0, TraceMaskWarning, 0, "%s; %s; CloseLib failed for Producer %s with %s - %s",
                    kBase, function, path.GetString(), errorCodeName(closed).get(), text.c_str());
            }
        }
        KxPlatform::UnloadModule(module);
    }
    // A copy would close and unload the same module a second time.
    ProducerStart(const ProducerStart&) = delete;
    ProducerStart& operator=(const ProducerStart&) = delete;

    // Loads the module of file (an empty one counts as a file that does not exist: it would name
    // the program itself), hands it to beforeInit, runs GCInitLib (a result of acceptedInit
    // counts as success) and, with askVendor, asks the size of the TL vendor information.
    // Returns the step that failed; loadError, loaderText, result and producerText describe it.
    StartStep run(const CKxString& file, bool askVendor, GenTLError acceptedInit,
                  const std::function<void(ProducerHandle)>& beforeInit)
    {
        // Set beforehand so that an empty file, for which LoadModule is not called, is reported as
        // not found.
        loadError = KxPlatform::kModuleNotFound;
        module = file.IsEmpty() ? nullptr
                                : KxPlatform::LoadModule(file.GetString(), loadError, loaderText);
        if (module == nullptr)
        {
            return StartStep::Load;
        }
        // Runs between load and GCInitLib, so that the caller's object already has the handle and
        // trace callback while the library initialises. An empty function is skipped.
        if (beforeInit)
        {
            beforeInit(module);
        }
        result = GenTL_GCInitLib(module);
        if (result != GC_ERR_SUCCESS)
        {
            // Also kept for an accepted code, since LoadTLProducerByIndex traces it on success.
            producerText = getProducerErrorText(module);
            if (result != acceptedInit)
            {
                return StartStep::Init;
            }
        }
        // Must be set before the vendor query, so that a failure there still leads to GCCloseLib.
        // That query also overwrites result, so a caller that needs to see an accepted code must
        // not ask for the vendor, as LoadTLProducerByIndex does.
        initialised = result == GC_ERR_SUCCESS;
        if (askVendor)
        {
            int32_t type = INFO_DATATYPE_UNKNOWN;
            size_t size = 0;
            // A null buffer asks for the size alone. The size is not used; the call shows whether
            // the initialised producer answers.
            result = GenTL_GCGetInfo(module, TL_INFO_VENDOR, &type, nullptr, &size);
            if (result != GC_ERR_SUCCESS)
            {
                producerText = getProducerErrorText(module);
                return StartStep::Info;
            }
        }
        return StartStep::None;
    }

    // Hands the started module to the caller, who undoes it from now on.
    ProducerHandle release()
    {
        // Clearing module turns the destructor into a no-op, so the caller now owes both
        // GCCloseLib and the unload.
        ProducerHandle kept = module;
        module = nullptr;
        return kept;
    }

    // Meaningful after a Load failure; result and producerText belong to the later steps.
    int loadError = 0;
    std::string loaderText;
    // Code of the last GenTL call made by run, not a summary of all steps.
    GenTLError result = GC_ERR_SUCCESS;
    std::string producerText;

private:
    CKxString path;
    const char* function;
    ProducerHandle module = nullptr;
    bool initialised = false;
};

} // namespace

CConsumerBase::CConsumerBase()
{
    // Shared by all instances, so the trace is set up once in the process however many are
    // constructed.
    static std::once_flag traceSetUp;
    std::call_once(traceSetUp, &CConsumerBase::SetUpTrace);
}

CConsumerBase::~CConsumerBase()
{
    // At the end of the process handlers may still run: they stop before anything they use goes.
    // One that does not end in time leaves the producers loaded.
    if (!CWorkerThread::StopLibraryWorkers(kExitStopMs))
        return;
    while (!scannedProducers.empty())
    {
        // Taken off the list before it is deleted, so the list never holds a pointer to a
        // destroyed object.
        CProducerObj* producer = scannedProducers.front();
        scannedProducers.erase(scannedProducers.begin());
        producer->setClosing(true);
        delete producer;
    }
    standAloneProducers.clear();
}

CProducerObj* CConsumerBase::findIn(const std::vector<CProducerObj*>& list, const CKxString& path)
{
    // The exact text is tried against the whole list first; the files themselves are compared only
    // when no name matches.
    for (CProducerObj* producer : list)
    {
        if (producer->getFileName() == path)
        {
            return producer;
        }
    }
    // One file reached through another spelling of its folder (a link, "dir/.") is the same
    // producer: a second entry would share its module and its GCInitLib.
    for (CProducerObj* producer : list)
    {
        if (KxPlatform::SameFile(producer->getFileName().GetString(), path.GetString()))
        {
            return producer;
        }
    }
    return nullptr;
}

// Searches the scanned list only and takes no lock itself; the calls that use it hold the lock.
CProducerObj* CConsumerBase::findProducer(const CKxString& path)
{
    return findIn(scannedProducers, path);
}

// An entry that was only probed is listed but has no module, so it does not count as loaded.
bool CConsumerBase::isLoadedProducer(const CKxString& path)
{
    CProducerObj* producer = findProducer(path);
    return producer != nullptr && producer->isLoaded();
}

bool CConsumerBase::isStandAloneProducer(const CKxString& path)
{
    return findIn(standAloneProducers, path) != nullptr;
}

// Called once the producer has its module handle: after setLibraryHandle in a probe or load by
// index, after construction for a stand-alone producer.
void CConsumerBase::setProducerTraceCallback(CProducerObj* producer)
{
    producer->setTraceCallback(producerTraceCallback);
}

// Starts the producer once to see whether it works. On success the caller owns the returned
// object, which has no module handle; on failure the result is null, and an Init failure is also
// appended to initFailures.
CProducerObj* CConsumerBase::probeProducer(const CKxString& path, CKxString& initFailures)
{
    const char* const function = "UpdateTLProducerList";
    // Created before the load because the callback below needs an object to attach the module to.
    CProducerObj* producer = new CProducerObj(nullptr, path);
    ProducerStart start(path, function);
    // No error code is accepted here, so a producer that answers GC_ERR_RESOURCE_IN_USE ends up as
    // an Init failure.
    StartStep failed = start.run(path, true, GC_ERR_SUCCESS,
                                 [&](ProducerHandle module)
                                 {
                                     producer->setLibraryHandle(module);
                                     setProducerTraceCallback(producer);
                                 });
    switch (failed)
    {
    case StartStep::Load:
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; %s; LoadLibrary failed for Producer %s with %d", kBase, function,
                           path.GetString(), start.loadError);
        traceLoadFailure(function, start.loaderText);
        break;
    case StartStep::Init:
    {
        CKxString failure;
        failure.Format("InitLib failed for Producer %s with %s - %s", path.GetString(),
                       errorCodeName(start.result).get(), start.producerText.c_str());
        // Failures of one scan are joined as "first;second", so that the scan can go on and report
        // them together.
        if (!initFailures.IsEmpty())
        {
            initFailures += ";";
        }
        initFailures += failure;
        break;
    }
    case StartStep::Info:
        // Only traced: the file is not listed and the scan goes on.
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; %s; GetInfo failed for Producer %s with %s - %s", kBase, function,
                           path.GetString(), errorCodeName(start.result).get(),
                           start.producerText.c_str());
        break;
    case StartStep::None:
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s; Producer %s loaded", kBase,
                           function, path.GetString());
        // Probed only: the module is closed and unloaded again when start goes.
        producer->setLibraryHandle(nullptr);
        return producer;
    }
    // The handle is dropped first because start still owns the module. It closes and unloads it on
    // return, after the object is gone.
    producer->setLibraryHandle(nullptr);
    delete producer;
    return nullptr;
}

// Takes over the objects in found and leaves it empty; the lock must be held. With unloaded
// entries A, B and probes B', C, A is deleted, B stays, B' is deleted and C is appended, giving B,
// C.
void CConsumerBase::mergeFound(std::vector<CProducerObj*>& found)
{
    // Entries whose file is gone leave the list; a loaded one stays until it is unloaded, since
    // its callers still hold it.
    for (auto it = scannedProducers.begin(); it != scannedProducers.end();)
    {
        CProducerObj* producer = *it;
        bool stillFound = std::any_of(found.begin(), found.end(),
                                      [&](CProducerObj* f)
                                      { return f->getFileName() == producer->getFileName(); });
        if (stillFound || producer->isLoaded())
        {
            ++it;
            continue;
        }
        // Pointers to this entry become invalid and later entries move down, so an index obtained
        // before a scan may name another producer afterwards.
        delete producer;
        it = scannedProducers.erase(it);
    }

    // Listed entries keep their object and index; a new probe of their file is dropped.
    for (CProducerObj* producer : scannedProducers)
    {
        auto match = std::find_if(found.begin(), found.end(),
                                  [&](CProducerObj* f)
                                  { return f->getFileName() == producer->getFileName(); });
        if (match == found.end())
        {
            continue;
        }
        CProducerObj* probe = *match;
        found.erase(match);
        // A loaded producer is put into found as the listed object itself, so only a different
        // object may be deleted.
        if (probe != producer)
        {
            delete probe;
        }
    }

    // What is left belongs to files new to the list; they go to the end in scan order, behind the
    // entries that kept their place.
    scannedProducers.insert(scannedProducers.end(), found.begin(), found.end());
    found.clear();
}

GenTLError CConsumerBase::UpdateTLProducerList()
{
    // Filled during the scan and reported after the lock is released.
    CKxString initFailures;
    size_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // The working directory is one directory whatever its name holds; only the
        // variable is a list.
        std::vector<std::string> directories;
        // Searched first, so new producers found here get lower indexes than new ones from the
        // variable.
        const std::string workingDirectory = getCurrentDir().GetString();
        if (!workingDirectory.empty())
        {
            directories.push_back(workingDirectory);
        }
        for (std::string& directory : splitPathList(GetEnv().GetString()))
        {
            directories.push_back(std::move(directory));
        }
        if (directories.empty())
        {
            g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; UpdateTLProducerList; Empty path list",
                               kBase);
        }

        std::vector<CProducerObj*> found;
        for (const std::string& directory : directories)
        {
            // Used for the trace only; the selection is made by hasProducerExtension.
            std::string pattern = directory + "/" + "*" + kProducerExtension;
            g_debugTrace.Trace(0, TraceMaskInformation, 0,
                               "%s; UpdateTLProducerList; search path %s", kBase, pattern.c_str());
            for (const std::string& name : listDirectory(directory))
            {
                if (!hasProducerExtension(name))
                {
                    continue;
                }
                // For "/a/" and "x.cti" this gives "/a/x.cti", without a doubled slash. back() is
                // valid because empty directories were never added.
                std::string fullPath =
                    directory.back() == '/' ? directory + name : directory + "/" + name;
                CKxString path(fullPath.c_str());
                // A file reached through two directories is taken once, under the first path. One
                // loaded stand-alone stays out of the scanned list.
                if (findIn(found, path) != nullptr || isStandAloneProducer(path))
                {
                    continue;
                }
                // Carried over without a probe, which would run GCInitLib again on a module in
                // use.
                if (isLoadedProducer(path))
                {
                    found.push_back(findProducer(path));
                    continue;
                }
                // A listed but unloaded producer is probed anew in each scan. If that fails, it is
                // missing from found and mergeFound removes its entry.
                CProducerObj* probed = probeProducer(path, initFailures);
                if (probed != nullptr)
                {
                    found.push_back(probed);
                }
            }
        }
        mergeFound(found);
        count = scannedProducers.size();
    }

    if (!initFailures.IsEmpty())
    {
        // The list is already updated at this point: an error means that some files failed, while
        // the working producers can still be used.
        return reportFailure(KXAPI_ERR_LOW_LEVEL, kBase, "UpdateTLProducerList", "%s",
                             initFailures.GetString());
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0,
                       "%s; UpdateTLProducerList; Number of TLProducer %d", kBase,
                       static_cast<int>(count));
    return GC_ERR_SUCCESS;
}

uint32_t CConsumerBase::GetNumTLProducer()
{
    // Copied under the lock and traced outside it; a later scan can change the number, so
    // LoadTLProducerByIndex checks the index again.
    uint32_t count;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        count = static_cast<uint32_t>(scannedProducers.size());
    }
    g_debugTrace.Trace(0, count > 0 ? TraceMaskInformation : TraceMaskWarning, 0,
                       "%s; GetNumTLProducer; Number of TLProducer: %d", kBase,
                       static_cast<int>(count));
    return count;
}

GenTLError CConsumerBase::LoadTLProducerByIndex(uint32_t index, CProducerObj** producer)
{
    const char* const function = "LoadTLProducerByIndex";
    if (producer == nullptr)
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function, "Producer object is NULL");
    }

    std::lock_guard<std::recursive_mutex> guard(lock);
    if (index >= scannedProducers.size())
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function,
                             "Index %d is invalid. List size is %d", static_cast<int>(index),
                             static_cast<int>(scannedProducers.size()));
    }
    CProducerObj* entry = scannedProducers[index];
    CKxString path = entry->getFileName();
    // The entry is handed out together with the error code, so the caller can go on with the
    // loaded producer.
    if (entry->isLoaded())
    {
        *producer = entry;
        return reportFailure(GC_ERR_RESOURCE_IN_USE, kBase, function,
                             "TLProducer at index %d is already initialized",
                             static_cast<int>(index));
    }

    ProducerStart start(path, function);
    // GC_ERR_RESOURCE_IN_USE is accepted: a library already initialised by another user in the
    // process can still be used through this entry.
    StartStep failed = start.run(path, false, GC_ERR_RESOURCE_IN_USE,
                                 [&](ProducerHandle module)
                                 {
                                     entry->setLibraryHandle(module);
                                     setProducerTraceCallback(entry);
                                 });
    // The load failed before the callback ran, so the entry has no handle to clear.
    if (failed == StartStep::Load)
    {
        reportError(GC_ERR_ERROR, kBase, function,
                    "LoadLibrary for TLProducer %s at index %d failed with %d", path.GetString(),
                    static_cast<int>(index), start.loadError);
        traceLoadFailure(function, start.loaderText);
        return GC_ERR_ERROR;
    }
    if (failed == StartStep::Init)
    {
        reportError(KXAPI_ERR_LOW_LEVEL, kBase, function,
                    "InitLib for TLProducer %s at index %d failed: %s - %s", path.GetString(),
                    static_cast<int>(index), errorCodeName(start.result).get(),
                    start.producerText.c_str());
        // Not initialised: the entry goes back to merely probed.
        entry->setLibraryHandle(nullptr);
        return KXAPI_ERR_LOW_LEVEL;
    }
    // From here the entry owns the module, and unloadFrom is what closes and unloads it.
    start.release();
    *producer = entry;
    // A usable result despite the error code: the entry is loaded and *producer is set, as with
    // GC_ERR_SUCCESS.
    if (start.result == GC_ERR_RESOURCE_IN_USE)
    {
        g_debugTrace.Trace(
            0, TraceMaskInformation, 0, "%s; %s; TLProducer %s at index %d is already used - %s",
            kBase, function, path.GetString(), static_cast<int>(index), start.producerText.c_str());
        return GC_ERR_RESOURCE_IN_USE;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s; TLProducer %s at index %d loaded",
                       kBase, function, path.GetString(), static_cast<int>(index));
    return GC_ERR_SUCCESS;
}

GenTLError CConsumerBase::LoadStandAloneTLProducer(CKxString path, CProducerObj** producer)
{
    const char* const function = "LoadStandAloneTLProducer";
    if (producer == nullptr)
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function, "Producer object is NULL");
    }

    std::lock_guard<std::recursive_mutex> guard(lock);
    // Loading and comparing use the full path; the messages about a failed start show the path as
    // the caller gave it.
    CKxString fullPath = getFullPath(path);
    // An empty full path skips the search and ends below as not found. A file the scan has listed
    // is refused even when it is not loaded, and *producer is left untouched.
    if (!fullPath.IsEmpty() &&
        (findProducer(fullPath) != nullptr || isStandAloneProducer(fullPath)))
    {
        return reportFailure(GC_ERR_RESOURCE_IN_USE, kBase, function,
                             "TLProducer %s is already initialized", fullPath.GetString());
    }

    ProducerStart start(path, function);
    // No callback is passed, as the producer object is created only after all steps have
    // succeeded; a failure therefore leaves nothing but the module, which start undoes.
    switch (start.run(fullPath, true, GC_ERR_SUCCESS, nullptr))
    {
    case StartStep::Load:
        // A missing file counts as a bad argument; other load errors give GC_ERR_ERROR along with
        // the loader's text.
        if (start.loadError == KxPlatform::kModuleNotFound)
        {
            return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function,
                                 "The TLProducer %s was not found", path.GetString());
        }
        reportError(GC_ERR_ERROR, kBase, function, "LoadLibrary for TLProducer %s failed with %d",
                    path.GetString(), start.loadError);
        traceLoadFailure(function, start.loaderText);
        return GC_ERR_ERROR;
    case StartStep::Init:
        return reportFailure(KXAPI_ERR_LOW_LEVEL, kBase, function,
                             "InitLib for TLProducer %s failed: %s - %s", path.GetString(),
                             errorCodeName(start.result).get(), start.producerText.c_str());
    case StartStep::Info:
        return reportFailure(KXAPI_ERR_LOW_LEVEL, kBase, function,
                             "GetInfo for TLProducer %s failed: %s - %s", path.GetString(),
                             errorCodeName(start.result).get(), start.producerText.c_str());
    case StartStep::None:
        break;
    }

    // release passes the module to the new object, so start no longer closes it on return.
    CProducerObj* created = new CProducerObj(start.release(), fullPath);
    standAloneProducers.push_back(created);
    setProducerTraceCallback(created);
    *producer = created;
    return GC_ERR_SUCCESS;
}

GenTLError CConsumerBase::unloadFrom(std::vector<CProducerObj*>& list, CProducerObj* producer,
                                     const char* function, const std::function<void()>& closed)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The pointer is only compared until it is found in the list, so one to an already deleted
    // producer is rejected without being followed.
    auto found = std::find(list.begin(), list.end(), producer);
    if (producer == nullptr || found == list.end())
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function,
                             "TLProducer object is not in list");
    }
    // Copied because the last trace needs it after the object has been deleted.
    CKxString path = producer->getFileName();
    if (!producer->isLoaded())
    {
        return reportFailure(GC_ERR_NOT_INITIALIZED, kBase, function,
                             "TLProducer %s is not initialized", path.GetString());
    }

    GenTLError result = producer->close();
    if (result != GC_ERR_SUCCESS)
    {
        // GCCloseLib below closes the system all the same; the objects let its handles go.
        g_debugTrace.Trace(0, TraceMaskError, 0,
                           "%s; %s; ProducerClose for TLProducer %s failed with %d", kBase,
                           function, path.GetString(), result);
        // The second close runs with the closing flag set, and its result is not checked. The flag
        // is taken back because the object stays listed if GCCloseLib fails.
        producer->setClosing(true);
        producer->close();
        producer->setClosing(false);
    }
    // Runs with the lock held, after the producer's objects are closed and before GCCloseLib.
    if (closed)
    {
        closed();
    }

    ProducerHandle module = producer->getLibraryHandle();
    result = GenTL_GCCloseLib(module);
    // On failure the object stays listed with its module loaded, so the unload can be tried again;
    // that repeats the close and the closed callback.
    if (result != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(module);
        return reportFailure(KXAPI_ERR_LOW_LEVEL, kBase, function,
                             "CloseLib for TLProducer %s failed: %s - %s", path.GetString(),
                             errorCodeName(result).get(), text.c_str());
    }

    // The object goes before its module, so that nothing it holds can outlive the code.
    list.erase(std::remove(list.begin(), list.end(), producer), list.end());
    // Counts are keyed by address, so a leftover one could be taken over by a new producer created
    // at the same place.
    producerHolds.erase(producer);
    delete producer;
    KxPlatform::UnloadModule(module);
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s; TLProducer %s unloaded", kBase,
                       function, path.GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CConsumerBase::UnloadTLProducer(CProducerObj* producer,
                                           const std::function<void()>& closed)
{
    return unloadFrom(scannedProducers, producer, "UnloadTLProducer", closed);
}

void CConsumerBase::HoldTLProducer(CProducerObj* producer)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A missing entry starts at 0, so the first hold makes it 1.
    ++producerHolds[producer];
}

GenTLError CConsumerBase::ReleaseTLProducer(CProducerObj* producer)
{
    // UnloadTLProducer locks again on the same thread, which the recursive mutex permits. Holding
    // it throughout keeps a new hold from slipping in between the count and the unload.
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto held = producerHolds.find(producer);
    if (held != producerHolds.end())
    {
        // With two holds the first release goes from 2 to 1 and returns; the second reaches 0 and
        // unloads. A producer without a hold is unloaded at once.
        if (--held->second > 0)
        {
            return GC_ERR_SUCCESS;
        }
        // Removed before the unload, so if that fails the next release goes straight to another
        // attempt.
        producerHolds.erase(held);
    }
    return UnloadTLProducer(producer);
}

bool CConsumerBase::IsLoadedScannedProducer(CProducerObj* producer)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The list is searched before isLoaded is called, so a pointer to a deleted producer gives
    // false instead of being followed.
    return producer != nullptr &&
           std::find(scannedProducers.begin(), scannedProducers.end(), producer) !=
               scannedProducers.end() &&
           producer->isLoaded();
}

GenTLError CConsumerBase::UnloadStandAloneTLProducer(CProducerObj* producer)
{
    return unloadFrom(standAloneProducers, producer, "UnloadStandAloneTLProducer");
}

bool CConsumerBase::SetEnv(CKxString pathList)
{
    // Changes only the search path; the producer list stays as it is until the next
    // UpdateTLProducerList.
    bool ok = setEnv(pathList);
    g_debugTrace.Trace(0, ok ? TraceMaskInformation : TraceMaskError, 0,
                       ok ? "%s; SetEnv; Path %s added" : "%s; SetEnv; Path %s not added", kBase,
                       pathList.GetString());
    return ok;
}

CKxString CConsumerBase::GetEnv()
{
    // The raw path list, still unsplit; the working directory that the scan searches as well is
    // not added here.
    return getEnv(KxPlatform::kGenTLPathVariable);
}
