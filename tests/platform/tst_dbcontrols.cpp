/*
 * Drives the data-bound edit controls as a user would and checks three places after each action:
 * the text on screen, the state of the record set and the value in the store. Each test builds its
 * own Bench, asks it for a control bound to a field, shows the window, and then sends keys or
 * picks from a list. Controls open an edit on their record set by themselves; the test posts it
 * and reads the result back with SQL. Dialogs are scripted, so an error message becomes something
 * to count instead of a box that waits for a click.
 */
#include "TestStore.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "platform/widgets/DBDateEdit.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBLookupCombo.h"
#include "platform/widgets/DBMemo.h"
#include "platform/widgets/DBNumberEdit.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCompleter>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using fb::DataSource;
using fb::FieldDef;
using fb::RecordSet;
using State = fb::RecordSet::State;

namespace {

// Repair 10 is filled in, 11 has a date at midnight and nothing else of note, 12 is empty.
const char *const seedSql = R"(
INSERT INTO Brnd (BrndID, BrndNm) VALUES (1, 'Samsung'), (2, 'Apple'), (3, 'LG'), (4, 'Asus');
INSERT INTO Dvc (DvcID, Dt, N, ClntNm, SN, DmgNm, Wrnt, Brnd) VALUES
  (10, '2024-01-10 10:00:00', '10', 'Иванов', 'SN-1', 'Не включается', 6, 1),
  (11, '2024-01-12 00:00:00', '11', 'Сидоров', NULL, NULL, NULL, 2),
  (12, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES
  (1, 'Замена экрана', 1234.5, 0, 0), (2, 'Диагностика', 0, 0, 0), (3, 'Пайка', NULL, 0, 0);
)";

// The record sets of a small card, over a store with the rows above, and a window for the controls.
struct Bench {
    // Leaves the three sets open, so a control bound afterwards shows a record at once. The window
    // has a layout but no controls yet; control() adds them one by one.
    Bench() : store(QString::fromUtf8(seedSql))
    {
        // The engine and the path have to be in place before connect(). When the store hands out
        // no engine, the connection keeps the one it has.
        if (auto engine = store.engine())
            db.setEngine(std::move(engine));
        db.setDatabase(store.path());
        db.connect();

        tbBrnd.setTable(u"Brnd"_s);
        tbBrnd.addField(FieldDef::integer(u"BrndID"_s));
        tbBrnd.addField(FieldDef::text(u"BrndNm"_s, 1020));
        // Sorted by name, the list runs Apple, Asus, LG, Samsung, which differs from the key order
        // 2, 4, 3, 1. A test that mixed up row and key would therefore show it.
        tbBrnd.setSort(u"BrndNm"_s);

        qrDvc.setSql(u"SELECT * FROM Dvc ORDER BY DvcID"_s);
        qrDvc.setUpdateTable(u"Dvc"_s);
        qrDvc.addField(FieldDef::integer(u"DvcID"_s));
        qrDvc.addField(FieldDef::dateTime(u"Dt"_s));
        qrDvc.addField(FieldDef::text(u"N"_s, 1020));
        qrDvc.addField(FieldDef::text(u"ClntNm"_s, 1020));
        // The one stored field here that is marked read-only; nothingToChangeMeansNoTyping binds
        // an edit to it.
        qrDvc.addField(FieldDef::text(u"SN"_s, 1020)).ro();
        qrDvc.addField(FieldDef::memo(u"DmgNm"_s));
        qrDvc.addField(FieldDef::integer(u"Wrnt"_s));
        qrDvc.addField(FieldDef::integer(u"Brnd"_s));
        // Holds no data of its own: the key in Brnd is looked up in tbBrnd's BrndID and the BrndNm
        // found there is shown. For repair 10, Brnd 1 gives Samsung.
        qrDvc.addField(FieldDef::lookup(u"luBrndNm"_s, 1020, u"Brnd"_s, &tbBrnd, u"BrndID"_s, u"BrndNm"_s));

        tbWrk.setTable(u"Wrk"_s);
        tbWrk.addField(FieldDef::integer(u"WrkID"_s));
        tbWrk.addField(FieldDef::text(u"WrkNm"_s, 1020));
        tbWrk.addField(FieldDef::money_(u"WrkPrc"_s));

        // tbBrnd goes first, so the source of the lookup field is already open when qrDvc opens.
        for (RecordSet *s : {&tbBrnd, &qrDvc, &tbWrk})
            s->open();
        window.setLayout(new QVBoxLayout);
    }

    // Any name other than the two tested, a misspelt one included, gives qrDvc. source() falls
    // back the same way, so the two stay in step.
    RecordSet *set(const QString &name) { return name == u"tbWrk" ? &tbWrk : name == u"tbBrnd" ? &tbBrnd : &qrDvc; }
    DataSource *source(const QString &name) { return name == u"tbWrk" ? &dsWrk : name == u"tbBrnd" ? &dsBrnd : &dsDvc; }

    // A control of the kind named, bound to the field, in the shown window.
    QWidget *control(const QString &kind, const QString &setName, const QString &field)
    {
        QWidget *w = nullptr;
        // A generic lambda, because the setters are called on each concrete class while the caller
        // gets a plain QWidget. The dialogs are set before the binding, so the scripted ones are
        // already there when the field is attached.
        auto bind = [&](auto *c) {
            c->setDialogs(&dialogs);
            c->setDataField(source(setName), field);
            w = c;
        };
        if (kind == u"edit")
            bind(new fb::DBEdit);
        else if (kind == u"memo")
            bind(new fb::DBMemo);
        else if (kind == u"number")
            bind(new fb::DBNumberEdit);
        else if (kind == u"date")
            bind(new fb::DBDateEdit);
        else {
            // Reached by "combo" and by any kind not named above. The list source is set before
            // the data field, so the entries are known when the stored key has to be shown as a
            // name.
            auto *c = new fb::DBLookupCombo;
            c->setListSource(&dsBrnd, u"BrndID"_s, u"BrndNm"_s);
            bind(c);
        }
        // The layout belongs to the window, so adding the control makes it the window's child, and
        // it is deleted along with the window.
        window.layout()->addWidget(w);
        return w;
    }

    fb::DBLookupCombo *brandCombo()
    {
        // The cast holds because "combo" takes the last branch of control(), which creates a
        // DBLookupCombo.
        return static_cast<fb::DBLookupCombo *>(control(u"combo"_s, u"qrDvc"_s, u"Brnd"_s));
    }

    void show()
    {
        window.show();
        // A failure here is recorded and leaves show() alone; the calling test goes on with its
        // next line.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Wraps the query as a subquery, so a NULL can be told from an empty text: "SELECT N FROM Dvc
    // WHERE DvcID = 10" yields '<NULL>' once N is cleared. A query that finds no row gives
    // '<NULL>' as well.
    QString stored(const QString &sql) const { return store.scalar(u"SELECT ifnull(("_s + sql + u"), '<NULL>')"_s); }

    // The order of these members matters: db is built before the sets that refer to it, and the
    // sets before the sources that point to them. Destruction runs the other way round.
    TestStore store;
    fb::Connection db;
    RecordSet tbBrnd{db, u"tbBrnd"_s};
    RecordSet qrDvc{db, u"qrDvc"_s};
    RecordSet tbWrk{db, u"tbWrk"_s};
    DataSource dsBrnd{&tbBrnd};
    DataSource dsDvc{&qrDvc};
    DataSource dsWrk{&tbWrk};
    // Answers are queued with expect() before the action that raises the message; shown() and
    // problems() are read after it.
    fb::ScriptedDialogs dialogs;
    QWidget window; // last: its controls go before the sets they watch
};

// Whatever is neither a memo nor a combo is taken for a line edit without a check, so a control of
// another base class needs its own branch here and in isReadOnly().
QString shownText(QWidget *w)
{
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return static_cast<QLineEdit *>(w)->text();
}

bool isReadOnly(QWidget *w)
{
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->isReadOnly();
    // Cast to the project's own class, since QComboBox has no read-only property.
    if (auto *c = qobject_cast<fb::DBLookupCombo *>(w))
        return c->isReadOnly();
    return static_cast<QLineEdit *>(w)->isReadOnly();
}

// Types text as the keyboard does, letters outside Latin-1 included; '\n' is the Enter key.
void type(QWidget *w, const QString &text)
{
    for (const QChar ch : text) {
        if (ch == u'\n') {
            QTest::keyClick(w, Qt::Key_Return);
            continue;
        }
        // The character travels as the event's text, which is what text boxes insert; the key code
        // is not needed for that. sendEvent() delivers at once and does not take ownership, so
        // both events can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Selects everything and types over it; nothing typed clears the box.
void typeOver(QWidget *w, const QString &text)
{
    // With everything selected, the first character typed replaces the old text. Empty text would
    // type nothing and leave the selection standing, hence the Backspace.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(w, Qt::Key_Backspace);
    type(w, text);
}

// Opens the drop-down list and takes the entry with the keyboard.
void chooseInList(QComboBox *c, const QString &entry)
{
    c->showPopup();
    QAbstractItemView *v = c->view();
    QTRY_VERIFY(v->isVisible());
    const int row = c->findText(entry);
    // findText() returns -1 for an entry that is not in the list; the failure then names the entry
    // that was looked for.
    QVERIFY2(row >= 0, qPrintable(entry));
    // This only highlights the entry; the Return key is what makes the combo take it and close the
    // list. The index has to lie in the column the combo displays.
    v->setCurrentIndex(c->model()->index(row, c->modelColumn()));
    QTest::keyClick(v, Qt::Key_Return);
}

// The entries the typed text offers.
QStringList offered(QComboBox *c)
{
    QStringList out;
    // The completion model holds just the rows that match the text typed so far, unlike the
    // combo's own model, which holds the whole list.
    QAbstractItemModel *m = c->completer()->completionModel();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, feeding each one the rows of the slot with the same
// name plus _data. A row's columns are fetched by name and type, so both must agree between the
// pair.
class TestDbControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedValueIsPosted_data();
    void typedValueIsPosted();
    void controlsFollowTheSet();
    void nothingToChangeMeansNoTyping_data();
    void nothingToChangeMeansNoTyping();
    void refusedEditShowsStoredValue_data();
    void refusedEditShowsStoredValue();
    void comboChoiceWritesKey_data();
    void comboChoiceWritesKey();
    void comboListFollowsListSource();
    void comboWithoutDataFieldMovesList();
    void comboListShowsLongestEntryWhole();
    void numberDisplay_data();
    void numberDisplay();
};

void TestDbControls::typedValueIsPosted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("setName");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");

    // The query reads the record qrDvc stands on after opening, the first by DvcID. The leading
    // blank lets it follow "SELECT <field>" directly.
    const QString dvc10 = u" FROM Dvc WHERE DvcID = 10"_s;
    QTest::newRow("edit: client name") << u"edit"_s << u"qrDvc"_s << u"ClntNm"_s << u"Петров П."_s
                                       << u"SELECT ClntNm"_s + dvc10 << u"Петров П."_s;
    QTest::newRow("edit: cleared is NULL")
        << u"edit"_s << u"qrDvc"_s << u"N"_s << QString() << u"SELECT N"_s + dvc10 << u"<NULL>"_s;
    QTest::newRow("memo: two lines") << u"memo"_s << u"qrDvc"_s << u"DmgNm"_s << u"Разбит экран\nНе заряжается"_s
                                     << u"SELECT DmgNm"_s + dvc10 << u"Разбит экран\nНе заряжается"_s;
    QTest::newRow("number: integer") << u"number"_s << u"qrDvc"_s << u"Wrnt"_s << u"12"_s << u"SELECT Wrnt"_s + dvc10
                                     << u"12"_s;
    QTest::newRow("number: cleared is NULL")
        << u"number"_s << u"qrDvc"_s << u"Wrnt"_s << QString() << u"SELECT Wrnt"_s + dvc10 << u"<NULL>"_s;
    // A blank between the thousands and a comma as the decimal point are both accepted: "2 500,75"
    // is stored as 2500.75.
    QTest::newRow("number: money with blank and comma") << u"number"_s << u"tbWrk"_s << u"WrkPrc"_s << u"2 500,75"_s
                                                        << u"SELECT WrkPrc FROM Wrk WHERE WrkID = 1"_s << u"2500.75"_s;
    // The seed has 2024-01-10 10:00:00 and the box shows only the date, so typing 05.03.2024 must
    // change the day and leave 10:00:00 alone.
    QTest::newRow("date: typed, the time of day kept")
        << u"date"_s << u"qrDvc"_s << u"Dt"_s << u"05.03.2024"_s << u"SELECT Dt"_s + dvc10 << u"2024-03-05 10:00:00"_s;
    // "pick " followed by an ISO date is not typed: the test opens the calendar and chooses that
    // day there.
    QTest::newRow("date: picked in the calendar") << u"date"_s << u"qrDvc"_s << u"Dt"_s << u"pick 2024-03-05"_s
                                                  << u"SELECT Dt"_s + dvc10 << u"2024-03-05 10:00:00"_s;
    QTest::newRow("date: cleared is NULL")
        << u"date"_s << u"qrDvc"_s << u"Dt"_s << QString() << u"SELECT Dt"_s + dvc10 << u"<NULL>"_s;
}

void TestDbControls::typedValueIsPosted()
{
    QFETCH(QString, kind);
    QFETCH(QString, setName);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, sql);
    QFETCH(QString, expected);

    Bench b;
    QWidget *w = b.control(kind, setName, field);
    b.show();
    w->setFocus();
    RecordSet *s = b.set(setName);
    // Binding a control and giving it the focus must not start an edit; only a change by the user
    // may.
    QCOMPARE(s->state(), State::Browse);

    if (typed.startsWith(u"pick ")) {
        auto *d = static_cast<fb::DBDateEdit *>(w);
        d->showCalendar();
        QTRY_VERIFY(d->calendar()->isVisible());
        // mid(5) cuts off "pick " and leaves 2024-03-05. Selecting the date only marks it; Return,
        // sent to the table inside the calendar, confirms the choice and closes the calendar.
        d->calendar()->setSelectedDate(QDate::fromString(typed.mid(5), Qt::ISODate));
        QTest::keyClick(d->calendar()->findChild<QTableView *>(), Qt::Key_Return);
        QVERIFY(!d->calendar()->isVisible());
    } else {
        typeOver(w, typed);
    }

    // The change itself has put the set into Edit, with no call to edit(). The typed control has
    // not been left before post(), so its text must reach the record without a loss of focus.
    QCOMPARE(s->state(), State::Edit);
    s->post();
    QCOMPARE(b.stored(sql), expected);
    QVERIFY2(b.dialogs.problems().isEmpty(), qPrintable(b.dialogs.problems().join(u'\n')));
}

void TestDbControls::controlsFollowTheSet()
{
    Bench b;
    // Five controls on one set; the strings compared below list them in this order. Shown as one
    // joined string, a mismatch prints the whole record, and five empty controls leave just the
    // four separators.
    const QList<QWidget *> controls{
        b.control(u"edit"_s, u"qrDvc"_s, u"ClntNm"_s), b.control(u"memo"_s, u"qrDvc"_s, u"DmgNm"_s),
        b.control(u"number"_s, u"qrDvc"_s, u"Wrnt"_s), b.control(u"date"_s, u"qrDvc"_s, u"Dt"_s), b.brandCombo()};
    b.show();
    auto shown = [&] {
        QStringList out;
        for (QWidget *w : controls)
            out << shownText(w);
        return out.join(u" | ");
    };
    auto readOnly = [&] {
        QStringList out;
        for (QWidget *w : controls)
            out << (isReadOnly(w) ? u"ro"_s : u"rw"_s);
        return out.join(u' ');
    };

    QCOMPARE(shown(), u"Иванов | Не включается | 6 | 10.01.2024 | Samsung"_s);
    QCOMPARE(readOnly(), u"rw rw rw rw rw"_s);
    b.qrDvc.next();
    // Record 11 has NULL in DmgNm and Wrnt, and both show as empty, not as 0. Its date at midnight
    // still shows as a date.
    QCOMPARE(shown(), u"Сидоров |  |  | 12.01.2024 | Apple"_s);
    b.qrDvc.next();
    QCOMPARE(shown(), u" |  |  |  | "_s);

    // Values set by code, not typed.
    b.qrDvc.prior();
    // The controls must show the new values before anything is posted, the combo turning key 3
    // into LG. cancel() then has to bring the stored values back to the screen.
    b.qrDvc.edit();
    b.qrDvc.setValue(u"ClntNm"_s, u"Петров"_s);
    b.qrDvc.setValue(u"Brnd"_s, 3);
    b.qrDvc.setValue(u"Wrnt"_s, 3);
    QCOMPARE(shown(), u"Петров |  | 3 | 12.01.2024 | LG"_s);
    b.qrDvc.cancel();
    QCOMPARE(shown(), u"Сидоров |  |  | 12.01.2024 | Apple"_s);

    // A closed set has no record, so the controls go blank and refuse typing. Opening it again
    // puts it back on its first record and makes them writable without binding them anew.
    b.qrDvc.close();
    QCOMPARE(shown(), u" |  |  |  | "_s);
    QCOMPARE(readOnly(), u"ro ro ro ro ro"_s);
    b.qrDvc.open();
    QCOMPARE(shown(), u"Иванов | Не включается | 6 | 10.01.2024 | Samsung"_s);
    QCOMPARE(readOnly(), u"rw rw rw rw rw"_s);
}

void TestDbControls::nothingToChangeMeansNoTyping_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    // What forbids the change: "field" is the field itself, "set" a set opened read-only, "closed"
    // a set that is not open.
    QTest::addColumn<QString>("why");

    QTest::newRow("edit: read-only field") << u"edit"_s << u"SN"_s << u"field"_s;
    QTest::newRow("edit: lookup field") << u"edit"_s << u"luBrndNm"_s << u"field"_s;
    QTest::newRow("memo: read-only set") << u"memo"_s << u"DmgNm"_s << u"set"_s;
    QTest::newRow("number: closed set") << u"number"_s << u"Wrnt"_s << u"closed"_s;
    QTest::newRow("date: read-only set") << u"date"_s << u"Dt"_s << u"set"_s;
    QTest::newRow("combo: read-only set") << u"combo"_s << u"Brnd"_s << u"set"_s;
}

void TestDbControls::nothingToChangeMeansNoTyping()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, why);

    Bench b;
    if (why != u"field") {
        b.qrDvc.close();
        // Switched while the set is closed, then opened again for "set". For "closed" this passes
        // false and the set stays shut, so being closed is the only obstacle.
        b.qrDvc.setReadOnly(why == u"set");
        if (why == u"set")
            b.qrDvc.open();
    }
    QWidget *w = b.control(kind, u"qrDvc"_s, field);
    b.show();
    w->setFocus();
    const QString before = shownText(w);

    QVERIFY(isReadOnly(w));
    type(w, u"7"_s);
    // Down is tried as well as a character, because in a combo it could change the entry without
    // any typing.
    QTest::keyClick(w, Qt::Key_Down);
    QCOMPARE(shownText(w), before);
    // The refusal must be quiet: no edit begun and no message shown.
    QVERIFY(!b.qrDvc.isEditing());
    QVERIFY(b.dialogs.shown().empty());
}

void TestDbControls::refusedEditShowsStoredValue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("silent");

    QTest::newRow("edit: silent abort") << u"edit"_s << true;
    QTest::newRow("edit: engine error") << u"edit"_s << false;
    QTest::newRow("combo: silent abort") << u"combo"_s << true;
    QTest::newRow("combo: engine error") << u"combo"_s << false;
}

void TestDbControls::refusedEditShowsStoredValue()
{
    QFETCH(QString, kind);
    QFETCH(bool, silent);

    Bench b;
    // Runs when the control tries to start an edit. Abort means refuse without a word, DbError
    // means refuse and tell the user; in both cases the control has to handle the exception and
    // put the stored text back.
    b.qrDvc.beforeEdit = [silent](RecordSet &) {
        if (silent)
            throw fb::Abort();
        throw fb::DbError(u"database is locked"_s);
    };
    if (!silent)
        b.dialogs.expect(fb::MsgResult::Ok, u"database is locked"_s);
    QWidget *w = kind == u"combo" ? b.brandCombo() : b.control(kind, u"qrDvc"_s, u"ClntNm"_s);
    b.show();
    w->setFocus();
    const QString before = shownText(w);

    // One character is enough, since the edit is asked for at the first change. The combo picks
    // LG, which differs from the stored Samsung, so a choice left standing would be noticed.
    if (kind == u"combo")
        chooseInList(static_cast<QComboBox *>(w), u"LG"_s);
    else
        type(w, u"Х"_s);

    QCOMPARE(b.qrDvc.state(), State::Browse);
    QCOMPARE(shownText(w), before);
    // A silent abort shows no dialog, an engine error exactly one. problems() is checked too, so
    // that the one shown is the one expected.
    QCOMPARE(b.dialogs.shown().size(), silent ? 0u : 1u);
    QVERIFY(b.dialogs.problems().isEmpty());
}

void TestDbControls::comboChoiceWritesKey_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("from the drop-down list") << u"list"_s;
    QTest::newRow("typed prefix in small letters") << u"typed"_s;
}

void TestDbControls::comboChoiceWritesKey()
{
    QFETCH(QString, how);

    Bench b;
    // Repair 12 has no brand, so the box starts empty and a brand seen later can only come from
    // the choice made here.
    QVERIFY(b.qrDvc.locate(u"DvcID"_s, 12));
    fb::DBLookupCombo *c = b.brandCombo();
    b.show();
    c->setFocus();
    QSignalSpy chosen(c, &fb::DBLookupCombo::chosen);
    QCOMPARE(c->currentText(), QString()); // NULL shows nothing

    if (how == u"list") {
        chooseInList(c, u"Apple"_s);
    } else {
        // A small "a" offers both Apple and Asus, so case is ignored; with "p" added, only Apple
        // is left.
        type(c, u"a"_s);
        QCOMPARE(offered(c), (QStringList{u"Apple"_s, u"Asus"_s}));
        type(c, u"p"_s);
        QCOMPARE(offered(c), QStringList{u"Apple"_s});
        QAbstractItemView *popup = c->completer()->popup();
        QTRY_VERIFY(popup->isVisible());
        // Sent to the completer's list, not to the box: Down moves onto its first entry and Return
        // takes it.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    }

    QCOMPARE(c->currentText(), u"Apple"_s);
    QCOMPARE(b.qrDvc.state(), State::Edit);
    // The field receives the key 2, not the name. The signal carries the same key and must come
    // once per choice, whichever way it was made.
    QCOMPARE(b.qrDvc.value(u"Brnd"_s), QVariant(qint64(2)));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 2);
    b.qrDvc.post();
    QCOMPARE(b.stored(u"SELECT Brnd FROM Dvc WHERE DvcID = 12"_s), u"2"_s);

    // Typed text that names no entry is dropped when the box is left.
    c->setFocus();
    type(c, u"zz"_s);
    // Losing the focus is what restores the text. The set was posted just before and is still in
    // Browse afterwards, so the unmatched "zz" started no edit.
    c->clearFocus();
    QCOMPARE(c->currentText(), u"Apple"_s);
    QCOMPARE(b.qrDvc.state(), State::Browse);
}

void TestDbControls::comboListFollowsListSource()
{
    Bench b;
    QVERIFY(b.qrDvc.locate(u"DvcID"_s, 12));
    fb::DBLookupCombo *c = b.brandCombo();
    b.show();
    QCOMPARE(c->count(), 4);

    // No BrndID is given, so the key is not known in advance; the check below compares with the
    // one tbBrnd holds instead of with a number.
    b.tbBrnd.append();
    b.tbBrnd.setValue(u"BrndNm"_s, u"Xiaomi"_s);
    b.tbBrnd.post();
    QCOMPARE(c->count(), 5);
    chooseInList(c, u"Xiaomi"_s);
    QCOMPARE(c->currentText(), u"Xiaomi"_s);
    QCOMPARE(b.qrDvc.value(u"Brnd"_s), b.tbBrnd.value(u"BrndID"_s));

    // A filtered list offers only what passes; the value outside it shows nothing.
    b.tbBrnd.setFilterText(u"BrndNm = 'LG'"_s);
    b.tbBrnd.setFiltered(true);
    // Of five brands only LG passes. The record still holds Xiaomi's key, which has no entry to
    // show now; the name returns with the full list, so filtering has not cleared the value.
    QCOMPARE(c->count(), 1);
    QCOMPARE(c->currentText(), QString());
    b.tbBrnd.setFiltered(false);
    QCOMPARE(c->currentText(), u"Xiaomi"_s);
}

void TestDbControls::comboWithoutDataFieldMovesList()
{
    Bench b;
    // With no setDataField(), the combo keeps its own key and moves the list's set to the matching
    // record. Declared after the bench, it is destroyed first and so is gone from the window
    // before the window deletes its children.
    fb::DBLookupCombo c;
    c.setDialogs(&b.dialogs);
    c.setListSource(&b.dsBrnd, u"BrndID"_s, u"BrndNm"_s);
    b.window.layout()->addWidget(&c);
    b.show();
    QStringList heard;
    // Both signals write to one list, so their order can be checked. The closeUp entry also notes
    // the record tbBrnd stands on at that moment.
    connect(&c, &fb::DBLookupCombo::chosen, &c, [&](const QVariant &k) { heard << u"chosen "_s + k.toString(); });
    connect(&c, &fb::DBLookupCombo::closeUp, &c, [&] { heard << u"closeUp "_s + b.tbBrnd.text(u"BrndNm"_s); });

    // Setting the key from code moves tbBrnd to LG but emits nothing: the list checked below has
    // no entry for it.
    c.setKeyValue(3);
    QCOMPARE(c.currentText(), u"LG"_s);
    QCOMPARE(b.tbBrnd.text(u"BrndNm"_s), u"LG"_s);

    chooseInList(&c, u"Apple"_s);
    QCOMPARE(c.keyValue().toInt(), 2);
    QCOMPARE(b.tbBrnd.text(u"BrndNm"_s), u"Apple"_s);

    // Closed without a choice: only the close-up, once the list is gone.
    c.showPopup();
    QTRY_VERIFY(c.view()->isVisible());
    QTest::keyClick(c.view(), Qt::Key_Escape);
    // Waits, because the close-up may come after the key press has returned. The three entries are
    // two from choosing Apple, chosen before closeUp, and one from Escape.
    QTRY_COMPARE(heard.size(), 3);
    QCOMPARE(heard, (QStringList{u"chosen 2"_s, u"closeUp Apple"_s, u"closeUp Apple"_s}));

    // No brand has key 0, so the box goes blank while tbBrnd stays on Apple.
    c.setKeyValue(0);
    QCOMPARE(c.currentText(), QString());
    QCOMPARE(b.tbBrnd.text(u"BrndNm"_s), u"Apple"_s);
    b.window.layout()->removeWidget(&c);
}

// A narrow box opens, by a click on its arrow, a list wide enough for its longest
// entry, also once a longer one has come.
void TestDbControls::comboListShowsLongestEntryWhole()
{
    Bench b;
    fb::DBLookupCombo *c = b.brandCombo();
    c->setFixedWidth(100);
    b.show();
    for (const QString &name : {u"Механика корпуса и разъёмов"_s, u"Производитель с очень длинным названием"_s}) {
        b.tbBrnd.append();
        b.tbBrnd.setValue(u"BrndNm"_s, name);
        b.tbBrnd.post();
        // Six pixels in from the right edge, at half height, is on the arrow; with the box 100
        // wide that is x = 94. A click in the middle would land in the text instead.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() - 6, c->height() / 2));
        QAbstractItemView *v = c->view();
        QTRY_VERIFY(v->isVisible());
        const QModelIndex entry = c->model()->index(c->findText(name), c->modelColumn());
        QVERIFY(entry.isValid());
        QVERIFY2(v->viewport()->width() >= v->fontMetrics().horizontalAdvance(name), qPrintable(name));
        // The size hint also counts the margins the delegate draws around the text, which the
        // plain text width leaves out. The viewport is measured, as it excludes the frame and a
        // scroll bar.
        QVERIFY2(v->viewport()->width() >= v->sizeHintForIndex(entry).width(), qPrintable(name));
        QTest::keyClick(v, Qt::Key_Escape);
        // The list has to be gone before the next round, whose click is meant to open it again.
        QTRY_VERIFY(!v->isVisible());
    }
    // Opening the list and leaving it with Escape must not start an edit.
    QCOMPARE(b.qrDvc.state(), State::Browse);
}

void TestDbControls::numberDisplay_data()
{
    QTest::addColumn<QString>("setName");
    QTest::addColumn<int>("key");
    // Used only by the rows with an empty set name: the value given to a box that is bound to
    // nothing.
    QTest::addColumn<QVariant>("own");
    QTest::addColumn<QString>("expected");

    QTest::newRow("money") << u"tbWrk"_s << 1 << QVariant() << u"1 234.50"_s;
    // Zero and NULL must look different: 0.00 for the first, an empty box for the second.
    QTest::newRow("money zero") << u"tbWrk"_s << 2 << QVariant() << u"0.00"_s;
    QTest::newRow("money NULL") << u"tbWrk"_s << 3 << QVariant() << QString();
    QTest::newRow("integer") << u"qrDvc"_s << 10 << QVariant() << u"6"_s;
    // An unbound box shows at least two decimals and keeps further ones: 1500.5 becomes 1 500.50,
    // while 12.3456 is not cut to 12.35.
    QTest::newRow("unbound, four decimals kept") << QString() << 0 << QVariant(12.3456) << u"12.3456"_s;
    QTest::newRow("unbound, two decimals at least") << QString() << 0 << QVariant(1500.5) << u"1 500.50"_s;
}

void TestDbControls::numberDisplay()
{
    QFETCH(QString, setName);
    QFETCH(int, key);
    QFETCH(QVariant, own);
    QFETCH(QString, expected);

    Bench b;
    fb::DBNumberEdit *n;
    if (setName.isEmpty()) {
        n = new fb::DBNumberEdit;
        b.window.layout()->addWidget(n);
        n->setValue(own);
        QCOMPARE(n->value().toDouble(), own.toDouble());
    } else {
        RecordSet *s = b.set(setName);
        // The first field added to each set is its key, WrkID or DvcID. The set is moved before
        // the control is made, so the control has to pick up the current record when it is bound.
        QVERIFY(s->locate(s->field(0).name, key));
        n = static_cast<fb::DBNumberEdit *>(
            b.control(u"number"_s, setName, setName == u"tbWrk" ? u"WrkPrc"_s : u"Wrnt"_s));
    }
    b.show();
    QCOMPARE(n->text(), expected);
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDbControls)
#include "tst_dbcontrols.moc"
