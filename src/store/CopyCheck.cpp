#include "store/CopyCheck.h"
#include "store/EntrySums.h"
#include "store/IndexPages.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace StoreBackup {

namespace {

// Rows of a table whose index entries one job looks up: small enough that the jobs
// of the biggest table spread over every thread.
constexpr qint64 RangeRows = 250000;
constexpr int MaxThreads = 8;
constexpr qint64 MapBytes = 2000000000;

QString quoted(const QString &ident)
{
    return QLatin1Char('"') + QString(ident).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString firstProblem(fb::Statement &st)
{
    // An integrity pragma says "ok" or lists what it found.
    if (st.step()) {
        const QString said = st.text(0);
        if (said != QLatin1String("ok"))
            return said;
    }
    return {};
}

struct Index {
    QString name;
    QStringList keys;                      // its key, as expressions over the table's bare column names
    std::vector<bool> desc;                // each key term kept in descending order
    std::vector<bool> real;                // each key term a column the engine reads as a real number
    std::vector<int> columns;              // each key term's column, -1 for an expression
    quint32 root = 0;                      // its tree's first page
    bool fromPages = false;                // its entries are read from its pages, not looked up
    std::vector<quint32> *pages = nullptr; // where that read puts its tree's pages
    Sums fromTable, fromIndex;
};

// The key terms of an index as its CREATE INDEX text writes them, split at the commas
// between them; empty when the text cannot be read so.
QStringList keyTerms(const QString &sql)
{
    const qsizetype on = sql.indexOf(QLatin1String(" ON "), 0, Qt::CaseInsensitive);
    const qsizetype open = on < 0 ? -1 : sql.indexOf(QLatin1Char('('), on);
    if (open < 0)
        return {};
    QStringList terms;
    QString term;
    int depth = 0;
    QChar quote;
    for (qsizetype i = open + 1; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            quote = c == QLatin1Char('[') ? QLatin1Char(']') : c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')') && depth-- == 0) {
            terms << term.trimmed();
            return terms;
        } else if (c == QLatin1Char(',') && depth == 0) {
            terms << term.trimmed();
            term.clear();
            continue;
        }
        term += c;
    }
    return {};
}

// A term without the order the index keeps it in.
QString withoutOrder(QString term)
{
    for (const char *word : {" ASC", " DESC"})
        if (term.endsWith(QLatin1String(word), Qt::CaseInsensitive))
            return term.chopped(qsizetype(std::strlen(word))).trimmed();
    return term;
}

struct Table {
    QString name;
    qint64 firstRow = 0, lastRow = -1; // the range of its row ids
    // Checked by the engine's full check of the one table: kinds of index or table the
    // row-by-row lookups below do not cover (unique, partial, on expressions, with a
    // collation of their own, or a table without row ids).
    bool whole = false;
    std::vector<Index> indexes;
    quint32 root = 0;
    std::vector<bool> real;                // each column, read as a real number
    std::vector<bool> defaulted;           // each column, with a default other than null
    int rowIdColumn = -1;                  // the column that is the row id, if any
    bool rowsFromPages = false;            // its rows are read from its pages for its indexes
    std::vector<quint32> *pages = nullptr; // where that read puts its tree's pages
};

// The pages of one tree of the file, as the engine's page statistics walk them.
struct Tree {
    QString name;
    QString table; // the table it belongs to, empty for the schema
    bool isIndex = false;
    bool walked = false; // its pages come from reading its entries, not from the statistics
    std::vector<quint32> pages;
    qint64 leafCells = 0, allCells = 0;
};

struct Job {
    double cost;
    std::function<QString(fb::Connection &)> run;
};

// Whether a column declared so holds real numbers, by the engine's rules of affinity.
bool realAffinity(const QString &declared)
{
    const QString t = declared.toUpper();
    for (const char *other : {"INT", "CHAR", "CLOB", "TEXT", "BLOB"})
        if (t.contains(QLatin1String(other)))
            return false;
    return t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB"));
}

// What the table's columns are stored as: read as real numbers, with a default, and
// the one that is the row id.
void readColumns(fb::Connection &db, Table &t)
{
    fb::Statement st(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(t.name)));
    int keys = 0, integerKey = -1;
    while (st.step()) {
        t.real.push_back(realAffinity(st.text(2)));
        t.defaulted.push_back(!st.isNull(4) && st.text(4).compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0);
        if (st.int64(5) > 0) {
            ++keys;
            if (st.text(2).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                integerKey = int(st.int64(0));
        }
    }
    // Its stored value is null: the row id stands for it.
    if (keys == 1)
        t.rowIdColumn = integerKey;
}

std::vector<Table> readTables(fb::Connection &db)
{
    std::vector<Table> tables;
    QHash<QString, std::pair<quint32, QString>> made; // each index's first page and its text
    {
        fb::Statement st(db, QStringLiteral("SELECT name, rootpage, sql FROM sqlite_master WHERE type = 'index'"));
        while (st.step())
            made.insert(st.text(0), {quint32(st.int64(1)), st.isNull(2) ? QString() : st.text(2)});
    }
    {
        fb::Statement st(db, QStringLiteral("SELECT name, sql, rootpage FROM sqlite_master WHERE type = 'table' AND "
                                            "name NOT LIKE 'sqlite%' ORDER BY name"));
        while (st.step()) {
            Table t;
            t.name = st.text(0);
            t.whole = st.text(1).contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
            t.root = quint32(st.int64(2));
            tables.push_back(t);
        }
    }
    for (Table &t : tables) {
        if (!t.whole) {
            fb::Statement st(
                db,
                QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(quoted(t.name)));
            if (st.step() && !st.isNull(0)) {
                t.firstRow = st.int64(0);
                t.lastRow = st.int64(1);
            }
        }
        readColumns(db, t);
        fb::Statement list(db, QStringLiteral("PRAGMA index_list(%1)").arg(quoted(t.name)));
        while (list.step()) {
            Index ix;
            ix.name = list.text(1);
            bool plain = list.int64(2) == 0 && list.int64(4) == 0; // not unique, not partial
            QStringList terms;
            fb::Statement info(db, QStringLiteral("PRAGMA index_xinfo(%1)").arg(quoted(ix.name)));
            while (info.step()) {
                if (info.int64(5) == 0)
                    continue; // the row id the engine adds
                plain = plain && info.text(4).compare(QLatin1String("BINARY")) == 0;
                ix.desc.push_back(info.int64(3) != 0);
                const qint64 column = info.int64(1);
                ix.real.push_back(column >= 0 && size_t(column) < t.real.size() && t.real[size_t(column)]);
                ix.columns.push_back(info.int64(1) >= 0 ? int(info.int64(1)) : -1);
                if (info.int64(1) >= 0) {
                    ix.keys << quoted(info.text(2));
                    continue;
                }
                // A term on an expression: the expression as the index is made of it.
                if (terms.isEmpty())
                    terms = keyTerms(made.value(ix.name).second);
                const qsizetype at = qsizetype(info.int64(0));
                plain = plain && info.int64(1) == -2 && at < terms.size();
                if (plain)
                    ix.keys << QLatin1Char('(') + withoutOrder(terms[at]) + QLatin1Char(')');
            }
            if (!plain || ix.keys.isEmpty())
                t.whole = true;
            ix.root = made.value(ix.name).first;
            t.indexes.push_back(ix);
        }
    }
    return tables;
}

qint64 pragmaInt(fb::Connection &db, const char *pragma)
{
    fb::Statement st(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(pragma)));
    return st.step() ? st.int64(0) : 0;
}

// The pages of the free list, read from the file: trunk pages and the leaves they list.
// The engine's check of the schema has already walked the list; this names its pages.
QString freePages(const QString &path, qint64 pageSize, qint64 pageCount, std::vector<quint32> &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("файл копии не читается");
    const QByteArray header = f.read(100);
    if (header.size() < 100)
        return QStringLiteral("у файла нет заголовка");
    quint32 trunk = qFromBigEndian<quint32>(header.constData() + 32);
    const quint32 total = qFromBigEndian<quint32>(header.constData() + 36);
    while (trunk != 0) {
        if (trunk > pageCount || out.size() > size_t(total))
            return QStringLiteral("список свободных страниц испорчен");
        out.push_back(trunk);
        f.seek((qint64(trunk) - 1) * pageSize);
        const QByteArray page = f.read(pageSize);
        if (page.size() != pageSize)
            return QStringLiteral("список свободных страниц испорчен");
        const quint32 leaves = qFromBigEndian<quint32>(page.constData() + 4);
        if (8 + qint64(leaves) * 4 > pageSize)
            return QStringLiteral("список свободных страниц испорчен");
        for (quint32 i = 0; i < leaves; ++i)
            out.push_back(qFromBigEndian<quint32>(page.constData() + 8 + 4 * i));
        trunk = qFromBigEndian<quint32>(page.constData());
    }
    if (out.size() != size_t(total))
        return QStringLiteral("в списке свободных страниц %1 страниц, а в заголовке %2").arg(out.size()).arg(total);
    return {};
}

// Every page of the file belongs to exactly one tree or to the free list.
QString pageAccount(const std::vector<Tree> &trees, const std::vector<quint32> &free, qint64 pageSize, qint64 pageCount)
{
    std::vector<int> owner(size_t(pageCount) + 1, -1); // tree index, or -2 for the free list
    const auto take = [&](quint32 page, int who, const QString &name) -> QString {
        if (page == 0 || page > pageCount)
            return QStringLiteral("страница %1 в %2 за концом файла").arg(page).arg(name);
        int &o = owner[page];
        if (o != -1) {
            const QString other = o >= 0 ? trees[size_t(o)].name : QStringLiteral("списке свободных страниц");
            return QStringLiteral("страница %1 входит и в %2, и в %3").arg(page).arg(other, name);
        }
        o = who;
        return {};
    };
    for (size_t t = 0; t < trees.size(); ++t)
        for (quint32 p : trees[t].pages)
            if (QString why = take(p, int(t), trees[t].name); !why.isEmpty())
                return why;
    for (quint32 p : free)
        if (QString why = take(p, -2, QStringLiteral("списке свободных страниц")); !why.isEmpty())
            return why;
    // The page holding the file's lock bytes is never used.
    const qint64 lockPage = 1073741824 / pageSize + 1;
    for (qint64 p = 1; p <= pageCount; ++p)
        if (owner[size_t(p)] == -1 && p != lockPage)
            return QStringLiteral("страница %1 нигде не используется").arg(p);
    return {};
}

// Runs the jobs, the costliest first, over a few threads, each with its own connection
// to the copy. The first problem stops the rest.
QString runJobs(const QString &path, std::vector<Job> &jobs)
{
    std::sort(jobs.begin(), jobs.end(), [](const Job &a, const Job &b) { return a.cost > b.cost; });
    const int threads = int(std::clamp<qsizetype>(QThread::idealThreadCount(), 1, MaxThreads));
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex guard;
    QString problem;
    std::optional<fb::DbError> error;
    const auto work = [&] {
        try {
            fb::Connection c;
            c.setDatabase(path);
            c.connect();
            c.exec(QStringLiteral("PRAGMA query_only = 1"));
            // The copy was just written: its pages are in the system's cache, and mapping
            // them spares every thread copying each page into a cache of its own.
            c.exec(QStringLiteral("PRAGMA mmap_size = %1").arg(MapBytes));
            c.exec(QStringLiteral("PRAGMA cache_size = -2000"));
            for (size_t i = next++; i < jobs.size() && !stop; i = next++) {
                const QString why = jobs[i].run(c);
                if (!why.isEmpty()) {
                    const std::lock_guard lock(guard);
                    if (problem.isEmpty() && !error)
                        problem = why;
                    stop = true;
                }
            }
        } catch (const fb::DbError &e) {
            const std::lock_guard lock(guard);
            if (problem.isEmpty() && !error)
                error = e;
            stop = true;
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    if (error)
        throw *error;
    return problem;
}

// The engine's check of the pages and rows of each table with its indexes, and of
// the schema with the free list; without the lookups of index entries where those
// are done below in parallel.
void addTableChecks(std::vector<Job> &jobs, const std::vector<Table> &tables)
{
    jobs.push_back({1, [](fb::Connection &c) {
                        fb::Statement st(c, QStringLiteral("PRAGMA quick_check(sqlite_master)"));
                        return firstProblem(st);
                    }});
    for (const Table &t : tables) {
        const double rows = double(t.lastRow - t.firstRow + 1);
        const QString pragma = t.whole ? QStringLiteral("integrity_check") : QStringLiteral("quick_check");
        jobs.push_back({t.whole ? 4 * rows : rows, [name = t.name, pragma](fb::Connection &c) {
                            fb::Statement st(c, QStringLiteral("PRAGMA %1(%2)").arg(pragma, quoted(name)));
                            return firstProblem(st);
                        }});
    }
}

// Each tree's pages, and the entries it holds.
void addTreeWalks(std::vector<Job> &jobs, std::vector<Tree> &trees, const std::vector<Table> &tables)
{
    QHash<QString, double> span;
    for (const Table &t : tables)
        span.insert(t.name, double(t.lastRow - t.firstRow + 1));
    for (Tree &tree : trees) {
        if (tree.walked)
            continue;
        const double cost = tree.table.isEmpty() ? 1 : (tree.isIndex ? 0.3 : 0.5) * span.value(tree.table);
        jobs.push_back({cost, [&tree](fb::Connection &c) {
                            fb::Statement st(
                                c, QStringLiteral("SELECT pageno, pagetype, ncell FROM dbstat WHERE name = :n"));
                            st.bind(QStringLiteral("n"), tree.name);
                            while (st.step()) {
                                tree.pages.push_back(quint32(st.int64(0)));
                                const qint64 cells = st.int64(2);
                                tree.allCells += cells;
                                if (st.text(1) == QLatin1String("leaf"))
                                    tree.leafCells += cells;
                            }
                            return QString();
                        }});
    }
}

// The query that finds a row of the table within a range of row ids whose entry the
// index lacks: the row's key worked out from the table, then looked up through the
// index alone (the inner query's bare names are the index's table). Found by the
// index's own order, so an index out of order misses rows too.
QString lookupSql(const QString &table, const Index &ix)
{
    QStringList keys, same;
    for (qsizetype k = 0; k < ix.keys.size(); ++k) {
        keys << QStringLiteral("%1 AS fb_k%2").arg(ix.keys[k]).arg(k);
        same << QStringLiteral("%1 IS o.fb_k%2").arg(ix.keys[k]).arg(k);
    }
    return QStringLiteral("SELECT o.fb_r FROM (SELECT rowid AS fb_r, %3 FROM %1 NOT INDEXED WHERE rowid >= :lo "
                          "AND rowid <= :hi) AS o WHERE NOT EXISTS (SELECT 1 FROM %1 INDEXED BY %2 WHERE %4 AND "
                          "rowid = o.fb_r) LIMIT 1")
        .arg(quoted(table), quoted(ix.name), keys.join(QLatin1String(", ")), same.join(QLatin1String(" AND ")));
}

QString missingEntry(fb::Connection &c, const QString &sql, const QString &table, const QString &index, qint64 lo,
                     qint64 hi)
{
    fb::Statement st(c, sql);
    st.bind(QStringLiteral("lo"), lo);
    st.bind(QStringLiteral("hi"), hi);
    if (st.step())
        return QStringLiteral("строки %1 таблицы %2 нет в индексе %3").arg(st.int64(0)).arg(table, index);
    return {};
}

// Indexes not read from their pages: every row looked up in them.
void addIndexLookups(std::vector<Job> &jobs, const std::vector<Table> &tables)
{
    for (const Table &t : tables) {
        if (t.whole)
            continue;
        for (const Index &ix : t.indexes) {
            if (ix.fromPages)
                continue;
            const QString sql = lookupSql(t.name, ix);
            for (qint64 lo = t.firstRow; lo <= t.lastRow; lo += RangeRows) {
                const qint64 hi = std::min(t.lastRow, lo + RangeRows - 1);
                jobs.push_back({3.0 * double(hi - lo + 1), [=, table = t.name, index = ix.name](fb::Connection &c) {
                                    return missingEntry(c, sql, table, index, lo, hi);
                                }});
            }
        }
    }
}

// The index's entries read from its pages in their order: the sums of what it holds,
// and each entry after the one before it.
QString scanIndex(const PageFile &file, Index &ix, std::mutex &guard)
{
    const size_t n = size_t(ix.keys.size());
    std::vector<Held> before(n);
    qint64 rowBefore = 0;
    bool first = true;
    Sums sums;
    QString problem;
    const QString broken = readIndex(
        file, ix.root, int(n) + 1, ix.real,
        [&](const std::vector<fb::Cell> &cells) {
            EntryHash h;
            int order = first ? -1 : 0;
            for (size_t k = 0; k < n; ++k) {
                h.add(cells[k]);
                if (order == 0) {
                    const int r = compare(before[k], cells[k]);
                    order = ix.desc[k] ? -r : r;
                }
                before[k].take(cells[k]);
            }
            const fb::Cell &rowCell = cells[n];
            const qint64 row = rowCell.type == fb::CellType::Integer ? rowCell.i : 0;
            if (order == 0)
                order = rowBefore < row ? -1 : 1;
            if (order > 0 || rowCell.type != fb::CellType::Integer) {
                problem = QStringLiteral("записи индекса %1 стоят не по порядку (у строки %2)").arg(ix.name).arg(row);
                return false;
            }
            rowBefore = row;
            first = false;
            sums.add(h.withRow(row));
            return true;
        },
        ix.pages);
    if (!broken.isEmpty())
        return QStringLiteral("индекс %1: %2").arg(ix.name, broken);
    if (!problem.isEmpty())
        return problem;
    const std::lock_guard lock(guard);
    ix.fromIndex.add(sums);
    return {};
}

// One scan of a range of the table's rows: the sums of the entries every index should
// hold for them.
QString scanRows(fb::Connection &c, Table &t, const std::vector<Index *> &indexes, qint64 lo, qint64 hi,
                 std::mutex &guard)
{
    QStringList keys;
    for (const Index *ix : indexes)
        keys << ix->keys;
    fb::Statement st(c, QStringLiteral("SELECT rowid, %2 FROM %1 NOT INDEXED WHERE rowid >= :lo AND rowid <= :hi")
                            .arg(quoted(t.name), keys.join(QLatin1String(", "))));
    st.bind(QStringLiteral("lo"), lo);
    st.bind(QStringLiteral("hi"), hi);
    std::vector<Sums> sums(indexes.size());
    while (st.step()) {
        const qint64 row = st.int64(0);
        int col = 1;
        for (size_t i = 0; i < indexes.size(); ++i) {
            EntryHash h;
            for (qsizetype k = 0; k < indexes[i]->keys.size(); ++k)
                h.add(st.cell(col++));
            sums[i].add(h.withRow(row));
        }
    }
    const std::lock_guard lock(guard);
    for (size_t i = 0; i < indexes.size(); ++i)
        indexes[i]->fromTable.add(sums[i]);
    return {};
}

// Every index read from its pages holds exactly the entries of its table's rows: the
// sums of what its pages hold against those of the table's rows, which are read once
// for all its indexes.
// True when every key term of the index is a column whose stored value a row's
// record holds: no expression, and no default other than null for rows written
// before the column was added.
bool ofStoredColumns(const Table &t, const Index &ix)
{
    for (const int column : ix.columns)
        if (column < 0 || size_t(column) >= t.defaulted.size() || t.defaulted[size_t(column)])
            return false;
    return true;
}

// The table's rows read once from its pages: the sums of the entries the indexes of
// stored columns should hold for them.
QString readRows(const PageFile &file, const Table &t, const std::vector<Index *> &indexes, std::mutex &guard)
{
    std::vector<Sums> sums(indexes.size());
    const fb::Cell null;
    const QString broken = readTable(
        file, t.root, t.real,
        [&](const std::vector<fb::Cell> &cells) {
            const fb::Cell &rowCell = cells.back();
            const size_t stored = cells.size() - 1;
            for (size_t i = 0; i < indexes.size(); ++i) {
                EntryHash h;
                for (const int column : indexes[i]->columns) {
                    const fb::Cell &c = size_t(column) < stored ? cells[size_t(column)] : null;
                    h.add(column == t.rowIdColumn && c.type == fb::CellType::Null ? rowCell : c);
                }
                sums[i].add(h.withRow(rowCell.i));
            }
            return true;
        },
        t.pages);
    if (!broken.isEmpty())
        return QStringLiteral("таблица %1: %2").arg(t.name, broken);
    const std::lock_guard lock(guard);
    for (size_t i = 0; i < indexes.size(); ++i)
        indexes[i]->fromTable.add(sums[i]);
    return {};
}

void addIndexSums(std::vector<Job> &jobs, std::vector<Table> &tables, const PageFile &file, std::mutex &guard)
{
    for (Table &t : tables) {
        if (t.whole)
            continue;
        // Indexes of stored columns take their table's side from its pages; those with
        // an expression from the engine, which works the expression out.
        const double rows = double(t.lastRow - t.firstRow + 1);
        std::vector<Index *> stored, computed;
        for (Index &ix : t.indexes) {
            if (!ix.fromPages)
                continue;
            (t.rowsFromPages && ofStoredColumns(t, ix) ? stored : computed).push_back(&ix);
            jobs.push_back(
                {0.3 * rows, [&file, &guard, ix = &ix](fb::Connection &) { return scanIndex(file, *ix, guard); }});
        }
        if (!stored.empty())
            jobs.push_back({0.5 * rows, [&file, &guard, &t, stored](fb::Connection &) {
                                return readRows(file, t, stored, guard);
                            }});
        if (computed.empty())
            continue;
        for (qint64 lo = t.firstRow; lo <= t.lastRow; lo += RangeRows) {
            const qint64 hi = std::min(t.lastRow, lo + RangeRows - 1);
            jobs.push_back({(0.5 + 2.0 * double(computed.size())) * double(hi - lo + 1),
                            [&guard, &t, computed, lo, hi](fb::Connection &c) {
                                return scanRows(c, t, computed, lo, hi, guard);
                            }});
        }
    }
}

// The first index whose sums differ from its table's, with the row it lacks when a
// lookup finds one.
QString sumsProblem(fb::Connection &db, const std::vector<Table> &tables)
{
    for (const Table &t : tables) {
        for (const Index &ix : t.indexes) {
            if (!ix.fromPages || ix.fromIndex == ix.fromTable)
                continue;
            if (QString why = missingEntry(db, lookupSql(t.name, ix), t.name, ix.name, t.firstRow, t.lastRow);
                !why.isEmpty())
                return why;
            if (ix.fromIndex.count != ix.fromTable.count)
                return QStringLiteral("в индексе %1 записей %2, а строк в таблице %3 — %4")
                    .arg(ix.name)
                    .arg(ix.fromIndex.count)
                    .arg(t.name)
                    .arg(ix.fromTable.count);
            return QStringLiteral("записи индекса %1 не совпадают со строками таблицы %2").arg(ix.name, t.name);
        }
    }
    return {};
}

// With every table's entries found in its indexes, an index with as many entries
// as its table has rows holds nothing else.
QString indexCountProblem(const std::vector<Tree> &trees, const std::vector<Table> &tables)
{
    QHash<QString, qint64> rows;
    for (const Tree &tree : trees)
        if (!tree.isIndex)
            rows.insert(tree.name, tree.leafCells);
    for (const Table &t : tables)
        for (const Tree &tree : trees)
            if (tree.isIndex && tree.table == t.name && !t.whole && !tree.walked && !t.rowsFromPages &&
                tree.allCells != rows.value(t.name))
                return QStringLiteral("в индексе %1 записей %2, а строк в таблице %3 — %4")
                    .arg(tree.name)
                    .arg(tree.allCells)
                    .arg(t.name)
                    .arg(rows.value(t.name));
    return {};
}

} // namespace

QString copyProblem(fb::Connection &db)
{
    const qint64 pageSize = pragmaInt(db, "page_size");
    const qint64 pageCount = pragmaInt(db, "page_count");
    if (pragmaInt(db, "auto_vacuum") != 0) {
        // Pages of such a file also map its pages: the engine's own single pass checks it.
        fb::Statement st(db, QStringLiteral("PRAGMA integrity_check"));
        return firstProblem(st);
    }
    std::vector<Table> tables = readTables(db);
    // Indexes are read from the pages when the file maps, keeps its text as UTF-8 and
    // has every page in itself (no write-ahead log); otherwise every row is looked up.
    PageFile file;
    const bool pages = file.open(db.database()).isEmpty();
    for (Table &t : tables) {
        for (Index &ix : t.indexes) {
            ix.fromPages = pages && !t.whole && ix.root > 0;
            t.rowsFromPages = t.rowsFromPages || (ix.fromPages && t.root > 0 && ofStoredColumns(t, ix));
        }
    }

    std::vector<Tree> trees;
    trees.push_back(Tree{QStringLiteral("sqlite_schema"), QString(), false, false, {}, 0, 0});
    for (const Table &t : tables) {
        trees.push_back(Tree{t.name, t.name, false, false, {}, 0, 0});
        for (const Index &ix : t.indexes)
            trees.push_back(Tree{ix.name, t.name, true, false, {}, 0, 0});
    }
    // The trees read from their pages take their page lists from that read.
    QHash<QString, Tree *> treeOf;
    for (Tree &tree : trees)
        treeOf.insert(tree.name, &tree);
    for (Table &t : tables) {
        if (t.rowsFromPages) {
            treeOf[t.name]->walked = true;
            t.pages = &treeOf[t.name]->pages;
        }
        for (Index &ix : t.indexes) {
            if (ix.fromPages) {
                treeOf[ix.name]->walked = true;
                ix.pages = &treeOf[ix.name]->pages;
            }
        }
    }

    std::vector<Job> jobs;
    addTableChecks(jobs, tables);
    addTreeWalks(jobs, trees, tables);
    addIndexLookups(jobs, tables);
    std::mutex guard;
    addIndexSums(jobs, tables, file, guard);
    if (QString why = runJobs(db.database(), jobs); !why.isEmpty())
        return why;
    if (QString why = sumsProblem(db, tables); !why.isEmpty())
        return why;

    if (QString why = indexCountProblem(trees, tables); !why.isEmpty())
        return why;

    std::vector<quint32> free;
    if (QString why = freePages(db.database(), pageSize, pageCount, free); !why.isEmpty())
        return why;
    return pageAccount(trees, free, pageSize, pageCount);
}

} // namespace StoreBackup
