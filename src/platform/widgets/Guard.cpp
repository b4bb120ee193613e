/*
 * Runs a callable and turns whatever it throws into a plain false, reported through dialogs in one
 * variant and through the log in the other; an Abort leaves no message in either.
 */
#include "platform/widgets/Guard.h"

#include "platform/db/DbError.h"

#include <QApplication>
#include <QWidget>

namespace fb {

bool guard(Dialogs &dialogs, const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const Abort &) {
    } catch (const ExitRequest &) {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->hide();
        // exit() only tells the event loop to stop and then returns, so the caller still gets
        // false and runs on.
        QCoreApplication::exit(0);
    } catch (const ConflictError &e) {
        // Another seat's work, not a fault: said as a warning.
        dialogs.messageBox(MsgKind::Warning, e.message());
    } catch (const DbError &e) {
        dialogs.messageBox(MsgKind::Error, e.message());
    } catch (const std::exception &e) {
        dialogs.messageBox(MsgKind::Error, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.messageBox(MsgKind::Error, QStringLiteral("Непредвиденная ошибка."));
    }
    return false;
}

bool guardQuietly(const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const Abort &) {
    } catch (const ExitRequest &) {
        // Unlike guard(), this leaves the windows visible.
        QCoreApplication::exit(0);
    } catch (const DbError &e) {
        qWarning("%s", qUtf8Printable(e.message()));
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    } catch (...) {
        qWarning("unexpected exception");
    }
    // Whatever the work changed before it threw stays changed; nothing is rolled back here.
    return false;
}

} // namespace fb
