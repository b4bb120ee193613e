#pragma once

#include "dash/core/DashData.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TDashTab;
}
namespace fb {
class Dialogs;
class ImgLst;
class WaitWindow;
} // namespace fb
class QChartView;
class QFrame;
class QLabel;
class QPrinter;
class QTreeWidget;
class QTreeWidgetItem;
class TDM;
class TStsChartView;

// The "Сводка" tab: how the shop is doing at a glance, read only. It reads its figures
// each time it is entered and on its refresh button, all in one snapshot of the store.
class TDashTab : public QWidget {
    Q_OBJECT
public:
    TDashTab(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, QWidget *parent = nullptr);
    ~TDashTab() override;

    static QIcon tabIcon();

    // The settings file; fixbench.ini beside the executable unless set.
    void setSettingsFile(const QString &file) { m_settingsFile = file; }

    // Entering the tab.
    void tsDashShow();
    // Another seat has written: the figures are read again, without the wait window.
    void followOthers();
    // After a login: the money is shown only with the period report's permission.
    void ApplyUsrPrm();

    // The days an order of the current user may wait in each status before it is overdue.
    QMap<int, int> limits() const;
    void saveLimits(const QMap<int, int> &limits) const;

    const dash::Figures &figures() const { return m_figures; }
    dash::Request request() const;
    // Paints the whole view on a printer (or a PDF file), one landscape page.
    void paintOn(QPrinter &printer);
    // The chart of a card as a PNG picture.
    static bool saveChart(QChartView *view, const QString &path);

Q_SIGNALS:
    // The list is to be opened on one status.
    void statusChosen(int sts);
    // The card of an order is to be opened.
    void orderChosen(qint64 dvcId, int sts);

private Q_SLOTS:
    void btDashRefreshClick();
    void btDashPrnClick();
    void btDashPdfClick();
    void btLimitsClick();
    void cbStepChange();
    void lvOverdueDblClick(QTreeWidgetItem *item);

private:
    void buildCards();
    QFrame *card(const char *name, const QString &title, QWidget *body, QChartView *view);
    void refresh(bool quietly = false);
    void show(const dash::Figures &f);
    void showOverdue(const dash::Figures &f);
    bool moneyAllowed() const;
    QString settingsFile() const;
    QString limitsKey() const;
    QString periodText() const;

    std::unique_ptr<Ui::TDashTab> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    const fb::ImgLst &m_img;
    fb::WaitWindow &m_wait;
    QString m_settingsFile;
    dash::Figures m_figures;

    TStsChartView *chSts = nullptr;
    QChartView *chFlow = nullptr;
    QChartView *chMstr = nullptr;
    QChartView *chMoney = nullptr;
    QChartView *chTypes = nullptr;
    QChartView *chBrands = nullptr;
    QTreeWidget *lvOverdue = nullptr;
    QLabel *lbOverdue = nullptr;
    QFrame *cdMoney = nullptr;
};
