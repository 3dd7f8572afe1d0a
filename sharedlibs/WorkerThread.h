// CWorkerThread: base of the library's background threads.
#pragma once

#include "sharedlibs/Lifetime.h"
#include "sharedlibs/Platform.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CWorkerThread
{
public:
    // The end of one run of the body, which another thread can wait for holding nothing of the
    // object (the body may destroy it). An empty one has ended.
    class RunEnd
    {
    public:
        RunEnd() = default;
        // claim: held while a stopper may still wait for this run (see Start).
        RunEnd(std::shared_ptr<KxPlatform::CEvent> ended, std::thread::id worker,
               std::shared_ptr<void> claim = nullptr)
            : ended(std::move(ended)), worker(worker), claim(std::move(claim))
        {
        }
        // Waits for the run's end (a wait for the worker: see Joining); true. False, without
        // waiting, where the worker waits for the calling thread: the run cannot end before
        // the caller returns.
        bool Wait() const;
        // The same for at most timeoutMs; true once the run has ended.
        bool WaitFor(uint32_t timeoutMs) const;
        bool HasEnded() const;

    private:
        std::shared_ptr<KxPlatform::CEvent> ended;
        std::thread::id worker;
        std::shared_ptr<void> claim;
    };

    CWorkerThread();
    // Stops the thread. A derived class whose body uses its own members calls Stop() in its
    // own destructor first. Destroyed by its own body (a handler that deletes its owner), or
    // where Stop cannot wait, it cannot wait: the thread is let go and ends without touching
    // the object again; the body must then return without using its members.
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts the thread and returns without waiting for it to be scheduled: true once the thread
    // exists, also when a run is under way; IsRunning() is true from then on until the body has
    // returned. A run asked to stop still ends while a stopper waits for it; one whose stoppers
    // let it go (they could not wait) runs on: its body is called again once it has returned.
    // False only when the thread cannot be created.
    virtual bool Start();
    // Requests the stop and waits until the body has returned; true. Safe from several threads
    // at once: one of them joins the thread, the others wait for the run's end. Called on the
    // worker's own thread, or on one the worker waits for through joins (two handlers ending
    // each other's objects), it cannot wait: it only requests the stop and returns false.
    bool Stop();
    // Sets the stop request and signals the stop event without waiting; a Start's restart of the
    // run is dropped.
    void RequestStop();
    // Requests the stop and wakes the body as Stop does, without waiting: the run it ends comes
    // back (an ended one when none runs). Stop still joins the thread afterwards.
    RunEnd StopSoon();

    // Stops the runs of the workers of the library's objects (event handlers, data stream
    // handlers, feature invalidation) and waits up to timeoutMs for them to end: true when all
    // have. For the end of the process, before anything those workers use goes.
    static bool StopLibraryWorkers(uint32_t timeoutMs);

    bool IsRunning() const { return running.load(); }
    bool IsStopRequested() const { return stopRequested.load(); }
    // The worker's id once its procedure runs; 0 before.
    uint32_t GetThreadId() const { return threadId.load(); }
    // Signalled by Stop, reset by Start; bodies wait on it together with their own events.
    KxPlatform::CEvent& GetStopEvent() { return stopEvent; }
    // True on a thread that worker started: only the address is compared, so worker may be gone.
    static bool OnThreadOf(const CWorkerThread* worker);

protected:
    // Counts this worker among the library's workers (StopLibraryWorkers); a derived destructor
    // leaves them first, before its members go.
    void JoinLibraryWorkers();
    void LeaveLibraryWorkers();

    virtual void OnThreadStart() {}
    virtual void ThreadRoutine() = 0;
    virtual void OnThreadExit() {}
    // Called by Stop after the stop request and before the join: ends a wait of the body that
    // the stop event does not end.
    virtual void WakeForStop() {}

private:
    struct Shared;
    // Joins the thread of a run that has ended (its body returned), if nobody has yet.
    void JoinEnded();
    void ThreadProc(std::shared_ptr<Shared> link, std::shared_ptr<KxPlatform::CEvent> ended);
    // Under runLock.
    void requestStopLocked();
    // Counts the caller among the current run's waiting stoppers until the claim goes.
    std::shared_ptr<void> claimRun();
    bool OnWorkerThread() const { return workerId.load() == std::this_thread::get_id(); }

    // The thread of the current run, under runLock; the worker may run before Start has stored it.
    std::thread thread;
    // Id of the worker while its procedure runs, so it can tell its own calls apart.
    std::atomic<std::thread::id> workerId;
    std::atomic<uint32_t> threadId;
    KxPlatform::CEvent stopEvent;
    std::atomic<bool> stopRequested;
    std::atomic<bool> running;
    // Set when the current run's body has returned; replaced by each Start (under runLock), with
    // the run's thread id.
    std::mutex runLock;
    std::shared_ptr<KxPlatform::CEvent> runEnded;
    std::thread::id runThread;
    // Stoppers that may still wait for the current run's end; while there are none, a Start
    // keeps a run asked to stop going (restart).
    std::shared_ptr<std::atomic<int>> runWaiters;
    bool restart = false;
    // What Start and a thread that outlives its object share; the thread and Start each hold a
    // reference, so neither touches the object once its body may run.
    struct Shared
    {
        KxPlatform::CEvent handleStored{true, false}; // set once Start has stored the handle
        std::atomic<bool> alive{true}; // cleared when the object is destroyed on its thread
    };
    std::shared_ptr<Shared> shared;
};
