// The card when another seat saved or deleted the same repair in between: the user
// is told, nothing is overwritten unseen, and what they typed is still in front of them.
#include "DmFixture.h"
#include "TestWindows.h"

#include "desk/frm_Main.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Runs one data-driven test through the main window: the card of order 30 is opened and a new
// phone typed into it, a second seat on the same store then edits or removes that row, and OK is
// clicked after that. The order of steps matters, since there is a conflict only if the other seat
// stores its change between the typing and the OK. Each data row gives the other seat's action,
// the message expected and the phone and model the store must end with. Each seat has its own
// dialogs, where answers are queued before the action that asks.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, ClntTel, LSts, Mstr)
  VALUES (30, '2026-12-01 00:00:00', '30', 1, 1, 'Aspire 3', 'Петров Пётр', '111-11-11', 1, 1);
INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (30, '2026-12-01 10:00:00', 1);
)SQL";

// What the other seat does: changes a field the card's user leaves alone, changes the very field
// being typed in, or removes the row.
enum class Other { ChangesModel, ChangesPhone, Deletes };

} // namespace

// Lets QTest::addColumn and QFETCH carry the enum in a QVariant.
Q_DECLARE_METATYPE(Other)

class TestCardConflict : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void otherSeatInBetween_data();
    void otherSeatInBetween();
};

void TestCardConflict::otherSeatInBetween_data()
{
    QTest::addColumn<Other>("other");
    QTest::addColumn<QString>("told"); // part of the message the user gets; empty for none
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("model");
    // The two seats touch different fields, so the final row mixes both: phone 222-22-22 from the
    // card, model Aspire 5 from the other seat.
    QTest::newRow("model changed: both saves kept")
        << Other::ChangesModel << QString() << u"222-22-22"_s << u"Aspire 5"_s;
    QTest::newRow("phone changed: told, typing kept, saved on the second OK")
        << Other::ChangesPhone << u"изменена другим пользователем"_s << u"222-22-22"_s << u"Aspire 3"_s;
    QTest::newRow("deleted: told with the typing, back to the list")
        << Other::Deletes << u"удалена другим пользователем"_s << QString() << QString();
}

void TestCardConflict::otherSeatInBetween()
{
    QFETCH(Other, other);
    QFETCH(QString, told);
    QFETCH(QString, phone);
    QFETCH(QString, model);
    DmFixture fx(QString::fromUtf8(Rows));
    fx.login.applyAdminRule();
    fb::ImgLst img;
    TfrmWait wait;
    TestWindows windows(wait);
    TfrmMain main(*fx.dm, fx.dialogs, fx.login, img, windows);
    main.ApplyUsrPrm();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto *tabs = main.findChild<QTabWidget *>(u"pcMain"_s);
    const auto shown = [tabs] { return tabs->currentWidget()->objectName(); };

    // The card opens on the current record, so row 30 is made current before the button is
    // clicked.
    QVERIFY(fx.dm->qrDvc.locate(u"DvcID"_s, 30));
    QTest::mouseClick(main.findChild<QToolButton *>(u"ToolButton3"_s), Qt::LeftButton);
    QCOMPARE(shown(), u"tsDvc"_s);
    auto *tel = main.findChild<QLineEdit *>(u"edClntTel"_s);
    QTest::mouseClick(tel, Qt::LeftButton);
    // Selects the old 111-11-11, so that the typing replaces it instead of adding to it.
    QTest::keyClick(tel, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tel, u"222-22-22"_s);

    // Meanwhile, at the other seat.
    Seat seat(fx.store.path());
    fb::RecordSet &dvc = seat.dm->qrDvc;
    QVERIFY(dvc.locate(u"DvcID"_s, 30));
    if (other == Other::Deletes) {
        // Deleting asks a question at the other seat, so the answer goes to that seat's dialogs
        // and not to fx.dialogs.
        seat.dialogs.expect(fb::MsgResult::Yes, u"Удалить устройство"_s);
        dvc.remove();
    } else {
        dvc.edit();
        if (other == Other::ChangesModel)
            dvc.setValue(u"DvcNm"_s, u"Aspire 5"_s);
        else
            dvc.setValue(u"ClntTel"_s, u"333-33-33"_s);
        dvc.post();
    }

    auto *ok = main.findChild<QPushButton *>(u"btOk"_s);
    if (!told.isEmpty())
        fx.dialogs.expect(fb::MsgResult::Ok, told);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY2(fx.dialogs.problems().isEmpty(), qPrintable(fx.dialogs.problems().join(u'\n')));
    QCOMPARE(fx.dialogs.pending(), 0);
    // After the first OK the store must still hold 333-33-33 while the card stays open with
    // 222-22-22. The second OK then writes the typed phone, with no further message queued.
    if (other == Other::ChangesPhone) {
        QCOMPARE(fx.dialogs.shown().back().kind, fb::MsgKind::Warning);
        QCOMPARE(shown(), u"tsDvc"_s);
        QCOMPARE(tel->text(), u"222-22-22"_s);
        QCOMPARE(fx.store.scalar(u"SELECT ClntTel FROM Dvc WHERE DvcID = 30"_s), u"333-33-33"_s);
        QTest::mouseClick(ok, Qt::LeftButton); // the user has seen it and saves again
    }
    if (other == Other::Deletes) {
        // The row is gone, so the message itself must carry the typed phone.
        QVERIFY(fx.dialogs.shown().back().text.contains(u"222-22-22"_s));
        QCOMPARE(fx.store.scalar(u"SELECT count(*) FROM Dvc"_s), u"0"_s);
    } else {
        QCOMPARE(fx.store.scalar(u"SELECT ClntTel || '|' || DvcNm FROM Dvc WHERE DvcID = 30"_s), phone + u'|' + model);
    }
    QCOMPARE(shown(), u"tsDvcLst"_s);
    QCOMPARE(fx.dialogs.pending(), 0);
}

QTEST_MAIN(TestCardConflict)
#include "tst_cardconflict.moc"
