// The tree reference-book window on real widgets against a real store: the folder
// tree and its commands, the item grid's rules, picking, drag and drop onto the tree,
// the column chooser, sorting, quick find, and the record set given back as it was.
#include "GuiDriver.h"
#include "TestStore.h"

#include "desk/frm_Main.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Resources.h"
#include "refbooks/TreeHBGrid.h"
#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Works: Ремонт > Пайка > BGA three levels deep, Диагностика, an empty folder Пустая.
// Work 10 is used by repair 1. Materials: two folders, one item at the top.
const char *Rows = R"SQL(
INSERT INTO Wrk(WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES
  (1, 'Ремонт', NULL, 0, 1), (2, 'Пайка', NULL, 1, 1), (3, 'BGA', NULL, 2, 1),
  (4, 'Диагностика', NULL, 0, 1), (5, 'Пустая', NULL, 0, 1),
  (10, 'Замена экрана', 1500, 1, 0), (11, 'Чистка', 300, 0, 0), (12, 'Реболл', 2500, 3, 0),
  (13, 'Пайка разъёма', 800, 2, 0), (14, 'Осмотр', 100, 4, 0), (15, 'Прошивка', 700, 1, 0);
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES
  (1, NULL, 'Аккумуляторы', 0, 1), (2, NULL, 'Кабели', 0, 1), (3, NULL, 'Короткие', 2, 1),
  (10, 'A-1', 'Батарея', 1, 0), (11, 'C-1', 'Кабель USB', 2, 0), (12, 'X-9', 'Винт', 0, 0);
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts) VALUES (1, '2026-12-01 00:00:00', '1', 1, 1, 'X1', 1);
INSERT INTO DvcWrk(DvcWrkID, Dvc, Wrk, Prc, Qnt) VALUES (1, 1, 10, 1500, 1);
)SQL";

// The names of a node and its sisters, in the tree's order.
QStringList siblings(const QTreeWidgetItem *node)
{
    QStringList names;
    for (int i = 0; node->parent() && i < node->parent()->childCount(); ++i)
        names << node->parent()->child(i)->text(0);
    return names;
}

// The store's order of names: by the bytes of their UTF-8.
QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

// A book kept in folders over `table`, keyed by `table`ID, in folders by UpID and IsFld.
BookDesc treeBook(const QString &table, const QString &name, const QStringList &fields, const QStringList &captions,
                  const QString &title)
{
    BookDesc d;
    d.table = table;
    d.idField = table + u"ID"_s;
    d.parentField = u"UpID"_s;
    d.nameField = name;
    d.folderField = u"IsFld"_s;
    d.fields = fields;
    d.captions = captions;
    d.title = title;
    return d;
}

template <class T> T *child(QWidget *w, const QString &name)
{
    auto *c = w->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

} // namespace

class TestTreeHB : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fromMainMenu_data();
    void fromMainMenu();
    void opening_data();
    void opening();
    void closing_data();
    void closing();
    void newFolder_data();
    void newFolder();
    void deleteFolder_data();
    void deleteFolder();
    void gridRules_data();
    void gridRules();
    void dragDrop_data();
    void dragDrop();
    void folderMoves_data();
    void folderMoves();
    void demoFolderCycle();
    void renameSavesPendingRow_data();
    void renameSavesPendingRow();
    void columnChooser();
    void folderPaneFitsNames();
    void sorting();
    void quickFind();
    void quickFindLookup();
    void wrongColumn();
    void setRestored_data();
    void setRestored();
    void monkey();

private:
    // Shows the works book (or the materials book) with `currentId`, runs `drive`
    // once it is up and closes it by the close box if `drive` left it open.
    int show(bool works, int currentId, const std::function<void()> &drive, int *changed = nullptr);
    int show(TfrmTreeHB &w, bool works, int currentId, const std::function<void()> &drive, int *changed = nullptr);
    // The set the grid shows while the window is open: its own, over the folder shown.
    fb::RecordSet &set(bool works);
    TTreeHBGrid *grid() { return child<TTreeHBGrid>(m_w.get(), u"dbg"_s); }
    QTreeWidget *tree() { return child<QTreeWidget>(m_w.get(), u"tv"_s); }
    QTreeWidgetItem *node(const QString &text);
    QPoint nodeCentre(const QString &text);
    void clickNode(const QString &text);
    // Clicks the grid row whose name field holds `name`, in `column`.
    void clickRow(const QString &name, int column = 1);
    void popupCommand(const char *item);
    QString sql(const QString &q) const { return m_store->scalar(q); }
    // Drags the row `row` of the folder shown by its icon onto the node `onto`,
    // letting go over the grid (which holds the mouse) or over the tree.
    void dragRow(const QString &row, const QString &onto, bool releaseOnTree);
    // Rows of the book no chain of parents leads to from the top, and rows without a
    // name, as a text; empty when there are none.
    QString treeProblem(bool works) const;

    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TfrmTreeHB> m_w;
    bool m_works = true;
};

void TestTreeHB::initTestCase()
{
    fb::initResources();
    m_img = std::make_unique<fb::ImgLst>();
}

void TestTreeHB::init()
{
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    m_dm->DBPath = m_store->path();
    m_dm->OpenDatabase();
    m_w = std::make_unique<TfrmTreeHB>(*m_dialogs, *m_img);
}

void TestTreeHB::cleanup()
{
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    QCOMPARE(m_dialogs->pending(), 0);
    m_w.reset();
    m_dm.reset();
    m_store.reset();
}

int TestTreeHB::show(bool works, int currentId, const std::function<void()> &drive, int *changed)
{
    return show(*m_w, works, currentId, drive, changed);
}

int TestTreeHB::show(TfrmTreeHB &w, bool works, int currentId, const std::function<void()> &drive, int *changed)
{
    m_works = works;
    QTimer::singleShot(0, &w, [&w, drive] {
        QVERIFY(w.isVisible());
        drive();
        if (w.isVisible())
            w.close();
        if (w.isVisible()) // refused to close: do not leave the test hanging
            w.QDialog::done(QDialog::Rejected);
    });
    if (works)
        return w.ShowTreeHB(m_dm->DB, m_dm->tbWrk,
                            treeBook(u"Wrk"_s, u"WrkNm"_s, {u"WrkNm"_s, u"WrkPrc"_s}, {u"Наименование"_s, u"Цена"_s},
                                     u"Справочник: <Работы>"_s),
                            currentId, changed);
    return w.ShowTreeHB(m_dm->DB, m_dm->tbTMC,
                        treeBook(u"TMC"_s, u"TMCNm"_s, {u"TMCArt"_s, u"TMCNm"_s}, {u"Артикул"_s, u"Наименование"_s},
                                 u"Справочник: <Материалы>"_s),
                        currentId, changed);
}

fb::RecordSet &TestTreeHB::set(bool works)
{
    fb::RecordSet *s = grid()->recordSet();
    if (!s || s->tableName() != (works ? u"Wrk"_s : u"TMC"_s) || s == &m_dm->tbWrk || s == &m_dm->tbTMC)
        qFatal("the grid shows no set of its own over the book");
    return *s;
}

QTreeWidgetItem *TestTreeHB::node(const QString &text)
{
    const auto found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        qFatal("no node %s", qPrintable(text));
    return found.first();
}

QPoint TestTreeHB::nodeCentre(const QString &text)
{
    QTreeWidgetItem *n = node(text);
    for (QTreeWidgetItem *p = n->parent(); p; p = p->parent())
        p->setExpanded(true);
    return tree()->visualItemRect(n).center();
}

void TestTreeHB::clickNode(const QString &text)
{
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, nodeCentre(text));
    QCOMPARE(tree()->currentItem()->text(0), text);
}

void TestTreeHB::clickRow(const QString &name, int column)
{
    fb::RecordSet &s = set(m_works);
    const QString nameField = m_works ? u"WrkNm"_s : u"TMCNm"_s;
    const int row = s.find(nameField, name);
    QVERIFY2(row >= 0, qPrintable(name));
    gui::clickCell(grid(), row, column);
    QCOMPARE(s.value(nameField).toString(), name);
}

void TestTreeHB::popupCommand(const char *item)
{
    const QPoint at = tree()->visualItemRect(tree()->currentItem()).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &menuEvent);
    auto *menu = child<QMenu>(m_w.get(), u"pmtv"_s);
    QTRY_VERIFY(menu->isVisible());
    QAction *a = child<QAction>(menu, QString::fromLatin1(item));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
}

void TestTreeHB::dragRow(const QString &row, const QString &onto, bool releaseOnTree)
{
    const QString nameField = m_works ? u"WrkNm"_s : u"TMCNm"_s;
    const int r = set(m_works).find(nameField, row);
    QVERIFY2(r >= 0, qPrintable(row));
    QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, gui::cellCentre(grid(), r, 0));
    const QPoint inTree = onto.isEmpty() ? QPoint(20, tree()->viewport()->height() - 3) : nodeCentre(onto);
    if (releaseOnTree)
        QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, {}, inTree);
    else
        QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {},
                            grid()->viewport()->mapFromGlobal(tree()->viewport()->mapToGlobal(inTree)));
}

QString TestTreeHB::treeProblem(bool works) const
{
    const QString t = works ? u"Wrk"_s : u"TMC"_s, id = t + u"ID"_s, nm = t + u"Nm"_s;
    const QString lost = m_store->scalar(u"WITH RECURSIVE r(id) AS (SELECT %1 FROM %2 WHERE UpID = 0 UNION SELECT t.%1 "
                                         u"FROM %2 t JOIN r ON t.UpID = r.id)"
                                         " SELECT group_concat(%3, ', ') FROM %2 WHERE %1 NOT IN r"_s.arg(id, t, nm));
    if (!lost.isEmpty())
        return t + u": cut off from the top: "_s + lost;
    const QString nameless =
        m_store->scalar(u"SELECT group_concat(%1, ', ') FROM %2 WHERE %3 IS NULL OR trim(%3) = ''"_s.arg(id, t, nm));
    return nameless.isEmpty() ? QString() : t + u": rows without a name: "_s + nameless;
}

// ---------------------------------------------------------------- opening

void TestTreeHB::opening_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<int>("currentId");
    QTest::addColumn<QString>("folder");  // selected node
    QTest::addColumn<QString>("current"); // current row's name
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("result");

    QTest::newRow("works, edit mode: the top level")
        << true << -1 << u"Все"_s << u"Ремонт"_s << QStringList{u"Ремонт"_s, u"Диагностика"_s, u"Пустая"_s, u"Чистка"_s}
        << -1;
    QTest::newRow("works, pick an item three levels deep")
        << true << 12 << u"BGA"_s << u"Реболл"_s << QStringList{u"Реболл"_s} << 0;
    QTest::newRow("works, pick with no current value: the top level")
        << true << 0 << u"Все"_s << u"Ремонт"_s << QStringList{u"Ремонт"_s, u"Диагностика"_s, u"Пустая"_s, u"Чистка"_s}
        << 0;
    QTest::newRow("materials, pick an item in a folder")
        << false << 11 << u"Кабели"_s << u"Кабель USB"_s << QStringList{u"Короткие"_s, u"Кабель USB"_s} << 0;
}

void TestTreeHB::opening()
{
    QFETCH(bool, works);
    QFETCH(int, currentId);
    QFETCH(QString, folder);
    QFETCH(QString, current);
    QFETCH(QStringList, rows);
    QFETCH(int, result);

    const QString nameField = works ? u"WrkNm"_s : u"TMCNm"_s;
    QStringList topFolders, titles, shown;
    bool buttons = false, rootExpanded = false, deepCollapsed = true, focusInFind = false;
    QString findLabel;
    const int got = show(works, currentId, [&] {
        QTreeWidgetItem *root = tree()->topLevelItem(0);
        QCOMPARE(root->text(0), u"Все"_s);
        rootExpanded = root->isExpanded();
        for (int i = 0; i < root->childCount(); ++i) {
            topFolders << root->child(i)->text(0);
            deepCollapsed = deepCollapsed && (!root->child(i)->isExpanded() || root->child(i)->isSelected());
        }
        QCOMPARE(tree()->currentItem()->text(0), folder);
        for (int i = 0; i < grid()->model()->columnCount(); ++i)
            titles << grid()->model()->headerData(i, Qt::Horizontal).toString();
        shown = gui::columnTexts(grid(), works ? 1 : 2);
        QCOMPARE(set(works).value(nameField).toString(), current);
        QCOMPARE(gui::highlightProblem(grid()), QString());
        buttons = child<QWidget>(m_w.get(), u"pnlBtn"_s)->isVisible();
        findLabel = child<QLabel>(m_w.get(), u"lbFind"_s)->text();
        auto *find = child<QComboBox>(m_w.get(), u"lcbFind"_s);
        focusInFind = m_w->focusWidget() && (m_w->focusWidget() == find || find->isAncestorOf(m_w->focusWidget()));
    });
    QCOMPARE(got, result);
    QCOMPARE(m_w->windowTitle(),
             works ? u"Справочник < Справочник: <Работы> >."_s : u"Справочник < Справочник: <Материалы> >."_s);
    QCOMPARE(topFolders, (works ? QStringList{u"Диагностика"_s, u"Пустая"_s, u"Ремонт"_s}
                                : QStringList{u"Аккумуляторы"_s, u"Кабели"_s}));
    QVERIFY(rootExpanded);
    QVERIFY(deepCollapsed || currentId > 0);
    QCOMPARE(titles, (works ? QStringList{u"*"_s, u"Наименование"_s, u"Цена"_s}
                            : QStringList{u"*"_s, u"Артикул"_s, u"Наименование"_s}));
    QCOMPARE(shown, rows);
    QCOMPARE(buttons, currentId >= 0);
    QCOMPARE(findLabel, works ? u"Поиск по <Наименование>"_s : u"Поиск по <Артикул>"_s);
    QVERIFY(focusInFind);
}

// The books menu of the main window opens both books in edit mode.
void TestTreeHB::fromMainMenu_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("firstTitle");
    QTest::newRow("materials") << u"miTMC"_s << u"Справочник < Справочник: <Материалы> >."_s << u"Артикул"_s;
    QTest::newRow("works") << u"miWrk"_s << u"Справочник < Справочник: <Работы> >."_s << u"Наименование"_s;
}

void TestTreeHB::fromMainMenu()
{
    QFETCH(QString, item);
    QFETCH(QString, caption);
    QFETCH(QString, firstTitle);

    TfrmMain main(*m_dm, *m_dialogs, *m_login, *m_img);
    TfrmMain::Windows windows;
    windows.treeHB = m_w.get();
    main.setWindows(windows);
    main.show();
    auto *menu = main.findChild<QMenu *>(u"pmHB"_s);
    QAction *action = child<QAction>(menu, item);
    QVERIFY(action->isEnabled());
    QString title, header;
    bool buttons = true;
    QTimer watcher; // the book opens from the menu's click, modally
    watcher.setInterval(10);
    connect(&watcher, &QTimer::timeout, m_w.get(), [&] {
        if (!m_w->isVisible())
            return;
        watcher.stop();
        title = m_w->windowTitle();
        header = grid()->model()->headerData(1, Qt::Horizontal).toString();
        buttons = child<QWidget>(m_w.get(), u"pnlBtn"_s)->isVisible();
        m_w->close();
    });
    watcher.start();
    QTest::mouseClick(main.button("tbHB"), Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_COMPARE(title, caption);
    QCOMPARE(header, firstTitle);
    QVERIFY(!buttons);
}

// ---------------------------------------------------------------- closing and picking

void TestTreeHB::closing_data()
{
    QTest::addColumn<int>("currentId");
    QTest::addColumn<QString>("row"); // clicked first
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("folderAfter"); // the node selected while still open; empty: closed

    QTest::newRow("OK on an item returns it") << 0 << u"Чистка"_s << u"btOk"_s << 11 << QString();
    QTest::newRow("double click on an item returns it") << 0 << u"Чистка"_s << u"double click"_s << 11 << QString();
    QTest::newRow("double click on a folder opens it") << 0 << u"Ремонт"_s << u"double click"_s << 0 << u"Ремонт"_s;
    QTest::newRow("OK on a folder opens it") << 0 << u"Диагностика"_s << u"btOk"_s << 0 << u"Диагностика"_s;
    QTest::newRow("Отмена returns 0") << 0 << u"Чистка"_s << u"btCancel"_s << 0 << QString();
    QTest::newRow("close box returns 0") << 0 << u"Чистка"_s << u"close box"_s << 0 << QString();
    QTest::newRow("edit mode: double click on an item stays, -1")
        << -1 << u"Чистка"_s << u"double click"_s << -1 << u"Все"_s;
}

void TestTreeHB::closing()
{
    QFETCH(int, currentId);
    QFETCH(QString, row);
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(QString, folderAfter);

    QString stillOn;
    const int got = show(true, currentId, [&] {
        clickRow(row);
        if (how == u"double click")
            gui::doubleClickCell(grid(), set(true).recNo() - 1, 1);
        else if (how == u"close box")
            m_w->close();
        else
            QTest::mouseClick(child<QPushButton>(m_w.get(), how), Qt::LeftButton);
        if (m_w->isVisible()) {
            stillOn = tree()->currentItem()->text(0);
            gui::press(grid(), Qt::Key_Escape); // out of a cell the double click opened
        }
    });
    QCOMPARE(got, result);
    QCOMPARE(stillOn, folderAfter);
    QCOMPARE(m_dm->tbWrk.state(), fb::RecordSet::State::Browse);
    QVERIFY(m_dialogs->shown().empty());
}

// ---------------------------------------------------------------- folders

void TestTreeHB::newFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("under"); // the node the command is given on
    QTest::addColumn<qint64>("parentId");
    QTest::addColumn<QString>("name"); // typed in place; empty: the edit is abandoned

    const QString add = u"miNewNode"_s, rename = u"miRenNode"_s;
    QTest::newRow("new under the root") << add << u"Все"_s << 0LL << u"Корпуса"_s;
    QTest::newRow("new three levels deep, quotes and an apostrophe")
        << add << u"BGA"_s << 3LL << uR"(Чип "BGA" д'Артаньян)"_s;
    QTest::newRow("new, angle brackets and a semicolon") << add << u"Ремонт"_s << 1LL << u"<b>; DROP TABLE Wrk"_s;
    QTest::newRow("new, edit abandoned keeps Новый") << add << u"Пустая"_s << 5LL << QString();
    QTest::newRow("rename, quotes and an apostrophe") << rename << u"Пайка"_s << 1LL << uR"(O'Neil "пайка")"_s;
    QTest::newRow("rename abandoned") << rename << u"Пустая"_s << 0LL << QString();
}

void TestTreeHB::newFolder()
{
    QFETCH(QString, command);
    QFETCH(QString, under);
    QFETCH(qint64, parentId);
    QFETCH(QString, name);

    const bool adding = command == u"miNewNode";
    const QString before = adding ? u"Новый"_s : under;
    int changed = -1;
    QString storedBeforeTyping;
    show(
        true, -1,
        [&] {
            clickNode(under);
            popupCommand(command.toLatin1().constData());
            QTreeWidgetItem *node = tree()->currentItem();
            QCOMPARE(node->text(0), before);
            if (adding) {
                QCOMPARE(node->parent()->text(0), under);
                QCOMPARE(siblings(node), sorted(siblings(node)));
                storedBeforeTyping = sql(u"SELECT UpID || '/' || IsFld FROM Wrk WHERE WrkNm = 'Новый'"_s);
            }
            QLineEdit *ed = nullptr;
            QTRY_VERIFY((ed = tree()->viewport()->findChild<QLineEdit *>()) && m_w->focusWidget() == ed);
            if (name.isEmpty()) {
                QTest::keyClick(ed, Qt::Key_Escape);
            } else {
                ed->selectAll();
                gui::typeText(ed, name);
                QTest::keyClick(ed, Qt::Key_Return);
            }
            // The editor hands its text over once the key has been handled.
            QTRY_COMPARE(tree()->currentItem()->text(0), name.isEmpty() ? before : name);
            QTRY_VERIFY(!tree()->viewport()->findChild<QLineEdit *>());
            // A new or renamed folder takes its place among its sisters by name at once.
            QTRY_COMPARE(siblings(tree()->currentItem()), sorted(siblings(tree()->currentItem())));
            QCOMPARE(gui::highlightProblem(grid()), QString());
        },
        &changed);
    if (adding)
        QCOMPARE(storedBeforeTyping, u"%1/1"_s.arg(parentId));
    const QString stored = name.isEmpty() ? before : name;
    fb::Statement st(m_dm->DB, u"SELECT count(*) FROM Wrk WHERE WrkNm = :n AND UpID = :p AND IsFld = 1"_s);
    st.bind(u"n"_s, stored);
    st.bind(u"p"_s, parentId);
    QVERIFY(st.step());
    QCOMPARE(st.int64(0), 1);
    QCOMPARE(sql(u"SELECT count(*) FROM Wrk"_s), adding ? u"12"_s : u"11"_s);
    QCOMPARE(changed, adding || !name.isEmpty() ? 1 : 0);
}

void TestTreeHB::deleteFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("gone");

    QTest::newRow("empty, Yes") << u"Пустая"_s << true << u"Удалить <Пустая>."_s << true;
    QTest::newRow("empty, No") << u"Пустая"_s << false << u"Удалить <Пустая>."_s << false;
    QTest::newRow("only items: refused") << u"Диагностика"_s << false
                                         << u"Невозможно удалить <Диагностика>. Имеются вложенные элементы."_s << false;
    QTest::newRow("a sub-folder: refused")
        << u"Пайка"_s << false << u"Невозможно удалить <Пайка>. Имеются вложенные элементы."_s << false;
}

void TestTreeHB::deleteFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, yes);
    QFETCH(QString, message);
    QFETCH(bool, gone);

    const bool asks = message.startsWith(u"Удалить"_s);
    m_dialogs->expect(asks ? (yes ? fb::MsgResult::Yes : fb::MsgResult::No) : fb::MsgResult::Ok);
    const QString parentText = folder == u"Пайка" ? u"Ремонт"_s : u"Все"_s;
    int changed = -1;
    show(
        true, -1,
        [&] {
            clickNode(folder);
            popupCommand("miDelNode");
            QCOMPARE(tree()->findItems(folder, Qt::MatchExactly | Qt::MatchRecursive).size(), gone ? 0 : 1);
            if (gone)
                QCOMPARE(tree()->currentItem()->text(0), parentText);
            QCOMPARE(gui::highlightProblem(grid()), QString());
        },
        &changed);
    QCOMPARE(m_dialogs->shown().size(), size_t(1));
    QCOMPARE(m_dialogs->shown()[0].text, message);
    QCOMPARE(m_dialogs->shown()[0].kind, asks ? fb::MsgKind::Confirmation : fb::MsgKind::Information);
    QCOMPARE(sql(u"SELECT count(*) FROM Wrk WHERE WrkNm = '%1'"_s.arg(folder)), gone ? u"0"_s : u"1"_s);
    QCOMPARE(changed, gone ? 1 : 0);
    QVERIFY(m_w->ruleSkips().none());
}

// ---------------------------------------------------------------- the grid's rules

// Steps: node:TEXT, row:NAME[@COL], type:TEXT, key:Return|Escape, add, del.
void TestTreeHB::gridRules_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("answers"); // Yes/No/Ok, in order
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const QString FolderRename = u"Для переименования папки воспользуйтесь контекстным меню дерева папок."_s;
    const QString FolderDelete = u"Для удаления папки воспользуйтесь контекстным меню дерева папок."_s;
    QTest::newRow("a new item lands in the folder shown")
        << u"node:Диагностика|add|type:Замер|key:Return|row:Осмотр"_s << QStringList() << QStringList()
        << u"SELECT UpID || '/' || IsFld FROM Wrk WHERE WrkNm = 'Замер'"_s << u"4/0"_s;
    QTest::newRow("a pending row is saved in its folder before another is shown")
        << u"node:Диагностика|add|type:Замер|node:Ремонт"_s << QStringList() << QStringList()
        << u"SELECT UpID || '/' || IsFld FROM Wrk WHERE WrkNm = 'Замер'"_s << u"4/0"_s;
    QTest::newRow("an item's name is edited in the grid")
        << u"row:Чистка|type:Мойка|key:Return|row:Ремонт@2"_s << QStringList() << QStringList()
        << u"SELECT count(*) FROM Wrk WHERE WrkNm = 'Мойка' AND UpID = 0"_s << u"1"_s;
    QTest::newRow("a folder's name is refused in the grid")
        << u"row:Ремонт|type:X"_s << QStringList{u"Ok"_s} << QStringList{FolderRename}
        << u"SELECT WrkNm FROM Wrk WHERE WrkID = 1"_s << u"Ремонт"_s;
    QTest::newRow("a folder's price is editable")
        << u"row:Ремонт@2|type:5|key:Return|row:Чистка@2"_s << QStringList() << QStringList()
        << u"SELECT WrkPrc FROM Wrk WHERE WrkID = 1"_s << u"5.0"_s;
    QTest::newRow("a folder is not deleted from the grid")
        << u"row:Пустая|del"_s << QStringList{u"Ok"_s} << QStringList{FolderDelete}
        << u"SELECT count(*) FROM Wrk WHERE WrkID = 5"_s << u"1"_s;
    QTest::newRow("an item, No") << u"row:Чистка|del"_s << QStringList{u"No"_s} << QStringList{u"Удалить <Чистка> ?"_s}
                                 << u"SELECT count(*) FROM Wrk WHERE WrkID = 11"_s << u"1"_s;
    QTest::newRow("an item, Yes") << u"row:Чистка|del"_s << QStringList{u"Yes"_s}
                                  << QStringList{u"Удалить <Чистка> ?"_s}
                                  << u"SELECT count(*) FROM Wrk WHERE WrkID = 11"_s << u"0"_s;
    QTest::newRow("an item in use: the failure box")
        << u"node:Ремонт|row:Замена экрана|del"_s << QStringList{u"Yes"_s, u"Ok"_s}
        << QStringList{u"Удалить <Замена экрана> ?"_s,
                       u"Неудалось удалить запись!\n\rДрайвер базы данных сообщает: \n\rFOREIGN KEY constraint failed"_s}
        << u"SELECT count(*) FROM Wrk WHERE WrkID = 10"_s << u"1"_s;
    // A new row holding only what the program put in is dropped when it is left.
    const QString all = u"SELECT count(*) || '/' || count(WrkNm) FROM Wrk"_s;
    QTest::newRow("untouched new row, a click on another row")
        << u"node:Диагностика|add|click:Осмотр"_s << QStringList() << QStringList() << all << u"11/11"_s;
    QTest::newRow("untouched new row, another folder")
        << u"node:Диагностика|add|node:Ремонт"_s << QStringList() << QStringList() << all << u"11/11"_s;
    QTest::newRow("untouched new row, closing")
        << u"node:Диагностика|add"_s << QStringList() << QStringList() << all << u"11/11"_s;
    QTest::newRow("untouched new row, + again, Down")
        << u"add|add|key:Down"_s << QStringList() << QStringList() << all << u"11/11"_s;
    QTest::newRow("a new row does not travel before it is saved")
        << u"node:Диагностика|add|drag:Ремонт|node:Ремонт"_s << QStringList() << QStringList() << all << u"11/11"_s;
    QTest::newRow("a new row starts in its first column")
        << u"node:Диагностика|row:Осмотр@2|add|type:Замер|key:Return|click:Осмотр"_s << QStringList() << QStringList()
        << u"SELECT UpID || '/' || ifnull(WrkPrc, '-') FROM Wrk WHERE WrkNm = 'Замер'"_s << u"4/-"_s;
    QTest::newRow("a price without a name is refused")
        << u"node:Диагностика|add|col:2|type:5|key:Return|click:Осмотр|key:Escape"_s << QStringList{u"Ok"_s}
        << QStringList{u"Не указано наименование."_s} << all << u"11/11"_s;
    QTest::newRow("a price that is no number names its column")
        << u"row:Чистка@2|type:abc|key:Return|key:Escape"_s << QStringList{u"Ok"_s}
        << QStringList{u"«abc» — недопустимое число для поля «Цена»."_s} << u"SELECT WrkPrc FROM Wrk WHERE WrkID = 11"_s
        << u"300.0"_s;
}

void TestTreeHB::gridRules()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    for (const QString &a : answers)
        m_dialogs->expect(a == u"Yes" ? fb::MsgResult::Yes : a == u"No" ? fb::MsgResult::No : fb::MsgResult::Ok);
    show(true, -1, [&] {
        for (const QString &step : steps.split(u'|')) {
            const QString arg = step.section(u':', 1);
            if (step.startsWith(u"node:"))
                clickNode(arg);
            else if (step.startsWith(u"row:"))
                clickRow(arg.section(u'@', 0, 0), arg.contains(u'@') ? arg.section(u'@', 1).toInt() : 1);
            else if (step.startsWith(u"click:")) // the set may refuse to go there
                gui::clickCell(grid(), gui::columnTexts(grid(), 1).indexOf(arg), 1);
            else if (step.startsWith(u"drag:")) { // the current row by its icon onto a node
                QTest::mousePress(grid()->viewport(), Qt::LeftButton, {},
                                  gui::cellCentre(grid(), set(true).recNo() - 1, 0));
                QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, {}, nodeCentre(arg));
            } else if (step.startsWith(u"col:"))
                gui::clickCell(grid(), set(true).recNo() - 1, arg.toInt());
            else if (step.startsWith(u"type:"))
                gui::typeText(grid(), arg);
            else if (step.startsWith(u"key:"))
                gui::press(grid(), arg == u"Return" ? Qt::Key_Return : Qt::Key_Escape);
            else if (step == u"add")
                QTest::mouseClick(child<QToolButton>(m_w.get(), u"btAdd"_s), Qt::LeftButton);
            else if (step == u"del")
                QTest::mouseClick(child<QToolButton>(m_w.get(), u"btDel"_s), Qt::LeftButton);
            QCOMPARE(gui::highlightProblem(grid()), QString());
        }
    });
    QCOMPARE(m_dialogs->texts(), messages);
    QCOMPARE(sql(query), expected);
    QVERIFY(m_w->ruleSkips().none());
}

// ---------------------------------------------------------------- drag and drop

void TestTreeHB::dragDrop_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<QString>("from"); // folder shown
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("onto"); // node; empty: below every node
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const QString refused = u"Невозможно переместить папку <%1> в неё саму или во вложенную в неё папку."_s;
    QTest::newRow("an item into another folder") << true << u"Все"_s << u"Чистка"_s << u"BGA"_s << QString()
                                                 << u"SELECT UpID FROM Wrk WHERE WrkID = 11"_s << u"3"_s;
    QTest::newRow("an item to the top") << true << u"Ремонт"_s << u"Прошивка"_s << u"Все"_s << QString()
                                        << u"SELECT UpID FROM Wrk WHERE WrkID = 15"_s << u"0"_s;
    QTest::newRow("beside the nodes: nothing") << true << u"Все"_s << u"Чистка"_s << QString() << QString()
                                               << u"SELECT UpID FROM Wrk WHERE WrkID = 11"_s << u"0"_s;
    QTest::newRow("a material folder into another") << false << u"Кабели"_s << u"Короткие"_s << u"Аккумуляторы"_s
                                                    << QString() << u"SELECT UpID FROM TMC WHERE TMCID = 3"_s << u"1"_s;
    QTest::newRow("a folder onto itself: refused")
        << false << u"Все"_s << u"Кабели"_s << u"Кабели"_s << refused.arg(u"Кабели"_s)
        << u"SELECT UpID FROM TMC WHERE TMCID = 2"_s << u"0"_s;
    QTest::newRow("a folder into its own sub-folder: refused")
        << false << u"Все"_s << u"Кабели"_s << u"Короткие"_s << refused.arg(u"Кабели"_s)
        << u"SELECT UpID FROM TMC WHERE TMCID = 2"_s << u"0"_s;
    QTest::newRow("a works folder: column 1 is its name, refused")
        << true << u"Все"_s << u"Пустая"_s << u"Диагностика"_s
        << u"Для переименования папки воспользуйтесь контекстным меню дерева папок."_s
        << u"SELECT UpID FROM Wrk WHERE WrkID = 5"_s << u"0"_s;
}

void TestTreeHB::dragDrop()
{
    QFETCH(bool, works);
    QFETCH(QString, from);
    QFETCH(QString, row);
    QFETCH(QString, onto);
    QFETCH(QString, message);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    if (!message.isEmpty())
        m_dialogs->expect(fb::MsgResult::Ok);
    show(works, -1, [&] {
        clickNode(from);
        const QString nameField = works ? u"WrkNm"_s : u"TMCNm"_s;
        const int r = set(works).find(nameField, row);
        QVERIFY(r >= 0);
        QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, gui::cellCentre(grid(), r, 0));
        QCOMPARE(grid()->currentIndex().column(), 1);
        const QPoint inTree = onto.isEmpty() ? QPoint(20, tree()->viewport()->height() - 3) : nodeCentre(onto);
        const QPoint at = grid()->viewport()->mapFromGlobal(tree()->viewport()->mapToGlobal(inTree));
        QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(set(works).state(), fb::RecordSet::State::Browse);
        QCOMPARE(gui::highlightProblem(grid()), QString());
    });
    QCOMPARE(m_dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(sql(query), expected);
    QVERIFY(m_w->ruleSkips().none());
}

// Folders moved one after the other, from the top level of the materials: the tree
// follows each move at once, and a folder never goes below itself, also when the tree
// shows an older state of the store than the one the check reads.
void TestTreeHB::folderMoves_data()
{
    QTest::addColumn<QString>("behind");    // changed in the store once the window is up
    QTest::addColumn<QStringList>("drags"); // ROW>NODE, each from the top level
    QTest::addColumn<bool>("releaseOnTree");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("parents"); // NAME:PARENT of the folders afterwards

    const QString refused = u"Невозможно переместить папку <%1> в неё саму или во вложенную в неё папку."_s;
    for (const bool onTree : {false, true}) {
        const QByteArray how = onTree ? " (let go over the tree)" : " (let go over the grid)";
        QTest::newRow(QByteArray("one folder into another, then that one into the first: refused").append(how))
            << QString() << QStringList{u"Аккумуляторы>Кабели"_s, u"Кабели>Аккумуляторы"_s} << onTree
            << QStringList{refused.arg(u"Кабели"_s)} << u"Аккумуляторы:2,Кабели:0,Короткие:2"_s;
        QTest::newRow(QByteArray("a folder into a sub-folder of one moved there before: refused").append(how))
            << QString() << QStringList{u"Аккумуляторы>Короткие"_s, u"Кабели>Аккумуляторы"_s} << onTree
            << QStringList{refused.arg(u"Кабели"_s)} << u"Аккумуляторы:3,Кабели:0,Короткие:2"_s;
    }
    QTest::newRow("moved by another seat, the tree not yet: the store decides")
        << u"UPDATE TMC SET UpID = 3 WHERE TMCID = 1"_s << QStringList{u"Кабели>Аккумуляторы"_s} << false
        << QStringList{refused.arg(u"Кабели"_s)} << u"Аккумуляторы:3,Кабели:0,Короткие:2"_s;
    QTest::newRow("a folder between sisters is accepted") << QString() << QStringList{u"Кабели>Аккумуляторы"_s} << true
                                                          << QStringList() << u"Аккумуляторы:0,Кабели:1,Короткие:2"_s;
}

void TestTreeHB::folderMoves()
{
    QFETCH(QString, behind);
    QFETCH(QStringList, drags);
    QFETCH(bool, releaseOnTree);
    QFETCH(QStringList, messages);
    QFETCH(QString, parents);

    for (int i = 0; i < messages.size(); ++i)
        m_dialogs->expect(fb::MsgResult::Ok);
    show(false, -1, [&] {
        if (!behind.isEmpty())
            m_dm->DB.exec(behind);
        for (const QString &drag : drags) {
            const QString row = drag.section(u'>', 0, 0), onto = drag.section(u'>', 1);
            clickNode(u"Все"_s);
            const QString before = node(row)->parent()->text(0);
            const qsizetype shown = m_dialogs->shown().size();
            dragRow(row, onto, releaseOnTree);
            QCOMPARE(set(false).state(), fb::RecordSet::State::Browse);
            QCOMPARE(gui::highlightProblem(grid()), QString());
            // An accepted move shows in the tree at once, in its place by name.
            const bool accepted = m_dialogs->shown().size() == size_t(shown);
            QCOMPARE(node(row)->parent()->text(0), accepted ? onto : before);
            QCOMPARE(siblings(node(row)), sorted(siblings(node(row))));
        }
    });
    QCOMPARE(m_dialogs->texts(), messages);
    QCOMPARE(
        sql(u"SELECT group_concat(TMCNm || ':' || UpID, ',') FROM (SELECT * FROM TMC WHERE IsFld = 1 ORDER BY TMCNm)"_s),
        parents);
    QCOMPARE(treeProblem(false), QString());
}

// The demo shop's materials: consumables into phones, then phones into consumables.
void TestTreeHB::demoFolderCycle()
{
    m_w.reset();
    m_dm.reset();
    m_store = std::make_unique<TestStore>(QString(), true);
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    m_dm->DBPath = m_store->path();
    m_dm->OpenDatabase();
    m_w = std::make_unique<TfrmTreeHB>(*m_dialogs, *m_img);
    const QString rows = sql(u"SELECT count(*) FROM TMC"_s);
    m_dialogs->expect(fb::MsgResult::Ok, u"Невозможно переместить папку <Телефоны и планшеты> в неё саму или во "
                                         u"вложенную в неё папку."_s);
    show(false, -1, [&] {
        clickNode(u"Все"_s);
        dragRow(u"Расходные материалы"_s, u"Телефоны и планшеты"_s, false);
        QCOMPARE(node(u"Расходные материалы"_s)->parent()->text(0), u"Телефоны и планшеты"_s);
        clickNode(u"Все"_s);
        dragRow(u"Телефоны и планшеты"_s, u"Расходные материалы"_s, true);
        QCOMPARE(node(u"Телефоны и планшеты"_s)->parent()->text(0), u"Все"_s);
    });
    QCOMPARE(sql(u"SELECT UpID FROM TMC WHERE TMCID = 6"_s) + u'/' + sql(u"SELECT UpID FROM TMC WHERE TMCID = 2"_s),
             u"2/0"_s);
    QCOMPARE(sql(u"SELECT count(*) FROM TMC"_s), rows);
    QCOMPARE(treeProblem(false), QString());
}

// Renaming the folder shown reads the set again: the row the grid holds is saved
// first, and a row the set refuses keeps the window on it, the name unchanged.
void TestTreeHB::renameSavesPendingRow_data()
{
    QTest::addColumn<QString>("typed"); // into the price of Прошивка, or its name after "name:"
    QTest::addColumn<bool>("written");  // Return pressed: the cell is in the set, not in its editor
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored"); // price and name of Прошивка / the folder's name

    QTest::newRow("price typed, the cell still open") << u"999"_s << false << QString() << u"999.0 Прошивка/Монтаж"_s;
    QTest::newRow("price written to the row") << u"999"_s << true << QString() << u"999.0 Прошивка/Монтаж"_s;
    QTest::newRow("name emptied: refused, the row stays")
        << u"name:"_s << true << u"Не указано наименование."_s << u"700.0 Прошивка/Ремонт"_s;
}

void TestTreeHB::renameSavesPendingRow()
{
    QFETCH(QString, typed);
    QFETCH(bool, written);
    QFETCH(QString, message);
    QFETCH(QString, stored);

    if (!message.isEmpty())
        m_dialogs->expect(fb::MsgResult::Ok, message);
    int changed = -1;
    show(
        true, -1,
        [&] {
            clickNode(u"Ремонт"_s);
            if (typed.startsWith(u"name:")) {
                clickRow(u"Прошивка"_s, 1);
                gui::typeText(grid(), u"x"_s);
                gui::press(grid(), Qt::Key_Backspace);
            } else {
                clickRow(u"Прошивка"_s, 2);
                gui::typeText(grid(), typed);
            }
            if (written)
                gui::press(grid(), Qt::Key_Return);
            popupCommand("miRenNode");
            if (!message.isEmpty()) {
                QCOMPARE(m_dialogs->texts(), QStringList{message});
                QVERIFY(set(true).isEditing()); // the row is still there to be finished
                QTest::qWait(100);
                QVERIFY(!tree()->viewport()->findChild<QLineEdit *>());
                gui::press(grid(), Qt::Key_Escape);
                return;
            }
            QLineEdit *ed = nullptr;
            QTRY_VERIFY((ed = tree()->viewport()->findChild<QLineEdit *>()) && m_w->focusWidget() == ed);
            ed->selectAll();
            gui::typeText(ed, u"Монтаж"_s);
            QTest::keyClick(ed, Qt::Key_Return);
            QTRY_COMPARE(tree()->currentItem()->text(0), u"Монтаж"_s);
            QCOMPARE(gui::highlightProblem(grid()), QString());
            QCOMPARE(set(true).value(u"WrkNm"_s).toString(), u"Прошивка"_s); // the grid stays on its row
        },
        &changed);
    QCOMPARE(sql(u"SELECT WrkPrc || ' ' || WrkNm FROM Wrk WHERE WrkID = 15"_s) + u'/' +
                 sql(u"SELECT WrkNm FROM Wrk WHERE WrkID = 1"_s),
             stored);
    QCOMPARE(changed, message.isEmpty() ? 1 : 0);
}

// ---------------------------------------------------------------- columns, sorting, quick find

void TestTreeHB::columnChooser()
{
    m_dialogs->expect(fb::MsgResult::Ok, u"Должна быть видима минимум одна колонка."_s);
    show(true, -1, [&] {
        auto *name = child<QCheckBox>(m_w.get(), u"cbCol_1"_s);
        auto *price = child<QCheckBox>(m_w.get(), u"cbCol_2"_s);
        QCOMPARE(name->toolTip(), u"Показать/спрятать колонку \"Наименование\""_s);
        QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(6, name->height() / 2));
        QVERIFY(!name->isChecked());
        QVERIFY(grid()->isColumnHidden(1));
        QTest::mouseClick(price, Qt::LeftButton, {}, QPoint(6, price->height() / 2));
        QVERIFY(price->isChecked());
        QVERIFY(!grid()->isColumnHidden(2));
    });
    // The next opening shows every column again.
    show(true, -1, [&] {
        QVERIFY(child<QCheckBox>(m_w.get(), u"cbCol_1"_s)->isChecked());
        QVERIFY(!grid()->isColumnHidden(1));
    });
}

// A folder name of the top level longer than the design width of the pane is shown
// whole when the book opens (the pane grows up to a third of the window).
void TestTreeHB::folderPaneFitsNames()
{
    const QString longName = u"Кабели и переходники для зарядки"_s;
    m_dm->DB.exec(u"UPDATE TMC SET TMCNm = '%1' WHERE TMCID = 2"_s.arg(longName));
    show(false, -1, [&] {
        QCoreApplication::processEvents(); // the pane is sized once the window is laid out
        QTreeWidgetItem *n = node(longName);
        const QRect r = tree()->visualItemRect(n);
        const int textRight = r.left() + tree()->iconSize().width() + tree()->fontMetrics().horizontalAdvance(longName);
        QVERIFY2(textRight <= tree()->viewport()->width(),
                 qPrintable(u"%1 > %2"_s.arg(textRight).arg(tree()->viewport()->width())));
    });
}

void TestTreeHB::sorting()
{
    show(true, -1, [&] {
        clickNode(u"Ремонт"_s);
        QHeaderView *header = grid()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
        QCOMPARE(set(true).sortField(), u"WrkPrc"_s);
        QCOMPARE(grid()->sortedColumn(), 2);
        QCOMPARE(gui::columnTexts(grid(), 1), (QStringList{u"Пайка"_s, u"Прошивка"_s, u"Замена экрана"_s}));
        if (const QString shot = qEnvironmentVariable("FIXBENCH_SHOT"); !shot.isEmpty())
            m_w->grab().save(shot); // to look at the sort arrow
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
        QCOMPARE(set(true).sortField(), u"WrkPrc"_s);
        QCOMPARE(gui::highlightProblem(grid()), QString());
    });
    QCOMPARE(m_dm->tbWrk.sortField(), u"WrkPrc"_s); // the sort stays on the book's set
    // and the next opening sorts by it.
    show(true, -1, [&] {
        clickNode(u"Ремонт"_s);
        QCOMPARE(grid()->sortedColumn(), 2);
        QCOMPARE(gui::columnTexts(grid(), 1), (QStringList{u"Пайка"_s, u"Прошивка"_s, u"Замена экрана"_s}));
    });
}

void TestTreeHB::quickFind()
{
    show(false, -1, [&] {
        clickNode(u"Кабели"_s);
        auto *menu = child<QMenu>(m_w.get(), u"pmFind"_s);
        QTest::mouseClick(child<QLabel>(m_w.get(), u"lbFind"_s), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(1)).center());
        QCOMPARE(child<QLabel>(m_w.get(), u"lbFind"_s)->text(), u"Поиск по <Наименование>"_s);
        auto *find = child<QComboBox>(m_w.get(), u"lcbFind"_s);
        QStringList entries;
        for (int i = 0; i < find->count(); ++i)
            entries << find->itemText(i);
        QCOMPARE(entries, (QStringList{u"Короткие"_s, u"Кабель USB"_s}));
        find->showPopup();
        find->view()->setCurrentIndex(find->model()->index(1, 0));
        QTest::keyClick(find->view(), Qt::Key_Return);
        QTRY_COMPARE(set(false).value(u"TMCID"_s).toInt(), 11);
        QCOMPARE(gui::highlightProblem(grid()), QString());
    });
}

// A book whose column is looked up in another set (no folder book of the store has
// one yet): choosing a maker goes to the first row of the folder shown with that key.
void TestTreeHB::quickFindLookup()
{
    m_dm->DB.exec(u"CREATE TABLE Part (PartID INTEGER PRIMARY KEY, PartNm VARCHAR(50), UpID INTEGER NOT NULL,"
                  " IsFld INTEGER NOT NULL, Brnd INTEGER);"
                  "INSERT INTO Brnd(BrndID, BrndNm) VALUES (2, 'Bosch'), (3, 'Canon');"
                  "INSERT INTO Part VALUES (1, 'Склад', 0, 1, NULL), (10, 'Щётка', 1, 0, 2), (11, 'Ролик', 1, 0, 3),"
                  " (12, 'Фильтр', 1, 0, 1), (13, 'Ремень', 1, 0, 3), (9, 'Лампа', 0, 0, 3);"_s);
    m_dm->tbBrnd.reopen();
    fb::RecordSet parts(m_dm->DB, u"tbPart"_s);
    parts.setTable(u"Part"_s);
    parts.addField(fb::FieldDef::integer(u"PartID"_s));
    parts.addField(fb::FieldDef::text(u"PartNm"_s, 50));
    parts.addField(fb::FieldDef::integer(u"UpID"_s));
    parts.addField(fb::FieldDef::integer(u"IsFld"_s));
    parts.addField(fb::FieldDef::integer(u"Brnd"_s));
    parts.addField(fb::FieldDef::lookup(u"luBrnd"_s, 50, u"Brnd"_s, &m_dm->tbBrnd, u"BrndID"_s, u"BrndNm"_s));
    parts.open();
    QTimer::singleShot(0, m_w.get(), [&] {
        clickNode(u"Склад"_s);
        auto *menu = child<QMenu>(m_w.get(), u"pmFind"_s);
        QTest::mouseClick(child<QLabel>(m_w.get(), u"lbFind"_s), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(1)).center());
        auto *find = child<QComboBox>(m_w.get(), u"lcbFind"_s);
        find->showPopup();
        const int canon = find->findText(u"Canon"_s);
        QVERIFY(canon >= 0);
        find->view()->setCurrentIndex(find->model()->index(canon, 0));
        QTest::keyClick(find->view(), Qt::Key_Return);
        QTRY_COMPARE(grid()->recordSet()->value(u"PartID"_s).toInt(), 11); // not 9: that one is in another folder
        QCOMPARE(gui::highlightProblem(grid()), QString());
        m_w->close();
    });
    m_w->ShowTreeHB(m_dm->DB, parts,
                    treeBook(u"Part"_s, u"PartNm"_s, {u"PartNm"_s, u"luBrnd"_s},
                             {u"Наименование"_s, u"Производитель"_s}, u"Запчасти"_s),
                    -1);
    QVERIFY(!parts.isFiltered());
}

// ---------------------------------------------------------------- the set given back

// A column name that is not the store's never reaches SQL, and the set is left alone.
void TestTreeHB::wrongColumn()
{
    fb::RecordSet &s = m_dm->tbWrk;
    bool threw = false;
    try {
        BookDesc book = treeBook(u"Wrk"_s, u"WrkNm"_s, {u"WrkNm"_s}, {u"Наименование"_s}, u"Справочник: <Работы>"_s);
        book.parentField = u"UpID; DROP TABLE Wrk"_s;
        m_w->ShowTreeHB(m_dm->DB, s, book, -1);
    } catch (const fb::DbError &) {
        threw = true;
    }
    QVERIFY(threw);
    QVERIFY(!m_w->isVisible());
    QVERIFY(!s.isFiltered());
    QVERIFY(!s.beforePost && !s.afterInsert);
    QCOMPARE(sql(u"SELECT count(*) FROM Wrk"_s), u"11"_s);
}

void TestTreeHB::setRestored_data()
{
    QTest::addColumn<bool>("ownRuleThrows");
    QTest::newRow("own rules pass") << false;
    QTest::newRow("own before-post rule refuses") << true;
}

void TestTreeHB::setRestored()
{
    QFETCH(bool, ownRuleThrows);
    fb::RecordSet &s = m_dm->tbWrk;
    int ownPosts = 0, ownInserts = 0;
    s.beforePost = [&](fb::RecordSet &) {
        ++ownPosts;
        if (ownRuleThrows)
            throw fb::Abort();
    };
    s.afterInsert = [&](fb::RecordSet &) { ++ownInserts; };
    s.setFilterText(u"IsFld = 0"_s);
    s.setFiltered(true);

    show(true, -1, [&] {
        clickRow(u"Чистка"_s);
        gui::typeText(grid(), u"Мойка"_s);
        gui::press(grid(), Qt::Key_Return);
        gui::clickCell(grid(), set(true).find(u"WrkNm"_s, u"Ремонт"_s), 2);
        QCOMPARE(ownPosts, 1);
        // The grid shows the top level, and the book keeps its own filter meanwhile.
        const fb::RecordSet &shown = set(true);
        QCOMPARE(shown.recordCount(), 4);
        for (int r = 0; r < shown.recordCount(); ++r)
            QCOMPARE(shown.valueAt(r, shown.fieldIndex(u"UpID"_s)).toInt(), 0);
        QCOMPARE(s.filterText(), u"IsFld = 0"_s);
        if (ownRuleThrows)
            gui::press(grid(), Qt::Key_Escape);
    });
    QCOMPARE(s.filterText(), u"IsFld = 0"_s);
    QVERIFY(s.isFiltered());
    QCOMPARE(s.recordCount(), 6);
    // The book's set holds what the window stored: other windows look names up in it.
    QCOMPARE(s.lookupValue(u"WrkID"_s, 11, u"WrkNm"_s).toString(), ownRuleThrows ? u"Чистка"_s : u"Мойка"_s);
    // The set's own rules run again, and the window's do not.
    s.append();
    QCOMPARE(ownInserts, 1);
    QVERIFY(s.isNull(u"IsFld"_s));
    s.cancel();
    QCOMPARE(sql(u"SELECT WrkNm FROM Wrk WHERE WrkID = 11"_s), ownRuleThrows ? u"Чистка"_s : u"Мойка"_s);
}

// ---------------------------------------------------------------- monkey

// Random keys and clicks among the window's own controls and the tree, with messages
// answered at random: nothing crashes, the highlight stays on the current row, the
// store stays sound.
void TestTreeHB::monkey()
{
    std::mt19937 rng(20261215);
    gui::RandomDialogs dialogs(rng);
    TfrmTreeHB w(dialogs, *m_img);
    int done = 0;
    QString problem;
    const int steps = 1000;
    for (int opening = 0; opening < 100 && done < steps && problem.isEmpty(); ++opening) {
        const bool works = opening % 2 == 0;
        show(w, works, opening % 3 == 0 ? -1 : 0, [&] {
            gui::Monkey monkey(rng, &w);
            for (const char *name : {"btAdd", "btDel", "btOk", "btCancel", "btUp", "btShowtv", "dbg", "tv", "lcbFind",
                                     "cbCol_1", "cbCol_2"})
                monkey.addTarget(w.findChild<QWidget *>(QLatin1String(name)));
            auto *g = w.findChild<fb::DBGrid *>(u"dbg"_s);
            monkey.setCheck([&] {
                QString p = gui::highlightProblem(g);
                if (p.isEmpty())
                    p = gui::storeProblem(*m_store);
                if (p.isEmpty())
                    p = treeProblem(true);
                return p.isEmpty() ? treeProblem(false) : p;
            });
            problem = monkey.run(steps - done, &done);
        });
    }
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(done, steps);
    QCOMPARE(gui::storeProblem(*m_store), QString());
    QCOMPARE(treeProblem(true), QString());
    QCOMPARE(treeProblem(false), QString());
}

QTEST_MAIN(TestTreeHB)
#include "tst_treehb.moc"
