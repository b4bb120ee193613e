// Copies of a store on the server: pg_dump's dump made in one snapshot and checked by
// restoring it into a scratch database, put back in one transaction, and the
// command-line tool as a shop's cron job runs it against a service.
#include "PgTestStore.h"
#include "TestStore.h"

#include "platform/db/Connection.h"
#include "platform/db/postgresql/PgEngine.h"
#include "store/Backup.h"
#include "store/Migrate.h"
#include "store/ServerBackup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The demo shop moved into a fresh server database, as a shop moves it.
std::unique_ptr<PgTestStore> demoOnServer(const QTemporaryDir &dir)
{
    // Several tests call this with the same folder, and the time in milliseconds gives each store
    // file a name of its own.
    const QString file = dir.filePath(u"demo-%1.sdb"_s).arg(QDateTime::currentMSecsSinceEpoch());
    TestStore::create(file, {}, true);
    // The database starts empty because the move gets the server's schema as a script in its
    // options.
    auto pg = std::make_unique<PgTestStore>(PgTestStore::Kind::EmptyDatabase);
    QFile script(QStringLiteral(FIXBENCH_PG_SCHEMA));
    // Failures throw, since the function returns a value and QVERIFY cannot be used in it.
    if (!script.open(QIODevice::ReadOnly))
        throw std::runtime_error("no server schema");
    StoreMigrate::Options o;
    o.schemaScript = QString::fromUtf8(script.readAll());
    const StoreMigrate::Result r = StoreMigrate::run(file, pg->database(), o);
    if (!r.ok)
        throw std::runtime_error(r.error.toStdString());
    return pg;
}

// Puts the row counts of all tables in StoreBackup::CountedTables into one text, such as
// "300,5,12", so that two states compare as two strings. One statement reads them all and so sees
// one state. Changes inside rows do not show.
QString counts(const PgTestStore &db)
{
    QStringList parts;
    for (const QString &t : StoreBackup::CountedTables)
        parts << u"(SELECT count(*) FROM %1)"_s.arg(t);
    return db.scalar(u"SELECT "_s + parts.join(u" || ',' || "_s));
}

// The scratch databases this process's checks made and left behind (other tests check at the same time).
QString scratchLeft()
{
    // Returns the query, not its result; callers pass it to scalar(). The process id in the name
    // keeps out databases of tests running in parallel.
    return u"SELECT count(*) FROM pg_database WHERE datname LIKE 'fxbn_check_%1_%'"_s.arg(
        QCoreApplication::applicationPid());
}

} // namespace

// initTestCase() makes one dump and three bad files which the later tests only read. QtTest runs
// it before the data functions, so these can already use the paths. Tests that change a database
// build their own with demoOnServer().
class TstServerBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void restoreBringsTheOrderBack();
    void restoreIsAllOrNothing();
    void checkRefuses_data();
    void checkRefuses();
    void tool_data();
    void tool();

private:
    QTemporaryDir m_work;
    // Shared by the checking and command-line tests, which must leave its contents as they are.
    std::unique_ptr<PgTestStore> m_demo;
    QString m_dump, m_truncated, m_textFile, m_otherVersion;
};

void TstServerBackup::initTestCase()
{
    // A skip here skips every test of the class, so none of them runs with m_demo still null.
    if (!PgTestStore::serverAvailable())
        QSKIP("no test server (the pg_server fixture starts one)");
    m_demo = demoOnServer(m_work);
    const auto r = StoreBackup::makeDump(m_demo->database(), m_work.filePath(u"made"_s));
    QVERIFY2(r.ok, qPrintable(r.error));
    // The name carries the date and six more digits, as in fxbn-2026-12-17-100000.dump.
    QVERIFY2(QRegularExpression(u"^fxbn-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.dump$"_s)
                 .match(QFileInfo(r.file).fileName())
                 .hasMatch(),
             qPrintable(r.file));
    QCOMPARE(r.orders, 300);
    m_dump = r.file;
    // Nothing but the copy is left in the folder, and no scratch database on the server.
    QCOMPARE(QDir(m_work.filePath(u"made"_s)).entryList(QDir::Files | QDir::Hidden), {QFileInfo(m_dump).fileName()});
    QCOMPARE(m_demo->scalar(scratchLeft()), u"0"_s);

    m_truncated = m_work.filePath(u"truncated.dump"_s);
    QVERIFY(QFile::copy(m_dump, m_truncated));
    // QFile::copy carries the permissions over, and resize() needs write access whatever the
    // dump's own mode is.
    QFile::setPermissions(m_truncated, QFile::ReadOwner | QFile::WriteOwner);
    // The first half is kept, so the file still begins as a proper dump and only its end is
    // missing.
    QVERIFY(QFile::resize(m_truncated, QFileInfo(m_dump).size() / 2));

    // The ending is that of a real copy, so the refusal has to come from the contents.
    m_textFile = m_work.filePath(u"notes.dump"_s);
    QFile text(m_textFile);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Заказы за декабрь: см. тетрадь.\n");
    // Closing writes out the buffered text before anything reads the file.
    text.close();

    PgTestStore other;
    other.exec(u"UPDATE DBInfo SET DBVer = '20100101'"_s);
    const QString otherDir = m_work.filePath(u"other"_s);
    QDir().mkpath(otherDir);
    QProcess dump;
    // pg_dump is called directly, which gives a complete dump in its custom format that differs in
    // the store's version. The source database goes with the local variable; the file is what the
    // tests need.
    dump.start(StoreBackup::serverTool(u"pg_dump"_s),
               {u"--format=custom"_s, u"--file=%1/other.dump"_s.arg(otherDir), u"--dbname="_s + other.database()});
    QVERIFY(dump.waitForFinished(60000));
    QCOMPARE(dump.exitCode(), 0);
    m_otherVersion = otherDir + u"/other.dump"_s;
}

void TstServerBackup::restoreBringsTheOrderBack()
{
    const auto pg = demoOnServer(m_work);
    const auto made = StoreBackup::makeDump(pg->database(), m_work.filePath(u"restore"_s));
    QVERIFY2(made.ok, qPrintable(made.error));
    const QString before = counts(*pg);
    // The newest order is chosen so that its key can later be compared with the key of an order
    // added after the restore.
    const QString order = pg->scalar(u"SELECT max(DvcID) FROM Dvc"_s);
    const QString number = pg->scalar(u"SELECT N FROM Dvc WHERE DvcID = %1"_s.arg(order));
    pg->exec(u"DELETE FROM Dvc WHERE DvcID = %1"_s.arg(order));
    // Makes sure the deletion shows in the counts; otherwise their equality after the restore
    // would prove nothing.
    QVERIFY(counts(*pg) != before);

    // A seat stays connected through it, as other seats do.
    fb::Connection seat;
    // The engine is chosen before connecting, so this session goes to PostgreSQL. It stays open
    // until the test ends, while the restore has to get its tables replaced.
    seat.setEngine(fb::makePostgresEngine());
    seat.setDatabase(pg->database());
    seat.connect();

    const auto r = StoreBackup::restoreDump(made.file, pg->database());
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.orders, 300);
    QCOMPARE(counts(*pg), before);
    QCOMPARE(pg->scalar(u"SELECT N FROM Dvc WHERE DvcID = %1"_s.arg(order)), number);
    // New orders go on from the keys the copy had, and the program's role keeps its rights.
    pg->exec(u"INSERT INTO Dvc (Dt, N) VALUES ('2026-12-17 10:00:00', 'Н-1')"_s);
    // The insert gives no DvcID, so the key is the server's choice. The values are compared as
    // numbers because as text "1000" sorts before "999".
    QVERIFY(pg->scalar(u"SELECT max(DvcID) FROM Dvc"_s).toLongLong() > order.toLongLong());
    // A table that is dropped and created again loses its grants unless they are given anew, so
    // the right to insert is looked up after the restore.
    QCOMPARE(pg->scalar(u"SELECT count(*) FROM information_schema.role_table_grants WHERE grantee = 'fixbench_app' "
                        "AND table_name = 'Dvc' AND privilege_type = 'INSERT'"_s),
             u"1"_s);
}

void TstServerBackup::restoreIsAllOrNothing()
{
    const auto pg = demoOnServer(m_work);
    const auto made = StoreBackup::makeDump(pg->database(), m_work.filePath(u"all-or-nothing"_s));
    QVERIFY2(made.ok, qPrintable(made.error));
    // Makes the database differ from the copy by one order, so a restore that went through would
    // show in the counts.
    pg->exec(u"DELETE FROM Dvc WHERE DvcID = (SELECT max(DvcID) FROM Dvc)"_s);
    // Something of the shop's own on a table the copy brings back: the server refuses to
    // drop the table late in the restore, after others have gone and come back.
    pg->exec(u"CREATE VIEW main.shop_report AS SELECT DvcID FROM main.Dvc"_s);
    // Taken after the deletion: the state to keep is the one just before the restore, not the one
    // in the copy.
    const QString before = counts(*pg);

    const auto r = StoreBackup::restoreDump(made.file, pg->database());
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(u"База осталась прежней."_s), qPrintable(r.error));
    QCOMPARE(counts(*pg), before);
    // The view must still exist and read the same table as before, with as many rows.
    QCOMPARE(pg->scalar(u"SELECT count(*) FROM main.shop_report"_s), pg->scalar(u"SELECT count(*) FROM Dvc"_s));
}

void TstServerBackup::checkRefuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("why");
    QTest::newRow("text file") << m_textFile << u"не является копией базы сервера"_s;
    // Only a short fragment is asked for, so this row pins the refusal itself and not its wording.
    QTest::newRow("truncated dump") << m_truncated << u"не "_s;
    // The message has to name both versions, the one found in the dump and the one needed.
    QTest::newRow("another version") << m_otherVersion << u"другой версии (20100101, нужна 20150418)"_s;
    QTest::newRow("missing") << m_work.filePath(u"none.dump"_s) << u"Файл не найден"_s;
}

void TstServerBackup::checkRefuses()
{
    QFETCH(QString, file);
    QFETCH(QString, why);
    const auto r = StoreBackup::checkDump(file, m_demo->database());
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(why), qPrintable(r.error));
    // A refused check has to clear up as well, wherever it stopped.
    QCOMPARE(m_demo->scalar(scratchLeft()), u"0"_s);
}

void TstServerBackup::tool_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a pattern standard output matches
    QTest::addColumn<QString>("err"); // what standard error holds
    // A full line looks like "fxbn-2026-12-17-100000.dump 51234 bytes, 300 orders, 1.25 s". The
    // optional group allows a number after the time, for names that would otherwise be the same.
    const QString line =
        u"^fxbn-\\d{4}-\\d\\d-\\d\\d-\\d{6}(-\\d+)?\\.dump \\d+ bytes, 300 orders, \\d+\\.\\d\\d s\\n$"_s;
    const QString to = m_work.filePath(u"cron"_s);
    QTest::newRow("dump") << QStringList{u"--service"_s, u"shop"_s, u"--to"_s, to, u"--keep"_s, u"2"_s} << 0 << line
                          << QString();
    // The file name is escaped because its dot would otherwise match any character.
    QTest::newRow("check a dump") << QStringList{u"--check"_s, m_dump, u"--service"_s, u"shop"_s} << 0
                                  << u"^%1 \\d+ bytes, 300 orders"_s.arg(
                                         QRegularExpression::escape(QFileInfo(m_dump).fileName()))
                                  << QString();
    // In these rows code 1 stands for work that failed and code 2 for wrong arguments; both leave
    // standard output empty.
    QTest::newRow("check a truncated dump")
        << QStringList{u"--check"_s, m_truncated, u"--service"_s, u"shop"_s} << 1 << u"^$"_s << u"Копия"_s;
    QTest::newRow("check a dump without a server")
        << QStringList{u"--check"_s, m_dump} << 2 << u"^$"_s << u"(--service)"_s;
    QTest::newRow("service not in the file") << QStringList{u"--service"_s, u"nowhere"_s, u"--to"_s, to} << 1 << u"^$"_s
                                             << u"Не удалось подключиться к серверу"_s;
    QTest::newRow("store and service") << QStringList{u"--store"_s, u"fxbn.sdb"_s, u"--service"_s,
                                                      u"shop"_s,    u"--to"_s,     to}
                                       << 2 << u"^$"_s << u"Укажите одно"_s;
}

void TstServerBackup::tool()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString services = m_work.filePath(u"pg_service.conf"_s);
    m_demo->writeServiceFile(services, u"shop"_s);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq finds the service named shop through this variable. It is set for the child process
    // only, so the test's own connections are unaffected.
    env.insert(u"PGSERVICEFILE"_s, services);
    p.setProcessEnvironment(env);
    // Three runs, so that --keep has something to rotate.
    const int runs = args.contains(u"--keep"_s) ? 3 : 1;
    QString stdOut, stdErr;
    for (int i = 0; i < runs; ++i) {
        p.start(QStringLiteral(FIXBENCH_BACKUP_EXE), args);
        QVERIFY(p.waitForStarted());
        // The limit is given because the default of 30 seconds may be short for a dump that is
        // also checked.
        QVERIFY(p.waitForFinished(120000));
        stdOut = QString::fromUtf8(p.readAllStandardOutput());
        stdErr = QString::fromUtf8(p.readAllStandardError());
        // Checked before the code, since exitCode() means something only after a normal exit.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == code, qPrintable(stdErr));
    }
    QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
    // Every text contains an empty string, so rows with an empty pattern accept any error output.
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    // args[3] is the folder after --to in the one row that has --keep. Three runs with --keep 2
    // must leave two copies.
    if (runs > 1)
        QCOMPARE(StoreBackup::copies(args[3], u"dump"_s).size(), 2);
}

QTEST_GUILESS_MAIN(TstServerBackup)
#include "tst_serverbackup.moc"
