#pragma once

#include <cstdint>

class TDM;

// Every folder of the materials tree, in the order the tree shows them: the first
// statement a tree book steps when it opens. Both sides of `tree_open` run it.
inline constexpr char TreeFoldersSql[] = "SELECT TMCID, UpID, TMCNm FROM TMC WHERE IsFld = 1 ORDER BY TMCNm";

// Our side of `tree_open`: opens the materials book on the folder `folderId` and
// returns once the tree and that folder's grid are ready, with the rows it holds
// (folders read plus rows in the grid), or -1 when they cannot be told apart.
// `dm` is open. Point this at the real window once there is one.
int64_t measureTreeOpen(TDM &dm, int64_t folderId);
