// fixbench-migrate: moves a shop's store file to a PostgreSQL server.
//
//   fixbench-migrate SOURCE.sdb --service NAME
//
// NAME is a libpq service (host, port, database in the service file; the password in
// ~/.pgpass or a client certificate). Its database must hold no rows: an empty database
// (the schema is made) or the program's empty schema. One line per table on standard
// output (rows and checksums of both sides), progress and why not on standard error.
// Exit codes: 0 moved and checked, 1 failed (nothing stays on the server), 2 bad arguments.

#include "platform/dataset/LocalTime.h"
#include "store/Migrate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

const char *Usage = "usage: fixbench-migrate SOURCE.sdb --service NAME\n"
                    "  copies every table of the store file into the server database of the libpq\n"
                    "  service NAME (an empty database, or the program's schema without rows) in one\n"
                    "  transaction, then compares row counts and checksums of every table.\n"
                    "  exit codes: 0 moved and checked, 1 failed (nothing stays on the server), 2 bad arguments";

// The schema beside an installed tool wins over the one of the source tree it was built from.
QString schemaScript()
{
    const QStringList candidates = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../db/schema-postgresql.sql")),
        QStringLiteral(FIXBENCH_PG_SCHEMA_PATH),
    };
    for (const QString &c : candidates) {
        QFile f(c);
        if (f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll());
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    fb::readLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption service(QStringLiteral("service"), {}, QStringLiteral("NAME"));
    const QCommandLineOption help(QStringLiteral("help"));
    p.addOptions({service, help});
    if (p.parse(QCoreApplication::arguments()) && p.isSet(help)) {
        std::puts(Usage);
        return 0;
    }
    QString problem = p.parse(QCoreApplication::arguments()) ? QString() : p.errorText();
    if (problem.isEmpty() && p.positionalArguments().size() != 1)
        problem = p.positionalArguments().isEmpty()
                      ? QStringLiteral("Не указана исходная база данных.")
                      : QStringLiteral("Лишний аргумент: %1").arg(p.positionalArguments().value(1));
    if (problem.isEmpty() && p.value(service).isEmpty())
        problem = QStringLiteral("Не указана служба сервера (--service).");
    if (!problem.isEmpty()) {
        say(problem);
        say(QString::fromUtf8(Usage));
        return 2;
    }

    StoreMigrate::Options o;
    o.schemaScript = schemaScript();
    o.progress = [](const QString &table, qint64 done, qint64 total) {
        if (total >= 100000) // a progress line only where waiting is felt
            std::fprintf(stderr, "%s: %lld / %lld\n", qPrintable(table), (long long)done, (long long)total);
    };
    const StoreMigrate::Result r = StoreMigrate::run(p.positionalArguments().first(), p.value(service), o);
    for (const StoreMigrate::TableFigures &t : r.tables)
        std::printf("%s rows %lld/%lld checksum %s/%s\n", qPrintable(t.table), (long long)t.sourceRows,
                    (long long)t.targetRows, t.sourceSum.constData(),
                    t.targetSum.isEmpty() ? "-" : t.targetSum.constData());
    for (const StoreMigrate::Problem &pr : r.problems)
        say(pr.text());
    if (r.problemCount > r.problems.size())
        say(QStringLiteral("… и ещё %1").arg(r.problemCount - r.problems.size()));
    if (!r.ok) {
        say(r.error);
        return 1;
    }
    std::printf("moved %lld tables, %lld rows, %.2f s\n", (long long)r.tables.size(), (long long)r.rows, r.seconds);
    return 0;
}
