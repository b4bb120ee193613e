#pragma once

#include "platform/widgets/DBGrid.h"

#include <QIcon>
#include <functional>

// The item grid of the tree book: a data grid whose first column shows a folder or
// an item picture, and whose sorted column is shaded and carries the sort arrow in its title.
class TTreeHBGrid : public fb::DBGrid {
    Q_OBJECT
public:
    explicit TTreeHBGrid(QWidget *parent = nullptr);

    // What a row is: -1 unknown (no mark), 0 an item, 1 a folder.
    std::function<int(int row)> rowKind;
    void setIcons(const QIcon &folder, const QIcon &item);
    // The column painted as sorted, or -1.
    void setSortedColumn(int col);
    int sortedColumn() const { return m_sorted; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QIcon m_folder, m_item;
    int m_sorted = -1;
};
