#include "tlconsumer/core/ModuleUse.h"

#include <condition_variable>
#include <unordered_map>
#include <mutex>

namespace
{

struct SlotState
{
    int32_t users = 0;
    bool withdrawn = false;
};

// Leaf lock: nothing else is taken under it.
std::mutex g_lock;
std::condition_variable g_left;
std::unordered_map<const void*, SlotState> g_slots;
// The slots the calling thread uses now, with their counts (a plain table: nesting is shallow).
struct OwnUse
{
    const void* slot;
    int32_t count;
};
constexpr int kOwnUses = 16;
thread_local OwnUse t_own[kOwnUses];

int32_t ownUses(const void* slot)
{
    for (const OwnUse& use : t_own)
        if (use.slot == slot)
            return use.count;
    return 0;
}

// Adds (step 1) or removes (step -1) one use of slot by the calling thread.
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

} // namespace

ModuleUse::ModuleUse(const void* slotIn)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // A thread that uses the slot already may use it again while a close waits for it.
    auto found = g_slots.find(slotIn);
    if (found != g_slots.end() && found->second.withdrawn && ownUses(slotIn) == 0)
        return;
    ++g_slots[slotIn].users;
    slot = slotIn;
    countOwn(slot, 1);
}

ModuleUse::ModuleUse(ModuleUse&& other) noexcept : slot(other.slot)
{
    other.slot = nullptr;
}

ModuleUse::~ModuleUse()
{
    if (slot == nullptr)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    countOwn(slot, -1);
    SlotState& state = g_slots[slot];
    --state.users;
    if (state.withdrawn)
        g_left.notify_all();
    else if (state.users == 0)
        g_slots.erase(slot);
}

void ModuleUse::withdraw(const void* slot)
{
    std::unique_lock<std::mutex> guard(g_lock);
    g_slots[slot].withdrawn = true;
    const int32_t own = ownUses(slot);
    g_left.wait(guard, [&] { return g_slots[slot].users == own; });
}

void ModuleUse::admit(const void* slot)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_slots.find(slot);
    if (found == g_slots.end())
        return;
    found->second.withdrawn = false;
    if (found->second.users == 0)
        g_slots.erase(found);
}
