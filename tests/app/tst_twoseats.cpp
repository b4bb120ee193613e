// Two copies of the real program on one store, driven through their standard input
// (the test build's seat driver): both edit the same order, each saves a field of
// its own, nothing is lost, and the first copy's list shows the second's change. The
// suite's second run does the same on a server store, where the change is announced.
#include "TestStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

class Seat {
public:
    Seat(const QString &exe, const QString &log, const QString &services)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"FIXBENCH_DIALOG_LOG"_s, log);
        env.insert(u"FIXBENCH_SEAT_DRIVER"_s, u"1"_s);
        if (!services.isEmpty())
            env.insert(u"PGSERVICEFILE"_s, services);
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::SeparateChannels);
        m_p.start(exe, {});
    }
    ~Seat()
    {
        m_p.kill();
        m_p.waitForFinished(10000);
    }
    // One command and its answer line.
    QString ask(const QString &command)
    {
        m_p.write((command + u'\n').toUtf8());
        while (!m_p.canReadLine())
            if (!m_p.waitForReadyRead(10000))
                return u"no answer"_s;
        return QString::fromUtf8(m_p.readLine()).trimmed();
    }
    // Asks again until the answer is `want` or `ms` have passed; the last answer.
    QString askUntil(const QString &command, const QString &want, int ms)
    {
        QDeadlineTimer deadline(ms);
        QString got = ask(command);
        while (got != want && !deadline.hasExpired()) {
            QTest::qWait(50);
            got = ask(command);
        }
        return got;
    }
    bool started() { return m_p.waitForStarted(10000); }

private:
    QProcess m_p;
};

QString logOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestTwoSeats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bothSaveOneOrder_data();
    void bothSaveOneOrder();
};

void TestTwoSeats::bothSaveOneOrder_data()
{
    QTest::addColumn<QString>("firstTypes"); // control and text, typed at its end
    QTest::addColumn<QString>("stored");     // model|phone afterwards; {m} and {p} are what they were
    QTest::addColumn<QString>("told");       // what the second is told; empty: nothing
    QTest::newRow("different fields: both are stored") << "edMdl Pro"
                                                       << "{m}Pro|{p}9" << QString();
    QTest::newRow("the same field: the second is told, its typing kept")
        << "edClntTel 1"
        << "{m}|{p}1"
        << "Запись изменена другим пользователем. Данные перечитаны, ваши изменения оставлены";
}

// Both copies open order 300's card; the first types into a field and presses OK, then
// the second adds a 9 to the phone and presses OK. A save compares only the fields it
// changed: different fields merge; the same field is refused and the typing stays.
void TestTwoSeats::bothSaveOneOrder()
{
    QFETCH(QString, firstTypes);
    QFETCH(QString, stored);
    QFETCH(QString, told);
    // The program looks for its store beside its own executable: a copy runs beside the store.
    TestStore store(QString(), true);
    const QDir dir(store.dir());
    const QString exe = dir.filePath(u"fixbench"_s);
    QVERIFY(QFile::copy(QStringLiteral(FIXBENCH_EXE), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    const QString row = u"SELECT DvcNm || '|' || ClntTel FROM Dvc WHERE DvcID = 300"_s;
    const QString before = store.scalar(row);
    const QString model = before.section(u'|', 0, 0), phone = before.section(u'|', 1);
    stored.replace(u"{m}"_s, model).replace(u"{p}"_s, phone);

    const QString logA = dir.filePath(u"a.log"_s), logB = dir.filePath(u"b.log"_s);
    // In the suite's run on the server both copies open the server store instead.
    const QString services = store.pointProgramAt(dir.path());
    Seat a(exe, logA, services), b(exe, logB, services);
    QVERIFY(a.started());
    QVERIFY(b.started());
    QCOMPARE(a.askUntil(u"login"_s, u"ok"_s, 20000), u"ok"_s);
    QCOMPARE(b.askUntil(u"login"_s, u"ok"_s, 20000), u"ok"_s);
    QCOMPARE(a.askUntil(u"open 300"_s, u"ok"_s, 10000), u"ok"_s);
    QCOMPARE(b.askUntil(u"open 300"_s, u"ok"_s, 10000), u"ok"_s);

    QCOMPARE(a.ask(u"type "_s + firstTypes), u"ok"_s);
    QCOMPARE(a.ask(u"click btOk"_s), u"ok"_s);
    QCOMPARE(b.ask(u"type edClntTel 9"_s), u"ok"_s);
    QCOMPARE(b.ask(u"click btOk"_s), u"ok"_s);

    QCOMPARE(store.scalar(row), stored);
    QCOMPARE(logOf(logA), QString());
    const QString shownA = u"ok "_s + stored.section(u'|', 1);
    if (told.isEmpty()) {
        QCOMPARE(logOf(logB), QString());
        // Each list comes to show both changes within the watcher's period, without the refresh button.
        const QString modelShown = u"ok "_s + stored.section(u'|', 0, 0);
        QCOMPARE(b.askUntil(u"cell 300 4"_s, modelShown, 2000), modelShown);
        QCOMPARE(a.askUntil(u"cell 300 6"_s, shownA, 2000), shownA);
    } else {
        QVERIFY2(logOf(logB).contains(told), qPrintable(logOf(logB)));
        QCOMPARE(logOf(logB).count(u'\n'), 1);
        // Still on the card, the first one's phone read again with the second's typing on it.
        QCOMPARE(b.ask(u"text edClntTel"_s), u"ok "_s + phone + u"9"_s);
        QCOMPARE(a.ask(u"cell 300 6"_s), shownA);
    }
    QCOMPARE(logOf(logA), QString());
}

QTEST_GUILESS_MAIN(TestTwoSeats)
#include "tst_twoseats.moc"
