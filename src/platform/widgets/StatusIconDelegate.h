#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace fb {
class ImgLst;
}

// Draws a cell in the ordinary way and then, at its right end, the icon the
// row's value asks for (none for -1).
class IconCellDelegate : public QStyledItemDelegate {
public:
    IconCellDelegate(const fb::ImgLst &img, std::function<int(int row)> iconOfRow, QObject *parent = nullptr)
        : QStyledItemDelegate(parent), m_img(img), m_iconOfRow(std::move(iconOfRow))
    {
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const fb::ImgLst &m_img;
    std::function<int(int)> m_iconOfRow;
};
