#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QWidget;
class TDM;
namespace fb {
class RecordSet;
}

// Keeps the desk showing what other seats write. When the data module's watcher
// sees another connection's commit, every open set is read again as soon as the user
// is only browsing: no set being edited or inserted into, no cell editor open, no
// modal window or drop-down up, nothing typed into a list box. Until then it waits,
// and tries again at each look of the watcher. Each set keeps its current row, filter
// and sort (RecordSet::refresh); the order the card shows is read again once the card
// is left, so the card never jumps to another order under the user.
class TFollowOthers : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> cardShown;  // the order's own fields are on screen
        std::function<bool()> dashShown;  // the dashboard is the tab shown
        std::function<void()> rereadDash; // reads the dashboard's figures again
    };
    TFollowOthers(TDM &dm, QWidget &window, Hooks hooks, QObject *parent = nullptr);

    // Something another seat wrote is not shown yet.
    bool isBehind() const { return !m_stale.empty() || m_dashStale; }
    // What keeps the sets from being read now; empty when the user only browses.
    QString busyReason() const;

private:
    void othersWrote();
    void catchUp();

    TDM &m_dm;
    QWidget &m_window;
    Hooks m_hooks;
    std::vector<fb::RecordSet *> m_stale; // in the data module's order: masters before details
    bool m_dashStale = false;
};
