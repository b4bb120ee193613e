/*
 * Checks fixed-point money arithmetic, its conversions from and to text, doubles and variants, and
 * the cutting of text to a byte limit. Each function ending in _data fills a table, and the test
 * of the same name runs once for each of its rows. An amount is held as a 64-bit integer of
 * ten-thousandths, so 12.5 is raw 125000 and four decimals are exact. Arithmetic that leaves the
 * range stops at its nearer end, while text outside the range is refused and gives zero.
 */
#include "platform/dataset/CutUtf8.h"
#include "platform/dataset/Money.h"

#include <QtTest>
#include <limits>

using namespace Qt::StringLiterals;
using fb::Money;

class TestMoney : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void product_data();
    void product();
    void sum_data();
    void sum();
    void parse_data();
    void parse();
    void fromVariant_data();
    void fromVariant();
    void fromDouble_data();
    void fromDouble();
    void toText_data();
    void toText();
    void cutUtf8_data();
    void cutUtf8();
};

void TestMoney::product_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("product");
    // In raw units 125 * 5000 / 10000 is 62.5, exactly between 62 and 63, and the even 62 wins.
    // The next row gives 67.5, which goes to 68.
    QTest::newRow("half goes down to even") << u"0.0125"_s << u"0.5"_s << u"0.0062"_s;
    QTest::newRow("half goes up to even") << u"0.0135"_s << u"0.5"_s << u"0.0068"_s;
    QTest::newRow("negative half to even") << u"-0.0125"_s << u"0.5"_s << u"-0.0062"_s;
    // 127 * 5100 / 10000 is 64.77, no tie, so it goes to the nearer 65.
    QTest::newRow("more than half rounds up") << u"0.0127"_s << u"0.51"_s << u"0.0065"_s;
    QTest::newRow("thirds stay exact") << u"0.3333"_s << u"3"_s << u"0.9999"_s;
    QTest::newRow("price times one") << u"150.5"_s << u"1"_s << u"150.5"_s;
    // Each factor is raw 10^10 and their product 10^20, far past 64 bits, though the result's raw
    // 10^16 fits. The step between needs a wider type.
    QTest::newRow("large amounts do not overflow") << u"1000000"_s << u"1000000"_s << u"1000000000000"_s;
    QTest::newRow("times zero") << u"-12.34"_s << u"0"_s << u"0"_s;
    // The true product is 10^19, while the largest amount is about 9.22 * 10^14. The result must
    // stop there and not wrap round to a negative amount.
    QTest::newRow("past the range stays at its end")
        << u"100000000000"_s << u"100000000"_s << u"922337203685477.5807"_s;
    QTest::newRow("past the range, negative") << u"-100000000000"_s << u"100000000"_s << u"-922337203685477.5808"_s;
}

void TestMoney::sum_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("difference");
    QTest::newRow("plain") << u"150.5"_s << u"0.0001"_s << u"150.5001"_s << u"150.4999"_s;
    // Only the sum leaves the range here; the difference of the same two amounts is ordinary and
    // must not be clamped with it.
    QTest::newRow("sum past the top stays there")
        << u"922337203685477.5807"_s << u"1"_s << u"922337203685477.5807"_s << u"922337203685476.5807"_s;
    QTest::newRow("sum past the bottom stays there")
        << u"-922337203685477.5808"_s << u"-1"_s << u"-922337203685477.5808"_s << u"-922337203685476.5808"_s;
    // Subtracting a negative amount overflows upwards, so the difference needs its own range
    // check.
    QTest::newRow("difference past the top stays there")
        << u"922337203685477.5807"_s << u"-1"_s << u"922337203685476.5807"_s << u"922337203685477.5807"_s;
}

void TestMoney::sum()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, sum);
    QFETCH(QString, difference);
    // Both flags start false, so a reader that never reports success cannot slip through.
    bool okA = false, okB = false;
    const Money x = Money::fromString(a, &okA), y = Money::fromString(b, &okB);
    QVERIFY(okA && okB);
    QCOMPARE((x + y).toPlain(), sum);
    QCOMPARE((x - y).toPlain(), difference);
    Money acc = x;
    acc += y;
    QCOMPARE(acc.toPlain(), sum);
    // The accumulator is set back to x first: after a clamped sum, taking y away would not lead
    // back to x.
    acc = x;
    acc -= y;
    QCOMPARE(acc.toPlain(), difference);
}

void TestMoney::product()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, product);
    const Money x = Money::fromString(a), y = Money::fromString(b);
    QCOMPARE((x * y).toPlain(), product);
    // Both orders must agree, in rounding and in clamping too.
    QCOMPARE((y * x).toPlain(), product);
}

void TestMoney::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("raw");
    QTest::newRow("point") << u"12.5"_s << true << qint64(125000);
    QTest::newRow("comma") << u"-0,0125"_s << true << qint64(-125);
    QTest::newRow("thousands blank") << u"1 234.50"_s << true << qint64(12345000);
    // U+00A0 is the no-break space often used between thousands; it has to be skipped just like
    // the plain blank above.
    QTest::newRow("no-break blank and comma") << u"1\u00A0234,5"_s << true << qint64(12345000);
    QTest::newRow("blanks around") << u"  7 "_s << true << qint64(70000);
    // 0.00005 is half a raw unit and goes to the even 0, while 0.00015 is one and a half and goes
    // to 2. In 0.000051 the sixth decimal breaks the tie, so digits past the fifth may not be
    // thrown away before rounding.
    QTest::newRow("fifth decimal half to even, down") << u"0.00005"_s << true << qint64(0);
    QTest::newRow("fifth decimal half to even, up") << u"0.00015"_s << true << qint64(2);
    QTest::newRow("more than half after the fifth") << u"0.000051"_s << true << qint64(1);
    QTest::newRow("negative half to even") << u"-0.00015"_s << true << qint64(-2);
    // Refused text has to report false and also leave a zero amount, not a partly read one: 12a
    // must not give 12.
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("letters") << u"12a"_s << false << qint64(0);
    QTest::newRow("two points") << u"1.2.3"_s << false << qint64(0);
    QTest::newRow("sign alone") << u"-"_s << false << qint64(0);
    QTest::newRow("exponent form") << u"1.5e3"_s << true << qint64(15000000);
    QTest::newRow("largest amount") << u"922 337 203 685 477.5807"_s << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest amount") << u"-922337203685477.5808"_s << true << std::numeric_limits<qint64>::min();
    // This would be raw 2^63, one more than a signed 64-bit integer holds. The negative side
    // reaches one unit further, which is why the same digits with a minus are accepted above.
    QTest::newRow("one past the largest") << u"922337203685477.5808"_s << false << qint64(0);
    // The digits end in half a raw unit after the odd 5807, so rounding to even would give 5808.
    // The range has to hold after rounding, not just before it.
    QTest::newRow("rounding past the largest") << u"922337203685477.58075"_s << false << qint64(0);
    QTest::newRow("a quadrillion") << u"1000000000000000"_s << false << qint64(0);
    QTest::newRow("a negative quadrillion") << u"-1000000000000000"_s << false << qint64(0);
    // Far more digits than any 64-bit integer has; a digit loop without a range check would wrap
    // to some plausible amount.
    QTest::newRow("sixty digits") << u"1"_s + QString(59, u'0') << false << qint64(0);
    QTest::newRow("exponent past the largest") << u"1e30"_s << false << qint64(0);
    QTest::newRow("infinity") << u"inf"_s << false << qint64(0);
}

void TestMoney::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, raw);
    // Starting from the opposite of the expected answer makes the test fail if fromString() leaves
    // the flag alone.
    bool good = !ok;
    const Money v = Money::fromString(text, &good);
    QCOMPARE(good, ok);
    QCOMPARE(qint64(v.raw()), raw);
}

void TestMoney::fromVariant_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("plain");
    QTest::newRow("NULL") << QVariant() << u"0"_s;
    QTest::newRow("integer") << QVariant(qint64(21)) << u"21"_s;
    QTest::newRow("real") << QVariant(0.1) << u"0.1"_s;
    // In doubles this sum is 0.30000000000000004; rounding to four decimals leaves raw 3000.
    QTest::newRow("binary noise of a real is dropped") << QVariant(0.1 + 0.2) << u"0.3"_s;
    QTest::newRow("text with comma") << QVariant(u"1 234,5"_s) << u"1234.5"_s;
    QTest::newRow("unreadable text") << QVariant(u"abc"_s) << u"0"_s;
    QTest::newRow("money") << QVariant::fromValue(Money::fromRaw(-9999)) << u"-0.9999"_s;
    // A real past the range stops at its end, whereas the last row's text past the range becomes
    // 0, like any text that cannot be read.
    QTest::newRow("real past the largest amount") << QVariant(1e300) << u"922337203685477.5807"_s;
    QTest::newRow("negative infinity") << QVariant(-qInf()) << u"-922337203685477.5808"_s;
    QTest::newRow("NaN") << QVariant(qQNaN()) << u"0"_s;
    QTest::newRow("text past the largest amount") << QVariant(u"1000000000000000"_s) << u"0"_s;
}

void TestMoney::fromDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("raw");
    const qint64 max = std::numeric_limits<qint64>::max(), min = std::numeric_limits<qint64>::min();
    QTest::newRow("fifth decimal rounds") << 1.23456 << true << qint64(12346);
    QTest::newRow("negative") << -150.5 << true << qint64(-1505000);
    QTest::newRow("zero") << 0.0 << true << qint64(0);
    // Raw 9.2 * 10^18 lies just under the limit of about 9.223 * 10^18, so the range check may not
    // be too strict.
    QTest::newRow("large but held") << 9.2e14 << true << qint64(9200000000000000000);
    // Unlike refused text, a double past the range reports false and still yields the nearer end.
    // NaN has no nearer end and yields 0.
    QTest::newRow("a quadrillion") << 1e15 << false << max;
    QTest::newRow("a negative quadrillion") << -1e15 << false << min;
    QTest::newRow("infinity") << qInf() << false << max;
    QTest::newRow("negative infinity") << -qInf() << false << min;
    QTest::newRow("NaN") << qQNaN() << false << qint64(0);
}

void TestMoney::fromDouble()
{
    QFETCH(double, value);
    QFETCH(bool, ok);
    QFETCH(qint64, raw);
    bool good = !ok;
    QCOMPARE(qint64(Money::fromDouble(value, &good).raw()), raw);
    QCOMPARE(good, ok);
}

void TestMoney::fromVariant()
{
    QFETCH(QVariant, value);
    QFETCH(QString, plain);
    QCOMPARE(Money::fromVariant(value).toPlain(), plain);
}

void TestMoney::toText_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("thousands blank, two decimals") << u"1234.5"_s << u"1 234.50"_s;
    QTest::newRow("millions") << u"1234567.891"_s << u"1 234 567.89"_s;
    QTest::newRow("exactly a thousand") << u"1000"_s << u"1 000.00"_s;
    QTest::newRow("below a thousand") << u"999"_s << u"999.00"_s;
    QTest::newRow("zero") << u"0"_s << u"0.00"_s;
    QTest::newRow("negative") << u"-1234.5"_s << u"-1 234.50"_s;
    // Rounding comes before grouping: 999.995 gains a fourth digit on becoming 1000.00 and only
    // then needs the blank.
    QTest::newRow("a half cent rounds up into the thousands") << u"999.995"_s << u"1 000.00"_s;
    // The sign must follow the rounded value, or this would read as minus zero.
    QTest::newRow("tiny negative shows no sign") << u"-0.004"_s << u"0.00"_s;
}

void TestMoney::toText()
{
    QFETCH(QString, amount);
    QFETCH(QString, text);
    QCOMPARE(Money::fromString(amount).toText(), text);
}

void TestMoney::cutUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("cut");
    // The Cyrillic letter takes two bytes in UTF-8 but is one QChar, so byte and character counts
    // differ below.
    const QString zhe = QString(QChar(0x0416));
    QTest::newRow("fits") << u"abc"_s << 3 << u"abc"_s;
    QTest::newRow("ASCII cut") << u"abcdef"_s << 4 << u"abcd"_s;
    // One byte for a and two for the first letter make 3; the next letter would end at byte 5, so
    // the fourth byte stays unused.
    QTest::newRow("two-byte letter across the limit") << u"a"_s + zhe.repeated(3) << 4 << u"a"_s + zhe;
    QTest::newRow("two-byte letters exactly filling") << zhe.repeated(3) << 6 << zhe.repeated(3);
    QTest::newRow("three-byte sign across the limit") << u"ab€"_s << 4 << u"ab"_s;
    // The emoji is two QChars and four bytes: with a it fills 5 bytes exactly. At a limit of 4
    // both halves have to go, as a lone surrogate is not valid text.
    QTest::newRow("surrogate pair kept whole") << u"a😀b"_s << 5 << u"a😀"_s;
    QTest::newRow("surrogate pair never split") << u"a😀b"_s << 4 << u"a"_s;
    QTest::newRow("Cyrillic of 1020 bytes and more") << zhe.repeated(600) << 1020 << zhe.repeated(510);
    QTest::newRow("nothing fits") << zhe << 1 << QString();
    QTest::newRow("zero bytes") << u"abc"_s << 0 << QString();
    QTest::newRow("empty text") << QString() << 10 << QString();
}

void TestMoney::cutUtf8()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QFETCH(QString, cut);
    const QString got = fb::cutUtf8(text, bytes);
    QCOMPARE(got, cut);
    // Checked apart from the table, so a row whose expected text is itself too long is caught.
    // qMax reads a negative limit as zero.
    QVERIFY(got.toUtf8().size() <= qMax(bytes, 0));
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
