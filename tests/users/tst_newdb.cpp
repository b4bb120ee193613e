// The new-store tool, run as a user would run it, with the password piped in.
#include "TestStore.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "users/core/Password.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The tool is built in the tools folder next to the program.
QString toolPath()
{
    return QFileInfo(QStringLiteral(FIXBENCH_EXE)).dir().filePath(u"tools/fixbench-newdb"_s);
}

// Result of one tool run. exitCode stays -1 when the tool did not start, ran out of time or
// crashed, so a test that expects 0 or 1 fails in those cases too.
struct Run {
    int exitCode = -1;
    QString err;
};

Run runTool(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(toolPath(), args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    // Gives the tool the end of its input; without it, input that has no line end could leave the
    // tool waiting until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Lets the killed process end before p is destroyed.
        p.waitForFinished();
        return r;
    }
    // exitCode() means nothing after a crash, so a crash counts as -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Reads the store through a connection of its own once the tool has ended. A missing Admin row and
// a NULL password both come back as an invalid value.
QVariant adminPassword(const QString &path)
{
    fb::Connection db;
    db.setDatabase(path);
    db.connect();
    fb::Statement st(db, u"SELECT UsrPwd FROM Usr WHERE UsrNm = 'Admin'"_s);
    if (!st.step())
        return {};
    return st.isNull(0) ? QVariant() : QVariant(st.text(0));
}

} // namespace

class TestNewDb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(toolPath()).isExecutable(), qPrintable(toolPath())); }
    void makesStoreWithHashedAdminPassword_data();
    void makesStoreWithHashedAdminPassword();
    void refusesAnExistingFile();
    void refusesAnEmptyPassword_data();
    void refusesAnEmptyPassword();
};

void TestNewDb::makesStoreWithHashedAdminPassword_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");

    QTest::newRow("one line") << "s3cret pass\n"_ba << u"s3cret pass"_s;
    QTest::newRow("line end of another system") << "s3cret\r\n"_ba << u"s3cret"_s;
    // These are UTF-8 bytes, 12 for the 6 letters, so the tool has to decode its input as UTF-8
    // for the password to match.
    QTest::newRow("no line end") << "Пароль"_ba << u"Пароль"_s;
    QTest::newRow("only the first line") << "first\nsecond\n"_ba << u"first"_s;
}

void TestNewDb::makesStoreWithHashedAdminPassword()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"new.sdb"_s);
    const Run r = runTool({path}, input);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(!r.err.contains(password), "the password must never be printed");

    const QVariant stored = adminPassword(path);
    QVERIFY(Password::isHash(stored.toString()));
    QVERIFY(Password::accepts(stored, password));
    QVERIFY(!Password::accepts(stored, password + u"x"_s));
    QVERIFY(!Password::accepts(stored, QString()));
}

void TestNewDb::refusesAnExistingFile()
{
    TestStore store;
    // A known mark in the existing store: if the tool rewrote the file, the value read back below
    // would no longer be "old".
    store.exec(u"UPDATE Usr SET UsrPwd = 'old' WHERE UsrID = 1;"_s);
    const Run r = runTool({store.path()}, "new\n"_ba);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(store.scalar(u"SELECT UsrPwd FROM Usr WHERE UsrID = 1"_s), u"old"_s);

    // No password at all makes no file either.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"none.sdb"_s);
    // Unlike the rows of refusesAnEmptyPassword_data(), not even a line end arrives here.
    QCOMPARE(runTool({path}, QByteArray()).exitCode, 1);
    QVERIFY(!QFileInfo::exists(path));
}

void TestNewDb::refusesAnEmptyPassword_data()
{
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("an empty line") << "\n"_ba;
    QTest::newRow("an empty line of another system") << "\r\n"_ba;
    // The second line must not stand in for the empty first one.
    QTest::newRow("an empty first line") << "\nsecond\n"_ba;
}

void TestNewDb::refusesAnEmptyPassword()
{
    QFETCH(QByteArray, input);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty.sdb"_s);
    const Run r = runTool({path}, input);
    QCOMPARE(r.exitCode, 1);
    // Exit code 1 also stands for other refusals, such as an existing file, so the message has to
    // show that the empty password was the reason.
    QVERIFY2(r.err.contains(u"не может быть пустым"_s), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_MAIN(TestNewDb)
#include "tst_newdb.moc"
