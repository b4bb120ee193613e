// The compact row arena: every kind of cell comes back as it went in, from either
// kind of arena, across chunk boundaries, after clearing and after a swap.
#include "TestStore.h"

#include "platform/dataset/RowStore.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QScopeGuard>
#include <QtTest>
#include <bit>
#include <limits>

using namespace Qt::StringLiterals;
using fb::RowStore;
using Arena = RowStore::Arena;

Q_DECLARE_METATYPE(RowStore::Arena)

namespace {

// Equal values of the same type; reals bit for bit, so that -0.0 stays negative.
bool sameCell(const QVariant &got, const QVariant &want)
{
    if (!want.isValid())
        return !got.isValid();
    if (got.metaType() != want.metaType())
        return false;
    if (want.metaType().id() == QMetaType::Double) {
        const double a = got.toDouble(), b = want.toDouble();
        return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
    }
    return got == want;
}

RowStore::Tag tagFor(const QVariant &v)
{
    if (!v.isValid())
        return RowStore::Null;
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
        return RowStore::Int;
    case QMetaType::Double:
        return RowStore::Real;
    case QMetaType::QByteArray:
        return RowStore::Blob;
    default:
        return RowStore::Text;
    }
}

QString describe(const QVariant &v)
{
    const QString s = v.toString();
    return u"%1 \"%2\"%3"_s.arg(QString::fromLatin1(v.typeName() ? v.typeName() : "null"), s.left(20),
                                s.size() > 20 ? u"… (%1 chars)"_s.arg(s.size()) : QString());
}

// Checks every cell of `row` against `values`, one at a time and all at once.
void verifyRow(const char *row, const std::vector<QVariant> &values)
{
    const int n = int(values.size());
    const std::vector<QVariant> all = RowStore::decodeAll(row, n);
    QCOMPARE(int(all.size()), n);
    for (int i = 0; i < n; ++i) {
        const QVariant got = RowStore::decode(row, i);
        QVERIFY2(sameCell(got, values[size_t(i)]),
                 qPrintable(u"cell %1: got %2, want %3"_s.arg(i).arg(describe(got), describe(values[size_t(i)]))));
        QVERIFY2(sameCell(all[size_t(i)], values[size_t(i)]), qPrintable(u"cell %1 of decodeAll"_s.arg(i)));
        QCOMPARE(RowStore::tagOf(row, i), tagFor(values[size_t(i)]));
    }
}

// A row that differs with `i`: a number, a text of varying length and a small blob.
std::vector<QVariant> numberedRow(int i)
{
    QByteArray blob(i % 7, '\0');
    if (!blob.isEmpty())
        blob[0] = char(i);
    return {QVariant(qint64(i) * 7919 - 1000000), QVariant(u"Строка %1 "_s.arg(i) + QString(i % 50, u'ж')),
            i % 3 ? QVariant(blob) : QVariant(), QVariant(i / 8.0)};
}

void addArenas(const char *what)
{
    QTest::newRow(qPrintable(u"%1, mapped"_s.arg(QLatin1String(what)))) << Arena::Mapped;
    QTest::newRow(qPrintable(u"%1, heap"_s.arg(QLatin1String(what)))) << Arena::Heap;
}

} // namespace

class TestRowStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void statementRow_data();
    void statementRow();
    void manyRowsAcrossChunks_data();
    void manyRowsAcrossChunks();
    void clearAndReuse_data();
    void clearAndReuse();
    void swapKeepsRowsValid();
};

void TestRowStore::roundTrip_data()
{
    QTest::addColumn<Arena>("arena");
    QTest::addColumn<QVariantList>("values");
    const qint64 min = std::numeric_limits<qint64>::min(), max = std::numeric_limits<qint64>::max();
    const QString zhe = u"ж"_s;
    QByteArray zeros("\0a\0b\0", 5);
    QByteArray bigBlob(70 * 1024, '\0');
    for (int i = 0; i < bigBlob.size(); i += 97)
        bigBlob[i] = char(i);
    const struct {
        const char *name;
        QVariantList values;
    } cases[] = {
        {"a NULL alone", {QVariant()}},
        {"NULLs around a value", {QVariant(), QVariant(qint64(5)), QVariant()}},
        {"small integers",
         {QVariant(qint64(0)), QVariant(qint64(1)), QVariant(qint64(-1)), QVariant(qint64(63)), QVariant(qint64(64)),
          QVariant(qint64(-64)), QVariant(qint64(-65)), QVariant(qint64(8191)), QVariant(qint64(8192))}},
        {"int64 limits", {QVariant(min), QVariant(max), QVariant(min + 1), QVariant(max - 1)}},
        {"reals",
         {QVariant(0.0), QVariant(-0.0), QVariant(-150.5), QVariant(0.1), QVariant(1e300), QVariant(-1e-300),
          QVariant(std::numeric_limits<double>::infinity())}},
        {"short texts",
         {QVariant(QString()), QVariant(u"a"_s), QVariant(u"Замена экрана <iPhone>"_s), QVariant(u"😀"_s)}},
        {"Cyrillic text past 64 KiB", {QVariant(qint64(1)), QVariant(zhe.repeated(40000)), QVariant(qint64(2))}},
        {"text of a megabyte", {QVariant(QString(1 << 20, u'x'))}},
        {"blobs", {QVariant(QByteArray()), QVariant(zeros), QVariant(QByteArray(1, '\0'))}},
        {"blob past 64 KiB with zero bytes", {QVariant(bigBlob), QVariant()}},
        {"a row of every kind",
         {QVariant(), QVariant(qint64(-42)), QVariant(2.5), QVariant(u"Пайка"_s), QVariant(zeros), QVariant()}},
    };
    for (const auto &c : cases) {
        QTest::newRow(qPrintable(u"%1, mapped"_s.arg(QLatin1String(c.name)))) << Arena::Mapped << c.values;
        QTest::newRow(qPrintable(u"%1, heap"_s.arg(QLatin1String(c.name)))) << Arena::Heap << c.values;
    }
}

void TestRowStore::roundTrip()
{
    QFETCH(Arena, arena);
    QFETCH(QVariantList, values);
    const std::vector<QVariant> row(values.begin(), values.end());
    RowStore store(arena);
    // Encoded twice, so the second row lands after the first in the same arena.
    const char *first = store.encode(row);
    const char *second = store.encode(row);
    QVERIFY(first != second);
    verifyRow(first, row);
    verifyRow(second, row);
    QCOMPARE(store.rowCountHint(), size_t(2));
    QVERIFY(store.bytesUsed() >= 2 * row.size());
}

void TestRowStore::statementRow_data()
{
    QTest::addColumn<Arena>("arena");
    addArenas("statement row");
}

void TestRowStore::statementRow()
{
    QFETCH(Arena, arena);
    TestStore file;
    fb::Connection db;
    db.setDatabase(file.path());
    db.connect();
    // Columns on purpose out of order; the texts of columns 5 and 6 are cut to 5 bytes.
    const char *sql = "SELECT NULL, -9223372036854775808, 9223372036854775807, -0.5, 'Пайка', 'abcdefgh', "
                      "x'00ff0000', zeroblob(0), '', replace(hex(zeroblob(40000)), '00', 'ж')";
    fb::Statement st(db, QString::fromUtf8(sql));
    QVERIFY(st.step());

    const std::vector<int> cols{9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> limits{0, 0, 0, 0, 0, 5, 5, 0, 0, 0};
    RowStore store(arena);
    const char *row = store.encodeCursorRow(st.cursor(), cols, limits);
    verifyRow(row, {QVariant(u"ж"_s.repeated(40000)), QVariant(), QVariant(std::numeric_limits<qint64>::min()),
                    QVariant(std::numeric_limits<qint64>::max()), QVariant(-0.5),
                    QVariant(u"Па"_s), // five bytes would split "й": the cut keeps whole letters
                    QVariant(u"abcde"_s), QVariant(QByteArray("\0\xff\0\0", 4)), QVariant(QByteArray()),
                    QVariant(QString())});
}

void TestRowStore::manyRowsAcrossChunks_data()
{
    QTest::addColumn<Arena>("arena");
    addArenas("many rows");
}

void TestRowStore::manyRowsAcrossChunks()
{
    QFETCH(Arena, arena);
    // Enough rows to fill the small chunks and run into the large ones, with rows now and
    // then too large for a chunk, which get room of their own while the chunk stays in use.
    RowStore store(arena);
    constexpr int Count = 60000;
    std::vector<const char *> rows;
    rows.reserve(Count);
    const QString large = u"ж"_s.repeated(300 * 1024);
    for (int i = 0; i < Count; ++i) {
        std::vector<QVariant> values = numberedRow(i);
        if (i % 9000 == 4500)
            values[1] = large;
        rows.push_back(store.encode(values));
    }
    QVERIFY(store.bytesUsed() > size_t(4) << 20);
    QCOMPARE(store.rowCountHint(), size_t(Count));
    for (int i = 0; i < Count; ++i) {
        std::vector<QVariant> values = numberedRow(i);
        if (i % 9000 == 4500)
            values[1] = large;
        verifyRow(rows[size_t(i)], values);
        if (QTest::currentTestFailed()) {
            qWarning("at row %d", i);
            return;
        }
    }
}

void TestRowStore::clearAndReuse_data()
{
    QTest::addColumn<Arena>("arena");
    addArenas("reopen");
}

void TestRowStore::clearAndReuse()
{
    QFETCH(Arena, arena);
    // A set that is closed and opened again clears its store and fills it anew.
    RowStore store(arena);
    store.clear(); // clearing an empty store is harmless
    QCOMPARE(store.bytesUsed(), size_t(0));
    for (int round = 0; round < 3; ++round) {
        const int count = 5000 + round * 1000;
        std::vector<const char *> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(store.encode(numberedRow(i + round)));
        QCOMPARE(store.rowCountHint(), size_t(count));
        for (int i = 0; i < count; i += 97)
            verifyRow(rows[size_t(i)], numberedRow(i + round));
        store.clear();
        QCOMPARE(store.bytesUsed(), size_t(0));
        // The next reading can size its row list from the last one.
        QCOMPARE(store.rowCountHint(), size_t(count));
    }
}

void TestRowStore::swapKeepsRowsValid()
{
    // Rows stay where they are: a swap moves the chunks with their rows, and each store
    // frees what it holds the way it was made.
    auto a = std::make_unique<RowStore>(Arena::Mapped);
    auto b = std::make_unique<RowStore>(Arena::Heap);
    std::vector<const char *> rowsA, rowsB;
    for (int i = 0; i < 3000; ++i)
        rowsA.push_back(a->encode(numberedRow(i)));
    for (int i = 0; i < 10; ++i)
        rowsB.push_back(b->encode(numberedRow(1000 + i)));
    const size_t usedA = a->bytesUsed(), usedB = b->bytesUsed();

    a->swap(*b);
    QCOMPARE(a->bytesUsed(), usedB);
    QCOMPARE(b->bytesUsed(), usedA);
    QCOMPARE(a->rowCountHint(), size_t(10));
    QCOMPARE(b->rowCountHint(), size_t(3000));
    for (int i = 0; i < 3000; i += 7)
        verifyRow(rowsA[size_t(i)], numberedRow(i));

    // Each keeps growing in its own arena after the swap.
    rowsA.push_back(b->encode(numberedRow(3000)));
    rowsB.push_back(a->encode(numberedRow(1010)));
    a.reset();
    for (int i = 0; i <= 3000; i += 50)
        verifyRow(rowsA[size_t(i)], numberedRow(i));
    verifyRow(rowsA.back(), numberedRow(3000));

    // Swapping with an empty store is how a set swaps in freshly read rows.
    RowStore fresh;
    const char *r = fresh.encode(numberedRow(1));
    b->swap(fresh);
    QCOMPARE(b->rowCountHint(), size_t(1));
    QCOMPARE(fresh.rowCountHint(), size_t(3001));
    verifyRow(r, numberedRow(1));
    verifyRow(rowsA[100], numberedRow(100));
}

QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
