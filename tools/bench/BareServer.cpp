/*
 * Runs SQL through libpq on one connection to a server store. The constructor reads the names of
 * the store's tables and columns and builds the dialect from them, which has to happen before the
 * first text is translated. After that each text goes through prepared(), which translates it and
 * prepares it on the server once, and its values travel as text. Results come back whole in a
 * PGresult, which is cleared after its values are read or its error message is copied.
 */
#include "BareServer.h"

#include "platform/db/Engine.h"
#include "platform/db/postgresql/PgEngine.h"
#include "store/ServerBackup.h"

#include <QDate>
#include <QDateTime>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// A value as the program's server engine sends it: text the server reads by the
// parameter's type, a GLOB's pattern as its regular expression.
std::optional<QByteArray> valueText(const QVariant &v, bool glob)
{
    // No value here becomes a null pointer in execute(), which libpq sends as NULL.
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        // Both a boolean and an integer parameter can read "1" and "0".
        return QByteArray(v.toBool() ? "1" : "0");
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring a double back to exactly the same value.
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s).toUtf8();
    case QMetaType::QDate:
        return v.toDate().toString(u"yyyy-MM-dd 00:00:00"_s).toUtf8();
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        return glob ? fb::globAsRegex(v.toString()).toUtf8() : v.toString().toUtf8();
    }
}

[[noreturn]] void fail(PGresult *r)
{
    // The message belongs to the result, so it is copied before the result is cleared.
    const std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    throw std::runtime_error("libpq: " + msg);
}

} // namespace

BareServer::BareServer(const QString &database) : m_database(database)
{
    const QByteArray db = StoreBackup::connectionText(database).toUtf8();
    const char *keys[] = {"dbname", "options", nullptr};
    const char *values[] = {db.constData(), "-c search_path=main", nullptr};
    // The last argument lets dbname hold a whole connection string, not just a database name. The
    // search path in the options makes unqualified names resolve in the schema main.
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(m_conn));
    fb::PgNames names;
    // Gives one row per live column of the tables, partitioned tables and views in main, so a
    // relation's name comes back once for each of its columns. System columns have numbers below 1
    // and are left out.
    PGresult *r = PQexec(m_conn, "SELECT c.relname, a.attname, a.attidentity <> '' "
                                 "FROM pg_catalog.pg_class c "
                                 "  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                 "  JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                                 "WHERE n.nspname = 'main' AND c.relkind IN ('r', 'v', 'p') "
                                 "  AND a.attnum > 0 AND NOT a.attisdropped");
    for (int i = 0; i < PQntuples(r); ++i) {
        names.add(QString::fromUtf8(PQgetvalue(r, i, 0)));
        names.add(QString::fromUtf8(PQgetvalue(r, i, 1)));
        // The server writes a boolean as 't' or 'f'; 't' marks an identity column, which is kept
        // as the key of its table.
        if (PQgetvalue(r, i, 2)[0] == 't')
            names.key.insert(QString::fromUtf8(PQgetvalue(r, i, 0)), QString::fromUtf8(PQgetvalue(r, i, 1)));
    }
    PQclear(r);
    m_dialect = fb::PgDialect(std::move(names));
}

BareServer::~BareServer()
{
    PQfinish(m_conn);
}

std::unique_ptr<fb::Engine> BareServer::programEngine() const
{
    return fb::makePostgresEngine();
}

EngineRead BareServer::read(const QString &sql, const std::vector<QVariant> &positional, const NamedParams &named)
{
    const Prepared &p = prepared(sql);
    std::vector<std::optional<QByteArray>> values;
    for (int i = 0; i < p.text.parameterNames.size(); ++i) {
        const QString &name = p.text.parameterNames[i];
        const auto byName = std::find_if(named.begin(), named.end(), [&](const auto &n) { return n.first == name; });
        // A parameter that is neither named nor covered by the positional values makes at() throw
        // std::out_of_range, before anything is sent.
        const QVariant &v = byName != named.end() ? byName->second : positional.at(size_t(i));
        values.push_back(valueText(v, p.text.globParameters.contains(i + 1)));
    }
    return execute(p, values);
}

EngineRead BareServer::execute(const Prepared &p, const std::vector<std::optional<QByteArray>> &values)
{
    // These pointers only borrow from `values`, which must outlive the call. An empty text still
    // has a non-null pointer, so it stays distinct from NULL.
    std::vector<const char *> pointers;
    for (const std::optional<QByteArray> &v : values)
        pointers.push_back(v ? v->constData() : nullptr);
    PGresult *r =
        PQexecPrepared(m_conn, p.name.constData(), int(pointers.size()), pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    // Statements that return rows end in the first status, those that return none in the second.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(r);
    EngineRead e;
    const int rows = PQntuples(r), cols = PQnfields(r);
    for (int i = 0; i < rows; ++i) {
        ++e.rows;
        for (int c = 0; c < cols; ++c) {
            if (PQgetisnull(r, i, c))
                continue;
            const int n = PQgetlength(r, i, c);
            const char *v = PQgetvalue(r, i, c);
            // The length and last byte of the value's text: "2026" adds 4 + 54 = 58. Numbers
            // arrive as text too, so 12345 counts 5 payload bytes here and 8 in engineStepAll(),
            // and the two sides' sums are not comparable.
            e.checksum += uint64_t(n) + (n > 0 ? uint8_t(v[n - 1]) : 0);
            e.payloadBytes += uint64_t(n);
        }
    }
    PQclear(r);
    return e;
}

QStringList BareServer::row(const QString &sql)
{
    const Prepared &p = prepared(sql);
    // No values are sent, so `sql` must have no parameters. An error gives an empty list, as no
    // row does.
    PGresult *r = PQexecPrepared(m_conn, p.name.constData(), 0, nullptr, nullptr, nullptr, 0);
    QStringList out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        for (int c = 0; c < PQnfields(r); ++c)
            out << QString::fromUtf8(PQgetvalue(r, 0, c));
    PQclear(r);
    return out;
}

int64_t BareServer::scalar(const QString &sql)
{
    // A missing row, a NULL or text that is not a whole number gives 0.
    return row(sql).value(0).toLongLong();
}

void BareServer::run(const std::vector<Step> &steps)
{
    for (const Step &s : steps) {
        if (!s.statement) {
            PGresult *r = PQexec(m_conn, s.sql.constData());
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                fail(r);
            PQclear(r);
            continue;
        }
        const Prepared &p = prepared(QString::fromUtf8(s.sql));
        std::vector<std::optional<QByteArray>> values;
        for (size_t i = 0; i < s.binds.size(); ++i)
            values.push_back(valueText(s.binds[i], p.text.globParameters.contains(int(i) + 1)));
        // The server wants exactly as many values as the text has parameters. With three
        // parameters and two binds the third becomes NULL, as an unbound parameter is in the
        // embedded engine.
        values.resize(size_t(p.text.parameterNames.size()));
        execute(p, values);
    }
}

BareServer::Prepared &BareServer::prepared(const QString &sql)
{
    auto it = m_prepared.find(sql);
    if (it != m_prepared.end())
        return *it;
    // Entries are never removed, so the size plus one gives an unused name: bare_1, then bare_2.
    Prepared p{"bare_" + QByteArray::number(m_prepared.size() + 1), m_dialect.translate(sql)};
    // No parameter types are given, so the server infers them from the text.
    PGresult *r = PQprepare(m_conn, p.name.constData(), p.text.sql.constData(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r);
    PQclear(r);
    // The reference returned points into the hash and may not survive the next insert, so callers
    // finish with it before preparing another text.
    return *m_prepared.insert(sql, p);
}
