#pragma once

// The program's start-up and its one application object: it owns the data
// module, the login state and every window, creates them once in order, and
// destroys them at the end.
class Application {
public:
    // Runs the whole program; the result is the process's exit code.
    static int run(int argc, char *argv[]);
};
