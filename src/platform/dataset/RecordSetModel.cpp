#include "platform/dataset/RecordSetModel.h"

#include <QFont>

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
    beginResetModel();
    for (const auto &c : m_conns)
        disconnect(c);
    m_conns.clear();
    m_set = set;
    rebuildFieldMap();
    attach();
    endResetModel();
}

void RecordSetModel::setColumns(const QList<GridColumn> &cols)
{
    beginResetModel();
    m_cols = cols;
    rebuildFieldMap();
    endResetModel();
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
    m_conns << connect(s, &RecordSet::reset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The set announces a row before its view changes, so rowCount() and data() answer
    // for the old rows until the end call.
    m_conns << connect(s, &RecordSet::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    m_conns << connect(s, &RecordSet::rowInserted, this, [this] { endInsertRows(); });
    m_conns << connect(s, &RecordSet::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    m_conns << connect(s, &RecordSet::rowRemoved, this, [this] { endRemoveRows(); });
    m_conns << connect(s, &RecordSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    m_conns << connect(s, &QObject::destroyed, this, [this] { setRecordSet(nullptr); });
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_set || !m_set->isOpen())
        return 0;
    return m_set->recordCount();
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_set)
        return 0;
    return int(m_fieldOf.size());
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!m_set || !index.isValid() || index.row() >= rowCount())
        return {};
    const int f = fieldOfColumn(index.column());
    if (f < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_set->displayAt(index.row(), f);
    case Qt::EditRole:
        return m_set->valueAt(index.row(), f);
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
    if (f < 0)
        return {};
    const FieldDef &fd = m_set->field(f);
    return fd.displayLabel.isEmpty() ? fd.name : fd.displayLabel;
}

} // namespace fb
