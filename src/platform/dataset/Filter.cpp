/*
 * Turns a filter text into a tree of nodes, tests that tree against values fetched by field name,
 * and orders single values for sorting. The parser is a recursive descent over one shared cursor:
 * OR calls AND, AND calls NOT, NOT calls a comparison or a bracketed expression, so the deeper
 * level binds tighter. Text it cannot read ends in a DbError. Evaluation compares text with letter
 * case counted, while the sorting order puts case last, so the two do not agree on which texts are
 * equal.
 */
#include "platform/dataset/Filter.h"

#include "platform/db/DbError.h"

#include <QDateTime>
#include <algorithm>

namespace fb {

namespace {

// The numbers are the sort order itself: 0 NULL, 1 numbers, 2 text, 3 bytes. Dates and other types
// without a case of their own fall into 2.
int classOf(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return 0;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return 1;
    case QMetaType::QByteArray:
        return 3;
    default:
        return 2;
    }
}

class Parser {
public:
    explicit Parser(const QString &t) : m_t(t) {}

    std::shared_ptr<FilterNode> parse()
    {
        auto n = orExpr();
        skipWs();
        // The whole text must be used up: "a=1 b" parses as far as "1" and is refused for the "b".
        if (m_p < m_t.size())
            fail();
        return n;
    }

private:
    [[noreturn]] void fail() const { throw DbError(QStringLiteral("Неверный текст фильтра: %1").arg(m_t)); }
    void skipWs()
    {
        while (m_p < m_t.size() && m_t[m_p].isSpace())
            ++m_p;
    }
    bool keyword(const char *kw)
    {
        skipWs();
        const QString k = QString::fromLatin1(kw);
        if (m_t.mid(m_p, k.size()).compare(k, Qt::CaseInsensitive) != 0)
            return false;
        // The word must end here, or a field called "notes" would be read as NOT followed by "es".
        // On a mismatch the cursor has passed only white space, so the caller can try something
        // else.
        const qsizetype end = m_p + k.size();
        if (end < m_t.size() && (m_t[end].isLetterOrNumber() || m_t[end] == QLatin1Char('_')))
            return false;
        m_p = end;
        return true;
    }
    std::shared_ptr<FilterNode> orExpr()
    {
        auto left = andExpr();
        // Chains lean to the left: "a=1 or b=2 or c=3" becomes ((a or b) or c). An AND or OR node
        // has exactly two children, which eval relies on.
        while (keyword("or")) {
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::Or;
            n->children = {left, andExpr()};
            left = n;
        }
        return left;
    }
    std::shared_ptr<FilterNode> andExpr()
    {
        auto left = notExpr();
        while (keyword("and")) {
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::And;
            n->children = {left, notExpr()};
            left = n;
        }
        return left;
    }
    std::shared_ptr<FilterNode> notExpr()
    {
        if (keyword("not")) {
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::Not;
            // Calling itself allows "not not a=1". NOT takes only the next term, so "not a=1 and
            // b=2" means (not a=1) and b=2.
            n->children = {notExpr()};
            return n;
        }
        return primary();
    }
    std::shared_ptr<FilterNode> primary()
    {
        skipWs();
        if (m_p < m_t.size() && m_t[m_p] == QLatin1Char('(')) {
            ++m_p;
            auto n = orExpr();
            skipWs();
            if (m_p >= m_t.size() || m_t[m_p] != QLatin1Char(')'))
                fail();
            ++m_p;
            return n;
        }
        auto n = std::make_shared<FilterNode>();
        n->field = identifier();
        if (keyword("is")) {
            // The optional NOT is consumed while the kind is chosen, so NULL must follow in both
            // cases.
            n->kind = keyword("not") ? FilterNode::NotNull : FilterNode::IsNull;
            if (!keyword("null"))
                fail();
            return n;
        }
        n->kind = FilterNode::Compare;
        n->op = op();
        n->literal = literal();
        return n;
    }
    QString identifier()
    {
        skipWs();
        const qsizetype s = m_p;
        // A name in square brackets is taken as it stands up to the first "]", so it may hold
        // spaces or be a keyword, as in "[not] = 1".
        if (m_p < m_t.size() && m_t[m_p] == QLatin1Char('[')) {
            const qsizetype e = m_t.indexOf(QLatin1Char(']'), m_p);
            if (e < 0)
                fail();
            m_p = e + 1;
            return m_t.mid(s + 1, e - s - 1);
        }
        while (m_p < m_t.size() && (m_t[m_p].isLetterOrNumber() || m_t[m_p] == QLatin1Char('_')))
            ++m_p;
        if (s == m_p)
            fail();
        return m_t.mid(s, m_p - s);
    }
    QString op()
    {
        skipWs();
        // Two-character signs come first; otherwise "<=" would match as "<" and leave "=" where
        // the literal should start.
        static const char *ops[] = {"<>", "<=", ">=", "!=", "=", "<", ">"};
        for (const char *o : ops) {
            const QString os = QString::fromLatin1(o);
            if (m_t.mid(m_p, os.size()) == os) {
                m_p += os.size();
                return os == QLatin1String("!=") ? QStringLiteral("<>") : os;
            }
        }
        fail();
    }
    QVariant literal()
    {
        skipWs();
        if (m_p >= m_t.size())
            fail();
        if (m_t[m_p] == QLatin1Char('\'')) {
            QString s;
            ++m_p;
            for (;;) {
                if (m_p >= m_t.size())
                    fail();
                if (m_t[m_p] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'O''Neil' gives
                    // O'Neil.
                    if (m_p + 1 < m_t.size() && m_t[m_p + 1] == QLatin1Char('\'')) {
                        s += QLatin1Char('\'');
                        m_p += 2;
                        continue;
                    }
                    ++m_p;
                    return s;
                }
                s += m_t[m_p++];
            }
        }
        // Gives an invalid QVariant, with which eval answers false whatever the operator; only IS
        // NULL finds empty fields.
        if (keyword("null"))
            return {};
        // The scan gathers signs and dots loosely and leaves the judgement to the conversions:
        // "1-2" is collected whole, then refused by both. Whole numbers are tried first so that
        // long ones keep every digit; "1.5" falls through to double.
        const qsizetype s = m_p;
        while (m_p < m_t.size() && (m_t[m_p].isDigit() || m_t[m_p] == QLatin1Char('.') ||
                                    m_t[m_p] == QLatin1Char('-') || m_t[m_p] == QLatin1Char('+')))
            ++m_p;
        const QString num = m_t.mid(s, m_p - s);
        bool ok = false;
        const qlonglong i = num.toLongLong(&ok);
        if (ok)
            return i;
        const double d = num.toDouble(&ok);
        if (ok)
            return d;
        fail();
    }

    QString m_t;
    qsizetype m_p = 0;
};

// Texts that first differ in a character letter case does not touch (digits, signs:
// dates, numbers) compare there, as the case-blind comparison would: -1, 0 or 1.
// 2 when letters or other scripts decide and the full comparison must answer.
int compareUncased(const QString &x, const QString &y)
{
    const qsizetype n = std::min(x.size(), y.size());
    const QChar *p = x.constData(), *q = y.constData();
    qsizetype i = 0;
    while (i < n && p[i] == q[i])
        ++i;
    // One text is the start of the other, or they are equal: the shorter sorts first.
    if (i == n)
        return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    const auto caseless = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x80 && !(u >= u'A' && u <= u'Z') && !(u >= u'a' && u <= u'z');
    };
    // "2024-01-05" and "2024-01-12" part at "0" against "1" and are settled here; "a1" and "A2"
    // part at a letter and need the full comparison.
    if (!caseless(p[i]) || !caseless(q[i]))
        return 2;
    return p[i].unicode() < q[i].unicode() ? -1 : 1;
}

// Letter case matters least: "иванов" sorts beside "Иванов".
int compareTexts(const QString &x, const QString &y)
{
    if (const int quick = compareUncased(x, y); quick != 2)
        return quick;
    const int ci = x.compare(y, Qt::CaseInsensitive);
    if (ci != 0)
        return ci < 0 ? -1 : 1;
    // Case only breaks a tie, so 0 comes back for identical texts alone and the sort order stays
    // definite.
    const int cs = x.compare(y, Qt::CaseSensitive);
    return cs < 0 ? -1 : (cs > 0 ? 1 : 0);
}

} // namespace

int compareValues(const QVariant &a, const QVariant &b)
{
    // Two texts, what a sort by a name or a date compares millions of times.
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString && !a.isNull() && !b.isNull())
        return compareTexts(*static_cast<const QString *>(a.constData()), *static_cast<const QString *>(b.constData()));
    const int ca = classOf(a), cb = classOf(b);
    // Values of different classes are never converted: the number 10 sorts before the text "9".
    if (ca != cb)
        return ca < cb ? -1 : 1;
    switch (ca) {
    case 0:
        return 0;
    case 1: {
        const bool ai = a.metaType().id() != QMetaType::Double && a.metaType().id() != QMetaType::Float;
        const bool bi = b.metaType().id() != QMetaType::Double && b.metaType().id() != QMetaType::Float;
        // Integers, with bool among them, are compared as integers because a double cannot tell
        // neighbours apart beyond 2^53. One real side moves both to double.
        if (ai && bi) {
            const qlonglong x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 3: {
        // Only byte arrays are of this class: compared in place.
        const QByteArray &x = *static_cast<const QByteArray *>(a.constData());
        const QByteArray &y = *static_cast<const QByteArray *>(b.constData());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        if (a.metaType().id() == QMetaType::QDateTime && b.metaType().id() == QMetaType::QDateTime) {
            const QDateTime x = a.toDateTime(), y = b.toDateTime();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // Text held as text is compared in place.
        const bool at = a.metaType().id() == QMetaType::QString, bt = b.metaType().id() == QMetaType::QString;
        // These own the converted text that the references below point to; a side already held as
        // text leaves its one empty.
        const QString xs = at ? QString() : a.toString(), ys = bt ? QString() : b.toString();
        const QString &x = at ? *static_cast<const QString *>(a.constData()) : xs;
        const QString &y = bt ? *static_cast<const QString *>(b.constData()) : ys;
        return compareTexts(x, y);
    }
    }
}

// The right side of AND and OR is evaluated only when the left has not decided the result. The
// logic has two values: a comparison with NULL gives false, so NOT over it gives true.
bool FilterNode::eval(const std::function<QVariant(const QString &)> &value) const
{
    switch (kind) {
    case And:
        return children[0]->eval(value) && children[1]->eval(value);
    case Or:
        return children[0]->eval(value) || children[1]->eval(value);
    case Not:
        return !children[0]->eval(value);
    case IsNull:
        return value(field).isNull();
    case NotNull:
        return !value(field).isNull();
    case Compare:
        break;
    }
    QVariant v = value(field);
    if (v.isNull() || literal.isNull())
        return false; // as in SQL, a comparison with NULL is never true
    // Written this way, text order is also time order. A literal with the date alone is a prefix
    // and so sorts below each moment of that day: > '2024-01-05' takes in its midnight, = matches
    // nothing.
    if (v.metaType().id() == QMetaType::QDateTime)
        v = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVariant lit = literal;
    // A text literal compared with a number is read as a number when it is one.
    if (classOf(v) == 1 && classOf(lit) == 2) {
        // A number field holding 1.5 equals '1.50'. Text that is no number stays text and, by
        // class, ranks above every number.
        bool ok = false;
        const double d = lit.toString().toDouble(&ok);
        if (ok)
            lit = d;
    } else if (classOf(v) == 2 && classOf(lit) == 1) {
        // The field's type wins: text "10" equals the literal 10, "010" does not, and "9" counts
        // as greater than 10.
        lit = lit.toString();
    }
    int c;
    if (classOf(v) == 2 && classOf(lit) == 2) {
        // Exact, case-sensitive comparison: 'Иванов' does not find "иванов", though sorting puts
        // them side by side.
        const int r = v.toString().compare(lit.toString(), Qt::CaseSensitive);
        c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    } else {
        c = compareValues(v, lit);
    }
    if (op == QLatin1String("="))
        return c == 0;
    if (op == QLatin1String("<>"))
        return c != 0;
    if (op == QLatin1String("<"))
        return c < 0;
    if (op == QLatin1String(">"))
        return c > 0;
    if (op == QLatin1String("<="))
        return c <= 0;
    // Only ">=" is left, since the parser has already turned "!=" into "<>".
    return c >= 0;
}

std::shared_ptr<FilterNode> parseFilter(const QString &text)
{
    return Parser(text).parse();
}

void filterFields(const FilterNode &n, std::vector<QString> &out)
{
    // Only comparisons and NULL tests carry a field name. Names are appended in text order without
    // removing repeats: "a>1 and a<5" adds "a" twice.
    if (!n.field.isEmpty())
        out.push_back(n.field);
    for (const auto &c : n.children)
        filterFields(*c, out);
}

} // namespace fb
