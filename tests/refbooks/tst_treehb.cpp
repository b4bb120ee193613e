// The tree reference-book window on real widgets against a real store: opening from
// a caller and from the main menu, closing and picking, and the folder tree and its
// commands. The item grid is tried in tst_treehbgrid.
#include "TestWindows.h"
#include "TreeHBFixture.h"

using namespace Qt::StringLiterals;

// Drives the window with real clicks and keys, then compares what was on screen, what the store
// holds and what the opening call returned. Each slot with a _data partner runs once per table
// row, with setUp() and tearDown() around every run. The usual path is to queue dialog answers
// with expect(), call show() with a body that acts on the open window, and then query the store.
// The body is a lambda, so a failed QCOMPARE in it leaves just the lambda. Names and ids come from
// the fixture's store, so these tables must change together with it.
class TestTreeHB : public QObject, private TreeHBFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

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
    void folderMoves_data();
    void folderMoves();
    void demoFolderCycle();
    void renameSavesPendingRow_data();
    void renameSavesPendingRow();
    void folderPaneFitsNames();
};

// ---------------------------------------------------------------- opening

void TestTreeHB::opening_data()
{
    // currentId also sets the mode: -1 opens the book for editing and comes back as the result,
    // while 0 or an id opens it for picking, where leaving without a choice gives 0.
    QTest::addColumn<bool>("works");
    QTest::addColumn<int>("currentId");
    QTest::addColumn<QString>("folder");  // selected node
    QTest::addColumn<QString>("current"); // current row's name
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("result");

    QTest::newRow("works, edit mode: the top level")
        << true << -1 << u"Все"_s << u"Ремонт"_s << QStringList{u"Ремонт"_s, u"Диагностика"_s, u"Пустая"_s, u"Чистка"_s}
        << -1;
    // Opening on item 12 must bring up its own folder BGA with its one row, not the top level. The
    // test closes without picking, so the result is 0 and not 12.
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
    // The body runs while the window is open, and show() hands back the result once it has closed.
    // Whatever depends on the open state, such as isVisible(), has to be read in here and kept in
    // locals.
    const int got = show(works, currentId, [&] {
        QTreeWidgetItem *root = tree()->topLevelItem(0);
        QCOMPARE(root->text(0), u"Все"_s);
        rootExpanded = root->isExpanded();
        for (int i = 0; i < root->childCount(); ++i) {
            topFolders << root->child(i)->text(0);
            // The flag stays true while each child of the root is closed or is the selected node.
            // For item 12 the path down to BGA has to be open, which is why the check after show()
            // lets positive ids through.
            deepCollapsed = deepCollapsed && (!root->child(i)->isExpanded() || root->child(i)->isSelected());
        }
        QCOMPARE(tree()->currentItem()->text(0), folder);
        for (int i = 0; i < grid()->model()->columnCount(); ++i)
            titles << grid()->model()->headerData(i, Qt::Horizontal).toString();
        // Names sit in column 1 for works but in column 2 for materials, where the article comes
        // first.
        shown = gui::columnTexts(grid(), works ? 1 : 2);
        QCOMPARE(set(works).value(nameField).toString(), current);
        QCOMPARE(gui::highlightProblem(grid()), QString());
        buttons = child<QWidget>(m_w.get(), u"pnlBtn"_s)->isVisible();
        findLabel = child<QLabel>(m_w.get(), u"lbFind"_s)->text();
        auto *find = child<QComboBox>(m_w.get(), u"lcbFind"_s);
        // A combo box may leave the focus to a widget inside it, so a descendant counts too.
        // focusWidget() can be null, hence the test in front.
        focusInFind = m_w->focusWidget() && (m_w->focusWidget() == find || find->isAncestorOf(m_w->focusWidget()));
    });
    QCOMPARE(got, result);
    QCOMPARE(m_w->windowTitle(),
             works ? u"Справочник < Справочник: <Работы> >."_s : u"Справочник < Справочник: <Материалы> >."_s);
    // The tree lists folders by name, so Диагностика comes first, while the grid's rows for the
    // same level start with Ремонт.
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

    // Built around the fixture's m_w, so the book that the menu opens is the very window the
    // watcher below looks at.
    TreeTestWindows windows(*m_w);
    TfrmMain main(*m_dm, *m_dialogs, *m_login, *m_img, windows);
    main.show();
    auto *menu = main.findChild<QMenu *>(u"pmHB"_s);
    QAction *action = child<QAction>(menu, item);
    QVERIFY(action->isEnabled());
    QString title, header;
    // Starts as true so that the last check passes only if the watcher ran and found the panel
    // hidden.
    bool buttons = true;
    QTimer watcher; // the book opens from the menu's click, modally
    watcher.setInterval(10);
    connect(&watcher, &QTimer::timeout, m_w.get(), [&] {
        // Ticks before the book is up are passed over. The first one that finds it visible stops
        // the timer, so the window is read and closed once.
        if (!m_w->isVisible())
            return;
        watcher.stop();
        title = m_w->windowTitle();
        header = grid()->model()->headerData(1, Qt::Horizontal).toString();
        buttons = child<QWidget>(m_w.get(), u"pnlBtn"_s)->isVisible();
        m_w->close();
    });
    // The timer must run before the menu entry is clicked: that click may not return until the
    // modal window has closed, and it is the timer that closes it.
    watcher.start();
    QTest::mouseClick(main.button("tbHB"), Qt::LeftButton);
    // actionGeometry() is of use once the menu is laid out on screen, so the click on the entry
    // waits for that.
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
    // Where a node is named here, the action leaves the window open and show() ends it afterwards.
    // That is why OK on a folder still gives 0.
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
        // recNo() counts from 1 and grid rows from 0. At the top level Чистка is record 4, so grid
        // row 3 is double-clicked.
        if (how == u"double click")
            gui::doubleClickCell(grid(), set(true).recNo() - 1, 1);
        else if (how == u"close box")
            m_w->close();
        else
            QTest::mouseClick(child<QPushButton>(m_w.get(), how), Qt::LeftButton);
        // After a pick the window is hidden and stillOn keeps its empty text, which is what the
        // table expects for a closed window.
        if (m_w->isVisible()) {
            stillOn = tree()->currentItem()->text(0);
            gui::press(grid(), Qt::Key_Escape); // out of a cell the double click opened
        }
    });
    QCOMPARE(got, result);
    QCOMPARE(stillOn, folderAfter);
    // No way out may leave the set in the middle of an edit, not even the double click that opens
    // a cell in edit mode.
    QCOMPARE(m_dm->tbWrk.state(), fb::RecordSet::State::Browse);
    QVERIFY(m_dialogs->shown().empty());
}

// ---------------------------------------------------------------- folders

void TestTreeHB::newFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("under"); // the node the command is given on
    // The UpID the stored folder must carry, 0 for the root. A new folder takes the id of the node
    // it is added on, so 3 under BGA, while a renamed one keeps its parent, so 1 for Пайка.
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
    // The text the node carries when its editor opens. Abandoning the edit must leave this text in
    // the tree and in the store alike.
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
            }
            QLineEdit *ed = nullptr;
            // The editor is a child of the tree's viewport and may open after the command has
            // returned, so both its existence and its focus are awaited. Without the wait ed could
            // still be null.
            QTRY_VERIFY((ed = tree()->viewport()->findChild<QLineEdit *>()) && m_w->focusWidget() == ed);
            // Read once the editor is up, so that the read does not hold up its opening.
            if (adding)
                storedBeforeTyping = sql(u"SELECT UpID || '/' || IsFld FROM Wrk WHERE WrkNm = 'Новый'"_s);
            // Escape gives up the typing, not the folder: a new one is already stored by now and
            // stays.
            if (name.isEmpty()) {
                QTest::keyClick(ed, Qt::Key_Escape);
            } else {
                // Typing replaces the selected text; otherwise the new name could be joined to the
                // old one.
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
    // Bound values carry a name such as д'Артаньян unaltered, where text pasted into the SQL would
    // end at the apostrophe.
    fb::Statement st(m_dm->DB, u"SELECT count(*) FROM Wrk WHERE WrkNm = :n AND UpID = :p AND IsFld = 1"_s);
    st.bind(u"n"_s, stored);
    st.bind(u"p"_s, parentId);
    QVERIFY(st.step());
    QCOMPARE(st.int64(0), 1);
    QCOMPARE(sql(u"SELECT count(*) FROM Wrk"_s), adding ? u"12"_s : u"11"_s);
    // An abandoned new folder still counts as a change, since its row was inserted. An abandoned
    // rename gives 0.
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
    // The box comes up inside popupCommand(), so its answer has to be queued before the window
    // opens. A question takes Yes or No, a refusal just Ok.
    m_dialogs->expect(asks ? (yes ? fb::MsgResult::Yes : fb::MsgResult::No) : fb::MsgResult::Ok);
    const QString parentText = folder == u"Пайка" ? u"Ремонт"_s : u"Все"_s;
    int changed = -1;
    show(
        true, -1,
        [&] {
            clickNode(folder);
            popupCommand("miDelNode");
            // The search goes through all levels because Пайка is not directly under the root.
            QCOMPARE(tree()->findItems(folder, Qt::MatchExactly | Qt::MatchRecursive).size(), gone ? 0 : 1);
            // With its node removed the tree needs another current one, and the parent takes over:
            // Все after Пустая.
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
    // Two sequences are tried with both ways of letting go, which makes four rows; the suffix
    // keeps their names apart.
    for (const bool onTree : {false, true}) {
        const QByteArray how = onTree ? " (let go over the tree)" : " (let go over the grid)";
        // The first drag gives Аккумуляторы (1) the parent 2. Moving Кабели (2) into it would make
        // the two each other's parent and cut both off from the root, so Кабели keeps 0.
        QTest::newRow(QByteArray("one folder into another, then that one into the first: refused").append(how))
            << QString() << QStringList{u"Аккумуляторы>Кабели"_s, u"Кабели>Аккумуляторы"_s} << onTree
            << QStringList{refused.arg(u"Кабели"_s)} << u"Аккумуляторы:2,Кабели:0,Короткие:2"_s;
        // The loop would span three folders here: the way up from the target is 1, then 3, then 2,
        // which is the folder being moved.
        QTest::newRow(QByteArray("a folder into a sub-folder of one moved there before: refused").append(how))
            << QString() << QStringList{u"Аккумуляторы>Короткие"_s, u"Кабели>Аккумуляторы"_s} << onTree
            << QStringList{refused.arg(u"Кабели"_s)} << u"Аккумуляторы:3,Кабели:0,Короткие:2"_s;
    }
    // The tree still shows Аккумуляторы at the top level, so a check against the tree would allow
    // this move. The parents read from the store, 1 to 3 to 2, forbid it.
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
            // The grid lists the rows of the folder shown, so each drag first goes back to the
            // root, where the dragged folders lie.
            clickNode(u"Все"_s);
            const QString before = node(row)->parent()->text(0);
            // A refusal is told by a new box, so the number of boxes so far is kept for comparison
            // after the drag.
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
    // The inner query sorts first, so that the joined text has the folders in name order.
    QCOMPARE(
        sql(u"SELECT group_concat(TMCNm || ':' || UpID, ',') FROM (SELECT * FROM TMC WHERE IsFld = 1 ORDER BY TMCNm)"_s),
        parents);
    QCOMPARE(treeProblem(false), QString());
}

// The demo shop's materials: consumables into phones, then phones into consumables.
void TestTreeHB::demoFolderCycle()
{
    // Window, data module and store are taken down in this order and built up in reverse, so that
    // none of them outlives one it works on.
    m_w.reset();
    m_dm.reset();
    m_store = std::make_unique<TestStore>(QString(), true);
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    m_store->attach(*m_dm);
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
        // The first move put Расходные материалы below this folder, so this one would close a
        // loop. It is let go over the tree, the first over the grid.
        dragRow(u"Телефоны и планшеты"_s, u"Расходные материалы"_s, true);
        QCOMPARE(node(u"Телефоны и планшеты"_s)->parent()->text(0), u"Все"_s);
    });
    // The UpID of row 6, then that of row 2: 2/0 means the first move was stored and the refused
    // one left its folder on top.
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
    // 700.0 and Ремонт are the values from before, so neither the row nor the folder may have
    // changed.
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
                // The letter takes the place of the old name and Backspace then leaves the cell
                // empty; Return hands that empty text to the set.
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
                // The tree's editor may open with a delay, so its absence proves something only
                // after a short wait.
                QTest::qWait(100);
                QVERIFY(!tree()->viewport()->findChild<QLineEdit *>());
                // Gives the refused row up, so that it is no longer pending when the window
                // closes.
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
    // Row 15 is Прошивка and row 1 its folder, so one text such as 999.0 Прошивка/Монтаж shows
    // both the saved price and the new folder name.
    QCOMPARE(sql(u"SELECT WrkPrc || ' ' || WrkNm FROM Wrk WHERE WrkID = 15"_s) + u'/' +
                 sql(u"SELECT WrkNm FROM Wrk WHERE WrkID = 1"_s),
             stored);
    QCOMPARE(changed, message.isEmpty() ? 1 : 0);
}

// A folder name of the top level longer than the design width of the pane is shown
// whole when the book opens (the pane grows up to a third of the window).
void TestTreeHB::folderPaneFitsNames()
{
    const QString longName = u"Кабели и переходники для зарядки"_s;
    // Written before the window opens, since it is the width chosen on opening that is tested.
    m_dm->DB.exec(u"UPDATE TMC SET TMCNm = '%1' WHERE TMCID = 2"_s.arg(longName));
    show(false, -1, [&] {
        QCoreApplication::processEvents(); // the pane is sized once the window is laid out
        QTreeWidgetItem *n = node(longName);
        const QRect r = tree()->visualItemRect(n);
        // The right edge of the name: the left of the item's rectangle, plus the icon, plus the
        // width of the text in the tree's font. Beyond the viewport's width the name would be cut.
        const int textRight = r.left() + tree()->iconSize().width() + tree()->fontMetrics().horizontalAdvance(longName);
        QVERIFY2(textRight <= tree()->viewport()->width(),
                 qPrintable(u"%1 > %2"_s.arg(textRight).arg(tree()->viewport()->width())));
    });
}

// Supplies main() with an application object. The moc file is included after it because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestTreeHB)
#include "tst_treehb.moc"
