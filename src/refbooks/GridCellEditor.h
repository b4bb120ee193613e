#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class QLineEdit;
class QKeyEvent;
namespace fb {
class DBGrid;
class Dialogs;
class RecordSet;
} // namespace fb

// In-place editing for a data grid: a cell editor over the current row that
// writes what was typed into the grid's record set (edit state, then the field's
// value), never into the table model. Typing a character or F2 opens it;
// Enter, Tab, a move to another row or leaving the cell writes the text;
// Escape drops it, and Escape in the grid cancels the row being edited.
// A new row left untouched is dropped when the focus leaves the grid.
class GridCellEditor : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridCellEditor(fb::DBGrid &grid, fb::Dialogs &dialogs);

    bool isOpen() const { return !m_editor.isNull(); }
    QLineEdit *editor() const { return m_editor; }
    // Only stored fields of a writable set take typing.
    bool canEdit(const QModelIndex &index) const;
    // Opens the editor on `index` (the row becomes current); `typed` replaces the cell's text.
    bool open(const QModelIndex &index, const QString &typed = {});
    // Writes the editor's text into the set and closes it; false when the set refused.
    bool commit();
    // Closes the editor without writing.
    void discard();

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool gridKey(QKeyEvent *e);
    bool editorKey(QKeyEvent *e);
    void gridLeft(Qt::FocusReason reason);
    void shut(); // closes the editor; the grid gets the focus back when the editor had it
    void forget();
    void write(const QPersistentModelIndex &index, const QString &text);
    fb::RecordSet *set() const;
    int fieldOf(const QModelIndex &index) const;

    fb::DBGrid &m_grid;
    fb::Dialogs &m_dialogs;
    mutable QPointer<QLineEdit> m_editor;
    QPersistentModelIndex m_index;
    QString m_typed;
};
