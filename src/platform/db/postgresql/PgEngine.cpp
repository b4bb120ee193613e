/*
 * Runs the program's SQL on a PostgreSQL server through libpq, behind the Engine, Cursor and
 * BulkLoad interfaces. The engine translates a text through the dialect, prepares it under a fresh
 * name and hands it to a cursor, which sends it on the first step() and reads rows one by one.
 * Engine, cursors and bulk loads share one Link, and the connection carries one command at a time:
 * before a new one, claim() moves rows still arriving for a cursor into its memory. open() must
 * come first: it connects, loads the names the translation needs and starts listening.
 */
#include "platform/db/postgresql/PgEngine.h"

#include "platform/db/DbError.h"
#include "platform/db/postgresql/PgDialect.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <cstdlib>
#include <deque>
#include <libpq-fe.h>

namespace fb {

namespace {

// Type numbers of the server's built-in types (pg_type.oid), stable across versions.
constexpr Oid BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, OidOid = 26, Float4Oid = 700,
              Float8Oid = 701, NumericOid = 1700;

// The channel the schema's triggers notify on every write.
constexpr const char *Channel = "fixbench";

QString trimmed(const char *msg)
{
    // libpq ends its messages with a line break, which must not reach the user's error text; a
    // null message becomes an empty string.
    return QString::fromUtf8(msg ? msg : "").trimmed();
}

class PgCursor;

// What the engine and its cursors share; a cursor may outlive the connection it was
// prepared on, and then finds it gone.
struct Link {
    // Set to null by PgEngine::close() while cursors may still hold the Link, so code reached from
    // a cursor tests it before calling libpq with it.
    PGconn *conn = nullptr;
    PgCursor *streaming = nullptr; // the cursor whose rows are arriving, if any
    // The key an INSERT gave back through RETURNING; PgCursor::step() stores it.
    qint64 lastId = 0;
    int changes = 0;
    // Counts up for the statement names fb_1, fb_2 and so on. Both places that prepare take from
    // it, so a name is not used twice on one connection.
    int nextName = 0;
    QList<QByteArray> unused; // prepared statements to deallocate when the link is idle
};

void takeChanges(Link &l, PGresult *r)
{
    // The count comes as text and is empty for commands that have none, such as BEGIN; the count
    // of the earlier command then stays in place.
    const char *n = PQcmdTuples(r);
    if (n && *n)
        l.changes = std::atoi(n);
}

// A prepared statement and one run of it. The first step() sends it, later ones read on, and after
// the last row step() keeps returning false until reset(). The cursor owns its PGresult objects:
// the description, the current row and the parked rows. They live apart from the connection, so
// they can be read and cleared after it is closed.
class PgCursor final : public Cursor {
public:
    // Takes ownership of desc, the server's description of the prepared statement, which tells
    // parameter types and columns before anything has run.
    PgCursor(std::shared_ptr<Link> link, QByteArray name, PgStatementText text, PGresult *desc)
        : m_link(std::move(link)), m_name(std::move(name)), m_text(std::move(text)), m_desc(desc)
    {
        const int n = PQnparams(m_desc);
        m_values.resize(size_t(n));
        // A parameter that is never bound is sent as NULL.
        m_null.assign(size_t(n), true);
        m_formats.assign(size_t(n), 0);
        m_bytes.resize(size_t(PQnfields(m_desc)));
        m_bytesValid.assign(m_bytes.size(), false);
    }

    ~PgCursor() override
    {
        if (m_link->conn) {
            // Results still on the wire are read to the end first, or the connection could not
            // take its next command. The statement's name is merely queued here; the engine
            // deallocates it during a later prepare.
            finish();
            m_link->unused << m_name;
        }
        clearRow();
        for (PGresult *r : m_pending)
            PQclear(r);
        PQclear(m_desc);
    }
    PgCursor(const PgCursor &) = delete;
    PgCursor &operator=(const PgCursor &) = delete;

    int parameterCount() const override { return PQnparams(m_desc); }

    QString parameterName(int index) const override
    {
        return index >= 1 && index <= m_text.parameterNames.size() ? m_text.parameterNames[index - 1] : QString();
    }

    void bind(int index, const QVariant &v) override
    {
        if (index < 1 || index > parameterCount())
            throw DbError(QStringLiteral("Нет параметра с номером %1.").arg(index));
        const size_t i = size_t(index - 1);
        // Format 0 is text and 1 is binary. It is set afresh because an earlier bind() of the same
        // parameter may have left it at 1.
        m_formats[i] = 0;
        m_null[i] = v.isNull() || !v.isValid();
        if (m_null[i]) {
            m_values[i].clear();
            return;
        }
        const Oid type = PQparamtype(m_desc, index - 1);
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            // The server's boolean input does not decide for other types, so the text depends on
            // the parameter: true goes as "t" to a boolean and as "1" to an integer column.
            m_values[i] = type == BoolOid ? (v.toBool() ? "t" : "f") : (v.toBool() ? "1" : "0");
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            m_values[i] = QByteArray::number(v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float: {
            // Example: 3.0 bound to a bigint parameter is sent as "3", since the server refuses
            // "3.0" there; 2.5 stays "2.5". With 17 significant digits a double comes back from
            // its text unchanged.
            const double d = v.toDouble();
            // A whole number also goes into an integer column, as the embedded store takes it.
            if (type != Float8Oid && type != Float4Oid && type != NumericOid && d == double(qint64(d)))
                m_values[i] = QByteArray::number(qint64(d));
            else
                m_values[i] = QByteArray::number(d, 'g', 17);
            break;
        }
        case QMetaType::QDateTime:
            // Sent in one fixed layout without fractions of a second or a zone; a plain date below
            // gets midnight as its time, so both kinds have the same length and sort together as
            // text.
            m_values[i] = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
            break;
        case QMetaType::QDate:
            m_values[i] = v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toUtf8();
            break;
        case QMetaType::QByteArray:
            m_values[i] = v.toByteArray();
            m_formats[i] = type == ByteaOid ? 1 : 0;
            break;
        default:
            m_values[i] =
                m_text.globParameters.contains(index) ? globAsRegex(v.toString()).toUtf8() : v.toString().toUtf8();
        }
        // Bytes go as bytes; any other value as its text, which the server reads by the parameter's type.
        if (type == ByteaOid && m_formats[i] == 0 && v.metaType().id() != QMetaType::QByteArray)
            m_formats[i] = 1;
    }

    bool step() override
    {
        if (!m_link->conn)
            throw DbError(QStringLiteral("Нет подключения к базе данных."));
        if (!m_started) {
            // Each run may prepare its statement again once, so the mark of the previous run is
            // dropped here.
            m_prepared = false;
            start();
        }
        for (;;) {
            // Yields parked results first, then those on the connection; null means that the run
            // has no more.
            PGresult *r = nextResult();
            if (!r) {
                endOfRows();
                return false;
            }
            switch (PQresultStatus(r)) {
            case PGRES_SINGLE_TUPLE:
                // The key's row is swallowed: the caller of an INSERT sees no row, just false at
                // the end, and finds the key through lastInsertId(). If several rows were
                // inserted, the last key read stays.
                if (m_text.returnsKey) {
                    if (!PQgetisnull(r, 0, 0))
                        m_link->lastId = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
                    PQclear(r);
                    continue;
                }
                // Frees the previous row, so text and bytes that cell() gave out for it are no
                // longer valid after this call.
                clearRow();
                m_row = r;
                m_rowSeen = true;
                return true;
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
                // In single-row mode a query ends with a result that has no rows but carries the
                // command's count, so this branch also closes a SELECT; the loop then goes on to
                // the null that ends the run.
                takeChanges(*m_link, r);
                PQclear(r);
                continue;
            default: {
                // The message and the error code live inside r, so both are taken before it is
                // cleared.
                const QString msg = trimmed(PQresultErrorMessage(r));
                const bool again = planChanged(r);
                PQclear(r);
                // The remaining results must be drained before the transaction status is asked
                // below: while the command is still active libpq reports PQTRANS_ACTIVE, not
                // PQTRANS_IDLE.
                finish();
                clearRow();
                // Only outside a transaction: inside one the error has spoilt it.
                if (again && PQtransactionStatus(m_link->conn) == PQTRANS_IDLE) {
                    // Another seat changed the table's columns since this statement was
                    // prepared; nothing has been read from it and no transaction was
                    // spoilt, so it is prepared once more and runs again.
                    prepareAgain();
                    start();
                    // The bound values are still in m_values, so the new run uses them, and the
                    // loop reads its results as if the first attempt had not happened.
                    continue;
                }
                throw DbError(msg.isEmpty() ? trimmed(PQerrorMessage(m_link->conn)) : msg);
            }
            }
        }
    }

    // Makes the cursor ready for another run. The bindings go too: a parameter not bound again
    // before the next step() is sent as NULL.
    void reset() override
    {
        if (m_link->conn)
            finish();
        for (PGresult *r : m_pending)
            PQclear(r);
        m_pending.clear();
        clearRow();
        m_started = false;
        m_done = false;
        m_null.assign(m_null.size(), true);
        for (QByteArray &b : m_values)
            b.clear();
    }

    int columnCount() const override { return PQnfields(m_desc); }
    QString columnName(int col) const override { return QString::fromUtf8(PQfname(m_desc, col)); }

    QString declaredType(int col) const override
    {
        // The server names a source table just for plain columns; a computed one such as count(*)
        // has none and gets an empty type.
        if (PQftable(m_desc, col) == InvalidOid)
            return {}; // an expression
        // The embedded store's names, so that readers type fields the same way on both.
        switch (PQftype(m_desc, col)) {
        case Int2Oid:
        case Int4Oid:
        case Int8Oid:
        case BoolOid:
        case OidOid:
            return QStringLiteral("INTEGER");
        case Float4Oid:
        case Float8Oid:
        case NumericOid:
            return QStringLiteral("REAL");
        case ByteaOid:
            return QStringLiteral("BLOB");
        default:
            return QStringLiteral("TEXT");
        }
    }

    // Converts one field of the current row from the server's text form. Text and blob cells point
    // into memory of this cursor, so the caller must copy them before the next step() or reset().
    // A NULL, a column out of range or no current row gives a default Cell.
    Cell cell(int col) const override
    {
        Cell c;
        if (!m_row || col < 0 || col >= PQnfields(m_row) || PQgetisnull(m_row, 0, col))
            return c;
        const char *v = PQgetvalue(m_row, 0, col);
        const int len = PQgetlength(m_row, 0, col);
        switch (PQftype(m_row, col)) {
        case Int2Oid:
        case Int4Oid:
        case Int8Oid:
        case OidOid:
            c.type = CellType::Integer;
            c.i = std::strtoll(v, nullptr, 10);
            break;
        case BoolOid:
            c.type = CellType::Integer;
            // A boolean arrives as "t" or "f" and is handed on as 1 or 0.
            c.i = v[0] == 't' ? 1 : 0;
            break;
        case Float4Oid:
        case Float8Oid:
            c.type = CellType::Real;
            c.d = std::strtod(v, nullptr);
            break;
        case NumericOid: {
            // A sum of integers comes as a numeric: whole ones stay integers, as in the embedded store.
            bool whole = true;
            // Looks for marks of a fraction, an exponent or NaN. "12" has none and becomes the
            // integer 12; "12.50" stops at the point and becomes the real 12.5.
            for (int k = 0; k < len && whole; ++k)
                whole = v[k] != '.' && v[k] != 'e' && v[k] != 'E' && v[k] != 'N';
            char *end = nullptr;
            const long long i = whole ? std::strtoll(v, &end, 10) : 0;
            // The parse must have used up the whole text. "Infinity" passes the scan above, but
            // strtoll stops at its first letter, so it is read as a real.
            if (whole && end == v + len) {
                c.type = CellType::Integer;
                c.i = i;
            } else {
                c.type = CellType::Real;
                c.d = std::strtod(v, nullptr);
            }
            break;
        }
        case ByteaOid: {
            QByteArray &b = m_bytes[size_t(col)];
            // Decoded once per row and kept in m_bytes, because the returned cell points at the
            // decoded bytes; clearRow() marks them stale. For example the text \x0aff becomes the
            // two bytes 0a and ff.
            if (!m_bytesValid[size_t(col)]) {
                size_t n = 0;
                unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
                b = raw ? QByteArray(reinterpret_cast<const char *>(raw), qsizetype(n)) : QByteArray();
                // The decoded buffer was allocated by libpq and must be freed by it; the bytes
                // were copied on the line above.
                PQfreemem(raw);
                m_bytesValid[size_t(col)] = true;
            }
            c.type = CellType::Blob;
            c.data = b.constData();
            c.len = size_t(b.size());
            break;
        }
        default:
            c.type = CellType::Text;
            c.data = v;
            c.len = size_t(len);
        }
        return c;
    }

    // Another statement needs the connection: the rest of this one's rows wait in memory.
    void park()
    {
        // Example: of a query with 10 rows 3 have been read when another statement is prepared.
        // The other 7 rows and the closing result, 8 in all, go into m_pending, and step() reads
        // them from there in the same order. An error result is parked as well and is thrown when
        // step() reaches it.
        while (PGresult *r = PQgetResult(m_link->conn))
            m_pending.push_back(r);
        m_link->streaming = nullptr;
    }

private:
    void start();

    // The server refuses a kept statement whose table has other columns now.
    bool planChanged(PGresult *r) const
    {
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // Running again is allowed just while no row has been handed out, or the caller would get
        // the first rows twice. The code 0A000 covers every unsupported feature, so the message
        // text has to match too.
        return !m_rowSeen && !m_prepared && state && qstrcmp(state, "0A000") == 0 &&
               QByteArray(PQresultErrorMessage(r)).contains("cached plan must not change result type");
    }

    // Prepares the same SQL under a new name and swaps the cursor over to it. The name and the
    // description change only after both server calls succeed, so a failure leaves the old ones in
    // place. columnCount() and columnName() may answer differently afterwards.
    void prepareAgain()
    {
        const QByteArray name = "fb_" + QByteArray::number(++m_link->nextName);
        PGresult *r = PQprepare(m_link->conn, name.constData(), m_text.sql.constData(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            const QString msg = trimmed(PQresultErrorMessage(r));
            PQclear(r);
            throw DbError(msg);
        }
        PQclear(r);
        PGresult *desc = PQdescribePrepared(m_link->conn, name.constData());
        // The values already bound are used again by position, so the number of parameters must be
        // the same as before.
        if (PQresultStatus(desc) != PGRES_COMMAND_OK || PQnparams(desc) != int(m_values.size())) {
            const QString msg = trimmed(PQresultErrorMessage(desc));
            PQclear(desc);
            throw DbError(msg.isEmpty() ? QStringLiteral("Запрос изменился при повторной подготовке.") : msg);
        }
        m_link->unused << m_name;
        m_name = name;
        PQclear(m_desc);
        m_desc = desc;
        // The blob cache is indexed by column and must follow the new column count.
        m_bytes.assign(size_t(PQnfields(m_desc)), QByteArray());
        m_bytesValid.assign(m_bytes.size(), false);
        m_prepared = true;
    }

    PGresult *nextResult()
    {
        if (!m_pending.empty()) {
            PGresult *r = m_pending.front();
            m_pending.pop_front();
            return r;
        }
        // Once the rows were parked, the connection belongs to another command; reading from it
        // here would take that command's results.
        if (m_done || m_link->streaming != this)
            return nullptr;
        return PQgetResult(m_link->conn);
    }

    void endOfRows()
    {
        clearRow();
        m_done = true;
        if (m_link->streaming == this)
            m_link->streaming = nullptr;
    }

    // Reads what is left of the statement's results, so the connection takes the next one.
    void finish()
    {
        if (m_link->streaming == this) {
            while (PGresult *r = PQgetResult(m_link->conn)) {
                // The count is still taken when the caller leaves before the end, so changes() is
                // right for a statement stepped just once.
                if (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
                    takeChanges(*m_link, r);
                PQclear(r);
            }
            m_link->streaming = nullptr;
        }
        m_done = true;
    }

    void clearRow()
    {
        if (m_row)
            PQclear(m_row);
        m_row = nullptr;
        // The cached bytes belong to the row that has just gone.
        m_bytesValid.assign(m_bytes.size(), false);
    }

    std::shared_ptr<Link> m_link;
    QByteArray m_name;
    PgStatementText m_text;
    PGresult *m_desc;
    std::vector<QByteArray> m_values;
    std::vector<bool> m_null;
    std::vector<int> m_formats;
    PGresult *m_row = nullptr;
    std::deque<PGresult *> m_pending;
    mutable std::vector<QByteArray> m_bytes;
    mutable std::vector<bool> m_bytesValid;
    bool m_started = false;
    bool m_done = false;
    bool m_rowSeen = false;  // a row of this run has been handed out
    bool m_prepared = false; // prepared again during this run: once is enough
};

// Makes the connection free for a new command: rows still arriving for a cursor are parked.
void claim(Link &l)
{
    if (l.streaming)
        l.streaming->park();
}

void PgCursor::start()
{
    // Another cursor may still be receiving rows; they are parked before this statement is sent.
    claim(*m_link);
    const size_t count = m_values.size();
    const int n = int(count);
    std::vector<const char *> values(count);
    std::vector<int> lengths(count);
    for (size_t i = 0; i < count; ++i) {
        // A null pointer is how libpq is told NULL; an empty string is a pointer to an empty text
        // and stays distinct from it. The lengths matter for binary values, while text values end
        // at their zero byte.
        values[i] = m_null[i] ? nullptr : m_values[i].constData();
        lengths[i] = int(m_values[i].size());
    }
    // Returns without waiting for the server; step() collects the results. The last argument, 0,
    // asks for results as text, which is what cell() parses.
    if (!PQsendQueryPrepared(m_link->conn, m_name.constData(), n, values.data(), lengths.data(), m_formats.data(), 0))
        throw DbError(trimmed(PQerrorMessage(m_link->conn)));
    m_rowSeen = false;
    // One row at a time: a long list never sits in libpq's buffer and in the set at once.
    PQsetSingleRowMode(m_link->conn);
    // From here the results on the connection belong to this cursor, until it reaches the end, is
    // finished or is parked.
    m_link->streaming = this;
    m_started = true;
    m_done = false;
}

// Rows for COPY ... FROM STDIN in the text format, sent a megabyte at a time.
class PgBulkLoad final : public BulkLoad {
public:
    // The connection must already be in COPY mode, as PgEngine::bulkLoad() leaves it. No other
    // command may run on it until finish() or the destructor has ended the load.
    explicit PgBulkLoad(std::shared_ptr<Link> link) : m_link(std::move(link)) { m_buf.reserve(FlushAt + 4096); }
    ~PgBulkLoad() override
    {
        // A load dropped without a successful finish() is cancelled: the error text makes the
        // server fail the COPY, so none of its rows stay. The results are then drained to free the
        // connection.
        if (m_open && m_link->conn) {
            PQputCopyEnd(m_link->conn, "cancelled");
            while (PGresult *r = PQgetResult(m_link->conn))
                PQclear(r);
        }
    }
    PgBulkLoad(const PgBulkLoad &) = delete;
    PgBulkLoad &operator=(const PgBulkLoad &) = delete;

    // Adds one line to the buffer, with the cells in the order of the columns given to bulkLoad().
    // The cells 5, NULL and "ab" become 5, \N and ab with tabs between them.
    void row(const Cell *cells, int count) override
    {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                m_buf += '\t';
            const Cell &c = cells[i];
            switch (c.type) {
            case CellType::Null:
                // Cannot be confused with a text of the same two characters: escape() doubles the
                // backslash of that one.
                m_buf += "\\N";
                break;
            case CellType::Integer:
                m_buf += QByteArray::number(c.i);
                break;
            case CellType::Real:
                // The shortest digits that read back as the same double, so 0.1 is sent as 0.1.
                m_buf += QByteArray::number(c.d, 'g', QLocale::FloatingPointShortest);
                break;
            case CellType::Text:
                escape(c.data, c.len);
                break;
            case CellType::Blob: {
                // bytea's hex input, its backslash escaped for the copy text
                m_buf += "\\\\x";
                m_buf += QByteArray::fromRawData(c.data, qsizetype(c.len)).toHex();
                break;
            }
            }
        }
        m_buf += '\n';
        if (m_buf.size() >= FlushAt)
            flush();
    }

    void finish() override
    {
        // The rest goes out before the load is marked closed: if this throws, m_open is still true
        // and the destructor cancels the COPY.
        flush();
        m_open = false;
        if (PQputCopyEnd(m_link->conn, nullptr) != 1)
            throw DbError(trimmed(PQerrorMessage(m_link->conn)));
        QString error;
        // The server reports bad rows and broken constraints here, after the data has ended. All
        // results are read before throwing, so the connection is free again even after an error;
        // the first message is kept.
        while (PGresult *r = PQgetResult(m_link->conn)) {
            if (PQresultStatus(r) == PGRES_COMMAND_OK)
                takeChanges(*m_link, r);
            else if (error.isEmpty())
                error = trimmed(PQresultErrorMessage(r));
            PQclear(r);
        }
        if (!error.isEmpty())
            throw DbError(error);
    }

private:
    // 1 << 20 is 1,048,576 bytes. The size is tested after a whole row, so the buffer can exceed
    // it by the length of that row.
    static constexpr qsizetype FlushAt = 1 << 20;

    // Tab and line break separate fields and rows in the COPY text, and the backslash starts an
    // escape, so inside a value they are written as escapes: a, tab, b is sent as a\tb.
    void escape(const char *p, size_t n)
    {
        for (size_t k = 0; k < n; ++k) {
            switch (p[k]) {
            case '\\':
                m_buf += "\\\\";
                break;
            case '\t':
                m_buf += "\\t";
                break;
            case '\n':
                m_buf += "\\n";
                break;
            case '\r':
                m_buf += "\\r";
                break;
            default:
                m_buf += p[k];
            }
        }
    }

    void flush()
    {
        if (m_buf.isEmpty())
            return;
        if (PQputCopyData(m_link->conn, m_buf.constData(), int(m_buf.size())) != 1)
            throw DbError(trimmed(PQerrorMessage(m_link->conn)));
        m_buf.clear();
    }

    std::shared_ptr<Link> m_link;
    QByteArray m_buf;
    bool m_open = true;
};

QByteArray quoted(const QString &name)
{
    QString q = name;
    // A quote inside a quoted identifier is written twice: a"b becomes "a""b".
    q.replace(u'"', QStringLiteral("\"\""));
    return '"' + q.toUtf8() + '"';
}

// Owns the connection through the Link and knows the store's names through m_dialect. Before a
// command goes out, its public methods call claim(), because PQexec discards results that nobody
// has read yet.
class PgEngine final : public Engine {
public:
    PgEngine() = default;
    ~PgEngine() override { close(); }
    PgEngine(const PgEngine &) = delete;
    PgEngine &operator=(const PgEngine &) = delete;

    // Connects and makes the engine ready, or throws and leaves it closed. A call while already
    // open does nothing. The timeout is in milliseconds.
    void open(const QString &database, int busyTimeoutMs) override
    {
        if (m_link && m_link->conn)
            return;
        // A bare name is a service of the service file; a text with '=' names its keys itself.
        const QByteArray db = database.contains(u'=') ? database.toUtf8() : "service=" + database.toUtf8();
        // A row another seat holds is waited for as long as the embedded store waits for its file.
        const QByteArray options = "-c search_path=main -c lock_timeout=" + QByteArray::number(busyTimeoutMs);
        // The last argument of the connect call, 1, lets libpq expand dbname as a whole connection
        // string. When a keyword occurs twice the later one wins, so the three settings after
        // dbname override the same keys in the caller's text.
        const char *keys[] = {"dbname", "application_name", "client_encoding", "options", nullptr};
        const char *values[] = {db.constData(), "fixbench", "UTF8", options.constData(), nullptr};
        PGconn *conn = PQconnectdbParams(keys, values, 1);
        if (!conn || PQstatus(conn) != CONNECTION_OK) {
            const QString msg = conn ? trimmed(PQerrorMessage(conn)) : QStringLiteral("out of memory");
            // A failed connection object still has to be released; PQfinish() accepts null.
            PQfinish(conn);
            throw DbError(msg);
        }
        // Set before the names are loaded, since loadNames() and run() work through m_link; if
        // either throws, close() takes it back.
        m_link = std::make_shared<Link>();
        m_link->conn = conn;
        try {
            loadNames();
            run("LISTEN " + QByteArray(Channel));
        } catch (...) {
            close();
            throw;
        }
    }

    void close() override
    {
        if (!m_link || !m_link->conn)
            return;
        claim(*m_link);
        PQfinish(m_link->conn);
        // Cursors that are still alive share this Link: they see the null, throw from step() and
        // leave the connection alone in their destructors. It must therefore be set before the
        // engine lets go of its own reference.
        m_link->conn = nullptr;
        m_link->streaming = nullptr;
        m_link.reset();
        // The translations were made with the names of this store and may not fit the next one
        // opened.
        m_translated.clear();
    }

    bool isOpen() const override { return m_link && m_link->conn; }
    bool isServer() const override { return true; }

    std::unique_ptr<Cursor> prepare(const QByteArray &sql) override
    {
        ensureOpen();
        // A text is translated once per connection and found again by its exact bytes; each call
        // still prepares a statement of its own, so two cursors on the same SQL do not disturb
        // each other.
        auto found = m_translated.constFind(sql);
        if (found == m_translated.cend())
            found = m_translated.insert(sql, m_dialect.translate(QString::fromUtf8(sql)));
        return prepareText(*found);
    }

    // Prepares a text that is already in the server's dialect. The connection is claimed first,
    // because both the clean-up of old statements and the prepare need it idle.
    std::unique_ptr<Cursor> prepareText(const PgStatementText &text)
    {
        ensureOpen();
        claim(*m_link);
        dropUnused();
        if (text.sql.trimmed().isEmpty())
            throw DbError(QStringLiteral("Пустой текст запроса."));
        const QByteArray name = "fb_" + QByteArray::number(++m_link->nextName);
        PGresult *r = PQprepare(m_link->conn, name.constData(), text.sql.constData(), 0, nullptr);
        // On failure check() clears r itself before throwing, so the PQclear() below belongs to
        // the success path alone.
        check(r);
        PQclear(r);
        PGresult *desc = PQdescribePrepared(m_link->conn, name.constData());
        if (PQresultStatus(desc) != PGRES_COMMAND_OK) {
            const QString msg = trimmed(PQresultErrorMessage(desc));
            PQclear(desc);
            throw DbError(msg);
        }
        return std::make_unique<PgCursor>(m_link, name, text, desc);
    }

    // For commands without parameters: just the translated text is sent, and rows it returns are
    // dropped.
    void exec(const QString &sql) override
    {
        ensureOpen();
        claim(*m_link);
        run(m_dialect.translate(sql).sql);
    }

    qint64 lastInsertId() const override { return m_link ? m_link->lastId : 0; }
    int changes() const override { return m_link ? m_link->changes : 0; }

    std::vector<ColumnInfo> tableColumns(const QString &table) override
    {
        std::vector<ColumnInfo> out;
        // The catalog holds exact spellings, so the name is looked up in any letter case first; a
        // table the store does not have gives an empty list.
        const QString stored = m_dialect.names().spelling.value(table.toLower());
        if (stored.isEmpty())
            return out;
        // The server's own names: not through the dialect, which knows only the store's.
        PgStatementText text;
        text.parameterNames << QStringLiteral("t");
        // The third column tells whether the attribute is part of the primary key. A table without
        // one has no index row to join, and COALESCE turns the resulting NULL into false.
        text.sql = "SELECT a.attname, format_type(a.atttypid, a.atttypmod), "
                   "  COALESCE(a.attnum = ANY (i.indkey), false) "
                   "FROM pg_catalog.pg_attribute a "
                   "  JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                   "  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                   "  LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary "
                   "WHERE n.nspname = 'main' AND c.relname = $1 AND a.attnum > 0 AND NOT a.attisdropped "
                   "ORDER BY a.attnum";
        const std::unique_ptr<Cursor> st = prepareText(text);
        st->bind(1, stored);
        while (st->step()) {
            // These cells point into the current row, so their text is copied into col before the
            // next step().
            const Cell name = st->cell(0), type = st->cell(1);
            ColumnInfo col{QString::fromUtf8(name.data, qsizetype(name.len)),
                           QString::fromUtf8(type.data, qsizetype(type.len)), st->cell(2).i != 0};
            col.type = sqliteTypeName(col.type);
            out.push_back(col);
        }
        return out;
    }

    void begin() override { exec(QStringLiteral("BEGIN")); }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override { exec(QStringLiteral("ROLLBACK")); }
    // The name goes into the SQL unquoted, here and in the two methods below, so it must be a
    // plain identifier.
    void savepoint(const QByteArray &name) override { exec(QStringLiteral("SAVEPOINT ") + QString::fromLatin1(name)); }
    void release(const QByteArray &name) override
    {
        exec(QStringLiteral("RELEASE SAVEPOINT ") + QString::fromLatin1(name));
    }
    void rollbackTo(const QByteArray &name) override
    {
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + QString::fromLatin1(name));
        // The server keeps a savepoint after rolling back to it; releasing it ends the nested
        // level altogether.
        release(name);
    }

    // Gives a number that grows with notifications from other connections; a caller compares it
    // with the value it saw last. It takes in what has already arrived and does not wait for more.
    quint64 othersChangeCounter() override
    {
        ensureOpen();
        if (!PQconsumeInput(m_link->conn))
            throw DbError(trimmed(PQerrorMessage(m_link->conn)));
        const int self = PQbackendPID(m_link->conn);
        while (PGnotify *n = PQnotifies(m_link->conn)) {
            // The server also sends a connection its own notifications. With own process 40 and
            // notices from 40, 41 and 41 the counter rises by 2.
            if (n->be_pid != self)
                ++m_others;
            PQfreemem(n);
        }
        return m_others;
    }

    // Lets an event loop watch for incoming data and then ask othersChangeCounter(). The socket
    // stays libpq's: the caller must neither read nor close it. It is -1 while there is no
    // connection.
    int notificationSocket() const override { return isOpen() ? PQsocket(m_link->conn) : -1; }

    std::unique_ptr<BulkLoad> bulkLoad(const QString &table, const QStringList &columns) override
    {
        ensureOpen();
        claim(*m_link);
        const PgNames &names = m_dialect.names();
        // Finds the stored spelling in any letter case; an unknown name is passed on as given, and
        // the server decides about it.
        const auto stored = [&](const QString &n) { return names.spelling.value(n.toLower(), n); };
        QByteArray sql = "COPY main." + quoted(stored(table)) + " (";
        for (qsizetype i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + quoted(stored(columns[i]));
        sql += ") FROM STDIN";
        PGresult *r = PQexec(m_link->conn, sql.constData());
        if (PQresultStatus(r) != PGRES_COPY_IN) {
            // Throws the server's message if there is one. It returns when the command succeeded
            // without entering COPY mode, and the general error below covers that case.
            check(r);
            PQclear(r);
            throw DbError(QStringLiteral("Сервер не принял COPY."));
        }
        PQclear(r);
        return std::make_unique<PgBulkLoad>(m_link);
    }

    void backupTo(const QString &, const std::function<void(int, int)> &, int) override
    {
        throw DbError(QStringLiteral("Копию базы на сервере делают средствами сервера (pg_dump)."));
    }

private:
    void ensureOpen() const
    {
        if (!isOpen())
            throw DbError(QStringLiteral("Нет подключения к базе данных."));
    }

    // Returns on success and leaves r to the caller; on failure it clears r and throws. A null
    // result counts as a failure in libpq and has no message, so the connection's own is used.
    void check(PGresult *r) const
    {
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
            return;
        QString msg = trimmed(PQresultErrorMessage(r));
        if (msg.isEmpty())
            msg = trimmed(PQerrorMessage(m_link->conn));
        PQclear(r);
        throw DbError(msg);
    }

    // Sends the text as it is, with no translation and no claim(): the caller must have made the
    // connection free.
    void run(const QByteArray &sql)
    {
        PGresult *r = PQexec(m_link->conn, sql.constData());
        check(r);
        takeChanges(*m_link, r);
        PQclear(r);
    }

    void dropUnused()
    {
        // Statements of cursors gone are freed a few at a time, never inside a failed transaction.
        if (m_link->unused.size() < 16 || PQtransactionStatus(m_link->conn) == PQTRANS_INERROR)
            return;
        QByteArray sql;
        // Makes one text such as DEALLOCATE fb_3;DEALLOCATE fb_7; so the whole queue costs a
        // single round trip.
        for (const QByteArray &n : std::as_const(m_link->unused))
            sql += "DEALLOCATE " + n + ';';
        m_link->unused.clear();
        PGresult *r = PQexec(m_link->conn, sql.constData());
        PQclear(r);
    }

    static QString sqliteTypeName(const QString &serverType)
    {
        if (serverType == u"bigint" || serverType == u"integer" || serverType == u"smallint")
            return QStringLiteral("INTEGER");
        // A numeric is tested by its start because format_type() adds the precision, as in
        // numeric(10,2).
        if (serverType == u"double precision" || serverType == u"real" || serverType.startsWith(u"numeric"))
            return QStringLiteral("REAL");
        if (serverType == u"bytea")
            return QStringLiteral("BLOB");
        return QStringLiteral("TEXT");
    }

    // The spellings of every table and column of the store, and each table's key.
    void loadNames()
    {
        // Read once per open(), from tables, views and partitioned tables of the schema main; the
        // dialect does not know a table created later until the store is opened again.
        PgNames names;
        PGresult *r = PQexec(m_link->conn, "SELECT c.relname, a.attname, a.attidentity <> '' "
                                           "FROM pg_catalog.pg_class c "
                                           "  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                           "  JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                                           "WHERE n.nspname = 'main' AND c.relkind IN ('r', 'v', 'p') "
                                           "  AND a.attnum > 0 AND NOT a.attisdropped");
        check(r);
        for (int i = 0, n = PQntuples(r); i < n; ++i) {
            const QString table = QString::fromUtf8(PQgetvalue(r, i, 0));
            const QString column = QString::fromUtf8(PQgetvalue(r, i, 1));
            names.add(table);
            names.add(column);
            // attidentity is empty for ordinary columns, so this picks the identity column, whose
            // value translate() has an INSERT return.
            if (PQgetvalue(r, i, 2)[0] == 't')
                names.key.insert(table, column);
        }
        PQclear(r);
        m_dialect = PgDialect(std::move(names));
    }

    std::shared_ptr<Link> m_link;
    PgDialect m_dialect;
    QHash<QByteArray, PgStatementText> m_translated;
    quint64 m_others = 0;
};

} // namespace

// The engine comes back closed; open() has to be called before it can prepare or run anything.
std::unique_ptr<Engine> makePostgresEngine()
{
    return std::make_unique<PgEngine>();
}

} // namespace fb
