#include "refbooks/TreeHBGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionHeader>

namespace {

// Titles of the grid: the sorted one is shaded and carries the sort mark.
class TreeHBHeader : public QHeaderView {
public:
    explicit TreeHBHeader(TTreeHBGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid) {}

protected:
    void paintSection(QPainter *p, const QRect &rect, int section) const override
    {
        p->save();
        QHeaderView::paintSection(p, rect, section);
        p->restore();
        if (section != m_grid->sortedColumn())
            return;
        QColor shade = palette().color(QPalette::Button).darker(115);
        shade.setAlpha(90);
        p->fillRect(rect.adjusted(1, 1, -1, -1), shade);
        // The sort arrow of the style, where a header shows it, ascending.
        QStyleOptionHeader arrow;
        arrow.initFrom(this);
        arrow.orientation = Qt::Horizontal;
        arrow.section = section;
        arrow.sortIndicator = QStyleOptionHeader::SortDown; // how Qt's own headers mark an ascending order
        const int side =
            qMax(8, qMin(style()->pixelMetric(QStyle::PM_HeaderMarkSize, &arrow, this), rect.height() - 4));
        arrow.rect = QRect(rect.right() - side - 4, rect.center().y() - side / 2, side, side);
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, p, this);
    }

private:
    TTreeHBGrid *m_grid;
};

// The row marks: the column is as wide as it is fixed, so the grid never measures the
// marks of a folder's many rows to learn its width.
class MarkHeader : public QHeaderView {
public:
    explicit MarkHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent) {}
    QSize sizeHint() const override { return {maximumWidth(), defaultSectionSize()}; }
};

} // namespace

TTreeHBGrid::TTreeHBGrid(QWidget *parent) : fb::DBGrid(parent)
{
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int markWidth = verticalHeader()->maximumWidth();
    auto *marks = new MarkHeader(this);
    setVerticalHeader(marks);
    marks->setDefaultSectionSize(rowHeight);
    marks->setSectionResizeMode(QHeaderView::Fixed);
    marks->setFixedWidth(markWidth);

    auto *header = new TreeHBHeader(this);
    setHorizontalHeader(header);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    // This header hears of a reset after the grid has highlighted the current row, and
    // its own reset drops the highlight: show the row again once everybody is done.
    QAbstractItemModel *m = model();
    connect(m, &QAbstractItemModel::modelReset, this, [this] { showCurrentRow(); });
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] { showCurrentRow(); });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { showCurrentRow(); });
}

void TTreeHBGrid::setIcons(const QIcon &folder, const QIcon &item)
{
    m_folder = folder;
    m_item = item;
}

void TTreeHBGrid::setSortedColumn(int col)
{
    m_sorted = col;
    horizontalHeader()->viewport()->update();
    viewport()->update();
}

void TTreeHBGrid::paintEvent(QPaintEvent *e)
{
    fb::DBGrid::paintEvent(e);
    const int rows = model()->rowCount();
    if (rows == 0)
        return;
    QPainter p(viewport());
    const int first = qMax(0, rowAt(0));
    int last = rowAt(viewport()->height());
    if (last < 0)
        last = rows - 1;
    // The sorted column lies on the button-face colour; the highlight stays on top.
    if (m_sorted > 0 && !isColumnHidden(m_sorted)) {
        QColor shade = palette().color(QPalette::Button);
        shade.setAlpha(110);
        for (int r = first; r <= last; ++r) {
            if (selectionModel()->isRowSelected(r, {}))
                continue;
            p.fillRect(visualRect(model()->index(r, m_sorted)), shade);
        }
    }
    if (!rowKind || isColumnHidden(0))
        return;
    for (int r = first; r <= last; ++r) {
        const int kind = rowKind(r);
        if (kind < 0)
            continue;
        const QRect cell = visualRect(model()->index(r, 0));
        const int side = qMin(16, cell.height() - 2);
        const QRect at(cell.right() - 18 + 1, cell.top() + 1, side, side);
        (kind ? m_folder : m_item).paint(&p, at);
    }
}
