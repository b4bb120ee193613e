// Logging in: the permission set read from a stored row, the check of a name and
// a password on a real store, and the login window driven on real widgets.
#include "TestStore.h"

#include "app/frm_Auth.h"
#include "platform/ui/Dialogs.h"
#include "platform/widgets/Resources.h"
#include "store/frm_DM.h"
#include "users/core/Auth.h"
#include "users/core/Password.h"
#include "users/core/UsrPrm.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Admin (UsrID 1) comes with the schema; it gets a plain password here so that
// the letter case of its name can be tried.
const char *Users = R"SQL(
UPDATE Usr SET UsrPwd = 'adm' WHERE UsrID = 1;
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (2, 'Новый', '', NULL);
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (3, 'Закрытый', NULL, X'7F00');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (4, 'Plain', 'Secret1', X'0100');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (5, 'Twin', 'one', X'0100');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (6, 'Twin', 'two', X'4000');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (7, 'Same', 'p', X'0200');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (8, 'Same', 'p', X'0400');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (9, 'Hashed', NULL, X'7F05');
)SQL";

// Starts with a small letter on purpose: checkLogin_data() offers the same text with a capital one
// and expects a refusal.
const QString HashedPassword = u"пароль 9"_s;

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// Bits 0..6 of byte 0, read one by one.
int permissionMask(const TUsrPrm &p)
{
    // A stored first byte of 0x22 has bits 1 and 5 set and gives 0x22. Bit 7 is left out, so 0x80
    // gives 0, and byte 1 is not looked at.
    int mask = 0;
    for (int n = 0; n < 7; ++n)
        if (p.GetBit(0, n))
            mask |= 1 << n;
    return mask;
}

} // namespace

// Tests logging in from the stored bytes up to the real window. Qt Test calls init() and cleanup()
// around each test function and around each of its data rows, so every row starts with a new
// store, login state, dialog script and data module. Only m_hash is shared by them all.
class TestLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void permissionSet_data();
    void permissionSet();
    void passwordHash();
    void checkLogin_data();
    void checkLogin();
    void window_data();
    void window();
    void typedName_data();
    void typedName();
    void passwordShowsStars();
    void namesOfferedAbovePassword();
    void windowAgainKeepsNameAndReadsUsersAfresh();

private:
    QString m_hash; // the stored form of HashedPassword
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    // Declared last so that it is destroyed first, since it is built on references to the login
    // state and the dialogs above.
    std::unique_ptr<TDM> m_dm;
};

void TestLogin::initTestCase()
{
    fb::initResources();
    // Argon2 is slow by design, so the hash is made once here and written into each new store by
    // init().
    m_hash = Password::hash(HashedPassword);
}

void TestLogin::init()
{
    // The X'7F00' literals in Users are SQLite blobs. They work in a server run too, because
    // TestStore runs this SQL on the file and then migrates the rows.
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Users));
    // A hash holds only [A-Za-z0-9+/$=,-], so it sits safely inside a literal.
    m_store->exec(u"UPDATE Usr SET UsrPwd = '%1' WHERE UsrID = 9;"_s.arg(m_hash));
    m_login = std::make_unique<LoginState>();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    // attach() sets the engine and the path that OpenDatabase() uses, so it has to come first.
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
}

void TestLogin::cleanup()
{
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // An answer scripted with expect() that no dialog has used up fails the case, so a message
    // that should have appeared cannot go missing unnoticed.
    QCOMPARE(m_dialogs->pending(), 0);
    // The data module goes before the store, so that it is not left working on a file or a server
    // database that has been removed.
    m_dm.reset();
    m_store.reset();
}

// ---------------------------------------------------------------- permission set

void TestLogin::permissionSet_data()
{
    QTest::addColumn<QByteArray>("stored"); // loaded into a 2-byte set
    QTest::addColumn<bool>("setByte");      // the step: SetByte, else GetBit
    QTest::addColumn<int>("byteNo");
    QTest::addColumn<int>("bitOrValue");
    QTest::addColumn<bool>("returned");
    QTest::addColumn<int>("permissions"); // mask of permissions 0..6 afterwards
    QTest::addColumn<QByteArray>("saved");

    // The next four rows ask for positions just outside a set of two bytes with eight bits each:
    // the call returns false and the set stays as loaded. SetByte has a row of its own below.
    QTest::newRow("bit 8 is out of range") << hex("FFFF") << false << 0 << 8 << false << 0x7F << hex("FFFF");
    QTest::newRow("bit -1 is out of range") << hex("FFFF") << false << 0 << -1 << false << 0x7F << hex("FFFF");
    QTest::newRow("byte 2 is out of range") << hex("FFFF") << false << 2 << 0 << false << 0x7F << hex("FFFF");
    QTest::newRow("byte -1 is out of range") << hex("FFFF") << false << -1 << 0 << false << 0x7F << hex("FFFF");
    QTest::newRow("SetByte on byte 2 is refused") << hex("0100") << true << 2 << 255 << false << 0x01 << hex("0100");
    // Only input of exactly two bytes is taken. Longer or shorter input clears the set; it is
    // neither cut nor padded, so 7F0000 does not end up as 7F00.
    QTest::newRow("3 bytes read as nothing") << hex("7F0000") << false << 0 << 0 << false << 0 << hex("0000");
    QTest::newRow("1 byte reads as nothing") << hex("7F") << false << 0 << 0 << false << 0 << hex("0000");
    QTest::newRow("empty reads as nothing") << QByteArray() << false << 0 << 0 << false << 0 << hex("0000");
    QTest::newRow("7F00 grants all seven") << hex("7F00") << false << 0 << 6 << true << 0x7F << hex("7F00");
    QTest::newRow("0100 grants 0 only") << hex("0100") << false << 0 << 0 << true << 0x01 << hex("0100");
    QTest::newRow("4000 grants 6 only") << hex("4000") << false << 0 << 6 << true << 0x40 << hex("4000");
    // Bit 7 can be read, so GetBit returns true, but it lies outside the seven permissions and the
    // mask stays 0.
    QTest::newRow("bit 7 grants nothing") << hex("8000") << false << 0 << 7 << true << 0 << hex("8000");
    // Setting byte 0 to 08 turns 0105 into 0805: the second byte carries no permission in the mask
    // but must survive loading, changing and saving.
    QTest::newRow("byte 1 read as 5 is written back as 5")
        << hex("0105") << true << 0 << 0x08 << true << 0x08 << hex("0805");
}

void TestLogin::permissionSet()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, setByte);
    QFETCH(int, byteNo);
    QFETCH(int, bitOrValue);
    QFETCH(bool, returned);
    QFETCH(int, permissions);
    QFETCH(QByteArray, saved);

    TUsrPrm prm(2);
    prm.SetByte(0, 0x33); // whatever was there before the load must not survive it
    prm.LoadFromStream(stored);
    // Each data row takes one step, a write or a read, and the checks below look at the set after
    // that step.
    const bool r = setByte ? prm.SetByte(byteNo, uint8_t(bitOrValue)) : prm.GetBit(byteNo, bitOrValue);
    QCOMPARE(r, returned);
    QCOMPARE(permissionMask(prm), permissions);
    // The buffer starts with other content to show that saving replaces it and does not append to
    // it.
    QByteArray out("junk");
    prm.SaveToStream(out);
    QCOMPARE(out, saved);
}

// ---------------------------------------------------------------- passwords and the check

void TestLogin::passwordHash()
{
    QVERIFY(m_hash.startsWith(u"$argon2id$"_s));
    // isHash() is what tells a hashed value in UsrPwd from a plain one, as the column holds both
    // kinds.
    QVERIFY(Password::isHash(m_hash));
    QVERIFY(m_hash.size() <= 255);
    QVERIFY(!m_hash.contains(u'\n'));
    // A fresh salt every time: the same password never gives the same text.
    QVERIFY(Password::hash(HashedPassword) != m_hash);
    // The bare word without the dollar signs could be somebody's plain password, so it must not be
    // taken for a hash.
    QVERIFY(!Password::isHash(u"argon2id"_s));
}

void TestLogin::checkLogin_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("prm");

    // The login succeeds with an empty permission value because UsrPrm is NULL in this user's row.
    QTest::newRow("empty stored password takes the empty one") << u"Новый"_s << QString() << true << QByteArray();
    QTest::newRow("empty stored password refuses text") << u"Новый"_s << u"x"_s << false << QByteArray();
    // NULL and empty text differ: an empty stored password lets the empty one in, while NULL lets
    // nothing in. The next row makes sure that NULL is not compared as the word itself.
    QTest::newRow("NULL stored password refuses the empty one") << u"Закрытый"_s << QString() << false << QByteArray();
    QTest::newRow("NULL stored password refuses text") << u"Закрытый"_s << u"NULL"_s << false << QByteArray();
    QTest::newRow("plain value, exact text") << u"Plain"_s << u"Secret1"_s << true << hex("0100");
    QTest::newRow("plain value, other letter case") << u"Plain"_s << u"secret1"_s << false << QByteArray();
    QTest::newRow("plain value, trailing blank") << u"Plain"_s << u"Secret1 "_s << false << QByteArray();
    QTest::newRow("name as stored") << u"Admin"_s << u"adm"_s << true << hex("7F00");
    QTest::newRow("name in other letter case") << u"admin"_s << u"adm"_s << false << QByteArray();
    QTest::newRow("name with a trailing blank") << u"Plain "_s << u"Secret1"_s << false << QByteArray();
    QTest::newRow("unknown name") << u"Nobody"_s << QString() << false << QByteArray();
    // Names need not be unique. Both Twin rows can log in, so the check has to go on past a row of
    // that name whose password does not match, and the permissions come from the row that did.
    QTest::newRow("first twin by its password") << u"Twin"_s << u"one"_s << true << hex("0100");
    QTest::newRow("second twin by its password") << u"Twin"_s << u"two"_s << true << hex("4000");
    // Users 7 and 8 share both name and password; the result carries 0200 from user 7, not 0400
    // from user 8.
    QTest::newRow("both rows accept: the first wins") << u"Same"_s << u"p"_s << true << hex("0200");
    QTest::newRow("hash accepts its password") << u"Hashed"_s << HashedPassword << true << hex("7F05");
    QTest::newRow("hash refuses another") << u"Hashed"_s << u"Пароль 9"_s << false << QByteArray();
    QTest::newRow("hash refuses the empty password") << u"Hashed"_s << QString() << false << QByteArray();
}

void TestLogin::checkLogin()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QByteArray, prm);

    // The leading :: is needed because the test slot of the same name hides the free function.
    const LoginResult r = ::checkLogin(*m_dm, name, password);
    QCOMPARE(r.ok, ok);
    // A refusal hands back neither name nor permissions, so a caller that overlooks ok gets
    // nothing to work with.
    QCOMPARE(r.name, ok ? name : QString());
    QCOMPARE(r.prm, prm);
    // The query must be closed after a refusal as well as after a success, or it would stay open
    // on the shared data module.
    QVERIFY(!m_dm->qrAuth.isOpen());
}

// ---------------------------------------------------------------- the window

namespace {

// Finds a control by object name and type. A missing one ends the whole run through qFatal(),
// since the callers use the pointer without a check.
template <class T> T *child(QWidget *w, const char *name)
{
    auto *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// Runs `drive` once the modal window is up; whatever happens in it, the window is
// closed afterwards so that a failed check cannot leave the test hanging.
void whenShown(TfrmAuth &w, std::function<void()> drive)
{
    // The timer can fire only when an event loop runs, which here is the one inside the modal
    // ShowLogin(), so whenShown() has to be called before it. A failed check in drive returns from
    // that lambda only, and the reject() below still runs. Callers may capture their locals by
    // reference, because ShowLogin() does not return until the window has closed.
    QTimer::singleShot(0, &w, [&w, drive = std::move(drive)] {
        QVERIFY(w.isVisible());
        drive();
        if (w.isVisible())
            w.reject();
    });
}

// Keys go where the system sends them: to an open pop-up list, else to the focused control.
QWidget *keyTarget()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

// Types text of any script, one key at a time (keyClicks knows Latin-1 only).
void typeText(const QString &text)
{
    // The target is looked up again for each character, because the first one typed may open the
    // list of names and move the keys there. The character travels as the event's text, so the key
    // code does not matter.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, keyTarget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(keyTarget(), key, modifiers);
}

void choose(TfrmAuth &w, const QString &name)
{
    auto *cb = child<QComboBox>(&w, "lcbNm");
    // With names that occur twice this picks the first entry. A name that is not listed gives -1,
    // which leaves nothing selected.
    cb->setCurrentIndex(cb->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace

void TestLogin::window_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("permissions"); // CurUsrPrm afterwards; it starts as 0x22

    // 0x22 is what the test puts in before the window opens, so finding it afterwards shows that a
    // refused or cancelled login left the current permissions alone.
    QTest::newRow("wrong password: message, another try, fields kept")
        << u"Plain"_s << u"wrong"_s << u"btOk"_s << QString() << 0x22;
    QTest::newRow("right password returns the name") << u"Plain"_s << u"Secret1"_s << u"btOk"_s << u"Plain"_s << 0x01;
    // NULL permissions have to become 0; if 0x22 were still there, the new user would have
    // inherited the rights of whoever was logged in before.
    QTest::newRow("empty password of a new user") << u"Новый"_s << QString() << u"btOk"_s << u"Новый"_s << 0;
    QTest::newRow("Выход returns nothing") << u"Plain"_s << u"Secret1"_s << u"btCancel"_s << QString() << 0x22;
}

void TestLogin::window()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, button);
    QFETCH(QString, result);
    QFETCH(int, permissions);

    // An empty result has two causes, a refused password or a cancelled window; only the first one
    // brings a message and keeps the window open.
    const bool refused = button == u"btOk"_s && result.isEmpty();
    m_login->CurUsrNm = u"Someone"_s;
    m_login->CurUsrPrm.SetByte(0, 0x22);
    TfrmAuth w(*m_dm, *m_dialogs, *m_login);
    bool stayedOpen = false;
    whenShown(w, [&] {
        QCOMPARE(w.windowTitle(), u"Авторизация - Fixbench"_s);
        choose(w, name);
        QTest::keyClicks(child<QLineEdit>(&w, "edPwd"), password);
        // Scripted before the click, because the message is raised and answered while the click is
        // being handled.
        if (refused)
            m_dialogs->expect(fb::MsgResult::Ok);
        // The right password or btCancel closes the window here, so the steps after the check
        // below apply to a refusal only.
        QTest::mouseClick(child<QPushButton>(&w, button.toLatin1().constData()), Qt::LeftButton);
        if (!refused)
            return;
        stayedOpen = w.isVisible();
        QCOMPARE(child<QComboBox>(&w, "lcbNm")->currentText(), name);
        QCOMPARE(child<QLineEdit>(&w, "edPwd")->text(), password);
        // The window is still waiting for another try, and cancelling is what makes ShowLogin()
        // return the empty text.
        QTest::mouseClick(child<QPushButton>(&w, "btCancel"), Qt::LeftButton);
    });
    // The lambda above runs inside this call, so stayedOpen has its value only from here on.
    QCOMPARE(w.ShowLogin(), result);
    QVERIFY(!w.isVisible());
    QCOMPARE(stayedOpen, refused);
    QCOMPARE(permissionMask(m_login->CurUsrPrm), permissions);
    QCOMPARE(m_login->CurUsrNm, u"Someone"_s); // the caller stores the name
    if (refused) {
        QCOMPARE(m_dialogs->shown().size(), size_t(1));
        const fb::ShownMessage &m = m_dialogs->shown().front();
        QCOMPARE(m.text, u"Неверное имя пользователя или пароль."_s);
        QCOMPARE(int(m.kind), int(fb::MsgKind::Warning));
        QCOMPARE(int(m.buttons), int(fb::MsgButtons::Ok));
    } else {
        QVERIFY(m_dialogs->shown().empty());
    }
}

void TestLogin::typedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("result"); // empty: refused

    QTest::newRow("admin in lower case is not Admin") << u"admin"_s << u"adm"_s << QString();
    QTest::newRow("Admin as stored") << u"Admin"_s << u"adm"_s << u"Admin"_s;
    // The list offers Admin for this start, but the login has to use the text as typed and not
    // complete it.
    QTest::newRow("the start of a name is not the name") << u"Adm"_s << u"adm"_s << QString();
    QTest::newRow("a trailing blank counts") << u"Plain "_s << u"Secret1"_s << QString();
    QTest::newRow("a Cyrillic name") << u"Новый"_s << QString() << u"Новый"_s;
}

// The name is typed over the one offered, Tab goes on to the password, Return logs in.
void TestLogin::typedName()
{
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(QString, result);

    TfrmAuth w(*m_dm, *m_dialogs, *m_login);
    // Values are carried out of the lambda and compared after ShowLogin(), where a failed check
    // ends the test function itself.
    QString nameAfter, passwordAfter;
    bool stayedOpen = false;
    whenShown(w, [&] {
        // Focus is given only in an active window; before that keyTarget() could return null and
        // the keys would have nowhere to go.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *cb = child<QComboBox>(&w, "lcbNm");
        QCOMPARE(cb->currentText(), u"Admin"_s); // offered at the first login
        QVERIFY2(cb->isEditable(), "the name is typed");
        QTest::mouseClick(cb->lineEdit(), Qt::LeftButton);
        // Selects the offered name so that the first typed character replaces it. Without this the
        // text would be added to Admin.
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText(typed);
        pressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&w, "edPwd"));
        typeText(password);
        if (result.isEmpty())
            m_dialogs->expect(fb::MsgResult::Ok, u"Неверное имя пользователя или пароль."_s);
        pressKey(Qt::Key_Return);
        // Read here because whenShown() closes a window that is still open as soon as this lambda
        // ends.
        stayedOpen = w.isVisible();
        nameAfter = cb->currentText();
        passwordAfter = child<QLineEdit>(&w, "edPwd")->text();
    });
    QCOMPARE(w.ShowLogin(), result);
    QCOMPARE(stayedOpen, result.isEmpty());
    QCOMPARE(nameAfter, typed);
    QCOMPARE(passwordAfter, password);
    QCOMPARE(m_dialogs->shown().size(), size_t(result.isEmpty() ? 1 : 0));
}

// The names offered while typing never lie over the password box: a click there closes
// the list (as a click beside any pop-up does), the next one reaches the password, and
// the typed name stays as it was. The click that meets the list goes through the window,
// as the system sends it, so the list sees it.
void TestLogin::namesOfferedAbovePassword()
{
    TfrmAuth w(*m_dm, *m_dialogs, *m_login);
    QRect list, name, password;
    // Both start at the value that fails the checks below, so a lambda that stops early cannot
    // pass the test.
    bool listShown = false, listAfter = true;
    QString nameAfter, passwordAfter;
    whenShown(w, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *cb = child<QComboBox>(&w, "lcbNm");
        auto *pwd = child<QLineEdit>(&w, "edPwd");
        // Sends the click to the native window at the control's centre, mapped to window
        // coordinates. A click sent straight to the widget would bypass the open list.
        const auto clickOn = [&w](QWidget *c) {
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, c->mapTo(&w, c->rect().center()));
        };
        clickOn(cb->lineEdit());
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText(u"Tw"_s);
        QWidget *popup = cb->completer()->popup();
        listShown = popup->isVisible();
        // A pop-up's geometry is in screen coordinates, so the two boxes are mapped to the screen
        // as well before they are compared.
        list = popup->geometry();
        name = QRect(cb->mapToGlobal(QPoint(0, 0)), cb->size());
        password = QRect(pwd->mapToGlobal(QPoint(0, 0)), pwd->size());
        clickOn(pwd);
        listAfter = popup->isVisible();
        // A desktop gives the activation back once the list is gone; the offscreen one does not.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        if (QApplication::focusWidget() != pwd) // the list is gone: a plain click on the box
            QTest::mouseClick(pwd, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), pwd);
        typeText(u"one"_s);
        nameAfter = cb->currentText();
        passwordAfter = pwd->text();
    });
    // Nobody presses a button here: whenShown() rejects the window, and that gives the empty name.
    QCOMPARE(w.ShowLogin(), QString());
    QVERIFY(listShown);
    // QRect::bottom() is the last row inside the rectangle, so a list that just touches the name
    // box passes: top 100 and height 40 give 139, below a name box at 140.
    QVERIFY2(list.bottom() < name.top() && !list.intersects(password),
             qPrintable(u"list at %1,%2 %3x%4; name box at %5,%6; password box at %7,%8"_s.arg(list.x())
                            .arg(list.y())
                            .arg(list.width())
                            .arg(list.height())
                            .arg(name.x())
                            .arg(name.y())
                            .arg(password.x())
                            .arg(password.y())));
    QVERIFY(!listAfter);
    // The click that closed the list must not have put one of the offered names in place of the
    // typed text.
    QCOMPARE(nameAfter, u"Tw"_s);
    QCOMPARE(passwordAfter, u"one"_s);
}

void TestLogin::passwordShowsStars()
{
    TfrmAuth w(*m_dm, *m_dialogs, *m_login);
    QString shown;
    whenShown(w, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // No click comes before this: the window opens with the focus already in the password box.
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&w, "edPwd"));
        typeText(u"Пароль 1"_s);
        // displayText() is what the user sees, while text() would give the password itself. Six
        // letters, a blank and a digit make eight stars.
        shown = child<QLineEdit>(&w, "edPwd")->displayText();
    });
    QCOMPARE(w.ShowLogin(), QString());
    QCOMPARE(shown, u"********"_s);
}

void TestLogin::windowAgainKeepsNameAndReadsUsersAfresh()
{
    // The same window object is shown twice, because the point is what it keeps and what it reads
    // again between two logins.
    TfrmAuth w(*m_dm, *m_dialogs, *m_login);
    QStringList listed;
    whenShown(w, [&] {
        auto *cb = child<QComboBox>(&w, "lcbNm");
        for (int i = 0; i < cb->count(); ++i)
            listed << cb->itemText(i);
        // Picks the first Twin, user 5, whose password is another one. The password typed next
        // belongs to user 6, so 0x40 below shows that the permissions follow the matching row and
        // not the chosen entry.
        choose(w, u"Twin"_s);
        QTest::keyClicks(child<QLineEdit>(&w, "edPwd"), u"two"_s);
        QTest::mouseClick(child<QPushButton>(&w, "btOk"), Qt::LeftButton);
    });
    QCOMPARE(w.ShowLogin(), u"Twin"_s);
    QCOMPARE(permissionMask(m_login->CurUsrPrm), 0x40);
    // Every row, by name; rows sharing a name are each listed.
    QCOMPARE(listed, QStringList({u"Admin"_s, u"Hashed"_s, u"Plain"_s, u"Same"_s, u"Same"_s, u"Twin"_s, u"Twin"_s,
                                  u"Закрытый"_s, u"Новый"_s}));

    // A user added since shows up; the name chosen last is still chosen; the password is gone.
    m_store->exec(u"INSERT INTO Usr(UsrID, UsrNm, UsrPwd) VALUES (10, 'Ahead', '');"_s);
    // The row was written through a separate connection, so the open table has to be read again
    // before the window can list it.
    m_dm->tbUsr.reopen();
    QString shownName, shownPassword;
    bool added = false;
    whenShown(w, [&] {
        auto *cb = child<QComboBox>(&w, "lcbNm");
        added = cb->findText(u"Ahead"_s) >= 0;
        // Nothing has been chosen in this second showing, so the name found here is the one left
        // from the first login.
        shownName = cb->currentText();
        shownPassword = child<QLineEdit>(&w, "edPwd")->text();
        QTest::mouseClick(child<QPushButton>(&w, "btCancel"), Qt::LeftButton);
    });
    QCOMPARE(w.ShowLogin(), QString());
    QVERIFY(added);
    QCOMPARE(shownName, u"Twin"_s);
    QVERIFY(shownPassword.isEmpty());
    QCOMPARE(permissionMask(m_login->CurUsrPrm), 0x40); // giving up changes nothing

    // Nothing in the fixed-size window is squeezed below what it needs.
    QCOMPARE(w.size(), QSize(320, 106));
    for (const char *name : {"Image1", "Label1", "Label2", "lcbNm", "edPwd", "btOk", "btCancel"}) {
        auto *c = child<QWidget>(&w, name);
        // Positions are mapped to the window, so the check also holds for a control nested in
        // another widget. The control's name is passed as the failure message, to show which one
        // does not fit.
        QVERIFY2(w.rect().contains(QRect(c->mapTo(&w, QPoint(0, 0)), c->size())), name);
        QVERIFY2(c->height() >= c->minimumSizeHint().height(), name);
        QVERIFY2(c->width() >= c->minimumSizeHint().width(), name);
    }
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
