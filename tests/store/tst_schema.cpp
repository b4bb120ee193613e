// The store file itself: required rows, defaults, cascades and protecting
// references of db/schema.sql, and the demo shop of db/demo.sql on top of it.
// Works on the engine directly, as the store must hold these rules whatever
// program opens it (with foreign keys on).

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

// Every test starts from a new store file holding only what db/schema.sql puts there: init()
// builds it and cleanup() removes it. The helpers run SQL straight through the SQLite API, and
// exec() leaves its message in m_error for the checks to print.
class TstSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void requiredRows();
    void newClientIsNotTheShop();
    void repairWithoutStatusOrKnownTechnicianIsAccepted();
    void deletingRepairRemovesEverythingTiedToIt();
    void deletingDocumentRemovesItsLines();
    void referenceInUseCannotBeDeleted_data();
    void referenceInUseCannotBeDeleted();
    void demoLoadsConsistently();

private:
    bool exec(const QByteArray &sql);
    bool execFile(const char *path);
    QVariant scalar(const QByteArray &sql);
    // An invalid variant converts to 0, so a NULL, a missing row and a statement that did not
    // compile all count as 0; for the last one scalar() also prints a warning.
    qint64 count(const QByteArray &sql) { return scalar(sql).toLongLong(); }
    void addRepairWithEverything();

    // Owns the folder the store file lies in, so it has to outlive the connection in m_db.
    std::unique_ptr<QTemporaryDir> m_dir;
    sqlite3 *m_db = nullptr;
    // Message of the last exec(), empty after a success; execFile() also puts the reason here when
    // the script cannot be opened.
    QString m_error;
};

// sqlite3_exec runs all statements of the text in turn and stops at the first error. Without a
// transaction in the text, the statements before the error stay in effect.
bool TstSchema::exec(const QByteArray &sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &err);
    m_error = err ? QString::fromUtf8(err) : QString();
    // SQLite allocates the message, so it is released here once copied; passing null, as after a
    // success, is allowed.
    sqlite3_free(err);
    return rc == SQLITE_OK;
}

bool TstSchema::execFile(const char *path)
{
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = f.errorString();
        return false;
    }
    return exec(f.readAll());
}

// Gives the first column of the first row. The result is an invalid QVariant when there is no row,
// when the value is NULL or when the statement does not compile. Only the first statement of the
// text is run.
QVariant TstSchema::scalar(const QByteArray &sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        // QVERIFY cannot be used here, since it leaves the function with a bare return and this
        // one returns a value.
        qWarning("%s: %s", sql.constData(), sqlite3_errmsg(m_db));
        return {};
    }
    QVariant v;
    if (sqlite3_step(st) == SQLITE_ROW) {
        // The stored type of the value picks the variant's type, so a test can tell the integer 0
        // from the text '0'.
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_INTEGER:
            v = qlonglong(sqlite3_column_int64(st, 0));
            break;
        case SQLITE_FLOAT:
            v = sqlite3_column_double(st, 0);
            break;
        case SQLITE_TEXT:
            // The text is copied, as it must be: SQLite's pointer is no longer valid after
            // sqlite3_finalize below.
            v = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                                  sqlite3_column_bytes(st, 0));
            break;
        case SQLITE_BLOB:
            v = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
            break;
        default:
            break;
        }
    }
    sqlite3_finalize(st);
    return v;
}

// QtTest runs this before each test function and each data row, so rows that delete things do not
// affect one another.
void TstSchema::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // sqlite3_open_v2 takes the file name in UTF-8 on every platform.
    const QByteArray path = m_dir->filePath(QStringLiteral("fxbn.sdb")).toUtf8();
    QCOMPARE(sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    // Enforcement belongs to the connection, not to the file, and is normally off, so it has to be
    // switched on for each new one.
    QVERIFY(exec("PRAGMA foreign_keys = ON;"));
    QCOMPARE(count("PRAGMA foreign_keys"), 1);
    QVERIFY2(execFile(FIXBENCH_SCHEMA), qPrintable(m_error));
}

// The connection closes before the folder goes, because Windows does not delete an open file.
// sqlite3_close succeeds only with no statement left open, which scalar() ensures by finalizing
// its own.
void TstSchema::cleanup()
{
    sqlite3_close(m_db);
    m_db = nullptr;
    m_dir.reset();
}

// A repair with two statuses, a work, its materials document, a receipt tied to
// it, each document with a line; beside it a second repair and a free receipt.
void TstSchema::addRepairWithEverything()
{
    // Parents are inserted before the rows that refer to them, as foreign keys are already
    // enforced. Brand 11 and status 7 are left unused on purpose for the deletion tests: repair 50
    // uses brand 10, type 20 and status 4.
    QVERIFY2(exec(R"sql(
        INSERT INTO Brnd (BrndID, BrndNm) VALUES (10, 'Acer'), (11, 'Canon');
        INSERT INTO DvcTp (DvcTpID, DvcTpNm) VALUES (20, 'Ноутбук'), (21, 'Принтер');
        INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES
          (30, 'Ремонт', NULL, 0, 1), (31, 'Пайка', 500, 30, 0);
        INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES
          (40, NULL, 'Запчасти', 0, 1), (41, 'DC-1', 'Разъемы', 40, 0);
        INSERT INTO Dvc (DvcID, Dt, N, DvcTp, Brnd, LSts, Mstr) VALUES
          (50, '2015-03-05 00:00:00', '50', 20, 10, 4, 1),
          (51, '2015-03-06 00:00:00', '51', 20, 10, 1, 1);
        INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES
          (50, '2015-03-05 10:00:00', 1), (50, '2015-03-06 12:00:00', 4),
          (51, '2015-03-06 11:00:00', 1);
        INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt) VALUES (50, 31, 500, 1);
        INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N) VALUES
          (60, 50, 0, '2015-03-06 00:00:00', 'P-50'),
          (61, 50, 1, '2015-03-06 00:00:00', '7'),
          (62, NULL, 1, '2015-03-01 00:00:00', '3');
        INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES
          (41, 1, 100, 250, 60), (41, 2, 100, 250, 61), (41, 10, 95, 250, 62);
    )sql"),
             qPrintable(m_error));
}

void TstSchema::requiredRows()
{
    QCOMPARE(count("SELECT count(*) FROM DBInfo"), 1);
    QCOMPARE(scalar("SELECT DBVer FROM DBInfo").toString(), QStringLiteral("20150418"));

    // group_concat follows the order in which rows reach it, so the sorting is done in the
    // subquery.
    QCOMPARE(scalar("SELECT group_concat(StsID || '=' || StsNm, ';') "
                    "FROM (SELECT * FROM DvcSts ORDER BY StsID)")
                 .toString(),
             QStringLiteral("1=Принят;2=На согласовании;3=Ожидание запчастей;4=В ремонте;"
                            "5=Готово;6=Выданные;7=Без ремонта"));
    QCOMPARE(scalar("SELECT group_concat(MvTpID || '=' || MvTpNm, ';') "
                    "FROM (SELECT * FROM MvTp ORDER BY MvTpID)")
                 .toString(),
             QStringLiteral("0=Списание;1=Оприходование"));

    QCOMPARE(count("SELECT count(*) FROM Clnt WHERE slf = 1"), 1);
    QCOMPARE(count("SELECT count(*) FROM Clnt WHERE slf <> 1"), 0);

    // The schema alone leaves the password NULL; the demo shop sets it to an empty string, which
    // demoLoadsConsistently() checks.
    QCOMPARE(count("SELECT count(*) FROM Usr WHERE UsrNm = 'Admin' AND UsrPwd IS NULL"), 1);
    // Permissions 0..6 and no other bit: the users window keeps the others as it read them.
    QCOMPARE(scalar("SELECT UsrPrm FROM Usr WHERE UsrNm = 'Admin'").toByteArray(), QByteArray::fromHex("7F00"));
}

void TstSchema::newClientIsNotTheShop()
{
    QVERIFY(exec("INSERT INTO Clnt (Nm, Tel) VALUES ('Иванов', '+7 (900) 000-00-00');"));
    // The insert names no slf, so the value comes from the column's default. It must be an integer
    // 0, or the store would seem to have a second shop row.
    QCOMPARE(scalar("SELECT slf FROM Clnt WHERE Nm = 'Иванов'"), QVariant(qlonglong(0)));
}

void TstSchema::repairWithoutStatusOrKnownTechnicianIsAccepted()
{
    // One insert covers both cases: LSts is left out and stays NULL, which a foreign key lets
    // through, and Mstr is 0.
    QVERIFY2(exec("INSERT INTO Brnd (BrndID, BrndNm) VALUES (1, 'Acer');"
                  "INSERT INTO DvcTp (DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');"
                  "INSERT INTO Dvc (Dt, DvcTp, Brnd, Mstr) VALUES ('2015-04-18 00:00:00', 1, 1, 0);"),
             qPrintable(m_error));
    QCOMPARE(count("SELECT count(*) FROM Dvc WHERE LSts IS NULL AND Mstr = 0"), 1);
}

void TstSchema::deletingRepairRemovesEverythingTiedToIt()
{
    addRepairWithEverything();
    // A failed QVERIFY inside the helper returns only from the helper, so the caller has to stop
    // by itself.
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(exec("DELETE FROM Dvc WHERE DvcID = 50;"), qPrintable(m_error));

    QCOMPARE(count("SELECT count(*) FROM DvcStsHst WHERE Dvc = 50"), 0);
    // The whole table can be counted, because the only work inserted belongs to repair 50.
    QCOMPARE(count("SELECT count(*) FROM DvcWrk"), 0);
    QCOMPARE(count("SELECT count(*) FROM TMCDoc WHERE TMCDocID IN (60, 61)"), 0);
    // The deletion has to pass through two levels here: from the repair to its documents, and from
    // these to their lines.
    QCOMPARE(count("SELECT count(*) FROM TMCMv WHERE TMCDoc IN (60, 61)"), 0);
    // nothing beyond the repair's own rows goes
    QCOMPARE(count("SELECT count(*) FROM DvcStsHst WHERE Dvc = 51"), 1);
    QCOMPARE(count("SELECT count(*) FROM TMCMv WHERE TMCDoc = 62"), 1);
}

void TstSchema::deletingDocumentRemovesItsLines()
{
    addRepairWithEverything();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(exec("DELETE FROM TMCDoc WHERE TMCDocID = 61;"), qPrintable(m_error));

    QCOMPARE(count("SELECT count(*) FROM TMCMv WHERE TMCDoc = 61"), 0);
    // Three lines were inserted, one for each document, so losing the line of 61 leaves two.
    QCOMPARE(count("SELECT count(*) FROM TMCMv"), 2);
    QCOMPARE(count("SELECT count(*) FROM Dvc WHERE DvcID = 50"), 1);
}

void TstSchema::referenceInUseCannotBeDeleted_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("refused");

    QTest::addRow("brand of a repair") << QByteArray("Brnd") << QByteArray("BrndID") << 10 << true;
    QTest::addRow("device type of a repair") << QByteArray("DvcTp") << QByteArray("DvcTpID") << 20 << true;
    // Status 4 is named both by repair 50 itself and by its history.
    QTest::addRow("status of a repair") << QByteArray("DvcSts") << QByteArray("StsID") << 4 << true;
    QTest::addRow("work on a repair") << QByteArray("Wrk") << QByteArray("WrkID") << 31 << true;
    QTest::addRow("material on a document") << QByteArray("TMC") << QByteArray("TMCID") << 41 << true;
    QTest::addRow("movement type of a document") << QByteArray("MvTp") << QByteArray("MvTpID") << 1 << true;
    QTest::addRow("unused brand") << QByteArray("Brnd") << QByteArray("BrndID") << 11 << false;
    QTest::addRow("unused status") << QByteArray("DvcSts") << QByteArray("StsID") << 7 << false;
    // Mstr keeps the number of a user who is gone; the repair then shows no technician.
    QTest::addRow("technician of a repair") << QByteArray("Usr") << QByteArray("UsrID") << 1 << false;
}

void TstSchema::referenceInUseCannotBeDeleted()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, key);
    QFETCH(int, id);
    QFETCH(bool, refused);

    addRepairWithEverything();
    if (QTest::currentTestFailed())
        return;
    // Table and column names cannot be bound as parameters, so they are joined into the text.
    const QByteArray where = " WHERE " + key + " = " + QByteArray::number(id);
    QCOMPARE(exec("DELETE FROM " + table + where), !refused);
    // The extended code tells a foreign key refusal from any other error. It is read before
    // count(), whose own calls on the connection would replace it.
    if (refused)
        QCOMPARE(sqlite3_extended_errcode(m_db), SQLITE_CONSTRAINT_FOREIGNKEY);
    QCOMPARE(count("SELECT count(*) FROM " + table + where), refused ? 1 : 0);
}

void TstSchema::demoLoadsConsistently()
{
    QVERIFY2(execFile(FIXBENCH_DEMO), qPrintable(m_error));
    // This checks the rows already stored, so it would also report a broken reference loaded while
    // enforcement was off.
    QCOMPARE(count("SELECT count(*) FROM pragma_foreign_key_check"), 0);

    const qint64 repairs = count("SELECT count(*) FROM Dvc");
    QVERIFY2(repairs >= 250 && repairs <= 350, qPrintable(QString::number(repairs)));
    QCOMPARE(count("SELECT count(DISTINCT LSts) FROM Dvc WHERE LSts BETWEEN 1 AND 7"), 7);

    // the current status is that of the latest history row, and every history starts with 1
    QCOMPARE(count("SELECT count(*) FROM Dvc d WHERE d.LSts IS NOT "
                   "(SELECT h.Sts FROM DvcStsHst h WHERE h.Dvc = d.DvcID ORDER BY h.Dt DESC LIMIT 1)"),
             0);
    // IS NOT treats NULL as an ordinary value, so a repair without any history is counted too;
    // with <> the comparison would give NULL and the repair would be passed over.
    QCOMPARE(count("SELECT count(*) FROM Dvc d WHERE 1 IS NOT "
                   "(SELECT h.Sts FROM DvcStsHst h WHERE h.Dvc = d.DvcID ORDER BY h.Dt LIMIT 1)"),
             0);

    // receipts cover every write-off but one, and a few materials have run out
    const char *stock = "SELECT count(*) FROM TMC t WHERE t.IsFld = 0 AND "
                        "(SELECT coalesce(sum(CASE d.MvTp WHEN 1 THEN m.Qnt ELSE -m.Qnt END), 0) "
                        " FROM TMCMv m JOIN TMCDoc d ON d.TMCDocID = m.TMCDoc WHERE m.TMC = t.TMCID) ";
    // The text ends just before the comparison, so both checks share one stock sum: receipts add
    // and write-offs subtract, 2 received and 3 written off giving -1. A material that never moved
    // counts as 0.
    QCOMPARE(count(QByteArray(stock) + "< 0"), 1);
    QCOMPARE(count(QByteArray(stock) + "= 0"), 4);
    // some write-offs are tied to repairs, some are not
    QVERIFY(count("SELECT count(*) FROM TMCDoc WHERE MvTp = 0 AND Dvc IS NOT NULL") > 50);
    QVERIFY(count("SELECT count(*) FROM TMCDoc WHERE MvTp = 0 AND Dvc IS NULL") >= 2);

    // the demo's users, Admin included, log in with an empty password
    QCOMPARE(count("SELECT count(*) FROM Usr WHERE UsrNm = 'Admin' AND UsrPwd = ''"), 1);
    // IS NOT '' also counts NULL, so every password has to be an empty string and not merely
    // absent.
    QCOMPARE(count("SELECT count(*) FROM Usr WHERE UsrPwd IS NOT ''"), 0);
}

QTEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"
