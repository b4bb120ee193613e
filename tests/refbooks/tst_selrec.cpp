// The multi-select dialog on real record sets of a test store, ticked with the
// mouse and the keyboard.
#include "DmFixture.h"

#include "platform/dataset/RecordSet.h"
#include "refbooks/frm_SelRecInHB.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

using Keys = QList<int>;

// Each test drives one TfrmSelRecInHB over the repair statuses of the fixture. `show` opens it and
// hands the driving code to its event loop, and the results come back through the two reference
// arguments and the return code.
class TestSelRec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void choose_data();
    void choose();
    void cbAllUntickedAtEveryOpening();
    void emptySet();

private:
    // The controls are looked up by object name at each call, because `init` makes a new dialog
    // for every data row.
    QListWidget *list() const { return m_w->findChild<QListWidget *>(u"clbPayType"_s); }
    QCheckBox *all() const { return m_w->findChild<QCheckBox *>(u"cbAll"_s); }
    void tick(int row);
    int show(fb::RecordSet &set, const QString &key, const std::function<void()> &drive, IntDim &keys, QString &names);

    std::unique_ptr<DmFixture> m_fx;
    std::unique_ptr<TfrmSelRecInHB> m_w;
};

void TestSelRec::init()
{
    m_fx = std::make_unique<DmFixture>();
    m_w = std::make_unique<TfrmSelRecInHB>();
}

void TestSelRec::cleanup()
{
    // The dialog goes before the fixture that owns the record sets it has shown.
    m_w.reset();
    m_fx.reset();
}

// Click on the row's check box, as a person ticks it.
void TestSelRec::tick(int row)
{
    // A click elsewhere on the row would only select it, so the place of the box is worked out
    // from the style. visualItemRect is in viewport coordinates, and the click is therefore sent
    // to the viewport.
    QListWidget *l = list();
    const QRect r = l->visualItemRect(l->item(row));
    QStyleOptionViewItem opt;
    opt.initFrom(l);
    opt.rect = r;
    // Without this feature the style reserves no room for a check box, and the rectangle asked for
    // below would be of no use.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = l->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, l);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, box.center());
}

int TestSelRec::show(fb::RecordSet &set, const QString &key, const std::function<void()> &drive, IntDim &keys,
                     QString &names)
{
    // Queued before ShowSelRec because that call returns only when the dialog has closed; the
    // timer fires inside its event loop.
    QTimer::singleShot(0, m_w.get(), [this, drive] {
        QVERIFY(m_w->isVisible());
        drive();
        // Ends a dialog that `drive` left open, with code 0, which neither button gives.
        if (m_w->isVisible())
            m_w->QDialog::done(0);
    });
    // The shown field and the title are the same for all tests; only the set and the key field
    // vary.
    return m_w->ShowSelRec(set, key, u"StsNm"_s, u"Выбор статусов"_s, keys, names);
}

// How the rows are ticked (row numbers clicked, "all" for cbAll, "space:N" to tick
// row N from the keyboard) and how the dialog is left.
void TestSelRec::choose_data()
{
    QTest::addColumn<QString>("keyField");
    // Row numbers count from 0 and the status keys from 1, so ticking rows 1 and 3 must give the
    // keys 2 and 4.
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("leave");
    QTest::addColumn<int>("result");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("names");

    QTest::newRow("second and fourth, Ok")
        << u"StsID"_s << QStringList{u"1"_s, u"3"_s} << u"ok"_s << 1 << Keys{2, 4} << u"На согласовании, В ремонте"_s;
    // Leaving by Отмена changes only the return code, 2 instead of 1: keys and names are filled
    // from the ticks all the same. Callers have to look at the code before using them.
    QTest::newRow("ticked, then Отмена") << u"StsID"_s << QStringList{u"1"_s, u"3"_s} << u"cancel"_s << 2 << Keys{2, 4}
                                         << u"На согласовании, В ремонте"_s;
    QTest::newRow("ticked, then Escape") << u"StsID"_s << QStringList{u"0"_s} << u"escape"_s << 2 << Keys{1}
                                         << u"Принят"_s;
    QTest::newRow("nothing ticked, Ok") << u"StsID"_s << QStringList{} << u"ok"_s << 1 << Keys{} << QString();
    QTest::newRow("all ticked, Return") << u"StsID"_s << QStringList{u"all"_s} << u"return"_s << 1
                                        << Keys{1, 2, 3, 4, 5, 6, 7}
                                        << u"Принят, На согласовании, Ожидание запчастей, В ремонте, Готово, "
                                           u"Выданные, Без ремонта"_s;
    // The second click on cbAll clears every row again, so nothing may remain in the results.
    QTest::newRow("all, then all off") << u"StsID"_s << QStringList{u"all"_s, u"all"_s} << u"ok"_s << 1 << Keys{}
                                       << QString();
    // Two Down presses from the first row reach row 2, whose key is 3.
    QTest::newRow("ticked from the keyboard")
        << u"StsID"_s << QStringList{u"space:2"_s} << u"ok"_s << 1 << Keys{3} << u"Ожидание запчастей"_s;
    // This key field stands for the position in the set, counted from 1: rows 0 and 6 give 1 and
    // 7.
    QTest::newRow("record numbers as keys")
        << u"!RecNo!"_s << QStringList{u"0"_s, u"6"_s} << u"ok"_s << 1 << Keys{1, 7} << u"Принят, Без ремонта"_s;
}

void TestSelRec::choose()
{
    QFETCH(QString, keyField);
    QFETCH(QStringList, ticks);
    QFETCH(QString, leave);
    QFETCH(int, result);
    QFETCH(Keys, keys);
    QFETCH(QString, names);

    fb::RecordSet &sts = m_fx->dm->tbDvcSts;
    // Starting values that no case expects, so a result that the dialog failed to overwrite shows
    // up in the comparison.
    IntDim gotKeys{99};
    QString gotNames = u"old"_s;
    const int got = show(
        sts, keyField,
        [&] {
            QCOMPARE(list()->count(), 7);
            QCOMPARE(list()->item(0)->text(), u"Принят"_s);
            for (const QString &t : ticks) {
                if (t == u"all"_s) {
                    // A check box reacts to clicks on its indicator and label, so the click goes
                    // near the left edge and not to the centre of a possibly much wider control.
                    QTest::mouseClick(all(), Qt::LeftButton, {}, QPoint(6, all()->height() / 2));
                } else if (t.startsWith(u"space:"_s)) {
                    list()->setFocus();
                    // The number follows the six characters of "space:"; "space:2" presses Down
                    // twice, and Space then ticks the row.
                    for (int i = 0; i < t.mid(6).toInt(); ++i)
                        QTest::keyClick(list(), Qt::Key_Down);
                    QTest::keyClick(list(), Qt::Key_Space);
                } else {
                    tick(t.toInt());
                }
            }
            if (leave == u"ok"_s)
                QTest::mouseClick(m_w->findChild<QPushButton *>(u"BitBtn1"_s), Qt::LeftButton);
            else if (leave == u"cancel"_s)
                QTest::mouseClick(m_w->findChild<QPushButton *>(u"BitBtn2"_s), Qt::LeftButton);
            else if (leave == u"escape"_s)
                QTest::keyClick(list(), Qt::Key_Escape);
            else
                QTest::keyClick(list(), Qt::Key_Return);
        },
        gotKeys, gotNames);

    QCOMPARE(got, result);
    QCOMPARE(Keys(gotKeys.begin(), gotKeys.end()), keys);
    QCOMPARE(gotNames, names);
    QVERIFY(sts.eof()); // left after its last record
}

void TestSelRec::cbAllUntickedAtEveryOpening()
{
    fb::RecordSet &sts = m_fx->dm->tbDvcSts;
    IntDim keys;
    QString names;
    // Nothing in this lambda closes the dialog, so `show` ends it by force. All seven keys must
    // arrive even so, which proves that the ticks were set before the second opening.
    show(
        sts, u"StsID"_s, [&] { QTest::mouseClick(all(), Qt::LeftButton, {}, QPoint(6, all()->height() / 2)); }, keys,
        names);
    QCOMPARE(keys.size(), size_t(7));
    show(
        sts, u"StsID"_s,
        [&] {
            // It is the same dialog object, so both the box and the rows have to be reset by the
            // opening itself.
            QVERIFY(!all()->isChecked());
            for (int i = 0; i < list()->count(); ++i)
                QCOMPARE(list()->item(i)->checkState(), Qt::Unchecked);
            QTest::mouseClick(m_w->findChild<QPushButton *>(u"BitBtn1"_s), Qt::LeftButton);
        },
        keys, names);
    // `keys` still held seven entries from the first opening; Ok without ticks must empty it.
    QVERIFY(keys.empty());
}

void TestSelRec::emptySet()
{
    fb::RecordSet &sts = m_fx->dm->tbDvcSts;
    // The statuses have keys 1 to 7, so this filter hides every record while the set stays open.
    // It needs no undoing, as the fixture is rebuilt for the next test.
    sts.setFilterText(u"StsID = 0"_s);
    sts.setFiltered(true);
    // Filled in advance to show that the dialog clears both results even when there is nothing to
    // list.
    IntDim keys{5};
    QString names = u"x"_s;
    const int got = show(
        sts, u"StsID"_s,
        [&] {
            QCOMPARE(list()->count(), 0);
            // Ticking cbAll over an empty list must add nothing, and Ok still counts as a
            // confirmed choice with code 1.
            QTest::mouseClick(all(), Qt::LeftButton, {}, QPoint(6, all()->height() / 2));
            QTest::mouseClick(m_w->findChild<QPushButton *>(u"BitBtn1"_s), Qt::LeftButton);
        },
        keys, names);
    QCOMPARE(got, 1);
    QVERIFY(keys.empty());
    QVERIFY(names.isEmpty());
}

QTEST_MAIN(TestSelRec)
#include "tst_selrec.moc"
