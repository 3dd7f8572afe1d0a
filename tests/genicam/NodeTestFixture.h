// Hand-built node graphs over an in-memory register port, for the node tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/MemoryPort.h"
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamPort.h"

// Owns the nodes of one hand-built graph with a port node "Device".
class NodeGraph
{
public:
    // Creates the port node first, because reg() links each register to it. The port is bound by
    // address and belongs to the graph.
    NodeGraph()
    {
        portNode = add("Device", "Port");
        portNode->setPort(&port);
    }

    // The graph keeps ownership. The returned pointer stays valid when the vector grows, because
    // the vector moves the smart pointers and not the nodes. Names are not checked for duplicates
    // here.
    CGenicamNode* add(const std::string& name, const std::string& element)
    {
        nodes.push_back(std::make_unique<CGenicamNode>(name, element));
        CGenicamNode* n = nodes.back().get();
        n->setConfig(&config);
        return n;
    }
    // The target must not be null, since its name is read. The link does not extend its lifetime,
    // so both nodes should come from the same graph.
    static void link(CGenicamNode* from, NodeLinkId id, CGenicamNode* to)
    {
        from->setLink(id, to->name(), to);
    }
    // A register node of the given kind on the port node.
    CGenicamNode* reg(const std::string& name, const std::string& element, int64_t address,
                      int64_t length)
    {
        // A length of 0 is passed on as it is; tests use it for a register without a length of its
        // own.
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

    // The port and the configuration are declared before the nodes that are given their addresses.
    // Members are destroyed in reverse order, so both outlive the nodes; keep this order.
    CMemoryPort port;
    CTestConfig config;
    std::vector<std::unique_ptr<CGenicamNode>> nodes;
    CGenicamNode* portNode = nullptr;
};

// Uses EXPECT, since ASSERT needs a function returning void. After a failure the test goes on with
// whatever v holds, which starts at 0. The conditional avoids streaming a null pointer.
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

// A failed read is reported with the node's name, and the test then continues with the text as the
// call left it.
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
