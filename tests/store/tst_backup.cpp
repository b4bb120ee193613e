// Checked copies of a store: made through the engine's online backup while another
// connection writes, rotated, refused cleanly, and the check of a copy; and the
// command-line tool as a shop's cron job runs it.
#include "TestStore.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "store/Backup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString NewOrder = u"INSERT INTO Clnt (Nm) VALUES ('Новый клиент');"
                         "INSERT INTO Dvc (Dt, N, ClntNm) VALUES ('2026-12-17 10:00:00', 'Н-1', 'Новый клиент');"_s;

QString counts(const TestStore &db)
{
    QStringList parts;
    for (const QString &t : StoreBackup::CountedTables)
        parts << u"(SELECT count(*) FROM %1)"_s.arg(t);
    return db.scalar(u"SELECT "_s + parts.join(u" || ',' || "_s));
}

void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// A copy of `from` at `to` with `steps` run on it one after another, each on a
// connection of its own, so that a change of the schema's text is read by the next.
void damage(const QString &from, const QString &to, const QStringList &steps)
{
    QFile::remove(to);
    QVERIFY(QFile::copy(from, to));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    for (const QString &sql : steps) {
        fb::Connection c;
        c.setDatabase(to);
        c.connect();
        c.exec(u"PRAGMA writable_schema = ON;"_s + sql);
    }
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TstBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void copyWhileAnotherWrites_data();
    void copyWhileAnotherWrites();
    void rotation_data();
    void rotation();
    void failsCleanly_data();
    void failsCleanly();
    void check_data();
    void check();
    void tool_data();
    void tool();

private:
    std::unique_ptr<TestStore> m_demo;
    QTemporaryDir m_work;
    QString m_goodCopy, m_truncated, m_otherVersion, m_textFile, m_foreign;
    QString m_indexMisses, m_exprIndexMisses, m_indexExtra, m_pagesShared, m_pagesLost;
    QString m_indexOutOfOrder, m_everyKind, m_walIndexMisses, m_indexLoops;
};

void TstBackup::initTestCase()
{
    m_demo = std::make_unique<TestStore>(QString(), true);
    const auto r = StoreBackup::make(m_demo->path(), m_work.filePath(u"made"_s));
    QVERIFY2(r.ok, qPrintable(r.error));
    m_goodCopy = r.file;

    m_truncated = m_work.filePath(u"truncated.sdb"_s);
    QVERIFY(QFile::copy(m_goodCopy, m_truncated));
    QVERIFY(QFile::resize(m_truncated, QFileInfo(m_goodCopy).size() / 2));

    m_otherVersion = m_work.filePath(u"other-version.sdb"_s);
    TestStore::create(m_otherVersion, u"UPDATE DBInfo SET DBVer = '20100101';"_s);

    m_textFile = m_work.filePath(u"notes.sdb"_s);
    QFile text(m_textFile);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Заказы за декабрь: см. тетрадь.\n");
    text.close();

    // A SQLite file of some other program.
    m_foreign = m_work.filePath(u"foreign.sdb"_s);
    TestStore::create(m_foreign, u"DROP TABLE DBInfo;"_s);

    // An index that holds other values than its table's: the schema says it is on N,
    // its entries are of Dt.
    m_indexMisses = m_work.filePath(u"index-misses.sdb"_s);
    damage(m_goodCopy, m_indexMisses,
           {u"UPDATE sqlite_master SET sql = 'CREATE INDEX ixDvc_Dt ON Dvc (N)' WHERE name = 'ixDvc_Dt';"_s});
    // The same in a file kept with a write-ahead log, whose pages are not read directly.
    m_walIndexMisses = m_work.filePath(u"wal-index-misses.sdb"_s);
    damage(m_goodCopy, m_walIndexMisses,
           {u"PRAGMA journal_mode = WAL"_s,
            u"UPDATE sqlite_master SET sql = 'CREATE INDEX ixDvc_Dt ON Dvc (N)' WHERE name = 'ixDvc_Dt';"_s});
    // The same for an index on an expression: its entries are of another expression.
    m_exprIndexMisses = m_work.filePath(u"expr-index-misses.sdb"_s);
    damage(m_goodCopy, m_exprIndexMisses,
           {u"UPDATE sqlite_master SET sql = 'CREATE INDEX ixDvc_TelTail ON Dvc (substr(ClntTel, -3))' "
            "WHERE name = 'ixDvc_TelTail';"_s});
    // An index with an entry of a row that is gone: deleted while the index seemed empty.
    m_indexExtra = m_work.filePath(u"index-extra.sdb"_s);
    const QString works = u"UPDATE sqlite_master SET sql = 'CREATE INDEX ixDvcWrk_Dvc ON DvcWrk (Dvc)%1' "
                          "WHERE name = 'ixDvcWrk_Dvc';"_s;
    damage(m_goodCopy, m_indexExtra,
           {works.arg(u" WHERE 0"_s), u"DELETE FROM DvcWrk WHERE DvcWrkID = (SELECT min(DvcWrkID) FROM DvcWrk);"_s,
            works.arg(QString())});
    // Entries in the order of the index as it was made, read by a schema that says
    // the other way round: every entry is there, none where a search looks for it.
    m_indexOutOfOrder = m_work.filePath(u"index-out-of-order.sdb"_s);
    damage(m_goodCopy, m_indexOutOfOrder,
           {u"UPDATE sqlite_master SET sql = 'CREATE INDEX ixDvc_Dt ON Dvc (Dt DESC)' WHERE name = 'ixDvc_Dt';"_s});
    // A sound store whose indexes hold values of every kind, in both orders, as old
    // typeless data leaves them: whole numbers in a column of reals, the row's own key,
    // and texts longer than an index page holds.
    m_everyKind = m_work.filePath(u"every-kind.sdb"_s);
    damage(m_goodCopy, m_everyKind,
           {u"CREATE TABLE Old (id INTEGER PRIMARY KEY, x, y, r REAL); CREATE INDEX ixOld_X ON Old (x, y DESC);"
            "CREATE INDEX ixOld_Y ON Old (y DESC); CREATE INDEX ixOld_R ON Old (r, id);"
            "INSERT INTO Old (x, y, r) VALUES (NULL, 1, 1), (2, 2.5, 2.5), (2.0, -3, -3), (9007199254740993, "
            "9007199254740992.0, NULL), (-1.5, NULL, '7'), ('10', 'б', 'б'), ('9', 'а', 1e300), ('', x'00', 0),"
            "(x'', 'Б', x'01'), (x'ff', 7, 7), (3, 3, 3), (3, 3, 3), (printf('%.2000c', 'я'), 1, 1),"
            "(printf('%.9000c', 'z'), printf('%.4700c', 'q'), 2)"_s});
    // Two tables on the same pages: each table alone looks sound.
    m_pagesShared = m_work.filePath(u"pages-shared.sdb"_s);
    damage(
        m_goodCopy, m_pagesShared,
        {u"CREATE TABLE Old1 (x); CREATE TABLE Old2 (x); INSERT INTO Old1 VALUES (1); INSERT INTO Old2 VALUES (1);"_s,
         u"UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM sqlite_master WHERE name = 'Old1') "
         "WHERE name = 'Old2';"_s});
    // Pages the file's header no longer lists as free, and nothing else uses.
    m_pagesLost = m_work.filePath(u"pages-lost.sdb"_s);
    damage(m_goodCopy, m_pagesLost,
           {u"CREATE TABLE Old (x); INSERT INTO Old VALUES (zeroblob(50000)); DROP TABLE Old;"_s});
    QFile lost(m_pagesLost);
    QVERIFY(lost.open(QIODevice::ReadWrite));
    QVERIFY(lost.seek(32));
    QVERIFY(lost.read(8) != QByteArray(8, '\0')); // the dropped table's pages are free
    QVERIFY(lost.seek(32));
    lost.write(QByteArray(8, '\0'));
    lost.close();

    // An index whose first page names itself as its last child: read as it stands, the
    // tree never ends.
    m_indexLoops = m_work.filePath(u"index-loops.sdb"_s);
    damage(m_goodCopy, m_indexLoops,
           {u"CREATE TABLE Old (x); CREATE INDEX ixOld ON Old (x);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO Old SELECT printf('%.100c', 'a') || i FROM n;"_s});
    qint64 root = 0, pageSize = 0;
    {
        fb::Connection c;
        c.setDatabase(m_indexLoops);
        c.connect();
        fb::Statement rootOf(c, u"SELECT rootpage FROM sqlite_master WHERE name = 'ixOld'"_s);
        QVERIFY(rootOf.step());
        root = rootOf.int64(0);
        fb::Statement size(c, u"PRAGMA page_size"_s);
        QVERIFY(size.step());
        pageSize = size.int64(0);
    }
    QFile file(m_indexLoops);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek((root - 1) * pageSize));
    QCOMPARE(file.read(1), QByteArray(1, '\x02')); // an inner page of an index
    QVERIFY(file.seek((root - 1) * pageSize + 8));
    const char self[4] = {char(root >> 24), char(root >> 16), char(root >> 8), char(root)};
    file.write(self, 4);
    file.close();
}

void TstBackup::copyWhileAnotherWrites_data()
{
    QTest::addColumn<int>("between");   // orders another connection adds between steps
    QTest::addColumn<int>("afterLast"); // and once the last step has run
    QTest::newRow("nobody writes") << 0 << 0;
    QTest::newRow("three orders between the first steps") << 3 << 0;
    QTest::newRow("an order between every step") << 1000 << 0;
    QTest::newRow("an order right after the last step") << 0 << 1;
    QTest::newRow("orders between steps and after the last") << 2 << 1;
}

void TstBackup::copyWhileAnotherWrites()
{
    QFETCH(int, between);
    QFETCH(int, afterLast);
    TestStore store(QString(), true);
    QTemporaryDir to;
    int written = 0, restarts = 0, lastRemaining = -1;
    int toWriteBetween = between, toWriteAfter = afterLast;
    StoreBackup::Options o;
    o.pagesPerStep = 8;
    o.progress = [&](int remaining, int) {
        if (lastRemaining >= 0 && remaining >= lastRemaining && remaining > 0)
            ++restarts;
        lastRemaining = remaining;
        int &left = remaining > 0 ? toWriteBetween : toWriteAfter;
        if (left > 0) {
            store.exec(NewOrder);
            ++written;
            --left;
        }
    };
    const auto r = StoreBackup::make(store.path(), to.path(), o);
    QVERIFY2(r.ok, qPrintable(r.error));
    if (written > afterLast)
        QVERIFY(restarts >= 1); // the copy saw the writes and began again
    if (between >= 1000)
        QVERIFY(toWriteBetween > 0); // a writer that never stops does not keep the copy from ending
    // Nothing is written after the last step, so the store now is the moment the copy holds.
    TestStore copyView(QString(), false);
    QFile::remove(copyView.path());
    QVERIFY(QFile::copy(r.file, copyView.path()));
    QCOMPARE(counts(copyView), counts(store));
    QCOMPARE(copyView.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    QCOMPARE(r.orders, store.scalar(u"SELECT count(*) FROM Dvc"_s).toLongLong());
    QCOMPARE(r.orders, 300 + written);
    QCOMPARE(filesIn(to.path()), QStringList{QFileInfo(r.file).fileName()}); // no temporary file left
}

void TstBackup::rotation_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("copies"); // newest first, after the new copy and the rotation
    const QDateTime april(QDate(2026, 4, 1), QTime(10, 0));
    const QDateTime march(QDate(2026, 3, 1), QTime(12, 0));
    const QString n = u"fxbn-2026-04-01-100000.sdb"_s, d = u"fxbn-2026-03-01-120000-2.sdb"_s,
                  c = u"fxbn-2026-03-01-120000.sdb"_s, b = u"fxbn-2026-02-01-090000.sdb"_s,
                  a = u"fxbn-2026-01-01-090000.sdb"_s;
    QTest::newRow("keep all") << april << 0 << QStringList{n, d, c, b, a};
    QTest::newRow("keep 3") << april << 3 << QStringList{n, d, c};
    QTest::newRow("keep 1") << april << 1 << QStringList{n};
    QTest::newRow("keep more than there are") << april << 14 << QStringList{n, d, c, b, a};
    QTest::newRow("a third copy within one second") << march << 2 << QStringList{u"fxbn-2026-03-01-120000-3.sdb"_s, d};
}

void TstBackup::rotation()
{
    QFETCH(QDateTime, now);
    QFETCH(int, keep);
    QFETCH(QStringList, copies);
    QTemporaryDir to;
    const QStringList old{u"fxbn-2026-01-01-090000.sdb"_s, u"fxbn-2026-02-01-090000.sdb"_s,
                          u"fxbn-2026-03-01-120000.sdb"_s, u"fxbn-2026-03-01-120000-2.sdb"_s};
    // Files a person or the program keeps there that only look alike.
    const QStringList others{u"fxbn.sdb"_s, u"fxbn-before-restore-2026-01-01-000000.sdb"_s,
                             u"fxbn-2026-01-01-000000.sdb.bak"_s, u"fxbn-2025-01-01-0900.sdb"_s, u"notes.txt"_s};
    for (const QString &f : old + others)
        touch(to.filePath(f));
    StoreBackup::Options o;
    o.keep = keep;
    o.now = now;
    const auto r = StoreBackup::make(m_demo->path(), to.path(), o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(QFileInfo(r.file).fileName(), copies.first());
    QCOMPARE(StoreBackup::copies(to.path()), copies);
    for (const QString &f : others)
        QVERIFY2(QFile::exists(to.filePath(f)), qPrintable(f));
    QCOMPARE(filesIn(to.path()).size(), copies.size() + others.size());
}

void TstBackup::failsCleanly_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("said");
    QTest::newRow("folder made read-only") << u"read-only"_s << u"недоступна для записи"_s;
    QTest::newRow("disk full part way") << u"file size limit"_s << u"Не удалось сделать копию в папке"_s;
    QTest::newRow("folder is a file") << u"file"_s << u"Не удалось создать папку"_s;
    QTest::newRow("store missing") << u"no store"_s << u"База данных не найдена"_s;
    QTest::newRow("store is not a database") << u"text store"_s << u"Не удалось открыть базу данных"_s;
}

void TstBackup::failsCleanly()
{
    QFETCH(QString, fault);
    QFETCH(QString, said);
    QTemporaryDir to;
    const QStringList old{u"fxbn-2026-01-01-090000.sdb"_s, u"fxbn-2026-02-01-090000.sdb"_s};
    for (const QString &f : old)
        touch(to.filePath(f));
    QString folder = to.path(), store = m_demo->path();
    rlimit saved{};
    if (fault == u"read-only") {
        if (geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (fault == u"file size limit") {
        // Writes past 64 KiB fail as on a full disk; the signal would end the process instead.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
    } else if (fault == u"file") {
        folder = to.filePath(old.first());
    } else if (fault == u"text store") {
        store = m_textFile;
    } else {
        store = to.filePath(u"fxbn.sdb"_s);
    }
    StoreBackup::Options o;
    o.keep = 1;
    const auto r = StoreBackup::make(store, folder, o);
    if (fault == u"file size limit")
        setrlimit(RLIMIT_FSIZE, &saved);
    QFile::setPermissions(to.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(said), qPrintable(r.error));
    QCOMPARE(filesIn(to.path()), old); // the old copies stay, no temporary file is left
}

void TstBackup::check_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said"); // empty: a sound copy
    QTest::newRow("a sound copy") << m_goodCopy << QString();
    QTest::newRow("a text file") << m_textFile << u"не является базой данных."_s;
    QTest::newRow("a store of another version") << m_otherVersion << u"другой версии (20100101, нужна 20150418)"_s;
    QTest::newRow("a truncated copy") << m_truncated << u"повреждена"_s;
    QTest::newRow("another program's database") << m_foreign << u"не является базой данных Fixbench"_s;
    QTest::newRow("no such file") << m_work.filePath(u"nothing.sdb"_s) << u"Файл не найден"_s;
    QTest::newRow("an index without a row's entry") << m_indexMisses << u"таблицы Dvc нет в индексе ixDvc_Dt"_s;
    QTest::newRow("the same in a file with a write-ahead log")
        << m_walIndexMisses << u"таблицы Dvc нет в индексе ixDvc_Dt"_s;
    QTest::newRow("an index on an expression without a row's entry")
        << m_exprIndexMisses << u"таблицы Dvc нет в индексе ixDvc_TelTail"_s;
    QTest::newRow("an index with an entry of no row")
        << m_indexExtra << u"в индексе ixDvcWrk_Dvc записей 416, а строк в таблице DvcWrk — 415"_s;
    QTest::newRow("an index out of order") << m_indexOutOfOrder << u"записи индекса ixDvc_Dt стоят не по порядку"_s;
    QTest::newRow("a sound copy with values of every kind in its indexes") << m_everyKind << QString();
    QTest::newRow("an index whose page leads back to itself") << m_indexLoops << u"повреждена"_s;
    QTest::newRow("two tables on the same pages") << m_pagesShared << u"входит и в Old1, и в Old2"_s;
    QTest::newRow("pages nothing uses") << m_pagesLost << u"нигде не используется"_s;
}

void TstBackup::check()
{
    QFETCH(QString, file);
    QFETCH(QString, said);
    const auto r = StoreBackup::check(file);
    QCOMPARE(r.ok, said.isEmpty());
    if (r.ok) {
        QCOMPARE(r.orders, 300);
        QCOMPARE(r.bytes, QFileInfo(file).size());
    } else {
        QVERIFY2(r.error.contains(said), qPrintable(r.error));
    }
}

void TstBackup::tool_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a pattern standard output matches
    QTest::addColumn<QString>("err"); // what standard error holds
    const QString line =
        u"^fxbn-\\d{4}-\\d\\d-\\d\\d-\\d{6}(-\\d+)?\\.sdb \\d+ bytes, 300 orders, \\d+\\.\\d\\d s\\n$"_s;
    const QString to = m_work.filePath(u"cron"_s);
    QTest::newRow("copy") << QStringList{u"--store"_s, m_demo->path(), u"--to"_s, to, u"--keep"_s, u"14"_s} << 0 << line
                          << QString();
    QTest::newRow("check a sound copy") << QStringList{u"--check"_s, m_goodCopy} << 0
                                        << u"^%1 \\d+ bytes, 300 orders, \\d+\\.\\d\\d s\\n$"_s.arg(
                                               QRegularExpression::escape(QFileInfo(m_goodCopy).fileName()))
                                        << QString();
    QTest::newRow("check a truncated copy")
        << QStringList{u"--check"_s, m_truncated} << 1 << u"^$"_s << u"повреждена"_s;
    QTest::newRow("check a text file") << QStringList{u"--check"_s, m_textFile} << 1 << u"^$"_s
                                       << u"не является базой данных"_s;
    QTest::newRow("store missing") << QStringList{u"--store"_s, m_work.filePath(u"none.sdb"_s), u"--to"_s, to} << 1
                                   << u"^$"_s << u"База данных не найдена"_s;
    QTest::newRow("no folder") << QStringList{u"--store"_s, m_demo->path()} << 2 << u"^$"_s << u"(--to)"_s;
    QTest::newRow("keep zero") << QStringList{u"--store"_s, m_demo->path(), u"--to"_s, to, u"--keep"_s, u"0"_s} << 2
                               << u"^$"_s << u"(--keep)"_s;
    QTest::newRow("check with a store") << QStringList{u"--check"_s, m_goodCopy, u"--store"_s, m_demo->path()} << 2
                                        << u"^$"_s << u"не сочетается"_s;
    QTest::newRow("unknown option") << QStringList{u"--all"_s} << 2 << u"^$"_s << u"usage: fixbench-backup"_s;
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"^usage: fixbench-backup"_s << QString();
}

void TstBackup::tool()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess p;
    p.start(QStringLiteral(FIXBENCH_BACKUP_EXE), args);
    QVERIFY(p.waitForStarted());
    QVERIFY(p.waitForFinished(120000));
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == code, qPrintable(stdErr));
    QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (code == 0 && args.contains(u"--to"_s)) {
        const QString made = stdOut.section(u' ', 0, 0);
        QVERIFY(StoreBackup::check(QDir(args[3]).filePath(made)).ok);
    }
}

QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
