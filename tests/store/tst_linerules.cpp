// Rules of a repair's works and materials and of its materials document, on a real store.
#include "TestStore.h"

#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "store/LineRules.h"
#include "store/frm_DM.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using fb::MsgButtons;
using fb::MsgKind;
using fb::MsgResult;
using fb::RecordSet;
using State = fb::RecordSet::State;

namespace {

// Repair 17 has a work and no materials; 18 has no number; 19 has its "P-19" document with one line.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Wrk(WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (1, 'Пайка', 150.5, 0, 0);
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'A1', 'Разъемы', 0, 0), (2, 'A2', 'Клей', 0, 0);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts, Mstr) VALUES
  (17, '2026-12-03 00:00:00', '17', 1, 1, 'X1', 1, 1),
  (18, '2026-12-02 00:00:00', NULL, 1, 1, 'X2', 1, 1),
  (19, '2026-12-01 00:00:00', '19', 1, 1, 'X3', 1, 1);
INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (17, '2026-12-03 10:00:00', 1), (18, '2026-12-02 10:00:00', 1),
  (19, '2026-12-01 10:00:00', 1);
INSERT INTO DvcWrk(DvcWrkID, Dvc, Wrk, Prc, Qnt) VALUES (70, 17, 1, 150.5, 1);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES (5, 19, 0, '2026-12-01 00:00:00', 'P-19');
INSERT INTO TMCMv(TMCMvID, TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (50, 1, 2, 10, 15, 5);
)SQL";

// The texts here are compared with exact equality in verifyLastShown, so a changed blank or full
// stop is enough to fail the tests.
const QString NoRepair = u"Сначала добавьте ремонт."_s;
// The break is a line feed followed by a carriage return, in that order; a plain line feed would
// not match the question shown.
const QString SaveForWorks = u"Прежде чем добавлять работы необходимо сохранить данные.\n\rВыполнить сохранение?"_s;
const QString SaveForMaterials =
    u"Прежде чем добавлять материалы необходимо сохранить данные.\n\rВыполнить сохранение?"_s;

} // namespace

// Each test row gets its own store and data module: init builds them and cleanup checks the
// dialogs, so a line written by one row is never seen by the next. Answers to messages are queued
// with expect before the call that raises the message.
class TestLineRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void amount_data();
    void amount();
    void amountOfAStoredLine_data();
    void amountOfAStoredLine();
    void newWorkLine();
    void lineWithoutItsItemIsRefused_data();
    void lineWithoutItsItemIsRefused();
    void quantityMustBePositive_data();
    void quantityMustBePositive();
    void deleteQuestion_data();
    void deleteQuestion();
    void firstMaterialMakesTheDocument_data();
    void firstMaterialMakesTheDocument();
    void deletingTheOnlyMaterialKeepsTheDocument();
    void lineOfAnUnsavedRepair_data();
    void lineOfAnUnsavedRepair();
    void lineWithoutRepair_data();
    void lineWithoutRepair();

private:
    // These four return references into m_dm, so they can be used only between init and the reset
    // in cleanup.
    RecordSet &dvc() { return m_dm->qrDvc; }
    RecordSet &wrk() { return m_dm->qrDvcWrk; }
    RecordSet &doc() { return m_dm->qrDvc_TMCDoc; }
    RecordSet &mv() { return m_dm->qrDvc_TmcMv; }
    QString scalar(const QString &sql) const { return m_store->scalar(sql); }
    void openRepair(qlonglong id);
    void verifyLastShown(MsgKind kind, const QString &text, MsgButtons buttons) const;

    // Members are destroyed in reverse order, so m_dm, built from the login and the dialogs and
    // attached to the store, goes before the things it was given. Keep it last.
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
};

void TestLineRules::init()
{
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    // This name is what the tests later look for in the _Usr column and at the end of clcLog.
    m_login->CurUsrNm = u"Мастер"_s;
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    // The store has to be attached before OpenDatabase, which then opens it with the rows above
    // already in place.
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
}

void TestLineRules::cleanup()
{
    // Runs after each data row. An unexpected message or one with the wrong text surfaces here
    // even if the test body did not look at it.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // An answer still queued means that a question the test counted on was never asked.
    QCOMPARE(m_dialogs->pending(), 0);
    m_dm.reset();
}

// The card's way in: the repair becomes current, then its detail sets open.
void TestLineRules::openRepair(qlonglong id)
{
    // An id of 0 leaves the repair set as it is: on a row still being inserted in
    // lineOfAnUnsavedRepair, or empty in lineWithoutRepair.
    if (id)
        QVERIFY(dvc().locate("DvcID", id));
    // The documents come before the material lines, because a material belongs to the repair
    // through its document, not directly.
    for (RecordSet *s : {&m_dm->qrDvcStsHst, &wrk(), &doc(), &mv()})
        s->open();
}

// Looks at the latest message only; tests that care how many were shown compare the size of
// shown() themselves.
void TestLineRules::verifyLastShown(MsgKind kind, const QString &text, MsgButtons buttons) const
{
    // Must come first, since back() on an empty container is undefined.
    QVERIFY(!m_dialogs->shown().empty());
    const fb::ShownMessage &m = m_dialogs->shown().back();
    QCOMPARE(m.text, text);
    // Compared as int so that a mismatch prints both numbers.
    QCOMPARE(int(m.kind), int(kind));
    QCOMPARE(int(m.buttons), int(buttons));
}

void TestLineRules::amount_data()
{
    QTest::addColumn<QVariant>("price");
    QTest::addColumn<QVariant>("quantity");
    QTest::addColumn<QString>("amount");
    QTest::newRow("a price once") << QVariant(150.5) << QVariant(1) << u"150.5"_s;
    QTest::newRow("no cent lost to binary fractions") << QVariant(0.3333) << QVariant(3) << u"0.9999"_s;
    // 0.0125 * 0.5 is 0.00625, exactly between 0.0062 and 0.0063; the even last digit wins, giving
    // 0.0062. Rounding halves up would give 0.0063.
    QTest::newRow("a half goes down to the even neighbour") << QVariant(0.0125) << QVariant(0.5) << u"0.0062"_s;
    // 0.0375 * 0.5 is 0.01875, between 0.0187 and 0.0188, and here the even digit is the upper
    // one.
    QTest::newRow("a half goes up to the even neighbour") << QVariant(0.0375) << QVariant(0.5) << u"0.0188"_s;
    // An empty QVariant is a null field; a missing factor makes the amount zero, not null.
    QTest::newRow("no price") << QVariant() << QVariant(2) << u"0"_s;
    QTest::newRow("no quantity") << QVariant(99.99) << QVariant() << u"0"_s;
    // 0.33336 becomes 0.3334 before the multiplication, and 0.3334 * 3 is 1.0002. Rounding only
    // the product, 1.00008, would give 1.0001.
    QTest::newRow("factors past four decimals are rounded first") << QVariant(0.33336) << QVariant(3) << u"1.0002"_s;
    QTest::newRow("a return") << QVariant(-12.25) << QVariant(2) << u"-24.5"_s;
}

void TestLineRules::amount()
{
    QFETCH(QVariant, price);
    QFETCH(QVariant, quantity);
    QFETCH(QString, amount);
    // First the bare function, without a record set, so a failure here points at the arithmetic
    // and not at the calculated field.
    QCOMPARE(lineAmount(price, quantity).toPlain(), amount);

    // The same through both kinds of line, as they are being typed.
    openRepair(19);
    // Pairs a set with the name of its price field, which differs: Prc for works, PrcOut for
    // materials. The quantity is Qnt in both.
    struct Line {
        RecordSet &set;
        const char *price;
    };
    for (const Line &l : {Line{wrk(), "Prc"}, Line{mv(), "PrcOut"}}) {
        l.set.append();
        // Nothing is posted: clcAmnt has to follow the typed values while the line is still being
        // inserted.
        l.set.setValue(QString::fromLatin1(l.price), price);
        l.set.setValue("Qnt", quantity);
        QCOMPARE(fb::Money::fromVariant(l.set.value("clcAmnt")).toPlain(), amount);
        // Drops the line, so a row without a price or quantity never reaches the posting rules.
        l.set.cancel();
    }
}

void TestLineRules::amountOfAStoredLine_data()
{
    // The factors are strings because they are pasted into the UPDATE, which lets a row pass the
    // SQL word NULL.
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("shown");
    QTest::newRow("thousands and two decimals") << u"1234.5"_s << u"2"_s << u"2 469.00"_s;
    // The amount is first rounded to four decimals, 0.00625 to 0.0062, and then shown with two, as
    // 0.01.
    QTest::newRow("rounded half to even, then shown") << u"0.0125"_s << u"0.5"_s << u"0.01"_s;
    QTest::newRow("no price") << u"NULL"_s << u"3"_s << u"0.00"_s;
}

// A stored line, read again, shows its amount as the grid does.
void TestLineRules::amountOfAStoredLine()
{
    QFETCH(QString, price);
    QFETCH(QString, quantity);
    QFETCH(QString, shown);
    // Changes the seeded work line of repair 17 before openRepair opens the set, so the values
    // come from the database and not from an edit.
    m_store->exec(u"UPDATE DvcWrk SET Prc = %1, Qnt = %2 WHERE DvcWrkID = 70;"_s.arg(price, quantity));
    openRepair(17);
    QCOMPARE(wrk().text("clcAmnt"), shown);
    // Row 0 is the repair's single work; the text of the current record and the text for a grid
    // cell must agree.
    QCOMPARE(wrk().displayAt(0, wrk().fieldIndex("clcAmnt")), shown);
}

void TestLineRules::newWorkLine()
{
    openRepair(19);
    wrk().append();
    // Starting a line already fills the quantity with 1 and links it to the current repair, before
    // the user types anything.
    QCOMPARE(wrk().value("Qnt").toDouble(), 1.0);
    QCOMPARE(wrk().value("Dvc").toLongLong(), 19LL);
    wrk().setValue("Wrk", 1);
    wrk().setValue("Prc", 150.5);
    // The amount is there before the post, shown with two decimals.
    QCOMPARE(wrk().text("clcAmnt"), u"150.50"_s);
    wrk().post();
    // Repair 19 had no works, so the query finds just the new line. Joining with || gives null if
    // one part is null, so an empty _Usr would fail the comparison too.
    QCOMPARE(scalar("SELECT Wrk || '|' || _Usr || '|' || CASE WHEN _Dt IS NOT NULL THEN 1 ELSE 0 END FROM DvcWrk "
                    "WHERE Dvc = 19"),
             u"1|Мастер|1"_s);
    // Price and quantity are read separately as numbers, so the way the database writes 150.5 as
    // text does not matter.
    QCOMPARE(scalar("SELECT Prc FROM DvcWrk WHERE Dvc = 19").toDouble(), 150.5);
    QCOMPARE(scalar("SELECT Qnt FROM DvcWrk WHERE Dvc = 19").toDouble(), 1.0);
    // The log text is built from the stamp written by the post: the day first, the user's name
    // last.
    QVERIFY(wrk().text("clcLog").endsWith(u" - Мастер"_s));
    QVERIFY(wrk().text("clcLog").startsWith(QDate::currentDate().toString(u"dd.MM.yyyy"_s)));
    // Editing an old line keeps its quantity.
    wrk().edit();
    // The quantity read back after edit() is the stored one.
    QCOMPARE(wrk().value("Qnt").toDouble(), 1.0);
    wrk().cancel();
}

void TestLineRules::lineWithoutItsItemIsRefused_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<QString>("message");
    QTest::newRow("work") << true << u"Заполните поле <Наименование работы>."_s;
    QTest::newRow("material") << false << u"Заполните поле <Наименование материала>."_s;
}

void TestLineRules::lineWithoutItsItemIsRefused()
{
    QFETCH(bool, works);
    QFETCH(QString, message);
    openRepair(19);
    RecordSet &s = works ? wrk() : mv();
    const QString table = works ? u"DvcWrk"_s : u"TMCMv"_s;
    // The table already holds a seeded line, so the test compares with this count and not with
    // zero.
    const QString before = scalar(u"SELECT count(*) FROM "_s + table);
    s.append();
    // Only a price is typed, which leaves the missing work or material as the reason for the
    // refusal. The 12 is checked again afterwards.
    s.setValue(works ? "Prc" : "PrcOut", 12);
    // Queued before the post, because the message is raised and answered while post() is running.
    m_dialogs->expect(MsgResult::Ok, message);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, s.post());
    verifyLastShown(MsgKind::Warning, message, MsgButtons::Ok);
    // The refusal throws Abort but leaves the line in Insert with its values, so the user can
    // complete it.
    QCOMPARE(s.state(), State::Insert);
    QCOMPARE(s.value(works ? "Prc" : "PrcOut").toDouble(), 12.0);
    QCOMPARE(scalar(u"SELECT count(*) FROM "_s + table), before);
    // Filling the missing item is enough for the same line to be posted, without a new append; the
    // count goes from 1 to 2.
    s.setValue(works ? "Wrk" : "TMC", 1);
    s.post();
    QCOMPARE(scalar(u"SELECT count(*) FROM "_s + table), QString::number(before.toInt() + 1));
}

void TestLineRules::quantityMustBePositive_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<bool>("refused");
    QTest::newRow("work, negative") << true << -3.0 << true;
    QTest::newRow("work, zero") << true << 0.0 << true;
    // The limit is zero and not one: half a unit is accepted.
    QTest::newRow("work, a fraction") << true << 0.5 << false;
    QTest::newRow("material, negative") << false << -2.0 << true;
    QTest::newRow("material, zero") << false << 0.0 << true;
    QTest::newRow("material, one") << false << 1.0 << false;
}

// A quantity of none or less is refused with the line kept as typed; stock and sums stay.
void TestLineRules::quantityMustBePositive()
{
    QFETCH(bool, works);
    QFETCH(double, quantity);
    QFETCH(bool, refused);
    // The seeded work hangs on repair 17 and the seeded material on repair 19, so each kind needs
    // its own repair.
    openRepair(works ? 17 : 19);
    RecordSet &s = works ? wrk() : mv();
    const QString stored =
        works ? u"SELECT Qnt FROM DvcWrk WHERE DvcWrkID = 70"_s : u"SELECT Qnt FROM TMCMv WHERE TMCMvID = 50"_s;
    // Stock of item 1 is the sum of its movements, 2 in the seeded rows; a refused quantity must
    // not move it.
    const QString stock = u"SELECT coalesce(sum(Qnt), 0) FROM TMCMv WHERE TMC = 1"_s;
    const QString stockBefore = scalar(stock);
    s.edit();
    s.setValue("Qnt", quantity);
    // An accepted quantity reaches the table without a message, and the rest of the test does not
    // apply.
    if (!refused) {
        s.post();
        QCOMPARE(scalar(stored).toDouble(), quantity);
        QVERIFY(m_dialogs->shown().empty());
        return;
    }
    const QString before = scalar(stored);
    const QString message = u"Количество должно быть больше нуля."_s;
    m_dialogs->expect(MsgResult::Ok, message);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, s.post());
    verifyLastShown(MsgKind::Warning, message, MsgButtons::Ok);
    // The line stays in Edit with the refused number in it, while the table keeps the old one.
    QCOMPARE(s.state(), State::Edit);
    QCOMPARE(s.value("Qnt").toDouble(), quantity);
    QCOMPARE(scalar(stored), before);
    QCOMPARE(scalar(stock), stockBefore);
    // A new line is refused the same way.
    s.cancel();
    s.append();
    // The item is filled in so that the quantity is the only thing left to refuse.
    s.setValue(works ? "Wrk" : "TMC", 1);
    s.setValue("Qnt", quantity);
    m_dialogs->expect(MsgResult::Ok, message);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, s.post());
    QCOMPARE(s.state(), State::Insert);
    s.cancel();
}

void TestLineRules::deleteQuestion_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("question");
    // The blank after the bracket belongs to works alone and goes with the name: a work without a
    // name gives <> just as a material does.
    QTest::newRow("work: a blank after the bracket") << true << true << u"Удалить < Пайка> ?"_s;
    QTest::newRow("material: no blank") << false << true << u"Удалить <Разъемы> ?"_s;
    QTest::newRow("work without a work") << true << false << u"Удалить <> ?"_s;
    QTest::newRow("material without a material") << false << false << u"Удалить <> ?"_s;
}

void TestLineRules::deleteQuestion()
{
    QFETCH(bool, works);
    QFETCH(bool, named);
    QFETCH(QString, question);
    // Done before the set is opened. Each table holds one row here, so the UPDATE needs no WHERE.
    if (!named)
        m_store->exec(works ? "UPDATE DvcWrk SET Wrk = NULL;" : "UPDATE TMCMv SET TMC = NULL;");
    openRepair(works ? 17 : 19);
    RecordSet &s = works ? wrk() : mv();
    const QString count = works ? u"SELECT count(*) FROM DvcWrk"_s : u"SELECT count(*) FROM TMCMv"_s;
    // The first round answers No: the removal ends in Abort, and the row stays both in the table
    // and in the set.
    m_dialogs->expect(MsgResult::No);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, s.remove());
    verifyLastShown(MsgKind::Confirmation, question, MsgButtons::YesNo);
    QCOMPARE(scalar(count), u"1"_s);
    QCOMPARE(s.recordCount(), 1);
    m_dialogs->expect(MsgResult::Yes, question);
    // With Yes the same call returns normally, and the row is gone from both places.
    s.remove();
    QCOMPARE(scalar(count), u"0"_s);
    QVERIFY(s.isEmpty());
    s.remove(); // nothing left: no question
    // Still the two questions from above, so removing from an empty set neither asks nor throws.
    QCOMPARE(m_dialogs->shown().size(), size_t(2));
}

void TestLineRules::firstMaterialMakesTheDocument_data()
{
    QTest::addColumn<qlonglong>("repair");
    QTest::addColumn<QString>("number");
    QTest::newRow("numbered repair") << 17LL << u"P-17"_s;
    // The word NULL is what coalesce in the query puts for a missing number: a repair without a
    // number gives a document without one, not a bare "P-".
    QTest::newRow("repair without a number") << 18LL << u"NULL"_s;
}

void TestLineRules::firstMaterialMakesTheDocument()
{
    QFETCH(qlonglong, repair);
    QFETCH(QString, number);
    openRepair(repair);
    QVERIFY(doc().isEmpty());
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);

    // The document is stored as the line starts, before the line itself.
    mv().append();
    // One string holds the number of documents, their number, movement type, date and user. For
    // repair 17 it reads 1|P-17|0|, then today at midnight and the user's name.
    const QString docs = u"SELECT count(*) || '|' || coalesce(max(N), 'NULL') || '|' || max(MvTp) || '|' || max(Dt) || "
                         "'|' || max(_Usr) FROM TMCDoc WHERE Dvc = %1"_s.arg(repair);
    QCOMPARE(scalar(docs), u"1|%1|0|%2 00:00:00|Мастер"_s.arg(number, today));
    const qlonglong docId = scalar(u"SELECT TMCDocID FROM TMCDoc WHERE Dvc = %1"_s.arg(repair)).toLongLong();
    // The document is already posted while the line that caused it is still being typed, so the
    // line has a real key to point to.
    QCOMPARE(doc().state(), State::Browse);
    QCOMPARE(mv().state(), State::Insert);
    QCOMPARE(mv().value("TMCDoc").toLongLong(), docId);
    mv().setValue("TMC", 1);
    mv().setValue("PrcOut", 15);
    mv().post();

    // A second material joins the same document; a cancelled third leaves it as it is.
    mv().append();
    mv().setValue("TMC", 2);
    mv().post();
    mv().append();
    // Cancelling drops the line alone, and the document made for the first material remains.
    mv().cancel();
    QCOMPARE(scalar(docs), u"1|%1|0|%2 00:00:00|Мастер"_s.arg(number, today));
    QCOMPARE(m_store->list(u"SELECT TMC FROM TMCMv WHERE TMCDoc = %1 ORDER BY TMC"_s.arg(docId)), u"1,2"_s);
    QCOMPARE(mv().recordCount(), 2);
    QVERIFY(m_dialogs->shown().empty());
}

void TestLineRules::deletingTheOnlyMaterialKeepsTheDocument()
{
    openRepair(19);
    m_dialogs->expect(MsgResult::Yes, u"Удалить <Разъемы> ?"_s);
    mv().remove();
    QCOMPARE(scalar("SELECT count(*) FROM TMCMv"), u"0"_s);
    QCOMPARE(scalar("SELECT N FROM TMCDoc WHERE Dvc = 19"), u"P-19"_s);
    // Removing the last line must leave the document in its set as well as in the table, so that
    // the next append can reuse it.
    QCOMPARE(doc().recordCount(), 1);
    // The next material goes into the same document.
    mv().append();
    mv().setValue("TMC", 2);
    mv().post();
    // Reads 1|5: one line, stored under the seeded document 5.
    QCOMPARE(scalar("SELECT count(*) || '|' || min(TMCDoc) FROM TMCMv"), u"1|5"_s);
    QCOMPARE(scalar("SELECT count(*) FROM TMCDoc"), u"1"_s);
}

void TestLineRules::lineOfAnUnsavedRepair_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<bool>("save");
    QTest::newRow("work, saved") << true << true;
    QTest::newRow("work, not saved") << true << false;
    QTest::newRow("material, saved") << false << true;
    QTest::newRow("material, not saved") << false << false;
}

void TestLineRules::lineOfAnUnsavedRepair()
{
    QFETCH(bool, works);
    QFETCH(bool, save);
    // The repair is left in Insert with just a type and a brand, which is enough for it to be
    // saved when the user agrees.
    dvc().insert();
    dvc().setValue("DvcTp", 1);
    dvc().setValue("Brnd", 1);
    // 0 keeps the unsaved repair current; locating another would leave it.
    openRepair(0);
    RecordSet &s = works ? wrk() : mv();
    const QString question = works ? SaveForWorks : SaveForMaterials;
    m_dialogs->expect(save ? MsgResult::Yes : MsgResult::No);
    if (save) {
        s.append();
    } else {
        // Declining the save aborts the append, so no line is begun.
        QVERIFY_THROWS_EXCEPTION(fb::Abort, s.append());
    }
    verifyLastShown(MsgKind::Confirmation, question, MsgButtons::YesNo);
    QCOMPARE(m_dialogs->shown().size(), size_t(1));
    // Three repairs are seeded, and the fourth exists only if the question was answered with Yes.
    QCOMPARE(scalar("SELECT count(*) FROM Dvc"), save ? u"4"_s : u"3"_s);
    // Saving makes a document for a material but not for a work: the seeded one becomes two in
    // that single case.
    QCOMPARE(scalar("SELECT count(*) FROM TMCDoc"), !works && save ? u"2"_s : u"1"_s);
    QCOMPARE(dvc().state(), save ? State::Browse : State::Insert);
    QCOMPARE(s.state(), save ? State::Insert : State::Browse);
    if (!save) {
        dvc().cancel();
        return;
    }
    const qlonglong id = dvc().value("DvcID").toLongLong();
    // A work points straight at the repair's new key, a material at the document made for it.
    QCOMPARE(s.value(works ? "Dvc" : "TMCDoc").toLongLong(),
             works ? id : scalar(u"SELECT TMCDocID FROM TMCDoc WHERE Dvc = %1"_s.arg(id)).toLongLong());
    // Saving the repair also wrote one row of its status history.
    QCOMPARE(scalar(u"SELECT count(*) FROM DvcStsHst WHERE Dvc = %1"_s.arg(id)), u"1"_s);
    s.cancel();
}

void TestLineRules::lineWithoutRepair_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<bool>("detailsOpen");
    QTest::newRow("work") << true << true;
    QTest::newRow("material") << false << true;
    // Here only the material set is opened, so the check for a repair must come before the append
    // needs the document set.
    QTest::newRow("material, document set still closed") << false << false;
}

void TestLineRules::lineWithoutRepair()
{
    QFETCH(bool, works);
    QFETCH(bool, detailsOpen);
    m_store->exec("DELETE FROM Dvc;");
    // The set was filled when the database was opened, so it has to be read again to see that the
    // repairs are gone.
    dvc().reopen();
    if (detailsOpen)
        openRepair(0);
    else
        mv().open();
    RecordSet &s = works ? wrk() : mv();
    m_dialogs->expect(MsgResult::Ok);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, s.append());
    verifyLastShown(MsgKind::Information, NoRepair, MsgButtons::Ok);
    QCOMPARE(s.state(), State::Browse);
    QVERIFY(s.isEmpty());
    // The seeded document went with its repair, and the refused append made no new one.
    QCOMPARE(scalar("SELECT count(*) FROM TMCDoc"), u"0"_s);
}

QTEST_MAIN(TestLineRules)
#include "tst_linerules.moc"
