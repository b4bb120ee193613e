// The flat reference-book window on real widgets against a real store: what an
// opening builds, adding and editing in the grid, picking, deleting and quick find.
#include "GuiDriver.h"
#include "TestStore.h"

#include "platform/dataset/RecordSet.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Resources.h"
#include "refbooks/frm_HdBk.h"
#include "store/frm_DM.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Clients sort as Иванов, Петров, Сидоров; the shop's own row (ClntID 1) comes
// with the schema. Samsung is used by repair 10, Lenovo by repair 11; Acer by none.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer'), (2, 'Samsung'), (3, 'Lenovo');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Clnt(ClntID, Nm, Tel, slf) VALUES (2, 'Иванов', '111', 0), (3, 'Петров', '222', 0), (4, 'Сидоров', '333', 0);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts) VALUES
  (10, '2026-12-01 00:00:00', '10', 1, 2, 'X1', 1),
  (11, '2026-12-02 00:00:00', '11', 1, 3, 'X2', 1);
)SQL";

// The order differs from the one `call` uses for the menu books: here the address is column 1 and
// the phone column 3, there the phone is 1 and the address 3. Tests that click a cell by column
// number depend on which list applies.
const QStringList ClientFields = {u"Nm"_s, u"Adr"_s, u"Eml"_s, u"Tel"_s, u"INN"_s, u"OGRN"_s};
// Titles pair with fields by position, so a change of order in `ClientFields` must be repeated
// here.
const QStringList ClientTitles = {u"Наименование"_s, u"Адрес"_s, u"E-Mail"_s, u"Тел."_s, u"ИНН"_s, u"ОГРН"_s};
const QStringList SelfTitles = {u"Наим./ФИО"_s, u"Тел."_s, u"EMail"_s, u"Адрес"_s, u"ИНН"_s, u"ОГРН"_s};
// The fixed start of the error box shown when a deletion fails. `deleting` compares it literally,
// line breaks included, so "\n\r" has to stay in that order.
const QString DeleteRefused = u"Невозможно удалить запись.\n\rДрайвер БД сообщает:\n\r"_s;

// The arguments of one call.
struct Call {
    // Matched against RecordSet::name() by `book`, so it is the name of a set and not of a table.
    QString book;
    // Parallel lists: the caption at index i heads the column of the field at index i.
    QStringList fields, captions;
    // An empty `resultField` is what makes an opening edit mode; see `mode`.
    QString caption, idField, resultField;
};

// The calls the main window and the card make, by the name of their handler.
Call call(const QString &name)
{
    // Shared by the own-details and the clients book, which differ only in record set and window
    // title.
    const QStringList selfFields = {u"Nm"_s, u"Tel"_s, u"Eml"_s, u"Adr"_s, u"INN"_s, u"OGRN"_s};
    if (name == u"miSelf")
        return {u"tbSelf"_s, selfFields, SelfTitles, u"Справочник: <Свои реквизиты>"_s, u"ClntID"_s, {}};
    if (name == u"miClnt")
        return {u"tbClnt"_s, selfFields, SelfTitles, u"Справочник: <Клиенты>"_s, u"ClntID"_s, {}};
    if (name == u"miBrnd")
        return {u"tbBrnd"_s, {u"BrndNm"_s}, {u"Бренд"_s}, u"Справочник: <Изготовитель>"_s, u"BrndID"_s, {}};
    if (name == u"btBrndHB")
        return {u"tbBrnd"_s, {u"BrndNm"_s}, {u"Бренд"_s}, u"Справочник: <Изготовитель>"_s, u"BrndID"_s, u"BrndID"_s};
    if (name == u"btClntFromHB")
        return {u"tbClnt"_s, ClientFields, ClientTitles, u"Клиенты"_s, u"ClntID"_s, u"ClntID"_s};
    if (name == u"miDmgPick") // the faults book in pick mode; it is empty here
        return {u"tbDmg"_s, {u"DmgNm"_s}, {u"Неисправность"_s}, u"Справочник: <Неисправности>"_s,
                u"DmgID"_s, u"DmgID"_s};
    // qFatal ends the whole run, so a misspelt handler in a data table can't pass as a test of
    // some other book.
    qFatal("no call %s", qPrintable(name));
}

// The book as `c` describes it, and the mode it opens in.
BookDesc desc(const Call &c)
{
    // Everything except `book` goes into the description; the record set itself is passed to
    // ShowHdBk separately.
    BookDesc d;
    d.idField = c.idField;
    d.fields = c.fields;
    d.captions = c.captions;
    d.title = c.caption;
    d.resultField = c.resultField;
    return d;
}

// Derived from the result field rather than stored: miBrnd leaves it empty and opens for editing,
// btBrndHB names BrndID and opens for picking.
BookMode mode(const Call &c)
{
    return c.resultField.isEmpty() ? BookMode::Edit : BookMode::Pick;
}

// Finds a control anywhere below `w` by object name and type. A missing one ends the run, because
// callers dereference the result at once and QVERIFY can't be used in a function that returns a
// value.
template <class T> T *child(QWidget *w, const char *name)
{
    auto *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// The open cell editor of a grid, or null.
QLineEdit *cellEditor(fb::DBGrid *grid)
{
    // Item views put their editors on the viewport. Hidden line edits are passed over, since a
    // closed editor may linger there until its deferred deletion runs.
    for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// The point is in viewport coordinates, so clicks at it must be sent to grid->viewport() and not
// to the grid. `column` is the model's column, which stays the same when the header sections are
// dragged.
QPoint cellCentre(fb::DBGrid *grid, int row, int column)
{
    return grid->visualRect(grid->model()->index(row, column)).center();
}

} // namespace

// Qt Test runs `init` and `cleanup` around each data row, so each row starts with a new store,
// data module and window. Within one test the same window may be opened several times, which
// `opening` relies on.
class TestHdBk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void addInEditMode();
    void newRowFirstColumn_data();
    void newRowFirstColumn();
    void columnsFitContent();
    void closing_data();
    void closing();
    void deleting_data();
    void deleting();
    void quickFind_data();
    void quickFind();
    void editingByKeys_data();
    void editingByKeys();
    void monkey_data();
    void monkey();

private:
    // The reference points into `m_dm` and is good only until `cleanup` destroys it.
    fb::RecordSet &book(const QString &name);
    // Shows the window for `c`, runs `drive` once it is up and closes it by the
    // close box if `drive` left it open; returns what ShowHdBk returned.
    QVariant show(const Call &c, const std::function<void()> &drive);
    // Looks only in `m_w`; `monkey` has a window of its own and finds its grid there.
    fb::DBGrid *grid() { return child<fb::DBGrid>(m_w.get(), "dbg"); }
    // Clicks the row of the grid whose `field` holds `value`, in `column`.
    void clickRow(const QString &field, const QString &value, int column = 0);

    // Built once for the whole run, while the members below are made anew by `init`.
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    // Both the data module and the window are constructed with this object, so it has to exist
    // before either of them.
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TfrmHdBk> m_w;
};

void TestHdBk::initTestCase()
{
    // Comes before the image list, which is then shared by the windows of all tests.
    fb::initResources();
    m_img = std::make_unique<fb::ImgLst>();
}

// The order follows the dependencies: the data module takes the login state and the dialogs, it
// must be attached to the store before OpenDatabase, and the window comes last.
void TestHdBk::init()
{
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
    m_w = std::make_unique<TfrmHdBk>(*m_dialogs, *m_img);
}

void TestHdBk::cleanup()
{
    // An answer that was queued with expect() but never asked for fails the test here as well, so
    // the individual tests needn't check that each expected box appeared.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    QCOMPARE(m_dialogs->pending(), 0);
    // Reverse of the order in `init`: the window goes first, then the data module, and the store
    // it was attached to last.
    m_w.reset();
    m_dm.reset();
    m_store.reset();
}

// A linear search over the sets of the data module; an unknown name ends the run because there is
// no reference to return.
fb::RecordSet &TestHdBk::book(const QString &name)
{
    for (fb::RecordSet *s : m_dm->allSets())
        if (s->name() == name)
            return *s;
    qFatal("no record set %s", qPrintable(name));
}

QVariant TestHdBk::show(const Call &c, const std::function<void()> &drive)
{
    TfrmHdBk *w = m_w.get();
    // ShowHdBk returns only after the window has closed, so the driving code is queued beforehand
    // and runs from the window's own event loop. A failed QVERIFY inside `drive` leaves just
    // `drive`; the lines after it still close the window and let the test function go on.
    QTimer::singleShot(0, w, [w, drive] {
        QVERIFY(w->isVisible());
        drive();
        // close() is the ordinary way out, which the window may refuse. The qualified
        // QDialog::done below it bypasses any override in the window's class, so the loop ends in
        // either case.
        if (w->isVisible())
            w->close();
        if (w->isVisible()) // refused to close: do not leave the test hanging
            w->QDialog::done(QDialog::Rejected);
    });
    return m_w->ShowHdBk(book(c.book), desc(c), mode(c));
}

void TestHdBk::clickRow(const QString &field, const QString &value, int column)
{
    fb::RecordSet *set = grid()->recordSet();
    // find() gives a zero-based row that serves directly as the model row, or a negative number
    // when no record has the value.
    const int row = set->find(field, value);
    QVERIFY2(row >= 0, qPrintable(value));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(grid(), row, column));
    // Checks that the click really made this record current, which later steps such as btDel and
    // btOk depend on.
    QCOMPARE(set->value(field).toString(), value);
}

// ---------------------------------------------------------------- opening

void TestHdBk::opening_data()
{
    QTest::addColumn<QString>("handler");
    QTest::newRow("brands from the menu: edit mode, one column") << u"miBrnd"_s;
    QTest::newRow("own details from the menu: six columns") << u"miSelf"_s;
    QTest::newRow("brand from the card: pick mode") << u"btBrndHB"_s;
}

// Each opening follows one for another book, so nothing of that one may remain.
void TestHdBk::opening()
{
    QFETCH(QString, handler);
    const Call c = call(handler);
    // The same window object is first opened for clients in pick mode: six columns, six find
    // entries and the button panel. Opening miBrnd afterwards must leave one column, one entry and
    // no panel.
    show(call(u"btClntFromHB"_s), [] {});

    QStringList titles, items;
    QString findLabel;
    // Gathered while the window is up and compared after it closes: isVisible() of a child is
    // false once its window is hidden, and so is focus of little use then.
    bool buttons = false, focusInFind = false;
    show(c, [&] {
        QHeaderView *header = grid()->horizontalHeader();
        for (int i = 0; i < header->count(); ++i)
            titles << grid()->model()->headerData(i, Qt::Horizontal).toString();
        for (QAction *a : child<QMenu>(m_w.get(), "pmFind")->actions())
            items << a->text();
        findLabel = child<QLabel>(m_w.get(), "lbFind")->text();
        buttons = child<QWidget>(m_w.get(), "pnlBtn")->isVisible();
        auto *find = child<QComboBox>(m_w.get(), "lcbHdBkFind");
        QWidget *focus = m_w->focusWidget();
        // An editable combo box can hand the focus to its inner line edit, so a descendant of the
        // combo counts too.
        focusInFind = focus && (focus == find || find->isAncestorOf(focus));
    });
    QCOMPARE(m_w->windowTitle(), c.caption);
    QCOMPARE(titles, c.captions);
    QCOMPARE(items, c.captions);
    // The search starts on the first column; for miBrnd the label reads "Поиск по <Бренд>".
    QCOMPARE(findLabel, u"Поиск по <"_s + c.captions.first() + u">"_s);
    // The panel with the buttons belongs to pick mode: with an empty result field the expected
    // value is false.
    QCOMPARE(buttons, !c.resultField.isEmpty());
    QVERIFY(focusInFind);
}

// ---------------------------------------------------------------- editing and closing

void TestHdBk::addInEditMode()
{
    // No Return is pressed and `drive` leaves the window open, so the new brand reaches the store
    // only if closing writes the open cell and posts the row.
    const QVariant result = show(call(u"miBrnd"_s), [&] {
        QTest::mouseClick(child<QToolButton>(m_w.get(), "btAdd"), Qt::LeftButton);
        QCOMPARE(m_dm->tbBrnd.state(), fb::RecordSet::State::Insert);
        // The key goes to the grid, which opens the cell editor with "D" in it; the remaining
        // "ell" is typed into that editor and makes "Dell".
        QTest::keyClick(grid(), 'D');
        QLineEdit *ed = cellEditor(grid());
        QVERIFY(ed);
        QTest::keyClicks(ed, u"ell"_s);
    });
    // Edit mode has no key to return, so the result is 0 even though a row was added.
    QCOMPARE(result, QVariant(0));
    QCOMPARE(m_dm->tbBrnd.state(), fb::RecordSet::State::Browse);
    QCOMPARE(m_dm->tbBrnd.value(u"BrndNm"_s).toString(), u"Dell"_s);
    QCOMPARE(m_store->scalar(u"SELECT count(*) FROM Brnd WHERE BrndNm = 'Dell'"_s), u"1"_s);
    QVERIFY(m_dialogs->shown().empty());
}

void TestHdBk::closing_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("client"); // the row clicked; empty: none
    QTest::addColumn<QString>("newTel"); // typed into its phone cell; empty: nothing typed
    QTest::addColumn<QString>("how");
    // The expected keys are the ClntID values inserted by `Rows`: 3 for Петров, 4 for Сидоров.
    // Zero means that nothing was picked.
    QTest::addColumn<qint64>("result");
    QTest::addColumn<bool>("staysOpen"); // after `how`; then closed by the close box

    const QString pick = u"btClntFromHB"_s;
    QTest::newRow("OK returns the key") << pick << u"Петров"_s << QString() << u"btOk"_s << 3LL << false;
    QTest::newRow("double click returns the key")
        << pick << u"Сидоров"_s << QString() << u"double click"_s << 4LL << false;
    QTest::newRow("Отмена returns 0") << pick << u"Петров"_s << QString() << u"btCancel"_s << 0LL << false;
    QTest::newRow("close box returns 0") << pick << u"Петров"_s << QString() << u"close box"_s << 0LL << false;
    // With no current record there is no key, so OK gives the same 0 as a cancelled choice.
    QTest::newRow("OK on an empty book returns 0")
        << u"miDmgPick"_s << QString() << QString() << u"btOk"_s << 0LL << false;
    QTest::newRow("edit and OK: posted, the key") << pick << u"Петров"_s << u"999"_s << u"btOk"_s << 3LL << false;
    // Отмена cancels the choice and not the edit: the phone typed before it must still be in the
    // store.
    QTest::newRow("edit and Отмена: posted, 0") << pick << u"Петров"_s << u"999"_s << u"btCancel"_s << 0LL << false;
    QTest::newRow("edit and close box: posted, 0") << pick << u"Петров"_s << u"999"_s << u"close box"_s << 0LL << false;
    // Only pick mode treats a double click as a choice. Here the window must still be open
    // afterwards, and `show` then closes it.
    QTest::newRow("edit mode: double click stays open, 0")
        << u"miClnt"_s << u"Петров"_s << QString() << u"double click"_s << 0LL << true;
}

void TestHdBk::closing()
{
    QFETCH(QString, handler);
    QFETCH(QString, client);
    QFETCH(QString, newTel);
    QFETCH(QString, how);
    QFETCH(qint64, result);
    QFETCH(bool, staysOpen);

    const Call c = call(handler);
    // Gives 3 for btClntFromHB and 1 for miClnt. The faults book has no phone and yields -1, which
    // is never used because that row names no client.
    const int telColumn = int(c.fields.indexOf(u"Tel"_s));
    bool open = false;
    const QVariant got = show(c, [&] {
        if (!client.isEmpty())
            clickRow(u"Nm"_s, client, telColumn);
        if (!newTel.isEmpty()) {
            // The first character opens the editor from the grid and the rest goes to the editor:
            // "9", then "99".
            QTest::keyClick(grid(), newTel.at(0).toLatin1());
            QLineEdit *ed = cellEditor(grid());
            QVERIFY(ed);
            QTest::keyClicks(ed, newTel.mid(1));
        }
        if (how == u"double click") {
            // recNo() counts from 1 and model rows from 0.
            const int row = grid()->recordSet()->recNo() - 1;
            QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(grid(), row, 0));
        } else if (how == u"close box") {
            m_w->close();
        } else {
            QTest::mouseClick(child<QPushButton>(m_w.get(), how.toLatin1().constData()), Qt::LeftButton);
        }
        // Has to be read inside the lambda, since `show` closes a window that is still open as
        // soon as this returns.
        open = m_w->isVisible();
    });
    QCOMPARE(got.toLongLong(), result);
    QCOMPARE(open, staysOpen);
    fb::RecordSet &set = book(c.book);
    // Whichever way the window was left, no edit may remain pending in the set.
    QCOMPARE(set.state(), fb::RecordSet::State::Browse);
    // For a picked row the set must also still stand on the record whose key was returned.
    if (result != 0)
        QCOMPARE(set.value(c.resultField).toLongLong(), result);
    if (!newTel.isEmpty())
        QCOMPARE(m_store->scalar(u"SELECT Tel FROM Clnt WHERE Nm = '%1'"_s.arg(client)), newTel);
    QVERIFY(m_dialogs->shown().empty());
}

// ---------------------------------------------------------------- deleting

void TestHdBk::deleting_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("why"); // the message after the error box's own text; empty: no error box
    // Whether the record is no longer in the store, which a Yes alone doesn't decide: two rows
    // answer Yes and are refused.
    QTest::addColumn<bool>("gone");

    QTest::newRow("No keeps the row") << u"miBrnd"_s << u"Acer"_s << false << QString() << false;
    QTest::newRow("Yes deletes it") << u"miBrnd"_s << u"Acer"_s << true << QString() << true;
    // Repair 10 refers to brand 2, so the database rejects the deletion. Its wording depends on
    // the engine the tests run on.
    QTest::newRow("a brand in use: the engine's text")
        << u"miBrnd"_s << u"Samsung"_s << true
        << (TestStore::onServer() ? u"violates foreign key constraint"_s : u"FOREIGN KEY constraint failed"_s) << false;
    // This refusal doesn't come from a foreign key, so the text is the same on either engine.
    QTest::newRow("the shop's own row: the rule's refusal")
        << u"miSelf"_s << u"Наша мастерская"_s << true << u"Operation aborted"_s << false;
}

void TestHdBk::deleting()
{
    QFETCH(QString, handler);
    QFETCH(QString, name);
    QFETCH(bool, yes);
    QFETCH(QString, why);
    QFETCH(bool, gone);

    const Call c = call(handler);
    // The first field of both books used here is the name, by which the row is clicked and
    // counted.
    const QString nameField = c.fields.first();
    const QString count = c.book == u"tbBrnd" ? u"SELECT count(*) FROM Brnd WHERE BrndNm = '%1'"_s.arg(name)
                                              : u"SELECT count(*) FROM Clnt WHERE Nm = '%1'"_s.arg(name);
    // Answers are queued in the order the boxes come up: the question first, then Ok for the error
    // box if a refusal is expected.
    m_dialogs->expect(yes ? fb::MsgResult::Yes : fb::MsgResult::No);
    if (!why.isEmpty())
        m_dialogs->expect(fb::MsgResult::Ok);
    show(c, [&] {
        clickRow(nameField, name);
        QTest::mouseClick(child<QToolButton>(m_w.get(), "btDel"), Qt::LeftButton);
    });

    const auto &shown = m_dialogs->shown();
    // One box for a plain No or a successful Yes, two when the deletion is refused; Samsung, for
    // example, gives the question and then the error.
    QCOMPARE(shown.size(), size_t(why.isEmpty() ? 1 : 2));
    QCOMPARE(shown[0].text, u"Удалить запись ?"_s);
    QCOMPARE(shown[0].kind, fb::MsgKind::Warning);
    QCOMPARE(shown[0].buttons, fb::MsgButtons::YesNo);
    if (!why.isEmpty()) {
        // The server's words go on to name the table and the reference.
        if (TestStore::onServer())
            QVERIFY2(shown[1].text.startsWith(DeleteRefused) && shown[1].text.contains(why), qPrintable(shown[1].text));
        else
            QCOMPARE(shown[1].text, DeleteRefused + why);
        QCOMPARE(shown[1].kind, fb::MsgKind::Error);
        QCOMPARE(shown[1].buttons, fb::MsgButtons::Ok);
    }
    QCOMPARE(m_store->scalar(count), gone ? u"0"_s : u"1"_s);
    // A kept row must also stay current, so a declined or refused deletion doesn't move the user
    // elsewhere in the book.
    if (!gone)
        QCOMPARE(book(c.book).value(nameField).toString(), name);
}

// ---------------------------------------------------------------- quick find

void TestHdBk::quickFind_data()
{
    QTest::addColumn<QString>("bookName");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("entry"); // chosen in the list of the second column
    QTest::addColumn<bool>("typed");    // typed and taken from the completer, else chosen in the drop-down
    QTest::addColumn<QString>("field"); // a field of the row that must become current
    QTest::addColumn<QString>("expected");

    const QStringList clients = {u"Nm"_s, u"Tel"_s};
    const QStringList clientTitles = {u"Наим./ФИО"_s, u"Тел."_s};
    QTest::newRow("stored field, drop-down")
        << u"tbClnt"_s << clients << clientTitles << u"333"_s << false << u"Nm"_s << u"Сидоров"_s;
    // Of the phones inserted by `Rows`, only 222 contains "22", so the completer's choice leads to
    // Петров.
    QTest::newRow("stored field, typed") << u"tbClnt"_s << clients << clientTitles << u"22"_s << true << u"Nm"_s
                                         << u"Петров"_s;
    // The brand name isn't a column of Dvc: repair 10 stores brand 2, and the name comes through
    // the lookup. Finding "Samsung" must therefore land on the repair whose N is "10".
    QTest::newRow("lookup field, drop-down")
        << u"qrDvc"_s << QStringList{u"N"_s, u"luBrndNm"_s} << QStringList{u"№"_s, u"Производитель"_s} << u"Samsung"_s
        << false << u"N"_s << u"10"_s;
}

void TestHdBk::quickFind()
{
    QFETCH(QString, bookName);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, captions);
    QFETCH(QString, entry);
    QFETCH(bool, typed);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    const QString key = bookName == u"qrDvc" ? u"DvcID"_s : u"ClntID"_s;
    // The empty result field opens the window in edit mode, so there are no OK and Отмена buttons
    // to take part.
    const Call c{bookName, fields, captions, u"Поиск"_s, key, {}};
    QString label;
    bool gridFocused = false;
    show(c, [&] {
        auto *menu = child<QMenu>(m_w.get(), "pmFind");
        QTest::mouseClick(child<QLabel>(m_w.get(), "lbFind"), Qt::LeftButton);
        // The next steps run in this same function, so the click on the label has to return with
        // the menu still up.
        QVERIFY(menu->isVisible());
        // Menu entries follow the order of the fields, so index 1 searches by the second column.
        QAction *second = menu->actions().at(1);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(second).center());
        label = child<QLabel>(m_w.get(), "lbFind")->text();

        auto *find = child<QComboBox>(m_w.get(), "lcbHdBkFind");
        if (typed) {
            QTest::keyClicks(find->lineEdit(), entry);
            QAbstractItemView *popup = find->completer()->popup();
            // The completer may show its list only after further events, hence the retrying check
            // instead of an immediate one.
            QTRY_VERIFY(popup->isVisible());
            // Down highlights the first suggestion and Return accepts it; without Down no
            // suggestion would be selected in the list.
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        } else {
            // The entry must be in the list before it can be chosen; findText gives -1 if the
            // column's values were not loaded.
            const int row = find->findText(entry);
            QVERIFY(row >= 0);
            find->showPopup();
            find->view()->setCurrentIndex(find->model()->index(row, 0));
            QTest::keyClick(find->view(), Qt::Key_Return);
        }
        // Retried, because the record may become current only after the key press has been
        // handled.
        QTRY_COMPARE(book(bookName).value(field).toString(), expected);
        QTRY_VERIFY(m_w->focusWidget() == grid());
        // Reached only if each check above passed, as a failing one leaves the lambda early.
        gridFocused = true;
    });
    QCOMPARE(label, u"Поиск по <"_s + captions.at(1) + u">"_s);
    QVERIFY(gridFocused);
}

// ---------------------------------------------------------------- keys and clicks

// A person's session in the grid, one step after another:
//   add, del (answering Yes), close, type:TEXT, key:NAME, click:TEXT (the row showing TEXT).
// "+" on a row whose address cell is selected: what is typed next is the new row's name.
void TestHdBk::newRowFirstColumn_data()
{
    QTest::addColumn<QString>("handler");
    // The address is column 3 in the menu's field order and column 1 in the card's.
    QTest::addColumn<int>("from");   // the column clicked before "+"
    QTest::addColumn<bool>("moved"); // the first column dragged to the end by its title first
    QTest::newRow("clients from the menu, address") << u"miClnt"_s << 3 << false;
    QTest::newRow("clients from the card, address") << u"btClntFromHB"_s << 1 << false;
    QTest::newRow("the name column moved to the end: the first one shown") << u"miClnt"_s << 3 << true;
}

void TestHdBk::newRowFirstColumn()
{
    QFETCH(QString, handler);
    QFETCH(int, from);
    QFETCH(bool, moved);
    show(call(handler), [&] {
        // Moving a section changes its place on screen but not its logical index, so `from` still
        // names the address column. What was second, the phone, is now shown first.
        if (moved)
            grid()->horizontalHeader()->moveSection(0, grid()->horizontalHeader()->count() - 1);
        clickRow(u"Nm"_s, u"Петров"_s, from);
        QTest::mouseClick(child<QToolButton>(m_w.get(), "btAdd"), Qt::LeftButton);
        QCOMPARE(m_dm->tbClnt.state(), fb::RecordSet::State::Insert);
        gui::typeText(grid(), u"Новиков"_s);
        // Return writes the cell; the row itself is posted when `show` closes the window.
        gui::press(grid(), Qt::Key_Return);
    });
    // Moved, the first column shown is the phone (from the menu: Nm, Tel, ...).
    const QString field = moved ? u"Tel"_s : u"Nm"_s;
    // `Adr IS NULL` is the point of the check: if "+" kept the old column, the typed name would
    // have landed in the address.
    QCOMPARE(m_store->scalar(u"SELECT count(*) FROM Clnt WHERE %1 = 'Новиков' AND Adr IS NULL"_s.arg(field)), u"1"_s);
    QVERIFY(m_dialogs->shown().empty());
}

// The clients book opens with its columns as wide as what they hold, within the
// window: the short ones (ИНН, ОГРН, phone) whole, none beyond the grid's right edge.
void TestHdBk::columnsFitContent()
{
    const QString name = u"ООО «Сервисный центр по ремонту бытовой техники»"_s;
    const QString address = u"г. Новосибирск, ул. Большевистская, д. 101, корп. 2, офис 315"_s;
    // Written straight to the table, past the record set, so the set has to be reopened below
    // before the grid can show it.
    m_dm->DB.exec(u"UPDATE Clnt SET Nm = '%1', Adr = '%2', INN = '5405123456', OGRN = '1165476012345',"
                  " Eml = 'service@example.ru', Tel = '+7 383 555-12-34' WHERE ClntID = 3"_s.arg(name, address));
    m_dm->tbClnt.reopen();
    show(call(u"miClnt"_s), [&] {
        fb::DBGrid *g = grid();
        QHeaderView *header = g->horizontalHeader();
        const int row = m_dm->tbClnt.find(u"Nm"_s, name);
        QVERIFY(row >= 0);
        // With FIXBENCH_SHOT set to a file path, the window is saved there as a picture; unset,
        // the test runs just the same.
        const QString shot = qEnvironmentVariable("FIXBENCH_SHOT");
        if (!shot.isEmpty())
            m_w->grab().save(shot);
        // The right edge of the column shown last: its start in the viewport plus its width.
        // logicalIndex turns the position on screen into the section number both calls expect.
        const int right = header->sectionViewportPosition(header->logicalIndex(header->count() - 1)) +
                          header->sectionSize(header->logicalIndex(header->count() - 1));
        QVERIFY2(right <= g->viewport()->width(), qPrintable(u"%1 > %2"_s.arg(right).arg(g->viewport()->width())));
        for (int c = 0; c < header->count(); ++c) {
            const QString title = g->model()->headerData(c, Qt::Horizontal).toString();
            // Strictly wider than the text, as the cell also needs room for its margins.
            QVERIFY2(header->sectionSize(c) > header->fontMetrics().horizontalAdvance(title), qPrintable(title));
            const QString text = g->model()->index(row, c).data().toString();
            // Twenty characters separate the two kinds of value here: the e-mail has 18 and the
            // phone 16, while the name and the address run well past 40.
            if (text.size() <= 20) // the short ones are shown whole
                QVERIFY2(header->sectionSize(c) > g->fontMetrics().horizontalAdvance(text), qPrintable(text));
        }
        // The long ones share what is left, neither squeezed to its title.
        QVERIFY2(header->sectionSize(0) >= 90, qPrintable(QString::number(header->sectionSize(0))));
        // Column 3 is the address in the menu's order, column 0 the name; these two are long
        // enough to crowd the others out.
        QVERIFY2(header->sectionSize(3) >= 90, qPrintable(QString::number(header->sectionSize(3))));
    });
}

void TestHdBk::editingByKeys_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("stored"); // brands in the store afterwards, by name

    // The expected lists are written in name order, the order in which the test reads the brands
    // back.
    const QString kept = u"Acer,Lenovo,Samsung"_s;
    // Each scenario runs in both modes, since keys must act alike there; the suffix keeps the row
    // names distinct.
    for (const QString &handler : {u"miBrnd"_s, u"btBrndHB"_s}) {
        const QByteArray mode = handler == u"miBrnd" ? " (edit mode)" : " (pick mode)";
        auto row = [&](const char *name, const QString &steps, const QString &stored) {
            QTest::newRow(QByteArray(name).append(mode).constData()) << handler << steps << stored;
        };
        // Return only writes the cell into the new row; the row is still unposted, so the Escape
        // that follows drops it whole.
        row("Escape drops a typed new row", u"add|type:Test1|key:Return|key:Escape"_s, kept);
        row("Escape drops an untouched new row", u"add|key:Escape"_s, kept);
        // The first Escape ends the cell editor, the second, now in the grid, cancels the row.
        row("Escape in the cell, then in the grid", u"add|type:Test1|key:Escape|key:Escape"_s, kept);
        row("Escape twice reverts an edited cell", u"click:Acer|key:F2|type:X|key:Return|key:Escape"_s, kept);
        row("Return then closing stores", u"add|type:Zeta|key:Return|close"_s, kept + u",Zeta"_s);
        row("a click on another row posts", u"add|type:Zeta|key:Return|click:Acer"_s, kept + u",Zeta"_s);
        // Unlike the case before it, the cell editor is still open at the click, so the text must
        // be written to the row before the row is posted.
        row("a click on another row while typing", u"add|type:Zeta|click:Lenovo"_s, kept + u",Zeta"_s);
        row("Down writes the cell and posts", u"add|type:Zeta|key:Down"_s, kept + u",Zeta"_s);
        row("Tab writes the cell and posts", u"click:Lenovo|type:Lenovo2|key:Tab"_s, u"Acer,Lenovo2,Samsung"_s);
        row("capitals and Cyrillic", u"add|type:Иванов И.И.|key:Return|close"_s, kept + u",Иванов И.И."_s);
        // The row added last must not be the one removed: after the click on Acer the highlight
        // and the current record are Acer, and Zeta stays.
        row("delete takes the highlighted row", u"add|type:Zeta|key:Return|click:Acer|del"_s, u"Lenovo,Samsung,Zeta"_s);
    }
}

void TestHdBk::editingByKeys()
{
    QFETCH(QString, handler);
    QFETCH(QString, steps);
    QFETCH(QString, stored);
    QStringList problems;
    show(call(handler), [&] {
        fb::DBGrid *g = grid();
        for (const QString &step : steps.split(u'|')) {
            // Everything after the first colon, so "type:Test1" gives "Test1" and "add" gives an
            // empty string. Further colons would stay in the text.
            const QString arg = step.section(u':', 1);
            if (step == u"add") {
                QTest::mouseClick(child<QToolButton>(m_w.get(), "btAdd"), Qt::LeftButton);
            } else if (step == u"del") {
                // Queued right before the click, because the question comes up while the click is
                // being handled.
                m_dialogs->expect(fb::MsgResult::Yes, u"Удалить запись ?"_s);
                QTest::mouseClick(child<QToolButton>(m_w.get(), "btDel"), Qt::LeftButton);
            } else if (step == u"close") {
                m_w->close();
                // Later steps would have no open window to act on, and neither would the highlight
                // check.
                return;
            } else if (step.startsWith(u"type:")) {
                gui::typeText(g, arg);
            } else if (step.startsWith(u"key:")) {
                // The key name is parsed as a key sequence, and its first combination is split
                // into the key and its modifiers. "Return" has none; a step like "Ctrl+Home" would
                // carry Ctrl along.
                const int key = QKeySequence::fromString(arg)[0].toCombined();
                gui::press(g, Qt::Key(key & ~Qt::KeyboardModifierMask),
                           Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
            } else if (step.startsWith(u"click:")) {
                // Looked up by the text now shown in the first column, as earlier steps may have
                // added or moved rows.
                const int row = gui::columnTexts(g, 0).indexOf(arg);
                QVERIFY2(row >= 0, qPrintable(arg));
                gui::clickCell(g, row);
            }
            // Lets queued updates of the grid finish, so that the highlight is judged in its
            // settled state.
            QCoreApplication::processEvents();
            const QString p = gui::highlightProblem(g);
            // Problems are collected with the step that caused them instead of stopping at the
            // first, and reported together after the window has closed.
            if (!p.isEmpty())
                problems << step + u": "_s + p;
        }
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QCOMPARE(m_store->scalar(u"SELECT group_concat(BrndNm, ',') FROM (SELECT BrndNm FROM Brnd ORDER BY BrndNm)"_s),
             stored);
    // The book in memory tells the same story as the store.
    fb::RecordSet &brands = book(u"tbBrnd"_s);
    QStringList inSet;
    for (int r = 0; r < brands.recordCount(); ++r)
        inSet << brands.displayAt(r, brands.fieldIndex(u"BrndNm"_s));
    // A new brand may sit anywhere in the set, so the names are sorted before the comparison.
    // Cyrillic sorts after Latin, as in the expected list.
    inSet.sort();
    QCOMPARE(inSet.join(u','), stored);
    QCOMPARE(brands.state(), fb::RecordSet::State::Browse);
}

void TestHdBk::monkey_data()
{
    QTest::addColumn<QString>("handler");
    QTest::newRow("clients, edit mode") << u"miClnt"_s;
    QTest::newRow("brands, pick mode") << u"btBrndHB"_s;
}

// Random keys and clicks among the window's own controls, with messages answered at
// random: nothing crashes, the highlight stays on the current row, the store stays sound.
void TestHdBk::monkey()
{
    QFETCH(QString, handler);
    // A fixed seed, so a failing run can be repeated with the same numbers.
    std::mt19937 rng(20261215);
    gui::RandomDialogs dialogs(rng);
    // A separate window is needed because `m_w` is tied to the scripted dialogs, which expect each
    // answer to be queued in advance.
    TfrmHdBk w(dialogs, *m_img);
    const Call c = call(handler);
    int done = 0;
    QString problem;
    // Random clicks can close the window at any moment, through btOk for instance. It is then
    // opened again, up to 40 times, until 1500 steps are done or a problem turns up.
    for (int opening = 0; opening < 40 && done < 1500 && problem.isEmpty(); ++opening) {
        // Capturing by reference works because ShowHdBk below doesn't return until the window is
        // closed, so the locals outlive the lambda's run.
        QTimer::singleShot(0, &w, [&] {
            gui::Monkey monkey(rng, &w);
            for (const char *name : {"btAdd", "btDel", "btOk", "btCancel", "dbg", "lcbHdBkFind"})
                monkey.addTarget(w.findChild<QWidget *>(QLatin1String(name)));
            auto *g = w.findChild<fb::DBGrid *>(u"dbg"_s);
            monkey.setCheck([&] {
                // The highlight is examined first, and the store only when the highlight is in
                // order, so one message names one problem.
                const QString p = gui::highlightProblem(g);
                return p.isEmpty() ? gui::storeProblem(*m_store) : p;
            });
            // Only the steps still left are asked for: with 400 already done, this opening gets
            // 1100.
            problem = monkey.run(1500 - done, &done);
            if (w.isVisible())
                w.QDialog::done(QDialog::Rejected);
        });
        w.ShowHdBk(book(c.book), desc(c), mode(c));
    }
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Guards against passing without having tested anything, should no opening have let the monkey
    // act.
    QVERIFY(done > 0);
    // Looks at the store once more after the last window has closed, since closing can itself post
    // a row.
    QCOMPARE(gui::storeProblem(*m_store), QString());
}

QTEST_MAIN(TestHdBk)
#include "tst_hdbk.moc"
