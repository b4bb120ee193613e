/*
 * Rewrites SQL in SQLite's style into text for PostgreSQL, and GLOB patterns into regular
 * expressions. tokenize() cuts the text up; Translator then marks cast types, collects aliases and
 * drops string constants from GROUP BY, after which run() walks the tokens once and rewrites
 * names, parameters and a few operators. A word may drop or mark tokens that come after it, so the
 * walk must go from front to back. finish() adds a RETURNING or ORDER BY tail where the
 * statement's shape allows it. Parameters that follow GLOB are reported beside the text, for their
 * values have to be regular expressions, as globAsRegex() makes them.
 */
#include "platform/db/postgresql/PgDialect.h"

#include <QSet>
#include <vector>

namespace fb {

namespace {

enum class Tok { Space, Comment, String, Bracketed, Quoted, Word, Named, Positional, Number, Other };

struct Token {
    Tok kind;
    QString text; // a name without its brackets or quotes; otherwise as written
};

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Each character is taken up by exactly one token, so text that no rule touches comes out as it
// went in, blanks and comments included. Strings, block comments and quoted names left open run to
// the end of the text.
std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto take = [&](Tok kind, qsizetype from, qsizetype to) { out.push_back({kind, s.mid(from, to - from)}); };
    while (i < n) {
        const QChar c = s[i];
        qsizetype j = i + 1;
        if (c.isSpace()) {
            while (j < n && s[j].isSpace())
                ++j;
            take(Tok::Space, i, j);
        } else if (c == u'-' && j < n && s[j] == u'-') {
            while (j < n && s[j] != u'\n')
                ++j;
            take(Tok::Comment, i, j);
        } else if (c == u'/' && j < n && s[j] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), j + 1);
            j = end < 0 ? n : end + 2;
            take(Tok::Comment, i, j);
        } else if (c == u'\'') {
            while (j < n) {
                if (s[j] == u'\'') {
                    // A doubled quote is a quote inside the string, so 'it''s' stays one token; a
                    // single one ends it.
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            take(Tok::String, i, j);
        } else if (c == u'[' || c == u'"' || c == u'`') {
            const QChar close = c == u'[' ? u']' : c;
            QString name;
            while (j < n) {
                if (s[j] == close) {
                    // A doubled quote stands for one in the name: "a""b" is read as a"b. A square
                    // bracket has no such escape, and the first ] ends the name.
                    if (close != u']' && j + 1 < n && s[j + 1] == close) {
                        name += close;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                name += s[j++];
            }
            out.push_back({c == u'[' ? Tok::Bracketed : Tok::Quoted, name});
        } else if (c == u':' && j < n && s[j] == u':') {
            // Tested before named parameters, or x::text would seem to hold a parameter called
            // text.
            take(Tok::Other, i, j + 1); // the server's own cast
            ++j;
        } else if (c == u':' && j < n && isWordStart(s[j])) {
            while (j < n && isWordChar(s[j]))
                ++j;
            out.push_back({Tok::Named, s.mid(i + 1, j - i - 1)});
        } else if (c == u'?') {
            while (j < n && s[j].isDigit())
                ++j;
            take(Tok::Positional, i, j);
        } else if (isWordStart(c)) {
            while (j < n && isWordChar(s[j]))
                ++j;
            take(Tok::Word, i, j);
        } else if (c.isDigit()) {
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'.'))
                ++j;
            take(Tok::Number, i, j);
        } else {
            take(Tok::Other, i, j);
        }
        i = j;
    }
    return out;
}

// Words that word() writes as typed, without looking them up as names. A column called Key or
// First is therefore given its stored spelling only where the SQL puts it in quotes or brackets.
const QSet<QString> &keywords()
{
    static const QSet<QString> k = {
        u"SELECT"_qs,  u"FROM"_qs,   u"WHERE"_qs,     u"AND"_qs,       u"OR"_qs,        u"NOT"_qs,    u"IN"_qs,
        u"IS"_qs,      u"NULL"_qs,   u"AS"_qs,        u"ON"_qs,        u"JOIN"_qs,      u"LEFT"_qs,   u"RIGHT"_qs,
        u"INNER"_qs,   u"OUTER"_qs,  u"CROSS"_qs,     u"FULL"_qs,      u"UNION"_qs,     u"ALL"_qs,    u"ORDER"_qs,
        u"BY"_qs,      u"GROUP"_qs,  u"HAVING"_qs,    u"DESC"_qs,      u"ASC"_qs,       u"LIMIT"_qs,  u"OFFSET"_qs,
        u"CASE"_qs,    u"WHEN"_qs,   u"THEN"_qs,      u"ELSE"_qs,      u"END"_qs,       u"CAST"_qs,   u"BETWEEN"_qs,
        u"LIKE"_qs,    u"EXISTS"_qs, u"DISTINCT"_qs,  u"INSERT"_qs,    u"INTO"_qs,      u"VALUES"_qs, u"UPDATE"_qs,
        u"SET"_qs,     u"DELETE"_qs, u"DEFAULT"_qs,   u"RETURNING"_qs, u"COLLATE"_qs,   u"ESCAPE"_qs, u"TRUE"_qs,
        u"FALSE"_qs,   u"WITH"_qs,   u"RECURSIVE"_qs, u"EXCEPT"_qs,    u"INTERSECT"_qs, u"USING"_qs,  u"NATURAL"_qs,
        u"BEGIN"_qs,   u"COMMIT"_qs, u"ROLLBACK"_qs,  u"SAVEPOINT"_qs, u"RELEASE"_qs,   u"TO"_qs,     u"NULLS"_qs,
        u"FIRST"_qs,   u"LAST"_qs,   u"ANY"_qs,       u"SOME"_qs,      u"PRIMARY"_qs,   u"KEY"_qs,    u"TABLE"_qs,
        u"EXPLAIN"_qs,
    };
    return k;
}

// PostgreSQL folds unquoted names to lower case, so a name that must keep its capitals goes out in
// quotes, with each quote inside it doubled.
QString quoted(const QString &name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString castType(const QString &type)
{
    // REAL and INTEGER are 4 bytes wide on the server, while SQLite's hold 8; the wider types keep
    // a cast from rounding a number or refusing a large one. Types outside this list pass as
    // written.
    const QString t = type.toUpper();
    if (t == u"REAL" || t == u"FLOAT" || t == u"DOUBLE")
        return QStringLiteral("double precision");
    if (t == u"INTEGER" || t == u"INT")
        return QStringLiteral("bigint");
    if (t == u"BLOB")
        return QStringLiteral("bytea");
    return type;
}

bool significant(const Token &t)
{
    return t.kind != Tok::Space && t.kind != Tok::Comment;
}

bool isWord(const Token &t, const char *upper)
{
    return t.kind == Tok::Word && t.text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
}

bool isOther(const Token &t, char c)
{
    return t.kind == Tok::Other && t.text.size() == 1 && t.text[0] == QLatin1Char(c);
}

// Tokens are known by their index in m_t, and m_sig, m_castType and m_globAt store such indexes. A
// token is therefore dropped by its flag in m_skip and never erased, which would shift the rest.
// The names are held by reference and must outlive the object.
class Translator {
public:
    Translator(const PgNames &names, const QString &sql) : m_names(names), m_t(tokenize(sql))
    {
        m_skip.assign(m_t.size(), false);
        for (size_t i = 0; i < m_t.size(); ++i)
            if (significant(m_t[i]))
                m_sig.push_back(i);
        // Casts come first: collectAliases() must know which words after AS are types, or the REAL
        // of CAST(x AS REAL) would be taken for an alias.
        markCasts();
        collectAliases();
        dropGroupConstants();
    }

    PgStatementText run()
    {
        PgStatementText out;
        QString sql;
        for (size_t i = 0; i < m_t.size(); ++i) {
            if (m_skip[i])
                continue;
            const Token &t = m_t[i];
            switch (t.kind) {
            case Tok::Bracketed:
                sql += name(t.text, true);
                break;
            case Tok::Quoted:
                sql += name(t.text, false, true);
                break;
            case Tok::Word:
                sql += word(i);
                break;
            // A name used again, in whatever letter case, gets its first number, while a ? takes a
            // new one: :a, ?, :A becomes $1, $2, $1. The empty entry in parameterNames holds the
            // place of the positional one.
            case Tok::Named: {
                const int n = namedNumber(t.text, out.parameterNames);
                markGlob(i, n, out);
                sql += u'$' + QString::number(n);
                break;
            }
            case Tok::Positional:
                out.parameterNames << QString();
                markGlob(i, int(out.parameterNames.size()), out);
                sql += u'$' + QString::number(out.parameterNames.size());
                break;
            default:
                sql += t.text;
            }
        }
        finish(sql, out);
        out.sql = sql.toUtf8();
        return out;
    }

private:
    // The significant token after token i, or null.
    const Token *next(size_t i, size_t *at = nullptr) const
    {
        for (size_t j = i + 1; j < m_t.size(); ++j)
            if (significant(m_t[j]) && !m_skip[j]) {
                if (at)
                    *at = j;
                return &m_t[j];
            }
        return nullptr;
    }

    // Marks the AS of every CAST(... AS type) and its type word.
    void markCasts()
    {
        // In CAST((SELECT a AS b) AS REAL) the inner parenthesis pushes false, so b is left to be
        // an alias; once it closes, the top is true again and REAL is marked.
        std::vector<bool> castParen; // one entry per open parenthesis
        for (size_t k = 0; k < m_sig.size(); ++k) {
            const Token &t = m_t[m_sig[k]];
            if (isOther(t, '(')) {
                castParen.push_back(k > 0 && isWord(m_t[m_sig[k - 1]], "CAST"));
            } else if (isOther(t, ')')) {
                if (!castParen.empty())
                    castParen.pop_back();
            } else if (isWord(t, "AS") && !castParen.empty() && castParen.back() && k + 1 < m_sig.size()) {
                m_castType.insert(m_sig[k + 1]);
            }
        }
    }

    // Names given with AS keep the spelling the text gives them.
    void collectAliases()
    {
        // Only queries and writes name things with AS; a script of definitions uses AS otherwise.
        const QString first = sigWord(0);
        if (first != u"SELECT" && first != u"INSERT" && first != u"UPDATE" && first != u"DELETE" && first != u"WITH")
            return;
        for (size_t k = 0; k + 1 < m_sig.size(); ++k) {
            if (!isWord(m_t[m_sig[k]], "AS") || m_castType.contains(m_sig[k + 1]))
                continue;
            const Token &a = m_t[m_sig[k + 1]];
            if (a.kind != Tok::Quoted && a.kind != Tok::Bracketed && a.kind != Tok::Word)
                continue;
            // The first spelling wins, and a name found in m_names.spelling is left to that entry.
            // With a AS Total and a later ORDER BY total, both are written "Total"; without quotes
            // the server would name the column total.
            const QString lower = a.text.toLower();
            if (!m_names.spelling.contains(lower) && !m_alias.contains(lower))
                m_alias.insert(lower, a.text);
        }
    }

    // The server refuses a constant in GROUP BY, and it groups nothing.
    void dropGroupConstants()
    {
        for (size_t k = 0; k + 1 < m_sig.size(); ++k) {
            if (!isWord(m_t[m_sig[k]], "GROUP") || !isWord(m_t[m_sig[k + 1]], "BY"))
                continue;
            // The items: runs of tokens between commas at this depth.
            size_t e = k + 2;
            int depth = 0;
            std::vector<std::pair<size_t, size_t>> items; // [first, last] in m_sig
            size_t first = e;
            for (; e < m_sig.size(); ++e) {
                const Token &t = m_t[m_sig[e]];
                if (isOther(t, '('))
                    ++depth;
                else if (isOther(t, ')')) {
                    // An unmatched closing parenthesis belongs to the subquery around the clause
                    // and ends the list.
                    if (depth == 0)
                        break;
                    --depth;
                } else if (depth == 0 && isOther(t, ',')) {
                    items.emplace_back(first, e - 1);
                    first = e + 1;
                } else if (depth == 0 &&
                           (isOther(t, ';') || isWord(t, "HAVING") || isWord(t, "ORDER") || isWord(t, "LIMIT") ||
                            isWord(t, "UNION") || isWord(t, "EXCEPT") || isWord(t, "INTERSECT"))) {
                    break;
                }
            }
            if (first < e)
                items.emplace_back(first, e - 1);
            std::vector<bool> drop(items.size(), false);
            size_t kept = 0;
            for (size_t n = 0; n < items.size(); ++n) {
                // Only an item that is a single string literal is dropped. A number stays, for
                // GROUP BY 1 means the first result column.
                drop[n] = items[n].first == items[n].second && m_t[m_sig[items[n].first]].kind == Tok::String;
                kept += drop[n] ? 0 : 1;
            }
            if (kept == items.size())
                continue;
            // Every separator goes, then the one before each kept item but the first comes back.
            for (size_t n = 0; n < items.size(); ++n) {
                if (n > 0)
                    skipRange(m_sig[items[n].first - 1], m_sig[items[n].first - 1]);
                if (drop[n])
                    for (size_t q = m_sig[items[n].first]; q <= m_sig[items[n].second]; ++q)
                        m_skip[q] = true;
            }
            bool keptOne = false;
            for (size_t n = 0; n < items.size(); ++n) {
                if (drop[n])
                    continue;
                // With a, 'x', b both commas were dropped; b gets its own back and the list reads
                // a, b. With 'x', a no kept item comes before a, so its comma stays out.
                if (keptOne)
                    skipRange(m_sig[items[n].first - 1], m_sig[items[n].first - 1], false);
                keptOne = true;
            }
            // With no item left the words GROUP BY go as well, as they cannot stand alone.
            if (kept == 0)
                skipRange(m_sig[k], m_sig[k + 1]);
        }
    }

    // A dropped token takes the blank after it along.
    void skipRange(size_t from, size_t to, bool skip = true)
    {
        for (size_t i = from; i <= to; ++i)
            m_skip[i] = skip;
        if (to + 1 < m_t.size() && m_t[to + 1].kind == Tok::Space)
            m_skip[to + 1] = skip;
    }

    QString name(const QString &text, bool bracketed, bool quotedAsIs = false) const
    {
        // The stored spelling comes first, then an alias of this text. An unknown name in brackets
        // is lowered to match what the server makes of the same name written bare: [Foo] becomes
        // "foo", and Foo is folded to foo. An unknown name in quotes keeps its capitals.
        const QString lower = text.toLower();
        if (const auto s = m_names.spelling.constFind(lower); s != m_names.spelling.cend())
            return quoted(*s);
        if (const auto a = m_alias.constFind(lower); a != m_alias.cend())
            return quoted(*a);
        if (quotedAsIs)
            return quoted(text);
        return bracketed ? quoted(lower) : text;
    }

    QString word(size_t i)
    {
        const Token &t = m_t[i];
        if (m_castType.contains(i))
            return castType(t.text);
        const QString upper = t.text.toUpper();
        if (upper == u"IS") {
            size_t at = 0;
            // The server's IS takes no parameter on its right, but IS NOT DISTINCT FROM does, and
            // it too treats two nulls as equal. So a IS :v becomes a IS NOT DISTINCT FROM $1, and
            // a IS NOT :v becomes a IS DISTINCT FROM $1, its NOT being dropped. IS NULL stays as
            // it is.
            const Token *n = next(i, &at);
            bool negated = false;
            if (n && isWord(*n, "NOT")) {
                negated = true;
                const size_t notAt = at;
                n = next(at, &at);
                if (n && (n->kind == Tok::Named || n->kind == Tok::Positional))
                    skipRange(notAt, notAt);
            }
            if (n && (n->kind == Tok::Named || n->kind == Tok::Positional))
                return negated ? QStringLiteral("IS DISTINCT FROM") : QStringLiteral("IS NOT DISTINCT FROM");
            return t.text;
        }
        if (upper == u"GLOB") {
            size_t at = 0;
            const Token *n = next(i, &at);
            if (n && (n->kind == Tok::Named || n->kind == Tok::Positional)) {
                // The pattern's token is remembered by index, as its parameter number is not known
                // until run() reaches it.
                m_globAt.insert(at);
                return QStringLiteral("~");
            }
            return t.text;
        }
        // A negative start counts from the end in SQLite but not on the server: substr(x, -4)
        // becomes right(x, 4).
        if (upper == u"SUBSTR" && lastCharacters(i))
            return QStringLiteral("right");
        if (keywords().contains(upper))
            return t.text;
        // A word before a parenthesis is a function and keeps its spelling, but in INSERT INTO
        // Card(a) the word is a table and must go through name().
        const Token *n = next(i);
        if (n && isOther(*n, '(') && !afterTableWord(i))
            return t.text; // a function
        return name(t.text, false);
    }

    void markGlob(size_t i, int number, PgStatementText &out) const
    {
        if (m_globAt.contains(i) && !out.globParameters.contains(number))
            out.globParameters << number;
    }

    // substr(x, -n) at token i: drops the minus sign, so that right(x, n) follows.
    bool lastCharacters(size_t i)
    {
        size_t at = 0;
        const Token *n = next(i, &at);
        if (!n || !isOther(*n, '('))
            return false;
        // Commas count only at depth 1: substr(f(a, b), -3) qualifies with its one outer comma,
        // while substr(x, -3, 2) has two and stays as it is. A parameter in place of the number
        // does not qualify either.
        int depth = 0;
        size_t comma = 0;
        int commas = 0;
        for (size_t j = at; j < m_t.size(); ++j) {
            const Token &t = m_t[j];
            if (isOther(t, '('))
                ++depth;
            else if (isOther(t, ')') && --depth == 0) {
                // Exactly: substr( x , - n )
                size_t minus = 0, number = 0, close = 0;
                // The calls fill minus, number and close in turn, each before the test that reads
                // it, so their order must stay. close != j means that something follows the
                // number.
                if (commas != 1 || !next(comma, &minus) || !isOther(m_t[minus], '-') || !next(minus, &number) ||
                    m_t[number].kind != Tok::Number || !next(number, &close) || close != j)
                    return false;
                m_skip[minus] = true;
                return true;
            } else if (depth == 1 && isOther(t, ',')) {
                comma = j;
                ++commas;
            }
        }
        return false;
    }

    // A name right after INTO, UPDATE, FROM or JOIN is a table, even before a parenthesis.
    bool afterTableWord(size_t i) const
    {
        for (size_t j = i; j-- > 0;) {
            if (!significant(m_t[j]))
                continue;
            return isWord(m_t[j], "INTO") || isWord(m_t[j], "UPDATE") || isWord(m_t[j], "FROM") ||
                   isWord(m_t[j], "JOIN");
        }
        return false;
    }

    int namedNumber(const QString &nm, QStringList &names) const
    {
        for (qsizetype k = 0; k < names.size(); ++k)
            if (!names[k].isEmpty() && names[k].compare(nm, Qt::CaseInsensitive) == 0)
                return int(k + 1);
        names << nm;
        return int(names.size());
    }

    // The significant words of the statement, for its shape.
    QString sigWord(size_t k) const
    {
        return k < m_sig.size() && m_t[m_sig[k]].kind == Tok::Word ? m_t[m_sig[k]].text.toUpper() : QString();
    }

    QString tableAt(size_t k) const
    {
        if (k >= m_sig.size())
            return {};
        const Token &t = m_t[m_sig[k]];
        if (t.kind != Tok::Quoted && t.kind != Tok::Bracketed && t.kind != Tok::Word)
            return {};
        return m_names.spelling.value(t.text.toLower());
    }

    bool anyWord(std::initializer_list<const char *> words) const
    {
        // Looks through the whole text, subqueries included, so an ORDER in an inner query also
        // keeps finish() from adding its own.
        for (const size_t i : m_sig)
            for (const char *w : words)
                if (isWord(m_t[i], w))
                    return true;
        return false;
    }

    // More than one statement: a script, run as written (its statements return nothing).
    bool isScript() const
    {
        // A semicolon at the very end makes no script, and one inside a string does not count,
        // being part of a String token.
        bool ended = false;
        for (const size_t i : m_sig) {
            if (isOther(m_t[i], ';'))
                ended = true;
            else if (ended)
                return true;
        }
        return false;
    }

    // An INSERT INTO a table with a known key gets RETURNING, and returnsKey tells the caller that
    // the key comes back as a result. A plain SELECT * from one table gets ORDER BY its key, since
    // the server promises no row order without one. An alias or a second table after the name
    // fails the test and leaves the text alone.
    void finish(QString &sql, PgStatementText &out) const
    {
        if (isScript())
            return;
        const QString first = sigWord(0);
        QString tail;
        if (first == u"INSERT" && sigWord(1) == u"INTO" && !anyWord({"RETURNING"})) {
            const QString table = tableAt(2);
            const QString key = m_names.key.value(table);
            if (!key.isEmpty()) {
                tail = QStringLiteral(" RETURNING ") + quoted(key);
                out.returnsKey = true;
            }
        } else if (first == u"SELECT" && m_sig.size() >= 4 && isOther(m_t[m_sig[1]], '*') && sigWord(2) == u"FROM" &&
                   (m_sig.size() == 4 || sigWord(4) == u"WHERE" || isOther(m_t[m_sig[4]], ';')) &&
                   !anyWord({"ORDER", "GROUP", "UNION", "JOIN", "LIMIT", "EXCEPT", "INTERSECT"})) {
            const QString key = m_names.key.value(tableAt(3));
            if (!key.isEmpty())
                tail = QStringLiteral(" ORDER BY ") + quoted(key);
        }
        if (tail.isEmpty())
            return;
        // Before a closing semicolon and the blanks around it.
        qsizetype end = sql.size();
        while (end > 0 && (sql[end - 1].isSpace() || sql[end - 1] == u';'))
            --end;
        sql = sql.left(end) + tail;
    }

    const PgNames &m_names;
    std::vector<Token> m_t;
    std::vector<size_t> m_sig; // indexes of the significant tokens
    std::vector<bool> m_skip;
    QSet<size_t> m_castType; // the type word of a CAST
    QSet<size_t> m_globAt;   // the parameter after a GLOB
    QHash<QString, QString> m_alias;
};

} // namespace

// GLOB must match the whole value, while ~ is content with a part of it, hence the ^ and $ around
// the result. A.b* becomes ^A\.b.*$ and [0-9]? becomes ^[0-9].$
QString globAsRegex(const QString &glob)
{
    // Every character that is not a letter or a digit is escaped: a backslash before
    // it means the character itself, inside a set as well.
    auto literal = [](QString &out, QChar c) {
        // Letters and digits must stay bare, as a backslash gives many of them a meaning of their
        // own, such as \d for a digit.
        if (!c.isLetterOrNumber())
            out += u'\\';
        out += c;
    };
    QString r = QStringLiteral("^");
    const qsizetype n = glob.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = glob[i];
        if (c == u'*') {
            r += QStringLiteral(".*");
        } else if (c == u'?') {
            r += u'.';
        } else if (c == u'[') {
            qsizetype j = i + 1;
            const bool negated = j < n && glob[j] == u'^';
            if (negated)
                ++j;
            // A ] first in the set is one of its characters.
            const qsizetype close = glob.indexOf(u']', j + 1);
            // For [abc no end is found and the bracket is written as \[ with abc after it. In []a]
            // the search starts past the first ], so the set holds ] and a.
            if (j >= n || close < 0) {
                literal(r, c); // no set without its end: the bracket itself
                continue;
            }
            r += negated ? QStringLiteral("[^") : QStringLiteral("[");
            // A - at either end of the set is a plain character: [a-c] stays a range, while [a-]
            // becomes [a\-].
            for (qsizetype k = j; k < close; ++k) {
                const QChar m = glob[k];
                // A - between two characters is a range, as in the engine's GLOB.
                if (m == u'-' && k > j && k + 1 < close)
                    r += m;
                else
                    literal(r, m);
            }
            r += u']';
            i = close;
        } else {
            literal(r, c);
        }
    }
    return r + u'$';
}

PgStatementText PgDialect::translate(const QString &sql) const
{
    return Translator(m_names, sql).run();
}

} // namespace fb
