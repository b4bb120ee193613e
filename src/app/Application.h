#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace fb {
class Dialogs;
}

// The program's start-up and its one application object: it owns the data
// module, the login state and every window, creates them once in order, and
// destroys them at the end.
class Application {
public:
    // Runs the whole program; the result is the process's exit code.
    static int run(int argc, char *argv[]);

    // Qt's own dialogs (files, printing, the calendar's buttons, standard buttons) speak
    // Russian like the rest of the program. Needs a QCoreApplication; false when Qt's
    // Russian translations are not installed, and then those texts stay in English.
    static bool loadQtTranslations();
    // Ends the program (`quit`) when `window` has closed; a close it refuses changes nothing.
    // `atClose` runs first, once the close is final (the automatic copy of the store).
    static void quitWhenClosed(QWidget *window, std::function<void()> quit, std::function<void()> atClose = {});

    // Runs one step of start-up so that nothing it throws escapes: a store error is
    // shown under `failure` with the engine's text, any other error with what is known
    // of it; a refused store has shown its message already. False when start-up must
    // end, which it does with exit code 0.
    static bool startupStep(fb::Dialogs &dialogs, const QString &failure, const std::function<void()> &step);
};
