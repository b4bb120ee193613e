/*
 * Runs the dashboard tab: it reads the figures for the chosen period, shows them in cards of
 * charts and a list of overdue orders, and exports them as PNG, PDF or print. The various triggers
 * meet in one refresh, which builds a request from the controls, the user's day limits and rights,
 * reads the figures and then hands them to the charts and the list. The last figures are kept as a
 * member and replaced when a read has succeeded. Clicks on a status or an overdue order leave the
 * tab as signals. The day limits live in an ini file under a key for each user and are read again
 * for each request.
 */
#include "dash/DashTab.h"

#include "dash/DashCharts.h"
#include "platform/dataset/RecordSet.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/WaitWindow.h"
#include "store/frm_DM.h"
#include "ui_DashLimits.h"
#include "ui_DashTab.h"

#include <QChart>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString StampFormat = QStringLiteral("dd.MM.yyyy HH:mm");

// The Russian locale separates thousands with a no-break space; it is replaced by a plain blank,
// so 12345 becomes "12 345".
QString thousands(qint64 n)
{
    return QLocale(QLocale::Russian).toString(n).replace(QChar(0x00A0), u' ');
}

// The view takes ownership of its chart. It has no parent yet: card() puts it into a layout, which
// gives it one.
QChartView *chartView(const char *name)
{
    auto *v = new QChartView(dash::newChart());
    v->setObjectName(QString::fromLatin1(name));
    v->setRenderHint(QPainter::Antialiasing);
    v->setFrameShape(QFrame::NoFrame);
    v->setBackgroundBrush(Qt::white);
    v->setMinimumSize(200, 200);
    return v;
}

} // namespace

// The order matters here. The dates and the step are set before the signals are connected, so
// setting up does not start a read, and buildCards comes before the connections because it creates
// chSts and lvOverdue. The dialogs, image list, wait window and data module are held by reference
// and must outlive the tab.
TDashTab::TDashTab(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TDashTab>()), m_dm(dm), m_dialogs(dialogs), m_img(img), m_wait(wait)
{
    ui->setupUi(this);
    // For example, 15.03.2025 gives a first day of 01.04.2024, so the period covers twelve
    // calendar months, the last one in part.
    const QDate today = fb::Clock::today();
    // A year by months: this month against the eleven before it.
    ui->deFDt->setDate(QDate(today.year(), today.month(), 1).addMonths(-11));
    ui->deLDt->setDate(today);
    // Index 0 stands for weeks and any other for months, as request() and show() read it; the
    // order of the entries in the form must agree.
    ui->cbStep->setCurrentIndex(1);
    ui->btDashRefresh->setIcon(m_img.icon(fb::ImgLst::Refresh));
    ui->btDashPrn->setIcon(m_img.icon(fb::ImgLst::Print));
    ui->btDashPdf->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->lbDashStamp->setStyleSheet(QStringLiteral("color: #616161;"));
    // The style sheet below selects by this object name, so the grey stays on the panel and does
    // not spread to the cards inside it.
    ui->wDash->setObjectName(QStringLiteral("wDash"));
    ui->wDash->setStyleSheet(QStringLiteral("QWidget#wDash { background: #eef0f3; }"));
    buildCards();

    connect(ui->btDashRefresh, &QToolButton::clicked, this, &TDashTab::btDashRefreshClick);
    connect(ui->btDashPrn, &QToolButton::clicked, this, &TDashTab::btDashPrnClick);
    connect(ui->btDashPdf, &QToolButton::clicked, this, &TDashTab::btDashPdfClick);
    connect(ui->cbStep, &QComboBox::currentIndexChanged, this, &TDashTab::cbStepChange);
    connect(chSts, &TStsChartView::statusClicked, this, &TDashTab::statusChosen);
    connect(lvOverdue, &QTreeWidget::itemDoubleClicked, this, &TDashTab::lvOverdueDblClick);
}

// Defined here, where the generated Ui class is complete, because deleting it through its smart
// pointer needs the full type.
TDashTab::~TDashTab() = default;

QIcon TDashTab::tabIcon()
{
    return QIcon(QStringLiteral(":/icons/dash.svg"));
}

// Wraps a widget in a titled white frame. The layouts give caption, button and body their parent,
// so the frame owns them. Passing a view adds a button that saves it as a picture; null leaves the
// button out. The caption and button are named after the card with "Title" and "Png" added, and
// show() looks up "cdFlowTitle" by that rule.
QFrame *TDashTab::card(const char *name, const QString &title, QWidget *body, QChartView *view)
{
    auto *frame = new QFrame(ui->wDash);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: white; border: 1px solid #d5d9de; border-radius: 6px; }")
            .arg(frame->objectName()));
    auto *box = new QVBoxLayout(frame);
    box->setContentsMargins(10, 6, 6, 6);
    box->setSpacing(2);
    auto *head = new QHBoxLayout;
    auto *caption = new QLabel(title, frame);
    caption->setObjectName(frame->objectName() + QStringLiteral("Title"));
    caption->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 10pt; color: #37474f;"));
    head->addWidget(caption, 1);
    if (view) {
        auto *save = new QToolButton(frame);
        save->setObjectName(frame->objectName() + QStringLiteral("Png"));
        save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
        save->setToolTip(QStringLiteral("Сохранить диаграмму в файл PNG..."));
        save->setAutoRaise(true);
        head->addWidget(save);
        // The suggested file name is the title up to its first comma, so "Работы и материалы по
        // месяцам приёма, руб." loses its unit. The title is captured when the card is made, so a
        // later change of the caption does not reach the file name.
        connect(save, &QToolButton::clicked, this, [this, view, title] {
            QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить диаграмму"),
                                                        title.section(u',', 0, 0) + QStringLiteral(".png"),
                                                        QStringLiteral("Рисунки PNG (*.png)"));
            if (path.isEmpty())
                return;
            // The dialog may return a name just as it was typed, so the ending is added when
            // missing, in any letter case.
            if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
                path += QStringLiteral(".png");
            if (!saveChart(view, path))
                m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("Не удалось сохранить файл ") + path);
        });
    }
    box->addLayout(head);
    box->addWidget(body, 1);
    return frame;
}

void TDashTab::buildCards()
{
    // chSts is a view class of its own, so it gets here the settings that chartView gives to the
    // others.
    chSts = new TStsChartView(m_img);
    chSts->setObjectName(QStringLiteral("chSts"));
    chSts->setMinimumSize(220, 200);
    chSts->setFrameShape(QFrame::NoFrame);
    chSts->setBackgroundBrush(Qt::white);
    chFlow = chartView("chFlow");
    chMstr = chartView("chMstr");
    chMoney = chartView("chMoney");
    chTypes = chartView("chTypes");
    chBrands = chartView("chBrands");

    auto *overdue = new QWidget;
    auto *ob = new QVBoxLayout(overdue);
    ob->setContentsMargins(0, 0, 0, 0);
    auto *obHead = new QHBoxLayout;
    lbOverdue = new QLabel(overdue);
    lbOverdue->setObjectName(QStringLiteral("lbOverdue"));
    lbOverdue->setWordWrap(true);
    obHead->addWidget(lbOverdue, 1);
    auto *btLimits = new QToolButton(overdue);
    btLimits->setObjectName(QStringLiteral("btLimits"));
    btLimits->setText(QStringLiteral("Сроки..."));
    btLimits->setToolTip(QStringLiteral("Сколько дней заказ может ждать в каждом статусе"));
    btLimits->setAutoRaise(true);
    obHead->addWidget(btLimits);
    ob->addLayout(obHead);
    lvOverdue = new QTreeWidget(overdue);
    lvOverdue->setObjectName(QStringLiteral("lvOverdue"));
    lvOverdue->setRootIsDecorated(false);
    lvOverdue->setUniformRowHeights(true);
    lvOverdue->setAlternatingRowColors(true);
    lvOverdue->setFrameShape(QFrame::NoFrame);
    // The column order is relied on elsewhere: showOverdue fills these by index, and the double
    // click reads the order from column 0 and the status from column 2.
    lvOverdue->setHeaderLabels(
        {QStringLiteral("№"), QStringLiteral("Устройство"), QStringLiteral("Статус"), QStringLiteral("Дней")});
    // The device column takes the spare width and the others fit their contents. Without this line
    // the last column would stretch too.
    lvOverdue->header()->setStretchLastSection(false);
    lvOverdue->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lvOverdue->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lvOverdue->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    lvOverdue->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    lvOverdue->setMinimumSize(220, 160);
    ob->addWidget(lvOverdue, 1);
    connect(btLimits, &QToolButton::clicked, this, &TDashTab::btLimitsClick);

    ui->lyRow1->addWidget(card("cdSts", QStringLiteral("Заказы по статусам"), chSts, chSts), 4);
    ui->lyRow1->addWidget(card("cdFlow", QStringLiteral("Принято и выдано"), chFlow, chFlow), 5);
    ui->lyRow1->addWidget(card("cdOverdue", QStringLiteral("Ждут дольше срока"), overdue, nullptr), 4);
    ui->lyRow2->addWidget(card("cdMstr", QStringLiteral("Мастера"), chMstr, chMstr), 1);
    // Kept in a member because rights and figures show or hide this card later.
    cdMoney = card("cdMoney", QStringLiteral("Работы и материалы по месяцам приёма, руб."), chMoney, chMoney);
    ui->lyRow2->addWidget(cdMoney, 1);
    ui->lyRow2->addWidget(card("cdTypes", QStringLiteral("Частые типы устройств"), chTypes, chTypes), 1);
    ui->lyRow2->addWidget(card("cdBrands", QStringLiteral("Частые производители"), chBrands, chBrands), 1);
    cdMoney->setVisible(moneyAllowed());
}

// Asks the current login at each call and stores nothing, so a change of user or rights takes
// effect with the next call.
bool TDashTab::moneyAllowed() const
{
    return m_dm.login().has(LoginState::Permission::PeriodReport);
}

// Applies the rights of the user. Without the right, the sums already read are wiped from both the
// figures and the chart, not just hidden with the card. With the right, the card appears at once
// and its sums come with the next refresh.
void TDashTab::ApplyUsrPrm()
{
    cdMoney->setVisible(moneyAllowed());
    if (!moneyAllowed()) {
        m_figures.money.clear();
        m_figures.moneyRead = false;
        dash::fillMoney(chMoney->chart(), {});
    }
}

// Collects in one place what a read depends on. The present moment is taken once and travels with
// the request, and the money flag tells the reader whether the user may see sums.
dash::Request TDashTab::request() const
{
    dash::Request r;
    r.first = ui->deFDt->date();
    r.last = ui->deLDt->date();
    r.step = ui->cbStep->currentIndex() == 0 ? dash::Step::Week : dash::Step::Month;
    r.limits = limits();
    r.now = fb::Clock::now();
    r.money = moneyAllowed();
    return r;
}

void TDashTab::tsDashShow()
{
    refresh();
}

void TDashTab::btDashRefreshClick()
{
    refresh();
}

void TDashTab::cbStepChange()
{
    refresh();
}

void TDashTab::followOthers()
{
    refresh(true);
}

// Reads and shows the figures; quietly means without the wait window and without a message on
// failure. The result goes into a local first, so if the read throws, the old figures, charts and
// stamp all stay as they were.
void TDashTab::refresh(bool quietly)
{
    const auto work = [this, quietly] {
        WaitScope wait(quietly ? nullptr : &m_wait, QStringLiteral("Подготовка сводки..."));
        const dash::Request r = request();
        dash::Figures f = dash::TDashData::read(m_dm.DB, r);
        m_figures = std::move(f);
        show(m_figures);
        // The stamp shows the moment put into the request, not the time at which the read ended.
        ui->lbDashStamp->setText(QStringLiteral("Данные на ") + r.now.toString(StampFormat));
    };
    // Nobody asked for a reading that follows another seat: a failure of it shows nothing.
    if (quietly)
        fb::guardQuietly(work);
    else
        fb::guard(m_dialogs, work);
}

void TDashTab::show(const dash::Figures &f)
{
    const bool weeks = ui->cbStep->currentIndex() == 0;
    chSts->setStatuses(f.statuses);
    dash::fillFlow(chFlow->chart(), f.flow, weeks ? dash::Step::Week : dash::Step::Month);
    if (auto *t = findChild<QLabel *>(QStringLiteral("cdFlowTitle")))
        t->setText(weeks ? QStringLiteral("Принято и выдано по неделям")
                         : QStringLiteral("Принято и выдано по месяцам"));
    dash::fillTechnicians(chMstr->chart(), f.technicians);
    // The card follows what was actually read, so it is hidden when the figures came without sums,
    // and its chart is then left alone.
    cdMoney->setVisible(f.moneyRead);
    if (f.moneyRead)
        dash::fillMoney(chMoney->chart(), f.money);
    dash::fillTop(chTypes->chart(), f.types, QColor(0x5c, 0x6b, 0xc0));
    dash::fillTop(chBrands->chart(), f.brands, QColor(0x26, 0xa6, 0x9a));
    showOverdue(f);
}

void TDashTab::showOverdue(const dash::Figures &f)
{
    lvOverdue->clear();
    // Status names come from the same figures, so the list and the status chart agree. A status
    // not found there leaves its cell empty.
    QHash<int, QString> names;
    for (const dash::StatusCount &s : f.statuses)
        names.insert(s.sts, s.name);
    for (const dash::OverdueOrder &o : f.overdue) {
        auto *item = new QTreeWidgetItem(lvOverdue);
        item->setText(0, o.n);
        item->setText(1, o.client.isEmpty() ? o.device : o.device + QStringLiteral(" — ") + o.client);
        // The column can be too narrow for device and client together, so the tool tip repeats the
        // whole text.
        item->setToolTip(1, item->text(1));
        item->setText(2, names.value(o.sts));
        item->setIcon(2, m_img.icon(fb::ImgLst::statusIcon(o.sts)));
        item->setText(3, thousands(o.days));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(2, QStringLiteral("С ") + o.since.toString(StampFormat));
        // The order's id and status travel with the row as hidden data, in columns 0 and 2, and
        // lvOverdueDblClick reads them back from the same places. The visible texts are not
        // parsed.
        item->setData(0, Qt::UserRole, o.dvcId);
        item->setData(2, Qt::UserRole, o.sts);
    }
    if (f.overdueTotal == 0) {
        lbOverdue->setText(QStringLiteral("Просроченных заказов нет"));
        lbOverdue->setStyleSheet(QStringLiteral("color: #2e7d32; font-weight: bold;"));
    } else {
        QString text = QStringLiteral("Просрочено заказов: ") + thousands(f.overdueTotal);
        // The list may hold fewer orders than were counted. With 120 overdue and 50 rows, the
        // heading gives 120 and adds that the 50 oldest are shown.
        if (f.overdueTotal > f.overdue.size())
            text += QStringLiteral(" (показаны %1 самых давних)").arg(f.overdue.size());
        lbOverdue->setText(text);
        lbOverdue->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
    }
}

void TDashTab::lvOverdueDblClick(QTreeWidgetItem *item)
{
    if (item)
        Q_EMIT orderChosen(item->data(0, Qt::UserRole).toLongLong(), item->data(2, Qt::UserRole).toInt());
}

// ----- the day limits

QString TDashTab::settingsFile() const
{
    // A path in m_settingsFile takes precedence; otherwise the ini file beside the program is
    // used.
    if (!m_settingsFile.isEmpty())
        return m_settingsFile;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fixbench.ini"));
}

// Each user keeps limits of their own; a name is written as its UTF-8 bytes in hex so
// that no character of it means anything to the settings file.
QString TDashTab::limitsKey() const
{
    // A user named "Ab" has the bytes 41 and 62, so the key is "dashboard/Limits_4162".
    return QStringLiteral("dashboard/Limits_") + QString::fromLatin1(m_dm.login().CurUsrNm.toUtf8().toHex());
}

// Starts from the defaults and lets stored pairs override them, so the result has the same
// statuses as the defaults whatever the file holds. A pair is skipped if either part is not a
// number, the status has no default or the days are below 1: "3=x" and "2=0" change nothing. A
// user without an entry gets the defaults.
QMap<int, int> TDashTab::limits() const
{
    QMap<int, int> out = dash::TDashData::defaultLimits();
    const QSettings ini(settingsFile(), QSettings::IniFormat);
    const QStringList stored = ini.value(limitsKey()).toString().split(u',', Qt::SkipEmptyParts);
    for (const QString &pair : stored) {
        bool okS = false, okD = false;
        const int sts = pair.section(u'=', 0, 0).toInt(&okS);
        const int days = pair.section(u'=', 1, 1).toInt(&okD);
        if (okS && okD && out.contains(sts) && days >= 1)
            out[sts] = days;
    }
    return out;
}

void TDashTab::saveLimits(const QMap<int, int> &limits) const
{
    QStringList pairs;
    // Writes the whole map in the form limits() reads, such as "1=3,2=5". QSettings quotes a
    // string with commas, so it comes back as one string and not as a list.
    for (auto it = limits.cbegin(); it != limits.cend(); ++it)
        pairs << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    QSettings ini(settingsFile(), QSettings::IniFormat);
    ini.setValue(limitsKey(), pairs.join(u','));
    ini.sync();
}

// Lets the user change the limits of statuses 1 to 4. Box i stands for status i + 1, both when the
// form is filled and when it is read back. Cancelling saves nothing.
void TDashTab::btLimitsClick()
{
    QDialog dlg(this);
    Ui::TfrmDashLimits form;
    form.setupUi(&dlg);
    dlg.setObjectName(QStringLiteral("frmDashLimits"));
    connect(form.bbLimits, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(form.bbLimits, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Editing a copy of the full map keeps entries for other statuses, since saveLimits writes
    // everything it is given.
    QMap<int, int> current = limits();
    const QList<QLabel *> labels = {form.lbLimit1, form.lbLimit2, form.lbLimit3, form.lbLimit4};
    const QList<QSpinBox *> boxes = {form.sbLimit1, form.sbLimit2, form.sbLimit3, form.sbLimit4};
    const fb::RecordSet &sts = m_dm.tbDvcSts;
    for (int i = 0; i < 4; ++i) {
        const int id = i + 1;
        QString name;
        // If the status table is closed the loop does not run, and the label shows empty quotes
        // while the limit can still be edited.
        for (int row = 0; sts.isOpen() && row < sts.recordCount(); ++row)
            if (sts.valueAt(row, sts.fieldIndex(QStringLiteral("StsID"))).toInt() == id)
                name = sts.valueAt(row, sts.fieldIndex(QStringLiteral("StsNm"))).toString();
        labels[i]->setText(QStringLiteral("«%1»").arg(name));
        boxes[i]->setValue(current.value(id));
    }
    if (dlg.exec() != QDialog::Accepted)
        return;
    for (int i = 0; i < 4; ++i)
        current[i + 1] = boxes[i]->value();
    saveLimits(current);
    // Which orders are overdue depends on the limits, so the figures have to be read again;
    // refresh picks up the saved values through request().
    refresh();
}

// ----- export

bool TDashTab::saveChart(QChartView *view, const QString &path)
{
    // The picture is taken from the widget as it stands, so its size follows the view's size on
    // screen. The format is named outright and does not depend on the file's ending. False means
    // that the file was not written.
    return view->grab().save(path, "PNG");
}

QString TDashTab::periodText() const
{
    return QStringLiteral("с %1 по %2")
        .arg(ui->deFDt->date().toString(QStringLiteral("dd.MM.yyyy")),
             ui->deLDt->date().toString(QStringLiteral("dd.MM.yyyy")));
}

// Draws a heading line and below it the whole panel of cards on one page; printing and PDF export
// share it. If the printer or file cannot be opened, nothing is drawn.
void TDashTab::paintOn(QPrinter &printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return;
    // The printable area in the printer's own pixels, the units in which the heading is laid out.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    QFont title(QStringLiteral("DejaVu Sans"), 14, QFont::Bold);
    p.setFont(title);
    // Measured against the printer, whose resolution is far above the screen's; screen metrics
    // would give a strip much too low for the text.
    const int titleHeight = QFontMetrics(title, &printer).height() * 2;
    p.drawText(QRect(0, 0, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Сводка за период ") + periodText() + QStringLiteral("    ") + ui->lbDashStamp->text());
    QWidget *w = ui->wDash;
    // The smaller of the two ratios keeps the proportions and fits both ways: a page of 3000 by
    // 2000 with a heading of 200 and a panel of 1000 by 900 gives min(3, 2) = 2.
    const double scale = std::min(double(page.width()) / w->width(), double(page.height() - titleHeight) / w->height());
    // The shift comes before the scaling so that the heading's height counts in printer pixels;
    // the other way round it would be multiplied by the scale.
    p.translate(0, titleHeight);
    p.scale(scale, scale);
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
}

void TDashTab::btDashPrnClick()
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so that landscape is what the user starts from and may still
    // change.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted)
        paintOn(printer);
}

void TDashTab::btDashPdfClick()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить сводку"), QStringLiteral("Сводка.pdf"),
                                                QStringLiteral("Документы PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // As with the PNG, a missing ending is added: "Сводка" becomes "Сводка.pdf".
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    QPrinter printer(QPrinter::HighResolution);
    // With a format and a file name set, the printer writes to the file and no print dialog is
    // needed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageOrientation(QPageLayout::Landscape);
    paintOn(printer);
}
