#pragma once

#include <QObject>
#include <QPointer>
#include <QToolButton>

namespace fb {
class DBGrid;
}

// A small button over one column's cell of a grid's current row: the way into a
// picker for a column the in-place editor does not type into (a looked-up name).
// Alt+Down, F4 and a double click on that column's cell press it as well.
class GridCellButton : public QObject {
    Q_OBJECT
public:
    enum class Look { Ellipsis, DropDown };

    GridCellButton(fb::DBGrid &grid, int column, Look look, const QString &objectName);

    QToolButton *button() const { return m_button; }
    int column() const { return m_column; }

Q_SIGNALS:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();
    void place();
    bool onOwnColumn() const;

    fb::DBGrid &m_grid;
    QObject *m_viewport;
    int m_column;
    QPointer<QToolButton> m_button;
    bool m_scheduled = false;
};
