/*
 * Checks how SQL written for the embedded store is turned into PostgreSQL text. A small set of
 * known names and table keys feeds the translator, which quotes names in their stored spelling,
 * numbers the parameters and rewrites constructs the server reads differently. Besides the text,
 * the result carries the parameter names in number order, the numbers of those used as GLOB
 * patterns and a flag for inserts that return their key. Patterns are values and not SQL, so their
 * conversion to regular expressions is checked separately.
 */
#include "platform/db/postgresql/PgDialect.h"

#include <QTest>

using fb::PgDialect;
using fb::PgNames;

// How the program's SQL texts reach a server store.
class TstPgDialect : public QObject {
    Q_OBJECT

    static PgDialect dialect()
    {
        // Only words in this list are quoted as schema names; an unknown bare word such as x in a
        // test below passes unchanged.
        PgNames n;
        for (const char *name : {"Dvc", "DvcID", "Dt", "N", "LSts", "TMCMv", "TMCMvID", "TMC", "TMCID", "TMCDoc",
                                 "TMCDocID", "Qnt", "PrcIn", "MvTp", "DvcStsHst", "DvcStsID", "Sts", "main_x"})
            n.add(QString::fromLatin1(name));
        // The key column is looked up by table, as it cannot be derived from the name: DvcStsHst
        // has DvcStsID. TMC gets no entry on purpose, to serve as the table without a key.
        n.key.insert(QStringLiteral("Dvc"), QStringLiteral("DvcID"));
        n.key.insert(QStringLiteral("TMCMv"), QStringLiteral("TMCMvID"));
        n.key.insert(QStringLiteral("DvcStsHst"), QStringLiteral("DvcStsID"));
        return PgDialect(n);
    }

private Q_SLOTS:
    void translates_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("params");
        const QStringList none;
        QTest::newRow("brackets take the stored spelling")
            << "SELECT [main].[Dvc].[Dt] FROM [main].[Dvc] WHERE [main].[Dvc].[LSts] = 1"
            << "SELECT \"main\".\"Dvc\".\"Dt\" FROM \"main\".\"Dvc\" WHERE \"main\".\"Dvc\".\"LSts\" = 1" << none;
        // PostgreSQL compares quoted names letter by letter, so TmcMv has to become TMCMv. The
        // parameter keeps its own spelling, and as this is a star read of one table with no order,
        // the key order is added.
        QTest::newRow("letter case of a table does not matter")
            << "select * from TmcMv where TMCDoc=:TMCDocID"
            << "select * from \"TMCMv\" where \"TMCDoc\"=$1 ORDER BY \"TMCMvID\"" << QStringList{"TMCDocID"};
        // A positional parameter has no name, so it leaves an empty entry; the list still has one
        // entry for each number.
        QTest::newRow("double-quoted names as the record set writes them")
            << "UPDATE \"dvc\" SET \"N\" = ? WHERE \"DvcID\" = ?"
            << "UPDATE \"Dvc\" SET \"N\" = $1 WHERE \"DvcID\" = $2" << QStringList{"", ""};
        // Parameter names are matched without regard to case: :A is the :a already seen and reuses
        // $1, so the list has two entries for three uses.
        QTest::newRow("a name used twice keeps its number") << "SELECT :a, :b WHERE x = :A"
                                                            << "SELECT $1, $2 WHERE x = $1" << QStringList{"a", "b"};
        QTest::newRow("named and positional mixed")
            << "WHERE Dt BETWEEN :pFDt AND ? AND N = :pFDt"
            << "WHERE \"Dt\" BETWEEN $1 AND $2 AND \"N\" = $1" << QStringList{"pFDt", ""};
        // PostgreSQL does not accept a parameter after IS, and a plain = is never true for NULL.
        // IS NOT DISTINCT FROM treats two NULLs as equal.
        QTest::newRow("IS ? matches NULL as the embedded store does")
            << "UPDATE Dvc SET N = ? WHERE \"DvcID\" = ? AND \"N\" IS ?"
            << "UPDATE \"Dvc\" SET \"N\" = $1 WHERE \"DvcID\" = $2 AND \"N\" IS NOT DISTINCT FROM $3"
            << QStringList{"", "", ""};
        QTest::newRow("IS NOT ?") << "WHERE N IS NOT :v"
                                  << "WHERE \"N\" IS DISTINCT FROM $1" << QStringList{"v"};
        QTest::newRow("IS NULL stays") << "WHERE N IS NOT NULL"
                                       << "WHERE \"N\" IS NOT NULL" << none;
        // REAL is an eight-byte number in SQLite but a four-byte one in PostgreSQL, so a price
        // cast to it would lose digits.
        QTest::newRow("CAST AS REAL is a double")
            << "SELECT CAST([main].[TMCMv].[PrcIn] AS REAL) AS [PrcIn] FROM [main].[TMCMv]"
            << "SELECT CAST(\"main\".\"TMCMv\".\"PrcIn\" AS double precision) AS \"PrcIn\" FROM \"main\".\"TMCMv\""
            << none;
        // Tp and OutCnt are not schema names, yet they are quoted, because the server folds bare
        // names to lower case. The alias written as MOut and mout must come out the same in both
        // places, or the reference would not find it.
        QTest::newRow("names given with AS keep their spelling everywhere")
            << "SELECT 'x' AS [Tp], Sum(Qnt) AS [OutCnt] FROM TMCMv [MOut] WHERE [mout].Qnt > 0 ORDER BY [Tp]"
            << "SELECT 'x' AS \"Tp\", Sum(\"Qnt\") AS \"OutCnt\" FROM \"TMCMv\" \"mout\" WHERE \"mout\".\"Qnt\" > 0 "
               "ORDER BY \"Tp\""
            << none;
        QTest::newRow("bare alias") << "SELECT Sts AS LSts FROM DvcStsHst AS tbl WHERE Dvc = tbl.Dvc"
                                    << "SELECT \"Sts\" AS \"LSts\" FROM \"DvcStsHst\" AS \"tbl\" WHERE \"Dvc\" = "
                                       "\"tbl\".\"Dvc\""
                                    << none;
        // The :p, ? and :q here sit in a string and a comment. Counting them would shift the
        // numbers of real parameters, so the expected list is empty.
        QTest::newRow("strings and comments are left alone") << "SELECT 'Dvc [x] :p ?' -- N :q\nFROM Dvc"
                                                             << "SELECT 'Dvc [x] :p ?' -- N :q\nFROM \"Dvc\"" << none;
        // PostgreSQL rejects a text constant in GROUP BY. Both go together with their commas, and
        // only N stays.
        QTest::newRow("a constant in GROUP BY goes")
            << "SELECT N FROM Dvc GROUP BY 'a', N, 'b' ORDER BY N"
            << "SELECT \"N\" FROM \"Dvc\" GROUP BY \"N\" ORDER BY \"N\"" << none;
        // With nothing left to group by, the keyword has to go too; the blank before it stays,
        // hence the one at the end of the expected text.
        QTest::newRow("GROUP BY only a constant") << "SELECT Count(*) FROM Dvc GROUP BY 'a'"
                                                  << "SELECT Count(*) FROM \"Dvc\" " << none;
        QTest::newRow("an insert returns its key")
            << "INSERT INTO \"Dvc\" (\"N\") VALUES (?)"
            << "INSERT INTO \"Dvc\" (\"N\") VALUES ($1) RETURNING \"DvcID\"" << QStringList{""};
        QTest::newRow("an insert of default values returns its key")
            << "INSERT INTO \"TmcMv\" DEFAULT VALUES"
            << "INSERT INTO \"TMCMv\" DEFAULT VALUES RETURNING \"TMCMvID\"" << none;
        // TMC is a known name but has no key entry, so there is no column to return. The closing
        // semicolon stays.
        QTest::newRow("a table without a key returns nothing") << "INSERT INTO TMC (TMCID) VALUES (1);"
                                                               << "INSERT INTO \"TMC\" (\"TMCID\") VALUES (1);" << none;
        // Both tables have keys, but a text of several statements has no single key to hand back.
        QTest::newRow("a script of statements returns nothing")
            << "INSERT INTO Dvc (N) VALUES ('1'); INSERT INTO TmcMv DEFAULT VALUES;"
            << "INSERT INTO \"Dvc\" (\"N\") VALUES ('1'); INSERT INTO \"TMCMv\" DEFAULT VALUES;" << none;
        // SQL promises no row order without ORDER BY. The read with a column list in the GLOB row
        // below gets no such addition.
        QTest::newRow("a plain table read is in key order") << "SELECT * FROM \"Dvc\""
                                                            << "SELECT * FROM \"Dvc\" ORDER BY \"DvcID\"" << none;
        QTest::newRow("a read with its own order keeps it")
            << "SELECT *  FROM Dvc WHERE LSts In (1,2) ORDER BY Dt DESC"
            << "SELECT *  FROM \"Dvc\" WHERE \"LSts\" In (1,2) ORDER BY \"Dt\" DESC" << none;
        QTest::newRow("functions and keywords keep their names")
            << "SELECT Max(Dt), N FROM Dvc WHERE Dt = (SELECT Max(Dt) FROM Dvc)"
            << "SELECT Max(\"Dt\"), \"N\" FROM \"Dvc\" WHERE \"Dt\" = (SELECT Max(\"Dt\") FROM \"Dvc\")" << none;
        // The double colon is a server cast and must not be taken for a parameter named bytea. The
        // unknown quoted name keeps its spelling.
        QTest::newRow("the server's own texts pass") << "SELECT '\\x7f'::bytea, \"Other\" FROM t"
                                                     << "SELECT '\\x7f'::bytea, \"Other\" FROM t" << none;
        QTest::newRow("GLOB against a parameter is a regular expression")
            << "SELECT DvcID FROM Dvc WHERE N GLOB :p OR Dt GLOB :p OR N GLOB ?"
            << "SELECT \"DvcID\" FROM \"Dvc\" WHERE \"N\" ~ $1 OR \"Dt\" ~ $1 OR \"N\" ~ $2" << QStringList{"p", ""};
        // In SQLite a negative start counts from the end of the text; PostgreSQL's substr does
        // not, so right() with 4 takes its place. The first argument has commas of its own inside
        // replace(), so the call must be split by its brackets. A positive start stays as it is.
        QTest::newRow("the last characters of a text")
            << "WHERE substr(replace(N, '-', ''), -4) = :t AND substr(Dt, 1, 10) = :d"
            << "WHERE right(replace(\"N\", '-', ''), 4) = $1 AND substr(\"Dt\", 1, 10) = $2" << QStringList{"t", "d"};
        QTest::newRow("a star of a table")
            << "SELECT [Dvc].*, [main].[MvTp].[MvTp] FROM [main].[Dvc]"
            << "SELECT \"Dvc\".*, \"main\".\"MvTp\".\"MvTp\" FROM \"main\".\"Dvc\"" << none;
    }

    void translates()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QStringList, params);
        // A new translator is built for each row, so aliases met in one text cannot affect the
        // next.
        const fb::PgStatementText t = dialect().translate(sql);
        QCOMPARE(QString::fromUtf8(t.sql), expected);
        QCOMPARE(t.parameterNames, params);
    }

    void globParametersAreMarked()
    {
        const fb::PgStatementText t =
            dialect().translate(QStringLiteral("SELECT 1 WHERE N GLOB :a AND Dt = :b AND Dt GLOB :a AND N GLOB ?"));
        // The numbers count from one, like $1 and $3. The pattern :a is used twice but listed
        // once, and :b, compared with =, is left out. The listed values need globAsRegex(), as ~
        // would read a raw pattern wrongly.
        QCOMPARE(t.globParameters, (QList<int>{1, 3}));
    }

    // What the server's ~ must match: the pattern's meaning in the embedded store's GLOB.
    void globAsRegex_data()
    {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<QString>("regex");
        // GLOB has to match the whole text, while ~ is content with a part of it, so ^ and $ are
        // added even around a leading and closing star.
        QTest::newRow("contains") << "*113*"
                                  << "^.*113.*$";
        QTest::newRow("one character") << "A?C"
                                       << "^A.C$";
        QTest::newRow("letters of both cases and ё") << "*[пП][её][тТ]*"
                                                     << "^.*[пП][её][тТ].*$";
        // A set of one sign is how GLOB spells a literal star, question mark or bracket; inside
        // the regular expression these signs are escaped as well.
        QTest::newRow("a star, a question mark and a bracket typed") << "*[*][?][[]*"
                                                                     << "^.*[\\*][\\?][\\[].*$";
        QTest::newRow("signs of regular expressions are themselves") << "a.b+(c)|$^"
                                                                     << "^a\\.b\\+\\(c\\)\\|\\$\\^$";
        // The caret and the dash keep their meaning inside a set and must not be escaped there,
        // unlike the caret in the row above.
        QTest::newRow("a negated set and a range") << "[^0-9]x"
                                                   << "^[^0-9]x$";
        // Without a closing bracket there is no set; left bare, the bracket would make the regular
        // expression invalid.
        QTest::newRow("a bracket without its end") << "a[b"
                                                   << "^a\\[b$";
        // The @ needs no escape, but a backslash before a sign that is neither letter nor digit
        // just means that sign, so the match is the same.
        QTest::newRow("e-mail") << "*ivan@mail.ru*"
                                << "^.*ivan\\@mail\\.ru.*$";
    }

    void globAsRegex()
    {
        QFETCH(QString, glob);
        QFETCH(QString, regex);
        QCOMPARE(fb::globAsRegex(glob), regex);
    }

    void onlyInsertsWithAKeyReturnIt()
    {
        // Lower-case keywords and table name still have to be recognised as an insert into a table
        // with a key.
        QVERIFY(dialect().translate(QStringLiteral("insert into dvc (N) values (1)")).returnsKey);
        QVERIFY(!dialect().translate(QStringLiteral("update dvc set N = 1")).returnsKey);
        QVERIFY(!dialect().translate(QStringLiteral("insert into TMC (N) values (1)")).returnsKey);
    }
};

QTEST_GUILESS_MAIN(TstPgDialect)
#include "tst_pgdialect.moc"
