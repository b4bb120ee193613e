#include "TreeOpen.h"

#include "platform/widgets/DBGrid.h"
#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"

#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

int64_t measureTreeOpen(TDM &dm, TfrmTreeHB &window, std::optional<std::chrono::steady_clock::time_point> &readyAt,
                        int currentId)
{
    int64_t rows = -1;
    // A zero timer fires once the dialog's own loop runs: it is shown and its
    // pending work (layout, the grid's reset) has been handled.
    QTimer::singleShot(0, &window, [&] {
        readyAt = std::chrono::steady_clock::now();
        int64_t nodes = 0;
        if (auto *tv = window.findChild<QTreeWidget *>(QStringLiteral("tv")))
            for (QTreeWidgetItemIterator it(tv); *it; ++it)
                ++nodes;
        const auto *grid = window.findChild<fb::DBGrid *>(QStringLiteral("dbg"));
        rows = (nodes - 1) + (grid && grid->recordSet() ? grid->recordSet()->recordCount() : 0);
        window.reject();
    });
    window.ShowTreeHB(dm, bookDesc(Book::TMC), currentId);
    return rows;
}
