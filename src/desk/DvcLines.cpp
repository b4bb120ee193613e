#include "desk/DvcLines.h"

#include "desk/GridCellButton.h"
#include "desk/TMCPicker.h"
#include "platform/dataset/RecordSet.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/GridCellEditor.h"
#include "platform/widgets/Guard.h"
#include "refbooks/BookOpener.h"
#include "store/frm_DM.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

using fb::RecordSet;

namespace {

// Column positions the handlers move to.
constexpr int ColSts = 1;   // statuses: "Статус"
constexpr int ColPrc = 1;   // works and materials: "Цена"
constexpr int ColQnt = 2;   // works: "Кол-во"
constexpr int PickedOk = 1; // the material picker's OK

} // namespace

TDvcLines::TDvcLines(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, BookOpener &books, TMCPicker &tmcSel,
                     const Controls &c, QObject *parent)
    : QObject(parent), m_dm(dm), m_dialogs(dialogs), m_img(img), m_c(c), m_books(books), m_tmcSel(tmcSel)
{
    setObjectName(QStringLiteral("DvcLines"));
    buildGrids();
    tool(c.tlbSts, "btAddSts", fb::ImgLst::Add, QStringLiteral("Добавить статус..."), &TDvcLines::btAddStsClick);
    tool(c.tlbWrk, "btAddWrk", fb::ImgLst::Add, QStringLiteral("Добавить работу..."), &TDvcLines::btAddWrkClick);
    tool(c.tlbWrk, "btDelWrk", fb::ImgLst::Delete, QStringLiteral("Удалить строку."), &TDvcLines::btDelWrkClick);
    tool(c.tlbTMC, "btAddTMC", fb::ImgLst::Add, QStringLiteral("Добавить материал ..."), &TDvcLines::btAddTMCClick);
    tool(c.tlbTMC, "btDelTMC", fb::ImgLst::Delete, QStringLiteral("Удалить строку."), &TDvcLines::btDelTMCClick);

    pmSts = new QMenu(c.dbgSts);
    pmSts->setObjectName(QStringLiteral("pmSts"));
    m_stsButton = new GridCellButton(*c.dbgSts, ColSts, GridCellButton::Look::DropDown, QStringLiteral("btStsList"));
    m_wrkButton = new GridCellButton(*c.dbgDvcWrk, 0, GridCellButton::Look::Ellipsis, QStringLiteral("btWrkPick"));
    m_tmcButton = new GridCellButton(*c.dbgTMC, 0, GridCellButton::Look::Ellipsis, QStringLiteral("btTMCPick"));
    connect(m_stsButton, &GridCellButton::clicked, this, &TDvcLines::dbgStsPickStatus);
    connect(m_wrkButton, &GridCellButton::clicked, this, &TDvcLines::dbgDvcWrkEditButtonClick);
    connect(m_tmcButton, &GridCellButton::clicked, this, &TDvcLines::dbgTMCEditButtonClick);
}

void TDvcLines::buildGrids()
{
    // A status line's date and time and the longest status name fit their cells in
    // whatever font the desktop has; the design widths are the least.
    const QFontMetrics fm(m_c.dbgSts->font());
    const int dtWidth = std::max(110, fm.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 12);
    const int stsWidth = std::max(130, fm.horizontalAdvance(QStringLiteral("Ожидание запчастей")) + fm.height() + 16);
    const struct {
        fb::DBGrid *grid;
        fb::DataSource *ds;
        fb::RecordSet *book; // where the grid's names are looked up
        QList<fb::GridColumn> cols;
    } grids[] = {
        {m_c.dbgSts,
         &m_dm.dsDvcSts,
         &m_dm.tbDvcSts,
         {{QStringLiteral("Dt"), QStringLiteral("Дата"), dtWidth},
          {QStringLiteral("luStsNm"), QStringLiteral("Статус"), stsWidth},
          {QStringLiteral("clcLog"), QStringLiteral(" "), 200, true, true}}},
        {m_c.dbgDvcWrk,
         &m_dm.dsDvcWrk,
         &m_dm.tbWrk,
         {{QStringLiteral("luWrkNm"), QStringLiteral("Наименование"), 400},
          {QStringLiteral("Prc"), QStringLiteral("Цена"), 100},
          {QStringLiteral("Qnt"), QStringLiteral("Кол-во"), 0},
          {QStringLiteral("clcAmnt"), QStringLiteral("Сумма"), 100},
          {QStringLiteral("clcLog"), QStringLiteral(" "), 200, true, true}}},
        {m_c.dbgTMC,
         &m_dm.dsDvc_TmcMv,
         &m_dm.tbTMC,
         {{QStringLiteral("luTMCNm"), QStringLiteral("Наименование"), 400},
          {QStringLiteral("PrcOut"), QStringLiteral("Цена"), 0},
          {QStringLiteral("Qnt"), QStringLiteral("Кол-во"), 0},
          {QStringLiteral("clcAmnt"), QStringLiteral("Сумма"), 100},
          {QStringLiteral("clcLog"), QStringLiteral(" "), 200, true, true}}},
    };
    for (const auto &g : grids) {
        g.grid->setDialogs(&m_dialogs);
        g.grid->setDataSource(g.ds);
        g.grid->setColumns(g.cols);
        // Lines come and go only through the tool bar: the grid itself adds and deletes nothing.
        new fb::GridCellEditor(*g.grid, m_dialogs);
        // A picker filters its book while it is open, and a line drawn then shows no name:
        // once the book is whole again the names are drawn again.
        QWidget *viewport = g.grid->viewport();
        connect(g.book, &fb::RecordSet::reset, viewport, [viewport] { viewport->update(); });
    }
    m_c.dbgTMC->horizontalHeader()->setSectionsMovable(true);
}

QToolButton *TDvcLines::tool(QToolBar *bar, const char *name, int icon, const QString &hint, void (TDvcLines::*slot)())
{
    bar->setIconSize(QSize(16, 16));
    QAction *a = bar->addAction(m_img.icon(icon), QString());
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
    b->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return b;
}

// What is being typed into a cell belongs to the line it was typed on, before another starts.
void TDvcLines::endTyping()
{
    m_c.edClntNm->setFocus(Qt::OtherFocusReason);
    for (fb::DBGrid *g : {m_c.dbgSts, m_c.dbgDvcWrk, m_c.dbgTMC})
        if (fb::GridCellEditor *e = g->cellEditor())
            e->commit();
}

void TDvcLines::appendTo(RecordSet &set, fb::DBGrid &grid)
{
    endTyping();
    set.append();
    grid.setFocus(Qt::OtherFocusReason);
}

void TDvcLines::setCurrentColumn(fb::DBGrid &grid, int column)
{
    const RecordSet *s = grid.recordSet();
    const int row = s && s->isOpen() ? s->recNo() - 1 : -1;
    if (row < 0 || row >= grid.model()->rowCount())
        return;
    grid.selectionModel()->setCurrentIndex(grid.model()->index(row, column),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TDvcLines::deleteLineOf(RecordSet &set)
{
    fb::guard(m_dialogs, [&set] {
        if (set.isOpen() && !set.isEmpty())
            set.remove();
    });
}

// ---------------------------------------------------------------- statuses

void TDvcLines::btAddStsClick()
{
    fb::guard(m_dialogs, [this] {
        RecordSet &dvc = m_dm.qrDvc;
        if (!dvc.isOpen() || dvc.isEmpty())
            return;
        setCurrentColumn(*m_c.dbgSts, ColSts);
        if (dvc.state() == RecordSet::State::Insert) {
            // Storing a new order gives it its first status; that is the line it wanted.
            dvc.post();
            setCurrentColumn(*m_c.dbgSts, ColSts);
            return;
        }
        appendTo(m_dm.qrDvcStsHst, *m_c.dbgSts);
        setCurrentColumn(*m_c.dbgSts, ColSts);
    });
}

// The status column's list: the seven statuses in their own order.
void TDvcLines::dbgStsPickStatus()
{
    RecordSet &hst = m_dm.qrDvcStsHst;
    if (!hst.isOpen() || hst.recNo() < 1)
        return;
    pmSts->clear();
    qDeleteAll(pmSts->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly));
    const RecordSet &sts = m_dm.tbDvcSts;
    const int idField = sts.fieldIndex(QStringLiteral("StsID"));
    const int nameField = sts.fieldIndex(QStringLiteral("StsNm"));
    const qint64 current = TDM::VarToInt(hst.value(QStringLiteral("Sts")));
    auto *group = new QActionGroup(pmSts); // the current status is marked as the one of several
    for (int r = 0; r < sts.recordCount(); ++r) {
        const qint64 id = TDM::VarToInt(sts.valueAt(r, idField));
        QAction *a = pmSts->addAction(m_img.icon(fb::ImgLst::statusIcon(int(id))), sts.displayAt(r, nameField));
        a->setObjectName(QStringLiteral("miSts_%1").arg(id));
        a->setCheckable(true);
        a->setChecked(id == current);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, id] {
            fb::guard(m_dialogs, [this, id] {
                RecordSet &h = m_dm.qrDvcStsHst;
                if (!h.isOpen() || h.recNo() < 1)
                    return;
                if (!h.isEditing())
                    h.edit();
                h.setValue(QStringLiteral("Sts"), id);
            });
        });
    }
    setCurrentColumn(*m_c.dbgSts, ColSts);
    const QToolButton *b = m_stsButton->button();
    const QRect cell = m_c.dbgSts->visualRect(m_c.dbgSts->model()->index(hst.recNo() - 1, ColSts));
    pmSts->setMinimumWidth(cell.width());
    pmSts->popup(m_c.dbgSts->viewport()->mapToGlobal(QPoint(cell.left(), b->geometry().bottom() + 1)));
}

// ---------------------------------------------------------------- works

void TDvcLines::btAddWrkClick()
{
    const bool added = fb::guard(m_dialogs, [this] { appendTo(m_dm.qrDvcWrk, *m_c.dbgDvcWrk); });
    if (!added)
        return; // refused or not saved: no line, no picker
    dbgDvcWrkEditButtonClick();
    setCurrentColumn(*m_c.dbgDvcWrk, ColQnt);
}

void TDvcLines::btDelWrkClick()
{
    deleteLineOf(m_dm.qrDvcWrk);
}

void TDvcLines::dbgDvcWrkEditButtonClick()
{
    fb::guard(m_dialogs, [this] {
        RecordSet &w = m_dm.qrDvcWrk;
        if (!w.isOpen() || w.isEmpty())
            return;
        const int current = int(TDM::VarToInt(w.value(QStringLiteral("Wrk"))));
        const int picked = m_books.ShowTreeHB(m_dm, bookDesc(Book::Wrk), current);
        if (picked == 0) {
            // A line added for this pick goes with it; one that has its work keeps it.
            if (w.state() == RecordSet::State::Insert && w.isNull(QStringLiteral("Wrk")))
                w.cancel();
            return;
        }
        // The book's price as it is today; later changes of the book leave the line alone.
        RecordSet &book = m_dm.tbWrk;
        const QVariant price = TDM::VarToInt(book.value(QStringLiteral("WrkID"))) == picked
                                   ? book.value(QStringLiteral("WrkPrc"))
                                   : book.lookupValue(QStringLiteral("WrkID"), picked, QStringLiteral("WrkPrc"));
        const fb::Money prc = TDM::VarToMoney(price);
        w.edit();
        w.setValue(QStringLiteral("Wrk"), picked);
        w.setValue(QStringLiteral("Prc"), QVariant::fromValue(prc));
        setCurrentColumn(*m_c.dbgDvcWrk, ColPrc);
        m_c.dbgDvcWrk->setFocus(Qt::OtherFocusReason);
    });
}

// ---------------------------------------------------------------- materials

void TDvcLines::btAddTMCClick()
{
    const bool added = fb::guard(m_dialogs, [this] { appendTo(m_dm.qrDvc_TmcMv, *m_c.dbgTMC); });
    if (!added)
        return;
    dbgTMCEditButtonClick();
    m_c.dbgTMC->setFocus(Qt::OtherFocusReason);
}

void TDvcLines::btDelTMCClick()
{
    deleteLineOf(m_dm.qrDvc_TmcMv);
}

void TDvcLines::dbgTMCEditButtonClick()
{
    fb::guard(m_dialogs, [this] {
        RecordSet &m = m_dm.qrDvc_TmcMv;
        if (!m.isOpen() || m.isEmpty())
            return;
        int tmc = 0;
        double qnt = 1;
        fb::Money prc;
        if (!m.isNull(QStringLiteral("TMC"))) {
            tmc = int(TDM::VarToInt(m.value(QStringLiteral("TMC"))));
            prc = TDM::VarToMoney(m.value(QStringLiteral("PrcOut")));
            qnt = TDM::VarToMoney(m.value(QStringLiteral("Qnt"))).toDouble();
        }
        // Cancelled or nothing chosen: a line just added stays, empty, for the user to fill or drop.
        if (m_tmcSel.ShowTMCSel(tmc, qnt, prc) != PickedOk || tmc <= 0)
            return;
        m.edit();
        m.setValue(QStringLiteral("TMC"), tmc);
        m.setValue(QStringLiteral("PrcOut"), QVariant::fromValue(prc));
        m.setValue(QStringLiteral("Qnt"), qnt);
        setCurrentColumn(*m_c.dbgTMC, ColPrc);
    });
}
