#include "TableItemModel.h"

#include <QFontMetrics>
#include <QTableView>

#include <algorithm>

TableItemModel::TableItemModel(QTableView* view) : view(view)
{
    if (view)
    {
        const QFont viewFont = view->font();
        font1 = viewFont;
        font1.setWeight(QFont::Bold);
        font1.setStyle(QFont::StyleNormal);
        font2 = viewFont;
        font2.setWeight(QFont::Normal);
        font3 = font1;
        viewMetrics = new QFontMetrics(viewFont);
        metrics1 = new QFontMetrics(font1);
        metrics2 = new QFontMetrics(font2);
        metrics3 = new QFontMetrics(font3);
    }
    // Any change of shape or data makes the computed sizes stale.
    const auto stale = [this] { invalidate(); };
    connect(this, &QAbstractItemModel::modelReset, this, stale);
    connect(this, &QAbstractItemModel::layoutChanged, this, stale);
    connect(this, &QAbstractItemModel::rowsInserted, this, stale);
    connect(this, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(this, &QAbstractItemModel::columnsInserted, this, stale);
    connect(this, &QAbstractItemModel::columnsRemoved, this, stale);
    connect(this, &QAbstractItemModel::dataChanged, this, stale);
}

TableItemModel::~TableItemModel()
{
    delete viewMetrics;
    delete metrics1;
    delete metrics2;
    delete metrics3;
}

bool TableItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.row() < 0 || index.column() < 0)
    {
        return false;
    }
    bool result = true;
    if (role == Qt::FontRole)
    {
        const QFont* fonts[] = {&font1, &font2, &font3};
        const int code = value.toInt();
        if (code < 1 || code > 3)
        {
            return true;
        }
        result = QStandardItemModel::setData(index, *fonts[code - 1], Qt::FontRole);
    }
    if (index.row() == 0 && firstRowIsHeader)
    {
        result = QStandardItemModel::setData(index, font1, Qt::FontRole) && result;
    }
    if (role == Qt::FontRole)
    {
        return result;
    }
    return QStandardItemModel::setData(index, value, role) && result;
}

int TableItemModel::columnWidth(int column)
{
    updateFontKinds();
    updateSpans();
    updateSizes();
    if (!view || column < 0 || column >= static_cast<int>(columnWidths.size()))
    {
        return 0;
    }
    return columnWidths[column] + (column == cachedColumns - 1 ? 2 : 10);
}

int TableItemModel::rowHeight(int row)
{
    updateFontKinds();
    updateSpans();
    updateSizes();
    if (!view || row < 0 || row >= static_cast<int>(rowHeights.size()))
    {
        return 0;
    }
    return rowHeights[row];
}

void TableItemModel::invalidate()
{
    fontKindsValid = false;
    rowSpansValid = false;
    columnSpansValid = false;
}

void TableItemModel::resizeCache(int rows, int columns)
{
    cachedRows = rows;
    cachedColumns = columns;
    fontKinds.resize(rows);
    spans.resize(rows);
    for (int r = 0; r < rows; ++r)
    {
        fontKinds[r].resize(columns, 0);
        spans[r].resize(columns);
    }
    invalidate();
}

void TableItemModel::updateFontKinds()
{
    if (fontKindsValid)
    {
        return;
    }
    if (rowCount() != cachedRows || columnCount() != cachedColumns)
    {
        resizeCache(rowCount(), columnCount());
    }
    for (int r = 0; r < cachedRows; ++r)
    {
        for (int c = 0; c < cachedColumns; ++c)
        {
            const QVariant font = data(index(r, c), Qt::FontRole);
            int kind = 0;
            if (font.canConvert<QFont>())
            {
                const QFont f = font.value<QFont>();
                kind = (f.weight() > QFont::Normal ? 1 : 0) |
                       (f.style() != QFont::StyleNormal ? 2 : 0);
            }
            fontKinds[r][c] = kind;
        }
    }
    fontKindsValid = true;
}

void TableItemModel::updateSpans()
{
    if (rowCount() != cachedRows || columnCount() != cachedColumns)
    {
        resizeCache(rowCount(), columnCount());
        updateFontKinds();
    }
    for (int r = 0; r < cachedRows; ++r)
    {
        for (int c = 0; c < cachedColumns; ++c)
        {
            const Span above = r > 0 ? spans[r - 1][c] : Span();
            const Span left = c > 0 ? spans[r][c - 1] : Span();
            Span span;
            if (r == above.firstRow + above.rows)
            {
                span.firstRow = r;
                span.rows = view ? view->rowSpan(r, c) : 1;
            }
            else
            {
                span.firstRow = above.firstRow;
                span.rows = above.rows;
            }
            if (c == left.firstColumn + left.columns)
            {
                span.firstColumn = c;
                span.columns = view ? view->columnSpan(r, c) : 1;
            }
            else
            {
                span.firstColumn = left.firstColumn;
                span.columns = left.columns;
            }
            Span& stored = spans[r][c];
            if (span.firstRow != stored.firstRow || span.rows != stored.rows)
            {
                stored.firstRow = span.firstRow;
                stored.rows = span.rows;
                rowSpansValid = false;
            }
            if (span.firstColumn != stored.firstColumn || span.columns != stored.columns)
            {
                stored.firstColumn = span.firstColumn;
                stored.columns = span.columns;
                columnSpansValid = false;
            }
        }
    }
}

const QFontMetrics* TableItemModel::metricsOf(int fontKind) const
{
    const QFontMetrics* byKind[] = {viewMetrics, metrics1, metrics2, metrics3};
    return byKind[fontKind & 3];
}

int TableItemModel::textWidth(const QFontMetrics& metrics, int row, int column) const
{
    const QModelIndex cell = index(row, column);
    return std::max(metrics.horizontalAdvance(data(cell, Qt::EditRole).toString()),
                    metrics.horizontalAdvance(data(cell, Qt::DisplayRole).toString()));
}

void TableItemModel::updateSizes()
{
    if (rowSpansValid && columnSpansValid)
    {
        return;
    }
    rowHeights.assign(std::max(cachedRows, 0), 0);
    columnWidths.assign(std::max(cachedColumns, 0), 0);
    for (int r = 0; r < cachedRows; ++r)
    {
        for (int c = 0; c < cachedColumns; ++c)
        {
            const QFontMetrics* metrics = metricsOf(fontKinds[r][c]);
            const Span& span = spans[r][c];
            if (!metrics || span.firstRow != r || span.firstColumn != c)
            {
                continue;
            }
            if (span.columns <= 1)
            {
                columnWidths[c] = std::max(columnWidths[c], textWidth(*metrics, r, c));
            }
            if (span.rows <= 1)
            {
                rowHeights[r] = std::max(rowHeights[r], metrics->height());
            }
        }
    }
    // Cells that span several columns or rows widen the last one they cover when needed.
    for (int r = 0; r < cachedRows; ++r)
    {
        for (int c = 0; c < cachedColumns; ++c)
        {
            const QFontMetrics* metrics = metricsOf(fontKinds[r][c]);
            const Span& span = spans[r][c];
            if (!metrics || span.firstRow != r || span.firstColumn != c)
            {
                continue;
            }
            if (span.columns > 1)
            {
                const int last = std::min(c + span.columns, cachedColumns) - 1;
                int sum = 0;
                for (int k = c; k <= last; ++k)
                {
                    sum += columnWidths[k];
                }
                columnWidths[last] += std::max(0, textWidth(*metrics, r, c) - sum);
            }
            if (span.rows > 1)
            {
                const int last = std::min(r + span.rows, cachedRows) - 1;
                int sum = 0;
                for (int k = r; k <= last; ++k)
                {
                    sum += rowHeights[k];
                }
                rowHeights[last] += std::max(0, metrics->height() - sum);
            }
        }
    }
    rowSpansValid = true;
    columnSpansValid = true;
}
