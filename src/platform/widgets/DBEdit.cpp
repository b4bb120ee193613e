#include "platform/widgets/DBEdit.h"

#include <QFocusEvent>

namespace fb {

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), m_link(new FieldLink(this))
{
    connect(m_link, &FieldLink::changed, this, [this] { refresh(); });
    connect(this, &QLineEdit::textEdited, this, &DBEdit::userEdited);
    connect(this, &QLineEdit::returnPressed, this, &DBEdit::finishEditing);
}

void DBEdit::setDataField(DataSource *ds, const QString &field)
{
    m_link->setField(ds, field);
    refresh(true);
}

QString DBEdit::valueText() const
{
    if (m_link->isBound())
        return m_link->text();
    return m_value.isNull() ? QString() : m_value.toString();
}

bool DBEdit::parse(const QString &text, QVariant &out) const
{
    if (const FieldDef *f = m_link->field())
        return textToValue(*f, text, out);
    out = text.isEmpty() ? QVariant() : QVariant(text);
    return true;
}

void DBEdit::setUnboundValue(const QVariant &v)
{
    m_value = v;
    refresh(true);
}

void DBEdit::refresh(bool force)
{
    followField();
    if (m_link->isBound())
        setReadOnly(!m_link->canModify());
    if (m_link->isWriting())
        return; // our own write: userEdited settles the text
    const QString t = valueText();
    // Nothing new from the set (another field changed, a state change): keep what the user is typing.
    if (!force && t == m_shown)
        return;
    m_shown = t;
    m_pending = false;
    if (text() != t)
        setText(t);
}

void DBEdit::userEdited(const QString &typed)
{
    QVariant v;
    const bool ok = parse(typed, v);
    m_pending = !ok;
    if (!m_link->isBound()) {
        if (ok) {
            m_value = v;
            m_shown = valueText();
            unboundEdited();
        }
        return;
    }
    if (!m_link->canModify()) {
        refresh(true);
        return;
    }
    // Typing starts editing even while the text is no value yet.
    if (!(ok ? m_link->write(v) : m_link->startEdit())) {
        refresh(true); // refused: the stored value comes back
        return;
    }
    if (!ok)
        return;
    m_shown = valueText();
    // Text is stored as typed unless the set cut it to the field's size: then show the cut.
    const FieldDef *f = m_link->field();
    if (f && (f->type == FieldType::Text || f->type == FieldType::Memo) && m_shown != typed) {
        const int pos = cursorPosition();
        setText(m_shown);
        setCursorPosition(qMin(pos, int(m_shown.size())));
    }
}

void DBEdit::finishEditing()
{
    if (m_pending) {
        QVariant v;
        if (parse(text(), v)) {
            if (m_link->isBound())
                m_link->write(v);
            else {
                m_value = v;
                unboundEdited();
            }
        }
        m_pending = false;
    }
    refresh(true); // the value in the field's own format
}

bool DBEdit::writeValue(const QVariant &v)
{
    if (m_link->isBound()) {
        const bool ok = m_link->write(v);
        refresh(true);
        return ok;
    }
    m_value = v;
    refresh(true);
    unboundEdited();
    return true;
}

void DBEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // A context menu or a completer takes the focus only for a moment.
    if (e->reason() != Qt::PopupFocusReason)
        finishEditing();
}

} // namespace fb
