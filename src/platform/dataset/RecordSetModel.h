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
    // True while the model tells its views of a change: what a view does with its
    // current row then is its own bookkeeping, not a choice of the user's.
    bool isChanging() const { return m_changing; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    void attach();
    void rebuildFieldMap();
    int setRows() const;
    int setRow(int modelRow) const;
    void resync();

    QPointer<DataSource> m_ds;
    QPointer<RecordSet> m_set;
    QList<GridColumn> m_cols;
    std::vector<int> m_fieldOf;
    int m_rows = 0;           // rows as the views know them
    bool m_resetting = false; // between the set's aboutToReset and reset
    bool m_changing = false;
    struct Pending {
        enum Kind { None, Insert, Remove } kind = None;
        int row = -1;
    } m_pending; // a row change being announced
    QList<QMetaObject::Connection> m_conns;
};

} // namespace fb
