// Start-up failures, run against the real executable with bad store files.
#include "TestStore.h"

#include "app/Application.h"
#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <new>
#include <stdexcept>

// Two levels are covered: whole runs of the executable against a bad store, and direct calls of
// the start-up guard with a callback that throws.
class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedStore_data();
    void refusedStore();
    void startupStepStopsEveryException_data();
    void startupStepStopsEveryException();
    void shippedProgramHasNoMessageLog();
};

// `kind` tells refusedStore() what to put in the store's place: "missing" puts nothing there,
// "directory" and "garbage" name special cases, and the text after "sql:" is run on a freshly
// created store. `expected` is a fragment of the single log line.
void TestStartup::refusedStore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no file") << "missing"
                             << "Warning|Fixbench|База данных не найдена.";
    // Something with the right name exists here, yet the answer is the same as for a missing file.
    QTest::newRow("a directory in its place") << "directory"
                                              << "Warning|Fixbench|База данных не найдена.";
    // The fragment is SQLite's own error text, so the row also checks that the cause is passed on
    // to the user.
    QTest::newRow("not a database") << "garbage"
                                    << "file is not a database";
    QTest::newRow("no DBInfo table") << "sql:DROP TABLE DBInfo;"
                                     << "Warning|Fixbench|Ошибка подключения к БД.";
    QTest::newRow("DBInfo without DBVer") << "sql:DROP TABLE DBInfo; CREATE TABLE DBInfo (x TEXT);"
                                          << "Warning|Fixbench|Ошибка подключения к БД.";
    QTest::newRow("other version") << "sql:UPDATE DBInfo SET DBVer='20150419';"
                                   << "Warning|Fixbench|Неверная версия БД.";
    QTest::newRow("empty version") << "sql:UPDATE DBInfo SET DBVer='';"
                                   << "Warning|Fixbench|Неверная версия БД.";
    QTest::newRow("NULL version") << "sql:UPDATE DBInfo SET DBVer=NULL;"
                                  << "Warning|Fixbench|Неверная версия БД.";
    // '1' is inserted first and '20150418' second. The refusal shows that a later row does not
    // rescue the store.
    QTest::newRow("judged by the first row")
        << "sql:DELETE FROM DBInfo; INSERT INTO DBInfo(DBVer) VALUES ('1'), ('20150418');"
        << "Warning|Fixbench|Неверная версия БД.";
    // DBInfo is left intact here, so the version check has nothing to object to and the failure
    // comes from a table needed afterwards.
    QTest::newRow("missing table of a record set") << "sql:DROP TABLE Wrk;"
                                                   << "no such table: Wrk";
}

// Prepares the store for the row, runs the program to its end and requires exactly one logged
// message.
void TestStartup::refusedStore()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The program looks for its store beside its own executable: run a copy.
    const QString exe = dir.filePath(QStringLiteral("fixbench"));
    QVERIFY(QFile::copy(QStringLiteral(FIXBENCH_EXE), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    const QString store = dir.filePath(QStringLiteral("fxbn.sdb"));
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("fxbn.sdb")));
    } else if (kind == QLatin1String("garbage")) {
        QFile f(store);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An SQLite file starts with a fixed header text, so 4096 letters "x" cannot be taken for
        // a database.
        f.write(QByteArray(4096, 'x'));
    } else if (kind.startsWith(QLatin1String("sql:"))) {
        // mid(4) drops the "sql:" prefix: "sql:DROP TABLE Wrk;" becomes "DROP TABLE Wrk;".
        TestStore::create(store, kind.mid(4));
    }

    const QString log = dir.filePath(QStringLiteral("messages.log"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With this variable the test build writes its messages to the file and does not wait for an
    // answer. Without it the process would stay at its first message until the time limit.
    env.insert(QStringLiteral("FIXBENCH_DIALOG_LOG"), log);
    p.setProcessEnvironment(env);
    p.start(exe, {});
    QVERIFY(p.waitForFinished(30000));
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    QFile f(log);
    QVERIFY2(f.open(QIODevice::ReadOnly), "no message was shown");
    // Skipping empty parts drops the piece after the final line break, so the count below equals
    // the number of messages.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(expected), qPrintable(lines.first()));
    // Opening an SQLite database can create the file, and an empty store would then hide the loss
    // of the real one at the next start.
    if (kind == QLatin1String("missing"))
        QVERIFY2(!QFile::exists(store), "a missing store must not be created");
}

// `thrown` selects what the callback throws, `goesOn` is the result startupStep() must return, and
// `reason` is the last part of the message.
void TestStartup::startupStepStopsEveryException_data()
{
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QString>("reason"); // empty: no message is shown
    QTest::newRow("nothing") << "" << true << "";
    // The one failing row without a message: a second one would tell the user the same thing
    // twice.
    QTest::newRow("refused store, its message already shown") << "exit" << false << "";
    QTest::newRow("store error") << "store" << false << "database disk image is malformed";
    QTest::newRow("out of memory") << "memory" << false << "Недостаточно памяти.";
    QTest::newRow("library error") << "library" << false << "unexpected end of data";
    QTest::newRow("rule abort") << "abort" << false << "Operation aborted";
    QTest::newRow("not an exception class") << "int" << false << "Неизвестная ошибка.";
}

// Calls startupStep() directly, so that exceptions which are hard to provoke in a real run can be
// tried. None of them may escape from it.
void TestStartup::startupStepStopsEveryException()
{
    QFETCH(QString, thrown);
    QFETCH(bool, goesOn);
    QFETCH(QString, reason);
    const QString failure = QStringLiteral("Не удалось открыть базу данных:\n/shop/fxbn.sdb");
    fb::ScriptedDialogs dialogs;
    if (!reason.isEmpty())
        dialogs.expect(fb::MsgResult::Ok);
    bool ran = false;
    // An empty `thrown` matches none of the conditions, so the callback returns normally and the
    // step must report true.
    const bool result = Application::startupStep(dialogs, failure, [&] {
        ran = true;
        if (thrown == QLatin1String("exit"))
            throw fb::ExitRequest();
        if (thrown == QLatin1String("store"))
            throw fb::DbError(QStringLiteral("database disk image is malformed"), 11);
        if (thrown == QLatin1String("memory"))
            throw std::bad_alloc();
        if (thrown == QLatin1String("library"))
            throw std::runtime_error("unexpected end of data");
        if (thrown == QLatin1String("abort"))
            throw fb::Abort();
        // An int has no std::exception base and no text, so only a catch-all handler can stop it
        // and the reason has to be a general one.
        if (thrown == QLatin1String("int"))
            throw 42;
    });
    // Without this check, a step that never called its callback could still return the false that
    // most rows expect.
    QVERIFY(ran);
    QCOMPARE(result, goesOn);
    QCOMPARE(dialogs.problems(), QStringList());
    if (reason.isEmpty()) {
        QCOMPARE(dialogs.texts(), QStringList());
        return;
    }
    QCOMPARE(dialogs.shown().size(), size_t(1));
    const fb::ShownMessage &shown = dialogs.shown().front();
    QCOMPARE(int(shown.kind), int(fb::MsgKind::Warning));
    QCOMPARE(shown.caption, QStringLiteral("Fixbench"));
    // The text is the caller's failure line, a blank line and then the reason, for example
    // "Недостаточно памяти." for std::bad_alloc.
    QCOMPARE(shown.text, failure + QStringLiteral("\n\n") + reason);
}

// The unattended message log belongs to the test build only: the shipped program
// shows its message and waits for someone to answer it, whatever the environment says.
void TestStartup::shippedProgramHasNoMessageLog()
{
    QFile shipped(QStringLiteral(FIXBENCH_SHIPPED_EXE));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    // The executable's bytes are searched for the variable's name. The run below then checks the
    // behaviour itself.
    QVERIFY2(!shipped.readAll().contains("FIXBENCH_DIALOG_LOG"), "the shipped program reads the log variable");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = dir.filePath(QStringLiteral("fixbench"));
    // No store is put beside the copy, so the program has a message to show as soon as it starts.
    QVERIFY(QFile::copy(shipped.fileName(), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    const QString log = dir.filePath(QStringLiteral("messages.log"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("FIXBENCH_DIALOG_LOG"), log);
    p.setProcessEnvironment(env);
    p.start(exe, {});
    // A process that never started would also fail to finish within two seconds and would look
    // like one that waits, so the start is confirmed separately.
    QVERIFY(p.waitForStarted(10000));
    // With no store it shows "База данных не найдена." and waits; the log mode would
    // have written the line and ended at once.
    const bool ended = p.waitForFinished(2000);
    if (!ended) {
        // The process is ended before the checks below, because a failed check returns at once and
        // would leave it running.
        p.kill();
        p.waitForFinished(10000);
    }
    QVERIFY2(!QFile::exists(log), "the shipped program wrote the message log");
    // Still running after two seconds is the expected outcome here, the reverse of the other
    // process test.
    QVERIFY2(!ended, "the shipped program ended without anyone answering its message");
}

// The test shows no windows itself, as the programs it starts are separate processes, so a core
// application is enough.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
