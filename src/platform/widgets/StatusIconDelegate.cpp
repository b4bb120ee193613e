#include "platform/widgets/StatusIconDelegate.h"

#include "platform/ui/ImgLst.h"

#include <QApplication>
#include <QPainter>

void IconCellDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Reading the row may run a rule, and a rule may throw; nothing may leave a paint.
    // A value that cannot be read is left out: the cell shows what could be read.
    QStyleOptionViewItem opt = option;
    try {
        initStyleOption(&opt, index);
    } catch (...) {
        opt = option;
        opt.text.clear();
    }
    int pos = -1;
    try {
        pos = m_iconOfRow(index.row());
    } catch (...) {
        pos = -1;
    }
    const QWidget *w = opt.widget;
    const QStyle *style = w ? w->style() : QApplication::style();
    const QString text = opt.text;
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w); // background and selection of the whole cell

    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    if (pos >= 0)
        textRect.setRight(option.rect.right() - 19); // the text stays clear of the icon
    p->save();
    p->setFont(opt.font);
    p->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    p->drawText(textRect, int(opt.displayAlignment),
                opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    p->restore();
    if (pos >= 0)
        m_img.icon(pos).paint(p, QRect(option.rect.right() - 18, option.rect.top() + 1, 16, 16));
}
