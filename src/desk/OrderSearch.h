#pragma once

#include "store/OrderFind.h"

#include <QLineEdit>
#include <memory>

namespace Ui {
class TOrderSearchPanel;
}
namespace fb {
class Dialogs;
class ImgLst;
} // namespace fb
class QFrame;
class QTimer;
class TDM;
class TOrderListModel;

// The search over every order on the main tool bar: what is typed is looked for after
// a short pause and the orders found drop down below the box; Return or a click opens
// one. A scanner types an order's number followed by Return: that order opens at once.
class TOrderSearch : public QLineEdit {
    Q_OBJECT
public:
    // The drop-down lies over `host`, the window the box stands in.
    TOrderSearch(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *host);
    ~TOrderSearch() override;

    // A key typed where no one else takes it (the repair list) starts a new search.
    void typeIn(const QString &text);
    // Ctrl+F: into the box, its text selected.
    void activate();

    QFrame *panel() const { return m_panel; }
    static constexpr int PauseMs = 250;

Q_SIGNALS:
    // The order chosen, with its current status (0 when it has none).
    void orderChosen(qint64 id, int sts);

private Q_SLOTS:
    void edFndAllChange();
    void tmFndAllTimer();
    void dbgFndAllClick(const QModelIndex &index);

private:
    void keyPressEvent(QKeyEvent *event) override;
    void runSearch();
    void showPanel();
    void hidePanel();
    void moveSelection(int by);
    void choose(int row);
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::unique_ptr<Ui::TOrderSearchPanel> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    QWidget *m_host;
    QFrame *m_panel;
    TOrderListModel *m_model;
    QTimer *m_timer;
    QString m_searched; // the text the shown rows were found by
};
