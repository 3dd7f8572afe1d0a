// Storage of one node map's nodes and texts: objects and characters placed one after the
// other in large blocks and freed together, and the parsed description, into which texts
// stay views.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class NodeArena
{
public:
    // firstBlock: bytes of the first block. Later blocks double up to a limit; blocks of the
    // limit, and those of an arena grown large (huge pages), are blocks of the system that
    // are kept for the next arena.
    explicit NodeArena(size_t firstBlock = 256) : m_blockSize(firstBlock) {}
    // Ends every object made here, last made first, then frees the blocks.
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // An object of T made here; it ends with the arena (or with endObjects). Throws
    // std::bad_alloc when no block can be had.
    template <class T, class... Args> T* make(Args&&... args)
    {
        if (std::is_trivially_destructible<T>::value)
            return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        // The object's end is noted after it, so a failing constructor leaves no note.
        void* place = allocate(sizeof(T), alignof(T));
        T* object = new (place) T(std::forward<Args>(args)...);
        auto* note = static_cast<EndNote*>(allocate(sizeof(EndNote), alignof(EndNote)));
        *note = EndNote{m_ends, object, [](void* p) { static_cast<T*>(p)->~T(); }};
        m_ends = note;
        return object;
    }

    // A view of text that lives as long as the arena and is followed by a NUL: text itself
    // when it lies in the kept description followed by a NUL, else a copy made here.
    std::string_view keep(std::string_view text);

    // Keeps text (the description to parse in place) for the life of the arena, where it
    // never moves; keep takes views into it as they are.
    std::string& keepDescription(std::string text);

    // Ends every object made here, last made first; the blocks stay until the arena ends.
    void endObjects();

private:
    void* allocate(size_t size, size_t align);

    struct EndNote
    {
        EndNote* next;
        void* object;
        void (*end)(void*);
    };
    struct Block
    {
        Block* previous;
        size_t mapped; // bytes of a block of the system, else 0 (from the heap)
    };
    Block* m_blocks = nullptr;
    char* m_next = nullptr;
    size_t m_left = 0;
    size_t m_blockSize;
    size_t m_total = 0;
    EndNote* m_ends = nullptr;
    std::string m_description;
};
