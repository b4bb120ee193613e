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

#ifdef FIXBENCH_TEST_HOOKS
QString escapeLine(QString text)
{
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}
#endif

} // namespace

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
#ifdef FIXBENCH_TEST_HOOKS
    if (!m_logFile.isEmpty()) {
        log(kindName(kind), title, text);
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
#endif

    QMessageBox box(boxIcon(kind), title, text, QMessageBox::NoButton, parentWindow());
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
