#pragma once
// Driving shown windows as a person does (keys into whatever has the focus, clicks
// on cells and buttons) and checking what a person would see afterwards.

#include "TestStore.h"

#include "platform/dataset/RecordSet.h"
#include "platform/ui/Dialogs.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/GridCellEditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <random>

namespace gui {

// The widget that takes the keys of `w`'s window.
inline QWidget *keyTarget(QWidget *w)
{
    QWidget *f = w->window()->focusWidget();
    return f ? f : w;
}

// One key, pressed and released where the focus is.
inline void press(QWidget *w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(keyTarget(w), key, mods);
}

// Text of any script, one key at a time (QTest::keyClicks knows Latin-1 only);
// capitals come with Shift held, as from a keyboard.
inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::sendKeyEvent(QTest::Click, keyTarget(w), Qt::Key_unknown, QString(c), mods);
    }
}

inline QPoint cellCentre(const fb::DBGrid *g, int row, int col = 0)
{
    return g->visualRect(g->model()->index(row, col)).center();
}

inline void clickCell(fb::DBGrid *g, int row, int col = 0, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mouseClick(g->viewport(), Qt::LeftButton, mods, cellCentre(g, row, col));
}

inline void doubleClickCell(fb::DBGrid *g, int row, int col = 0)
{
    const QPoint at = cellCentre(g, row, col);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
}

// The open cell editor of a grid, or null.
inline QLineEdit *cellEditor(const fb::DBGrid *g)
{
    fb::GridCellEditor *e = g->cellEditor();
    return e && e->isOpen() && e->editor()->isVisible() ? e->editor() : nullptr;
}

// Texts of one column as the grid draws them.
inline QStringList columnTexts(const fb::DBGrid *g, int col)
{
    QStringList out;
    for (int r = 0; r < g->model()->rowCount(); ++r) {
        const QModelIndex i = g->model()->index(r, col);
        out << (g->cellEditor() ? g->cellEditor()->cellText(i) : i.data().toString());
    }
    return out;
}

// Empty when the grid highlights exactly the set's current row (nothing on an
// empty set) and shows as many rows as the set has; otherwise what is wrong.
inline QString highlightProblem(const fb::DBGrid *g)
{
    const fb::RecordSet *s = g->recordSet();
    if (!s || !s->isOpen())
        return {};
    if (g->model()->rowCount() != s->recordCount())
        return QStringLiteral("grid shows %1 rows, set has %2").arg(g->model()->rowCount()).arg(s->recordCount());
    const QModelIndexList sel = g->selectionModel()->selectedRows();
    const int cur = s->recNo() - 1;
    if (cur < 0)
        return sel.isEmpty() ? QString() : QStringLiteral("a row is highlighted in an empty set");
    if (sel.size() != 1 || sel.front().row() != cur)
        return QStringLiteral("highlighted %1, current %2").arg(sel.isEmpty() ? -1 : sel.front().row()).arg(cur);
    if (g->currentIndex().row() != cur)
        return QStringLiteral("grid's current row %1, set's %2").arg(g->currentIndex().row()).arg(cur);
    return {};
}

// Empty when the store file passes its integrity and foreign-key checks.
inline QString storeProblem(const TestStore &store)
{
    const QString integrity = store.scalar(QStringLiteral("PRAGMA integrity_check"));
    if (integrity != QLatin1String("ok"))
        return QStringLiteral("integrity: ") + integrity;
    const QString fk = store.scalar(QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check"));
    if (fk != QLatin1String("0"))
        return QStringLiteral("%1 foreign-key violations").arg(fk);
    return {};
}

// Dialogs that answer every message and input box at random, from a fixed seed.
class RandomDialogs : public fb::Dialogs {
public:
    explicit RandomDialogs(std::mt19937 &rng) : m_rng(rng) {}
    fb::MsgResult messageBox(fb::MsgKind, const QString &text, fb::MsgButtons buttons, const QString &) override
    {
        m_texts << text;
        if (buttons == fb::MsgButtons::Ok)
            return fb::MsgResult::Ok;
        return m_rng() % 2 ? fb::MsgResult::Yes : fb::MsgResult::No;
    }
    bool inputQuery(const QString &, const QString &, QString &value) override
    {
        static const QStringList answers = {QStringLiteral("Сумка"), QStringLiteral("B"), QStringLiteral("<x>"),
                                            QString(), QStringLiteral("Кабель USB")};
        value = answers[int(m_rng() % answers.size())];
        return m_rng() % 3 != 0;
    }
    const QStringList &texts() const { return m_texts; }

private:
    std::mt19937 &m_rng;
    QStringList m_texts;
};

// A bounded run of random keys and clicks on a window's own controls. After every
// step the caller's check runs; the first problem it reports stops the run.
class Monkey {
public:
    Monkey(std::mt19937 &rng, QWidget *window) : m_rng(rng), m_window(window) {}

    // Controls the monkey may click; grids get clicks on their cells (and beside them).
    void addTarget(QWidget *w) { m_targets.append(w); }
    void setCheck(std::function<QString()> check) { m_check = std::move(check); }

    // Runs up to `steps` steps while the window is shown; returns the first problem, or empty.
    QString run(int steps, int *done = nullptr)
    {
        // A menu or modal window opened by a click is closed again, as a person would.
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget *p = QApplication::activePopupWidget())
                p->close();
        });
        closer.start();
        for (int i = 0; i < steps; ++i) {
            if (!m_window || !m_window->isVisible())
                return {};
            const QString what = step();
            QCoreApplication::processEvents();
            if (QWidget *p = QApplication::activePopupWidget())
                p->close();
            if (done)
                ++*done;
            const QString problem = m_check ? m_check() : QString();
            if (!problem.isEmpty())
                return QStringLiteral("step %1 (%2): %3").arg(i).arg(what, problem);
        }
        return {};
    }

private:
    int pick(int n) { return n <= 0 ? 0 : int(m_rng() % unsigned(n)); }

    QString step()
    {
        static const Qt::Key keys[] = {
            Qt::Key_Escape, Qt::Key_Return,   Qt::Key_Tab,   Qt::Key_Backtab, Qt::Key_Up,       Qt::Key_Down,
            Qt::Key_Left,   Qt::Key_Right,    Qt::Key_F2,    Qt::Key_Insert,  Qt::Key_Delete,   Qt::Key_Home,
            Qt::Key_End,    Qt::Key_PageDown, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Backspace};
        static const QStringList words = {QStringLiteral("a"),          QStringLiteral("Z"), QStringLiteral("Ж"),
                                          QStringLiteral("я"),          QStringLiteral("7"), QStringLiteral("<b>"),
                                          QStringLiteral("Иванов И.И.")};
        const int kind = pick(10);
        if (kind < 4 || m_targets.isEmpty()) {
            const Qt::Key k = keys[pick(int(std::size(keys)))];
            Qt::KeyboardModifiers mods = Qt::NoModifier;
            if (k == Qt::Key_Tab && pick(3) == 0)
                mods = Qt::ShiftModifier;
            press(m_window, k, mods);
            return QStringLiteral("key %1").arg(QKeySequence(k | mods).toString());
        }
        if (kind < 6) {
            const QString &w = words[pick(int(words.size()))];
            typeText(m_window, w);
            return QStringLiteral("type %1").arg(w);
        }
        if (kind == 6) {
            press(m_window, Qt::Key_A, Qt::ControlModifier);
            return QStringLiteral("Ctrl+A");
        }
        QWidget *t = m_targets[pick(int(m_targets.size()))];
        if (!t || !t->isVisible() || !t->isEnabled())
            return QStringLiteral("nothing");
        if (auto *g = qobject_cast<fb::DBGrid *>(t)) {
            const int rows = g->model()->rowCount();
            const int cols = g->model()->columnCount();
            if (rows == 0 || pick(8) == 0) {
                QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(5, g->viewport()->height() - 3));
                return QStringLiteral("click beside the rows of %1").arg(g->objectName());
            }
            const int r = pick(rows), c = pick(cols);
            if (pick(5) == 0) {
                doubleClickCell(g, r, c);
                return QStringLiteral("double click %1 %2,%3").arg(g->objectName()).arg(r).arg(c);
            }
            clickCell(g, r, c, pick(6) == 0 ? Qt::ControlModifier : Qt::NoModifier);
            return QStringLiteral("click %1 %2,%3").arg(g->objectName()).arg(r).arg(c);
        }
        if (auto *tabs = qobject_cast<QTabBar *>(t)) {
            const int i = pick(tabs->count());
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            return QStringLiteral("tab %1").arg(i);
        }
        if (auto *box = qobject_cast<QCheckBox *>(t)) {
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            return QStringLiteral("click %1").arg(box->objectName());
        }
        if (auto *combo = qobject_cast<QComboBox *>(t)) {
            combo->setFocus(Qt::MouseFocusReason);
            press(combo, pick(2) ? Qt::Key_Down : Qt::Key_Up);
            return QStringLiteral("arrow in %1").arg(combo->objectName());
        }
        QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
        return QStringLiteral("click %1").arg(t->objectName());
    }

    std::mt19937 &m_rng;
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_targets;
    std::function<QString()> m_check;
};

} // namespace gui
