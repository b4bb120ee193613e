#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace fb {

// The names a server store has: every table and column of the program's schema
// as the server spells them, found by their lower-case form, and each table's key.
struct PgNames {
    QHash<QString, QString> spelling; // lower-case name -> stored spelling
    QHash<QString, QString> key;      // stored table name -> its identity key column

    void add(const QString &name) { spelling.insert(name.toLower(), name); }
};

// One SQL text of the program as the server takes it.
struct PgStatementText {
    QByteArray sql;
    // The name of each $n (1-based at index n-1) without its ':'; empty for a '?'.
    QStringList parameterNames;
    // For an INSERT into a table with a key: the key comes back through RETURNING
    // and is not a row of the statement's own.
    bool returnsKey = false;
    // The $n (1-based) that a GLOB matches: the server compares with a regular
    // expression, so their patterns are bound as one (globAsRegex()).
    QList<int> globParameters;
};

// A GLOB pattern as the server's regular expression with the same meaning: * any run,
// ? one character, [...] one of a set ([^...] none of it), anything else itself, and
// the whole text must match.
QString globAsRegex(const QString &glob);

// Translates the program's SQL texts (written for the embedded store) into the
// server's dialect. The rules:
//  - every identifier, in [brackets], "quotes" or bare, that names a table or column
//    of the store (in any letter case) becomes that name quoted as the server spells
//    it, so TmcMv and TMCMv reach the same table; names given with AS in the text
//    itself are kept as written there, so result columns keep the program's names;
//    other bracketed names become quoted lower-case names, which equal the server's
//    folding of the same name written bare; other double-quoted names stay as written;
//  - :name parameters become $n, a name used again keeps its number; ? takes the next;
//  - x IS ? becomes x IS NOT DISTINCT FROM $n (and IS NOT ? IS DISTINCT FROM);
//  - x GLOB ? becomes x ~ $n, its pattern bound as a regular expression;
//  - substr(x, -n), the last n characters, becomes right(x, n);
//  - CAST(... AS REAL) is double precision, AS INTEGER bigint, AS BLOB bytea;
//  - string constants in GROUP BY are dropped (they group nothing);
//  - an INSERT into a table with a key returns the key;
//  - a plain "select * from T [where ...]" of one table, with no order of its own,
//    is ordered by T's key: the embedded store returns such rows in key order and
//    the table sets of the program show them so.
class PgDialect {
public:
    explicit PgDialect(PgNames names = {}) : m_names(std::move(names)) {}
    const PgNames &names() const { return m_names; }
    PgStatementText translate(const QString &sql) const;

private:
    PgNames m_names;
};

} // namespace fb
