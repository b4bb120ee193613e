/*
 * Keeps a tool button on one column's cell in the record set's current row and turns keys and
 * double clicks into the same clicked signal. Changes of the model, selection, header, scroll bars
 * and size all go to schedule(), which merges them into one later place(). The row comes from the
 * record set, while the keys look at the view's current column. The grid needs its model and
 * selection model before the constructor runs, because they are connected there once.
 */
#include "desk/GridCellButton.h"

#include "platform/dataset/RecordSet.h"
#include "platform/widgets/DBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

GridCellButton::GridCellButton(fb::DBGrid &grid, int column, Look look, const QString &objectName)
    : QObject(&grid), m_grid(grid), m_viewport(grid.viewport()), m_column(column)
{
    setObjectName(objectName);
    m_button = new QToolButton(grid.viewport());
    m_button->setObjectName(objectName);
    m_button->setFocusPolicy(Qt::NoFocus); // the grid keeps the keys, and any cell being typed stays open
    m_button->setCursor(Qt::ArrowCursor);
    if (look == Look::DropDown)
        m_button->setArrowType(Qt::DownArrow);
    else
        m_button->setText(QStringLiteral("…"));
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, &GridCellButton::clicked);

    // Filters run newest first: the keys that press the button are seen before the cell editor's.
    grid.installEventFilter(this);
    // Both objects are watched because keys arrive at the grid itself, mouse events at its
    // viewport.
    grid.viewport()->installEventFilter(this);
    QAbstractItemModel *model = grid.model();
    connect(model, &QAbstractItemModel::modelReset, this, &GridCellButton::schedule);
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridCellButton::schedule);
    connect(model, &QAbstractItemModel::rowsInserted, this, &GridCellButton::schedule);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GridCellButton::schedule);
    connect(model, &QAbstractItemModel::dataChanged, this, &GridCellButton::schedule);
    connect(grid.selectionModel(), &QItemSelectionModel::currentChanged, this, &GridCellButton::schedule);
    connect(grid.horizontalHeader(), &QHeaderView::sectionResized, this, &GridCellButton::schedule);
    connect(grid.horizontalHeader(), &QHeaderView::sectionMoved, this, &GridCellButton::schedule);
    connect(grid.horizontalScrollBar(), &QScrollBar::valueChanged, this, &GridCellButton::schedule);
    connect(grid.verticalScrollBar(), &QScrollBar::valueChanged, this, &GridCellButton::schedule);
}

// Placed once the view has settled its own geometry after whatever moved it.
void GridCellButton::schedule()
{
    // A burst of signals, such as a reset followed by a scroll, leads to a single placement.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A zero timer fires when control is back in the event loop. With this object as its context,
    // the call is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        place();
    });
}

void GridCellButton::place()
{
    // The button is the viewport's child and may be deleted with it; the QPointer is then null.
    if (!m_button)
        return;
    const fb::RecordSet *s = m_grid.recordSet();
    // recNo() counts from 1 and model rows from 0, so record 3 is row 2; with no open set the row
    // is -1 and the button hides.
    const int row = s && s->isOpen() ? s->recNo() - 1 : -1;
    const QRect cell = row >= 0 && row < m_grid.model()->rowCount()
                           ? m_grid.visualRect(m_grid.model()->index(row, m_column))
                           : QRect();
    if (!cell.isValid() || m_grid.isColumnHidden(m_column) || !m_grid.viewport()->rect().intersects(cell)) {
        m_button->hide();
        return;
    }
    const int side = cell.height();
    // A square flush with the cell's right edge: a cell from x 100, 80 wide and 20 high, has
    // right() 179, so the button starts at 160 and covers 160 to 179.
    m_button->setGeometry(cell.right() - side + 1, cell.top(), side, side);
    m_button->show();
    m_button->raise();
}

bool GridCellButton::onOwnColumn() const
{
    // The record set must have a current record too, since the view's current column alone does
    // not prove there is a line to fill.
    const fb::RecordSet *s = m_grid.recordSet();
    return s && s->isOpen() && s->recNo() > 0 && m_grid.currentIndex().column() == m_column;
}

bool GridCellButton::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == &m_grid && onOwnColumn()) {
            const auto *k = static_cast<QKeyEvent *>(event);
            if (k->key() == Qt::Key_F4 || (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier))) {
                Q_EMIT clicked();
                // Taking the key here keeps Alt+Down from also moving the grid's current row.
                return true;
            }
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == m_viewport && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const QModelIndex at = m_grid.indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            const fb::RecordSet *s = m_grid.recordSet();
            // Only the record set's current row counts, because a picker fills that record; a
            // double click elsewhere goes on to the grid.
            if (at.isValid() && at.column() == m_column && s && at.row() == s->recNo() - 1) {
                Q_EMIT clicked();
                return true;
            }
        }
        break;
    case QEvent::Resize:
    case QEvent::Show:
        // Only a new placement is asked for; the event itself still reaches its target.
        schedule();
        break;
    default:
        break;
    }
    return false;
}
