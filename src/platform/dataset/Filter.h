#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace fb {

// A parsed filter text: comparisons of a field with a literal ("slf=0",
// "Nm = 'Иванов'", "Qnt > 1.5"), joined by AND, OR, NOT and parentheses.
struct FilterNode {
    enum Kind { And, Or, Not, Compare, IsNull, NotNull } kind = Compare;
    QString field;
    QString op; // = <> < > <= >=
    QVariant literal;
    std::vector<std::shared_ptr<FilterNode>> children;

    bool eval(const std::function<QVariant(const QString &)> &value) const;
};

// Throws DbError with a readable message for a text it cannot parse.
std::shared_ptr<FilterNode> parseFilter(const QString &text);
// Names of the fields a filter uses.
void filterFields(const FilterNode &n, std::vector<QString> &out);
// Compares two values the way the store orders them: NULL, numbers, text, bytes. -1, 0, 1.
int compareValues(const QVariant &a, const QVariant &b);

} // namespace fb
