#include "platform/widgets/DBMemo.h"

#include <QScopedValueRollback>
#include <QTextCursor>

namespace fb {

namespace {

// The editor makes a line of each CR and each LF, so a stored CR LF would show an empty line.
QString normalized(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

} // namespace

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent), m_link(new FieldLink(this))
{
    connect(m_link, &FieldLink::changed, this, [this] { refresh(); });
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::userEdited);
    refresh(true);
}

void DBMemo::setDataField(DataSource *ds, const QString &field)
{
    m_link->setField(ds, field);
    refresh(true);
}

void DBMemo::refresh(bool force)
{
    setReadOnly(!m_link->canModify());
    if (m_link->isWriting())
        return;
    const QString t = m_link->text();
    if (!force && t == m_shown)
        return; // nothing new from the set: keep the cursor where the user has it
    m_shown = t;
    if (toPlainText() != normalized(t))
        show(t);
}

void DBMemo::show(const QString &text)
{
    QScopedValueRollback<bool> applying(m_applying, true);
    setPlainText(normalized(text));
}

void DBMemo::userEdited()
{
    if (m_applying)
        return;
    const QString typed = toPlainText();
    const FieldDef *f = m_link->field();
    QVariant v;
    if (!m_link->canModify() || !f || !textToValue(*f, typed, v) || !m_link->write(v)) {
        refresh(true); // refused: the stored text comes back
        return;
    }
    m_shown = m_link->text();
    if (normalized(m_shown) != typed) { // cut to the field's size
        const int pos = textCursor().position();
        show(m_shown);
        QTextCursor c = textCursor();
        c.setPosition(qMin(pos, int(m_shown.size())));
        setTextCursor(c);
    }
}

} // namespace fb
