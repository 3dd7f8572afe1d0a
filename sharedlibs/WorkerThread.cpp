#include "sharedlibs/WorkerThread.h"

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Lifetime.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <vector>

CWorkerThread::CWorkerThread()
    : workerId(std::thread::id()), threadId(0), stopEvent(true, false), stopRequested(false),
      running(false), runWaiters(std::make_shared<std::atomic<int>>(0)),
      shared(std::make_shared<Shared>())
{
}

namespace
{

// The library's workers (JoinLibraryWorkers). Never destroyed: the process's end uses it.
struct LibraryWorkers
{
    std::mutex lock;
    std::set<CWorkerThread*> workers;
};

LibraryWorkers& libraryWorkers()
{
    static LibraryWorkers* const instance = new LibraryWorkers();
    return *instance;
}

// The worker whose run the calling thread is.
thread_local const CWorkerThread* t_worker = nullptr;

} // namespace

bool CWorkerThread::OnThreadOf(const CWorkerThread* worker)
{
    return worker != nullptr && t_worker == worker;
}

void CWorkerThread::JoinLibraryWorkers()
{
    LibraryWorkers& all = libraryWorkers();
    std::lock_guard<std::mutex> guard(all.lock);
    all.workers.insert(this);
}

void CWorkerThread::LeaveLibraryWorkers()
{
    LibraryWorkers& all = libraryWorkers();
    std::lock_guard<std::mutex> guard(all.lock);
    all.workers.erase(this);
}

bool CWorkerThread::StopLibraryWorkers(uint32_t timeoutMs)
{
    std::vector<RunEnd> runs;
    {
        // A worker leaves the set before its object goes, so each one found here lives.
        LibraryWorkers& all = libraryWorkers();
        std::lock_guard<std::mutex> guard(all.lock);
        for (CWorkerThread* worker : all.workers)
            runs.push_back(worker->StopSoon());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const RunEnd& run : runs)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!run.WaitFor(uint32_t(std::max<int64_t>(left.count(), 0))))
            return false;
    }
    // The ended threads are joined: no thread of the library outlives it unjoined.
    LibraryWorkers& all = libraryWorkers();
    std::lock_guard<std::mutex> guard(all.lock);
    for (CWorkerThread* worker : all.workers)
        worker->JoinEnded();
    return true;
}

void CWorkerThread::JoinEnded()
{
    std::thread ended;
    {
        std::lock_guard<std::mutex> guard(runLock);
        if (runEnded == nullptr || !runEnded->IsSignalled())
            return;
        ended = std::move(thread);
    }
    if (ended.joinable())
        ended.join();
}

CWorkerThread::~CWorkerThread()
{
    LeaveLibraryWorkers();
    if (OnWorkerThread() || !Stop())
    {
        // Joining itself, or a thread that waits for this one, is impossible: the thread runs
        // on and ends on its own (a thread that stops it meanwhile holds the handle and joins
        // it).
        shared->alive.store(false);
        RequestStop();
        std::lock_guard<std::mutex> guard(runLock);
        if (thread.joinable())
            thread.detach();
    }
}

bool CWorkerThread::RunEnd::HasEnded() const
{
    return ended == nullptr || ended->IsSignalled();
}

bool CWorkerThread::RunEnd::WaitFor(uint32_t timeoutMs) const
{
    if (HasEnded())
        return true;
    const Joining waiting(worker);
    return !waiting.circular() && ended->Wait(timeoutMs);
}

bool CWorkerThread::RunEnd::Wait() const
{
    if (HasEnded())
        return true;
    const Joining waiting(worker);
    if (waiting.circular())
        return false;
    ended->Wait(KxPlatform::kWaitInfinite);
    return true;
}

bool CWorkerThread::Start()
{
    if (OnWorkerThread())
        return true;
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(runLock);
        // A body still running keeps its run. One asked to stop ends for the stoppers that wait
        // for it; one they let go runs on.
        if (running.load())
        {
            if (stopRequested.load() && runWaiters->load() == 0)
                restart = true;
            return true;
        }
        // The previous run ended by itself.
        finished = std::move(thread);
    }
    if (finished.joinable())
        finished.join();
    std::lock_guard<std::mutex> guard(runLock);
    // Another thread started a run meanwhile.
    if (thread.joinable() || running.load())
        return true;
    stopRequested.store(false);
    stopEvent.Reset();
    restart = false;
    runWaiters = std::make_shared<std::atomic<int>>(0);
    threadId.store(0);
    std::shared_ptr<Shared> link = shared;
    link->handleStored.Reset();
    auto ended = std::make_shared<KxPlatform::CEvent>(true, false);
    runEnded = ended;
    // Running from here on, so the caller never waits for the new thread to be scheduled.
    running.store(true);
    try
    {
        thread = std::thread(&CWorkerThread::ThreadProc, this, link, ended);
    }
    catch (const std::system_error&)
    {
        ended->Set();
        running.store(false);
        return false;
    }
    runThread = thread.get_id();
    link->handleStored.Set();
    return true;
}

void CWorkerThread::RequestStop()
{
    std::lock_guard<std::mutex> guard(runLock);
    requestStopLocked();
}

void CWorkerThread::requestStopLocked()
{
    restart = false;
    stopRequested.store(true);
    stopEvent.Set();
}

std::shared_ptr<void> CWorkerThread::claimRun()
{
    std::shared_ptr<std::atomic<int>> waiters = runWaiters;
    ++*waiters;
    return std::shared_ptr<void>(nullptr, [waiters](void*) { --*waiters; });
}

CWorkerThread::RunEnd CWorkerThread::StopSoon()
{
    RunEnd end;
    {
        // The stop and the run it ends are taken together: a Start cannot come between them.
        std::lock_guard<std::mutex> guard(runLock);
        requestStopLocked();
        end = RunEnd(runEnded, runThread, claimRun());
    }
    WakeForStop();
    return end;
}

bool CWorkerThread::Stop()
{
    if (OnWorkerThread())
    {
        RequestStop();
        return false;
    }
    std::thread taken;
    RunEnd end;
    {
        std::lock_guard<std::mutex> guard(runLock);
        // The first stopper takes the thread and joins it; later ones wait for the run's end.
        taken = std::move(thread);
        end = RunEnd(runEnded, runThread, claimRun());
        requestStopLocked();
    }
    WakeForStop();
    if (!taken.joinable())
        return end.Wait();
    // The body may destroy this object: nothing of it is touched after the join. A run that has
    // ended leaves only the thread's exit to wait for.
    if (end.HasEnded())
    {
        taken.join();
        return true;
    }
    {
        const Joining joining(taken.get_id());
        if (!joining.circular())
        {
            taken.join();
            return true;
        }
    }
    // The run waits for this thread, so it cannot end before this call returns: its thread
    // is kept for a later join, and the caller goes on as on the worker's own thread.
    std::lock_guard<std::mutex> guard(runLock);
    if (thread.joinable())
        taken.detach();
    else
        thread = std::move(taken);
    return false;
}

void CWorkerThread::ThreadProc(std::shared_ptr<Shared> link,
                               std::shared_ptr<KxPlatform::CEvent> ended)
{
    // The body may destroy the object and so let the thread go: the handle must be stored.
    link->handleStored.Wait(KxPlatform::kWaitInfinite);
    t_worker = this;
    const uint32_t id = KxPlatform::CurrentThreadId();
    workerId.store(std::this_thread::get_id());
    threadId.store(id);
    for (;;)
    {
        try
        {
            OnThreadStart();
            ThreadRoutine();
            if (link->alive.load())
                OnThreadExit();
        }
        catch (...)
        {
            // An exception must not end the process from a background thread.
            g_debugTrace.Trace(0, DIVazadeviv::Debug::TraceMaskError, 0,
                               "CWorkerThread; ThreadRoutine; unhandled exception in thread %u",
                               unsigned(id));
        }
        // Nothing of the object is touched once the event lets a waiter go on to destroy it.
        if (!link->alive.load())
            break;
        // Under the lock: a Start that sees the run over finds the worker's id cleared already.
        std::lock_guard<std::mutex> guard(runLock);
        if (restart)
        {
            // Started again since a stop nobody waits for: the body runs anew.
            restart = false;
            stopRequested.store(false);
            stopEvent.Reset();
            continue;
        }
        running.store(false);
        workerId.store(std::thread::id());
        break;
    }
    ended->Set();
}
