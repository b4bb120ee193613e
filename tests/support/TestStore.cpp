#include "TestStore.h"

#include <QFile>
#include <QStringList>
#include <sqlite3.h>
#include <stdexcept>

namespace {

void run(sqlite3 *db, const QString &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

} // namespace

TestStore::TestStore(const QString &extraSql, bool withDemo)
{
    m_path = m_dir.filePath(QStringLiteral("fxbn.sdb"));
    create(m_path, extraSql, withDemo);
}

QString TestStore::readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return QString::fromUtf8(f.readAll());
}

void TestStore::create(const QString &path, const QString &extraSql, bool withDemo)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        run(db, QStringLiteral("PRAGMA foreign_keys = ON;"));
        run(db, readFile(QStringLiteral(FIXBENCH_SCHEMA)));
        if (withDemo)
            run(db, readFile(QStringLiteral(FIXBENCH_DEMO)));
        if (!extraSql.isEmpty())
            run(db, extraSql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

void TestStore::exec(const QString &sql) const
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    try {
        run(db, QStringLiteral("PRAGMA foreign_keys = ON;") + sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

QString TestStore::scalar(const QString &sql) const
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        if (t)
            out = QString::fromUtf8(t);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QString TestStore::dump() const
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList tables;
    QString out;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString &t : tables) {
        out += t + QLatin1Char('\n');
        const QByteArray sql = ("SELECT * FROM \"" + t + "\" ORDER BY rowid").toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                out += (v ? QString::fromUtf8(v) : QStringLiteral("<null>")) + QLatin1Char('|');
            }
            out += QLatin1Char('\n');
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}
