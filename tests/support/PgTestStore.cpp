/*
 * Gives each object a PostgreSQL database of its own: the constructor creates it over a
 * short-lived maintenance connection and the destructor drops it the same way. exec() and scalar()
 * open a new connection to that database on each call, so nothing stays connected between them.
 * The server is found through PGSERVICEFILE, a process-wide variable that serverAvailable() sets,
 * so that call has to come before the first connection.
 */
#include "PgTestStore.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/postgresql/PgEngine.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

const QString Service = QStringLiteral("service=fixbench_test");

QString serviceFile()
{
    return QStringLiteral(FIXBENCH_PG_DIR "/pg_service.conf");
}

// A connection to the server's maintenance database, for making and dropping databases.
void onServer(const QString &sql)
{
    fb::Connection c;
    c.setEngine(fb::makePostgresEngine());
    c.setDatabase(Service);
    c.connect();
    c.exec(sql);
}

} // namespace

bool PgTestStore::serverAvailable()
{
    if (!QFileInfo::exists(serviceFile()))
        return false;
    qputenv("PGSERVICEFILE", serviceFile().toLocal8Bit());
    return true;
}

PgTestStore::PgTestStore(Kind kind)
{
    static QAtomicInt counter;
    serverAvailable();
    // Process id plus counter keeps names apart between test processes sharing the server and
    // between stores in one process: process 4711 makes t4711_0, then t4711_1.
    m_name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    onServer(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2")
                 .arg(m_name, kind == Kind::Store ? QStringLiteral("fixbench_template") : QStringLiteral("template0")));
    // An explicit dbname in a libpq connection string overrides the one that the service entry
    // gives.
    m_database = Service + QStringLiteral(" dbname=") + m_name;
}

PgTestStore::~PgTestStore()
{
    try {
        // FORCE ends sessions still open on the database, which would otherwise make the drop
        // fail.
        onServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    } catch (...) {
        // The server goes with the run anyway.
    }
}

void PgTestStore::exec(const QString &sql) const
{
    fb::Connection c;
    c.setEngine(fb::makePostgresEngine());
    c.setDatabase(m_database);
    c.connect();
    c.exec(sql);
}

QString PgTestStore::scalar(const QString &sql) const
{
    fb::Connection c;
    c.setEngine(fb::makePostgresEngine());
    c.setDatabase(m_database);
    c.connect();
    fb::Statement st(c, sql);
    return st.step() ? st.text(0) : QString();
}

void PgTestStore::writeServiceFile(const QString &path, const QString &service) const
{
    QFile in(serviceFile());
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the service file");
    QByteArray text = in.readAll();
    text.replace("[fixbench_test]", "[" + service.toUtf8() + "]");
    text.replace("dbname=postgres", "dbname=" + m_name.toUtf8());
    out.write(text);
}
