// Keys of the octet field and the focus moves of the main window between the eight fields.
#include "tests/app/AppTestSupport.h"
#include "app/MyLineEdit.h"
#include "tests/app/NetsoraTestAccess.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace
{

class MyLineEditTest : public ::testing::Test
{
protected:
    // The spy connects to edit in its constructor, so edit has to be declared before it.
    MyLineEditTest() : spy(&edit, &MyLineEdit::leaveLineEdit)
    {
        // setValidator does not take ownership; the validator is freed as a child of the edit.
        edit.setValidator(new OctetValidator(&edit));
    }

    // (direction, selectContents) of every emitted signal.
    std::vector<std::pair<int, bool>> emitted()
    {
        // Reads the spy without emptying it, so a test that checks twice has to call spy.clear()
        // in between.
        std::vector<std::pair<int, bool>> out;
        for (const QList<QVariant>& args : spy)
        {
            EXPECT_EQ(args.at(0).value<MyLineEdit*>(), &edit);
            out.emplace_back(args.at(1).toInt(), args.at(2).toBool());
        }
        return out;
    }

    MyLineEdit edit;
    QSignalSpy spy;
};

using Moves = std::vector<std::pair<int, bool>>;

TEST_F(MyLineEditTest, Construction)
{
    EXPECT_FALSE(edit.hasFrame());
    EXPECT_EQ(edit.minimumSize(), QSize(50, 0));
    EXPECT_EQ(edit.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(edit.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // A spy that failed to connect would record nothing, and every check for "no signal" would
    // pass without meaning.
    EXPECT_TRUE(spy.isValid());
}

TEST_F(MyLineEditTest, ThirdAcceptedDigitAdvances)
{
    QTest::keyClicks(&edit, "19");
    // Two digits could still be followed by a third, so the field must not be left yet.
    EXPECT_TRUE(emitted().empty());
    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(edit.text(), "192");
    EXPECT_EQ(emitted(), (Moves{{MyLineEdit::NextField, true}}));
}

TEST_F(MyLineEditTest, PeriodAdvancesWithoutInsertingItself)
{
    QTest::keyClicks(&edit, "19");
    // A short number needs the period to advance, and the next field is selected just as after a
    // third digit.
    QTest::keyClick(&edit, Qt::Key_Period);
    EXPECT_EQ(edit.text(), "19");
    EXPECT_EQ(emitted(), (Moves{{MyLineEdit::NextField, true}}));
}

TEST_F(MyLineEditTest, RefusedThirdDigitStaysOut)
{
    // 256 is above 255, so the 6 is refused. The advance depends on the text that was accepted,
    // not on the number of keys pressed.
    QTest::keyClicks(&edit, "256");
    EXPECT_EQ(edit.text(), "25");
    EXPECT_TRUE(emitted().empty());
    // The comma is no substitute for the period: it is neither inserted nor does it move on.
    QTest::keyClick(&edit, Qt::Key_Comma);
    EXPECT_EQ(edit.text(), "25");
    EXPECT_TRUE(emitted().empty());
}

TEST(OctetValidatorTest, DecimalNumbersUpTo255)
{
    const OctetValidator validator;
    // An empty text is Intermediate so that a field can be cleared, and leading zeros are allowed.
    // Cut to 32 bits, 4294967296 would read as 0 and pass, so the range check must not wrap.
    const std::pair<const char*, QValidator::State> cases[] = {
        {"", QValidator::Intermediate},
        {"0", QValidator::Acceptable},
        {"007", QValidator::Acceptable},
        {"255", QValidator::Acceptable},
        {"256", QValidator::Invalid},
        {"-1", QValidator::Invalid},
        {"1a", QValidator::Invalid},
        {" 1", QValidator::Invalid},
        // Pasted numbers beyond an int.
        {"2147483648", QValidator::Invalid},
        {"4294967296", QValidator::Invalid},
        {"99999999999999999999", QValidator::Invalid},
    };
    for (const auto& [text, state] : cases)
    {
        // validate takes its text and position by reference and needs variables, not temporaries.
        QString input(text);
        int position = 0;
        EXPECT_EQ(validator.validate(input, position), state) << text;
    }
}

TEST_F(MyLineEditTest, ArrowsLeaveOnlyAtTheEdges)
{
    edit.setText("12");
    // One character remains on each side of the cursor, so the first arrow moves inside the text
    // and only the second one leaves.
    edit.setCursorPosition(1);
    QTest::keyClick(&edit, Qt::Key_Right);
    EXPECT_EQ(edit.cursorPosition(), 2);
    EXPECT_TRUE(emitted().empty());
    QTest::keyClick(&edit, Qt::Key_Right);
    EXPECT_EQ(emitted(), (Moves{{MyLineEdit::NextField, false}}));

    // Drops the signal of the first half, so that the check below sees the move to the left alone.
    spy.clear();
    edit.setCursorPosition(1);
    QTest::keyClick(&edit, Qt::Key_Left);
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_TRUE(emitted().empty());
    QTest::keyClick(&edit, Qt::Key_Left);
    EXPECT_EQ(emitted(), (Moves{{MyLineEdit::PreviousField, false}}));
}

TEST_F(MyLineEditTest, BackspaceLeavesOnlyAtTheStartWithoutSelection)
{
    edit.setText("12");
    edit.setSelection(2, -2); // whole text selected, cursor at 0
    ASSERT_EQ(edit.cursorPosition(), 0);
    ASSERT_TRUE(edit.hasSelectedText());
    // The cursor is at 0, yet there is something to delete. Judging by the cursor position alone
    // would leave the field here.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "");
    EXPECT_TRUE(emitted().empty());

    edit.setText("7");
    edit.setCursorPosition(0);
    // With nothing to delete, the field reports a move of its own kind and leaves its own text
    // alone.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "7");
    EXPECT_EQ(emitted(), (Moves{{MyLineEdit::BackspaceIntoPrevious, false}}));
}

// The eight octet fields of a window, typed into by key events.
class OctetFocusTest : public ::testing::Test
{
protected:
    OctetFocusTest()
    {
        window = std::make_unique<Netsora>();
        for (int i = 0; i < 8; ++i)
        {
            field[i] = NetsoraTestAccess::octet(*window, i);
        }
        // Disabled widgets cannot take the focus, so both rows are enabled before a test types
        // into them.
        NetsoraTestAccess::ui(*window).groupBox_configOptions->setEnabled(true);
        NetsoraTestAccess::ui(*window).groupBox_persistentIP->setEnabled(true);
        window->show();
    }
    // Gives the child that was last given the focus inside the window, which works even when the
    // window is not the active one.
    QWidget* focused() { return window->focusWidget(); }

    // Declared before window and so destroyed after it.
    SwitchesGuard switches;
    std::unique_ptr<Netsora> window;
    MyLineEdit* field[8];
};

TEST_F(OctetFocusTest, TypingAnAddressWalksThroughBothRows)
{
    field[0]->setFocus();
    QTest::keyClicks(field[0], "192");
    EXPECT_EQ(focused(), field[1]);
    // The 8 already moves the focus on. The period is still sent to field 1 and asks for the same
    // move again, so no field is skipped.
    QTest::keyClicks(field[1], "168.");
    EXPECT_EQ(focused(), field[2]);
    QTest::keyClicks(field[2], "0.");
    QTest::keyClicks(field[3], "10");
    QTest::keyClick(field[3], Qt::Key_Period);
    EXPECT_EQ(focused(), field[4]) << "the fourth IP field is followed by the first mask field";
    // The octets from the highest byte down: C0 is 192, A8 is 168, then 0 and 0A for 10.
    EXPECT_EQ(window->readPersistentIp(), 0xC0A8000Au);
}

TEST_F(OctetFocusTest, MovesSelectOrPlaceTheCursor)
{
    field[1]->setText("168");
    field[0]->setFocus();
    field[0]->setText("19");
    QTest::keyClick(field[0], Qt::Key_Period);
    EXPECT_EQ(focused(), field[1]);
    // A move by period selects the whole text, so that typing replaces it.
    EXPECT_EQ(field[1]->selectedText(), "168");

    field[1]->setCursorPosition(0);
    // Left must start from a plain cursor at the edge, without the selection made by the move
    // before.
    field[1]->deselect();
    QTest::keyClick(field[1], Qt::Key_Left);
    EXPECT_EQ(focused(), field[0]);
    EXPECT_EQ(field[0]->cursorPosition(), 1) << "before the last character";

    field[0]->setCursorPosition(2);
    QTest::keyClick(field[0], Qt::Key_Right);
    EXPECT_EQ(focused(), field[1]);
    EXPECT_EQ(field[1]->cursorPosition(), 1) << "after the first character";
}

TEST_F(OctetFocusTest, BackspaceDeletesIntoThePreviousRow)
{
    field[3]->setText("10");
    field[4]->setFocus();
    field[4]->setCursorPosition(0);
    // Field 4 is the first of the mask row. The key crosses to the IP row and removes the last
    // character there, turning "10" into "1".
    QTest::keyClick(field[4], Qt::Key_Backspace);
    EXPECT_EQ(focused(), field[3]);
    EXPECT_EQ(field[3]->text(), "1");
    EXPECT_EQ(field[3]->cursorPosition(), 1);
}

TEST_F(OctetFocusTest, EdgesGoNowhere)
{
    field[7]->setFocus();
    field[7]->setText("255");
    // The last field has no successor, so the focus stays.
    QTest::keyClick(field[7], Qt::Key_Period);
    EXPECT_EQ(focused(), field[7]);
    field[0]->setFocus();
    field[0]->setText("1");
    field[0]->setCursorPosition(0);
    QTest::keyClick(field[0], Qt::Key_Backspace);
    EXPECT_EQ(focused(), field[0]);
    // With no field before the first, Backspace must not delete anything.
    EXPECT_EQ(field[0]->text(), "1");
}

} // namespace
