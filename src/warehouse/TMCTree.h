#pragma once

class BookOpener;
class TDM;

// Opens the materials tree in pick mode on `currentId` (0: none) and returns the
// picked material, 0 when nothing was picked.
int pickTMCFromTree(BookOpener &books, TDM &dm, int currentId);
