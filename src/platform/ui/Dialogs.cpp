#include "platform/ui/Dialogs.h"

namespace fb {

QString Dialogs::defaultCaption(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning:
        return QStringLiteral("Предупреждение");
    case MsgKind::Information:
        return QStringLiteral("Информация");
    case MsgKind::Error:
        return QStringLiteral("Ошибка");
    case MsgKind::Confirmation:
        return QStringLiteral("Подтверждение");
    case MsgKind::Plain:
        break;
    }
    return QStringLiteral("Fixbench");
}

void ScriptedDialogs::expect(MsgResult answer, const QString &textPart)
{
    m_answers.push_back({answer, textPart});
}

void ScriptedDialogs::expectInput(bool accept, const QString &value)
{
    m_inputs.push_back({accept, value});
}

MsgResult ScriptedDialogs::messageBox(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption)
{
    m_shown.push_back({kind, text, caption.isEmpty() ? defaultCaption(kind) : caption, buttons});
    // An unexpected question is answered No, so ask returns false and the caller does not go
    // ahead.
    const MsgResult fallback = buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    if (m_answers.empty()) {
        m_problems << QStringLiteral("unexpected message: ") + text;
        return fallback;
    }
    const Answer a = m_answers.front();
    m_answers.pop_front();
    // A mismatch is noted, but the preset answer is still used up and returned.
    if (!a.textPart.isEmpty() && !text.contains(a.textPart))
        m_problems << QStringLiteral("message \"%1\" does not contain \"%2\"").arg(text, a.textPart);
    return a.result;
}

bool ScriptedDialogs::inputQuery(const QString &, const QString &prompt, QString &value)
{
    if (m_inputs.empty()) {
        m_problems << QStringLiteral("unexpected input box: ") + prompt;
        return false;
    }
    const Input in = m_inputs.front();
    m_inputs.pop_front();
    // A cancelled input leaves the caller's initial value untouched.
    if (in.accept)
        value = in.value;
    return in.accept;
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const auto &m : m_shown)
        out << m.text;
    return out;
}

void ScriptedDialogs::clear()
{
    m_answers.clear();
    m_inputs.clear();
    m_shown.clear();
    m_problems.clear();
}

} // namespace fb
