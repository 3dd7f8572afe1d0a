// Loading descriptions from files and reading node maps as text: shared by the corpus test,
// the nodemap-dump tool and the benchmark.
#pragma once

#include <string>

#include "tlconsumer/genicam/GenICamParser.h"

// Reads a description file: plain text, or the first entry of a zip archive (told apart by
// the archive's signature). Refuses files and entries larger than the parser's limit.
bool loadDescriptionFile(const std::string& path, std::string* text, std::string* error);

// Drops a first line that is not markup (the device-ID line some saved descriptions carry
// before "<?xml" or "<RegisterDescription"). A byte-order mark counts as markup.
std::string stripDeviceIdLine(const std::string& text);

// True for a port node that has neither a chunk id nor an event id (a register port).
bool isRegisterPortNode(CGenicamNode* node);

// The port a description's features read through: "Device" when parser (built with a port of
// that name) bound it, else the first port node in name order that is neither a chunk nor an
// event port; empty when the description has none.
std::string remotePortName(const CGenICamParser& parser);

// Gives port to every port node of the parser (all nodes and all per-port copies) that has
// neither a chunk id nor an event id.
void bindDataPorts(CGenICamParser& parser, CGenicamPort* port);

// Kind of a flat-map feature: Integer, Float, Boolean, Enumeration, String, Command, Register
// (empty for other kinds).
std::string featureKind(CGenicamNode* node);

// The value of a flat-map feature as text: Integer decimal, Float "%.17g", Boolean 0/1,
// Enumeration its entry's symbol, String its text (control bytes and "\" escaped as \xHH),
// Command "-", Register lower-case hex bytes (read only when the register's access mode and
// state allow, as for the other kinds). A failed read gives "!" + the error text.
// error (optional) receives the failure text, or null.
std::string featureValueText(CGenicamNode* node, const char** error = nullptr);

// One "NAME<TAB>KIND<TAB>VALUE" line per entry of map, in map (bytewise name) order.
std::string dumpNodeMap(const NodeMap& map);
