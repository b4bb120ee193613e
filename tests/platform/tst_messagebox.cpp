// The real message and input boxes, shown and answered with the keyboard.
#include "TestStore.h"

#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/MessageBoxDialogs.h"
#include "platform/widgets/Resources.h"
#include "refbooks/frm_HdBk.h"
#include "store/frm_DM.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using fb::MsgButtons;
using fb::MsgKind;
using fb::MsgResult;

namespace {

// Runs `drive` on the modal box once it is up. Should a check fail, the box is closed
// afterwards so that the test cannot hang.
void whenModal(std::function<void(QWidget *)> drive, int triesLeft = 1000)
{
    // The first look comes as soon as the event loop runs, later ones 5 ms apart, so 1000 tries
    // give a box about five seconds to appear. The timer can fire while the test is blocked in a
    // dialog call, because the modal box runs an event loop of its own.
    QTimer::singleShot(triesLeft == 1000 ? 0 : 5, [drive = std::move(drive), triesLeft]() mutable {
        // Driving the box usually closes it and may destroy it; the QPointer then turns null, and
        // the check after the drive does not touch a dead widget.
        QPointer<QWidget> box = QApplication::activeModalWidget();
        if (!box && triesLeft > 0) {
            whenModal(std::move(drive), triesLeft - 1);
            return;
        }
        // A failed QVERIFY leaves only this lambda. The failure is recorded, but the blocked test
        // function goes on once its dialog call returns.
        QVERIFY(box);
        drive(box);
        if (box && box->isVisible())
            box->close();
    });
}

// Types text of any script, one key at a time (keyClicks knows Latin-1 only).
void typeText(QWidget *w, const QString &text)
{
    // The text travels in the event itself, so no key code is needed. A character outside the
    // basic plane would arrive as two events, one for each surrogate.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class TestMessageBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageShowsTextAsWritten_data();
    void messageShowsTextAsWritten();
    void inputPromptShowsTextAsWritten();
    void engineRefusalExplained_data();
    void engineRefusalExplained();
    void brandInUseRefusedInRussian();
};

void TestMessageBox::messageShowsTextAsWritten_data()
{
    // The enums go through the table as int, which spares them a metatype declaration.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer"); // Return presses the default button

    QTest::newRow("a name in angle brackets") << int(MsgButtons::Ok) << u"<B>"_s << int(MsgResult::Ok);
    // Return is expected to give Yes here, so the row also pins Yes as the default of a Yes/No
    // box.
    QTest::newRow("a question quoting a name") << int(MsgButtons::YesNo) << u"Удалить <B> ?"_s << int(MsgResult::Yes);
    QTest::newRow("text that looks like markup")
        << int(MsgButtons::Ok) << u"Клиент <i>Иванов</i> & <br>сын"_s << int(MsgResult::Ok);
}

void TestMessageBox::messageShowsTextAsWritten()
{
    QFETCH(int, buttons);
    QFETCH(QString, text);
    QFETCH(int, answer);

    fb::MessageBoxDialogs dlg;
    // Qt::PlainText is 0, so a start value of 0 would pass even if the callback never ran; -1 is
    // no text format.
    int format = -1;
    int labelFormat = -1;
    QString shown;
    // Armed before messageBox(), which does not return until the box is answered. The captured
    // references stay valid for the same reason.
    whenModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        format = box->textFormat();
        // Qt gives the text label of a message box this object name. The label is checked as well
        // as the box, since it is the label that would render <B> as markup and lose it from view.
        auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
        QVERIFY(label);
        labelFormat = label->textFormat();
        shown = label->text();
        // A QVERIFY failing above skips this key press; whenModal then closes the box, and
        // messageBox() still returns.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(int(dlg.messageBox(MsgKind::Confirmation, text, MsgButtons(buttons), u"Подтверждение"_s)), answer);
    QCOMPARE(format, int(Qt::PlainText));
    QCOMPARE(labelFormat, int(Qt::PlainText));
    QCOMPARE(shown, text);
}

void TestMessageBox::inputPromptShowsTextAsWritten()
{
    fb::MessageBoxDialogs dlg;
    int labelFormat = -1;
    QString prompt;
    whenModal([&](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY(input);
        // The prompt label is recognised by a word of its text. If no label has it, labelFormat
        // stays -1 and the comparison at the end fails.
        for (QLabel *l : input->findChildren<QLabel *>())
            if (l->text().contains(u"папки"_s)) {
                labelFormat = l->textFormat();
                prompt = l->text();
            }
        QLineEdit *edit = input->findChild<QLineEdit *>();
        QVERIFY(edit);
        // The field opens with the old value; selecting it makes the first typed character replace
        // it instead of adding to it.
        edit->selectAll();
        typeText(edit, u"Новая <1>"_s);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // One variable carries the starting text in and the typed text out, so the old value must be
    // gone after the call.
    QString value = u"старое"_s;
    QVERIFY(dlg.inputQuery(u"Папка"_s, u"Имя <папки>:"_s, value));
    QCOMPARE(value, u"Новая <1>"_s);
    QCOMPARE(prompt, u"Имя <папки>:"_s);
    QCOMPARE(labelFormat, int(Qt::PlainText));
}

void TestMessageBox::engineRefusalExplained_data()
{
    QTest::addColumn<QString>("text"); // as a window hands it over
    QTest::addColumn<QString>("shown");

    // The engine uses one sentence for two foreign key refusals. Inside a text about a failed
    // delete it means the record is still in use; standing alone it means the row points at
    // something missing. The next two rows hold these readings apart.
    const QString inUse = u"Запись используется в других документах и не может быть удалена."_s;
    const QString busy = u"База данных занята другой программой, повторите позже."_s;
    QTest::newRow("a book's refused delete: inside the book's own text")
        << u"Невозможно удалить запись.\n\rДрайвер БД сообщает:\n\rFOREIGN KEY constraint failed"_s
        << u"Невозможно удалить запись.\n\rДрайвер БД сообщает:\n\r"_s + inUse + u"\nFOREIGN KEY constraint failed"_s;
    QTest::newRow("a row pointing nowhere")
        << u"FOREIGN KEY constraint failed"_s
        << u"Запись ссылается на данные, которых нет в базе.\nFOREIGN KEY constraint failed"_s;
    QTest::newRow("unique") << u"UNIQUE constraint failed: Brnd.BrndNm"_s
                            << u"Такая запись уже есть.\nUNIQUE constraint failed: Brnd.BrndNm"_s;
    QTest::newRow("not null") << u"NOT NULL constraint failed: Usr.UsrNm"_s
                              << u"Не заполнено обязательное поле.\nNOT NULL constraint failed: Usr.UsrNm"_s;
    QTest::newRow("check") << u"CHECK constraint failed: Qnt > 0"_s
                           << u"Значение не проходит проверку.\nCHECK constraint failed: Qnt > 0"_s;
    QTest::newRow("locked") << u"database is locked"_s << busy + u"\ndatabase is locked"_s;
    QTest::newRow("table locked") << u"database table is locked"_s << busy + u"\ndatabase table is locked"_s;
    // Explaining must be repeatable: a text that already carries its explanation comes back
    // unchanged, not with a second copy on top.
    QTest::newRow("already explained") << busy + u"\ndatabase is locked"_s << busy + u"\ndatabase is locked"_s;
    // The server's words for the same refusals.
    const QString pgDelete = u"ERROR:  update or delete on table \"Brnd\" violates foreign key constraint "
                             "\"Dvc_Brnd_fkey\" on table \"Dvc\""_s;
    QTest::newRow("server: a refused delete")
        << u"Невозможно удалить запись.\n\rДрайвер БД сообщает:\n\r"_s + pgDelete
        << u"Невозможно удалить запись.\n\rДрайвер БД сообщает:\n\r"_s + inUse + u"\n"_s + pgDelete;
    const QString pgUnique = u"ERROR:  duplicate key value violates unique constraint \"Brnd_pkey\""_s;
    QTest::newRow("server: unique") << pgUnique << u"Такая запись уже есть.\n"_s + pgUnique;
    const QString pgNull = u"ERROR:  null value in column \"UsrNm\" of relation \"Usr\" violates not-null constraint"_s;
    QTest::newRow("server: not null") << pgNull << u"Не заполнено обязательное поле.\n"_s + pgNull;
    const QString pgLock = u"ERROR:  canceling statement due to lock timeout"_s;
    QTest::newRow("server: locked") << pgLock << busy + u"\n"_s + pgLock;
    // Text without a known engine phrase must come through untouched, as ordinary messages take
    // the same path.
    QTest::newRow("any other text as it is") << u"Нет разрешения."_s << u"Нет разрешения."_s;
}

void TestMessageBox::engineRefusalExplained()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The function is checked by itself first, then through a real box, so a failure shows whether
    // the wording or its use by the box is at fault.
    QCOMPARE(fb::explainEngineText(text), shown);

    fb::MessageBoxDialogs dlg;
    QString onScreen;
    whenModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        onScreen = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Only kind and text are given, so the default buttons apply and Return has to yield Ok.
    QCOMPARE(dlg.messageBox(MsgKind::Error, text), MsgResult::Ok);
    QCOMPARE(onScreen, shown);
}

// The brands book on a real store: deleting a brand a repair uses is refused by the
// store, and the box explains it in Russian before the engine's own words.
void TestMessageBox::brandInUseRefusedInRussian()
{
    fb::initResources();
    // Device 10 refers to brand 2, Samsung, while nothing refers to Acer. Only the Samsung delete
    // can therefore be refused by the foreign key.
    TestStore store(u"INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer'), (2, 'Samsung');"
                    "INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');"
                    "INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts)"
                    " VALUES (10, '2026-12-01 00:00:00', '10', 1, 2, 'X1', 1);"_s);
    LoginState login;
    fb::MessageBoxDialogs dlg;
    TDM dm(login, dlg);
    store.attach(dm);
    dm.OpenDatabase();
    fb::ImgLst img;
    TfrmHdBk book(dlg, img);

    QString question, refusal;
    // Queued before ShowHdBk(), whose event loop runs it while the book is open. With the book as
    // context, the timer is dropped if the book is destroyed first.
    QTimer::singleShot(0, &book, [&] {
        auto *grid = book.findChild<fb::DBGrid *>(u"dbg"_s);
        QVERIFY(grid);
        // The row is looked up by name, so the click does not depend on how the book sorts its
        // brands.
        const int row = dm.tbBrnd.find(u"BrndNm"_s, u"Samsung"_s);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
        // The record must be the referenced one before the delete button is pressed; with Acer
        // there would be no refusal to look at.
        QCOMPARE(dm.tbBrnd.value(u"BrndNm"_s).toString(), u"Samsung"_s);
        whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            question = box->text();
            // The second watcher is armed only once the question is up, since two armed together
            // would both find the first box. It has to be set before the Return below, which
            // closes the question and lets the delete go on to its refusal.
            whenModal([&](QWidget *w2) {
                auto *box2 = qobject_cast<QMessageBox *>(w2);
                QVERIFY(box2);
                refusal = box2->text();
                QTest::keyClick(box2, Qt::Key_Return);
            });
            QTest::keyClick(box, Qt::Key_Return); // Yes
        });
        // The watcher above is already waiting, because this click opens the question and both
        // boxes are answered before the book is closed.
        QTest::mouseClick(book.findChild<QToolButton *>(u"btDel"_s), Qt::LeftButton);
        book.close();
    });
    book.ShowHdBk(dm.tbBrnd, bookDesc(Book::Brnd), BookMode::Edit);
    QCOMPARE(question, u"Удалить запись ?"_s);
    const QString explained = u"Невозможно удалить запись.\n\rДрайвер БД сообщает:\n\r"
                              "Запись используется в других документах и не может быть удалена.\n"_s;
    // The server's sentence depends on table and constraint names, so only its start and one
    // phrase are checked; the embedded engine's sentence is fixed and is compared whole.
    if (TestStore::onServer()) // the server's own words follow, naming the table and the reference
        QVERIFY2(refusal.startsWith(explained) && refusal.contains(u"violates foreign key constraint"_s),
                 qPrintable(refusal));
    else
        QCOMPARE(refusal, explained + u"FOREIGN KEY constraint failed"_s);
    // A refusal on screen is not enough: the row must still be in the store.
    QCOMPARE(store.scalar(u"SELECT count(*) FROM Brnd WHERE BrndNm = 'Samsung'"_s), u"1"_s);
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
