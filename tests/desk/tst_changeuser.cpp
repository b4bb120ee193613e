// The change of user from the main window, with the login window driven as a user would.
#include "TestStore.h"
#include "TestWindows.h"

#include "app/frm_Auth.h"
#include "desk/frm_Main.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "store/frm_DM.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// One visit of the login window: the name, the password, and the button pressed.
struct Visit {
    QString name;
    QString password;
    QString button; // "btOk" or "btCancel"
};

} // namespace

// The desk's windows here: the login window alone.
class LoginWindows : public TestWindows {
public:
    explicit LoginWindows(TfrmAuth &auth) : m_auth(auth) {}
    QString ShowLogin() override { return m_auth.ShowLogin(); }

private:
    TfrmAuth &m_auth;
};

class TestChangeUser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void loop_data();
    void loop();

private:
    // Answers the login window each time it shows, in order.
    void driveLogins(TfrmAuth *auth, QList<Visit> visits, QStringList *seenNames, QStringList *seenPasswords);
};

void TestChangeUser::driveLogins(TfrmAuth *auth, QList<Visit> visits, QStringList *seenNames,
                                 QStringList *seenPasswords)
{
    if (visits.isEmpty())
        return;
    QTimer::singleShot(50, auth, [=, this] {
        if (!auth->isVisible()) { // not up yet: try again shortly
            driveLogins(auth, visits, seenNames, seenPasswords);
            return;
        }
        QList<Visit> rest = visits;
        const Visit v = rest.takeFirst();
        auto *cb = auth->findChild<QComboBox *>(QStringLiteral("lcbNm"));
        auto *pwd = auth->findChild<QLineEdit *>(QStringLiteral("edPwd"));
        seenNames->append(cb->currentText());
        seenPasswords->append(pwd->text());
        cb->setCurrentIndex(cb->findText(v.name));
        pwd->setText(v.password);
        driveLogins(auth, rest, seenNames, seenPasswords);
        QTest::mouseClick(auth->findChild<QPushButton *>(v.button), Qt::LeftButton);
    });
}

void TestChangeUser::loop_data()
{
    QTest::addColumn<QList<Visit>>("visits");
    QTest::addColumn<QList<fb::MsgResult>>("exitAnswers");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("shown");

    QTest::newRow("to a user without the editor")
        << QList<Visit>{{"Петров", "", "btOk"}} << QList<fb::MsgResult>{} << "Fixbench - [Петров]" << false << true;
    QTest::newRow("wrong password, then right") << QList<Visit>{{"Admin", "x", "btOk"}, {"Admin", "", "btOk"}}
                                                << QList<fb::MsgResult>{} << "Fixbench - [Admin]" << true << true;
    QTest::newRow("given up, No, then Admin")
        << QList<Visit>{{"Admin", "", "btCancel"}, {"Admin", "", "btOk"}} << QList<fb::MsgResult>{fb::MsgResult::No}
        << "Fixbench - [Admin]" << true << true;
    QTest::newRow("given up, Yes: the program ends")
        << QList<Visit>{{"Admin", "", "btCancel"}} << QList<fb::MsgResult>{fb::MsgResult::Yes} << QString() << false
        << false;
}

void TestChangeUser::loop()
{
    QFETCH(QList<Visit>, visits);
    QFETCH(QList<fb::MsgResult>, exitAnswers);
    QFETCH(QString, caption);
    QFETCH(bool, editor);
    QFETCH(bool, shown);

    // Петров may not edit templates; everybody's password is empty in the demo shop.
    TestStore store(QStringLiteral("UPDATE Usr SET UsrPrm = X'0100' WHERE UsrNm = 'Петров';"), true);
    LoginState login;
    fb::ScriptedDialogs dialogs;
    fb::ImgLst img;
    TDM dm(login, dialogs);
    store.attach(dm);
    dm.OpenDatabase();
    TfrmAuth auth(dm, dialogs, login);
    LoginWindows windows(auth);
    TfrmMain main(dm, dialogs, login, img, windows);
    login.applyAdminRule();
    main.ApplyUsrPrm();
    main.show();
    QVERIFY(main.button("btEdRpt")->isEnabled());

    for (const Visit &v : visits)
        if (v.button == QLatin1String("btOk") && v.password == QLatin1String("x"))
            dialogs.expect(fb::MsgResult::Ok, QStringLiteral("Неверное имя пользователя или пароль."));
    for (fb::MsgResult a : exitAnswers)
        dialogs.expect(a, QStringLiteral("Вы действительно хотите выйти из Fixbench ?"));

    QStringList names, passwords;
    driveLogins(&auth, visits, &names, &passwords);
    QTest::mouseClick(main.button("btLogOut"), Qt::LeftButton);

    QVERIFY2(dialogs.problems().isEmpty(), qPrintable(dialogs.problems().join(u'\n')));
    QCOMPARE(dialogs.pending(), 0);
    QCOMPARE(main.isVisible(), shown);
    // The window opens with the previous name and an empty password; after a wrong
    // password it stays up with both fields kept.
    QCOMPARE(names.first(), QStringLiteral("Admin"));
    QVERIFY(passwords.first().isEmpty());
    if (!shown)
        return;
    QCOMPARE(main.windowTitle(), caption);
    QCOMPARE(main.button("btEdRpt")->isEnabled(), editor);
}

QTEST_MAIN(TestChangeUser)
#include "tst_changeuser.moc"
