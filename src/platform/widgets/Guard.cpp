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
        QCoreApplication::exit(0);
    } catch (const DbError &e) {
        dialogs.messageBox(MsgKind::Error, e.message());
    } catch (const std::exception &e) {
        dialogs.messageBox(MsgKind::Error, QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace fb
