#pragma once

#include "store/OrderFind.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

namespace fb {
class ImgLst;
}

// Found orders as rows of a list: the search's drop-down and the card's history show
// them. The rows are plain values read once; the model runs no SQL.
class TOrderListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Col { Dt, N, Sts, Device, SN, Client, Phone, Works, Sum };
    // The part of a cell's text to highlight, as a QPoint(from, length).
    static constexpr int MatchRole = Qt::UserRole + 1;

    TOrderListModel(const fb::ImgLst &img, std::vector<Col> cols, QObject *parent = nullptr);

    void setOrders(std::vector<TOrderFind::Order> orders);
    const std::vector<TOrderFind::Order> &orders() const { return m_orders; }
    const TOrderFind::Order *order(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString dateText(const QString &stored);

private:
    QString text(const TOrderFind::Order &o, Col c) const;
    const fb::ImgLst &m_img;
    std::vector<Col> m_cols;
    std::vector<TOrderFind::Order> m_orders;
};

// Draws a cell with the part of its text that matched on a marker colour.
class TMatchDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
