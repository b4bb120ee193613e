// The users window on real widgets against a real store: Admin's protection, the
// masked password column, permissions stored on every click, passwords stored as
// hashes, pending edits posted on closing, and the set's own handler given back.
#include "GuiDriver.h"
#include "TestStore.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/GridCellEditor.h"
#include "platform/widgets/Resources.h"
#include "store/UsrRules.h"
#include "store/frm_DM.h"
#include "users/core/Password.h"
#include "users/frm_usrs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Rows in this order, one per kind of stored password and permission value.
const char *Users = R"SQL(
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (2, 'Мастер', 'старый', X'0105');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (3, 'Без прав', NULL, NULL);
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (4, 'Длинный', '', X'7F0000');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (5, 'Хэш', NULL, X'4000');
)SQL";
// Grid rows counted from 0. The store's Admin has UsrID 1 and the users above have 2 to 5, so the
// tests reach a row's record with UsrID = row + 1. New users must keep this order, or the grid row
// and the id drift apart.
enum Row { AdminRow, MasterRow, NoRightsRow, LongRow, HashRow };
const QString HashedPassword = u"тайна 5"_s;

// Never returns null: qFatal ends the run when a control is missing or has another type, so
// callers use the result unchecked.
template <class T> T *child(QWidget *w, const QString &name)
{
    auto *c = w->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

fb::DBGrid *grid(QWidget *w)
{
    return child<fb::DBGrid>(w, u"dbgUsrs"_s);
}

QCheckBox *box(QWidget *w, int n)
{
    return child<QCheckBox>(w, u"cgPrm%1"_s.arg(n));
}

// Permissions 0..6 as the check group shows them.
int shownMask(QWidget *w)
{
    // Box n gives bit n: boxes 0 and 2 checked give 0x05. This is the same layout as byte 0 of
    // UsrPrm, so the result can be compared with rowMask().
    int mask = 0;
    for (int n = 0; n < TfrmUsrs::PermissionCount; ++n)
        if (box(w, n)->isChecked())
            mask |= 1 << n;
    return mask;
}

// Permissions 0..6 of the set's current row, as it holds them (a 2-byte value or nothing).
int rowMask(const fb::RecordSet &set)
{
    const QByteArray v = set.value(u"UsrPrm"_s).toByteArray();
    // Bit 7 has no box and is masked off. X'0105' gives 0x01, while X'7F0000' with its 3 bytes and
    // NULL both give 0, just as the window shows no boxes for them.
    return v.size() == 2 ? (quint8(v[0]) & 0x7F) : 0;
}

// Types text of any script, one key at a time (keyClicks knows Latin-1 only), into
// whatever has the focus once `w` had it: typing into a grid opens its cell editor.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        // The focus is asked for again before each character: the first one typed into a grid
        // opens the editor, and the rest must go there and not to the grid.
        QWidget *target = w->window()->focusWidget() ? w->window()->focusWidget() : w;
        // The text carried by the event is what gets inserted, so the key code may stay unknown
        // for letters that have no Qt key.
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void clickBox(QWidget *w, int n)
{
    QCheckBox *b = box(w, n);
    // A check box reacts within its indicator and label, so a click in the middle of a wide box
    // could miss.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); // on the indicator
}

// What the grid draws in a cell.
QString shownText(fb::DBGrid *g, int row, int col)
{
    const QModelIndex index = g->model()->index(row, col);
    // A missing cell editor gives a text that no test expects, so the comparison fails with a
    // readable value instead of a crash.
    return g->cellEditor() ? g->cellEditor()->cellText(index) : u"<no editor>"_s;
}

void clickRow(fb::DBGrid *g, int row)
{
    // Clicks the name column. Moving to another row this way also posts a pending edit of the row
    // being left, which adminRenameRefusedRestKept() relies on.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
}

// The open cell editor; a closed one may linger hidden until the event loop deletes it.
QLineEdit *cellEditor(fb::DBGrid *g)
{
    for (QLineEdit *ed : g->findChildren<QLineEdit *>(u"edCell"_s))
        if (ed->isVisible())
            return ed;
    qFatal("no cell editor is open");
}

// Opens the cell with F2, as a user would, and returns its editor.
QLineEdit *openCell(fb::DBGrid *g, int row, int col)
{
    clickRow(g, row);
    // The click made the row current in column 0; this moves on to the wanted column and leaves
    // the selection as it is.
    g->selectionModel()->setCurrentIndex(g->model()->index(row, col), QItemSelectionModel::NoUpdate);
    QTest::keyClick(g, Qt::Key_F2);
    return cellEditor(g);
}

void typeIntoCell(fb::DBGrid *g, int row, int col, const QString &text)
{
    QLineEdit *ed = openCell(g, row, col);
    // Makes the typed text replace what the editor holds instead of adding to it.
    ed->selectAll();
    typeText(ed, text);
    QTest::keyClick(ed, Qt::Key_Return);
}

} // namespace

// Each test works on a new store with Admin and four more users, built by init(). Most tests drive
// the window inside runWindow() and then read the store directly, so they check what was really
// written and not just what the window shows.
class TestUsrs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void passwordColumnMasked();
    void permissionClick_data();
    void permissionClick();
    void uncheckingEveryBoxOfAdmin();
    void boxesFollowCancelledNewRow_data();
    void boxesFollowCancelledNewRow();
    void deleteUser_data();
    void deleteUser();
    void adminRenameRefusedRestKept();
    void passwordStoredAsHash_data();
    void passwordStoredAsHash();
    void newUser();
    void closingPostsPending_data();
    void closingPostsPending();
    void afterScrollHandedBack();
    void postRule_data();
    void postRule();
    void passwordConfirmedBy_data();
    void passwordConfirmedBy();
    void keysInCellEditor_data();
    void keysInCellEditor();
    void monkey();

private:
    // Shows the window on tbUsr; `drive` runs once it is up. The window is
    // closed afterwards in any case, so a failed check cannot hang the test.
    void runWindow(std::function<void(TfrmUsrs &)> drive);
    // The column goes into the SQL as it is, so callers can pass an expression: hex(UsrPrm) gives
    // the bytes as text, and count(*) gives "0" for a deleted user where a plain column would find
    // no row.
    QString stored(const QString &column, int usrId) const
    {
        return m_store->scalar(u"SELECT %1 FROM Usr WHERE UsrID = %2"_s.arg(column).arg(usrId));
    }

    // Made once and shared by all tests; layout() compares the buttons' icons with those of this
    // very list.
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    // Built from references to the login state and the dialogs, so it is declared after them:
    // members are destroyed in reverse order, and this one has to go first. cleanup() keeps the
    // same order when it resets it before the store.
    std::unique_ptr<TDM> m_dm;
};

void TestUsrs::initTestCase()
{
    fb::initResources();
    m_img = std::make_unique<fb::ImgLst>();
}

void TestUsrs::init()
{
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Users));
    // A hash holds only [A-Za-z0-9+/$=,-], so it sits safely inside a literal.
    m_store->exec(u"UPDATE Usr SET UsrPwd = '%1' WHERE UsrID = 5;"_s.arg(Password::hash(HashedPassword)));
    m_login = std::make_unique<LoginState>();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    // The login state and the dialogs must exist by now, because the data module is constructed
    // with both of them.
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    // Puts the rules on the data module and not on the window, so password hashing also works in
    // postRule(), which changes the set with no window open.
    attachUsrRules(*m_dm);
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
}

void TestUsrs::cleanup()
{
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // An answer queued with expect() that no message asked for is still pending here, so a message
    // that failed to appear fails the test.
    QCOMPARE(m_dialogs->pending(), 0);
    m_dm.reset();
    m_store.reset();
}

// ShowUsrs() does not return until the window closes, so `drive` is queued first and runs from the
// window's own event loop. A failed QVERIFY or QCOMPARE inside `drive` returns from that lambda
// alone: the window still gets closed, and the rest of the test function still runs. That is why
// tests copy what they saw into local variables and compare them after this call.
void TestUsrs::runWindow(std::function<void(TfrmUsrs &)> drive)
{
    TfrmUsrs w(*m_dm, *m_dialogs, *m_login, *m_img);
    // Stays false if the window never came up, and the check after ShowUsrs() then fails instead
    // of passing with nothing done.
    bool ran = false;
    QTimer::singleShot(0, &w, [&] {
        ran = w.isVisible();
        if (ran)
            drive(w);
        // `drive` may have closed the window itself, with the OK button or close(), so this is for
        // a window that is still open.
        if (w.isVisible())
            w.reject();
    });
    w.ShowUsrs(m_dm->tbUsr, u"UsrPrm"_s);
    QVERIFY(ran);
    QVERIFY(!w.isVisible());
}

// ---------------------------------------------------------------- the window

void TestUsrs::layout()
{
    QStringList captions, titles;
    runWindow([&](TfrmUsrs &w) {
        QCOMPARE(w.windowTitle(), u"Пользователи"_s);
        // The design size at least; the fonts may need more, and nothing is cut.
        QVERIFY(w.width() >= 623 && w.height() >= 226);
        for (QWidget *c : w.findChildren<QWidget *>()) {
            const QString name = c->objectName();
            // The prefix also matches the group box cgPrm itself, so the frame is measured along
            // with its seven boxes. The other children, such as the inner parts of the grid, are
            // skipped.
            if (!name.startsWith(u"cgPrm"_s) && !QStringList{u"Label1"_s, u"BitBtn1"_s, u"dbgUsrs"_s}.contains(name))
                continue;
            // A control's own position is relative to its parent, and the boxes sit inside a
            // group, so it is first mapped to window coordinates.
            QVERIFY2(w.rect().contains(QRect(c->mapTo(&w, QPoint(0, 0)), c->size())), qPrintable(name));
            QVERIFY2(c->width() >= c->minimumSizeHint().width(), qPrintable(name));
            // A text that wraps needs more height the narrower it gets, so its need is taken for
            // the actual width; the minimum size hint would not tell.
            const int need = c->hasHeightForWidth() ? c->heightForWidth(c->width()) : c->minimumSizeHint().height();
            QVERIFY2(c->height() >= need, qPrintable(name));
        }
        fb::DBGrid *g = grid(&w);
        // Both columns fit side by side, so the grid needs no sideways scrolling.
        QVERIFY(g->viewport()->width() >= g->columnWidth(0) + g->columnWidth(1));
        QCOMPARE(child<QGroupBox>(&w, u"GroupBox1"_s)->title(), u" Пользователи "_s);
        QCOMPARE(child<QGroupBox>(&w, u"cgPrm"_s)->title(), u" Права "_s);
        for (int n = 0; n < TfrmUsrs::PermissionCount; ++n)
            captions << box(&w, n)->text();
        for (int c = 0; c < grid(&w)->model()->columnCount(); ++c)
            titles << grid(&w)->model()->headerData(c, Qt::Horizontal).toString();
        auto *note = child<QLabel>(&w, u"Label1"_s);
        QVERIFY(note->font().italic());
        // The note's text keeps clear of the window's edges.
        const QRect text = note->contentsRect().translated(note->mapTo(&w, QPoint(0, 0)));
        const int textHeight = note->heightForWidth(note->width());
        // With contents 40 px high and text 30 px high, the text starts 5 px down and ends at (40
        // + 30) / 2 = 35 px from the top.
        const int textBottom = text.top() + (text.height() + textHeight) / 2; // centred vertically
        QVERIFY2(w.height() - textBottom >= 6, qPrintable(u"%1 px below the note"_s.arg(w.height() - textBottom)));
        QVERIFY2(text.left() >= 4, qPrintable(u"%1 px left of the note"_s.arg(text.left())));
        QCOMPARE(child<QPushButton>(&w, u"BitBtn1"_s)->text(), u"OK"_s);
        // Copies of one icon share a cache key, so equal keys show that the button carries the
        // list's icon without comparing pixels.
        QCOMPARE(child<QToolButton>(&w, u"btAddUsr"_s)->icon().cacheKey(), m_img->icon(fb::ImgLst::Add).cacheKey());
        QCOMPARE(child<QToolButton>(&w, u"btDelUsr"_s)->icon().cacheKey(), m_img->icon(fb::ImgLst::Delete).cacheKey());
    });
    QCOMPARE(captions,
             QStringList({u"Доступ к справочнику пользователей"_s, u"Разрешить удаление устройства из базы"_s,
                          u"Доступ к редактору шаблонов отчетов"_s, u"Доступ к отчету <Наличие на складе >"_s,
                          u"Доступ к отчету <Оборот по складу за период >  "_s,
                          u"Доступ к отчету <Принятые за период>"_s, u"Доступ к отчету <По мастерам и статусам>"_s}));
    QCOMPARE(titles, QStringList({u"Пользователь"_s, u"Пароль"_s}));
}

void TestUsrs::passwordColumnMasked()
{
    QStringList shown;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString editorText = u"?"_s;
    runWindow([&](TfrmUsrs &w) {
        fb::DBGrid *g = grid(&w);
        for (int r = 0; r < g->model()->rowCount(); ++r)
            shown << shownText(g, r, 1);
        QLineEdit *ed = openCell(g, MasterRow, 1);
        echo = ed->echoMode();
        editorText = ed->text();
        // Drops the open cell, so closing the window has no change to post and the stored password
        // can be compared with the original below.
        QTest::keyClick(ed, Qt::Key_Escape);
    });
    // NULL and the empty text show nothing; a plain value and a hash show the same mask.
    QCOMPARE(shown, QStringList({QString(), u"********"_s, QString(), QString(), u"********"_s}));
    QCOMPARE(echo, QLineEdit::Password);
    QVERIFY(editorText.isEmpty()); // the stored value is not even put into the editor
    QCOMPARE(stored(u"UsrPwd"_s, 2), u"старый"_s);
}

void TestUsrs::permissionClick_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("shown"); // boxes checked when the row becomes current
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("stored"); // hex of UsrPrm right after the click

    // The value is 01 05. Byte 0 shows box 0; clicking box 3 adds 0x08 and makes it 09, while 05
    // in byte 1 passes through untouched, giving 0905.
    QTest::newRow("byte 1 is written back as it was read") << int(MasterRow) << 0x01 << 3 << u"0905"_s;
    QTest::newRow("NULL shows no boxes") << int(NoRightsRow) << 0 << 6 << u"4000"_s;
    // 7F 00 00 has the wrong length and counts as no permissions. The click on box 0 therefore
    // starts from 0, not from 7F, and the result is written in the 2-byte form.
    QTest::newRow("3 bytes show no boxes; 2 bytes are stored") << int(LongRow) << 0 << 0 << u"0100"_s;
    // 7F without bit 0 is 7E.
    QTest::newRow("Admin from the schema, box 0 unchecked") << int(AdminRow) << 0x7F << 0 << u"7E00"_s;
}

void TestUsrs::permissionClick()
{
    QFETCH(int, row);
    QFETCH(int, shown);
    QFETCH(int, box);
    QFETCH(QString, stored);

    int shownBefore = -1;
    QString storedAtOnce;
    runWindow([&](TfrmUsrs &w) {
        clickRow(grid(&w), HashRow); // start elsewhere, so the boxes must follow the move
        clickRow(grid(&w), row);
        shownBefore = shownMask(&w);
        clickBox(&w, box);
        // Read while the window is still open, so it is the click that stored the value and not
        // the closing. `this->` is needed because the fetched variable `stored` hides the method.
        storedAtOnce = this->stored(u"hex(UsrPrm)"_s, row + 1);
        // The click has posted the row as well; no edit is left open.
        QCOMPARE(m_dm->tbUsr.state(), fb::RecordSet::State::Browse);
    });
    QCOMPARE(shownBefore, shown);
    QCOMPARE(storedAtOnce, stored);
}

void TestUsrs::uncheckingEveryBoxOfAdmin()
{
    runWindow([&](TfrmUsrs &w) {
        clickRow(grid(&w), AdminRow);
        // Each click clears one more bit and is stored by itself: 7F, 7E, 7C, 78, 70, 60, 40 and
        // at last 00.
        for (int n = 0; n < TfrmUsrs::PermissionCount; ++n)
            clickBox(&w, n);
        QCOMPARE(shownMask(&w), 0);
    });
    // An empty set is stored as two zero bytes, not as NULL.
    QCOMPARE(stored(u"hex(UsrPrm)"_s, 1), u"0000"_s);
}

void TestUsrs::boxesFollowCancelledNewRow_data()
{
    QTest::addColumn<QString>("keys");      // pressed on the grid after "+", "type:" types text
    QTest::addColumn<int>("box");           // clicked afterwards
    QTest::addColumn<QString>("storedHex"); // hex of the last user's UsrPrm after the click

    // The cancelled row leaves the last user current: its own 40 00 is shown and kept.
    QTest::newRow("Escape") << u"Escape"_s << 1 << u"4200"_s;
    // Two Escapes are needed, the first for the open cell editor and the second for the new row.
    // In the next case Return has already closed the editor, so one is enough. Box 0 then turns 40
    // into 41.
    QTest::newRow("name typed, Escape, Escape") << u"type:Иван|Escape|Escape"_s << 0 << u"4100"_s;
    // Box 6 is the one bit set in 40 00, so this click clears it; the other two cases add a bit.
    QTest::newRow("name written, Escape") << u"type:Иван|Return|Escape"_s << 6 << u"0000"_s;
}

// "+" shows a new row's empty set; cancelling it must show the set of the row the grid
// lands on, so that the next click changes that row's set and nothing else.
void TestUsrs::boxesFollowCancelledNewRow()
{
    QFETCH(QString, keys);
    QFETCH(int, box);
    QFETCH(QString, storedHex);

    // All users' permissions in one text, such as 5:X'4000' for the last one. Comparing it again
    // at the end catches a change in a wrong row as well as a new user left behind.
    const QString before = m_store->scalar(u"SELECT group_concat(UsrID || ':' || quote(UsrPrm)) FROM Usr"_s);
    QString highlight, afterClick;
    // shown and rowHas start out different, so they cannot compare as equal if the window never
    // got as far as setting them.
    int shown = -1, rowHas = -2, current = -1;
    runWindow([&](TfrmUsrs &w) {
        fb::DBGrid *g = grid(&w);
        clickRow(g, MasterRow);
        QTest::mouseClick(child<QToolButton>(&w, u"btAddUsr"_s), Qt::LeftButton);
        // The new row starts with no boxes checked although the row left behind, "Мастер", had box
        // 0.
        QCOMPARE(shownMask(&w), 0);
        for (const QString &k : keys.split(u'|')) {
            if (k.startsWith(u"type:"))
                gui::typeText(g, k.mid(5));
            else
                gui::press(g, Qt::Key(QKeySequence::fromString(k)[0].key()));
        }
        // The new row must be gone before the box is clicked, otherwise the click would store it.
        QCOMPARE(m_dm->tbUsr.state(), fb::RecordSet::State::Browse);
        highlight = gui::highlightProblem(g);
        // recNo() counts from 1, the Row values from 0.
        current = m_dm->tbUsr.recNo() - 1;
        shown = shownMask(&w);
        rowHas = rowMask(m_dm->tbUsr);
        clickBox(&w, box);
        // Two results in one text: the highlight problem, empty when there is none, then 1 if the
        // boxes still match the row. "|1" is thus the good outcome.
        afterClick = gui::highlightProblem(g) + u'|' + QString::number(shownMask(&w) == rowMask(m_dm->tbUsr));
    });
    QCOMPARE(highlight, QString());
    QCOMPARE(current, int(HashRow));
    QCOMPARE(shown, rowHas);
    QCOMPARE(afterClick, u"|1"_s);
    // Only the row shown changed, and no new user was stored.
    QCOMPARE(stored(u"hex(UsrPrm)"_s, HashRow + 1), storedHex);
    QString expected = before;
    // The one difference allowed is the last user's value: for the first case 5:X'4000' becomes
    // 5:X'4200'.
    expected.replace(u"5:X'4000'"_s, u"5:X'%1'"_s.arg(storedHex));
    QCOMPARE(m_store->scalar(u"SELECT group_concat(UsrID || ':' || quote(UsrPrm)) FROM Usr"_s), expected);
}

void TestUsrs::deleteUser_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<fb::MsgResult>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<fb::MsgKind>("kind");
    QTest::addColumn<bool>("deleted");

    // Admin gets a plain notice and no question, so the kind is checked along with the text: Ok is
    // the answer here, not Yes or No.
    QTest::newRow("Admin is refused") << int(AdminRow) << fb::MsgResult::Ok << u"Пользователя <Admin> удалить нельзя."_s
                                      << fb::MsgKind::Information << false;
    QTest::newRow("No keeps the user") << int(MasterRow) << fb::MsgResult::No << u"Удалить <Мастер> ?"_s
                                       << fb::MsgKind::Confirmation << false;
    QTest::newRow("Yes deletes the user")
        << int(MasterRow) << fb::MsgResult::Yes << u"Удалить <Мастер> ?"_s << fb::MsgKind::Confirmation << true;
}

void TestUsrs::deleteUser()
{
    QFETCH(int, row);
    QFETCH(fb::MsgResult, answer);
    QFETCH(QString, message);
    QFETCH(fb::MsgKind, kind);
    QFETCH(bool, deleted);

    int rowsLeft = 0;
    runWindow([&](TfrmUsrs &w) {
        clickRow(grid(&w), row);
        // The answer has to be queued before the click, because the message appears while the
        // click is still being handled.
        m_dialogs->expect(answer);
        QTest::mouseClick(child<QToolButton>(&w, u"btDelUsr"_s), Qt::LeftButton);
        rowsLeft = grid(&w)->model()->rowCount();
    });
    QCOMPARE(m_dialogs->shown().size(), size_t(1));
    QCOMPARE(m_dialogs->shown().front().text, message);
    QCOMPARE(m_dialogs->shown().front().kind, kind);
    QCOMPARE(stored(u"count(*)"_s, row + 1), deleted ? u"0"_s : u"1"_s);
    QCOMPARE(rowsLeft, deleted ? 4 : 5);
}

void TestUsrs::adminRenameRefusedRestKept()
{
    QString shownName;
    runWindow([&](TfrmUsrs &w) {
        fb::DBGrid *g = grid(&w);
        // Name and password are typed into the same row without leaving it, so both are part of
        // one pending edit when the row is posted.
        typeIntoCell(g, AdminRow, 0, u"Boss"_s);
        typeIntoCell(g, AdminRow, 1, u"новый пароль"_s);
        m_dialogs->expect(fb::MsgResult::Ok);
        clickRow(g, MasterRow); // leaving the row posts it
        shownName = g->model()->index(AdminRow, 0).data().toString();
    });
    QCOMPARE(m_dialogs->texts(), QStringList{u"Пользователя <Admin> нельзя переименовать."_s});
    QCOMPARE(m_dialogs->shown().front().kind, fb::MsgKind::Information);
    QCOMPARE(shownName, u"Admin"_s);
    QCOMPARE(stored(u"UsrNm"_s, 1), u"Admin"_s);
    // Refusing the new name does not refuse the post: the name goes back to "Admin", while the
    // password typed in the same edit is stored, hashed, and the permissions stay as they were.
    const QString pwd = stored(u"UsrPwd"_s, 1);
    QVERIFY(pwd.startsWith(u"$argon2id$"_s));
    QVERIFY(Password::accepts(pwd, u"новый пароль"_s));
    QCOMPARE(stored(u"hex(UsrPrm)"_s, 1), u"7F00"_s);
}

void TestUsrs::passwordStoredAsHash_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");

    QTest::newRow("over a plain value") << int(MasterRow) << u"Новый-1"_s;
    QTest::newRow("over NULL") << int(NoRightsRow) << u"x"_s;
    QTest::newRow("over a hash") << int(HashRow) << u"пароль с пробелом "_s;
    // Clearing the password is a real change here: 'старый' must become the empty text, neither
    // kept nor turned into NULL.
    QTest::newRow("typed empty is the empty text") << int(MasterRow) << QString();
}

void TestUsrs::passwordStoredAsHash()
{
    QFETCH(int, row);
    QFETCH(QString, typed);

    QString shown;
    runWindow([&](TfrmUsrs &w) {
        QLineEdit *ed = openCell(grid(&w), row, 1);
        // The extra letter makes the editor count as changed even if the final text is empty: "x"
        // is typed as "xz" and cut back to "x", and the empty case is "z" cut back to nothing.
        typeText(ed, typed + u"z"_s);
        QTest::keyClick(ed, Qt::Key_Backspace); // typed, even when nothing is left
        QTest::keyClick(ed, Qt::Key_Return);
        shown = shownText(grid(&w), row, 1);
        QTest::mouseClick(child<QPushButton>(&w, u"BitBtn1"_s), Qt::LeftButton);
    });
    const QString pwd = stored(u"UsrPwd"_s, row + 1);
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
    if (typed.isEmpty()) {
        // Decided in SQL, where NULL and the empty text cannot be taken for each other.
        QCOMPARE(m_store->scalar(u"SELECT UsrPwd IS NOT NULL AND UsrPwd = '' FROM Usr WHERE UsrID = %1"_s.arg(row + 1)),
                 u"1"_s);
        QCOMPARE(shown, QString());
        return;
    }
    QVERIFY(pwd.startsWith(u"$argon2id$"_s));
    QVERIFY(Password::accepts(pwd, typed));
    // The letter removed with Backspace must not have found its way into the hash.
    QVERIFY(!Password::accepts(pwd, typed + u"z"_s));
    QCOMPARE(shown, u"********"_s);
}

void TestUsrs::newUser()
{
    int shownBefore = -1, currentColumn = -1, currentRow = -1;
    runWindow([&](TfrmUsrs &w) {
        fb::DBGrid *g = grid(&w);
        clickRow(g, AdminRow);
        // Starts from the password column, so finding column 0 current afterwards proves that "+"
        // moves to the name.
        g->selectionModel()->setCurrentIndex(g->model()->index(AdminRow, 1), QItemSelectionModel::NoUpdate);
        QTest::mouseClick(child<QToolButton>(&w, u"btAddUsr"_s), Qt::LeftButton);
        shownBefore = shownMask(&w);
        // With five users in rows 0 to 4, the new row comes last, as row 5.
        currentRow = g->currentIndex().row();
        currentColumn = g->currentIndex().column();
        typeText(g, u"Иван"_s); // typing into the grid opens the cell
        QTest::keyClick(cellEditor(g), Qt::Key_Return);
        // The new row is still pending at this point, and the click posts name and permissions
        // together. Box 2 is bit 0x04, stored as 04 00.
        clickBox(&w, 2); // stored at once, with the row
    });
    QCOMPARE(shownBefore, 0);
    QCOMPARE(currentRow, 5);
    QCOMPARE(currentColumn, 0);
    // quote() shows an untouched password as '' where NULL would read NULL, so this also checks
    // that a new user gets the empty text.
    QCOMPARE(m_store->scalar(u"SELECT UsrNm || '|' || quote(UsrPwd) || '|' || hex(UsrPrm) FROM Usr WHERE UsrID = 6"_s),
             u"Иван|''|0400"_s);
}

void TestUsrs::closingPostsPending_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("OK button") << true;
    QTest::newRow("close box") << false;
}

void TestUsrs::closingPostsPending()
{
    QFETCH(bool, byButton);
    runWindow([&](TfrmUsrs &w) {
        // The cell opens with the old name selected, so the typed name replaces it.
        QLineEdit *ed = openCell(grid(&w), NoRightsRow, 0);
        typeText(ed, u"Петров"_s); // still in its cell editor when the window closes
        if (byButton)
            QTest::mouseClick(child<QPushButton>(&w, u"BitBtn1"_s), Qt::LeftButton);
        else
            w.close();
    });
    QCOMPARE(stored(u"UsrNm"_s, 3), u"Петров"_s);
    // The set belongs to the data module and outlives the window, so an edit left open here would
    // reach whoever uses the set next.
    QCOMPARE(m_dm->tbUsr.state(), fb::RecordSet::State::Browse);
}

void TestUsrs::afterScrollHandedBack()
{
    int calls = 0;
    // Stands for a handler that the set's owner installed before the window opens. The window uses
    // the same hook to keep its boxes in step with the current row and must put this one back on
    // closing.
    m_dm->tbUsr.afterScroll = [&calls](fb::RecordSet &) { ++calls; };
    QList<int> followed;
    runWindow([&](TfrmUsrs &w) {
        for (int row : {HashRow, AdminRow, MasterRow}) {
            clickRow(grid(&w), row);
            followed << shownMask(&w);
        }
    });
    // Byte 0 of 40 00, 7F 00 and 01 05, in the order of the clicks: the boxes follow the rows
    // although the counter stays at 0, so the window's own handler was at work.
    QCOMPARE(followed, QList<int>({0x40, 0x7F, 0x01}));
    QCOMPARE(calls, 0);
    // The last row clicked was "Мастер", which has rows after it, so next() really moves and must
    // call the returned handler once.
    m_dm->tbUsr.next();
    QCOMPARE(calls, 1);
}

// ---------------------------------------------------------------- the before-post rule alone

void TestUsrs::postRule_data()
{
    QTest::addColumn<int>("usrId");
    QTest::addColumn<QVariant>("password"); // set by code; invalid: not touched
    QTest::addColumn<QString>("accepted");  // a password the stored value must accept
    QTest::addColumn<bool>("hashed");

    QTest::newRow("plain text set by code is hashed") << 3 << QVariant(u"код"_s) << u"код"_s << true;
    QTest::newRow("an older plain value left alone stays") << 2 << QVariant() << u"старый"_s << false;
    QTest::newRow("a hash is kept as it is") << 5 << QVariant() << HashedPassword << true;
    // An empty QString makes a valid QVariant, so postRule() does set the column here, unlike in
    // the rows with QVariant(), where it leaves the password alone.
    QTest::newRow("the empty text stays empty") << 2 << QVariant(u""_s) << QString() << false;
}

void TestUsrs::postRule()
{
    QFETCH(int, usrId);
    QFETCH(QVariant, password);
    QFETCH(QString, accepted);
    QFETCH(bool, hashed);

    const QString before = stored(u"UsrPwd"_s, usrId);
    fb::RecordSet &s = m_dm->tbUsr;
    QVERIFY(s.locate(u"UsrID"_s, usrId));
    s.edit();
    // The name is changed in all cases, so the row has something to post even when the password is
    // not touched.
    s.setValue(u"UsrNm"_s, u"Другое имя"_s);
    if (password.isValid())
        s.setValue(u"UsrPwd"_s, password);
    s.post();
    const QString pwd = stored(u"UsrPwd"_s, usrId);
    // Checks the form of the stored value apart from what it accepts: an older plain password has
    // to keep working without being converted when another column is edited.
    QCOMPARE(Password::isHash(pwd), hashed);
    QVERIFY(Password::accepts(pwd, accepted));
    if (!password.isValid())
        QCOMPARE(pwd, before);
    QCOMPARE(stored(u"UsrNm"_s, usrId), u"Другое имя"_s);
}

// ---------------------------------------------------------------- keys and clicks

void TestUsrs::passwordConfirmedBy_data()
{
    QTest::addColumn<QString>("way"); // how the user leaves the password cell
    QTest::newRow("Return") << u"Return"_s;
    QTest::newRow("Tab") << u"Tab"_s;
    QTest::newRow("Shift+Tab") << u"Shift+Tab"_s;
    QTest::newRow("Down") << u"Down"_s;
    QTest::newRow("Up") << u"Up"_s;
    QTest::newRow("click on another row") << u"click"_s;
    QTest::newRow("click on a permission") << u"box"_s;
    QTest::newRow("OK button") << u"ok"_s;
}

// Whatever way the cell is left, the typed password is what the row keeps.
void TestUsrs::passwordConfirmedBy()
{
    QFETCH(QString, way);
    // Capitals, a space, a digit and two scripts, so a letter lost or changed on the way to the
    // hash makes the password fail.
    const QString typed = u"Secret Пароль1"_s;
    runWindow([&](TfrmUsrs &w) {
        fb::DBGrid *g = grid(&w);
        QLineEdit *ed = openCell(g, MasterRow, 1);
        QCOMPARE(ed->echoMode(), QLineEdit::Password);
        QCOMPARE(ed->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, ed), int(u'*'));
        QCOMPARE(ed->text(), QString()); // the stored value is never shown
        gui::typeText(ed, typed);
        // The words "click", "box" and "ok" stand for mouse actions; any other value is read as a
        // key sequence, so "Shift+Tab" becomes Tab with the Shift modifier. A new way to leave the
        // cell needs a branch here only if it is not a key.
        if (way == u"click")
            gui::clickCell(g, LongRow, 0);
        else if (way == u"box")
            clickBox(&w, 3);
        else if (way == u"ok")
            QTest::mouseClick(child<QPushButton>(&w, u"BitBtn1"_s), Qt::LeftButton);
        else
            QTest::keyClick(ed, QKeySequence::fromString(way)[0].key(),
                            QKeySequence::fromString(way)[0].keyboardModifiers());
        // Lets queued events run before the highlight is looked at.
        QCoreApplication::processEvents();
        // The OK button has closed the window by now, so there is no grid on screen to check.
        if (w.isVisible())
            QCOMPARE(gui::highlightProblem(g), QString());
    });
    // Read after runWindow() has closed the window, so a row that is still pending after the cell
    // was left has been posted by then.
    const QString pwd = stored(u"UsrPwd"_s, MasterRow + 1);
    QVERIFY2(Password::accepts(pwd, typed), qPrintable(pwd));
    QVERIFY(pwd.startsWith(u"$argon2id$"_s));
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
}

void TestUsrs::keysInCellEditor_data()
{
    QTest::addColumn<QString>("keys"); // pressed in the name cell of "Мастер" after F2, then Return
    QTest::addColumn<QString>("name"); // stored afterwards
    QTest::newRow("Down leaves the cell, writing it") << u"Down"_s << u"Мастер"_s;
    QTest::newRow("Up") << u"Up"_s << u"Мастер"_s;
    // The cell opens with the name selected, so "a" replaces it; the bare modifiers must neither
    // close the editor nor add anything.
    QTest::newRow("Shift and Ctrl alone do nothing") << u"type:a|Shift|Control|Return"_s << u"a"_s;
    QTest::newRow("capitals and Cyrillic") << u"type:Иванов И.И.|Return"_s << u"Иванов И.И."_s;
    QTest::newRow("Ctrl+A then typing replaces") << u"type:x|Ctrl+A|type:Петров|Return"_s << u"Петров"_s;
    QTest::newRow("Escape drops the cell") << u"type:Zz|Escape"_s << u"Мастер"_s;
    // Return writes the text into the row, and Escape then cancels the row's pending change. In
    // the case before, Escape drops the text while it is still in the editor.
    QTest::newRow("Escape twice drops the row's change") << u"type:Zz|Return|Escape"_s << u"Мастер"_s;
    // Home and End also take away the initial selection, so A and Z are added around "Мастер"
    // instead of replacing it; Left and Right then just move the cursor.
    QTest::newRow("Left, Right, Home, End stay in the cell")
        << u"Home|type:A|End|type:Z|Left|Right|Return"_s << u"AМастерZ"_s;
}

void TestUsrs::keysInCellEditor()
{
    QFETCH(QString, keys);
    QFETCH(QString, name);
    runWindow([&](TfrmUsrs &w) {
        fb::DBGrid *g = grid(&w);
        openCell(g, MasterRow, 0); // opens with the name selected
        for (const QString &k : keys.split(u'|')) {
            if (k.startsWith(u"type:")) {
                gui::typeText(g, k.mid(5));
            } else {
                const QKeyCombination c = QKeySequence::fromString(k)[0];
                gui::press(g, c.key(), c.keyboardModifiers());
            }
            // Checked after each key and not just at the end, so a failure points to the key that
            // upset the highlight.
            QCoreApplication::processEvents();
            QCOMPARE(gui::highlightProblem(g), QString());
        }
        // Closing with OK posts what is pending, so the stored name below is the final outcome of
        // the keys.
        QTest::mouseClick(child<QPushButton>(&w, u"BitBtn1"_s), Qt::LeftButton);
    });
    QCOMPARE(stored(u"UsrNm"_s, MasterRow + 1), name);
}

// Random keys and clicks among the window's controls, messages answered at random.
void TestUsrs::monkey()
{
    // The fixed seed repeats the same run each time. The dialogs draw from this generator too, so
    // an extra draw in either place changes all that follows.
    std::mt19937 rng(1215);
    gui::RandomDialogs dialogs(rng);
    // A data module of its own, because m_dm is tied to the scripted dialogs, which would need an
    // answer queued for each message. The dialogs are declared before it and the window after it,
    // so each is destroyed before what it uses.
    TDM dm(*m_login, dialogs);
    attachUsrRules(dm);
    m_store->attach(dm);
    dm.OpenDatabase();
    TfrmUsrs w(dm, dialogs, *m_login, *m_img);
    int done = 0;
    QString problem;
    // The monkey can close the window, for instance through BitBtn1, so the same window is opened
    // again with the steps that are left: if the first opening used 400, the next may use 800. The
    // limit of 30 openings ends the test even if the window closes at once each time.
    for (int opening = 0; opening < 30 && done < 1200 && problem.isEmpty(); ++opening) {
        QTimer::singleShot(0, &w, [&] {
            gui::Monkey monkey(rng, &w);
            for (const char *name : {"btAddUsr", "btDelUsr", "BitBtn1", "dbgUsrs", "cgPrm0", "cgPrm2", "cgPrm6"})
                monkey.addTarget(w.findChild<QWidget *>(QLatin1String(name)));
            fb::DBGrid *g = grid(&w);
            // Gives back the first problem found, or an empty text: the grid's highlight first,
            // then the boxes against the current row, then the store.
            monkey.setCheck([&] {
                QString p = gui::highlightProblem(g);
                // The boxes always show the current row's set, whatever moved or cancelled it.
                if (p.isEmpty() && shownMask(&w) != rowMask(dm.tbUsr))
                    p = u"boxes show %1, current row holds %2"_s.arg(shownMask(&w)).arg(rowMask(dm.tbUsr));
                return p.isEmpty() ? gui::storeProblem(*m_store) : p;
            });
            problem = monkey.run(1200 - done, &done);
            // If the window is still open when run() returns, ShowUsrs() would go on waiting
            // without this.
            if (w.isVisible())
                w.reject();
        });
        // The lambda queued above runs inside this call, so `done` and `problem` are up to date
        // when the loop condition is tested again.
        w.ShowUsrs(dm.tbUsr, u"UsrPrm"_s);
    }
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Checked once more because the last closing may have posted an edit after the monkey's final
    // check.
    QCOMPARE(gui::storeProblem(*m_store), QString());
    // Whatever happened, Admin is still there under its name.
    QVERIFY(m_store->scalar(u"SELECT count(*) FROM Usr WHERE UsrNm = 'Admin'"_s).toInt() >= 1);
}

QTEST_MAIN(TestUsrs)
#include "tst_usrs.moc"
