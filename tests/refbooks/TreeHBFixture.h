// What the tests of the tree reference-book window share: a real store with works
// and materials in folders, the window over it, and ways to drive it by mouse and keys.
#pragma once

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

// Works: Ремонт > Пайка > BGA three levels deep, Диагностика, an empty folder Пустая.
// Work 10 is used by repair 1. Materials: two folders, one item at the top.
inline const char *const Rows = R"SQL(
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
inline QStringList siblings(const QTreeWidgetItem *node)
{
    QStringList names;
    for (int i = 0; node->parent() && i < node->parent()->childCount(); ++i)
        names << node->parent()->child(i)->text(0);
    return names;
}

// The store's order of names: by the bytes of their UTF-8.
inline QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

// A book kept in folders over `table`, keyed by `table`ID, in folders by UpID and IsFld.
inline BookDesc treeBook(const QString &table, const QString &name, const QStringList &fields,
                         const QStringList &captions, const QString &title)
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

template <class T> inline T *child(QWidget *w, const QString &name)
{
    auto *c = w->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

// The tests' classes take this in; their initTestCase, init and cleanup call
// setUpCase, setUp and tearDown.
class TreeHBFixture {
protected:
    void setUpCase();
    void setUp();
    void tearDown();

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

inline void TreeHBFixture::setUpCase()
{
    fb::initResources();
    m_img = std::make_unique<fb::ImgLst>();
}

inline void TreeHBFixture::setUp()
{
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
    m_w = std::make_unique<TfrmTreeHB>(*m_dialogs, *m_img);
}

inline void TreeHBFixture::tearDown()
{
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    QCOMPARE(m_dialogs->pending(), 0);
    m_w.reset();
    m_dm.reset();
    m_store.reset();
}

inline int TreeHBFixture::show(bool works, int currentId, const std::function<void()> &drive, int *changed)
{
    return show(*m_w, works, currentId, drive, changed);
}

inline int TreeHBFixture::show(TfrmTreeHB &w, bool works, int currentId, const std::function<void()> &drive,
                               int *changed)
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

inline fb::RecordSet &TreeHBFixture::set(bool works)
{
    fb::RecordSet *s = grid()->recordSet();
    if (!s || s->tableName() != (works ? u"Wrk"_s : u"TMC"_s) || s == &m_dm->tbWrk || s == &m_dm->tbTMC)
        qFatal("the grid shows no set of its own over the book");
    return *s;
}

inline QTreeWidgetItem *TreeHBFixture::node(const QString &text)
{
    const auto found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        qFatal("no node %s", qPrintable(text));
    return found.first();
}

inline QPoint TreeHBFixture::nodeCentre(const QString &text)
{
    QTreeWidgetItem *n = node(text);
    for (QTreeWidgetItem *p = n->parent(); p; p = p->parent())
        p->setExpanded(true);
    return tree()->visualItemRect(n).center();
}

inline void TreeHBFixture::clickNode(const QString &text)
{
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, nodeCentre(text));
    QCOMPARE(tree()->currentItem()->text(0), text);
}

inline void TreeHBFixture::clickRow(const QString &name, int column)
{
    fb::RecordSet &s = set(m_works);
    const QString nameField = m_works ? u"WrkNm"_s : u"TMCNm"_s;
    const int row = s.find(nameField, name);
    QVERIFY2(row >= 0, qPrintable(name));
    gui::clickCell(grid(), row, column);
    QCOMPARE(s.value(nameField).toString(), name);
}

inline void TreeHBFixture::popupCommand(const char *item)
{
    const QPoint at = tree()->visualItemRect(tree()->currentItem()).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &menuEvent);
    auto *menu = child<QMenu>(m_w.get(), u"pmtv"_s);
    QTRY_VERIFY(menu->isVisible());
    QAction *a = child<QAction>(menu, QString::fromLatin1(item));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
}

inline void TreeHBFixture::dragRow(const QString &row, const QString &onto, bool releaseOnTree)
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

inline QString TreeHBFixture::treeProblem(bool works) const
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
