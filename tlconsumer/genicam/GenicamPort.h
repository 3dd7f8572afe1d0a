// Port, configuration and multiplexer bases through which a node map reaches its owner.
#pragma once

#include <cstdint>
#include <string>

class CGenicamNode;

// Register port of a node map's owner. Read/Write return null on success, else an error
// text that the nodes pass on unchanged. Bytes are moved as they are; big-endian registers
// are reversed by the node.
class CGenicamPort
{
public:
    explicit CGenicamPort(std::string portName) : m_portName(std::move(portName)) {}
    virtual ~CGenicamPort() = default;

    virtual const char* Read(void* buffer, int64_t address, int64_t length) = 0;
    virtual const char* Write(const void* buffer, int64_t address, int64_t length) = 0;

    std::string getPortName() const { return m_portName; }
    void setPortName(std::string portName) { m_portName = std::move(portName); }

protected:
    CGenicamPort(const CGenicamPort&) = default;
    CGenicamPort& operator=(const CGenicamPort&) = default;

private:
    std::string m_portName;
};

// Port of a buffer's chunk data.
class CGenicamChunkPort : public CGenicamPort
{
public:
    CGenicamChunkPort() : CGenicamPort("InternalChunkPort") {}
    ~CGenicamChunkPort() override = default;
    const char* Read(void* buffer, int64_t address, int64_t length) override = 0;
    const char* Write(const void* buffer, int64_t address, int64_t length) override = 0;
};

// Port of a device event's payload.
class CGenicamEventPort : public CGenicamPort
{
public:
    CGenicamEventPort() : CGenicamPort("InternalEventPort") {}
    ~CGenicamEventPort() override = default;
    const char* Read(void* buffer, int64_t address, int64_t length) override = 0;
    const char* Write(const void* buffer, int64_t address, int64_t length) override = 0;
};

// Levels of the node messages handed to CGenicamConfig::logMessage.
enum NodeLogLevel : int
{
    NodeLogError = 1,
    NodeLogWarning = 10,
    NodeLogInfo = 20,
};

// Report sink of a node map's owner.
class CGenicamConfig
{
public:
    virtual ~CGenicamConfig() = default;
    // False while the owner collects writes for one stacked transfer; the node setters skip
    // their range checks meanwhile.
    virtual bool isNotStacking() = 0;
    // level is a NodeLogLevel.
    virtual void logMessage(int level, std::string text) = 0;
};

// One entry of a node's indexed values ("ValueIndexed" / "pValueIndexed").
class CMultiplexerValue
{
public:
    // Node-reference entry ("pValueIndexed"); node is null until the map is linked.
    CMultiplexerValue(int64_t index, std::string nodeName, CGenicamNode* node)
        : m_nodeName(std::move(nodeName)), m_node(node), m_index(index), m_isNodeReference(true)
    {
    }
    // Constant entries ("ValueIndexed").
    static CMultiplexerValue constantInt(int64_t index, int64_t value)
    {
        CMultiplexerValue v(index);
        v.m_intValue = value;
        return v;
    }
    static CMultiplexerValue constantFloat(int64_t index, double value)
    {
        CMultiplexerValue v(index);
        v.m_floatValue = value;
        return v;
    }
    CMultiplexerValue(const CMultiplexerValue&) = default;
    CMultiplexerValue& operator=(const CMultiplexerValue&) = default;
    virtual ~CMultiplexerValue() = default;

    int64_t getIndex() const { return m_index; }
    int64_t getIntValue() const { return m_intValue; }
    double getFloatValue() const { return m_floatValue; }
    const std::string& getNodeName() const { return m_nodeName; }
    CGenicamNode* getNode() const { return m_node; }
    bool isNodeReference() const { return m_isNodeReference; }

    void setIntValue(int64_t value) { m_intValue = value; }
    void setFloatValue(double value) { m_floatValue = value; }
    // Turns the entry into a node reference to nodeName / node.
    void setNode(std::string nodeName, CGenicamNode* node)
    {
        m_nodeName = std::move(nodeName);
        m_node = node;
        m_isNodeReference = true;
    }
    void setNodePointer(CGenicamNode* node) { m_node = node; }

private:
    explicit CMultiplexerValue(int64_t index) : m_index(index) {}

    int64_t m_intValue = 0;
    double m_floatValue = 0.0;
    std::string m_nodeName;
    CGenicamNode* m_node = nullptr;
    int64_t m_index = 0;
    bool m_isNodeReference = false;
};
