#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace fb {

// Icon kind of a message box; each kind also has a default caption.
enum class MsgKind { Warning, Information, Error, Confirmation, Plain };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No, Cancel };

// Every message the program shows goes through this interface, so that the
// data layer never touches a window and tests can answer and record them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box. An empty caption means the default caption of the kind.
    virtual MsgResult messageBox(MsgKind kind, const QString &text, MsgButtons buttons = MsgButtons::Ok,
                                 const QString &caption = {}) = 0;

    // A plain message with an OK button and the application title as caption.
    void showMessage(const QString &text) { messageBox(MsgKind::Plain, text); }

    // Yes/No question; true only for Yes.
    bool ask(MsgKind kind, const QString &text, const QString &caption = {})
    {
        return messageBox(kind, text, MsgButtons::YesNo, caption) == MsgResult::Yes;
    }

    // An input box; false when the user cancelled. `value` holds the initial text and the result.
    virtual bool inputQuery(const QString &caption, const QString &prompt, QString &value) = 0;

    static QString defaultCaption(MsgKind kind);
};

// A message as it was shown.
struct ShownMessage {
    MsgKind kind;
    QString text;
    QString caption;
    MsgButtons buttons;
};

// Dialogs for tests and unattended runs: answers come from a preset queue, every
// message is recorded, and a message nobody expected is noted as unexpected.
class ScriptedDialogs : public Dialogs {
public:
    // The next message box is answered with `answer`; `textPart`, when given, must occur in its text.
    void expect(MsgResult answer, const QString &textPart = {});
    // The next input box is answered: `accept` false cancels it.
    void expectInput(bool accept, const QString &value = {});

    MsgResult messageBox(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override;

    const std::vector<ShownMessage> &shown() const { return m_shown; }
    QStringList texts() const;
    // Messages that came without a preset answer, or did not match it; empty in a passing test.
    const QStringList &problems() const { return m_problems; }
    // Answers that were preset and never used.
    int pending() const { return int(m_answers.size() + m_inputs.size()); }
    void clear();

private:
    struct Answer {
        MsgResult result;
        QString textPart;
    };
    struct Input {
        bool accept;
        QString value;
    };
    std::deque<Answer> m_answers;
    std::deque<Input> m_inputs;
    std::vector<ShownMessage> m_shown;
    QStringList m_problems;
};

} // namespace fb
