#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "platform/dataset/RecordSet.h"
#include "refbooks/BookDescs.h"
#include "refbooks/TreeRuleSkips.h"

namespace Ui {
class TfrmTreeHB;
}
namespace fb {
class Connection;
class Dialogs;
class ImgLst;
class RecordSetModel;
class GridCellEditor;
} // namespace fb
class QAction;
class QCompleter;
class QMenu;
class QTreeWidgetItem;

// The window of the books kept in folders (works, materials): a tree of folders on
// the left, the rows of the selected folder in a grid on the right. The caller hands
// the book's description (the table and its key, parent, name and folder-mark
// columns, the grid's fields) and the record set of the same table; every opening
// rebuilds tree, columns and menus. Created once and reused.
class TfrmTreeHB : public QDialog {
    Q_OBJECT

public:
    TfrmTreeHB(fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent = nullptr);
    ~TfrmTreeHB() override;

    // Shows DataSet (open) modally. CurrentID < 0: edit mode, the result is -1;
    // otherwise pick mode: the picked item's id, 0 when nothing was picked.
    // Changed, when given, receives 1 when the book was changed, else 0.
    int ShowTreeHB(fb::Connection &Connection, fb::RecordSet &DataSet, const BookDesc &book, int CurrentID,
                   int *Changed = nullptr);
    // The same over the data module's set of the book.
    int ShowTreeHB(TDM &dm, const BookDesc &book, int CurrentID, int *Changed = nullptr);

    // Every way of closing goes through here: pending work of the grid is posted first.
    void done(int r) override;

    // What the grid reads when a folder is shown: the rows of one folder, its id bound
    // to :pid. The names must be the store's own (the window checks them first).
    static QString folderRowsSql(const QString &TableName, const QString &ParentField);

    // The skips of the record-set rules waiting for the window's own steps.
    const TreeRuleSkips &ruleSkips() const { return m_skips; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // Tree side.
    void tvChange();
    void pmtvPopup(const QPoint &at);
    void miNewNodeClick();
    void miRenNodeClick();
    void miDelNodeClick();
    void btUpClick();
    void btShowtvClick();
    void btCancelClick();
    // Grid side.
    void btAddClick();
    void btDelClick();
    void dbgDblClick();
    void btOkClick();
    void dbgColEnter();
    void dbgTitleClick(int column);
    void lbFindClick();
    void SelectFindColumn(QAction *item);
    void ToggleColumn(bool checked);

private:
    // The book's own rules, which the window's rules on the grid's set call in the end.
    struct Saved {
        fb::RecordSet::Handler beforePost, beforeDelete, beforeEdit, afterInsert, afterPost, afterDelete;
    };

    // Opening and closing.
    void checkColumns() const;
    void makeFolderSet(fb::RecordSet &book);
    void installRules();
    void restoreSet();
    void buildColumns(const QStringList &FieldNames, const QStringList &Captions);

    // Tree.
    void BuildTree();
    void fitTreeWidth();
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &text, qint64 id);
    static qint64 nodeId(const QTreeWidgetItem *node);
    QTreeWidgetItem *FindNodeByID(qint64 id, bool select);
    void LocateInitial(int CurrentID);
    void tvCurrentChanged(QTreeWidgetItem *now, QTreeWidgetItem *before);
    bool tvChanging();
    void tvOnAdd(QTreeWidgetItem *node);
    void tvEdited(QTreeWidgetItem *node);
    void editLater(QTreeWidgetItem *node);
    void placeSorted(QTreeWidgetItem *parent, QTreeWidgetItem *node);
    void moveNode(qint64 id, qint64 target);
    bool isInFolder(qint64 id, qint64 folder) const;
    bool PostIfEditing();
    static QString quoted(const QString &ident);

    // Grid.
    void rowBeforePost(fb::RecordSet &set);
    void rowBeforeDelete(fb::RecordSet &set);
    void rowBeforeEdit(fb::RecordSet &set);
    void rowAfterInsert(fb::RecordSet &set);
    void rowAfterChange(fb::RecordSet &set, const fb::RecordSet::Handler &own);
    bool nameColumnSelected() const;
    int rowKind(int row) const;
    void BuildColumnChooser();
    void MarkSortedColumn();
    void lcbFindCloseUp();
    bool isLookupColumn() const;
    void dragStart(int row);
    void tvDragDrop(const QPoint &globalPos);

    std::unique_ptr<Ui::TfrmTreeHB> ui;
    fb::Dialogs &m_dialogs;
    const fb::ImgLst &m_img;
    fb::GridCellEditor *m_cells;
    QMenu *pmtv;
    QAction *miNewNode, *miRenNode, *miDelNode;
    QMenu *pmFind;
    fb::DataSource *dsrc;
    fb::DataSource *ds_lcb;
    fb::RecordSetModel *m_findList;
    QCompleter *m_findCompleter;
    QIcon m_folderIcon, m_openFolderIcon;

    // State of one opening. The grid reads only the folder shown, in a set of its own
    // made like the book's; the book's set (a lookup of other windows) is read again
    // at closing when the window changed the book.
    std::unique_ptr<fb::RecordSet> qrFolder;
    QPointer<fb::RecordSet> m_set; // qrFolder while the window is open
    QPointer<fb::RecordSet> m_book;
    fb::Connection *m_conn = nullptr;
    QString m_table, m_IDField, m_ParentField, m_NameField, m_FolderField;
    QStringList m_fieldNames;
    bool PickMode = false;
    qint64 PickedID = -1;
    int m_changed = 0;
    qint64 m_folder = 0; // the folder the grid shows
    Saved m_saved;
    bool m_treeEvents = false;
    bool m_reverting = false;
    int m_findColumn = -1;
    QString m_findKeyField;
    QVariant m_findKey;
    QPersistentModelIndex m_dblClickAt;
    int m_dragRow = -1; // the grid row being dragged onto the tree, or -1
    TreeRuleSkips m_skips;
};
