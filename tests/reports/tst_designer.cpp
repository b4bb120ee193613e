/*
 * Drives the report template designer through real key presses and mouse events and checks the
 * document model, the saved bytes and the dialogs it raises. One fixture template, built in code
 * by richTemplate(), is written to a temporary folder before each test, and many checks find its
 * bands and items by their index. Modal windows block the key that opens them, so their answers
 * are arranged first: message boxes through a scripted dialog object, file dialogs and a modal
 * designer through a polling timer. The last test replaces the script with random input and checks
 * the model's consistency instead of exact results.
 */
#include "GuiDriver.h"
#include "platform/report/Report.h"
#include "platform/report/designer/DesignRender.h"
#include "platform/report/designer/TemplateCanvas.h"
#include "platform/report/designer/TemplateDesigner.h"
#include "reports/designer/RptDesignerNames.h"

#include <QBuffer>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace fb::report;

namespace {

// A file that cannot be opened reads as an empty array, just like a file with nothing in it.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes are on disk when this returns, because the QFile destructor flushes and closes.
// QVERIFY leaves only this helper: a failure is recorded, but the caller runs on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Serves twice: as the logo inside the fixture, and as the content of a file that is no template
// at all.
QByteArray smallPng()
{
    QImage img(12, 8, QImage::Format_RGB32);
    img.fill(QColor(0x30, 0x80, 0xc0));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// The rectangle is in millimetres from the band's top left corner; whatever is not set here keeps
// the TemplateItem default, so callers change only what they test.
TemplateItem text(QRectF r, const QString &s)
{
    TemplateItem it;
    it.rect = r;
    it.text = s;
    return it;
}

// Every band kind and every item kind, with the attributes a shop is likely to touch.
QByteArray richTemplate()
{
    // The order of the bands and of their items is part of the contract: tests address them by
    // number, 0 being the title, 1 the page header and 4 the detail band. The result must also be
    // the same on each call, since saved files are compared with a fresh richTemplate().
    Template t;
    t.title = u"Акт приемки"_s;
    t.page = {297, 210, 12.5, 10, 10, 8, true};
    t.font.sizePt = 9;
    // The returned reference points into t.bands, and the next call may move the bands in memory.
    // So each band is filled completely before the next one is added.
    auto band = [&](BandKind k, double h) -> TemplateBand & {
        TemplateBand b;
        b.kind = k;
        b.heightMm = h;
        t.bands.push_back(b);
        return t.bands.back();
    };
    TemplateBand &title = band(BandKind::Title, 30);
    // Stays the first item of the title, at 0,0 and without holes: the move tests drag it, and the
    // comparison with the engine needs text that both sides show alike. The ampersand and angle
    // brackets make the writer escape XML.
    TemplateItem name = text({0, 0, 120, 8}, u"Мастерская «Ремонт & Сервис» <№1>"_s);
    name.font.sizePt = 14;
    name.font.bold = true;
    name.align = Qt::AlignHCenter;
    title.items.push_back(name);
    TemplateItem terms =
        text({0, 10, 90, 12}, u"Заказ № ${N}, принят ${Dt|date}.\nГарантия 30 дней; $$ цены в рублях."_s);
    terms.font.italic = true;
    terms.font.families = u"DejaVu Serif"_s;
    terms.border = true;
    terms.penMm = 0.3;
    terms.fill = QColor(0xf0, 0xf0, 0xf0);
    terms.color = QColor(0x20, 0x30, 0x80);
    title.items.push_back(terms);
    TemplateItem logo;
    logo.kind = TemplateItem::Kind::Image;
    logo.rect = {150, 0, 30, 20};
    logo.image = smallPng();
    title.items.push_back(logo);
    TemplateItem code;
    code.kind = TemplateItem::Kind::Qr;
    code.rect = {125, 2, 20, 20};
    code.text = u"${N}"_s;
    title.items.push_back(code);
    TemplateItem rule;
    rule.kind = TemplateItem::Kind::Line;
    // Built from two corner points, so the rectangle is 270 wide and 0 high: a horizontal line.
    rule.rect = QRectF(QPointF(0, 28.5), QPointF(270, 28.5));
    rule.penMm = 0.5;
    rule.color = QColor(0x80, 0, 0);
    title.items.push_back(rule);
    band(BandKind::PageHeader, 6).items.push_back(text({0, 0, 60, 5}, u"Лист ${PAGE} из ${PAGES}"_s));
    TemplateBand &cols = band(BandKind::ColumnHeader, 7);
    cols.dataSet = u"qrRpt2"_s;
    TemplateItem frame;
    frame.kind = TemplateItem::Kind::Rect;
    frame.rect = {0, 0, 270, 7};
    frame.fill = QColor(0xe0, 0xe8, 0xf0);
    cols.items.push_back(frame);
    cols.items.push_back(text({1, 1, 100, 5}, u"Работа"_s));
    TemplateBand &gh = band(BandKind::GroupHeader, 6);
    gh.dataSet = u"qrRpt2"_s;
    gh.group = u"tp"_s;
    gh.condition = u"TpNm"_s;
    gh.newPage = true;
    gh.items.push_back(text({0, 0, 100, 6}, u"${TpNm}"_s));
    TemplateBand &detail = band(BandKind::Detail, 6);
    detail.dataSet = u"qrRpt2"_s;
    // Item 0 of the detail band, spanning 200 to 240 mm across the full 6 mm height.
    // placeSelectArrange() counts on this place and on the empty space to its left.
    TemplateItem price = text({200, 0, 40, 6}, u"${Prc*Qnt|money}"_s);
    price.align = Qt::AlignRight;
    price.wrap = false;
    detail.items.push_back(price);
    TemplateBand &gf = band(BandKind::GroupFooter, 6);
    gf.dataSet = u"qrRpt2"_s;
    gf.group = u"tp"_s;
    gf.items.push_back(text({0, 0, 240, 6}, u"Итого по виду: ${sum(Prc*Qnt)|money}"_s));
    band(BandKind::Summary, 10).items.push_back(text({0, 0, 240, 6}, u"Всего: ${count()} строк"_s));
    band(BandKind::PageFooter, 8).items.push_back(text({0, 0, 100, 6}, u"${TODAY|date}"_s));
    return writeTemplate(t);
}

// Runs `drive` once a modal window of class T is up (the key that opens it is still running).
template <class T> void whenModal(std::function<void(T *)> drive, int tries = 200)
{
    // Must be called before the action that opens the window, because that action does not return
    // until the window closes; the timer fires inside the window's own event loop. Each miss
    // starts another 20 ms wait, so 200 retries give up after about 4 seconds. Giving up reports
    // nothing, so a caller that depends on `drive` has to check for itself that it ran.
    QTimer::singleShot(20, [drive, tries] {
        if (auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget()); dlg && dlg->isVisible())
            drive(dlg);
        else if (tries > 0)
            whenModal<T>(drive, tries - 1);
    });
}

// Call it before the key that opens the dialog. It relies on Qt's own file dialog, whose name
// field is found by its object name.
void answerFileDialog(const QString &path)
{
    whenModal<QFileDialog>([path](QFileDialog *dlg) {
        auto *edit = dlg->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(edit);
        // Set rather than typed: the name completer's list would take the Return.
        edit->setFocus();
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

void mouseMoveHeld(QWidget *w, QPoint at)
{
    // A move has no button that caused it, hence NoButton, while the held left button in the next
    // argument is what makes it a drag. sendEvent() delivers at once, so the effect can be checked
    // right after the call.
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// Qt Test runs init() and cleanup() round each test function, and round each row of those with
// data, so every run gets a new window and a new fixture file. The dialog script and the folder
// live as long as the test object.
class TestDesigner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void showsWhatTheEnginePrints();
    void restrictions_data();
    void restrictions();
    void undoMove_data();
    void undoMove();
    void undoPropertyChange();
    void badFileRefused_data();
    void badFileRefused();
    void placeSelectArrange();
    void placeQrCode();
    void monkey();

private:
    void openDesigner(const QString &file);
    // Gives a copy, so a rectangle taken before an edit can be compared with the one after it.
    // Both indexes count from 0 and are not checked against the sizes.
    QRectF itemMm(int band, int item) const { return m_w->doc().templ().bands[size_t(band)].items[size_t(item)].rect; }

    // Declared before m_w and therefore destroyed after it: the window asks its questions through
    // this object. Expected answers are queued before the action that raises them.
    fb::ScriptedDialogs m_dialogs;
    // Shared by all tests and rows, so files left by one are still there for the next.
    QTemporaryDir m_dir;
    QString m_rich;
    std::unique_ptr<TemplateDesigner> m_w;
    // Counts calls of the previewer set in init(), which stands in for a real preview window.
    int m_previews = 0;
};

void TestDesigner::init()
{
    m_dialogs.clear();
    m_previews = 0;
    QVERIFY(m_dir.isValid());
    m_rich = m_dir.filePath(u"rich.lrf"_s);
    // Written anew each time, because the folder outlives a single test and the fixture must start
    // from known bytes.
    writeAll(m_rich, richTemplate());
    m_w = std::make_unique<TemplateDesigner>(m_dialogs);
    DesignerNames names = rptDesignerNames();
    // Supplies the data set the fixture's bands name; restrictions() looks for its entry in the
    // names tree.
    names.dataSets.push_back({u"qrRpt2"_s, {u"TpNm"_s, u"Prc"_s, u"Qnt"_s}});
    m_w->setNames(names);
    m_w->setPreviewer([this](const PreparedReport &, QWidget *) { ++m_previews; });
    m_w->resize(1180, 800);
}

void TestDesigner::cleanup()
{
    // The window is destroyed before the script is examined, so the checks below cover its
    // teardown too.
    m_w.reset();
    QVERIFY2(m_dialogs.problems().isEmpty(), qPrintable(m_dialogs.problems().join(u'\n')));
    // An expected question that was never asked fails the test as well.
    QCOMPARE(m_dialogs.pending(), 0);
}

// Leaves the window exposed, the file loaded and the canvas focused. The window comes first
// because the tests take pixel positions from the canvas, which need a laid-out widget.
void TestDesigner::openDesigner(const QString &file)
{
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QVERIFY(m_w->openFile(file));
    m_w->canvas()->setFocus();
}

void TestDesigner::roundTrip_data()
{
    QTest::addColumn<QString>("file");
    // The empty path stands for the fixture: Qt Test calls the data function before init(), so
    // m_rich is not set yet. roundTrip() puts it in.
    QTest::newRow("rich fixture") << QString();
    // The folder comes from a macro set at build time. Each template found there gets a row named
    // after its file, sorted by name, so a newly shipped template is covered without a change
    // here.
    const QDir shipped(QStringLiteral(FIXBENCH_TEMPLATES));
    for (const QString &f : shipped.entryList({u"*.lrf"_s}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(f)) << shipped.filePath(f);
}

void TestDesigner::roundTrip()
{
    QFETCH(QString, file);
    if (file.isEmpty())
        file = m_rich;
    const QByteArray original = readAll(file);
    const QString copy = m_dir.filePath(u"copy.lrf"_s);
    // QFile::copy() refuses to overwrite, and the copy made for the previous row is still in the
    // shared folder.
    QFile::remove(copy);
    QVERIFY(QFile::copy(file, copy));
    // QFile::copy() carries the permissions over, so a read-only template would give a copy that
    // the designer could not save.
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    openDesigner(copy);
    auto *canvas = m_w->canvas();

    // Saved without a change, and after a change taken back: the same bytes.
    gui::press(canvas, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readAll(copy), original);
    // Takes the first item of the first band, so each shipped template must have one there.
    m_w->doc().setSelection({{0, 0}});
    gui::press(canvas, Qt::Key_Right);
    QVERIFY(m_w->isWindowModified());
    gui::press(canvas, Qt::Key_Z, Qt::ControlModifier);
    gui::press(canvas, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readAll(copy), original);
    QVERIFY(!m_w->isWindowModified());

    // A changed template is written so that reading and writing it again changes nothing.
    gui::press(canvas, Qt::Key_Right);
    gui::press(canvas, Qt::Key_S, Qt::ControlModifier);
    const QByteArray changed = readAll(copy);
    QVERIFY(changed != original);
    Template back;
    QVERIFY(readTemplate(changed, copy, back, nullptr));
    QCOMPARE(writeTemplate(back), changed);
    QCOMPARE(back.bands.size(), m_w->doc().templ().bands.size());
    QVERIFY(m_w->windowTitle().startsWith(u"copy.lrf"_s));
}

void TestDesigner::showsWhatTheEnginePrints()
{
    // The title band of the fixture holds no holes in its first item: the designer
    // and a prepared report must draw the same lines at the same places.
    Template t;
    QVERIFY(readTemplate(richTemplate(), u"rich.lrf"_s, t, nullptr));
    // Only the title band is kept, so the report prepares without any data set and the page holds
    // nothing but that band.
    t.bands.resize(1);
    Report r;
    QVERIFY(r.loadFromData(writeTemplate(t), u"title.lrf"_s));
    QVERIFY(r.prepare());
    DesignRender render;
    const PreparedReport band = render.bandReport(t.bands[0], t.page.widthMm - t.page.leftMm - t.page.rightMm);
    // Turns the text lines of item 0 into strings such as "text @0.00,0.00 w120.00", so that a
    // mismatch is readable and differences below two decimals do not count. The other items are
    // skipped, as the next text holds holes that need values.
    auto lines = [](const std::vector<PreparedItem> &items, QPointF shift) {
        QStringList out;
        for (const PreparedItem &p : items)
            if (p.kind == PreparedItem::Kind::Text && p.cell == 0)
                out << u"%1 @%2,%3 w%4"_s.arg(p.text)
                           .arg(p.rect.x() - shift.x(), 0, 'f', 2)
                           .arg(p.rect.y() - shift.y(), 0, 'f', 2)
                           .arg(p.rect.width(), 0, 'f', 2);
        return out;
    };
    // The engine places items from the corner of the page, the designer's band report from the
    // corner of the band. Taking off the left and top margins brings both to the same origin.
    const QStringList printed = lines(r.prepared().page(0).items, {t.page.leftMm, t.page.topMm});
    // Without this, two empty lists would compare equal and the test would pass with nothing
    // drawn.
    QVERIFY(!printed.isEmpty());
    QCOMPARE(lines(band.page(0).items, {0, 0}), printed);
}

void TestDesigner::restrictions_data()
{
    QTest::addColumn<bool>("byError");
    QTest::newRow("closed by the user") << false;
    QTest::newRow("left by an error") << true;
}

// The restrictions hold exactly as long as the DesignerRestrictions object lives. The test looks
// at their effect before, during and after, and leaves the scope once normally and once by an
// exception.
void TestDesigner::restrictions()
{
    QFETCH(bool, byError);
    auto *tree = m_w->findChild<QTreeWidget *>(u"tvNames"_s);
    // Searches the tree anew on each call, since its entries come and go with the restriction.
    auto listsDataSets = [tree] { return !tree->findItems(u"Набор qrRpt2"_s, Qt::MatchExactly).isEmpty(); };
    auto *toolBar = m_w->findChild<QToolBar *>(u"tbMain"_s);
    QAction *preview = nullptr;
    for (QAction *a : toolBar->actions())
        if (a->text() == u"Просмотр"_s)
            preview = a;
    QVERIFY(preview);
    QVERIFY(!m_w->previewDisabled() && !m_w->dataSetsHidden());
    QVERIFY(preview->isEnabled() && listsDataSets());

    bool checkedInside = false;
    try {
        // Destroyed on leaving the try block, before the catch body runs, so the checks after it
        // see the same state in both rows.
        DesignerRestrictions on(*m_w);
        // Queued before exec(), which blocks until the window closes. Capturing locals by
        // reference works because the lambda runs while exec() is still on the stack.
        whenModal<TemplateDesigner>([&](TemplateDesigner *d) {
            QVERIFY(d->property("previewDisabled").toBool());
            QVERIFY(d->property("dataSetsHidden").toBool());
            QVERIFY(!preview->isEnabled());
            QVERIFY(!listsDataSets());
            // Only the data sets disappear; the report variables stay listed.
            QVERIFY(!tree->findItems(u"Переменные отчёта"_s, Qt::MatchExactly).isEmpty());
            d->canvas()->setFocus();
            gui::press(d->canvas(), Qt::Key_P, Qt::ControlModifier);
            preview->trigger(); // even a command that reached it does nothing
            QCOMPARE(m_previews, 0);
            checkedInside = true;
            d->close();
        });
        m_w->exec();
        if (byError)
            throw std::runtime_error("the caller failed after the designer closed");
    } catch (const std::runtime_error &) {
        QVERIFY(byError);
    }
    // Set near the end of the lambda, so it proves that the checks inside the modal window were
    // really made.
    QVERIFY(checkedInside);
    QVERIFY(!m_w->previewDisabled() && !m_w->dataSetsHidden());
    QVERIFY(preview->isEnabled() && listsDataSets());
    // exec() ended with the window closed. It is shown again and made active, because a shortcut
    // works only in the active window; the single Ctrl+P must then give the only preview counted.
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_w->canvas()->setFocus();
    gui::press(m_w->canvas(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(m_previews, 1);
}

void TestDesigner::undoMove_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("mouse drag") << true;
    QTest::newRow("arrow keys") << false;
}

void TestDesigner::undoMove()
{
    QFETCH(bool, byMouse);
    openDesigner(m_rich);
    auto *canvas = m_w->canvas();
    const QRectF before = itemMm(0, 0);
    const QPoint at = canvas->itemRect({0, 0}).center().toPoint();
    const QPointF moved = before.topLeft() + QPointF(5, 3);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    QCOMPARE(m_w->doc().selection(), std::vector<ItemRef>({{0, 0}}));
    // Both ways must end at the same place, 5 mm right and 3 mm down, but they differ in the
    // number of undo steps.
    if (byMouse) {
        // 5.3 and 2.8 mm: the item lands on the grid, 5 and 3 mm away.
        const QPoint to = at + QPointF(5.3 * canvas->scale(), 2.8 * canvas->scale()).toPoint();
        QTest::mousePress(canvas, Qt::LeftButton, {}, at);
        // The drag arrives as two moves, so the single undo below also shows that moves within one
        // drag are joined.
        mouseMoveHeld(canvas, at + QPoint(4, 2));
        mouseMoveHeld(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    } else {
        // One press moves by 1 mm: five to the right and three down make the same 5 and 3 mm.
        // Mixing the directions checks that presses are undone one by one in reverse order.
        for (Qt::Key k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Right,
                          Qt::Key_Right, Qt::Key_Down})
            gui::press(canvas, k);
    }
    QCOMPARE(itemMm(0, 0).topLeft(), moved);
    QCOMPARE(itemMm(0, 0).size(), before.size());
    QVERIFY(m_w->isWindowModified());

    // A whole drag is one step, while each of the 5 + 3 = 8 key presses is a step of its own.
    const int steps = byMouse ? 1 : 8;
    for (int i = 0; i < steps; ++i)
        gui::press(canvas, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(itemMm(0, 0), before);
    // Undoing back to the loaded state clears the modified mark, not just the visible change.
    QVERIFY(!m_w->isWindowModified());
    for (int i = 0; i < steps; ++i)
        gui::press(canvas, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(itemMm(0, 0).topLeft(), moved);

    // Closing with the move unsaved asks first; "No" leaves the file as it was.
    m_dialogs.expect(fb::MsgResult::No, u"Сохранить изменения?"_s);
    m_w->close();
    QVERIFY(!m_w->isVisible());
    QCOMPARE(readAll(m_rich), richTemplate());
}

void TestDesigner::undoPropertyChange()
{
    openDesigner(m_rich);
    auto *canvas = m_w->canvas();
    const QString before = m_w->doc().templ().bands[1].items[0].text;
    // Selecting the page header's text loads it into the property field, which the checks below
    // read and type into.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->itemRect({1, 0}).center().toPoint());
    auto *edText = m_w->findChild<QPlainTextEdit *>(u"edText"_s);
    auto *error = m_w->findChild<QLabel *>(u"lbTextErr"_s);
    QCOMPARE(edText->toPlainText(), before);
    // The click goes to the viewport because a scroll area takes its mouse events there, not on
    // the outer widget.
    QTest::mouseClick(edText->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(edText->hasFocus());
    // The click put the cursor near the top left corner; Ctrl+End moves it behind the text so that
    // typing appends.
    gui::press(edText, Qt::Key_End, Qt::ControlModifier);
    // The hole is left open on purpose: the error label must appear while the expression is
    // incomplete and vanish once the next line completes it.
    gui::typeText(edText, u" — итог ${sum(Prc"_s);
    QVERIFY(error->isVisible());
    QVERIFY(error->text().startsWith(u"Ошибка"_s));
    gui::typeText(edText, u")|money}"_s);
    QVERIFY(!error->isVisible());
    const QString after = before + u" — итог ${sum(Prc)|money}"_s;
    QCOMPARE(m_w->doc().templ().bands[1].items[0].text, after);

    // Typing is one step: one undo gives the old text back, in the field too.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(3, 3));
    // Sent to the canvas, because a plain text edit has an undo of its own and the document's step
    // is the one meant here.
    gui::press(canvas, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_w->doc().templ().bands[1].items[0].text, before);
    QVERIFY(!m_w->isWindowModified());
    // The click on an empty spot dropped the selection, so the item is picked again to see the
    // field show the restored text. It stays selected for the redo, which must refresh the field
    // as well.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->itemRect({1, 0}).center().toPoint());
    QCOMPARE(edText->toPlainText(), before);
    gui::press(canvas, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(edText->toPlainText(), after);

    // What does not parse cannot be saved: the engine could not print it.
    m_dialogs.expect(fb::MsgResult::Yes, u"Сохранить изменения?"_s);
    QTest::mouseClick(edText->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    gui::press(edText, Qt::Key_End, Qt::ControlModifier);
    gui::typeText(edText, u"${"_s);
    // Three answers now wait in order. The first close() asks and gets Yes, the save fails on the
    // open "${" and its message gets Ok, and the window stays. The second close() asks again and
    // gets No.
    m_dialogs.expect(fb::MsgResult::Ok, u"Шаблон не сохранён"_s);
    m_dialogs.expect(fb::MsgResult::No, u"Сохранить изменения?"_s);
    m_w->close(); // asks, the save is refused, so it stays open; then closes unsaved
    QVERIFY(m_w->isVisible());
    m_w->close();
    QVERIFY(!m_w->isVisible());
    // The refused save must not have touched the file.
    QCOMPARE(readAll(m_rich), richTemplate());
}

void TestDesigner::badFileRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("a picture") << smallPng() << u"XML"_s;
    QTest::newRow("empty") << QByteArray() << u"XML"_s;
    QTest::newRow("bad expression") << u"<report>\n<band kind=\"detail\" height=\"5\">\n<text x=\"0\" y=\"0\" "
                                       u"width=\"9\" height=\"5\">${Prc *}</text>\n"
                                       "</band>\n</report>\n"_s.toUtf8()
                                    << u"строка 3"_s;
}

void TestDesigner::badFileRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString bad = m_dir.filePath(u"bad.lrf"_s);
    writeAll(bad, bytes);
    openDesigner(m_rich);
    auto *canvas = m_w->canvas();

    // Both answers are prepared before Ctrl+O: the key press returns only after the file dialog
    // has been answered and the refusal shown.
    m_dialogs.expect(fb::MsgResult::Ok, u"«bad.lrf» не открыт"_s);
    answerFileDialog(bad);
    gui::press(canvas, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_dialogs.shown().size(), size_t(1));
    QVERIFY2(m_dialogs.shown().front().text.contains(why), qPrintable(m_dialogs.shown().front().text));

    // The template that was open stays, and the designer goes on working.
    m_w->activateWindow(); // as the window manager does when the file dialog has gone
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QVERIFY(m_w->windowTitle().startsWith(u"rich.lrf"_s));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->itemRect({0, 0}).center().toPoint());
    const QRectF before = itemMm(0, 0);
    gui::press(canvas, Qt::Key_Down);
    // The arrow key still moves by 1 mm, so the document that was open before remains editable.
    QCOMPARE(itemMm(0, 0), before.translated(0, 1));
    gui::press(canvas, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!m_w->isWindowModified());
}

// A QR code is placed with its tool, stays square when resized, and its text is typed in.
void TestDesigner::placeQrCode()
{
    openDesigner(m_rich);
    auto *canvas = m_w->canvas();
    const double s = canvas->scale();
    const QRectF body = canvas->bandBody(0);
    // Turns millimetres within the title band into canvas pixels: the band's corner plus the
    // distance times the scale.
    auto px = [&](double xMm, double yMm) { return (body.topLeft() + QPointF(xMm, yMm) * s).toPoint(); };
    auto *toolBar = m_w->findChild<QToolBar *>(u"tbMain"_s);
    for (QAction *a : toolBar->actions())
        if (a->text() == u"QR-код"_s)
            QTest::mouseClick(toolBar->widgetForAction(a), Qt::LeftButton);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, px(200.1, 2.1));
    // A reference into the document, read only until the next edit; the checks after that fetch
    // the list again.
    const auto &items = m_w->doc().templ().bands[0].items;
    QCOMPARE(items.back().kind, TemplateItem::Kind::Qr);
    // The click at 200.1, 2.1 lands on the grid at 200, 2, and a click without a drag gives the
    // default 20 mm square.
    QCOMPARE(items.back().rect, QRectF(200, 2, 20, 20));
    QCOMPARE(items.back().text, u"${N}"_s);

    canvas->setFocus();
    gui::press(canvas, Qt::Key_Right, Qt::ShiftModifier);
    // Shift+Right widens by 1 mm and the height follows, 20 to 21 on both sides.
    QCOMPARE(m_w->doc().templ().bands[0].items.back().rect, QRectF(200, 2, 21, 21));

    auto *edText = m_w->findChild<QPlainTextEdit *>(u"edText"_s);
    QVERIFY(edText && edText->isVisible());
    QTest::mouseClick(edText->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // Selecting everything first makes the typed text replace the default instead of adding to it.
    gui::press(edText, Qt::Key_A, Qt::ControlModifier);
    gui::typeText(edText, u"Заказ ${N}"_s);
    QCOMPARE(m_w->doc().templ().bands[0].items.back().text, u"Заказ ${N}"_s);
    Template back;
    QVERIFY(readTemplate(writeTemplate(m_w->doc().templ()), u"qr.lrf"_s, back, nullptr));
    QCOMPARE(back.bands[0].items.back().rect, QRectF(200, 2, 21, 21));
}

void TestDesigner::placeSelectArrange()
{
    openDesigner(m_rich);
    auto *canvas = m_w->canvas();
    const double s = canvas->scale();
    // Index of the detail band in richTemplate(), after the title, page header, column header and
    // group header.
    const int detail = 4;
    const QRectF body = canvas->bandBody(detail);
    auto px = [&](double xMm, double yMm) { return (body.topLeft() + QPointF(xMm, yMm) * s).toPoint(); };
    const size_t items = m_w->doc().templ().bands[detail].items.size();

    // The text tool: a box dragged from 10,1 to 60,5 mm.
    auto *toolBar = m_w->findChild<QToolBar *>(u"tbMain"_s);
    for (QAction *a : toolBar->actions())
        if (a->text() == u"Текст"_s)
            QTest::mouseClick(toolBar->widgetForAction(a), Qt::LeftButton);
    QTest::mousePress(canvas, Qt::LeftButton, {}, px(10.2, 1.1));
    mouseMoveHeld(canvas, px(30, 3));
    mouseMoveHeld(canvas, px(59.8, 4.9));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, px(59.8, 4.9));
    QCOMPARE(m_w->doc().templ().bands[detail].items.size(), items + 1);
    QCOMPARE(m_w->doc().templ().bands[detail].items.back().rect, QRectF(10, 1, 50, 4));
    // A new item goes to the end, so its index equals the old count, and it is selected at once.
    QCOMPARE(m_w->doc().selection(), std::vector<ItemRef>({{detail, int(items)}}));

    // Rubber band round the new text and the first item, then the same left edge and width.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, px(150, 5.8)); // nothing there: the selection goes
    // The band runs from 5, 0.2 to 250, 5.5 mm, while the first item reaches from 0 down to 6 mm:
    // touching an item is enough to select it.
    QTest::mousePress(canvas, Qt::LeftButton, {}, px(5, 0.2));
    mouseMoveHeld(canvas, px(30, 3));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, px(250, 5.5));
    QCOMPARE(m_w->doc().selection(), std::vector<ItemRef>({{detail, 0}, {detail, int(items)}}));
    for (QAction *a : toolBar->actions())
        if (a->text() == u"По левому краю"_s || a->text() == u"Одинаковая ширина"_s)
            QTest::mouseClick(toolBar->widgetForAction(a), Qt::LeftButton);
    const QRectF first = m_w->doc().templ().bands[detail].items[0].rect;
    // The first item sets the measure: the new text goes from 10 to 200 mm and from 50 to 40 mm
    // wide, keeping its top at 1 and its height of 4.
    QCOMPARE(m_w->doc().templ().bands[detail].items.back().rect, QRectF(first.left(), 1, first.width(), 4));

    // Shift+click takes the top one out; copy and paste put a copy beside the other; Delete removes it.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, px(first.center().x(), 3));
    // The two now overlap at the clicked point, and the click reaches the later item, which lies
    // on top.
    QCOMPARE(m_w->doc().selection(), std::vector<ItemRef>({{detail, 0}}));
    gui::press(canvas, Qt::Key_C, Qt::ControlModifier);
    gui::press(canvas, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_w->doc().templ().bands[detail].items.size(), items + 2);
    // A paste lands 2 mm right and 2 mm down from its source and becomes the selection, which is
    // why Delete takes the copy and not the original.
    QCOMPARE(m_w->doc().templ().bands[detail].items.back().rect, first.translated(2, 2));
    gui::press(canvas, Qt::Key_Delete);
    QCOMPARE(m_w->doc().templ().bands[detail].items.size(), items + 1);

    // The band's lower edge dragged down by 4 mm.
    const double height = m_w->doc().templ().bands[detail].heightMm;
    // `body` was measured at the start and still fits, since nothing so far changed a band's
    // height. The edge is gripped 40 pixels in from the left.
    const QPoint edge = body.bottomLeft().toPoint() + QPoint(40, 0);
    QTest::mousePress(canvas, Qt::LeftButton, {}, edge);
    mouseMoveHeld(canvas, edge + QPoint(0, 5));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, edge + QPointF(0, 4 * s).toPoint());
    QCOMPARE(m_w->doc().templ().bands[detail].heightMm, height + 4);

    // Every step undoes, back to the file as it was.
    for (int i = 0; i < 6; ++i)
        gui::press(canvas, Qt::Key_Z, Qt::ControlModifier);
    // The six undos match the six edits: draw, align left, equal width, paste, delete, band
    // height. Selecting and copying are not steps, and a new edit above needs its undo counted
    // here.
    QVERIFY(!m_w->isWindowModified());
    QCOMPARE(writeTemplate(m_w->doc().templ()), richTemplate());
}

void TestDesigner::monkey()
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(20261215);
    gui::RandomDialogs dialogs(rng);
    const QString file = m_dir.filePath(u"monkey.lrf"_s);
    writeAll(file, richTemplate());
    // Uses its own window, because the one from init() is tied to the scripted dialogs, which
    // would need each question announced beforehand.
    TemplateDesigner w(dialogs);
    w.setNames(rptDesignerNames());
    w.resize(1180, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.openFile(file));
    w.canvas()->setFocus();

    gui::Monkey monkey(rng, &w);
    monkey.addTarget(w.canvas());
    for (const char *name :
         {"edText", "sbX", "sbW", "sbSize", "btBold", "btAlignCenter", "chWrap", "chBorder", "sbPen", "cbBandKind",
          "sbBandHeight", "edCondition", "cbPageSize", "rbLandscape", "sbLeft", "tvNames"})
        monkey.addTarget(w.findChild<QWidget *>(QLatin1String(name)));
    // The preview button is left out too, as this window is given no previewer.
    for (QAction *a : w.findChild<QToolBar *>(u"tbMain"_s)->actions())
        if (QWidget *b = w.findChild<QToolBar *>(u"tbMain"_s)->widgetForAction(a);
            b && !a->text().contains(u"…"_s) && a->text() != u"Новый"_s && a->text() != u"Просмотр"_s)
            monkey.addTarget(b);
    // An empty string means all is well. Two rules are checked: each selected reference names an
    // existing item, and the model can be written and read back, so no input may leave a template
    // that could not be reopened.
    monkey.setCheck([&w]() -> QString {
        for (ItemRef r : w.doc().selection())
            if (!w.doc().item(r))
                return u"a selected item that is not there"_s;
        Template back;
        ReportMessage err;
        if (!readTemplate(writeTemplate(w.doc().templ()), u"m.lrf"_s, back, &err))
            return u"the model does not read back: "_s + err.toString();
        return {};
    });
    // Escape closes the designer now and then; it is opened again, as a user would.
    // No file dialogs: the template keeps its file, and "Новый" and "Открыть…" are left out.
    int done = 0;
    // Each round asks only for the steps still missing, for example 250 after 150. The limit of
    // 100 rounds ends the loop even if the window keeps closing early.
    for (int round = 0; round < 100 && done < 400; ++round) {
        if (!w.isVisible()) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.canvas()->setFocus();
        }
        const QString problem = monkey.run(400 - done, &done);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Tells a full run from one that stopped at the round limit.
    QCOMPARE(done, 400);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestDesigner)
#include "tst_designer.moc"
