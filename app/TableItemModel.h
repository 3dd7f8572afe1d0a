// Item model of the window's tables: fonts chosen by a small code, an optional bold title row,
// and the row heights and column widths the cells' texts need.
#pragma once

#include <QFont>
#include <QStandardItemModel>

#include <vector>

class QFontMetrics;
class QTableView;

// Role under which a table row's first cell keeps its index into the window's camera or
// interface list.
constexpr int kRowIndexRole = Qt::SizeHintRole;

class TableItemModel : public QStandardItemModel
{
    Q_OBJECT
public:
    // Fonts and metrics come from the view's current font; a null view gives sizes of 0.
    explicit TableItemModel(QTableView* view);
    ~TableItemModel() override;

    // Qt::FontRole takes a code: 1 bold, 2 normal weight, 3 bold; other codes store nothing and
    // succeed. False for an invalid index.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Width the column needs plus 10 pixels (2 for the last column); 0 outside the table.
    int columnWidth(int column);
    // Height the row needs; 0 outside the table.
    int rowHeight(int row);

    bool firstRowIsHeader = false;

    // First index and number of rows (or columns) of the span that covers a cell.
    struct Extent
    {
        int first = 0;
        int count = 0;
    };
    struct Span
    {
        Extent rows;
        Extent columns;
    };

private:
    // The computed size of section i after the caches are brought up to date; -1 outside.
    int computedSize(const std::vector<int>& sizes, int i);
    void invalidate();
    void updateFontKinds();
    void updateSpans();
    void updateSizes();
    void resizeCache(int rows, int columns);
    const QFontMetrics* metricsOf(int fontKind) const;
    int textWidth(const QFontMetrics& metrics, int row, int column) const;

    QTableView* view;
    QFontMetrics* viewMetrics = nullptr;
    QFontMetrics* metrics1 = nullptr;
    QFontMetrics* metrics2 = nullptr;
    QFontMetrics* metrics3 = nullptr;
    QFont font1;
    QFont font2;
    QFont font3;
    int cachedRows = -1;
    int cachedColumns = -1;
    std::vector<std::vector<int>> fontKinds;
    std::vector<std::vector<Span>> spans;
    std::vector<int> rowHeights;
    std::vector<int> columnWidths;
    bool fontKindsValid = false;
    bool rowSpansValid = false;
    bool columnSpansValid = false;
};
