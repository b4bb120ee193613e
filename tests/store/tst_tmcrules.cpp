// Rules of stock documents, their lines, the stock on hand and the link list, on a real store.
#include "TestStore.h"

#include "platform/dataset/Money.h"
#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "store/TMCRules.h"
#include "store/frm_DM.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using fb::MsgButtons;
using fb::MsgKind;
using fb::MsgResult;
using fb::RecordSet;
using State = fb::RecordSet::State;

namespace {

// Document 12 (newest) is tied to repair 10, 13 has no date, 14 is an older receipt.
// Material 1 came in 10 and went out 3.5; 2 has no movements; 3 only went out.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'A1', 'Разъемы', 0, 0), (2, 'A2', 'Винты', 0, 0),
  (3, 'A3', 'Шлейф', 0, 0), (9, NULL, 'Папка', 0, 1);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts, Mstr) VALUES
  (10, '2015-03-01 00:00:00', '10', 1, 1, 'X1', 1, 1),
  (11, NULL, '11', NULL, NULL, NULL, 1, 1);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES
  (12, 10, 0, '2015-03-05 00:00:00', '12'),
  (13, NULL, 1, NULL, '13'),
  (14, NULL, 1, '2015-02-01 00:00:00', '14');
INSERT INTO TMCMv(TMCMvID, TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES
  (1, 1, 2.5, 10, 15, 12), (2, 1, 1, 10, 15, 12), (3, 3, 2, NULL, 40, 12),
  (4, 1, 4, 10, 15, 13), (5, 1, 6, 9, 14, 14);
)SQL";

// Compared character for character with the message shown, so the break between the two sentences
// has to stay \n\r in that order.
const QString LineSaveQuestion =
    u"Прежде чем добавлять позиции необходимо сохранить документ.\n\rВыполнить сохранение?"_s;

} // namespace

// Runs each test on a store and data module of its own: init() builds them, cleanup() takes them
// down and checks the dialogs. A slot named X_data feeds its rows to the test X, so the two names
// must change together. Tests follow one pattern: script the answer first, do the step that asks,
// then check the message, the state of the set and what the store holds.
class TestTMCRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void newDocumentIsATodaysReceipt();
    void documentWithoutTypeIsRefused();
    void deletingADocument_data();
    void deletingADocument();
    void lineAmounts_data();
    void lineAmounts();
    void addingALine_data();
    void addingALine();
    void lineWithoutMaterialIsRefused();
    void lineQuantity_data();
    void lineQuantity();
    void deletingALine_data();
    void deletingALine();
    void stockOnHand_data();
    void stockOnHand();
    void demoStockAgreesWithAHandCount();
    void linkFollowsTheCurrentDocument();
    void repairLinkText_data();
    void repairLinkText();
    void newMaterialReachesAnOpenPicker();

private:
    // Fetched through m_dm on every call, because init() builds a new module for each test and a
    // kept reference would dangle.
    RecordSet &doc() { return m_dm->qrTMCDocLst; }
    RecordSet &lines() { return m_dm->qrTMCDoc_Tbl; }
    // Reads the store apart from the record sets, so a check sees what was really written and not
    // what a set still holds in memory.
    QString scalar(const QString &sql) const { return m_store->scalar(sql); }
    void openTab();
    void verifyLastShown(MsgKind kind, const QString &text, MsgButtons buttons) const;

    // Members are destroyed in reverse order, so the module goes before the dialogs, login and
    // store it was built on.
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
};

void TestTMCRules::init()
{
    // The module comes last: it needs the login and dialogs in its constructor, and the store has
    // to be attached before OpenDatabase().
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    m_login->applyAdminRule();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
}

void TestTMCRules::cleanup()
{
    // Catches dialogs that did not go as scripted, even when the test itself did not look at them.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // An answer still waiting means that the question a test expected was never asked.
    QCOMPARE(m_dialogs->pending(), 0);
    m_dm.reset();
}

void TestTMCRules::openTab()
{
    // Documents open first, since the lines shown are those of the current document. The list
    // starts on document 12, the newest, so a test that does not locate another one works on 12.
    doc().open();
    m_dm->qrTMCDoc_Dvc.open();
    lines().open();
}

void TestTMCRules::verifyLastShown(MsgKind kind, const QString &text, MsgButtons buttons) const
{
    // Guards the back() below, which must not be called on an empty list.
    QVERIFY(!m_dialogs->shown().empty());
    const fb::ShownMessage &m = m_dialogs->shown().back();
    QCOMPARE(m.text, text);
    // The enums are compared as ints, so that a mismatch prints their values.
    QCOMPARE(int(m.kind), int(kind));
    QCOMPARE(int(m.buttons), int(buttons));
}

void TestTMCRules::newDocumentIsATodaysReceipt()
{
    // Nothing is typed between insert() and post(), so what reaches the store comes from the
    // defaults alone: type 1, today at midnight, no number, and the user of the login.
    openTab();
    doc().insert();
    doc().post();
    const QString id = doc().value(u"TMCDocID"_s).toString();
    // In SQL, joining text with NULL gives NULL, so coalesce is needed or the missing number would
    // wipe out the whole row.
    QCOMPARE(
        scalar(u"SELECT MvTp || '|' || Dt || '|' || coalesce(N, 'null') || '|' || _Usr FROM TMCDoc WHERE TMCDocID="_s +
               id),
        u"1|"_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u" 00:00:00|null|Admin"_s);
    QVERIFY(m_dialogs->shown().empty());
}

void TestTMCRules::documentWithoutTypeIsRefused()
{
    openTab();
    // The current document is 12, stored with type 0; the last check reads that 0 back to show
    // that the refused post wrote nothing.
    doc().edit();
    doc().setValue(u"MvTp"_s, QVariant());
    // Answers are scripted before the call, since the message comes up while post() is still
    // running.
    m_dialogs->expect(MsgResult::Ok);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, doc().post());
    verifyLastShown(MsgKind::Warning, u"Заполните поле <Тип>."_s, MsgButtons::Ok);
    QCOMPARE(doc().state(), State::Edit);
    QCOMPARE(scalar(u"SELECT MvTp FROM TMCDoc WHERE TMCDocID=12"_s), u"0"_s);
}

void TestTMCRules::deletingADocument_data()
{
    QTest::addColumn<qlonglong>("docId");
    QTest::addColumn<QString>("sql"); // run on the store before the list opens
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("yes");
    // The question names the document by number and date. A number that is NULL, empty or only
    // blanks drops out together with its № sign, while a missing date is spelled out as (без
    // даты).
    QTest::newRow("dated, confirmed") << 12LL << QString() << u"Удалить документ <№ 12 от 05.03.2015>?"_s << true;
    QTest::newRow("dated, declined") << 12LL << QString() << u"Удалить документ <№ 12 от 05.03.2015>?"_s << false;
    QTest::newRow("without a date, confirmed") << 13LL << QString() << u"Удалить документ <№ 13 (без даты)>?"_s << true;
    QTest::newRow("without a number, confirmed")
        << 12LL << u"UPDATE TMCDoc SET N=NULL WHERE TMCDocID=12"_s << u"Удалить документ <от 05.03.2015>?"_s << true;
    QTest::newRow("empty number, declined")
        << 12LL << u"UPDATE TMCDoc SET N='' WHERE TMCDocID=12"_s << u"Удалить документ <от 05.03.2015>?"_s << false;
    QTest::newRow("number of blanks") << 12LL << u"UPDATE TMCDoc SET N='  ' WHERE TMCDocID=12"_s
                                      << u"Удалить документ <от 05.03.2015>?"_s << true;
    QTest::newRow("neither number nor date")
        << 13LL << u"UPDATE TMCDoc SET N=NULL WHERE TMCDocID=13"_s << u"Удалить документ <(без даты)>?"_s << true;
}

void TestTMCRules::deletingADocument()
{
    QFETCH(qlonglong, docId);
    QFETCH(QString, sql);
    QFETCH(QString, question);
    QFETCH(bool, yes);
    // Changes the row before the list opens, so the set reads it already changed.
    if (!sql.isEmpty())
        m_store->exec(sql);
    openTab();
    QVERIFY(doc().locate(u"TMCDocID"_s, docId));
    const QString lineCount = u"SELECT count(*) FROM TMCMv WHERE TMCDoc="_s + QString::number(docId);
    // Taken before the deletion: document 12 has three lines and 13 has one, and a declined
    // deletion must leave that same count.
    const QString before = scalar(lineCount);
    m_dialogs->expect(yes ? MsgResult::Yes : MsgResult::No);
    // A confirmed removal returns normally; a declined one leaves remove() by throwing fb::Abort.
    if (yes)
        doc().remove();
    else
        QVERIFY_THROWS_EXCEPTION(fb::Abort, doc().remove());
    verifyLastShown(MsgKind::Warning, question, MsgButtons::YesNo);
    const QString docs = u"SELECT count(*) FROM TMCDoc WHERE TMCDocID="_s + QString::number(docId);
    QCOMPARE(scalar(docs), yes ? u"0"_s : u"1"_s);
    QCOMPARE(scalar(lineCount), yes ? u"0"_s : before); // the lines go with their document
}

void TestTMCRules::lineAmounts_data()
{
    // The inputs are QVariant so that a row can pass NULL, written as an empty QVariant(), which
    // is not the same as 0.
    QTest::addColumn<QVariant>("prcIn");
    QTest::addColumn<QVariant>("prcOut");
    QTest::addColumn<QVariant>("qnt");
    QTest::addColumn<QString>("amntIn");
    QTest::addColumn<QString>("amntOut");
    QTest::newRow("2 at 10.5 and 15") << QVariant(10.5) << QVariant(15) << QVariant(2) << u"21"_s << u"30"_s;
    // A NULL factor counts as zero: the purchase amount is 0, not NULL, while the sale amount is
    // still 2 * 15 = 30.
    QTest::newRow("no purchase price") << QVariant() << QVariant(15) << QVariant(2) << u"0"_s << u"30"_s;
    QTest::newRow("no quantity") << QVariant(10.5) << QVariant(15) << QVariant() << u"0"_s << u"0"_s;
    // 12.3456 * 3 = 37.0368 needs four decimals to come out exact, and 0.1 * 3 must give 0.3
    // without a binary remainder.
    QTest::newRow("four decimals kept") << QVariant(12.3456) << QVariant(0.1) << QVariant(3) << u"37.0368"_s
                                        << u"0.3"_s;
    // With a quantity of 1 the amount is the price at four decimals: 0.33333 goes down to 0.3333
    // and 1.23456 goes up to 1.2346.
    QTest::newRow("fifth decimal rounded")
        << QVariant(0.33333) << QVariant(1.23456) << QVariant(1) << u"0.3333"_s << u"1.2346"_s;
}

void TestTMCRules::lineAmounts()
{
    QFETCH(QVariant, prcIn);
    QFETCH(QVariant, prcOut);
    QFETCH(QVariant, qnt);
    QFETCH(QString, amntIn);
    QFETCH(QString, amntOut);
    openTab();
    // Document 14 has a single line, so edit() opens that one and row 0 further down is the same
    // line.
    QVERIFY(doc().locate(u"TMCDocID"_s, 14));
    lines().edit();
    lines().setValue(u"PrcIn"_s, prcIn);
    lines().setValue(u"PrcOut"_s, prcOut);
    lines().setValue(u"Qnt"_s, qnt);
    lines().post();
    // Amounts are compared as plain decimal text, which avoids the tolerance of a double
    // comparison.
    QCOMPARE(fb::Money::fromVariant(lines().value(u"clcAmntIn"_s)).toPlain(), amntIn);
    QCOMPARE(fb::Money::fromVariant(lines().value(u"clcAmntOut"_s)).toPlain(), amntOut);
    // The grid reads other rows than the current one the same way.
    const int f = lines().fieldIndex(u"clcAmntOut"_s);
    QCOMPARE(fb::Money::fromVariant(lines().valueAt(0, f)).toPlain(), amntOut);
}

void TestTMCRules::addingALine_data()
{
    QTest::addColumn<QString>("situation"); // "none", "new" (unsaved document)
    // Matters for an unsaved document alone; the other rows give false because no such question
    // comes up there.
    QTest::addColumn<bool>("saveAnswer");
    QTest::addColumn<bool>("added");
    QTest::newRow("no document at all") << u"none"_s << false << false;
    QTest::newRow("unsaved document, save declined") << u"new"_s << false << false;
    QTest::newRow("unsaved document, saved") << u"new"_s << true << true;
    QTest::newRow("stored document") << u"stored"_s << false << true;
}

void TestTMCRules::addingALine()
{
    QFETCH(QString, situation);
    QFETCH(bool, saveAnswer);
    QFETCH(bool, added);
    // Has to run before openTab(), so that the document list opens empty.
    if (situation == u"none"_s)
        m_store->exec(u"DELETE FROM TMCDoc"_s);
    openTab();
    if (situation == u"new"_s)
        doc().insert();
    // Without a document there is a plain notice to acknowledge, for an unsaved one a yes/no
    // question, and for a stored one no dialog.
    if (situation == u"none"_s)
        m_dialogs->expect(MsgResult::Ok);
    else if (situation == u"new"_s)
        m_dialogs->expect(saveAnswer ? MsgResult::Yes : MsgResult::No);
    if (!added) {
        // The refusal comes at append(), before a line exists, so the line set must still be
        // browsing.
        QVERIFY_THROWS_EXCEPTION(fb::Abort, lines().append());
        QCOMPARE(lines().state(), State::Browse);
        if (situation == u"none"_s)
            verifyLastShown(MsgKind::Information, u"Сначала добавьте документ."_s, MsgButtons::Ok);
        else {
            verifyLastShown(MsgKind::Confirmation, LineSaveQuestion, MsgButtons::YesNo);
            // Declining the save keeps the new document open for typing; it is neither posted nor
            // cancelled.
            QCOMPARE(doc().state(), State::Insert);
        }
        return;
    }
    // For an unsaved document the answer Yes stores the document first, so the line can take its
    // TMCDocID, as checked below.
    lines().append();
    QCOMPARE(lines().state(), State::Insert);
    // A new line starts with quantity 1 and both prices NULL, not 0.
    QCOMPARE(lines().value(u"Qnt"_s).toDouble(), 1.0);
    QVERIFY(lines().isNull(u"PrcIn"_s));
    QVERIFY(lines().isNull(u"PrcOut"_s));
    QCOMPARE(lines().value(u"TMCDoc"_s).toLongLong(), doc().value(u"TMCDocID"_s).toLongLong());
    // Material 2 has no movements in the test rows, so the count of 1 below can be reached by this
    // line alone.
    lines().setValue(u"TMC"_s, 2);
    lines().post();
    QCOMPARE(scalar(u"SELECT count(*) FROM TMCMv WHERE TMC=2 AND Qnt=1 AND _Usr='Admin'"_s), u"1"_s);
}

void TestTMCRules::lineWithoutMaterialIsRefused()
{
    openTab();
    // append() has already filled in the quantity, so the missing material is what post() refuses.
    lines().append();
    m_dialogs->expect(MsgResult::Ok);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, lines().post());
    verifyLastShown(MsgKind::Warning, u"Заполните поле <Наименование ТМЦ>."_s, MsgButtons::Ok);
    QCOMPARE(lines().state(), State::Insert);
    lines().cancel();
}

void TestTMCRules::lineQuantity_data()
{
    QTest::addColumn<bool>("newLine"); // else line 5 of document 14 is changed
    QTest::addColumn<QVariant>("qnt");
    QTest::addColumn<bool>("stored");
    QTest::newRow("zero, stored line") << false << QVariant(0) << false;
    QTest::newRow("negative, stored line") << false << QVariant(-2.5) << false;
    // 0.00001 is above zero as typed, but at four decimals it becomes 0, so it is refused like a
    // plain zero.
    QTest::newRow("zero in the fifth decimal") << false << QVariant(0.00001) << false;
    QTest::newRow("zero, new line") << true << QVariant(0.0) << false;
    QTest::newRow("negative, new line") << true << QVariant(-1) << false;
    QTest::newRow("a fraction") << false << QVariant(0.5) << true;
    QTest::newRow("a fraction, new line") << true << QVariant(0.25) << true;
    // NULL is accepted and stored as NULL: the rule refuses a quantity that is zero or less, not
    // one left out.
    QTest::newRow("none at all") << false << QVariant() << true;
}

void TestTMCRules::lineQuantity()
{
    QFETCH(bool, newLine);
    QFETCH(QVariant, qnt);
    QFETCH(bool, stored);
    openTab();
    QVERIFY(doc().locate(u"TMCDocID"_s, 14));
    // A new line gets a material here, so that the quantity is the one thing post() can object to.
    if (newLine) {
        lines().append();
        lines().setValue(u"TMC"_s, 2);
    } else {
        lines().edit();
    }
    lines().setValue(u"Qnt"_s, qnt);
    // Lists the stored lines of document 14 as id:quantity. The coalesce keeps a line with a NULL
    // quantity in the text, and the fixed order makes two readings comparable.
    const QString kept =
        u"SELECT TMCMvID || ':' || coalesce(CAST(Qnt AS TEXT), '-') FROM TMCMv WHERE TMCDoc=14 ORDER BY TMCMvID"_s;
    // Read while the edit is still open: the typed quantity is not in the store yet, so this is
    // the state a refused post must leave.
    const QString before = m_store->list(kept);
    if (stored) {
        lines().post();
        QVERIFY(m_dialogs->shown().empty());
        const QString id = lines().value(u"TMCMvID"_s).toString();
        const QString got = scalar(u"SELECT Qnt FROM TMCMv WHERE TMCMvID="_s + id);
        if (qnt.isNull())
            QVERIFY(got.isEmpty());
        else
            QCOMPARE(got.toDouble(), qnt.toDouble());
        return;
    }
    m_dialogs->expect(MsgResult::Ok);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, lines().post());
    verifyLastShown(MsgKind::Warning, u"Количество должно быть больше нуля."_s, MsgButtons::Ok);
    // The line stays as typed, for the quantity to be put right.
    QCOMPARE(lines().state(), newLine ? State::Insert : State::Edit);
    // The field keeps the number exactly as typed, even 0.00001, which is not rounded to 0.
    QCOMPARE(lines().value(u"Qnt"_s).toDouble(), qnt.toDouble());
    QCOMPARE(m_store->list(kept), before);
    // After the refusal the same edit goes on: a valid quantity alone is enough for the second
    // post() to succeed.
    lines().setValue(u"Qnt"_s, 3);
    lines().post();
    QCOMPARE(scalar(u"SELECT Qnt FROM TMCMv WHERE TMCMvID="_s + lines().value(u"TMCMvID"_s).toString()).toDouble(),
             3.0);
}

void TestTMCRules::deletingALine_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("confirmed") << true;
    QTest::newRow("declined") << false;
}

void TestTMCRules::deletingALine()
{
    QFETCH(bool, yes);
    openTab();
    QVERIFY(lines().locate(u"TMCMvID"_s, 3));
    m_dialogs->expect(yes ? MsgResult::Yes : MsgResult::No);
    if (yes)
        lines().remove();
    else
        QVERIFY_THROWS_EXCEPTION(fb::Abort, lines().remove());
    verifyLastShown(MsgKind::Confirmation, u"Удалить <Шлейф> ?"_s, MsgButtons::YesNo);
    QCOMPARE(scalar(u"SELECT count(*) FROM TMCMv WHERE TMCMvID=3"_s), yes ? u"0"_s : u"1"_s);
}

void TestTMCRules::stockOnHand_data()
{
    QTest::addColumn<qlonglong>("material");
    QTest::addColumn<QString>("stock");
    // Type 1 documents add and type 0 documents subtract: 4 + 6 from documents 13 and 14, less 2.5
    // + 1 from document 12, leaves 6.5.
    QTest::newRow("10 in, 3.5 out") << 1LL << u"6.5"_s;
    QTest::newRow("no movements") << 2LL << u"0"_s;
    // The two pieces went out with no receipt, and the stock is shown as -2, not held at 0.
    QTest::newRow("written off, never received") << 3LL << u"-2"_s;
}

void TestTMCRules::stockOnHand()
{
    QFETCH(qlonglong, material);
    QFETCH(QString, stock);
    m_dm->qrTMCSel.open();
    m_dm->qrTMCLstOpr.open();
    m_dm->qrTMCAvl.open();
    // Moving the picker is enough: qrTMCAvl follows its current material and needs no reopening.
    QVERIFY(m_dm->qrTMCSel.locate(u"TMCID"_s, material));
    // A material without movements must still give one row, with 0 and not NULL in it.
    QCOMPARE(m_dm->qrTMCAvl.recordCount(), 1);
    const QVariant avl = m_dm->qrTMCAvl.value(u"clcAvlCnt"_s);
    QVERIFY(!avl.isNull());
    QCOMPARE(fb::Money::fromVariant(avl).toPlain(), stock);
}

// Every material of the demo shop, as the picker shows it, against a count of its lines
// made apart from the program (in hundredths, so no rounding can hide a difference).
void TestTMCRules::demoStockAgreesWithAHandCount()
{
    // A second store with the demo data, beside the one from init(). The declaration order
    // matters: dm is destroyed first, while its dialogs and store still exist.
    TestStore demo(QString(), true);
    fb::ScriptedDialogs dialogs;
    TDM dm(*m_login, dialogs);
    demo.attach(dm);
    dm.OpenDatabase();
    dm.qrTMCSel.open();
    dm.qrTMCLstOpr.open();
    dm.qrTMCAvl.open();
    int negative = 0, zero = 0;
    for (int row = 0; row < dm.qrTMCSel.recordCount(); ++row) {
        // Record numbers start at 1 and the loop at 0. The move also brings qrTMCAvl to this
        // material, which the reading below depends on.
        dm.qrTMCSel.setRecNo(row + 1);
        const QString id = dm.qrTMCSel.value(u"TMCID"_s).toString();
        const qint64 hand = demo.scalar(u"SELECT coalesce(sum(CASE d.MvTp WHEN 1 THEN round(m.Qnt * 100) "
                                        "ELSE -round(m.Qnt * 100) END), 0) FROM TMCMv m JOIN TMCDoc d "
                                        "ON d.TMCDocID = m.TMCDoc WHERE m.TMC = "_s +
                                        id)
                                .toDouble();
        // raw() counts ten-thousandths, so dividing by 100 gives hundredths: a stock of 6.5 is
        // 65000 raw and 650 here.
        const qint64 shown = fb::Money::fromVariant(dm.qrTMCAvl.value(u"clcAvlCnt"_s)).raw() / 100;
        QVERIFY2(shown == hand, qPrintable(id));
        negative += shown < 0;
        zero += shown == 0;
    }
    // The fixed counts also prove that the loop ran over real materials, since an empty picker
    // would pass every comparison above.
    QCOMPARE(negative, 1);
    QCOMPARE(zero, 4);
    QVERIFY(dialogs.shown().empty());
}

void TestTMCRules::linkFollowsTheCurrentDocument()
{
    // Set up before openTab(), so that the signal sent while the list opens is recorded too.
    QSignalSpy spy(m_dm.get(), &TDM::TMCDocLinkShown);
    openTab();
    QCOMPARE(doc().value(u"TMCDocID"_s).toLongLong(), 12LL); // newest first
    QCOMPARE(spy.last().at(0).toBool(), true);
    // Neither of the other two documents has a repair, so the link must go whichever comes next.
    doc().next();
    QCOMPARE(spy.last().at(0).toBool(), false);
    doc().prior();
    QCOMPARE(spy.last().at(0).toBool(), true);
    // A new document has no repair yet, so the link hides; cancel() returns to document 12 and
    // must bring it back.
    doc().insert();
    QCOMPARE(spy.last().at(0).toBool(), false);
    doc().cancel();
    QCOMPARE(spy.last().at(0).toBool(), true);
    QCOMPARE(doc().state(), State::Browse);
    // Moving about and cancelling must write nothing: document 12 keeps repair 10, and 13 and 14
    // stay without one, shown as a dash.
    QCOMPARE(m_store->list(u"SELECT Dvc FROM TMCDoc ORDER BY TMCDocID"_s, u","_s, u"-"_s), u"10,-,-"_s);
    QCOMPARE(scalar(u"SELECT count(*) FROM TMCDoc WHERE _Dt IS NOT NULL"_s), u"0"_s);
}

void TestTMCRules::repairLinkText_data()
{
    QTest::addColumn<QString>("sql"); // update of repair 10 before the list opens
    QTest::addColumn<qlonglong>("repair");
    QTest::addColumn<QString>("text");
    QTest::newRow("every part") << QString() << 10LL << u"№ 10 от 01.03.2015 Ноутбук Acer X1"_s;
    // Missing type, brand and model leave their separating blanks behind, hence the three spaces
    // at the end.
    QTest::newRow("no date, no type, brand or model") << QString() << 11LL << u"№ 11 (без даты)   "_s;
    // A Ж takes two bytes in UTF-8. The text up to the letter a takes 44, and 105 of them bring it
    // to 254; one more would make 256, so the cut falls before it. The a makes the 255 limit land
    // inside a character.
    QTest::newRow("cut at 255 bytes, between characters")
        << u"UPDATE Dvc SET DvcNm = 'a%1' WHERE DvcID = 10"_s.arg(QString(400, u'Ж')) << 10LL
        << u"№ 10 от 01.03.2015 Ноутбук Acer a"_s + QString(105, u'Ж'); // 44 + 210 bytes
}

void TestTMCRules::repairLinkText()
{
    QFETCH(QString, sql);
    QFETCH(qlonglong, repair);
    QFETCH(QString, text);
    if (!sql.isEmpty())
        m_store->exec(sql);
    RecordSet &dvc = m_dm->qrTMCDoc_Dvc;
    dvc.open();
    QVERIFY(dvc.locate(u"DvcID"_s, repair));
    const QString shown = dvc.value(u"clcDvcStr"_s).toString();
    QCOMPARE(shown, text);
    // The limit is in bytes, not characters, so the length is taken from the UTF-8 form.
    QVERIFY(shown.toUtf8().size() <= 255);
}

void TestTMCRules::newMaterialReachesAnOpenPicker()
{
    RecordSet &sel = m_dm->qrTMCSel;
    sel.open();
    m_dm->qrTMCAvl.open();
    // Puts the picker on a known material before the change, so that the last checks can show it
    // did not move.
    QVERIFY(sel.locate(u"TMCID"_s, 3));
    QCOMPARE(sel.recordCount(), 3); // folders are no materials
    RecordSet &book = m_dm->tbTMC;
    book.append();
    book.setValue(u"TMCNm"_s, u"Аккумулятор"_s);
    // A parent of 0 and IsFld 0 match the materials in the test rows; with IsFld 1 it would be a
    // folder, which the picker leaves out.
    book.setValue(u"UpID"_s, 0);
    book.setValue(u"IsFld"_s, 0);
    book.post();
    // The picker is not reopened here: posting to the other set has to refresh it.
    QCOMPARE(sel.recordCount(), 4);
    QVERIFY(sel.find(u"TMCNm"_s, u"Аккумулятор"_s) >= 0);
    // The picker still stands on the material it showed.
    QCOMPARE(sel.value(u"TMCID"_s).toLongLong(), 3LL);
    QCOMPARE(m_dm->qrTMCAvl.value(u"TMCID"_s).toLongLong(), 3LL);
}

// No windows are needed, since the dialogs are scripted; a core application without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestTMCRules)
#include "tst_tmcrules.moc"
