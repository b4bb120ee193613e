// The item grid of the tree reference-book window on real widgets against a real
// store: its rules, drag and drop onto the tree, the column chooser, sorting, quick
// find, the record set given back as it was, and a monkey over the whole window.
#include "TreeHBFixture.h"

using namespace Qt::StringLiterals;

// Tries what the grid does with rows and columns: adding, editing, deleting, dragging, hiding,
// sorting and finding. Most tests queue answers for the expected boxes, let show() open the window
// and run the lambda's clicks and keys, and then compare the boxes shown and a query on the store.
// gridRules plays small scripts from its table, and the last test lets random input loose on a
// window of its own. Some tests open the window twice or look at the book's set afterwards, to see
// what an opening leaves behind.
class TestTreeHBGrid : public QObject, private TreeHBFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void gridRules_data();
    void gridRules();
    void dragDrop_data();
    void dragDrop();
    void columnChooser();
    void sorting();
    void quickFind();
    void quickFindLookup();
    void wrongColumn();
    void setRestored_data();
    void setRestored();
    void monkey();
};

// ---------------------------------------------------------------- the grid's rules

// Steps: node:TEXT, row:NAME[@COL], type:TEXT, key:Return|Escape, add, del.
void TestTreeHBGrid::gridRules_data()
{
    // Split at each bar and played in order. The query gives one value, read after the window has
    // closed, so it also sees what closing saved or dropped.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("answers"); // Yes/No/Ok, in order
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const QString FolderRename = u"Для переименования папки воспользуйтесь контекстным меню дерева папок."_s;
    const QString FolderDelete = u"Для удаления папки воспользуйтесь контекстным меню дерева папок."_s;
    // Return puts the text into the row, and going to Осмотр saves it. 4/0 means parent 4,
    // Диагностика, and not a folder, though the user typed just the name.
    QTest::newRow("a new item lands in the folder shown")
        << u"node:Диагностика|add|type:Замер|key:Return|row:Осмотр"_s << QStringList() << QStringList()
        << u"SELECT UpID || '/' || IsFld FROM Wrk WHERE WrkNm = 'Замер'"_s << u"4/0"_s;
    // There is no Return here, so the text is still in the cell when the other folder is clicked.
    // A row saved after the switch would come out as 1/0.
    QTest::newRow("a pending row is saved in its folder before another is shown")
        << u"node:Диагностика|add|type:Замер|node:Ремонт"_s << QStringList() << QStringList()
        << u"SELECT UpID || '/' || IsFld FROM Wrk WHERE WrkNm = 'Замер'"_s << u"4/0"_s;
    QTest::newRow("an item's name is edited in the grid")
        << u"row:Чистка|type:Мойка|key:Return|row:Ремонт@2"_s << QStringList() << QStringList()
        << u"SELECT count(*) FROM Wrk WHERE WrkNm = 'Мойка' AND UpID = 0"_s << u"1"_s;
    QTest::newRow("a folder's name is refused in the grid")
        << u"row:Ремонт|type:X"_s << QStringList{u"Ok"_s} << QStringList{FolderRename}
        << u"SELECT WrkNm FROM Wrk WHERE WrkID = 1"_s << u"Ремонт"_s;
    // The bar is on the folder's name; the price of the same row can be changed, and the 5 typed
    // reads back as 5.0.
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
    // Two boxes come one after the other, hence two answers: Yes to the question and Ok to the
    // failure. Another row refers to this item, so the store refuses the delete and the count
    // stays 1.
    QTest::newRow("an item in use: the failure box")
        << u"node:Ремонт|row:Замена экрана|del"_s << QStringList{u"Yes"_s, u"Ok"_s}
        << QStringList{u"Удалить <Замена экрана> ?"_s,
                       u"Неудалось удалить запись!\n\rДрайвер базы данных сообщает: \n\rFOREIGN KEY constraint failed"_s}
        << u"SELECT count(*) FROM Wrk WHERE WrkID = 10"_s << u"1"_s;
    // A new row holding only what the program put in is dropped when it is left.
    const QString all = u"SELECT count(*) || '/' || count(WrkNm) FROM Wrk"_s;
    // count(WrkNm) leaves out nulls, so an empty row left behind would give 12/11 instead of
    // 11/11.
    QTest::newRow("untouched new row, a click on another row")
        << u"node:Диагностика|add|click:Осмотр"_s << QStringList() << QStringList() << all << u"11/11"_s;
    QTest::newRow("untouched new row, another folder")
        << u"node:Диагностика|add|node:Ремонт"_s << QStringList() << QStringList() << all << u"11/11"_s;
    // The script ends with the row still new, so here it is the closing of the window that must
    // drop it.
    QTest::newRow("untouched new row, closing")
        << u"node:Диагностика|add"_s << QStringList() << QStringList() << all << u"11/11"_s;
    QTest::newRow("untouched new row, + again, Down")
        << u"add|add|key:Down"_s << QStringList() << QStringList() << all << u"11/11"_s;
    // The drag must not store the row in Ремонт. It holds nothing typed, so the following step to
    // that folder drops it.
    QTest::newRow("a new row does not travel before it is saved")
        << u"node:Диагностика|add|drag:Ремонт|node:Ремонт"_s << QStringList() << QStringList() << all << u"11/11"_s;
    // Column 2 is current when the row is added. Had the new row started there, Замер would have
    // gone into the price; the dash from ifnull shows that the price is empty.
    QTest::newRow("a new row starts in its first column")
        << u"node:Диагностика|row:Осмотр@2|add|type:Замер|key:Return|click:Осмотр"_s << QStringList() << QStringList()
        << u"SELECT UpID || '/' || ifnull(WrkPrc, '-') FROM Wrk WHERE WrkNm = 'Замер'"_s << u"4/-"_s;
    // The typed price keeps the row from being dropped like an untouched one. Clicking Осмотр
    // tries to save it, the missing name is reported, and Escape then throws the row away.
    QTest::newRow("a price without a name is refused")
        << u"node:Диагностика|add|col:2|type:5|key:Return|click:Осмотр|key:Escape"_s << QStringList{u"Ok"_s}
        << QStringList{u"Не указано наименование."_s} << all << u"11/11"_s;
    // The text is refused as a number, and after Escape the old price of 300.0 is still stored.
    QTest::newRow("a price that is no number names its column")
        << u"row:Чистка@2|type:abc|key:Return|key:Escape"_s << QStringList{u"Ok"_s}
        << QStringList{u"«abc» — недопустимое число для поля «Цена»."_s} << u"SELECT WrkPrc FROM Wrk WHERE WrkID = 11"_s
        << u"300.0"_s;
}

void TestTreeHBGrid::gridRules()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    // Queued in the order of the boxes and before the window opens, because the boxes come up in
    // the middle of the steps.
    for (const QString &a : answers)
        m_dialogs->expect(a == u"Yes" ? fb::MsgResult::Yes : a == u"No" ? fb::MsgResult::No : fb::MsgResult::Ok);
    show(true, -1, [&] {
        for (const QString &step : steps.split(u'|')) {
            // Takes everything after the first colon, and is empty for steps without one, such as
            // add.
            const QString arg = step.section(u':', 1);
            if (step.startsWith(u"node:"))
                clickNode(arg);
            else if (step.startsWith(u"row:"))
                clickRow(arg.section(u'@', 0, 0), arg.contains(u'@') ? arg.section(u'@', 1).toInt() : 1);
            else if (step.startsWith(u"click:")) // the set may refuse to go there
                gui::clickCell(grid(), gui::columnTexts(grid(), 1).indexOf(arg), 1);
            else if (step.startsWith(u"drag:")) { // the current row by its icon onto a node
                // The press on column 0 starts the drag, and the release goes straight to the
                // tree. dragDrop tries the other way, with the release sent to the grid.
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
            // Checked after each step, so that a highlight gone astray midway is not put right
            // unnoticed by a later step.
            QCOMPARE(gui::highlightProblem(grid()), QString());
        }
    });
    QStringList texts = m_dialogs->texts();
    // The text up to ERROR is kept and the rest replaced by the wording used in the table above,
    // so one expected message serves both kinds of store. Texts without that violation pass
    // unchanged.
    for (QString &t : texts) { // the server words a refused delete its own way, naming the tables
        const qsizetype at = t.indexOf(u"ERROR:  update or delete on table"_s);
        if (TestStore::onServer() && at >= 0 && t.contains(u"violates foreign key constraint"_s))
            t = t.left(at) + u"FOREIGN KEY constraint failed"_s;
    }
    QCOMPARE(texts, messages);
    QCOMPARE(sql(query), expected);
    QVERIFY(m_w->ruleSkips().none());
}

// ---------------------------------------------------------------- drag and drop

void TestTreeHBGrid::dragDrop_data()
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
    // UpID 0 stands for the top level, which the node Все represents in the tree.
    QTest::newRow("an item to the top") << true << u"Ремонт"_s << u"Прошивка"_s << u"Все"_s << QString()
                                        << u"SELECT UpID FROM Wrk WHERE WrkID = 15"_s << u"0"_s;
    // UpID was 0 before as well, so this shows that the row stayed where it was, and the empty
    // message that nothing was said about it.
    QTest::newRow("beside the nodes: nothing") << true << u"Все"_s << u"Чистка"_s << QString() << QString()
                                               << u"SELECT UpID FROM Wrk WHERE WrkID = 11"_s << u"0"_s;
    QTest::newRow("a material folder into another") << false << u"Кабели"_s << u"Короткие"_s << u"Аккумуляторы"_s
                                                    << QString() << u"SELECT UpID FROM TMC WHERE TMCID = 3"_s << u"1"_s;
    QTest::newRow("a folder onto itself: refused")
        << false << u"Все"_s << u"Кабели"_s << u"Кабели"_s << refused.arg(u"Кабели"_s)
        << u"SELECT UpID FROM TMC WHERE TMCID = 2"_s << u"0"_s;
    // Короткие lies in Кабели, so the move would make each the parent of the other. Кабели must
    // keep its UpID of 0.
    QTest::newRow("a folder into its own sub-folder: refused")
        << false << u"Все"_s << u"Кабели"_s << u"Короткие"_s << refused.arg(u"Кабели"_s)
        << u"SELECT UpID FROM TMC WHERE TMCID = 2"_s << u"0"_s;
    // The press makes column 1 current. In works that column is the name, which a folder does not
    // let the grid edit; in materials it is the article, so folders can be dragged there.
    QTest::newRow("a works folder: column 1 is its name, refused")
        << true << u"Все"_s << u"Пустая"_s << u"Диагностика"_s
        << u"Для переименования папки воспользуйтесь контекстным меню дерева папок."_s
        << u"SELECT UpID FROM Wrk WHERE WrkID = 5"_s << u"0"_s;
}

void TestTreeHBGrid::dragDrop()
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
        // find() counts from 0 like the grid's rows, unlike recNo(), and gives a negative number
        // when the name is not among the rows shown.
        const int r = set(works).find(nameField, row);
        QVERIFY(r >= 0);
        QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, gui::cellCentre(grid(), r, 0));
        // The press landed in column 0, yet the current cell must be in column 1: the icon column
        // does not keep the cursor.
        QCOMPARE(grid()->currentIndex().column(), 1);
        // With no target node the point lies three pixels above the lower edge of the tree, below
        // its last node.
        const QPoint inTree = onto.isEmpty() ? QPoint(20, tree()->viewport()->height() - 3) : nodeCentre(onto);
        // After a press Qt sends the release to the widget that was pressed, wherever the pointer
        // is. The point over the tree is therefore turned into the grid's coordinates, where it
        // falls outside the grid.
        const QPoint at = grid()->viewport()->mapFromGlobal(tree()->viewport()->mapToGlobal(inTree));
        QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, at);
        // A refused move, too, must leave the set out of edit mode.
        QCOMPARE(set(works).state(), fb::RecordSet::State::Browse);
        QCOMPARE(gui::highlightProblem(grid()), QString());
    });
    QCOMPARE(m_dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(sql(query), expected);
    QVERIFY(m_w->ruleSkips().none());
}

// ---------------------------------------------------------------- columns, sorting, quick find

void TestTreeHBGrid::columnChooser()
{
    // Due when the price is switched off, as the name is hidden by then and no other titled column
    // would be left.
    m_dialogs->expect(fb::MsgResult::Ok, u"Должна быть видима минимум одна колонка."_s);
    show(true, -1, [&] {
        auto *name = child<QCheckBox>(m_w.get(), u"cbCol_1"_s);
        auto *price = child<QCheckBox>(m_w.get(), u"cbCol_2"_s);
        QCOMPARE(name->toolTip(), u"Показать/спрятать колонку \"Наименование\""_s);
        // Six pixels from the left edge falls on the box itself, not on empty space further right.
        QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(6, name->height() / 2));
        QVERIFY(!name->isChecked());
        QVERIFY(grid()->isColumnHidden(1));
        QTest::mouseClick(price, Qt::LeftButton, {}, QPoint(6, price->height() / 2));
        // The click is taken back after the message, so the box stays checked and the column
        // shown.
        QVERIFY(price->isChecked());
        QVERIFY(!grid()->isColumnHidden(2));
    });
    // The next opening shows every column again.
    show(true, -1, [&] {
        QVERIFY(child<QCheckBox>(m_w.get(), u"cbCol_1"_s)->isChecked());
        QVERIFY(!grid()->isColumnHidden(1));
    });
}

void TestTreeHBGrid::sorting()
{
    show(true, -1, [&] {
        clickNode(u"Ремонт"_s);
        QHeaderView *header = grid()->horizontalHeader();
        // Ten pixels inside the column's left edge keeps clear of the border between two columns,
        // where a press would start resizing.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
        QCOMPARE(set(true).sortField(), u"WrkPrc"_s);
        QCOMPARE(grid()->sortedColumn(), 2);
        // Замена экрана (10) would come before Прошивка (15) by name and by key alike, so this
        // order shows that the price decides.
        QCOMPARE(gui::columnTexts(grid(), 1), (QStringList{u"Пайка"_s, u"Прошивка"_s, u"Замена экрана"_s}));
        if (const QString shot = qEnvironmentVariable("FIXBENCH_SHOT"); !shot.isEmpty())
            m_w->grab().save(shot); // to look at the sort arrow
        // A click on the column titled * must not sort: the price stays the sort field.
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

void TestTreeHBGrid::quickFind()
{
    show(false, -1, [&] {
        // The find list holds the rows of the folder shown, so the folder is chosen first. Кабели
        // gives two entries.
        clickNode(u"Кабели"_s);
        auto *menu = child<QMenu>(m_w.get(), u"pmFind"_s);
        QTest::mouseClick(child<QLabel>(m_w.get(), u"lbFind"_s), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        // Entry 1 is the second column, the name. The search starts on the article, so the label
        // has to change.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(1)).center());
        QCOMPARE(child<QLabel>(m_w.get(), u"lbFind"_s)->text(), u"Поиск по <Наименование>"_s);
        auto *find = child<QComboBox>(m_w.get(), u"lcbFind"_s);
        QStringList entries;
        for (int i = 0; i < find->count(); ++i)
            entries << find->itemText(i);
        QCOMPARE(entries, (QStringList{u"Короткие"_s, u"Кабель USB"_s}));
        // The choice is made in the open list as a user would make it. Setting the combo's index
        // from code would not emit activated().
        find->showPopup();
        find->view()->setCurrentIndex(find->model()->index(1, 0));
        QTest::keyClick(find->view(), Qt::Key_Return);
        // Entry 1 is Кабель USB with the id 11. The set may move after the key has been handled,
        // so the check waits.
        QTRY_COMPARE(set(false).value(u"TMCID"_s).toInt(), 11);
        QCOMPARE(gui::highlightProblem(grid()), QString());
    });
}

// A book whose column is looked up in another set (no folder book of the store has
// one yet): choosing a maker goes to the first row of the folder shown with that key.
void TestTreeHBGrid::quickFindLookup()
{
    // Quoted as the program spells the names: the server keeps them as written.
    m_dm->DB.exec(
        u"CREATE TABLE \"Part\" (\"PartID\" INTEGER PRIMARY KEY, \"PartNm\" VARCHAR(50),"
        " \"UpID\" INTEGER NOT NULL, \"IsFld\" INTEGER NOT NULL, \"Brnd\" INTEGER);"
        "INSERT INTO Brnd(BrndID, BrndNm) VALUES (2, 'Bosch'), (3, 'Canon');"
        "INSERT INTO \"Part\" VALUES (1, 'Склад', 0, 1, NULL), (10, 'Щётка', 1, 0, 2), (11, 'Ролик', 1, 0, 3),"
        " (12, 'Фильтр', 1, 0, 1), (13, 'Ремень', 1, 0, 3), (9, 'Лампа', 0, 0, 3);"_s);
    // Connected anew, as the program starts on a store: the server's names are read on connecting.
    m_dm->CloseDatabase();
    m_dm->OpenDatabase();
    // Described field by field because this table was created just above. As a local it lives
    // until after ShowTreeHB() has returned, so the window can work on it throughout.
    fb::RecordSet parts(m_dm->DB, u"tbPart"_s);
    parts.setTable(u"Part"_s);
    parts.addField(fb::FieldDef::integer(u"PartID"_s));
    parts.addField(fb::FieldDef::text(u"PartNm"_s, 50));
    parts.addField(fb::FieldDef::integer(u"UpID"_s));
    parts.addField(fb::FieldDef::integer(u"IsFld"_s));
    parts.addField(fb::FieldDef::integer(u"Brnd"_s));
    // Holds no value of its own in the table: the row's Brnd is looked up as BrndID in tbBrnd, and
    // BrndNm is shown.
    parts.addField(fb::FieldDef::lookup(u"luBrnd"_s, 50, u"Brnd"_s, &m_dm->tbBrnd, u"BrndID"_s, u"BrndNm"_s));
    parts.open();
    // ShowTreeHB() below does not return until the window closes, so the steps are queued first.
    // The zero timer fires once the event loop of that call runs.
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
        // The chosen maker has the key 3, carried by rows 9, 11 and 13. Within Склад row 11 comes
        // before 13, so it is the first match.
        QTRY_COMPARE(grid()->recordSet()->value(u"PartID"_s).toInt(), 11); // not 9: that one is in another folder
        QCOMPARE(gui::highlightProblem(grid()), QString());
        // Ends the modal call, so that the test goes on after ShowTreeHB().
        m_w->close();
    });
    m_w->ShowTreeHB(m_dm->DB, parts,
                    treeBook(u"Part"_s, u"PartNm"_s, {u"PartNm"_s, u"luBrnd"_s},
                             {u"Наименование"_s, u"Производитель"_s}, u"Запчасти"_s),
                    -1);
    // The filter that limits the grid to one folder must not stay on the caller's set.
    QVERIFY(!parts.isFiltered());
}

// ---------------------------------------------------------------- the set given back

// A column name that is not the store's never reaches SQL, and the set is left alone.
void TestTreeHBGrid::wrongColumn()
{
    fb::RecordSet &s = m_dm->tbWrk;
    bool threw = false;
    try {
        BookDesc book = treeBook(u"Wrk"_s, u"WrkNm"_s, {u"WrkNm"_s}, {u"Наименование"_s}, u"Справочник: <Работы>"_s);
        // The description is sound apart from this one column, so the exception can be put down to
        // it.
        book.parentField = u"UpID; DROP TABLE Wrk"_s;
        m_w->ShowTreeHB(m_dm->DB, s, book, -1);
    } catch (const fb::DbError &) {
        threw = true;
    }
    QVERIFY(threw);
    // The failure has to come before the window is shown and before the set is touched: no filter
    // and no hooks may be left on it, and the table still has its 11 rows.
    QVERIFY(!m_w->isVisible());
    QVERIFY(!s.isFiltered());
    QVERIFY(!s.beforePost && !s.afterInsert);
    QCOMPARE(sql(u"SELECT count(*) FROM Wrk"_s), u"11"_s);
}

void TestTreeHBGrid::setRestored_data()
{
    QTest::addColumn<bool>("ownRuleThrows");
    QTest::newRow("own rules pass") << false;
    QTest::newRow("own before-post rule refuses") << true;
}

void TestTreeHBGrid::setRestored()
{
    QFETCH(bool, ownRuleThrows);
    fb::RecordSet &s = m_dm->tbWrk;
    int ownPosts = 0, ownInserts = 0;
    // Stands for a rule the caller had on the set before the window opened. In the second case it
    // refuses the save by throwing Abort, and no answer is queued for a box.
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
        // Leaving the row is what saves it, so by the next line the caller's rule has run once,
        // whether or not it let the row through.
        gui::clickCell(grid(), set(true).find(u"WrkNm"_s, u"Ремонт"_s), 2);
        QCOMPARE(ownPosts, 1);
        // The grid shows the top level, and the book keeps its own filter meanwhile.
        const fb::RecordSet &shown = set(true);
        // Three of the four rows are folders, which the caller's filter IsFld = 0 would hide, so
        // the grid is not under that filter.
        QCOMPARE(shown.recordCount(), 4);
        for (int r = 0; r < shown.recordCount(); ++r)
            QCOMPARE(shown.valueAt(r, shown.fieldIndex(u"UpID"_s)).toInt(), 0);
        QCOMPARE(s.filterText(), u"IsFld = 0"_s);
        // After a refusal the row is still being edited. Escape gives Мойка up, and the old name
        // is what the checks below expect.
        if (ownRuleThrows)
            gui::press(grid(), Qt::Key_Escape);
    });
    QCOMPARE(s.filterText(), u"IsFld = 0"_s);
    QVERIFY(s.isFiltered());
    // Of the 11 rows five are folders, which leaves the six items under the caller's filter.
    QCOMPARE(s.recordCount(), 6);
    // The book's set holds what the window stored: other windows look names up in it.
    QCOMPARE(s.lookupValue(u"WrkID"_s, 11, u"WrkNm"_s).toString(), ownRuleThrows ? u"Чистка"_s : u"Мойка"_s);
    // The set's own rules run again, and the window's do not.
    s.append();
    // No row was added in the window, so the one call counted comes from the append just above.
    QCOMPARE(ownInserts, 1);
    // Rows added through the window get their IsFld filled in, as the 4/0 cases of gridRules show.
    // A null here means that rule is no longer attached.
    QVERIFY(s.isNull(u"IsFld"_s));
    // The row was opened just to run the hooks and is dropped before it can be saved.
    s.cancel();
    QCOMPARE(sql(u"SELECT WrkNm FROM Wrk WHERE WrkID = 11"_s), ownRuleThrows ? u"Чистка"_s : u"Мойка"_s);
}

// ---------------------------------------------------------------- monkey

// Random keys and clicks among the window's own controls and the tree, with messages
// answered at random: nothing crashes, the highlight stays on the current row, the
// store stays sound.
void TestTreeHBGrid::monkey()
{
    // The seed is fixed and one generator serves both the answers and the clicks, so a failing run
    // can be repeated.
    std::mt19937 rng(20261215);
    gui::RandomDialogs dialogs(rng);
    // A window of its own, because m_w takes its answers from the prepared list and these must be
    // random.
    TfrmTreeHB w(dialogs, *m_img);
    int done = 0;
    QString problem;
    const int steps = 1000;
    // A random click can close the window early, so it is opened again until 1000 steps are done
    // or a problem turns up. The limit of 100 keeps the loop finite should the window close at
    // once each time.
    for (int opening = 0; opening < 100 && done < steps && problem.isEmpty(); ++opening) {
        const bool works = opening % 2 == 0;
        // Every third opening is in edit mode, the others are for picking with no current value: 0
        // is works to edit, 1 materials to pick, 2 works to pick and 3 materials to edit.
        show(w, works, opening % 3 == 0 ? -1 : 0, [&] {
            gui::Monkey monkey(rng, &w);
            for (const char *name : {"btAdd", "btDel", "btOk", "btCancel", "btUp", "btShowtv", "dbg", "tv", "lcbFind",
                                     "cbCol_1", "cbCol_2"})
                monkey.addTarget(w.findChild<QWidget *>(QLatin1String(name)));
            auto *g = w.findChild<fb::DBGrid *>(u"dbg"_s);
            // The checks run in order and the first trouble found is returned. Both books' trees
            // are checked, whichever of them is open.
            monkey.setCheck([&] {
                QString p = gui::highlightProblem(g);
                if (p.isEmpty())
                    p = gui::storeProblem(*m_store);
                if (p.isEmpty())
                    p = treeProblem(true);
                return p.isEmpty() ? treeProblem(false) : p;
            });
            // Gets the steps still left and counts in done, which the loop condition reads before
            // the next opening.
            problem = monkey.run(steps - done, &done);
        });
    }
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Fewer steps would mean that the limit on openings was reached and less was tried than
    // intended.
    QCOMPARE(done, steps);
    // Checked once more with the window closed, because closing can itself save or drop a row.
    QCOMPARE(gui::storeProblem(*m_store), QString());
    QCOMPARE(treeProblem(true), QString());
    QCOMPARE(treeProblem(false), QString());
}

// Makes this a test program of its own, apart from the one for the folder tree.
QTEST_MAIN(TestTreeHBGrid)
#include "tst_treehbgrid.moc"
