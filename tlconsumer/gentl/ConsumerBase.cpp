#include "tlconsumer/gentl/ConsumerBase.h"

#include <algorithm>
#include <dirent.h>
#include <string>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/InitOrder.h"
#include "tlconsumer/core/LastError.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/core/KxUtil.h"

#include "tlconsumer/gentl/ProducerObj.h"
#include "tlconsumer/gentl/ProducerTrace.h"

using namespace DIVazadeviv::Debug;

CConsumerBase g_consumerBase KX_INIT_ORDER(KX_INIT_CONSUMER_BASE);

namespace
{

const char* const kBase = "base";
const char* const kProducerExtension = ".cti";

// Names of the entries of a directory, in byte order; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
    {
        return names;
    }
    while (dirent* entry = readdir(dir))
    {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool hasProducerExtension(const std::string& name)
{
    const size_t length = 4;
    return name.size() >= length &&
           name.compare(name.size() - length, length, kProducerExtension) == 0;
}

// The directories of a path list, in order, empty items skipped.
std::vector<std::string> splitPathList(const std::string& pathList)
{
    std::vector<std::string> items;
    size_t start = 0;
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

void traceLoadFailure(const char* function, const std::string& loaderText)
{
    if (!loaderText.empty())
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; %s; %s", kBase, function,
                           loaderText.c_str());
    }
}

// GCCloseLib of a producer whose GCInitLib succeeded, then its module unloaded.
void closeLibAndUnload(ProducerHandle module, const CKxString& path, const char* function)
{
    GenTLError result = GenTL_GCCloseLib(module);
    if (result != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(module);
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; %s; CloseLib failed for Producer %s with %s - %s", kBase, function,
                           path.GetString(), errorCodeName(result).get(), text.c_str());
    }
    KxPlatform::UnloadModule(module);
}

} // namespace

CConsumerBase::CConsumerBase()
{
    static std::once_flag traceSetUp;
    std::call_once(traceSetUp, &CConsumerBase::SetUpTrace);
}

CConsumerBase::~CConsumerBase()
{
    while (!scannedProducers.empty())
    {
        CProducerObj* producer = scannedProducers.front();
        scannedProducers.erase(scannedProducers.begin());
        producer->setClosing(true);
        delete producer;
    }
    standAloneProducers.clear();
}

CProducerObj* CConsumerBase::findProducer(const CKxString& path)
{
    for (CProducerObj* producer : scannedProducers)
    {
        if (producer->getFileName() == path)
        {
            return producer;
        }
    }
    return nullptr;
}

bool CConsumerBase::isInList(const std::vector<CProducerObj*>& sequence, const CKxString& path)
{
    for (CProducerObj* producer : sequence)
    {
        if (equalsNoCase(producer->getFileName(), path))
        {
            return true;
        }
    }
    return false;
}

bool CConsumerBase::isLoadedProducer(const CKxString& path)
{
    for (CProducerObj* producer : scannedProducers)
    {
        if (producer->getFileName() == path && producer->isLoaded())
        {
            return true;
        }
    }
    return false;
}

bool CConsumerBase::isStandAloneProducer(const CKxString& path)
{
    for (CProducerObj* producer : standAloneProducers)
    {
        if (producer->getFileName() == path)
        {
            return true;
        }
    }
    return false;
}

void CConsumerBase::setProducerTraceCallback(CProducerObj* producer)
{
    producer->setTraceCallback(producerTraceCallback);
}

CProducerObj* CConsumerBase::probeProducer(const CKxString& path, CKxString& initFailures)
{
    CProducerObj* producer = new CProducerObj(nullptr, path);
    int loadError = 0;
    std::string loaderText;
    ProducerHandle module = KxPlatform::LoadModule(path.GetString(), loadError, loaderText);
    if (module == nullptr)
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; UpdateTLProducerList; LoadLibrary failed for Producer %s with %d",
                           kBase, path.GetString(), loadError);
        traceLoadFailure("UpdateTLProducerList", loaderText);
        delete producer;
        return nullptr;
    }

    producer->setLibraryHandle(module);
    setProducerTraceCallback(producer);

    GenTLError result = GenTL_GCInitLib(module);
    if (result != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(module);
        CKxString failure;
        failure.Format("InitLib failed for Producer %s with %s - %s", path.GetString(),
                       errorCodeName(result).get(), text.c_str());
        if (!initFailures.IsEmpty())
        {
            initFailures += ";";
        }
        initFailures += failure;
        producer->setLibraryHandle(nullptr);
        delete producer;
        KxPlatform::UnloadModule(module);
        return nullptr;
    }

    int type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    result = GenTL_GCGetInfo(module, TL_INFO_VENDOR, &type, nullptr, &size);
    if (result != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(module);
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; UpdateTLProducerList; GetInfo failed for Producer %s with %s - %s",
                           kBase, path.GetString(), errorCodeName(result).get(), text.c_str());
        producer->setLibraryHandle(nullptr);
        delete producer;
        closeLibAndUnload(module, path, "UpdateTLProducerList");
        return nullptr;
    }

    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; UpdateTLProducerList; Producer %s loaded",
                       kBase, path.GetString());
    producer->setLibraryHandle(nullptr);
    closeLibAndUnload(module, path, "UpdateTLProducerList");
    return producer;
}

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
        if (probe != producer)
        {
            delete probe;
        }
    }

    scannedProducers.insert(scannedProducers.end(), found.begin(), found.end());
    found.clear();
}

GenTLError CConsumerBase::UpdateTLProducerList()
{
    CKxString initFailures;
    size_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        std::string pathList = getCurrentDir().GetString();
        pathList += KxPlatform::kPathListSeparator;
        pathList += GetEnv().GetString();

        std::vector<std::string> directories = splitPathList(pathList);
        if (directories.empty())
        {
            g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; UpdateTLProducerList; Empty path list",
                               kBase);
        }

        std::vector<CProducerObj*> found;
        for (const std::string& directory : directories)
        {
            std::string pattern = directory + "/" + "*" + kProducerExtension;
            g_debugTrace.Trace(0, TraceMaskInformation, 0,
                               "%s; UpdateTLProducerList; search path %s", kBase, pattern.c_str());
            for (const std::string& name : listDirectory(directory))
            {
                if (!hasProducerExtension(name))
                {
                    continue;
                }
                std::string fullPath =
                    directory.back() == '/' ? directory + name : directory + "/" + name;
                CKxString path(fullPath.c_str());
                if (isInList(found, path) || isStandAloneProducer(path))
                {
                    continue;
                }
                if (isLoadedProducer(path))
                {
                    found.push_back(findProducer(path));
                    continue;
                }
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
    if (entry->isLoaded())
    {
        *producer = entry;
        return reportFailure(GC_ERR_RESOURCE_IN_USE, kBase, function,
                             "TLProducer at index %d is already initialized",
                             static_cast<int>(index));
    }

    int loadError = 0;
    std::string loaderText;
    ProducerHandle module = KxPlatform::LoadModule(path.GetString(), loadError, loaderText);
    if (module == nullptr)
    {
        reportError(GC_ERR_ERROR, kBase, function,
                    "LoadLibrary for TLProducer %s at index %d failed with %d", path.GetString(),
                    static_cast<int>(index), loadError);
        traceLoadFailure(function, loaderText);
        return GC_ERR_ERROR;
    }

    entry->setLibraryHandle(module);
    setProducerTraceCallback(entry);
    GenTLError result = GenTL_GCInitLib(module);
    if (result == GC_ERR_SUCCESS)
    {
        *producer = entry;
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s; TLProducer %s at index %d loaded",
                           kBase, function, path.GetString(), static_cast<int>(index));
        return GC_ERR_SUCCESS;
    }
    std::string text = getProducerErrorText(module);
    if (result == GC_ERR_RESOURCE_IN_USE)
    {
        *producer = entry;
        g_debugTrace.Trace(0, TraceMaskInformation, 0,
                           "%s; %s; TLProducer %s at index %d is already used - %s", kBase,
                           function, path.GetString(), static_cast<int>(index), text.c_str());
        return GC_ERR_RESOURCE_IN_USE;
    }
    reportError(KXAPI_ERR_LOW_LEVEL, kBase, function,
                "InitLib for TLProducer %s at index %d failed: %s - %s", path.GetString(),
                static_cast<int>(index), errorCodeName(result).get(), text.c_str());
    // Not initialised: the entry goes back to merely probed.
    entry->setLibraryHandle(nullptr);
    KxPlatform::UnloadModule(module);
    return KXAPI_ERR_LOW_LEVEL;
}

GenTLError CConsumerBase::LoadStandAloneTLProducer(CKxString path, CProducerObj** producer)
{
    const char* const function = "LoadStandAloneTLProducer";
    if (producer == nullptr)
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function, "Producer object is NULL");
    }

    std::lock_guard<std::recursive_mutex> guard(lock);
    CKxString fullPath = getFullPath(path);
    if (!fullPath.IsEmpty() &&
        (findProducer(fullPath) != nullptr || isStandAloneProducer(fullPath)))
    {
        return reportFailure(GC_ERR_RESOURCE_IN_USE, kBase, function,
                             "TLProducer %s is already initialized", fullPath.GetString());
    }

    int loadError = KxPlatform::kModuleNotFound;
    std::string loaderText;
    // An empty path would name the program itself: treat it as a file that does not exist.
    ProducerHandle module =
        fullPath.IsEmpty() ? nullptr
                           : KxPlatform::LoadModule(fullPath.GetString(), loadError, loaderText);
    if (module == nullptr)
    {
        if (loadError == KxPlatform::kModuleNotFound)
        {
            return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function,
                                 "The TLProducer %s was not found", path.GetString());
        }
        reportError(GC_ERR_ERROR, kBase, function, "LoadLibrary for TLProducer %s failed with %d",
                    path.GetString(), loadError);
        traceLoadFailure(function, loaderText);
        return GC_ERR_ERROR;
    }

    GenTLError result = GenTL_GCInitLib(module);
    if (result != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(module);
        reportError(KXAPI_ERR_LOW_LEVEL, kBase, function,
                    "InitLib for TLProducer %s failed: %s - %s", path.GetString(),
                    errorCodeName(result).get(), text.c_str());
        KxPlatform::UnloadModule(module);
        return KXAPI_ERR_LOW_LEVEL;
    }

    int type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    result = GenTL_GCGetInfo(module, TL_INFO_VENDOR, &type, nullptr, &size);
    if (result != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(module);
        reportError(KXAPI_ERR_LOW_LEVEL, kBase, function,
                    "GetInfo for TLProducer %s failed: %s - %s", path.GetString(),
                    errorCodeName(result).get(), text.c_str());
        closeLibAndUnload(module, path, function);
        return KXAPI_ERR_LOW_LEVEL;
    }

    CProducerObj* created = new CProducerObj(module, fullPath);
    standAloneProducers.push_back(created);
    setProducerTraceCallback(created);
    *producer = created;
    return GC_ERR_SUCCESS;
}

GenTLError CConsumerBase::unloadFrom(std::vector<CProducerObj*>& list, CProducerObj* producer,
                                     const char* function)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto found = std::find(list.begin(), list.end(), producer);
    if (producer == nullptr || found == list.end())
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, kBase, function,
                             "TLProducer object is not in list");
    }
    CKxString path = producer->getFileName();
    if (!producer->isLoaded())
    {
        return reportFailure(GC_ERR_NOT_INITIALIZED, kBase, function,
                             "TLProducer %s is not initialized", path.GetString());
    }

    GenTLError result = producer->close();
    if (result != GC_ERR_SUCCESS)
    {
        g_debugTrace.Trace(0, TraceMaskError, 0,
                           "%s; %s; ProducerClose for TLProducer %s failed with %d", kBase,
                           function, path.GetString(), result);
        return result;
    }

    ProducerHandle module = producer->getLibraryHandle();
    result = GenTL_GCCloseLib(module);
    if (result != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(module);
        return reportFailure(KXAPI_ERR_LOW_LEVEL, kBase, function,
                             "CloseLib for TLProducer %s failed: %s - %s", path.GetString(),
                             errorCodeName(result).get(), text.c_str());
    }

    // The object goes before its module, so that nothing it holds can outlive the code.
    list.erase(std::remove(list.begin(), list.end(), producer), list.end());
    delete producer;
    KxPlatform::UnloadModule(module);
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s; TLProducer %s unloaded", kBase,
                       function, path.GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CConsumerBase::UnloadTLProducer(CProducerObj* producer)
{
    return unloadFrom(scannedProducers, producer, "UnloadTLProducer");
}

GenTLError CConsumerBase::UnloadStandAloneTLProducer(CProducerObj* producer)
{
    return unloadFrom(standAloneProducers, producer, "UnloadStandAloneTLProducer");
}

bool CConsumerBase::SetEnv(CKxString pathList)
{
    bool ok = setEnv(pathList);
    g_debugTrace.Trace(0, ok ? TraceMaskInformation : TraceMaskError, 0,
                       ok ? "%s; SetEnv; Path %s added" : "%s; SetEnv; Path %s not added", kBase,
                       pathList.GetString());
    return ok;
}

CKxString CConsumerBase::GetEnv()
{
    return getEnv(KxPlatform::kGenTLPathVariable);
}
