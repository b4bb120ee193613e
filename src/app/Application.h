#pragma once

#include <QString>
#include <functional>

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

    // Runs one step of start-up so that nothing it throws escapes: a store error is
    // shown under `failure` with the engine's text, any other error with what is known
    // of it; a refused store has shown its message already. False when start-up must
    // end, which it does with exit code 0.
    static bool startupStep(fb::Dialogs &dialogs, const QString &failure, const std::function<void()> &step);
};
