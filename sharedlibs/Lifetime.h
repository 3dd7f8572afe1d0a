// How an object that other threads may end stays alive while it is used, and how the endings
// of one object exclude each other.
//
// - SlotUse: one counted use of a slot (the address that leads to a module object: a record's
//   module pointer, or a module object that callers hold as a handle). SlotWithdrawal refuses new
//   uses of a slot and waits for the counted ones; withdrawals are counted, so two enders nest and
//   the last one to leave reopens the slot.
// - Ending: the exclusion of one object's ending calls (close, unregister, release, destroy). A
//   second ender waits for the first and then sees the ended state; the object's destruction
//   marks it gone for the enders that waited.
// - Joining: a join of (or a wait for) a worker thread.
//
// Every wait of the three is a wait for other threads. A thread may go on without waiting where
// the threads it would wait for wait themselves, through such waits, for it: a handler that ends
// what the thread joining it is ending runs its ending while that thread waits, instead of the two
// waiting for each other. None of them may wait inside a counted call of a class gate (the
// counted calls may be what a handler's destruction waits for): debug builds stop there.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace Lifetime
{

// Counted calls of the class gates on the calling thread (kept by the gates).
void enterCounted();
void leaveCounted();
bool inCountedCall();

} // namespace Lifetime

class SlotUse
{
public:
    // Counts a use of slot unless it is withdrawn (a thread that uses the slot already may use it
    // again). Empty when refused; never waits.
    explicit SlotUse(const void* slot);
    // The same when admit, run under the slots' lock, also agrees (a module still registered).
    SlotUse(const void* slot, const std::function<bool()>& admit);
    SlotUse() = default;
    SlotUse(SlotUse&& other) noexcept;
    SlotUse& operator=(SlotUse&& other) noexcept;
    SlotUse(const SlotUse&) = delete;
    SlotUse& operator=(const SlotUse&) = delete;
    ~SlotUse();

    explicit operator bool() const { return slot != nullptr; }

    // True when the calling thread uses slot now: a withdrawal by another thread waits for it.
    static bool heldByThisThread(const void* slot);

private:
    void leave();

    const void* slot = nullptr;
};

class SlotWithdrawal
{
public:
    // Refuses new uses of slot and returns once every use counted before has ended (the calling
    // thread's own uses excepted). before runs under the slots' lock first (a module taken out of
    // its registry). A null slot is left alone.
    explicit SlotWithdrawal(const void* slot, const std::function<void()>& before = nullptr);
    // Lets uses in again, unless another withdrawal of the slot is still under way or it is kept.
    ~SlotWithdrawal();
    // Keeps the slot withdrawn after this goes: its owner is destroyed, and a late user that read
    // the slot's address before finds it withdrawn instead of freed memory.
    void keep() { kept = true; }
    // A new owner at the address of a destroyed one: its slot is usable again.
    static void reopen(const void* slot);
    SlotWithdrawal(const SlotWithdrawal&) = delete;
    SlotWithdrawal& operator=(const SlotWithdrawal&) = delete;

private:
    const void* slot;
    bool kept = false;
};

class Ending
{
public:
    // Waits until no other thread ends object (a thread already ending it may end it again).
    explicit Ending(const void* object);
    ~Ending();
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

    // The object was destroyed (markGone) since this ending began waiting: nothing of it may be
    // touched any more.
    bool gone() const;
    // Marks the object destroyed for the enders that wait for it.
    void markGone();

private:
    const void* object;
    bool guest = false;
    uint32_t destroyedBefore = 0;
};

// A wait for the worker thread worker (its join, or the end of its run) for the guard's life.
// Where worker waits, through such waits, for the calling thread (two handlers ending each
// other's objects), the wait would never end: it is not taken, and circular() tells the caller
// not to wait.
class Joining
{
public:
    explicit Joining(std::thread::id worker);
    ~Joining();
    Joining(const Joining&) = delete;
    Joining& operator=(const Joining&) = delete;

    bool circular() const { return circle; }

private:
    bool circle = false;
};
