// The real message and input boxes, shown and answered with the keyboard.
#include "platform/widgets/MessageBoxDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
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
    QTimer::singleShot(triesLeft == 1000 ? 0 : 5, [drive = std::move(drive), triesLeft]() mutable {
        QPointer<QWidget> box = QApplication::activeModalWidget();
        if (!box && triesLeft > 0) {
            whenModal(std::move(drive), triesLeft - 1);
            return;
        }
        QVERIFY(box);
        drive(box);
        if (box && box->isVisible())
            box->close();
    });
}

// Types text of any script, one key at a time (keyClicks knows Latin-1 only).
void typeText(QWidget *w, const QString &text)
{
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
};

void TestMessageBox::messageShowsTextAsWritten_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer"); // Return presses the default button

    QTest::newRow("a name in angle brackets") << int(MsgButtons::Ok) << u"<B>"_s << int(MsgResult::Ok);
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
    int format = -1;
    int labelFormat = -1;
    QString shown;
    whenModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        format = box->textFormat();
        auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
        QVERIFY(label);
        labelFormat = label->textFormat();
        shown = label->text();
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
        for (QLabel *l : input->findChildren<QLabel *>())
            if (l->text().contains(u"папки"_s)) {
                labelFormat = l->textFormat();
                prompt = l->text();
            }
        QLineEdit *edit = input->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->selectAll();
        typeText(edit, u"Новая <1>"_s);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString value = u"старое"_s;
    QVERIFY(dlg.inputQuery(u"Папка"_s, u"Имя <папки>:"_s, value));
    QCOMPARE(value, u"Новая <1>"_s);
    QCOMPARE(prompt, u"Имя <папки>:"_s);
    QCOMPARE(labelFormat, int(Qt::PlainText));
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
