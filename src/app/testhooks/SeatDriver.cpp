// The test build of the program can be driven by another process, one command a line
// on its standard input, so that a test runs two real seats on one store. Each command
// is done as a person would do it (clicks and keys on the shown windows) and answered
// with one line on standard output: "ok" and what was asked for, or "no" and why.
// Only fixbench-testable has this file, and only when FIXBENCH_SEAT_DRIVER is set.
//
//   login                   presses OK on the login window (the name offered, no password)
//   open <N>                double-clicks the list's row of order number N (its card opens)
//   type <control> <text>   clicks into the control, goes to its end and types the text
//   click <control>         clicks the button
//   cell <N> <column>       the list's text of order N in that column
//   text <control>          the text an edit shows
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

namespace {

QWidget *findShown(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        for (QWidget *w : top->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
    }
    return nullptr;
}

class SeatDriver : public QObject {
public:
    SeatDriver() : m_in(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&m_in, &QSocketNotifier::activated, this, &SeatDriver::readLine);
    }

private:
    void readLine()
    {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            m_in.setEnabled(false);
            return;
        }
        m_pending += QByteArray(buf, int(n));
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            // Run from the event loop: a command may open a modal window of its own.
            QTimer::singleShot(0, this, [this, line] { answer(run(line)); });
        }
    }

    static void answer(const QString &reply)
    {
        std::fputs((reply + u'\n').toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    static QTableView *list() { return qobject_cast<QTableView *>(findShown(QStringLiteral("dbgDvc"))); }

    static int rowOfOrder(QTableView *g, const QString &n)
    {
        for (int r = 0; r < g->model()->rowCount(); ++r)
            if (g->model()->index(r, 1).data().toString() == n)
                return r;
        return -1;
    }

    QString run(const QString &line)
    {
        const QString cmd = line.section(u' ', 0, 0);
        const QString arg = line.section(u' ', 1, 1);
        const QString rest = line.section(u' ', 2);
        if (cmd == u"login") {
            auto *ok = qobject_cast<QAbstractButton *>(findShown(QStringLiteral("btOk")));
            if (!ok || !findShown(QStringLiteral("TfrmAuth")))
                return QStringLiteral("no login window");
            QTest::mouseClick(ok, Qt::LeftButton);
            return QStringLiteral("ok");
        }
        if (cmd == u"open" || cmd == u"cell") {
            QTableView *g = list();
            const int row = g ? rowOfOrder(g, arg) : -1;
            if (row < 0)
                return QStringLiteral("no order ") + arg;
            if (cmd == u"cell")
                return QStringLiteral("ok ") + g->model()->index(row, rest.toInt()).data().toString();
            const QModelIndex cell = g->model()->index(row, 1);
            g->scrollTo(cell);
            const QPoint at = g->visualRect(cell).center();
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
            return QStringLiteral("ok");
        }
        QWidget *w = findShown(arg);
        if (!w)
            return QStringLiteral("no control ") + arg;
        if (cmd == u"click") {
            QTest::mouseClick(w, Qt::LeftButton);
            return QStringLiteral("ok");
        }
        if (cmd == u"text") {
            auto *edit = qobject_cast<QLineEdit *>(w);
            return edit ? QStringLiteral("ok ") + edit->text() : QStringLiteral("no edit ") + arg;
        }
        if (cmd == u"type") {
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 4, w->height() / 2));
            QTest::keyClick(w, Qt::Key_End, qobject_cast<QLineEdit *>(w) ? Qt::NoModifier : Qt::ControlModifier);
            for (const QChar c : rest)
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c),
                                    c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
            return QStringLiteral("ok");
        }
        return QStringLiteral("no command ") + cmd;
    }

    QSocketNotifier m_in;
    QByteArray m_pending;
};

void startSeatDriver()
{
    if (qEnvironmentVariableIsSet("FIXBENCH_SEAT_DRIVER"))
        new SeatDriver; // lives as long as the process
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startSeatDriver)
