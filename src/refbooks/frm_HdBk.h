#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "refbooks/BookDescs.h"

namespace Ui {
class TfrmHdBk;
}
namespace fb {
class DataSource;
class Dialogs;
class ImgLst;
class RecordSet;
class RecordSetModel;
class GridCellEditor;
} // namespace fb
class QAction;
class QCompleter;
class QMenu;

// The window of every flat reference book. A caller hands it a record set and the
// book's description (the fields to show with their titles, a caption, the key and
// result fields); the grid and the quick-find menu are built from that at every
// opening. In pick mode the window picks a row (OK, "Отмена"); in edit mode it only
// edits the book.
// Created once and reused; nothing of one opening is kept for the next.
class TfrmHdBk : public QDialog {
    Q_OBJECT

public:
    TfrmHdBk(fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent = nullptr);
    ~TfrmHdBk() override;

    // Shows DataSet (open, owned by the caller) modally. Every entry of book.fields
    // must be a field of DataSet; book.captions[i] titles column i. Returns, in pick
    // mode after OK or a double click, the value of book.resultField in the current
    // row; the integer 0 otherwise (edit mode, "Отмена", the close box, a null value).
    // After a pick the set stands on the chosen row.
    QVariant ShowHdBk(fb::RecordSet &DataSet, const BookDesc &book, BookMode mode);
    // The same over the data module's set of the book.
    QVariant ShowHdBk(TDM &dm, const BookDesc &book, BookMode mode);

    // Every way of closing goes through here: pending work of the book is posted first.
    void done(int r) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void btAddClick();
    void btDelClick();
    void dbgDblClick();
    void btOkClick();
    void btCancelClick();
    void lbFindClick();
    void lcbFindCloseUp();
    void SelectFindColumn(QAction *item);

private:
    bool FormClose();
    void bindGrid(fb::RecordSet &set);
    int defaultWidth(const fb::RecordSet &set, const QString &field) const;
    bool isLookupColumn() const;

    std::unique_ptr<Ui::TfrmHdBk> ui;
    fb::Dialogs &m_dialogs;
    fb::GridCellEditor *m_cells;
    QMenu *pmFind;
    fb::DataSource *DtSourc;
    fb::DataSource *ds_lcb;
    fb::RecordSetModel *m_findList;
    QCompleter *m_findCompleter;

    // State of one opening.
    QPointer<fb::RecordSet> m_set;
    bool Picked = false;
    QStringList m_fieldNames;
    QString m_IDField;
    QString m_ResultField;
    int m_findColumn = -1;
    QString m_findKeyField; // key of the quick-find list
    QVariant m_findKey;     // the key chosen in it
    QPersistentModelIndex m_dblClickAt;
};
