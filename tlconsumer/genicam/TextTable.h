// Table from texts to values in open addressing over a power-of-two array, no allocation per
// look-up or entry: fixed tables of element and tag names, and the name indexes of the parser.
// The table keeps views: every text must outlive its entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "tlconsumer/genicam/CacheFetch.h"

template <class Value> class TextTable
{
public:
    TextTable() = default;
    TextTable(std::initializer_list<std::pair<std::string_view, Value>> rows)
    {
        size_t capacity = 8;
        while (capacity < rows.size() * 4)
            capacity *= 2;
        m_slots.resize(capacity);
        m_mask = capacity - 1;
        for (const auto& row : rows)
            place(Slot{row.first, row.second, hash(row.first), true});
        m_count = rows.size();
    }

    // The value of text, or null when the table lacks it.
    const Value* find(std::string_view text) const
    {
        if (m_slots.empty())
            return nullptr;
        const uint32_t h = hash(text);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask)
        {
            const Slot& slot = m_slots[i];
            if (!slot.used)
                return nullptr;
            if (slot.hash == h && slot.text.size() == text.size() &&
                std::memcmp(slot.text.data(), text.data(), text.size()) == 0)
                return &slot.value;
        }
    }
    Value* find(std::string_view text)
    {
        return const_cast<Value*>(static_cast<const TextTable*>(this)->find(text));
    }

    // Fetches the slot a look-up of text starts at, ahead of the look-up.
    void prefetchSlot(std::string_view text) const
    {
        if (!m_slots.empty())
            fetchLine(&m_slots[hash(text) & m_mask]);
    }
    // Once prefetchSlot's line has come: fetches the text of the entry a look-up of text
    // would compare first, and calls fetchValue with its value.
    template <class FetchValue>
    void prefetchEntry(std::string_view text, FetchValue&& fetchValue) const
    {
        if (m_slots.empty())
            return;
        const uint32_t h = hash(text);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask)
        {
            const Slot& slot = m_slots[i];
            if (!slot.used)
                return;
            if (slot.hash == h)
            {
                fetchLine(slot.text.data());
                fetchValue(slot.value);
                return;
            }
        }
    }

    // Room for count entries without growing (at most half the slots used).
    void reserve(size_t count)
    {
        size_t capacity = 8;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > m_slots.size())
            rehash(capacity);
    }
    // Enters text, which the table lacks, with value.
    void insert(std::string_view text, Value value)
    {
        reserve(m_count + 1);
        place(Slot{text, std::move(value), hash(text), true});
        ++m_count;
    }
    // Enters rows (pairs of a text the table lacks and its value) at once: each row's slot is
    // fetched a few rows ahead, so a large table fills without waiting on each slot.
    void insertAll(const std::vector<std::pair<std::string_view, Value>>& rows)
    {
        reserve(m_count + rows.size());
        std::vector<uint32_t> hashes;
        hashes.reserve(rows.size());
        for (const auto& row : rows)
            hashes.push_back(hash(row.first));
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (i + kAhead < rows.size())
                fetchLine(&m_slots[hashes[i + kAhead] & m_mask]);
            place(Slot{rows[i].first, rows[i].second, hashes[i], true});
        }
        m_count += rows.size();
    }
    bool empty() const { return m_count == 0; }
    // Drops every entry and the slots.
    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_mask = 0;
        m_count = 0;
    }

private:
    struct Slot
    {
        std::string_view text;
        Value value{};
        uint32_t hash = 0;
        bool used = false;
    };

    // FNV-1a.
    static uint32_t hash(std::string_view text)
    {
        uint32_t h = 2166136261u;
        for (char c : text)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }

    void place(Slot slot)
    {
        size_t i = slot.hash & m_mask;
        while (m_slots[i].used)
            i = (i + 1) & m_mask;
        m_slots[i] = std::move(slot);
    }

    void rehash(size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_mask = capacity - 1;
        for (Slot& slot : old)
        {
            if (slot.used)
                place(std::move(slot));
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};
