/*
 * Runs one modal window over whichever record set ShowHdBk is given: it rebuilds the columns and
 * the quick-find menu, binds the grid, blocks in exec and then reads the result from the set's
 * current row. The grid reaches the book through DtSourc, while the quick-find list has a source
 * of its own, ds_lcb. An open grid cell is committed before its row is left, deleted or posted.
 * Whatever asks the window to close ends in done, which gives way only when FormClose reports that
 * no refused row is left behind.
 */
#include "refbooks/frm_HdBk.h"
#include "ui_frm_HdBk.h"

#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetModel.h"
#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/GridCellEditor.h"
#include "platform/widgets/Guard.h"
#include "refbooks/BookGrid.h"
#include "refbooks/QuickFind.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCompleter>
#include <QCursor>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>

using namespace Qt::StringLiterals;

TfrmHdBk::TfrmHdBk(fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmHdBk>()), m_dialogs(dialogs)
{
    ui->setupUi(this);
    ui->btAdd->setIcon(img.icon(fb::ImgLst::Add));
    ui->btDel->setIcon(img.icon(fb::ImgLst::Delete));
    ui->btOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->btCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    makeFindLink(ui->lbFind, ui->lbFind1, this);

    pmFind = new QMenu(this);
    pmFind->setObjectName(u"pmFind"_s);
    pmFind->addAction(u"Поиск по"_s);

    // Both sources start without a set; the book's is attached at each opening, the list's when a
    // search column is chosen.
    DtSourc = new fb::DataSource(nullptr, this);
    DtSourc->setObjectName(u"DtSourc"_s);
    ds_lcb = new fb::DataSource(nullptr, this);
    ds_lcb->setObjectName(u"ds_lcb"_s);

    ui->dbg->setDialogs(&m_dialogs);
    ui->dbg->setDataSource(DtSourc);
    ui->dbg->horizontalHeader()->setSectionsMovable(true);
    // Mouse events of an item view arrive at its viewport, so a filter on the grid itself would
    // not see the double clicks.
    ui->dbg->viewport()->installEventFilter(this);
    m_cells = new fb::GridCellEditor(*ui->dbg, m_dialogs);
    m_cells->setOpenOnDoubleClick(false); // a double click picks; in edit mode it opens the cell itself
    m_cells->setCancelOnExit(true);

    QComboBox *find = ui->lcbHdBkFind;
    const QuickFindList findList = makeQuickFindList(this, ds_lcb, find, this);
    m_findList = findList.model;
    m_findCompleter = findList.completer;

    connect(ui->btAdd, &QToolButton::clicked, this, &TfrmHdBk::btAddClick);
    connect(ui->btDel, &QToolButton::clicked, this, &TfrmHdBk::btDelClick);
    connect(ui->btOk, &QPushButton::clicked, this, &TfrmHdBk::btOkClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &TfrmHdBk::btCancelClick);
    // The grid's open cell is written first, and the row moves whatever came of that.
    const auto chosen = [this](int row) {
        takeFoundRow(ds_lcb->dataSet(), m_set, row, isLookupColumn(), m_findKeyField, m_findKey, m_dialogs, [this] {
            m_cells->commit();
            return true;
        });
    };
    connectQuickFind(this, find, m_findCompleter, chosen, [this] { lcbFindCloseUp(); });
}

TfrmHdBk::~TfrmHdBk() = default;

QVariant TfrmHdBk::ShowHdBk(TDM &dm, const BookDesc &book, BookMode mode)
{
    return ShowHdBk(bookSet(dm, book), book, mode);
}

QVariant TfrmHdBk::ShowHdBk(fb::RecordSet &DataSet, const BookDesc &book, BookMode mode)
{
    const QStringList &FieldNames = book.fields;
    const QStringList &Captions = book.captions;
    // Edit mode leaves the result field empty, and the other methods test that emptiness to tell
    // the two modes apart.
    const QString ResultField = mode == BookMode::Pick ? book.resultField : QString();
    Picked = false;
    m_IDField = book.idField;
    m_fieldNames = FieldNames;
    m_ResultField = ResultField;

    // A cell editor left from the last opening goes before the columns and the set under it are
    // replaced.
    m_cells->discard();
    pmFind->clear();
    ui->lcbHdBkFind->hide();
    ui->lbFind1->hide();
    ui->lbFind->hide();
    ui->pnlBtn->setVisible(!ResultField.isEmpty());
    ds_lcb->setDataSet(nullptr);
    m_findColumn = -1;
    m_findKey = QVariant();
    m_dblClickAt = QPersistentModelIndex();

    QList<fb::GridColumn> columns;
    for (int i = 0; i < FieldNames.size(); ++i) {
        const QString title = Captions.value(i);
        columns.append(fb::GridColumn{FieldNames[i], title, defaultWidth(DataSet, FieldNames[i])});
        QAction *item = pmFind->addAction(title);
        // The action carries its index in book.fields, so the choice does not depend on the title,
        // which may be empty or repeated.
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, item] { SelectFindColumn(item); });
    }
    ui->dbg->setColumns(columns);
    bindGrid(DataSet);
    fitColumnsToContent(*ui->dbg, *this);
    // Centres the window on its parent: with a parent at x 100 and 1000 wide, and this window 600
    // wide, the left edge is 599 - 299 = 300.
    if (QWidget *main = parentWidget())
        move(main->geometry().center() - rect().center());

    if (!pmFind->actions().isEmpty()) {
        ui->lbFind->show();
        ui->lbFind1->show();
        ui->lcbHdBkFind->show();
        // Must follow bindGrid, because the search is pointed at a field of m_set.
        SelectFindColumn(pmFind->actions().constFirst());
    }

    // A refused value names the column as the user sees it.
    QList<std::pair<int, QString>> labels;
    for (int i = 0; i < FieldNames.size(); ++i)
        if (const int f = DataSet.fieldIndex(FieldNames[i]); f >= 0 && i < Captions.size()) {
            // The set belongs to the caller, so each label is remembered before it is replaced and
            // put back once exec returns.
            labels.append({f, DataSet.field(f).displayLabel});
            DataSet.setDisplayLabel(f, Captions[i]);
        }

    setWindowTitle(book.title);
    exec();
    for (const auto &[f, label] : std::as_const(labels))
        DataSet.setDisplayLabel(f, label);

    if (ResultField.isEmpty())
        return 0;
    // The answer is whatever row the set stands on after closing, so moving through the grid is
    // all that choosing a row takes.
    const QVariant value = DataSet.value(ResultField);
    if (value.isNull())
        return 0;
    // Picked, not the dialog's result code, decides between the value and 0. The value is already
    // copied when the grid lets go of the set.
    const QVariant result = Picked ? value : QVariant(0);
    DtSourc->setDataSet(nullptr);
    return result;
}

// A column is as wide as its field's display width in characters, as a data grid
// sizes a column it is not told the width of.
int TfrmHdBk::defaultWidth(const fb::RecordSet &set, const QString &field) const
{
    // A display width of 20 characters at an average of 7 pixels gives 20 * 7 + 8 = 148; an
    // unknown field or a width of 0 gives 0.
    const int f = set.fieldIndex(field);
    const int chars = f >= 0 ? set.field(f).displayWidth : 0;
    return chars > 0 ? chars * ui->dbg->fontMetrics().averageCharWidth() + 8 : 0;
}

void TfrmHdBk::bindGrid(fb::RecordSet &set)
{
    // Held as a QPointer, so it turns null if the set is destroyed; the handlers test it before
    // use.
    m_set = &set;
    DtSourc->setDataSet(&set);
    ui->dbg->setDataSource(DtSourc);
}

void TfrmHdBk::SelectFindColumn(QAction *item)
{
    const int i = item->data().toInt();
    ui->lbFind->setText(u"Поиск по <"_s + item->text() + u">"_s);

    // The old list and its key are dropped first: a key chosen for one column must not be looked
    // up through another.
    ds_lcb->setDataSet(nullptr);
    m_findKeyField.clear();
    m_findKey = QVariant();
    m_findColumn = i;
    ui->lcbHdBkFind->setFocus();
    // The list is keyed by the result field in pick mode and by the book's id field in edit mode.
    m_findKeyField = pointQuickFind(m_set, m_fieldNames, i, m_ResultField.isEmpty() ? m_IDField : m_ResultField,
                                    *m_findList, *ds_lcb);
}

bool TfrmHdBk::isLookupColumn() const
{
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes no arguments.
    return ::isLookupColumn(m_set, m_fieldNames, m_findColumn);
}

void TfrmHdBk::lcbFindCloseUp()
{
    // On a lookup column the chosen key belongs to the looked-up list, so the row is found through
    // the column's key field. With no key chosen, only the focus moves.
    if (isLookupColumn() && !m_findKey.isNull()) {
        const fb::FieldDef &fd = m_set->field(m_set->fieldIndex(m_fieldNames[m_findColumn]));
        m_cells->commit();
        fb::guard(m_dialogs, [this, &fd] { m_set->locate(fd.keyField, m_findKey); });
    }
    ui->dbg->setFocus();
}

void TfrmHdBk::lbFindClick()
{
    pmFind->popup(QCursor::pos());
}

void TfrmHdBk::btAddClick()
{
    if (!m_set)
        return;
    m_cells->commit();
    if (fb::guard(m_dialogs, [this] { m_set->insert(); }))
        toFirstEditableColumn(*ui->dbg); // what is typed next is the new row's first value
    ui->dbg->setFocus();
}

void TfrmHdBk::btDelClick()
{
    if (!m_set)
        return;
    m_cells->commit();
    if (!m_dialogs.ask(fb::MsgKind::Warning, u"Удалить запись ?"_s))
        return;
    // Asked after the question, so on an empty set a "yes" deletes nothing.
    if (m_set->isEmpty())
        return;
    const auto refused = [this](const QString &why) {
        m_dialogs.messageBox(fb::MsgKind::Error, u"Невозможно удалить запись.\n\rДрайвер БД сообщает:\n\r"_s + why);
    };
    // Refusals by the set or the database are shown here with their reason; what the inner
    // handlers let through is left to the guard.
    fb::guard(m_dialogs, [&] {
        try {
            m_set->remove();
        } catch (const fb::ExitRequest &) {
            // Stands ahead of the general handlers so that a request to exit is passed on and not
            // reported as a failed deletion.
            throw;
        } catch (const fb::Abort &) {
            refused(fb::Abort::text());
        } catch (const fb::DbError &e) {
            refused(e.message());
        } catch (const std::exception &e) {
            refused(QString::fromUtf8(e.what()));
        }
    });
}

void TfrmHdBk::dbgDblClick()
{
    // In pick mode this closes the window; in edit mode it returns without closing, and the cell
    // is opened next.
    btOkClick();
    if (m_ResultField.isEmpty())
        m_cells->open(m_dblClickAt); // the grid's own double click: into the cell
}

void TfrmHdBk::btOkClick()
{
    // Set before accept, since the window may already be closed when that returns. In edit mode
    // the flag has no effect on the result.
    Picked = true;
    if (m_ResultField.isEmpty())
        return;
    accept();
    if (isVisible())
        Picked = false; // pending work was refused, so the window stays and nothing is picked
}

void TfrmHdBk::btCancelClick()
{
    // QDialog's reject also ends in done, so cancelling gives up the pick but still posts the
    // pending row.
    reject();
}

void TfrmHdBk::done(int r)
{
    // When the base done is not called, exec goes on and the user can correct the row.
    if (FormClose())
        QDialog::done(r);
}

bool TfrmHdBk::FormClose()
{
    m_cells->commit();
    if (!m_set || !m_set->isOpen())
        return true;
    return fb::guard(m_dialogs, [this] {
        // The untouched new row is tested first; otherwise it could reach the post below and be
        // stored or refused as an empty record.
        if (m_set->state() == fb::RecordSet::State::Insert && !m_set->isModified())
            m_set->cancel(); // a new row nobody typed into is dropped, as the grid does on leaving it
        else if (m_set->isEditing())
            m_set->post();
    });
}

bool TfrmHdBk::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->lbFind && type == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lbFindClick();
        return true;
    }
    if (watched == ui->dbg->viewport() && type == QEvent::MouseButtonDblClick) {
        const auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            // The index is kept for dbgDblClick, which needs the cell under the mouse; the event's
            // position is already in viewport coordinates, as indexAt expects.
            m_dblClickAt = ui->dbg->indexAt(me->position().toPoint());
            dbgDblClick();
            // Consumed, so the grid does not also act on the same double click.
            return true;
        }
    }
    // The drop-down list closed: after the entry chosen in it, if any, has been taken.
    if (watched == ui->lcbHdBkFind->view() && type == QEvent::Hide)
        QTimer::singleShot(0, this, &TfrmHdBk::lcbFindCloseUp);
    return QDialog::eventFilter(watched, event);
}
