// The number box with a calculator drop-down, shown and driven from the keyboard and the mouse.
#include "platform/widgets/CalcEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Keys as a person presses them where the keyboard goes (the calculator while it is
// open): "\n" is Enter, "\x1b" Escape, "\b" Backspace, anything else its own key.
void pressKeys(QWidget *box, const QString &keys)
{
    for (const QChar c : keys) {
        QWidget *to = QApplication::activePopupWidget();
        if (!to)
            to = box->window()->focusWidget() ? box->window()->focusWidget() : box;
        if (c == u'\n')
            QTest::keyClick(to, Qt::Key_Return);
        else if (c == u'\x1b')
            QTest::keyClick(to, Qt::Key_Escape);
        else if (c == u'\b')
            QTest::keyClick(to, Qt::Key_Backspace);
        else
            QTest::keyClick(to, c.toLatin1());
    }
}

} // namespace

class TestCalcEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void calculate_data();
    void calculate();
    void readOnlyBoxOpensNothing();

private:
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_before = nullptr;
    fb::CalcEdit *m_box = nullptr;
};

void TestCalcEdit::init()
{
    m_window = std::make_unique<QWidget>();
    m_before = new QLineEdit(m_window.get());
    m_box = new fb::CalcEdit(m_window.get());
    m_box->setObjectName(u"edPrc"_s);
    m_box->setFixedWidth(80);
    auto *l = new QHBoxLayout(m_window.get());
    l->addWidget(m_before);
    l->addWidget(m_box);
    m_window->move(100, 100);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestCalcEdit::cleanup()
{
    if (QWidget *p = QApplication::activePopupWidget())
        p->close();
    m_window.reset();
}

void TestCalcEdit::calculate_data()
{
    QTest::addColumn<QString>("start");      // the box's value before
    QTest::addColumn<QString>("typed");      // typed into the box before opening, not yet left
    QTest::addColumn<QString>("open");       // F4, Alt+Down or button
    QTest::addColumn<QStringList>("clicks"); // calculator buttons clicked first (btCalc: the box's own)
    QTest::addColumn<QString>("keys");       // then keys pressed
    QTest::addColumn<QString>("display");    // the calculator's display afterwards; empty: closed
    QTest::addColumn<QString>("shown");      // the box's text afterwards
    QTest::addColumn<double>("value");       // and its value

    const QStringList none;
    QTest::newRow("F4, 12.5*2 Enter") << u"0"_s << QString() << u"F4"_s << none << u"12.5*2\n"_s << QString()
                                      << u"25.00"_s << 25.0;
    QTest::newRow("button, 12.5*2 =") << u"3"_s << QString() << u"button"_s << none << u"12.5*2="_s << QString()
                                      << u"25.00"_s << 25.0;
    QTest::newRow("Alt+Down, buttons clicked") << u"0"_s << QString() << u"Alt+Down"_s
                                               << QStringList{u"calcBt7"_s, u"calcBtDiv"_s, u"calcBt2"_s, u"calcBtEq"_s}
                                               << QString() << QString() << u"3.50"_s << 3.5;
    QTest::newRow("starts from the box's value")
        << u"10"_s << QString() << u"F4"_s << none << u"*3\n"_s << QString() << u"30.00"_s << 30.0;
    QTest::newRow("typed and not yet left counts")
        << u"10"_s << u"8"_s << u"F4"_s << none << u"+1\n"_s << QString() << u"9.00"_s << 9.0;
    QTest::newRow("rounded to the cent") << u"0"_s << QString() << u"F4"_s << none << u"10/3\n"_s << QString()
                                         << u"3.33"_s << 3.33;
    QTest::newRow("half a cent goes up") << u"0"_s << QString() << u"F4"_s << none << u"0.125*1\n"_s << QString()
                                         << u"0.13"_s << 0.13;
    QTest::newRow("left to right as a desk calculator")
        << u"0"_s << QString() << u"F4"_s << none << u"2+3*4\n"_s << QString() << u"20.00"_s << 20.0;
    QTest::newRow("comma is the point") << u"0"_s << QString() << u"F4"_s << none << u"1,5*2\n"_s << QString()
                                        << u"3.00"_s << 3.0;
    QTest::newRow("Backspace and C") << u"0"_s << QString() << u"F4"_s << none << u"123\b\b4*2\n"_s << QString()
                                     << u"28.00"_s << 28.0;
    QTest::newRow("C starts again") << u"0"_s << QString() << u"F4"_s << QStringList{u"calcBt5"_s, u"calcBtClear"_s}
                                    << u"6+1\n"_s << QString() << u"7.00"_s << 7.0;
    QTest::newRow("Escape keeps the old value")
        << u"12.34"_s << QString() << u"F4"_s << none << u"99+1\x1b"_s << QString() << u"12.34"_s << 12.34;
    QTest::newRow("the box's button again shuts it")
        << u"12.34"_s << QString() << u"button"_s << QStringList{u"calcBt9"_s, u"btCalc"_s} << QString() << QString()
        << u"12.34"_s << 12.34;
    QTest::newRow("7/0 = shows Ошибка") << u"5"_s << QString() << u"F4"_s << none << u"7/0="_s << u"Ошибка"_s
                                        << u"5.00"_s << 5.0;
    QTest::newRow("7/0 Enter, then Escape")
        << u"5"_s << QString() << u"button"_s << none << u"7/0\n\x1b"_s << QString() << u"5.00"_s << 5.0;
    QTest::newRow("after Ошибка a new number")
        << u"5"_s << QString() << u"F4"_s << none << u"7/0=8*2\n"_s << QString() << u"16.00"_s << 16.0;
    QTest::newRow("opened and closed at once: four decimals stay")
        << u"12.3456"_s << QString() << u"F4"_s << none << u"\n"_s << QString() << u"12.3456"_s << 12.3456;
}

void TestCalcEdit::calculate()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, open);
    QFETCH(QStringList, clicks);
    QFETCH(QString, keys);
    QFETCH(QString, display);
    QFETCH(QString, shown);
    QFETCH(double, value);

    m_box->setValue(start.toDouble());
    m_box->setFocus();
    QTRY_VERIFY(m_box->hasFocus());
    if (!typed.isEmpty()) {
        QTest::keyClick(m_box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(m_box, typed);
    }
    QSignalSpy changed(m_box, &fb::DBNumberEdit::valueChanged);
    if (open == u"F4"_s)
        QTest::keyClick(m_box, Qt::Key_F4);
    else if (open == u"Alt+Down"_s)
        QTest::keyClick(m_box, Qt::Key_Down, Qt::AltModifier);
    else
        QTest::mouseClick(m_box->dropButton(), Qt::LeftButton);

    fb::CalcPopup *calc = m_box->calculator();
    QCOMPARE(QApplication::activePopupWidget(), calc);
    // It drops down under the box, from its left edge, and starts from its value. (The
    // test platform draws a frame of its own round every window, so its outer corner is asked.)
    QCOMPARE(calc->windowHandle()->framePosition(), m_box->mapToGlobal(QPoint(0, m_box->height())));
    QCOMPARE(calc->displayText(), QString::number(typed.isEmpty() ? start.toDouble() : typed.toDouble()));

    for (const QString &name : clicks) {
        if (name != u"btCalc"_s) {
            QTest::mouseClick(calc->findChild<QToolButton *>(name), Qt::LeftButton);
            continue;
        }
        // Outside the open calculator: through the window system, which closes a pop-up so.
        const QToolButton *b = m_box->dropButton();
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, b->mapTo(m_window.get(), b->rect().center()));
    }
    pressKeys(m_box, keys);

    QCOMPARE(calc->isVisible(), !display.isEmpty());
    if (!display.isEmpty())
        QCOMPARE(calc->displayText(), display);
    QCOMPARE(m_box->text(), shown);
    QCOMPARE(m_box->value().toDouble(), value);
    QCOMPARE(changed.isEmpty(), value == (typed.isEmpty() ? start.toDouble() : typed.toDouble()));
    // Escape leaves an open calculator as it found the box.
    if (calc->isVisible())
        QTest::keyClick(calc, Qt::Key_Escape);
    QVERIFY(!calc->isVisible());
    QCOMPARE(m_box->text(), shown);
    // The keys are the box's again. (The test platform drops the active window when a click
    // outside shuts a pop-up, so that case is left to the real window systems.)
    if (!clicks.contains(u"btCalc"_s))
        QTRY_COMPARE(QApplication::focusWidget(), m_box);
}

void TestCalcEdit::readOnlyBoxOpensNothing()
{
    m_box->setValue(4.0);
    m_box->setReadOnly(true);
    m_box->setFocus();
    QTRY_VERIFY(m_box->hasFocus());
    QVERIFY(!m_box->dropButton()->isEnabled());
    QTest::keyClick(m_box, Qt::Key_F4);
    QTest::keyClick(m_box, Qt::Key_Down, Qt::AltModifier);
    QTest::mouseClick(m_box->dropButton(), Qt::LeftButton);
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(m_box->text(), u"4.00"_s);
}

QTEST_MAIN(TestCalcEdit)
#include "tst_calcedit.moc"
