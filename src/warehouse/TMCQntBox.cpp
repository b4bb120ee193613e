/*
 * Tries a typed character on a copy of the text before QSpinBox sees the key.
 */
#include "warehouse/TMCQntBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

void TMCQntBox::keyPressEvent(QKeyEvent *e)
{
    const QString typed = e->text();
    // Backspace, arrows and Ctrl shortcuts carry no printable text or have a modifier, so they
    // skip the trial.
    const bool typing = !typed.isEmpty() && typed.at(0).isPrint() &&
                        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typing && !isReadOnly()) {
        // The text the key would leave, as the box's own check sees it.
        const QLineEdit *edit = lineEdit();
        QString text = edit->text();
        int pos = edit->cursorPosition();
        // Typing replaces the selection: "120" with "20" selected and 5 typed is tried as "15".
        if (edit->hasSelectedText()) {
            pos = edit->selectionStart();
            text.remove(pos, edit->selectedText().size());
        }
        text.insert(pos, typed);
        pos += int(typed.size());
        if (validate(text, pos) == QValidator::Invalid) {
            QApplication::beep();
            e->accept();
            Q_EMIT refused();
            return;
        }
    }
    QSpinBox::keyPressEvent(e);
}
