#pragma once

#include "platform/dataset/Money.h"

#include <QObject>
#include <functional>

class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
namespace fb {
class DBGrid;
class Dialogs;
class ImgLst;
class RecordSet;
} // namespace fb
class GridCellButton;
class TDM;
class TfrmTreeHB;

// The card's three lists of lines: the status history (on "Разное"), the works and
// the materials, each a grid with its own small tool bar, and the pickers that fill
// a line from a book.
class TDvcLines : public QObject {
    Q_OBJECT
public:
    // The material picker: material, quantity and price in and out; 1 is OK.
    using TMCPicker = std::function<int(int &SelTMC, double &SelQnt, fb::Money &SelPrc)>;

    struct Controls {
        QToolBar *tlbSts, *tlbWrk, *tlbTMC;
        fb::DBGrid *dbgSts, *dbgDvcWrk, *dbgTMC;
        QWidget *edClntNm; // takes the focus before a line is added, ending any typing in a grid
    };

    TDvcLines(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, const Controls &c, QObject *parent);

    void setTreeHB(TfrmTreeHB *treeHB) { m_treeHB = treeHB; }
    void setTMCSel(TMCPicker picker) { m_tmcSel = std::move(picker); }

private Q_SLOTS:
    void btAddStsClick();
    void dbgStsPickStatus();
    void btAddWrkClick();
    void btDelWrkClick();
    void dbgDvcWrkEditButtonClick();
    void btAddTMCClick();
    void btDelTMCClick();
    void dbgTMCEditButtonClick();

private:
    void buildGrids();
    QToolButton *tool(QToolBar *bar, const char *name, int icon, const QString &hint, void (TDvcLines::*slot)());
    void endTyping();
    void appendTo(fb::RecordSet &set, fb::DBGrid &grid);
    void deleteLineOf(fb::RecordSet &set);
    static void setCurrentColumn(fb::DBGrid &grid, int column);

    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    const fb::ImgLst &m_img;
    Controls m_c;
    GridCellButton *m_stsButton = nullptr;
    GridCellButton *m_wrkButton = nullptr;
    GridCellButton *m_tmcButton = nullptr;
    QMenu *pmSts = nullptr;
    TfrmTreeHB *m_treeHB = nullptr;
    TMCPicker m_tmcSel;
};
