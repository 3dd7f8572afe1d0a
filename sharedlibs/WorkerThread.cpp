#include "sharedlibs/WorkerThread.h"

#include "sharedlibs/DebugTrace.h"

#include <system_error>

CWorkerThread::CWorkerThread()
    : workerId(std::thread::id()), threadId(0), stopEvent(true, false), stopRequested(false),
      running(false), shared(std::make_shared<Shared>())
{
}

CWorkerThread::~CWorkerThread()
{
    if (OnWorkerThread())
    {
        // Joining itself is impossible: the thread runs on and ends on its own.
        shared->alive.store(false);
        RequestStop();
        thread.detach();
        return;
    }
    Stop();
}

bool CWorkerThread::Start()
{
    if (OnWorkerThread())
        return true;
    if (thread.joinable())
    {
        if (running.load())
            return true;
        // The previous run ended by itself.
        thread.join();
    }
    stopRequested.store(false);
    stopEvent.Reset();
    threadId.store(0);
    std::shared_ptr<Shared> link = shared;
    link->handleStored.Reset();
    auto ended = std::make_shared<KxPlatform::CEvent>(true, false);
    {
        std::lock_guard<std::mutex> guard(runLock);
        runEnded = ended;
    }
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
    link->handleStored.Set();
    return true;
}

void CWorkerThread::RequestStop()
{
    stopRequested.store(true);
    stopEvent.Set();
}

CWorkerThread::RunEnd CWorkerThread::StopSoon()
{
    RequestStop();
    WakeForStop();
    std::lock_guard<std::mutex> guard(runLock);
    return RunEnd(runEnded);
}

bool CWorkerThread::Stop()
{
    if (OnWorkerThread())
    {
        RequestStop();
        return false;
    }
    if (!thread.joinable())
        return true;
    RequestStop();
    WakeForStop();
    thread.join();
    thread = std::thread();
    return true;
}

void CWorkerThread::ThreadProc(std::shared_ptr<Shared> link,
                               std::shared_ptr<KxPlatform::CEvent> ended)
{
    // The body may destroy the object and so let the thread go: the handle must be stored.
    link->handleStored.Wait(KxPlatform::kWaitInfinite);
    const uint32_t id = KxPlatform::CurrentThreadId();
    workerId.store(std::this_thread::get_id());
    threadId.store(id);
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
    // Read before the event lets a waiter go on to destroy the object.
    const bool alive = link->alive.load();
    ended->Set();
    if (!alive)
        return;
    running.store(false);
    workerId.store(std::thread::id());
}
