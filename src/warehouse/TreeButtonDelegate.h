#pragma once

#include <QStyledItemDelegate>

// A cell that picks its value from a book: the current row's cell shows a small
// "..." button at its right end, and a click on it is reported.
class TreeButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    static QRect buttonRect(const QRect &cell);

Q_SIGNALS:
    void buttonClicked();

private:
    bool isCurrentRow(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    bool m_pressed = false;
};
