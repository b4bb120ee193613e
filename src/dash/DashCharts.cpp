/*
 * Builds and refills the dashboard's Qt charts: vertical bars over time, horizontal bars by name,
 * and a clickable chart of orders by status. A fill empties the chart, copies the given rows into
 * bar sets, attaches new axes scaled to the largest value, and then sets or hides a note in the
 * middle of the plot. The chart object survives from one fill to the next, and so does its note,
 * which hangs on it as a dynamic property. Horizontal charts count their categories from the
 * bottom while the rows come top first, so values and names both go in reversed. The status view
 * also draws its own icons, names and counts over the chart and places them again when the plot
 * area changes.
 */
#include "dash/DashCharts.h"

#include "platform/ui/ImgLst.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>

namespace dash {

namespace {

// Name of the dynamic property under which setNote keeps a chart's note item, so that later calls
// and noteOf find the same one.
const char *const NoteKey = "fbNote";

QFont chartFont(int pointSize, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

// A round top of the value axis with four or five steps of 1, 2 or 5 times a power of ten.
double niceStep(double max)
{
    // Counts up to 5 get whole steps. This also keeps a max of 0 away from the logarithm below.
    if (max <= 5)
        return 1;
    // The raw step would give exactly five intervals; p is the power of ten at or below it. The
    // first multiple that reaches raw wins: max 37 gives raw 7.4 and p 1, so the step is 10; max
    // 120 gives raw 24 and p 10, so it is 25.
    const double raw = max / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * p)
            return m * p;
    return 10 * p;
}

} // namespace

QValueAxis *valueAxis(double max, const QString &title, double headroom)
{
    auto *axis = new QValueAxis;
    const double step = niceStep(max);
    // The top is a multiple of the step, so the last tick falls on the end of the axis: max 37
    // with headroom 1.08 is 39.96, which rounds up to 40. The lower bound of one step keeps an
    // empty chart at 0 to 1 instead of a range of no length.
    const double top = std::max(step, std::ceil(max * headroom / step) * step);
    axis->setRange(0, top);
    // Dynamic ticks stand at the anchor plus multiples of the interval, so they follow the step
    // worked out above and not a fixed number of ticks.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setLabelsFont(chartFont(8));
    axis->setGridLineColor(QColor(0xe0, 0xe0, 0xe0));
    axis->setLinePenColor(QColor(0xbd, 0xbd, 0xbd));
    if (!title.isEmpty()) {
        axis->setTitleText(title);
        axis->setTitleFont(chartFont(8));
    }
    return axis;
}

namespace {

QBarSet *barSet(const QString &name, const QColor &color)
{
    auto *set = new QBarSet(name);
    set->setColor(color);
    set->setBorderColor(color.darker(115));
    set->setLabelColor(QColor(0x42, 0x42, 0x42));
    set->setLabelFont(chartFont(8));
    return set;
}

// Empties a chart before it is filled again. removeAllSeries deletes the series with their bar
// sets and connections, but removeAxis hands the axis back to the caller, so it has to be deleted
// here or each refresh would leak the old axes. axes() returns a list of its own, which is why
// removing during the loop does not disturb it.
void clearChart(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *a : chart->axes()) {
        chart->removeAxis(a);
        delete a;
    }
}

// Time buckets along the bottom, labelled on every k-th so that the labels stay apart.
QCategoryAxis *timeAxis(const QList<QDate> &starts, Step step, int maxLabels)
{
    auto *axis = new QCategoryAxis;
    // The axis is numeric: bucket i is centred on x = i, and its label is drawn at that value, not
    // between two values. The start at -0.5 leaves room for the left half of the first group and
    // lies below the first label's value of 0, as categories must rise.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-0.5);
    const int n = int(starts.size());
    // Rounds n / maxLabels up, so no more than maxLabels labels come out: 12 buckets with room for
    // 7 give (12 + 6) / 7 = 2, hence labels at 0, 2, 4, 6, 8 and 10.
    const int every = std::max(1, (n + maxLabels - 1) / maxLabels);
    // Month names repeat from year to year, so they carry the year when the period starts and ends
    // in different ones. Weeks stay as day and month.
    const bool years = !starts.isEmpty() && starts.first().year() != starts.last().year();
    for (int i = 0; i < n; i += every)
        axis->append(bucketLabel(starts[i], step, years && step == Step::Month), i);
    // Half a bucket is kept free at both ends. With no buckets the range is -0.5 to 0.5, still a
    // valid one.
    axis->setRange(-0.5, std::max(0, n - 1) + 0.5);
    axis->setGridLineVisible(false);
    axis->setLabelsFont(chartFont(8));
    axis->setLinePenColor(QColor(0xbd, 0xbd, 0xbd));
    return axis;
}

// Puts a series and its two axes on the chart, which takes ownership of all three. The series and
// the axes must be on the chart before attachAxis can link them; without that link the bars would
// not follow the axis ranges.
void attach(QChart *chart, QAbstractSeries *series, QAbstractAxis *x, QAbstractAxis *y)
{
    chart->addSeries(series);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

// Category names along the left, the first at the top.
QBarCategoryAxis *namesAxis(QStringList names)
{
    // QBarCategoryAxis counts from the bottom, so the list is turned round to read from the top.
    // Callers pass the names in row order but must append their values in reverse, or the bars
    // would stand against the wrong names. The list is taken by value, so the caller's copy keeps
    // its order.
    std::reverse(names.begin(), names.end());
    auto *axis = new QBarCategoryAxis;
    axis->append(names);
    axis->setLabelsFont(chartFont(8));
    // A name cut to "..." says nothing: the names take the room they need.
    axis->setTruncateLabels(false);
    axis->setGridLineVisible(false);
    axis->setLinePenColor(QColor(0xbd, 0xbd, 0xbd));
    return axis;
}

} // namespace

// These colours are shared: fillFlow takes those of 1 and 6 for its two sets and fillTechnicians
// those of 4 and 5, so a change here shows in those charts as well. A status outside 1 to 7 gets
// the neutral colour at the end.
QColor statusColor(int sts)
{
    switch (sts) {
    case 1:
        return QColor(0x1e, 0x88, 0xe5); // received: blue
    case 2:
        return QColor(0xef, 0x6c, 0x00); // agreement: orange
    case 3:
        return QColor(0xf9, 0xa8, 0x25); // waiting for parts: amber
    case 4:
        return QColor(0x54, 0x6e, 0x7a); // in repair: steel
    case 5:
        return QColor(0x43, 0xa0, 0x47); // ready: green
    case 6:
        return QColor(0x8e, 0x24, 0xaa); // issued: purple
    case 7:
        return QColor(0x9e, 0x9e, 0x9e); // no repair: grey
    default:
        return QColor(0x78, 0x90, 0x9c);
    }
}

QString bucketLabel(const QDate &start, Step step, bool withYear)
{
    // A week is named by its first day, and withYear has no effect on it.
    if (step == Step::Week)
        return start.toString(QStringLiteral("dd.MM"));
    // Russian short month names differ in length and may end in a dot, so the name is cut to three
    // letters: "февр." becomes "фев".
    const QString month = QLocale(QLocale::Russian).standaloneMonthName(start.month(), QLocale::ShortFormat);
    QString m = month.left(3);
    return withYear ? m + u' ' + start.toString(QStringLiteral("yy")) : m;
}

// The chart comes back without a parent; the QChartView that receives it takes ownership.
// Animation is off, so a picture taken right after a fill shows the bars at their full length.
QChart *newChart()
{
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setMargins(QMargins(2, 4, 8, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale(QLocale::Russian));
    chart->legend()->setFont(chartFont(8));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);
    return chart;
}

void setNote(QChart *chart, const QString &text)
{
    // A chart that has had no note yet lacks the property, and the value then converts to a null
    // pointer.
    auto *item = chart->property(NoteKey).value<QGraphicsSimpleTextItem *>();
    if (text.isEmpty()) {
        // The item is hidden and kept, so the next note reuses it together with its connection.
        if (item)
            item->hide();
        return;
    }
    if (!item) {
        // Made once per chart, as a child item that goes when the chart goes. The connection is
        // made here too, so repeated notes do not pile up handlers. It centres the note again when
        // the view is resized.
        item = new QGraphicsSimpleTextItem(chart);
        item->setFont(chartFont(10));
        item->setBrush(QColor(0x75, 0x75, 0x75));
        item->setZValue(10);
        chart->setProperty(NoteKey, QVariant::fromValue(item));
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [chart, item](const QRectF &plot) {
            Q_UNUSED(chart);
            const QRectF r = item->boundingRect();
            item->setPos(plot.center() - QPointF(r.width() / 2, r.height() / 2));
        });
    }
    item->setText(text);
    // The plot area may stay the same when the text changes, so the signal cannot be relied on
    // here. A text of 80 by 20 around a centre at (200, 100) is placed at (160, 90).
    const QRectF r = item->boundingRect();
    item->setPos(chart->plotArea().center() - QPointF(r.width() / 2, r.height() / 2));
    item->show();
}

QString noteOf(const QChart *chart)
{
    const auto *item = chart->property(NoteKey).value<QGraphicsSimpleTextItem *>();
    // A hidden note still holds its last text, so visibility decides whether there is a note at
    // all.
    return item && item->isVisible() ? item->text() : QString();
}

void fillFlow(QChart *chart, const QList<Bucket> &flow, Step step)
{
    clearChart(chart);
    auto *series = new QBarSeries;
    QBarSet *in = barSet(QStringLiteral("Принято"), statusColor(1));
    QBarSet *out = barSet(QStringLiteral("Выдано"), statusColor(6));
    QList<QDate> starts;
    // The two bars of a bucket stand side by side, so the axis needs the largest single value and
    // not their sum. The total only tells whether anything happened in the period.
    qint64 max = 0, total = 0;
    for (const Bucket &b : flow) {
        in->append(double(b.received));
        out->append(double(b.issued));
        starts.append(b.start);
        max = std::max({max, b.received, b.issued});
        total += b.received + b.issued;
    }
    series->append(in);
    series->append(out);
    series->setBarWidth(0.8);
    attach(chart, series, timeAxis(starts, step, 7), valueAxis(double(max)));
    chart->legend()->setVisible(true);
    // Buckets may exist and all be zero, so the note depends on the total and not on the number of
    // buckets.
    setNote(chart, total == 0 ? QStringLiteral("Нет данных за период") : QString());
}

void fillTechnicians(QChart *chart, const QList<Technician> &rows)
{
    clearChart(chart);
    auto *series = new QHorizontalBarSeries;
    QBarSet *open = barSet(QStringLiteral("В работе"), statusColor(4));
    QBarSet *done = barSet(QStringLiteral("Готово за период"), statusColor(5));
    QStringList names;
    qint64 max = 0;
    // Values are appended last row first to match namesAxis, which reverses the names collected in
    // the next loop: rows A, B give values B, A from the bottom up, and A ends on top.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        open->append(double(it->open));
        done->append(double(it->finished));
        max = std::max({max, it->open, it->finished});
    }
    for (const Technician &t : rows)
        names << t.name;
    series->append(open);
    series->append(done);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setBarWidth(0.8);
    chart->addSeries(series);
    // The wider headroom leaves space on the right for the numbers printed beyond the ends of the
    // bars.
    QValueAxis *x = valueAxis(double(max), QString(), 1.18);
    QBarCategoryAxis *y = namesAxis(names);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    chart->legend()->setVisible(true);
    setNote(chart, rows.isEmpty() ? QStringLiteral("Нет заказов у мастеров") : QString());
}

void fillMoney(QChart *chart, const QList<MoneyMonth> &rows)
{
    clearChart(chart);
    auto *series = new QStackedBarSeries;
    QBarSet *works = barSet(QStringLiteral("Работы"), QColor(0x39, 0x49, 0xab));
    QBarSet *parts = barSet(QStringLiteral("Материалы"), QColor(0x00, 0x89, 0x7b));
    QList<QDate> starts;
    double max = 0;
    bool any = false;
    for (const MoneyMonth &m : rows) {
        // Rubles as whole numbers are enough for a bar; the exact sums are in the tool tip.
        works->append(m.works.toDouble());
        parts->append(m.materials.toDouble());
        starts.append(m.month);
        // The two sets are stacked, so the height of a column is their sum and the axis is scaled
        // to that.
        max = std::max(max, (m.works + m.materials).toDouble());
        any = any || m.works != fb::Money() || m.materials != fb::Money();
    }
    series->append(works);
    series->append(parts);
    series->setBarWidth(0.7);
    attach(chart, series, timeAxis(starts, Step::Month, 6), valueAxis(max, QStringLiteral("руб.")));
    // The lambda holds its own copy of the rows, since the caller's list may be gone when the
    // mouse arrives. The series is the sender, so clearChart ends this connection along with it
    // and old figures cannot show up after a refill.
    QObject::connect(series, &QStackedBarSeries::hovered, chart, [rows](bool on, int index, QBarSet *set) {
        if (!on || index < 0 || index >= rows.size()) {
            QToolTip::hideText();
            return;
        }
        const MoneyMonth &m = rows[index];
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("%1\nРаботы: %2 руб.\nМатериалы: %3 руб.")
                               .arg(bucketLabel(m.month, Step::Month, true), m.works.toText(), m.materials.toText()));
        Q_UNUSED(set);
    });
    chart->legend()->setVisible(true);
    setNote(chart, any ? QString() : QStringLiteral("Нет данных за период"));
}

void fillTop(QChart *chart, const QList<Ranked> &rows, const QColor &color)
{
    clearChart(chart);
    auto *series = new QHorizontalBarSeries;
    QBarSet *set = barSet(QString(), color);
    QStringList names;
    qint64 max = 0;
    // Reversed for the same reason as in fillTechnicians: namesAxis turns the names round.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        set->append(double(it->count));
        max = std::max(max, it->count);
    }
    // Two rows of the same name (an unnamed type and a deleted one) must stay apart.
    for (const Ranked &r : rows) {
        // A long name is cut by us, so the chart keeps its room for the bars.
        constexpr qsizetype MaxName = 13;
        // Twelve characters and the ellipsis make at most 13; a blank left at the cut is trimmed
        // first.
        QString name = r.name.size() > MaxName ? r.name.left(MaxName - 1).trimmed() + u'…' : r.name;
        // Cutting can also make two names equal. QBarCategoryAxis drops a category it already has,
        // which would leave fewer names than bars and shift the rows, so blanks are added until
        // the name is new: a second "Ноутбук" gets one blank at its end and looks the same.
        while (names.contains(name))
            name += u' ';
        names << name;
    }
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setBarWidth(0.7);
    chart->addSeries(series);
    QValueAxis *x = valueAxis(double(max), QString(), 1.18);
    QBarCategoryAxis *y = namesAxis(names);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    // The single set has no name, so a legend would have nothing to tell.
    chart->legend()->setVisible(false);
    // The chart leaves the names a little less room than their letters take.
    QMargins margins = chart->margins();
    // Taking the larger value keeps repeated fills from widening the margin: the 2 set by newChart
    // becomes 36 and then stays there.
    margins.setLeft(std::max(margins.left(), 36));
    chart->setMargins(margins);
    setNote(chart, rows.isEmpty() ? QStringLiteral("Нет данных за период") : QString());
}

} // namespace dash

// ----- the status bars

TStsChartView::TStsChartView(const fb::ImgLst &img, QWidget *parent) : QChartView(dash::newChart(), parent), m_img(img)
{
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    chart()->legend()->setVisible(false);
    // The icons, names and counts are placed from the plot area, so they must move whenever a
    // resize or new margins change it.
    connect(chart(), &QChart::plotAreaChanged, this, [this] { placeItems(); });
}

// Replaces everything shown. placeItems indexes the three item lists by row of m_rows, so m_rows
// and the lists must be rebuilt together from the same rows. The last call is needed even though
// plotAreaChanged is connected: new counts can leave the plot area as it was, and then no signal
// comes.
void TStsChartView::setStatuses(const QList<dash::StatusCount> &rows)
{
    clearChart();
    m_rows = rows;
    const qint64 total = addBars(rows);
    addLabels(rows);
    dash::setNote(chart(), total == 0 ? QStringLiteral("Заказов нет") : QString());
    placeItems();
}

void TStsChartView::clearChart()
{
    QChart *c = chart();
    // The series go first: placeItems returns at once when there are none, so it cannot touch the
    // items while they are being deleted below.
    c->removeAllSeries();
    for (QAbstractAxis *a : c->axes()) {
        c->removeAxis(a);
        delete a;
    }
    // These items were added to the chart by addLabels, not by a series, so removeAllSeries leaves
    // them. Deleting an item also takes it off the scene.
    for (auto *i : m_icons)
        delete i;
    for (auto *i : m_names)
        delete i;
    for (auto *i : m_counts)
        delete i;
    m_icons.clear();
    m_names.clear();
    m_counts.clear();
}

// One set per status with its value in its own row only: each bar gets its own colour.
// Gives the orders in all.
qint64 TStsChartView::addBars(const QList<dash::StatusCount> &rows)
{
    QChart *c = chart();
    const int n = int(rows.size());
    auto *series = new QHorizontalStackedBarSeries;
    qint64 max = 0, total = 0;
    QStringList rowKeys;
    for (int k = 0; k < n; ++k) {
        auto *set = new QBarSet(rows[k].name);
        const QColor color = dash::statusColor(rows[k].sts);
        set->setColor(color);
        set->setBorderColor(color.darker(115));
        // Row k belongs in category n - 1 - k, because categories count from the bottom. With
        // three rows, the first has its count in category 2 at the top and the last in category 0.
        // The zeros elsewhere add no length, so in the stack each bar still starts at 0.
        for (int c2 = 0; c2 < n; ++c2)
            set->append(c2 == n - 1 - k ? double(rows[k].count) : 0.0);
        series->append(set);
        max = std::max(max, rows[k].count);
        total += rows[k].count;
        // Row numbers serve as keys because the axis would drop a repeated name. They are never
        // seen, since the axis labels are hidden and addLabels draws the names.
        rowKeys << QString::number(k);
    }
    series->setBarWidth(0.72);
    c->addSeries(series);
    auto *y = new QBarCategoryAxis;
    y->append(rowKeys);
    y->setLabelsVisible(false);
    y->setGridLineVisible(false);
    y->setLinePenColor(QColor(0xbd, 0xbd, 0xbd));
    QValueAxis *x = dash::valueAxis(double(max), QString(), 1.15);
    x->setLabelsVisible(false); // the counts stand at the ends of the bars
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    // A set holds one count and otherwise zeros, so its sum is the count of that status.
    connect(series, &QHorizontalStackedBarSeries::hovered, this, [](bool on, int, QBarSet *set) {
        if (on && set)
            QToolTip::showText(QCursor::pos(),
                               QStringLiteral("%1: %2 — щёлкните, чтобы открыть список")
                                   .arg(set->label(), QLocale(QLocale::Russian).toString(qint64(set->sum()))));
        else
            QToolTip::hideText();
    });
    return total;
}

// Icon and name on the left of each row, the number at the end of its bar.
void TStsChartView::addLabels(const QList<dash::StatusCount> &rows)
{
    QChart *c = chart();
    QFont nameFont(QStringLiteral("DejaVu Sans"));
    nameFont.setPointSize(9);
    QFont countFont = nameFont;
    countFont.setBold(true);
    int nameWidth = 0;
    const QFontMetrics fm(nameFont);
    for (const dash::StatusCount &r : rows) {
        // The items are children of the chart, so they move with it, and placeItems can set their
        // positions in chart coordinates.
        auto *icon = new QGraphicsPixmapItem(m_img.icon(fb::ImgLst::statusIcon(r.sts)).pixmap(16, 16), c);
        auto *name = new QGraphicsSimpleTextItem(r.name, c);
        name->setFont(nameFont);
        name->setBrush(QColor(0x21, 0x21, 0x21));
        auto *count = new QGraphicsSimpleTextItem(QLocale(QLocale::Russian).toString(r.count), c);
        count->setFont(countFont);
        count->setBrush(dash::statusColor(r.sts).darker(130));
        for (QGraphicsItem *i : std::initializer_list<QGraphicsItem *>{icon, name, count})
            i->setZValue(5);
        m_icons << icon;
        m_names << name;
        m_counts << count;
        nameWidth = std::max(nameWidth, fm.horizontalAdvance(r.name));
    }
    // The left margin holds a gap of 4, the 16-pixel icon, a gap of 6, the widest name and another
    // 4: names up to 80 wide give 110. placeItems uses the same 4, 16 and 6, so both must change
    // together.
    c->setMargins(QMargins(4 + 16 + 6 + nameWidth + 4, 4, 8, 4));
}

void TStsChartView::placeItems()
{
    QChart *c = chart();
    const auto series = c->series();
    if (series.isEmpty())
        return;
    const int n = int(m_rows.size());
    const QRectF plot = c->plotArea();
    for (int k = 0; k < n; ++k) {
        const int cat = n - 1 - k;
        // Value 0 of a category lies on the left end of its bar, at mid-height of the row. The
        // icon is moved up by 8, half its height, and the texts by half of theirs.
        const QPointF mid = c->mapToPosition(QPointF(0, cat), series.first());
        const QPointF end = c->mapToPosition(QPointF(double(m_rows[k].count), cat), series.first());
        m_icons[k]->setPos(4, mid.y() - 8);
        const QRectF nr = m_names[k]->boundingRect();
        m_names[k]->setPos(4 + 16 + 6, mid.y() - nr.height() / 2);
        const QRectF cr = m_counts[k]->boundingRect();
        // The count stands 5 pixels beyond the bar but is held inside the plot: a bar ending at
        // 300 with the plot's edge at 310 and a text 20 wide gives min(305, 290) = 290.
        const double x = std::min(end.x() + 5, plot.right() - cr.width());
        m_counts[k]->setPos(x, mid.y() - cr.height() / 2);
    }
}

int TStsChartView::rowAt(const QPoint &pos) const
{
    QChart *c = chart();
    const auto series = c->series();
    const int n = int(m_rows.size());
    if (series.isEmpty() || n == 0)
        return -1;
    // View coordinates go through the scene into the chart's own. Only the height is tested, so
    // the icon and the name to the left of the plot count as part of the row.
    const QPointF scenePos = mapToScene(pos);
    const QPointF chartPos = c->mapFromScene(scenePos);
    const QRectF plot = c->plotArea();
    if (chartPos.y() < plot.top() || chartPos.y() > plot.bottom())
        return -1;
    const QPointF value = c->mapToValue(chartPos, series.first());
    // Category c covers c - 0.5 to c + 0.5, so rounding finds it. With four rows, 2.3 rounds to
    // category 2, which is row 1 from the top.
    const int cat = int(std::lround(value.y()));
    if (cat < 0 || cat >= n)
        return -1;
    return n - 1 - cat;
}

QPoint TStsChartView::barCentre(int sts) const
{
    QChart *c = chart();
    const auto series = c->series();
    const int n = int(m_rows.size());
    for (int k = 0; k < n; ++k)
        if (m_rows[k].sts == sts && !series.isEmpty()) {
            // Half the count is the middle of the bar. The minimum of 0.5 gives a row with a count
            // of 0 a point inside the plot, where the axis reaches at least 1.
            const double half = std::max(0.5, double(m_rows[k].count) / 2);
            const QPointF at = c->mapToPosition(QPointF(half, n - 1 - k), series.first());
            return mapFromScene(c->mapToScene(at));
        }
    // A status that is not shown gives the point (0, 0).
    return {};
}

void TStsChartView::mousePressEvent(QMouseEvent *event)
{
    // Remembers the row under the press; another button gives -1, which can never become a choice.
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    QChartView::mousePressEvent(event);
}

void TStsChartView::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    // A click counts when press and release fall on the same row, so sliding off a row before
    // letting go cancels it. The signal goes out last, after the pressed row is reset and the base
    // class has finished, because a slot may well refill this view.
    const bool chosen = row >= 0 && row == m_pressedRow;
    m_pressedRow = -1;
    QChartView::mouseReleaseEvent(event);
    if (chosen)
        Q_EMIT statusClicked(m_rows[row].sts);
}

void TStsChartView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(rowAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QChartView::mouseMoveEvent(event);
}
