// fixbench-backup: a checked copy of a store for a shop's scripts, or the check of a copy.
//
//   fixbench-backup [--store PATH | --service NAME] --to DIR [--keep N]
//   fixbench-backup --check FILE [--service NAME]
//
// Without --store or --service the store is the one fxbn.conf beside the tool names: a
// server's store is dumped by pg_dump (fxbn-YYYY-MM-DD-HHMMSS.dump) and checked on that
// server.
//
// One line per copy on standard output; why not on standard error.
// Exit codes: 0 made (or found sound) and checked, 1 failed, 2 bad arguments.

#include "platform/dataset/LocalTime.h"
#include "store/Backup.h"
#include "store/ServerBackup.h"
#include "store/StoreConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {

void say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

const char *Usage = "usage: fixbench-backup [--store PATH | --service NAME] --to DIR [--keep N]\n"
                    "       fixbench-backup --check FILE [--service NAME]\n"
                    "  makes a checked copy fxbn-YYYY-MM-DD-HHMMSS.sdb of the store file in DIR (made when missing),\n"
                    "  or of a server's store (a libpq service) a dump fxbn-YYYY-MM-DD-HHMMSS.dump by pg_dump,\n"
                    "  keeping the newest N copies there (all when --keep is not given); without --store and\n"
                    "  --service, the server that fxbn.conf beside the tool names;\n"
                    "  --check checks a copy: a store of this version, whole, with its rows readable (a dump is\n"
                    "  restored for it into a scratch database on the server).\n"
                    "  exit codes: 0 made and checked, 1 failed, 2 bad arguments";

struct Options {
    QString store, service, to, check;
    int keep = 0;
};

// Reads the command line; an empty text when it is fine, else what is wrong.
QString parse(const QStringList &args, Options &o)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption store(QStringLiteral("store"), {}, QStringLiteral("PATH"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("DIR"));
    const QCommandLineOption keep(QStringLiteral("keep"), {}, QStringLiteral("N"));
    const QCommandLineOption check(QStringLiteral("check"), {}, QStringLiteral("FILE"));
    const QCommandLineOption service(QStringLiteral("service"), {}, QStringLiteral("NAME"));
    p.addOptions({store, service, to, keep, check});
    if (!p.parse(args))
        return p.errorText();
    if (!p.positionalArguments().isEmpty())
        return QStringLiteral("Лишний аргумент: %1").arg(p.positionalArguments().first());
    if (p.isSet(store) && p.isSet(service))
        return QStringLiteral("Укажите одно: файл базы (--store) или службу сервера (--service).");
    o.service = p.value(service);
    if (p.isSet(service) && o.service.isEmpty())
        return QStringLiteral("Не указана служба сервера (--service).");
    if (!p.isSet(store) && o.service.isEmpty()) {
        // As the program does: fxbn.conf beside the executable may name a server.
        const StoreConfig conf = StoreConfig::read(QCoreApplication::applicationDirPath());
        if (!conf.problem.isEmpty())
            return conf.problem;
        if (conf.server)
            o.service = conf.service;
    }
    if (p.isSet(check)) {
        if (p.isSet(store) || p.isSet(to) || p.isSet(keep))
            return QStringLiteral("--check проверяет готовую копию и не сочетается с --store, --to и --keep.");
        o.check = p.value(check);
        if (o.check.isEmpty())
            return QStringLiteral("Не указан файл копии (--check).");
        return {};
    }
    o.store = p.value(store);
    o.to = p.value(to);
    if (o.store.isEmpty() && o.service.isEmpty())
        return QStringLiteral("Не указана база данных (--store или --service).");
    if (o.to.isEmpty())
        return QStringLiteral("Не указана папка для копий (--to).");
    if (p.isSet(keep)) {
        bool ok = false;
        o.keep = p.value(keep).toInt(&ok);
        if (!ok || o.keep < 1)
            return QStringLiteral("Число хранимых копий (--keep) должно быть целым, от 1: %1").arg(p.value(keep));
    }
    return {};
}

// A server's dump in its custom format starts with these bytes.
bool isDump(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
}

int report(const StoreBackup::Result &r)
{
    if (!r.ok) {
        say(r.error);
        return 1;
    }
    std::printf("%s %lld bytes, %lld orders, %.2f s\n", QFileInfo(r.file).fileName().toLocal8Bit().constData(),
                static_cast<long long>(r.bytes), static_cast<long long>(r.orders), r.seconds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    fb::readLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::puts(Usage);
        return 0;
    }
    Options o;
    const QString problem = parse(args, o);
    if (!problem.isEmpty()) {
        say(problem);
        say(QString::fromUtf8(Usage));
        return 2;
    }
    try {
        if (!o.check.isEmpty()) {
            if (!isDump(o.check))
                return report(StoreBackup::check(o.check));
            if (o.service.isEmpty()) {
                say(QStringLiteral("Копию сервера проверяют на сервере: укажите его службу (--service)."));
                return 2;
            }
            return report(StoreBackup::checkDump(o.check, o.service));
        }
        StoreBackup::Options options;
        options.keep = o.keep;
        if (!o.service.isEmpty())
            return report(StoreBackup::makeDump(o.service, o.to, options));
        return report(StoreBackup::make(o.store, o.to, options));
    } catch (const std::exception &e) {
        say(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}
