#include "platform/widgets/MessageBoxDialogs.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace fb {

namespace {

QMessageBox::Icon boxIcon(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    case MsgKind::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

struct EngineRefusal {
    const char *engineText; // as the file's or the server's engine words it
    const char *explanation;
};

// The first entry whose engine text occurs in a message explains it.
constexpr EngineRefusal Refusals[] = {
    {"UNIQUE constraint failed", "Такая запись уже есть."},
    {"PRIMARY KEY constraint failed", "Такая запись уже есть."},
    {"violates unique constraint", "Такая запись уже есть."},
    {"NOT NULL constraint failed", "Не заполнено обязательное поле."},
    {"violates not-null constraint", "Не заполнено обязательное поле."},
    {"CHECK constraint failed", "Значение не проходит проверку."},
    {"violates check constraint", "Значение не проходит проверку."},
    {"database is locked", "База данных занята другой программой, повторите позже."},
    {"database table is locked", "База данных занята другой программой, повторите позже."},
    {"database schema is locked", "База данных занята другой программой, повторите позже."},
    {"due to lock timeout", "База данных занята другой программой, повторите позже."},
};

// A reference that does not hold, in the file's and in the server's words.
constexpr const char *ForeignKeyFailed[] = {"FOREIGN KEY constraint failed", "violates foreign key constraint"};

#ifdef FIXBENCH_TEST_HOOKS
QString escapeLine(QString text)
{
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}
#endif

} // namespace

QString explainEngineText(const QString &text)
{
    QString explanation;
    qsizetype at = -1;
    for (const char *fk : ForeignKeyFailed)
        if (at < 0)
            at = text.indexOf(QLatin1String(fk));
    if (at >= 0) {
        // The engine says the same whichever side of the reference failed; the window's own
        // words tell a refused delete from a new or changed row pointing nowhere.
        const bool deleting = text.left(at).contains(QStringLiteral("удал"), Qt::CaseInsensitive);
        explanation = deleting ? QStringLiteral("Запись используется в других документах и не может быть удалена.")
                               : QStringLiteral("Запись ссылается на данные, которых нет в базе.");
    } else {
        for (const EngineRefusal &r : Refusals) {
            at = text.indexOf(QLatin1String(r.engineText));
            if (at >= 0) {
                explanation = QString::fromUtf8(r.explanation);
                break;
            }
        }
    }
    if (explanation.isEmpty() || text.contains(explanation))
        return text;
    // On the line of its own just before the line where the engine's text starts.
    qsizetype lineStart = at;
    while (lineStart > 0 && text[lineStart - 1] != u'\n' && text[lineStart - 1] != u'\r')
        --lineStart;
    QString explained = text;
    explained.insert(lineStart, explanation + u'\n');
    return explained;
}

MessageBoxDialogs::MessageBoxDialogs(QWidget *parent) : m_parent(parent)
{
#ifdef FIXBENCH_TEST_HOOKS
    m_logFile = qEnvironmentVariable("FIXBENCH_DIALOG_LOG");
#endif
}

QString MessageBoxDialogs::kindName(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning:
        return QStringLiteral("Warning");
    case MsgKind::Information:
        return QStringLiteral("Information");
    case MsgKind::Error:
        return QStringLiteral("Error");
    case MsgKind::Confirmation:
        return QStringLiteral("Confirmation");
    case MsgKind::Plain:
        break;
    }
    return QStringLiteral("Plain");
}

QWidget *MessageBoxDialogs::parentWindow() const
{
    return m_parent ? m_parent.data() : QApplication::activeWindow();
}

#ifdef FIXBENCH_TEST_HOOKS
void MessageBoxDialogs::log(const QString &kind, const QString &caption, const QString &text) const
{
    QFile f(m_logFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write((kind + u'|' + escapeLine(caption) + u'|' + escapeLine(text) + u'\n').toUtf8());
}
#endif

MsgResult MessageBoxDialogs::messageBox(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption)
{
    const QString title = caption.isEmpty() ? defaultCaption(kind) : caption;
    const QString shown = explainEngineText(text);
#ifdef FIXBENCH_TEST_HOOKS
    if (!m_logFile.isEmpty()) {
        log(kindName(kind), title, shown);
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
#endif

    QMessageBox box(boxIcon(kind), title, shown, QMessageBox::NoButton, parentWindow());
    // Messages quote what users typed, angle brackets included.
    box.setTextFormat(Qt::PlainText);
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Ok:
        return MsgResult::Ok;
    default:
        // Closed by the window's close button.
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
}

bool MessageBoxDialogs::inputQuery(const QString &caption, const QString &prompt, QString &value)
{
#ifdef FIXBENCH_TEST_HOOKS
    if (!m_logFile.isEmpty()) {
        log(QStringLiteral("Input"), caption, prompt);
        return false;
    }
#endif
    QInputDialog dlg(parentWindow());
    dlg.setInputMode(QInputDialog::TextInput);
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    // The prompt is plain text like every message (the dialog makes its label when given one).
    if (auto *label = dlg.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    dlg.setTextValue(value);
    // Room for a name as long as a book's entries; the dialog's layout sizes it from its field.
    if (auto *edit = dlg.findChild<QLineEdit *>())
        edit->setMinimumWidth(380);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Отмена"));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}

} // namespace fb
