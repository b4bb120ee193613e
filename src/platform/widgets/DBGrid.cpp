#include "platform/widgets/DBGrid.h"

#include "platform/widgets/GridCellEditor.h"
#include "platform/widgets/Guard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>

namespace fb {

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new RecordSetModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) { rowClicked(cur); });
    // Once a change is told, the grid shows the set's current row again.
    auto changed = [this] { followSet(); };
    // Rows read again for another seat's change: the grid stays where the user scrolled it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const RecordSet *s = recordSet();
        m_keptScroll = s && s->isRefreshing()
                           ? std::optional<QPoint>(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()))
                           : std::nullopt;
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (!m_keptScroll)
            return followSet();
        updateGeometries(); // the scroll range of the rows now there
        horizontalScrollBar()->setValue(m_keptScroll->x());
        verticalScrollBar()->setValue(m_keptScroll->y());
        m_keptScroll.reset();
        followSet(false); // the current row may be scrolled out of sight: it stays so
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, changed);
}

void DBGrid::setCellEditor(GridCellEditor *editor)
{
    m_editor = editor;
}

GridCellEditor *DBGrid::cellEditor() const
{
    return m_editor;
}

void DBGrid::setDataSource(DataSource *ds)
{
    if (m_ds)
        disconnect(m_ds, &DataSource::dataSetReplaced, this, nullptr);
    m_ds = ds;
    m_model->setDataSource(ds);
    if (ds)
        connect(ds, &DataSource::dataSetReplaced, this, [this] { followCurrentOf(recordSet()); });
    followCurrentOf(recordSet());
}

void DBGrid::followCurrentOf(RecordSet *s)
{
    // One link to the set at a time: a window reused for many sets must not pile them up.
    disconnect(m_setMoved);
    if (s)
        m_setMoved = connect(s, &RecordSet::currentChanged, this, [this, s] { followSet(!s->isRefreshing()); });
    applyWidths();
    followSet();
}

void DBGrid::setColumns(const QList<GridColumn> &cols)
{
    m_model->setColumns(cols);
    applyWidths();
    followSet();
}

void DBGrid::applyWidths()
{
    const auto &cols = m_model->columns();
    for (int i = 0; i < cols.size(); ++i) {
        if (cols[i].width > 0)
            setColumnWidth(i, cols[i].width);
        setColumnHidden(i, !cols[i].visible);
    }
}

QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex &index, const QEvent *) const
{
    // The highlight is the current row: a Ctrl+click cannot take it away, a click
    // beside the rows does not clear it.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

// A click selects after it has moved the current row, and by its position: the set
// may have refused the move or shifted its rows meanwhile, so the highlight is
// taken from the set instead.
void DBGrid::setSelection(const QRect &, QItemSelectionModel::SelectionFlags)
{
    followSet();
}

void DBGrid::followSet(bool scroll)
{
    RecordSet *s = recordSet();
    if (!s || m_syncing)
        return;
    QScopedValueRollback<bool> guardSync(m_syncing, true);
    // Making a row current scrolls to it on its own unless told not to.
    const bool autoScrolled = hasAutoScroll();
    setAutoScroll(autoScrolled && scroll);
    const auto restoreAutoScroll = qScopeGuard([this, autoScrolled] { setAutoScroll(autoScrolled); });
    const int row = s->isOpen() ? s->recNo() - 1 : -1;
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clear();
        verticalHeader()->viewport()->update();
        return;
    }
    // An editor left on another row (the set was moved by code) has lost its row.
    if (m_editor && m_editor->isOpen() && m_editor->editorRow() != row)
        m_editor->discard();
    const int col = qMax(0, currentIndex().column());
    const QModelIndex idx = m_model->index(row, col);
    if (currentIndex().row() != row || !selectionModel()->isRowSelected(row, {}) ||
        selectionModel()->selectedRows().size() != 1)
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll)
        scrollTo(idx);
    viewport()->update();
    verticalHeader()->viewport()->update();
}

void DBGrid::rowClicked(const QModelIndex &current)
{
    RecordSet *s = recordSet();
    // While the model tells of a change the view moves its current row on its own:
    // that is no choice of the user's and must not move the set.
    if (!s || m_syncing || m_model->isChanging() || !current.isValid() || current.row() == s->recNo() - 1)
        return;
    const int target = current.row();
    {
        QScopedValueRollback<bool> guardSync(m_syncing, true);
        // What is typed in a cell belongs to the row being left.
        const bool written = !m_editor || m_editor->commit();
        if (written) {
            auto work = [&] { s->setRecNo(target + 1); };
            if (m_dialogs)
                guard(*m_dialogs, work);
            else
                guardQuietly(work);
        }
    }
    // Moved, refused or shifted by a posted row: show the row the set stands on.
    followSet();
}

} // namespace fb
