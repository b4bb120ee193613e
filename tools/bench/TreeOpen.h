#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class BareSide;
class TDM;
class TfrmTreeHB;

// Every folder of the materials tree, in the order the tree shows them: the first
// statement the tree book steps when it opens. Both sides of `tree_open` run it.
inline constexpr char TreeFoldersSql[] = "SELECT TMCID, UpID, TMCNm FROM TMC WHERE IsFld = 1 ORDER BY TMCNm";

// Our side of `tree_open`: opens the materials book in the real window, as the main
// window's books menu does, and notes in `readyAt` the moment its event loop runs
// with the tree and the shown folder's grid ready. Returns the rows shown (folders in
// the tree besides "Все", plus rows in the grid). The window is closed again.
// `currentId` is the row to open on (-1: none, as the books menu opens it).
int64_t measureTreeOpen(TDM &dm, TfrmTreeHB &window, std::optional<std::chrono::steady_clock::time_point> &readyAt,
                        int currentId);

// `tree_open` and `tree_open_biggest_folder`: the materials book opened in `window` as the
// books menu does (the top level shown), and opened on an item of its biggest folder,
// against the bare engine reading the folder query and the shown folder's rows by the
// text the window's grid reads.
void treeOpenBench(TDM &dm, TfrmTreeHB &window, BareSide &bare);
