// The arena of a node map: texts kept as views or copies, objects ended with it; node texts
// that outlive the map they were copied from, and per-port copies that share texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sharedlibs/Platform.h"
#include "tests/support/Description.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/genicam/NodeArena.h"

namespace
{

TEST(NodeArena, KeepsDescriptionTextsInPlaceAndCopiesOthersWithATerminator)
{
    NodeArena arena;
    std::string text("Name\0Tip text\0tail", 18);
    const std::string& kept = arena.keepDescription(text);
    const std::string_view name(kept.data(), 4);
    EXPECT_EQ(arena.keep(name).data(), kept.data());
    // Inside the description but not followed by a NUL: copied.
    const std::string_view part(kept.data() + 5, 3);
    const std::string_view copy = arena.keep(part);
    EXPECT_NE(copy.data(), part.data());
    EXPECT_EQ(copy, "Tip");
    EXPECT_EQ(copy.data()[3], '\0');
    // The description's last text ends at the description's end.
    const std::string_view last(kept.data() + 14, 4);
    EXPECT_EQ(arena.keep(last).data(), last.data());

    const std::string outside = "elsewhere";
    const std::string_view copied = arena.keep(outside);
    EXPECT_NE(copied.data(), outside.data());
    EXPECT_EQ(copied, "elsewhere");
    EXPECT_EQ(copied.data()[copied.size()], '\0');
    const std::string_view empty = arena.keep(std::string_view());
    EXPECT_TRUE(empty.empty());
    ASSERT_NE(empty.data(), nullptr);
    EXPECT_EQ(empty.data()[0], '\0');
}

TEST(NodeArena, EndsObjectsLastMadeFirstAndGrowsPastItsFirstBlock)
{
    std::vector<int> ended;
    struct Noted
    {
        Noted(std::vector<int>* list, int n) : ended(list), number(n) {}
        ~Noted() { ended->push_back(number); }
        std::vector<int>* ended;
        int number;
    };
    {
        NodeArena arena(64);
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(arena.make<Noted>(&ended, i)->number, i);
        // Larger than any block so far, and aligned.
        auto* big = arena.make<std::array<double, 40000>>();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % alignof(double), 0u);
        EXPECT_TRUE(ended.empty());
    }
    ASSERT_EQ(ended.size(), 1000u);
    EXPECT_EQ(ended.front(), 999);
    EXPECT_EQ(ended.back(), 0);
}

// An arena grown large takes large blocks of the system and gives them all back.
TEST(NodeArena, LargeArenaTakesLargeBlocksAndGivesThemBack)
{
    static int64_t s_mapped = 0;
    s_mapped = 0;
    KxPlatform::SetLargeBlockObserver([](int64_t change) { s_mapped += change; });
    {
        NodeArena arena(1024);
        std::vector<char*> pieces;
        for (int i = 0; i < 12 * 1024; ++i)
        {
            pieces.push_back(&arena.make<std::array<char, 1000>>()->front());
            pieces.back()[999] = 1;
        }
        EXPECT_GE(s_mapped, static_cast<int64_t>(2 * KxPlatform::kLargeBlockSize));
        std::sort(pieces.begin(), pieces.end());
        for (size_t i = 1; i < pieces.size(); ++i)
            ASSERT_GE(pieces[i] - pieces[i - 1], 1000) << "overlapping pieces";
    }
    KxPlatform::SetLargeBlockObserver(nullptr);
    EXPECT_EQ(s_mapped, 0);
}

// Blocks of the largest heap size are blocks of the system too: a description's arena does
// not hand them to the heap, which could give their pages back between two builds.
TEST(NodeArena, BlocksOfTheLargestHeapSizeAreBlocksOfTheSystem)
{
    static int64_t s_mapped = 0;
    s_mapped = 0;
    KxPlatform::SetLargeBlockObserver([](int64_t change) { s_mapped += change; });
    {
        NodeArena arena(KxPlatform::kMediumBlockSize);
        arena.make<std::array<char, 1000>>()->back() = 1;
        EXPECT_EQ(s_mapped, static_cast<int64_t>(KxPlatform::kMediumBlockSize));
        // A piece larger than such a block still comes from the heap.
        arena.make<std::array<char, 2 * 1024 * 1024>>()->back() = 1;
        EXPECT_EQ(s_mapped, static_cast<int64_t>(KxPlatform::kMediumBlockSize));
    }
    KxPlatform::SetLargeBlockObserver(nullptr);
    EXPECT_EQ(s_mapped, 0);
}

// A node copied out of a parser (as chunk and event maps are) keeps its texts when the
// parser is gone.
TEST(NodeArena, NodeCopiedOutOfAParserOutlivesIt)
{
    auto parsed = std::make_unique<ParsedDescription>(describe(
        devicePortAndRoot("<pFeature>Gain</pFeature>") +
        "<IntSwissKnife Name=\"Gain\"><ToolTip>Gain &amp; offset</ToolTip><DisplayName>Gain"
        "</DisplayName><Unit>dB</Unit><pVariable Name=\"X\">Raw</pVariable><Constant "
        "Name=\"K\">3</Constant><Formula>X*K</Formula></IntSwissKnife>"
        "<Integer Name=\"Raw\"><Value>5</Value></Integer>"));
    CGenicamNode* gain = parsed->node("Gain");
    ASSERT_NE(gain, nullptr);
    std::unique_ptr<CGenicamNode> copy(new CGenicamNode(*gain));
    parsed.reset();

    std::string text;
    EXPECT_EQ(copy->name(), "Gain");
    EXPECT_EQ(copy->elementName(), "IntSwissKnife");
    ASSERT_EQ(copy->getToolTip(&text), nullptr);
    EXPECT_EQ(text, "Gain & offset");
    ASSERT_EQ(copy->getUnit(&text), nullptr);
    EXPECT_EQ(text, "dB");
    EXPECT_EQ(copy->formula(), "X*3");
    EXPECT_EQ(copy->formula().data()[copy->formula().size()], '\0');
    EXPECT_EQ(copy->constants().at("K"), "3");
}

// Per-port copies share their original's texts until one side sets a text.
TEST(NodeArena, PerPortCopiesShareTextsUntilOneSideSetsOne)
{
    NodeArena arena;
    CGenicamNode* original = arena.make<CGenicamNode>("Width", "Integer", arena);
    original->setToolTip("Image width");
    original->addConstant("C", "1");
    CGenicamNode* copy = arena.make<CGenicamNode>(*original, CGenicamNode::SharedTexts{});
    copy->setToolTip("Copy's width");
    copy->addConstant("D", "2");
    std::string text;
    ASSERT_EQ(original->getToolTip(&text), nullptr);
    EXPECT_EQ(text, "Image width");
    ASSERT_EQ(copy->getToolTip(&text), nullptr);
    EXPECT_EQ(text, "Copy's width");
    EXPECT_EQ(original->constants().size(), 1u);
    EXPECT_EQ(copy->constants().size(), 2u);
    original->setUnit("px");
    EXPECT_STREQ(copy->getUnit(&text), NodeError::kNoValue);
    EXPECT_EQ(copy->name().data(), original->name().data()); // one name for both
}

} // namespace
