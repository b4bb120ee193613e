#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QVariant>

class QComboBox;
class QCompleter;
class QLabel;
class QObject;

namespace fb {
class DataSource;
class Dialogs;
class RecordSet;
class RecordSetModel;
} // namespace fb

// The quick-find list of a book window: the rows of `source`'s set by one column in
// `find`, with a completer that finds what was typed anywhere in an entry. Events of
// the drop-down list go to `filter`. Nothing is chosen until the user chooses.
struct QuickFindList {
    fb::RecordSetModel *model = nullptr;
    QCompleter *completer = nullptr;
};
QuickFindList makeQuickFindList(QObject *owner, fb::DataSource *source, QComboBox *find, QObject *filter);

// Points the list at what the user searches by column `column` of `names` in `set`: the
// set itself for its own and calculated values, the looked-up book for a looked-up
// column. Returns the field the list's entries are keyed by (`ownKey` for the set's
// own rows), or empty when the column has nothing to search.
QString pointQuickFind(fb::RecordSet *set, const QStringList &names, int column, const QString &ownKey,
                       fb::RecordSetModel &list, fb::DataSource &source);

// Whether column `column` of `names` in `set` is a looked-up one.
bool isLookupColumn(const fb::RecordSet *set, const QStringList &names, int column);

// Wires the quick-find box of a book window. An entry chosen in the drop-down list
// reaches `chosen` with its row; one chosen in the completer, or Enter on typed text
// (the first entry that fits whole, by its start, then anywhere), reaches `chosen`
// and then `closed`, as the list's own closing would.
void connectQuickFind(QObject *context, QComboBox *find, QCompleter *completer, std::function<void(int)> chosen,
                      std::function<void()> closed);

// The quick-find label of a book window reads as a link, and `filter` sees its clicks
// (a click opens the menu of columns); the text beside it takes the link's colour.
void makeFindLink(QLabel *link, QLabel *beside, QObject *filter);

// Entry `row` of the quick-find list `list` was chosen. For a looked-up column its key
// is only kept in `key` until the list closes; otherwise `set` goes to that row, once
// `leaveCell` has let the grid's open cell go (false: the grid stays where it is).
void takeFoundRow(fb::RecordSet *list, fb::RecordSet *set, int row, bool lookup, const QString &keyField, QVariant &key,
                  fb::Dialogs &dialogs, const std::function<bool()> &leaveCell);
