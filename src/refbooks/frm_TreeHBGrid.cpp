// The item grid of the tree book: its columns, the rules the window puts on the
// grid's record set, picking, drag and drop onto the tree, the column
// chooser, sorting and the quick find.
#include "refbooks/frm_TreeHB.h"
#include "ui_frm_TreeHB.h"

#include "platform/dataset/RecordSetModel.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/ui/Dialogs.h"
#include "platform/widgets/GridCellEditor.h"
#include "platform/widgets/Guard.h"
#include "refbooks/BookGrid.h"
#include "refbooks/QuickFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

using namespace Qt::StringLiterals;

void TfrmTreeHB::buildColumns(const QStringList &FieldNames, const QStringList &Captions)
{
    QList<fb::GridColumn> columns{fb::GridColumn{QString(), u"*"_s, 18}};
    const int charWidth = ui->dbg->fontMetrics().averageCharWidth();
    for (int i = 0; i < FieldNames.size(); ++i) {
        const int f = m_set->fieldIndex(FieldNames[i]);
        const int chars = f >= 0 ? m_set->field(f).displayWidth : 0;
        columns.append(fb::GridColumn{FieldNames[i], Captions[i], chars > 0 ? chars * charWidth + 8 : 0});
        QAction *item = pmFind->addAction(Captions[i]);
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, item] { SelectFindColumn(item); });
    }
    ui->dbg->setColumns(columns);
}

// ---------------------------------------------------------------- record-set rules

int TfrmTreeHB::rowKind(int row) const
{
    if (!m_set || !m_set->isOpen())
        return -1;
    const int f = m_set->fieldIndex(m_FolderField);
    if (f < 0 || row < 0 || row >= m_set->recordCount())
        return -1;
    const QVariant v = m_set->valueAt(row, f);
    return v.isNull() ? -1 : (v.toLongLong() != 0 ? 1 : 0);
}

bool TfrmTreeHB::nameColumnSelected() const
{
    const int f = ui->dbg->recordSetModel()->fieldOfColumn(ui->dbg->currentIndex().column());
    return m_set && f >= 0 && m_set->field(f).name.compare(m_NameField, Qt::CaseInsensitive) == 0;
}

void TfrmTreeHB::rowBeforePost(fb::RecordSet &set)
{
    if (!m_skips.takeDefaults()) {
        // Every row saved from the grid belongs to the folder shown.
        set.setValue(m_ParentField, m_folder);
        const QVariant folder = set.value(m_FolderField);
        if (folder.isNull() || (folder.toLongLong() != 0 && nameColumnSelected())) {
            set.cancel();
            throw fb::Abort();
        }
        // A row without a name could be found in no list: it stays open for one.
        if (m_fieldNames.contains(m_NameField, Qt::CaseInsensitive) && set.text(m_NameField).trimmed().isEmpty()) {
            m_dialogs.messageBox(fb::MsgKind::Warning, u"Не указано наименование."_s);
            throw fb::Abort();
        }
    }
    if (m_saved.beforePost)
        m_saved.beforePost(set);
}

void TfrmTreeHB::rowBeforeDelete(fb::RecordSet &set)
{
    if (!m_skips.takeDeleteQuestion()) {
        const QVariant folder = set.value(m_FolderField);
        if (folder.isNull())
            throw fb::Abort();
        if (folder.toLongLong() != 0) {
            m_dialogs.messageBox(fb::MsgKind::Information,
                                 u"Для удаления папки воспользуйтесь контекстным меню дерева папок."_s);
            throw fb::Abort();
        }
        if (!m_dialogs.ask(fb::MsgKind::Confirmation, u"Удалить <"_s + set.text(m_NameField) + u"> ?"_s))
            throw fb::Abort();
    }
    if (m_saved.beforeDelete)
        m_saved.beforeDelete(set);
}

void TfrmTreeHB::rowBeforeEdit(fb::RecordSet &set)
{
    const QVariant folder = set.value(m_FolderField);
    if (!folder.isNull() && folder.toLongLong() != 0 && nameColumnSelected()) {
        m_dialogs.messageBox(fb::MsgKind::Information,
                             u"Для переименования папки воспользуйтесь контекстным меню дерева папок."_s);
        throw fb::Abort();
    }
    if (m_saved.beforeEdit)
        m_saved.beforeEdit(set);
}

void TfrmTreeHB::rowAfterInsert(fb::RecordSet &set)
{
    if (!m_skips.takeItemMark())
        set.setValue(m_FolderField, 0);
    if (m_saved.afterInsert)
        m_saved.afterInsert(set);
    set.keepAsUntouched(); // only defaults so far: leaving the row drops it
}

void TfrmTreeHB::rowAfterChange(fb::RecordSet &set, const fb::RecordSet::Handler &own)
{
    m_changed = 1;
    if (own)
        own(set);
}

// ---------------------------------------------------------------- buttons and picking

void TfrmTreeHB::btAddClick()
{
    if (!m_set || !m_cells->commit())
        return;
    if (fb::guard(m_dialogs, [this] { m_set->insert(); }))
        toFirstEditableColumn(*ui->dbg); // what is typed next is the new row's first value
    ui->dbg->setFocus();
}

void TfrmTreeHB::btDelClick()
{
    if (!m_set || m_set->isEmpty() || !m_cells->commit())
        return;
    fb::guard(m_dialogs, [this] {
        QString why;
        try {
            m_set->remove();
            return;
        } catch (const fb::Abort &) {
            return; // refused, and the rule has said why
        } catch (const fb::ExitRequest &) {
            throw;
        } catch (const fb::DbError &e) {
            why = e.message();
        } catch (const std::exception &e) {
            why = QString::fromUtf8(e.what());
        }
        m_dialogs.messageBox(fb::MsgKind::Information,
                             u"Неудалось удалить запись!\n\rДрайвер базы данных сообщает: \n\r"_s + why);
    });
}

void TfrmTreeHB::dbgDblClick()
{
    const int kind = m_set && !m_set->isEmpty() ? rowKind(m_set->recNo() - 1) : -1;
    btOkClick();
    if (!PickMode && kind == 0 && isVisible())
        m_cells->open(m_dblClickAt); // the grid's own double click: into the cell
}

void TfrmTreeHB::btOkClick()
{
    if (!m_set || m_set->isEmpty())
        return;
    const int kind = rowKind(m_set->recNo() - 1);
    if (kind < 0)
        return;
    const qint64 id = m_set->value(m_IDField).toLongLong();
    if (kind == 1) {
        FindNodeByID(id, true);
        return;
    }
    if (!PostIfEditing() || !PickMode)
        return;
    PickedID = m_set->value(m_IDField).toLongLong();
    accept();
}

// The icon column holds no value: the selected column stays off it.
void TfrmTreeHB::dbgColEnter()
{
    TTreeHBGrid *g = ui->dbg;
    const QModelIndex cur = g->currentIndex();
    if (g->model()->columnCount() < 2 || !cur.isValid() || cur.column() != 0)
        return;
    int col = 1;
    while (col < g->model()->columnCount() - 1 && g->isColumnHidden(col))
        ++col;
    g->selectionModel()->setCurrentIndex(g->model()->index(cur.row(), col),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------- drag and drop onto the tree

void TfrmTreeHB::dragStart(int row)
{
    if (!m_set || m_set->isEmpty() || row < 0)
        return;
    m_dragRow = row;
    QApplication::setOverrideCursor(Qt::DragMoveCursor);
}

void TfrmTreeHB::tvDragDrop(const QPoint &globalPos)
{
    const int row = m_dragRow;
    m_dragRow = -1;
    QApplication::restoreOverrideCursor();
    // Only the row the grid stands on travels; a refused move to it drags nothing, and
    // a new row belongs to the folder shown until it is saved there.
    if (!m_set || row != m_set->recNo() - 1 || !ui->tv->isVisible() || m_set->state() == fb::RecordSet::State::Insert)
        return;
    const QPoint at = ui->tv->viewport()->mapFromGlobal(globalPos);
    QTreeWidgetItem *node = ui->tv->viewport()->rect().contains(at) ? ui->tv->itemAt(at) : nullptr;
    if (!node)
        return; // dropped beside the folders
    const qint64 target = nodeId(node);
    const bool folder = rowKind(row) == 1;
    const qint64 moved = m_set->value(m_IDField).toLongLong();
    // A folder put into itself or below itself would drop out of the tree. The store's
    // chain of parents decides, not the tree, which may not show every move yet.
    bool inside = false;
    if (folder && !fb::guard(m_dialogs, [&] { inside = isInFolder(target, moved); }))
        return;
    if (inside) {
        m_dialogs.messageBox(fb::MsgKind::Information, u"Невозможно переместить папку <"_s + m_set->text(m_NameField) +
                                                           u"> в неё саму или во вложенную в неё папку."_s);
        return;
    }
    if (!m_cells->commit())
        return;
    const auto skip = qScopeGuard([this] { m_skips.dropDefaults(); });
    const bool done = fb::guard(m_dialogs, [&] {
        m_set->edit();
        try {
            m_set->setValue(m_ParentField, target);
            m_skips.skipNextDefaults();
            m_set->post();
        } catch (...) {
            m_set->cancel();
            throw;
        }
        m_set->refresh(); // the row now lives in the other folder: read the one shown again
    });
    if (done && folder)
        moveNode(moved, target);
    dbgColEnter();
}

// Whether `id` is the folder `folder` or lies somewhere below it, by the stored parents.
bool TfrmTreeHB::isInFolder(qint64 id, qint64 folder) const
{
    fb::Statement st(
        *m_conn, u"SELECT %1 FROM %2 WHERE %3 = :id"_s.arg(quoted(m_ParentField), quoted(m_table), quoted(m_IDField)));
    QSet<qint64> seen;
    while (id != 0 && !seen.contains(id)) {
        if (id == folder)
            return true;
        seen.insert(id);
        st.reset();
        st.bind(u"id"_s, id);
        if (!st.step() || st.isNull(0))
            return false;
        id = st.int64(0);
    }
    return false;
}

bool TfrmTreeHB::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->lbFind && type == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lbFindClick();
        return true;
    }
    if (watched == ui->dbg->viewport()) {
        if (type == QEvent::MouseButtonDblClick) {
            const auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton) {
                if (m_dragRow >= 0) {
                    m_dragRow = -1;
                    QApplication::restoreOverrideCursor();
                }
                m_dblClickAt = ui->dbg->indexAt(me->position().toPoint());
                dbgDblClick();
                return true;
            }
        }
        if (type == QEvent::MouseButtonPress) {
            const auto *me = static_cast<QMouseEvent *>(event);
            const QModelIndex at = ui->dbg->indexAt(me->position().toPoint());
            // A press on the icon column starts the drag at once; the press also moves
            // the row, and the drop takes it only if the grid then stands on it.
            if (me->button() == Qt::LeftButton && at.isValid() && at.column() == 0 && m_dragRow < 0)
                dragStart(at.row());
        }
        if (type == QEvent::MouseButtonRelease && m_dragRow >= 0) {
            const auto *me = static_cast<QMouseEvent *>(event);
            tvDragDrop(me->globalPosition().toPoint());
        }
    }
    if (watched == ui->tv->viewport() && type == QEvent::MouseButtonRelease && m_dragRow >= 0) {
        tvDragDrop(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    }
    if (watched == ui->dbg && type == QEvent::FocusIn)
        dbgColEnter();
    // Typing into a folder's name is refused at the first key, not when the cell is written.
    if (watched == ui->dbg && type == QEvent::KeyPress && m_set && !m_set->isEmpty() && !m_set->isEditing() &&
        nameColumnSelected() && rowKind(m_set->recNo() - 1) == 1) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        const bool typing = !ke->text().isEmpty() && ke->text().at(0).isPrint() &&
                            !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing || ke->key() == Qt::Key_F2) {
            fb::guard(m_dialogs, [this] { m_set->edit(); });
            return true;
        }
    }
    if (watched == ui->lcbFind->view() && type == QEvent::Hide)
        QTimer::singleShot(0, this, [this] { lcbFindCloseUp(); });
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- column chooser and sorting

void TfrmTreeHB::BuildColumnChooser()
{
    QWidget *panel = ui->pnlDbgCols;
    const QList<QCheckBox *> boxes = panel->findChildren<QCheckBox *>(Qt::FindDirectChildrenOnly);
    const int columns = ui->dbg->model()->columnCount();
    // The same book opened again finds its boxes as it left them: they are only checked again.
    bool same = boxes.size() == columns - 1;
    for (int i = 1; same && i < columns; ++i)
        same = boxes[i - 1]->objectName() == u"cbCol_"_s + QString::number(i) &&
               boxes[i - 1]->text() == ui->dbg->model()->headerData(i, Qt::Horizontal).toString();
    if (same) {
        for (int i = 1; i < columns; ++i) {
            boxes[i - 1]->setChecked(true);
            ui->dbg->setColumnHidden(i, false);
        }
        return;
    }
    qDeleteAll(boxes);
    const QFontMetrics fm(font());
    int x = 4;
    for (int i = 1; i < columns; ++i) {
        const QString title = ui->dbg->model()->headerData(i, Qt::Horizontal).toString();
        auto *box = new QCheckBox(title, panel);
        box->setObjectName(u"cbCol_"_s + QString::number(i));
        box->setProperty("tag", i);
        box->setChecked(true);
        box->setToolTip(u"Показать/спрятать колонку \""_s + title + u'"');
        box->adjustSize();
        box->move(x, qMax(0, (panel->height() - box->height()) / 2));
        box->show();
        x += fm.horizontalAdvance(title) + 30;
        connect(box, &QCheckBox::clicked, this, &TfrmTreeHB::ToggleColumn);
        ui->dbg->setColumnHidden(i, false);
    }
}

void TfrmTreeHB::ToggleColumn(bool checked)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    const int i = box->property("tag").toInt();
    if (!checked) {
        int visible = 0;
        for (int c = 0; c < ui->dbg->model()->columnCount(); ++c)
            if (!ui->dbg->isColumnHidden(c) || c == i)
                ++visible;
        if (visible < 3) {
            m_dialogs.messageBox(fb::MsgKind::Information, u"Должна быть видима минимум одна колонка."_s);
            box->setChecked(true);
            return;
        }
    }
    ui->dbg->setColumnHidden(i, !checked);
    dbgColEnter();
    if (!checked && ui->dbg->currentIndex().column() == i) {
        // The selected column went out of sight: the next visible one takes over.
        for (int c = 1; c < ui->dbg->model()->columnCount(); ++c)
            if (!ui->dbg->isColumnHidden(c)) {
                const int row = ui->dbg->currentIndex().row();
                ui->dbg->selectionModel()->setCurrentIndex(
                    ui->dbg->model()->index(row, c), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
    }
}

void TfrmTreeHB::dbgTitleClick(int column)
{
    if (!m_set || column < 1)
        return;
    const int f = ui->dbg->recordSetModel()->fieldOfColumn(column);
    if (f < 0 || m_set->field(f).kind != fb::FieldKind::Data)
        return;
    if (!m_cells->commit())
        return;
    const QString field = m_set->field(f).name;
    fb::guard(m_dialogs, [&] { m_set->setSort(field); });
    MarkSortedColumn();
}

void TfrmTreeHB::MarkSortedColumn()
{
    int sorted = -1;
    if (m_set) {
        const fb::RecordSetModel *model = ui->dbg->recordSetModel();
        for (int c = 1; c < model->columnCount(); ++c) {
            const int f = model->fieldOfColumn(c);
            if (f < 0 || m_set->field(f).kind != fb::FieldKind::Data)
                break;
            if (m_set->field(f).name.compare(m_set->sortField(), Qt::CaseInsensitive) == 0)
                sorted = c;
        }
    }
    ui->dbg->setSortedColumn(sorted);
}

// ---------------------------------------------------------------- quick find

void TfrmTreeHB::lbFindClick()
{
    pmFind->popup(QCursor::pos());
}

void TfrmTreeHB::SelectFindColumn(QAction *item)
{
    const int i = item->data().toInt();
    ui->lbFind->setText(u"Поиск по <"_s + item->text() + u">"_s);
    ds_lcb->setDataSet(nullptr);
    m_findKeyField.clear();
    m_findKey = QVariant();
    m_findColumn = i;
    ui->lcbFind->setFocus();
    // The folder shown is the list for the book's own columns.
    m_findKeyField = pointQuickFind(m_set, m_fieldNames, i, m_IDField, *m_findList, *ds_lcb);
}

bool TfrmTreeHB::isLookupColumn() const
{
    return ::isLookupColumn(m_set, m_fieldNames, m_findColumn);
}

// A looked-up value chosen: the first row of the folder shown that holds its key.
void TfrmTreeHB::lcbFindCloseUp()
{
    if (isLookupColumn() && !m_findKey.isNull() && m_cells->commit()) {
        const fb::FieldDef &fd = m_set->field(m_set->fieldIndex(m_fieldNames[m_findColumn]));
        fb::guard(m_dialogs, [this, &fd] { m_set->locate(fd.keyField, m_findKey); });
    }
    ui->dbg->setFocus();
}
