#include "platform/db/sqlite/SqliteEngine.h"

#include "platform/db/DbError.h"

#include <QDateTime>
#include <QFileInfo>
#include <sqlite3.h>

namespace fb {

namespace {

// The connection's own message says more than the generic text for a code, but it needs a handle,
// and a failed open may not yield one. It describes the latest call on that connection, so take it
// before making another.
QString errorText(sqlite3 *db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// Owns its statement and finalizes it on destruction, which is why it can't be copied: two cursors
// would finalize the same statement. The connection is borrowed, and used here for error texts.
class SqliteCursor final : public Cursor {
public:
    SqliteCursor(sqlite3 *db, sqlite3_stmt *st) : m_db(db), m_st(st) {}
    ~SqliteCursor() override { sqlite3_finalize(m_st); }
    SqliteCursor(const SqliteCursor &) = delete;
    SqliteCursor &operator=(const SqliteCursor &) = delete;

    int parameterCount() const override { return sqlite3_bind_parameter_count(m_st); }

    // Parameters are numbered from 1. SQLite returns the name with its leading mark, so skipping
    // one character turns ":id" into "id"; a bare "?" has no name and gives a null string.
    QString parameterName(int index) const override
    {
        const char *n = sqlite3_bind_parameter_name(m_st, index);
        return n ? QString::fromUtf8(n + 1) : QString();
    }

    // Picks the storage class from the variant's type, with null and invalid values both becoming
    // NULL. SQLite refuses to bind to a statement that has been stepped and not yet reset, so call
    // reset() before binding for another run.
    void bind(int index, const QVariant &v) override
    {
        int rc = SQLITE_OK;
        if (v.isNull() || !v.isValid()) {
            rc = sqlite3_bind_null(m_st, index);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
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
                rc = sqlite3_bind_int64(m_st, index, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_st, index, v.toDouble());
                break;
            case QMetaType::QDateTime:
                // Date-times are stored as text that compares in time order.
                rc = bindText(index, v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8());
                break;
            // The zeros are literal characters in the format, so 5 March 2024 becomes "2024-03-05
            // 00:00:00" and sorts among stored date-times as the start of its day.
            case QMetaType::QDate:
                rc = bindText(index, v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toUtf8());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes at once; b is gone by the time the
                // statement runs.
                rc = sqlite3_bind_blob64(m_st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            // Other types are stored as the text QVariant converts them to; a type with no such
            // conversion becomes empty text, not NULL.
            default:
                rc = bindText(index, v.toString().toUtf8());
            }
        }
        if (rc != SQLITE_OK)
            throw DbError(errorText(m_db, rc), rc);
    }

    bool step() override
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // The message is copied first, since later calls can replace it. The reset then ends the
        // failed run, so the statement can be bound and stepped again.
        const QString msg = errorText(m_db, rc);
        sqlite3_reset(m_st);
        throw DbError(msg, rc);
    }

    // sqlite3_reset() keeps the bound values, so they are cleared separately. A parameter left
    // unbound in the next run then reads as NULL instead of the previous run's value.
    void reset() override
    {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }

    int columnCount() const override { return sqlite3_column_count(m_st); }
    QString columnName(int col) const override { return QString::fromUtf8(sqlite3_column_name(m_st, col)); }

    // SQLite knows a declared type just for a result column taken directly from a table column. An
    // expression such as count(*) has none and gives a null string.
    QString declaredType(int col) const override
    {
        const char *decl = sqlite3_column_decltype(m_st, col);
        return decl ? QString::fromUtf8(decl) : QString();
    }

    // Text and blob cells point into SQLite's memory and are not copied. The pointers hold until
    // the next step(), reset() or destruction of the cursor, so a caller that keeps the data must
    // copy it before then. A NULL column leaves the Cell as constructed.
    Cell cell(int col) const override
    {
        Cell c;
        switch (sqlite3_column_type(m_st, col)) {
        case SQLITE_INTEGER:
            c.type = CellType::Integer;
            c.i = sqlite3_column_int64(m_st, col);
            break;
        case SQLITE_FLOAT:
            c.type = CellType::Real;
            c.d = sqlite3_column_double(m_st, col);
            break;
        case SQLITE_TEXT:
            c.type = CellType::Text;
            // The text is fetched before its length, because this call may convert the value to
            // UTF-8 and the byte count must describe the converted form.
            c.data = reinterpret_cast<const char *>(sqlite3_column_text(m_st, col));
            c.len = size_t(sqlite3_column_bytes(m_st, col));
            break;
        case SQLITE_BLOB:
            c.type = CellType::Blob;
            // A blob of length zero comes back as a null pointer with a length of 0.
            c.data = static_cast<const char *>(sqlite3_column_blob(m_st, col));
            c.len = size_t(sqlite3_column_bytes(m_st, col));
            break;
        default:
            break;
        }
        return c;
    }

private:
    // Returns the result code for bind() to check. The bytes are copied by SQLite, as callers pass
    // temporaries that die when the call ends.
    int bindText(int index, const QByteArray &t)
    {
        return sqlite3_bind_text64(m_st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_st;
};

// Owns the connection; m_db is null whenever the engine is closed, and open() and close() both
// test it, so repeating either does nothing.
class SqliteEngine final : public Engine {
public:
    SqliteEngine() = default;
    ~SqliteEngine() override { close(); }
    SqliteEngine(const SqliteEngine &) = delete;
    SqliteEngine &operator=(const SqliteEngine &) = delete;

    void open(const QString &database, int busyTimeoutMs) override
    {
        if (m_db)
            return;
        sqlite3 *db = nullptr;
        const QByteArray path = QFileInfo(database).absoluteFilePath().toUtf8();
        // No SQLITE_OPEN_CREATE: a missing store is an error, never a new empty file.
        // A connection is used by the thread that made it only, so the engine need not
        // lock it at every column read.
        const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // SQLite usually hands back a handle even when opening fails, and that handle must still
        // be closed. Its message is read before the close; closing a null handle is harmless.
        if (rc != SQLITE_OK) {
            const QString msg = errorText(db, rc);
            sqlite3_close(db);
            throw DbError(msg, rc);
        }
        m_db = db;
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
        try {
            // Reading the schema here makes a file that is not a database fail now, with the engine's text.
            exec(QStringLiteral("PRAGMA schema_version;"));
            // SQLite keeps foreign key enforcement per connection and normally leaves it off, so
            // it is switched on at each open. A negative cache size is in KiB: -32768 allows 32
            // MiB.
            exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
            exec(QStringLiteral("PRAGMA cache_size = -32768;"));
        } catch (...) {
            close();
            throw;
        }
    }

    void close() override
    {
        if (!m_db)
            return;
        // The engine's own statement goes first. sqlite3_close_v2() accepts cursors that are still
        // alive: the connection lingers until the last of them is finalized, so a cursor may be
        // destroyed after the engine closes.
        sqlite3_finalize(m_versionStmt);
        m_versionStmt = nullptr;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

    bool isOpen() const override { return m_db != nullptr; }

    // Compiles the first statement in the text; with no tail pointer passed, anything after it is
    // not looked at. Use exec() to run several statements at once.
    std::unique_ptr<Cursor> prepare(const QByteArray &sql) override
    {
        sqlite3_stmt *st = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = errorText(m_db, rc);
            sqlite3_finalize(st);
            throw DbError(msg, rc);
        }
        // Blank text or a lone comment compiles successfully to no statement at all, so it is
        // turned into an error before a cursor can wrap a null pointer.
        if (!st)
            throw DbError(QStringLiteral("Пустой текст запроса."));
        return std::make_unique<SqliteCursor>(m_db, st);
    }

    // Runs the statements in the text one after another and drops any rows they return.
    void exec(const QString &sql) override
    {
        char *err = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            // The message is allocated by SQLite, so it is copied and then released with
            // sqlite3_free(), which accepts null.
            const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_free(err);
            throw DbError(msg, rc);
        }
    }

    qint64 lastInsertId() const override { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }
    int changes() const override { return m_db ? sqlite3_changes(m_db) : 0; }

    std::vector<ColumnInfo> tableColumns(const QString &table) override
    {
        std::vector<ColumnInfo> out;
        const std::unique_ptr<Cursor> st =
            prepare(QByteArrayLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
        st->bind(1, table);
        while (st->step()) {
            const Cell name = st->cell(0), type = st->cell(1);
            out.push_back({QString::fromUtf8(name.data, qsizetype(name.len)),
                           QString::fromUtf8(type.data, qsizetype(type.len)), st->cell(2).i > 0});
        }
        return out;
    }

    // Immediate: the first statement of every transaction of ours writes, and taking the
    // write lock up front waits through the busy timeout instead of failing half-way.
    void begin() override { exec(QStringLiteral("BEGIN IMMEDIATE")); }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override { exec(QStringLiteral("ROLLBACK")); }
    // Savepoint names go into the SQL unquoted, so they must be plain identifiers.
    void savepoint(const QByteArray &name) override { exec(QStringLiteral("SAVEPOINT ") + QString::fromLatin1(name)); }
    void release(const QByteArray &name) override { exec(QStringLiteral("RELEASE ") + QString::fromLatin1(name)); }
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so it is released as
    // well. Without that, a savepoint opened outside a transaction would keep one open.
    void rollbackTo(const QByteArray &name) override
    {
        exec(QStringLiteral("ROLLBACK TO ") + QString::fromLatin1(name));
        release(name);
    }

    // The number changes when another connection commits to the file, and not for this
    // connection's own commits. It has meaning just in comparison with an earlier reading from the
    // same connection. The statement is prepared once and kept for later calls.
    quint64 othersChangeCounter() override
    {
        if (!m_versionStmt) {
            if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &m_versionStmt, nullptr) != SQLITE_OK)
                throw DbError(errorText(m_db, sqlite3_errcode(m_db)), sqlite3_errcode(m_db));
        }
        const int rc = sqlite3_step(m_versionStmt);
        const quint64 v = rc == SQLITE_ROW ? quint64(sqlite3_column_int64(m_versionStmt, 0)) : 0;
        // Reset straight after reading, whatever the outcome, so the kept statement does not hold
        // a read open between calls.
        sqlite3_reset(m_versionStmt);
        if (rc != SQLITE_ROW)
            throw DbError(errorText(m_db, rc), rc);
        return v;
    }

    // Copies the open store to path in steps, calling afterStep with the pages left and the total.
    // With 10 pages and 4 per step it gets (6, 10), (2, 10) and (0, 10). The source is not locked
    // between steps, so others can write then; a change by another connection makes SQLite start
    // the copy again, and the pages left can rise.
    void backupTo(const QString &path, const std::function<void(int, int)> &afterStep, int pagesPerStep) override
    {
        sqlite3 *dest = nullptr;
        int rc = sqlite3_open_v2(path.toUtf8().constData(), &dest,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = errorText(dest, rc);
            sqlite3_close(dest);
            throw DbError(msg, rc);
        }
        // The copy's pages are written without waiting for the disk: the caller syncs the
        // file once, while it does other work, before it counts the copy as made.
        rc = sqlite3_exec(dest, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const DbError error(QString::fromUtf8(sqlite3_errmsg(dest)), rc);
            sqlite3_close(dest);
            throw error;
        }
        sqlite3_backup *backup = sqlite3_backup_init(dest, "main", m_db, "main");
        if (!backup) {
            // The failure is recorded on the destination connection, so the exception is built
            // before that is closed.
            const DbError error(QString::fromUtf8(sqlite3_errmsg(dest)), sqlite3_errcode(dest));
            sqlite3_close(dest);
            throw error;
        }
        try {
            do {
                rc = sqlite3_backup_step(backup, pagesPerStep);
                if ((rc == SQLITE_OK || rc == SQLITE_DONE) && afterStep)
                    afterStep(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
            } while (rc == SQLITE_OK);
        } catch (...) {
            // An exception from afterStep abandons the copy. The backup must be finished before
            // the close, as SQLite won't close a connection with an unfinished backup.
            sqlite3_backup_finish(backup);
            sqlite3_close(dest);
            throw;
        }
        sqlite3_backup_finish(backup);
        // A busy or locked database also ends the loop and is reported here, without another try.
        if (rc != SQLITE_DONE) {
            sqlite3_close(dest);
            throw DbError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
        }
        // Closing writes nothing more, but a failure here is a copy not known to be whole.
        rc = sqlite3_close(dest);
        if (rc != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    }

private:
    sqlite3 *m_db = nullptr;
    // Prepared by the first othersChangeCounter() and finalized by close().
    sqlite3_stmt *m_versionStmt = nullptr;
};

} // namespace

// Without the engine's count of the memory it holds, connections on several threads
// (the copy's check) do not take turns at one lock for every allocation. It can be set
// only before the engine's first use, so it is set as the program loads.
const bool g_memoryUncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The engine is returned closed; call open() before using it.
std::unique_ptr<Engine> makeSqliteEngine()
{
    return std::make_unique<SqliteEngine>();
}

} // namespace fb
