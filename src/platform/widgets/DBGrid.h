#pragma once

#include "platform/dataset/RecordSetModel.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>
#include <QTableView>

namespace fb {

// A grid bound to a record set through its data source: the selected row is the
// set's current row, both ways. Rows are only read; editing goes through the set.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDialogs(Dialogs *d) { m_dialogs = d; }
    void setDataSource(DataSource *ds);
    void setColumns(const QList<GridColumn> &cols);
    RecordSetModel *recordSetModel() const { return m_model; }
    RecordSet *recordSet() const { return m_model->recordSet(); }

private:
    void followCurrentOf(RecordSet *s);
    void followSet();
    void rowClicked(const QModelIndex &current);
    void applyWidths();

    RecordSetModel *m_model;
    Dialogs *m_dialogs = nullptr;
    bool m_syncing = false;
    QMetaObject::Connection m_setMoved;
    QPointer<DataSource> m_ds;
};

} // namespace fb
