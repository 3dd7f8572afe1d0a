// Built with the public headers alone and linked against libkxapi2_genicam.so alone: what a
// caller of the node classes sees.
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2INode.h"
#include "tlconsumer/include/KXAPI2Node.h"
#include "tlconsumer/include/KXAPI2String.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A caller's own module class that never tells the base where its module object is.
class CallerObject : public KXAPI2::INode
{
};

// How a caller lists a map and reads its nodes; linking it proves every member is exported.
std::string describeMap(KXAPI2::NodeMap* map)
{
    std::string text;
    for (KXAPI2::NodeMap::iterator it = map->begin(); it != map->end(); ++it)
    {
        KXAPI2::Node* node = it->second;
        text += std::string(it->first.get()) + "=" + node->GetDisplayName().get();
    }
    KXAPI2::NodeMap::iterator found = map->find("Width");
    if (found == map->end() || !map->GetNodePresent("Width"))
        return text;
    KXAPI2::_pairnm element = *found++;
    KXAPI2::Node* width = map->GetNode(element.first);
    width->SetInt((*map)["Width"]->GetIntMax() - map->GetNodeByIndex(0)->GetIntInc());
    text += std::to_string(map->GetNodeCount() + map->size());
    return text;
}

} // namespace

TEST(PublicNodeHeadersTest, INodeFailuresReachTheCallerAsLibraryExceptions)
{
    CallerObject object;
    try
    {
        object.GetNode("Width");
        FAIL() << "no exception";
    }
    catch (KXAPI2::Exceptions::ErrorException& e)
    {
        EXPECT_STREQ("Node 'Width': ctor inizialisation error of KXAPI2 base object.",
                     e.GetErrorDescription().get());
        EXPECT_STREQ("KXAPI2::INode::GetNode", e.GetFunctionName().get());
    }
    EXPECT_THROW(object.GetNodeList(), KXAPI2::Exceptions::IException);
    EXPECT_THROW(object.GetNodeTree(), KXAPI2::Exceptions::ErrorException);
    EXPECT_NE(nullptr, &describeMap);
}

TEST(PublicNodeHeadersTest, UnknownNodePointerIsRefusedAsInvalid)
{
    alignas(8) unsigned char storage[64] = {};
    KXAPI2::Node* unknown = reinterpret_cast<KXAPI2::Node*>(storage);
    try
    {
        unknown->GetInt();
        FAIL() << "no exception";
    }
    catch (KXAPI2::Exceptions::ObjectInvalidException& e)
    {
        EXPECT_STREQ("Access to an invalid Node object.", e.GetErrorDescription().get());
        EXPECT_STREQ("ObjectInvalidException", e.GetType().get());
    }
}
