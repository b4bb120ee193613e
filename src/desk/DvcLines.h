#pragma once

#include <QObject>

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
class BookOpener;
class GridCellButton;
class TDM;
class TMCPicker;

// The card's three lists of lines: the status history (on "Разное"), the works and
// the materials, each a grid with its own small tool bar, and the pickers that fill
// a line from a book.
class TDvcLines : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QToolBar *tlbSts, *tlbWrk, *tlbTMC;
        fb::DBGrid *dbgSts, *dbgDvcWrk, *dbgTMC;
        QWidget *edClntNm; // takes the focus before a line is added, ending any typing in a grid
    };

    // The works are picked from the tree book of `books`, the materials with `tmcSel`.
    TDvcLines(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, BookOpener &books, TMCPicker &tmcSel,
              const Controls &c, QObject *parent);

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
    BookOpener &m_books;
    TMCPicker &m_tmcSel;
};
