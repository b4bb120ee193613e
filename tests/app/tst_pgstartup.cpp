/*
 * Runs a copy of the real executable in a temporary folder against a PostgreSQL store that should
 * be refused, and reads the messages it logs. Each row supplies the configuration text, an
 * optional SQL statement that spoils the test database, and the fragments the log must contain.
 * The database and both configuration files have to be ready before the process starts, since they
 * reach it through its folder and environment. Without a test server the whole class is skipped.
 */
#include "PgTestStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Start-up with fxbn.conf naming a server store: the same refusals as for a file.
class TstPgStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip inside initTestCase() skips all the test functions of the class, so no row fails
        // merely for want of a server.
        if (!PgTestStore::serverAvailable())
            QSKIP("no test server (the pg_server fixture starts one)");
    }

    void refusedServerStore_data()
    {
        // `sql` is run on the store before the start, and an empty one leaves the database as
        // created. Each string in `expected` must occur somewhere in the log.
        QTest::addColumn<QString>("conf");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no such service") << "engine=postgresql\nservice=fixbench_nowhere\n"
                                         << ""
                                         << QStringList{"Warning|Fixbench|Ошибка подключения к БД.",
                                                        "fixbench_nowhere"};
        // The second fragment checks that the message tells the user which setting to add.
        QTest::newRow("no service named")
            << "engine=postgresql\n"
            << "" << QStringList{"Warning|Fixbench|Ошибка подключения к БД.", "service=ИМЯ"};
        QTest::newRow("unknown engine") << "engine=oracle\nservice=x\n"
                                        << "" << QStringList{"Ошибка подключения к БД.", "oracle"};
        // This service is defined, unlike the one in the first row, but nothing listens at its
        // address.
        QTest::newRow("server down") << "engine=postgresql\nservice=fbcase_down\n"
                                     << "" << QStringList{"Warning|Fixbench|Ошибка подключения к БД."};
        // The spaces around "=" are deliberate: this row also needs them to be accepted, or the
        // version would never be reached.
        QTest::newRow("other version on the server") << "engine = postgresql\nservice = fbcase\n"
                                                     << "UPDATE main.\"DBInfo\" SET \"DBVer\" = '20150419'"
                                                     << QStringList{"Warning|Fixbench|Неверная версия БД."};
        QTest::newRow("no DBInfo on the server")
            << "engine=postgresql\nservice=fbcase\n"
            << "DROP TABLE main.\"DBInfo\"" << QStringList{"Warning|Fixbench|Ошибка подключения к БД."};
    }

    void refusedServerStore()
    {
        QFETCH(QString, conf);
        QFETCH(QString, sql);
        QFETCH(QStringList, expected);

        PgTestStore store;
        if (!sql.isEmpty())
            store.exec(sql);
        QTemporaryDir dir;
        // The configuration is written next to this copy, so the folder of the built executable
        // stays untouched.
        const QString exe = dir.filePath(QStringLiteral("fixbench"));
        QVERIFY(QFile::copy(QStringLiteral(FIXBENCH_EXE), exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
        QFile c(dir.filePath(QStringLiteral("fxbn.conf")));
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(conf.toUtf8());
        // Closed explicitly because `c` lives until the end of the test, and text still in its
        // buffer would not be seen by the child process.
        c.close();
        const QString services = dir.filePath(QStringLiteral("pg_service.conf"));
        store.writeServiceFile(services, QStringLiteral("fbcase"));
        {
            // A service whose socket folder has no server.
            QFile f(services);
            // Appending keeps the "fbcase" entry just written. The inner block closes the file
            // before the program starts.
            QVERIFY(f.open(QIODevice::Append));
            // libpq takes a host that begins with a slash as a socket directory. The temporary
            // folder holds no socket, so the connection fails at once without touching the
            // network.
            f.write("\n[fbcase_down]\nhost=" + dir.path().toUtf8() + "\nport=5432\nuser=fixbench\ndbname=x\n");
        }

        const QString log = dir.filePath(QStringLiteral("messages.log"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program create its windows on a machine without a
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FIXBENCH_DIALOG_LOG"), log);
        // libpq reads service definitions from the file named here, which keeps the user's own
        // services out of the test.
        env.insert(QStringLiteral("PGSERVICEFILE"), services);
        p.setProcessEnvironment(env);
        p.start(exe, {});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // A refused store is an orderly end: the program reports it and exits with 0.
        QCOMPARE(p.exitCode(), 0);
        QFile f(log);
        QVERIFY2(f.open(QIODevice::ReadOnly), "no message was shown");
        const QString shown = QString::fromUtf8(f.readAll());
        for (const QString &e : std::as_const(expected))
            QVERIFY2(shown.contains(e), qPrintable(shown));
        // A server store that fails must not make the program fall back to creating a local file
        // store.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("fxbn.sdb"))));
    }
};

QTEST_GUILESS_MAIN(TstPgStartup)
#include "tst_pgstartup.moc"
