// The About window: the version of this build, the home page address (built in or
// from the settings file beside the executable) and what a click on it does.
#include "app/frm_About.h"
#include "platform/ui/DesktopShell.h"
#include "platform/ui/Dialogs.h"
#include "platform/widgets/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A desktop that opens nothing: it records what it was asked and answers as told.
class FakeShell : public fb::DesktopShell {
public:
    // The answer openUrl gives. While it is false, `reason` is handed to the caller as well.
    bool opens = true;
    QString reason;
    QList<QUrl> asked;

    // The address is recorded before the answer is chosen, so a refused request still counts in
    // `asked`. `why` is written on refusal alone and keeps the caller's text on success.
    bool openUrl(const QUrl &url, QString &why) override
    {
        asked << url;
        if (!opens)
            why = reason;
        return opens;
    }
};

// The path lies beside the running test executable, so the rows share one file. That is why it is
// removed both before and after each of them.
QString settingsFile()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"fixbench.ini"_s);
}

// A missing label ends the whole run through qFatal, so callers use the result without a null
// check.
QLabel *label(QWidget *w, const char *name)
{
    auto *l = w->findChild<QLabel *>(QLatin1String(name));
    if (!l)
        qFatal("no label %s", name);
    return l;
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    // A run that was killed may have left its file behind, and that would change the address the
    // next window shows. Removing a file that is not there does no harm.
    void init() { QFile::remove(settingsFile()); }
    void cleanup();

    void versionShownEachTime();
    void link_data();
    void link();
    void homePage_data();
    void homePage();

private:
    // Shows the window modally and runs `drive` once it is up; it is closed afterwards in any case.
    void runWindow(TfrmAbout &w, std::function<void()> drive);

    fb::ScriptedDialogs m_dialogs;
    FakeShell m_shell;
};

// Qt Test calls this after every data row. The file goes first because a failed check returns from
// the function at once and would skip the removal.
void TestAbout::cleanup()
{
    QFile::remove(settingsFile());
    QVERIFY2(m_dialogs.problems().isEmpty(), qPrintable(m_dialogs.problems().join(u'\n')));
    // An answer queued with expect() but never used means that a message the test counted on did
    // not appear.
    QCOMPARE(m_dialogs.pending(), 0);
    m_dialogs.clear();
    // A new fake forgets the recorded addresses and accepts links again, so a refusing row does
    // not affect the next one.
    m_shell = FakeShell();
}

// exec() blocks, so the work is queued beforehand with a zero timer and runs inside the window's
// own event loop. Capturing locals by reference works because exec() returns before they go out of
// scope.
void TestAbout::runWindow(TfrmAbout &w, std::function<void()> drive)
{
    bool ran = false;
    QTimer::singleShot(0, &w, [&] {
        ran = w.isVisible();
        if (ran)
            drive();
        // `drive` may have closed the window already. If it did not, reject() ends exec(), which
        // would otherwise wait forever.
        if (w.isVisible())
            w.reject();
    });
    w.exec();
    // A failure here returns from this helper alone and the calling test goes on, so callers start
    // their flags at false and check them afterwards.
    QVERIFY(ran);
}

// The same window object is shown twice, which proves that the version is filled in at each
// showing and not just at construction.
void TestAbout::versionShownEachTime()
{
    TfrmAbout w(m_dialogs, m_shell);
    QStringList versions;
    bool closedByOk = false;
    for (int i = 0; i < 2; ++i) {
        runWindow(w, [&] {
            versions << label(&w, "lbVer")->text();
            QTest::mouseClick(w.findChild<QPushButton *>(u"btOk"_s), Qt::LeftButton);
            // Read inside the callback, because runWindow closes a window that is still open and
            // would hide a button that does nothing.
            closedByOk = !w.isVisible();
        });
        QVERIFY(closedByOk);
        label(&w, "lbVer")->clear(); // the second showing must read it again
    }
    QCOMPARE(versions, QStringList({QStringLiteral(FIXBENCH_VERSION), QStringLiteral(FIXBENCH_VERSION)}));
    // Two empty labels would equal an empty version macro, so the comparison above is not enough
    // alone.
    QVERIFY(!versions.front().isEmpty());
    QCOMPARE(w.windowTitle(), u"О программе"_s);
    QCOMPARE(w.size(), QSize(307, 290));
    QCOMPARE(label(&w, "Label3")->text(), u"Fixbench"_s);
    QCOMPARE(label(&w, "Label2")->text(), u"ПО для сервисного центра или мастерской."_s);
    QCOMPARE(label(&w, "Label1")->text(), u"Версия:"_s);
    QCOMPARE(label(&w, "Label6")->text(), u"Страничка программы:"_s);
    QLabel *url = label(&w, "lbURL");
    QCOMPARE(url->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(url->font().underline());
}

void TestAbout::link_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("message"); // empty: none

    QTest::newRow("the desktop opens it") << true << QString() << QString();
    QTest::newRow("the desktop fails with its reason")
        << false << u"нет программы для веб-адресов"_s
        << u"Не удалось открыть ссылку.\n\rСистема сообщает об ошибке: нет программы для веб-адресов."_s;
}

void TestAbout::link()
{
    QFETCH(bool, opens);
    QFETCH(QString, reason);
    QFETCH(QString, message);

    m_shell.opens = opens;
    m_shell.reason = reason;
    // The answer must be queued before the window runs. In the row without a message nothing is
    // queued, and cleanup() then finds nothing pending.
    if (!message.isEmpty())
        m_dialogs.expect(fb::MsgResult::Ok);
    TfrmAbout w(m_dialogs, m_shell);
    bool stayedOpen = false;
    runWindow(w, [&] {
        QTest::mouseClick(label(&w, "lbURL"), Qt::LeftButton);
        stayedOpen = w.isVisible();
    });
    QVERIFY(stayedOpen);
    // Exactly one request is expected in both rows: a refusal neither repeats the request nor
    // drops it.
    QCOMPARE(m_shell.asked, QList<QUrl>{QUrl(QStringLiteral(FIXBENCH_HOME_URL))});
    if (message.isEmpty()) {
        QVERIFY(m_dialogs.shown().empty());
        return;
    }
    QCOMPARE(m_dialogs.texts(), QStringList{message});
    QCOMPARE(m_dialogs.shown().front().kind, fb::MsgKind::Warning);
    QCOMPARE(m_dialogs.shown().front().buttons, fb::MsgButtons::Ok);
}

void TestAbout::homePage_data()
{
    QTest::addColumn<QByteArray>("settings"); // empty: no settings file
    QTest::addColumn<QString>("address");

    const QString builtIn = QStringLiteral(FIXBENCH_HOME_URL);
    QTest::newRow("no settings file: the address built in") << QByteArray() << builtIn;
    QTest::newRow("the file names another address")
        << QByteArray("[General]\nHomePage=https://service.example.net/fixbench\n")
        << u"https://service.example.net/fixbench"_s;
    QTest::newRow("the file without the key") << QByteArray("[General]\nOther=1\n") << builtIn;
    // A key that is present but empty counts the same as a missing key: the built-in address is
    // used.
    QTest::newRow("an empty value") << QByteArray("[General]\nHomePage=\n") << builtIn;
}

void TestAbout::homePage()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, address);

    // Empty bytes leave the file uncreated, which is a different case from a file that lacks the
    // key.
    if (!settings.isEmpty()) {
        // The file closes at the end of this block, so its text is on disk before the window is
        // constructed.
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(settings);
    }
    TfrmAbout w(m_dialogs, m_shell);
    QString shown;
    runWindow(w, [&] {
        shown = label(&w, "lbURL")->text();
        QTest::mouseClick(label(&w, "lbURL"), Qt::LeftButton);
    });
    QCOMPARE(shown, address);
    // The label text and the opened address are compared separately, so a window that shows one
    // address and opens another fails.
    QCOMPARE(m_shell.asked, QList<QUrl>{QUrl(address)});
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
