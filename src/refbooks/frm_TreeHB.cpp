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

    // The quick-find label reads as a link: it opens the menu of columns.
    QFont linkFont = ui->lbFind->font();
    linkFont.setUnderline(true);
    ui->lbFind->setFont(linkFont);
    QPalette linkPalette = ui->lbFind->palette();
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    ui->lbFind->setPalette(linkPalette);
    ui->lbFind1->setPalette(linkPalette);
    ui->lbFind->installEventFilter(this);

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
    connectQuickFind(
        this, find, m_findCompleter, [this](int row) { findChosen(row); }, [this] { lcbFindCloseUp(); });
}

TfrmTreeHB::~TfrmTreeHB() = default;

int TfrmTreeHB::ShowTreeHB(fb::Connection &Connection, const QString &TableName, const QString &IDField,
                           const QString &ParentField, const QString &NameField, const QString &FolderField,
                           fb::RecordSet &DataSet, const QStringList &FieldNames, const QStringList &Captions,
                           int CurrentID, const QString &Caption, int *Changed)
{
    if (!Caption.isEmpty())
        setWindowTitle(u"Справочник < "_s + Caption + u" >."_s);
    m_changed = 0;
    PickMode = CurrentID >= 0;
    PickedID = PickMode ? 0 : -1;
    m_conn = &Connection;
    m_table = TableName;
    m_IDField = IDField;
    m_ParentField = ParentField;
    m_NameField = NameField;
    m_FolderField = FolderField;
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

    m_set = &DataSet;
    installRules();
    auto restore = qScopeGuard([this] { restoreSet(); });

    BuildTree();
    // The splitter shares its width out only once it is laid out on screen.
    QTimer::singleShot(0, this, [this] { fitTreeWidth(); });
    m_treeEvents = true;
    ui->tv->setFocus();
    if (FieldNames.size() == Captions.size()) {
        buildColumns(FieldNames, Captions);
        // A refused value names the column as the user sees it.
        for (int i = 0; i < FieldNames.size(); ++i)
            if (const int f = DataSet.fieldIndex(FieldNames[i]); f >= 0) {
                m_saved.labels.append({f, DataSet.field(f).displayLabel});
                DataSet.setDisplayLabel(f, Captions[i]);
            }
    }
    m_saved.filterText = DataSet.filterText();
    m_saved.filtered = DataSet.isFiltered();
    dsrc->setDataSet(&DataSet);
    ui->dbg->setDataSource(dsrc);
    LocateInitial(CurrentID);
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

QString TfrmTreeHB::quoted(const QString &ident) const
{
    return u'"' + QString(ident).replace(u'"', u"\"\""_s) + u'"';
}

// Closing, also when opening failed half-way: the set gets its own rules and filter back.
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
    if (!m_set)
        return;
    fb::RecordSet &s = *m_set;
    for (const auto &[f, label] : std::as_const(m_saved.labels))
        s.setDisplayLabel(f, label);
    m_saved.labels.clear();
    if (m_rulesOn) {
        s.beforePost = m_saved.beforePost;
        s.beforeDelete = m_saved.beforeDelete;
        s.beforeEdit = m_saved.beforeEdit;
        s.afterInsert = m_saved.afterInsert;
        s.afterPost = m_saved.afterPost;
        s.afterDelete = m_saved.afterDelete;
        m_rulesOn = false;
    }
    fb::guard(m_dialogs, [&] {
        if (s.isEditing())
            s.cancel(); // only what the window could not post is left here
        s.setFiltered(false);
        s.setFilterText(m_saved.filterText);
        s.setFiltered(m_saved.filtered);
    });
    m_set = nullptr;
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
    m_rulesOn = true;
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
    auto *node = new QTreeWidgetItem(parent, {text});
    node->setData(0, IdRole, id);
    node->setData(0, NameRole, text);
    node->setIcon(0, m_folderIcon);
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
void TfrmTreeHB::BuildTree()
{
    Hourglass busy;
    const QSignalBlocker quiet(ui->tv);
    ui->tv->clear();
    QTreeWidgetItem *root = addNode(nullptr, u"Все"_s, 0);
    ui->tv->addTopLevelItem(root);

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
    root->setExpanded(true);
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
    // Selecting the node that was current already filters nothing by itself.
    const QString shown = u"%1 = %2"_s.arg(m_ParentField).arg(nodeId(ui->tv->currentItem()));
    if (!m_set->isFiltered() || m_set->filterText() != shown)
        tvChange();
    fb::guard(m_dialogs, [&] { m_set->locate(m_IDField, id); });
    ui->dbg->setFocus();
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
    if (before)
        before->setIcon(0, m_folderIcon);
    if (now)
        now->setIcon(0, m_openFolderIcon);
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
    Hourglass busy;
    const bool shown = fb::guard(m_dialogs, [&] {
        m_set->setFilterText(u"%1 = %2"_s.arg(m_ParentField).arg(id));
        m_set->setFiltered(true);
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
    const auto flags = qScopeGuard([this] {
        MarkItemOnInsert = true;
        DefaultsOnPost = true;
    });
    fb::guard(m_dialogs, [&] {
        MarkItemOnInsert = false;
        m_set->insert();
        try {
            m_set->setValue(m_NameField, node->text(0));
            m_set->setValue(m_FolderField, 1);
            m_set->setValue(m_ParentField, nodeId(node->parent()));
            DefaultsOnPost = false;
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
    const auto flag = qScopeGuard([this] { AskOnDelete = true; });
    const bool gone = fb::guard(m_dialogs, [&] {
        if (!m_set->locate(m_IDField, id))
            throw fb::Abort();
        AskOnDelete = false;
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
