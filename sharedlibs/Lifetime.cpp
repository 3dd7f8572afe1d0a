#include "sharedlibs/Lifetime.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

using ThreadId = std::thread::id;

struct Slot
{
    int32_t users = 0;
    int32_t withdrawals = 0;
};

struct Exclusion
{
    ThreadId owner;
    int32_t depth = 0;
    // Ending objects that refer to the entry (holders and waiters); it goes with the last.
    int32_t refs = 0;
    // Destructions of the object at this address; an ending that began before one sees it gone.
    uint32_t destroyed = 0;
};

// Everything under one lock, taken for short steps only (the waits sleep on changed). Made once
// and never destroyed: threads that outlive the process's static objects still end their uses.
struct State
{
    std::mutex lock;
    std::condition_variable changed;
    std::unordered_map<const void*, Slot> slots;
    std::unordered_map<const void*, Exclusion> endings;
    // What each waiting thread waits for: a joined worker, or the thread that ends an object now.
    std::unordered_map<ThreadId, ThreadId> waits;
    // The waits of the first kind only (Joining).
    std::unordered_map<ThreadId, ThreadId> joins;
};

State& state()
{
    static State* const instance = new State();
    return *instance;
}

// The slots the calling thread uses now, with their counts (nesting is shallow).
struct OwnUse
{
    const void* slot;
    int32_t count;
};
constexpr int kOwnUses = 16;
thread_local OwnUse t_own[kOwnUses];
thread_local int32_t t_counted = 0;

int32_t ownUses(const void* slot)
{
    for (const OwnUse& use : t_own)
        if (use.slot == slot)
            return use.count;
    return 0;
}

void countOwn(const void* slot, int32_t step)
{
    OwnUse* free = nullptr;
    for (OwnUse& use : t_own)
    {
        if (use.slot == slot)
        {
            use.count += step;
            if (use.count == 0)
                use.slot = nullptr;
            return;
        }
        if (use.slot == nullptr && free == nullptr)
            free = &use;
    }
    if (step > 0 && free != nullptr)
        *free = {slot, step};
}

// A wait for other threads inside a counted call of a class gate stops debug builds: a
// handler's destruction waits for the counted calls.
void checkMayWait(const char* what)
{
#ifndef NDEBUG
    if (t_counted > 0)
    {
        std::fprintf(stderr, "Lifetime: %s inside a counted call of a class gate\n", what);
        std::abort();
    }
#else
    (void)what;
#endif
}

// True when from waits, through the threads it waits for (waits), for me.
bool leadsTo(const std::unordered_map<ThreadId, ThreadId>& waits, ThreadId from, ThreadId me)
{
    for (int steps = 0; steps < 1024; ++steps)
    {
        if (from == me)
            return true;
        auto next = waits.find(from);
        if (next == waits.end())
            return false;
        from = next->second;
    }
    return false;
}

} // namespace

namespace Lifetime
{

void enterCounted()
{
    ++t_counted;
}

void leaveCounted()
{
    --t_counted;
}

bool inCountedCall()
{
    return t_counted > 0;
}

} // namespace Lifetime

SlotUse::SlotUse(const void* slotIn) : SlotUse(slotIn, nullptr) {}

SlotUse::SlotUse(const void* slotIn, const std::function<bool()>& admit)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.slots.find(slotIn);
    if (found != s.slots.end() && found->second.withdrawals > 0 && ownUses(slotIn) == 0)
        return;
    if (admit && !admit())
        return;
    ++s.slots[slotIn].users;
    slot = slotIn;
    countOwn(slot, 1);
}

SlotUse::SlotUse(SlotUse&& other) noexcept : slot(other.slot)
{
    other.slot = nullptr;
}

SlotUse& SlotUse::operator=(SlotUse&& other) noexcept
{
    if (this != &other)
    {
        leave();
        slot = other.slot;
        other.slot = nullptr;
    }
    return *this;
}

SlotUse::~SlotUse()
{
    leave();
}

bool SlotUse::heldByThisThread(const void* slot)
{
    return ownUses(slot) > 0;
}

void SlotUse::leave()
{
    if (slot == nullptr)
        return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    countOwn(slot, -1);
    Slot& entry = s.slots[slot];
    --entry.users;
    if (entry.withdrawals > 0)
        s.changed.notify_all();
    else if (entry.users == 0)
        s.slots.erase(slot);
    slot = nullptr;
}

SlotWithdrawal::SlotWithdrawal(const void* slotIn, const std::function<void()>& before)
    : slot(slotIn)
{
    if (slot == nullptr)
        return;
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (before)
        before();
    ++s.slots[slot].withdrawals;
    const int32_t own = ownUses(slot);
    if (s.slots[slot].users == own)
        return;
    checkMayWait("a slot withdrawal");
    s.changed.wait(guard, [&] { return s.slots[slot].users == own; });
}

SlotWithdrawal::~SlotWithdrawal()
{
    if (slot == nullptr || kept)
        return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Slot& entry = s.slots[slot];
    // A reopen for a new owner may have cleared it meanwhile.
    if (entry.withdrawals > 0)
        --entry.withdrawals;
    if (entry.withdrawals == 0 && entry.users == 0)
        s.slots.erase(slot);
}

void SlotWithdrawal::reopen(const void* slot)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.slots.find(slot);
    if (found == s.slots.end())
        return;
    found->second.withdrawals = 0;
    if (found->second.users == 0)
        s.slots.erase(found);
}

Ending::Ending(const void* objectIn) : object(objectIn)
{
    State& s = state();
    const ThreadId me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(s.lock);
    Exclusion& entry = s.endings[object];
    ++entry.refs;
    destroyedBefore = entry.destroyed;
    bool waited = false;
    for (;;)
    {
        if (entry.depth == 0 || entry.owner == me)
        {
            entry.owner = me;
            ++entry.depth;
            break;
        }
        // The thread that ends the object now waits for this one: this ending runs meanwhile.
        if (leadsTo(s.waits, entry.owner, me))
        {
            guest = true;
            break;
        }
        if (!waited)
            checkMayWait("an object's ending");
        waited = true;
        s.waits[me] = entry.owner;
        // A thread asleep in a wait may now close a circle of waits.
        s.changed.notify_all();
        s.changed.wait(guard);
    }
    if (waited)
    {
        s.waits.erase(me);
        s.changed.notify_all();
    }
}

Ending::~Ending()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Exclusion& entry = s.endings[object];
    if (!guest && --entry.depth == 0)
        entry.owner = ThreadId();
    if (--entry.refs == 0)
        s.endings.erase(object);
    s.changed.notify_all();
}

bool Ending::gone() const
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.endings[object].destroyed != destroyedBefore;
}

void Ending::markGone()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.endings[object].destroyed;
    ++destroyedBefore;
}

Joining::Joining(std::thread::id worker)
{
    State& s = state();
    const ThreadId me = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(s.lock);
    // Only joins make the circle: a waiting ender finds its way out itself (a guest ending).
    // The check and the wait's record are one step, so of two joins closing a circle the
    // second sees it.
    if (leadsTo(s.joins, worker, me))
    {
        circle = true;
        return;
    }
    checkMayWait("a join of a worker thread");
    s.waits[me] = worker;
    s.joins[me] = worker;
    s.changed.notify_all();
}

Joining::~Joining()
{
    if (circle)
        return;
    State& s = state();
    const ThreadId me = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(s.lock);
    s.waits.erase(me);
    s.joins.erase(me);
    s.changed.notify_all();
}
