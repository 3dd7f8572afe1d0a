/*
 * Stores names with 8-byte values in the order they arrive, so an entry's position serves as its
 * number. A small table is searched in sequence; a larger one uses a linear-probing hash index of
 * entry numbers. Entries leave from the end or all at once, which keeps the remaining numbers
 * stable and lets resolve reuse an earlier mapping from a program's variables to entries. Truncate
 * and Clear lower m_unchanged, from which resolve sees which variables it must look up again.
 */
#include "mathparser/MathParser.h"

#include "mathparser/MathProgram.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

// Upper case in the C locale.
inline char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// FNV-1a over the upper-case name.
uint32_t hashOf(const char* name, size_t len)
{
    uint32_t h = 2166136261u;
    for (size_t k = 0; k < len; ++k)
        h = (h ^ static_cast<unsigned char>(upper(name[k]))) * 16777619u;
    // Mixed so that names differing in their last characters spread over the low bits.
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

} // namespace

CStrMap::CStrMap(int valueSize, int capacity)
    : m_valueSize(valueSize > 0 && valueSize <= 8 ? valueSize : 8)
{
    // A larger expected size gets its arrays and index up front. A capacity above 2^20 is ignored,
    // and the table then starts inline and grows as needed.
    if (capacity > kInline && capacity <= (1 << 20))
    {
        m_entries = new Entry[static_cast<size_t>(capacity)];
        m_values = new Value[static_cast<size_t>(capacity)];
        m_capacity = capacity;
        reindex(static_cast<size_t>(capacity));
    }
}

CStrMap::~CStrMap()
{
    // Entries and values move to the heap together, so one test covers both; the name buffer grows
    // separately.
    if (m_entries != m_inline)
    {
        delete[] m_entries;
        delete[] m_values;
    }
    if (m_names != m_inlineNames)
        delete[] m_names;
}

const char* CStrMap::nameAt(const Entry& e) const
{
    return m_names + e.nameOffset;
}

const CStrMap::Entry* CStrMap::find(const char* name, size_t len, uint32_t hash) const
{
    auto same = [&](const Entry& e)
    {
        // Comparing hash and length first spares nearly all character comparisons.
        if (e.hash != hash || e.nameLength != len)
            return false;
        const char* stored = nameAt(e); // stored upper case
        size_t k = 0;
        while (k < len && stored[k] == upper(name[k]))
            ++k;
        return k == len;
    };
    if (!m_slots)
    {
        for (int i = 0; i < m_count; ++i)
            if (same(m_entries[i]))
                return &m_entries[i];
        return nullptr;
    }
    // Probing ends at a free slot, so at least one must exist; grow ensures it by keeping the
    // index no more than half full.
    for (size_t i = hash & m_slotMask;; i = (i + 1) & m_slotMask)
    {
        const uint32_t slot = m_slots[i];
        if (slot == 0)
            return nullptr;
        if (same(m_entries[slot - 1]))
            return &m_entries[slot - 1];
    }
}

CStrMap::Entry* CStrMap::find(const char* name, size_t len, uint32_t hash)
{
    return const_cast<Entry*>(static_cast<const CStrMap*>(this)->find(name, len, hash));
}

void CStrMap::reindex(size_t count)
{
    // A power of two lets the mask replace a modulo: 100 entries need 200 slots and get 256.
    size_t size = 64;
    while (size < count * 2)
        size *= 2;
    m_slots.reset(new uint32_t[size]());
    m_slotMask = size - 1;
    // Entering the numbers in ascending order keeps later entries behind earlier ones on a shared
    // probe path, which Truncate depends on.
    for (int n = 0; n < m_count; ++n)
    {
        size_t i = m_entries[n].hash & m_slotMask;
        while (m_slots[i] != 0)
            i = (i + 1) & m_slotMask;
        m_slots[i] = static_cast<uint32_t>(n + 1);
    }
}

void CStrMap::grow(size_t len)
{
    if (m_count == m_capacity)
    {
        const int capacity = m_capacity * 2;
        Entry* grown = new Entry[static_cast<size_t>(capacity)];
        Value* grownValues = new Value[static_cast<size_t>(capacity)];
        std::memcpy(grown, m_entries, sizeof(Entry) * static_cast<size_t>(m_count));
        std::memcpy(grownValues, m_values, sizeof(Value) * static_cast<size_t>(m_count));
        if (m_entries != m_inline)
        {
            delete[] m_entries;
            delete[] m_values;
        }
        m_entries = grown;
        m_values = grownValues;
        m_capacity = capacity;
    }
    // Entries refer to their names by offset, so they remain valid when the buffer moves.
    if (m_namesUsed + len > m_namesCapacity)
    {
        size_t capacity = m_namesCapacity * 2;
        while (capacity < m_namesUsed + len)
            capacity *= 2;
        char* grown = new char[capacity];
        std::memcpy(grown, m_names, m_namesUsed);
        if (m_names != m_inlineNames)
            delete[] m_names;
        m_names = grown;
        m_namesCapacity = capacity;
    }
    // The 17th entry creates an index of 64 slots, which lasts up to 32 entries; the 33rd needs 66
    // and doubles it. The new entry itself is not indexed here but by AddEntry.
    const size_t wanted = static_cast<size_t>(m_count) + 1;
    if (wanted > kInline && (!m_slots || wanted * 2 > m_slotMask + 1))
        reindex(wanted);
}

bool CStrMap::AddString(const char* name, const void* value)
{
    return name && AddString(name, std::strlen(name), value);
}

bool CStrMap::AddString(const char* name, size_t len, const void* value)
{
    return AddEntry(name, len, value) >= 0;
}

int CStrMap::AddEntry(const char* name, size_t len, const void* value)
{
    if (!name || len == 0 || !value)
        return -1;
    if (len > std::numeric_limits<uint16_t>::max())
        return -1;

    const uint32_t hash = hashOf(name, len);
    Entry* e = find(name, len, hash);
    if (!e)
    {
        // grow may move the arrays and rebuild the index, so the entry pointer and the free slot
        // are determined after it.
        grow(len);
        e = &m_entries[m_count++];
        e->nameOffset = static_cast<uint32_t>(m_namesUsed);
        e->nameLength = static_cast<uint32_t>(len);
        e->hash = hash;
        for (size_t k = 0; k < len; ++k)
            m_names[m_namesUsed + k] = upper(name[k]);
        m_namesUsed += len;
        if (m_slots)
        {
            size_t i = hash & m_slotMask;
            while (m_slots[i] != 0)
                i = (i + 1) & m_slotMask;
            m_slots[i] = static_cast<uint32_t>(m_count);
        }
    }
    const int index = static_cast<int>(e - m_entries);
    SetValue(index, value);
    return index;
}

void CStrMap::SetValue(int index, const void* value)
{
    if (index < 0 || index >= m_count || !value)
        return;
    Value& v = m_values[index];
    std::memset(v.bytes, 0, sizeof v.bytes);
    std::memcpy(v.bytes, value, static_cast<size_t>(m_valueSize));
}

void CStrMap::Truncate(int count)
{
    // Entries leave last added first, so no entry left behind probed past a freed slot.
    while (m_count > count && m_count > 0)
    {
        const Entry& e = m_entries[m_count - 1];
        if (m_slots)
        {
            // The slot is found by entry number, not by name. It can be set to 0 without a
            // deletion mark because no remaining entry was placed beyond it.
            size_t i = e.hash & m_slotMask;
            while (m_slots[i] != static_cast<uint32_t>(m_count))
                i = (i + 1) & m_slotMask;
            m_slots[i] = 0;
        }
        // Names are appended in entry order, so the start of the last name is the new end of the
        // buffer.
        m_namesUsed = e.nameOffset;
        --m_count;
    }
    m_unchanged = std::min(m_unchanged, m_count);
}

bool CStrMap::FindString(const char* name, size_t len, void* value) const
{
    if (!name)
        return false;
    const Entry* e = find(name, len, hashOf(name, len));
    if (!e)
        return false;
    // A null value turns the call into a plain test for presence.
    if (value)
        std::memcpy(value, m_values[e - m_entries].bytes, sizeof(Value));
    return true;
}

bool CStrMap::FindString(const char* name, void* value) const
{
    return name && FindString(name, std::strlen(name), value);
}

const int32_t* CStrMap::resolve(const std::shared_ptr<const kxmath::Program>& program) const
{
    const bool same = m_resolvedFor == program;
    // Both counts are needed. With 40 entries resolved, Truncate(38) and two new names bring the
    // count back to 40, but m_unchanged stays at 38 and shows that the last two may differ. New
    // values alone need no new resolution.
    if (same && m_resolvedCount == m_count && m_unchanged == m_count)
        return m_resolved.data();
    const std::vector<kxmath::Variable>& vars = program->variables;
    auto lookUp = [&](size_t k)
    {
        const Entry* e = find(vars[k].name.data(), vars[k].name.size(),
                              hashOf(vars[k].name.data(), vars[k].name.size()));
        return e ? static_cast<int32_t>(e - m_entries) : -1;
    };
    // The variables by entry number, highest first and those not found before them: the
    // ones whose entries may have changed lead.
    auto sortByEntry = [&]
    {
        auto key = [&](int32_t k)
        { return m_resolved[k] < 0 ? std::numeric_limits<int32_t>::max() : m_resolved[k]; };
        std::sort(m_byEntry.begin(), m_byEntry.end(),
                  [&](int32_t a, int32_t b) { return key(a) > key(b); });
    };
    if (!same)
    {
        m_resolved.resize(vars.size());
        m_byEntry.resize(vars.size());
        for (size_t k = 0; k < vars.size(); ++k)
        {
            m_resolved[k] = lookUp(k);
            m_byEntry[k] = static_cast<int32_t>(k);
        }
        sortByEntry();
    }
    else
    {
        // A variable found among the entries that kept their names keeps its entry; the
        // others are looked up again (a converter's TO or FROM, added anew for each
        // evaluation).
        bool moved = false;
        for (int32_t k : m_byEntry)
        {
            const int32_t before = m_resolved[k];
            // The order puts missing variables first, then falling entry numbers. With m_unchanged
            // at 38 and numbers -1, 39 and 3, the first two are looked up again and the loop stops
            // at 3, as the rest are lower still.
            if (before >= 0 && before < m_unchanged)
                break;
            m_resolved[k] = lookUp(static_cast<size_t>(k));
            moved |= m_resolved[k] != before;
        }
        if (moved)
            sortByEntry();
    }
    // Holding a share keeps the program alive, so its address cannot be reused by another program
    // and mistaken for this one.
    m_resolvedFor = program;
    m_resolvedCount = m_count;
    m_unchanged = m_count;
    return m_resolved.data();
}

int CStrMap::Count() const
{
    return m_count;
}

void CStrMap::Clear()
{
    // The buffers are kept for refilling, but the slots must be zeroed, or lookups would still
    // reach the old entries.
    m_count = 0;
    m_unchanged = 0;
    m_namesUsed = 0;
    if (m_slots)
        std::fill(m_slots.get(), m_slots.get() + m_slotMask + 1, 0u);
}
