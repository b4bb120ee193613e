#include "platform/widgets/GridCellEditor.h"

#include "platform/dataset/RecordSet.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Guard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTimer>

namespace fb {

namespace {

const QString MaskText = QStringLiteral("********");

bool isTyping(const QKeyEvent *e)
{
    const QString text = e->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool isNavigation(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

} // namespace

GridCellEditor::GridCellEditor(DBGrid &grid, Dialogs &dialogs)
    : QStyledItemDelegate(&grid), m_grid(grid), m_dialogs(dialogs)
{
    grid.setItemDelegate(this);
    grid.setCellEditor(this);
    grid.installEventFilter(this);
    m_viewport = grid.viewport();
    m_viewport->installEventFilter(this);
    // The view drops its editors itself when rows go; only our references are left to clear.
    QAbstractItemModel *model = grid.model();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { forget(); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (m_index.isValid() && m_index.row() >= first && m_index.row() <= last)
            forget();
    });
}

void GridCellEditor::setMasked(const QString &field, std::function<QVariant(const QString &)> encode)
{
    m_maskedField = field;
    m_encode = std::move(encode);
}

RecordSet *GridCellEditor::set() const
{
    return m_grid.recordSet();
}

int GridCellEditor::fieldOf(const QModelIndex &index) const
{
    return m_grid.recordSetModel()->fieldOfColumn(index.column());
}

bool GridCellEditor::isMasked(const QModelIndex &index) const
{
    const RecordSet *s = set();
    const int f = fieldOf(index);
    return !m_maskedField.isEmpty() && s && f >= 0 && s->field(f).name.compare(m_maskedField, Qt::CaseInsensitive) == 0;
}

bool GridCellEditor::canEdit(const QModelIndex &index) const
{
    const RecordSet *s = set();
    if (!s || !s->isOpen() || s->isReadOnly() || s->tableName().isEmpty() || !index.isValid() ||
        index.model() != m_grid.model())
        return false;
    const int f = fieldOf(index);
    if (f < 0)
        return false;
    const FieldDef &fd = s->field(f);
    return fd.kind == FieldKind::Data && !fd.readOnly && fd.type != FieldType::Blob;
}

bool GridCellEditor::open(const QModelIndex &index, const QString &typed)
{
    if (!canEdit(index))
        return false;
    if (isOpen() && m_index == index) {
        if (!typed.isEmpty()) {
            m_editor->setText(typed);
            m_editor->setModified(true);
        }
        return true;
    }
    if (!commit())
        return false;
    RecordSet *s = set();
    if (s->recNo() - 1 != index.row()) {
        const int row = index.row();
        if (!guard(m_dialogs, [&] { s->setRecNo(row + 1); }) || s->recNo() < 1) {
            m_grid.showCurrentRow();
            return false;
        }
    }
    // A move may have posted a row and shifted the view: the cell is on the row the set stands on.
    const QModelIndex cell = m_grid.model()->index(s->recNo() - 1, index.column());
    m_grid.showCurrentRow();
    m_grid.selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_index = cell;
    m_grid.openPersistentEditor(cell);
    if (!m_editor) {
        m_index = QPersistentModelIndex();
        return false;
    }
    if (isMasked(cell)) {
        // A new value is typed blind; the stored one is never shown, not even as asterisks.
        m_editor->setEchoMode(QLineEdit::Password);
        m_editor->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*", as everywhere
        m_editor->setText(typed);
    } else if (typed.isEmpty()) {
        m_editor->setText(s->displayAt(cell.row(), fieldOf(cell)));
        m_editor->selectAll();
    } else {
        m_editor->setText(typed);
    }
    m_editor->setModified(!typed.isEmpty());
    m_editor->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget *GridCellEditor::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *ed = new QLineEdit(parent);
    ed->setObjectName(QStringLiteral("edCell"));
    ed->setFrame(false);
    m_editor = ed;
    return ed;
}

// The editor is filled once, when it opens: a row repainted while typing must not reset it.
void GridCellEditor::setEditorData(QWidget *, const QModelIndex &) const {}

void GridCellEditor::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (isMasked(index))
        option->text = option->text.isEmpty() ? QString() : MaskText;
}

QString GridCellEditor::cellText(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.text;
}

bool GridCellEditor::commit()
{
    if (!isOpen())
        return true;
    if (m_committing)
        return false;
    QScopedValueRollback<bool> busy(m_committing, true);
    const QString text = m_editor->text();
    const bool typed = m_editor->isModified();
    const QPersistentModelIndex cell = m_index;
    // The value is written while the editor still stands: closing it first would let
    // the focus wander to a neighbouring cell, and a move there posts the row without it.
    bool ok = true;
    RecordSet *s = set();
    if (s && s->isOpen() && cell.isValid()) {
        const bool changed = isMasked(cell) ? typed : text != s->displayAt(cell.row(), fieldOf(cell));
        if (changed)
            ok = guard(m_dialogs, [&] { write(cell, text, typed); });
    }
    shut();
    return ok;
}

void GridCellEditor::discard()
{
    shut();
}

void GridCellEditor::write(const QPersistentModelIndex &cell, const QString &text, bool typed)
{
    RecordSet *s = set();
    const int f = fieldOf(cell);
    if (s->recNo() - 1 != cell.row())
        s->setRecNo(cell.row() + 1);
    QVariant value;
    if (isMasked(cell)) {
        if (!typed)
            return;
        value = m_encode ? m_encode(text) : QVariant(text);
    } else if (!text.isEmpty()) {
        value = text; // an emptied cell holds no value rather than an empty text
    }
    if (!s->isEditing())
        s->edit();
    s->setValue(f, value);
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
    forget();
    if (!ed)
        return;
    // The grid takes the focus before the editor goes, so Qt does not hand it to a neighbour.
    if (ed->hasFocus())
        m_grid.setFocus(Qt::OtherFocusReason);
    if (cell.isValid()) {
        m_grid.closePersistentEditor(cell);
    } else {
        ed->hide();
        ed->deleteLater();
    }
}

bool GridCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == &m_grid) {
        if (type == QEvent::KeyPress)
            return gridKey(static_cast<QKeyEvent *>(event));
        if (type == QEvent::FocusOut)
            gridLeft(static_cast<QFocusEvent *>(event)->reason());
        return false;
    }
    // Compared by the pointer kept: while the grid is being destroyed its viewport still
    // sends events, and the grid can no longer be asked for it.
    if (watched == m_viewport) {
        if (type == QEvent::MouseButtonDblClick && m_openOnDoubleClick &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const QModelIndex index = m_grid.indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (canEdit(index)) {
                open(index);
                return true;
            }
        }
        return false;
    }
    if (!m_editor || watched != m_editor.data())
        return false; // the base filter would write through the model, which takes no writes
    if (type == QEvent::KeyPress)
        return editorKey(static_cast<QKeyEvent *>(event));
    if (type == QEvent::FocusOut) {
        // A pop-up or another window takes the focus only for a while: the editor stays.
        const Qt::FocusReason why = static_cast<QFocusEvent *>(event)->reason();
        if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason)
            commit();
    }
    return false;
}

bool GridCellEditor::gridKey(QKeyEvent *e)
{
    if (isOpen()) {
        // A key the editor did not use: the grid may have it once, but never a key that
        // would move the grid or search it under the editor.
        return isTyping(e) || isNavigation(e->key()) || e->key() == Qt::Key_Escape;
    }
    RecordSet *s = set();
    QModelIndex cur = m_grid.currentIndex();
    if (!cur.isValid() && s && s->recNo() > 0)
        cur = m_grid.model()->index(s->recNo() - 1, qMax(0, m_grid.horizontalHeader()->logicalIndex(0)));
    switch (e->key()) {
    case Qt::Key_F2:
        open(cur);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_returnOpens)
            return false;
        open(cur);
        return true;
    case Qt::Key_Escape:
        if (!s || !s->isEditing())
            return false;
        guard(m_dialogs, [s] { s->cancel(); });
        m_grid.showCurrentRow();
        return true;
    default:
        break;
    }
    if (isTyping(e) && canEdit(cur))
        return open(cur, e->text());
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
    case Qt::Key_Backtab:
        moveColumn(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The cell is written first; the grid then moves as it would without an editor.
        QKeyEvent again(e->type(), e->key(), e->modifiers(), e->text());
        if (commit())
            QCoreApplication::sendEvent(&m_grid, &again);
        return true;
    }
    default:
        return false;
    }
}

// Tab writes the cell and goes to the next visible column; past the row's last
// cell it goes on to the next row, which posts this one.
void GridCellEditor::moveColumn(bool forward)
{
    const int from = m_index.isValid() ? m_index.column() : -1;
    if (!commit())
        return;
    RecordSet *s = set();
    QAbstractItemModel *model = m_grid.model();
    if (!s || s->recNo() < 1 || from < 0)
        return;
    const QHeaderView *header = m_grid.horizontalHeader();
    const int step = forward ? 1 : -1;
    const int columns = model->columnCount();
    auto visibleFrom = [&](int visual) {
        for (int v = visual; v >= 0 && v < columns; v += step) {
            const int logical = header->logicalIndex(v);
            if (!m_grid.isColumnHidden(logical))
                return logical;
        }
        return -1;
    };
    int row = s->recNo() - 1;
    int col = visibleFrom(header->visualIndex(from) + step);
    if (col < 0) {
        row += step;
        if (row < 0 || row >= model->rowCount())
            return;
        col = visibleFrom(forward ? 0 : columns - 1);
        if (col < 0)
            return;
    }
    m_grid.selectionModel()->setCurrentIndex(model->index(row, col),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A new row nobody typed into is dropped when the focus leaves the grid for
// another control of the window.
void GridCellEditor::gridLeft(Qt::FocusReason reason)
{
    if (!m_cancelOnExit || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return;
    QTimer::singleShot(0, this, [this] {
        const QWidget *w = QApplication::focusWidget();
        if (!w || w == &m_grid || m_grid.isAncestorOf(w) || w->window() != m_grid.window())
            return;
        RecordSet *s = set();
        if (s && s->state() == RecordSet::State::Insert && !s->isModified()) {
            guard(m_dialogs, [s] { s->cancel(); });
            m_grid.showCurrentRow();
        }
    });
}

} // namespace fb
