/*
 * Binds the widgets of one repair order to the record sets of TDM and turns clicks and list
 * choices into edits of those sets. The constructor wires everything once; after that tsDvcShow
 * opens the detail sets for the current order and tsDvcHide posts and closes them, so the two
 * calls have to be paired. Ordinary fields write through the data source, while the completeness
 * list lives in a plain list widget and reaches the order in tsDvcHide, and then only if
 * m_cmplChanged is set. Database work runs inside fb::guard, whose result tells OK and tsDvcHide
 * whether the steps went through.
 */
#include "desk/DvcCard.h"

#include "desk/DvcHistory.h"
#include "desk/DvcLines.h"
#include "desk/DvcNotice.h"
#include "platform/db/DbError.h"
#include "platform/ui/DesktopShell.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/WaitWindow.h"
#include "refbooks/BookOpener.h"
#include "store/frm_DM.h"
#include "ui_DvcCard.h"

#include <QIcon>
#include <QRegularExpression>
#include <QToolBar>

using fb::RecordSet;
using namespace Qt::StringLiterals;

TDvcCard::TDvcCard(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, BookOpener &books,
                   TMCPicker &tmcSel, fb::DesktopShell &shell, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TDvcCard>()), m_dm(dm), m_dialogs(dialogs), m_img(img), m_wait(wait),
      m_books(books), m_shell(shell)
{
    ui->setupUi(this);
    ui->pnlDvcMain->setFixedHeight(230);
    ui->mDmg->setMinimumWidth(320);
    // The order's own details, the client and the faults share the width, so the type
    // and brand boxes grow with a wide card as the others do.
    ui->lyTop->setStretch(0, 4);
    // Equal factors, so the three columns grow by the same amount when the card widens.
    ui->lyTop->setStretch(1, 4);
    ui->lyTop->setStretch(2, 4);
    ui->GroupBox2->setMinimumWidth(400);
    ui->lyG2->setRowStretch(4, 1);
    ui->lyG1->setRowStretch(2, 1);
    ui->lyG3->setRowStretch(4, 1);
    ui->gbSts->setMinimumWidth(280);
    // The boxes take their share of the card rather than the width of their longest entry.
    for (QComboBox *w : std::initializer_list<QComboBox *>{ui->lcAddDmg, ui->lcbAddCmpl, ui->lcbDvcTp, ui->lcbBrnd}) {
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The size hint now comes from the eight characters set below plus an icon, so a long name
        // in a book cannot push the neighbouring boxes aside.
        w->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        w->setMinimumContentsLength(8);
    }
    // Of ten parts the statuses take five, the next column two and the last three, as far as the
    // minimum widths allow.
    ui->lyOther->setStretch(0, 5); // the statuses show a date, a name and a note side by side
    ui->lyOther->setStretch(1, 2);
    ui->lyOther->setStretch(2, 3);
    ui->deDt->setEnabled(false); // the date is shown, not edited
    ui->pcDvc->setTabIcon(0, img.icon(fb::ImgLst::Misc));
    ui->pcDvc->setTabIcon(1, img.icon(fb::ImgLst::Works));
    ui->pcDvc->setTabIcon(2, img.icon(fb::ImgLst::Materials));
    for (QToolButton *b : {ui->btDvcTpHB, ui->btBrndHB, ui->btClntFromHB})
        b->setIcon(img.icon(fb::ImgLst::Books));
    ui->btClntToHB->setIcon(img.icon(fb::ImgLst::Add));
    ui->btSendEml->setIcon(QIcon(QStringLiteral(":/icons/mail.svg"))); // no position of the shared list is an envelope

    QToolBar *bar = ui->tlbCmpl;
    bar->setIconSize(QSize(16, 16));
    // Adds one button to the completeness bar. The hint goes through fromUtf8 because it holds
    // Cyrillic text, which fromLatin1 would garble.
    auto tool = [&](const char *name, int icon, const char *hint, void (TDvcCard::*slot)()) {
        QAction *a = bar->addAction(img.icon(icon), QString());
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QString::fromUtf8(hint));
        // The bar creates a button widget for the action; it gets the same name, so a lookup by
        // name works for the action and for the button.
        bar->widgetForAction(a)->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    tool("btAddCmpl", fb::ImgLst::Add, "Добавить деталь компклекта ...", &TDvcCard::btAddCmplClick);
    tool("btEdtCmpl", fb::ImgLst::Edit, "Изменить деталь компклекта ...", &TDvcCard::btEdtCmplClick);
    bar->addSeparator();
    tool("btDelCmpl", fb::ImgLst::Delete, "Удалить выделенную деталь компклекта ...", &TDvcCard::btDelCmplClick);
    // The edit and delete handlers take the first selected entry, which is the whole selection
    // only in this mode.
    ui->lbCmpl->setSelectionMode(QAbstractItemView::SingleSelection);

    bindControls();
    // Parented to the card, which deletes it; no delete is needed in the destructor.
    m_lines =
        new TDvcLines(m_dm, m_dialogs, img, m_books, tmcSel,
                      {ui->tlbSts, ui->tlbWrk, ui->tlbTMC, ui->dbgSts, ui->dbgDvcWrk, ui->dbgTMC, ui->edClntNm}, this);
    connect(ui->btOk, &QPushButton::clicked, this, &TDvcCard::btOkClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &TDvcCard::btCancelClick);
    connect(ui->btClntFromHB, &QToolButton::clicked, this, &TDvcCard::btClntFromHBClick);
    connect(ui->btClntToHB, &QToolButton::clicked, this, &TDvcCard::btClntToHBClick);
    connect(ui->btDvcTpHB, &QToolButton::clicked, this, &TDvcCard::btDvcTpHBClick);
    connect(ui->btBrndHB, &QToolButton::clicked, this, &TDvcCard::btBrndHBClick);
    // These two boxes are choosers without a field of their own, so the closing of their list is
    // what adds the chosen name to the order.
    connect(ui->lcAddDmg, &fb::DBLookupCombo::closeUp, this, &TDvcCard::lcAddDmgClosePopup);
    connect(ui->lcbAddCmpl, &fb::DBLookupCombo::closeUp, this, &TDvcCard::lcbAddCmplClosePopup);
    connect(ui->btSendEml, &QToolButton::clicked, this, &TDvcCard::btSendEmlClick);
    m_history = new TDvcHistory(m_dm, m_dialogs, img, ui->pcDvc);
    // Signal to signal: a choice in the history is passed on unchanged, and the card itself does
    // not switch orders.
    connect(m_history, &TDvcHistory::orderChosen, this, &TDvcCard::orderChosen);
}

// Defined here and not in the header because unique_ptr needs the complete Ui::TDvcCard to delete
// it, and the header only declares that type.
TDvcCard::~TDvcCard() = default;

// Connects the widgets to the order's data source, so that moving qrDvc or editing it shows in
// them without further code. Each also gets the dialogs object.
void TDvcCard::bindControls()
{
    fb::DataSource *ds = &m_dm.dsDvc;
    const std::pair<fb::DBEdit *, const char *> edits[] = {
        {ui->edN, "N"},         {ui->edClntNm, "ClntNm"}, {ui->edClntAdr, "ClntAdr"}, {ui->edClntTel, "ClntTel"},
        {ui->edEml, "ClntEml"}, {ui->edMdl, "DvcNm"},     {ui->edSN, "SN"},           {ui->edWrnt, "Wrnt"},
        {ui->deDt, "Dt"},
    };
    for (const auto &[edit, field] : edits) {
        edit->setDialogs(&m_dialogs);
        edit->setDataField(ds, QString::fromLatin1(field));
    }
    for (const auto &[memo, field] : {std::pair{ui->mDmg, "DmgNm"}, std::pair{ui->mNts, "Nts"}}) {
        memo->setDialogs(&m_dialogs);
        memo->setDataField(ds, QString::fromLatin1(field));
    }
    struct Combo {
        fb::DBLookupCombo *box;
        fb::DataSource *list;
        const char *key, *shown, *field;
    };
    // Each row gives the box, the source of its list, the key column, the column shown and the
    // order's field that takes the key. A null field leaves the box unbound: choosing there
    // changes nothing in the order until a closeUp handler acts on it.
    const Combo combos[] = {
        {ui->lcbDvcTp, &m_dm.dsDvcTp, "DvcTpID", "DvcTpNm", "DvcTp"},
        {ui->lcbBrnd, &m_dm.dsBrnd, "BrndID", "BrndNm", "Brnd"},
        {ui->lcbMstr, &m_dm.dsUsr, "UsrID", "UsrNm", "Mstr"},
        {ui->lcAddDmg, &m_dm.dsDmg, "DmgID", "DmgNm", nullptr},
        {ui->lcbAddCmpl, &m_dm.dsCmpl, "CmplID", "CmplNm", nullptr},
    };
    for (const Combo &c : combos) {
        c.box->setDialogs(&m_dialogs);
        c.box->setListSource(c.list, QString::fromLatin1(c.key), QString::fromLatin1(c.shown));
        if (c.field)
            c.box->setDataField(ds, QString::fromLatin1(c.field));
    }
}

// ---------------------------------------------------------------- entering and leaving

void TDvcCard::tsDvcShow()
{
    fb::guard(m_dialogs, [this] {
        WaitScope wait(&m_wait, u"Выборка - Статусы ..."_s);
        m_dm.qrDvcStsHst.open();
        wait.setText(u"Выборка - Работы ..."_s);
        m_dm.qrDvcWrk.open();
        wait.setText(u"Выборка - Материалы ..."_s);
        m_dm.qrDvc_TMCDoc.open();
        m_dm.qrDvc_TmcMv.open();
        wait.setText(u"Выборка - Комклектность ..."_s);
        // Cleared first, since addItems appends and the entries of the order shown before would
        // otherwise stay.
        ui->lbCmpl->clear();
        ui->lbCmpl->addItems(cmplFromText(TDM::VarToText(m_dm.qrDvc.value(QStringLiteral("Cmpl")))));
        // Loading is not a change by the user; from here on the flag tells whether tsDvcHide has
        // to write the list back.
        m_cmplChanged = false;
    });
    // Outside the guard, so the history is refreshed even when one of the sets failed to open.
    m_history->refresh();
}

bool TDvcCard::tsDvcHide()
{
    // The id is taken before the posts, because a failed one may leave the set on another row or
    // without this order, and deletedElsewhere needs the id the card was showing.
    const QVariant shown = m_dm.qrDvc.value(QStringLiteral("DvcID"));
    const bool ok = fb::guard(m_dialogs, [this] {
        // Must precede the posts below: the list becomes a pending edit of qrDvc and is stored
        // with the order's other fields.
        if (m_cmplChanged) {
            m_dm.qrDvc.edit();
            m_dm.qrDvc.setValue(QStringLiteral("Cmpl"), cmplToText(cmplItems()));
        }
        // The posts come first and the closing after all of them. A refused post leaves the lambda
        // at once, so the detail sets stay open, the list stays filled and the flag stays set for
        // another attempt.
        for (RecordSet *s : {&m_dm.qrDvcStsHst, &m_dm.qrDvcWrk, &m_dm.qrDvc_TMCDoc, &m_dm.qrDvc_TmcMv, &m_dm.qrDvc})
            TDM::PostPending(*s);
        // qrDvc is missing from this loop on purpose: it stays open, and deletedElsewhere can
        // still search it.
        for (RecordSet *s : {&m_dm.qrDvcStsHst, &m_dm.qrDvcWrk, &m_dm.qrDvc_TMCDoc, &m_dm.qrDvc_TmcMv})
            s->close();
        ui->lbCmpl->clear();
        m_cmplChanged = false;
    });
    // A failure counts as a successful leave when the order is gone, or the user would be held on
    // a card that can never be posted.
    return ok || deletedElsewhere(shown);
}

// ---------------------------------------------------------------- OK and cancel

// A stored repair the set no longer holds was deleted by another seat while the
// card had it: there is nothing left to stay on.
bool TDvcCard::deletedElsewhere(const QVariant &id) const
{
    // A null id belongs to an order not stored yet, and a closed set proves nothing, so both
    // answer false. Otherwise a negative result of find means that no row has this id.
    return !id.isNull() && m_dm.qrDvc.isOpen() && m_dm.qrDvc.find(QStringLiteral("DvcID"), id) < 0;
}

// Posts the order's own fields and asks for the list. Changes to the completeness list are not
// written here; they wait for tsDvcHide.
void TDvcCard::btOkClick()
{
    const QVariant shown = m_dm.qrDvc.value(QStringLiteral("DvcID"));
    const bool ok = fb::guard(m_dialogs, [this] {
        RecordSet &d = m_dm.qrDvc;
        if (d.state() != RecordSet::State::Browse)
            d.post();
        // An order without a number takes its id.
        if (d.isOpen() && !d.isEmpty() && d.value(QStringLiteral("N")).isNull()) {
            // Runs after the first post, so the id is read from the posted record. An order with
            // DvcID 57 and no number gets N "57", and a second post stores it.
            d.edit();
            d.setValue(QStringLiteral("N"), QString::number(d.value(QStringLiteral("DvcID")).toLongLong()));
            d.post();
        }
    });
    // When a post was refused and the order still exists, no signal goes out and the card stays
    // open with the user's input.
    if (ok || deletedElsewhere(shown))
        Q_EMIT showList();
}

void TDvcCard::btCancelClick()
{
    // Without this tsDvcHide would write the altered list into the order that was just cancelled.
    m_cmplChanged = false;
    fb::guard(m_dialogs, [this] { m_dm.qrDvc.cancel(); });
    Q_EMIT showList();
}

// ---------------------------------------------------------------- client

void TDvcCard::btClntFromHBClick()
{
    fb::guard(m_dialogs, [this] {
        // A variant that holds no number converts to 0, so 0 stands for nothing picked.
        const qint64 id = m_books.ShowHdBk(m_dm, bookDesc(Book::ClntForCard), BookMode::Pick).toLongLong();
        if (id == 0)
            return;
        // The id is not used to look the client up: the values are read from the current row of
        // tbClnt, so the book has to leave the set on the picked row.
        RecordSet &d = m_dm.qrDvc;
        // One filled field of the four is enough to ask, because all four are overwritten
        // together.
        bool filled = false;
        for (const char *f : {"ClntNm", "ClntAdr", "ClntTel", "ClntEml"})
            filled = filled || !d.value(QString::fromLatin1(f)).isNull();
        if (filled && !m_dialogs.ask(fb::MsgKind::Confirmation,
                                     u"Заменить уже введенные данные о клиенте данными из справочника ?"_s))
            return;
        d.edit();
        const RecordSet &c = m_dm.tbClnt;
        d.setValue(QStringLiteral("ClntNm"), c.value(QStringLiteral("Nm")));
        d.setValue(QStringLiteral("ClntAdr"), c.value(QStringLiteral("Adr")));
        d.setValue(QStringLiteral("ClntTel"), c.value(QStringLiteral("Tel")));
        d.setValue(QStringLiteral("ClntEml"), c.value(QStringLiteral("Eml")));
    });
}

// Appends the order's client to the client table, asking once before and once more if an identical
// entry exists.
void TDvcCard::btClntToHBClick()
{
    fb::guard(m_dialogs, [this] {
        if (!m_dialogs.ask(fb::MsgKind::Confirmation,
                           u"Добавить данные о <"_s + ui->edClntNm->text() + u"> в справочник клиентов?"_s))
            return;
        RecordSet &d = m_dm.qrDvc;
        RecordSet &c = m_dm.tbClnt;
        const QStringList mine = {
            TDM::VarToText(d.value(QStringLiteral("ClntNm"))), TDM::VarToText(d.value(QStringLiteral("ClntAdr"))),
            TDM::VarToText(d.value(QStringLiteral("ClntTel"))), TDM::VarToText(d.value(QStringLiteral("ClntEml")))};
        // Kept in the same order as `mine`, since the loop compares the two by position.
        const int fields[] = {c.fieldIndex(QStringLiteral("Nm")), c.fieldIndex(QStringLiteral("Adr")),
                              c.fieldIndex(QStringLiteral("Tel")), c.fieldIndex(QStringLiteral("Eml"))};
        bool exists = false;
        // Rows are read by index, so the current row of tbClnt does not move. Only a match of all
        // four texts is a duplicate: the same name with another telephone number is added without
        // the second question.
        for (int r = 0; r < c.recordCount() && !exists; ++r) {
            bool same = true;
            for (int i = 0; i < 4 && same; ++i)
                same = TDM::VarToText(c.valueAt(r, fields[i])) == mine[i];
            exists = same;
        }
        if (exists && !m_dialogs.ask(fb::MsgKind::Confirmation,
                                     u"Такие данные уже есть в справочнике. Всё равно добавить запись ?"_s))
            return;
        c.append();
        c.setValue(QStringLiteral("Nm"), d.value(QStringLiteral("ClntNm")));
        c.setValue(QStringLiteral("Adr"), d.value(QStringLiteral("ClntAdr")));
        c.setValue(QStringLiteral("Tel"), d.value(QStringLiteral("ClntTel")));
        c.setValue(QStringLiteral("Eml"), d.value(QStringLiteral("ClntEml")));
        c.post();
    });
}

// ---------------------------------------------------------------- type and brand

qint64 TDvcCard::pickFromBook(const char *book)
{
    // Any name other than "DvcTp" selects the brand book. The result is the picked id, or 0 when
    // there is none, and the callers then leave their box as it is.
    const Book which = qstrcmp(book, "DvcTp") == 0 ? Book::DvcTp : Book::Brnd;
    return m_books.ShowHdBk(m_dm, bookDesc(which), BookMode::Pick).toLongLong();
}

void TDvcCard::btDvcTpHBClick()
{
    fb::guard(m_dialogs, [this] {
        if (const qint64 id = pickFromBook("DvcTp"))
            ui->lcbDvcTp->setKeyValue(id);
    });
}

void TDvcCard::btBrndHBClick()
{
    fb::guard(m_dialogs, [this] {
        if (const qint64 id = pickFromBook("Brnd"))
            ui->lcbBrnd->setKeyValue(id);
    });
}

// ---------------------------------------------------------------- faults

void TDvcCard::lcAddDmgClosePopup()
{
    fb::guard(m_dialogs, [this] {
        const QString name = ui->lcAddDmg->currentText();
        // The list can also close with no choice made. The name is taken only if it is that of the
        // current row of tbDmg, which the box lists.
        if (name.isEmpty() || name != TDM::VarToText(m_dm.tbDmg.value(QStringLiteral("DmgNm"))))
            return;
        RecordSet &d = m_dm.qrDvc;
        if (!d.isEditing())
            d.edit();
        // Read from the memo and not from the field, so text typed but not yet posted is kept. The
        // new fault goes on a line of its own: "A" followed by "B" gives "A\nB", and the first one
        // gets no leading break.
        const QString old = ui->mDmg->toPlainText();
        const QString sep = old.isEmpty() ? QString() : QStringLiteral("\n");
        d.setValue(QStringLiteral("DmgNm"), old + sep + name);
    });
}

// ---------------------------------------------------------------- completeness

QString TDvcCard::cmplToText(const QStringList &items)
{
    QString out;
    for (const QString &i : items)
        out += i + QStringLiteral("\r\n");
    return out;
}

QStringList TDvcCard::cmplFromText(const QString &text)
{
    if (text.isEmpty())
        return {};
    // The pair is tried before the single characters, otherwise each "\r\n" would count as two
    // breaks and put an empty entry between the real ones.
    QStringList parts = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // "a\r\nb\r\n" splits into "a", "b" and an empty part, which is dropped here. Just one part
    // goes, so an empty entry stored in the middle survives the round trip.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast(); // the break after the last entry
    return parts;
}

QStringList TDvcCard::cmplItems() const
{
    QStringList out;
    for (int i = 0; i < ui->lbCmpl->count(); ++i)
        out << ui->lbCmpl->item(i)->text();
    return out;
}

// Adds the entry at the end, without sorting or a check for duplicates. The order itself is not
// touched; the flag makes tsDvcHide store the list.
void TDvcCard::addCmpl(const QString &text)
{
    ui->lbCmpl->addItem(text);
    m_cmplChanged = true;
}

void TDvcCard::lcbAddCmplClosePopup()
{
    fb::guard(m_dialogs, [this] {
        const QString name = ui->lcbAddCmpl->currentText();
        // The same test as for the faults: a list closed without a choice must not add an entry.
        if (!name.isEmpty() && name == TDM::VarToText(m_dm.tbCmpl.value(QStringLiteral("CmplNm"))))
            addCmpl(name);
    });
}

void TDvcCard::btAddCmplClick()
{
    QString value;
    if (!m_dialogs.inputQuery(u"Добавить деталь компклекта"_s, u"Наименование детали:"_s, value))
        value.clear(); // a cancelled box answers empty
    if (!value.isEmpty())
        addCmpl(value);
}

void TDvcCard::btEdtCmplClick()
{
    const QList<QListWidgetItem *> sel = ui->lbCmpl->selectedItems();
    if (sel.isEmpty())
        return;
    QListWidgetItem *item = sel.first();
    QString value = item->text();
    if (!m_dialogs.inputQuery(u"Редактировать деталь компклекта"_s, u"Введите новое наименование:"_s, value))
        value = item->text(); // a cancelled box answers the default
    item->setText(value);
    // Renaming sorts the whole list, so the entry may move, and the new order is the one stored.
    ui->lbCmpl->sortItems();
    m_cmplChanged = true;
}

void TDvcCard::btDelCmplClick()
{
    const QList<QListWidgetItem *> sel = ui->lbCmpl->selectedItems();
    if (sel.isEmpty())
        return;
    QListWidgetItem *item = sel.first();
    if (!m_dialogs.ask(fb::MsgKind::Confirmation, u"Удалить <"_s + item->text() + u">?"_s))
        return;
    // Deleting the item also takes it out of the list widget, so no separate removal is needed.
    delete item;
    m_cmplChanged = true;
}

// ---------------------------------------------------------------- e-mail notice

void TDvcCard::btSendEmlClick()
{
    fb::guard(m_dialogs, [this] {
        // The address comes from the box, so one just typed is used even before the order is
        // posted.
        const QString eml = ui->edEml->text();
        if (eml.isEmpty()) {
            m_dialogs.messageBox(fb::MsgKind::Information, u"Адрес электроной почты не задан."_s, fb::MsgButtons::Ok);
            return;
        }
        RecordSet &hst = m_dm.qrDvcStsHst;
        // A status line still being edited is posted first, so that it is part of the notice; if
        // that fails, the guard ends the handler and nothing is sent.
        TDM::PostPending(hst);
        // The rows are read where they stand: the set does not move, the grid does not repaint.
        QList<DvcNotice::StatusLine> lines;
        // With the set closed the notice is still made, only without status lines.
        if (hst.isOpen()) {
            const int dt = hst.fieldIndex(QStringLiteral("Dt"));
            const int sts = hst.fieldIndex(QStringLiteral("luStsNm"));
            // The date is taken as a value and the status as its displayed text.
            for (int r = 0; r < hst.recordCount(); ++r)
                lines.append({hst.valueAt(r, dt).toDate(), hst.displayAt(r, sts)});
        }
        // What the card shows, saved or not.
        const QString text = DvcNotice::text(
            {eml, ui->edClntNm->text(), ui->lcbDvcTp->currentText(), ui->lcbBrnd->currentText(), ui->edMdl->text()},
            lines);
        QString reason;
        // A false result comes with `reason` filled for the message. A true one means the link was
        // handed over, not that a letter was sent.
        if (!m_shell.openUrl(DvcNotice::url(text), reason))
            m_dialogs.messageBox(fb::MsgKind::Warning,
                                 DvcNotice::systemName() + u" сообщает об ошибке: "_s + reason + u"."_s,
                                 fb::MsgButtons::Ok);
    });
}
