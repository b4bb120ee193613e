/*
 * Turns expression text into a tree, evaluates that tree against a context and prints the results,
 * either alone or inside text with ${...} holes. parseTextHoles cuts a text into literals and
 * holes and hands each hole's expression to parseExpression, whose Parser keeps one token of
 * lookahead and has one method per level of precedence. evaluate walks the tree recursively and
 * asks the EvalContext for names and aggregates. Arithmetic, comparison and sums share the number
 * rules of toNum, so a change there shifts them together. A Parser serves one text, and an
 * Accumulator one aggregate: add for the rows, then result.
 */
#include "platform/report/Expression.h"

#include "platform/dataset/Money.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fb::report {

namespace {

using Op = ExprNode::Op;

// One lexical unit. `text` is the source spelling, quotes included for a string, and serves error
// messages and symbol tests; `value` is the decoded literal and is set just for Number and String.
// `pos` counts from 0, while messages print it plus one.
struct Token {
    enum class Kind { End, Number, String, Ident, Sym };
    Kind kind = Kind::End;
    QString text;
    QVariant value;
    int pos = 0;
};

// Looks up no translation: it just decodes a UTF-8 literal, so the %1 markers are still there for
// arg() to fill.
QString tr(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Recursive descent over a single token of lookahead. When a parse method is entered, m_tok is the
// first token of its piece; when it returns a node, m_tok is the first token after that piece. A
// null result means that m_error is set.
class Parser {
public:
    // Keeps a reference, not a copy, so the text must outlive the parser.
    explicit Parser(const QString &text) : m_text(text) {}

    // A tree alone does not mean success. The lexer may hit an unclosed string after a complete
    // expression, as in `1 'abc`: parseOr still returns the 1, and the m_error test is what turns
    // it into a failure. `error` may be null and is left untouched on success.
    std::unique_ptr<ExprNode> parseAll(QString *error)
    {
        // Loads the first token; the parse methods expect m_tok to be filled already.
        next();
        auto n = parseOr();
        if (n && m_tok.kind != Token::Kind::End)
            fail(tr("лишний текст «%1»").arg(m_tok.text));
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return nullptr;
        }
        return n;
    }

private:
    void fail(const QString &what)
    {
        // The first message wins. Later ones mostly follow from the same mistake and would hide
        // its real place.
        if (m_error.isEmpty())
            m_error = tr("%1 (позиция %2)").arg(what).arg(m_tok.pos + 1);
    }

    // Replaces m_tok with the token at m_pos and moves past it. At the end of the text the token
    // stays of kind End, and calling again is harmless. A lexical error yields a Sym token,
    // records the message and jumps to the end, so parsing stops soon after.
    void next()
    {
        const QString &s = m_text;
        while (m_pos < s.size() && s[m_pos].isSpace())
            ++m_pos;
        m_tok = Token();
        m_tok.pos = int(m_pos);
        if (m_pos >= s.size())
            return;
        const QChar c = s[m_pos];
        if (c.isDigit()) {
            qsizetype e = m_pos;
            while (e < s.size() && s[e].isDigit())
                ++e;
            bool decimal = false;
            // The dot belongs to the number only if a digit follows. `5.` gives the number 5 and
            // then a separate dot.
            if (e + 1 < s.size() && s[e] == u'.' && s[e + 1].isDigit()) {
                decimal = true;
                ++e;
                while (e < s.size() && s[e].isDigit())
                    ++e;
            }
            m_tok.kind = Token::Kind::Number;
            m_tok.text = s.mid(m_pos, e - m_pos);
            m_pos = e;
            bool ok = false;
            if (!decimal) {
                const qlonglong v = m_tok.text.toLongLong(&ok);
                if (ok)
                    m_tok.value = v;
            }
            if (!ok) {
                // Up to four decimals is an exact amount; anything longer stays a real.
                const qsizetype dot = m_tok.text.indexOf(u'.');
                // For `100.25` the dot is at 3 and the size is 6, so 6 - 3 - 1 = 2 decimals and
                // the value becomes Money. A whole number too long for 64 bits has no dot, skips
                // this and becomes a double below.
                if (dot >= 0 && m_tok.text.size() - dot - 1 <= 4) {
                    const Money m = Money::fromString(m_tok.text, &ok);
                    if (ok)
                        m_tok.value = QVariant::fromValue(m);
                }
                if (!ok)
                    m_tok.value = m_tok.text.toDouble();
            }
            return;
        }
        if (c == u'\'' || c == u'"') {
            QString out;
            qsizetype i = m_pos + 1;
            for (;;) {
                // The opening quote becomes the token so that fail() has a position to report:
                // m_tok.pos is still that of the quote, not of the end of the text.
                if (i >= s.size()) {
                    m_tok.kind = Token::Kind::Sym;
                    m_tok.text = c;
                    fail(tr("незакрытая строка"));
                    m_pos = s.size();
                    return;
                }
                if (s[i] == c) {
                    if (i + 1 < s.size() && s[i + 1] == c) { // a doubled quote is the quote itself
                        out += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                out += s[i++];
            }
            m_tok.kind = Token::Kind::String;
            // The spelling keeps its quotes and doubled quotes, whereas `out` holds the characters
            // they stand for: 'it''s' is stored as it's.
            m_tok.text = s.mid(m_pos, i + 1 - m_pos);
            m_tok.value = out;
            m_pos = i + 1;
            return;
        }
        if (c.isLetter() || c == u'_') {
            qsizetype e = m_pos;
            while (e < s.size() && (s[e].isLetterOrNumber() || s[e] == u'_'))
                ++e;
            m_tok.kind = Token::Kind::Ident;
            m_tok.text = s.mid(m_pos, e - m_pos);
            m_pos = e;
            return;
        }
        // Two-character signs must be tried before single ones, or `<=` would come out as `<`
        // followed by `=`.
        static const char *const two[] = {"<=", ">=", "<>", "!=", "=="};
        for (const char *t : two) {
            if (s.mid(m_pos, 2) == QLatin1String(t)) {
                m_tok.kind = Token::Kind::Sym;
                m_tok.text = QLatin1String(t);
                m_pos += 2;
                return;
            }
        }
        // A lone `!` is not in this set, so it is reported as unknown; it is accepted just as part
        // of `!=`.
        if (QStringLiteral("+-*/&=<>(),.").contains(c)) {
            m_tok.kind = Token::Kind::Sym;
            m_tok.text = c;
            ++m_pos;
            return;
        }
        m_tok.kind = Token::Kind::Sym;
        m_tok.text = c;
        fail(tr("непонятный знак «%1»").arg(c));
        m_pos = s.size();
    }

    bool isSym(const char *t) const { return m_tok.kind == Token::Kind::Sym && m_tok.text == QLatin1String(t); }
    // Keywords are ordinary identifiers recognised by spelling in any letter case, so the lexer
    // needs no list of them.
    bool isWord(const char *w) const
    {
        return m_tok.kind == Token::Kind::Ident && m_tok.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }

    // Builds an operator node that owns its operands. Without `b` the node has one argument, as
    // Neg and Not need; evaluate indexes args by these counts without checking.
    static std::unique_ptr<ExprNode> make(Op op, std::unique_ptr<ExprNode> a, std::unique_ptr<ExprNode> b = {})
    {
        auto n = std::make_unique<ExprNode>();
        n->op = op;
        n->args.push_back(std::move(a));
        if (b)
            n->args.push_back(std::move(b));
        return n;
    }

    // Guards against a template nesting brackets until the stack runs out.
    struct Depth {
        // Counts live levels of recursion rather than brackets. parseNot and parseUnary each hold
        // one guard, so a bracket costs two levels: a number inside 99 brackets reaches depth 200
        // and passes, and one more pair goes over. The guard only records the error; the method
        // holding it must test m_error and return.
        Parser &p;
        explicit Depth(Parser &pp) : p(pp)
        {
            if (++p.m_depth > 200)
                p.fail(QString::fromUtf8("слишком глубокая вложенность"));
        }
        ~Depth() { --p.m_depth; }
    };

    // The loosest level. From here down the order is or, and, not, comparison, then `+ - &`, then
    // `* /`, then signs, then primaries. The loop makes chains left-associative: `a or b or c` is
    // (a or b) or c.
    std::unique_ptr<ExprNode> parseOr()
    {
        auto a = parseAnd();
        while (a && isWord("or")) {
            next();
            auto b = parseAnd();
            if (!b)
                return nullptr;
            a = make(Op::Or, std::move(a), std::move(b));
        }
        return a;
    }
    std::unique_ptr<ExprNode> parseAnd()
    {
        auto a = parseNot();
        while (a && isWord("and")) {
            next();
            auto b = parseNot();
            if (!b)
                return nullptr;
            a = make(Op::And, std::move(a), std::move(b));
        }
        return a;
    }
    std::unique_ptr<ExprNode> parseNot()
    {
        // The guard must be taken before the error test, since it is the guard that may have just
        // set the error. The destructor lowers the count on each way out.
        Depth guard(*this);
        if (!m_error.isEmpty())
            return nullptr;
        // Sits above comparison, so `not a = b` means not (a = b).
        if (isWord("not")) {
            next();
            auto a = parseNot();
            return a ? make(Op::Not, std::move(a)) : nullptr;
        }
        return parseCompare();
    }
    // Takes at most one comparison. In `a < b < c` the second `<` is left over, and parseAll or
    // the enclosing bracket reports it.
    std::unique_ptr<ExprNode> parseCompare()
    {
        auto a = parseAdd();
        if (!a)
            return nullptr;
        static const struct {
            const char *sym;
            Op op;
        } ops[] = {{"=", Op::Eq}, {"==", Op::Eq}, {"<>", Op::Ne}, {"!=", Op::Ne},
                   {"<", Op::Lt}, {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}};
        // The order of the table does not matter, because isSym compares the whole token and the
        // lexer has already told `<` from `<=`.
        for (const auto &o : ops) {
            if (isSym(o.sym)) {
                next();
                auto b = parseAdd();
                return b ? make(o.op, std::move(a), std::move(b)) : nullptr;
            }
        }
        return a;
    }
    // Concatenation shares this level with plus and minus and runs left to right. So `1 & 2 + 3`
    // first makes the text 12, which then counts as a number, and the result is 15.
    std::unique_ptr<ExprNode> parseAdd()
    {
        auto a = parseMul();
        while (a && (isSym("+") || isSym("-") || isSym("&"))) {
            // The operator must be read before next() overwrites the token.
            const Op op = isSym("+") ? Op::Add : isSym("-") ? Op::Sub : Op::Concat;
            next();
            auto b = parseMul();
            if (!b)
                return nullptr;
            a = make(op, std::move(a), std::move(b));
        }
        return a;
    }
    std::unique_ptr<ExprNode> parseMul()
    {
        auto a = parseUnary();
        while (a && (isSym("*") || isSym("/"))) {
            const Op op = isSym("*") ? Op::Mul : Op::Div;
            next();
            auto b = parseUnary();
            if (!b)
                return nullptr;
            a = make(op, std::move(a), std::move(b));
        }
        return a;
    }
    // Signs bind tighter than `*` and may be repeated. Each recursion takes a guard, so a long run
    // of minus signs meets the same depth limit as brackets do.
    std::unique_ptr<ExprNode> parseUnary()
    {
        Depth guard(*this);
        if (!m_error.isEmpty())
            return nullptr;
        if (isSym("-")) {
            next();
            auto a = parseUnary();
            return a ? make(Op::Neg, std::move(a)) : nullptr;
        }
        // A unary plus leaves no node, so its operand keeps its type: `+'abc'` is still text.
        if (isSym("+")) {
            next();
            return parseUnary();
        }
        return parsePrimary();
    }
    // Reads a literal, a bracketed expression, a call or a name. Literals fill in `value` and
    // leave `op` at the node's default.
    std::unique_ptr<ExprNode> parsePrimary()
    {
        if (m_tok.kind == Token::Kind::Number || m_tok.kind == Token::Kind::String) {
            auto n = std::make_unique<ExprNode>();
            n->value = m_tok.value;
            next();
            return n;
        }
        if (isSym("(")) {
            next();
            auto a = parseOr();
            if (!a)
                return nullptr;
            if (!isSym(")")) {
                fail(tr("нет закрывающей скобки"));
                return nullptr;
            }
            next();
            return a;
        }
        if (m_tok.kind == Token::Kind::Ident) {
            // Tested before names and calls, so these three words cannot name a field or a
            // function. For null the value is simply left unset.
            if (isWord("true") || isWord("false") || isWord("null")) {
                auto n = std::make_unique<ExprNode>();
                if (!isWord("null"))
                    n->value = isWord("true");
                next();
                return n;
            }
            // Copied because next() is about to replace the token, and only the token after the
            // word tells a call from a name.
            const QString word = m_tok.text;
            next();
            if (isSym("("))
                return parseCall(word);
            auto n = std::make_unique<ExprNode>();
            n->op = Op::Name;
            n->name = word;
            // `a.b` sets dataSet to a and name to b; a bare `b` leaves dataSet unset. Blanks
            // around the dot are allowed, as the lexer skips them. The names are not looked up
            // here but by the context during evaluation.
            if (isSym(".")) {
                next();
                if (m_tok.kind != Token::Kind::Ident) {
                    fail(tr("после «%1.» нужно имя поля").arg(word));
                    return nullptr;
                }
                n->dataSet = word;
                n->name = m_tok.text;
                next();
            }
            return n;
        }
        if (m_tok.kind == Token::Kind::End)
            fail(tr("выражение оборвано"));
        else
            fail(tr("неожиданное «%1»").arg(m_tok.text));
        return nullptr;
    }

    // Entered with m_tok on the opening bracket, whose position is kept for messages. The
    // arguments are parsed before the function name is looked at, so a syntax error inside them is
    // reported ahead of an unknown name.
    std::unique_ptr<ExprNode> parseCall(const QString &word)
    {
        const int callPos = m_tok.pos;
        next(); // (
        std::vector<std::unique_ptr<ExprNode>> args;
        // An empty list is allowed only as `()`. After a comma another argument must follow, so
        // `sum(a,)` fails on the closing bracket.
        if (!isSym(")")) {
            for (;;) {
                auto a = parseOr();
                if (!a)
                    return nullptr;
                args.push_back(std::move(a));
                if (isSym(",")) {
                    next();
                    continue;
                }
                break;
            }
        }
        if (!isSym(")")) {
            fail(tr("нет закрывающей скобки"));
            return nullptr;
        }
        next();
        auto n = std::make_unique<ExprNode>();
        n->args = std::move(args);
        const QString f = word.toLower();
        // Checks the count against lo..hi inclusive. It writes m_error itself because fail() would
        // use the current token, which is already past the call; for `if(1,2)` the position given
        // is 3, that of the bracket.
        auto wantArgs = [&](int lo, int hi) {
            if (int(n->args.size()) < lo || int(n->args.size()) > hi) {
                m_error = tr("неверное число аргументов у %1 (позиция %2)").arg(word).arg(callPos + 1);
                return false;
            }
            return true;
        };
        if (f == u"if") {
            n->op = Op::If;
            return wantArgs(3, 3) ? std::move(n) : nullptr;
        }
        static const struct {
            const char *name;
            ExprNode::Agg agg;
        } aggs[] = {{"sum", ExprNode::Agg::Sum},
                    {"count", ExprNode::Agg::Count},
                    {"avg", ExprNode::Agg::Avg},
                    {"min", ExprNode::Agg::Min},
                    {"max", ExprNode::Agg::Max}};
        for (const auto &a : aggs) {
            if (f == QLatin1String(a.name)) {
                n->op = Op::Aggregate;
                n->agg = a.agg;
                // count takes no argument or one; the other aggregates need exactly one.
                if (!wantArgs(a.agg == ExprNode::Agg::Count ? 0 : 1, 1))
                    return nullptr;
                // An aggregate within the argument of another, as in `sum(max(x))`, is refused
                // here at parse time, so evaluation need not deal with nested totals.
                bool nested = false;
                for (const auto &arg : n->args)
                    forEachNode(*arg, [&](const ExprNode &x) { nested = nested || x.op == Op::Aggregate; });
                if (nested) {
                    m_error = tr("итог внутри итога в %1 (позиция %2)").arg(word).arg(callPos + 1);
                    return nullptr;
                }
                return n;
            }
        }
        m_error = tr("неизвестная функция «%1» (позиция %2)").arg(word).arg(callPos + 1);
        return nullptr;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
    Token m_tok;
    QString m_error;
    int m_depth = 0;
};

// ----- numbers: integers, exact four-decimal amounts, reals, in that order of promotion

enum class NumKind { None, Int, Dec, Real };
struct Num {
    NumKind kind = NumKind::None;
    qint64 i = 0;
    Money m;
    double d = 0;
    double toDouble() const { return kind == NumKind::Int ? double(i) : kind == NumKind::Dec ? m.toDouble() : d; }
    Money toMoney() const
    {
        return kind == NumKind::Int   ? Money::fromRaw(i * Money::Scale)
               : kind == NumKind::Dec ? m
                                      : Money::fromDouble(d);
    }
};

bool isTextType(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

// True for text that is present but has no characters. A null value gives false; the comparison
// code in evaluate treats the two cases separately.
bool isEmptyText(const QVariant &v)
{
    return !v.isNull() && isTextType(v) &&
           (v.typeId() == QMetaType::QString ? v.toString().isEmpty() : v.toByteArray().isEmpty());
}

// Maps a value to the number kind used by arithmetic, comparison, truth tests and sums; None means
// that it is no number. Booleans count as 1 and 0.
Num toNum(const QVariant &v)
{
    Num n;
    if (v.isNull())
        return n;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::Bool:
        n.kind = NumKind::Int;
        n.i = v.toLongLong();
        return n;
    // Goes to Real because the upper half of the unsigned range does not fit in qint64.
    case QMetaType::ULongLong:
        n.kind = NumKind::Real;
        n.d = v.toDouble();
        return n;
    case QMetaType::Double:
    case QMetaType::Float: {
        // Amounts read from the store come as reals; they are summed as exact amounts.
        const double d = v.toDouble();
        // The bound keeps the raw amount in 64 bits: 9e14 with four decimals is 9e18 units, just
        // below the limit of about 9.22e18. Infinities, NaN and larger values stay Real, as does
        // whatever Money::fromDouble refuses.
        bool ok = std::isfinite(d) && std::fabs(d) < 9e14;
        if (ok) {
            n.kind = NumKind::Dec;
            n.m = Money::fromDouble(d, &ok);
        }
        if (!ok) {
            n.kind = NumKind::Real;
            n.d = d;
        }
        return n;
    }
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<Money>()) {
        n.kind = NumKind::Dec;
        n.m = v.value<Money>();
        return n;
    }
    if (isTextType(v)) {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const qlonglong i = s.toLongLong(&ok);
        if (ok) {
            n.kind = NumKind::Int;
            n.i = i;
            return n;
        }
        const double d = s.toDouble(&ok);
        if (ok)
            return toNum(QVariant(d));
    }
    return n;
}

QVariant fromNum(const Num &n)
{
    switch (n.kind) {
    case NumKind::Int:
        return QVariant(qlonglong(n.i));
    case NumKind::Dec:
        return QVariant::fromValue(n.m);
    case NumKind::Real:
        return QVariant(n.d);
    case NumKind::None:
        break;
    }
    return {};
}

// Holds for text that reads as a number too, so '12' is numeric while '' and 'abc' are not.
bool isNumeric(const QVariant &v)
{
    return !v.isNull() && toNum(v).kind != NumKind::None;
}

// Handles Add, Sub, Mul and Div on already evaluated operands. Null comes back when neither side
// is a number and when the divisor is zero.
QVariant arith(Op op, const QVariant &va, const QVariant &vb)
{
    Num a = toNum(va), b = toNum(vb);
    if (a.kind == NumKind::None && b.kind == NumKind::None)
        return {};
    // A blank value counts as nought, so a missing quantity makes a sum of 0, not a hole.
    if (a.kind == NumKind::None)
        a.kind = NumKind::Int;
    if (b.kind == NumKind::None)
        b.kind = NumKind::Int;
    // Division stands apart from the promotion below: 6 / 3 gives the integer 2, but 7 / 2 gives
    // the real 3.5, and a division that involves an amount gives a real. A blank divisor has
    // become 0 by now and yields null.
    if (op == Op::Div) {
        const double db = b.toDouble();
        if (db == 0)
            return {};
        if (a.kind == NumKind::Int && b.kind == NumKind::Int && a.i % b.i == 0)
            return QVariant(qlonglong(a.i / b.i));
        return QVariant(a.toDouble() / db);
    }
    // Relies on the enumerators being declared in order of promotion: Int with Dec gives Dec, and
    // anything with Real gives Real.
    const NumKind k = std::max(a.kind, b.kind);
    Num r;
    r.kind = k;
    if (k == NumKind::Int) {
        bool over = false;
        switch (op) {
        case Op::Add:
            over = __builtin_add_overflow(a.i, b.i, &r.i);
            break;
        case Op::Sub:
            over = __builtin_sub_overflow(a.i, b.i, &r.i);
            break;
        default:
            over = __builtin_mul_overflow(a.i, b.i, &r.i);
            break;
        }
        if (!over)
            return fromNum(r);
        // On overflow r.i holds a wrapped value, so the result is worked out again from the
        // operands as a real: larger, but no longer exact to the last digit.
        r.kind = NumKind::Real;
        r.d = op == Op::Add   ? double(a.i) + double(b.i)
              : op == Op::Sub ? double(a.i) - double(b.i)
                              : double(a.i) * double(b.i);
        return fromNum(r);
    }
    if (k == NumKind::Dec) {
        const Money x = a.toMoney(), y = b.toMoney();
        r.m = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
        return fromNum(r);
    }
    const double x = a.toDouble(), y = b.toDouble();
    r.d = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    return fromNum(r);
}

QString plainText(const QVariant &v)
{
    return formatValue(v, ValueFormat());
}

// A date and maybe a time of day, read from a date value or from text in the
// store's form ("yyyy-MM-dd hh:mm:ss") or as the user writes it ("dd.MM.yyyy").
// Read by hand: going through local time would look up the time zone on every row.
struct Stamp {
    // A value with a date but no time compares as midnight, so a bare date equals the same date at
    // 00:00.
    QDate date;
    QTime time;
    bool hasTime = false;
    bool isValid() const { return date.isValid(); }
    int compare(const Stamp &o) const
    {
        if (date != o.date)
            return date < o.date ? -1 : 1;
        const QTime a = hasTime ? time : QTime(0, 0), b = o.hasTime ? o.time : QTime(0, 0);
        return a < b ? -1 : a > b ? 1 : 0;
    }
};

// Reads exactly n ASCII digits from `at`, or returns -1 if the text is too short or another
// character is among them. Signs and blanks are refused, which toInt would not do.
int digits(const QString &s, qsizetype at, int n)
{
    if (at + n > s.size())
        return -1;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = s[at + i];
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// Returns an invalid Stamp for whatever is not a date, and callers test isValid(). Text is told
// apart by its separators: dashes at 4 and 7 mean year first, dots at 2 and 5 mean day first.
Stamp asStamp(const QVariant &v)
{
    Stamp st;
    if (v.typeId() == QMetaType::QDate) {
        st.date = v.toDate();
        return st;
    }
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        st.date = dt.date();
        st.time = dt.time();
        st.hasTime = true;
        return st;
    }
    if (!isTextType(v))
        return st;
    const QString s = v.toString().trimmed();
    qsizetype rest = 0;
    if (s.size() >= 10 && s[4] == u'-' && s[7] == u'-') {
        st.date = QDate(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2));
        rest = 10;
    } else if (s.size() >= 10 && s[2] == u'.' && s[5] == u'.') {
        st.date = QDate(digits(s, 6, 4), digits(s, 3, 2), digits(s, 0, 2));
        rest = 10;
    }
    if (!st.date.isValid())
        return Stamp();
    if (rest == s.size())
        return st;
    // " hh:mm" or "Thh:mm", seconds optional; anything else is not a date.
    if ((s[rest] != u' ' && s[rest] != u'T') || s.size() < rest + 6 || s[rest + 3] != u':')
        return Stamp();
    // With `rest` at 10 the accepted lengths are 16 for hh:mm and 19 for hh:mm:ss. Any other
    // length, such as one with milliseconds, makes the whole text no date.
    const int h = digits(s, rest + 1, 2), m = digits(s, rest + 4, 2);
    int sec = 0;
    if (s.size() == rest + 9 && s[rest + 6] == u':')
        sec = digits(s, rest + 7, 2);
    else if (s.size() != rest + 6)
        return Stamp();
    st.time = QTime(h, m, sec);
    if (h < 0 || m < 0 || sec < 0 || !st.time.isValid())
        return Stamp();
    st.hasTime = true;
    return st;
}

// A short text written digit by digit into a fixed buffer: dates are formatted
// once a cell, and building them from QString::number would allocate for each part.
struct ShortText {
    // put() does not check the bounds, so whoever adds a longer form must keep within 48. The
    // longest text built now is a date, a blank and hh:mm, 16 characters for a four-digit year.
    char16_t buf[48];
    int n = 0;
    void put(char16_t c) { buf[n++] = c; }
    // `v` with leading noughts up to `width` digits; false (writing nothing) for a negative.
    bool padded(int v, int width)
    {
        if (v < 0)
            return false;
        char16_t digitsOf[12];
        int k = 0;
        // The digits come out lowest first, so they are parked here and written backwards.
        // do/while gives 0 its one digit: padded(0, 2) is 00 and padded(7, 2) is 07. A number
        // wider than `width` is not cut.
        do {
            digitsOf[k++] = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v > 0);
        for (int i = k; i < width; ++i)
            put(u'0');
        while (k > 0)
            put(digitsOf[--k]);
        return true;
    }
    QString text() const { return QString(reinterpret_cast<const QChar *>(buf), n); }
};

QString two(int v)
{
    return QString::number(v).rightJustified(2, u'0');
}

// An amount as Money::toText writes it (rounded half away from zero, a blank
// between thousands when `grouped`), built in one buffer: amounts are printed
// in every row of a bill, and toText builds several strings for each.
QString moneyText(Money m, int decimals, bool grouped)
{
    // Clamped because an amount has four decimals at most, and the two loops below split those
    // four between `div` and `p10`.
    decimals = std::clamp(decimals, 0, 4);
    uint64_t div = 1, p10 = 1;
    for (int i = decimals; i < 4; ++i)
        div *= 10;
    for (int i = 0; i < decimals; ++i)
        p10 *= 10;
    const int64_t r = m.raw();
    const bool neg = r < 0;
    // Adding one before negating keeps the smallest int64_t from overflowing, since its magnitude
    // has no signed counterpart.
    uint64_t a = neg ? uint64_t(-(r + 1)) + 1 : uint64_t(r);
    // Rounds the magnitude, hence half away from zero. Raw 12345678 with two decimals has div 100:
    // (12345678 + 50) / 100 = 123457, which splits into 1234 and 57 and prints as 1 234.57 when
    // grouped.
    a = (a + div / 2) / div;
    uint64_t whole = a / p10, frac = a % p10;
    char16_t buf[48];
    // The buffer is filled from its end, because division yields the lowest digit first; `n` is
    // the index of the first character written.
    int n = sizeof(buf) / sizeof(buf[0]);
    for (int i = 0; i < decimals; ++i, frac /= 10)
        buf[--n] = char16_t(u'0' + frac % 10);
    if (decimals > 0)
        buf[--n] = u'.';
    int digitsOut = 0;
    do {
        if (grouped && digitsOut > 0 && digitsOut % 3 == 0)
            buf[--n] = u' ';
        buf[--n] = char16_t(u'0' + whole % 10);
        whole /= 10;
        ++digitsOut;
    } while (whole > 0);
    // Tests the rounded value, so -0.004 at two decimals prints 0.00 without a minus, while -0.005
    // prints -0.01.
    if (neg && a != 0)
        buf[--n] = u'-';
    return QString(reinterpret_cast<const QChar *>(buf + n), qsizetype(sizeof(buf) / sizeof(buf[0])) - n);
}

} // namespace

// Returns the tree, owned by the caller, or null with the reason in `error` if one was passed.
// Empty text is an error, not an empty tree.
std::unique_ptr<ExprNode> parseExpression(const QString &text, QString *error)
{
    Parser p(text);
    return p.parseAll(error);
}

// Null, false, a numeric zero and empty text are false. Text is judged by its length alone, so '0'
// is true. A value that is neither text nor number, such as a date, is true.
bool isTruthy(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isTextType(v))
        return !v.toString().isEmpty();
    const Num n = toNum(v);
    switch (n.kind) {
    case NumKind::Int:
        return n.i != 0;
    case NumKind::Dec:
        return n.m.raw() != 0;
    case NumKind::Real:
        return n.d != 0;
    case NumKind::None:
        break;
    }
    return true;
}

// Returns -1, 0 or 1. Two nulls are equal, and null sorts before everything else. The ways to
// compare are tried in turn: as numbers, as dates, then as printed text.
int compareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    const bool textA = isTextType(a), textB = isTextType(b);
    // Two texts are compared as text even when both look like numbers, so '10' sorts before '9';
    // with 10 as a number on one side, it is the greater.
    if (!(textA && textB) && isNumeric(a) && isNumeric(b)) {
        const Num x = toNum(a), y = toNum(b);
        // Integers and amounts are compared as exact amounts; doubles are used just when one side
        // is Real.
        if (x.kind != NumKind::Real && y.kind != NumKind::Real) {
            const Money mx = x.toMoney(), my = y.toMoney();
            return mx < my ? -1 : mx > my ? 1 : 0;
        }
        const double dx = x.toDouble(), dy = y.toDouble();
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    }
    // Needs at least one side that is not text, so a date value can be matched with a date typed
    // as text. Two date texts go on to the plain comparison below.
    if (!textA || !textB) {
        const Stamp x = asStamp(a), y = asStamp(b);
        if (x.isValid() && y.isValid())
            return x.compare(y);
    }
    const int c = QString::compare(plainText(a), plainText(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Evaluates a node and its arguments recursively. The tree is not changed, so one parse can serve
// many rows, with `ctx` supplying what differs between them.
QVariant evaluate(const ExprNode &n, EvalContext &ctx)
{
    switch (n.op) {
    case Op::Const:
        return n.value;
    case Op::Name:
        return ctx.nameValue(n);
    case Op::Aggregate:
        return ctx.aggregateValue(n);
    case Op::Neg:
        // Negation is 0 - x and so follows the rules of arith: an amount stays exact, and the
        // negative of a null is 0.
        return arith(Op::Sub, QVariant(qlonglong(0)), evaluate(*n.args[0], ctx));
    case Op::Not:
        return !isTruthy(evaluate(*n.args[0], ctx));
    case Op::And:
        // The right side is skipped once the left one decides, and the result is a boolean, not
        // one of the operands.
        return isTruthy(evaluate(*n.args[0], ctx)) && isTruthy(evaluate(*n.args[1], ctx));
    case Op::Or:
        return isTruthy(evaluate(*n.args[0], ctx)) || isTruthy(evaluate(*n.args[1], ctx));
    case Op::If:
        // Just the chosen branch is evaluated, so the context is not asked for names in the other
        // one.
        return isTruthy(evaluate(*n.args[0], ctx)) ? evaluate(*n.args[1], ctx) : evaluate(*n.args[2], ctx);
    case Op::Concat:
        // A null prints as empty text, so joining it adds nothing and the result is text even for
        // two nulls.
        return plainText(evaluate(*n.args[0], ctx)) + plainText(evaluate(*n.args[1], ctx));
    case Op::Add: {
        const QVariant a = evaluate(*n.args[0], ctx), b = evaluate(*n.args[1], ctx);
        // "+" joins text when either side is text that is not a number.
        if ((isTextType(a) && !isNumeric(a) && !a.toString().isEmpty()) ||
            (isTextType(b) && !isNumeric(b) && !b.toString().isEmpty()))
            return plainText(a) + plainText(b);
        // Empty text does not force joining: '' + 5 is 5, and '2' + 3 is 5, whereas 'abc' + 5
        // gives abc5.
        return arith(Op::Add, a, b);
    }
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
        return arith(n.op, evaluate(*n.args[0], ctx), evaluate(*n.args[1], ctx));
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
        QVariant a = evaluate(*n.args[0], ctx), b = evaluate(*n.args[1], ctx);
        // To whoever writes a template a field never filled and a field cleared are
        // both empty: `Tel <> ''` hides the label for either.
        if (a.isNull() && isEmptyText(b))
            a = b;
        else if (b.isNull() && isEmptyText(a))
            b = a;
        if (a.isNull() != b.isNull() && (n.op == Op::Eq || n.op == Op::Ne))
            return n.op == Op::Ne;
        // For the ordering signs a null lies below any value, so an unfilled field < 0 is true.
        // This differs from arithmetic, where a null counts as 0.
        const int c = compareValues(a, b);
        switch (n.op) {
        case Op::Eq:
            return c == 0;
        case Op::Ne:
            return c != 0;
        case Op::Lt:
            return c < 0;
        case Op::Le:
            return c <= 0;
        case Op::Gt:
            return c > 0;
        default:
            return c >= 0;
        }
    }
    }
    return {};
}

// Takes the value of one row. m_rows counts each call, m_count the values that take part, and the
// latter is what count returns and avg divides by.
void Accumulator::add(const QVariant &v)
{
    ++m_rows;
    if (v.isNull())
        return;
    ++m_count;
    switch (m_agg) {
    case ExprNode::Agg::Count:
        return;
    case ExprNode::Agg::Min:
    case ExprNode::Agg::Max: {
        // The first value is taken as it is; later ones must be strictly better, so among equals
        // the earliest stays. The order is that of compareValues, so dates and text work as well.
        if (m_best.isNull()) {
            m_best = v;
            return;
        }
        const int c = compareValues(v, m_best);
        if ((m_agg == ExprNode::Agg::Min && c < 0) || (m_agg == ExprNode::Agg::Max && c > 0))
            m_best = v;
        return;
    }
    default:
        break;
    }
    const Num n = toNum(v);
    switch (n.kind) {
    case NumKind::Int:
        // On overflow the integer sum is no longer usable. m_anyDouble then makes result() take
        // m_doubleSum, which is why each branch that adds a number also keeps the real sum up to
        // date.
        if (__builtin_add_overflow(m_intSum, n.i, &m_intSum))
            m_anyDouble = true;
        m_doubleSum += double(n.i);
        break;
    case NumKind::Dec:
        m_anyDecimal = true;
        // Amounts and integers are summed apart and joined in result(). Adding 2 and then 1.50
        // leaves 2 in m_intSum and 1.50 in m_moneySum.
        m_moneySum = (Money::fromRaw(m_moneySum) + n.m).raw();
        m_doubleSum += n.m.toDouble();
        break;
    case NumKind::Real:
        m_anyDouble = true;
        m_doubleSum += n.d;
        break;
    case NumKind::None:
        --m_count; // text that is no number does not take part
        break;
    }
}

// Changes nothing, so it can be read between calls of add. With no values counted, count and sum
// give 0, while avg, min and max give null.
QVariant Accumulator::result() const
{
    switch (m_agg) {
    case ExprNode::Agg::Count:
        return QVariant(qlonglong(m_count));
    case ExprNode::Agg::Min:
    case ExprNode::Agg::Max:
        return m_best;
    default:
        break;
    }
    QVariant sum;
    // A single Real, or an integer overflow, makes the whole sum a real; otherwise one amount
    // makes it an amount, and pure integers stay an integer.
    if (m_anyDouble)
        sum = m_doubleSum;
    else if (m_anyDecimal)
        sum = QVariant::fromValue(Money::fromRaw(m_moneySum) + Money::fromRaw(m_intSum * Money::Scale));
    else
        sum = qlonglong(m_intSum);
    if (m_agg == ExprNode::Agg::Sum)
        return m_count == 0 ? QVariant(qlonglong(0)) : sum;
    if (m_count == 0)
        return {};
    if (m_anyDouble)
        return m_doubleSum / double(m_count);
    // Without reals the average goes back to Money, even for integers: the mean of 1 and 2 is the
    // amount 1.5.
    const Money total = m_anyDecimal ? sum.value<Money>() : Money::fromRaw(m_intSum * Money::Scale);
    return QVariant::fromValue(Money::fromDouble(total.toDouble() / double(m_count)));
}

// Reads money, date, datetime, number or number(n), in any letter case. `out` is reset first and
// may be partly filled when false is returned, so use it only after true.
bool parseFormat(const QString &text, ValueFormat &out)
{
    const QString f = text.trimmed().toLower();
    out = ValueFormat();
    if (f == u"money") {
        out.kind = ValueFormat::Kind::Money;
        out.decimals = 2;
        return true;
    }
    if (f == u"date") {
        out.kind = ValueFormat::Kind::Date;
        return true;
    }
    if (f == u"datetime") {
        out.kind = ValueFormat::Kind::DateTime;
        return true;
    }
    if (f.startsWith(u"number")) {
        // Skips the six letters of the word. `number (3)` is accepted because the rest is trimmed,
        // and a bare `number` keeps the default decimals of ValueFormat.
        QString rest = f.mid(6).trimmed();
        out.kind = ValueFormat::Kind::Number;
        if (rest.isEmpty())
            return true;
        if (!rest.startsWith(u'(') || !rest.endsWith(u')'))
            return false;
        bool ok = false;
        out.decimals = rest.mid(1, rest.size() - 2).trimmed().toInt(&ok);
        // An empty or non-numeric pair of brackets fails in toInt; the count of decimals must lie
        // in 0..10.
        return ok && out.decimals >= 0 && out.decimals <= 10;
    }
    return false;
}

// Prints a value for a cell or a text hole. A value that does not fit the format, such as a word
// under money or date, is printed as it stands, so bad data stays visible.
QString formatValue(const QVariant &v, const ValueFormat &format)
{
    // Most cells are text shown as it is.
    if (format.kind == ValueFormat::Kind::None && v.metaType() == QMetaType::fromType<QString>())
        return *static_cast<const QString *>(v.constData());
    if (v.isNull())
        return {};
    switch (format.kind) {
    case ValueFormat::Kind::Money:
    case ValueFormat::Kind::Number: {
        const Num n = toNum(v);
        if (n.kind == NumKind::None)
            return v.toString();
        if (format.kind == ValueFormat::Kind::Money && n.kind != NumKind::Real)
            return moneyText(n.toMoney(), 2, true);
        // moneyText knows four decimals at most, so a longer format goes through a double, like
        // values too large for an amount.
        if (n.kind == NumKind::Real || format.decimals > 4) {
            QString s = QString::number(n.toDouble(), 'f', format.decimals);
            if (format.kind == ValueFormat::Kind::Money) {
                const qsizetype dot = s.indexOf(u'.');
                // Inserts blanks from the right, so that positions further left stay valid. In
                // -1234567.00 the dot is at 8: a blank goes in at 5, then at 2, giving -1 234
                // 567.00. The bound of 1 for negatives keeps a blank from landing straight after
                // the minus.
                for (qsizetype i = (dot < 0 ? s.size() : dot) - 3; i > (s.startsWith(u'-') ? 1 : 0); i -= 3)
                    s.insert(i, u' ');
            }
            return s;
        }
        return moneyText(n.toMoney(), format.decimals, false);
    }
    case ValueFormat::Kind::Date:
    case ValueFormat::Kind::DateTime: {
        const Stamp st = asStamp(v);
        if (!st.isValid())
            return v.toString();
        int y = 0, m = 0, d = 0;
        st.date.getDate(&y, &m, &d);
        const bool withTime = format.kind == ValueFormat::Kind::DateTime;
        // A date without a time prints 00:00 under datetime, and the date format ignores a time
        // that is present.
        const int h = st.hasTime ? st.time.hour() : 0, min = st.hasTime ? st.time.minute() : 0;
        ShortText t;
        // padded() writes nothing for a negative number, so years below zero take the slower
        // QString way further down.
        if (y >= 0) {
            t.padded(d, 2);
            t.put(u'.');
            t.padded(m, 2);
            t.put(u'.');
            t.padded(y, 4);
            if (withTime) {
                t.put(u' ');
                t.padded(h, 2);
                t.put(u':');
                t.padded(min, 2);
            }
            return t.text();
        }
        QString out = two(d) + u'.' + two(m) + u'.' + QString::number(y).rightJustified(4, u'0');
        if (withTime)
            out += u' ' + two(h) + u':' + two(min);
        return out;
    }
    case ValueFormat::Kind::None:
        break;
    }
    // Values without a format. Here a date with a time shows seconds, unlike the datetime format,
    // which stops at minutes.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        bool ok = std::isfinite(d) && std::fabs(d) < 9e14;
        // A real that survives the trip to an amount and back unchanged is printed as that amount.
        // Others, such as 1 / 3, get 15 significant digits, few enough to leave out the noise of
        // binary fractions.
        const Money m = ok ? Money::fromDouble(d, &ok) : Money();
        if (ok && m.toDouble() == d)
            return m.toPlain();
        return QString::number(d, 'g', 15);
    }
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>().toPlain();
    return v.toString();
}

// Splits text into pieces in their order: `Sum: ${x|money} total` gives a literal, an expression
// with a format and another literal. On false, `error` gets the reason if it is not null, and
// `out` holds just the pieces finished before the bad hole.
bool parseTextHoles(const QString &text, std::vector<TextPiece> &out, QString *error)
{
    out.clear();
    QString literal;
    // Ends the current literal. Empty ones are dropped, so two holes side by side give two pieces
    // with nothing between them.
    auto flush = [&] {
        if (!literal.isEmpty()) {
            TextPiece p;
            p.literal = literal;
            out.push_back(std::move(p));
            literal.clear();
        }
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        // Must come before the test for a hole: `$${x}` prints ${x} literally, because both dollar
        // signs are used up here and the brace is then plain text. A single dollar sign before any
        // other character stays as it is.
        if (c == u'$' && i + 1 < text.size() && text[i + 1] == u'$') {
            literal += u'$';
            i += 2;
            continue;
        }
        if (!(c == u'$' && i + 1 < text.size() && text[i + 1] == u'{')) {
            literal += c;
            ++i;
            continue;
        }
        // Find the closing brace, skipping quoted text; the last '|' outside quotes starts the format.
        qsizetype j = i + 2, bar = -1;
        QChar quote;
        for (; j < text.size(); ++j) {
            const QChar d = text[j];
            // Inside quotes a brace or bar is plain text. A doubled quote closes and reopens at
            // once, so this scan agrees with the lexer without a case of its own.
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u'|') {
                bar = j;
            } else if (d == u'}') {
                break;
            }
        }
        if (j >= text.size()) {
            if (error)
                *error = QString::fromUtf8("нет «}» после «${» (знак %1)").arg(i + 1);
            return false;
        }
        // Without a bar the expression runs to the brace. It is passed untrimmed, so positions in
        // its error messages count from just after `${`, not from the start of the whole text.
        const QString exprText = text.mid(i + 2, (bar < 0 ? j : bar) - i - 2);
        TextPiece p;
        if (bar >= 0 && !parseFormat(text.mid(bar + 1, j - bar - 1), p.format)) {
            if (error)
                *error = QString::fromUtf8("неизвестный формат «%1»").arg(text.mid(bar + 1, j - bar - 1).trimmed());
            return false;
        }
        QString err;
        p.expr = parseExpression(exprText, &err);
        if (!p.expr) {
            if (error)
                *error = QString::fromUtf8("ошибка в выражении «%1»: %2").arg(exprText.trimmed(), err);
            return false;
        }
        // The literal gathered so far stands before this hole, so it has to be pushed first.
        flush();
        out.push_back(std::move(p));
        i = j + 1;
    }
    flush();
    return true;
}

} // namespace fb::report
