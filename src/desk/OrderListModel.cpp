/*
 * Shows found orders as a flat table with the columns its creator chose, and paints the matched
 * part of a cell highlighted. setOrders() replaces the whole list; data() turns a view column into
 * a Col through m_cols and answers from the order of that row. For the matched cell MatchRole
 * carries a QPoint whose x is the start and y the length, counted in the displayed text.
 * TMatchDelegate reads that point and draws the text in three pieces, so the displayed text and
 * the offsets must change together.
 */
#include "desk/OrderListModel.h"

#include "platform/dataset/Money.h"
#include "platform/ui/ImgLst.h"

#include <QApplication>
#include <QDate>
#include <QPainter>

using Col = TOrderListModel::Col;
using Match = TOrderFind::Match;

TOrderListModel::TOrderListModel(const fb::ImgLst &img, std::vector<Col> cols, QObject *parent)
    : QAbstractTableModel(parent), m_img(img), m_cols(std::move(cols))
{
}

// The reset makes views drop their old indexes and current row. Pointers obtained from order() go
// stale here as well, since they point into the replaced vector.
void TOrderListModel::setOrders(std::vector<TOrderFind::Order> orders)
{
    beginResetModel();
    m_orders = std::move(orders);
    endResetModel();
}

const TOrderFind::Order *TOrderListModel::order(int row) const
{
    // A row of -1, as an invalid index has, gives null, so callers may pass an index's row
    // unchecked but must test the result.
    return row >= 0 && size_t(row) < m_orders.size() ? &m_orders[size_t(row)] : nullptr;
}

int TOrderListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children, which keeps a tree view from nesting the list inside each
    // row.
    return parent.isValid() ? 0 : int(m_orders.size());
}

int TOrderListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cols.size());
}

QString TOrderListModel::dateText(const QString &stored)
{
    // Only the first ten characters are parsed, so a time behind the date is dropped: "2001-02-03
    // 04:05:06" shows as "03.02.2001". Text that is no such date is shown as stored.
    const QDate d = QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : stored;
}

QString TOrderListModel::text(const TOrderFind::Order &o, Col c) const
{
    switch (c) {
    case Col::Dt:
        return dateText(o.dt);
    case Col::N:
        return o.n;
    case Col::Sts:
        return o.stsNm;
    case Col::Device:
        return o.device;
    case Col::SN:
        return o.sn;
    case Col::Client:
        return o.client;
    case Col::Phone:
        return o.phone;
    case Col::Works:
        return o.works;
    case Col::Sum:
        return fb::Money::fromRaw(o.sumRaw).toText();
    }
    return {};
}

namespace {

// Names the column whose text the match offsets refer to. An e-mail has no column of its own, so
// data() handles it apart, in the client's cell.
Col columnOf(Match m)
{
    switch (m) {
    case Match::Number:
        return Col::N;
    case Match::Phone:
        return Col::Phone;
    case Match::Serial:
        return Col::SN;
    case Match::Client:
        return Col::Client;
    case Match::Model:
        return Col::Device;
    case Match::Email:
    case Match::None:
        break;
    }
    return Col::Works; // a column the search list does not show
}

} // namespace

QVariant TOrderListModel::data(const QModelIndex &index, int role) const
{
    const TOrderFind::Order *o = order(index.row());
    if (!o || index.column() < 0 || index.column() >= int(m_cols.size()))
        return {};
    // The view's column number is only a position in m_cols; everything below decides by the Col,
    // so it holds for any choice and order of columns.
    const Col c = m_cols[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        // The e-mail shows in the client's cell when it is what matched.
        if (c == Col::Client && o->match == Match::Email)
            return o->client.isEmpty() ? o->email : o->client + QStringLiteral(", ") + o->email;
        return text(*o, c);
    case Qt::ToolTipRole:
        if (c == Col::Works || c == Col::Device || c == Col::Client)
            return text(*o, c);
        return {};
    case Qt::DecorationRole:
        if (c == Col::Sts) {
            const int pos = fb::ImgLst::statusIcon(o->sts);
            // A negative position means the status has no icon, and the cell shows its text alone.
            return pos < 0 ? QVariant() : QVariant(m_img.icon(pos));
        }
        return {};
    case Qt::TextAlignmentRole:
        if (c == Col::Sum)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case MatchRole:
        if (o->len > 0 && c == columnOf(o->match))
            return QPoint(o->from, o->len);
        // Shifts the match past the client's name and the two characters of ", " that DisplayRole
        // puts before the e-mail: with a name of 6 characters, offset 3 becomes 11. Without a name
        // the e-mail stands alone and the offset stays. A different separator there needs a
        // different 2 here.
        if (o->len > 0 && c == Col::Client && o->match == Match::Email)
            return QPoint(int(o->client.isEmpty() ? 0 : o->client.size() + 2) + o->from, o->len);
        return {};
    default:
        return {};
    }
}

QVariant TOrderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(m_cols.size()))
        return {};
    switch (m_cols[size_t(section)]) {
    case Col::Dt:
        return QStringLiteral("Дата");
    case Col::N:
        return QStringLiteral("№");
    case Col::Sts:
        return QStringLiteral("Статус");
    case Col::Device:
        return QStringLiteral("Устройство");
    case Col::SN:
        return QStringLiteral("Сер. №");
    case Col::Client:
        return QStringLiteral("Клиент");
    case Col::Phone:
        return QStringLiteral("Тел.");
    case Col::Works:
        return QStringLiteral("Работы");
    case Col::Sum:
        return QStringLiteral("Сумма");
    }
    return {};
}

void TMatchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Where the model returns nothing for the role, the conversion gives (0, 0); the zero length
    // then leads to ordinary painting.
    const QPoint match = index.data(TOrderListModel::MatchRole).toPoint();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Offsets that do not fit the text also fall back to ordinary painting: start 7 with length 4
    // ends at 11, beyond a text of 10 characters.
    if (match.y() <= 0 || match.x() < 0 || match.x() + match.y() > text.size()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // With the text removed, the style draws only the rest of the item, such as background,
    // selection and icon; otherwise the text would appear twice.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The same margin Qt's common style leaves beside item text, so that highlighted and ordinary
    // rows line up.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QFontMetrics fm(opt.font);
    // Start 2 and length 3 split "ABCDEF" into "AB", "CDE" and "F".
    const QString before = text.left(match.x()), found = text.mid(match.x(), match.y()),
                  after = text.mid(match.x() + match.y());
    // The view uses the same painter for other cells, so the clip, font and pen set here must be
    // undone at the end.
    painter->save();
    // The pieces are drawn without an ellipsis; the clip cuts a long text at the cell's edge.
    painter->setClipRect(r);
    painter->setFont(opt.font);
    int x = r.left();
    // Centres one line of text: in a cell 24 high, a font height of 16 leaves 4 above it.
    const int base = r.top() + (r.height() - fm.height()) / 2;
    // Each call moves x on by the width it drew, so the pieces must be drawn from left to right.
    auto piece = [&](const QString &s, bool marked) {
        const int w = fm.horizontalAdvance(s);
        const QRect box(x, base, w, fm.height());
        if (marked) {
            // The mark reaches one pixel past the text on both sides. Its ink is fixed as well as
            // its fill, so the found part looks the same in a selected row.
            painter->fillRect(box.adjusted(-1, 0, 1, 0), QColor(0xff, 0xd5, 0x4f));
            painter->setPen(QColor(0x21, 0x21, 0x21));
        } else {
            painter->setPen(ink);
        }
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
        x += w;
    };
    piece(before, false);
    piece(found, true);
    piece(after, false);
    painter->restore();
}
