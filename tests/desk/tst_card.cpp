// The repair card on real widgets: taking an order in, OK and "Отмена", leaving the card, the helpers.
#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"

#include "desk/DvcCard.h"
#include "desk/frm_Main.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBLookupCombo.h"
#include "platform/widgets/DBMemo.h"
#include "platform/widgets/MessageBoxDialogs.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"
#include "refbooks/frm_HdBk.h"
#include "store/frm_DM.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

// The desk's windows here: the wait window and the flat books.
class CardWindows : public TestWindows {
public:
    // Keeps a reference to the book window, which therefore has to outlive this object; cleanup()
    // resets them in that order.
    CardWindows(TfrmWait &wait, TfrmHdBk &hdBk) : TestWindows(wait), m_hdBk(hdBk) {}
    // The real book is shown, so a test that opens it has to answer it from a timer.
    QVariant ShowHdBk(TDM &dm, const BookDesc &book, BookMode mode) override { return m_hdBk.ShowHdBk(dm, book, mode); }

private:
    TfrmHdBk &m_hdBk;
};

// The monkey's windows: the books and the desktop answer as if closed at once (they are
// modal windows of their own and stay out), the material picker at random.
class MonkeyWindows : public TestWindows {
public:
    // Shares the generator with the monkey and the random dialogs, so one seed settles the whole
    // run.
    MonkeyWindows(TfrmWait &wait, std::mt19937 &rng) : TestWindows(wait), m_rng(rng) {}
    QVariant ShowHdBk(TDM &, const BookDesc &, BookMode) override { return 0; }
    int ShowTreeHB(TDM &, const BookDesc &, int) override { return 0; }
    // Reports failure without opening anything outside the test.
    bool openUrl(const QUrl &, QString &) override { return false; }
    int ShowTMCSel(int &tmc, double &qnt, fb::Money &prc) override
    {
        // Gives ids 0 to 2, of which the monkey test puts 1 and 2 into the store, so a material
        // that does not exist comes up as well. The quantity runs from 0 to 3, zero included.
        tmc = int(m_rng() % 3);
        qnt = double(m_rng() % 4);
        prc = fb::Money::fromRaw(qint64(m_rng() % 100000));
        // Remainders 1 and 2 return 1 and remainder 0 returns 2, so 1 comes about twice as often.
        // The values above are filled in either way.
        return m_rng() % 3 ? 1 : 2;
    }

private:
    std::mt19937 &m_rng;
};

// Each test gets a main window of its own over the small store written in init(), works it through
// its real widgets, and then compares the store, read with SQL, and the record set qrDvc with what
// should have come of it. Messages and input boxes are scripted in m_dialogs before the click that
// raises them, and cleanup() checks that each was used. The monkey test builds a second window
// with random answers instead.
class TestCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void init();
    void cleanup();
    void newOrderFromListToOk();
    void okNumbersOnlyAnEmptyNumber_data();
    void okNumbersOnlyAnEmptyNumber();
    void leavingTheCardSaves();
    void cancelDiscards();
    void completenessStoredSorted();
    void faultsAppendOnNewLines();
    void clientIntoTheBook_data();
    void clientIntoTheBook();
    void quickSearchMovesTheList_data();
    void quickSearchMovesTheList();
    void deleteNeedsPermissionAndQuestion();
    void cancelNewOrder_data();
    void cancelNewOrder();
    void monkey();
    void emailButtonShowsAPicture();
    void cardExits_data();
    void typeAndBrandGrowWithTheCard();
    void completenessBoxIsWide();
    void cardExits();

private:
    void typeIntoCard(const QStringList &typed);
    void expectAnswers(const QStringList &asked);
    static QString shownText(QWidget *w);
    template <class T> T *child(const char *name) const
    {
        auto *w = m_main->findChild<T *>(QString::fromLatin1(name));
        // A missing widget ends the program at once with its name, so callers use the result
        // without a null check.
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QWidget *currentTab() const { return child<QTabWidget>("pcMain")->currentWidget(); }
    void openCardOn(qlonglong dvcId)
    {
        // The order must be in the list as it is loaded. After a change made directly with SQL,
        // call qrDvc.reopen() first, or the card opens on the old values.
        QVERIFY(m_dm->qrDvc.locate(QStringLiteral("DvcID"), dvcId));
        QTest::mouseClick(child<QToolButton>("ToolButton3"), Qt::LeftButton);
        QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvc"));
    }
    void type(const char *edit, const QString &text)
    {
        auto *e = child<QLineEdit>(edit);
        e->setFocus();
        e->selectAll();
        // insert() replaces the selected text as typing would, whereas setText() would clear the
        // box's modified flag.
        e->insert(text);
    }

    // Owns what the four raw pointers below refer to; they hold from init() until cleanup() resets
    // it.
    std::unique_ptr<DmFixture> m_fx;
    TestStore *m_store = nullptr;
    LoginState *m_login = nullptr;
    fb::ScriptedDialogs *m_dialogs = nullptr;
    TDM *m_dm = nullptr;
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TfrmWait> m_wait;
    std::unique_ptr<TfrmHdBk> m_hdBk;
    std::unique_ptr<CardWindows> m_windows;
    std::unique_ptr<TfrmMain> m_main;
};

void TestCard::init()
{
    // The tests lean on these rows. Order 30 has a number, the client Петров Пётр and one
    // completeness part ending in a line break; order 31 has a later date, no number and no parts.
    // As 31 is the highest id, a greater one marks an order added by the test, and two is the
    // count when none was added.
    m_fx = std::make_unique<DmFixture>(QStringLiteral(R"SQL(
        INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer'), (2, 'Samsung');
        INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук'), (2, 'Смартфон');
        INSERT INTO Dmg(DmgNm) VALUES ('Не включается'), ('Разбит экран');
        INSERT INTO Cmpl(CmplNm) VALUES ('Сумка'), ('Зарядное устройство');
        INSERT INTO Clnt(Nm, Adr, Tel, Eml) VALUES ('Иванов Иван', 'Тверь', '123', 'i@example.org');
        INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, LSts, Mstr, Cmpl)
            VALUES (30, '2026-12-01 00:00:00', '30', 1, 1, 'X1', 'Петров Пётр', 1, 1, 'Сумка' || char(13,10));
        INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (30, '2026-12-01 10:00:00', 1);
        INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, LSts, Mstr)
            VALUES (31, '2026-12-02 00:00:00', NULL, 2, 2, 'Galaxy', 'Сидорова Анна', 1, 1);
        INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (31, '2026-12-02 10:00:00', 1);
    )SQL"));
    m_store = &m_fx->store;
    m_login = &m_fx->login;
    m_dialogs = &m_fx->dialogs;
    m_dm = m_fx->dm.get();
    // The rule has to be applied before ApplyUsrPrm() below, which fits the window to the
    // resulting permissions.
    m_login->applyAdminRule();
    m_img = std::make_unique<fb::ImgLst>();
    m_wait = std::make_unique<TfrmWait>();
    m_hdBk = std::make_unique<TfrmHdBk>(*m_dialogs, *m_img);
    // The desk's windows refer to the wait window and the book, so both are built first, and the
    // main window last of all.
    m_windows = std::make_unique<CardWindows>(*m_wait, *m_hdBk);
    m_main = std::make_unique<TfrmMain>(*m_dm, *m_dialogs, *m_login, *m_img, *m_windows);
    m_main->ApplyUsrPrm();
    m_main->show();
}

void TestCard::cleanup()
{
    // Fails the test for a message nobody scripted, and the next check for a scripted one that was
    // never shown.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    QCOMPARE(m_dialogs->pending(), 0);
    // Users go before what they refer to: the main window, then the windows object, then the book
    // and the wait window, and the fixture with the store last.
    m_main.reset();
    m_windows.reset();
    m_hdBk.reset();
    m_wait.reset();
    m_fx.reset();
}

void TestCard::newOrderFromListToOk()
{
    QTest::mouseClick(child<QToolButton>("tbAdd"), Qt::LeftButton);
    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvc"));
    QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Insert);
    // The client is filled in first so that the refused OK below has input to lose.
    type("edClntNm", QStringLiteral("Кузнецова Мария"));

    // Without a type the order is refused and the card stays with the input.
    m_dialogs->expect(fb::MsgResult::Ok, QStringLiteral("Заполните поле <Тип устройства>."));
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvc"));
    QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Insert);
    QCOMPARE(child<QLineEdit>("edClntNm")->text(), QStringLiteral("Кузнецова Мария"));

    // With the type chosen, the next OK must complain about the brand: the missing fields are
    // reported one at a time, the type before the brand.
    child<fb::DBLookupCombo>("lcbDvcTp")->setKeyValue(2);
    m_dialogs->expect(fb::MsgResult::Ok, QStringLiteral("Заполните поле <Изготовитель>."));
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    child<fb::DBLookupCombo>("lcbBrnd")->setKeyValue(2);
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);

    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvcLst"));
    const qlonglong id = m_dm->qrDvc.value(QStringLiteral("DvcID")).toLongLong();
    // Above the highest id in the fixture, so this is the new order and not one of the old ones.
    QVERIFY(id > 31);
    QCOMPARE(m_dm->qrDvc.recNo(), 1); // today's order tops the list
    // The number was left empty, so OK fills in the id, as okNumbersOnlyAnEmptyNumber checks for a
    // stored order.
    QCOMPARE(m_dm->qrDvc.text(QStringLiteral("N")), QString::number(id));
    QCOMPARE(m_dm->qrDvc.text(QStringLiteral("luStsNm")), QStringLiteral("Принят"));
    // Number, status and client are joined into one value, so a single comparison covers them: for
    // id 32 it would be 32/1/Кузнецова Мария.
    QCOMPARE(
        m_store->scalar(QStringLiteral("SELECT N || '/' || LSts || '/' || ClntNm FROM Dvc WHERE DvcID = %1").arg(id)),
        QStringLiteral("%1/1/Кузнецова Мария").arg(id));
    QCOMPARE(m_dm->qrDvcStsHst.isOpen(), false); // the card's details close with it
}

void TestCard::okNumbersOnlyAnEmptyNumber_data()
{
    QTest::addColumn<qlonglong>("dvc");
    QTest::addColumn<QString>("number");
    // The user name in the order's _Usr column, which shows whether the row was written at all.
    // Empty means that no write took place.
    QTest::addColumn<QString>("audit");
    QTest::newRow("empty number takes the id") << 31LL << "31"
                                               << "Admin";
    // Nothing is changed and the number is there already, so OK has no reason to write, and _Usr
    // must stay empty as the fixture left it.
    QTest::newRow("unchanged order with a number: nothing written") << 30LL << "30"
                                                                    << "";
}

void TestCard::okNumbersOnlyAnEmptyNumber()
{
    QFETCH(qlonglong, dvc);
    QFETCH(QString, number);
    QFETCH(QString, audit);
    openCardOn(dvc);
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvcLst"));
    // Read from the store and not from the record set, so a value that was only shown would not
    // pass.
    QCOMPARE(m_store->scalar(QStringLiteral("SELECT N FROM Dvc WHERE DvcID = %1").arg(dvc)), number);
    QCOMPARE(m_store->scalar(QStringLiteral("SELECT _Usr FROM Dvc WHERE DvcID = %1").arg(dvc)), audit);
}

void TestCard::leavingTheCardSaves()
{
    openCardOn(30);
    type("edClntNm", QStringLiteral("Петров Пётр Петрович"));
    // Changes the tab without OK or "Отмена"; the change itself has to store the order.
    child<QTabWidget>("pcMain")->setCurrentWidget(child<QWidget>("tsTMC"));
    QCOMPARE(m_store->scalar("SELECT ClntNm FROM Dvc WHERE DvcID = 30"), QStringLiteral("Петров Пётр Петрович"));
    // Back in Browse, so no edit is left open behind the other tab.
    QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Browse);
}

void TestCard::cancelDiscards()
{
    openCardOn(30);
    type("edClntNm", QStringLiteral("Другое имя"));
    // The input box is answered before the click because it opens inside it.
    m_dialogs->expectInput(true, QStringLiteral("Кабель USB"));
    QTest::mouseClick(child<QToolButton>("btAddCmpl"), Qt::LeftButton);
    // The stored "Сумка" and the new part. Both this list and the name typed above have to be
    // dropped by "Отмена".
    QCOMPARE(child<QListWidget>("lbCmpl")->count(), 2);
    QTest::mouseClick(child<QPushButton>("btCancel"), Qt::LeftButton);
    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvcLst"));
    QCOMPARE(m_store->scalar("SELECT ClntNm FROM Dvc WHERE DvcID = 30"), QStringLiteral("Петров Пётр"));
    // Compared with the closing line break, so even rewriting the same part in another form would
    // show.
    QCOMPARE(m_store->scalar("SELECT Cmpl FROM Dvc WHERE DvcID = 30"), QStringLiteral("Сумка\r\n"));
}

void TestCard::completenessStoredSorted()
{
    // Written past the record set, hence the reopen() before the card is shown.
    m_store->exec("UPDATE Dvc SET Cmpl = NULL WHERE DvcID = 30;");
    m_dm->qrDvc.reopen();
    openCardOn(30);
    QCOMPARE(child<QListWidget>("lbCmpl")->count(), 0);
    // "B" goes in before "A", so the order expected below can come only from sorting.
    m_dialogs->expectInput(true, QStringLiteral("B"));
    QTest::mouseClick(child<QToolButton>("btAddCmpl"), Qt::LeftButton);
    m_dialogs->expectInput(true, QStringLiteral("A"));
    QTest::mouseClick(child<QToolButton>("btAddCmpl"), Qt::LeftButton);
    m_dialogs->expectInput(false); // a cancelled box adds nothing
    QTest::mouseClick(child<QToolButton>("btAddCmpl"), Qt::LeftButton);
    // Rename "B" to "C", then delete "A" after a No and a Yes.
    auto *lb = child<QListWidget>("lbCmpl");
    // Row 1 is "B", as the list already stands sorted as A, B.
    lb->setCurrentRow(1);
    m_dialogs->expectInput(true, QStringLiteral("C"));
    QTest::mouseClick(child<QToolButton>("btEdtCmpl"), Qt::LeftButton);
    QCOMPARE(m_main->card()->cmplItems(), QStringList({"A", "C"}));
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    // Each part is followed by CR LF, the last one too; cmplFromText reads this form back.
    QCOMPARE(m_store->scalar("SELECT Cmpl FROM Dvc WHERE DvcID = 30"), QStringLiteral("A\r\nC\r\n"));

    // Opened again, so the parts now come from the stored text and not from what the list still
    // held.
    openCardOn(30);
    lb->setCurrentRow(0);
    // After No the part stays and remains selected, so the second click asks about "A" again.
    m_dialogs->expect(fb::MsgResult::No, QStringLiteral("Удалить <A>?"));
    QTest::mouseClick(child<QToolButton>("btDelCmpl"), Qt::LeftButton);
    m_dialogs->expect(fb::MsgResult::Yes, QStringLiteral("Удалить <A>?"));
    QTest::mouseClick(child<QToolButton>("btDelCmpl"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    QCOMPARE(m_store->scalar("SELECT Cmpl FROM Dvc WHERE DvcID = 30"), QStringLiteral("C\r\n"));
    // A lone CR, a lone LF and CR LF each end one part, and the closing break adds no empty one:
    // the three parts here use all three forms.
    QCOMPARE(TDvcCard::cmplFromText(QStringLiteral("X\rY\nZ\r\n")), QStringList({"X", "Y", "Z"}));
}

void TestCard::faultsAppendOnNewLines()
{
    openCardOn(31);
    auto *combo = child<fb::DBLookupCombo>("lcAddDmg");
    for (const char *fault : {"Разбит экран", "Не включается"}) {
        combo->setKeyValue(m_dm->tbDmg.value(QStringLiteral("DmgID"))); // keep the box's own value in step
        // Moves the fault table to the wanted row, whose id is then put into the box.
        QVERIFY(m_dm->tbDmg.locate(QStringLiteral("DmgNm"), QString::fromUtf8(fault)));
        combo->setKeyValue(m_dm->tbDmg.value(QStringLiteral("DmgID")));
        QCOMPARE(combo->currentText(), QString::fromUtf8(fault));
        // Raised by hand in place of picking from the opened list; this signal is what makes the
        // card add the fault.
        Q_EMIT combo->closeUp();
    }
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    // The faults stand in the order they were picked, parted by a single LF and with none at the
    // end, unlike the completeness parts.
    QCOMPARE(m_store->scalar("SELECT DmgNm FROM Dvc WHERE DvcID = 31"), QStringLiteral("Разбит экран\nНе включается"));
}

void TestCard::clientIntoTheBook_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("alreadyThere");
    // All four values equal the client in the fixture, so a second question follows, and after Yes
    // the book holds two such rows.
    QTest::newRow("same four values asks first") << "Иванов Иван" << true;
    // One letter differs in case, which makes it another client: no second question. The count by
    // exact name finds just the added row.
    QTest::newRow("differs in letter case: added at once") << "иванов иван" << false;
}

void TestCard::clientIntoTheBook()
{
    QFETCH(QString, name);
    QFETCH(bool, alreadyThere);
    // The order gets the book's address, phone and e-mail, so the name alone decides whether the
    // client is known.
    m_store->exec(QStringLiteral("UPDATE Dvc SET ClntNm = '%1', ClntAdr = 'Тверь', ClntTel = '123', "
                                 "ClntEml = 'i@example.org' WHERE DvcID = 30;")
                      .arg(name));
    m_dm->qrDvc.reopen();
    openCardOn(30);
    m_dialogs->expect(fb::MsgResult::Yes, QStringLiteral("Добавить данные о <%1> в справочник клиентов?").arg(name));
    if (alreadyThere)
        m_dialogs->expect(fb::MsgResult::Yes,
                          QStringLiteral("Такие данные уже есть в справочнике. Всё равно добавить запись ?"));
    QTest::mouseClick(child<QToolButton>("btClntToHB"), Qt::LeftButton);
    // Count and smallest slf in one value: "2/0" means two rows with this name, with slf 0 as the
    // smallest.
    QCOMPARE(m_store->scalar(QStringLiteral("SELECT count(*) || '/' || min(slf) FROM Clnt WHERE Nm = '%1'").arg(name)),
             alreadyThere ? QStringLiteral("2/0") : QStringLiteral("1/0"));
}

void TestCard::quickSearchMovesTheList_data()
{
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qlonglong>("found");
    QTest::newRow("by number") << "miQFndN"
                               << "Быстрый поиск по полю < № документа > :"
                               << "30" << 30LL;
    QTest::newRow("by client") << "miQFndClnt"
                               << "Быстрый поиск по полю < Клиент > :"
                               << "Сидорова Анна" << 31LL;
}

void TestCard::quickSearchMovesTheList()
{
    QFETCH(QString, menuItem);
    QFETCH(QString, label);
    QFETCH(QString, typed);
    QFETCH(qlonglong, found);
    // Search by number is the setting the window starts with.
    QCOMPARE(child<QLabel>("lbFind")->text(), QStringLiteral("Быстрый поиск по полю < № документа > :"));
    m_main->findChild<QAction *>(menuItem)->trigger();
    QCOMPARE(child<QLabel>("lbFind")->text(), label);
    // Starts on the other order, 31 when 30 is sought and the reverse, so the final check cannot
    // pass without a move.
    QVERIFY(m_dm->qrDvc.locate(QStringLiteral("DvcID"), found == 30 ? 31 : 30));
    auto *combo = child<fb::DBLookupCombo>("lcbFind");
    combo->setFocus();
    // keyClicks takes Latin-1 only: type each character as its own key event.
    for (const QChar c : typed) {
        QTest::sendKeyEvent(QTest::Press, combo->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, combo->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(m_dm->qrDvc.value(QStringLiteral("DvcID")).toLongLong(), found);
}

void TestCard::deleteNeedsPermissionAndQuestion()
{
    QVERIFY(m_dm->qrDvc.locate(QStringLiteral("DvcID"), 30));
    // Clears the whole byte without calling ApplyUsrPrm(), so the button can still be clicked, and
    // the refusal has to come from the check made on the click.
    m_login->CurUsrPrm.SetByte(0, 0);
    m_dialogs->expect(fb::MsgResult::Ok, QStringLiteral("Нет разрешения на удаление."));
    QTest::mouseClick(child<QToolButton>("btDel"), Qt::LeftButton);
    // Bit 1 of byte 0 is the one that allows deleting.
    m_login->CurUsrPrm.SetBit(0, 1, true);
    m_dialogs->expect(fb::MsgResult::No, QStringLiteral("Удалить устройство <Ноутбук Acer X1> и все данные о нем ?"));
    QTest::mouseClick(child<QToolButton>("btDel"), Qt::LeftButton);
    QCOMPARE(m_store->scalar("SELECT count(*) FROM Dvc WHERE DvcID = 30"), QStringLiteral("1"));
    // No text is given here, as the wording was already compared on the first question.
    m_dialogs->expect(fb::MsgResult::Yes);
    QTest::mouseClick(child<QToolButton>("btDel"), Qt::LeftButton);
    QCOMPARE(m_store->scalar("SELECT count(*) FROM Dvc WHERE DvcID = 30"), QStringLiteral("0"));
    // The status history has to go together with its order.
    QCOMPARE(m_store->scalar("SELECT count(*) FROM DvcStsHst WHERE Dvc = 30"), QStringLiteral("0"));
    QCOMPARE(m_dm->qrDvc.recordCount(), 1);
}

void TestCard::cancelNewOrder_data()
{
    QTest::addColumn<bool>("emptyList");
    QTest::addColumn<bool>("withType");
    QTest::addColumn<bool>("withBrand");
    QTest::newRow("type and brand chosen") << false << true << true;
    QTest::newRow("nothing chosen") << false << false << false;
    QTest::newRow("type only") << false << true << false;
    QTest::newRow("on an empty list") << true << true << true;
}

// "Отмена" on a new order throws it away, whatever was filled in, without a word,
// and the list shows exactly the orders there were.
void TestCard::cancelNewOrder()
{
    QFETCH(bool, emptyList);
    QFETCH(bool, withType);
    QFETCH(bool, withBrand);
    if (emptyList) {
        // Emptied with SQL, so the list learns of it only through the reopen().
        m_store->exec("DELETE FROM Dvc;");
        m_dm->qrDvc.reopen();
    }
    // Count and ids as one text, such as "2:30,31"; ifnull turns the missing list of an empty
    // table into "0:". Comparing it afterwards shows both an order too many and one lost.
    const QString before = m_store->scalar("SELECT count(*) || ':' || ifnull(group_concat(DvcID), '') FROM Dvc");
    auto *list = child<fb::DBGrid>("dbgDvc");
    // Remembered before adding, to check that "Отмена" goes back to the same order.
    const QVariant current = m_dm->qrDvc.value(QStringLiteral("DvcID"));
    QTest::mouseClick(child<QToolButton>("tbAdd"), Qt::LeftButton);
    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvc"));
    child<QLineEdit>("edClntNm")->setFocus();
    gui::typeText(m_main.get(), QStringLiteral("Кузнецова Мария"));
    // Goes through both boxes with their wanted flags, and a box not wanted in this row is left
    // untouched.
    for (const auto &[wanted, name] : {std::pair{withType, "lcbDvcTp"}, std::pair{withBrand, "lcbBrnd"}}) {
        if (!wanted)
            continue;
        auto *combo = child<fb::DBLookupCombo>(name);
        combo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(combo, Qt::Key_Down); // the first entry, as with the keyboard
        QVERIFY(!combo->keyValue().isNull());
    }
    QTest::mouseClick(child<QPushButton>("btCancel"), Qt::LeftButton);
    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvcLst"));
    // "Отмена" must not complain about missing fields, as OK does, nor ask anything.
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
    QCOMPARE(m_store->scalar("SELECT count(*) || ':' || ifnull(group_concat(DvcID), '') FROM Dvc"), before);
    QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Browse);
    // The grid's own model is counted too, since a leftover empty row would not show in the store.
    QCOMPARE(list->model()->rowCount(), emptyList ? 0 : 2);
    QCOMPARE(m_dm->qrDvc.value(QStringLiteral("DvcID")), current); // back on the order it stood on
    // An empty text means that the grid's highlight is in order.
    QCOMPARE(gui::highlightProblem(list), QString());
}

// The list and the card under random keys and clicks, messages answered at random.
void TestCard::monkey()
{
    // The seed is fixed and std::mt19937 gives the same numbers everywhere, so a failing run draws
    // the same values again.
    std::mt19937 rng(42);
    // Lines to move over and delete; the material picker answers at random (the works
    // tree is a modal window of its own and stays out).
    m_store->exec("INSERT INTO Wrk(WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (1, 'Пайка', 150.5, 0, 0);"
                  "INSERT INTO TMC(TMCID, TMCNm, UpID, IsFld) VALUES (1, 'Разъемы', 0, 0), (2, 'Клей', 0, 0);"
                  "INSERT INTO DvcWrk(Dvc, Wrk, Prc, Qnt) VALUES (30, 1, 150.5, 1), (30, 1, 10, 2);"
                  "INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES (5, 30, 0, '2026-12-01 00:00:00', 'P-30');"
                  "INSERT INTO TMCMv(TMC, Qnt, PrcOut, TMCDoc) VALUES (1, 2, 15, 5), (2, 1, 3, 5);");
    gui::RandomDialogs dialogs(rng);
    // A data module and a window of their own, because the fixture's ones answer through scripted
    // dialogs, which would report each unexpected message. Both work on the same store. Being
    // locals, the window goes first and the generator last.
    TDM dm(*m_login, dialogs);
    m_store->attach(dm);
    dm.OpenDatabase();
    MonkeyWindows windows(*m_wait, rng);
    TfrmMain w(dm, dialogs, *m_login, *m_img, windows);
    w.ApplyUsrPrm();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    gui::Monkey monkey(rng, &w);
    for (const char *name :
         {"tbAdd",     "ToolButton3", "btDel",        "btRefresh", "btFltr_1", "btFltr_5",  "btFltr_6",   "dbgDvc",
          "lcbFind",   "edClntNm",    "edN",          "edMdl",     "lcbDvcTp", "lcbBrnd",   "lcbMstr",    "btOk",
          "btCancel",  "btAddCmpl",   "btDelCmpl",    "btEdtCmpl", "lbCmpl",   "lcAddDmg",  "lcbAddCmpl", "mNts",
          "deDt",      "btBrndHB",    "btClntFromHB", "btAddSts",  "dbgSts",   "btStsList", "btAddWrk",   "btDelWrk",
          "dbgDvcWrk", "btWrkPick",   "btAddTMC",     "btDelTMC",  "dbgTMC",   "btTMCPick", "btSendEml"})
        monkey.addTarget(w.findChild<QWidget *>(QLatin1String(name)));
    // The tab bars are targets as well, so the monkey gets from the list to the card and between
    // the card's pages without the buttons.
    monkey.addTarget(w.findChild<QTabWidget *>(QStringLiteral("pcMain"))->tabBar());
    monkey.addTarget(w.findChild<QTabWidget *>(QStringLiteral("pcDvc"))->tabBar());
    const QList<fb::DBGrid *> grids = {
        w.findChild<fb::DBGrid *>(QStringLiteral("dbgDvc")), w.findChild<fb::DBGrid *>(QStringLiteral("dbgSts")),
        w.findChild<fb::DBGrid *>(QStringLiteral("dbgDvcWrk")), w.findChild<fb::DBGrid *>(QStringLiteral("dbgTMC"))};
    // Returns the first problem found, a grid's highlight with the grid's name in front, or else
    // what is wrong with the store. An empty text lets the run go on.
    monkey.setCheck([&] {
        for (const fb::DBGrid *g : grids)
            if (const QString p = gui::highlightProblem(g); !p.isEmpty())
                return g->objectName() + QStringLiteral(": ") + p;
        return gui::storeProblem(*m_store);
    });
    int done = 0;
    const QString problem = monkey.run(1500, &done);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // A run that did nothing would also report no problem, so at least one step must have been
    // made.
    QVERIFY(done > 0);
    // Every order kept its status history.
    QCOMPARE(m_store->scalar("SELECT count(*) FROM Dvc WHERE NOT EXISTS (SELECT 1 FROM DvcStsHst WHERE Dvc = DvcID)"),
             QStringLiteral("0"));
}

void TestCard::emailButtonShowsAPicture()
{
    auto *b = child<QToolButton>("btSendEml");
    QVERIFY(!b->icon().isNull());
    // An icon that is not null can still yield no picture, so it is also asked for one at 16 by
    // 16.
    QVERIFY(!b->icon().pixmap(16, 16).isNull());
}

void TestCard::cardExits_data()
{
    QTest::addColumn<qlonglong>("order");   // 0: a new one from "Добавить"
    QTest::addColumn<QStringList>("typed"); // "control=text" typed by keys; a combo's text "Down" takes its first entry
    QTest::addColumn<QString>("exit");      // "book:<client>", "book:" (closed without a choice), "tab:<tab>"
    QTest::addColumn<QStringList>("asked"); // "Yes|text", "No|text", "Ok|text"
    QTest::addColumn<QString>("tab");       // shown afterwards
    QTest::addColumn<QStringList>("shown"); // "control=text" the card shows afterwards
    QTest::addColumn<QString>("stored");    // what the store holds afterwards: "SQL=value"

    const QString replace = QStringLiteral("Заменить уже введенные данные о клиенте данными из справочника ?");
    const QStringList fromBook = {"edClntNm=Иванов Иван", "edClntAdr=Тверь", "edClntTel=123", "edEml=i@example.org"};
    // Query and expected value parted by the last "=": here the count of Dvc must be 2, the
    // fixture's orders alone.
    const QString noNewOrder = QStringLiteral("SELECT count(*) FROM Dvc=2");
    QTest::newRow("client from the book into an empty order: nothing asked")
        << 0LL << QStringList() << "book:Иванов Иван" << QStringList() << "tsDvc" << fromBook << noNewOrder;
    QTest::newRow("only the e-mail typed: asked, Yes replaces")
        << 0LL << QStringList({"edEml=x@y.z"}) << "book:Иванов Иван" << QStringList({"Yes|" + replace}) << "tsDvc"
        << fromBook << noNewOrder;
    // With No, even the boxes that are still empty stay empty: the book's data comes over as a
    // whole or not at all.
    QTest::newRow("only the e-mail typed: No leaves it")
        << 0LL << QStringList({"edEml=x@y.z"}) << "book:Иванов Иван" << QStringList({"No|" + replace}) << "tsDvc"
        << QStringList({"edClntNm=", "edClntAdr=", "edClntTel=", "edEml=x@y.z"}) << noNewOrder;
    QTest::newRow("stored client: No leaves it")
        << 30LL << QStringList() << "book:Иванов Иван" << QStringList({"No|" + replace}) << "tsDvc"
        << QStringList({"edClntNm=Петров Пётр", "edEml="})
        << "SELECT ClntNm || '|' || ifnull(ClntEml, '') FROM Dvc WHERE DvcID = 30=Петров Пётр|";
    // The card shows the client from the book, while the store keeps Петров Пётр until the order
    // itself is saved.
    QTest::newRow("stored client: Yes replaces, stored only with the order")
        << 30LL << QStringList() << "book:Иванов Иван" << QStringList({"Yes|" + replace}) << "tsDvc" << fromBook
        << "SELECT ClntNm || '|' || ifnull(ClntEml, '') FROM Dvc WHERE DvcID = 30=Петров Пётр|";
    QTest::newRow("book closed without a choice: nothing asked, nothing changed")
        << 30LL << QStringList({"edMdl=X2"}) << "book:" << QStringList() << "tsDvc"
        << QStringList({"edClntNm=Петров Пётр", "edMdl=X2"}) << "SELECT DvcNm FROM Dvc WHERE DvcID = 30=X1";
    // A new order without a brand cannot be stored, so the tab must not change and each value
    // typed has to be there still, the completeness part included. cardExits() then chooses a
    // brand and stores it.
    QTest::newRow("type but no brand, left by the warehouse tab: refused, all kept")
        << 0LL
        << QStringList(
               {"edClntNm=Кузнецова Мария", "lcbDvcTp=Down", "edMdl=Aspire 3", "edEml=m@k.ru", "btAddCmpl=Кабель USB"})
        << "tab:tsTMC" << QStringList({"Ok|Заполните поле <Изготовитель>."}) << "tsDvc"
        << QStringList({"edClntNm=Кузнецова Мария", "lcbDvcTp=Ноутбук", "lcbBrnd=", "edMdl=Aspire 3", "edEml=m@k.ru",
                        "lbCmpl=Кабель USB"})
        << noNewOrder;
    QTest::newRow("stored order left by the warehouse tab: saved")
        << 30LL << QStringList({"edMdl=X1 Pro"}) << "tab:tsTMC" << QStringList() << "tsTMC" << QStringList()
        << "SELECT DvcNm FROM Dvc WHERE DvcID = 30=X1 Pro";
}

// The ways out of the card's own steps, driven as a person drives them: the client
// copied from the book over what was typed or not, and leaving by a tab while the
// order cannot be stored.
// Types each "name=text" into the card's control of that name, as a person does.
void TestCard::typeIntoCard(const QStringList &typed)
{
    for (const QString &t : typed) {
        QWidget *w = child<QWidget>(t.section(u'=', 0, 0).toLatin1().constData());
        // Takes everything after the first "=", so the text may contain further ones.
        const QString text = t.section(u'=', 1);
        if (auto *b = qobject_cast<QToolButton *>(w)) { // a completeness part through its input box
            m_dialogs->expectInput(true, text);
            QTest::mouseClick(b, Qt::LeftButton);
            continue;
        }
        w->setFocus(Qt::TabFocusReason);
        // The text given for a combo box is not typed; Down takes its first entry.
        if (qobject_cast<QComboBox *>(w)) {
            QTest::keyClick(w, Qt::Key_Down);
            continue;
        }
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); // what was there goes
        QTest::keyClick(w, Qt::Key_Delete);
        gui::typeText(w, text);
    }
}

// Scripts the answers to the questions the exit is to ask, "Yes|text", "No|text" or "Ok|text".
void TestCard::expectAnswers(const QStringList &asked)
{
    // The order of the entries is the order in which the messages must come. Any answer other than
    // Yes or No is taken as Ok.
    for (const QString &a : asked) {
        const QString answer = a.section(u'|', 0, 0);
        m_dialogs->expect(answer == u"Yes"  ? fb::MsgResult::Yes
                          : answer == u"No" ? fb::MsgResult::No
                                            : fb::MsgResult::Ok,
                          a.section(u'|', 1));
    }
}

// What a list, a combo box or a line edit shows, as one text.
QString TestCard::shownText(QWidget *w)
{
    // The parts of a list are joined with commas. Whatever is neither a list nor a combo box is
    // taken for a line edit without a check, so name no other kind of control in the "shown"
    // column.
    QString text;
    if (auto *list = qobject_cast<QListWidget *>(w))
        for (int i = 0; i < list->count(); ++i)
            text += (i ? QStringLiteral(",") : QString()) + list->item(i)->text();
    else if (auto *combo = qobject_cast<QComboBox *>(w))
        text = combo->currentText();
    else
        text = static_cast<QLineEdit *>(w)->text();
    return text;
}

void TestCard::cardExits()
{
    QFETCH(qlonglong, order);
    QFETCH(QStringList, typed);
    QFETCH(QString, exit);
    QFETCH(QStringList, asked);
    QFETCH(QString, tab);
    QFETCH(QStringList, shown);
    QFETCH(QString, stored);
    // Focus and key events go where a person's would only while the window is active.
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    if (order == 0)
        QTest::mouseClick(child<QToolButton>("tbAdd"), Qt::LeftButton);
    else
        openCardOn(order);
    QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvc"));
    // Insert for a new order. Kept to show that a book closed without a choice leaves the state
    // alone.
    const auto state = m_dm->qrDvc.state();
    typeIntoCard(typed);
    expectAnswers(asked);
    if (exit.startsWith(u"book:")) {
        const QString client = exit.mid(5);
        bool opened = false;
        // Set before the click, because the book is modal and runs inside it. The locals captured
        // by reference are still alive, as the click returns only after the book has closed.
        QTimer::singleShot(0, m_hdBk.get(), [&] {
            opened = m_hdBk->isVisible();
            auto *grid = m_hdBk->findChild<fb::DBGrid *>(QStringLiteral("dbg"));
            if (!client.isEmpty()) {
                // The row found in the client table is used as the row in the grid, so the two
                // have to be in the same order.
                const int row = m_dm->tbClnt.find(QStringLiteral("Nm"), client);
                QVERIFY(row >= 0);
                gui::clickCell(grid, row, 0);
            }
            QTest::mouseClick(m_hdBk->findChild<QPushButton *>(client.isEmpty() ? QStringLiteral("btCancel")
                                                                                : QStringLiteral("btOk")),
                              Qt::LeftButton);
            // If the button did not close the book, it is closed by force, so that the test goes
            // on to its checks and does not hang in the modal loop.
            if (m_hdBk->isVisible())
                m_hdBk->QDialog::done(QDialog::Rejected);
        });
        QTest::mouseClick(child<QToolButton>("btClntFromHB"), Qt::LeftButton);
        // Proves that the timer really met the open book; without it a button that does nothing
        // could pass the rows where nothing changes.
        QVERIFY(opened);
        // A pick puts the order into edit; the card never stores it here.
        if (asked.isEmpty() ? !client.isEmpty() : asked.first().startsWith(u"Yes"))
            QVERIFY(m_dm->qrDvc.state() != fb::RecordSet::State::Browse);
        else if (typed.isEmpty())
            QCOMPARE(m_dm->qrDvc.state(), state);
    } else {
        auto *pc = child<QTabWidget>("pcMain");
        const int i = pc->indexOf(child<QWidget>(exit.mid(4).toLatin1().constData()));
        // A real click on the tab's middle, so that the card can refuse the change as it would for
        // a person.
        QTest::mouseClick(pc->tabBar(), Qt::LeftButton, {}, pc->tabBar()->tabRect(i).center());
    }
    // Checked here, before the last steps, so the answers must have been used by this very exit.
    QCOMPARE(m_dialogs->pending(), 0);
    QCOMPARE(currentTab()->objectName(), tab);
    for (const QString &sh : shown) {
        QCOMPARE(shownText(child<QWidget>(sh.section(u'=', 0, 0).toLatin1().constData())), sh.section(u'=', 1));
    }
    if (tab == u"tsDvc" && order == 0)
        QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Insert);
    // While the card is shown its lines stay at hand.
    QCOMPARE(m_dm->qrDvcStsHst.isOpen() && m_dm->qrDvcWrk.isOpen() && m_dm->qrDvc_TmcMv.isOpen(), tab == u"tsDvc");
    // The query contains "=" itself, so the last one parts it from the value: "... WHERE DvcID =
    // 30=X1" gives the query up to 30 and the value X1. An expected value must therefore hold no
    // "=".
    const qsizetype cut = stored.lastIndexOf(u'=');
    QCOMPARE(m_store->scalar(stored.left(cut)), stored.mid(cut + 1));
    if (exit.startsWith(u"tab:") && tab == u"tsDvc") {
        // What the refusal kept is stored once the brand is chosen.
        auto *brand = child<fb::DBLookupCombo>("lcbBrnd");
        // Fills the one field the refusal asked for and nothing else, so whatever is stored next
        // was kept by the card.
        brand->setFocus(Qt::TabFocusReason);
        QTest::keyClick(brand, Qt::Key_Down);
        QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
        QCOMPARE(currentTab()->objectName(), QStringLiteral("tsDvcLst"));
        // An id above 31 is the order added here. The completeness part carries its closing line
        // break.
        QCOMPARE(m_store->scalar("SELECT DvcNm || '|' || Cmpl || '|' || ClntEml FROM Dvc WHERE DvcID > 31"),
                 QStringLiteral("Aspire 3|Кабель USB\r\n|m@k.ru"));
    }
}

// The type and brand boxes take their share of a wide card, not their bare size.
void TestCard::typeAndBrandGrowWithTheCard()
{
    m_main->resize(1130, 760);
    openCardOn(30);
    auto *type = child<fb::DBLookupCombo>("lcbDvcTp");
    auto *brand = child<fb::DBLookupCombo>("lcbBrnd");
    if (const QByteArray dir = qgetenv("FIXBENCH_SHOTS"); !dir.isEmpty())
        QVERIFY(m_main->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/card.png")));
    // A larger minimum would keep the window from getting down to 1130, and the widths below would
    // be measured at another size.
    QVERIFY(m_main->minimumSizeHint().width() <= 1130); // the design size still fits
    QCOMPARE(m_main->width(), 1130);
    // The layout settles through the event loop, hence the waiting form; the width found is
    // printed on failure.
    QTRY_VERIFY2(type->width() >= 140, qPrintable(QString::number(type->width())));
    const int narrow = type->width();
    QCOMPARE(brand->width(), narrow);
    m_main->resize(1600, 760);
    // The window gains 470 pixels, of which each of the two boxes must get at least 80.
    QTRY_VERIFY(type->width() >= narrow + 80);
    QCOMPARE(brand->width(), type->width());
    if (const QByteArray dir = qgetenv("FIXBENCH_SHOTS"); !dir.isEmpty())
        QVERIFY(m_main->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/card-wide.png")));
}

// The box that asks for a completeness part is wide enough for a long name.
void TestCard::completenessBoxIsWide()
{
    // The real message boxes, not the scripted ones, since the width of the box is what counts
    // here.
    fb::MessageBoxDialogs boxes(m_main.get());
    QString value = QStringLiteral("Зарядное устройство");
    int width = 0;
    // Armed before inputQuery(), which blocks until the box is closed.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Measured once the box is on screen, when it has its final size.
        QVERIFY(QTest::qWaitForWindowExposed(box));
        width = box->width();
        if (const QByteArray dir = qgetenv("FIXBENCH_SHOTS"); !dir.isEmpty())
            box->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/cmpl-box.png"));
        // Escape cancels the box, so inputQuery() must return false.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QVERIFY(
        !boxes.inputQuery(QStringLiteral("Добавить деталь компклекта"), QStringLiteral("Наименование детали:"), value));
    // Width starts at 0, so this also fails if the box was never found and measured.
    QVERIFY2(width >= 400, qPrintable(QString::number(width)));
}

QTEST_MAIN(TestCard)
#include "tst_card.moc"
