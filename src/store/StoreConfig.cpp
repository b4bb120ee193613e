/*
 * Reads fxbn.conf into a choice between a server and a local file, then applies that choice to the
 * data module. Call applyTo only after seeing that problem is empty, since it does not look at it.
 */
#include "store/StoreConfig.h"

#include "platform/db/postgresql/PgEngine.h"
#include "store/frm_DM.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

StoreConfig StoreConfig::read(const QString &dir)
{
    StoreConfig c;
    QFile f(QDir(dir).filePath(QStringLiteral("fxbn.conf")));
    // A missing file is no problem: the defaults mean the local store.
    if (!f.exists())
        return c;
    if (!f.open(QIODevice::ReadOnly)) {
        c.problem = QStringLiteral("Не удалось прочитать fxbn.conf: %1").arg(f.errorString());
        return c;
    }
    QString engine;
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Without "=" the whole line becomes the key with an empty value. "Engine = PostgreSQL"
        // gives the key engine and, lower-cased below, postgresql. A repeated key overrides the
        // earlier one.
        const QString key = line.left(eq).trimmed().toLower(), value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (key == u"engine")
            engine = value.toLower();
        else if (key == u"service")
            c.service = value;
    }
    if (engine.isEmpty() || engine == u"sqlite")
        return c;
    if (engine != u"postgresql") {
        c.problem = QStringLiteral("Неизвестный вид базы данных в fxbn.conf: %1").arg(engine);
        return c;
    }
    c.server = true;
    // Only a service's name: everything else, the password above all, lives in libpq's own files.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // An empty name fails here too, leaving server true with a problem set.
    if (!name.match(c.service).hasMatch())
        c.problem = QStringLiteral("В fxbn.conf не указана служба сервера (service=ИМЯ).");
    return c;
}

void StoreConfig::applyTo(TDM &dm, const QString &filePath) const
{
    if (server) {
        dm.DB.setEngine(fb::makePostgresEngine());
        dm.DBPath = service;
    } else {
        dm.DBPath = filePath;
    }
}
