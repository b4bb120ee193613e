#include "refbooks/QuickFind.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>

void connectQuickFind(QObject *context, QComboBox *find, QCompleter *completer, std::function<void(int)> chosen,
                      std::function<void()> closed)
{
    QObject::connect(find, &QComboBox::activated, context, chosen);
    QObject::connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), context,
                     [completer, chosen, closed](const QModelIndex &index) {
                         const auto *proxy = qobject_cast<QAbstractProxyModel *>(completer->completionModel());
                         chosen(proxy ? proxy->mapToSource(index).row() : -1);
                         closed();
                     });
    QObject::connect(find->lineEdit(), &QLineEdit::returnPressed, context, [find, completer, chosen, closed] {
        const QString text = find->currentText();
        if (text.isEmpty() || completer->popup()->isVisible())
            return;
        int row = -1;
        for (Qt::MatchFlags how : {Qt::MatchFixedString, Qt::MatchStartsWith, Qt::MatchContains})
            if (row < 0)
                row = find->findText(text, how);
        if (row < 0)
            return;
        chosen(row);
        closed();
    });
}
