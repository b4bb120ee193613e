#pragma once

class TDM;
class TfrmTreeHB;

// Opens the materials tree in pick mode on `currentId` (0: none) and returns the
// picked material, 0 when nothing was picked. Without a tree window nothing is picked.
int pickTMCFromTree(TfrmTreeHB *tree, TDM &dm, int currentId);
