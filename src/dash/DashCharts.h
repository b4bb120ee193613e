#pragma once

#include "dash/core/DashData.h"

#include <QChartView>
#include <QColor>
#include <QList>

class QChart;
class QValueAxis;
class QGraphicsSimpleTextItem;
class QGraphicsPixmapItem;
namespace fb {
class ImgLst;
}

// How the tab's charts look and what they are filled with; the figures come ready
// from dash::TDashData.
namespace dash {

// The colour of each status, taken from its icon in the repair list.
QColor statusColor(int sts);

// A chart in the tab's style: white, no animation, numbers with a blank between thousands.
QChart *newChart();
// A short note in the middle of the plot (an empty period); empty text removes it.
void setNote(QChart *chart, const QString &text);
QString noteOf(const QChart *chart);
// A count or amount axis from 0 to a round value above `max`.
QValueAxis *valueAxis(double max, const QString &title = {}, double headroom = 1.08);

void fillFlow(QChart *chart, const QList<Bucket> &flow, Step step);
void fillTechnicians(QChart *chart, const QList<Technician> &rows);
void fillMoney(QChart *chart, const QList<MoneyMonth> &rows);
void fillTop(QChart *chart, const QList<Ranked> &rows, const QColor &color);

// A label of a week ("03.02") or a month ("фев 2025") on the time axis.
QString bucketLabel(const QDate &start, Step step, bool withYear);

} // namespace dash

// The orders in each status as bars in the status colours, each row with its icon and
// name; a click anywhere on a row chooses its status.
class TStsChartView : public QChartView {
    Q_OBJECT
public:
    TStsChartView(const fb::ImgLst &img, QWidget *parent = nullptr);

    void setStatuses(const QList<dash::StatusCount> &rows);
    // The middle of the bar of a status in the view's coordinates (for the tests' clicks).
    QPoint barCentre(int sts) const;

Q_SIGNALS:
    void statusClicked(int sts);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int rowAt(const QPoint &pos) const;
    void clearChart();
    qint64 addBars(const QList<dash::StatusCount> &rows);
    void addLabels(const QList<dash::StatusCount> &rows);
    void placeItems();

    const fb::ImgLst &m_img;
    QList<dash::StatusCount> m_rows;
    QList<QGraphicsPixmapItem *> m_icons;
    QList<QGraphicsSimpleTextItem *> m_names;
    QList<QGraphicsSimpleTextItem *> m_counts;
    int m_pressedRow = -1;
};
