/*
 * Tests the registry that tells live objects from dead ones. It maps an object's address to a
 * stamp given at registration, so that a new object at a reused address can be told from the old
 * one. objectAvailable asks only whether the address is registered, while objectValid also
 * compares the stamp. On failure both report the error and throw an exception whose class depends
 * on the code passed in.
 */
#include "tlconsumer/critsect/ObjectValidMap.h"

#include "tests/support/TraceCapture.h"
#include "tlconsumer/core/KxapiExceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace
{
// Only the addresses serve as keys; the tests never read or write the values.
int objects[4];
const char* kMessage = "Access to an invalid Node object.";
} // namespace

TEST(ObjectValidMapTest, RegisterKeepsFirstStamp)
{
    ObjectValidMap map;
    EXPECT_TRUE(objectRegisterStamp(&objects[0], 100, &map));
    // The first registration wins. The refused call returns false and leaves stamp 100 in place,
    // which the two validity checks below confirm.
    EXPECT_FALSE(objectRegisterStamp(&objects[0], 200, &map));
    EXPECT_FALSE(objectRegister(&objects[0], &map));
    EXPECT_TRUE(objectIsValid(&objects[0], 100, &map));
    EXPECT_FALSE(objectIsValid(&objects[0], 200, &map));

    int64_t stamp = 0;
    EXPECT_TRUE(objectRegisterGetStamp(&objects[1], &map, &stamp));
    EXPECT_LT(stamp, objectStampNow()) << "each stamp is above the ones before";
    EXPECT_TRUE(objectIsValid(&objects[1], stamp, &map));
    EXPECT_EQ(2u, map.Size());
}

// Objects entered at once, more than the table has buckets of its high bits, among them one
// registered before: each is found with its stamp, the one before keeps its own.
TEST(ObjectValidMapTest, InsertAllEntersEveryObjectOnce)
{
    ObjectValidMap map;
    std::vector<int64_t> many(20000);
    // Registered ahead of the bulk insert with a stamp of its own, so that an overwrite by 50
    // would show.
    ASSERT_TRUE(objectRegisterStamp(&many[7], 3, &map));
    std::vector<const void*> addresses;
    for (const int64_t& object : many)
        addresses.push_back(&object);
    // False because one address was already present; the other 19999 are entered all the same.
    EXPECT_FALSE(map.InsertAll(addresses.data(), addresses.size(), 50));
    EXPECT_EQ(many.size(), map.Size());
    for (size_t i = 0; i < many.size(); ++i)
        ASSERT_TRUE(objectIsValid(&many[i], i == 7 ? 3 : 50, &map)) << i;
    // A count of zero succeeds and enters nothing.
    EXPECT_TRUE(map.InsertAll(addresses.data(), 0, 50));
    for (const void* address : addresses)
        ASSERT_TRUE(map.Erase(address));
    EXPECT_EQ(0u, map.Size());
    // Addresses 1 and 2 go into a table that was just emptied, showing that erased entries do not
    // get in the way of new ones. Address 0 lies before the range and must stay out.
    EXPECT_TRUE(map.InsertAll(addresses.data() + 1, 2, 60));
    EXPECT_TRUE(objectIsValid(&many[1], 60, &map));
    EXPECT_FALSE(map.Contains(&many[0]));
}

TEST(ObjectValidMapTest, Unregister)
{
    ObjectValidMap map;
    objectRegisterStamp(&objects[0], 5, &map);
    // Removal by stamp needs an exact match; 6 against the stored 5 removes nothing.
    EXPECT_FALSE(objectUnregisterStamp(&objects[0], 6, &map));
    EXPECT_TRUE(objectIsValid(&objects[0], 5, &map));
    int64_t wrong = 7;
    EXPECT_FALSE(objectUnregisterStamp(&objects[0], &map, &wrong));
    // A null stamp pointer matches no entry, so it is refused and does not act as a removal
    // without a stamp check.
    EXPECT_FALSE(objectUnregisterStamp(&objects[0], &map, nullptr));
    int64_t right = 5;
    EXPECT_TRUE(objectUnregisterStamp(&objects[0], &map, &right));
    EXPECT_FALSE(objectUnregister(&objects[0], &map));
    objectRegister(&objects[0], &map);
    EXPECT_TRUE(objectUnregister(&objects[0], &map));
    // A null map makes both calls return false.
    EXPECT_FALSE(objectRegister(&objects[0], nullptr));
    EXPECT_FALSE(objectUnregister(&objects[0], nullptr));
}

TEST(ObjectValidMapTest, AvailablePassesForRegistered)
{
    ObjectValidMap map;
    objectRegisterStamp(&objects[2], 9, &map);
    EXPECT_NO_THROW(
        objectAvailable(&objects[2], &map, -1098, "Node", "KXAPI2::Node::Execute", kMessage));
    EXPECT_NO_THROW(
        objectValid(&objects[2], &map, 9, -1098, "Node", "KXAPI2::Node::Execute", kMessage));
}

TEST(ObjectValidMapTest, UnregisteredObjectFailsWithObjectInvalid)
{
    TraceCapture capture(true, 7);
    ObjectValidMap map;
    objectRegister(&objects[0], &map);
    objectUnregister(&objects[0], &map);
    try
    {
        objectAvailable(&objects[0], &map, -1098, "Node", "KXAPI2::Node::Execute", kMessage);
        FAIL() << "no exception";
    }
    catch (Kxapi_ObjectInvalidException& e)
    {
        EXPECT_STREQ(kMessage, e.GetErrorDescription().get());
        // The exception names the checking function, while the caller's name,
        // KXAPI2::Node::Execute, appears only in the trace line.
        EXPECT_STREQ("objectAvailable", e.GetFunctionName().get());
        EXPECT_STREQ("ObjectInvalidException", e.GetType().get());
    }
    int32_t code = 0;
    EXPECT_EQ(0, getLastError(&code).GetLength()) << "the exception consumed the text";
    EXPECT_EQ(-1098, code);
    EXPECT_EQ((std::vector<std::string>{"kxapi2_genicam; Err; Node; KXAPI2::Node::Execute; " +
                                        std::string(kMessage)}),
              capture.lines());
}

TEST(ObjectValidMapTest, NewStampAtSameAddressFailsValid)
{
    ObjectValidMap map;
    objectRegisterStamp(&objects[1], 1000, &map);
    objectUnregister(&objects[1], &map);
    objectRegisterStamp(&objects[1], 2000, &map);
    // The address is registered again, so a check without a stamp passes. Only the comparison of
    // 1000 with the stored 2000 below reveals that the object changed.
    EXPECT_NO_THROW(objectAvailable(&objects[1], &map, -1098, "Node", "f", kMessage));
    try
    {
        objectValid(&objects[1], &map, 1000, -1098, "Node", "f", kMessage);
        FAIL() << "no exception";
    }
    catch (KXAPI2::Exceptions::ObjectInvalidException& e)
    {
        EXPECT_STREQ("objectValid", e.GetFunctionName().get());
        EXPECT_STREQ(kMessage, e.GetErrorDescription().get());
    }
}

// The library's own stamps tell a freed object from a new one at its address, however quickly
// the second follows the first.
TEST(ObjectValidMapTest, ANewObjectAtAFreedObjectsAddressFailsTheFreedObjectsStamp)
{
    ObjectValidMap map;
    int64_t freed = 0;
    objectRegisterGetStamp(&objects[2], &map, &freed);
    objectUnregister(&objects[2], &map);
    objectRegister(&objects[2], &map);
    int64_t made = 0;
    ASSERT_TRUE(map.Find(&objects[2], made));
    EXPECT_NE(freed, made);
    try
    {
        objectValid(&objects[2], &map, freed, -1098, "Node", "f", kMessage);
        FAIL() << "no exception";
    }
    catch (KXAPI2::Exceptions::ObjectInvalidException& e)
    {
        EXPECT_STREQ("objectValid", e.GetFunctionName().get());
    }
    EXPECT_NO_THROW(objectValid(&objects[2], &map, made, -1098, "Node", "f", kMessage));
    // A late removal carrying the freed object's stamp must not unregister its successor.
    EXPECT_FALSE(objectUnregisterStamp(&objects[2], freed, &map)) << "the new object stays";
}

TEST(ObjectValidMapTest, CodeSelectsTheExceptionClass)
{
    ObjectValidMap map;
    // Nothing is registered in this map, so each call fails and only the code differs: -1009 and
    // -1098 have classes of their own, -1011 ends in the general error class. A null map counts as
    // not registered.
    EXPECT_THROW(objectAvailable(&objects[3], &map, -1009, "X", "f", "bad"),
                 Kxapi_InvalidParameterException);
    EXPECT_THROW(objectValid(&objects[3], &map, 0, -1011, "X", "f", "bad"), Kxapi_ErrorException);
    EXPECT_THROW(objectAvailable(&objects[3], nullptr, -1098, "X", "f", "bad"),
                 Kxapi_ObjectInvalidException);
}

TEST(ObjectValidMapTest, MessageIsNeverAFormat)
{
    ObjectValidMap map;
    try
    {
        // Taken as a format, %s and %n would fetch arguments that were never passed. The text has
        // to arrive unchanged.
        objectAvailable(&objects[3], &map, -1098, "X", "f", "100%s %n done");
        FAIL() << "no exception";
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        EXPECT_STREQ("100%s %n done", e.GetErrorDescription().get());
    }
}

TEST(ObjectValidMapTest, LookupsDuringInsertsAreSafe)
{
    ObjectValidMap map;
    static char many[20000];
    std::atomic<bool> done{false};
    std::thread inserter(
        [&]
        {
            for (char& c : many)
                objectRegister(&c, &map);
            done = true;
        });
    // Registered while the other thread may already be inserting. From here on this entry must be
    // found by every lookup, also while the table grows around it.
    objectRegisterStamp(&objects[0], 1, &map);
    while (!done)
        EXPECT_TRUE(objectIsValid(&objects[0], 1, &map));
    inserter.join();
    // The 20000 characters plus the one object registered by this thread.
    EXPECT_EQ(20001u, map.Size());
}

// Registrations and removals in an order that fills probe runs and wraps around the table
// (neighbouring addresses, removals from the middle of runs, growth while entries are removed)
// keep every entry findable with its stamp, as a plain map of the same operations says.
TEST(ObjectValidMapTest, ManyRegistrationsAndRemovalsMatchAPlainMap)
{
    ObjectValidMap map;
    std::map<const void*, int64_t> expected;
    static char block[4096];
    // A fixed seed repeats the same sequence of operations in each run, so a failure can be
    // reproduced.
    uint64_t x = 12345;
    for (int step = 0; step < 40000; ++step)
    {
        // A linear congruential generator; unsigned overflow wraps by definition. The values below
        // come from the higher bits, as the lowest ones repeat after short periods.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const void* object = &block[(x >> 33) % sizeof(block)];
        const int64_t stamp = int64_t(x >> 40);
        // About one step in three removes. The return values must agree too: std::map's emplace
        // keeps an existing value just as Insert does, so both sides hold the first stamp.
        if ((x >> 20) % 3 == 0)
            EXPECT_EQ(expected.erase(object) > 0, map.Erase(object));
        else
            EXPECT_EQ(expected.emplace(object, stamp).second, map.Insert(object, stamp));
    }
    ASSERT_EQ(expected.size(), map.Size());
    for (size_t i = 0; i < sizeof(block); ++i)
    {
        // Stamps are the top 24 bits of x, from 0 to 16777215, so -1 cannot pass for a stored one:
        // Find must have written the value.
        int64_t stamp = -1;
        auto it = expected.find(&block[i]);
        ASSERT_EQ(it != expected.end(), map.Find(&block[i], stamp)) << i;
        if (it != expected.end())
        {
            EXPECT_EQ(it->second, stamp) << i;
        }
    }
    // Erases from map only, so expected can be iterated without being changed.
    for (const auto& entry : expected)
        EXPECT_TRUE(map.EraseIfStamp(entry.first, entry.second));
    EXPECT_EQ(0u, map.Size());
    EXPECT_FALSE(map.Contains(&block[0]));
}
