#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

#include <QLineEdit>

class QKeyEvent;

namespace fb {

class DBGrid;
class Dialogs;
class RecordSet;

// In-place editing for a data grid: a cell editor over the current row that writes
// what was typed into the grid's record set (edit state, then the field's value),
// never into the table model. Typing a character or F2 opens it.
//
// Every way out is a decision: Return and Tab write the cell; Escape in the editor
// drops the cell's change and Escape in the grid cancels the row being edited or
// inserted; arrows and a click on another row write the cell, then the grid moves
// (which posts the row, or stays when the set refuses). Keys the editor does not
// use reach the grid once and are never sent back.
class GridCellEditor : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridCellEditor(DBGrid &grid, Dialogs &dialogs);

    // A masked column shows eight asterisks when its field holds a value, opens
    // empty and blind, and writes what `encode` makes of the typed text, only when
    // something was typed.
    void setMasked(const QString &field, std::function<QVariant(const QString &)> encode);
    // A double click on a cell opens the editor (windows that give the double click
    // another meaning switch it off and call open() themselves).
    void setOpenOnDoubleClick(bool on) { m_openOnDoubleClick = on; }
    // Return in the grid opens the editor.
    void setReturnOpens(bool on) { m_returnOpens = on; }
    // A new row nobody typed into is dropped when the focus leaves the grid for
    // another control of the window.
    void setCancelOnExit(bool on) { m_cancelOnExit = on; }

    bool isOpen() const { return !m_editor.isNull(); }
    QLineEdit *editor() const { return m_editor; }
    int editorRow() const { return isOpen() ? m_index.row() : -1; }
    // Only stored fields of a writable set take typing.
    bool canEdit(const QModelIndex &index) const;
    // Opens the editor on `index` (the row becomes current); `typed` replaces the cell's text.
    bool open(const QModelIndex &index, const QString &typed = {});
    // Writes the editor's text into the set and closes the editor; false when the set
    // refused the value (the message was shown and the cell keeps its old value).
    bool commit();
    // Closes the editor without writing.
    void discard();
    // The text the grid draws in a cell (a masked cell shows asterisks or nothing).
    QString cellText(const QModelIndex &index) const;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool gridKey(QKeyEvent *e);
    bool editorKey(QKeyEvent *e);
    void moveColumn(bool forward);
    void gridLeft(Qt::FocusReason reason);
    void shut(); // closes the editor; the grid gets the focus back when the editor had it
    void forget();
    void write(const QPersistentModelIndex &index, const QString &text, bool typed);
    bool isMasked(const QModelIndex &index) const;
    RecordSet *set() const;
    int fieldOf(const QModelIndex &index) const;

    DBGrid &m_grid;
    QObject *m_viewport = nullptr;
    Dialogs &m_dialogs;
    mutable QPointer<QLineEdit> m_editor;
    QPersistentModelIndex m_index;
    QString m_maskedField;
    std::function<QVariant(const QString &)> m_encode;
    bool m_openOnDoubleClick = true;
    bool m_returnOpens = false;
    bool m_cancelOnExit = false;
    bool m_committing = false;
};

} // namespace fb
