// Storage of one node map's nodes and texts.
#include "tlconsumer/genicam/NodeArena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "sharedlibs/Platform.h"

namespace
{
// Heap blocks double up to this size; blocks of this size are blocks of the system.
constexpr size_t kLargestHeapBlock = KxPlatform::kMediumBlockSize;
// An arena holding this much takes large blocks from then on.
constexpr size_t kLargeArena = 4 * 1024 * 1024;
} // namespace

NodeArena::~NodeArena()
{
    endObjects();
    while (m_blocks)
    {
        Block* previous = m_blocks->previous;
        if (m_blocks->mapped)
            KxPlatform::UnmapLargeBlock(m_blocks, m_blocks->mapped);
        else
            std::free(m_blocks);
        m_blocks = previous;
    }
}

void NodeArena::endObjects()
{
    while (m_ends)
    {
        EndNote* note = m_ends;
        m_ends = note->next;
        note->end(note->object);
    }
}

void* NodeArena::allocate(size_t size, size_t align)
{
    size_t pad = (align - reinterpret_cast<uintptr_t>(m_next) % align) % align;
    if (!m_next || pad + size > m_left)
    {
        const size_t need = sizeof(Block) + size + align;
        // The blocks of the system do not go back to it as the heap's blocks of this size
        // may (to be cleared again for the next node map).
        size_t mapped = 0;
        if (m_total >= kLargeArena && need <= KxPlatform::kLargeBlockSize)
            mapped = KxPlatform::kLargeBlockSize;
        else if (m_blockSize == kLargestHeapBlock && need <= m_blockSize)
            mapped = m_blockSize;
        void* raw = mapped ? KxPlatform::MapLargeBlock(mapped) : nullptr;
        size_t bytes = mapped;
        if (!raw)
        {
            mapped = 0;
            bytes = std::max(m_blockSize, need);
            raw = std::malloc(bytes);
            if (!raw)
                throw std::bad_alloc();
            m_blockSize = std::min(m_blockSize * 2, kLargestHeapBlock);
        }
        Block* block = static_cast<Block*>(raw);
        *block = Block{m_blocks, mapped};
        m_blocks = block;
        m_total += bytes;
        m_next = static_cast<char*>(raw) + sizeof(Block);
        m_left = bytes - sizeof(Block);
        pad = (align - reinterpret_cast<uintptr_t>(m_next) % align) % align;
    }
    void* place = m_next + pad;
    m_next += pad + size;
    m_left -= pad + size;
    return place;
}

std::string_view NodeArena::keep(std::string_view text)
{
    if (text.empty())
        return std::string_view("", 0);
    const std::less<const char*> before;
    const char* begin = m_description.data();
    const char* end = begin + m_description.size();
    // A text of the description ends where the parse put its NUL (or the description ends).
    if (!before(text.data(), begin) && before(text.data() + text.size(), end + 1) &&
        text.data()[text.size()] == '\0')
        return text;
    char* copy = static_cast<char*>(allocate(text.size() + 1, 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return std::string_view(copy, text.size());
}

std::string& NodeArena::keepDescription(std::string text)
{
    m_description = std::move(text);
    return m_description;
}
