#include "desk/FollowOthers.h"

#include "platform/dataset/RecordSet.h"
#include "platform/widgets/GridCellEditor.h"
#include "store/frm_DM.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

TFollowOthers::TFollowOthers(TDM &dm, QWidget &window, Hooks hooks, QObject *parent)
    : QObject(parent), m_dm(dm), m_window(window), m_hooks(std::move(hooks))
{
    connect(&m_dm.Watcher, &fb::ChangeWatcher::othersWrote, this, &TFollowOthers::othersWrote);
    connect(&m_dm.Watcher, &fb::ChangeWatcher::polled, this, &TFollowOthers::catchUp);
}

void TFollowOthers::othersWrote()
{
    m_stale = m_dm.allSets();
    m_dashStale = true;
}

QString TFollowOthers::busyReason() const
{
    for (const fb::RecordSet *s : m_dm.allSets())
        if (s->isEditing())
            return s->name() + QStringLiteral(" is being edited");
    if (QApplication::activeModalWidget())
        return QStringLiteral("a modal window is open");
    if (QApplication::activePopupWidget())
        return QStringLiteral("a drop-down is open");
    for (const fb::GridCellEditor *e : m_window.findChildren<fb::GridCellEditor *>())
        if (e->isOpen())
            return QStringLiteral("a cell editor is open");
    // Reading a box's list again would put its entry back over what was typed.
    const QWidget *focus = m_window.focusWidget();
    const auto *box = qobject_cast<const QComboBox *>(focus);
    if (!box && focus)
        box = qobject_cast<const QComboBox *>(focus->parentWidget());
    if (box && box->lineEdit() && box->lineEdit()->isModified())
        return QStringLiteral("a list box is being typed into");
    return {};
}

void TFollowOthers::catchUp()
{
    if (!isBehind() || !busyReason().isEmpty())
        return;
    const bool cardShown = m_hooks.cardShown && m_hooks.cardShown();
    std::vector<fb::RecordSet *> left;
    for (fb::RecordSet *s : m_stale) {
        if (!s->isOpen())
            continue; // read afresh when it opens
        if (s == &m_dm.qrDvc && cardShown) {
            left.push_back(s);
            continue;
        }
        try {
            if (!s->refresh())
                left.push_back(s);
        } catch (...) {
            // The store is busy for a moment, or a rule refused: nothing of it reaches the
            // user, who did not ask for it; the next look tries again.
            left.push_back(s);
        }
    }
    m_stale.swap(left);
    if (m_dashStale) {
        // A tab not shown reads its figures when it is entered.
        if (m_hooks.dashShown && m_hooks.dashShown() && m_hooks.rereadDash)
            m_hooks.rereadDash();
        m_dashStale = false;
    }
}
