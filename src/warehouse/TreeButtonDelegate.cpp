/*
 * Draws a push button at the right edge of a cell in the view's current row and turns a left click
 * on it into a signal. Painting and mouse handling share the same rectangle and current-row test,
 * so a press counts only where a button is drawn. The pressed flag links press to release and also
 * gives the sunken look.
 */
#include "warehouse/TreeButtonDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

QRect TreeButtonDelegate::buttonRect(const QRect &cell)
{
    // At most 22 wide: a cell 30 high whose right edge is 99 gets a button from 78 to 99.
    const int w = std::min(cell.height(), 22);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

bool TreeButtonDelegate::isCurrentRow(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Only rows are compared, so the button stays while the current cell is in another column.
    return view && view->currentIndex().isValid() && view->currentIndex().row() == index.row();
}

void TreeButtonDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!isCurrentRow(option, index)) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    // The text stays clear of the button.
    QStyleOptionViewItem textOpt = option;
    const QRect button = buttonRect(option.rect);
    textOpt.rect.setRight(button.left() - 1);
    QStyledItemDelegate::paint(p, textOpt, index);

    QStyleOptionButton b;
    b.rect = button;
    b.text = QStringLiteral("…");
    b.state = QStyle::State_Enabled | (m_pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    b.palette = option.palette;
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &b, p, w);
}

bool TreeButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
        const auto *me = static_cast<QMouseEvent *>(event);
        const bool onButton =
            me->button() == Qt::LeftButton && buttonRect(option.rect).contains(me->position().toPoint());
        if (type == QEvent::MouseButtonPress) {
            // A press on another row first makes that row current; its button counts from then on.
            m_pressed = onButton && isCurrentRow(option, index);
            return false;
        }
        // A click needs press and release both on the button. The flag drops before the signal, so
        // repaints while a receiver runs show the button raised.
        if (type == QEvent::MouseButtonRelease && m_pressed) {
            m_pressed = false;
            if (onButton) {
                Q_EMIT buttonClicked();
                return true;
            }
        }
        // The release after a double click finds the flag already cleared and emits nothing.
        if (type == QEvent::MouseButtonDblClick && onButton)
            return true; // the second click of a double click is no second request
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
