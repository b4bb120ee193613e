// The grid cell that carries a status icon: whatever reading the row throws stays
// inside its paint, and the cell is drawn without the icon.
#include "platform/db/DbError.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/StatusIconDelegate.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <new>

using namespace Qt::StringLiterals;

class TestIconCell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void failedReadPaintsNoIcon_data();
    void failedReadPaintsNoIcon();
};

namespace {

// Each value other than None picks one throw in the callback below; None lets it return a ready
// status.
enum class Failure { None, StoreError, Abort, OutOfMemory, Unknown };

// True when every pixel of `r` in `img` has the colour of its top-left one.
bool plain(const QImage &img, const QRect &r)
{
    // One differing pixel settles the answer. The rectangle has to lie inside the image, and an
    // empty one passes as plain because neither loop runs.
    const QRgb first = img.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Failure)

void TestIconCell::failedReadPaintsNoIcon_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("row read") << Failure::None;
    QTest::newRow("store error") << Failure::StoreError;
    QTest::newRow("rule abort") << Failure::Abort;
    QTest::newRow("out of memory") << Failure::OutOfMemory;
    QTest::newRow("anything else") << Failure::Unknown;
}

void TestIconCell::failedReadPaintsNoIcon()
{
    QFETCH(Failure, failure);
    fb::ImgLst img;
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), u"Готов"_s);
    QTableView view;
    view.setModel(&model);
    view.setColumnWidth(0, 160);
    auto *delegate = new IconCellDelegate(
        img,
        [failure](int) -> int {
            switch (failure) {
            case Failure::None:
                break;
            case Failure::StoreError:
                throw fb::DbError(u"database disk image is malformed"_s);
            case Failure::Abort:
                throw fb::Abort();
            case Failure::OutOfMemory:
                throw std::bad_alloc();
            case Failure::Unknown:
                // An int has no std::exception base, so only a catch-all handler can hold it.
                throw 42;
            }
            return fb::ImgLst::StsReady;
        },
        &view);
    view.setItemDelegateForColumn(0, delegate);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QModelIndex index = model.index(0, 0);
    QStyleOptionViewItem option;
    // The palette, font and state come from the viewport; the rectangle is then set by hand, moved
    // to 0,0 because the image holds just this one cell.
    option.initFrom(view.viewport());
    option.widget = &view;
    option.rect = QRect(QPoint(0, 0), view.visualRect(index).size());
    option.state &= ~QStyle::State_Selected;
    QImage cell(option.rect.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so without the fill the plain() checks would compare
    // garbage.
    cell.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&cell);
        try {
            delegate->paint(&p, option, index);
        } catch (...) {
            QFAIL("an exception left the paint");
        }
    }
    // With a cell 160 wide, right() is 159, so the icon square spans x 141 to 156 and the text
    // area x 2 to 137. They must not overlap, or the text would count as an icon.
    const QRect iconArea(option.rect.right() - 18, option.rect.top() + 1, 16, 16);
    const QRect textArea(option.rect.left() + 2, option.rect.top(), option.rect.width() - 24, option.rect.height());
    QVERIFY2(!plain(cell, textArea), "the text is missing");
    // The readable row proves that an icon does show up in this square; without it the plain check
    // of the failing rows could pass for a wrong place.
    if (failure == Failure::None)
        QVERIFY2(!plain(cell, iconArea), "the status icon is missing");
    else
        QVERIFY2(plain(cell, iconArea), "an icon was drawn for a row that could not be read");
}

QTEST_MAIN(TestIconCell)
#include "tst_iconcell.moc"
