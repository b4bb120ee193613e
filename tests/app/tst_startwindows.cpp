/*
 * Checks the windows and resources used around start-up: the splash screen, the wait window, Qt's
 * translated texts, the unattended message log and the icon list. Most tests create the object
 * directly, act on it and read its child labels by object name. The wait window gets the most
 * attention: how it cuts long text, which keys close it, how it holds the focus, and that showing
 * it does not deliver input already queued. The resources are loaded once, before any test runs.
 */
#include "app/Application.h"
#include "app/frm_Splh.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/MessageBoxDialogs.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using fb::MsgButtons;
using fb::MsgKind;
using fb::MsgResult;

class TestStartWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { fb::initResources(); }

    void splashShowsTextsUntilClosed();
    void qtDialogsSpeakRussian();
    void waitKeepsFirst255Bytes_data();
    void waitKeepsFirst255Bytes();
    void waitKeys_data();
    void waitKeys();
    void waitTakesFocusBack();
    void waitLeavesQueuedInputQueued();
    void unattendedDialogsLogAndAnswer_data();
    void unattendedDialogsLogAndAnswer();
    void imgLstHasEveryPosition();
};

// A missing label gives a text such as "<no pnlTxt>" instead of a null pointer, so the comparison
// fails and names the label.
static QString labelText(QWidget *w, const char *name)
{
    auto *l = w->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Takes one splash object through showing, changing the text, closing and showing again.
void TestStartWindows::splashShowsTextsUntilClosed()
{
    SplashScreen splash;
    splash.ShowSplash(u"Fixbench"_s, u"Инициализация..."_s, u"ПО для мастерской."_s, fb::ImgLst::appIcon());
    // A QPointer becomes null when its object is destroyed, so the later check proves that closing
    // deletes the window and does not merely hide it.
    QPointer<TfrmSplh> first = splash.frmSplh();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), u"Fixbench"_s);
    QCOMPARE(labelText(first, "pnlTxt"), u"Инициализация..."_s);
    QCOMPARE(labelText(first, "lbAppNm"), u"Fixbench"_s);
    QCOMPARE(labelText(first, "lbAppDesc"), u"ПО для мастерской."_s);
    QVERIFY(!first->findChild<QLabel *>(u"imLogo"_s)->pixmap().isNull());

    splash.SetSplashText(u"Подключение к базе данных..."_s);
    QCOMPARE(labelText(first, "pnlTxt"), u"Подключение к базе данных..."_s);

    // Without a caption only the progress text changes.
    splash.ShowSplash({}, u"Завершение запуска..."_s, u"other"_s);
    // The window must be the same object, not a replacement. The description "other" passed in the
    // call is ignored along with the missing caption.
    QCOMPARE(splash.frmSplh(), first.data());
    QCOMPARE(labelText(first, "pnlTxt"), u"Завершение запуска..."_s);
    QCOMPARE(labelText(first, "lbAppDesc"), u"ПО для мастерской."_s);

    splash.CloseSplash();
    QVERIFY(!first);
    QVERIFY(!splash.frmSplh());
    // Setting the text after closing must be harmless and must not bring the window back.
    splash.SetSplashText(u"ignored"_s);
    QVERIFY(!splash.frmSplh());

    splash.ShowSplash(u"Fixbench"_s, u"again"_s, {});
    QVERIFY(splash.frmSplh() && splash.frmSplh()->isVisible());
    QCOMPARE(labelText(splash.frmSplh(), "pnlTxt"), u"again"_s);
}

// The translations are loaded before any widget is created, because the button box and the file
// dialog fetch their texts on construction.
void TestStartWindows::qtDialogsSpeakRussian()
{
    QVERIFY(Application::loadQtTranslations());
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), u"Отмена"_s);
    // Qt's own file dialog, as the program shows it where no desktop dialog is at hand.
    QFileDialog files;
    // A native dialog would take its labels from the desktop, and this test is about Qt's own.
    files.setOption(QFileDialog::DontUseNativeDialog);
    const QString lookIn = files.labelText(QFileDialog::LookIn);
    // Only the script of the first letter is checked, so the exact wording of the translation may
    // vary.
    QVERIFY2(!lookIn.isEmpty() && lookIn.front().script() == QChar::Script_Cyrillic, qPrintable(lookIn));
    QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), u"Печать"_s);
}

// The limit counts UTF-8 bytes, not letters, and a character that does not fit whole is left out.
void TestStartWindows::waitKeepsFirst255Bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short text whole") << u"Загрузка данных..."_s << u"Загрузка данных..."_s;
    // One byte a letter: 300 letters are cut to exactly 255.
    QTest::newRow("latin cut at 255") << QString(300, u'x') << QString(255, u'x');
    // Two bytes a letter: 127 letters fit, the 128th would need bytes 255 and 256.
    QTest::newRow("cyrillic not split") << QString(200, u'ж') << QString(127, u'ж');
    // This character takes four bytes in UTF-8 and two QChars. After "ab", 63 of them end at byte
    // 2 + 63 * 4 = 254, and one more would end at 258, so 63 stay.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    QTest::newRow("four-byte char not split") << u"ab"_s + clef.repeated(70) << u"ab"_s + clef.repeated(63);
}

void TestStartWindows::waitKeepsFirst255Bytes()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    TfrmWait w;
    w.ShowWait(text);
    QVERIFY(w.isVisible());
    QVERIFY(w.WaitShown());
    QCOMPARE(labelText(&w, "lbText"), shown);
    // A plain wait text shows no progress bar, though the widget exists in the window.
    QVERIFY(!w.findChild<QWidget *>(u"ProgressBar"_s)->isVisible());
    w.HideWait();
    QVERIFY(!w.isVisible());
    QVERIFY(!w.WaitShown());
}

// Shift+F12 is the only combination here that closes the window. The usual ways out of a dialog,
// Escape and Alt+F4, must leave it up while work is going on.
void TestStartWindows::waitKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("shift+F12 closes") << int(Qt::Key_F12) << int(Qt::ShiftModifier) << true;
    QTest::newRow("F12 alone ignored") << int(Qt::Key_F12) << int(Qt::NoModifier) << false;
    QTest::newRow("escape ignored") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("alt+F4 ignored") << int(Qt::Key_F4) << int(Qt::AltModifier) << false;
}

void TestStartWindows::waitKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    TfrmWait w;
    w.ShowWait(u"Подождите"_s);
    QTest::keyClick(&w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Visibility and the window's own flag are checked together, since a key that changed only one
    // of them would leave the two in disagreement.
    QCOMPARE(w.isVisible(), !closes);
    QCOMPARE(w.WaitShown(), !closes);
}

void TestStartWindows::waitTakesFocusBack()
{
    QWidget other;
    other.show();
    // Another window has to be active first, otherwise the wait window would have no focus to
    // take.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    TfrmWait w;
    w.ShowWait(u"Подождите"_s);
    QVERIFY(QTest::qWaitForWindowActive(&w));

    other.activateWindow();
    // Activation comes back through the window system, so the condition is polled while events are
    // processed.
    QTRY_VERIFY(w.isActiveWindow());

    // Once hidden it no longer holds on to the focus.
    w.HideWait();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
}

// Showing a window in the middle of a handler must not run the event loop for user input, or a
// second handler could start inside the first.
void TestStartWindows::waitLeavesQueuedInputQueued()
{
    // Another window of the program, in a corner the wait window leaves free, that
    // counts the pointer moving over it.
    struct Tracked : QWidget {
        int moves = 0;
        Tracked() { setMouseTracking(true); }
        void mouseMoveEvent(QMouseEvent *) override { ++moves; }
    } other;
    other.setGeometry(0, 0, 120, 120);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // The window system hands the pointer's moves over through the event loop.
    QCursor::setPos(other.mapToGlobal(QPoint(10, 10)));
    // This first move proves that moves reach the window at all. Without it, a count of zero later
    // would say nothing.
    QTRY_VERIFY(other.moves > 0);
    other.moves = 0;

    // The user moves the pointer while a handler is busy: the move waits in the queue,
    // and showing the wait window in the middle of the handler must not deliver it.
    QCursor::setPos(other.mapToGlobal(QPoint(60, 60)));
    TfrmWait w;
    w.ShowWait(u"Подождите"_s);
    QVERIFY(w.isVisible());
    // Nothing since the second setPos() may have processed input, so the count is still zero. The
    // final check shows that the move was delayed and not lost.
    QCOMPARE(other.moves, 0);
    w.HideWait();
    // Back in the event loop, it arrives.
    QTRY_VERIFY(other.moves > 0);
}

// `answer` is what the dialog must return with nobody there, and `line` is the logged form
// "kind|caption|text".
void TestStartWindows::unattendedDialogsLogAndAnswer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("line");
    QTest::newRow("warning with application caption")
        << int(MsgKind::Warning) << int(MsgButtons::Ok) << u"Fixbench"_s << u"База данных не найдена."_s
        << int(MsgResult::Ok) << u"Warning|Fixbench|База данных не найдена."_s;
    // A question is answered No, so an unattended run never confirms a deletion. The empty caption
    // is replaced by the default one for the kind.
    QTest::newRow("question answered no, default caption")
        << int(MsgKind::Confirmation) << int(MsgButtons::YesNo) << QString() << u"Удалить <Иванов> ?"_s
        << int(MsgResult::No) << u"Confirmation|Подтверждение|Удалить <Иванов> ?"_s;
    // The text's line feed and carriage return are logged as the visible characters \n and \r,
    // which keeps each message on one line.
    QTest::newRow("line breaks escaped") << int(MsgKind::Warning) << int(MsgButtons::YesNo) << QString()
                                         << u"Первая.\n\rВторая"_s << int(MsgResult::No)
                                         << u"Warning|Предупреждение|Первая.\\n\\rВторая"_s;
    QTest::newRow("plain message") << int(MsgKind::Plain) << int(MsgButtons::Ok) << QString()
                                   << u"DB is ACTIVE status!!!"_s << int(MsgResult::Ok)
                                   << u"Plain|Fixbench|DB is ACTIVE status!!!"_s;
}

void TestStartWindows::unattendedDialogsLogAndAnswer()
{
    QFETCH(int, kind);
    QFETCH(int, buttons);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(int, answer);
    QFETCH(QString, line);

    QTemporaryDir dir;
    const QString log = dir.filePath(u"dialogs.log"_s);
    // The variable is set only while the object is constructed, so the log path must be taken
    // there. Removing it straight away keeps later tests out of log mode.
    qputenv("FIXBENCH_DIALOG_LOG", log.toLocal8Bit());
    fb::MessageBoxDialogs dlg;
    qunsetenv("FIXBENCH_DIALOG_LOG");

    QCOMPARE(int(dlg.messageBox(MsgKind(kind), text, MsgButtons(buttons), caption)), answer);
    QString value = u"start"_s;
    // An unattended input query counts as cancelled: it returns false and leaves the caller's
    // value alone.
    QVERIFY(!dlg.inputQuery(u"Папка"_s, u"Имя:"_s, value));
    QCOMPARE(value, u"start"_s);

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Both calls must be in the file, in order, so the second one appends and does not overwrite
    // the first.
    QCOMPARE(lines, QStringList({line, u"Input|Папка|Имя:"_s}));
}

void TestStartWindows::imgLstHasEveryPosition()
{
    fb::ImgLst imgs;
    QCOMPARE(imgs.count(), 28);
    for (int pos = 0; pos < imgs.count(); ++pos) {
        const QIcon icon = imgs.icon(pos);
        // An icon can be non-null and still yield no picture, for example when its image file
        // cannot be loaded, so a pixmap is requested too.
        QVERIFY2(!icon.isNull() && !icon.pixmap(16, 16).isNull(), qPrintable(QString::number(pos)));
    }
    // Valid positions run from 0 to 27, and the first one past the end gives an empty icon.
    QVERIFY(imgs.icon(imgs.count()).isNull());
    QCOMPARE(fb::ImgLst::statusIcon(5), int(fb::ImgLst::StsReady));
    // A status without a picture gives -1, which is not a valid position in the list.
    QCOMPARE(fb::ImgLst::statusIcon(8), -1);
    QVERIFY(!fb::ImgLst::appIcon().pixmap(32, 32).isNull());
    QVERIFY(!fb::ImgLst::waitPicture().pixmap(32, 32).isNull());
    QVERIFY(!fb::ImgLst::loginPicture().pixmap(32, 32).isNull());
}

// These tests create widgets in their own process, so the full application object is needed here.
QTEST_MAIN(TestStartWindows)
#include "tst_startwindows.moc"
