/*
 * Drives the PostgreSQL engine through the program's connection, statement, cursor and transaction
 * classes and checks that callers see what the embedded store would give them. Tests that need
 * data build a PgTestStore of their own and connect to it, mostly through connectTo, so rows of
 * one test never disturb the counts of another. The store's own exec and scalar act as a second
 * view, used to fill tables and to check what was really kept. Without a server the whole run is
 * skipped before the first test.
 */
#include "PgTestStore.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/postgresql/PgEngine.h"
#include "platform/ui/Dialogs.h"
#include "reports/core/frm_RDM.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include <QTest>
#include <memory>

namespace {

// The engine and the database must be set before connect(), which uses both. A failed connect
// leaves as an exception, so callers get an open connection or none. They declare it after the
// store, so it is destroyed, and closed, first.
std::unique_ptr<fb::Connection> connectTo(const PgTestStore &store)
{
    auto c = std::make_unique<fb::Connection>();
    c->setEngine(fb::makePostgresEngine());
    c->setDatabase(store.database());
    c->connect();
    return c;
}

} // namespace

// The server engine behind the program's connection, on a throw-away server.
class TstPgEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase makes Qt Test leave out all the test functions instead of failing
        // each one.
        if (!PgTestStore::serverAvailable())
            QSKIP("no test server (the pg_server fixture starts one)");
    }

    // Every SQL text of the data module and of the report data module is taken by the server.
    void everyProgramTextPrepares()
    {
        PgTestStore store;
        LoginState login;
        fb::ScriptedDialogs dialogs;
        TDM dm(login, dialogs);
        // The engine is set before OpenDatabase(), so the version check and the start-up sets
        // already run on the server.
        dm.DB.setEngine(fb::makePostgresEngine());
        dm.DBPath = store.database();
        dm.OpenDatabase(); // the version check passes and the start-up sets open
        QStringList texts;
        for (fb::RecordSet *s : dm.allSets())
            texts << s->sql();
        texts << TDM::qrDvcSql(QStringLiteral("1,2,3,4,5,6,7")) << TRDM::qrRpt1Sql() << TRDM::qrRpt1_1Sql()
              << TRDM::qrRpt2Sql() << TRDM::qrRpt4Sql() << TRDM::qrRpt5Sql() << TRDM::qrRpt6Sql() << TRDM::qrRpt7Sql()
              << TRDM::qrRpt8SqlFor(TRDM::qrRpt8Sql(), {1, 4}, {1, 2});
        for (const QString &sql : std::as_const(texts)) {
            if (sql.isEmpty())
                continue;
            try {
                fb::Statement st(dm.DB, sql);
                // Parameters count from 1. NULL for each is enough here: the test asks whether the
                // server takes the text, not which rows it gives.
                for (int i = 1; i <= st.parameterCount(); ++i)
                    st.bind(i, QVariant());
                st.exec();
            } catch (const fb::DbError &e) {
                QFAIL(qPrintable(sql + QStringLiteral("\n") + e.message()));
            }
        }
    }

    // One row goes through insert, update and select while its table is spelt "TmcMv", "TMCMv" and
    // tmcmv. PostgreSQL alone tells quoted names apart by case, so this passes only if the engine
    // matches names case-blind.
    void writesAndReadsBack()
    {
        PgTestStore store;
        const auto c = connectTo(store);
        fb::Statement ins(*c, QStringLiteral("INSERT INTO \"TmcMv\" (\"Qnt\", \"_Usr\") VALUES (?, ?)"));
        ins.bind(1, 2.5);
        ins.bind(2, QStringLiteral("Мастер"));
        ins.exec();
        const qint64 id = c->lastInsertRowId();
        QVERIFY(id > 0);
        QCOMPARE(c->changes(), 1);

        // PostgreSQL takes no parameter after IS, so the engine has to turn this into a comparison
        // that treats NULL as equal to NULL. With a plain = no row would match and changes() would
        // be 0.
        fb::Statement upd(*c,
                          QStringLiteral("UPDATE \"TMCMv\" SET \"_Dt\" = ? WHERE \"TMCMvID\" = ? AND \"_Dt\" IS ?"));
        upd.bind(1, QStringLiteral("2024-01-02 03:04:05"));
        upd.bind(2, id);
        upd.bind(3, QVariant()); // NULL matches NULL, as in the embedded store
        upd.exec();
        QCOMPARE(c->changes(), 1);

        fb::Statement sel(*c, QStringLiteral("select * from tmcmv where TMCMvID = :id"));
        QCOMPARE(sel.parameterName(1), QStringLiteral("id"));
        sel.bind(QStringLiteral("id"), id);
        QVERIFY(sel.step());
        QCOMPARE(sel.columnName(0), QStringLiteral("TMCMvID"));
        QCOMPARE(sel.columnType(0), fb::CellType::Integer);
        // Columns count from 0, unlike parameters.
        QCOMPARE(sel.value(2).toDouble(), 2.5);
        QCOMPARE(sel.text(sel.columnCount() - 1), QStringLiteral("Мастер"));
        QCOMPARE(sel.declaredType(0), QStringLiteral("INTEGER"));

        fb::Statement blob(*c, QStringLiteral("UPDATE Usr SET UsrPrm = :p WHERE UsrID = 1"));
        // The explicit length keeps the leading zero byte, which would otherwise end the string at
        // once. The last two bytes are a backslash and an x, which also open PostgreSQL's hex
        // notation for bytes, so a mix-up of text and bytes would show.
        const QByteArray bytes("\x00\xff\x7f\\x", 5);
        blob.bind(1, bytes);
        blob.exec();
        fb::Statement back(*c, QStringLiteral("SELECT UsrPrm FROM Usr WHERE UsrID = 1"));
        QVERIFY(back.step());
        QCOMPARE(back.columnType(0), fb::CellType::Blob);
        QCOMPARE(back.blob(0), bytes);

        QCOMPARE(c->keyColumn(QStringLiteral("tmcmv")), QStringLiteral("TMCMvID"));
        QVERIFY(c->tableColumns(QStringLiteral("Dvc")).contains(QStringLiteral("_Usr")));
    }

    // Texts compare by their bytes, as in the embedded store.
    void textsSortByBytes()
    {
        PgTestStore store;
        store.exec(QStringLiteral("INSERT INTO \"Brnd\" (\"BrndNm\") VALUES ('ёж'), ('Яблоко'), ('apple'), ('Zed')"));
        const auto c = connectTo(store);
        fb::Statement st(*c, QStringLiteral("SELECT BrndNm FROM Brnd ORDER BY BrndNm"));
        QStringList got;
        while (st.step())
            got << st.text(0);
        // "Z" is byte 5A and "a" is 61, so Zed comes first; "Я" starts with D0 and "ё" with D1. A
        // language's own order would put apple before Zed and ёж before Яблоко.
        QCOMPARE(got, (QStringList{"Zed", "apple", "Яблоко", "ёж"}));
    }

    void errorsCarryTheServersText()
    {
        PgTestStore store;
        const auto c = connectTo(store);
        // The refusal may come from preparing or from running, so both stand inside the try.
        try {
            fb::Statement st(*c, QStringLiteral("INSERT INTO DvcWrk (Dvc) VALUES (424242)"));
            st.exec();
            QFAIL("the reference was not refused");
        } catch (const fb::DbError &e) {
            QVERIFY2(e.message().contains(u"foreign key"), qPrintable(e.message()));
        }
        // The connection goes on after a refused statement.
        fb::Statement ok(*c, QStringLiteral("SELECT Count(*) FROM DvcWrk"));
        QVERIFY(ok.step());
        QCOMPARE(ok.int64(0), 0);
    }

    void nestedUnitsRollBackAlone()
    {
        PgTestStore store;
        const auto c = connectTo(store);
        {
            fb::Transaction outer(*c);
            c->exec(QStringLiteral("INSERT INTO Brnd (BrndNm) VALUES ('outer')"));
            {
                // PostgreSQL has no true nested transactions: a plain ROLLBACK here would take the
                // outer row too, and the commit below would keep nothing.
                fb::Transaction inner(*c);
                c->exec(QStringLiteral("INSERT INTO Brnd (BrndNm) VALUES ('inner')"));
            } // not committed: only the inner row goes
            outer.commit();
        }
        QCOMPARE(store.scalar(QStringLiteral("SELECT string_agg(\"BrndNm\", ',') FROM main.\"Brnd\"")),
                 QStringLiteral("outer"));
        {
            // An outermost unit that ends without commit() undoes its work, so the row deleted
            // here is still counted below.
            fb::Transaction t(*c);
            c->exec(QStringLiteral("DELETE FROM Brnd"));
        }
        QCOMPARE(store.scalar(QStringLiteral("SELECT Count(*) FROM Brnd")), QStringLiteral("1"));
    }

    void othersWritesAreCounted()
    {
        PgTestStore store;
        const auto a = connectTo(store);
        const auto b = connectTo(store);
        const quint64 before = a->othersChangeCounter();
        a->exec(QStringLiteral("INSERT INTO Brnd (BrndNm) VALUES ('own')"));
        // Notices arrive later than the write, so the check waits; at once it would pass even if
        // the own write were counted.
        QTest::qWait(100);
        QCOMPARE(a->othersChangeCounter(), before); // its own write is not another's
        QVERIFY(a->engine().notificationSocket() >= 0);
        b->exec(QStringLiteral("INSERT INTO Brnd (BrndNm) VALUES ('other')"));
        // Polls for some seconds, as the other connection's notice comes in its own time.
        QTRY_VERIFY(a->othersChangeCounter() != before);
    }

    // A long result is read in steps, and another statement may run in between.
    void rowsStreamWhileAnotherStatementRuns()
    {
        PgTestStore store;
        store.exec(QStringLiteral("INSERT INTO main.\"TMC\" (\"TMCNm\", \"IsFld\") "
                                  "SELECT 'm' || g, 0 FROM generate_series(1, 5000) g"));
        const auto c = connectTo(store);
        fb::Statement all(*c, QStringLiteral("select * from TMC"));
        int n = 0;
        qint64 last = 0;
        while (all.step()) {
            const qint64 id = all.int64(0);
            QVERIFY(id > last); // key order, as the embedded store gives a table
            last = id;
            if (++n == 10) {
                // Runs with 4990 rows of the outer result still to come. If it dropped them, the
                // final count would fall short of 5000.
                fb::Statement other(*c, QStringLiteral("SELECT Count(*) FROM TMC WHERE IsFld = 0"));
                QVERIFY(other.step());
                QCOMPARE(other.int64(0), 5000);
            }
        }
        QCOMPARE(n, 5000);
    }

    // Another seat adds a column: a kept statement is prepared again and reads the table
    // as it is now; inside a transaction the server's refusal stands, as the transaction is spoilt.
    void keptStatementFollowsAnotherSeatsNewColumn()
    {
        PgTestStore store;
        const auto a = connectTo(store);
        const auto b = connectTo(store);
        a->exec(QStringLiteral("INSERT INTO Brnd (BrndNm) VALUES ('Acer')"));
        // Taken straight from the engine so that one prepared statement lives through both ALTER
        // TABLE commands.
        const std::unique_ptr<fb::Cursor> kept = a->engine().prepare("select * from Brnd");
        QVERIFY(kept->step());
        QCOMPARE(kept->columnCount(), 2);
        kept->reset();
        b->exec(QStringLiteral("ALTER TABLE Brnd ADD COLUMN Extra TEXT"));
        QVERIFY(kept->step());
        QCOMPARE(kept->columnCount(), 3);
        QCOMPARE(kept->columnName(2).toLower(), QStringLiteral("extra"));
        QVERIFY(!kept->step());
        kept->reset();

        b->exec(QStringLiteral("ALTER TABLE Brnd ADD COLUMN Extra2 TEXT"));
        a->engine().begin();
        QVERIFY_THROWS_EXCEPTION(fb::DbError, kept->step());
        // The server refuses everything in a failed transaction until it is rolled back. Only then
        // can the statement be prepared again and show 2 + 2 columns.
        a->engine().rollback();
        kept->reset();
        QVERIFY(kept->step());
        QCOMPARE(kept->columnCount(), 4);
    }

    void backupIsRefused()
    {
        PgTestStore store;
        const auto c = connectTo(store);
        // The call must throw, so that nobody takes a backup for made when no file was written.
        QVERIFY_THROWS_EXCEPTION(fb::DbError, c->backupTo(QStringLiteral("/tmp/never.sdb")));
    }

    void unreachableServerGivesTheReason()
    {
        fb::Connection c;
        c.setEngine(fb::makePostgresEngine());
        // A libpq service name that is not defined, so connecting fails without a server being
        // asked.
        c.setDatabase(QStringLiteral("service=fixbench_no_such_service"));
        try {
            c.connect();
            QFAIL("connected");
        } catch (const fb::DbError &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TstPgEngine)
#include "tst_pgengine.moc"
