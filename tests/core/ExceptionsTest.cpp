/*
 * Checks how an error code becomes a thrown exception object and what that object carries. A code
 * selects the concrete class, which handlers can catch as itself, as its public interface class or
 * as the common base. The texts come either from the throwing call or from the last reported
 * error, and they must survive copying, null arguments and deletion through the base.
 */
#include "tlconsumer/core/KxapiExceptions.h"

#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <typeinfo>

using namespace KXAPI2::Exceptions;

struct CodeCase
{
    GenTLError code;
    const char* type;
};

// GoogleTest finds this overload by argument type and shows a failing parameter as its code
// instead of a dump of the bytes.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.code;
}

class ExceptionByCodeTest : public ::testing::TestWithParam<CodeCase>
{
};

// Each table row is checked twice, through the name lookup and through the object really thrown,
// so the two mappings cannot drift apart.
TEST_P(ExceptionByCodeTest, ThrowsClassOfCode)
{
    const CodeCase& c = GetParam();
    EXPECT_STREQ(c.type, exceptionTypeName(c.code));
    try
    {
        throwException(c.code, "file.cpp", 12, "KXAPI2::Node::Execute", "the text");
        FAIL() << "nothing thrown";
    }
    catch (IException& e)
    {
        EXPECT_STREQ(c.type, e.GetType().get());
        EXPECT_STREQ("the text", e.GetErrorDescription().get());
        EXPECT_STREQ("KXAPI2::Node::Execute", e.GetFunctionName().get());
        // The mangled type name starts with its length, as in 28Kxapi_ObjectInvalidException, so
        // the comparison begins at the prefix. A class without that prefix makes find return npos,
        // and substr then throws out_of_range.
        EXPECT_EQ(std::string("Kxapi_") + c.type,
                  std::string(typeid(e).name())
                      .substr(std::string(typeid(e).name()).find("Kxapi_"), std::string::npos));
    }
}

// Codes without a class of their own, such as -1007, -1015 and 0, share ErrorException with -1001.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionByCodeTest,
    ::testing::Values(
        CodeCase{-1001, "ErrorException"}, CodeCase{-1002, "NotInitializedException"},
        CodeCase{-1003, "NotImplementedException"}, CodeCase{-1004, "ResourceInUseException"},
        CodeCase{-1005, "AccessDeniedException"}, CodeCase{-1006, "InvalidHandleException"},
        CodeCase{-1008, "NoDataException"}, CodeCase{-1009, "InvalidParameterException"},
        CodeCase{-1012, "AbortException"}, CodeCase{-1013, "InvalidBufferException"},
        CodeCase{-1014, "NotAvailableException"}, CodeCase{-1098, "ObjectInvalidException"},
        CodeCase{-1099, "LowLevelException"}, CodeCase{-1007, "ErrorException"},
        CodeCase{-1010, "ErrorException"}, CodeCase{-1011, "ErrorException"},
        CodeCase{-1015, "ErrorException"}, CodeCase{-10005, "ErrorException"},
        CodeCase{0, "ErrorException"}));

TEST(ExceptionTest, CaughtAsInterfaceClass)
{
    EXPECT_THROW(throwException(-1013, "f", 1, "fn", "d"), InvalidBufferException);
    EXPECT_THROW(throwException(-1013, "f", 1, "fn", "d"), Kxapi_InvalidBufferException);
    EXPECT_THROW(throwException(-1011, "f", 1, "fn", "d"), ErrorException);
    EXPECT_THROW(throwException(-1098, "f", 1, "fn", "d"), ObjectInvalidException);
}

TEST(ExceptionTest, ThrowLastErrorConsumesTheText)
{
    TraceCapture capture(false);
    reportError(-1098, "Node", "KXAPI2::Node::Execute", "Access to an invalid Node object.");
    try
    {
        // Only the code is passed here; the description expected below is the one that reportError
        // stored before.
        throwLastError(-1098, __FILE__, __LINE__, "objectAvailable");
    }
    catch (IException& e)
    {
        EXPECT_STREQ("ObjectInvalidException", e.GetType().get());
        EXPECT_STREQ("Access to an invalid Node object.", e.GetErrorDescription().get());
    }
    // Length zero shows that the throw took the text, so it is not left for a later error.
    EXPECT_EQ(0, getLastError().GetLength());
}

TEST(ExceptionTest, CopyIsIndependent)
{
    auto original = std::make_unique<Kxapi_AccessDeniedException>("a.cpp", 3, "fn", "desc");
    Kxapi_AccessDeniedException copy(*original);
    Kxapi_AccessDeniedException assigned;
    assigned = *original;
    // Destroying the source first means that a copy sharing its text storage would now read freed
    // memory.
    original.reset();
    EXPECT_STREQ("desc", copy.GetErrorDescription().get());
    EXPECT_STREQ("fn", copy.GetFunctionName().get());
    EXPECT_STREQ("AccessDeniedException", copy.GetType().get());
    EXPECT_STREQ("desc", assigned.GetErrorDescription().get());
    EXPECT_STREQ("fn", assigned.GetFunctionName().get());
}

TEST(ExceptionTest, DefaultConstructedHasEmptyTexts)
{
    Kxapi_LowLevelException e;
    EXPECT_STREQ("", e.GetErrorDescription().get());
    EXPECT_STREQ("", e.GetFunctionName().get());
    EXPECT_STREQ("LowLevelException", e.GetType().get());
}

TEST(ExceptionTest, NullTextsGiveEmptyStrings)
{
    try
    {
        throwException(-1009, nullptr, 0, nullptr, nullptr);
    }
    catch (IException& e)
    {
        EXPECT_STREQ("", e.GetErrorDescription().get());
        EXPECT_STREQ("", e.GetFunctionName().get());
    }
}

TEST(ExceptionTest, DeletedThroughInterfacePointer)
{
    IException* e = new Kxapi_NoDataException("f", 1, "fn", "d");
    EXPECT_STREQ("NoDataException", e->GetType().get());
    // Deleting through the interface type needs a virtual destructor there; without one this is
    // undefined behaviour.
    delete e;
}
