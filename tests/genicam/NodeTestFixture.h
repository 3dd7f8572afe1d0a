// Hand-built node graphs over an in-memory register port, for the node tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamPort.h"

// Sparse byte image; unwritten bytes read as 0. Counts the port calls.
class MemPort : public CGenicamPort
{
public:
    explicit MemPort(std::string name = "Device") : CGenicamPort(std::move(name)) {}

    const char* Read(void* buffer, int64_t address, int64_t length) override
    {
        ++reads;
        if (failRead)
            return failRead;
        auto* p = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i)
        {
            auto it = mem.find(address + i);
            p[i] = it == mem.end() ? 0 : it->second;
        }
        return nullptr;
    }
    const char* Write(const void* buffer, int64_t address, int64_t length) override
    {
        ++writes;
        lastWriteAddress = address;
        lastWriteLength = length;
        if (failWrite)
            return failWrite;
        const auto* p = static_cast<const uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i)
            mem[address + i] = p[i];
        return nullptr;
    }
    void setBytes(int64_t address, std::vector<uint8_t> bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            mem[address + static_cast<int64_t>(i)] = bytes[i];
    }
    std::vector<uint8_t> bytes(int64_t address, int64_t length) const
    {
        std::vector<uint8_t> out;
        for (int64_t i = 0; i < length; ++i)
        {
            auto it = mem.find(address + i);
            out.push_back(it == mem.end() ? 0 : it->second);
        }
        return out;
    }
    void setU32(int64_t address, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            mem[address + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t u32(int64_t address) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            auto it = mem.find(address + i);
            v |= uint32_t(it == mem.end() ? 0 : it->second) << (8 * i);
        }
        return v;
    }

    std::map<int64_t, uint8_t> mem;
    int reads = 0;
    int writes = 0;
    int64_t lastWriteAddress = -1;
    int64_t lastWriteLength = -1;
    const char* failRead = nullptr;
    const char* failWrite = nullptr;
};

// Records the node messages; stacking switches the range checks off.
class RecordingConfig : public CGenicamConfig
{
public:
    bool isNotStacking() override { return !stacking; }
    void logMessage(int level, std::string text) override
    {
        messages.emplace_back(level, std::move(text));
    }
    bool has(int level, const std::string& text) const
    {
        for (const auto& m : messages)
            if (m.first == level && m.second == text)
                return true;
        return false;
    }
    bool stacking = false;
    std::vector<std::pair<int, std::string>> messages;
};

// Owns the nodes of one hand-built graph with a port node "Device".
class NodeGraph
{
public:
    NodeGraph()
    {
        portNode = add("Device", "Port");
        portNode->setPort(&port);
    }

    CGenicamNode* add(const std::string& name, const std::string& element)
    {
        nodes.push_back(std::make_unique<CGenicamNode>(name, element));
        CGenicamNode* n = nodes.back().get();
        n->setConfig(&config);
        return n;
    }
    static void link(CGenicamNode* from, NodeLinkId id, CGenicamNode* to)
    {
        from->setLink(id, to->name(), to);
    }
    // A register node of the given kind on the port node.
    CGenicamNode* reg(const std::string& name, const std::string& element, int64_t address,
                      int64_t length)
    {
        CGenicamNode* n = add(name, element);
        n->addAddress(address);
        n->setLength(length);
        link(n, NodeLinkId::pPort, portNode);
        return n;
    }
    // An Integer whose value is a fixed number (a constant source for links).
    CGenicamNode* constant(const std::string& name, int64_t value)
    {
        CGenicamNode* n = add(name, "Integer");
        n->setIntValue(value);
        return n;
    }

    MemPort port;
    RecordingConfig config;
    std::vector<std::unique_ptr<CGenicamNode>> nodes;
    CGenicamNode* portNode = nullptr;
};

inline int64_t readInt(CGenicamNode* n)
{
    int64_t v = 0;
    const char* r = n->getValueInt(&v);
    EXPECT_EQ(r, nullptr) << n->name() << ": " << (r ? r : "");
    return v;
}

inline double readDouble(CGenicamNode* n)
{
    double v = 0;
    const char* r = n->getValueDouble(&v);
    EXPECT_EQ(r, nullptr) << n->name() << ": " << (r ? r : "");
    return v;
}

inline std::string readString(CGenicamNode* n)
{
    std::string v;
    const char* r = n->getValueString(&v);
    EXPECT_EQ(r, nullptr) << n->name() << ": " << (r ? r : "");
    return v;
}

// Compares error texts by content (null = success).
#define EXPECT_ERR(expr, text)                                                                     \
    do                                                                                             \
    {                                                                                              \
        const char* kx_r_ = (expr);                                                                \
        const char* kx_t_ = (text);                                                                \
        if (kx_t_ == nullptr)                                                                      \
            EXPECT_EQ(kx_r_, nullptr) << (kx_r_ ? kx_r_ : "");                                     \
        else                                                                                       \
            EXPECT_STREQ(kx_r_, kx_t_);                                                            \
    } while (0)
