// Dispatch by an object's exact run-time class.
#pragma once

#include <map>
#include <mutex>
#include <typeindex>
#include <typeinfo>

// Table of exact run-time classes with the accessor that reaches a member of objects of that class.
// A class derived further from a listed one is not found.
template <typename Accessor> class ExactClassTable
{
public:
    void add(const std::type_info& cls, Accessor accessor)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries[std::type_index(cls)] = accessor;
    }
    Accessor find(const std::type_info& cls) const
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = entries.find(std::type_index(cls));
        return it == entries.end() ? nullptr : it->second;
    }

private:
    mutable std::mutex lock;
    std::map<std::type_index, Accessor> entries;
};
