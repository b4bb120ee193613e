#pragma once

#include <QString>

namespace fb {
class DesktopShell;
class RecordSet;
class WaitWindow;
namespace report {
class TemplateDesigner;
}
} // namespace fb
class BookOpener;
class TMCPicker;

// The windows the desk opens, and what it hands its tabs, as the desk sees them. The
// main window receives it in its constructor; the application object answers over the
// windows it owns, and a test answers only the calls it makes.
class DeskWindows {
public:
    virtual ~DeskWindows() = default;

    // What the tabs are given, asked while the main window builds itself.
    // Shown around slow work by the desk and its tabs.
    virtual fb::WaitWindow &waitWindow() = 0;
    // The books the card and the warehouse pick from and the books menu edits.
    virtual BookOpener &books() = 0;
    // The material picker of the card's lines.
    virtual TMCPicker &tmcPicker() = 0;
    // Where the card's e-mail notice is handed over.
    virtual fb::DesktopShell &desktopShell() = 0;

    // "О программе...".
    virtual void ShowAbout() = 0;
    // The login window: the name of the user who logged in, empty when it was given up.
    virtual QString ShowLogin() = 0;
    // The users and their permissions, over `set` with the permissions in `prmField`.
    virtual void ShowUsrs(fb::RecordSet &set, const QString &prmField) = 0;
    // The print dialog.
    virtual void ShowPrn() = 0;
    // The report data module lets go of the template it holds.
    virtual void clearReport() = 0;
    // The template designer.
    virtual fb::report::TemplateDesigner &templateDesigner() = 0;
};
