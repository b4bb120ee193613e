/*
 * Makes, verifies, lists and prunes dated copies of the store. `make` tests the target folder,
 * lets `copyAndCheck` write a temporary file there and renames it only after that succeeds;
 * `rotate` then deletes the surplus. A copy is judged by `checkFile`, which `check` also uses for
 * existing files, and by comparing its row counts with those `copyInto` took from the store.
 * Problems travel upward as text for the user, where an empty string means success. Listing and
 * rotation accept a name by the same pattern as `isCopyName`.
 */
#include "store/Backup.h"
#include "store/CopyCheck.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "store/frm_DM.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <fcntl.h>
#include <future>
#include <unistd.h>
#include <vector>

namespace StoreBackup {

namespace {

// The engine's result code for a full disk.
constexpr int EngineFull = 13;

const QRegularExpression &namePattern()
{
    // Group 1 is the time and group 2 the optional number: `fxbn-2026-12-17-141500-2.sdb` gives
    // `2026-12-17-141500` and `2`.
    static const QRegularExpression re(QStringLiteral("^fxbn-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-(\\d+))?\\.(sdb|dump)$"));
    return re;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

struct Counts {
    std::vector<qint64> rows; // in the order of CountedTables
    qint64 dataVersion = 0;
};

Counts countRows(fb::Connection &db)
{
    Counts c;
    QStringList parts;
    // One statement holds a subquery per table, so all counts come from the same moment and its
    // columns follow the order of `CountedTables`.
    for (const QString &t : CountedTables)
        parts << QStringLiteral("(SELECT count(*) FROM %1)").arg(t);
    fb::Statement st(db, QStringLiteral("SELECT ") + parts.join(QStringLiteral(", ")));
    if (st.step())
        for (int i = 0; i < CountedTables.size(); ++i)
            c.rows.push_back(st.int64(i));
    return c;
}

qint64 dataVersion(fb::Connection &db)
{
    // SQLite changes this value when another connection commits, not for this connection's own
    // commits, so only values read on the same connection can be compared.
    fb::Statement st(db, QStringLiteral("PRAGMA data_version"));
    return st.step() ? st.int64(0) : 0;
}

// The store's rows counted with nothing written since `sinceVersion` was read; false
// when another connection has written in between, and the counts say nothing of the copy.
bool countUnchanged(fb::Connection &db, qint64 sinceVersion, Counts &out)
{
    // The transaction makes the counts and the version read after them belong to one snapshot.
    db.exec(QStringLiteral("BEGIN"));
    try {
        out = countRows(db);
        out.dataVersion = dataVersion(db);
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return out.dataVersion == sinceVersion;
}

bool startsAsSqlite(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The length is given because the 16 signature bytes include the closing zero, which a plain C
    // string would drop. A shorter or empty file fails the comparison.
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Checks a copy; fills `counts` with its rows. An empty text when it is sound.
QString checkFile(const QString &file, Counts &counts)
{
    const QString name = shown(file);
    // The first failing test returns its own message, and `counts` is filled only once all the
    // tests have passed.
    if (!QFileInfo(file).isFile())
        return QStringLiteral("Файл не найден: %1").arg(name);
    if (!startsAsSqlite(file))
        return QStringLiteral("Файл %1 не является базой данных.").arg(name);
    fb::Connection db;
    db.setDatabase(file);
    try {
        db.connect();
        const QString integrity = copyProblem(db);
        if (!integrity.isEmpty())
            return QStringLiteral("Копия %1 повреждена: проверка целостности не пройдена (%2).").arg(name, integrity);
    } catch (const fb::DbError &e) {
        return QStringLiteral("Копия %1 повреждена: %2").arg(name, e.message());
    }
    QString version;
    try {
        fb::Statement st(db, QStringLiteral("SELECT DBVer FROM DBInfo"));
        if (st.step())
            version = st.text(0);
    } catch (const fb::DbError &) {
        // The integrity check has passed by now, so a failing query is taken to mean a database of
        // some other kind.
        return QStringLiteral("Файл %1 не является базой данных Fixbench.").arg(name);
    }
    if (version != QLatin1String(TDM::DBVersion))
        return QStringLiteral("Копия %1 сделана с базы другой версии (%2, нужна %3).")
            .arg(name, version.isEmpty() ? QStringLiteral("без номера") : version, QLatin1String(TDM::DBVersion));
    try {
        counts = countRows(db);
    } catch (const fb::DbError &e) {
        return QStringLiteral("Копия %1 повреждена: %2").arg(name, e.message());
    }
    return {};
}

QString copyError(const fb::DbError &e, const QString &folder)
{
    // Extended result codes keep the primary code in the low byte: 269 is 256 + 13, and the mask
    // leaves 13.
    if ((e.code() & 0xff) == EngineFull)
        return QStringLiteral("Не хватает места на диске для копии в папке %1.").arg(shown(folder));
    return QStringLiteral("Не удалось сделать копию в папке %1: %2").arg(shown(folder), e.message());
}

// Thrown from the step callback to break off a backup, and caught in `copyInto`, which goes on to
// its next attempt.
struct TooManyRestarts {};

// Copies the store into `tmp` until the copy and the store's counted rows describe the
// same moment. A writer that commits right after the last step makes it copy again.
// Every commit between steps starts the copy over; a store written that often is then
// copied in one step, which makes writers wait for it instead.
QString copyInto(fb::Connection &src, const QString &tmp, const Options &o, Counts &source)
{
    constexpr int Attempts = 3;
    constexpr int MaxRestarts = 8;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // This first reading is the one that counts when the copy takes a single step, as the
        // callback then has nothing remaining and does not refresh it.
        qint64 beforeLastStep = dataVersion(src);
        int lastRemaining = -1;
        int restarts = 0;
        try {
            src.backupTo(
                tmp,
                [&](int remaining, int total) {
                    // A step that leaves as many pages as the one before, or more, counts as a
                    // restart: 5000 remaining after 3000, for example. The ninth restart ends the
                    // attempt.
                    if (lastRemaining >= 0 && remaining >= lastRemaining && remaining > 0 && ++restarts > MaxRestarts)
                        throw TooManyRestarts();
                    lastRemaining = remaining;
                    // Skipped after the final step, so the value kept is the version from just
                    // before that step began.
                    if (remaining > 0)
                        beforeLastStep = dataVersion(src);
                    if (o.progress)
                        o.progress(remaining, total);
                },
                attempt == 0 ? o.pagesPerStep : -1);
        } catch (const TooManyRestarts &) {
            continue;
        }
        // A changed version means the counts may include rows the copy lacks, so the loop copies
        // again, up to three attempts in all.
        if (countUnchanged(src, beforeLastStep, source))
            return {};
    }
    return QStringLiteral("База данных все время меняется: копию не удалось сверить с ней. Повторите позже.");
}

// What keeps a copy of the store from being made in the folder; empty when nothing does.
QString placeProblem(const QString &store, const QString &folder)
{
    if (!QFileInfo(store).isFile())
        return QStringLiteral("База данных не найдена: %1").arg(shown(store));
    // Must come before the disk query, which needs a folder that exists.
    if (!QDir().mkpath(folder))
        return QStringLiteral("Не удалось создать папку %1.").arg(shown(folder));
    const qint64 need = QFileInfo(store).size();
    const QStorageInfo disk{QDir(folder)};
    // Free space that cannot be determined does not block the copy. The message rounds the need up
    // and the free space down, so even one missing byte shows: 10485761 needed against 10485760
    // free reads as 11 and 10 MB.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < need)
        return QStringLiteral("Не хватает места на диске для копии в папке %1: нужно %2 МБ, свободно %3 МБ.")
            .arg(shown(folder))
            .arg((need + 1048575) / 1048576)
            .arg(disk.bytesAvailable() / 1048576);
    return {};
}

// Copies the store into `tmp` and checks the copy against it; the problem, or empty
// with the copy's counted rows in `copy`.
QString copyAndCheck(const QString &store, const QString &folder, const QString &tmp, const Options &o, Counts &copy)
{
    Counts source;
    try {
        // Scoped to this block, so the connection to the store is gone before the check of the
        // copy starts.
        fb::Connection src;
        src.setDatabase(store);
        try {
            src.connect();
        } catch (const fb::DbError &e) {
            return QStringLiteral("Не удалось открыть базу данных %1: %2").arg(shown(store), e.message());
        }
        const QString problem = copyInto(src, tmp, o, source);
        if (!problem.isEmpty())
            return problem;
    } catch (const fb::DbError &e) {
        return copyError(e, folder);
    }

    // The copy reaches the disk while it is checked.
    std::future<bool> synced = std::async(std::launch::async, [tmp] { return syncToDisk(tmp); });
    const QString problem = checkFile(tmp, copy);
    // Waited for before any return, so the sync has ended when `make` renames or deletes the
    // temporary file.
    const bool onDisk = synced.get();
    if (!problem.isEmpty())
        return QStringLiteral("Копия не прошла проверку. %1").arg(problem);
    if (!onDisk)
        return QStringLiteral("Не удалось записать копию на диск в папке %1.").arg(shown(folder));
    for (int i = 0; i < CountedTables.size(); ++i) {
        // Both lists follow `CountedTables`, so equal positions mean the same table.
        if (copy.rows[i] != source.rows[i])
            return QStringLiteral("Копия не совпадает с базой: в таблице %1 строк %2, а в базе %3.")
                .arg(CountedTables[i])
                .arg(copy.rows[i])
                .arg(source.rows[i]);
    }
    return {};
}

} // namespace

bool syncToDisk(const QString &path)
{
    // Read-only mode also opens a folder, which `make` relies on when it syncs the new name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool done = ::fsync(fd) == 0;
    ::close(fd);
    return done;
}

bool isCopyName(const QString &fileName)
{
    return namePattern().match(fileName).hasMatch();
}

QString freeName(const QString &folder, const QDateTime &t, const QString &ext)
{
    const QDir dir(folder);
    const QString stem = QStringLiteral("fxbn-") + t.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString name = stem + u'.' + ext;
    // Numbering starts at 2 because the plain name stands for the first copy. The name is only
    // looked up here, not reserved.
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1-%2.%3").arg(stem).arg(n).arg(ext);
    return name;
}

QStringList copies(const QString &folder, const QString &ext)
{
    struct Item {
        QString stamp;
        int n;
        QString name;
    };
    std::vector<Item> items;
    // The wildcard is only a first sieve: `fxbn-old.sdb` gets through it and is dropped by the
    // pattern below.
    const QStringList names = QDir(folder).entryList({QStringLiteral("fxbn-*.") + ext}, QDir::Files);
    for (const QString &name : names) {
        const auto m = namePattern().match(name);
        // A name without a number counts as 1, so `-2` from the same second ranks as newer. Kept
        // as an integer, 10 ranks above 9.
        if (m.hasMatch())
            items.push_back({m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(), name});
    }
    // By time, then by the number a second copy within the same second got.
    std::sort(items.begin(), items.end(),
              [](const Item &a, const Item &b) { return a.stamp != b.stamp ? a.stamp > b.stamp : a.n > b.n; });
    QStringList out;
    for (const Item &i : items)
        out << i.name;
    return out;
}

QStringList rotate(const QString &folder, int keep, const QString &ext)
{
    QStringList removed;
    if (keep <= 0)
        return removed;
    const QDir dir(folder);
    const QStringList all = copies(folder, ext);
    // The list is newest first, so with `keep` 3 and five copies, positions 3 and 4 go. A file
    // that cannot be removed is left out of the result and the loop goes on.
    for (qsizetype i = keep; i < all.size(); ++i)
        if (QFile::remove(dir.filePath(all[i])))
            removed << all[i];
    return removed;
}

Result check(const QString &file)
{
    QElapsedTimer timer;
    timer.start();
    Result r;
    r.file = QFileInfo(file).absoluteFilePath();
    Counts counts;
    r.error = checkFile(file, counts);
    r.ok = r.error.isEmpty();
    if (r.ok) {
        r.bytes = QFileInfo(file).size();
        // The first counted table, `Dvc`, supplies the number of orders.
        r.orders = counts.rows.empty() ? 0 : counts.rows.front();
    }
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    return r;
}

Result make(const QString &store, const QString &folder, const Options &o)
{
    QElapsedTimer timer;
    timer.start();
    Result r;
    const auto failed = [&](const QString &why) {
        r.error = why;
        r.seconds = double(timer.nsecsElapsed()) / 1e9;
        return r;
    };
    if (const QString why = placeProblem(store, folder); !why.isEmpty())
        return failed(why);
    const QDir dir(folder);

    // A hidden name the rotation never takes for a copy.
    QTemporaryFile tmpFile(dir.filePath(QStringLiteral(".fxbn-backup-XXXXXX.tmp")));
    if (!tmpFile.open())
        return failed(QStringLiteral("Папка %1 недоступна для записи.").arg(shown(folder)));
    // Closing leaves the empty file in place, which holds the unique name while the engine writes
    // to it by path.
    tmpFile.close();
    const QString tmp = tmpFile.fileName();
    const auto cleanUp = [&] {
        QFile::remove(tmp + QStringLiteral("-journal"));
        QFile::remove(tmp);
    };
    // Taken before copying starts, so the name tells when the backup began, not when it ended.
    const QDateTime stamp = o.now.isValid() ? o.now : QDateTime::currentDateTime();

    Counts copy;
    if (const QString problem = copyAndCheck(store, folder, tmp, o, copy); !problem.isEmpty()) {
        cleanUp();
        return failed(problem);
    }

    const QString name = o.fileName.isEmpty() ? freeName(folder, stamp, QStringLiteral("sdb")) : o.fileName;
    // `QFile::rename` does not overwrite, so a name already in use ends in the error below and the
    // existing file stays.
    if (!QFile::rename(tmp, dir.filePath(name))) {
        cleanUp();
        return failed(QStringLiteral("Не удалось сохранить копию под именем %1.").arg(shown(dir.filePath(name))));
    }
    // The copy now lives under its final name, so the temporary file object has nothing left to
    // delete.
    tmpFile.setAutoRemove(false);
    syncToDisk(folder); // the new name too; the copy itself is already on the disk
    r.ok = true;
    r.file = dir.absoluteFilePath(name);
    r.bytes = QFileInfo(r.file).size();
    r.orders = copy.rows.front();
    // Runs after the rename, so the new copy is itself counted among those in the folder.
    if (o.fileName.isEmpty())
        r.removed = rotate(folder, o.keep);
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    return r;
}

} // namespace StoreBackup
