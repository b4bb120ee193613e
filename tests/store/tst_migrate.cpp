/*
 * Copies a demo store file into a PostgreSQL database and checks that it arrives complete or not
 * at all. Most tests call StoreMigrate::run through the migrate helper and then query both
 * databases themselves, so its report is compared with the actual rows; the last one runs the
 * command-line tool as a separate process. Each test row makes its own file and server database,
 * because it alters the one and fills the other. Without a test server the whole run is skipped.
 */
#include "PgTestStore.h"
#include "TestStore.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/postgresql/PgEngine.h"
#include "platform/ui/Dialogs.h"
#include "store/LoginState.h"
#include "store/Migrate.h"
#include "store/frm_DM.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads the schema from the source tree, through a path fixed at build time. Without it no
// migration can be tried, so a missing file ends the program at once.
QString schemaScript()
{
    QFile f(QStringLiteral(FIXBENCH_SOURCE_DIR "/db/schema-postgresql.sql"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no server schema");
    return QString::fromUtf8(f.readAll());
}

StoreMigrate::Result migrate(const TestStore &from, const PgTestStore &to)
{
    StoreMigrate::Options o;
    o.schemaScript = schemaScript();
    return StoreMigrate::run(from.path(), to.database(), o);
}

// The tables serverEmpty looks into after a refused migration: orders and their details, clients,
// users, goods and works.
const QStringList DataTables = {QStringLiteral("Dvc"),    QStringLiteral("DvcStsHst"), QStringLiteral("DvcWrk"),
                                QStringLiteral("TMCDoc"), QStringLiteral("TMCMv"),     QStringLiteral("Clnt"),
                                QStringLiteral("Usr"),    QStringLiteral("TMC"),       QStringLiteral("Wrk")};

// Nothing of the program on the server: no schema, or its tables without a row.
bool serverEmpty(const PgTestStore &s)
{
    // Asked first, because without the schema the counts below would fail on missing tables
    // instead of returning zero.
    if (s.scalar(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = 'main'")) == u"0")
        return true;
    for (const QString &t : DataTables)
        if (s.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t)) != u"0")
            return false;
    return true;
}

void truncateAll(const PgTestStore &s)
{
    // One statement for the whole list: PostgreSQL refuses to truncate a table that another one
    // references unless both are named together. A new table that refers to one of these has to be
    // added here.
    s.exec(QStringLiteral("TRUNCATE DBInfo, DvcSts, DvcTp, Brnd, Dmg, Cmpl, MvTp, Clnt, Usr, Wrk, TMC, Dvc, "
                          "DvcStsHst, DvcWrk, TMCDoc, TMCMv"));
}

} // namespace

// Moving a store file to a server: everything or nothing, checked table by table.
class TstMigrate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests that follow, so a machine without a server
        // reports a skip and not a failure.
        if (!PgTestStore::serverAvailable())
            QSKIP("no test server (the pg_server fixture starts one)");
    }

    void demoStoreMoves_data()
    {
        QTest::addColumn<bool>("emptySchema");
        QTest::newRow("into an empty database") << false;
        QTest::newRow("into the program's schema without rows") << true;
    }

    // The demo shop arrives whole: the same rows and sums, new keys past the copied ones,
    // and the program opens it with the same list.
    void demoStoreMoves()
    {
        QFETCH(bool, emptySchema);
        const TestStore file({}, true);
        PgTestStore server(emptySchema ? PgTestStore::Kind::Store : PgTestStore::Kind::EmptyDatabase);
        // A store made with the schema comes with rows of its own, and the migration refuses a
        // target that holds data, so they are cleared first.
        if (emptySchema)
            truncateAll(server);
        const StoreMigrate::Result r = migrate(file, server);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Sixteen is the number of tables truncateAll names; a table dropped from the copy would
        // show here.
        QVERIFY(r.tables.size() >= 16);
        QCOMPARE(r.tables.first().table.isEmpty(), false);
        qint64 rows = 0;
        for (const StoreMigrate::TableFigures &t : r.tables) {
            // The report must agree with itself, and the counts that follow are taken from both
            // databases directly, so a wrong report cannot hide lost rows.
            QCOMPARE(t.targetRows, t.sourceRows);
            QCOMPARE(t.targetSum, t.sourceSum);
            QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t.table)),
                     file.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t.table)));
            rows += t.sourceRows;
        }
        QCOMPARE(r.rows, rows);
        // Guards against a demo file that is nearly empty, with which the comparisons above would
        // prove little.
        QVERIFY(server.scalar(QStringLiteral("SELECT count(*) FROM Dvc")).toInt() > 10);
        // Every index of the file is on the server too: the searches and reports read them.
        const QStringList indexes =
            file.scalar(QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE type = 'index' AND sql "
                                       "IS NOT NULL"))
                .split(u',');
        // The condition on sql leaves out the indexes SQLite makes by itself for keys and unique
        // columns, which have no statement of their own.
        QVERIFY(indexes.size() >= 16);
        for (const QString &ix : indexes)
            QVERIFY2(server.scalar(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_indexes WHERE schemaname = "
                                                  "'main' AND indexname = '%1'")
                                       .arg(ix)) == u"1",
                     qPrintable(ix));
        // Parents before children: the references are the server's.
        const auto pos = [&](const QString &t) {
            for (qsizetype i = 0; i < r.tables.size(); ++i)
                if (r.tables[i].table == t)
                    return i;
            // Written as qsizetype because both returns of the lambda must have the same type; a
            // plain -1 would be int.
            return qsizetype(-1);
        };
        // The server checks its foreign keys, so an order has to be there before its history, and
        // a document before its lines.
        QVERIFY(pos(QStringLiteral("Dvc")) < pos(QStringLiteral("DvcStsHst")));
        QVERIFY(pos(QStringLiteral("TMCDoc")) < pos(QStringLiteral("TMCMv")));

        LoginState login;
        login.applyAdminRule();
        fb::ScriptedDialogs dialogs;
        TDM dm(login, dialogs);
        // The engine is chosen before OpenDatabase, and DBPath then carries the server database
        // and not the path of a file.
        dm.DB.setEngine(fb::makePostgresEngine());
        dm.DBPath = server.database();
        dm.OpenDatabase();
        // The program's list holds the orders in statuses 1 to 7, so it is compared with the same
        // selection from the file and not with the full count.
        QCOMPARE(QString::number(dm.qrDvc.recordCount()),
                 file.scalar(QStringLiteral("SELECT count(*) FROM Dvc WHERE LSts IN (1,2,3,4,5,6,7)")));
        // A new order gets the next key after the highest copied one.
        const qint64 highest = file.scalar(QStringLiteral("SELECT max(DvcID) FROM Dvc")).toLongLong();
        dm.qrDvc.insert();
        dm.qrDvc.setValue(QStringLiteral("DvcTp"), 1);
        dm.qrDvc.setValue(QStringLiteral("Brnd"), 1);
        dm.qrDvc.post();
        // Rows copied with their keys do not advance a PostgreSQL sequence by themselves. If the
        // migration left it behind, the new order would get a key already in use; with 300 as the
        // highest, it must get 301.
        QCOMPARE(dm.qrDvc.value(QStringLiteral("DvcID")).toLongLong(), highest + 1);
        QVERIFY(dialogs.shown().empty());
    }

    void badValueRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("what");
        // SQLite accepts text in a column declared as integer, which is how such values can sit in
        // a file. The %1 is filled with the key of a repair that has works.
        QTest::newRow("text in an integer column")
            << u"UPDATE Dvc SET Wrnt = 'два года' WHERE DvcID = %1"_qs << u"Dvc"_qs << u"Wrnt"_qs
            << u"текст «два года» вместо целого числа"_qs;
        QTest::newRow("a fraction in an integer column")
            << u"UPDATE Dvc SET Mstr = 2.5 WHERE DvcID = %1"_qs << u"Dvc"_qs << u"Mstr"_qs
            << u"дробное число 2.5 вместо целого"_qs;
        QTest::newRow("text in a number column") << u"UPDATE DvcWrk SET Prc = 'сто' WHERE Dvc = %1"_qs << u"DvcWrk"_qs
                                                 << u"Prc"_qs << u"текст «сто» вместо числа"_qs;
        // The byte ff never occurs in UTF-8, and the cast keeps the bytes as they are, so the
        // column holds text that cannot be decoded.
        QTest::newRow("bytes that are not UTF-8 in a text column")
            << u"UPDATE Dvc SET Nts = CAST(x'ff41' AS TEXT) WHERE DvcID = %1"_qs << u"Dvc"_qs << u"Nts"_qs
            << u"текст не в кодировке UTF-8"_qs;
    }

    // Old typeless values are named by table, row and column, and the server keeps nothing.
    void badValueRefused()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, what);
        const TestStore file({}, true);
        // A repair that has works, so that the updates of Dvc and those of DvcWrk both hit at
        // least one row.
        const QString dvc = file.scalar(QStringLiteral("SELECT max(Dvc) FROM DvcWrk"));
        file.exec(sql.arg(dvc));
        const QString key = table == u"Dvc" ? QStringLiteral("DvcID=") + dvc
                                            : QStringLiteral("DvcWrkID=") +
                                                  file.scalar(QStringLiteral("SELECT min(DvcWrkID) FROM DvcWrk "
                                                                             "WHERE Dvc = %1")
                                                                  .arg(dvc));
        // The refusal has to leave nothing behind both where the migration would create the schema
        // and where it finds one ready.
        for (const auto kind : {PgTestStore::Kind::EmptyDatabase, PgTestStore::Kind::Store}) {
            PgTestStore server(kind);
            if (kind == PgTestStore::Kind::Store)
                truncateAll(server);
            const StoreMigrate::Result r = migrate(file, server);
            QVERIFY(!r.ok);
            QVERIFY2(r.error.contains(u"ничего не перенесено"), qPrintable(r.error));
            // At least one, because the update of DvcWrk changes each work of the repair and may
            // give several problems.
            QVERIFY(r.problemCount >= 1);
            const StoreMigrate::Problem &p = r.problems.first();
            QCOMPARE(p.table, table);
            QCOMPARE(p.column, column);
            QCOMPARE(p.what, what);
            // In Dvc exactly one row was changed, so its key is known. In DvcWrk several may be,
            // so only the form of the row's name is checked.
            if (table == u"Dvc")
                QCOMPARE(p.row, key);
            else
                QVERIFY2(p.row.startsWith(u"DvcWrkID="), qPrintable(p.row));
            QCOMPARE(p.text(), QStringLiteral("%1, строка %2, столбец %3: %4").arg(table, p.row, column, what));
            // Holds whether the schema was undone or stands without rows.
            QVERIFY(serverEmpty(server));
        }
    }

    void refused_data()
    {
        QTest::addColumn<QString>("sourceSql");
        QTest::addColumn<QString>("targetSql");
        QTest::addColumn<QString>("error");
        // No SQL on either side: the rows a new store starts with are already enough for a
        // refusal.
        QTest::newRow("a target that holds a new store's rows") << QString() << QString() << u"уже есть данные"_qs;
        QTest::newRow("a target that holds an order")
            << QString() << u"INSERT INTO Dvc (N) VALUES ('1')"_qs << u"уже есть данные"_qs;
        // The message has to repeat the version it found in the file.
        QTest::newRow("a source of another version")
            << u"UPDATE DBInfo SET DBVer = '20140101'"_qs << QString() << u"другой версии (20140101)"_qs;
        // Enforcement is switched off so that SQLite lets in a work for a repair that does not
        // exist.
        QTest::newRow("a source with a broken reference")
            << u"PRAGMA foreign_keys = OFF; INSERT INTO DvcWrk (Dvc, Wrk) VALUES (999999, 1)"_qs << QString()
            << u"ссылки на несуществующие строки"_qs;
    }

    // A source that is not sound, or a target that is not empty, is refused before anything is written.
    void refused()
    {
        QFETCH(QString, sourceSql);
        QFETCH(QString, targetSql);
        QFETCH(QString, error);
        const TestStore file({}, true);
        if (!sourceSql.isEmpty())
            file.exec(sourceSql);
        // This target holds a new store's rows in each case, so for the faulty sources the message
        // must name the source's fault although the target would be refused as well.
        PgTestStore server;
        if (!targetSql.isEmpty())
            server.exec(targetSql);
        const QString before = server.scalar(QStringLiteral("SELECT count(*) FROM Dvc"));
        const StoreMigrate::Result r = migrate(file, server);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM Dvc")), before);
        // Still the single user of a new store, so none of the file's users came over.
        QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM Usr")), u"1"_qs);
    }

    // The tool as a shop runs it: one line a table, the same sums, exit codes 0, 1 and 2.
    void toolRuns()
    {
        const TestStore file({}, true);
        PgTestStore server(PgTestStore::Kind::EmptyDatabase);
        QTemporaryDir dir;
        const QString services = dir.filePath(QStringLiteral("pg_service.conf"));
        // The tool is given only a service name; libpq looks it up in the file that PGSERVICEFILE
        // names, so the test leaves the user's own settings alone.
        server.writeServiceFile(services, QStringLiteral("shop"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGSERVICEFILE"), services);
        const auto run = [&](const QStringList &args, QByteArray *out = nullptr) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(FIXBENCH_MIGRATE_EXE), args);
            // Waits up to two minutes, since a full copy takes longer than the default half minute
            // may allow.
            p.waitForFinished(120000);
            if (out)
                *out = p.readAllStandardOutput();
            return p.exitCode();
        };
        // Exit code 2 is for an incomplete command line: first the target is missing, then the
        // source file.
        QCOMPARE(run({file.path()}), 2);
        QCOMPARE(run({QStringLiteral("--service"), QStringLiteral("shop")}), 2);
        QByteArray out;
        QCOMPARE(run({file.path(), QStringLiteral("--service"), QStringLiteral("shop")}, &out), 0);
        // Trimming removes the final line break, so the last element is the summary and not an
        // empty string.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QVERIFY2(lines.last().startsWith("moved "), out.constData());
        bool sawDvc = false;
        // The lines before the summary have five words each. In "Dvc rows 300/300 checksum ab/ab",
        // word 2 holds the pair of counts and word 4 the pair of checksums, and the halves of each
        // must be equal.
        for (const QByteArray &l : lines.mid(0, lines.size() - 1)) {
            const QList<QByteArray> w = l.split(' '); // "Dvc rows 300/300 checksum ab/ab"
            QCOMPARE(w.size(), 5);
            const QList<QByteArray> n = w[2].split('/'), s = w[4].split('/');
            QCOMPARE(n[0], n[1]);
            QCOMPARE(s[0], s[1]);
            sawDvc = sawDvc || w[0] == "Dvc";
        }
        // Without this the loop would also pass on output that has no table lines.
        QVERIFY(sawDvc);
        // A second run finds the data there and leaves it alone.
        QCOMPARE(run({file.path(), QStringLiteral("--service"), QStringLiteral("shop")}), 1);
    }
};

// The guiless form starts without a display, which is enough because the dialogs here are
// scripted.
QTEST_GUILESS_MAIN(TstMigrate)
#include "tst_migrate.moc"
