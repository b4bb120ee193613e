/*
 * Presents a record set's rows to Qt views, which must be told of a change in begin and end pairs
 * although the set reports it only once made. The handlers joined in attach turn the set's signals
 * into those pairs. Meanwhile m_rows holds the count the views know, and m_pending lets setRow
 * translate their old row numbers. A cell is read by mapping its column through m_fieldOf and its
 * row through setRow, then asking the set. If a report and the counts disagree, the whole model is
 * reset.
 */
#include "platform/dataset/RecordSetModel.h"

#include <QFont>
#include <QScopedValueRollback>

namespace fb {

RecordSetModel::RecordSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordSetModel::setDataSource(DataSource *ds)
{
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    if (ds)
        connect(ds, &DataSource::dataSetReplaced, this, [this](RecordSet *s) { setRecordSet(s); });
    setRecordSet(ds ? ds->dataSet() : nullptr);
}

void RecordSetModel::setRecordSet(RecordSet *set)
{
    // The rollback restores the earlier value instead of clearing it, so a call made while the
    // flag is already up leaves it up.
    QScopedValueRollback<bool> changing(m_changing, true);
    beginResetModel();
    for (const auto &c : m_conns)
        disconnect(c);
    m_conns.clear();
    m_set = set;
    rebuildFieldMap();
    attach();
    m_rows = setRows();
    // The old set's connections are cut by now, so its reset signal can no longer lower this flag;
    // left up, it would keep data() empty.
    m_resetting = false;
    endResetModel();
}

void RecordSetModel::setColumns(const QList<GridColumn> &cols)
{
    QScopedValueRollback<bool> changing(m_changing, true);
    beginResetModel();
    m_cols = cols;
    rebuildFieldMap();
    m_rows = setRows();
    endResetModel();
}

// The set's row behind a row of the model: they differ only while a change the set
// has already made is being announced to the views.
int RecordSetModel::setRow(int modelRow) const
{
    // With row 2 of six just inserted, the views still count five rows, and their rows 0 to 4 are
    // the set's 0, 1, 3, 4 and 5. With row 2 of five just removed, view row 2 has no source and
    // gives -1, while 3 and 4 read the set's 2 and 3.
    switch (m_pending.kind) {
    case Pending::Insert:
        return modelRow < m_pending.row ? modelRow : modelRow + 1;
    case Pending::Remove:
        if (modelRow == m_pending.row)
            return -1;
        return modelRow < m_pending.row ? modelRow : modelRow - 1;
    case Pending::None:
        break;
    }
    return modelRow;
}

void RecordSetModel::resync()
{
    QScopedValueRollback<bool> changing(m_changing, true);
    beginResetModel();
    m_rows = setRows();
    endResetModel();
}

int RecordSetModel::setRows() const
{
    return m_set && m_set->isOpen() ? m_set->recordCount() : 0;
}

void RecordSetModel::rebuildFieldMap()
{
    m_fieldOf.clear();
    if (!m_set)
        return;
    if (m_cols.isEmpty()) {
        for (int i = 0; i < m_set->fieldCount(); ++i)
            m_fieldOf.push_back(i);
        return;
    }
    // A column without a field keeps its place with -1, so later columns still line up with their
    // entries; data() then returns nothing for it.
    for (const GridColumn &c : m_cols)
        m_fieldOf.push_back(c.field.isEmpty() ? -1 : m_set->fieldIndex(c.field));
}

int RecordSetModel::fieldOfColumn(int col) const
{
    return col >= 0 && size_t(col) < m_fieldOf.size() ? m_fieldOf[size_t(col)] : -1;
}

void RecordSetModel::attach()
{
    if (!m_set)
        return;
    RecordSet *s = m_set;
    m_conns << connect(s, &RecordSet::aboutToReset, this, [this] {
        if (m_resetting)
            return;
        m_resetting = true;
        m_changing = true;
        beginResetModel();
    });
    m_conns << connect(s, &RecordSet::reset, this, [this] {
        m_changing = true;
        // A reset that comes without aboutToReset opens its own bracket here, because
        // endResetModel needs a matching begin.
        if (!m_resetting)
            beginResetModel();
        m_resetting = false;
        m_rows = setRows();
        endResetModel();
        m_changing = false;
    });
    // The set reports a row once its own view has changed; the model's row count is
    // its own, so it tells the old story until the end call, as views expect.
    m_conns << connect(s, &RecordSet::rowInserted, this, [this](int row) {
        if (m_resetting)
            return;
        // With five rows known, an insert fits only at 0 to 5 and only if the set now holds six.
        // Two inserts reported late would show seven and end in a resync.
        if (row < 0 || row > m_rows || m_rows + 1 != setRows())
            return resync(); // out of step: read the set anew rather than guess
        // Until the end call the views see the old rows: the new one is hidden from them.
        QScopedValueRollback<bool> changing(m_changing, true);
        m_pending = Pending{Pending::Insert, row};
        beginInsertRows({}, row, row);
        ++m_rows;
        // Cleared before the end call, because views may read inside it and by then use the new
        // numbering.
        m_pending = {};
        endInsertRows();
    });
    m_conns << connect(s, &RecordSet::rowRemoved, this, [this](int row) {
        if (m_resetting)
            return;
        if (row < 0 || row >= m_rows || m_rows - 1 != setRows())
            return resync();
        QScopedValueRollback<bool> changing(m_changing, true);
        m_pending = Pending{Pending::Remove, row};
        beginRemoveRows({}, row, row);
        --m_rows;
        m_pending = {};
        endRemoveRows();
    });
    m_conns << connect(s, &RecordSet::rowChanged, this, [this](int row) {
        if (!m_resetting && row >= 0 && row < m_rows)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    m_conns << connect(s, &QObject::destroyed, this, [this] { setRecordSet(nullptr); });
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_set)
        return 0;
    return m_rows;
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_set)
        return 0;
    return int(m_fieldOf.size());
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    // Between aboutToReset and reset the set is being rebuilt, so cells read as empty rather than
    // from a half-changed view.
    if (!m_set || !index.isValid() || m_resetting || !m_set->isOpen())
        return {};
    const int row = setRow(index.row());
    if (row < 0 || row >= m_set->recordCount())
        return {};
    const int f = fieldOfColumn(index.column());
    if (f < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_set->displayAt(row, f);
    case Qt::EditRole:
        return m_set->valueAt(row, f);
    case Qt::FontRole:
        if (index.column() < m_cols.size() && m_cols[index.column()].italic) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::TextAlignmentRole: {
        const FieldType t = m_set->field(f).type;
        if (t == FieldType::Integer || t == FieldType::Real)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Vertical) {
        if (role == Qt::DisplayRole && m_set && section == m_set->recNo() - 1)
            return QStringLiteral("▶");
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (!m_cols.isEmpty() && section < m_cols.size())
        return m_cols[section].title;
    const int f = fieldOfColumn(section);
    // Also covers a model without a set: the map is empty then, so m_set is not touched below.
    if (f < 0)
        return {};
    const FieldDef &fd = m_set->field(f);
    return fd.displayLabel.isEmpty() ? fd.name : fd.displayLabel;
}

} // namespace fb
