#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TDvcHistory;
}
namespace fb {
class Dialogs;
class ImgLst;
} // namespace fb
class QTabWidget;
class TDM;
class TOrderListModel;

// The tab "История" of the card: the other orders of the same serial number and of
// the same client (by phone or name), newest first, with their works and sums. The tab
// is there only while it has something to show.
class TDvcHistory : public QWidget {
    Q_OBJECT
public:
    TDvcHistory(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, QTabWidget *tabs);
    ~TDvcHistory() override;

    // Reads the history of the current order of the repair list.
    void refresh();

Q_SIGNALS:
    void orderChosen(qint64 id, int sts);

private Q_SLOTS:
    void dbgDvcHstDblClick(const QModelIndex &index);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::unique_ptr<Ui::TDvcHistory> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    QTabWidget *m_tabs;
    TOrderListModel *m_model;
};
