#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace fb::report {

// One node of a parsed expression. The tree is data only: evaluating it reads
// names and aggregates through an EvalContext and can do nothing else.
struct ExprNode {
    enum class Op {
        Const,
        Name, // `name` or `ds.name`
        Neg,
        Not,
        Add,
        Sub,
        Mul,
        Div,
        Concat,
        Eq,
        Ne,
        Lt,
        Le,
        Gt,
        Ge,
        And,
        Or,
        If,
        Aggregate
    };
    enum class Agg { Sum, Count, Avg, Min, Max };

    Op op = Op::Const;
    QVariant value;  // Const
    QString dataSet; // Name: the qualifier, empty for a bare name
    QString name;    // Name
    Agg agg = Agg::Sum;
    std::vector<std::unique_ptr<ExprNode>> args;

    // Filled when a report binds the expression to its data sets.
    enum class Bind { None, Field, Builtin, Handler };
    mutable Bind bind = Bind::None;
    mutable int bindSet = -1;   // Field: data set index; Builtin: which one
    mutable int bindField = -1; // Field: field index
};

// Parses `text`. On failure returns null and sets `error` (with the position).
std::unique_ptr<ExprNode> parseExpression(const QString &text, QString *error);

// Walks a tree, calling `f` for every node, outer nodes first.
template <class F> void forEachNode(const ExprNode &n, F &&f)
{
    f(n);
    for (const auto &a : n.args)
        forEachNode(*a, f);
}

// What an expression reads while it is evaluated.
class EvalContext {
public:
    virtual ~EvalContext() = default;
    virtual QVariant nameValue(const ExprNode &node) = 0;
    virtual QVariant aggregateValue(const ExprNode &node) = 0;
};

QVariant evaluate(const ExprNode &node, EvalContext &ctx);

// Folding of aggregate values, used by the pre-pass: feed the argument's value row by row.
class Accumulator {
public:
    explicit Accumulator(ExprNode::Agg agg) : m_agg(agg) {}
    void add(const QVariant &v);
    void addRow() // count() without an argument counts rows
    {
        ++m_rows;
        ++m_count;
    }
    QVariant result() const;

private:
    ExprNode::Agg m_agg;
    qint64 m_count = 0;
    qint64 m_rows = 0;
    qint64 m_intSum = 0;
    qint64 m_moneySum = 0; // raw four-decimal amount
    bool m_anyDecimal = false;
    bool m_anyDouble = false;
    double m_doubleSum = 0;
    QVariant m_best;
};

// ----- values
bool isTruthy(const QVariant &v);
// -1, 0, 1; NULL sorts first.
int compareValues(const QVariant &a, const QVariant &b);

// ----- formats of text holes
struct ValueFormat {
    enum class Kind { None, Money, Number, Date, DateTime };
    Kind kind = Kind::None;
    int decimals = 0;
};
// "money", "number(2)", "date", "datetime"; false for anything else.
bool parseFormat(const QString &text, ValueFormat &out);
QString formatValue(const QVariant &v, const ValueFormat &format);

// A text with ${expr} and ${expr|format} holes.
struct TextPiece {
    QString literal; // used when expr is null
    std::unique_ptr<ExprNode> expr;
    ValueFormat format;
};
bool parseTextHoles(const QString &text, std::vector<TextPiece> &out, QString *error);

} // namespace fb::report
