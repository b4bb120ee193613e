/*
 * Lays a line edit over one grid cell and sends its text to the record set instead of the table
 * model. An event filter drives it: keys pressed in the grid open the editor, and keys or a loss
 * of focus in the editor commit or drop the text. Opening a cell first commits the one already
 * open. The open cell is held as a guarded editor pointer and a persistent index, which are copied
 * and cleared before the editor is closed and the set is written. Moves and writes in the set go
 * through a guard that is given the dialogs.
 */
#include "refbooks/GridCellEditor.h"

#include "platform/dataset/RecordSet.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Guard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

GridCellEditor::GridCellEditor(fb::DBGrid &grid, fb::Dialogs &dialogs)
    : QStyledItemDelegate(&grid), m_grid(grid), m_dialogs(dialogs)
{
    grid.setItemDelegate(this);
    // The view installs its delegate as a filter on the editors, but not on itself, so the grid
    // has to be watched explicitly.
    grid.installEventFilter(this);
    // The view drops its editors itself when rows go; only our references are left to clear.
    QAbstractItemModel *model = grid.model();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { forget(); });
    // Both ends of the range are included: when rows 2 to 4 go, an editor on row 4 is forgotten,
    // while one on row 5 stays and its persistent index follows the row.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (m_index.isValid() && m_index.row() >= first && m_index.row() <= last)
            forget();
    });
}

fb::RecordSet *GridCellEditor::set() const
{
    return m_grid.recordSet();
}

int GridCellEditor::fieldOf(const QModelIndex &index) const
{
    return m_grid.recordSetModel()->fieldOfColumn(index.column());
}

bool GridCellEditor::canEdit(const QModelIndex &index) const
{
    const fb::RecordSet *s = set();
    if (!s || !s->isOpen() || s->isReadOnly() || s->tableName().isEmpty() || !index.isValid())
        return false;
    const int f = fieldOf(index);
    // A column without a field gives a negative number, which must not reach field().
    if (f < 0)
        return false;
    const fb::FieldDef &fd = s->field(f);
    return fd.kind == fb::FieldKind::Data && !fd.readOnly && fd.type != fb::FieldType::Blob;
}

bool GridCellEditor::open(const QModelIndex &index, const QString &typed)
{
    // The order matters: a key on a cell that takes no typing leaves an open editor alone, and a
    // refused commit stops the new cell from opening.
    if (!canEdit(index) || !commit())
        return false;
    fb::RecordSet *s = set();
    // Grid rows count from 0 and record numbers from 1, so row 4 is record 5. A record number
    // below 1 after the move means there is no row to edit.
    if (s->recNo() - 1 != index.row()) {
        const int row = index.row();
        if (!fb::guard(m_dialogs, [&] { s->setRecNo(row + 1); }) || s->recNo() < 1)
            return false;
    }
    // A move may have posted a row and shifted the view: the cell is on the row the set stands on.
    const QModelIndex cell = m_grid.model()->index(s->recNo() - 1, index.column());
    m_grid.selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_index = cell;
    // The view calls createEditor from here, and that is where m_editor gets its value. If it is
    // still null, the index is cleared again so that no half-open state remains.
    m_grid.openPersistentEditor(cell);
    if (!m_editor) {
        m_index = QPersistentModelIndex();
        return false;
    }
    if (typed.isEmpty()) {
        m_editor->setText(s->displayAt(cell.row(), fieldOf(cell)));
        m_editor->selectAll();
    } else {
        // The cursor ends up after the typed character, so typing simply goes on.
        m_editor->setText(typed);
    }
    m_editor->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget *GridCellEditor::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *ed = new QLineEdit(parent);
    ed->setFrame(false);
    m_editor = ed;
    return ed;
}

// The editor is filled once, when it opens: a row repainted while typing must not reset it.
void GridCellEditor::setEditorData(QWidget *, const QModelIndex &) const {}

bool GridCellEditor::commit()
{
    if (!isOpen())
        return true;
    // Text and cell are copied first because shut() clears both members.
    const QString text = m_editor->text();
    const QPersistentModelIndex cell = m_index;
    shut();
    fb::RecordSet *s = set();
    // Unchanged text counts as success without a write, so merely opening a cell does not put the
    // row into the edit state.
    if (!s || !cell.isValid() || text == s->displayAt(cell.row(), fieldOf(cell)))
        return true;
    return fb::guard(m_dialogs, [&] { write(cell, text); });
}

void GridCellEditor::discard()
{
    shut();
}

void GridCellEditor::write(const QPersistentModelIndex &cell, const QString &text)
{
    fb::RecordSet *s = set();
    const int f = fieldOf(cell);
    // The set may have left the cell's row since the editor opened, and setValue works on the row
    // the set stands on.
    if (s->recNo() - 1 != cell.row())
        s->setRecNo(cell.row() + 1);
    if (!s->isEditing())
        s->edit();
    // An emptied cell holds no value rather than an empty text.
    s->setValue(f, text.isEmpty() ? QVariant() : QVariant(text));
}

void GridCellEditor::forget()
{
    m_editor = nullptr;
    m_index = QPersistentModelIndex();
}

void GridCellEditor::shut()
{
    const QPointer<QLineEdit> ed = m_editor;
    const QPersistentModelIndex cell = m_index;
    // The members are cleared before the widget closes: closing can send a focus-out event, and
    // the filter would otherwise commit a second time.
    forget();
    if (!ed)
        return;
    const bool hadFocus = ed->hasFocus();
    if (cell.isValid()) {
        m_grid.closePersistentEditor(cell);
    } else {
        // Without a valid index the view cannot be asked to close the editor. Deletion is deferred
        // because this may run inside one of the editor's own events.
        ed->hide();
        ed->deleteLater();
    }
    if (hadFocus)
        m_grid.setFocus(Qt::OtherFocusReason);
}

bool GridCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_grid) {
        if (event->type() == QEvent::KeyPress)
            return gridKey(static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::FocusOut)
            gridLeft(static_cast<QFocusEvent *>(event)->reason());
        return false;
    }
    if (!m_editor || watched != m_editor.data())
        return false; // the base filter would write through the model, which takes no writes
    if (event->type() == QEvent::KeyPress)
        return editorKey(static_cast<QKeyEvent *>(event));
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        // Focus that moved to a child of the editor has not left the cell; no focus widget at all
        // counts as leaving.
        const QWidget *w = QApplication::focusWidget();
        if (!w || (w != m_editor && !m_editor->isAncestorOf(w)))
            commit();
    }
    return false;
}

bool GridCellEditor::gridKey(QKeyEvent *e)
{
    if (isOpen())
        return false;
    fb::RecordSet *s = set();
    QModelIndex cur = m_grid.currentIndex();
    // The set can stand on a row while the view has no current cell; the first column then stands
    // in for it.
    if (!cur.isValid() && s && s->recNo() > 0)
        cur = m_grid.model()->index(s->recNo() - 1, 0);
    if (e->key() == Qt::Key_F2)
        return open(cur);
    if (e->key() == Qt::Key_Escape) {
        // With no edit to cancel, Escape is passed on unhandled.
        if (!s || !s->isEditing())
            return false;
        fb::guard(m_dialogs, [s] { s->cancel(); });
        return true;
    }
    const QString text = e->text();
    // Shift is not in the mask, so capital letters open the editor too.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && !text.isEmpty() && text.at(0).isPrint())
        return open(cur, text);
    return false;
}

bool GridCellEditor::editorKey(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commit();
        return true;
    case Qt::Key_Escape:
        shut();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Read before commit() clears the index. Tab in column 2 gives 3; Backtab in column 0
        // gives -1, which the range check below turns into no move.
        const int col = m_index.column() + (e->key() == Qt::Key_Tab ? 1 : -1);
        commit();
        fb::RecordSet *s = set();
        if (s && s->recNo() > 0 && col >= 0 && col < m_grid.model()->columnCount())
            m_grid.selectionModel()->setCurrentIndex(m_grid.model()->index(s->recNo() - 1, col),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The row is written first; the grid then moves as it would without an editor.
        QKeyEvent again(e->type(), e->key(), e->modifiers(), e->text());
        commit();
        // The editor is closed by now, so gridKey lets the copied key through to the grid's own
        // handling.
        QCoreApplication::sendEvent(&m_grid, &again);
        return true;
    }
    default:
        return false;
    }
}

// The grid's cancel on exit: a new row nobody typed into is dropped when the
// focus leaves the grid for another control of the window.
void GridCellEditor::gridLeft(Qt::FocusReason reason)
{
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return;
    // Waits for the event loop so that the new focus widget is known. Focus inside the grid, which
    // includes a cell editor, or in another window keeps the new row.
    QTimer::singleShot(0, this, [this] {
        const QWidget *w = QApplication::focusWidget();
        if (!w || w == &m_grid || m_grid.isAncestorOf(w) || w->window() != m_grid.window())
            return;
        fb::RecordSet *s = set();
        if (s && s->state() == fb::RecordSet::State::Insert && !s->isModified())
            fb::guard(m_dialogs, [s] { s->cancel(); });
    });
}
