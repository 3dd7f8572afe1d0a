// Keeps the module object behind an owner's slot alive for a call: users are counted per slot,
// and a close or destruction refuses new users of the slot and waits for the counted ones
// before it changes or frees what the slot leads to.
#pragma once

#include <cstdint>

class ModuleUse
{
public:
    // Counts a user of slot; empty (no user) while the slot is withdrawn.
    explicit ModuleUse(const void* slot);
    ModuleUse(ModuleUse&& other) noexcept;
    ModuleUse(const ModuleUse&) = delete;
    ModuleUse& operator=(const ModuleUse&) = delete;
    ModuleUse& operator=(ModuleUse&&) = delete;
    ~ModuleUse();

    explicit operator bool() const { return slot != nullptr; }

    // Refuses new users of slot and returns once every other user has left (the calling
    // thread's own uses excepted). Holds no lock a user may need.
    static void withdraw(const void* slot);
    // Lets users in again (after a close, or for a new owner at a freed owner's address).
    static void admit(const void* slot);

private:
    const void* slot = nullptr;
};

// Keeps a slot withdrawn (ModuleUse::withdraw) for its life and admits it again at its end;
// a null slot is left alone.
class ModuleWithdrawal
{
public:
    explicit ModuleWithdrawal(const void* slot) : slot(slot)
    {
        if (slot != nullptr)
            ModuleUse::withdraw(slot);
    }
    ~ModuleWithdrawal()
    {
        if (slot != nullptr)
            ModuleUse::admit(slot);
    }
    ModuleWithdrawal(const ModuleWithdrawal&) = delete;
    ModuleWithdrawal& operator=(const ModuleWithdrawal&) = delete;

private:
    const void* slot;
};
