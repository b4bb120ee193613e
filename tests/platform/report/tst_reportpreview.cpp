/*
 * Drives the report preview window as a user would, with clicks and keys, and checks the pages,
 * messages, saved files and PDF output that follow. Each test gets a fresh preview of a prepared
 * 150-row list from init(), and cleanup() then checks that the scripted message boxes were used as
 * expected. A modal dialog blocks the call that opens it, so its answer has to be scheduled with
 * whenModal() before the click or key press; expected messages are likewise registered first with
 * expect().
 */
#include "GuiDriver.h"
#include "platform/report/Report.h"
#include "platform/widgets/ReportPreview.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace fb::report;

namespace {

// A report of `rows` numbered rows, 40 to a page or so, with one row naming a client in Cyrillic.
void prepareList(Report &r, int rows)
{
    const QByteArray xml = u"<report title=\"Список\">\n"
                           "  <band kind=\"pageHeader\" height=\"8\"><text x=\"0\" y=\"0\" width=\"180\" "
                           "height=\"8\">Перечень, стр. ${PAGE}</text></band>\n"
                           "  <band kind=\"detail\" height=\"6.5\"><text x=\"0\" y=\"0\" width=\"180\" "
                           "height=\"6\">${Nm}</text></band>\n"
                           "</report>\n"_s.toUtf8();
    // QVERIFY in a helper returns only from the helper: after a failure here the test is marked as
    // failed, but its caller still runs on.
    QVERIFY2(r.loadFromData(xml, u"list.lrf"_s), qPrintable(r.errorString()));
    std::vector<QVariantList> data;
    // Row 100 carries the client's name, so a shorter list has nothing for the search and save
    // tests to find.
    for (int i = 1; i <= rows; ++i)
        data.push_back({i == 100 ? u"Клиент Жукова Анна"_s : u"Строка %1"_s.arg(i)});
    r.setMainDataSet(u"q"_s, std::make_shared<TableData>(QStringList{u"Nm"_s}, std::move(data)));
    QVERIFY(r.prepare());
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    // The "-" sends the text to standard output. If the program cannot be started the result is an
    // empty string, so the tests look for it first and skip.
    p.start(u"pdftotext"_s, {pdf, u"-"_s});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs `drive` on the modal dialog of class T once it is up (the click that opens it is still running).
template <class T> void whenModal(std::function<void(T *)> drive, int tries = 200)
{
    // Polls every 20 ms, so the default 200 tries last about 4 seconds. The timer fires inside the
    // event loop of the modal dialog, while the click that opened it has not returned. When the
    // tries run out, drive is not called at all, and a test has to notice that by its results.
    QTimer::singleShot(20, [drive, tries] {
        if (auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget()); dlg && dlg->isVisible())
            drive(dlg);
        else if (tries > 0)
            whenModal<T>(drive, tries - 1);
    });
}

// Answers the save dialog: the folder is chosen and the name put in the name box
// (typing would open the name completer's pop-up, which the offscreen platform cannot
// drive; selectFile() leaves the box alone while it has the focus), then "Save" is
// clicked once the choice has held for a moment.
void chooseAndSave(QFileDialog *dlg, const QString &path, int tries,
                   QDialogButtonBox::StandardButton button = QDialogButtonBox::Save)
{
    dlg->setDirectory(QFileInfo(path).absolutePath());
    auto *name = dlg->findChild<QLineEdit *>(u"fileNameEdit"_s);
    QVERIFY(name);
    name->setText(QFileInfo(path).fileName());
    QTimer::singleShot(100, dlg, [dlg, path, tries, button] {
        // Each retry sets folder and name again, as the dialog may not have taken them yet; 50
        // tries at 100 ms give about 5 seconds. After the last one the button is clicked with
        // whatever is chosen.
        if (dlg->selectedFiles() != QStringList{path} && tries > 0)
            return chooseAndSave(dlg, path, tries - 1, button);
        // These object names belong to Qt's own file dialog; a native one would have no such
        // children.
        auto *box = dlg->findChild<QDialogButtonBox *>(u"buttonBox"_s);
        QVERIFY(box && box->button(button));
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

void answerSaveDialog(const QString &path)
{
    whenModal<QFileDialog>([path](QFileDialog *dlg) {
        QCOMPARE(dlg->objectName(), u"dlgSave"_s);
        chooseAndSave(dlg, path, 50);
    });
}

} // namespace

class TestReportPreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void navigation();
    void zoom();
    void find();
    void save_data();
    void save();
    void print();
    void firstPageEarly();
    void openSaved_data();
    void openSaved();
    void helpSaysTheKeys();

private:
    // Members are destroyed in reverse order, so the preview goes before the report and the
    // dialogs it was made with; keep m_w below them.
    fb::ScriptedDialogs m_dialogs;
    Report m_report;
    std::unique_ptr<fb::ReportPreview> m_w;
    template <class T> T *child(const char *name) { return m_w->findChild<T *>(QLatin1String(name)); }
};

void TestReportPreview::init()
{
    m_dialogs.clear();
    prepareList(m_report, 150);
    m_w = std::make_unique<fb::ReportPreview>(m_report.prepared(), m_dialogs);
    m_w->resize(900, 700);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

void TestReportPreview::cleanup()
{
    // The window is destroyed first, so that anything it says on the way out is counted too. A
    // message expected but not shown leaves pending() above 0 and fails the test.
    m_w.reset();
    QVERIFY2(m_dialogs.problems().isEmpty(), qPrintable(m_dialogs.problems().join(u'\n')));
    QCOMPARE(m_dialogs.pending(), 0);
}

void TestReportPreview::navigation()
{
    const int pages = m_report.prepared().pageCount();
    // currentPage() counts from 0 and the page box from 1, hence the pairs 1 and 2 below. Typing 3
    // and stepping back from the last page need several pages to mean anything.
    QVERIFY(pages >= 4);
    auto *sbPage = child<QSpinBox>("sbPage");
    QCOMPARE(child<QLabel>("lbPages")->text(), u"из %1"_s.arg(pages));
    QCOMPARE(sbPage->value(), 1);
    QVERIFY(!child<QToolButton>("btPrior")->isEnabled());
    QTest::mouseClick(child<QToolButton>("btNext"), Qt::LeftButton);
    QCOMPARE(m_w->currentPage(), 1);
    QCOMPARE(sbPage->value(), 2);
    QTest::mouseClick(child<QToolButton>("btLast"), Qt::LeftButton);
    QCOMPARE(m_w->currentPage(), pages - 1);
    QVERIFY(!child<QToolButton>("btNext")->isEnabled());
    // With the focus in the page box, Page Up would step its number by ten instead of turning the
    // page.
    child<QWidget>("scPages")->setFocus();
    gui::press(m_w.get(), Qt::Key_PageUp);
    QCOMPARE(m_w->currentPage(), pages - 2);
    QTest::mouseClick(child<QToolButton>("btFirst"), Qt::LeftButton);
    QCOMPARE(m_w->currentPage(), 0);
    // Typing a page number goes there.
    sbPage->setFocus();
    sbPage->selectAll();
    gui::typeText(sbPage, u"3"_s);
    QCOMPARE(m_w->currentPage(), 2);
}

void TestReportPreview::zoom()
{
    auto *view = child<QWidget>("pgView");
    auto *area = child<QScrollArea>("scPages");
    auto *cbZoom = child<QComboBox>("cbZoom");
    QCOMPARE(cbZoom->currentText(), u"По ширине"_s);
    QVERIFY2(view->width() <= area->viewport()->width() && view->width() > area->viewport()->width() - 40,
             "fit width fills the width");
    cbZoom->setFocus();
    gui::press(cbZoom, Qt::Key_Down); // "Страница целиком"
    QCOMPARE(cbZoom->currentIndex(), 1);
    QVERIFY2(view->height() <= area->viewport()->height(), "the whole page is in sight");
    const int whole = view->height();
    QTest::mouseClick(child<QToolButton>("btZoomIn"), Qt::LeftButton);
    QVERIFY(view->height() > whole);
    const double zoomed = m_w->zoomPercent();
    QCOMPARE(cbZoom->currentText(), u"%1%"_s.arg(qRound(zoomed)));
    QTest::mouseClick(child<QToolButton>("btZoomOut"), Qt::LeftButton);
    QVERIFY(m_w->zoomPercent() < zoomed);
    // A fixed zoom keeps its size when the window is resized; fit width follows the window.
    const int fixedWidth = view->width();
    m_w->resize(700, 600);
    QCOMPARE(view->width(), fixedWidth);
    gui::press(cbZoom, Qt::Key_Home);
    QVERIFY(view->width() <= area->viewport()->width());
}

void TestReportPreview::find()
{
    auto *edFind = child<QLineEdit>("edFind");
    edFind->setFocus();
    // The name is typed in small letters while the report has a capital, so the search must ignore
    // case. It stands in row 100, beyond the first page, which is why staying on page 0 would mean
    // that nothing was found.
    gui::typeText(edFind, u"жукова"_s);
    gui::press(edFind, Qt::Key_Return);
    const int page = m_w->currentPage();
    QVERIFY(page > 0);
    QVERIFY(m_report.prepared().pageText(page).contains(u"Клиент Жукова Анна"_s));
    QVERIFY(m_w->isVisible()); // Return finds; it does not close the window

    // Page headers match on every page: F3 walks on from one to the next.
    edFind->selectAll();
    gui::typeText(edFind, u"Перечень"_s);
    gui::press(edFind, Qt::Key_Return);
    const int first = m_w->currentPage();
    gui::press(edFind, Qt::Key_F3);
    // The remainder covers a start on the last page: with 4 pages, (3 + 1) % 4 is 0, so the search
    // wraps round to the first.
    QCOMPARE(m_w->currentPage(), (first + 1) % m_report.prepared().pageCount());

    m_dialogs.expect(fb::MsgResult::Ok, u"Текст «нет такого» не найден."_s);
    edFind->selectAll();
    gui::typeText(edFind, u"нет такого"_s);
    QTest::mouseClick(child<QToolButton>("btFind"), Qt::LeftButton);
    QCOMPARE(m_dialogs.shown().size(), size_t(1));
}

void TestReportPreview::save_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("contains");
    QTest::newRow("pdf") << u"out.pdf"_s << u"Клиент Жукова Анна"_s;
    QTest::newRow("text") << u"out.txt"_s << u"Клиент Жукова Анна"_s;
    QTest::newRow("html") << u"out.html"_s << u"Клиент Жукова Анна"_s;
    QTest::newRow("csv") << u"out.csv"_s << u"Клиент Жукова Анна"_s;
}

void TestReportPreview::save()
{
    QFETCH(QString, name);
    QFETCH(QString, contains);
    if (name.endsWith(u".pdf"_s) && QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    answerSaveDialog(path);
    QTest::mouseClick(child<QToolButton>("btSave"), Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(path));
    QString got;
    if (name.endsWith(u".pdf"_s)) {
        got = pdfText(path);
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        got = QString::fromUtf8(f.readAll());
    }
    QVERIFY2(got.contains(contains), qPrintable(got.left(500)));
}

void TestReportPreview::print()
{
    // The printer dialog opens on the report's pages and can be left without printing.
    int maxPage = 0;
    whenModal<QPrintDialog>([&maxPage](QPrintDialog *dlg) {
        // A dialog with another name gives -1, and one that never appears leaves 0; both fail the
        // comparison with the page count.
        maxPage = dlg->objectName() == u"dlgPrint" ? dlg->maxPage() : -1;
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    QTest::mouseClick(child<QToolButton>("btPrint"), Qt::LeftButton);
    QCOMPARE(maxPage, m_report.prepared().pageCount());

    // The skip comes after the dialog check, which needs no outside tool.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(u"printed.pdf"_s));
    printer.setPrintRange(QPrinter::PageRange);
    // Pages count from 1 here, so 2 to 3 leaves out the page before and the page after, and both
    // are checked as absent.
    printer.setFromTo(2, 3);
    m_w->printTo(printer);
    const QString text = pdfText(dir.filePath(u"printed.pdf"_s));
    QVERIFY2(text.contains(u"Перечень, стр. 2"_s) && text.contains(u"Перечень, стр. 3"_s), qPrintable(text));
    QVERIFY(!text.contains(u"Перечень, стр. 1"_s));
    QVERIFY(!text.contains(u"Перечень, стр. 4"_s));
}

// Notes what the preview shows when it first comes up.
class ShowSpy : public QObject {
public:
    explicit ShowSpy(const Report &r) : m_report(r) {}
    int pagesAtShow = -1;
    QString labelAtShow;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // As a filter on the application this sees the events of other objects too, so the name
        // picks out the preview, and the test for a negative count keeps its first show only.
        // Returning false lets the event go on to its target.
        if (e->type() == QEvent::Show && o->objectName() == u"ReportPreview" && pagesAtShow < 0) {
            pagesAtShow = m_report.prepared().pageCount();
            if (auto *lb = o->findChild<QLabel *>(u"lbPages"_s))
                labelAtShow = lb->text();
        }
        return false;
    }

private:
    const Report &m_report;
};

void TestReportPreview::firstPageEarly()
{
    m_w.reset();
    Report big;
    prepareList(big, 2000);
    // prepareList() has already built the whole report, which gives the full page count;
    // prepareAndExec() then builds it anew, so the spy can still see a single page.
    const int pages = big.prepared().pageCount();
    ShowSpy spy(big);
    qApp->installEventFilter(&spy);
    int pagesAtClose = 0;
    // Pages are prepared while the tries count down: a slow build (the sanitizers) on a
    // busy machine needs far more than the usual few seconds to show the window.
    whenModal<fb::ReportPreview>(
        [&](fb::ReportPreview *w) {
            // The key goes in only once the window is up and modal, and by then the page count
            // must be complete. 6000 tries of 20 ms allow about two minutes.
            pagesAtClose = big.prepared().pageCount();
            QTest::keyClick(w, Qt::Key_Escape);
        },
        6000);
    QVERIFY(fb::ReportPreview::prepareAndExec(big, m_dialogs));
    qApp->removeEventFilter(&spy);
    QCOMPARE(spy.pagesAtShow, 1); // up with the first page, the rest still to come
    QCOMPARE(spy.labelAtShow, u"из 1"_s);
    QCOMPARE(pagesAtClose, pages);
    QCOMPARE(big.prepared().pageText(pages - 1).constFirst(), u"Перечень, стр. %1"_s.arg(pages));

    // Without a template nothing is shown.
    Report none;
    QVERIFY(!fb::ReportPreview::prepareAndExec(none, m_dialogs));
}

void TestReportPreview::openSaved_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the report as saved
    QTest::addColumn<QString>("said");       // empty: opened
    QTest::newRow("saved report") << QByteArray() << QString();
    QTest::newRow("not a saved report") << QByteArray("%PDF-1.4\n") << u"это не сохраненный отчет программы"_s;
    // The word "cut" is a mark for openSaved() and is not written to the file: the saved report is
    // halved instead.
    QTest::newRow("cut short") << QByteArray("cut") << u"файл поврежден"_s;
}

// A report saved in the program's own file opens again in any preview, as it
// was; a file that is not one is refused with a message and the shown report stays.
void TestReportPreview::openSaved()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"saved.fbp"_s);
    QVERIFY(m_w->saveTo(path));
    if (content == "cut") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Half a genuine file keeps its beginning, so a check of the opening bytes alone would not
        // refuse it.
        QVERIFY(f.resize(f.size() / 2));
    } else if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const int pages = m_report.prepared().pageCount();

    PreparedReport empty;
    fb::ReportPreview other(empty, m_dialogs);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    if (!said.isEmpty())
        m_dialogs.expect(fb::MsgResult::Ok, said);
    whenModal<QFileDialog>([path](QFileDialog *dlg) {
        QCOMPARE(dlg->objectName(), u"dlgOpen"_s);
        chooseAndSave(dlg, path, 50, QDialogButtonBox::Open);
    });
    QTest::keyClick(&other, Qt::Key_O, Qt::ControlModifier);
    auto *page = other.findChild<QSpinBox *>(u"sbPage"_s);
    if (said.isEmpty()) {
        // The page box's maximum shows which report is loaded: the full count after opening, or 1,
        // as for the empty report, when the file was refused.
        QTRY_COMPARE(page->maximum(), pages);
        QCOMPARE(other.currentPage(), 0);
        QTest::mouseClick(other.findChild<QToolButton *>(u"btNext"_s), Qt::LeftButton);
        QCOMPARE(other.currentPage(), 1);
        QVERIFY(other.findNext(u"Клиент Жукова Анна"_s));
        QVERIFY(other.windowTitle().endsWith(u"Список"_s));
    } else {
        QTRY_COMPARE(m_dialogs.shown().size(), size_t(1));
        QVERIFY(m_dialogs.shown()[0].text.contains(u"saved.fbp"_s));
        QCOMPARE(page->maximum(), 1);
    }
}

void TestReportPreview::helpSaysTheKeys()
{
    m_dialogs.expect(fb::MsgResult::Ok, u"Клавиши просмотра отчета:"_s);
    QTest::keyClick(m_w.get(), Qt::Key_F1);
    // shown() keeps growing within a test, so the help button, as the second way in, must bring it
    // to 2.
    QCOMPARE(m_dialogs.shown().size(), size_t(1));
    QVERIFY(m_dialogs.shown()[0].text.contains(u"Ctrl+O — открыть сохраненный отчет"_s));
    m_dialogs.expect(fb::MsgResult::Ok, u"Клавиши просмотра отчета:"_s);
    QTest::mouseClick(child<QToolButton>("btHelp"), Qt::LeftButton);
    QCOMPARE(m_dialogs.shown().size(), size_t(2));
}

QTEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
