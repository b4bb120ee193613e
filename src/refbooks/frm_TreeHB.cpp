#include "refbooks/frm_TreeHB.h"
#include "ui_frm_TreeHB.h"

#include "platform/dataset/RecordSetModel.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/GridCellEditor.h"
#include "platform/widgets/Guard.h"
#include "refbooks/QuickFind.h"
#include "store/frm_DM.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int IdRole = Qt::UserRole;
constexpr int NameRole = Qt::UserRole + 1; // the name as stored, to tell a rename from other changes

// The hourglass for the length of a scope.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};

// A node of the folder tree. Its id and its name as stored live beside the text shown,
// and the folder picture (open while the folder is selected) is given when asked:
// a book of many folders builds its tree without a picture stored in every node.
class FolderNode : public QTreeWidgetItem {
public:
    FolderNode(const QString &text, qint64 id, const QIcon &closed, const QIcon &open)
        : QTreeWidgetItem(UserType), m_id(id), m_stored(text), m_closed(closed), m_opened(open)
    {
        setText(0, text);
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0 && role == IdRole)
            return m_id;
        if (column == 0 && role == NameRole)
            return m_stored;
        if (column == 0 && role == Qt::DecorationRole)
            return m_open ? m_opened : m_closed;
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant &value) override
    {
        if (column == 0 && role == IdRole)
            m_id = value.toLongLong();
        else if (column == 0 && role == NameRole)
            m_stored = value.toString();
        else
            QTreeWidgetItem::setData(column, role, value);
    }

    void setOpen(bool open)
    {
        if (open == m_open)
            return;
        m_open = open;
        emitDataChanged();
    }

private:
    qint64 m_id;
    QString m_stored;
    const QIcon &m_closed;
    const QIcon &m_opened;
    bool m_open = false;
};

void showOpen(QTreeWidgetItem *node, bool open)
{
    if (node && node->type() == QTreeWidgetItem::UserType)
        static_cast<FolderNode *>(node)->setOpen(open);
}

// Whether `node` lies somewhere below `top`.
bool isBelow(const QTreeWidgetItem *node, const QTreeWidgetItem *top)
{
    for (const QTreeWidgetItem *p = node ? node->parent() : nullptr; p; p = p->parent())
        if (p == top)
            return true;
    return false;
}

} // namespace

TfrmTreeHB::TfrmTreeHB(fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmTreeHB>()), m_dialogs(dialogs), m_img(img)
{
    ui->setupUi(this);
    ui->Splitter1->setSizes({169, width() - 169});
    ui->Splitter1->setStretchFactor(1, 1);
    m_folderIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    m_openFolderIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    ui->btAdd->setIcon(img.icon(fb::ImgLst::Add));
    ui->btDel->setIcon(img.icon(fb::ImgLst::Delete));
    ui->btShowtv->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    ui->btUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    ui->btOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->btCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->tv->setIconSize(QSize(16, 16));
    ui->tv->setUniformRowHeights(true);
    ui->tv->installEventFilter(this);
    ui->tv->viewport()->installEventFilter(this);

    makeFindLink(ui->lbFind, ui->lbFind1, this);

    pmtv = new QMenu(this);
    pmtv->setObjectName(u"pmtv"_s);
    miNewNode = pmtv->addAction(img.icon(fb::ImgLst::Add), u"Создать"_s);
    miNewNode->setObjectName(u"miNewNode"_s);
    miRenNode = pmtv->addAction(img.icon(fb::ImgLst::Edit), u"Переименовать"_s);
    miRenNode->setObjectName(u"miRenNode"_s);
    pmtv->addSeparator();
    miDelNode = pmtv->addAction(img.icon(fb::ImgLst::Delete), u"Удалить..."_s);
    miDelNode->setObjectName(u"miDelNode"_s);
    pmtv->addSeparator();
    pmFind = new QMenu(this);
    pmFind->setObjectName(u"pmFind"_s);

    dsrc = new fb::DataSource(nullptr, this);
    dsrc->setObjectName(u"dsrc"_s);
    ds_lcb = new fb::DataSource(nullptr, this);
    ds_lcb->setObjectName(u"ds_lcb"_s);

    TTreeHBGrid *dbg = ui->dbg;
    dbg->setDialogs(&m_dialogs);
    dbg->setIcons(m_folderIcon, style()->standardIcon(QStyle::SP_FileIcon));
    dbg->rowKind = [this](int row) { return rowKind(row); };
    m_cells = new fb::GridCellEditor(*dbg, m_dialogs);
    m_cells->setOpenOnDoubleClick(false); // a double click opens a folder or picks an item
    m_cells->setCancelOnExit(true);
    dbg->setDataSource(dsrc);
    // After the cell editor's, so this window sees the grid's events first.
    dbg->viewport()->installEventFilter(this);
    dbg->installEventFilter(this);

    QComboBox *find = ui->lcbFind;
    const QuickFindList findList = makeQuickFindList(this, ds_lcb, find, this);
    m_findList = findList.model;
    m_findCompleter = findList.completer;

    connect(ui->tv, &QWidget::customContextMenuRequested, this, &TfrmTreeHB::pmtvPopup);
    connect(miNewNode, &QAction::triggered, this, &TfrmTreeHB::miNewNodeClick);
    connect(miRenNode, &QAction::triggered, this, &TfrmTreeHB::miRenNodeClick);
    connect(miDelNode, &QAction::triggered, this, &TfrmTreeHB::miDelNodeClick);
    connect(ui->btUp, &QToolButton::clicked, this, &TfrmTreeHB::btUpClick);
    connect(ui->btShowtv, &QToolButton::clicked, this, &TfrmTreeHB::btShowtvClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &TfrmTreeHB::btCancelClick);
    connect(ui->btOk, &QPushButton::clicked, this, &TfrmTreeHB::btOkClick);
    connect(ui->btAdd, &QToolButton::clicked, this, &TfrmTreeHB::btAddClick);
    connect(ui->btDel, &QToolButton::clicked, this, &TfrmTreeHB::btDelClick);
    connect(dbg->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmTreeHB::dbgTitleClick);
    connect(dbg->selectionModel(), &QItemSelectionModel::currentColumnChanged, this, &TfrmTreeHB::dbgColEnter);
    connect(ui->tv, &QTreeWidget::currentItemChanged, this, &TfrmTreeHB::tvCurrentChanged);
    connect(ui->tv, &QTreeWidget::itemChanged, this, &TfrmTreeHB::tvEdited);
    // The book's row moves only once the grid's open cell is written.
    const auto chosen = [this](int row) {
        takeFoundRow(ds_lcb->dataSet(), m_set, row, isLookupColumn(), m_findKeyField, m_findKey, m_dialogs,
                     [this] { return m_cells->commit(); });
    };
    connectQuickFind(this, find, m_findCompleter, chosen, [this] { lcbFindCloseUp(); });
}

TfrmTreeHB::~TfrmTreeHB() = default;

int TfrmTreeHB::ShowTreeHB(TDM &dm, const BookDesc &book, int CurrentID, int *Changed)
{
    return ShowTreeHB(dm.DB, bookSet(dm, book), book, CurrentID, Changed);
}

int TfrmTreeHB::ShowTreeHB(fb::Connection &Connection, fb::RecordSet &DataSet, const BookDesc &book, int CurrentID,
                           int *Changed)
{
    const QStringList &FieldNames = book.fields;
    const QStringList &Captions = book.captions;
    if (!book.title.isEmpty())
        setWindowTitle(u"Справочник < "_s + book.title + u" >."_s);
    m_changed = 0;
    PickMode = CurrentID >= 0;
    PickedID = PickMode ? 0 : -1;
    m_conn = &Connection;
    m_table = book.table;
    m_IDField = book.idField;
    m_ParentField = book.parentField;
    m_NameField = book.nameField;
    m_FolderField = book.folderField;
    // Names from code still go into SQL text: they must be the store's own.
    checkColumns();

    ui->lbFind->hide();
    ui->lbFind1->hide();
    ui->lcbFind->hide();
    m_fieldNames = FieldNames;
    m_findColumn = -1;
    m_findKey = QVariant();
    ds_lcb->setDataSet(nullptr);
    pmFind->clear();
    m_cells->discard();
    m_dblClickAt = QPersistentModelIndex();
    m_dragRow = -1;
    ui->btShowtv->setChecked(true);
    ui->tv->setVisible(true);

    m_book = &DataSet;
    m_folder = -1;
    auto restore = qScopeGuard([this] { restoreSet(); });
    makeFolderSet(DataSet);
    installRules();

    BuildTree();
    // The splitter shares its width out only once it is laid out on screen.
    QTimer::singleShot(0, this, [this] { fitTreeWidth(); });
    m_treeEvents = true;
    ui->tv->setFocus();
    if (FieldNames.size() == Captions.size()) {
        buildColumns(FieldNames, Captions);
        // A refused value names the column as the user sees it.
        for (int i = 0; i < FieldNames.size(); ++i)
            if (const int f = m_set->fieldIndex(FieldNames[i]); f >= 0)
                m_set->setDisplayLabel(f, Captions[i]);
    }
    LocateInitial(CurrentID);
    // Bound once the folder shown is read and the row found: the grid lays its rows out once.
    dsrc->setDataSet(m_set);
    dbgColEnter();
    ui->dbg->setFocus();
    BuildColumnChooser();
    MarkSortedColumn();
    if (!pmFind->actions().isEmpty()) {
        ui->lbFind->show();
        ui->lbFind1->show();
        ui->lcbFind->show();
        SelectFindColumn(pmFind->actions().constFirst());
    }
    ui->pnlBtn->setVisible(PickMode);
    if (QWidget *main = parentWidget())
        move(main->geometry().center() - rect().center());
    exec();

    if (Changed)
        *Changed = m_changed;
    return int(PickedID);
}

void TfrmTreeHB::checkColumns() const
{
    const QStringList cols = m_conn->tableColumns(m_table);
    for (const QString &c : {m_IDField, m_ParentField, m_NameField, m_FolderField})
        if (!cols.contains(c, Qt::CaseInsensitive))
            throw fb::DbError(u"Справочник: в таблице «%1» нет колонки «%2»."_s.arg(m_table, c));
}

QString TfrmTreeHB::quoted(const QString &ident)
{
    return u'"' + QString(ident).replace(u'"', u"\"\""_s) + u'"';
}

QString TfrmTreeHB::folderRowsSql(const QString &TableName, const QString &ParentField)
{
    return u"SELECT * FROM %1 WHERE %2 = :pid"_s.arg(quoted(TableName), quoted(ParentField));
}

// The grid's set: the book's fields and rules over the rows of one folder, written
// back to the book's table. It opens when the first folder is shown.
void TfrmTreeHB::makeFolderSet(fb::RecordSet &book)
{
    auto set = std::make_unique<fb::RecordSet>(*m_conn, book.name());
    set->setSql(folderRowsSql(m_table, m_ParentField));
    set->setUpdateTable(book.tableName());
    set->setReadOnly(book.isReadOnly());
    for (int i = 0; i < book.fieldCount(); ++i)
        set->addField(book.field(i));
    set->beforeInsert = book.beforeInsert;
    set->afterInsert = book.afterInsert;
    set->beforeEdit = book.beforeEdit;
    set->afterEdit = book.afterEdit;
    set->beforePost = book.beforePost;
    set->afterPost = book.afterPost;
    set->beforeCancel = book.beforeCancel;
    set->afterCancel = book.afterCancel;
    set->beforeDelete = book.beforeDelete;
    set->afterDelete = book.afterDelete;
    set->onCalcFields = book.onCalcFields;
    set->setSort(book.sortField(), book.sortDescending());
    qrFolder = std::move(set);
    m_set = qrFolder.get();
}

// Closing, also when opening failed half-way: the book's set learns what the window
// changed; the grid's own set goes.
void TfrmTreeHB::restoreSet()
{
    m_treeEvents = false;
    if (m_dragRow >= 0) {
        m_dragRow = -1;
        QApplication::restoreOverrideCursor();
    }
    dsrc->setDataSet(nullptr);
    ds_lcb->setDataSet(nullptr);
    ui->tv->clear();
    if (m_set)
        fb::guard(m_dialogs, [this] {
            if (m_set->isEditing())
                m_set->cancel(); // only what the window could not post is left here
        });
    if (m_book) {
        fb::RecordSet &book = *m_book;
        fb::guard(m_dialogs, [&] {
            // The sort chosen in the grid stays on the book.
            if (m_set && (m_set->sortField() != book.sortField() || m_set->sortDescending() != book.sortDescending()))
                book.setSort(m_set->sortField(), m_set->sortDescending());
            if (m_changed && book.isOpen())
                book.refresh();
        });
    }
    m_set = nullptr;
    m_book = nullptr;
    qrFolder.reset();
}

void TfrmTreeHB::installRules()
{
    fb::RecordSet &s = *m_set;
    m_saved.beforePost = s.beforePost;
    m_saved.beforeDelete = s.beforeDelete;
    m_saved.beforeEdit = s.beforeEdit;
    m_saved.afterInsert = s.afterInsert;
    m_saved.afterPost = s.afterPost;
    m_saved.afterDelete = s.afterDelete;
    s.beforePost = [this](fb::RecordSet &set) { rowBeforePost(set); };
    s.beforeDelete = [this](fb::RecordSet &set) { rowBeforeDelete(set); };
    s.beforeEdit = [this](fb::RecordSet &set) { rowBeforeEdit(set); };
    s.afterInsert = [this](fb::RecordSet &set) { rowAfterInsert(set); };
    s.afterPost = [this](fb::RecordSet &set) { rowAfterChange(set, m_saved.afterPost); };
    s.afterDelete = [this](fb::RecordSet &set) { rowAfterChange(set, m_saved.afterDelete); };
}

void TfrmTreeHB::done(int r)
{
    if (!PostIfEditing())
        return; // the set refused the pending row: the user sees why and stays
    QDialog::done(r);
}

bool TfrmTreeHB::PostIfEditing()
{
    if (!m_cells->commit())
        return false;
    if (!m_set || !m_set->isOpen())
        return true;
    return fb::guard(m_dialogs, [this] {
        if (m_set->state() == fb::RecordSet::State::Insert && !m_set->isModified())
            m_set->cancel(); // a new row nobody typed into is dropped, as the grid does on leaving it
        else if (m_set->isEditing())
            m_set->post();
    });
}

// ---------------------------------------------------------------- the tree

QTreeWidgetItem *TfrmTreeHB::addNode(QTreeWidgetItem *parent, const QString &text, qint64 id)
{
    const QSignalBlocker quiet(ui->tv);
    auto *node = new FolderNode(text, id, m_folderIcon, m_openFolderIcon);
    if (parent)
        parent->addChild(node);
    if (id != 0)
        node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

qint64 TfrmTreeHB::nodeId(const QTreeWidgetItem *node)
{
    return node ? node->data(0, IdRole).toLongLong() : 0;
}

// All folders come in one query, in the store's order of names, and the tree is
// built from them in memory: folders reachable from the top, each under its parent.
// The nodes are put together before the tree sees them, which then takes them at once.
void TfrmTreeHB::BuildTree()
{
    Hourglass busy;
    const QSignalBlocker quiet(ui->tv);
    ui->tv->clear();
    QTreeWidgetItem *root = addNode(nullptr, u"Все"_s, 0);

    struct Folder {
        qint64 id;
        QString name;
    };
    QHash<qint64, std::vector<Folder>> children;
    fb::Statement st(*m_conn, u"SELECT %1, %2, %3 FROM %4 WHERE %5 = 1 ORDER BY %3"_s.arg(
                                  quoted(m_IDField), quoted(m_ParentField), quoted(m_NameField), quoted(m_table),
                                  quoted(m_FolderField)));
    while (st.step())
        children[st.isNull(1) ? 0 : st.int64(1)].push_back(Folder{st.int64(0), st.text(2)});

    std::vector<std::pair<QTreeWidgetItem *, qint64>> todo{{root, 0}};
    QSet<qint64> seen{0};
    while (!todo.empty()) {
        const auto [node, id] = todo.back();
        todo.pop_back();
        const auto it = children.constFind(id);
        if (it == children.cend())
            continue;
        for (const Folder &f : *it) {
            if (seen.contains(f.id))
                continue; // a folder inside itself would never end
            seen.insert(f.id);
            todo.emplace_back(addNode(node, f.name, f.id), f.id);
        }
    }
    ui->tv->addTopLevelItem(root);
    root->setExpanded(true);
    // The top stands selected until the opening selects the folder it shows.
    ui->tv->setCurrentItem(root);
    showOpen(root, true);
}

// The folder pane opens wide enough for the names of the top level, as far as a
// third of the window: a catalogue's folder names are longer than the design width.
void TfrmTreeHB::fitTreeWidth()
{
    const QFontMetrics fm(ui->tv->font());
    const int icon =
        ui->tv->iconSize().isValid() ? ui->tv->iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize);
    int want = 0;
    for (QTreeWidgetItemIterator it(ui->tv); *it; ++it) {
        int depth = 1; // the root's own branch mark
        for (const QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        if (depth > 2)
            continue; // deeper levels show once the user opens them
        want = std::max(want, depth * ui->tv->indentation() + icon + 8 + fm.horizontalAdvance((*it)->text(0)));
    }
    want += 2 * ui->tv->frameWidth() + ui->tv->verticalScrollBar()->sizeHint().width();
    const int total = ui->Splitter1->width() > 0 ? ui->Splitter1->width() : width();
    const int tree = std::clamp(want, 169, std::max(169, total / 3));
    ui->Splitter1->setSizes({tree, std::max(0, total - tree)});
}

QTreeWidgetItem *TfrmTreeHB::FindNodeByID(qint64 id, bool select)
{
    for (QTreeWidgetItemIterator it(ui->tv); *it; ++it)
        if (nodeId(*it) == id) {
            if (select)
                ui->tv->setCurrentItem(*it);
            return *it;
        }
    return nullptr;
}

void TfrmTreeHB::LocateInitial(int CurrentID)
{
    const qint64 id = CurrentID < 0 ? 0 : CurrentID;
    qint64 parent = 0;
    {
        fb::Statement st(*m_conn, u"SELECT %1 FROM %2 WHERE %3 = :id"_s.arg(quoted(m_ParentField), quoted(m_table),
                                                                            quoted(m_IDField)));
        st.bind(u"id"_s, id);
        if (st.step() && !st.isNull(0))
            parent = st.int64(0);
    }
    if (!FindNodeByID(parent, true))
        FindNodeByID(0, true); // a row outside the tree: its top level is shown
    // Selecting the node that was current already reads nothing by itself.
    tvChange();
    // The folder's rows are few and read just now: a look along them finds the row
    // sooner than an index of them would be built.
    fb::guard(m_dialogs, [&] {
        const int f = m_set->fieldIndex(m_IDField);
        for (int r = 0, n = f >= 0 ? m_set->recordCount() : 0; r < n; ++r)
            if (const QVariant v = m_set->valueAt(r, f); !v.isNull() && v.toLongLong() == id) {
                m_set->setRecNo(r + 1);
                break;
            }
    });
}

void TfrmTreeHB::tvCurrentChanged(QTreeWidgetItem *now, QTreeWidgetItem *before)
{
    if (!m_treeEvents || m_reverting)
        return;
    if (before != now && !tvChanging()) {
        // The pending row could not be saved: the old folder stays selected.
        const QSignalBlocker quiet(ui->tv);
        ui->tv->setCurrentItem(before);
        return;
    }
    showOpen(before, false);
    showOpen(now, true);
    tvChange();
}

// The grid's pending row belongs to the folder it was made in.
bool TfrmTreeHB::tvChanging()
{
    return PostIfEditing();
}

void TfrmTreeHB::tvChange()
{
    if (!m_set)
        return;
    const qint64 id = nodeId(ui->tv->currentItem());
    if (m_set->isOpen() && id == m_folder) {
        dbgColEnter();
        return; // the folder shown already
    }
    Hourglass busy;
    const bool shown = fb::guard(m_dialogs, [&] {
        if (m_set->isOpen())
            m_set->checkBrowseMode(); // a pending row is saved in the folder it was made in
        m_set->close();
        m_set->setParam(u"pid"_s, id);
        m_set->open();
    });
    if (shown)
        m_folder = id;
    dbgColEnter();
}

void TfrmTreeHB::pmtvPopup(const QPoint &at)
{
    QTreeWidgetItem *node = ui->tv->currentItem();
    const QString t = node ? node->text(0) : QString();
    const bool root = node && nodeId(node) == 0 && !node->parent();
    miNewNode->setText(node ? u"Создать папку вложенную в <"_s + t + u">"_s : u"Создать папку."_s);
    miNewNode->setEnabled(node != nullptr);
    miRenNode->setText(node ? u"Переименовать <"_s + t + u">"_s : u"Переименовать."_s);
    miRenNode->setEnabled(node != nullptr && !root);
    miDelNode->setText(node ? u"Удалить <"_s + t + u"> ..."_s : u"Удалить..."_s);
    miDelNode->setEnabled(node != nullptr && !root);
    pmtv->popup(ui->tv->viewport()->mapToGlobal(at));
}

void TfrmTreeHB::miNewNodeClick()
{
    QTreeWidgetItem *parent = ui->tv->currentItem();
    if (!parent || !m_set)
        return;
    QTreeWidgetItem *node = addNode(parent, u"Новый"_s, 0);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    tvOnAdd(node);
    if (nodeId(node) == 0 && node->parent()) { // not stored: no node either
        delete node;
        return;
    }
    placeSorted(parent, node);
    parent->setExpanded(true);
    ui->tv->setCurrentItem(node);
    editLater(node);
}

// The label editor opens once the menu that asked for it has closed and its window has
// taken the focus back; an editor opened earlier would lose the focus and close at once.
void TfrmTreeHB::editLater(QTreeWidgetItem *node)
{
    const qint64 id = nodeId(node);
    QTimer::singleShot(50, this, [this, id] {
        QTreeWidgetItem *now = ui->tv->currentItem();
        if (m_treeEvents && now && nodeId(now) == id && id != 0) {
            ui->tv->setFocus();
            ui->tv->editItem(now);
        }
    });
}

// The folder is stored the moment its node appears, under the name "Новый".
void TfrmTreeHB::tvOnAdd(QTreeWidgetItem *node)
{
    if (!PostIfEditing())
        return;
    const auto skips = qScopeGuard([this] {
        m_skips.dropItemMark();
        m_skips.dropDefaults();
    });
    fb::guard(m_dialogs, [&] {
        m_skips.skipNextItemMark();
        m_set->insert();
        try {
            m_set->setValue(m_NameField, node->text(0));
            m_set->setValue(m_FolderField, 1);
            m_set->setValue(m_ParentField, nodeId(node->parent()));
            m_skips.skipNextDefaults();
            m_set->post();
        } catch (...) {
            m_set->cancel();
            throw;
        }
        node->setData(0, IdRole, m_set->value(m_IDField).toLongLong());
    });
}

void TfrmTreeHB::miRenNodeClick()
{
    QTreeWidgetItem *node = ui->tv->currentItem();
    if (!node || nodeId(node) == 0)
        return;
    // The grid's pending row is saved before the set is read again for the new name;
    // a row the set refuses is where the user goes on.
    if (PostIfEditing())
        editLater(node);
    else
        ui->dbg->setFocus();
}

// Puts `node` among the children of `parent` where the store's order of names puts it,
// keeping the selected folder selected.
void TfrmTreeHB::placeSorted(QTreeWidgetItem *parent, QTreeWidgetItem *node)
{
    const QSignalBlocker quiet(ui->tv);
    QTreeWidgetItem *current = ui->tv->currentItem();
    QList<QTreeWidgetItem *> open;
    for (QTreeWidgetItemIterator it(node); *it && (*it == node || isBelow(*it, node)); ++it)
        if ((*it)->isExpanded())
            open.append(*it);
    if (QTreeWidgetItem *old = node->parent())
        old->removeChild(node);
    const QByteArray name = node->text(0).toUtf8(); // the store compares the bytes of names
    int at = 0;
    while (at < parent->childCount() && parent->child(at)->text(0).toUtf8() <= name)
        ++at;
    parent->insertChild(at, node);
    for (QTreeWidgetItem *n : std::as_const(open))
        n->setExpanded(true);
    if (current)
        ui->tv->setCurrentItem(current);
}

// A folder row moved into another folder: its node follows at once.
void TfrmTreeHB::moveNode(qint64 id, qint64 target)
{
    QTreeWidgetItem *node = FindNodeByID(id, false);
    QTreeWidgetItem *parent = FindNodeByID(target, false);
    if (node && parent && node != parent && !isBelow(parent, node)) {
        placeSorted(parent, node);
        parent->setExpanded(true);
    }
}

// The label was edited in place: the new name goes into the store as a bound value.
void TfrmTreeHB::tvEdited(QTreeWidgetItem *node)
{
    if (!m_treeEvents || !node || node->text(0) == node->data(0, NameRole).toString())
        return;
    if (node->text(0).trimmed().isEmpty()) { // an emptied label keeps the name it had
        const QSignalBlocker quiet(ui->tv);
        node->setText(0, node->data(0, NameRole).toString());
        return;
    }
    const QString name = node->text(0);
    const qint64 id = nodeId(node);
    // The set is read again after a rename: what the grid holds is saved first, and
    // a row the set refuses keeps the old name on the folder.
    const bool stored =
        id == 0 || (PostIfEditing() && fb::guard(m_dialogs, [&] {
                        fb::Statement st(*m_conn, u"UPDATE %1 SET %2 = :nm WHERE %3 = :id"_s.arg(
                                                      quoted(m_table), quoted(m_NameField), quoted(m_IDField)));
                        st.bind(u"nm"_s, name);
                        st.bind(u"id"_s, id);
                        st.exec();
                    }));
    const QSignalBlocker quiet(ui->tv);
    if (!stored) {
        node->setText(0, node->data(0, NameRole).toString());
        return;
    }
    node->setData(0, NameRole, name);
    if (id == 0)
        return;
    m_changed = 1;
    // The node takes its place by the new name once the label editor has let go of it.
    QTimer::singleShot(0, this, [this, id] {
        QTreeWidgetItem *n = m_treeEvents ? FindNodeByID(id, false) : nullptr;
        if (n && n->parent())
            placeSorted(n->parent(), n);
    });
    Hourglass busy;
    const QVariant row = m_set->isEmpty() ? QVariant() : m_set->value(m_IDField);
    fb::guard(m_dialogs, [this, &row] {
        m_set->reopen();
        if (!row.isNull())
            m_set->locate(m_IDField, row);
    });
}

void TfrmTreeHB::miDelNodeClick()
{
    QTreeWidgetItem *node = ui->tv->currentItem();
    if (!node || !PostIfEditing() || !node->parent())
        return;
    const qint64 id = nodeId(node);
    const QString t = node->text(0);
    qint64 count = 0;
    if (!fb::guard(m_dialogs, [&] {
            fb::Statement st(*m_conn, u"SELECT Count(%1) AS Cnt FROM %2 WHERE %3 = :id"_s.arg(
                                          quoted(m_IDField), quoted(m_table), quoted(m_ParentField)));
            st.bind(u"id"_s, id);
            if (st.step())
                count = st.int64(0);
        }))
        return;
    if (count > 0) {
        m_dialogs.messageBox(fb::MsgKind::Information,
                             u"Невозможно удалить <"_s + t + u">. Имеются вложенные элементы."_s);
        return;
    }
    if (!m_dialogs.ask(fb::MsgKind::Confirmation, u"Удалить <"_s + t + u">."_s))
        return;
    ui->tv->setCurrentItem(node->parent());
    tvChange();
    if (nodeId(ui->tv->currentItem()) != nodeId(node->parent()))
        return; // the pending row of the folder could not be left
    const auto skip = qScopeGuard([this] { m_skips.dropDeleteQuestion(); });
    const bool gone = fb::guard(m_dialogs, [&] {
        if (!m_set->locate(m_IDField, id))
            throw fb::Abort();
        m_skips.skipNextDeleteQuestion();
        m_set->remove();
    });
    if (gone)
        delete node;
}

void TfrmTreeHB::btUpClick()
{
    if (QTreeWidgetItem *node = ui->tv->currentItem(); node && node->parent())
        ui->tv->setCurrentItem(node->parent());
}

void TfrmTreeHB::btShowtvClick()
{
    ui->tv->setVisible(ui->btShowtv->isChecked());
    tvChange();
}

void TfrmTreeHB::btCancelClick()
{
    reject();
}
