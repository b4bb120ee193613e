/*
 * Checks how report texts with ${...} holes are parsed, evaluated and printed, one table row per
 * case. Ordinary rows go through render(), which splits the text with parseTextHoles(), evaluates
 * the holes against a fixed table of sample values and joins the formatted results. Faulty texts
 * take the same path and are then put into a report template, where the error must carry file and
 * line. Aggregates are fed straight into an Accumulator, and the money and number formats are
 * compared with the text Money itself gives.
 */
#include "platform/dataset/Money.h"
#include "platform/report/Expression.h"
#include "platform/report/Report.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace fb::report;

namespace {

// Names from a table; anything else is unknown.
class MapContext : public EvalContext {
public:
    explicit MapContext(QVariantHash values) : m_values(std::move(values)) {}
    QVariant nameValue(const ExprNode &n) override
    {
        // A dotted name is looked up as one joined key: ${qrRpt1.N} asks for "qrRpt1.N". A missing
        // key gives an invalid QVariant, the same as the "Empty" sample, so a mistyped name in a
        // row shows up as a blank and not as an error.
        return m_values.value(n.dataSet.isEmpty() ? n.name : n.dataSet + u'.' + n.name);
    }
    QVariant aggregateValue(const ExprNode &) override { return {}; }

private:
    QVariantHash m_values;
};

// A text with holes as the report prints it, or "ERROR: ..." when it does not parse.
QString render(const QString &text, const QVariantHash &values)
{
    std::vector<TextPiece> pieces;
    QString err;
    // One bad hole fails the whole text, and none of its literals are returned. The prefix set
    // here is what badExpressions() looks for.
    if (!parseTextHoles(text, pieces, &err))
        return u"ERROR: "_s + err;
    MapContext ctx(values);
    QString out;
    for (const TextPiece &p : pieces)
        out += p.expr ? formatValue(evaluate(*p.expr, ctx), p.format) : p.literal;
    return out;
}

QVariantHash sample()
{
    // The types matter as much as the values: Cnt is an integer, Prc and Qn are doubles, Dt is a
    // date kept as text, while DtValue and TodayValue are real date values. Big ends in half a
    // hundredth so that rounding shows.
    return {{u"Prc"_s, 1500.5},
            {u"Qn"_s, 2.0},
            {u"Cnt"_s, qlonglong(7)},
            {u"Nm"_s, u"Замена экрана"_s},
            {u"Empty"_s, QVariant()},
            {u"Dt"_s, u"2026-03-31 14:05:09"_s},
            {u"qrRpt1.N"_s, u"A-17"_s},
            {u"Tenth"_s, 0.1},
            {u"Fifth"_s, 0.2},
            {u"Big"_s, 1234567.505},
            {u"DtValue"_s, QDateTime(QDate(2025, 6, 5), QTime(23, 59))},
            {u"TodayValue"_s, QDate(2026, 1, 1)}};
}

} // namespace

class TestReportExpr : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void expressions_data();
    void expressions();
    void badExpressions_data();
    void badExpressions();
    void aggregates_data();
    void aggregates();
    void amountsPrintAsMoneyWrites_data();
    void amountsPrintAsMoneyWrites();
};

void TestReportExpr::expressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");
    QTest::newRow("literal text stays") << u"Акт № 5"_s << u"Акт № 5"_s;
    QTest::newRow("doubled dollar is a dollar") << u"$${x}"_s << u"${x}"_s;
    QTest::newRow("field") << u"${Nm}"_s << u"Замена экрана"_s;
    QTest::newRow("qualified field") << u"№ ${qrRpt1.N}"_s << u"№ A-17"_s;
    QTest::newRow("product of amounts") << u"${Prc * Qn}"_s << u"3001"_s;
    QTest::newRow("precedence") << u"${1 + 2 * 3}"_s << u"7"_s;
    QTest::newRow("brackets") << u"${(1 + 2) * 3}"_s << u"9"_s;
    QTest::newRow("unary minus") << u"${-Cnt + 10}"_s << u"3"_s;
    // In binary doubles 0.1 + 0.2 is 0.30000000000000004 and would not equal 0.3, so this row
    // fails if the sum is done in plain doubles. A true result prints as «Да».
    QTest::newRow("amounts add exactly") << u"${Tenth + Fifth = 0.3}"_s << u"Да"_s;
    QTest::newRow("division gives a fraction") << u"${Cnt / 2}"_s << u"3.5"_s;
    QTest::newRow("exact integer division") << u"${Cnt * 2 / 7}"_s << u"2"_s;
    QTest::newRow("division by nought prints blank") << u"[${Cnt / 0}]"_s << u"[]"_s;
    QTest::newRow("blank counts as nought in sums") << u"${Empty + 5}"_s << u"5"_s;
    QTest::newRow("blank prints as nothing") << u"[${Empty}]"_s << u"[]"_s;
    QTest::newRow("join with &") << u"${Nm & ', ' & Cnt}"_s << u"Замена экрана, 7"_s;
    QTest::newRow("plus joins text") << u"${'№' + Cnt}"_s << u"№7"_s;
    QTest::newRow("doubled quote in a string") << u"${'it''s'}"_s << u"it's"_s;
    // The brace inside the quotes must not end the hole.
    QTest::newRow("double quotes") << u"${\"a|b}\"}"_s << u"a|b}"_s;
    QTest::newRow("if true") << u"${if(Cnt > 5, 'много', 'мало')}"_s << u"много"_s;
    QTest::newRow("if false") << u"${if(Cnt <= 5, 'много', 'мало')}"_s << u"мало"_s;
    QTest::newRow("comparisons") << u"${Cnt = 7 and Cnt <> 8 and not (Cnt < 7) or false}"_s << u"Да"_s;
    QTest::newRow("text comparison") << u"${if(Nm = 'Замена экрана', 1, 0)}"_s << u"1"_s;
    // A blank is 0 in a sum but not in a comparison: Empty + 5 gives 5 above, yet Empty = 0 is
    // false.
    QTest::newRow("blank equals nothing but blank") << u"${Empty = 0}/${Empty = null}"_s << u"Нет/Да"_s;
    QTest::newRow("blank and empty text are alike")
        << u"${Empty = ''}/${Empty <> ''}/${'' = Empty}/${Empty <> 'x'}/${Nm <> ''}"_s << u"Да/Нет/Да/Да/Да"_s;
    QTest::newRow("money format") << u"${Big|money}"_s << u"1 234 567.51"_s;
    QTest::newRow("money of a product") << u"${Prc * Qn|money}"_s << u"3 001.00"_s;
    QTest::newRow("money negative") << u"${0 - Big|money}"_s << u"-1 234 567.51"_s;
    QTest::newRow("money of blank") << u"[${Empty|money}]"_s << u"[]"_s;
    QTest::newRow("number with decimals") << u"${Prc|number(3)}"_s << u"1500.500"_s;
    // 1500.5 goes up to 1501; rounding halves to the even digit would give 1500.
    QTest::newRow("number without decimals") << u"${Prc|number(0)}"_s << u"1501"_s;
    QTest::newRow("date from stored text") << u"${Dt|date}"_s << u"31.03.2026"_s;
    QTest::newRow("date-time from stored text") << u"${Dt|datetime}"_s << u"31.03.2026 14:05"_s;
    QTest::newRow("date-time without seconds") << u"${'2026-01-02 03:04'|datetime}"_s << u"02.01.2026 03:04"_s;
    QTest::newRow("date of a date-time value") << u"${DtValue|date}"_s << u"05.06.2025"_s;
    QTest::newRow("date as the user writes it") << u"${'31.12.2025'|date}"_s << u"31.12.2025"_s;
    QTest::newRow("early year keeps four digits") << u"${'0999-01-02 03:04'|datetime}"_s << u"02.01.0999 03:04"_s;
    // 30 February cannot be read as a date, so the text is printed unchanged, neither blanked nor
    // moved on to March.
    QTest::newRow("no such day stays as written") << u"${'2026-02-30'|date}"_s << u"2026-02-30"_s;
    QTest::newRow("text that is no date stays") << u"${Nm|date}"_s << u"Замена экрана"_s;
    // 5 June 2025 is before 1 January 2026, but as printed texts "05.06.2025" would sort after
    // "01.01.2026".
    QTest::newRow("date values compare as dates") << u"${DtValue < TodayValue}"_s << u"Да"_s;
    QTest::newRow("format with blanks") << u"${ Cnt | number( 2 ) }"_s << u"7.00"_s;
}

void TestReportExpr::expressions()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    QCOMPARE(render(text, sample()), printed);
}

void TestReportExpr::badExpressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("operator without operand") << u"${1 +}"_s << u"выражение оборвано"_s;
    QTest::newRow("open bracket") << u"${(1 + 2}"_s << u"нет закрывающей скобки"_s;
    QTest::newRow("unknown function") << u"${exec('rm')}"_s << u"неизвестная функция «exec»"_s;
    QTest::newRow("aggregate in aggregate") << u"${sum(sum(Prc))}"_s << u"итог внутри итога"_s;
    QTest::newRow("if with two arguments") << u"${if(1, 2)}"_s << u"неверное число аргументов"_s;
    // The open quote takes in the closing brace as well, so the fault is reported as a missing
    // brace.
    QTest::newRow("unclosed string") << u"${'abc}"_s << u"нет «}»"_s;
    QTest::newRow("unclosed hole") << u"Итого ${Prc"_s << u"нет «}»"_s;
    QTest::newRow("stray sign") << u"${1 # 2}"_s << u"непонятный знак «#»"_s;
    QTest::newRow("two values side by side") << u"${1 2}"_s << u"лишний текст «2»"_s;
    QTest::newRow("unknown format") << u"${Prc|roman}"_s << u"неизвестный формат «roman»"_s;
    QTest::newRow("bad decimals") << u"${Prc|number(x)}"_s << u"неизвестный формат"_s;
    QTest::newRow("empty hole") << u"${}"_s << u"выражение оборвано"_s;
    QTest::newRow("dot without field") << u"${qrRpt1.}"_s << u"нужно имя поля"_s;
    // The 5000 brackets are balanced, so only the depth can be refused here.
    QTest::newRow("deep nesting") << u"${"_s + QString(5000, u'(') + u"1"_s + QString(5000, u')') + u"}"_s
                                  << u"слишком глубокая вложенность"_s;
}

void TestReportExpr::badExpressions()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const QString out = render(text, sample());
    QVERIFY2(out.startsWith(u"ERROR: "_s) && out.contains(message), qPrintable(out));

    // In a template the same fault names the file and the line of the item.
    const QString xml = u"<report>\n<band kind=\"title\" height=\"10\">\n\n<text x=\"0\" y=\"0\" width=\"50\" "
                        "height=\"5\">%1</text>\n</band>\n</report>\n"_s.arg(text.toHtmlEscaped());
    Report r;
    QVERIFY(!r.loadFromData(xml.toUtf8(), u"fbrp9.lrf"_s));
    QVERIFY(!r.isLoaded());
    QCOMPARE(r.error().file, u"fbrp9.lrf"_s);
    QCOMPARE(r.error().line, 4);
    QVERIFY2(r.errorString().startsWith(u"fbrp9.lrf, строка 4: "_s), qPrintable(r.errorString()));
    QVERIFY(!r.prepare());
}

void TestReportExpr::aggregates_data()
{
    QTest::addColumn<QString>("agg");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("printed");
    // The blank in the list tells the cases apart: the average is 0.6 / 3 = 0.2, while counting
    // the blank would give 0.15.
    const QVariantList amounts{0.1, 0.2, QVariant(), 0.3};
    QTest::newRow("sum of amounts is exact") << u"sum"_s << amounts << u"0.6"_s;
    QTest::newRow("count skips blanks") << u"count"_s << amounts << u"3"_s;
    QTest::newRow("avg skips blanks") << u"avg"_s << amounts << u"0.2"_s;
    QTest::newRow("min") << u"min"_s << amounts << u"0.1"_s;
    QTest::newRow("max") << u"max"_s << amounts << u"0.3"_s;
    QTest::newRow("sum of integers") << u"sum"_s << QVariantList{1, 2, 3} << u"6"_s;
    QTest::newRow("sum of nothing is nought") << u"sum"_s << QVariantList{} << u"0"_s;
    // With no values there is nothing to divide by, so the average is blank where the sum is 0.
    QTest::newRow("avg of nothing is blank") << u"avg"_s << QVariantList{} << u""_s;
    QTest::newRow("max of text") << u"max"_s << QVariantList{u"б"_s, u"в"_s, u"а"_s} << u"в"_s;
}

void TestReportExpr::aggregates()
{
    QFETCH(QString, agg);
    QFETCH(QVariantList, values);
    QFETCH(QString, printed);
    QString err;
    // The expression is parsed only for the aggregate kind in its node; x is never looked up, as
    // the values go to the accumulator directly.
    auto n = parseExpression(agg + u"(x)"_s, &err);
    QVERIFY2(n, qPrintable(err));
    Accumulator acc(n->agg);
    for (const QVariant &v : values)
        acc.add(v);
    QCOMPARE(formatValue(acc.result(), ValueFormat()), printed);
}

// The formats write amounts themselves; they must agree with Money's own text.
void TestReportExpr::amountsPrintAsMoneyWrites_data()
{
    // Raw amounts count ten-thousandths: 10000000 is 1000. So 50 is 0.005 and prints as 0.01 with
    // two decimals, and -5 is -0.0005, which prints as 0.00 without a minus.
    QTest::addColumn<qint64>("raw");
    QTest::newRow("nought") << qint64(0);
    QTest::newRow("half a hundredth rounds up") << qint64(50);
    QTest::newRow("negative half a hundredth rounds away") << qint64(-50);
    QTest::newRow("tiny negative prints no minus") << qint64(-5);
    QTest::newRow("thousands") << qint64(12345678901234);
    QTest::newRow("negative thousands") << qint64(-1000000000);
    QTest::newRow("exactly a thousand") << qint64(10000000);
    // The magnitude of the smallest qint64 does not fit in a qint64, so code that simply negates
    // it would overflow.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
}

void TestReportExpr::amountsPrintAsMoneyWrites()
{
    QFETCH(qint64, raw);
    const fb::Money m = fb::Money::fromRaw(raw);
    const QVariant v = QVariant::fromValue(m);
    ValueFormat money;
    QVERIFY(parseFormat(u"money"_s, money));
    QCOMPARE(formatValue(v, money), m.toText(2));
    for (int d = 0; d <= 4; ++d) {
        ValueFormat number;
        QVERIFY(parseFormat(u"number(%1)"_s.arg(d), number));
        // The number format has no gaps between thousands while Money's text has, so the spaces
        // are taken out: "1 000" becomes "1000".
        QCOMPARE(formatValue(v, number), m.toText(d).remove(u' '));
    }
}

QTEST_GUILESS_MAIN(TestReportExpr)
#include "tst_reportexpr.moc"
