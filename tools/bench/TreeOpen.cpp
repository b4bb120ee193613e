/*
 * Times how long the materials tree window takes to open, next to the bare engine reading the same
 * two statements. measureTreeOpen shows the window and closes it from a timer that fires in the
 * window's own event loop, passing back that moment and a row count. treeOpenBench finds the
 * folder with the most items and runs the pair twice, for the top level and for that folder.
 */
#include "TreeOpen.h"

#include "Bare.h"
#include "Measure.h"

#include "platform/widgets/DBGrid.h"
#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"

#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>

using namespace Qt::StringLiterals;

int64_t measureTreeOpen(TDM &dm, TfrmTreeHB &window, std::optional<std::chrono::steady_clock::time_point> &readyAt,
                        int currentId)
{
    // Stays -1 if the timer's lambda never runs.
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
        // The tree's root node is not a folder row, hence the minus one: 13 nodes and 30 grid rows
        // give 42.
        rows = (nodes - 1) + (grid && grid->recordSet() ? grid->recordSet()->recordCount() : 0);
        // Ends the dialog's loop so that ShowTreeHB returns; the lambda writes to this function's
        // locals, so it has to run before then.
        window.reject();
    });
    window.ShowTreeHB(dm, bookDesc(Book::TMC), currentId);
    return rows;
}

void treeOpenBench(TDM &dm, TfrmTreeHB &window, BareSide &bare)
{
    // The folder of the materials tree that holds the most items, and one of them.
    const QStringList biggest = bare.row(u"SELECT UpID, min(TMCID), count(*) AS n FROM TMC WHERE IsFld = 0 "
                                         "GROUP BY UpID ORDER BY n DESC LIMIT 1"_s);
    const qlonglong bigFolder = biggest.value(0).toLongLong(), bigItem = biggest.value(1).toLongLong();
    const QString foldersSql = QString::fromLatin1(TreeFoldersSql);
    const QString gridSql = TfrmTreeHB::folderRowsSql(u"TMC"_s, u"UpID"_s);
    const EngineRead folders = bare.read(foldersSql);
    const EngineRead big = bare.read(gridSql, {bigFolder});
    std::printf("tree folders=%lld biggest_folder=%lld biggest_folder_rows=%lld\n", (long long)folders.rows, bigFolder,
                (long long)big.rows);
    std::fflush(stdout);

    auto run = [&](const char *name, qlonglong folder, int currentId) {
        const bench::Figures f =
            bench::measure([&] { return measureTreeOpen(dm, window, bench::g_readyAt, currentId); },
                           [&] {
                               EngineRead total = bare.read(foldersSql);
                               const EngineRead rows = bare.read(gridSql, {folder});
                               // Folders plus grid rows, the same sum measureTreeOpen returns.
                               total.rows += rows.rows;
                               total.checksum += rows.checksum;
                               return total;
                           });
        bench::print(name, f);
    };
    run("tree_open", 0, -1);
    run("tree_open_biggest_folder", bigFolder, int(bigItem));
}
