/*
 * Shows a laid-out report one page at a time in a scroll area and drives paging, zoom, find,
 * print, save and open from one shared state in Private. Changes of page or match end in showPage,
 * which updates the spin box, the buttons and the mark, then calls applyZoom, which turns the zoom
 * into pixels per millimetre for PageView. Changes of zoom alone go to applyZoom directly, so the
 * scroll position is not reset. Controls are updated from code under a QSignalBlocker, because
 * their slots lead back into the same methods. Page numbers are 0-based inside and 1-based in the
 * spin box and the printer range.
 */
#include "platform/widgets/ReportPreview.h"

#include "platform/report/Report.h"
#include "platform/report/ReportExport.h"
#include "platform/ui/Dialogs.h"
#include "ui_ReportPreview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace fb {

namespace {

// One page at the preview's zoom, with the match of a find marked.
class PageView : public QWidget {
public:
    // The report is held by pointer and not owned, so it must stay alive and in place until
    // setReport names another.
    PageView(const report::PreparedReport &r, QWidget *parent) : QWidget(parent), m_report(&r)
    {
        setObjectName(u"pgView"_s);
        // Qt does not clear the background for an opaque widget, so paintEvent has to cover every
        // pixel itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Sets the widget's own size from the page size, which is what gives the scroll area its
    // scroll range. At 2 px per mm a 210 x 297 mm page makes a widget of 436 x 610 px, the frame
    // of 8 px on each side included.
    void setPage(int page, double pxPerMm)
    {
        m_page = page;
        m_pxPerMm = pxPerMm;
        // With no page of that number, as in a report still empty, a blank A4 sheet's size is
        // used.
        const QSizeF mm = m_page < m_report->pageCount() ? m_report->pageSize(m_page) : QSizeF(210, 297);
        resize(QSize(int(mm.width() * pxPerMm) + 2 * kFrame, int(mm.height() * pxPerMm) + 2 * kFrame));
        update();
    }
    // Swaps the pointer only, without a repaint or a new size; a setPage call has to follow.
    void setReport(const report::PreparedReport &r) { m_report = &r; }
    // The rectangle is in millimetres on the page, so it stays right when the zoom changes. A null
    // one removes the mark.
    void setMark(const QRectF &mm)
    {
        m_mark = mm;
        update();
    }
    // Converts the mark to widget pixels with the scale of the last setPage, so it is correct only
    // after the new zoom is applied. toAlignedRect rounds outwards, so the whole match stays
    // covered.
    QRect markRect() const
    {
        return QRectF(m_mark.x() * m_pxPerMm + kFrame, m_mark.y() * m_pxPerMm + kFrame, m_mark.width() * m_pxPerMm,
                      m_mark.height() * m_pxPerMm)
            .toAlignedRect();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        const QRectF target(kFrame, kFrame, width() - 2 * kFrame, height() - 2 * kFrame);
        report::paintPage(p, *m_report, m_page, target);
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // The outline runs half a pixel outside the page area, so that it frames the page instead
        // of covering its edge.
        p.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
        // The mark goes on last and is half transparent, so the text under it stays readable.
        if (!m_mark.isNull())
            p.fillRect(markRect(), QColor(255, 200, 0, 110));
    }

private:
    // Pixels around the page at any zoom; setPage, markRect and paintEvent must all count it the
    // same way.
    static constexpr int kFrame = 8;
    const report::PreparedReport *m_report;
    int m_page = 0;
    double m_pxPerMm = 1;
    QRectF m_mark;
};

// Must stay in ascending order: zooming in takes the first step above the current zoom, zooming
// out the first one below it from the end.
const double kSteps[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};

} // namespace

// The window's state. All reading goes through report(), so pointing `shown` elsewhere switches
// the whole window to another report.
struct ReportPreview::Private {
    Private(const report::PreparedReport &r, Dialogs &dl) : shown(&r), dialogs(dl) {}
    const report::PreparedReport &report() const { return *shown; }
    const report::PreparedReport *shown; // the prepared report, or one opened from a file
    // Storage for a report read from a file. Being a member, it keeps its address when another
    // file is opened, so pointers to it remain valid.
    report::PreparedReport opened;
    Dialogs &dialogs;
    PageView *view = nullptr;
    int page = 0;
    // In the two fit modes `percent` is not used; the figure is worked out from the window size on
    // each call of zoomPercent.
    Zoom zoom = Zoom::FitWidth;
    double percent = 100;
    // The last match: page and index of the text item on it.
    int findPage = -1, findItem = -1;
    QString findText;
};

ReportPreview::ReportPreview(const report::PreparedReport &report, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ReportPreview>()), d(std::make_unique<Private>(report, dialogs))
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    QStyle *st = style();
    ui->btFirst->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
    ui->btPrior->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
    ui->btNext->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
    ui->btLast->setIcon(st->standardIcon(QStyle::SP_MediaSkipForward));
    ui->btZoomOut->setText(u"−"_s);
    ui->btZoomIn->setText(u"+"_s);
    ui->btFind->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->btSave->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    ui->btOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    ui->btHelp->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
    ui->btClose->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    for (QToolButton *b : {ui->btOpen, ui->btPrint, ui->btSave, ui->btHelp, ui->btClose})
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The two fit modes must stay at index 0 and 1, since setZoom and cbZoomChange go by these
    // numbers. The list is filled before its signal is connected: the first item added becomes
    // current, and cbZoomChange would then reach a view that does not exist yet.
    ui->cbZoom->addItem(u"По ширине"_s);
    ui->cbZoom->addItem(u"Страница целиком"_s);
    for (double s : kSteps)
        ui->cbZoom->addItem(u"%1%"_s.arg(s));

    d->view = new PageView(report, ui->scPages);
    ui->scPages->setWidget(d->view);
    ui->scPages->setBackgroundRole(QPalette::Dark);

    connect(ui->btFirst, &QToolButton::clicked, this, &ReportPreview::btFirstClick);
    connect(ui->btPrior, &QToolButton::clicked, this, &ReportPreview::btPriorClick);
    connect(ui->btNext, &QToolButton::clicked, this, &ReportPreview::btNextClick);
    connect(ui->btLast, &QToolButton::clicked, this, &ReportPreview::btLastClick);
    connect(ui->sbPage, &QSpinBox::valueChanged, this, &ReportPreview::sbPageChange);
    connect(ui->cbZoom, &QComboBox::currentIndexChanged, this, &ReportPreview::cbZoomChange);
    connect(ui->btZoomIn, &QToolButton::clicked, this, &ReportPreview::btZoomInClick);
    connect(ui->btZoomOut, &QToolButton::clicked, this, &ReportPreview::btZoomOutClick);
    connect(ui->btFind, &QToolButton::clicked, this, &ReportPreview::btFindClick);
    connect(ui->edFind, &QLineEdit::returnPressed, this, &ReportPreview::btFindClick);
    connect(ui->btPrint, &QToolButton::clicked, this, &ReportPreview::btPrintClick);
    connect(ui->btSave, &QToolButton::clicked, this, &ReportPreview::btSaveClick);
    connect(ui->btOpen, &QToolButton::clicked, this, &ReportPreview::btOpenClick);
    connect(ui->btHelp, &QToolButton::clicked, this, &ReportPreview::btHelpClick);
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, &ReportPreview::btOpenClick);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, &ReportPreview::btHelpClick);
    connect(ui->btClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, ui->edFind,
            qOverload<>(&QWidget::setFocus));
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, &ReportPreview::btFindClick);
    // Paging keys work wherever the focus is, the page area included (which would scroll instead).
    connect(new QShortcut(QKeySequence(Qt::Key_PageDown), this), &QShortcut::activated, this,
            &ReportPreview::btNextClick);
    connect(new QShortcut(QKeySequence(Qt::Key_PageUp), this), &QShortcut::activated, this,
            &ReportPreview::btPriorClick);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home), this), &QShortcut::activated, this,
            &ReportPreview::btFirstClick);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), this), &QShortcut::activated, this,
            &ReportPreview::btLastClick);
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this, &ReportPreview::btPrintClick);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &ReportPreview::btSaveClick);

    refresh();
}

// Defined here, where Private and the Ui class are complete types; unique_ptr cannot delete them
// from the header.
ReportPreview::~ReportPreview() = default;

// Can be called repeatedly while the report grows: it takes over the new title and page count and
// keeps the current page if that still exists.
void ReportPreview::refresh()
{
    const report::PreparedReport &r = d->report();
    setWindowTitle(r.title.isEmpty() ? u"Просмотр отчета"_s : u"Просмотр: "_s + r.title);
    // At least 1, so the clamp below has a valid range and an empty report reads as page 1 of 1.
    const int pages = std::max(1, r.pageCount());
    {
        // A narrower range can change the spin box's value, which would turn the page through
        // sbPageChange in the middle of the update.
        const QSignalBlocker block(ui->sbPage);
        ui->sbPage->setRange(1, pages);
    }
    ui->lbPages->setText(u"из %1"_s.arg(pages));
    d->page = std::clamp(d->page, 0, pages - 1);
    // A match on a page that is no longer there is forgotten, because showPage uses it to index
    // the page's items.
    if (d->findPage >= r.pageCount()) {
        d->findPage = -1;
        d->findItem = -1;
    }
    showPage();
}

bool ReportPreview::prepareAndExec(report::Report &report, Dialogs &dialogs, QWidget *parent)
{
    // The window is built on the report's still unfilled page store, and the callback then
    // refreshes it as pages arrive. On failure it is destroyed on return, even if it was already
    // on screen.
    ReportPreview w(report.prepared(), dialogs, parent);
    w.setWindowModality(Qt::ApplicationModal);
    bool shown = false;
    QElapsedTimer sinceUpdate;
    // The window only paints between pages, while the report is whole; keys and
    // clicks wait until it is done.
    const bool ok = report.prepare([&](const report::PreparedReport &, int) {
        // The first call always gets through and shows the window. Later ones are dropped within
        // 250 ms of the last update, so repainting does not slow down a long report.
        if (shown && sinceUpdate.elapsed() < 250)
            return;
        w.refresh();
        if (!shown) {
            shown = true;
            w.show();
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Restarted after the painting, so the time spent on it does not count towards the 250 ms.
        sinceUpdate.start();
    });
    if (!ok)
        return false;
    // The last pages may have fallen into the skipped interval, so the final count is taken over
    // here.
    w.refresh();
    w.exec();
    return true;
}

int ReportPreview::currentPage() const
{
    return d->page;
}

void ReportPreview::setCurrentPage(int page)
{
    // Out-of-range numbers are pulled to the nearest page, so callers may pass the current page
    // plus or minus one unchecked. With no pages the result is 0.
    page = std::clamp(page, 0, std::max(0, d->report().pageCount() - 1));
    if (page == d->page)
        return;
    d->page = page;
    showPage();
}

// In the fit modes the result follows from the current page's size and the scroll area, so it can
// differ from page to page. Example: at 96 dpi a 210 mm wide page takes about 794 px at 100%, so
// 397 px of room gives about 50%. It does not go below 10.
double ReportPreview::zoomPercent() const
{
    const QSizeF mm = d->report().pageSize(d->page);
    const double pxPerMmAt100 = logicalDpiX() / 25.4;
    // Room for the page and its frame; a page taller than the view brings a scroll bar, so its width is kept free.
    const QSize room = ui->scPages->size() - QSize(24 + ui->scPages->verticalScrollBar()->sizeHint().width(), 24);
    switch (d->zoom) {
    case Zoom::FitWidth:
        return std::max(10.0, room.width() / (mm.width() * pxPerMmAt100) * 100);
    case Zoom::FitPage:
        // The tighter of the two directions decides, so that the page fits both ways.
        return std::max(
            10.0,
            std::min(room.width() / (mm.width() * pxPerMmAt100), room.height() / (mm.height() * pxPerMmAt100)) * 100);
    case Zoom::Percent:
        break;
    }
    return d->percent;
}

// Stores the mode, makes the combo box agree and resizes the page. The percentage is limited to 10
// to 800, a wider range than the listed steps.
void ReportPreview::setZoom(Zoom mode, double percent)
{
    d->zoom = mode;
    d->percent = std::clamp(percent, 10.0, 800.0);
    // Selecting an entry would otherwise call cbZoomChange, which comes back here with the rounded
    // figure from the label.
    const QSignalBlocker block(ui->cbZoom);
    if (mode == Zoom::FitWidth) {
        ui->cbZoom->setCurrentIndex(0);
    } else if (mode == Zoom::FitPage) {
        ui->cbZoom->setCurrentIndex(1);
    } else {
        const QString label = u"%1%"_s.arg(qRound(d->percent));
        int i = ui->cbZoom->findText(label);
        // A zoom outside the list gets an entry of its own at the end: 110.4 is listed as "110%",
        // while the page is still drawn at 110.4.
        if (i < 0) {
            ui->cbZoom->addItem(label);
            i = ui->cbZoom->count() - 1;
        }
        ui->cbZoom->setCurrentIndex(i);
    }
    applyZoom();
}

void ReportPreview::applyZoom()
{
    // Percent to pixels per millimetre: 150% at 96 dpi gives 1.5 * 96 / 25.4, about 5.67.
    d->view->setPage(d->page, zoomPercent() / 100 * logicalDpiX() / 25.4);
}

// Brings controls, mark and view in line with d->page, which the caller has already set to a valid
// value.
void ReportPreview::showPage()
{
    const int pages = d->report().pageCount();
    {
        const QSignalBlocker block(ui->sbPage);
        ui->sbPage->setValue(d->page + 1);
    }
    if (d->findPage >= pages)
        d->findPage = -1;
    ui->btFirst->setEnabled(d->page > 0);
    ui->btPrior->setEnabled(d->page > 0);
    ui->btNext->setEnabled(d->page + 1 < pages);
    ui->btLast->setEnabled(d->page + 1 < pages);
    QRectF mark;
    // The mark is drawn only while its own page is shown; the match is remembered when the user
    // pages away, and its mark returns with the page.
    if (d->findPage == d->page && d->findItem >= 0)
        mark = d->report().page(d->page).items[size_t(d->findItem)].rect;
    d->view->setMark(mark);
    // Has to come before the scrolling below, since markRect and the scroll range both depend on
    // the new scale and size.
    applyZoom();
    if (!mark.isNull())
        ui->scPages->ensureVisible(d->view->markRect().center().x(), d->view->markRect().center().y(), 50, 50);
    else
        ui->scPages->verticalScrollBar()->setValue(0);
}

void ReportPreview::btFirstClick()
{
    setCurrentPage(0);
}
void ReportPreview::btPriorClick()
{
    setCurrentPage(d->page - 1);
}
void ReportPreview::btNextClick()
{
    setCurrentPage(d->page + 1);
}
void ReportPreview::btLastClick()
{
    setCurrentPage(d->report().pageCount() - 1);
}
void ReportPreview::sbPageChange(int page)
{
    setCurrentPage(page - 1);
}

void ReportPreview::cbZoomChange(int index)
{
    // Indexes 0 and 1 are the fit modes; any other label is a number with a percent sign, which is
    // cut off: "150%" becomes 150.
    if (index == 0)
        setZoom(Zoom::FitWidth);
    else if (index == 1)
        setZoom(Zoom::FitPage);
    else
        setZoom(Zoom::Percent, ui->cbZoom->itemText(index).chopped(1).toDouble());
}

// Leaves a fit mode for the next fixed step. The margin of 0.5 keeps a click from making an
// invisible change: from 99.7 it goes to 125, not 100. At or above the last step nothing happens.
void ReportPreview::btZoomInClick()
{
    const double now = zoomPercent();
    for (double s : kSteps)
        if (s > now + 0.5)
            return setZoom(Zoom::Percent, s);
}

// Mirror of btZoomInClick: from 100.3 it goes to 75, and at or below the lowest step nothing
// happens.
void ReportPreview::btZoomOutClick()
{
    const double now = zoomPercent();
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < now - 0.5)
            return setZoom(Zoom::Percent, *it);
}

// Searches item by item, so several occurrences within one text item count as one match. On
// success it turns to the match's page and marks it.
bool ReportPreview::findNext(const QString &text)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return false;
    // Another text starts afresh from the current page; a change of letter case alone goes on from
    // the last match.
    if (needle.compare(d->findText, Qt::CaseInsensitive) != 0) {
        d->findText = needle;
        d->findPage = -1;
        d->findItem = -1;
    }
    // From the match before (or the current page's top) to the end, then round from the first page.
    const int pages = d->report().pageCount();
    int startPage = d->findPage >= 0 ? d->findPage : d->page;
    int startItem = d->findPage >= 0 ? d->findItem + 1 : 0;
    // One round more than there are pages, so the starting page is visited twice: first from
    // behind the last match, finally from its top. With 3 pages and a match at page 1, item 4, the
    // order is page 1 from item 5, page 2, page 0, then all of page 1. A sole match is thus found
    // again.
    for (int n = 0; n <= pages; ++n) {
        // The divisor is at least 1 because an empty report would otherwise divide by zero; the
        // check below then ends the loop.
        const int pg = (startPage + n) % std::max(1, pages);
        if (pg >= pages)
            break;
        const auto items = d->report().page(pg).items;
        for (size_t i = n == 0 ? size_t(startItem) : 0; i < items.size(); ++i) {
            const report::PreparedItem &it = items[i];
            if (it.kind == report::PreparedItem::Kind::Text && it.text.contains(needle, Qt::CaseInsensitive)) {
                d->findPage = pg;
                d->findItem = int(i);
                // Set directly, because setCurrentPage returns early on the same page and the mark
                // would not move to the new match.
                d->page = pg;
                showPage();
                return true;
            }
        }
        startItem = 0;
    }
    // Nothing found: the match is dropped and its mark removed, so a repeated search begins at the
    // current page.
    d->findPage = -1;
    d->findItem = -1;
    showPage();
    return false;
}

void ReportPreview::btFindClick()
{
    const QString text = ui->edFind->text();
    // Without a text, the button and F3 lead to the find box instead of reporting a failed search.
    if (text.trimmed().isEmpty()) {
        ui->edFind->setFocus();
        return;
    }
    if (!findNext(text))
        d->dialogs.messageBox(MsgKind::Information, u"Текст «%1» не найден."_s.arg(text.trimmed()));
}

void ReportPreview::printTo(QPrinter &printer)
{
    const int pages = d->report().pageCount();
    if (pages == 0)
        return;
    int from = 1, to = pages;
    // The printer counts pages from 1 and uses 0 for a limit not set. In a report of 5 pages, 3 to
    // 9 prints 3 to 5, and 3 with no end prints the same.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(pages, printer.toPage() > 0 ? printer.toPage() : pages);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = d->page + 1;
    }
    // Full-page mode with zero margins puts the origin at the paper's corner, matching the target
    // rectangle, which spans the whole sheet. The layout is set before the painter begins, as it
    // applies to the first page from there on.
    printer.setFullPage(true);
    const QSizeF mm = d->report().pageSize(from - 1);
    printer.setPageSize(QPageSize(mm, QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (!d->report().title.isEmpty())
        printer.setDocName(d->report().title);
    QPainter painter;
    if (!painter.begin(&printer)) {
        d->dialogs.messageBox(MsgKind::Warning, u"Не удалось начать печать."_s);
        return;
    }
    for (int p = from; p <= to; ++p) {
        // Beginning the painter already opens the first sheet, so a new one is asked for only from
        // the second page on.
        if (p > from)
            printer.newPage();
        const QRectF target = printer.pageLayout().fullRectPixels(printer.resolution());
        report::paintPage(painter, d->report(), p - 1, QRectF(0, 0, target.width(), target.height()));
    }
    painter.end();
}

void ReportPreview::btPrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!d->report().isEmpty()) {
        const QSizeF mm = d->report().pageSize(0);
        printer.setPageSize(QPageSize(mm, QPageSize::Millimeter));
        printer.setPageOrientation(mm.width() > mm.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    // The dialog writes the user's choices into `printer`, from which printTo then reads the
    // range.
    QPrintDialog dlg(&printer, this);
    dlg.setObjectName(u"dlgPrint"_s);
    dlg.setMinMax(1, std::max(1, d->report().pageCount()));
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange);
    if (dlg.exec() == QDialog::Accepted)
        printTo(printer);
}

bool ReportPreview::saveTo(const QString &path)
{
    QString err;
    if (report::exportTo(d->report(), report::formatForFile(path), path, &err))
        return true;
    d->dialogs.messageBox(MsgKind::Warning, err);
    return false;
}

// Asks for a file name and type, makes sure the name ends in a known extension, and leaves the
// writing to saveTo, which picks the format by that extension.
void ReportPreview::btSaveClick()
{
    // `filters` is built in the same order, so an index found there is valid here too. The first
    // entry is the default and matches the suffix set below.
    static const struct {
        const char *filter;
        const char *suffix;
    } kinds[] = {{"PDF (*.pdf)", "pdf"},
                 {"Текст (*.txt)", "txt"},
                 {"HTML (*.html *.htm)", "html"},
                 {"CSV (*.csv)", "csv"},
                 {"Отчет для просмотра (*.fbp)", "fbp"}};
    QStringList filters;
    for (const auto &k : kinds)
        filters << QString::fromUtf8(k.filter);
    QFileDialog dlg(this, u"Сохранить отчет"_s);
    dlg.setObjectName(u"dlgSave"_s);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters(filters);
    dlg.setDefaultSuffix(u"pdf"_s);
    // Keeps the suffix added to a bare name in step with the chosen file type.
    connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, filters](const QString &f) {
        const qsizetype i = filters.indexOf(f);
        if (i >= 0)
            dlg.setDefaultSuffix(QString::fromLatin1(kinds[i].suffix));
    });
    if (!d->report().title.isEmpty())
        dlg.selectFile(d->report().title + u".pdf"_s);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    QString path = dlg.selectedFiles().constFirst();
    bool known = false;
    report::formatForFile(path, &known);
    // The dialog adds its suffix only to names without one. A name with an extension formatForFile
    // does not know gets that of the chosen type appended: with CSV chosen, "sales.old" would
    // become "sales.old.csv".
    if (!known) {
        const qsizetype i = filters.indexOf(dlg.selectedNameFilter());
        path += u'.' + QString::fromLatin1(kinds[i < 0 ? 0 : i].suffix);
    }
    saveTo(path);
}

bool ReportPreview::openFrom(const QString &path)
{
    // Read into a local first, so a file that cannot be read leaves the report on screen
    // untouched.
    report::PreparedReport r;
    QString err;
    if (!report::readPrepared(path, r, &err)) {
        d->dialogs.messageBox(MsgKind::Warning, err);
        return false;
    }
    d->opened = std::move(r);
    // Window and view each hold a pointer to the report, so both have to be switched before
    // refresh draws anything.
    d->shown = &d->opened;
    d->view->setReport(d->opened);
    d->page = 0;
    // Page and match belong to the report shown before and mean nothing in the new one.
    d->findPage = d->findItem = -1;
    d->view->setMark({});
    refresh();
    setCurrentPage(0);
    return true;
}

void ReportPreview::btOpenClick()
{
    QFileDialog dlg(this, u"Открыть отчет"_s);
    dlg.setObjectName(u"dlgOpen"_s);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({u"Отчет для просмотра (*.fbp)"_s, u"Все файлы (*)"_s});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    openFrom(dlg.selectedFiles().constFirst());
}

void ReportPreview::btHelpClick()
{
    d->dialogs.messageBox(MsgKind::Information,
                          u"Клавиши просмотра отчета:\n"
                          "PgDn, PgUp — следующая и предыдущая страница;\n"
                          "Ctrl+Home, Ctrl+End — первая и последняя страница;\n"
                          "Ctrl+F — поиск текста, F3 — найти далее;\n"
                          "Ctrl+P — печать;\n"
                          "Ctrl+S — сохранить в PDF, текст, HTML, CSV или в файл для просмотра (.fbp);\n"
                          "Ctrl+O — открыть сохраненный отчет;\n"
                          "Esc — закрыть просмотр."_s);
}

void ReportPreview::keyPressEvent(QKeyEvent *e)
{
    // Return in the find box finds; it must not close the window as a default button would.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(e);
}

void ReportPreview::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // Only the fit modes depend on the window size. applyZoom is used rather than showPage, which
    // would also scroll back to the top or to the match.
    if (d->zoom != Zoom::Percent)
        applyZoom();
}

} // namespace fb
