// Shared pieces of the public node class tests: a description with one node of each kind the
// tests need, over a memory port.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tlconsumer/include/KXAPI2Node.h"
#include "tests/support/Description.h"
#include "tests/gentl/GentlModuleTestSupport.h"
#include "tests/support/CaughtException.h"
#include "tlconsumer/core/LastError.h"

// The address of an object that is about to end, for calls made after its end.
template <class T> T* keptAddress(T* object)
{
    T* volatile kept = object;
    return kept;
}

// Nodes of every kind the node methods are tried on. Registers (little-endian unless named
// "Be...") lie in the port's zero-filled memory.
inline std::string nodeApiDescription()
{
    const char* reg = "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable>"
                      "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>";
    auto intReg = [&](const std::string& name, const std::string& address)
    {
        return "<IntReg Name=\"" + name + "\"><Address>" + address +
               "</Address><Length>4</Length>" + reg + "</IntReg>";
    };
    return describe(
        devicePortAndRoot("<pFeature>Grid</pFeature><pFeature>Signed</pFeature>"
                          "<pFeature>Ratio</pFeature><pFeature>Flag</pFeature>"
                          "<pFeature>Label</pFeature><pFeature>Start</pFeature>"
                          "<pFeature>Mode</pFeature><pFeature>Settings</pFeature>") +
        "<Category Name=\"Settings\"><pFeature>Hidden</pFeature><pFeature>Missing</pFeature>"
        "<pFeature>Locked</pFeature><pFeature>LockedWriteOnly</pFeature>"
        "<pFeature>ReadOnly</pFeature><pFeature>Chooser</pFeature><pFeature>BeReg</pFeature>"
        "</Category>"
        "<Integer Name=\"Grid\"><ToolTip>Step width ten</ToolTip>"
        "<Description>A value on a grid</Description><DisplayName>Grid value</DisplayName>"
        "<Visibility>Expert</Visibility><pValue>GridReg</pValue><Min>0</Min><Max>100</Max>"
        "<Inc>10</Inc><Unit>mm</Unit><Representation>Logarithmic</Representation></Integer>" +
        intReg("GridReg", "0x100") +
        "<Integer Name=\"Signed\"><pAlias>Grid</pAlias><Value>0</Value><Min>-100</Min>"
        "<Max>100</Max></Integer>"
        "<Float Name=\"Ratio\"><Value>0.5</Value><Min>0</Min><Max>1</Max><Inc>0.25</Inc>"
        "<Unit>s</Unit><DisplayPrecision>3</DisplayPrecision></Float>"
        "<Boolean Name=\"Flag\"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue>"
        "</Boolean>" +
        intReg("FlagReg", "0x104") +
        "<StringReg Name=\"Label\"><Address>0x200</Address><Length>16</Length>" + reg +
        "</StringReg>"
        "<Command "
        "Name=\"Start\"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>" +
        intReg("StartReg", "0x108") +
        // Inline entries: nodes "Mode_Off" and "Mode_On" with the symbolic names "Off", "On".
        "<Enumeration Name=\"Mode\"><EventID>9000</EventID><EnumEntry Name=\"Off\">"
        "<Value>0</Value></EnumEntry><EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
        "<pValue>ModeReg</pValue></Enumeration>" +
        intReg("ModeReg", "0x10C") +
        "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
        "<Integer Name=\"One\"><Value>1</Value></Integer>"
        "<Integer Name=\"Hidden\"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>"
        "<Integer Name=\"Missing\"><pIsImplemented>Zero</pIsImplemented><Value>1</Value>"
        "</Integer>"
        "<Integer Name=\"Locked\"><pIsLocked>One</pIsLocked><Value>1</Value></Integer>"
        "<Integer Name=\"LockedWriteOnly\"><ImposedAccessMode>WO</ImposedAccessMode>"
        "<pIsLocked>One</pIsLocked><Value>1</Value></Integer>"
        "<Integer Name=\"ReadOnly\"><ImposedAccessMode>RO</ImposedAccessMode><Value>3</Value>"
        "</Integer>"
        "<Integer Name=\"Chooser\"><Value>0</Value><pSelected>Grid</pSelected>"
        "<pSelected>Ratio</pSelected></Integer>"
        "<Register Name=\"BeReg\"><Address>0x300</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>"
        "</Register>");
}

// The description above, parsed over a zero-filled memory port.
class NodeApiTest : public ::testing::Test
{
protected:
    void SetUp() override { getLastError(); }

    // A feature as callers get it: the node of the port's flat feature list.
    KXAPI2::Node* node(const std::string& name) const { return description.feature(name); }
    // A node of the top level of the port's feature tree (categories included).
    KXAPI2::Node* topLevel(const std::string& name) const
    {
        return description.parser->getNodeMap(description.parser->ownerPortName)->nodeOf(name);
    }
    // The flat feature list of the description's port.
    KXAPI2::NodeMap* features() const
    {
        return description.parser->getNodeMapFlat(description.parser->ownerPortName);
    }

    ParsedDescription description{nodeApiDescription()};
};
