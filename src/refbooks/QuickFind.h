#pragma once

#include <functional>

class QComboBox;
class QCompleter;
class QObject;

// Wires the quick-find box of a book window. An entry chosen in the drop-down list
// reaches `chosen` with its row; one chosen in the completer, or Enter on typed text
// (the first entry that fits whole, by its start, then anywhere), reaches `chosen`
// and then `closed`, as the list's own closing would.
void connectQuickFind(QObject *context, QComboBox *find, QCompleter *completer, std::function<void(int)> chosen,
                      std::function<void()> closed);
