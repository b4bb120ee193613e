// Rules of repairs and their status history, on a real store through the data module.
#include "TestStore.h"

#include "platform/db/DbError.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "store/DvcRules.h"
#include "store/Rules.h"
#include "store/frm_DM.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using fb::MsgButtons;
using fb::MsgKind;
using fb::MsgResult;
using fb::RecordSet;
using State = fb::RecordSet::State;

namespace {

// Repair 10 has two statuses, a work and a materials document; 11 to 13 lack a type, a brand
// or a model and have no history; 14 carries status rows with every mix of audit values.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Usr(UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (2, 'Мастер', NULL, X'0000');
INSERT INTO Wrk(WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (1, 'Пайка', 150.5, 0, 0);
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'A1', 'Разъемы', 0, 0);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts, Mstr) VALUES
  (10, '2026-12-01 00:00:00', '10', 1, 1, 'X1', 2, 1),
  (11, '2026-11-05 00:00:00', '11', NULL, NULL, 'X1', 1, 1),
  (12, '2026-11-04 00:00:00', '12', NULL, 1, 'X1', 1, 1),
  (13, '2026-11-03 00:00:00', '13', 1, 1, NULL, 2, 1),
  (14, '2026-11-02 00:00:00', '14', 1, 1, 'X4', 1, 1);
INSERT INTO DvcStsHst(DvcStsID, Dvc, Dt, Sts, _Usr, _Dt) VALUES
  (100, 10, '2026-12-01 10:00:00', 1, 'Admin', '2026-12-01 10:00:00'),
  (101, 10, '2026-12-02 10:00:00', 2, 'Мастер', '2026-12-02 10:00:00');
INSERT INTO DvcStsHst(DvcStsID, Dvc, Dt, Sts, _Usr, _Dt) VALUES
  (200, 14, '2026-11-02 09:00:00', 1, 'Мастер', '2026-12-03 14:05:09'),
  (201, 14, '2026-11-02 09:00:00', 1, 'Мастер', '2026-12-03 00:00:00'),
  (202, 14, '2026-11-02 09:00:00', 1, 'Мастер', NULL),
  (203, 14, '2026-11-02 09:00:00', 1, NULL, '2026-12-03 14:00:00'),
  (204, 14, '2026-11-02 09:00:00', 1, NULL, '2026-12-03 00:00:00'),
  (205, 14, '2026-11-02 09:00:00', 1, NULL, NULL),
  (206, 14, '2026-11-02 09:00:00', 1, 'aЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ', '2026-12-03 14:05:09');
INSERT INTO DvcWrk(Dvc, Wrk, Prc, Qnt) VALUES (10, 1, 150.5, 1);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES (5, 10, 0, '2026-12-01 00:00:00', 'P-10');
INSERT INTO TMCMv(TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (1, 2, 10, 15, 5);
)SQL";

// These texts are compared whole with what the dialogs were given, so a change of wording in the
// rules, even in the order of the line break characters, fails the tests here.
const QString TypeMissing = u"Заполните поле <Тип устройства>."_s;
const QString BrandMissing = u"Заполните поле <Изготовитель>."_s;
const QString StatusMissing = u"Заполните поле <Статус>."_s;
const QString SaveQuestion = u"Прежде чем добавлять статусы необходимо сохранить данные.\n\rВыполнить сохранение?"_s;

QString deleteQuestion(const QString &device)
{
    return u"Удалить устройство <"_s + device +
           u"> и все данные о нем ?\n\r(также будут удалены все связанные с ремонтом движения ТМЦ по складу)"_s;
}

} // namespace

// The rules run as handlers of the repair and history sets, so the tests drive them through
// ordinary insert, edit, post and remove calls. Results are checked in three places: the set in
// memory, the rows read back from the store, and the list of dialogs shown. Each test function and
// data row gets its own store, login, dialogs and module, and a refusal by a rule arrives as
// fb::Abort.
class TestDvcRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void storedRepairGetsStatusOne_data();
    void storedRepairGetsStatusOne();
    void newRepairTakesTheLoggedInTechnician_data();
    void newRepairTakesTheLoggedInTechnician();
    void clearedDateBecomesToday();
    void incompleteRowIsRefused_data();
    void incompleteRowIsRefused();
    void statusOfAnUnsavedRepair_data();
    void statusOfAnUnsavedRepair();
    void statusWithoutRepair();
    void currentStatusFollowsLatestRow_data();
    void currentStatusFollowsLatestRow();
    void historyCannotShrink();
    void deletingARepair_data();
    void deletingARepair();
    void deleteQuestionNamesTheDevice_data();
    void deleteQuestionNamesTheDevice();
    void changeNote_data();
    void changeNote();

private:
    RecordSet &dvc() { return m_dm->qrDvc; }
    RecordSet &hst() { return m_dm->qrDvcStsHst; }
    QString scalar(const QString &sql) const { return m_store->scalar(sql); }
    // Looks at the latest message only, so tests that care about the number of messages compare
    // shown().size() as well. A failed check returns from this helper and not from the test that
    // called it, though the test is still marked as failed.
    void verifyLastShown(MsgKind kind, const QString &text, MsgButtons buttons) const;

    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
};

void TestDvcRules::init()
{
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    // Tests that leave this login alone get Admin in their audit stamps. The others put another
    // name in CurUsrNm before they touch a set.
    m_login->applyAdminRule();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    // The rules are attached before the database opens, so the repair list is already under them
    // when it is first read.
    attachDvcRules(*m_dm);
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
}

void TestDvcRules::cleanup()
{
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    QCOMPARE(m_dialogs->pending(), 0);
    // The module goes before the store and dialogs it works with, which the next init replaces one
    // by one.
    m_dm.reset();
}

void TestDvcRules::verifyLastShown(MsgKind kind, const QString &text, MsgButtons buttons) const
{
    // Checked first because back() on an empty list is undefined.
    QVERIFY(!m_dialogs->shown().empty());
    const fb::ShownMessage &m = m_dialogs->shown().back();
    QCOMPARE(m.text, text);
    QCOMPARE(int(m.kind), int(kind));
    QCOMPARE(int(m.buttons), int(buttons));
}

void TestDvcRules::storedRepairGetsStatusOne_data()
{
    QTest::addColumn<bool>("historyOpen");
    QTest::addColumn<qlonglong>("repair"); // 0: a new one
    QTest::newRow("new, from the list, history closed") << false << 0LL;
    QTest::newRow("new, from the card, history open") << true << 0LL;
    // Repair 13 is stored with LSts 2 but has no history rows. Saving it adds the first history
    // row with status 1, and LSts goes from 2 to 1 to agree with that row.
    QTest::newRow("stored without history, edited") << false << 13LL;
}

void TestDvcRules::storedRepairGetsStatusOne()
{
    QFETCH(bool, historyOpen);
    QFETCH(qlonglong, repair);
    m_login->CurUsrNm = u"Мастер"_s;
    // The rule has to write a history row whether or not the history set is open, so both
    // situations are run and the open state is compared again at the end.
    if (historyOpen)
        hst().open();

    if (repair) {
        QVERIFY(dvc().locate("DvcID", repair));
        dvc().edit();
    } else {
        dvc().insert();
        dvc().setValue("DvcTp", 1);
        dvc().setValue("Brnd", 1);
    }
    dvc().setValue("DvcNm", u"X7"_s);
    dvc().post();

    // Read after the post, because a new repair has its final key only once it is stored.
    const QString id = dvc().value("DvcID").toString();
    QCOMPARE(dvc().state(), State::Browse);
    QCOMPARE(dvc().value("LSts").toLongLong(), 1);
    QCOMPARE(dvc().text("luStsNm"), u"Принят"_s);
    QCOMPARE(dvc().value("_Usr").toString(), u"Мастер"_s);
    QVERIFY(!dvc().isNull("_Dt"));
    // The set could show values that were never written, so the same fields are read again from
    // the store.
    QCOMPARE(scalar(u"SELECT LSts || '|' || _Usr || '|' || DvcNm FROM Dvc WHERE DvcID = "_s + id), u"1|Мастер|X7"_s);
    QVERIFY(!scalar(u"SELECT _Dt FROM Dvc WHERE DvcID = "_s + id).isEmpty());
    const QString history = u"SELECT count(*) || '|' || max(Sts) || '|' || max(_Usr) || '|' || "
                            "min(CASE WHEN Dt IS NOT NULL THEN 1 ELSE 0 END) || "
                            "min(CASE WHEN _Dt IS NOT NULL THEN 1 ELSE 0 END) FROM DvcStsHst WHERE Dvc = "_s;
    // The parts are one history row, highest status 1, the user, and two flags written without a
    // separator. Each flag is 1 only if no row lacks that date, so 11 means that both Dt and _Dt
    // are filled.
    QCOMPARE(scalar(history + id), u"1|1|Мастер|11"_s);

    // The history is left as it was found.
    QCOMPARE(hst().isOpen(), historyOpen);
    if (historyOpen) {
        QCOMPARE(hst().recordCount(), 1);
        QCOMPARE(hst().value("Sts").toLongLong(), 1);
    }
    // A set that is only browsing is not stamped.
    StampAudit(dvc(), *m_login);
    QCOMPARE(dvc().state(), State::Browse);
    QVERIFY(m_dialogs->shown().empty());
}

void TestDvcRules::newRepairTakesTheLoggedInTechnician_data()
{
    QTest::addColumn<QString>("user");
    // The expected Mstr is the key of the user whose name equals the login name exactly, including
    // case and trailing blanks. 0 stands for no match, as an empty value reads as 0.
    QTest::addColumn<qlonglong>("mstr");
    QTest::newRow("Admin") << u"Admin"_s << 1LL;
    QTest::newRow("another user") << u"Мастер"_s << 2LL;
    QTest::newRow("row renamed since the login") << u"Петров"_s << 0LL;
    QTest::newRow("name differs in case") << u"admin"_s << 0LL;
    QTest::newRow("name differs by a trailing blank") << u"Мастер "_s << 0LL;
}

void TestDvcRules::newRepairTakesTheLoggedInTechnician()
{
    QFETCH(QString, user);
    QFETCH(qlonglong, mstr);
    m_login->CurUsrNm = user;
    // The users list starts on row 2 so that a move can be seen: Admin takes it to row 1, while a
    // name without a match must leave it on 2.
    QVERIFY(m_dm->tbUsr.locate("UsrID", 2));
    // The clock is fixed for as long as this object lives, so it has to exist before the insert
    // reads the date. One second before midnight on a leap day shows that the time is cut off and
    // the day is not rounded up.
    const fb::FixedClock clock(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
    dvc().insert();

    QCOMPARE(dvc().value("Mstr").toLongLong(), mstr);
    QCOMPARE(dvc().value("Dt").toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    QVERIFY(dvc().isNull("N"));
    // The status stays empty while the repair is only being entered. It is given when the repair
    // is saved.
    QVERIFY(dvc().isNull("LSts"));
    // The user's row becomes current; without one the users list stays where it was.
    QCOMPARE(m_dm->tbUsr.value("UsrID").toLongLong(), mstr ? mstr : 2LL);
    dvc().cancel();
}

void TestDvcRules::clearedDateBecomesToday()
{
    dvc().insert();
    dvc().setValue("DvcTp", 1);
    dvc().setValue("Brnd", 1);
    dvc().setValue("Dt", QVariant());
    // The clock is fixed only after the insert, which has already taken the real date. The stored
    // 2025-12-31 can therefore only have been set during the post.
    const fb::FixedClock clock(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));
    dvc().post();

    QCOMPARE(scalar(u"SELECT Dt FROM Dvc WHERE DvcID = "_s + dvc().value("DvcID").toString()),
             u"2025-12-31 00:00:00"_s);
}

void TestDvcRules::incompleteRowIsRefused_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<bool>("newRow");
    QTest::addColumn<QStringList>("cleared");
    QTest::addColumn<QString>("message");
    QTest::newRow("new repair without type") << false << true << QStringList{"DvcTp"} << TypeMissing;
    QTest::newRow("new repair without brand") << false << true << QStringList{"Brnd"} << BrandMissing;
    // Two missing fields still give a single message, the one for the type. The test also checks
    // that exactly one dialog was shown.
    QTest::newRow("type is asked for first") << false << true << QStringList{"DvcTp", "Brnd"} << TypeMissing;
    QTest::newRow("edited repair without brand") << false << false << QStringList{"Brnd"} << BrandMissing;
    QTest::newRow("new status without status") << true << true << QStringList{"Sts"} << StatusMissing;
    QTest::newRow("edited status without status") << true << false << QStringList{"Sts"} << StatusMissing;
}

void TestDvcRules::incompleteRowIsRefused()
{
    QFETCH(bool, history);
    QFETCH(bool, newRow);
    QFETCH(QStringList, cleared);
    QFETCH(QString, message);

    QVERIFY(dvc().locate("DvcID", 10));
    hst().open();
    RecordSet &set = history ? hst() : dvc();
    const QString keptField = history ? u"Dt"_s : u"DvcNm"_s;
    // A value typed before the refused post. It must still be in the row afterwards, so that the
    // user can complete the row without entering it again.
    const QVariant kept = history ? QVariant(QDateTime(QDate(2026, 12, 5), QTime(10, 0))) : QVariant(u"X9"_s);
    if (newRow) {
        set.append();
        // A new row first gets its required values, and the loop below then clears the listed
        // ones. Only those are missing at the post: in the first case Brnd stays 1 and DvcTp is
        // empty.
        set.setValue(history ? "Sts" : "DvcTp", 1);
        if (!history)
            set.setValue("Brnd", 1);
    } else {
        set.edit();
    }
    set.setValue(keptField, kept);
    for (const QString &f : cleared)
        set.setValue(f, QVariant());
    const State before = set.state();
    // The lists include _Dt, so a refused post that still stored an audit stamp would show up as a
    // difference. A missing value is written as a dash: repair 10 reads 10:1- and repair 11 reads
    // 11:--.
    const QString dvcSql =
        u"SELECT DvcID || ':' || coalesce(CAST(Brnd AS TEXT), '-') || coalesce(_Dt, '-') FROM Dvc ORDER BY DvcID"_s;
    const QString hstSql = u"SELECT DvcStsID || ':' || Sts || coalesce(_Dt, '-') FROM DvcStsHst ORDER BY DvcStsID"_s;
    const QString dvcRows = m_store->list(dvcSql);
    const QString hstRows = m_store->list(hstSql);

    m_dialogs->expect(MsgResult::Ok);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, set.post());

    verifyLastShown(MsgKind::Warning, message, MsgButtons::Ok);
    QCOMPARE(m_dialogs->shown().size(), size_t(1));
    // The row stays in Insert or Edit, whichever it was in, so the post can be repeated.
    QCOMPARE(set.state(), before);
    QCOMPARE(set.value(keptField), kept);
    for (const QString &f : cleared)
        QVERIFY(set.isNull(f));
    QCOMPARE(m_store->list(dvcSql), dvcRows); // nothing stored
    QCOMPARE(m_store->list(hstSql), hstRows);
    set.cancel();
}

void TestDvcRules::statusOfAnUnsavedRepair_data()
{
    QTest::addColumn<bool>("withType");
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<bool>("started");
    QTest::newRow("save accepted") << true << MsgResult::Yes << true;
    QTest::newRow("save declined") << true << MsgResult::No << false;
    // Agreeing to save is not enough: the repair must also pass its own checks. Without a type
    // that save is refused, and the status row is not started either.
    QTest::newRow("save accepted, repair incomplete") << false << MsgResult::Yes << false;
}

void TestDvcRules::statusOfAnUnsavedRepair()
{
    QFETCH(bool, withType);
    QFETCH(MsgResult, answer);
    QFETCH(bool, started);

    hst().open();
    dvc().insert();
    if (withType)
        dvc().setValue("DvcTp", 1);
    dvc().setValue("Brnd", 1);
    // Counted after the insert, but the unsaved repair exists only in the set, so the store still
    // gives the old number.
    const QString repairs = scalar(u"SELECT count(*) FROM Dvc"_s);

    // Answers are used in the order they are queued. The question about saving comes first, and
    // the warning about the missing type follows only after a Yes.
    m_dialogs->expect(answer);
    if (!withType)
        m_dialogs->expect(MsgResult::Ok, TypeMissing);
    if (started) {
        hst().append();
    } else {
        QVERIFY_THROWS_EXCEPTION(fb::Abort, hst().append());
    }
    // The first message is checked and not the last, because in the incomplete case the warning
    // about the type comes after the question.
    QCOMPARE(m_dialogs->shown().front().text, SaveQuestion);
    QCOMPARE(int(m_dialogs->shown().front().kind), int(MsgKind::Confirmation));
    QCOMPARE(int(m_dialogs->shown().front().buttons), int(MsgButtons::YesNo));

    if (started) {
        // Stored with its automatic first status, then the new row is started beside it.
        QCOMPARE(dvc().state(), State::Browse);
        QCOMPARE(dvc().value("LSts").toLongLong(), 1);
        QCOMPARE(hst().state(), State::Insert);
        // The set holds the stored first status and the new row, while the store has only the
        // first. The new row already carries the repair's key, which the save had to settle before
        // the row could be linked.
        QCOMPARE(hst().recordCount(), 2);
        QCOMPARE(hst().value("Dvc"), dvc().value("DvcID"));
        QCOMPARE(scalar(u"SELECT count(*) FROM DvcStsHst WHERE Dvc = "_s + dvc().value("DvcID").toString()), u"1"_s);
        hst().cancel();
    } else {
        // A declined save and a refused one end the same way: the repair is still being entered
        // with its values, the history is empty and the store has gained no row.
        QCOMPARE(dvc().state(), State::Insert);
        QCOMPARE(dvc().value("Brnd").toLongLong(), 1);
        QCOMPARE(hst().state(), State::Browse);
        QCOMPARE(hst().recordCount(), 0);
        QCOMPARE(scalar(u"SELECT count(*) FROM Dvc"_s), repairs);
        dvc().cancel();
    }
}

void TestDvcRules::statusWithoutRepair()
{
    // A list filter that shows no repair.
    dvc().close();
    // The seeded repairs have statuses 1 and 2, so a list asked for 7 comes back empty and the
    // history has no master row.
    dvc().setSql(TDM::qrDvcSql(u"7"_s));
    dvc().open();
    QVERIFY(dvc().isEmpty());
    hst().open();

    m_dialogs->expect(MsgResult::Ok);
    // With no repair at all there is nothing to save, so the user gets a plain notice instead of
    // the question asked for an unsaved repair.
    QVERIFY_THROWS_EXCEPTION(fb::Abort, hst().append());
    verifyLastShown(MsgKind::Information, u"Сначала добавьте ремонт."_s, MsgButtons::Ok);
    QCOMPARE(hst().state(), State::Browse);
    QCOMPARE(hst().recordCount(), 0);
}

void TestDvcRules::currentStatusFollowsLatestRow_data()
{
    QTest::addColumn<bool>("repairEditing");
    QTest::addColumn<qlonglong>("row"); // 0: a new row
    QTest::addColumn<qlonglong>("sts"); // 0: kept
    QTest::addColumn<QString>("dt");    // empty: kept
    QTest::addColumn<qlonglong>("lsts");
    QTest::addColumn<QString>("stored"); // Dvc.LSts and whether the repair was stamped

    // Row 100 has status 1 and moves from 1 to 3 December. It is then later than row 101 of 2
    // December, so the repair's status goes from 2 to 1 and the repair is stamped.
    QTest::newRow("older status dated latest") << false << 100LL << 0LL << "2026-12-03 09:00:00" << 1LL << "1|stamped";
    // While the repair is being edited, the new status is put only into the row in memory. The
    // store keeps 2 without a stamp until the user saves the repair.
    QTest::newRow("older status dated latest, repair being edited")
        << true << 100LL << 0LL << "2026-12-03 09:00:00" << 1LL << "2|-";
    QTest::newRow("latest status changed") << false << 101LL << 3LL << "" << 3LL << "3|stamped";
    QTest::newRow("new latest status") << false << 0LL << 4LL << "2026-12-04 09:00:00" << 4LL << "4|stamped";
    QTest::newRow("new latest status, repair being edited")
        << true << 0LL << 4LL << "2026-12-04 09:00:00" << 4LL << "2|-";
    // 30 November is earlier than both existing rows, so status 2 of row 101 stays current. The
    // repair is then not written at all, which the missing stamp shows.
    QTest::newRow("new status dated earlier") << false << 0LL << 5LL << "2026-11-30 09:00:00" << 2LL << "2|-";
    QTest::newRow("older status changed") << false << 100LL << 6LL << "" << 2LL << "2|-";
}

void TestDvcRules::currentStatusFollowsLatestRow()
{
    QFETCH(bool, repairEditing);
    QFETCH(qlonglong, row);
    QFETCH(qlonglong, sts);
    QFETCH(QString, dt);
    QFETCH(qlonglong, lsts);
    QFETCH(QString, stored);

    QVERIFY(dvc().locate("DvcID", 10));
    hst().open();
    QCOMPARE(hst().recordCount(), 2);
    if (repairEditing) {
        dvc().edit();
        dvc().setValue("ClntNm", u"Иванов"_s);
    }
    if (row) {
        QVERIFY(hst().locate("DvcStsID", row));
        hst().edit();
    } else {
        hst().append(); // a stored repair, browsing or being edited: no question
    }
    if (sts)
        hst().setValue("Sts", sts);
    if (!dt.isEmpty())
        hst().setValue("Dt", dt);
    hst().post();

    QCOMPARE(dvc().value("LSts").toLongLong(), lsts);
    // Following the status must not end an edit the user has begun, nor leave a browsed repair in
    // Edit.
    QCOMPARE(dvc().state(), repairEditing ? State::Edit : State::Browse);
    // The seeded repairs have no _Usr, so a dash means that the repair was not written. Admin
    // there can only come from the save made by the rule.
    QCOMPARE(scalar(u"SELECT LSts || '|' || coalesce(_Usr, '-') FROM Dvc WHERE DvcID = 10"_s)
                 .replace(u"Admin"_s, u"stamped"_s),
             stored);
    QCOMPARE(hst().value("_Usr").toString(), u"Admin"_s);
    QVERIFY(m_dialogs->shown().empty());
    if (repairEditing) {
        // The new status goes in with the rest of the repair's changes.
        dvc().post();
        // Both the status set by the rule and the client name typed before it have to reach the
        // store in the one post.
        QCOMPARE(scalar(u"SELECT LSts || '|' || ClntNm FROM Dvc WHERE DvcID = 10"_s),
                 QString::number(lsts) + u"|Иванов"_s);
    }
}

void TestDvcRules::historyCannotShrink()
{
    QVERIFY(dvc().locate("DvcID", 10));
    hst().open();
    QVERIFY(hst().locate("DvcStsID", 101));
    // Row 101 is the latest status, the one LSts is taken from. The delete is refused without a
    // message, and the same row stays current.
    QVERIFY_THROWS_EXCEPTION(fb::Abort, hst().remove());
    QVERIFY(m_dialogs->shown().empty());
    QCOMPARE(hst().recordCount(), 2);
    QCOMPARE(hst().value("DvcStsID").toLongLong(), 101);
    QCOMPARE(scalar(u"SELECT count(*) FROM DvcStsHst WHERE Dvc = 10"_s), u"2"_s);
    QCOMPARE(dvc().value("LSts").toLongLong(), 2);
}

void TestDvcRules::deletingARepair_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("permissions"); // byte 0 of the set
    QTest::addColumn<bool>("asked");
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<bool>("deleted");
    // Permission 1 is bit 1 of the first byte. 0xFD has each bit of that byte set except this one,
    // and 0x02 has this one alone, so no other bit of the byte can grant or block the delete.
    QTest::newRow("all but permission 1") << u"Мастер"_s << 0xFD << false << MsgResult::Ok << false;
    QTest::newRow("permission 1, not confirmed") << u"Мастер"_s << 0x02 << true << MsgResult::No << false;
    QTest::newRow("permission 1, confirmed") << u"Мастер"_s << 0x02 << true << MsgResult::Yes << true;
    QTest::newRow("Admin, confirmed") << u"Admin"_s << 0xFF << true << MsgResult::Yes << true;
}

void TestDvcRules::deletingARepair()
{
    QFETCH(QString, user);
    QFETCH(int, permissions);
    QFETCH(bool, asked);
    QFETCH(MsgResult, answer);
    QFETCH(bool, deleted);

    m_login->CurUsrNm = user;
    // The permissions are changed after the database was opened, so the rule has to read them at
    // the moment of the delete.
    m_login->CurUsrPrm.SetByte(0, uint8_t(permissions));
    QVERIFY(dvc().locate("DvcID", 10));
    hst().open();
    const int repairs = dvc().recordCount();

    // One answer is queued in each case: it closes the notice when the permission is missing, and
    // otherwise it decides the question.
    m_dialogs->expect(answer);
    if (deleted)
        dvc().remove();
    else
        QVERIFY_THROWS_EXCEPTION(fb::Abort, dvc().remove());

    QCOMPARE(m_dialogs->shown().size(), size_t(1));
    if (asked)
        verifyLastShown(MsgKind::Warning, deleteQuestion(u"Ноутбук Acer X1"_s), MsgButtons::YesNo);
    else
        verifyLastShown(MsgKind::Information, u"Нет разрешения на удаление."_s, MsgButtons::Ok);

    // Everything tied to the repair goes with it, or all of it stays.
    const QString tied =
        scalar(u"SELECT (SELECT count(*) FROM Dvc WHERE DvcID = 10) || '' || (SELECT count(*) FROM DvcStsHst "
               "WHERE Dvc = 10) || '' || (SELECT count(*) FROM DvcWrk WHERE Dvc = 10) || '' || (SELECT count(*) "
               "FROM TMCDoc WHERE Dvc = 10) || '' || (SELECT count(*) FROM TMCMv WHERE TMCDoc = 5)"_s);
    // The digits count the repair, its statuses, works, documents and material lines. 12111 is the
    // seeded state with two statuses. Lines are counted by document 5, so any left behind without
    // their document would still be seen.
    QCOMPARE(tied, deleted ? u"00000"_s : u"12111"_s);
    QCOMPARE(dvc().recordCount(), deleted ? repairs - 1 : repairs);
    // find returns a negative number when there is no such row, so this checks that the set lost
    // this repair and not merely one row.
    QCOMPARE(dvc().find("DvcID", 10) >= 0, !deleted);
    QCOMPARE(dvc().state(), State::Browse);
    if (!deleted)
        QCOMPARE(hst().recordCount(), 2);
}

void TestDvcRules::deleteQuestionNamesTheDevice_data()
{
    QTest::addColumn<qlonglong>("repair");
    QTest::addColumn<QString>("device");
    QTest::newRow("type, brand and model") << 10LL << u"Ноутбук Acer X1"_s;
    // Brand and model each bring their own leading blank, and a missing part adds nothing. Without
    // a type the name therefore starts with a blank, and without a model it ends right after the
    // brand.
    QTest::newRow("no type, no brand") << 11LL << u" X1"_s;
    QTest::newRow("brand without type") << 12LL << u" Acer X1"_s;
    QTest::newRow("no model") << 13LL << u"Ноутбук Acer"_s;
}

void TestDvcRules::deleteQuestionNamesTheDevice()
{
    QFETCH(qlonglong, repair);
    QFETCH(QString, device);
    QVERIFY(dvc().locate("DvcID", repair));
    // No keeps the repair. The text of the question is all that is checked here.
    m_dialogs->expect(MsgResult::No);
    QVERIFY_THROWS_EXCEPTION(fb::Abort, dvc().remove());
    verifyLastShown(MsgKind::Warning, deleteQuestion(device), MsgButtons::YesNo);
}

void TestDvcRules::changeNote_data()
{
    QTest::addColumn<qlonglong>("row");
    QTest::addColumn<QString>("note");
    QTest::newRow("date, time and user") << 200LL << u"03.12.2026 14:05:09 - Мастер"_s;
    QTest::newRow("midnight shows the date only") << 201LL << u"03.12.2026 - Мастер"_s;
    QTest::newRow("only the user") << 202LL << u" - Мастер"_s;
    QTest::newRow("only the date and time") << 203LL << u"03.12.2026 14:00:00"_s;
    QTest::newRow("only a midnight date") << 204LL << u"03.12.2026"_s;
    QTest::newRow("neither") << 205LL << QString();
    // 22 bytes before the name, then one of one byte and two-byte letters: 50 bytes end inside a letter.
    QTest::newRow("long note cut to 50 bytes") << 206LL << u"03.12.2026 14:05:09 - a"_s + u"Ж"_s.repeated(13);
}

void TestDvcRules::changeNote()
{
    QFETCH(qlonglong, row);
    QFETCH(QString, note);
    QVERIFY(dvc().locate("DvcID", 14));
    hst().open();
    QCOMPARE(hst().recordCount(), 7);
    // Read through the grid's path, on a row that is not the current one...
    const int at = hst().find("DvcStsID", row);
    QVERIFY(at >= 0);
    // The note is computed from the row asked for, so a grid can paint it for any row without
    // moving the current one.
    QCOMPARE(hst().displayAt(at, hst().fieldIndex("clcLog")), note);
    // ...and as the current row.
    QVERIFY(hst().locate("DvcStsID", row));
    QCOMPARE(hst().text("clcLog"), note);
    // Only the beginning is compared because the field's note is cut to 50 bytes. For row 205 the
    // note is empty, and any text starts with it.
    QVERIFY(AuditText(hst()).startsWith(note));
}

QTEST_GUILESS_MAIN(TestDvcRules)
#include "tst_dvcrules.moc"
