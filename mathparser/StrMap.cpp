#include "mathparser/MathParser.h"

#include <cstring>
#include <limits>

namespace
{

// Upper case in the C locale.
inline char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

CStrMap::CStrMap(int valueSize, int capacity)
    : m_valueSize(valueSize > 0 && valueSize <= 8 ? valueSize : 8)
{
    if (capacity > kInline && capacity <= 4096)
    {
        m_entries = new Entry[static_cast<size_t>(capacity)];
        m_capacity = capacity;
    }
}

CStrMap::~CStrMap()
{
    if (m_entries != m_inline)
        delete[] m_entries;
    if (m_names != m_inlineNames)
        delete[] m_names;
}

const char* CStrMap::nameAt(const Entry& e) const
{
    return m_names + e.nameOffset;
}

const CStrMap::Entry* CStrMap::find(const char* name, size_t len) const
{
    for (int i = 0; i < m_count; ++i)
    {
        const Entry& e = m_entries[i];
        if (e.nameLength != len)
            continue;
        const char* stored = nameAt(e); // stored upper case
        size_t k = 0;
        while (k < len && stored[k] == upper(name[k]))
            ++k;
        if (k == len)
            return &e;
    }
    return nullptr;
}

CStrMap::Entry* CStrMap::find(const char* name, size_t len)
{
    return const_cast<Entry*>(static_cast<const CStrMap*>(this)->find(name, len));
}

bool CStrMap::AddString(const char* name, const void* value)
{
    if (!name || !*name || !value)
        return false;
    const size_t len = std::strlen(name);
    if (len > std::numeric_limits<uint16_t>::max())
        return false;

    Entry* e = find(name, len);
    if (!e)
    {
        if (m_count == m_capacity)
        {
            const int capacity = m_capacity * 2;
            Entry* grown = new Entry[static_cast<size_t>(capacity)];
            std::memcpy(grown, m_entries, sizeof(Entry) * static_cast<size_t>(m_count));
            if (m_entries != m_inline)
                delete[] m_entries;
            m_entries = grown;
            m_capacity = capacity;
        }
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
        e = &m_entries[m_count++];
        e->nameOffset = static_cast<uint32_t>(m_namesUsed);
        e->nameLength = static_cast<uint32_t>(len);
        for (size_t k = 0; k < len; ++k)
            m_names[m_namesUsed + k] = upper(name[k]);
        m_namesUsed += len;
    }
    std::memset(e->value, 0, sizeof e->value);
    std::memcpy(e->value, value, static_cast<size_t>(m_valueSize));
    return true;
}

bool CStrMap::FindString(const char* name, size_t len, void* value) const
{
    if (!name)
        return false;
    const Entry* e = find(name, len);
    if (!e)
        return false;
    if (value)
        std::memcpy(value, e->value, sizeof e->value);
    return true;
}

bool CStrMap::FindString(const char* name, void* value) const
{
    return name && FindString(name, std::strlen(name), value);
}

int CStrMap::Count() const
{
    return m_count;
}

void CStrMap::Clear()
{
    m_count = 0;
    m_namesUsed = 0;
}
