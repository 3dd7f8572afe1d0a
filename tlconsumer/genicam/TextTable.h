// Fixed table from short texts (element and tag names) to values, for the look-ups the reader
// makes per XML element: open addressing over a power-of-two array, no allocation per look-up.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

template <class Value> class TextTable
{
public:
    TextTable(std::initializer_list<std::pair<std::string_view, Value>> rows)
    {
        size_t capacity = 8;
        while (capacity < rows.size() * 4)
            capacity *= 2;
        m_slots.resize(capacity);
        m_mask = capacity - 1;
        for (const auto& row : rows)
        {
            size_t i = hash(row.first) & m_mask;
            while (m_slots[i].used)
                i = (i + 1) & m_mask;
            m_slots[i] = Slot{row.first, row.second, true};
        }
    }

    // The value of text, or null when the table lacks it.
    const Value* find(std::string_view text) const
    {
        for (size_t i = hash(text) & m_mask;; i = (i + 1) & m_mask)
        {
            const Slot& slot = m_slots[i];
            if (!slot.used)
                return nullptr;
            if (slot.text.size() == text.size() &&
                std::memcmp(slot.text.data(), text.data(), text.size()) == 0)
                return &slot.value;
        }
    }

private:
    struct Slot
    {
        std::string_view text;
        Value value{};
        bool used = false;
    };

    // FNV-1a.
    static size_t hash(std::string_view text)
    {
        uint32_t h = 2166136261u;
        for (char c : text)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};
