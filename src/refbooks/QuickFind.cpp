/*
 * Feeds a combo box and its completer from one record set model, and turns a choice into either a
 * move of the grid's set or a remembered key. The list is made first, since pointing it at a
 * column works on the model made there. A choice travels as a row number of the list counted from
 * 0, with -1 for none, which is the form takeFoundRow checks and uses.
 */
#include "refbooks/QuickFind.h"

#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetModel.h"
#include "platform/widgets/Guard.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>

void connectQuickFind(QObject *context, QComboBox *find, QCompleter *completer, std::function<void(int)> chosen,
                      std::function<void()> closed)
{
    QObject::connect(find, &QComboBox::activated, context, chosen);
    QObject::connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), context,
                     [completer, chosen, closed](const QModelIndex &index) {
                         // The completer's index counts only the matches: the first match may be
                         // row 7 of the list, so it is mapped back to the source row.
                         const auto *proxy = qobject_cast<QAbstractProxyModel *>(completer->completionModel());
                         chosen(proxy ? proxy->mapToSource(index).row() : -1);
                         closed();
                     });
    QObject::connect(find->lineEdit(), &QLineEdit::returnPressed, context, [find, completer, chosen, closed] {
        const QString text = find->currentText();
        // While the popup is open, Enter belongs to the completer, whose own signal reports the
        // choice; going on here could report it twice.
        if (text.isEmpty() || completer->popup()->isVisible())
            return;
        int row = -1;
        // A later way is tried only when the earlier ones found nothing. With the entries "Blue
        // ink" and "Blue", typing "blue" gives row 1, because the whole match, which ignores case,
        // comes before the match by start.
        for (Qt::MatchFlags how : {Qt::MatchFixedString, Qt::MatchStartsWith, Qt::MatchContains})
            if (row < 0)
                row = find->findText(text, how);
        if (row < 0)
            return;
        chosen(row);
        closed();
    });
}

QuickFindList makeQuickFindList(QObject *owner, fb::DataSource *source, QComboBox *find, QObject *filter)
{
    QuickFindList out;
    out.model = new fb::RecordSetModel(owner);
    out.model->setDataSource(source);
    // The combo connects to the model here, before the reset handler below does, so its own
    // response to a reset runs first and the clearing has the last word.
    find->setModel(out.model);
    find->setMinimumContentsLength(20);
    out.completer = new QCompleter(out.model, owner);
    out.completer->setCaseSensitivity(Qt::CaseInsensitive);
    out.completer->setFilterMode(Qt::MatchContains);
    out.completer->setCompletionMode(QCompleter::PopupCompletion);
    find->setCompleter(out.completer);
    find->view()->installEventFilter(filter);
    // A combo picks its first entry when its list is read anew.
    QObject::connect(out.model, &QAbstractItemModel::modelReset, find, [find] {
        find->setCurrentIndex(-1);
        find->clearEditText();
    });
    return out;
}

QString pointQuickFind(fb::RecordSet *set, const QStringList &names, int column, const QString &ownKey,
                       fb::RecordSetModel &list, fb::DataSource &source)
{
    // Every return of an empty string leaves the list and the source as they were.
    if (!set || column < 0 || column >= names.size())
        return {};
    const int f = set->fieldIndex(names[column]);
    if (f < 0)
        return {};
    const fb::FieldDef &fd = set->field(f);
    switch (fd.kind) {
    case fb::FieldKind::Data:
    case fb::FieldKind::Calculated:
        // The list is the set itself: choosing an entry moves the grid.
        list.setColumns({fb::GridColumn{fd.name, {}}});
        source.setDataSet(set);
        return ownKey;
    case fb::FieldKind::Lookup:
        if (!fd.lookupSet)
            return {};
        // The entries are the rows of the looked-up book, whether or not a row of the set refers
        // to them.
        list.setColumns({fb::GridColumn{fd.resultField, {}}});
        source.setDataSet(fd.lookupSet);
        return fd.lookupKeyField;
    }
    return {};
}

bool isLookupColumn(const fb::RecordSet *set, const QStringList &names, int column)
{
    if (!set || column < 0 || column >= names.size())
        return false;
    const int f = set->fieldIndex(names[column]);
    return f >= 0 && set->field(f).kind == fb::FieldKind::Lookup;
}

void makeFindLink(QLabel *link, QLabel *beside, QObject *filter)
{
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    QPalette palette = link->palette();
    // A label draws plain text in the WindowText colour, so the link colour is copied to that
    // role.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    link->setPalette(palette);
    beside->setPalette(palette);
    link->installEventFilter(filter);
}

void takeFoundRow(fb::RecordSet *list, fb::RecordSet *set, int row, bool lookup, const QString &keyField, QVariant &key,
                  fb::Dialogs &dialogs, const std::function<bool()> &leaveCell)
{
    // A row of -1, or one past the end of a list that has since shrunk, is ignored before the open
    // cell is touched.
    if (!list || !set || row < 0 || row >= list->recordCount())
        return;
    if (lookup) {
        // The grid's set does not move here, so its open cell need not be left.
        key = list->valueAt(row, list->fieldIndex(keyField));
        return;
    }
    if (!leaveCell())
        return;
    // The list shows this same set, so the row fits both; records count from 1, making row 0
    // record 1.
    fb::guard(dialogs, [set, row] { set->setRecNo(row + 1); });
}
