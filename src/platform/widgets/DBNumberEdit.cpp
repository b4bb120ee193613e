/*
 * Builds a right-aligned number box on DBEdit: a validator picked by field type limits what can be
 * typed, a bound box takes its text from the link and its parsing from the base class, and an
 * unbound one goes through Money in both directions.
 */
#include "platform/widgets/DBNumberEdit.h"

#include "platform/dataset/Money.h"

#include <QRegularExpressionValidator>

namespace fb {

DBNumberEdit::DBNumberEdit(QWidget *parent) : DBEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    refresh(true);
}

bool DBNumberEdit::isInteger() const
{
    const FieldDef *f = m_link->field();
    return f && f->type == FieldType::Integer;
}

void DBNumberEdit::followField()
{
    // Keys that can never make a number are refused as they are typed.
    const int kind = isInteger() ? 1 : 0;
    // m_validatorKind starts at -1, so the first call installs a validator; later calls do so only
    // when the field turns from integer to non-integer or back.
    if (kind == m_validatorKind)
        return;
    m_validatorKind = kind;
    const QString pattern = kind ? QStringLiteral("[-+]?\\d*") : QStringLiteral("[-+]?[\\d \\x{00A0}]*([.,]\\d*)?");
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

void DBNumberEdit::setValue(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        setUnboundValue(QVariant());
    else
        setUnboundValue(Money::fromVariant(v).toDouble());
}

QString DBNumberEdit::valueText() const
{
    if (m_link->isBound())
        return m_link->text();
    const QVariant v = currentValue();
    if (v.isNull() || !v.isValid())
        return QString();
    const Money m = Money::fromVariant(v);
    if (m.raw() % 100 == 0)
        return m.toText(2);
    QString t = m.toText(4);
    // One of the last two decimals is non-zero here, so the loop stops before the point: 12.3450
    // becomes 12.345.
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    return t;
}

bool DBNumberEdit::parse(const QString &text, QVariant &out) const
{
    if (m_link->isBound())
        return DBEdit::parse(text, out);
    out = QVariant();
    if (text.trimmed().isEmpty())
        return true;
    bool ok = false;
    const Money m = Money::fromString(text, &ok);
    if (ok)
        out = m.toDouble();
    return ok;
}

} // namespace fb
