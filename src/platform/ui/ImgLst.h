#pragma once

#include <QIcon>
#include <QString>
#include <vector>

namespace fb {

// The shared small pictures that tool bars, tabs and grids use by position.
// The positions are fixed; the pictures come from the program's resources
// (fb::initResources() must have run before the first icon is drawn).
class ImgLst {
public:
    enum Pos {
        Books = 0, // reference-book menu
        Add = 1,
        Edit = 2,
        Delete = 3,
        Spare4 = 4,
        Card = 5,        // tab "Подробно"
        List = 6,        // tab "Список"
        StsReceived = 7, // statuses 1..7
        StsAgreement = 8,
        StsWaitParts = 9,
        StsInRepair = 10,
        StsReady = 11,
        StsIssued = 12,
        StsNoRepair = 13,
        Print = 14,
        Misc = 15, // tab "Разное"
        Works = 16,
        Materials = 17,
        Spare18 = 18,
        Warehouse = 19,
        WriteOff = 20, // movement type 0
        Receipt = 21,  // movement type 1
        About = 22,
        Spare23 = 23,
        TemplateEditor = 24,
        Backup = 25, // copies of the store
        Refresh = 26,
        ChangeUser = 27,
        Count = 28
    };

    ImgLst();

    // An empty icon for a position outside 0..count()-1.
    QIcon icon(int pos) const;
    int count() const { return int(m_icons.size()); }

    // Position of the icon of status `stsId` (1..7), or -1: no icon.
    static int statusIcon(int stsId);
    // Position of the icon of movement type `mvTp` (0 write-off, 1 receipt), or -1.
    static int moveTypeIcon(int mvTp);

    // Larger pictures of the program's windows.
    static QIcon appIcon();
    static QIcon loginPicture();
    static QIcon waitPicture();

private:
    std::vector<QIcon> m_icons;
};

} // namespace fb
