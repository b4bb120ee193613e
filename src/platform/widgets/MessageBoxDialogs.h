#pragma once

#include "platform/ui/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace fb {

// Message and input boxes shown with QMessageBox and QInputDialog, as plain text.
//
// Unattended mode, for tests that run the real executable. Only the test build
// has it (FIXBENCH_TEST_HOOKS: the fixbench-testable program and the tests);
// the shipped program always shows its boxes. When the environment variable
// FIXBENCH_DIALOG_LOG names a file at construction, no box is shown. Each
// message is appended to that file as one UTF-8 line
// "<kind>|<caption>|<text>" (line feeds and carriage returns in the text
// written as \n and \r) and answered OK, or No to a question. Input boxes are
// logged with the kind "Input", the caption and the prompt, and cancelled.
// A message that carries a refusal of the database engine (a constraint, a store busy
// with another program) gets a Russian explanation on the line before the engine's text;
// any other text comes back as it is.
QString explainEngineText(const QString &text);

class MessageBoxDialogs : public Dialogs {
public:
    // `parent` is the window the boxes are centred on; without one, the active window.
    explicit MessageBoxDialogs(QWidget *parent = nullptr);

    MsgResult messageBox(MsgKind kind, const QString &text, MsgButtons buttons = MsgButtons::Ok,
                         const QString &caption = {}) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override;

    void setParentWindow(QWidget *parent) { m_parent = parent; }
    // The log file of the unattended mode; empty when boxes are shown.

    static QString kindName(MsgKind kind);

private:
    QWidget *parentWindow() const;
    void log(const QString &kind, const QString &caption, const QString &text) const;

    QPointer<QWidget> m_parent;
    QString m_logFile;
};

} // namespace fb
