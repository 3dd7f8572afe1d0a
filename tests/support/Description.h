// Helpers for tests that build node maps from small descriptions.
#pragma once

#include <memory>
#include <string>

#include "tests/support/MemoryPort.h"
#include "tlconsumer/genicam/GenICamParser.h"

// A complete description around body: prolog, a RegisterDescription root of schema 1.<minor>.
std::string describe(const std::string& body, int schemaMinor = 1);

// Port node "Device" and a category "Root" with the given pFeature names, ready to append to
// a description body.
std::string devicePortAndRoot(const std::string& features);

// Port, sink and parser of one description.
struct ParsedDescription
{
    explicit ParsedDescription(const std::string& xml, const std::string& portName = "Device");

    CGenicamNode* node(const std::string& name) const { return parser->allNodes.nodeOf(name); }
    // The feature of the flat map of the owner's port.
    CGenicamNode* feature(const std::string& name) const;

    CMemoryPort port;
    CTestConfig config;
    std::unique_ptr<CGenICamParser> parser;
};
