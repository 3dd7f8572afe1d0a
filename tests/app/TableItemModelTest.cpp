// Fonts by code, the bold title row, and the sizes the cells' texts need.
#include "app/TableItemModel.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTableView>

namespace
{

// Pairs a model with a table view that is never shown, so the model's sizes can be compared with
// widths measured directly from the view's font. The tests fill cells with put, read fonts back
// with fontAt, and build the expected column widths from width plus a small margin.
class TableItemModelTest : public ::testing::Test
{
protected:
    TableItemModelTest() : model(&view) { view.setModel(&model); }

    void put(int row, int column, const QString& text)
    {
        model.setData(model.index(row, column), text, Qt::EditRole);
    }
    QFont fontAt(int row, int column)
    {
        // A cell without a font yields an invalid variant, which value turns into a default QFont.
        // Tests for an unset font therefore ask the variant for isValid instead of calling this.
        return model.data(model.index(row, column), Qt::FontRole).value<QFont>();
    }
    int width(const QString& text, bool bold = false)
    {
        QFont font = view.font();
        if (bold)
        {
            font.setWeight(QFont::Bold);
        }
        return QFontMetrics(font).horizontalAdvance(text);
    }

    // The view must stay declared before the model: it exists when the constructor passes its
    // address on, and it outlives the model on destruction.
    QTableView view;
    TableItemModel model;
};

TEST_F(TableItemModelTest, FontCodes)
{
    model.setRowCount(2);
    model.setColumnCount(2);
    EXPECT_FALSE(model.setData(QModelIndex(), "x", Qt::EditRole));
    EXPECT_FALSE(model.setData(model.index(5, 5), 1, Qt::FontRole));

    ASSERT_TRUE(model.setData(model.index(1, 0), 1, Qt::FontRole));
    EXPECT_TRUE(fontAt(1, 0).bold());
    // Code 2 takes the bold set by code 1 back to normal weight.
    ASSERT_TRUE(model.setData(model.index(1, 0), 2, Qt::FontRole));
    EXPECT_EQ(fontAt(1, 0).weight(), QFont::Normal);
    ASSERT_TRUE(model.setData(model.index(1, 1), 3, Qt::FontRole));
    EXPECT_TRUE(fontAt(1, 1).bold());
    EXPECT_FALSE(fontAt(1, 1).italic());

    // Unknown codes succeed and change nothing.
    EXPECT_TRUE(model.setData(model.index(1, 1), 4, Qt::FontRole));
    EXPECT_TRUE(model.setData(model.index(0, 1), 0, Qt::FontRole));
    EXPECT_TRUE(fontAt(1, 1).bold());
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::FontRole).isValid());
}

TEST_F(TableItemModelTest, TitleRowIsBold)
{
    model.firstRowIsHeader = true;
    model.setRowCount(2);
    model.setColumnCount(2);
    put(0, 0, "Type");
    put(1, 0, "KXG-100");
    EXPECT_TRUE(fontAt(0, 0).bold());
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Type");
    // The bold title comes from the flag alone, since no font was set; row 1 reports none.
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).isValid());
}

TEST_F(TableItemModelTest, ColumnWidthsFollowTheWidestText)
{
    model.setRowCount(2);
    model.setColumnCount(1);
    put(0, 0, "IP address:");
    put(1, 0, "255.255.255.255");
    // The last column gets 2 pixels beyond its widest text, the others 10. Adding a second column
    // below therefore moves column 0 from +2 to +10.
    EXPECT_EQ(model.columnWidth(0), width("255.255.255.255") + 2);

    model.setColumnCount(2);
    put(0, 1, "x");
    EXPECT_EQ(model.columnWidth(0), width("255.255.255.255") + 10);
    EXPECT_EQ(model.columnWidth(1), width("x") + 2);
    EXPECT_EQ(model.columnWidth(2), 0);
    EXPECT_EQ(model.rowHeight(0), QFontMetrics(view.font()).height());

    // Longer texts in the same shape widen the column at the next query.
    put(0, 1, "a much longer text than before");
    EXPECT_EQ(model.columnWidth(1), width("a much longer text than before") + 2);
}

TEST_F(TableItemModelTest, SpanningHeadingWidensTheLastColumn)
{
    model.setRowCount(3);
    model.setColumnCount(2);
    const QString heading = "It is unreachable unless Force-IP is executed.";
    put(0, 0, heading);
    model.setData(model.index(0, 0), 1, Qt::FontRole);
    view.setSpan(0, 0, 1, 2);
    put(1, 0, "MAC:");
    put(1, 1, "02:4b");
    put(2, 0, "IP address:");
    put(2, 1, "1.2.3.4");

    const int first = width("IP address:");
    const int second = width("02:4b") > width("1.2.3.4") ? width("02:4b") : width("1.2.3.4");
    EXPECT_EQ(model.columnWidth(0), first + 10);
    // The last column takes what the first text leaves of the bold heading. With a heading of 300
    // pixels and a first text of 60, the columns are 70 and 242.
    EXPECT_EQ(model.columnWidth(1), width(heading, true) - first + 2);
    // Shows that the heading, not the widest text in column 1, decides the width here.
    EXPECT_GT(width(heading, true) - first, second);
    EXPECT_EQ(model.rowHeight(0), QFontMetrics(fontAt(0, 0)).height());

    // Without the span the heading only widens its own column.
    view.setSpan(0, 0, 1, 1);
    EXPECT_EQ(model.columnWidth(0), width(heading, true) + 10);
    EXPECT_EQ(model.columnWidth(1), second + 2);
}

TEST(TableItemModelNoViewTest, SizesAreZero)
{
    TableItemModel model(nullptr);
    model.setRowCount(1);
    model.setColumnCount(1);
    model.setData(model.index(0, 0), "text", Qt::EditRole);
    EXPECT_EQ(model.columnWidth(0), 0);
    EXPECT_EQ(model.rowHeight(0), 0);
}

} // namespace
