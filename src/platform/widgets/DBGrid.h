#pragma once

#include "platform/dataset/RecordSetModel.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>
#include <QTableView>
#include <optional>

namespace fb {

class GridCellEditor;

// A grid bound to a record set through its data source: the highlighted row is the
// set's current row, both ways. Rows are only read; editing goes through the set.
// A move made by the user (click, arrows, Tab) moves the set, which posts its
// pending row or refuses, and then the grid shows the row the set stands on; a
// change the set reports itself never moves, posts or cancels anything.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDialogs(Dialogs *d) { m_dialogs = d; }
    void setDataSource(DataSource *ds);
    void setColumns(const QList<GridColumn> &cols);
    RecordSetModel *recordSetModel() const { return m_model; }
    RecordSet *recordSet() const { return m_model->recordSet(); }

    // The in-place editor of this grid, if it edits; set by the editor itself.
    void setCellEditor(GridCellEditor *editor);
    GridCellEditor *cellEditor() const;

    // Highlights the set's current row (and nothing else).
    void showCurrentRow() { followSet(); }

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;

private:
    void followCurrentOf(RecordSet *s);
    void followSet(bool scroll = true);
    void rowClicked(const QModelIndex &current);
    void applyWidths();

    RecordSetModel *m_model;
    Dialogs *m_dialogs = nullptr;
    QPointer<GridCellEditor> m_editor;
    bool m_syncing = false;
    QMetaObject::Connection m_setMoved;
    QPointer<DataSource> m_ds;
    std::optional<QPoint> m_keptScroll; // while the set reads its rows again
};

} // namespace fb
