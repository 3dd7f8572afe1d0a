/*
 * Stores table cells with their fonts and works out lazily how wide and high the columns and rows
 * must be. Model signals merely clear the validity flags; the work happens when columnWidth or
 * rowHeight asks for a size. Each request then brings up to date, in this order, the font kind of
 * the cells, the spans taken from the view, and the sizes derived from both.
 */
#include "app/TableItemModel.h"

#include <QFontMetrics>
#include <QTableView>

#include <algorithm>

TableItemModel::TableItemModel(QTableView* view) : view(view)
{
    // Without a view the metrics stay null, and updateSizes skips the cells for that reason.
    if (view)
    {
        // A copy: fonts and metrics do not follow a later change of the view's font.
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
    // A span set on the view emits none of these signals, which is why updateSpans compares the
    // spans at each request.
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
        // Returns before the header step below, so an unknown code changes nothing in the first
        // row either. A value that is not a number converts to 0 and ends here too.
        if (code < 1 || code > 3)
        {
            return true;
        }
        result = QStandardItemModel::setData(index, *fonts[code - 1], Qt::FontRole);
    }
    // Any other write to the header row also stores the bold font. Code 2 in row 0 first stores
    // font2 and then font1, so the cell ends up bold.
    if (index.row() == 0 && firstRowIsHeader)
    {
        result = QStandardItemModel::setData(index, font1, Qt::FontRole) && result;
    }
    // The font itself is already stored; going on would overwrite it with the integer code.
    if (role == Qt::FontRole)
    {
        return result;
    }
    return QStandardItemModel::setData(index, value, role) && result;
}

int TableItemModel::columnWidth(int column)
{
    const int width = computedSize(columnWidths, column);
    // A computed width of 40 gives 50, or 42 in the last column. cachedColumns is current here
    // because computedSize has just refreshed the caches.
    return width < 0 ? 0 : width + (column == cachedColumns - 1 ? 2 : 10);
}

int TableItemModel::rowHeight(int row)
{
    return std::max(computedSize(rowHeights, row), 0);
}

// The vector comes in by reference because the updates below may refill it; it must be read only
// after them.
int TableItemModel::computedSize(const std::vector<int>& sizes, int i)
{
    updateFontKinds();
    updateSpans();
    updateSizes();
    return view && i >= 0 && i < static_cast<int>(sizes.size()) ? sizes[i] : -1;
}

// Clears the flags only; the old sizes remain stored until the next request recomputes them.
void TableItemModel::invalidate()
{
    fontKindsValid = false;
    rowSpansValid = false;
    columnSpansValid = false;
}

// The cached counts start at -1, so the first request always gets here, even for an empty table.
// Entries that survive the resize may be outdated, hence the invalidate at the end.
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
                // Bit 1 marks a weight above normal, bit 2 a style that is not upright: bold
                // italic gives 3. A cell without a font stays 0 and is measured with the view's
                // own metrics.
                kind = (f.weight() > QFont::Normal ? 1 : 0) |
                       (f.style() != QFont::StyleNormal ? 2 : 0);
            }
            fontKinds[r][c] = kind;
        }
    }
    fontKindsValid = true;
}

namespace
{

// The extent of a cell at `at`, given the extent of the cell before it: a new span begins where
// the previous one ends, otherwise the cell lies inside it.
TableItemModel::Extent continueSpan(TableItemModel::Extent before, int at, int viewSpan)
{
    // With a span {0, 2} before it, index 1 is still inside (1 is not 0 + 2), while index 2 starts
    // a new one. At the table's edge the caller passes {0, 0}, so index 0 always starts a span.
    return at == before.first + before.count ? TableItemModel::Extent{at, viewSpan} : before;
}

// Stores `value`; false when it differs from what was stored.
bool keep(TableItemModel::Extent& stored, TableItemModel::Extent value)
{
    const bool same = stored.first == value.first && stored.count == value.count;
    stored = value;
    return same;
}

// Widens the last of the sections a span covers until together they reach `needed`.
void widenLastCovered(std::vector<int>& sizes, TableItemModel::Extent span, int needed)
{
    // A span may reach past the table's edge, so its end is limited to the existing sections.
    const int last = std::min(span.first + span.count, static_cast<int>(sizes.size())) - 1;
    int sum = 0;
    for (int k = span.first; k <= last; ++k)
    {
        sum += sizes[k];
    }
    // With sizes 30 and 40 and a need of 100, the sum is 70 and the last section grows to 70. A
    // span that already fits changes nothing.
    sizes[last] += std::max(0, needed - sum);
}

} // namespace

void TableItemModel::updateSpans()
{
    // updateFontKinds returns early while its flag is set, so the shape is checked here as well.
    // Resizing discards the font kinds, and updateSizes needs them filled again.
    if (rowCount() != cachedRows || columnCount() != cachedColumns)
    {
        resizeCache(rowCount(), columnCount());
        updateFontKinds();
    }
    for (int r = 0; r < cachedRows; ++r)
    {
        for (int c = 0; c < cachedColumns; ++c)
        {
            // The loops run downwards and to the right, so both neighbours already hold this
            // pass's values.
            const Extent above = r > 0 ? spans[r - 1][c].rows : Extent();
            const Extent left = c > 0 ? spans[r][c - 1].columns : Extent();
            Span& stored = spans[r][c];
            // The &= always evaluates keep, which has to store the extent even when the flag is
            // already false. It can clear the flag but never set it; only updateSizes does that.
            rowSpansValid &=
                keep(stored.rows, continueSpan(above, r, view ? view->rowSpan(r, c) : 1));
            columnSpansValid &=
                keep(stored.columns, continueSpan(left, c, view ? view->columnSpan(r, c) : 1));
        }
    }
}

// The index is the font kind, not the code given to setData. The four pointers are null when there
// is no view.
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
    // One changed direction is enough to recompute both, since the loop below fills heights and
    // widths together.
    if (rowSpansValid && columnSpansValid)
    {
        return;
    }
    // Starting from zero lets a section shrink again after its longest text is gone.
    rowHeights.assign(std::max(cachedRows, 0), 0);
    columnWidths.assign(std::max(cachedColumns, 0), 0);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int r = 0; r < cachedRows; ++r)
        {
            for (int c = 0; c < cachedColumns; ++c)
            {
                const QFontMetrics* metrics = metricsOf(fontKinds[r][c]);
                const Span& span = spans[r][c];
                // Only the first cell of a span is measured; texts in the cells it covers do not
                // count.
                if (!metrics || span.rows.first != r || span.columns.first != c)
                {
                    continue;
                }
                const int width = textWidth(*metrics, r, c);
                const int height = metrics->height();
                // First the cells of one column (one row), then the spanning ones widen the last
                // column (row) they cover when needed.
                if (pass == 0 && span.columns.count <= 1)
                {
                    columnWidths[c] = std::max(columnWidths[c], width);
                }
                if (pass == 0 && span.rows.count <= 1)
                {
                    rowHeights[r] = std::max(rowHeights[r], height);
                }
                if (pass == 1 && span.columns.count > 1)
                {
                    widenLastCovered(columnWidths, span.columns, width);
                }
                if (pass == 1 && span.rows.count > 1)
                {
                    widenLastCovered(rowHeights, span.rows, height);
                }
            }
        }
    }
    // Set only once both passes are done, so that the next request can reuse the sizes.
    rowSpansValid = true;
    columnSpansValid = true;
}
