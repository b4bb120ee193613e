#include "refbooks/BookGrid.h"

#include "platform/dataset/RecordSet.h"
#include "platform/widgets/DBGrid.h"

#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <numeric>

void toFirstEditableColumn(fb::DBGrid &grid)
{
    fb::RecordSet *s = grid.recordSet();
    const QModelIndex cur = grid.currentIndex();
    if (!s || !cur.isValid())
        return;
    const QHeaderView *header = grid.horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int col = header->logicalIndex(v);
        const int f = grid.recordSetModel()->fieldOfColumn(col);
        if (grid.isColumnHidden(col) || f < 0 || s->field(f).kind != fb::FieldKind::Data || s->field(f).readOnly ||
            !s->isFieldWritable(f))
            continue;
        if (col != cur.column())
            grid.selectionModel()->setCurrentIndex(grid.model()->index(cur.row(), col),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
}

namespace {

// Widths no wider than a level chosen so that together they take `room`, each at
// least its floor: the short columns keep all they want, the long ones share the rest.
QList<int> shareOut(const QList<int> &want, const QList<int> &floor, int room)
{
    if (std::accumulate(want.cbegin(), want.cend(), 0) <= room)
        return want;
    int lo = 0, hi = *std::max_element(want.cbegin(), want.cend());
    const auto total = [&](int level) {
        int sum = 0;
        for (int i = 0; i < want.size(); ++i)
            sum += std::min(want[i], std::max(level, floor[i]));
        return sum;
    };
    while (lo < hi) { // the highest level that still fits
        const int mid = (lo + hi + 1) / 2;
        if (total(mid) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    QList<int> out;
    for (int i = 0; i < want.size(); ++i)
        out.append(std::min(want[i], std::max(lo, floor[i])));
    return out;
}

// Short columns (a phone, an e-mail, a tax number) are read whole or not at all: they
// keep their width while the long ones still get a useful share of what is left.
QList<int> fitInto(const QList<int> &want, const QList<int> &floor, int room)
{
    constexpr int Short = 170, LongShare = 90;
    QList<int> longWant, longFloor;
    int rest = room;
    for (int i = 0; i < want.size(); ++i) {
        if (want[i] <= Short) {
            rest -= want[i];
        } else {
            longWant.append(want[i]);
            longFloor.append(floor[i]);
        }
    }
    if (longWant.isEmpty() || rest < LongShare * int(longWant.size()))
        return shareOut(want, floor, room);
    const QList<int> longWidths = shareOut(longWant, longFloor, rest);
    QList<int> out;
    for (int i = 0, l = 0; i < want.size(); ++i)
        out.append(want[i] <= Short ? want[i] : longWidths[l++]);
    return out;
}

} // namespace

void fitColumnsToContent(fb::DBGrid &grid, QWidget &window)
{
    QAbstractItemModel *model = grid.model();
    const QHeaderView *header = grid.horizontalHeader();
    const QFontMetrics cellFm(grid.font());
    const QFontMetrics titleFm(header->font());
    const int pad = 2 * grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 12;
    const int rows = std::min(model->rowCount(), 500); // enough to tell a column's width
    QList<int> cols, want, floor;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid.isColumnHidden(c))
            continue;
        const int title = titleFm.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + pad + 8;
        int text = 0;
        for (int r = 0; r < rows; ++r)
            text = std::max(text, cellFm.horizontalAdvance(model->index(r, c).data().toString()));
        cols.append(c);
        floor.append(title);
        want.append(std::max(title, std::min(text + pad, 400))); // one long note does not take the grid
    }
    if (cols.isEmpty())
        return;
    // A hidden window lays itself out again only when asked to.
    const auto relayout = [&window] {
        if (QLayout *l = window.layout()) {
            l->invalidate();
            l->activate();
        }
    };
    relayout();
    const int chrome = grid.verticalHeader()->sizeHint().width() + 2 * grid.frameWidth() +
                       grid.verticalScrollBar()->sizeHint().width() + 2;
    const int wanted = std::accumulate(want.cbegin(), want.cend(), 0) + chrome;
    if (!window.isMaximized() && !window.isFullScreen() && wanted > grid.width()) {
        const QScreen *screen = window.screen();
        const int most = screen ? screen->availableGeometry().width() * 9 / 10 : window.width();
        const int grow = std::min(wanted - grid.width(), most - window.width());
        if (grow > 0) {
            window.resize(window.width() + grow, window.height());
            relayout();
        }
    }
    const QList<int> widths = fitInto(want, floor, std::max(0, grid.width() - chrome));
    for (int i = 0; i < cols.size(); ++i)
        grid.setColumnWidth(cols[i], widths[i]);
}
