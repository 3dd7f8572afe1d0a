/*
 * Wraps node fragments in a complete description and parses the result against an in-memory port,
 * so a test can look up nodes by name.
 */
#include "tests/support/Description.h"

std::string describe(const std::string& body, int schemaMinor)
{
    // The minor number goes into both the schema attribute and the namespace, so the two agree: 1
    // gives Version_1_1.
    const std::string minor = std::to_string(schemaMinor);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Test\" VendorName=\"Kalvor\" "
           "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"" +
           minor +
           "\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" "
           "SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_" +
           minor + "\">\n" + body + "\n</RegisterDescription>\n";
}

std::string devicePortAndRoot(const std::string& features)
{
    return "<Port Name=\"Device\"/><Category Name=\"Root\">" + features + "</Category>";
}

// The parser keeps company with port and config, so these are declared before it and are destroyed
// after it.
ParsedDescription::ParsedDescription(const std::string& xml, const std::string& portName)
    : port(portName), parser(new CGenICamParser(xml, &port, &config))
{
}

CGenicamNode* ParsedDescription::feature(const std::string& name) const
{
    return parser->getNodeMapFlat(parser->ownerPortName)->nodeOf(name);
}
