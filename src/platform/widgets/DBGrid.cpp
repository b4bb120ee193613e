#include "platform/widgets/DBGrid.h"

#include "platform/widgets/Guard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScopedValueRollback>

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
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { followSet(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { followSet(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { followSet(); });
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
        m_setMoved = connect(s, &RecordSet::currentChanged, this, [this] { followSet(); });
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

void DBGrid::followSet()
{
    RecordSet *s = recordSet();
    if (!s || m_syncing)
        return;
    QScopedValueRollback<bool> guardSync(m_syncing, true);
    const int row = s->recNo() - 1;
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
        return;
    }
    const int col = qMax(0, currentIndex().column());
    const QModelIndex idx = m_model->index(row, col);
    if (currentIndex().row() != row)
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx);
    viewport()->update();
    verticalHeader()->viewport()->update();
}

void DBGrid::rowClicked(const QModelIndex &current)
{
    RecordSet *s = recordSet();
    if (!s || m_syncing || !current.isValid() || current.row() == s->recNo() - 1)
        return;
    auto work = [&] { s->setRecNo(current.row() + 1); };
    bool ok;
    {
        QScopedValueRollback<bool> guardSync(m_syncing, true);
        ok = m_dialogs ? guard(*m_dialogs, work) : (work(), true);
    }
    if (!ok || s->recNo() - 1 != current.row())
        followSet(); // the move was refused: show the row the set stayed on
    verticalHeader()->viewport()->update();
}

} // namespace fb
