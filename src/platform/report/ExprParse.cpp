/*
 * Builds expression trees from text and splits a template's text into literal pieces and holes.
 * The Parser looks one token ahead: next() replaces m_tok, and a rule consumes what it accepts and
 * leaves the following token current. The rules call each other from the loosest binding to the
 * tightest (or, and, not, comparison, sum, product, sign, primary), and brackets and call
 * arguments start again at parseOr. A failure travels up as a null pointer with its message in
 * m_error, which parseAll hands out. parseTextHoles finds the bounds of a hole, then gives its
 * format to parseFormat and the rest to parseExpression.
 */
#include "platform/report/Expression.h"

#include "platform/dataset/Money.h"

// Reading expressions: the lexer and the recursive-descent parser into a tree, and the
// text holes ("${expr|format}") of a template's text.

using namespace Qt::StringLiterals;

namespace fb::report {

namespace {

using Op = ExprNode::Op;

// `text` is the source as written, used for comparisons and messages; `value` is filled for
// literals only; `pos` counts from 0.
struct Token {
    enum class Kind { End, Number, String, Ident, Sym };
    Kind kind = Kind::End;
    QString text;
    QVariant value;
    int pos = 0;
};

class Parser {
public:
    explicit Parser(const QString &text) : m_text(text) {}

    std::unique_ptr<ExprNode> parseAll(QString *error)
    {
        // Loads the first token, since a rule expects its token to be current on entry.
        next();
        auto n = parseOr();
        // A rule simply stops at a token it can't use, so leftovers are caught here: in "1 2" the
        // tree for 1 is complete but 2 remains.
        if (n && m_tok.kind != Token::Kind::End)
            fail(u"лишний текст «%1»"_s.arg(m_tok.text));
        // The lexer can fail on the token after a complete tree, so m_error decides and not the
        // pointer alone. `error` is left untouched on success.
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
        // The first message wins, because rules further up may fail again on the way out.
        // Positions are shown counting from 1.
        if (m_error.isEmpty())
            m_error = u"%1 (позиция %2)"_s.arg(what).arg(m_tok.pos + 1);
    }

    void next()
    {
        const QString &s = m_text;
        while (m_pos < s.size() && s[m_pos].isSpace())
            ++m_pos;
        m_tok = Token();
        m_tok.pos = int(m_pos);
        // At the end the token keeps its default kind, End, and further calls give the same.
        if (m_pos >= s.size())
            return;
        const QChar c = s[m_pos];
        if (c.isDigit()) {
            readNumber();
            return;
        }
        if (c == u'\'' || c == u'"') {
            readString(c);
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
        // These are tried before the single signs, or "<=" would come out as "<" and "=".
        static const char *const two[] = {"<=", ">=", "<>", "!=", "=="};
        for (const char *t : two) {
            if (s.mid(m_pos, 2) == QLatin1String(t)) {
                m_tok.kind = Token::Kind::Sym;
                m_tok.text = QLatin1String(t);
                m_pos += 2;
                return;
            }
        }
        if (QStringLiteral("+-*/&=<>(),.").contains(c)) {
            m_tok.kind = Token::Kind::Sym;
            m_tok.text = c;
            ++m_pos;
            return;
        }
        // The sign becomes a symbol that no rule asks for, so parsing stops at it, and the jump to
        // the end leaves nothing more to read.
        m_tok.kind = Token::Kind::Sym;
        m_tok.text = c;
        fail(u"непонятный знак «%1»"_s.arg(c));
        m_pos = s.size();
    }

    // A number: whole, an exact amount, or a real.
    void readNumber()
    {
        const QString &s = m_text;
        qsizetype e = m_pos;
        while (e < s.size() && s[e].isDigit())
            ++e;
        bool decimal = false;
        // The point belongs to the number only when a digit follows: "1." is the number 1 and then
        // a separate "." symbol.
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
        // A whole number too big for qlonglong also arrives here and, having no point, becomes a
        // double. So 12 is a qlonglong, 12.5 a Money and 12.34567 a double; an amount that Money
        // refuses ends as a double too.
        if (!ok) {
            // Up to four decimals is an exact amount; anything longer stays a real.
            const qsizetype dot = m_tok.text.indexOf(u'.');
            if (dot >= 0 && m_tok.text.size() - dot - 1 <= 4) {
                const Money m = Money::fromString(m_tok.text, &ok);
                if (ok)
                    m_tok.value = QVariant::fromValue(m);
            }
            if (!ok)
                m_tok.value = m_tok.text.toDouble();
        }
    }

    // A string in `quote`s.
    void readString(QChar quote)
    {
        const QString &s = m_text;
        QString out;
        // The other kind of quote is an ordinary character inside, and a backslash has no special
        // meaning. `value` gets the content, while `text` keeps the quotes for messages.
        qsizetype i = m_pos + 1;
        for (;;) {
            if (i >= s.size()) {
                m_tok.kind = Token::Kind::Sym;
                m_tok.text = quote;
                fail(u"незакрытая строка"_s);
                m_pos = s.size();
                return;
            }
            if (s[i] == quote) {
                if (i + 1 < s.size() && s[i + 1] == quote) { // a doubled quote is the quote itself
                    out += quote;
                    i += 2;
                    continue;
                }
                break;
            }
            out += s[i++];
        }
        m_tok.kind = Token::Kind::String;
        m_tok.text = s.mid(m_pos, i + 1 - m_pos);
        m_tok.value = out;
        m_pos = i + 1;
    }

    bool isSym(const char *t) const { return m_tok.kind == Token::Kind::Sym && m_tok.text == QLatin1String(t); }
    bool isWord(const char *w) const
    {
        // Keywords match in any case. The lexer gives them as plain identifiers, and it is the
        // rules that ask for them where they may stand.
        return m_tok.kind == Token::Kind::Ident && m_tok.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }

    // Takes over its operands: args[0] is the left or only one, args[1] the right one when there
    // are two.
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
        // The count goes up on entry and the destructor takes it back on every return. The
        // constructor can't stop the rule, so the rule has to test m_error right after it. A
        // bracket passes parseNot and parseUnary and so costs two: 99 nested brackets reach 200
        // and still parse, one more fails.
        Parser &p;
        explicit Depth(Parser &pp) : p(pp)
        {
            if (++p.m_depth > 200)
                p.fail(QString::fromUtf8("слишком глубокая вложенность"));
        }
        ~Depth() { --p.m_depth; }
    };

    std::unique_ptr<ExprNode> parseOr()
    {
        auto a = parseAnd();
        // Each turn makes the tree so far the left operand, so "a or b or c" becomes (a or b) or
        // c. The other operator loops group the same way.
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
    // "not" binds looser than a comparison: "not a = b" negates the whole of a = b. It calls
    // itself, so "not not a" is accepted.
    std::unique_ptr<ExprNode> parseNot()
    {
        Depth guard(*this);
        if (!m_error.isEmpty())
            return nullptr;
        if (isWord("not")) {
            next();
            auto a = parseNot();
            return a ? make(Op::Not, std::move(a)) : nullptr;
        }
        return parseCompare();
    }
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
        // One comparison at most and no loop: "1 < 2 < 3" stops at the second "<", which parseAll
        // then reports as extra text.
        for (const auto &o : ops) {
            if (isSym(o.sym)) {
                next();
                auto b = parseAdd();
                return b ? make(o.op, std::move(a), std::move(b)) : nullptr;
            }
        }
        return a;
    }
    std::unique_ptr<ExprNode> parseAdd()
    {
        auto a = parseMul();
        // "&" stands on one level with "+" and "-", so "a & b + 1" joins first and then adds.
        // Grouping from the left makes 10 - 3 - 2 come to 5.
        while (a && (isSym("+") || isSym("-") || isSym("&"))) {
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
    // A sign binds tighter than "*" and "/", so -2 * 3 is (-2) * 3, and it may also follow an
    // operator, as in 2 * -3. A plus leaves no node in the tree.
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
        if (isSym("+")) {
            next();
            return parseUnary();
        }
        return parsePrimary();
    }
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
                fail(u"нет закрывающей скобки"_s);
                return nullptr;
            }
            next();
            return a;
        }
        if (m_tok.kind == Token::Kind::Ident) {
            // These words are literals before they can be names, but after a dot they are still
            // taken as field names. For null the node's value is left unset.
            if (isWord("true") || isWord("false") || isWord("null")) {
                auto n = std::make_unique<ExprNode>();
                if (!isWord("null"))
                    n->value = isWord("true");
                next();
                return n;
            }
            // Copied because next() overwrites m_tok. The token after the word decides what it is:
            // only with "(" is it a function, so a field may be called sum.
            const QString word = m_tok.text;
            next();
            if (isSym("("))
                return parseCall(word);
            auto n = std::make_unique<ExprNode>();
            n->op = Op::Name;
            n->name = word;
            // "goods.price" gives dataSet "goods" and name "price"; without a dot dataSet stays as
            // the node was made. Only one dot is taken, so in "a.b.c" the second is left over as
            // an error.
            if (isSym(".")) {
                next();
                if (m_tok.kind != Token::Kind::Ident) {
                    fail(u"после «%1.» нужно имя поля"_s.arg(word));
                    return nullptr;
                }
                n->dataSet = word;
                n->name = m_tok.text;
                next();
            }
            return n;
        }
        if (m_tok.kind == Token::Kind::End)
            fail(u"выражение оборвано"_s);
        else
            fail(u"неожиданное «%1»"_s.arg(m_tok.text));
        return nullptr;
    }

    std::unique_ptr<ExprNode> parseCall(const QString &word)
    {
        // The word is already consumed, so this is the place of the bracket: an unknown function
        // in "foo(1)" is reported at position 4.
        const int callPos = m_tok.pos;
        next(); // (
        std::vector<std::unique_ptr<ExprNode>> args;
        // Empty brackets give no arguments. After a comma another argument must follow, so
        // "max(a,)" fails in parseOr at the closing bracket.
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
            fail(u"нет закрывающей скобки"_s);
            return nullptr;
        }
        next();
        auto n = std::make_unique<ExprNode>();
        n->args = std::move(args);
        const QString f = word.toLower();
        // Sets m_error directly instead of through fail(), which would give the position of the
        // token after the call.
        auto wantArgs = [&](int lo, int hi) {
            if (int(n->args.size()) < lo || int(n->args.size()) > hi) {
                m_error = u"неверное число аргументов у %1 (позиция %2)"_s.arg(word).arg(callPos + 1);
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
                // count may stand with empty brackets; the other totals need exactly one argument.
                if (!wantArgs(a.agg == ExprNode::Agg::Count ? 0 : 1, 1))
                    return nullptr;
                // The whole argument tree is walked, so a total hidden deeper, as in sum(if(a,
                // count(), 0)), is refused as well. Totals side by side, as in sum(a) + max(b),
                // are fine.
                bool nested = false;
                for (const auto &arg : n->args)
                    forEachNode(*arg, [&](const ExprNode &x) { nested = nested || x.op == Op::Aggregate; });
                if (nested) {
                    m_error = u"итог внутри итога в %1 (позиция %2)"_s.arg(word).arg(callPos + 1);
                    return nullptr;
                }
                return n;
            }
        }
        m_error = u"неизвестная функция «%1» (позиция %2)"_s.arg(word).arg(callPos + 1);
        return nullptr;
    }

    // A reference and not a copy: the text must outlive the parser, which holds in parseExpression
    // because the parser ends with the call.
    const QString &m_text;
    qsizetype m_pos = 0;
    Token m_tok;
    QString m_error;
    int m_depth = 0;
};

} // namespace

std::unique_ptr<ExprNode> parseExpression(const QString &text, QString *error)
{
    Parser p(text);
    return p.parseAll(error);
}

// On false `out` holds the pieces finished before the bad hole, so it is of use only after true.
// `error` may be null.
bool parseTextHoles(const QString &text, std::vector<TextPiece> &out, QString *error)
{
    out.clear();
    QString literal;
    // Ends the run of plain text collected so far; an empty run adds no piece, so adjacent holes
    // have nothing between them.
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
        // Checked before "${", so "$${x}" comes out as the plain text ${x}. A "$" followed by
        // anything else is kept as it is.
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
            // Only the quote that opened the text closes it. A doubled quote closes and reopens at
            // once, which leaves the same state as the lexer's reading of it.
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
        // An unclosed quote ends up here too, since it hides the closing brace. The position is
        // that of the "$", counted from 1.
        if (j >= text.size()) {
            if (error)
                *error = QString::fromUtf8("нет «}» после «${» (знак %1)").arg(i + 1);
            return false;
        }
        // For "${a|date}" at 0 the bar is at 3 and the brace at 8: the expression is one character
        // from 2, the format four characters from 4.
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
        // The text before the hole has to go out first, to keep the pieces in the order of the
        // template.
        flush();
        out.push_back(std::move(p));
        i = j + 1;
    }
    // Text after the last hole, or a template without holes, is still waiting in `literal`.
    flush();
    return true;
}

} // namespace fb::report
