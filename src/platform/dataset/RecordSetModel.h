#pragma once

#include "platform/dataset/RecordSet.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace fb {

// A grid column: the field it shows, its title and width in pixels.
struct GridColumn {
    QString field;
    QString title;
    int width = 0;
    bool visible = true;
    bool italic = false;
};

// Shows a record set to a QTableView. It reads rows through the set and never runs SQL.
class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordSetModel(QObject *parent = nullptr);

    void setDataSource(DataSource *ds);
    void setRecordSet(RecordSet *set);
    RecordSet *recordSet() const { return m_set; }
    // No columns: one column for every field.
    void setColumns(const QList<GridColumn> &cols);
    const QList<GridColumn> &columns() const { return m_cols; }
    int fieldOfColumn(int col) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    void attach();
    void rebuildFieldMap();

    QPointer<DataSource> m_ds;
    QPointer<RecordSet> m_set;
    QList<GridColumn> m_cols;
    std::vector<int> m_fieldOf;
    QList<QMetaObject::Connection> m_conns;
};

} // namespace fb
