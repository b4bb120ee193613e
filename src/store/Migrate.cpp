/*
 * Moves a whole SQLite store into a PostgreSQL database and checks that the rows arrived. run()
 * times migrate() and turns stray database errors into a result. migrate() checks the file, orders
 * its tables, connects, makes the schema if the server has none, matches columns, then has
 * copyTables() do the rest in one transaction: load the tables, move the key sequences, read the
 * rows back and compare checksums. Converter fits each value to its column before RowSum adds it
 * up, so both sides are summed in the server's types. Result collects figures and problems along
 * the way.
 */
#include "store/Migrate.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/postgresql/PgEngine.h"
#include "store/frm_DM.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace StoreMigrate {

// All the values go in with one arg() call: chained calls would take a "%1" inside a value for a
// place marker.
QString Problem::text() const
{
    return QStringLiteral("%1, строка %2, столбец %3: %4").arg(table, row, column, what);
}

namespace {

enum class Kind { Integer, Real, Text, Blob };

Kind kindOf(const QString &declared)
{
    if (declared.compare(u"INTEGER", Qt::CaseInsensitive) == 0)
        return Kind::Integer;
    if (declared.compare(u"REAL", Qt::CaseInsensitive) == 0)
        return Kind::Real;
    if (declared.compare(u"BLOB", Qt::CaseInsensitive) == 0)
        return Kind::Blob;
    return Kind::Text;
}

// Quotes inside a name are doubled: a"b becomes "a""b".
QString quoted(const QString &name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Gives the shortest digits that read back as the same double: 0.1 stays "0.1".
QString realText(double d)
{
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// A text value as the problem list quotes it: short, one line.
QString shownText(const fb::Cell &c)
{
    QString t = QString::fromUtf8(c.data, qsizetype(c.len)).simplified();
    if (t.size() > 40)
        t = t.left(40) + u'…';
    return t;
}

// Both sides feed the same canonical bytes of each value, so equal sums mean equal rows.
void addCell(QByteArray &row, const fb::Cell &c)
{
    // A kind letter opens each value and a length precedes text and blobs, so neighbours can't run
    // together: 5, 'abc' and null make "i5;t3:abc;n;", while the text '5' makes "t1:5;".
    switch (c.type) {
    case fb::CellType::Null:
        row += "n;";
        return;
    case fb::CellType::Integer:
        row += 'i' + QByteArray::number(c.i) + ';';
        return;
    case fb::CellType::Real:
        row += 'r' + QByteArray::number(c.d, 'g', QLocale::FloatingPointShortest) + ';';
        return;
    case fb::CellType::Text:
    case fb::CellType::Blob:
        row += (c.type == fb::CellType::Text ? 't' : 'b') + QByteArray::number(qulonglong(c.len)) + ':';
        row.append(c.data, qsizetype(c.len));
        row += ';';
        return;
    }
}

// A SHA-256 over rows in key order; a table without a key has its rows sorted first,
// since neither side promises an order for it.
class RowSum {
public:
    explicit RowSum(bool keyed) : m_keyed(keyed) {}
    void add(const QByteArray &row)
    {
        if (m_keyed) {
            m_hash.addData(row);
            m_hash.addData("\n");
        } else {
            m_rows.push_back(row);
        }
    }
    // Call it once, after the last add(): for a table without a key it hashes the held rows here.
    // Of the SHA-256 the first 16 hex digits, 64 bits, are kept.
    QByteArray hex()
    {
        if (!m_keyed) {
            std::sort(m_rows.begin(), m_rows.end());
            for (const QByteArray &r : m_rows) {
                m_hash.addData(r);
                m_hash.addData("\n");
            }
        }
        return m_hash.result().toHex().left(16);
    }

private:
    bool m_keyed;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    std::vector<QByteArray> m_rows;
};

// A value of the file turned into what the server's column takes; what cannot be is said.
struct Converter {
    // One buffer per column, because converted cells point into it: a shared one would be
    // overwritten by the row's next number. It must have as many entries as the table has columns
    // before convert() is called.
    std::vector<QByteArray> scratch; // the text of numbers in text columns, per column

    // Changes the cell in place and returns nothing when it fits, or the reason when it does not.
    // Null fits every kind. A real 3.0 becomes the integer 3 in an integer column, 3.5 is refused,
    // and text is refused even when it spells a number.
    std::optional<QString> convert(fb::Cell &c, Kind kind, size_t col)
    {
        using fb::CellType;
        switch (kind) {
        case Kind::Integer:
            if (c.type == CellType::Real) {
                if (c.d != double(qint64(c.d)) || c.d > 9.2e18 || c.d < -9.2e18)
                    return QStringLiteral("дробное число %1 вместо целого").arg(realText(c.d));
                c.i = qint64(c.d);
                c.type = CellType::Integer;
            } else if (c.type == CellType::Text) {
                return QStringLiteral("текст «%1» вместо целого числа").arg(shownText(c));
            } else if (c.type == CellType::Blob) {
                return QStringLiteral("двоичные данные вместо целого числа");
            }
            return std::nullopt;
        case Kind::Real:
            // Done before the row is summed: 7 in a real column is read back from the server as a
            // real, so both sides must sum it as "r7;".
            if (c.type == CellType::Integer) {
                c.d = double(c.i);
                c.type = CellType::Real;
            } else if (c.type == CellType::Text) {
                return QStringLiteral("текст «%1» вместо числа").arg(shownText(c));
            } else if (c.type == CellType::Blob) {
                return QStringLiteral("двоичные данные вместо числа");
            }
            return std::nullopt;
        case Kind::Text:
            if (c.type == CellType::Integer || c.type == CellType::Real) {
                scratch[col] = c.type == CellType::Integer ? QByteArray::number(c.i) : realText(c.d).toLatin1();
                c.type = CellType::Text;
                c.data = scratch[col].constData();
                c.len = size_t(scratch[col].size());
            } else if (c.type == CellType::Blob) {
                c.type = CellType::Text; // bytes in a text column: checked as text below
            }
            if (c.type == CellType::Text) {
                // PostgreSQL text cannot hold a zero byte, nor broken sequences when it is stored
                // as UTF-8; caught here, either is listed with its row.
                if (std::find(c.data, c.data + c.len, '\0') != c.data + c.len)
                    return QStringLiteral("текст с нулевым байтом");
                if (!QUtf8StringView(c.data, qsizetype(c.len)).isValidUtf8())
                    return QStringLiteral("текст не в кодировке UTF-8");
            }
            return std::nullopt;
        case Kind::Blob:
            if (c.type == CellType::Text)
                c.type = CellType::Blob;
            else if (c.type == CellType::Integer || c.type == CellType::Real)
                return QStringLiteral("число %1 вместо двоичных данных")
                    .arg(c.type == CellType::Integer ? QString::number(c.i) : realText(c.d));
            return std::nullopt;
        }
        return std::nullopt;
    }
};

// `columns` and `kinds` run in parallel: kinds[i] is the server's type for columns[i]. `kinds` and
// `targetKey` stay empty until matchTarget(), and `rows` is set by Copier::copy().
struct Table {
    QString name;
    QStringList columns; // the source's columns, all of which the server has
    std::vector<Kind> kinds;
    QString key;       // the source's integer key; empty for none
    QString targetKey; // the server's key column as it spells it
    qint64 rows = 0;
};

// A file without DBInfo is told apart from one of another version by the failed query. Errors
// thrown by the two later checks are not caught here and travel up to run().
QString sourceError(const QString &path, fb::Connection &src)
{
    const QString name = QFileInfo(path).fileName();
    QString version;
    try {
        fb::Statement st(src, QStringLiteral("SELECT DBVer FROM DBInfo"));
        if (st.step())
            version = st.text(0);
    } catch (const fb::DbError &e) {
        return QStringLiteral("%1 не база данных программы: %2").arg(name, e.message());
    }
    if (version != QLatin1String(TDM::DBVersion))
        return QStringLiteral("База данных %1 другой версии (%2), ожидается %3.")
            .arg(name, version.isEmpty() ? QStringLiteral("без номера") : version, QLatin1String(TDM::DBVersion));
    {
        // A sound file yields the single row "ok"; otherwise up to five findings come back and go
        // into the message.
        fb::Statement st(src, QStringLiteral("PRAGMA integrity_check(5)"));
        QStringList found;
        while (st.step())
            found << st.text(0);
        if (found != QStringList{QStringLiteral("ok")})
            return QStringLiteral("База данных %1 повреждена: проверка целостности не пройдена (%2).")
                .arg(name, found.join(QStringLiteral("; ")));
    }
    {
        fb::Statement st(src, QStringLiteral("PRAGMA foreign_key_check"));
        qint64 n = 0;
        QString first;
        while (st.step())
            if (n++ == 0)
                first = QStringLiteral("%1, строка rowid=%2, ссылка на %3").arg(st.text(0), st.text(1), st.text(2));
        if (n > 0)
            return QStringLiteral("В базе данных %1 есть ссылки на несуществующие строки (%2, первая: %3).")
                .arg(name)
                .arg(n)
                .arg(first);
    }
    return {};
}

// The file's tables, each after the tables it refers to.
std::vector<Table> sourceTables(fb::Connection &src)
{
    QStringList names;
    {
        // The underscore is escaped because LIKE takes a bare one for any character: a table
        // called sqliteX would be left out with SQLite's own.
        fb::Statement st(src, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                             "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
        while (st.step())
            names << st.text(0);
    }
    // Names are keyed in lower case, since a foreign key may spell its parent differently. A
    // table's reference to itself is left out; otherwise the table could never be placed.
    QHash<QString, QSet<QString>> parents;
    for (const QString &t : names) {
        fb::Statement st(src, QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_list(:t)"));
        st.bind(QStringLiteral("t"), t);
        while (st.step())
            if (st.text(0).compare(t, Qt::CaseInsensitive) != 0)
                parents[t.toLower()].insert(st.text(0).toLower());
    }
    std::vector<Table> out;
    QSet<QString> placed;
    // Passes over the names until all are placed. With A referring to B, the first pass skips A
    // and places B, and the second places A; a pass that places nothing means a circle.
    while (placed.size() < names.size()) {
        bool progress = false;
        for (const QString &t : names) {
            if (placed.contains(t.toLower()))
                continue;
            bool ready = true;
            // A parent missing from the file does not hold its child back.
            for (const QString &p : parents.value(t.toLower()))
                ready = ready && (placed.contains(p) || !names.contains(p, Qt::CaseInsensitive));
            if (!ready)
                continue;
            Table table;
            table.name = t;
            table.columns = src.tableColumns(t);
            table.key = src.keyColumn(t);
            out.push_back(table);
            placed.insert(t.toLower());
            progress = true;
        }
        if (!progress)
            throw fb::DbError(QStringLiteral("Таблицы исходной базы ссылаются друг на друга по кругу."));
    }
    return out;
}

qint64 count(fb::Connection &c, const QString &table)
{
    fb::Statement st(c, QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table)));
    return st.step() ? st.int64(0) : 0;
}

bool schemaExists(fb::Connection &dst)
{
    fb::Statement st(dst, QStringLiteral("SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = 'main'"));
    return st.step() && st.int64(0) > 0;
}

// Matches the file's tables to the server's; an empty text when every table and column is there.
QString matchTarget(fb::Connection &dst, std::vector<Table> &tables)
{
    // Call it once per list: `kinds` is appended to. Columns that exist only on the server are not
    // looked for, as the load names just the file's columns.
    for (Table &t : tables) {
        const std::vector<fb::ColumnInfo> cols = dst.engine().tableColumns(t.name);
        if (cols.empty())
            return QStringLiteral("На сервере нет таблицы %1.").arg(t.name);
        for (const QString &c : std::as_const(t.columns)) {
            const auto found = std::find_if(cols.begin(), cols.end(), [&](const fb::ColumnInfo &ci) {
                return ci.name.compare(c, Qt::CaseInsensitive) == 0;
            });
            if (found == cols.end())
                return QStringLiteral("На сервере нет столбца %1.%2.").arg(t.name, c);
            t.kinds.push_back(kindOf(found->type));
        }
        t.targetKey = dst.keyColumn(t.name);
    }
    return {};
}

class Copier {
public:
    Copier(fb::Connection &src, fb::Connection &dst, const Options &o, Result &r)
        : m_src(src), m_dst(dst), m_o(o), m_r(r)
    {
    }

    // Copies one table; after the first bad value nothing more goes to the server, but the
    // file is still read to the end so that every bad value is listed.
    void copy(Table &t, TableFigures &fig)
    {
        t.rows = count(m_src, t.name);
        // rowid comes first, ahead of the table's columns, so column i is cell i + 1 below. It
        // names the row in a problem and sets the order the sum depends on.
        QString select = QStringLiteral("SELECT rowid");
        for (const QString &c : std::as_const(t.columns))
            select += QStringLiteral(", ") + quoted(c);
        select += QStringLiteral(" FROM %1 ORDER BY rowid").arg(quoted(t.name));
        fb::Statement st(m_src, select);

        std::unique_ptr<fb::BulkLoad> bulk;
        // Once an earlier table had a bad value, this one is only read and checked.
        if (m_r.problemCount == 0)
            bulk = m_dst.engine().bulkLoad(t.name, t.columns);
        if (!bulk && m_r.problemCount == 0)
            throw fb::DbError(QStringLiteral("Сервер не принимает строки пачкой (COPY)."));
        const int n = int(t.columns.size());
        std::vector<fb::Cell> cells(static_cast<size_t>(n));
        Converter conv;
        conv.scratch.resize(size_t(n));
        // An integer key is the rowid under another name, so ORDER BY rowid matches the server's
        // order by key in verify().
        RowSum sum(!t.key.isEmpty());
        QByteArray canon;
        qint64 done = 0;
        const QString rowName = t.key.isEmpty() ? QStringLiteral("rowid") : t.key;
        while (st.step()) {
            canon.clear();
            bool bad = false;
            for (int i = 0; i < n; ++i) {
                cells[size_t(i)] = st.cell(i + 1);
                if (const auto what = conv.convert(cells[size_t(i)], t.kinds[size_t(i)], size_t(i))) {
                    bad = true;
                    // The count goes on past the limit while the list stops: with a limit of 2 and
                    // 5 bad values, 2 are listed and 5 counted.
                    if (++m_r.problemCount <= m_o.listedProblems)
                        m_r.problems << Problem{t.name, rowName + u'=' + st.text(0), t.columns[i], *what};
                    continue;
                }
                addCell(canon, cells[size_t(i)]);
            }
            if (bad)
                bulk.reset(); // cancels the load: the transaction now can only be rolled back
            // The row has to be handed over before the next step(), while the cells still point at
            // its values.
            if (bulk)
                bulk->row(cells.data(), n);
            sum.add(canon);
            ++done;
            if (m_o.progress && m_o.progressEvery > 0 && done % m_o.progressEvery == 0)
                m_o.progress(t.name, done, t.rows);
        }
        if (bulk)
            bulk->finish();
        // Reports the last count too: 250 rows reported every 100 give calls at 100, 200 and 250.
        if (m_o.progress)
            m_o.progress(t.name, done, t.rows);
        fig.table = t.name;
        fig.sourceRows = done;
        fig.sourceSum = sum.hex();
    }

    // The server's rows of the table, summed the same way.
    void verify(const Table &t, TableFigures &fig)
    {
        QString select = QStringLiteral("SELECT ");
        for (qsizetype i = 0; i < t.columns.size(); ++i)
            select += (i ? QStringLiteral(", ") : QString()) + quoted(t.columns[i]);
        select += QStringLiteral(" FROM %1").arg(quoted(t.name));
        if (!t.targetKey.isEmpty())
            select += QStringLiteral(" ORDER BY %1").arg(quoted(t.targetKey));
        fb::Statement st(m_dst, select);
        RowSum sum(!t.targetKey.isEmpty());
        QByteArray canon;
        qint64 rows = 0;
        const int n = int(t.columns.size());
        while (st.step()) {
            canon.clear();
            for (int i = 0; i < n; ++i)
                addCell(canon, st.cell(i));
            sum.add(canon);
            ++rows;
        }
        fig.targetRows = rows;
        fig.targetSum = sum.hex();
    }

    // The next new row of each table gets a key past the highest copied one.
    void moveIdentity(const Table &t)
    {
        if (t.targetKey.isEmpty())
            return;
        QString stored;
        {
            // The server's own spelling is needed, because pg_get_serial_sequence() takes the
            // quoted name below literally.
            fb::Statement st(m_dst, QStringLiteral("SELECT relname FROM pg_catalog.pg_class WHERE relnamespace = "
                                                   "'main'::regnamespace AND relkind = 'r' AND lower(relname) = :t"));
            st.bind(QStringLiteral("t"), t.name.toLower());
            if (!st.step())
                return;
            stored = st.text(0);
        }
        // With a highest key of 41 this is setval(41, true) and the next row gets 42; an empty
        // table gives setval(1, false) and the next gets 1. A key without a sequence yields null,
        // and setval() then does nothing.
        fb::Statement st(m_dst, QStringLiteral("SELECT setval(pg_get_serial_sequence(:t, :k), "
                                               "GREATEST(COALESCE(max(%1), 0), 1), COALESCE(max(%1), 0) >= 1) FROM %2")
                                    .arg(quoted(t.targetKey), quoted(t.name)));
        // The table name is parsed as an identifier and so is quoted, but the column name is taken
        // as it stands; quotes there would become part of it.
        st.bind(QStringLiteral("t"), QStringLiteral("main.") + quoted(stored));
        st.bind(QStringLiteral("k"), t.targetKey);
        st.step();
    }

private:
    fb::Connection &m_src;
    fb::Connection &m_dst;
    const Options &m_o;
    Result &m_r;
};

// Drops what the run made on the server; a failure to do so is left for the owner to see.
void dropSchema(fb::Connection &dst)
{
    try {
        // CASCADE takes the schema's tables along, and the raised message level keeps the server
        // from sending notices about them.
        dst.exec(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA main CASCADE"));
    } catch (const fb::DbError &) {
    }
}

// Opens the file and tells what keeps it from being moved; empty when nothing does.
QString openSource(const QString &source, fb::Connection &src)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("База данных не найдена: %1").arg(source);
    src.setDatabase(source);
    try {
        src.connect();
    } catch (const fb::DbError &e) {
        return QStringLiteral("Не удалось открыть базу данных %1: %2").arg(QFileInfo(source).fileName(), e.message());
    }
    return sourceError(source, src);
}

// A server that already holds rows is not written to; empty when every table is empty.
QString filledTable(fb::Connection &dst, const std::vector<Table> &tables)
{
    for (const Table &t : tables)
        if (count(dst, t.name) > 0)
            return QStringLiteral("На сервере уже есть данные (таблица %1); перенос делается только в "
                                  "пустую базу.")
                .arg(t.name);
    return {};
}

// Copies every table in one transaction and checks the server's rows against the file's;
// throws fb::Abort with r.error set when a value does not fit or a table does not match.
void copyTables(fb::Connection &src, fb::Connection &dst, std::vector<Table> &tables, const Options &o, Result &r,
                bool made)
{
    // Each way out before commit() is an exception, so `tx` is then left uncommitted and the
    // loaded rows do not stay.
    fb::Transaction tx(dst);
    if (made) { // the rows every new store holds: the file brings its own
        QStringList all;
        for (const Table &t : tables)
            all << quoted(t.name);
        // One statement for all tables: PostgreSQL refuses to truncate a table that another refers
        // to unless both are named together.
        dst.exec(QStringLiteral("TRUNCATE ") + all.join(QStringLiteral(", ")));
    }
    Copier copier(src, dst, o, r);
    // Parents come before children in `tables`. One figure is appended per table, which lets the
    // second loop use the same index.
    for (Table &t : tables) {
        TableFigures fig;
        copier.copy(t, fig);
        r.tables << fig;
    }
    // Tested after the whole loop, so the list covers every table and not only the first bad one.
    if (r.problemCount > 0) {
        r.error = QStringLiteral("Значений, которые не подходят столбцам сервера: %1; ничего не перенесено.")
                      .arg(r.problemCount);
        throw fb::Abort();
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        copier.moveIdentity(tables[i]);
        TableFigures &fig = r.tables[qsizetype(i)];
        // Reads the rows back within the same transaction, which sees its own uncommitted rows; a
        // mismatch can still undo the load.
        copier.verify(tables[i], fig);
        r.rows += fig.targetRows;
        if (fig.sourceRows != fig.targetRows || fig.sourceSum != fig.targetSum) {
            r.error = QStringLiteral("Таблица %1 на сервере не совпала с исходной (строк %2 и %3, контрольные "
                                     "суммы %4 и %5); ничего не перенесено.")
                          .arg(fig.table)
                          .arg(fig.sourceRows)
                          .arg(fig.targetRows)
                          .arg(QString::fromLatin1(fig.sourceSum), QString::fromLatin1(fig.targetSum));
            throw fb::Abort();
        }
    }
    tx.commit();
}

// Expected obstacles come back as r.error. Database errors from listing the tables or running the
// schema script are not caught here and are left to run().
Result migrate(const QString &source, const QString &target, const Options &o)
{
    Result r;
    fb::Connection src;
    r.error = openSource(source, src);
    if (!r.error.isEmpty())
        return r;
    std::vector<Table> tables = sourceTables(src);

    fb::Connection dst;
    dst.setEngine(fb::makePostgresEngine());
    dst.setDatabase(target);
    try {
        dst.connect();
    } catch (const fb::DbError &e) {
        r.error = QStringLiteral("Ошибка подключения к БД. %1").arg(e.message());
        return r;
    }

    bool made = false;
    if (!schemaExists(dst)) {
        if (o.schemaScript.isEmpty()) {
            r.error = QStringLiteral("На сервере нет схемы программы, а файл схемы не найден.");
            return r;
        }
        // The names the script makes are read at connect, so it runs in a transaction of its
        // own before the copy's; a copy that fails drops the schema again.
        dst.exec(o.schemaScript);
        made = true;
        dst.disconnect();
        dst.connect();
    }
    try {
        r.error = matchTarget(dst, tables);
        // A schema just made may already hold the script's starting rows, so this test would
        // refuse it; copyTables() empties the tables instead.
        if (r.error.isEmpty() && !made)
            r.error = filledTable(dst, tables);
        if (!r.error.isEmpty()) {
            if (made)
                dropSchema(dst);
            return r;
        }

        copyTables(src, dst, tables, o, r, made);
    } catch (const fb::Abort &) {
        // r.error was set before the throw, and `tx` is gone by now, so the schema can be dropped
        // in a statement of its own.
        if (made)
            dropSchema(dst);
        return r;
    } catch (const fb::DbError &e) {
        r.error = QStringLiteral("Перенос не удался: %1; ничего не перенесено.").arg(e.message());
        if (made)
            dropSchema(dst);
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace

Result run(const QString &source, const QString &target, const Options &o)
{
    QElapsedTimer timer;
    timer.start();
    Result r;
    try {
        r = migrate(source, target, o);
    } catch (const fb::DbError &e) {
        r = Result();
        r.error = QStringLiteral("Перенос не удался: %1").arg(e.message());
    }
    // Set on failure too, so a refused run also reports how long it took.
    r.seconds = double(timer.elapsed()) / 1000.0;
    return r;
}

} // namespace StoreMigrate
